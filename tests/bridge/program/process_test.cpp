// The real skarn3 process on a program folder made by the test: the demo
// chart set, two pseudo-terminal pairs as COM1 (sensor input) and COM2
// (output), settings with an MMSI and a language file.  The stages run in
// order, the main view publishes a scene, a fed position leaves on COM2 as
// $GPRMC, a second copy ends at once, SIGTERM switches off without questions
// (settings with the last position, exit code 0, no power-off), and a chart
// folder without a listed chart set ends with the fatal message and writes no
// settings.  Two processes, each the other's second station on free ports of
// the loopback, replicate a route, serve the remote view and the screen dump,
// and serve the conning link.  The conning broadcast goes only to the address
// the settings name, and only while the conning link is on.
#include "bridge/support/program_rig.h"
#include "bridge/support/sensor_folder.h"
#include "bridge/support/sound_scene.h"
#include "keyboard/support/xvfb_server.h"
#include "keyboard/x11/x11_pointer_sink.h"
#include "tests/common/ais_text.h"
#include "tests/common/loopback_port.h"
#include "tests/common/nmea_text.h"

#include "core/settings.h"
#include "platform/clock.h"
#include "platform/optional_library.h"
#include "platform/single_instance.h"
#include "records/object_database.h"
#include "records/records.h"
#include "routes/backup_restore.h"
#include "routes/route_loading.h"
#include "sensors/ftp_client.h"
#include "sensors/station_link.h"
#include "sensors/station_link_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <sqlite3.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

int argc = 1;
char name[] = "process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

QString programPath() { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/skarn3"); }

using sound_scene::Pty;

using voldra_test::withChecksum;

// The ship's position and course, as a GPS sends them.
std::string shipFix()
{
    return withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,") +
        withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
}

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
    // The alarm sound, as the build, the demo and the setup program put it
    // into a program folder.
    ASSERT_TRUE(QFile::copy(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/alarm.wav"),
                            root + QStringLiteral("/alarm.wav")));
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

    // The feed ends: the position sensor's loss alarm sounds.  The alarm
    // sound is played from the program folder, or, on a machine that cannot
    // play it (as one without a sound device), the program says so once,
    // whatever the number of sound cycles.
    const QString played = QStringLiteral("the alarm sound plays ") + root + QStringLiteral("/alarm.wav");
    const QString silent = QStringLiteral("the alarm cannot be heard");
    QElapsedTimer told;
    told.start();
    while (told.elapsed() < 40000 && !output.contains(played) && !output.contains(silent)) {
        program.waitForReadyRead(200);
        output += QString::fromLocal8Bit(program.readAll());
    }
    ASSERT_TRUE(output.contains(played) || output.contains(silent)) << output.toStdString();
    // Three more sound cycles of 2.4 s.
    QElapsedTimer more;
    more.start();
    while (more.elapsed() < 7500) {
        program.waitForReadyRead(200);
        output += QString::fromLocal8Bit(program.readAll());
    }
    if (output.contains(silent)) {
        EXPECT_EQ(output.count(QStringLiteral("<AlarmSound> ") + silent), 1) << output.toStdString();
        EXPECT_EQ(output.count(QStringLiteral("The alarm cannot be heard")), 1) << "not told on screen once";
        // The file itself was found and is a sound: what is missing is the device.
        EXPECT_FALSE(output.contains(QStringLiteral("alarm.wav is"))) << output.toStdString();
    } else {
        EXPECT_EQ(output.count(played), 1) << output.toStdString();
    }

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
    // The fed fix, moved on by dead reckoning for at most a second or two
    // when the last fix came late (a loaded machine): within about 30 m.
    EXPECT_NEAR(core::nrm2deg(last.lat), 47.663, 3e-4);
    EXPECT_NEAR(core::nrm2deg(last.lon), -122.41, 4e-4);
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

// The bridge keyboard's mailbox library lies beside the program (the build's
// bin folder), not in the program folder: the program binds it from there,
// sees the keyboard present, and a command word the relay puts (the scheme
// key) reaches it: the keyboard is told to dim its lighting for dusk.
TEST(Skarn3Process, TheKeyboardMailboxBesideTheProgramCarriesACommandWord)
{
    const QString library = QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/libkelvo.so");
    ASSERT_TRUE(QFile::exists(library)) << "the mailbox library is not built beside the program";
    bridge_test::ProgramRig rig;  // its folder only
    const QString root = rig.root();
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(root, "DEMO", error)) << error;
    // The keyboard's sensor slot names a port: the keyboard is expected.
    bridge_test::writeIni(root,
                          "[NmeaPort]\nport_alarm=255\nsensor_port_28=3\n"
                          "[ShipData]\nname=TEST SHIP\nmmsi=257999006\n[MenuSetup]\nchartset_1=1\n");
    ASSERT_FALSE(QFile::exists(root + QStringLiteral("/libkelvo.so")));
    const std::string mailbox = "/kelvo-process-test-" + std::to_string(::getpid());
    ::setenv("KELVO_MAILBOX", mailbox.c_str(), 1);
    struct Cleanup {
        std::string name;
        ~Cleanup()
        {
            ::shm_unlink(name.c_str());
            ::unlink(("/dev/shm" + name + ".lock").c_str());
            ::unsetenv("KELVO_MAILBOX");
        }
    } cleanup{mailbox};
    // The relay's side: a keyboard answered.
    platform::OptionalLibrary relay(library.toStdString());
    const auto putStat = relay.function<int (*)(int)>("KELVOPutStat");
    const auto putCmd = relay.function<int (*)(int)>("KELVOPutCmd");
    const auto getString = relay.function<int (*)(char*, int)>("KELVOGetString");
    ASSERT_TRUE(putStat && putCmd && getString);
    putStat(2);

    QProcess program;
    startProgram(program, root);
    ASSERT_TRUE(program.waitForStarted(10000));
    QString output;
    ASSERT_TRUE(waitFor(program, output, QStringLiteral("stage: maximised"), 30000)) << output.toStdString();
    const auto texts = [&] {
        std::string all;
        char buffer[128];
        for (int n; (n = getString(buffer, sizeof buffer - 1)) > 0;) all += std::string(buffer, std::size_t(n)) + "|";
        return all;
    };
    texts();
    putCmd(19 << 16);
    std::string heard;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && heard.find("A01,200") == std::string::npos) {
        program.waitForReadyRead(100);
        output += QString::fromLocal8Bit(program.readAll());
        heard += texts();
    }
    EXPECT_NE(heard.find("A01,200"), std::string::npos) << heard << "\n" << output.toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
}

// No usable chart set (none listed, or the listed one damaged): the fatal
// message, and the program ends as failed (exit code 1) without settings.
namespace {

// Runs the program on the folder to its end: its output; the exit code must
// say it failed.
QString runToFailure(const QString& root)
{
    bridge_test::writeIni(root, "[ShipData]\nmmsi=257999003\n[MenuSetup]\nchartset_1=1\n");
    QProcess program;
    startProgram(program, root);
    EXPECT_TRUE(program.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1) << output.toStdString();
    return output;
}

}  // namespace

TEST(Skarn3Process, AChartFolderWithoutAListedChartSetEndsWithTheFatalMessage)
{
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    ASSERT_TRUE(bridge_test::makeEmptyChartSet(root, "TestBase"));
    const QString output = runToFailure(root);
    EXPECT_TRUE(output.contains(QStringLiteral("stage: fatal C-Map 115"))) << output.toStdString();
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/dta4.res")));
}

TEST(Skarn3Process, ADamagedChartSetEndsWithItsMessageAndAFailure)
{
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(root, "DEMO", error)) << error;
    const QString set = root + QStringLiteral("/DataBases/DEMO/chartset.sqlite");
    ASSERT_TRUE(QFile::exists(set));
    for (const char* side : {"-wal", "-shm"}) QFile::remove(set + QLatin1String(side));
    {
        QFile f(set);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(8192, '\x5A'));
    }
    const QString output = runToFailure(root);
    EXPECT_TRUE(output.contains(QStringLiteral("stage: fatal C-Map 104"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("fatal: "))) << output.toStdString();  // its message, unattended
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

namespace {

// The vessel records committed to the AIS store, as another reader of the
// file sees them while the program runs; -1 when the file cannot be read.
int committedVesselRecords(const QString& root)
{
    const QByteArray path = (root + QStringLiteral("/Replay/aisinfo.db")).toLocal8Bit();
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

}  // namespace

// AIS static reports of five vessels on the sensor input: their vessel
// records are committed while the program runs (within the 10 s tick that
// commits the AIS store's write group), so a kill -9 leaves them in the
// store, named as received.
TEST(Skarn3Process, AisVesselRecordsSurviveAKill)
{
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    Pty com1;
    ASSERT_TRUE(com1.open());
    std::string error;
    ASSERT_TRUE(bridge_test::makeSensorFolder(root, com1, "257999005", error)) << error;
    QProcess program;
    startProgram(program, root);
    ASSERT_TRUE(program.waitForStarted(10000));
    QString output;
    ASSERT_TRUE(waitFor(program, output, QStringLiteral("stage: maximised"), 30000)) << output.toStdString();

    constexpr int kVessels = 5;
    std::string statics;
    for (int i = 0; i < kVessels; ++i) {
        sensors::AisStaticReport r;
        r.mmsi = 257100001 + i;
        r.name = "VESSEL " + std::to_string(i + 1);
        r.callSign = "LA" + std::to_string(1000 + i);
        for (const auto& line : sensors::aisSentences(sensors::encodeAisStatic(r), 'A', i)) statics += line;
    }
    QElapsedTimer t;
    t.start();
    int committed = 0;
    while (t.elapsed() < 40000 && committed < kVessels) {
        com1.write(shipFix());
        for (int i = 0; i < kVessels; ++i)
            com1.write(voldra_test::aisPositionText(257100001 + i, 47.66 + i * 0.002, -122.40, 90, 5));
        com1.write(statics);
        program.waitForReadyRead(500);
        output += QString::fromLocal8Bit(program.readAll());
        com1.read();
        committed = committedVesselRecords(root);
    }
    EXPECT_EQ(committed, kVessels) << "after " << t.elapsed() << " ms\n" << output.toStdString();

    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));

    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    auto db = records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
    ASSERT_TRUE(db) << error;
    std::vector<std::string> names;
    records::Bytes r;
    for (int s = db->aisInfo().first(records::key::AisMmsi, r); s == records::IsamOk;
         s = db->aisInfo().next(records::key::AisMmsi, r)) {
        const auto v = records::fromBytes<records::AisInfoRecord>(r);
        names.emplace_back(reinterpret_cast<const char*>(v.staticBlock + 16),
                           ::strnlen(reinterpret_cast<const char*>(v.staticBlock + 16), 20));
    }
    ASSERT_EQ(names.size(), std::size_t(kVessels));
    for (int i = 0; i < kVessels; ++i)
        EXPECT_EQ(names[std::size_t(i)].substr(0, 8), "VESSEL " + std::to_string(i + 1)) << names[std::size_t(i)];
}

// ---- two stations: two skarn3 processes on one machine ----------------------

namespace {

// A free port of the loopback for a station to listen on.
quint16 freePort() { return voldra_test::loopbackPort(); }

struct StationPorts {
    quint16 command = 0, ftp = 0, conning = 0;
};

// One station's process; its output kept as it comes.
struct Station {
    QString root;
    QProcess process;
    QString output;
    void pump() { output += QString::fromLocal8Bit(process.readAll()); }
    ~Station()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// Waits for `done` while both stations' outputs are read and the test's own
// sockets and transfers are served; false at the time-out.
template <class Done>
bool waitTwo(Station& a, Station& b, Done done, int ms, const std::function<void()>& each = {})
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        a.pump();
        b.pump();
        if (each) each();
        if (done()) return true;
        QThread::msleep(20);
    }
    return done();
}

// A station's folder: the demo chart set, the second station at 127.0.0.1 on
// the other's ports, route replication on, the conning link on.  The ship
// steams at the coast: a look-ahead of 10 s (item 0) keeps the anti-grounding
// alarm, whose acknowledgement takes a click on the chart, out of the
// navigator's route drawing.
bool makeStationFolder(const QString& root, StationPorts own, StationPorts other, const std::string& extraNmea,
                       std::string& error)
{
    if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) return false;
    bridge_test::writeIni(
        root,
        "[NmeaPort]\nconning_ip=1\nconning_broadcast_ip=127.255.255.255\nport_alarm=255\n" + extraNmea +
            "[ShipData]\nname=TEST SHIP\nmmsi=257999004\n[MenuSetup]\nchartset_1=1\nsafe_fwd=0\n"
            "[StationLink]\ncommand_port=" +
            std::to_string(own.command) + "\nftp_port=" + std::to_string(own.ftp) +
            "\nconning_port=" + std::to_string(own.conning) + "\npeer_command_port=" + std::to_string(other.command) +
            "\npeer_ftp_port=" + std::to_string(other.ftp) + "\n");
    return bridge_test::writeLoopbackTransfer(root, error);
}

struct NullBackupHost final : routes::IBackupHost {
    QString uploaded;
    bool confirmOverwrite(const QString&, const std::string&) override { return true; }
    routes::ReplaceAnswer askReplace(const routes::ReplaceQuestion&) override { return routes::ReplaceAnswer::Yes; }
    void showBox(routes::BoxKind, const std::string&, const std::string&) override {}
    std::string auxText(int) override { return {}; }
    void sendToStation(const std::string&) override {}
    void setReplicationCountdown(int) override {}
    int routeSlotOf(std::int32_t) override { return 0; }
    void startDataUpload(const QString& path) override { uploaded = path; }
};

std::unique_ptr<records::ObjectDatabase> openRecords(const QString& root, core::SetupRec& rec,
                                                     platform::SystemClock& clock, std::string& error)
{
    return records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
}

// The routes of a folder's record database by name: subtype.
std::map<std::string, std::uint16_t> storedRoutes(const QString& root)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    std::string error;
    std::map<std::string, std::uint16_t> out;
    auto db = openRecords(root, rec, clock, error);
    if (!db) return out;
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindRoute) out[records::headerName(h)] = h.subtype;
    }
    return out;
}

// Off screen, or on the X display `display` (":N"); `extra`: more of the
// program's options.
void startStation(Station& s, const std::string& display = {}, const QStringList& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.empty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.empty()) env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    s.process.setProcessEnvironment(env);
    s.process.setProcessChannelMode(QProcess::MergedChannels);
    // The station goes with the test, however the test ends.
    s.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    s.process.start(
        programPath(),
        QStringList{QStringLiteral("--root"), s.root, QStringLiteral("/nosplash"), QStringLiteral("--unattended")} +
            extra);
}

// The picture is not one flat colour: a good part of it differs from its
// most common colour.
bool showsSomething(const QImage& image)
{
    if (image.isNull() || image.width() < 8 || image.height() < 8) return false;
    std::map<QRgb, int> counts;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++samples) {
            const QColor c = image.pixelColor(x, y);
            ++counts[qRgb(c.red() / 32, c.green() / 32, c.blue() / 32)];
        }
    int most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, n);
    return counts.size() >= 3 && most < samples * 95 / 100;
}

}  // namespace

// Two stations, each the other's second station: a route marked for
// replication on A goes to B as A's transfer archive (uploaded by the
// station link's FTP client), B imports it and acknowledges the route to A's
// command server, which marks it received; B's remote view answers with a
// picture of its server chart view and its screen dump with a picture of its
// screen; a conning client of A reads the conning sentences of the output
// pass on A's conning port.
TEST(Skarn3Process, TwoStationsReplicateARouteServeTheRemoteViewAndTheConningLink)
{
    bridge_test::ProgramRig rigA, rigB;  // their folders only
    Station a, b;
    a.root = rigA.root();
    b.root = rigB.root();
    StationPorts pa{freePort(), freePort(), freePort()}, pb{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pa.command && pa.ftp && pa.conning && pb.command && pb.ftp && pb.conning);
    Pty com1;
    ASSERT_TRUE(com1.open());
    {
        QFile ports(a.root + QStringLiteral("/ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(("[Ports]\nCOM1=" + com1.device + "\n").c_str());
    }
    std::string error;
    ASSERT_TRUE(makeStationFolder(a.root, pa, pb,
                                  "port_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                                  "sensor_port_3=1\nsensor_id_3=10\n[Program]\nInstallationNumber=1\n",
                                  error))
        << error;
    ASSERT_TRUE(makeStationFolder(b.root, pb, pa, "[Program]\nInstallationNumber=2\n", error)) << error;

    // A's record database holds a route saved with replication on (subtype
    // 27), and A's transfer archive of it, as its 10 s tick writes it.
    std::int32_t routeId = 0;
    QString archive;
    {
        core::SetupRec rec = core::DefaultSetupRec();
        std::memcpy(rec.transfer_ip, "127.0.0.1", 9);
        platform::SystemClock clock;
        auto db = openRecords(a.root, rec, clock, error);
        ASSERT_TRUE(db) << error;
        routeId = db->NewObjectId(records::KindRoute);
        records::DbObjectHeader h{};
        h.kind = records::KindRoute;
        h.id = routeId;
        h.startLat = 28600000;  // 47 40' N
        h.startLon = -73464000;
        h.time = std::uint32_t(std::time(nullptr));
        h.subtype = sensors::kRouteSubtypeSent;
        h.count = 3;
        records::setHeaderName(h, "Relay");
        ASSERT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
        for (int n = 1; n <= 3; ++n) {
            records::DbPoint p{};
            p.objectId = routeId;
            p.number = std::uint16_t(n);
            p.lat = h.startLat + n * 6000;
            p.lon = h.startLon + n * 9000;
            p.time = h.time;
            ASSERT_TRUE(db->WritePoint(p));
        }
        NullBackupHost host;
        routes::BackupRestore run(*db, rec, clock, host, routes::BackupConfig{a.root, 0, true});
        ASSERT_TRUE(run.TransferData(false, routes::BackupSelection{}));
        archive = host.uploaded;
        ASSERT_TRUE(QFile::exists(archive)) << archive.toStdString();
    }

    startStation(a);
    startStation(b);
    ASSERT_TRUE(a.process.waitForStarted(10000) && b.process.waitForStarted(10000));
    const auto bothListening = [&] {
        return a.output.contains(QStringLiteral("<StationLink> listening")) &&
            b.output.contains(QStringLiteral("<StationLink> listening")) &&
            a.output.contains(QStringLiteral("stage: maximised")) &&
            b.output.contains(QStringLiteral("stage: maximised"));
    };
    ASSERT_TRUE(waitTwo(a, b, bothListening, 40000)) << a.output.toStdString() << "\n--\n" << b.output.toStdString();

    // A conning client of A: the banner, then the conning sentences of the
    // output passes that A's position input wakes.
    QTcpSocket conning;
    QByteArray conningText;
    const std::string gga = withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,");
    const std::string vtg = withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
    QElapsedTimer fed;
    fed.start();
    const auto feedA = [&] {
        if (fed.elapsed() < 200) return;
        fed.restart();
        com1.write(gga + vtg);
        com1.read();
        if (conning.state() == QAbstractSocket::UnconnectedState)
            conning.connectToHost(QHostAddress::LocalHost, pa.conning);
        conningText += conning.readAll();
    };
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return conningText.contains("$PQVRC,") && conningText.contains("$GPRMC,"); }, 20000, feedA))
        << conningText.toStdString() << "\n--\n"
        << a.output.toStdString();
    EXPECT_TRUE(conningText.startsWith("Welcome to TcpSrv\r\n")) << conningText.left(80).toStdString();

    // A's transfer archive to B's FTP server with the station link's client
    // and A's settings: B stores and imports it and acknowledges the route
    // to A, whose command server marks it received.
    sensors::FtpClient upload;
    bool uploaded = false;
    QString uploadError;
    QObject::connect(&upload, &sensors::FtpClient::uploadFinished, [&](bool ok, const QString& e) {
        uploaded = ok;
        uploadError = e.isEmpty() ? QStringLiteral("done") : e;
    });
    const sensors::StationLinkSettings link;  // the account both stations share by default
    ASSERT_TRUE(upload.StartDataUpload(archive, {QStringLiteral("127.0.0.1"), pb.ftp, link.ftpUser, link.ftpPassword}));
    ASSERT_TRUE(waitTwo(
        a, b, [&] { return !uploadError.isEmpty(); }, 20000));
    EXPECT_TRUE(uploaded) << uploadError.toStdString();
    const QString acknowledged = QStringLiteral("<StationLink> route %1 received by the second station").arg(routeId);
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return a.output.contains(acknowledged); }, 20000))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();
    const QString imported = QStringLiteral("<StationLink> received transfer imported: 1 routes");
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return b.output.contains(imported); }, 5000))
        << b.output.toStdString();
    EXPECT_TRUE(QFile::exists(b.root + QStringLiteral("/Data/TransferData.zip")));

    // B's remote view: its server chart view set up (320 x 240), centred on
    // the demo harbour, comes back as a JPEG picture of the chart.
    const auto ask = [&](const QByteArray& command, QByteArray& answer) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, pb.command);
        if (!s.waitForConnected(5000)) return false;
        s.write(command);
        return waitTwo(
            a, b,
            [&] {
                answer += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState;
            },
            20000);
    };
    QByteArray view;
    ASSERT_TRUE(ask("$PQVRZ,1,1,0,0,320,240,20000,0\r\n$PQVRQ,2,2,4739.90,N,12224.30,W\r\n", view));
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(view, "JPEG")) << view.size() << " bytes";
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_TRUE(showsSomething(picture)) << "the server view's picture is blank";
    EXPECT_TRUE(QFile::exists(b.root + QStringLiteral("/Screens/server.jpg")));

    // B's screen dump: "$SCDMP,<size>" and that many bytes of a JPEG picture
    // of the screen, with B's main window on it.
    QByteArray dump;
    ASSERT_TRUE(ask("$PQVRQ,1\r\n", dump));
    const qsizetype headEnd = dump.indexOf("\r\n");
    ASSERT_GT(headEnd, 0) << dump.left(40).toStdString();
    ASSERT_TRUE(dump.startsWith("$SCDMP,")) << dump.left(40).toStdString();
    const QByteArray jpeg = dump.mid(headEnd + 2);
    EXPECT_EQ(dump.mid(7, headEnd - 7).toLongLong(), jpeg.size());
    QImage screen;
    ASSERT_TRUE(screen.loadFromData(jpeg, "JPEG"));
    EXPECT_TRUE(showsSomething(screen)) << "the screen dump is blank";

    // Switched off: A's record database holds the route marked received,
    // B's the route it imported.
    for (Station* s : {&a, &b}) ::kill(pid_t(s->process.processId()), SIGTERM);
    for (Station* s : {&a, &b}) {
        EXPECT_TRUE(s->process.waitForFinished(20000));
        s->pump();
    }
    EXPECT_EQ(storedRoutes(a.root)["Relay"], sensors::kRouteSubtypeReceived);
    EXPECT_EQ(storedRoutes(b.root).count("Relay"), 1u) << b.output.toStdString();
}

namespace {

// A transfer archive of `count` objects of `kind` (lines with three points),
// starting at `first` along a row off the demo harbour.
QString writeTransfer(const QString& path, std::uint16_t kind, int count, int first)
{
    std::string stream;
    for (int n = first; n < first + count; ++n) {
        routes::BackupObject o;
        o.header.kind = kind;
        o.header.subtype = 1;
        o.header.id = 100000 + n;
        o.header.startLat = 28600000 + (n / 60) * 200;  // 47 40' N
        o.header.startLon = -73464000 + (n % 60) * 200;
        o.header.time = 1797000000;
        records::setHeaderName(o.header, "Mark" + std::to_string(n));
        if (kind == records::KindLine) {
            o.header.count = 3;
            for (int i = 1; i <= 3; ++i) {
                records::DbPoint point{};
                point.objectId = o.header.id;
                point.number = std::uint16_t(i);
                point.lat = o.header.startLat + i * 50;
                point.lon = o.header.startLon + i * 50;
                o.points.push_back(point);
            }
        }
        routes::AppendBackupObject(stream, o);
    }
    return routes::WriteBackupArchive(path, stream) ? path : QString();
}

}  // namespace

// A transfer from the second station far larger than a route or two (3,000
// symbols) while the ship's position comes in on COM1: the station imports
// it a batch at a time, so the position output on its conning link goes on
// while it does, and every symbol ends up stored.  A second one (3,000
// lines), its import cut short by a kill: every line stored whole, with all
// its points, and no point of a line not stored.
TEST(Skarn3Process, ALargeReceivedTransferLeavesThePositionOutputGoing)
{
    constexpr int kObjects = 3000;
    bridge_test::ProgramRig rigB, rigA;  // their folders only
    Station b;
    b.root = rigB.root();
    StationPorts pb{freePort(), freePort(), freePort()}, pa{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pb.command && pb.ftp && pb.conning && pa.command && pa.ftp && pa.conning);
    Pty com1;
    ASSERT_TRUE(com1.open());
    {
        QFile ports(b.root + QStringLiteral("/ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(("[Ports]\nCOM1=" + com1.device + "\n").c_str());
    }
    std::string error;
    ASSERT_TRUE(makeStationFolder(b.root, pb, pa,
                                  "port_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                                  "sensor_port_3=1\nsensor_id_3=10\n",
                                  error))
        << error;
    // Each under the transfer's own name, which the station imports.
    QDir().mkpath(rigA.root() + QStringLiteral("/symbols"));
    QDir().mkpath(rigA.root() + QStringLiteral("/lines"));
    const QString symbols =
        writeTransfer(rigA.root() + QStringLiteral("/symbols/TransferData.zip"), records::KindSymbol, kObjects, 0);
    const QString lines =
        writeTransfer(rigA.root() + QStringLiteral("/lines/TransferData.zip"), records::KindLine, kObjects, kObjects);
    ASSERT_FALSE(symbols.isEmpty() || lines.isEmpty());

    startStation(b);
    ASSERT_TRUE(b.process.waitForStarted(10000));
    ASSERT_TRUE(waitTwo(
        b, b,
        [&] {
            return b.output.contains(QStringLiteral("<StationLink> listening")) &&
                b.output.contains(QStringLiteral("stage: maximised"));
        },
        40000))
        << b.output.toStdString();

    // The position fed every 200 ms; the conning client counts the $GPRMC
    // sentences of the output passes.
    QTcpSocket conning;
    QByteArray conningText;
    const std::string fix = shipFix();
    QElapsedTimer fed;
    fed.start();
    QElapsedTimer since;
    since.start();
    std::vector<qint64> sentAt;  // ms of each position sentence's arrival
    const auto feed = [&] {
        const QByteArray got = conning.readAll();
        for (qsizetype i = got.indexOf("$GPRMC,"); i >= 0; i = got.indexOf("$GPRMC,", i + 1))
            sentAt.push_back(since.elapsed());
        conningText += got;
        if (fed.elapsed() < 200) return;
        fed.restart();
        com1.write(fix);
        com1.read();
        if (conning.state() == QAbstractSocket::UnconnectedState)
            conning.connectToHost(QHostAddress::LocalHost, pb.conning);
    };
    const auto positions = [&] { return int(conningText.count("$GPRMC,")); };
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return positions() >= 4; }, 20000, feed))
        << conningText.toStdString() << "\n--\n"
        << b.output.toStdString();

    // The other station's upload, as its station link makes it.
    sensors::FtpClient upload;
    QString uploadError;
    QObject::connect(&upload, &sensors::FtpClient::uploadFinished,
                     [&](bool ok, const QString& e) { uploadError = ok ? QStringLiteral("done") : e; });
    const sensors::StationLinkSettings link;
    const auto send = [&](const QString& archive) {
        uploadError.clear();
        return upload.StartDataUpload(archive, {QStringLiteral("127.0.0.1"), pb.ftp, link.ftpUser, link.ftpPassword});
    };
    const QString importing = QStringLiteral("<StationLink> received transfer: importing");
    const QString imported = QStringLiteral("<StationLink> received transfer imported:");

    ASSERT_TRUE(send(symbols));
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return b.output.contains(importing); }, 30000, feed))
        << uploadError.toStdString() << "\n--\n"
        << b.output.toStdString();
    const int before = positions();
    const qint64 importStart = since.elapsed();
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return b.output.contains(imported); }, 120000, feed))
        << b.output.toStdString();
    const int during = positions() - before;
    const qint64 importEnd = since.elapsed();
    // The output passes' pace before the import (its slowest step), and the
    // longest wait for a position sentence from the import's start to its end.
    qint64 paceBefore = 0, worstDuring = 0, last = -1;
    for (const qint64 t : sentAt) {
        if (t > importEnd) break;
        if (last >= 0) {
            if (t <= importStart)
                paceBefore = std::max(paceBefore, t - last);
            else
                worstDuring = std::max(worstDuring, t - std::max(last, importStart));
        }
        last = t;
    }
    if (last >= 0) worstDuring = std::max(worstDuring, importEnd - std::max(last, importStart));
    EXPECT_EQ(uploadError, QStringLiteral("done"));
    EXPECT_TRUE(b.output.contains(QStringLiteral("imported: 0 routes, 0 tracks, %1 symbols").arg(kObjects)))
        << b.output.toStdString();
    // The import spans many 100 ms ticks, and the output passes went on in
    // them: a position sentence came at least every 1.5 s or every two of the
    // slowest steps before, or, on a machine so loaded that the import itself
    // crawls, within every half of the import (an import that held the
    // output would hold it from its start to its end).
    EXPECT_GE(during, 2) << "position sentences sent while the transfer was imported";
    EXPECT_LE(worstDuring, std::max<qint64>({1500, 2 * paceBefore, (importEnd - importStart) / 2}))
        << "the position output stood still for " << worstDuring << " ms of the import (" << importEnd - importStart
        << " ms; its pace before " << paceBefore << " ms)";

    // The lines: killed once their import is under way.
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return uploadError == QLatin1String("done"); }, 10000, feed));
    ASSERT_TRUE(send(lines));
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return b.output.count(importing) == 2; }, 30000, feed))
        << uploadError.toStdString() << "\n--\n"
        << b.output.toStdString();
    const int linesStarted = positions();
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return positions() >= linesStarted + 3; }, 30000, feed));
    const bool linesDone = b.output.count(imported) == 2;
    ::kill(pid_t(b.process.processId()), SIGKILL);
    EXPECT_TRUE(b.process.waitForFinished(20000));
    b.pump();

    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    auto db = openRecords(b.root, rec, clock, error);
    ASSERT_TRUE(db) << error;
    int storedSymbols = 0;
    std::map<std::int32_t, std::pair<std::uint16_t, int>> stored;  // id: kind, points
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindSymbol) ++storedSymbols;
        stored[h.id] = {h.kind, 0};
    }
    int strayPoints = 0;
    for (int s = db->points().first(records::key::PointOfObject, r); s == records::IsamOk;
         s = db->points().next(records::key::PointOfObject, r)) {
        const auto it = stored.find(records::fromBytes<records::DbPoint>(r).objectId);
        if (it == stored.end())
            ++strayPoints;
        else
            ++it->second.second;
    }
    EXPECT_EQ(storedSymbols, kObjects);
    EXPECT_EQ(strayPoints, 0) << "points of no stored object";
    int storedLines = 0, wholeLines = 0;
    for (const auto& [id, object] : stored) {
        if (object.first != records::KindLine) continue;
        ++storedLines;
        wholeLines += object.second == 3;
    }
    EXPECT_EQ(wholeLines, storedLines) << "lines stored without all their points";
    EXPECT_GT(storedLines, 0) << "no batch of lines stored before the kill";
    if (!linesDone) { EXPECT_LT(storedLines, kObjects); }
}

// ---- the conning broadcast ---------------------------------------------------

namespace {

// The local addresses of the UDP sockets the process holds (its descriptors
// matched against the namespace's socket table).
QStringList udpSocketsOf(qint64 pid)
{
    QSet<QString> inodes;
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QStringLiteral("socket:[")))
            inodes << target.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
    }
    QStringList out;
    for (const char* table : {"udp", "udp6"}) {
        QFile f(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!f.open(QIODevice::ReadOnly)) continue;
        f.readLine();  // the heading
        for (QByteArray line; !(line = f.readLine()).isEmpty();) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && inodes.contains(QString::fromLatin1(fields[9])))
                out << QString::fromLatin1(fields[1]);
        }
    }
    return out;
}

struct BroadcastRun {
    QString output;
    QByteArray received;     // the datagrams on the test's broadcast port
    QStringList udpSockets;  // what the process held once the passes ran
    int rmcSeen = 0;         // output passes seen on COM2
};

// The real program on a demo folder with COM1 fed and COM2 taking $GPRMC,
// its conning broadcast set to the test's own socket on the loopback's
// broadcast address; runs until `passes` output passes have been seen on
// COM2 and, with `until` given, `until` holds for what was received.
BroadcastRun runWithBroadcast(bool conningOn, int passes, const std::function<bool(const QByteArray&)>& until)
{
    BroadcastRun run;
    bridge_test::ProgramRig rig;  // its folder only
    const QString root = rig.root();
    std::string error;
    if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) {
        ADD_FAILURE() << error;
        return run;
    }
    Pty com1, com2;
    if (!com1.open() || !com2.open()) {
        ADD_FAILURE() << "no pseudo terminals";
        return run;
    }
    {
        QFile ports(root + QStringLiteral("/ports.ini"));
        if (!ports.open(QIODevice::WriteOnly)) return run;
        ports.write(("[Ports]\nCOM1=" + com1.device + "\nCOM2=" + com2.device + "\n").c_str());
    }
    QUdpSocket listener;
    if (!listener.bind(QHostAddress(QStringLiteral("127.255.255.255")), 0)) {
        ADD_FAILURE() << listener.errorString().toStdString();
        return run;
    }
    bridge_test::writeIni(
        root,
        "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nport_xmit_2=4\n"
        "sensor_port_1=1\nsensor_id_1=1\nsensor_port_3=1\nsensor_id_3=10\nport_alarm=255\n"
        "conning_ip=" +
            std::string(conningOn ? "1" : "0") +
            "\nconning_broadcast_ip=127.255.255.255\nconning_broadcast_port=" + std::to_string(listener.localPort()) +
            "\n[ShipData]\nname=TEST SHIP\nmmsi=257999005\n[MenuSetup]\nchartset_1=1\n"
            "[StationLink]\nconning_port=" +
            std::to_string(freePort()) + "\n");
    QProcess program;
    startProgram(program, root);
    if (!program.waitForStarted(10000) || !waitFor(program, run.output, QStringLiteral("stage: maximised"), 30000)) {
        ADD_FAILURE() << run.output.toStdString();
        return run;
    }
    // With the link on, the position is fed once the broadcast socket is
    // open (the one-second connection step), so the first pass's
    // empty-route batch finds it.
    const qint64 pid = program.processId();
    QElapsedTimer t;
    t.start();
    while (conningOn && udpSocketsOf(pid).isEmpty() && t.elapsed() < 10000) {
        program.waitForReadyRead(100);
        run.output += QString::fromLocal8Bit(program.readAll());
    }
    const std::string gga = withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,");
    const std::string vtg = withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
    std::string sent;
    t.restart();
    while (t.elapsed() < 20000 && (run.rmcSeen < passes || (until && !until(run.received)))) {
        com1.write(gga + vtg);
        QThread::msleep(200);
        program.waitForReadyRead(10);
        run.output += QString::fromLocal8Bit(program.readAll());
        sent += com2.read();
        for (std::size_t at; (at = sent.find("$GPRMC")) != std::string::npos; sent.erase(0, at + 6)) ++run.rmcSeen;
        while (listener.hasPendingDatagrams()) {
            QByteArray datagram(int(listener.pendingDatagramSize()), '\0');
            listener.readDatagram(datagram.data(), datagram.size());
            run.received += datagram;
        }
    }
    run.udpSockets = udpSocketsOf(pid);
    ::kill(pid_t(pid), SIGTERM);
    program.waitForFinished(20000);
    run.output += QString::fromLocal8Bit(program.readAll());
    return run;
}

}  // namespace

// The conning link off: a dozen output passes send no datagram and the
// program holds no UDP socket at all.  On, with a broadcast address of the
// loopback set: the steering sentences of the empty-route batch arrive there.
TEST(Skarn3Process, TheConningBroadcastGoesOnlyWhereTheSettingsSayAndOnlyWithTheLinkOn)
{
    const BroadcastRun off = runWithBroadcast(false, 12, {});
    EXPECT_GE(off.rmcSeen, 12) << off.output.toStdString();
    EXPECT_TRUE(off.received.isEmpty()) << off.received.toStdString();
    EXPECT_TRUE(off.udpSockets.isEmpty()) << off.udpSockets.join(QLatin1Char(' ')).toStdString();

    const BroadcastRun on = runWithBroadcast(true, 3, [](const QByteArray& received) {
        return received.contains("$PAESW,,,,,,6,,,V") && received.contains("$PAESC,,,,,,,,,N");
    });
    EXPECT_TRUE(on.received.contains("$PAESW,,,,,,1,,,V*")) << on.received.toStdString();
    EXPECT_TRUE(on.received.contains("$PAESC,,,,,,,,,N*")) << on.received.toStdString();
    EXPECT_FALSE(on.udpSockets.isEmpty());
    EXPECT_TRUE(on.output.contains(QStringLiteral("broadcast to 127.255.255.255"))) << on.output.toStdString();
}

// ---- two stations on X displays of their own, used with the mouse ----------

namespace {

// Where the navigator clicks in a main window of 1280 x 1024 on a display
// without a window manager: the tool bar's "Route", the route bar's "Draw"
// and "OK" below it, and three points of the chart well above the naming
// dialog that opens at the route's first point.
constexpr keyboard::PointerPos kRouteButton{956, 15};
constexpr keyboard::PointerPos kDrawButton{658, 48};
constexpr keyboard::PointerPos kRouteOkButton{744, 48};
constexpr keyboard::PointerPos kRoutePoints[] = {{300, 150}, {500, 220}, {700, 150}};
// Where the pointer goes after the last point (see clickChartPoint).
constexpr keyboard::PointerPos kRouteProbe{700, 300};

// One station's display and the mouse on it.
struct Screen {
    keyboardtest::XvfbServer server{1280, 1024};
    std::unique_ptr<keyboard::X11PointerSink> mouse;
    std::string failure;  // the step of open() that failed
    bool open()
    {
        if (server.display().empty()) {
            failure = server.failure();
            return false;
        }
        ::setenv("DISPLAY", server.display().c_str(), 1);
        mouse = keyboard::X11PointerSink::open();
        if (!mouse) failure = "no XTest on the X display " + server.display();
        return mouse != nullptr;
    }
    void click(keyboard::PointerPos at)
    {
        mouse->moveTo(at);
        QThread::msleep(150);
        mouse->button(keyboard::PointerButton::Left, true);
        mouse->button(keyboard::PointerButton::Left, false);
        QThread::msleep(350);
    }
};

// A station's screen as its command server dumps it ("$PQVRQ,1"); null when
// it gave none.
QImage screenDump(quint16 commandPort, Station& a, Station& b, const std::function<void()>& feed)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, commandPort);
    if (!s.waitForConnected(5000)) return {};
    s.write("$PQVRQ,1\r\n");
    QByteArray dump;
    waitTwo(
        a, b,
        [&] {
            dump += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        20000, feed);
    dump += s.readAll();
    const qsizetype headEnd = dump.indexOf("\r\n");
    QImage screen;
    if (dump.startsWith("$SCDMP,") && headEnd > 0) screen.loadFromData(dump.mid(headEnd + 2), "JPEG");
    return screen;
}

// The mean difference of grey between two pictures of a screen in an area.
double changeIn(const QImage& before, const QImage& after, const QRect& area)
{
    if (before.isNull() || after.isNull()) return 0;
    const QRect r = area & before.rect() & after.rect();
    if (r.isEmpty()) return 0;
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += std::abs(qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)));
    return sum / double(r.width() * r.height());
}

// The chart well away from the bars at its head and the forms docked at its
// foot (the route check's alerts, which may come up above the waypoint table
// while the navigator opens it, reach up to y = 475): still while the
// navigator opens a bar or a form, so a change there means the picture moved
// and not that the bar or form came up.
const QRect kChartMiddle(10, 150, 900, 300);

// A bar or form seen coming up in `area` between two pictures of a screen:
// the area changed and the chart around it did not.
bool cameUp(const QImage& before, const QImage& after, const QRect& area)
{
    return changeIn(before, after, area) > 10 && changeIn(before, after, kChartMiddle) < 2;
}

// Waits until station `s` has reached its standard display ("stage:
// maximised" puts up the standard forms and closes any opened before) and its
// screen left of the readouts has stood still for half a second: a click
// before then may be undone by the start-up, or land on a chart that is still
// being drawn.
bool settled(Station& s, quint16 port, Station& a, Station& b, const std::function<void()>& feed)
{
    if (!waitTwo(
            a, b, [&] { return s.output.contains(QStringLiteral("stage: maximised")); }, 90000, feed))
        return false;
    const QRect steadyArea(0, 0, 960, 1024);
    QImage last = screenDump(port, a, b, feed), now;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        waitTwo(
            a, b, [] { return false; }, 500, feed);
        now = screenDump(port, a, b, feed);
        if (!now.isNull() && !last.isNull() && changeIn(last, now, steadyArea) < 0.5) return true;
        std::swap(last, now);
    }
    // What kept moving, for the failure's message.
    const QString stem = QString(VOLDRA_BINARY_DIR) + QStringLiteral("/unsettled_%1").arg(port);
    now.save(stem + QStringLiteral("_a.png"));
    last.save(stem + QStringLiteral("_b.png"));
    std::fprintf(stderr, "station on %d: the screen still changed by %.2f; %s_*.png\n", int(port),
                 changeIn(now, last, steadyArea), stem.toLocal8Bit().constData());
    return false;
}

// How much of the middle half of a line from `from` to `to` shows a change
// between two pictures of a screen (0..1): the share of its pixels with one
// within two pixels whose colour differs by more than the pictures'
// compression may make it differ (the route's lines differ from the sea in
// hue far more than in grey).
double lineShown(const QImage& before, const QImage& after, QPoint from, QPoint to)
{
    if (before.isNull() || after.isNull()) return 0;
    const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
    int samples = 0, shown = 0;
    for (int i = steps / 4; i <= steps * 3 / 4; ++i) {
        const int x = from.x() + (to.x() - from.x()) * i / steps, y = from.y() + (to.y() - from.y()) * i / steps;
        bool changed = false;
        for (int dy = -2; dy <= 2 && !changed; ++dy)
            for (int dx = -2; dx <= 2 && !changed; ++dx) {
                const QPoint q(x + dx, y + dy);
                if (!before.rect().contains(q) || !after.rect().contains(q)) continue;
                const QRgb u = before.pixel(q), v = after.pixel(q);
                changed = std::max({std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                    std::abs(qBlue(u) - qBlue(v))}) > 40;
            }
        ++samples;
        shown += changed ? 1 : 0;
    }
    return samples ? double(shown) / samples : 0;
}

// A click on the chart that the station shows taken.  After the click the
// pointer moves on to `probe`: the line that follows the pointer (dashed)
// then runs from this point, and shows against the chart before the
// drawing began (`chart`).  A lost click (one that only
// acknowledged an alarm raised meanwhile, or came before the window took
// the pointer) leaves the line running from the point before, which passes
// nowhere near there, and the navigator clicks again; a second click on a
// point taken is too close to it to add another.
bool clickChartPoint(Screen& screen, quint16 port, keyboard::PointerPos at, keyboard::PointerPos probe,
                     const QImage& chart, Station& a, Station& b, const std::function<void()>& feed)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        screen.mouse->moveTo(at);
        QThread::msleep(150);
        screen.mouse->button(keyboard::PointerButton::Left, true);
        screen.mouse->button(keyboard::PointerButton::Left, false);
        QThread::msleep(150);
        screen.mouse->moveTo(probe);
        if (waitTwo(
                a, b,
                [&] {
                    return lineShown(chart, screenDump(port, a, b, feed), {at.x, at.y}, {probe.x, probe.y}) > 0.5;
                },
                10000, feed))
            return true;
    }
    return false;
}

// The objects of a folder's record database by id: kind, subtype and the
// number of points stored.
struct StoredObject {
    std::uint16_t kind = 0, subtype = 0;
    int points = 0;
};
std::map<std::int32_t, StoredObject> storedObjects(const QString& root)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    std::string error;
    std::map<std::int32_t, StoredObject> out;
    auto db = openRecords(root, rec, clock, error);
    if (!db) return out;
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        out[h.id] = {h.kind, h.subtype, 0};
    }
    for (int s = db->points().first(records::key::PointOfObject, r); s == records::IsamOk;
         s = db->points().next(records::key::PointOfObject, r)) {
        const auto p = records::fromBytes<records::DbPoint>(r);
        if (out.count(p.objectId)) ++out[p.objectId].points;
    }
    return out;
}

}  // namespace

// Two stations of one bridge, installation numbers 1 and 2, each fed the
// ship's position: each records its past track and the navigator draws a
// route on each with the mouse (Route, Draw, three clicks on the chart, OK).
// Each route is numbered from its station's base and marked for the other
// station; the 10 s tick sends it, the other station stores its copy and
// acknowledges it.  In the end each station holds both routes (three points
// each) and its own track, the two stations' ids apart.
TEST(Skarn3Process, TwoStationsDrawingRoutesWithTheMouseKeepEveryRouteAndTrack)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Screen screenA, screenB;
    ASSERT_TRUE(screenA.open() && screenB.open())
        << "station A's screen: " << screenA.failure << "; station B's screen: " << screenB.failure;
    bridge_test::ProgramRig rigA, rigB;
    Station a, b;
    a.root = rigA.root();
    b.root = rigB.root();
    StationPorts pa{freePort(), freePort(), freePort()}, pb{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pa.command && pa.ftp && pb.command && pb.ftp);
    Pty gpsA, gpsB;
    ASSERT_TRUE(gpsA.open() && gpsB.open());
    std::string error;
    for (auto [station, gps, own, other, number] :
         {std::tuple{&a, &gpsA, pa, pb, 1}, std::tuple{&b, &gpsB, pb, pa, 2}}) {
        QFile ports(station->root + QStringLiteral("/ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(("[Ports]\nCOM1=" + gps->device + "\n").c_str());
        ports.close();
        ASSERT_TRUE(makeStationFolder(station->root, own, other,
                                      "port_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                                      "sensor_port_3=1\nsensor_id_3=10\n[Program]\nInstallationNumber=" +
                                          std::to_string(number) + "\n",
                                      error))
            << error;
    }
    startStation(a, screenA.server.display());
    startStation(b, screenB.server.display());
    ASSERT_TRUE(a.process.waitForStarted(10000) && b.process.waitForStarted(10000));
    QElapsedTimer fed;
    fed.start();
    const auto feed = [&] {
        if (fed.elapsed() < 500) return;
        fed.restart();
        for (Pty* gps : {&gpsA, &gpsB}) {
            gps->write(shipFix());
            gps->read();
        }
    };
    const auto ready = [](Station& s) {
        return s.output.contains(QStringLiteral("<StationLink> listening")) &&
            s.output.contains(QStringLiteral("the main view's scene painted"));
    };
    ASSERT_TRUE(waitTwo(
        a, b, [&] { return ready(a) && ready(b); }, 60000, feed))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();
    ASSERT_TRUE(settled(a, pa.command, a, b, feed) && settled(b, pb.command, a, b, feed))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();

    // The navigator draws a route on each station: "Route" opens the route
    // bar, and "Draw" is clicked once the bar is seen on the screen.
    const QRect drawButton(kDrawButton.x - 25, kDrawButton.y - 8, 50, 16);
    for (auto [screen, port] : {std::pair{&screenA, pa.command}, std::pair{&screenB, pb.command}}) {
        const QImage before = screenDump(port, a, b, feed);
        ASSERT_FALSE(before.isNull()) << "no screen dump";
        screen->click(kRouteButton);
        EXPECT_TRUE(waitTwo(
            a, b, [&] { return cameUp(before, screenDump(port, a, b, feed), drawButton); }, 30000, feed))
            << "the route bar did not open";
        screen->click(kDrawButton);
        const QImage chart = screenDump(port, a, b, feed);
        ASSERT_FALSE(chart.isNull()) << "no screen dump";
        for (std::size_t k = 0; k < std::size(kRoutePoints); ++k) {
            const keyboard::PointerPos p = kRoutePoints[k];
            const keyboard::PointerPos probe = k + 1 < std::size(kRoutePoints) ? kRoutePoints[k + 1] : kRouteProbe;
            EXPECT_TRUE(clickChartPoint(*screen, port, p, probe, chart, a, b, feed))
                << "the point at " << p.x << "," << p.y;
        }
        screen->click(kRouteOkButton);
        feed();
    }
    constexpr std::int32_t kRouteA = 500010001, kRouteB = 500020001;
    constexpr std::int32_t kTrackA = 500015001, kTrackB = 500025001;
    const QString ackA = QStringLiteral("<StationLink> route %1 received by the second station").arg(kRouteA);
    const QString ackB = QStringLiteral("<StationLink> route %1 received by the second station").arg(kRouteB);
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return a.output.contains(ackA) && b.output.contains(ackB); }, 60000, feed))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();

    for (Station* s : {&a, &b}) ::kill(pid_t(s->process.processId()), SIGTERM);
    for (Station* s : {&a, &b}) {
        EXPECT_TRUE(s->process.waitForFinished(20000));
        s->pump();
    }
    for (auto [station, ownTrack, otherTrack] : {std::tuple{&a, kTrackA, kTrackB}, std::tuple{&b, kTrackB, kTrackA}}) {
        SCOPED_TRACE(station == &a ? "station A" : "station B");
        auto objects = storedObjects(station->root);
        for (const std::int32_t route : {kRouteA, kRouteB}) {
            ASSERT_EQ(objects.count(route), 1u) << route << "\n" << station->output.toStdString();
            EXPECT_EQ(objects[route].kind, records::KindRoute);
            EXPECT_EQ(objects[route].subtype, sensors::kRouteSubtypeReceived);
            EXPECT_EQ(objects[route].points, 3);
        }
        ASSERT_EQ(objects.count(ownTrack), 1u) << station->output.toStdString();
        EXPECT_EQ(objects[ownTrack].kind, records::KindTrack);
        EXPECT_GE(objects[ownTrack].points, 1);
        EXPECT_EQ(objects.count(otherTrack), 0u);
    }
}

namespace {

// Stores route `id` in a folder's record database: `count` points from its
// start, with `subtype`, under `name`.
bool storeRoute(const QString& root, std::int32_t id, int count, std::uint16_t subtype, const std::string& name,
                std::string& error)
{
    core::SetupRec rec = core::DefaultSetupRec();
    std::memcpy(rec.transfer_ip, "127.0.0.1", 9);
    platform::SystemClock clock;
    auto db = openRecords(root, rec, clock, error);
    if (!db) return false;
    db->DeleteObject(records::KindRoute, id);
    records::DbObjectHeader h{};
    h.kind = records::KindRoute;
    h.id = id;
    h.startLat = 28600000;  // 47 40' N
    h.startLon = -73464000;
    h.time = 1797000000u + std::uint32_t(count);
    h.subtype = subtype;
    h.count = std::uint16_t(count);
    records::setHeaderName(h, name);
    if (db->headers().add(records::toBytes(h)) != records::IsamOk) return false;
    for (int n = 1; n <= count; ++n) {
        records::DbPoint p{};
        p.objectId = id;
        p.number = std::uint16_t(n);
        p.lat = h.startLat + n * 6000;
        p.lon = h.startLon + n * 9000;
        p.time = h.time;
        if (n == 1) {
            // The route's defaults: 10 kn, a lane of 0.30 NM.
            records::putU16(p, routes::route_point::kWarnAmount, 100);
            records::putU16(p, routes::route_point::kWarnMode, 30);
        }
        if (!db->WritePoint(p)) return false;
    }
    return true;
}

// The transfer archive of a folder's routes marked for sending, as its 10 s
// tick writes it; empty when none was written.
QString transferOf(const QString& root)
{
    core::SetupRec rec = core::DefaultSetupRec();
    std::memcpy(rec.transfer_ip, "127.0.0.1", 9);
    platform::SystemClock clock;
    std::string error;
    auto db = openRecords(root, rec, clock, error);
    if (!db) return {};
    NullBackupHost host;
    routes::BackupRestore run(*db, rec, clock, host, routes::BackupConfig{root, 0, true});
    return run.TransferData(false, routes::BackupSelection{}) ? host.uploaded : QString();
}

// Two stations started on their folders (each the other's second station)
// with the installation numbers given, both listening.
bool startPair(Station& a, Station& b, StationPorts pa, StationPorts pb, int numberA, int numberB, std::string& error)
{
    for (auto [station, own, other, number] : {std::tuple{&a, pa, pb, numberA}, std::tuple{&b, pb, pa, numberB}}) {
        if (!makeStationFolder(station->root, own, other,
                               "[Program]\nInstallationNumber=" + std::to_string(number) + "\n", error))
            return false;
    }
    return true;
}

bool uploadTo(quint16 ftpPort, const QString& archive, Station& a, Station& b, QString& result)
{
    sensors::FtpClient upload;
    result.clear();
    QObject::connect(&upload, &sensors::FtpClient::uploadFinished,
                     [&](bool ok, const QString& e) { result = ok ? QStringLiteral("done") : e; });
    const sensors::StationLinkSettings link;
    if (!upload.StartDataUpload(archive, {QStringLiteral("127.0.0.1"), ftpPort, link.ftpUser, link.ftpPassword}))
        return false;
    return waitTwo(
        a, b, [&] { return !result.isEmpty(); }, 30000);
}

}  // namespace

// Two stations cloned with one installation number: each tells the other
// its route-id base when the 10 s tick connects them, finds it equal to its
// own, stops replicating and tells its navigator once what to change and
// where.  A transfer of routes numbered from that base is not imported.
TEST(Skarn3Process, TwoStationsWithOneInstallationNumberDoNotReplicateAndBothAreTold)
{
    bridge_test::ProgramRig rigA, rigB;  // their folders only
    Station a, b;
    a.root = rigA.root();
    b.root = rigB.root();
    StationPorts pa{freePort(), freePort(), freePort()}, pb{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pa.command && pa.ftp && pa.conning && pb.command && pb.ftp && pb.conning);
    std::string error;
    ASSERT_TRUE(startPair(a, b, pa, pb, 7, 7, error)) << error;
    constexpr std::int32_t kRoute = 500070001;
    ASSERT_TRUE(storeRoute(a.root, kRoute, 3, sensors::kRouteSubtypeSent, "Relay", error)) << error;
    const QString archive = transferOf(a.root);
    ASSERT_FALSE(archive.isEmpty());
    startStation(a);
    startStation(b);
    ASSERT_TRUE(a.process.waitForStarted(10000) && b.process.waitForStarted(10000));
    const QString told = QStringLiteral(
        "Installation number: This station and the second station (127.0.0.1) "
        "number their routes from the same base, 500070000");
    ASSERT_TRUE(waitTwo(
        a, b, [&] { return a.output.contains(told) && b.output.contains(told); }, 90000))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();
    // A transfer that comes all the same is refused, and its sender told why.
    QString result;
    ASSERT_TRUE(uploadTo(pb.ftp, archive, a, b, result)) << result.toStdString();
    EXPECT_TRUE(result.startsWith(
        QStringLiteral("550 Not imported: both stations number their routes from one base (installation number)")))
        << result.toStdString();
    for (Station* s : {&a, &b}) ::kill(pid_t(s->process.processId()), SIGTERM);
    for (Station* s : {&a, &b}) {
        EXPECT_TRUE(s->process.waitForFinished(20000));
        s->pump();
        EXPECT_EQ(s->output.count(told), 1) << s->output.toStdString();
    }
    EXPECT_EQ(storedRoutes(b.root).count("Relay"), 0u);
    EXPECT_EQ(storedRoutes(a.root)["Relay"], sensors::kRouteSubtypeSent);
}

// Two stations numbered apart: A's route, acknowledged by B (marked
// received on A), is changed on B and sent back.  A keeps its route as it
// made it, stores B's version beside it and tells its navigator; B's
// version is acknowledged.  Three later versions of B's follow while the
// conflict stands: each takes the place of the one copy beside, so A holds
// two routes in the end, the copy B's last version.
TEST(Skarn3Process, ARouteAcknowledgedThenChangedOnTheOtherStationNeverReplacesTheOwnersRoute)
{
    bridge_test::ProgramRig rigA, rigB;  // their folders only
    Station a, b;
    a.root = rigA.root();
    b.root = rigB.root();
    StationPorts pa{freePort(), freePort(), freePort()}, pb{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pa.command && pa.ftp && pa.conning && pb.command && pb.ftp && pb.conning);
    std::string error;
    ASSERT_TRUE(startPair(a, b, pa, pb, 1, 2, error)) << error;
    constexpr std::int32_t kRoute = 500010001;  // made on A
    ASSERT_TRUE(storeRoute(a.root, kRoute, 3, sensors::kRouteSubtypeReceived, "Relay", error)) << error;
    ASSERT_TRUE(storeRoute(b.root, kRoute, 5, sensors::kRouteSubtypeSent, "Relay changed", error)) << error;
    const QString archive = transferOf(b.root);
    ASSERT_FALSE(archive.isEmpty());
    // B's later versions (6, 7 and 8 points), as its transfers carry them.
    std::vector<std::unique_ptr<QTemporaryDir>> later;
    std::vector<QString> laterArchives;
    for (int points = 6; points <= 8; ++points) {
        later.push_back(std::make_unique<QTemporaryDir>());
        ASSERT_TRUE(
            storeRoute(later.back()->path(), kRoute, points, sensors::kRouteSubtypeSent, "Relay changed", error))
            << error;
        laterArchives.push_back(transferOf(later.back()->path()));
        ASSERT_FALSE(laterArchives.back().isEmpty());
    }
    startStation(a);
    startStation(b);
    ASSERT_TRUE(a.process.waitForStarted(10000) && b.process.waitForStarted(10000));
    ASSERT_TRUE(waitTwo(
        a, b,
        [&] {
            return a.output.contains(QStringLiteral("<StationLink> listening")) &&
                b.output.contains(QStringLiteral("<StationLink> listening"));
        },
        60000))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();
    QString result;
    ASSERT_TRUE(uploadTo(pa.ftp, archive, a, b, result));
    EXPECT_EQ(result, QStringLiteral("done"));
    const QString acknowledged = QStringLiteral("<StationLink> route %1 received by the second station").arg(kRoute);
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return b.output.contains(acknowledged); }, 30000))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();
    const QString told = QStringLiteral("The second station holds a route %1 of this station that differs").arg(kRoute);
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return a.output.contains(told); }, 10000))
        << a.output.toStdString();
    const QString imported = QStringLiteral("<StationLink> received transfer imported: 1 routes");
    for (std::size_t n = 0; n < laterArchives.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(uploadTo(pa.ftp, laterArchives[n], a, b, result));
        EXPECT_EQ(result, QStringLiteral("done"));
        EXPECT_TRUE(waitTwo(
            a, b, [&] { return a.output.count(imported) == int(n) + 2; }, 30000))
            << a.output.toStdString();
    }
    for (Station* s : {&a, &b}) ::kill(pid_t(s->process.processId()), SIGTERM);
    for (Station* s : {&a, &b}) {
        EXPECT_TRUE(s->process.waitForFinished(20000));
        s->pump();
    }
    const auto objects = storedObjects(a.root);
    ASSERT_EQ(objects.count(kRoute), 1u);
    EXPECT_EQ(objects.at(kRoute).points, 3) << "A's own route replaced";
    const auto routes = storedRoutes(a.root);
    EXPECT_EQ(routes.count("Relay"), 1u);
    EXPECT_EQ(routes.count("Relay changed"), 1u) << "B's version lost\n" << a.output.toStdString();
    std::map<std::int32_t, int> points;
    for (const auto& [id, o] : objects)
        if (o.kind == records::KindRoute) points[id] = o.points;
    EXPECT_EQ(points.size(), 2u) << "not one copy beside";
    for (const auto& [id, n] : points)
        if (id != kRoute) { EXPECT_EQ(n, 8) << "the copy beside is not B's last version"; }
}

namespace {

// A transfer of `count` replicated routes of station A (installation number
// 1), three points each.
QString writeRouteTransfer(const QString& path, int count)
{
    std::string stream;
    for (int n = 0; n < count; ++n) {
        routes::BackupObject o;
        o.header.kind = records::KindRoute;
        o.header.subtype = sensors::kRouteSubtypeSent;
        o.header.id = 500010001 + n;
        o.header.startLat = 28600000 + (n / 60) * 200;  // 47 40' N
        o.header.startLon = -73464000 + (n % 60) * 200;
        o.header.time = 1797000000;
        o.header.count = 3;
        records::setHeaderName(o.header, "Route" + std::to_string(n));
        for (int i = 1; i <= 3; ++i) {
            records::DbPoint point{};
            point.objectId = o.header.id;
            point.number = std::uint16_t(i);
            point.lat = o.header.startLat + i * 50;
            point.lon = o.header.startLon + i * 50;
            o.points.push_back(point);
        }
        o.pointNotes.resize(3);
        routes::AppendBackupObject(stream, o);
    }
    return routes::WriteBackupArchive(path, stream) ? path : QString();
}

// Station A's command server, as the test plays A: the lines B sends.
struct CommandLines {
    QTcpServer server;
    std::vector<QTcpSocket*> sockets;
    QByteArray lines;
    bool listen(quint16 port)
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) sockets.push_back(s);
        });
        return server.listen(QHostAddress::LocalHost, port);
    }
    void read()
    {
        for (QTcpSocket* s : sockets) lines += s->readAll();
    }
    // Each route acknowledged: how often.
    std::map<int, int> acknowledged() const
    {
        std::map<int, int> out;
        for (const QByteArray& l : lines.split('\n'))
            if (l.startsWith("$PQVRZ,8,")) ++out[l.mid(9).trimmed().toInt()];
        return out;
    }
};

}  // namespace

// A transfer of 3,000 replicated routes to station B, B killed (SIGKILL) in
// the middle of its import: the archive stays on B's disk, and B's next
// start resumes it from the first route not stored.  In the end every route
// is stored once, each acknowledged once to the sender, and the sender is
// told that B stored all 3,000.
TEST(Skarn3Process, AnImportCutByAKillResumesAtTheNextStartAndEveryRouteIsAcknowledgedOnce)
{
    constexpr int kRoutes = 3000;
    bridge_test::ProgramRig rigB, rigA;  // their folders only
    Station b;
    b.root = rigB.root();
    StationPorts pb{freePort(), freePort(), freePort()}, pa{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pb.command && pb.ftp && pb.conning && pa.command && pa.ftp && pa.conning);
    std::string error;
    ASSERT_TRUE(makeStationFolder(b.root, pb, pa, "[Program]\nInstallationNumber=2\n", error)) << error;
    const QString archive = writeRouteTransfer(rigA.root() + QStringLiteral("/TransferData.zip"), kRoutes);
    ASSERT_FALSE(archive.isEmpty());
    CommandLines a;
    ASSERT_TRUE(a.listen(pa.command));
    const auto pump = [&] { a.read(); };
    const auto listening = [&] {
        return b.output.count(QStringLiteral("<StationLink> listening")) >= 1 &&
            b.output.contains(QStringLiteral("stage: maximised"));
    };
    startStation(b);
    ASSERT_TRUE(b.process.waitForStarted(10000));
    ASSERT_TRUE(waitTwo(b, b, listening, 60000, pump)) << b.output.toStdString();
    QString result;
    ASSERT_TRUE(uploadTo(pb.ftp, archive, b, b, result));
    ASSERT_EQ(result, QStringLiteral("done"));
    // Killed once part of the routes is stored and acknowledged.
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return a.acknowledged().size() >= 300; }, 120000, pump))
        << b.output.toStdString();
    ::kill(pid_t(b.process.processId()), SIGKILL);
    ASSERT_TRUE(b.process.waitForFinished(20000));
    b.pump();
    const std::size_t beforeKill = a.acknowledged().size();
    ASSERT_LT(beforeKill, std::size_t(kRoutes)) << "the import ended before the kill";
    EXPECT_FALSE(QDir(b.root + QStringLiteral("/Data/Incoming")).entryList(QDir::Files).isEmpty());

    Station again;
    again.root = b.root;
    startStation(again);
    ASSERT_TRUE(again.process.waitForStarted(10000));
    EXPECT_TRUE(waitTwo(
        again, again, [&] { return a.lines.contains(QByteArray("$PQVRZ,7,") + QByteArray::number(kRoutes)); }, 120000,
        pump))
        << again.output.toStdString();
    EXPECT_TRUE(again.output.contains(QStringLiteral("importing, resumed after"))) << again.output.toStdString();
    waitTwo(
        again, again, [&] { return int(a.acknowledged().size()) >= kRoutes; }, 20000, pump);
    ::kill(pid_t(again.process.processId()), SIGTERM);
    EXPECT_TRUE(again.process.waitForFinished(20000));
    again.pump();
    a.read();
    EXPECT_TRUE(a.lines.contains(QByteArray("$PQVRZ,7,3000,3000,0\r\n"))) << a.lines.right(400).toStdString();
    const auto acks = a.acknowledged();
    EXPECT_EQ(int(acks.size()), kRoutes);
    int twice = 0;
    for (const auto& [id, n] : acks) twice += n > 1;
    EXPECT_EQ(twice, 0) << "routes acknowledged more than once";
    const auto objects = storedObjects(b.root);
    int routes = 0, wrong = 0;
    for (const auto& [id, o] : objects) {
        if (o.kind != records::KindRoute) continue;
        ++routes;
        wrong += o.points != 3 || o.subtype != sensors::kRouteSubtypeReceived;
    }
    EXPECT_EQ(routes, kRoutes);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(QDir(b.root + QStringLiteral("/Data/Incoming")).entryList(QDir::Files).isEmpty());
}

// Transfers beyond each bound of one transfer (objects, points, bytes) and a
// fifth transfer while four wait for their import: each is refused when its
// upload ends (a 4xx or 5xx reply, not 226, saying why) and the receiving
// station's navigator is told in a box, once per transfer.
TEST(Skarn3Process, TransfersBeyondTheBoundsAndAFifthWaitingOneAreRefusedAndTold)
{
    bridge_test::ProgramRig rigB, rigA;  // their folders only
    Station b;
    b.root = rigB.root();
    StationPorts pb{freePort(), freePort(), freePort()}, pa{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pb.command && pb.ftp && pb.conning && pa.command && pa.ftp && pa.conning);
    std::string error;
    ASSERT_TRUE(makeStationFolder(b.root, pb, pa, {}, error)) << error;
    const QString dir = rigA.root();
    // Over each bound.
    std::string objects, points, bytes;
    for (int n = 0; n < routes::kMaxReceivedObjects + 1; ++n) {
        routes::BackupObject o;
        o.header.kind = records::KindSymbol;
        o.header.subtype = 1;
        o.header.id = 100000 + n;
        o.header.startLat = 28600000 + (n / 60) * 200;
        o.header.startLon = -73464000 + (n % 60) * 200;
        o.header.time = 1797000000;
        routes::AppendBackupObject(objects, o);
    }
    for (int n = 0; n < 16; ++n) {
        routes::BackupObject o;
        o.header.kind = records::KindLine;
        o.header.subtype = 1;
        o.header.id = 200000 + n;
        o.header.startLat = 28600000 + n * 200;
        o.header.startLon = -73464000;
        o.header.count = 65535;
        o.points.resize(65535);
        for (int i = 0; i < 65535; ++i) {
            o.points[std::size_t(i)].objectId = o.header.id;
            o.points[std::size_t(i)].number = std::uint16_t(i + 1);
        }
        routes::AppendBackupObject(points, o);
    }
    {
        routes::BackupObject o;
        o.header.kind = records::KindRoute;
        o.header.subtype = sensors::kRouteSubtypeSent;
        o.header.id = 500010001;
        o.header.count = 17000;
        o.points.resize(17000);
        o.pointNotes.assign(17000, std::string(4000, 'n'));
        routes::AppendBackupObject(bytes, o);
    }
    struct Case {
        std::string* stream;
        const char* reply;
    };
    startStation(b);
    ASSERT_TRUE(b.process.waitForStarted(10000));
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return b.output.contains(QStringLiteral("<StationLink> listening")); }, 60000))
        << b.output.toStdString();
    int n = 0;
    for (const Case& c : {Case{&objects, "552 Not imported: 5,001 objects (at most 5,000 in one transfer)."},
                          Case{&points, "552 Not imported: 1,048,560 points (at most 1,000,000 in one transfer)."},
                          Case{&bytes, "552 Not imported: 65 MB of data (at most 64 MB in one transfer)."}}) {
        SCOPED_TRACE(c.reply);
        QDir().mkpath(dir + QStringLiteral("/%1").arg(++n));
        const QString path = dir + QStringLiteral("/%1/TransferData.zip").arg(n);
        ASSERT_TRUE(routes::WriteBackupArchive(path, *c.stream));
        QString result;
        ASSERT_TRUE(uploadTo(pb.ftp, path, b, b, result));
        EXPECT_EQ(result, QString::fromLatin1(c.reply));
        const QString told = QStringLiteral(
                                 "Transfer from the second station: A transfer from the second station "
                                 "was not imported: ") +
            QString::fromLatin1(c.reply).mid(18);
        EXPECT_TRUE(waitTwo(
            b, b, [&] { return b.output.contains(told.chopped(1)); }, 10000))
            << b.output.toStdString();
    }
    // Five transfers of 5,000 symbols each, one after another: four are
    // taken (one imported, three waiting on the disk), the fifth refused.
    std::vector<QString> replies;
    for (int t = 0; t < 5; ++t) {
        QDir().mkpath(dir + QStringLiteral("/w%1").arg(t));
        const QString path = writeTransfer(dir + QStringLiteral("/w%1/TransferData.zip").arg(t), records::KindSymbol,
                                           routes::kMaxReceivedObjects, t * routes::kMaxReceivedObjects);
        ASSERT_FALSE(path.isEmpty());
        QString result;
        ASSERT_TRUE(uploadTo(pb.ftp, path, b, b, result));
        replies.push_back(result);
    }
    for (int t = 0; t < 4; ++t) EXPECT_EQ(replies[std::size_t(t)], QStringLiteral("done")) << t;
    EXPECT_TRUE(replies[4].startsWith(QStringLiteral("452 Not imported: 4 transfers wait for their import")))
        << replies[4].toStdString();
    EXPECT_TRUE(waitTwo(
        b, b,
        [&] {
            return b.output.contains(QStringLiteral("was not imported: 4 transfers wait for their import")) &&
                b.output.count(QStringLiteral("<StationLink> received transfer imported:")) == 4;
        },
        180000))
        << b.output.toStdString();
    ::kill(pid_t(b.process.processId()), SIGTERM);
    EXPECT_TRUE(b.process.waitForFinished(20000));
    b.pump();
    EXPECT_EQ(b.output.count(QStringLiteral("Transfer from the second station: ")), 4) << b.output.toStdString();
    int symbols = 0;
    for (const auto& [id, o] : storedObjects(b.root)) symbols += o.kind == records::KindSymbol;
    EXPECT_EQ(symbols, 4 * routes::kMaxReceivedObjects);
}

// A received transfer the disk cannot hold whole: station B may write no
// file beyond a size its record database reaches in the middle of an import
// of 3,000 symbols (a file-size limit, as a full disk refuses the write).
// B's navigator is told in a box that the transfer could not be stored
// whole, and station A, the sender (played by the test: a station shows a
// report only of a transfer it sent itself), is told how many objects B
// stored.
TEST(Skarn3Process, ATransferTheDiskCannotHoldWholeIsToldOnBothStations)
{
    constexpr int kObjects = 3000;
    bridge_test::ProgramRig rigA, rigB;  // their folders only
    Station b;
    b.root = rigB.root();
    StationPorts pa{freePort(), freePort(), freePort()}, pb{freePort(), freePort(), freePort()};
    ASSERT_TRUE(pa.command && pa.ftp && pa.conning && pb.command && pb.ftp && pb.conning);
    std::string error;
    ASSERT_TRUE(makeStationFolder(b.root, pb, pa, "[Program]\nInstallationNumber=2\n", error)) << error;
    QDir().mkpath(rigA.root() + QStringLiteral("/send"));
    const QString archive =
        writeTransfer(rigA.root() + QStringLiteral("/send/TransferData.zip"), records::KindSymbol, kObjects, 0);
    ASSERT_FALSE(archive.isEmpty());
    CommandLines a;
    ASSERT_TRUE(a.listen(pa.command));
    const auto pump = [&] { a.read(); };
    // B's files end at 320 KB: its record database fills it in the import.
    b.process.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{320 * 1024, 320 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        b.process.setProcessEnvironment(env);
        b.process.setProcessChannelMode(QProcess::MergedChannels);
        b.process.start(
            programPath(),
            QStringList{QStringLiteral("--root"), b.root, QStringLiteral("/nosplash"), QStringLiteral("--unattended")});
    }
    ASSERT_TRUE(b.process.waitForStarted(10000));
    ASSERT_TRUE(waitTwo(
        b, b, [&] { return b.output.contains(QStringLiteral("<StationLink> listening")); }, 60000, pump))
        << b.output.toStdString();
    QString result;
    ASSERT_TRUE(uploadTo(pb.ftp, archive, b, b, result));
    ASSERT_EQ(result, QStringLiteral("done"));
    const QString toldB = QStringLiteral(
        "Transfer from the second station: A transfer from the second station could "
        "not be stored whole: ");
    QByteArray report;
    const auto reported = [&] {
        for (const QByteArray& l : a.lines.split('\n'))
            if (l.startsWith("$PQVRZ,7,")) report = l.trimmed();
        return !report.isEmpty();
    };
    EXPECT_TRUE(waitTwo(
        b, b, [&] { return b.output.contains(toldB) && reported(); }, 120000, pump))
        << b.output.toStdString();
    const QList<QByteArray> fields = report.split(',');
    ASSERT_GE(fields.size(), 4) << report.toStdString();
    EXPECT_EQ(fields[3].toInt(), kObjects) << report.toStdString();
    EXPECT_LT(fields[2].toInt(), kObjects) << "told that all were stored: " << report.toStdString();
    ::kill(pid_t(b.process.processId()), SIGKILL);
}

namespace {

// The route bar's "WP list" and the waypoint table it opens at the foot of
// the main window (951 px tall on the 1280 x 1024 screen, the table's top at
// 691): the speed and lane cells of the first waypoint.
constexpr keyboard::PointerPos kWpListButton{499, 47};
constexpr keyboard::PointerPos kWpSpeedCell{421, 728};
constexpr keyboard::PointerPos kWpLaneCell{486, 728};
const QRect kWpTable(10, 694, 960, 170);

// The route of a folder's record database: its subtype, name and the speed
// and lane of its first point (0.1 kn, 0.01 NM).
struct StoredRoute {
    std::uint16_t subtype = 0;
    std::string name;
    int speed10 = -1, lane100 = -1;
};
std::map<std::int32_t, StoredRoute> routesOf(const QString& root)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    std::string error;
    std::map<std::int32_t, StoredRoute> out;
    auto db = openRecords(root, rec, clock, error);
    if (!db) return out;
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindRoute) out[h.id] = {h.subtype, records::headerName(h)};
    }
    for (auto& [id, route] : out) {
        records::DbPoint probe{};
        probe.objectId = id;
        probe.number = 1;
        if (db->points().readExact(records::key::PointOfObject, records::toBytes(probe), r) != records::IsamOk)
            continue;
        const auto p = records::fromBytes<records::DbPoint>(r);
        route.speed10 = records::getU16(p, routes::route_point::kSpeed);
        route.lane100 = records::getU16(p, routes::route_point::kLane);
    }
    return out;
}

// The navigator opens the waypoint table of the route in work on a settled
// screen: "Route", then the route bar's "WP list"; true once the bar and then
// the table are seen coming up.  Each click toggles its bar or form, so a
// step not seen is not clicked again.
bool openWaypointTable(Screen& screen, quint16 port, Station& a, Station& b)
{
    const QRect drawButton(kDrawButton.x - 25, kDrawButton.y - 8, 50, 16);
    // A click that did not bring its form up is told: what the area and the
    // chart's middle did, and both pictures saved beside the test.
    const auto opened = [&](const char* what, keyboard::PointerPos button, const QRect& area) {
        const QImage before = screenDump(port, a, b, {});
        if (before.isNull()) {
            std::fprintf(stderr, "station on %d: no screen dump before the %s\n", int(port), what);
            return false;
        }
        screen.click(button);
        QImage last;
        if (waitTwo(
                a, b,
                [&] {
                    last = screenDump(port, a, b, {});
                    return cameUp(before, last, area);
                },
                30000))
            return true;
        const QString stem = QString(VOLDRA_BINARY_DIR) + QStringLiteral("/tables_%1_%2").arg(port).arg(what);
        before.save(stem + QStringLiteral("_before.png"));
        last.save(stem + QStringLiteral("_after.png"));
        std::fprintf(stderr, "station on %d: the %s did not come up (area changed %.1f, chart middle %.1f); %s_*.png\n",
                     int(port), what, changeIn(before, last, area), changeIn(before, last, kChartMiddle),
                     stem.toLocal8Bit().constData());
        return false;
    };
    return opened("route_bar", kRouteButton, drawButton) && opened("waypoint_table", kWpListButton, kWpTable);
}

// True once the cell shows another value than in `before`.
bool cellChanged(quint16 port, const QImage& before, keyboard::PointerPos cell, Station& a, Station& b)
{
    const QRect around(cell.x - 25, cell.y - 7, 50, 14);
    return waitTwo(
        a, b, [&] { return changeIn(before, screenDump(port, a, b, {}), around) > 4; }, 20000);
}

// One wheel step up on a cell of the waypoint table (clicked first to make
// it the current cell); true once the cell shows another value.
bool stepCell(Screen& screen, quint16 port, keyboard::PointerPos cell, Station& a, Station& b)
{
    screen.click(cell);
    const QImage before = screenDump(port, a, b, {});
    screen.mouse->wheel(1);
    return cellChanged(port, before, cell, a, b);
}

// Both stations started on their displays with the route `id` in work (its
// first slot), listening, each with its waypoint table open.
bool startWithTablesOpen(Station& a, Station& b, Screen& screenA, Screen& screenB, StationPorts pa, StationPorts pb,
                         std::int32_t id)
{
    const QStringList monitor{QStringLiteral("--monitor-route"), QString::number(id)};
    startStation(a, screenA.server.display(), monitor);
    startStation(b, screenB.server.display(), monitor);
    if (!a.process.waitForStarted(10000) || !b.process.waitForStarted(10000)) return false;
    const auto ready = [](Station& s) {
        return s.output.contains(QStringLiteral("<StationLink> listening")) &&
            s.output.contains(QStringLiteral("the main view's scene painted"));
    };
    if (!waitTwo(
            a, b, [&] { return ready(a) && ready(b); }, 90000)) {
        std::fprintf(stderr, "the stations did not both listen and paint within 90 s\n");
        return false;
    }
    for (auto [s, port] : {std::pair{&a, pa.command}, std::pair{&b, pb.command}})
        if (!settled(*s, port, a, b, {})) {
            std::fprintf(stderr, "station on %d: its screen did not settle\n", int(port));
            return false;
        }
    return openWaypointTable(screenA, pa.command, a, b) && openWaypointTable(screenB, pb.command, a, b);
}

void stopBoth(Station& a, Station& b)
{
    for (Station* s : {&a, &b}) ::kill(pid_t(s->process.processId()), SIGTERM);
    for (Station* s : {&a, &b}) {
        EXPECT_TRUE(s->process.waitForFinished(30000));
        s->pump();
    }
}

// Stations A and B (installations 1 and 2), each holding route `route` of
// A as acknowledged, started with the route in work and its waypoint table
// open on a screen of their own.
struct TablesOpen {
    Screen screenA, screenB;
    bridge_test::ProgramRig rigA, rigB;  // their folders only
    Station a, b;
    StationPorts pa{freePort(), freePort(), freePort()}, pb{freePort(), freePort(), freePort()};

    // Empty when both run so, else what failed.
    std::string start(std::int32_t route)
    {
        if (!screenA.open()) return "station A's screen: " + screenA.failure;
        if (!screenB.open()) return "station B's screen: " + screenB.failure;
        a.root = rigA.root();
        b.root = rigB.root();
        if (!(pa.command && pa.ftp && pa.conning && pb.command && pb.ftp && pb.conning)) return "no free ports";
        std::string error;
        if (!startPair(a, b, pa, pb, 1, 2, error)) return error;
        for (Station* s : {&a, &b})
            if (!storeRoute(s->root, route, 3, sensors::kRouteSubtypeReceived, "Fairway", error)) return error;
        if (!startWithTablesOpen(a, b, screenA, screenB, pa, pb, route))
            return a.output.toStdString() + "\n--\n" + b.output.toStdString();
        return {};
    }
};

}  // namespace

// A route of station A, held by both stations (acknowledged), in work on
// both with the waypoint table open.  A's navigator steps the speed of its
// first waypoint with the wheel: the change goes to B as a new route does, B
// takes it in place of its copy (B never changed it), acknowledges it, and
// B's open table shows the new speed.
TEST(Skarn3Process, AnEditInTheWaypointTableReachesTheOtherStationAndItsOpenTable)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    constexpr std::int32_t kRoute = 500010001;  // made on A
    TablesOpen two;
    const std::string failed = two.start(kRoute);
    ASSERT_TRUE(failed.empty()) << failed;
    Station &a = two.a, &b = two.b;
    const StationPorts &pa = two.pa, &pb = two.pb;
    const QRect speedB(kWpSpeedCell.x - 25, kWpSpeedCell.y - 7, 50, 14);
    const QImage tableB = screenDump(pb.command, a, b, {});
    ASSERT_TRUE(stepCell(two.screenA, pa.command, kWpSpeedCell, a, b)) << "the speed did not change on A";
    const QString acknowledged = QStringLiteral("<StationLink> route %1 received by the second station").arg(kRoute);
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return a.output.contains(acknowledged); }, 90000))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return changeIn(tableB, screenDump(pb.command, a, b, {}), speedB) > 4; }, 30000))
        << "B's open table still shows the old speed";
    stopBoth(a, b);
    const auto routesA = routesOf(a.root), routesB = routesOf(b.root);
    ASSERT_EQ(routesA.count(kRoute), 1u);
    ASSERT_EQ(routesB.count(kRoute), 1u);
    EXPECT_EQ(routesA.at(kRoute).speed10, 101);
    EXPECT_EQ(routesB.at(kRoute).speed10, 101) << b.output.toStdString();
    EXPECT_EQ(routesB.at(kRoute).subtype, sensors::kRouteSubtypeReceived);
    EXPECT_EQ(routesB.size(), 1u) << "B stored A's change beside its copy";
}

// A route of station A, held by both (acknowledged), in work on both with
// the waypoint table open, is changed on both at once: B's navigator steps
// the lane of the first waypoint, A's its speed.  Neither version is lost:
// each station keeps its own version under the route's number and stores the
// other's beside it, and each navigator is told where the other's is.
TEST(Skarn3Process, ARouteChangedOnBothStationsAtOnceKeepsBothVersionsAndBothNavigatorsAreTold)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    constexpr std::int32_t kRoute = 500010001;  // made on A
    TablesOpen two;
    const std::string failed = two.start(kRoute);
    ASSERT_TRUE(failed.empty()) << failed;
    Station &a = two.a, &b = two.b;
    const StationPorts &pa = two.pa, &pb = two.pb;
    // Both navigators step at once: each clicks its cell, then B's wheel and
    // A's go out together, before either station hears of the other's
    // change.  (One step after the other lets the first change reach the
    // other station first: its box, in front of the table, takes the
    // second wheel.)
    two.screenB.click(kWpLaneCell);
    two.screenA.click(kWpSpeedCell);
    const QImage beforeB = screenDump(pb.command, a, b, {}), beforeA = screenDump(pa.command, a, b, {});
    two.screenB.mouse->wheel(1);
    two.screenA.mouse->wheel(1);
    ASSERT_TRUE(cellChanged(pb.command, beforeB, kWpLaneCell, a, b)) << "the lane did not change on B";
    ASSERT_TRUE(cellChanged(pa.command, beforeA, kWpSpeedCell, a, b)) << "the speed did not change on A";
    const QString toldA =
        QStringLiteral("The second station holds a route %1 of this station that differs").arg(kRoute);
    const QString toldB = QStringLiteral("Route %1 was changed here and on the second station").arg(kRoute);
    EXPECT_TRUE(waitTwo(
        a, b, [&] { return a.output.contains(toldA) && b.output.contains(toldB); }, 120000))
        << a.output.toStdString() << "\n--\n"
        << b.output.toStdString();
    stopBoth(a, b);
    // Each station: its own version under the route's number, the other's
    // beside it, once.
    for (auto [station, ownSpeed, ownLane, otherSpeed, otherLane] :
         {std::tuple{&a, 101, 30, 100, 31}, std::tuple{&b, 100, 31, 101, 30}}) {
        SCOPED_TRACE(station == &a ? "station A" : "station B");
        const auto routes = routesOf(station->root);
        ASSERT_EQ(routes.count(kRoute), 1u);
        const StoredRoute& own = routes.at(kRoute);
        EXPECT_EQ(own.speed10 == 0 ? 100 : own.speed10, ownSpeed) << station->output.toStdString();
        EXPECT_EQ(own.lane100 == 0 ? 30 : own.lane100, ownLane);
        int beside = 0;
        for (const auto& [id, r] : routes)
            beside += id != kRoute && r.name == "Fairway" && (r.speed10 == 0 ? 100 : r.speed10) == otherSpeed &&
                (r.lane100 == 0 ? 30 : r.lane100) == otherLane;
        EXPECT_EQ(beside, 1) << "the other station's version is not held once\n" << station->output.toStdString();
        EXPECT_EQ(routes.size(), 2u) << "more than one copy beside";
    }
}
