// The Sentrel program with a real client: gpsd reads a Sentrel output fed
// from a pseudo terminal with a recorded depth sounder log, and gpspipe
// must report the fixes that gpsd made of the same log in its own tests.
#include "relay/relay_settings.h"
#include "support/relay_test_support.h"
#include "tests/common/loopback_port.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace relaytest;

namespace {

quint16 freePort() { return voldra_test::loopbackPort(); }

// Probes by really connecting, so a listening program briefly sees a client that sends nothing. A
// refused or slow connection gives false after at most about 200 ms, which lets the callers poll
// it.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool ok = socket.waitForConnected(200);
    // Closes at once instead of waiting for an orderly disconnect.
    socket.abort();
    return ok;
}

// "lat,lon" of every TPV report with a position.
std::vector<std::string> fixes(const QList<QByteArray>& jsonLines)
{
    std::vector<std::string> out;
    for (const QByteArray& line : jsonLines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // A line that is not valid JSON yields an empty object and drops out here as well, since
        // its class is empty.
        if (o.value("class").toString() != "TPV" || !o.contains("lat") || !o.contains("lon")) continue;
        // Fixed text with nine decimals lets both lists be compared as strings and read easily
        // when they differ.
        out.push_back(
            QString::asprintf("%.9f,%.9f", o.value("lat").toDouble(), o.value("lon").toDouble()).toStdString());
    }
    return out;
}

// Ends its program when the test leaves scope. The assertions and skips below return from the
// middle of the test, so cleanup at the end of the body would be missed.
struct Process {
    QProcess process;
    ~Process()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            // A program that ignores the polite request for 3 seconds is killed, and the second
            // wait reaps it.
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
};

}  // namespace

TEST(GpsdClient, GpsdReportsTheFixesOfTheLogRelayedBySentrel)
{
    ensureApp();
    QString gpsd = QStandardPaths::findExecutable("gpsd");
    // The sbin directories are often not in an ordinary user's PATH.
    if (gpsd.isEmpty()) gpsd = QStandardPaths::findExecutable("gpsd", {"/usr/sbin", "/sbin"});
    const QString gpspipe = QStandardPaths::findExecutable("gpspipe");
    if (gpsd.isEmpty() || gpspipe.isEmpty()) GTEST_SKIP() << "gpsd or gpspipe is not installed";
    const QString sentrel = QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/Sentrel";
    // Missing gpsd tools skip the test, but a missing Sentrel is a failure, as it is built with
    // this project.
    ASSERT_TRUE(QFile::exists(sentrel)) << "build the Sentrel program first";

    QFile logFile(QString::fromUtf8(VOLDRA_SHARED_DATA) + "/nmea/gpsd/sounder.log");
    QFile chkFile(QString::fromUtf8(VOLDRA_SHARED_DATA) + "/nmea/gpsd/sounder.log.chk");
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(chkFile.open(QIODevice::ReadOnly));
    QList<QByteArray> sentences, expectedJson;
    // Trimming removes any carriage return, because the sending loop adds its own line end.
    for (const QByteArray& line : logFile.readAll().split('\n'))
        if (line.startsWith('$') || line.startsWith('!')) sentences << line.trimmed();
    for (const QByteArray& line : chkFile.readAll().split('\n'))
        if (line.startsWith('{')) expectedJson << line;
    const std::vector<std::string> expected = fixes(expectedJson);
    // A fixed count keeps an empty or shortened reference from making the final comparison pass
    // with nothing in it.
    ASSERT_EQ(expected.size(), 122);

    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir root;
    {
        // The inner scope closes the file, so its contents are on disk before Sentrel starts.
        QFile ports(root.filePath("ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write("[Ports]\r\nCOM1=" + QByteArray::fromStdString(pty.device()) + "\r\n");
    }
    relay::RelaySettings settings;
    // Ports count from 0 and outputs from 1: this sends COM1 to output 1.
    settings.setOutput(0, 1);
    settings.setFilter(0, 1, true);  // DBT
    settings.setFilter(0, 5, true);  // GLL
    ASSERT_TRUE(settings.store(root.filePath("nmea24.res")));

    const quint16 relayPort = freePort(), gpsdPort = freePort();
    ASSERT_NE(relayPort, 0);
    ASSERT_NE(gpsdPort, 0);

    Process relayProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the Qt program run on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    relayProcess.process.setProcessEnvironment(env);
    relayProcess.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString ports = QString("%1,0,0,0").arg(relayPort);
    relayProcess.process.start(sentrel, {"--root", root.path(), "--listen-address", "127.0.0.1", "--tcp-ports", ports});
    ASSERT_TRUE(relayProcess.process.waitForStarted(5000));
    // The relay has to listen before gpsd starts, since gpsd is told to open its source right
    // away.
    ASSERT_TRUE(waitFor([&] { return accepts(relayPort); }, 10000)) << "Sentrel does not listen";

    Process gpsdProcess;
    gpsdProcess.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -N keeps gpsd in the foreground, so it remains the child that the destructor can end. -n
    // opens the source without waiting for a client.
    gpsdProcess.process.start(gpsd,
                              {"-N", "-n", "-S", QString::number(gpsdPort), "-F", root.filePath("gpsd.sock"),
                               QString("tcp://127.0.0.1:%1").arg(relayPort)});
    // The wait also ends when gpsd quits, and the last condition then tells that case from
    // success.
    if (!gpsdProcess.process.waitForStarted(5000) ||
        !waitFor([&] { return accepts(gpsdPort) || gpsdProcess.process.state() == QProcess::NotRunning; }, 10000) ||
        gpsdProcess.process.state() == QProcess::NotRunning)
        GTEST_SKIP() << "gpsd cannot start here";

    Process pipe;
    QList<QByteArray> reports;
    QByteArray pending;
    QObject::connect(&pipe.process, &QProcess::readyReadStandardOutput, [&] {
        pending += pipe.process.readAllStandardOutput();
        qsizetype at;
        // Output arrives in arbitrary pieces: a chunk holding one and a half lines yields one
        // report, and the half stays in pending for the next chunk.
        while ((at = pending.indexOf('\n')) >= 0) {
            reports << pending.left(at);
            pending.remove(0, at + 1);
        }
    });
    pipe.process.start(gpspipe, {"-w", QString("127.0.0.1:%1").arg(gpsdPort)});
    ASSERT_TRUE(pipe.process.waitForStarted(5000));
    // gpsd has opened the relay's output once the watcher lists the device.
    ASSERT_TRUE(waitFor(
        [&] {
            // The closing quote is left out so that both DEVICE and DEVICES reports match.
            for (const QByteArray& r : reports)
                if (r.contains("\"class\":\"DEVICE") && r.contains("tcp://127.0.0.1")) return true;
            return false;
        },
        15000))
        << "gpsd did not open the relay output";
    pump(300);

    for (const QByteArray& sentence : sentences) {
        ASSERT_TRUE(pty.write(sentence.toStdString() + "\r\n"));
        // Paces the log and runs the event loop, so the reports are collected while sentences are
        // still being sent.
        pump(5);
    }
    // gpsd reports a cycle when the next one begins: one more depth
    // sentence closes the last fix of the log.
    ASSERT_TRUE(pty.write(sentences.first().toStdString() + "\r\n"));
    int tpv = 0;
    qsizetype seen = 0;
    const bool all = waitFor(
        [&] {
            // The position in seen outlives each call, so a report is counted once however often
            // the condition is polled.
            for (; seen < reports.size(); ++seen)
                if (reports[seen].contains("\"lat\"") && reports[seen].contains("\"TPV\"")) ++tpv;
            return tpv >= static_cast<int>(expected.size());
        },
        30000);
    // Leaves time for surplus fixes, which the exact comparison below would then reveal.
    pump(300);
    EXPECT_TRUE(all) << "fixes reported: " << tpv;
    EXPECT_EQ(fixes(reports), expected);
}
