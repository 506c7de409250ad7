// The real skarn3 process when its record database or its disk fails:
// another program (the sqlite3 shell) holding the record database locked
// while the program runs never stops the position output on the conning
// link, the lock is told once and its end too, and the own track's points of
// that time are stored once it is free; a lock of a moment at the start is
// waited for (nothing told, every point kept by an earlier run stored), one
// through the whole start is told and the watch goes on.  A chart set with
// bytes flipped in its database file, or held locked by the sqlite3 shell at
// the start, is told (the lock's end too) and the program keeps its watch.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/loopback_port.h"
#include "tests/common/nmea_text.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "core/settings.h"
#include "platform/registry_store.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "records/records.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

int argc = 1;
char name[] = "record_faults_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

QString programPath() { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/skarn3"); }

// The ship's position and course (8 kn), as a GPS sends them.
std::string shipFix()
{
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
}

// A program folder with the demo chart, COM1 as the sensor input and the
// conning link on `conning`.
bool makeFolder(const QString& root, const std::string& com1, int conning, std::string& error)
{
    if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) return false;
    bridge_test::writeIni(root,
                          "[NmeaPort]\nconning_ip=1\nport_alarm=255\nport_active_1=1\nport_baud_1=1\n"
                          "sensor_port_1=1\nsensor_id_1=1\nsensor_port_3=1\nsensor_id_3=10\n"
                          "[ShipData]\nname=TEST SHIP\nmmsi=257999007\n[MenuSetup]\nchartset_1=1\nsafe_fwd=0\n"
                          "[StationLink]\nconning_port=" +
                              std::to_string(conning) + "\n");
    QFile ports(root + QStringLiteral("/ports.ini"));
    if (!ports.open(QIODevice::WriteOnly)) {
        error = "cannot write ports.ini";
        return false;
    }
    ports.write(("[Ports]\nCOM1=" + com1 + "\n").c_str());
    return true;
}

struct Running {
    QProcess process;
    QString output;
    void pump() { output += QString::fromLocal8Bit(process.readAll()); }
};

void start(Running& r, const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    r.process.setProcessEnvironment(env);
    r.process.setProcessChannelMode(QProcess::MergedChannels);
    // The program goes with the test, however the test ends.
    r.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    r.process.start(programPath(),
                    {QStringLiteral("--root"), root, QStringLiteral("/nosplash"), QStringLiteral("--unattended")});
}

// Runs `each` and the program's output until done() holds (false after ms).
bool waitUntil(Running& r, const std::function<bool()>& done, int ms, const std::function<void()>& each = {})
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        r.process.waitForReadyRead(20);
        r.pump();
        if (each) each();
        if (done()) return true;
        if (r.process.state() == QProcess::NotRunning) return done();
    }
    return false;
}

// Whether some other connection holds the file locked (no write lock to be had).
bool lockedElsewhere(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_BUSY;
}

// The sqlite3 shell started on `file` with `script` (which takes a lock);
// true once the file is held locked.
bool shellHolds(QProcess& holder, const QString& file, const QByteArray& script)
{
    holder.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    holder.start(QStringLiteral("sqlite3"), {file});
    if (!holder.waitForStarted(5000)) return false;
    // The shell waits for a lock another connection holds a moment rather
    // than failing its BEGIN.
    holder.write(".timeout 10000\n" + script);
    holder.waitForBytesWritten(5000);
    // The script's counts come once its BEGIN has its lock; only then is the
    // file probed (a probe every moment could keep the shell from the lock
    // on a busy machine).
    QElapsedTimer t;
    t.start();
    QByteArray said;
    const qsizetype counts = script.count("SELECT");
    while (said.count('\n') < counts && t.elapsed() < 30000 && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(50);
        said += holder.readAll();
    }
    return lockedElsewhere(file);
}

// The shell commits (its lock goes) and ends.
bool shellCommits(QProcess& holder)
{
    holder.write("COMMIT;\n");
    holder.closeWriteChannel();
    return holder.waitForFinished(10000);
}

// The own past track's points stored in the folder: their times.
std::vector<std::uint32_t> ownTrackPointTimes(const QString& root, std::string& error)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    auto db = records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
    std::vector<std::uint32_t> times;
    if (!db) return times;
    std::vector<std::int32_t> tracks;
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindTrack && h.subtype == 1) tracks.push_back(h.id);
    }
    for (int s = db->points().first(records::key::PointOfObject, r); s == records::IsamOk;
         s = db->points().next(records::key::PointOfObject, r)) {
        const auto p = records::fromBytes<records::DbPoint>(r);
        if (std::find(tracks.begin(), tracks.end(), p.objectId) != tracks.end()) times.push_back(p.time);
    }
    return times;
}

}  // namespace

// The sqlite3 shell holds both files of the objects and their points
// exclusively for 30 s while the program runs with a conning client and the
// ship under way, over a minute change (when the own track takes a point):
// a position sentence reaches the client at least once a second throughout,
// the lock is told once (box and log) and its end once, and the track point
// of that minute is in the database after the switch-off.
TEST(RecordFaults, AnotherProgramsLockNeverHoldsThePositionOutput)
{
    bridge_test::ProgramRig rig;  // the folder only
    const QString root = rig.root();
    Pty com1;
    ASSERT_TRUE(com1.open());
    const int conningPort = voldra_test::loopbackPort();
    ASSERT_NE(conningPort, 0);
    std::string error;
    ASSERT_TRUE(makeFolder(root, com1.device, conningPort, error)) << error;

    Running p;
    start(p, root);
    ASSERT_TRUE(p.process.waitForStarted(10000));
    QTcpSocket conning;
    QByteArray conningText;
    std::vector<qint64> rmcAt;  // ms of each position sentence's arrival
    QElapsedTimer since, fed;
    since.start();
    fed.start();
    const std::string fix = shipFix();
    const auto feed = [&] {
        const QByteArray got = conning.state() == QAbstractSocket::ConnectedState ? conning.readAll() : QByteArray();
        for (qsizetype i = got.indexOf("$GPRMC,"); i >= 0; i = got.indexOf("$GPRMC,", i + 1))
            rmcAt.push_back(since.elapsed());
        conningText += got;
        if (fed.elapsed() < 200) return;
        fed.restart();
        com1.write(fix);
        com1.drain();
        if (conning.state() == QAbstractSocket::UnconnectedState)
            conning.connectToHost(QHostAddress::LocalHost, quint16(conningPort));
    };
    ASSERT_TRUE(waitUntil(
        p, [&] { return p.output.contains(QStringLiteral("stage: maximised")) && rmcAt.size() >= 4; }, 60000, feed))
        << p.output.toStdString() << "\n--\n"
        << conningText.toStdString();

    // The own track is begun before the lock (a loaded machine starts the
    // program late, and a track is not begun while the database is locked).
    qint64 lastLook = -1000;
    ASSERT_TRUE(waitUntil(
        p,
        [&] {
            if (since.elapsed() - lastLook < 1000) return false;
            lastLook = since.elapsed();
            std::string ignored;
            return !ownTrackPointTimes(root, ignored).empty();
        },
        90000, feed))
        << "no own track was begun";

    // The lock begins between 35 and 45 s past a minute, so its 30 s hold
    // the next minute change.
    ASSERT_TRUE(waitUntil(
        p,
        [&] {
            const int s = QDateTime::currentDateTimeUtc().time().second();
            return s >= 35 && s < 45;
        },
        70000, feed));
    const QString idFile = root + QStringLiteral("/Data_A/id.db");
    QProcess holder;
    holder.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    holder.start(QStringLiteral("sqlite3"), {idFile});
    ASSERT_TRUE(holder.waitForStarted(5000));
    holder.write(".timeout 20000\nATTACH DATABASE '" + (root + QStringLiteral("/Data_A/point.db")).toUtf8() +
                 "' AS p;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n"
                 "SELECT count(*) FROM p.sqlite_master;\n");
    ASSERT_TRUE(waitUntil(
        p, [&] { return lockedElsewhere(idFile); }, 25000, feed))
        << "the shell took no lock";
    const qint64 lockFrom = since.elapsed();
    const std::int64_t lockFromUnix = QDateTime::currentSecsSinceEpoch();
    waitUntil(
        p, [&] { return since.elapsed() - lockFrom >= 30000; }, 40000, feed);
    const qint64 lockTo = since.elapsed();
    ASSERT_TRUE(shellCommits(holder));
    const std::int64_t lockToUnix = QDateTime::currentSecsSinceEpoch();

    const QString told = QStringLiteral("The record database is held locked by another program");
    const QString free = QStringLiteral("The record database is free again");
    EXPECT_TRUE(waitUntil(
        p, [&] { return p.output.contains(free); }, 20000, feed))
        << p.output.toStdString();

    // A position sentence at least once a second while the lock was held:
    // the longest wait no longer than the slowest step before the lock, with
    // half a second for a loaded machine (a held output waits many seconds).
    qint64 paceBefore = 0, previous = -1;
    for (const qint64 t : rmcAt) {
        if (t > lockFrom) break;
        if (previous >= 0) paceBefore = std::max(paceBefore, t - previous);
        previous = t;
    }
    qint64 worst = 0, last = lockFrom;
    for (const qint64 t : rmcAt) {
        if (t <= lockFrom) continue;
        if (t > lockTo) break;
        worst = std::max(worst, t - last);
        last = t;
    }
    worst = std::max(worst, lockTo - last);
    EXPECT_LE(worst, std::max<qint64>(1000, paceBefore) + 500)
        << "the position output stood still for " << worst << " ms of the 30 s lock (" << paceBefore
        << " ms at the most before it)";
    std::printf("longest wait for a position sentence under the lock: %lld ms (before it: %lld ms)\n",
                static_cast<long long>(worst), static_cast<long long>(paceBefore));

    // Told once as a box and once in the log, and its end too.
    EXPECT_EQ(p.output.count(QStringLiteral("<RecordDatabase> ") + told), 1) << p.output.toStdString();
    EXPECT_EQ(p.output.count(QStringLiteral("Record database: ") + told), 1) << p.output.toStdString();
    EXPECT_EQ(p.output.count(QStringLiteral("<RecordDatabase> ") + free), 1) << p.output.toStdString();

    if (p.process.processId() > 0) ::kill(pid_t(p.process.processId()), SIGTERM);
    EXPECT_TRUE(p.process.waitForFinished(30000));
    p.pump();
    EXPECT_EQ(p.process.exitCode(), 0) << p.output.toStdString();

    // The own track's point of the minute change under the lock is stored.
    const std::vector<std::uint32_t> times = ownTrackPointTimes(root, error);
    ASSERT_TRUE(error.empty()) << error;
    const auto under = std::count_if(times.begin(), times.end(), [&](std::uint32_t t) {
        return std::int64_t(t) >= lockFromUnix && std::int64_t(t) <= lockToUnix;
    });
    EXPECT_GE(under, 1) << times.size() << " own track points stored, none from the lock's time";
}

namespace {

// Runs `script` as root in a mount namespace of its own (what it mounts is
// gone with it); false when this machine cannot (no root, no namespaces).
bool canMountPrivately()
{
    if (::geteuid() != 0) return false;
    QProcess p;
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("true")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// skarn3 started by a shell in a mount namespace of its own after `prepare`
// (shell lines; $R is the program folder).
void startMounted(Running& r, const QString& root, const QString& prepare)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("R"), root);
    env.insert(QStringLiteral("SKARN3"), programPath());
    r.process.setProcessEnvironment(env);
    r.process.setProcessChannelMode(QProcess::MergedChannels);
    r.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    r.process.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
         QStringLiteral("-ec"), prepare + QStringLiteral("\nexec \"$SKARN3\" --root \"$R\" /nosplash --unattended\n")});
}

}  // namespace

// The program folder read-only (bound read-only over itself): the lock file
// cannot be made, and that is told, with exit code 1; it is not taken for
// another copy running.
TEST(RecordFaults, AReadOnlyProgramFolderIsToldNotTakenForASecondCopy)
{
    if (!canMountPrivately()) GTEST_SKIP() << "needs root and mount namespaces";
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    bridge_test::writeIni(root, "[MenuSetup]\nchartset_1=1\n");
    Running p;
    startMounted(p, root, QStringLiteral("mount --bind \"$R\" \"$R\"\nmount -o remount,ro,bind \"$R\""));
    ASSERT_TRUE(p.process.waitForStarted(10000));
    ASSERT_TRUE(p.process.waitForFinished(60000));
    p.pump();
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.process.exitCode(), 1) << p.output.toStdString();
    EXPECT_TRUE(p.output.contains(QStringLiteral("lock file cannot be made"))) << p.output.toStdString();
    EXPECT_TRUE(p.output.contains(QStringLiteral("Read-only file system"))) << p.output.toStdString();
}

// The record database's folders on small file systems that are full at the
// start: the navigator is told in a box and the log that routes, tracks and
// marks are not being stored, the watch goes on (the position output), and
// the own track's point that cannot be stored at the next minute is told too.
TEST(RecordFaults, AFullDiskAtTheStartIsToldAndTheWatchGoesOn)
{
    if (!canMountPrivately()) GTEST_SKIP() << "needs root and mount namespaces";
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    Pty com1;
    ASSERT_TRUE(com1.open());
    const int conningPort = voldra_test::loopbackPort();
    std::string error;
    ASSERT_TRUE(makeFolder(root, com1.device, conningPort, error)) << error;
    {
        // The database as a first run leaves it.
        core::SetupRec rec = core::DefaultSetupRec();
        platform::SystemClock clock;
        ASSERT_TRUE(records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error)) << error;
    }
    Running p;
    // The routes' and tracks' files moved onto a small file system of their
    // own, which is then filled to the last block.
    startMounted(p, root,
                 QStringLiteral("mkdir -p \"$R/keep\"; cp -a \"$R/Data_A/.\" \"$R/keep/\"\n"
                                "mount -t tmpfs -o size=1m tmpfs \"$R/Data_A\"\n"
                                "cp -a \"$R/keep/.\" \"$R/Data_A/\"\n"
                                "dd if=/dev/zero of=\"$R/Data_A/filler\" bs=4096 2>/dev/null || true"));
    ASSERT_TRUE(p.process.waitForStarted(10000));
    QTcpSocket conning;
    QByteArray conningText;
    QElapsedTimer fed;
    fed.start();
    const std::string fix = shipFix();
    const auto feed = [&] {
        if (conning.state() == QAbstractSocket::ConnectedState) conningText += conning.readAll();
        if (fed.elapsed() < 200) return;
        fed.restart();
        com1.write(fix);
        com1.drain();
        if (conning.state() == QAbstractSocket::UnconnectedState)
            conning.connectToHost(QHostAddress::LocalHost, quint16(conningPort));
    };
    const QString notStored = QStringLiteral("routes, tracks and marks are NOT being stored");
    ASSERT_TRUE(waitUntil(
        p, [&] { return p.output.contains(QStringLiteral("stage: maximised")) && conningText.count("$GPRMC,") >= 3; },
        60000, feed))
        << p.output.toStdString();
    EXPECT_EQ(p.output.count(QStringLiteral("<MainProgram::InitSystem> The record database cannot be")), 1)
        << p.output.toStdString();
    EXPECT_EQ(p.output.count(QStringLiteral("Record database: The record database cannot be")), 1)
        << p.output.toStdString();
    EXPECT_TRUE(p.output.contains(notStored)) << p.output.toStdString();
    EXPECT_TRUE(p.output.contains(QStringLiteral("full"))) << p.output.toStdString();
    // The own track's point at the next minute change cannot be stored: told.
    EXPECT_TRUE(waitUntil(
        p, [&] { return p.output.contains(QStringLiteral("A route, track or mark could not be stored")); }, 90000,
        feed))
        << p.output.toStdString();
    if (p.process.processId() > 0) ::kill(pid_t(p.process.processId()), SIGTERM);
    EXPECT_TRUE(p.process.waitForFinished(30000));
    p.pump();
    EXPECT_EQ(p.process.exitCode(), 0) << p.output.toStdString();
}

namespace {

// The demo chart set's database file in a folder made by makeDemoChartSet.
QString demoChartSetFile(const QString& root)
{
    const platform::ProgramFolder folder(root);
    const platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    return QString::fromStdString(chartengine::libraryFromRegistry(registry, folder).chartSetFile("DEMO"));
}

// `count` bytes turned over from the start of the page of the chart's
// objects on, as a disk's bad sector leaves them.
bool flipBytes(const QString& path, int count)
{
    int page = 0, pageSize = 0;
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM sqlite_master "
                                   "WHERE name = 'objects'",
                                   -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                page = sqlite3_column_int(st, 0);
                pageSize = sqlite3_column_int(st, 1);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    QFile f(path);
    if (page < 2 || pageSize < count || !f.open(QIODevice::ReadWrite)) return false;
    QByteArray data = f.readAll();
    const qsizetype from = qsizetype(page - 1) * pageSize;
    if (data.size() < from + count) return false;
    for (qsizetype i = from; i < from + count; ++i) data[i] = char(~data[i]);
    f.seek(0);
    return f.write(data) == data.size();
}

void stopProgram(Running& p)
{
    if (p.process.processId() > 0) ::kill(pid_t(p.process.processId()), SIGTERM);
    EXPECT_TRUE(p.process.waitForFinished(30000));
    p.pump();
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << p.output.toStdString();
    EXPECT_EQ(p.process.exitCode(), 0) << p.output.toStdString();
}

}  // namespace

// 400 bytes flipped in the chart set's database file (a bad sector's run at
// the start of one of its pages): the navigator is told,
// once, that the set failed its integrity check; the program runs on to its
// switch-off.  The same folder with the set whole tells nothing.
TEST(ChartSetFaults, AChartSetWithFlippedBytesIsToldAndTheWatchGoesOn)
{
    const QString damaged = QStringLiteral("failed its integrity check");
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "whole");
        bridge_test::ProgramRig rig;
        const QString root = rig.root();
        std::string error;
        ASSERT_TRUE(bridge_test::makeDemoChartSet(root, "DEMO", error)) << error;
        bridge_test::writeIni(root, "[MenuSetup]\nchartset_1=1\n");
        const QString file = demoChartSetFile(root);
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
        if (flip) { ASSERT_TRUE(flipBytes(file, 400)); }
        Running p;
        start(p, root);
        ASSERT_TRUE(p.process.waitForStarted(10000));
        const QString checked = flip ? QStringLiteral("<ChartSets> The chart set \"DEMO\" ") + damaged
                                     : QStringLiteral("<ChartSets> chart set DEMO checked: whole");
        ASSERT_TRUE(waitUntil(
            p, [&] { return p.output.contains(QStringLiteral("stage: maximised")) && p.output.contains(checked); },
            90000))
            << p.output.toStdString();
        // A few seconds more: told once, and the program still runs.
        waitUntil(
            p, [] { return false; }, 3000);
        ASSERT_EQ(p.process.state(), QProcess::Running) << p.output.toStdString();
        EXPECT_EQ(p.output.count(QStringLiteral("<ChartSets> The chart set \"DEMO\" ") + damaged), flip ? 1 : 0)
            << p.output.toStdString();
        EXPECT_EQ(p.output.count(QStringLiteral("Chart set: The chart set \"DEMO\" ") + damaged), flip ? 1 : 0)
            << p.output.toStdString();
        stopProgram(p);
    }
}

// The sqlite3 shell holds the chart set locked ("BEGIN EXCLUSIVE") when the
// program starts: the lock is told once (box and log), the chart comes up,
// and when the shell lets go its end is told and the set checked.
TEST(ChartSetFaults, AChartSetLockedAtTheStartIsToldAndItsEndToo)
{
    bridge_test::ProgramRig rig;
    const QString root = rig.root();
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(root, "DEMO", error)) << error;
    bridge_test::writeIni(root, "[MenuSetup]\nchartset_1=1\n");
    const QString file = demoChartSetFile(root);
    QProcess holder;
    ASSERT_TRUE(shellHolds(holder, file, "BEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n"))
        << "the shell took no lock";

    Running p;
    start(p, root);
    ASSERT_TRUE(p.process.waitForStarted(10000));
    const QString told = QStringLiteral("The chart set \"DEMO\" is held locked by another program");
    const QString free = QStringLiteral("The chart set \"DEMO\" is no longer locked");
    ASSERT_TRUE(waitUntil(
        p, [&] { return p.output.contains(QStringLiteral("stage: maximised")) && p.output.contains(told); }, 90000))
        << p.output.toStdString();
    // Held a few seconds more: still told once.
    waitUntil(
        p, [] { return false; }, 4000);
    EXPECT_EQ(p.output.count(QStringLiteral("<ChartSets> ") + told), 1) << p.output.toStdString();
    EXPECT_EQ(p.output.count(QStringLiteral("Chart set: ") + told), 1) << p.output.toStdString();
    EXPECT_FALSE(p.output.contains(free));

    ASSERT_TRUE(shellCommits(holder));
    EXPECT_TRUE(waitUntil(
        p, [&] { return p.output.contains(QStringLiteral("Chart set: ") + free); }, 20000))
        << p.output.toStdString();
    EXPECT_EQ(p.output.count(QStringLiteral("<ChartSets> ") + free), 1) << p.output.toStdString();
    EXPECT_TRUE(waitUntil(
        p, [&] { return p.output.count(QStringLiteral("<ChartSets> chart set DEMO checked: whole")) >= 2; }, 30000))
        << "checked again once free\n"
        << p.output.toStdString();
    ASSERT_EQ(p.process.state(), QProcess::Running) << p.output.toStdString();
    stopProgram(p);
}

namespace {

// The points stored for one object of the folder's record database, read
// as they lie in the file (opening the database would write what waits).
int pointsOf(const QString& root, std::int32_t object)
{
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2((root + QStringLiteral("/Data_A/point.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT data FROM records", -1, &st, nullptr) == SQLITE_OK) {
            n = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* d = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
                const records::Bytes bytes(d, d + sqlite3_column_bytes(st, 0));
                if (records::fromBytes<records::DbPoint>(bytes).objectId == object) ++n;
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// An earlier run's own track whose last points met another program's lock
// that outlasted the switch-off: a first point stored, `kept` more waiting
// in the unstored file for the next start.  The track's id.
std::int32_t trackWithKeptPoints(const QString& root, int kept, std::string& error)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    auto db = records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
    if (!db) return 0;
    db->setRunning();
    const auto own = [](double lat) {
        records::OwnShipSample s;
        s.lat = core::deg2nrm(lat);
        s.lon = core::deg2nrm(-122.41);
        s.sog = 8;
        s.cog = 0;
        return s;
    };
    if (!db->StartTrack(own(47.60))) {
        error = "no track begun";
        return 0;
    }
    const std::int32_t track = rec.track_id;
    sqlite3* lock = nullptr;
    sqlite3_open_v2((root + QStringLiteral("/Data_A/id.db")).toUtf8().constData(), &lock, SQLITE_OPEN_READWRITE,
                    nullptr);
    const QByteArray take = "ATTACH DATABASE '" + (root + QStringLiteral("/Data_A/point.db")).toUtf8() +
        "' AS p; BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master; SELECT count(*) FROM p.sqlite_master;";
    if (sqlite3_exec(lock, take.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(lock);
        error = "no lock on the points";
        return 0;
    }
    for (int i = 1; i <= kept; ++i) db->AddTrackPoint(own(47.60 + i * 0.01));
    const std::size_t waiting = db->pendingWrites();
    db.reset();  // waits a moment for the lock, then keeps what waits
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    if (waiting != std::size_t(kept) ||
        !QFile::exists(root + QLatin1Char('/') + QString::fromLatin1(records::ObjectDatabase::kUnstoredFile))) {
        error = "the points were not kept for the next start";
        return 0;
    }
    return track;
}

// Whether the process has the file open.
bool hasOpen(qint64 pid, const QString& file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).canonicalFilePath() == target) return true;
    return false;
}

}  // namespace

// Another program holds the record database for a moment as the program
// starts, writing (its write lock) or committing (its exclusive lock); it
// lets go a second and a half after the program opened the database.  The
// program waits for it: no notice, and the own track's points an earlier run
// kept under a lock are all stored.
TEST(RecordFaults, AShortLockAtTheStartIsWaitedForAndTheKeptPointsStored)
{
    constexpr int kKept = 4;
    for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(begin);
        bridge_test::ProgramRig rig;  // the folder only
        const QString root = rig.root();
        Pty com1;
        ASSERT_TRUE(com1.open());
        const int conningPort = voldra_test::loopbackPort();
        ASSERT_NE(conningPort, 0);
        std::string error;
        ASSERT_TRUE(makeFolder(root, com1.device, conningPort, error)) << error;
        const std::int32_t track = trackWithKeptPoints(root, kKept, error);
        ASSERT_NE(track, 0) << error;
        ASSERT_EQ(pointsOf(root, track), 1);

        // The sqlite3 shell takes its lock on the objects and their points.
        const QString idFile = root + QStringLiteral("/Data_A/id.db");
        QProcess holder;
        ASSERT_TRUE(shellHolds(holder, idFile,
                               "ATTACH DATABASE '" + (root + QStringLiteral("/Data_A/point.db")).toUtf8() +
                                   "' AS p;\n" + begin +
                                   ";\nSELECT count(*) FROM sqlite_master;\nSELECT count(*) FROM p.sqlite_master;\n"))
            << "the shell took no lock";

        Running p;
        start(p, root);
        ASSERT_TRUE(p.process.waitForStarted(10000));
        // The program opens the database (a program that does not wait for
        // the lock is past the open at once, and is seen so by its next stage).
        ASSERT_TRUE(waitUntil(
            p,
            [&] {
                return hasOpen(p.process.processId(), idFile) ||
                    p.output.contains(QStringLiteral("stage: system initialised"));
            },
            90000))
            << "the program never opened the record database\n"
            << p.output.toStdString();
        // Held a second and a half more: the program meets it.
        waitUntil(
            p, [] { return false; }, 1500);
        ASSERT_TRUE(lockedElsewhere(idFile));
        ASSERT_TRUE(shellCommits(holder));

        ASSERT_TRUE(waitUntil(
            p, [&] { return p.output.contains(QStringLiteral("stage: maximised")); }, 90000))
            << p.output.toStdString();
        // Some seconds of the watch: a lock still known would be told by now.
        waitUntil(
            p, [] { return false; }, 5000);
        EXPECT_FALSE(
            QFile::exists(root + QLatin1Char('/') + QString::fromLatin1(records::ObjectDatabase::kUnstoredFile)))
            << "the kept points still wait";
        EXPECT_EQ(pointsOf(root, track), 1 + kKept) << "kept points lost";
        stopProgram(p);
        // Nothing told about the record database (its notices and boxes all
        // name it).
        EXPECT_FALSE(p.output.contains(QStringLiteral("record database"), Qt::CaseInsensitive))
            << p.output.toStdString();
    }
}

// The sqlite3 shell holds the record database through the whole start
// (longer than the start waits): the navigator is told it was not opened,
// and the watch goes on past the program's ten-second ticks.
TEST(RecordFaults, ARecordDatabaseLockedThroughTheStartIsToldAndTheWatchGoesOn)
{
    bridge_test::ProgramRig rig;  // the folder only
    const QString root = rig.root();
    Pty com1;
    ASSERT_TRUE(com1.open());
    const int conningPort = voldra_test::loopbackPort();
    ASSERT_NE(conningPort, 0);
    std::string error;
    ASSERT_TRUE(makeFolder(root, com1.device, conningPort, error)) << error;
    {
        core::SetupRec rec = core::DefaultSetupRec();
        platform::SystemClock clock;
        ASSERT_TRUE(records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error)) << error;
    }
    const QString idFile = root + QStringLiteral("/Data_A/id.db");
    QProcess holder;
    ASSERT_TRUE(shellHolds(holder, idFile, "BEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n"))
        << "the shell took no lock";

    Running p;
    start(p, root);
    ASSERT_TRUE(p.process.waitForStarted(10000));
    const QString told = QStringLiteral("The record database is in use by another program and was not opened");
    ASSERT_TRUE(waitUntil(
        p, [&] { return p.output.contains(QStringLiteral("stage: maximised")) && p.output.contains(told); }, 90000))
        << p.output.toStdString();
    // Twenty seconds of the watch: two of its ten-second ticks.
    waitUntil(
        p, [] { return false; }, 20000);
    ASSERT_EQ(p.process.state(), QProcess::Running) << p.output.toStdString();
    EXPECT_EQ(p.output.count(QStringLiteral("<MainProgram::InitSystem> ") + told), 1) << p.output.toStdString();

    ASSERT_TRUE(shellCommits(holder));
    stopProgram(p);
}

// Another program takes its lock on the objects' file right after the
// program's start checks passed it, before the program's first statements
// on it: the sqlite3 shell holds the points' file as the program starts, so
// the program is seen checking that file once the objects' file is checked;
// a second shell then locks the objects' file and the first lets go.  A lock
// let go a second and a half later is waited for: nothing told, the points
// an earlier run kept all stored.  A lock held through the start is told as
// a lock, the files are left as they were (nothing set aside, nothing made
// anew) and the kept points stay kept.
TEST(RecordFaults, ALockTakenRightAfterTheStartChecksIsWaitedForOrTold)
{
    constexpr int kKept = 3;
    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "let go after a second and a half" : "held through the start");
        bridge_test::ProgramRig rig;  // the folder only
        const QString root = rig.root();
        Pty com1;
        ASSERT_TRUE(com1.open());
        const int conningPort = voldra_test::loopbackPort();
        ASSERT_NE(conningPort, 0);
        std::string error;
        ASSERT_TRUE(makeFolder(root, com1.device, conningPort, error)) << error;
        const std::int32_t track = trackWithKeptPoints(root, kKept, error);
        ASSERT_NE(track, 0) << error;
        const QString idFile = root + QStringLiteral("/Data_A/id.db");
        const QString pointFile = root + QStringLiteral("/Data_A/point.db");
        const auto bytesOf = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray idBefore = bytesOf(idFile);
        ASSERT_FALSE(idBefore.isEmpty());

        QProcess points;
        ASSERT_TRUE(shellHolds(points, pointFile, "BEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n"))
            << "the shell took no lock on the points";
        // The second shell runs already, so that its lock comes in a moment.
        QProcess objects;
        objects.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        objects.start(QStringLiteral("sqlite3"), {idFile});
        ASSERT_TRUE(objects.waitForStarted(5000));
        objects.write(".timeout 10000\n");

        Running p;
        start(p, root);
        ASSERT_TRUE(p.process.waitForStarted(10000));
        const qint64 pid = p.process.processId();
        // The objects' file checked, the points' file being checked (it
        // waits for the first shell).
        const auto checkingPoints = [&] { return hasOpen(pid, pointFile) && !hasOpen(pid, idFile); };
        ASSERT_TRUE(waitUntil(p, checkingPoints, 90000)) << "the program was never seen checking the points\n"
                                                         << p.output.toStdString();
        objects.write("BEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n");
        QByteArray said;
        ASSERT_TRUE(waitUntil(
            p,
            [&] {
                said += objects.readAll();
                return said.contains('\n');
            },
            10000, [&] { objects.waitForReadyRead(5); }))
            << "the second shell took no lock";
        ASSERT_TRUE(lockedElsewhere(idFile));
        ASSERT_TRUE(checkingPoints()) << "the program went past its checks before the lock came";
        ASSERT_TRUE(shellCommits(points));
        QElapsedTimer held;
        held.start();

        const QString told = QStringLiteral("The record database is in use by another program and was not opened");
        if (letGo) {
            // Past the checks, the program meets the lock in its first
            // statements on the objects' file.
            waitUntil(
                p, [] { return false; }, 1500);
            ASSERT_TRUE(shellCommits(objects));
            ASSERT_TRUE(waitUntil(
                p, [&] { return p.output.contains(QStringLiteral("stage: maximised")); }, 90000))
                << p.output.toStdString();
            EXPECT_TRUE(waitUntil(
                p, [&] { return pointsOf(root, track) == 1 + kKept; }, 15000))
                << "kept points not stored: " << pointsOf(root, track);
            stopProgram(p);
            EXPECT_FALSE(p.output.contains(QStringLiteral("record database"), Qt::CaseInsensitive))
                << p.output.toStdString();
        } else {
            ASSERT_TRUE(waitUntil(
                p, [&] { return p.output.contains(QStringLiteral("stage: maximised")); }, 90000))
                << p.output.toStdString();
            EXPECT_TRUE(p.output.contains(told)) << p.output.toStdString();
            EXPECT_GE(held.elapsed(), 4000) << "the lock was not waited for";
            EXPECT_TRUE(p.output.contains(QStringLiteral("Data_A/id: locked by another program")))
                << p.output.toStdString();
            stopProgram(p);
            ASSERT_TRUE(shellCommits(objects));
            EXPECT_EQ(bytesOf(idFile), idBefore);
            EXPECT_TRUE(QDir(root + QStringLiteral("/Data_A")).entryList({QStringLiteral("*damaged*")}).isEmpty());
            EXPECT_TRUE(
                QFile::exists(root + QLatin1Char('/') + QString::fromLatin1(records::ObjectDatabase::kUnstoredFile)))
                << "the kept points were not kept for the next start";
        }
    }
}
