// TLS between consoles: what KEL.INI says (TCP_TLS, TCP_CERT, TCP_KEY,
// TCP_CA) made into the configuration both ends use, and the check of the
// peer's certificate. Each side shows its own certificate and checks the
// other's: against the CA file, or against pinned SHA-256 fingerprints.
#pragma once

#include <QSslConfiguration>
#include <QSslError>
#include <string>
#include <vector>

class QSslSocket;

namespace kel {

enum class TlsMode { Off, Use, Required };

struct TlsConfig
{
    TlsMode mode = TlsMode::Off;
    QSslConfiguration configuration; // own certificate and key, CA, peer verified
    std::vector<QByteArray> pins;    // SHA-256 digests of accepted peer certificates
    // A certificate and key were loaded: this end can encrypt.
    bool ready = false;

    // Whether this end offers (receiver) or asks for (sender) encryption.
    bool on() const { return mode != TlsMode::Off && ready; }
    bool required() const { return mode == TlsMode::Required; }
};

// From the keys' values. `problems` gets what could not be read (said by the
// caller); a mode of Y or REQUIRED without a readable certificate and key is
// not ready: REQUIRED then refuses everything, Y goes in clear.
TlsConfig tlsConfig(const std::string &mode, const std::string &cert, const std::string &key,
                    const std::string &ca, std::vector<std::string> &problems);

// Prepares a socket for its handshake (configuration, and the handling of
// certificate errors for pinned fingerprints).
void prepareTls(QSslSocket &socket, const TlsConfig &config);

// The peer's certificate is one this end accepts (checked once encrypted).
bool peerTrusted(const QSslSocket &socket, const TlsConfig &config);

} // namespace kel
