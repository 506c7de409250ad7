// The output read back by real readers: the RMC from a pseudo-terminal
// port, and gpsd taking the conning link's stream and reporting the same
// position.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

#include "core/setup_rec.h"
#include "sensors/output_sum.h"
#include "sensors/com_ports.h"
#include "sensors/conning_link.h"
#include "sensors/output_sentences.h"
#include "tests/common/loopback_port.h"

namespace sensors {
namespace {

using test::Sum;

// Sockets, timers and QProcess in this test need a QCoreApplication, so one is made on first use
// and an existing one is kept. Qt holds on to argc and argv by reference, hence the statics: they
// must live as long as the application object.
void ensureReadersApp()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "output_readers_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// The clock stands four seconds after the fix on the same day, so the RMC date is plainly 121226.
// At 5.2 kn the RMC carries the course 123.4 and not the heading 120.0.
OutputInputs Fixture()
{
    OutputInputs in;
    in.startupDone = true;
    in.nowUtc = 1797078900;  // 2026-12-12 12:35:00 UTC
    in.fixUtcTime = {12, 34, 56};
    in.fixPosText = "5912.345,N,01030.500,E";
    in.fixQuality = 1;
    in.posSatellites = 8;
    in.own.OwnSog = 5.2f;
    in.own.OwnCog = 123.4f;
    in.own.OwnHdgInUse = 120.0f;
    return in;
}

// Reads from fd until `want` bytes came or the time is up.
std::string ReadFor(int fd, std::size_t want, int ms)
{
    std::string got;
    // The deadline is set once, so a text arriving in many small pieces shares one time limit
    // instead of restarting it with each read.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) and an error (-1) both end the wait; the caller then gets the part read so
        // far and its comparison shows what is absent.
        if (::poll(&p, 1, int(left.count())) <= 0) break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        // The last read may bring more than `want`; the surplus is returned too, so extra output
        // makes an exact comparison fail.
        got.append(buf, std::size_t(n));
    }
    return got;
}

TEST(OutputReaders, RmcReadBackFromAPseudoTerminal)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);

    core::SetupRec rec = core::ClearedSetupRec();
    rec.port_alarm = 255;
    rec.port_baud[2] = 2;
    ComPortTable ports(rec);
    // OpenComPort takes an index from 0 while the resolver is asked by COM number: index 2 is
    // COM3, the one mapped to the pseudo-terminal.
    ports.setDeviceResolver([&](int com) { return com == 3 ? std::string(name) : std::string("/nonexistent"); });
    ASSERT_TRUE(ports.OpenComPort(2));
    ports.PortOpenFlags[2] = 1;

    OutputComposer composer(ports, nullptr);
    OutputInputs in = Fixture();
    in.outputMask[2] = MaskRmc;
    // Published before the signal, so the pass it wakes finds these inputs.
    composer.Publish(in);
    ASSERT_TRUE(ports.StartComOut([&] { composer.ComposeAndSendOutput(); }));
    ports.SignalComOut();
    const std::string expected = Sum("$GPRMC,123456,A,5912.345,N,01030.500,E,5.2,123.4,121226,,,A");
    EXPECT_EQ(ReadFor(master, expected.size(), 5000), expected);
    // The output callback holds a reference to composer, so the output must stop before the ports
    // close and the locals go.
    ports.StopComOut();
    ports.CloseComPorts();
    ::close(master);
}

quint16 FreeTcpPort() { return voldra_test::loopbackPort(); }

// The link listens on the loopback address, gpsd connects to it as a client, and the test in turn
// connects to gpsd and asks for its reports as JSON.
TEST(OutputReaders, GpsdTakesTheConningStreamAndReportsThePosition)
{
    ensureReadersApp();
    const QString gpsd = QStandardPaths::findExecutable(QStringLiteral("gpsd"), {"/usr/sbin", "/usr/bin", "/sbin"});
    if (gpsd.isEmpty()) GTEST_SKIP() << "gpsd is not installed";

    core::SetupRec rec = core::ClearedSetupRec();
    rec.port_alarm = 255;
    ComPortTable ports(rec);
    ConningLinkOptions options;
    options.listenAddress = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port; serverPort() gives the number to gpsd below.
    options.listenPort = 0;
    options.broadcastAddress = QHostAddress::LocalHost;
    options.broadcastPort = 9;  // discard
    // The link gets a function, not the lock itself, so ComOutLock is looked up when asked for and
    // not here, ahead of StartComOut.
    ConningLink link([&] { return ports.ComOutLock(); }, options);
    ASSERT_TRUE(link.StartListening());

    OutputComposer composer(ports, &link);
    ASSERT_TRUE(ports.StartComOut([&] { composer.ComposeAndSendOutput(); }));
    QTimer tick;
    // The timer fires only while the event loop turns, which here means inside the qWaitFor calls.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        OutputInputs in = Fixture();
        in.nowUtc = std::int64_t(std::time(nullptr));
        in.conningLinkOn = link.ConningLinkOn();
        composer.Publish(in);
        ports.SignalComOut();
    });
    tick.start(200);

    QTemporaryDir dir;
    const quint16 gpsdPort = FreeTcpPort();
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // With -N gpsd stays in the foreground, so proc is the daemon itself and can be ended below;
    // -n makes it read the link without waiting for a client.
    proc.start(gpsd,
               {"-N", "-n", "-b", "-F", dir.filePath("gpsd.sock"), "-S", QString::number(gpsdPort),
                QStringLiteral("tcp://127.0.0.1:%1").arg(link.serverPort())});
    if (!proc.waitForStarted(5000)) GTEST_SKIP() << "gpsd cannot start";

    QTcpSocket client;
    const bool connected = QTest::qWaitFor(
        [&] {
            if (proc.state() == QProcess::NotRunning) return true;
            if (client.state() == QAbstractSocket::ConnectedState) return true;
            // gpsd may not be listening yet; a refused attempt falls back to UnconnectedState and
            // is tried again.
            if (client.state() == QAbstractSocket::UnconnectedState)
                client.connectToHost(QHostAddress::LocalHost, gpsdPort);
            return false;
        },
        10000);
    // The wait also ends with true when gpsd has died, so its state is asked again here.
    if (proc.state() == QProcess::NotRunning || !connected) {
        const QByteArray out = proc.readAll();
        GTEST_SKIP() << "gpsd did not come up: " << out.left(400).toStdString();
    }
    client.write("?WATCH={\"enable\":true,\"json\":true};\n");

    double lat = 0, lon = 0;
    int mode = 0;
    const bool got = QTest::qWaitFor(
        [&] {
            while (client.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(client.readLine()).object();
                // A TPV report can come without a position; those are passed over until one has
                // "lat".
                if (o.value("class").toString() == "TPV" && o.contains("lat")) {
                    lat = o.value("lat").toDouble();
                    lon = o.value("lon").toDouble();
                    mode = o.value("mode").toInt();
                    return true;
                }
            }
            return false;
        },
        20000);
    // All is shut down before the assertion, because a failing ASSERT leaves the function at once.
    tick.stop();
    ports.StopComOut();
    proc.terminate();
    if (!proc.waitForFinished(3000)) proc.kill();
    ASSERT_TRUE(got) << "no position from gpsd";
    EXPECT_GE(mode, 2);
    EXPECT_NEAR(lat, 59.0 + 12.345 / 60.0, 1e-6);
    EXPECT_NEAR(lon, 10.0 + 30.5 / 60.0, 1e-6);
}

}  // namespace
}  // namespace sensors
