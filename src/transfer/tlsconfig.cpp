#include "transfer/tlsconfig.h"

#include "app/text.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <algorithm>

namespace kel {
namespace {

QByteArray readAllOf(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool pinned(const QSslCertificate &cert, const TlsConfig &config)
{
    if (cert.isNull())
        return false;
    const QByteArray digest = cert.digest(QCryptographicHash::Sha256);
    return std::find(config.pins.begin(), config.pins.end(), digest) != config.pins.end();
}

} // namespace

TlsConfig tlsConfig(const std::string &modeText, const std::string &cert, const std::string &key,
                    const std::string &ca, std::vector<std::string> &problems)
{
    TlsConfig c;
    const std::string mode = trimmedCopy(modeText);
    if (equalsNoCase(mode, "Y"))
        c.mode = TlsMode::Use;
    else if (equalsNoCase(mode, "REQUIRED"))
        c.mode = TlsMode::Required;
    else if (!mode.empty() && !equalsNoCase(mode, "N"))
        problems.push_back("TCP_TLS is not N, Y or REQUIRED: " + mode);
    if (c.mode == TlsMode::Off)
        return c;
    const QList<QSslCertificate> own = QSslCertificate::fromData(readAllOf(trimmedCopy(cert)));
    const QByteArray keyBytes = readAllOf(trimmedCopy(key));
    QSslKey privateKey(keyBytes, QSsl::Rsa);
    if (privateKey.isNull())
        privateKey = QSslKey(keyBytes, QSsl::Ec);
    if (own.isEmpty())
        problems.push_back("TCP_CERT cannot be read: " + cert);
    if (privateKey.isNull())
        problems.push_back("TCP_KEY cannot be read: " + key);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    // Only the site's own CA or pins: the system's CAs vouch for web sites,
    // not for the consoles of this site.
    conf.setCaCertificates({});
    const std::string trust = trimmedCopy(ca);
    if (trust.rfind("sha256:", 0) == 0) {
        size_t pos = 0;
        while (pos < trust.size()) {
            size_t end = trust.find(';', pos);
            if (end == std::string::npos)
                end = trust.size();
            std::string item = trimmedCopy(std::string_view(trust).substr(pos, end - pos));
            if (item.rfind("sha256:", 0) == 0)
                item = item.substr(7);
            item.erase(std::remove(item.begin(), item.end(), ':'), item.end());
            const QByteArray digest = QByteArray::fromHex(QByteArray::fromStdString(item));
            if (digest.size() == 32)
                c.pins.push_back(digest);
            else if (!item.empty())
                problems.push_back("TCP_CA fingerprint is not SHA-256: " + item);
            pos = end + 1;
        }
    } else if (!trust.empty()) {
        const QList<QSslCertificate> cas = QSslCertificate::fromData(readAllOf(trust));
        if (cas.isEmpty())
            problems.push_back("TCP_CA cannot be read: " + trust);
        conf.setCaCertificates(cas);
    } else {
        problems.push_back("TCP_CA is empty: no peer can be trusted");
    }
    if (!own.isEmpty() && !privateKey.isNull()) {
        conf.setLocalCertificateChain(own);
        conf.setPrivateKey(privateKey);
        c.ready = true;
    }
    c.configuration = conf;
    return c;
}

void prepareTls(QSslSocket &socket, const TlsConfig &config)
{
    socket.setSslConfiguration(config.configuration);
    if (config.pins.empty())
        return;
    // A pinned certificate needs no CA and no matching name: its
    // fingerprint is the whole check.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                     [&socket, &config](const QList<QSslError> &) {
                         if (pinned(socket.peerCertificate(), config))
                             socket.ignoreSslErrors();
                     });
}

bool peerTrusted(const QSslSocket &socket, const TlsConfig &config)
{
    if (socket.peerCertificate().isNull())
        return false;
    return config.pins.empty() || pinned(socket.peerCertificate(), config);
}

} // namespace kel
