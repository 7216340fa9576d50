// The real program as a peer finds it: "kel -H" on a private program folder
// (KEL.INI with a "pdf:" printer and a TCP port, the build's KEL.LNG), queue
// and temporary folder, on 127.0.0.1. Every wait is bounded and the test
// ends every process it started.
#include "app/joblog.h"
#include "app/text.h"
#include "support/testenv.h"
#include "transfertest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kel;
using kel::test::PythonHelper;
using kel::test::waitFor;
namespace fs = std::filesystem;

namespace {

class Console
{
public:
    explicit Console(const std::vector<std::string> &settings)
    {
        for (const std::string &d : {home, temp, queue, out})
            fs::create_directories(d);
        fs::copy_file(std::string(KEL_BIN_DIR) + "/KEL.LNG", home + "/KEL.LNG");
        std::string ini = test::crlf(
            {"PRINT_KEL=Y", "KEL_PRINTER=pdf:" + out, "TCP_PORT=" + std::to_string(port)});
        for (const std::string &line : settings)
            ini += line + "\r\n";
        writeFile(home + "/KEL.INI", ini);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KEL_HOME"), QString::fromStdString(home));
        env.insert(QStringLiteral("TEMP"), QString::fromStdString(temp));
        env.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(QString::fromStdString(root.file("stderr.log")));
        process.start(QStringLiteral(KEL_BIN_DIR "/kel"),
                      {QStringLiteral("-H"), QString::fromStdString("-P" + queue)});
    }
    ~Console()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(15000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    // Listening: a connection is greeted.
    bool ready()
    {
        return waitFor(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(200) && probe.waitForReadyRead(500);
            },
            15000);
    }
    std::string log() const { return test::readAll(root.file("stderr.log")); }
    int pdfs() const
    {
        int n = 0;
        for (const auto &e : fs::directory_iterator(out))
            n += e.path().extension() == ".pdf";
        return n;
    }
    QStringList peer() const { return {QStringLiteral("--port"), QString::number(port)}; }

    test::TempDir root;
    std::string home = root.path() + "/home";
    std::string temp = root.path() + "/tmp";
    std::string queue = root.path() + "/queue";
    std::string out = root.path() + "/out";
    uint16_t port = test::freePort();
    QProcess process;
};

} // namespace

// A command file from the network would let any host stop the server or
// empty its queue: refused, unless the site says TCP_COMMANDS=Y.
TEST(TransferSystem, ACommandFileFromAPeerIsRefusedUnlessAllowed)
{
    test::TempDir source;
    const std::string cmd = source.write("X.CMD", "SHUTDOWN\r\n");
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "TCP_COMMANDS=Y" : "no TCP_COMMANDS");
        Console console(allowed ? std::vector<std::string>{"TCP_COMMANDS=Y"}
                                : std::vector<std::string>{});
        ASSERT_TRUE(console.ready()) << console.log();
        PythonHelper peer(
            "wirepeer.py",
            QStringList{"send", "--file", QString::fromStdString(cmd), "--name", "C:\\q\\X.CMD"}
                << console.peer());
        EXPECT_EQ(peer.wait(), allowed ? 0 : 3);
        if (allowed) {
            EXPECT_TRUE(console.process.waitForFinished(20000)) << console.log();
            EXPECT_EQ(console.process.exitCode(), 0);
        } else {
            EXPECT_FALSE(console.process.waitForFinished(7000)) << console.log();
            EXPECT_NE(console.log().find("accepts them. Refused: X.CMD from 127.0.0.1"),
                      std::string::npos)
                << console.log();
            EXPECT_FALSE(fs::exists(console.queue + "/X.CMD"));
        }
    }
}

// A peer that trickles a file byte by byte holds no printing: a report
// dropped into the queue meanwhile is printed at once.
TEST(TransferSystem, ATricklingPeerHoldsNoPrinting)
{
    Console console({});
    ASSERT_TRUE(console.ready()) << console.log();
    QTcpSocket trickle;
    trickle.connectToHost(QHostAddress::LocalHost, console.port);
    ASSERT_TRUE(waitFor([&] { return trickle.bytesAvailable() > 0; }, 5000)); // "."
    trickle.readAll();
    trickle.write(".RECEIVE_FILE=C:\\q\\slow.kel");
    ASSERT_TRUE(waitFor([&] { return trickle.bytesAvailable() > 0; }, 5000)); // "OK"
    trickle.readAll();

    const std::string part = console.root.file("r.kel.part");
    writeFile(part, test::crlf({"[HEADER]", "[DATA]", "printed meanwhile"}));
    fs::rename(part, console.queue + "/r.kel");
    QElapsedTimer took;
    took.start();
    QElapsedTimer sinceByte;
    sinceByte.start();
    const bool printed = waitFor(
        [&] {
            if (sinceByte.elapsed() >= 300) {
                trickle.write("x");
                trickle.flush();
                sinceByte.restart();
            }
            return console.pdfs() == 1;
        },
        10000);
    EXPECT_TRUE(printed) << console.log();
    EXPECT_LT(took.elapsed(), 3000) << console.log();
    EXPECT_EQ(trickle.state(), QAbstractSocket::ConnectedState);
}

// Two consoles of this system: one forwards a report with its pictures, the
// other prints it. They stream (one connection, the receiver keeps the ids
// it took); the sending queue is empty afterwards.
TEST(TransferSystem, TwoConsolesForwardAReportWithPicturesAndPrintIt)
{
    test::TempDir logs;
    const std::string jobLog = logs.file("jobs.log");
    Console printing({"JOB_LOG=" + jobLog});
    ASSERT_TRUE(printing.ready()) << printing.log();
    Console forwarding({});
    ASSERT_TRUE(forwarding.ready()) << forwarding.log();
    // A 1x1 PNG.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
        0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const std::string picture(reinterpret_cast<const char *>(png), sizeof png);
    writeFile(forwarding.queue + "/a.png", picture);
    writeFile(forwarding.queue + "/b.png", picture);
    const std::string part = forwarding.root.file("r.kel.part");
    writeFile(part, test::crlf({"[HEADER]", "SEND_TO=127.0.0.1:" + std::to_string(printing.port),
                                "[DATA]", "{PIC=a.png,100,100,500,500}first",
                                "{PIC=b.png,100,800,500,500}second"}));
    fs::rename(part, forwarding.queue + "/r.kel");
    EXPECT_TRUE(waitFor([&] { return printing.pdfs() == 1; }, 20000))
        << forwarding.log() << printing.log();
    EXPECT_EQ(forwarding.pdfs(), 0);
    EXPECT_TRUE(fs::exists(printing.queue + "/~kelstream.ids"));
    EXPECT_TRUE(test::readAll(printing.queue + "/a.png") == picture);
    EXPECT_TRUE(waitFor([&] { return !fs::exists(forwarding.queue + "/r.kel"); }, 5000));
    // One arrival line per file received, with the sender's address.
    std::vector<std::string> arrivals;
    const std::string record = test::readAll(jobLog);
    for (std::string_view line : splitLines(record)) {
        const std::optional<JobLogEntry> e = parseJobLogLine(line);
        if (e && e->event == "arrival")
            arrivals.push_back(e->file + " " + e->type + " " + e->detail);
    }
    EXPECT_EQ(arrivals, (std::vector<std::string>{"a.png  127.0.0.1", "b.png  127.0.0.1",
                                                  "r.kel KEL 127.0.0.1"}));
}

// The same over TLS: both consoles require it, with certificates of the
// site's CA.
TEST(TransferSystem, TwoConsolesForwardOverTlsAndPrint)
{
    test::Pki pki;
    ASSERT_TRUE(pki.ok());
    auto keys = [&](const std::string &name) {
        return std::vector<std::string>{"TCP_TLS=REQUIRED", "TCP_CERT=" + pki.cert(name),
                                        "TCP_KEY=" + pki.key(name), "TCP_CA=" + pki.ca()};
    };
    Console printing(keys("server"));
    ASSERT_TRUE(printing.ready()) << printing.log();
    Console forwarding(keys("client"));
    ASSERT_TRUE(forwarding.ready()) << forwarding.log();
    const std::string part = forwarding.root.file("r.kel.part");
    writeFile(part, test::crlf({"[HEADER]", "SEND_TO=127.0.0.1:" + std::to_string(printing.port),
                                "[DATA]", "over TLS"}));
    fs::rename(part, forwarding.queue + "/r.kel");
    EXPECT_TRUE(waitFor([&] { return printing.pdfs() == 1; }, 20000))
        << forwarding.log() << printing.log();
    EXPECT_NE(printing.log().find("Encrypted connection from 127.0.0.1"), std::string::npos)
        << printing.log();
    EXPECT_TRUE(waitFor([&] { return !fs::exists(forwarding.queue + "/r.kel"); }, 5000));
}
