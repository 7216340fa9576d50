// The streaming exchange between two consoles of this system: negotiation
// that peers of the stop-and-wait kind never see, resuming a cut
// connection, refusing bytes that differ, and recognising a file sent again.
// Real sockets on 127.0.0.1, with a small proxy in between that cuts or
// changes what passes.
#include "support/testenv.h"
#include "transfer/forwardjournal.h"
#include "transfer/streamprotocol.h"
#include "transfer/streamreceiver.h"
#include "transfer/tcptransfer.h"
#include "transfer/transferservice.h"
#include "transfertest.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace kel;
using kel::test::entries;
using kel::test::PythonHelper;
using kel::test::randomBytes;
using kel::test::waitFor;

namespace {

TcpReceiver::Options streaming()
{
    TcpReceiver::Options o;
    o.quietMs = 300;
    o.policy.offerStream = true;
    return o;
}

struct Receiver
{
    explicit Receiver(const std::string &queue, TcpReceiver::Options options = streaming())
        : receiver(queue,
                   {[this](const std::string &t) { statuses.push_back(t); },
                    [this](const std::string &name) { received.push_back(name); }, nullptr,
                    nullptr},
                   std::move(options))
    {
        std::string error;
        listening = receiver.listen(0, QHostAddress::LocalHost, error);
    }
    int accepted() const
    {
        return static_cast<int>(std::count_if(statuses.begin(), statuses.end(), [](auto &s) {
            return s.rfind("Connection accepted from 127.0.0.1", 0) == 0;
        }));
    }
    bool said(const std::string &start) const
    {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const std::string &s) { return s.rfind(start, 0) == 0; });
    }

    std::vector<std::string> statuses;
    std::vector<std::string> received;
    TcpReceiver receiver;
    bool listening = false;
};

// Forwards 127.0.0.1 connections to a port. On its first connection it may
// cut the line after a number of bytes from the sender (what came before
// reaches the receiver), or flip one byte of the sender's stream.
class Proxy : public QObject
{
public:
    explicit Proxy(uint16_t target) : m_target(target)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    uint16_t port() const { return m_server.serverPort(); }

    int64_t cutAfter = -1;
    int64_t flipAt = -1;
    // Bytes from the sender, per connection.
    std::vector<int64_t> upstream;

private:
    void accept()
    {
        while (QTcpSocket *in = m_server.nextPendingConnection()) {
            in->setParent(this);
            auto *out = new QTcpSocket(this);
            const size_t n = upstream.size();
            upstream.push_back(0);
            out->connectToHost(QHostAddress::LocalHost, m_target);
            QObject::connect(in, &QIODevice::readyRead, this, [=, this] { pass(in, out, n); });
            QObject::connect(out, &QAbstractSocket::connected, this,
                             [=, this] { pass(in, out, n); });
            m_pairs.push_back({in, out});
            QObject::connect(out, &QIODevice::readyRead, this, [=] { in->write(out->readAll()); });
            QObject::connect(in, &QAbstractSocket::disconnected, out,
                             [=] { out->disconnectFromHost(); });
            QObject::connect(out, &QAbstractSocket::disconnected, this, [=, this] {
                in->disconnectFromHost();
                // A later connection waited for this one's bytes to be out.
                for (size_t i = 1; i < m_pairs.size(); ++i)
                    pass(m_pairs[i].first, m_pairs[i].second, i);
            });
        }
    }
    void pass(QTcpSocket *in, QTcpSocket *out, size_t n)
    {
        // Read once connected; a later connection only once the first one
        // delivered all it had, as a line that was cut would.
        if (out->state() != QAbstractSocket::ConnectedState ||
            (n > 0 && m_pairs[0].second->state() != QAbstractSocket::UnconnectedState))
            return;
        QByteArray bytes = in->readAll();
        const int64_t at = upstream[n];
        if (n == 0 && flipAt >= at && flipAt < at + bytes.size())
            bytes[static_cast<qsizetype>(flipAt - at)] ^= 0x5a;
        if (n == 0 && cutAfter >= 0 && at + bytes.size() >= cutAfter) {
            bytes.truncate(static_cast<qsizetype>(cutAfter - at));
            upstream[n] += bytes.size();
            out->write(bytes);
            cutAfter = -1;
            // What came reaches the receiver, then the line goes.
            QObject::connect(out, &QIODevice::bytesWritten, this, [=] {
                if (out->bytesToWrite() == 0) {
                    // Closing a socket with unread bytes (the receiver's
                    // acknowledgements) would reset the line and drop what
                    // the receiver has not read yet: only this side ends.
                    ::shutdown(static_cast<int>(out->socketDescriptor()), SHUT_WR);
                    QObject::disconnect(in, nullptr, nullptr, nullptr);
                    in->abort();
                }
            });
            QObject::disconnect(in, &QIODevice::readyRead, this, nullptr);
            return;
        }
        upstream[n] += bytes.size();
        out->write(bytes);
    }

    QTcpServer m_server;
    uint16_t m_target;
    std::vector<std::pair<QTcpSocket *, QTcpSocket *>> m_pairs;
};

struct Outcome
{
    std::vector<SendOutcome> outcomes;
    std::vector<std::string> details;
    std::vector<std::string> statuses;
};

SendJob job(std::vector<SendItem> items, uint16_t port)
{
    SendJob j;
    j.items = std::move(items);
    j.destination = {"127.0.0.1", port};
    j.destinationText = "127.0.0.1:" + std::to_string(port);
    return j;
}

// Sends one job with a streaming sender and waits for its end.
Outcome sendAndWait(const SendJob &j, bool stream = true, int ms = 30000)
{
    Outcome o;
    TcpSender sender({[&](const std::string &t) { o.statuses.push_back(t); },
                      [&](const SendJob &, SendOutcome out, const std::string &d) {
                          o.outcomes.push_back(out);
                          o.details.push_back(d);
                      }});
    sender.sender().setStreaming(stream);
    sender.send(j);
    waitFor([&] { return !o.outcomes.empty(); }, ms);
    return o;
}

struct Service
{
    test::TestEnvironment env;
    std::vector<std::string> statuses;
    TransferService service{{env.settings, env.messages, env.prompter, env.folders.temp,
                             [this](const std::string &t) { statuses.push_back(t); }}};
};

} // namespace

TEST(Stream, GreetingDecidesTheExchange)
{
    using stream::Greeting;
    const struct
    {
        const char *received;
        Greeting expected;
    } rows[] = {
        {"", Greeting::Undecided},
        {".", Greeting::Plain}, // the stop-and-wait receiver
        {".KEL=STREAM\n", Greeting::Stream},
        {".KEL=TLS,STREAM\n", Greeting::Stream},
        {".KEL=STREAM,TLS\n", Greeting::Stream},
        {".KEL=TLS\n", Greeting::Plain},
        {".KEL=STREAMS\n", Greeting::Plain},
        {".KEL=\n", Greeting::Plain},
        {".K", Greeting::Undecided},
        {".KEL=STR", Greeting::Undecided},
        {".X", Greeting::Plain},
        {"OK", Greeting::Plain},
        {"..", Greeting::Plain},
    };
    for (const auto &row : rows)
        EXPECT_EQ(stream::readGreeting(row.received), row.expected) << row.received;
    EXPECT_EQ(stream::readGreeting(".KEL=" + std::string(80, 'A')), Greeting::Plain);
    // No offer reads as an "OK" to a sender that looks for one anywhere.
    for (const bool tls : {false, true})
        EXPECT_EQ(stream::greetingText(true, tls).find("OK"), std::string::npos);
    EXPECT_EQ(stream::greetingText(false, false), ".");
    EXPECT_EQ(stream::greetingText(true, true), ".KEL=STREAM,TLS\n");
    EXPECT_EQ(stream::greetingText(false, true), ".KEL=TLS\n");
}

TEST(Stream, FramesAreTakenWholeAndBoundedByType)
{
    std::string buffer = stream::frame(stream::kData, "abc") + stream::frame(stream::kEnd);
    const std::string both = buffer;
    for (size_t cut = 0; cut < both.size(); ++cut) {
        std::string part = both.substr(0, cut);
        bool bad = true;
        const auto f = stream::takeFrame(part, bad);
        EXPECT_FALSE(bad);
        EXPECT_EQ(f.has_value(), cut >= stream::kHeaderBytes + 3) << cut;
    }
    bool bad = false;
    auto f = stream::takeFrame(buffer, bad);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, stream::kData);
    EXPECT_EQ(f->payload, "abc");
    f = stream::takeFrame(buffer, bad);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, stream::kEnd);
    EXPECT_TRUE(buffer.empty());

    const struct
    {
        std::string bytes;
        const char *why;
    } refused[] = {
        {"OK", "an unknown type"},
        {stream::frame(stream::kEnd, "x"), "an end with a payload"},
        {std::string("D\x00\x01\x00\x01", 5), "data above 64 KiB"},
        {std::string("F\x7f\xff\xff\xff", 5), "a huge header"},
    };
    for (const auto &row : refused) {
        std::string b = row.bytes;
        EXPECT_FALSE(stream::takeFrame(b, bad)) << row.why;
        EXPECT_TRUE(bad) << row.why;
    }

    const struct
    {
        std::string payload;
        bool good;
    } headers[] = {
        {"0123456789abcdef\n12\n" + std::string(64, 'a') + "\n0\nC:\\q\\r.kel", true},
        {"0123456789abcdef\n12\n" + std::string(64, 'a') + "\n?\nr.kel", true},
        {"0123456789abcdef\n12\n" + std::string(64, 'a') + "\n5\nr.kel", false}, // start
        {"0123456789abcdef\n12\n" + std::string(64, 'a') + "\nr.kel", false},
        {"0123\n12\n" + std::string(64, 'a') + "\nr.kel", false},             // short id
        {"../../etc/passwd\n12\n" + std::string(64, 'a') + "\nr.kel", false}, // not hex
        {"0123456789abcdef\n-1\n" + std::string(64, 'a') + "\nr.kel", false},
        {"0123456789abcdef\n12\n" + std::string(63, 'a') + "\nr.kel", false},
        {"0123456789abcdef\n12\n", false},
    };
    for (const auto &row : headers)
        EXPECT_EQ(stream::parseFileHeader(row.payload).has_value(), row.good) << row.payload;
}

// The peers of the stop-and-wait kind: our offering receiver serves the
// independent peer's sender, and our asking sender speaks the plain
// exchange to the independent peer's receiver.
TEST(Stream, PeersOfTheStopAndWaitKindSeeTheirExchange)
{
    test::TempDir source;
    test::TempDir queue;
    const std::string bytes = randomBytes(20000, 31);
    source.write("a.kel", bytes);
    {
        Receiver receiver(queue.path());
        ASSERT_TRUE(receiver.listening);
        PythonHelper peer("wirepeer.py",
                          {"send", "--file", QString::fromStdString(source.file("a.kel")), "--port",
                           QString::number(receiver.receiver.port())});
        EXPECT_EQ(peer.wait(30000), 0) << peer.errors();
        EXPECT_EQ(peer.readLine(), "sent");
        ASSERT_TRUE(waitFor([&] { return receiver.receiver.sessions() == 0; }, 5000));
        EXPECT_TRUE(test::readAll(queue.file("a.kel")) == bytes);
    }
    test::TempDir target;
    PythonHelper peer("wirepeer.py",
                      {"receive", "--dir", QString::fromStdString(target.path()), "--count", "2"});
    const std::string line = peer.readLine();
    ASSERT_EQ(line.rfind("port ", 0), 0u) << peer.errors();
    const auto port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    source.write("b.bin", randomBytes(5000, 32));
    const Outcome o = sendAndWait(
        job({{source.file("a.kel"), "C:\\q\\a.kel"}, {source.file("b.bin"), "b.bin"}}, port));
    ASSERT_EQ(o.outcomes, std::vector<SendOutcome>{SendOutcome::Delivered});
    EXPECT_EQ(peer.wait(10000), 0) << peer.errors();
    EXPECT_TRUE(test::readAll(target.file("a.kel")) == bytes);
    EXPECT_TRUE(test::readAll(target.file("b.bin")) == randomBytes(5000, 32));
}

TEST(Stream, ReportAndPicturesTravelOnOneConnection)
{
    test::TempDir a;
    test::TempDir b;
    const std::string left = randomBytes(300000, 41);
    const std::string right = randomBytes(0, 42); // an empty file goes too
    a.write("left.png", left);
    a.write("right.png", right);
    Receiver receiver(b.path());
    ASSERT_TRUE(receiver.listening);
    const std::string to = "127.0.0.1:" + std::to_string(receiver.receiver.port());
    a.write("r.kel", "[HEADER]\r\nSEND_TO=" + to +
                         "\r\n[DATA]\r\n{PIC=left.png,1,1,1,1}{PIC=right.png,1,1,1,1}x\r\n");
    Service sending;
    sending.service.forward({a.file("r.kel"), a.file("r.kel"), {}, {}}, to);
    ASSERT_TRUE(waitFor([&] { return !sending.service.holdsMainTick(); }, 20000));
    EXPECT_EQ(receiver.accepted(), 1);
    EXPECT_EQ(receiver.received, (std::vector<std::string>{"left.png", "right.png", "r.kel"}));
    EXPECT_TRUE(test::readAll(b.file("left.png")) == left);
    EXPECT_EQ(test::readAll(b.file("right.png")), right);
    EXPECT_EQ(test::readAll(b.file("r.kel")),
              "[HEADER]\r\n[DATA]\r\n{PIC=left.png,1,1,1,1}{PIC=right.png,1,1,1,1}x\r\n");
    EXPECT_EQ(entries(a.path()), (std::vector<std::string>{"left.png", "right.png"}));
    // What the receiver keeps for itself: the ids it took.
    EXPECT_EQ(entries(b.path()),
              (std::vector<std::string>{"left.png", "r.kel", "right.png", "~kelstream.ids"}));
}

TEST(Stream, ACutConnectionGoesOnFromWhatArrived)
{
    const size_t size = 3 * 1024 * 1024;
    const std::string bytes = randomBytes(size, 51);
    for (const double at : {0.10, 0.50, 0.99}) {
        SCOPED_TRACE(at);
        test::TempDir source;
        test::TempDir queue;
        source.write("big.bin", bytes);
        Receiver receiver(queue.path());
        ASSERT_TRUE(receiver.listening);
        Proxy proxy(receiver.receiver.port());
        proxy.cutAfter = static_cast<int64_t>(size * at);
        const Outcome o = sendAndWait(job({{source.file("big.bin"), "big.bin"}}, proxy.port()));
        ASSERT_EQ(o.outcomes, std::vector<SendOutcome>{SendOutcome::Delivered});
        EXPECT_TRUE(test::readAll(queue.file("big.bin")) == bytes);
        EXPECT_EQ(receiver.received, std::vector<std::string>{"big.bin"});
        ASSERT_EQ(proxy.upstream.size(), 2u);
        // The second connection carried the rest (and the block the cut
        // broke), not the whole file again.
        EXPECT_LT(proxy.upstream[1], static_cast<int64_t>(size * (1 - at) + 2 * stream::kMaxData));
        EXPECT_EQ(entries(queue.path()), (std::vector<std::string>{"big.bin", "~kelstream.ids"}));
    }
}

// Files follow each other without waiting for their answers: a cut loses
// the answers of files already sent, and they are asked about again.
TEST(Stream, ACutConnectionAmongSeveralFilesDeliversEachOnce)
{
    test::TempDir source;
    test::TempDir queue;
    std::vector<SendItem> items;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        source.write(name, randomBytes(700000, 80 + i));
        items.push_back({source.file(name), name});
    }
    for (const int64_t cut : {int64_t(650000), int64_t(1500000), int64_t(2790000)}) {
        SCOPED_TRACE(cut);
        Receiver receiver(queue.path());
        ASSERT_TRUE(receiver.listening);
        Proxy proxy(receiver.receiver.port());
        proxy.cutAfter = cut;
        const Outcome o = sendAndWait(job(items, proxy.port()));
        ASSERT_EQ(o.outcomes, std::vector<SendOutcome>{SendOutcome::Delivered});
        EXPECT_EQ(receiver.received,
                  (std::vector<std::string>{"f0.bin", "f1.bin", "f2.bin", "f3.bin"}));
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(test::readAll(queue.file("f" + std::to_string(i) + ".bin")) ==
                        randomBytes(700000, 80 + i));
        }
        EXPECT_EQ(proxy.upstream.size(), 2u);
        for (int i = 0; i < 4; ++i)
            std::filesystem::remove(queue.file("f" + std::to_string(i) + ".bin"));
        std::filesystem::remove(queue.file("~kelstream.ids"));
    }
}

TEST(Stream, BytesChangedOnTheWayAreRefusedAndSentAgain)
{
    test::TempDir source;
    test::TempDir queue;
    const std::string bytes = randomBytes(500000, 61);
    source.write("r.kel", bytes);
    Receiver receiver(queue.path());
    ASSERT_TRUE(receiver.listening);
    Proxy proxy(receiver.receiver.port());
    proxy.flipAt = 200000; // inside a data block
    const Outcome o = sendAndWait(job({{source.file("r.kel"), "r.kel"}}, proxy.port()));
    ASSERT_EQ(o.outcomes, std::vector<SendOutcome>{SendOutcome::Delivered});
    EXPECT_TRUE(test::readAll(queue.file("r.kel")) == bytes);
    EXPECT_EQ(receiver.received, std::vector<std::string>{"r.kel"});
    EXPECT_TRUE(receiver.said("Received file differs from what was sent"));
    EXPECT_NE(
        std::find(o.statuses.begin(), o.statuses.end(), "Sent again: " + source.file("r.kel")),
        o.statuses.end());
    // Again on a new connection, whole: the receiver dropped what it had.
    ASSERT_EQ(proxy.upstream.size(), 2u);
    EXPECT_GT(proxy.upstream[1], static_cast<int64_t>(bytes.size()));
}

// The sender was stopped after the receiver took the file and before it
// cleaned up: the same file with the same id comes again, to a receiver that
// was restarted meanwhile. It is not written (or printed) again.
TEST(Stream, AFileSentAgainUnderItsIdIsNotTakenTwice)
{
    test::TempDir source;
    test::TempDir queue;
    source.write("r.kel", randomBytes(70000, 71));
    SendItem item{source.file("r.kel"), "r.kel"};
    item.transferId = "00112233445566778899aabbccddeeff";
    {
        Receiver receiver(queue.path());
        ASSERT_TRUE(receiver.listening);
        ASSERT_EQ(sendAndWait(job({item}, receiver.receiver.port())).outcomes,
                  std::vector<SendOutcome>{SendOutcome::Delivered});
        EXPECT_EQ(receiver.received, std::vector<std::string>{"r.kel"});
    }
    std::filesystem::remove(queue.file("r.kel")); // printed and deleted
    Receiver restarted(queue.path());
    ASSERT_TRUE(restarted.listening);
    ASSERT_EQ(sendAndWait(job({item}, restarted.receiver.port())).outcomes,
              std::vector<SendOutcome>{SendOutcome::Delivered});
    EXPECT_TRUE(restarted.received.empty());
    EXPECT_EQ(entries(queue.path()), std::vector<std::string>{"~kelstream.ids"});
    // A new id is a new file.
    item.transferId = "ffeeddccbbaa99887766554433221100";
    ASSERT_EQ(sendAndWait(job({item}, restarted.receiver.port())).outcomes,
              std::vector<SendOutcome>{SendOutcome::Delivered});
    EXPECT_EQ(restarted.received, std::vector<std::string>{"r.kel"});
}

// The console stopped after the report's last acknowledgement and before it
// deleted its files: at the next start the report is not sent again, to a
// receiver of either kind.
TEST(Stream, AForwardingAcknowledgedToItsEndIsNotSentAgain)
{
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "stop-and-wait" : "streaming");
        test::TempDir a;
        test::TempDir b;
        Receiver receiver(b.path());
        ASSERT_TRUE(receiver.listening);
        const std::string to = "127.0.0.1:" + std::to_string(receiver.receiver.port());
        a.write("r.kel", "[HEADER]\r\nSEND_TO=" + to + "\r\n[DATA]\r\nx\r\n");
        a.write("r.kel$", "stale copy");
        test::TestEnvironment env;
        {
            // What the stopped console had written down.
            ForwardJournal journal(env.folders.temp + "/forwarding.journal");
            const auto identity = fileIdentity(a.file("r.kel"));
            ASSERT_TRUE(identity);
            journal.start(*identity, 1);
            journal.delivered(*identity, 0, {});
        }
        TransferService service{{env.settings, env.messages, env.prompter, env.folders.temp, {}}};
        service.setPlain(plain);
        service.forward({a.file("r.kel"), a.file("r.kel"), {}, {}}, to);
        ASSERT_TRUE(waitFor([&] { return !service.holdsMainTick(); }, 20000));
        EXPECT_EQ(receiver.accepted(), 0);
        EXPECT_TRUE(entries(a.path()).empty());
        // Forgotten once done: a new report of the same name is sent.
        a.write("r.kel", "[HEADER]\r\nSEND_TO=" + to + "\r\n[DATA]\r\ny\r\n");
        service.forward({a.file("r.kel"), a.file("r.kel"), {}, {}}, to);
        ASSERT_TRUE(waitFor([&] { return !service.holdsMainTick(); }, 20000));
        EXPECT_EQ(receiver.received, std::vector<std::string>{"r.kel"});
        EXPECT_EQ(test::readAll(b.file("r.kel")), "[HEADER]\r\n[DATA]\r\ny\r\n");
    }
}

// What a hostile or broken peer may send once streaming: nothing of it takes
// a name in the queue, and the answer says why.
TEST(Stream, TheReceiverRefusesWhatIsNotAWholeAnnouncedFile)
{
    const std::string good = "abcdef";
    uint64_t n = 0;
    test::TempDir scratch;
    const std::string sha = *stream::fileSha256(scratch.write("g", good), n);
    const std::string other = std::string(64, '0');
    auto header = [](const std::string &name, size_t size, const std::string &sum) {
        return stream::frame(stream::kFile,
                             stream::fileHeaderText({"0123456789abcdef", size, sum, "0", name}));
    };
    const struct
    {
        const char *why;
        std::string bytes;
        std::string answer; // the refusal's reason; empty: the line is closed
    } rows[] = {
        {"data without a file", stream::frame(stream::kData, "x"), "no file"},
        {"no name after the last folder", header("C:\\q\\", 6, sha), "name"},
        {"a name of a folder", header("C:\\q\\..", 6, sha), "name"},
        {"a hidden name", header(".profile", 6, sha), "name"},
        {"a command file", header("x.cmd", 6, sha), "command file"},
        {"more than announced", header("r.kel", 3, sha) + stream::frame(stream::kData, good),
         "longer than announced"},
        {"other bytes than announced",
         header("r.kel", 6, other) + stream::frame(stream::kData, good) +
             stream::frame(stream::kEnd),
         "checksum"},
        {"a second file before the end of the first",
         header("r.kel", 6, sha) + header("s.kel", 6, sha), "file without end"},
        {"a frame of another kind", "Zxxxx", ""},
        {"an oversized block", std::string("D\x01\x00\x00\x00", 5), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        test::TempDir queue;
        StreamStore store(queue.path());
        StreamReceiverSession session(store, {}, ReceiverPolicy{});
        std::string reply = session.onData(row.bytes);
        EXPECT_TRUE(session.wantsClose() || row.answer == "checksum");
        bool bad = false;
        const std::optional<stream::Frame> f = stream::takeFrame(reply, bad);
        if (row.answer.empty()) {
            EXPECT_FALSE(f);
            EXPECT_TRUE(session.wantsClose());
        } else {
            ASSERT_TRUE(f);
            EXPECT_EQ(f->type, stream::kRefused);
            EXPECT_EQ(f->payload, row.answer);
        }
        session.onClosed();
        // At most a partial file, which is not a queued name.
        for (const std::string &name : entries(queue.path()))
            EXPECT_EQ(name.rfind("~kelstream-", 0), 0u) << name;
        if (row.answer == "checksum") {
            EXPECT_TRUE(entries(queue.path()).empty());
        }
    }
    // The same bytes with their checksum are taken.
    test::TempDir queue;
    StreamStore store(queue.path());
    StreamReceiverSession session(store, {}, ReceiverPolicy{});
    std::string reply = session.onData(
        header("r.kel", 6, sha) + stream::frame(stream::kData, good) + stream::frame(stream::kEnd));
    bool bad = false;
    const std::optional<stream::Frame> kept = stream::takeFrame(reply, bad);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->type, stream::kKept);
    EXPECT_EQ(kept->payload, stream::keptText(6, sha));
    EXPECT_EQ(test::readAll(queue.file("r.kel")), good);
}
