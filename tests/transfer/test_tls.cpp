// TLS between consoles on 127.0.0.1, with certificates made by openssl for
// each run: a CA, a receiver's and a sender's certificate signed by it, and
// a self-signed one that nobody trusts.
#include "support/testenv.h"
#include "transfer/tcptransfer.h"
#include "transfer/tlsconfig.h"
#include "transfertest.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace kel;
using kel::test::PythonHelper;
using kel::test::randomBytes;
using kel::test::waitFor;

namespace {

TlsConfig config(const test::Pki &pki, const std::string &mode, const std::string &name,
                 const std::string &ca)
{
    std::vector<std::string> problems;
    TlsConfig c = tlsConfig(mode, pki.cert(name), pki.key(name), ca, problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    return c;
}

struct Receiver
{
    Receiver(const std::string &queue, TlsConfig tls)
        : receiver(queue,
                   {[this](const std::string &t) { statuses.push_back(t); },
                    [this](const std::string &name) { received.push_back(name); }, nullptr,
                    [this](int message, const std::string &) { refused.push_back(message); }},
                   options(std::move(tls)))
    {
        std::string error;
        listening = receiver.listen(0, QHostAddress::LocalHost, error);
    }
    static TcpReceiver::Options options(TlsConfig tls)
    {
        TcpReceiver::Options o;
        o.quietMs = 300;
        o.policy.offerStream = true;
        o.tls = std::move(tls);
        return o;
    }
    bool said(const std::string &text) const
    {
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }
    std::vector<std::string> statuses;
    std::vector<std::string> received;
    std::vector<int> refused;
    TcpReceiver receiver;
    bool listening = false;
};

struct Sent
{
    SendOutcome outcome = SendOutcome::NotSent;
    std::string detail;
    std::vector<std::string> statuses;
};

Sent send(const std::string &file, uint16_t port, const TlsConfig &tls)
{
    Sent s;
    bool ended = false;
    TcpSender sender({[&](const std::string &t) { s.statuses.push_back(t); },
                      [&](const SendJob &, SendOutcome o, const std::string &d) {
                          s.outcome = o;
                          s.detail = d;
                          ended = true;
                      }});
    sender.sender().setStreaming(true);
    sender.setTls(tls);
    SendJob job;
    job.items = {{file, "C:\\q\\r.kel"}};
    job.destination = {"127.0.0.1", port};
    job.destinationText = "127.0.0.1:" + std::to_string(port);
    sender.send(job);
    waitFor([&] { return ended; }, 15000);
    return s;
}

} // namespace

TEST(Tls, EachSideChecksTheOther)
{
    test::Pki pki;
    ASSERT_TRUE(pki.ok());
    test::TempDir source;
    const std::string bytes = randomBytes(300000, 91);
    const std::string file = source.write("r.kel", bytes);
    const struct
    {
        const char *name;
        std::string receiverMode, receiverCert, receiverCa;
        std::string senderMode, senderCert, senderCa;
        bool delivered;
    } rows[] = {
        {"both Y, certificates of the CA", "Y", "server", pki.ca(), "Y", "client", pki.ca(), true},
        {"both REQUIRED", "REQUIRED", "server", pki.ca(), "REQUIRED", "client", pki.ca(), true},
        {"pinned fingerprints instead of a CA", "REQUIRED", "server", pki.fingerprint("client"),
         "REQUIRED", "wrong", pki.fingerprint("server"), false},
        {"pinned fingerprints of each other", "REQUIRED", "server", pki.fingerprint("client"),
         "REQUIRED", "client", pki.fingerprint("server"), true},
        {"a sender with a certificate nobody signed", "REQUIRED", "server", pki.ca(), "REQUIRED",
         "wrong", pki.ca(), false},
        {"a receiver with a certificate nobody signed", "Y", "wrong", pki.ca(), "REQUIRED",
         "client", pki.ca(), false},
        {"a sender under Y with a wrong certificate is not sent in clear", "Y", "server", pki.ca(),
         "Y", "wrong", pki.ca(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir queue;
        Receiver receiver(queue.path(),
                          config(pki, row.receiverMode, row.receiverCert, row.receiverCa));
        ASSERT_TRUE(receiver.listening);
        const Sent s = send(file, receiver.receiver.port(),
                            config(pki, row.senderMode, row.senderCert, row.senderCa));
        waitFor([&] { return receiver.receiver.sessions() == 0; }, 5000);
        if (row.delivered) {
            EXPECT_EQ(s.outcome, SendOutcome::Delivered) << s.detail;
            EXPECT_TRUE(test::readAll(queue.file("r.kel")) == bytes);
            EXPECT_TRUE(receiver.said("Encrypted connection from 127.0.0.1"));
            EXPECT_EQ(receiver.received, std::vector<std::string>{"r.kel"});
        } else {
            EXPECT_EQ(s.outcome, SendOutcome::NotSent);
            EXPECT_NE(s.detail.find("no encrypted connection"), std::string::npos) << s.detail;
            EXPECT_TRUE(receiver.received.empty());
        }
    }
}

// A peer of the stop-and-wait kind knows nothing of TLS: served under Y,
// refused under REQUIRED (no "OK" to its first message).
TEST(Tls, APeerInClearIsServedUnderYAndRefusedUnderRequired)
{
    test::Pki pki;
    ASSERT_TRUE(pki.ok());
    test::TempDir source;
    const std::string file = source.write("r.kel", randomBytes(5000, 92));
    for (const char *mode : {"Y", "REQUIRED"}) {
        SCOPED_TRACE(mode);
        test::TempDir queue;
        Receiver receiver(queue.path(), config(pki, mode, "server", pki.ca()));
        ASSERT_TRUE(receiver.listening);
        PythonHelper peer("wirepeer.py", {"send", "--file", QString::fromStdString(file), "--port",
                                          QString::number(receiver.receiver.port())});
        const int code = peer.wait(30000);
        waitFor([&] { return receiver.receiver.sessions() == 0; }, 5000);
        if (std::string(mode) == "Y") {
            EXPECT_EQ(code, 0) << peer.errors();
            EXPECT_TRUE(test::readAll(queue.file("r.kel")) == randomBytes(5000, 92));
        } else {
            EXPECT_EQ(code, 3);
            EXPECT_TRUE(receiver.received.empty());
            EXPECT_EQ(receiver.refused, std::vector<int>{342});
        }
    }
    // A sender that requires TLS sends nothing to a receiver without it.
    test::TempDir queue;
    std::vector<std::string> problems;
    Receiver plain(queue.path(), tlsConfig("N", "", "", "", problems));
    const Sent s = send(file, plain.receiver.port(), config(pki, "REQUIRED", "client", pki.ca()));
    EXPECT_EQ(s.outcome, SendOutcome::NotSent);
    EXPECT_NE(s.detail.find("offers no encryption"), std::string::npos) << s.detail;
    EXPECT_TRUE(plain.received.empty());
}
