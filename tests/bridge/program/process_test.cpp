// The real skarn3 process on a program folder made by the test: the demo
// chart set, two pseudo-terminal pairs as COM1 (sensor input) and COM2
// (output), settings with an MMSI and a language file.  The stages run in
// order, the main view publishes a scene, a fed position leaves on COM2 as
// $GPRMC, a second copy ends at once, SIGTERM switches off without questions
// (settings with the last position, exit code 0, no power-off), and a chart
// folder without a listed chart set ends with the fatal message and writes no
// settings.
#include "bridge/support/program_rig.h"
#include "tests/common/nmea_text.h"

#include "core/settings.h"
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int argc = 1;
char name[] = "process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

QString programPath() { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/skarn3"); }

struct Pty {
    int master = -1, slave = -1;
    std::string device;
    bool open()
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        device = ttyname(slave);
        return true;
    }
    ~Pty()
    {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    void write(const std::string& s) const
    {
        const ssize_t n = ::write(master, s.data(), s.size());
        (void)n;
    }
    std::string read() const
    {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
        return out;
    }
};

using voldra_test::withChecksum;

void startProgram(QProcess& p, const QString& root, QStringList extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programPath(),
            QStringList{QStringLiteral("--root"), root, QStringLiteral("/nosplash"), QStringLiteral("--unattended")} +
                extra);
}

bool waitFor(QProcess& p, QString& output, const QString& text, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        p.waitForReadyRead(100);
        output += QString::fromLocal8Bit(p.readAll());
        if (output.contains(text)) return true;
        if (p.state() == QProcess::NotRunning) return output.contains(text);
    }
    return false;
}

}  // namespace

TEST(Skarn3Process, RunsOnLiveInputAndSwitchesOffOnSigterm)
{
    bridge_test::ProgramRig rig;  // its folder only
    const QString root = rig.root();
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(root, "DEMO", error)) << error;
    Pty com1, com2;
    ASSERT_TRUE(com1.open() && com2.open());
    {
        QFile ports(root + QStringLiteral("/ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(("[Ports]\nCOM1=" + com1.device + "\nCOM2=" + com2.device + "\n").c_str());
    }
    const QString powerMark = root + QStringLiteral("/powered-off");
    bridge_test::writeIni(root,
                          "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nport_xmit_2=4\n"
                          "sensor_port_1=1\nsensor_id_1=1\nsensor_port_3=1\nsensor_id_3=10\n"
                          "port_alarm=255\n"
                          "[ShipData]\nname=TEST SHIP\nmmsi=257999002\n[MenuSetup]\nchartset_1=1\n"
                          "[Program]\nPowerOffCommand=touch " +
                              powerMark.toStdString() + "\n");
    {
        QFile lng(root + QStringLiteral("/english.lng"));
        ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
        lng.write("[C-Map]\n102=No chart set installed\n");
    }
    const QString picture = root + QStringLiteral("/window.png");

    QProcess program;
    startProgram(program, root, {QStringLiteral("--snapshot"), picture});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString output;
    ASSERT_TRUE(waitFor(program, output, QStringLiteral("stage: maximised"), 30000)) << output.toStdString();
    // A second copy ends at once, leaving the first untouched.
    {
        QProcess second;
        startProgram(second, root);
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(program.state(), QProcess::Running);
    }

    // NMEA into COM1: the fed position leaves on COM2 as $GPRMC.
    const std::string gga = withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,");
    const std::string vtg = withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
    std::string sent;
    QElapsedTimer t;
    t.start();
    bool rmcSeen = false;
    while (t.elapsed() < 20000 && !rmcSeen) {
        com1.write(gga + vtg);
        QThread::msleep(200);
        program.waitForReadyRead(10);
        output += QString::fromLocal8Bit(program.readAll());
        sent += com2.read();
        for (std::size_t at = sent.find("$GPRMC"); at != std::string::npos; at = sent.find("$GPRMC", at + 1)) {
            const std::string line = sent.substr(at, sent.find('\n', at) - at);
            if (line.find(",A,4739.780,N,12224.600,W,") != std::string::npos) rmcSeen = true;
        }
    }
    EXPECT_TRUE(rmcSeen) << sent;
    EXPECT_TRUE(waitFor(program, output, QStringLiteral("the main view's scene painted"), 10000))
        << output.toStdString();

    // SIGTERM: no questions, settings with the last position, exit 0.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    output += QString::fromLocal8Bit(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("question:"))) << output.toStdString();
    // The stages in order.
    const QStringList stages = {QStringLiteral("stage: system initialised"), QStringLiteral("stage: charts up"),
                                QStringLiteral("stage: controls ready"), QStringLiteral("stage: maximised"),
                                QStringLiteral("stage: switched off")};
    qsizetype at = 0;
    for (const QString& s : stages) {
        const qsizetype next = output.indexOf(s, at);
        EXPECT_GE(next, at) << s.toStdString() << "\n" << output.toStdString();
        at = std::max(next, at);
    }

    core::SetupRec saved = core::ClearedSetupRec();
    ASSERT_EQ(core::ReadSetupRecFile(root + QStringLiteral("/dta4.res"), saved), core::RecordFileStatus::Read);
    const core::TrackRingEntry last = saved.SecondaryTrackRing[saved.ring_index];
    EXPECT_NEAR(core::nrm2deg(last.lat), 47.663, 1e-4);
    EXPECT_NEAR(core::nrm2deg(last.lon), -122.41, 1e-4);
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(powerMark));

    // The picture taken at the switch-off shows the chart: the demo's water
    // and land colours fill much of the chart window.
    QImage shot(picture);
    ASSERT_FALSE(shot.isNull());
    int chartPixels = 0, samples = 0;
    for (int y = 60; y < shot.height() - 20; y += 10)
        for (int x = 10; x < shot.width() - 300; x += 10, ++samples) {
            const QColor c = shot.pixelColor(x, y);
            if (c.saturation() > 40) ++chartPixels;
        }
    EXPECT_GT(chartPixels, samples / 4) << chartPixels << " of " << samples;
}

TEST(Skarn3Process, AChartFolderWithoutAListedChartSetEndsWithTheFatalMessage)
{
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    ASSERT_TRUE(bridge_test::makeEmptyChartSet(root, "TestBase"));
    bridge_test::writeIni(root, "[ShipData]\nmmsi=257999003\n[MenuSetup]\nchartset_1=1\n");
    QProcess program;
    startProgram(program, root);
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("stage: fatal C-Map 115"))) << output.toStdString();
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/dta4.res")));
}

TEST(Skarn3Process, RefusesToStartWhileTheSetupProgramRuns)
{
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    platform::SingleInstance setup(QStringLiteral("VOLDRA Setup"), root);
    ASSERT_TRUE(setup.acquire());
    QProcess program;
    startProgram(program, root);
    ASSERT_TRUE(program.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("Error !: Stop Setup and try again!"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("stage:")));
}
