// The "Replace ?" question of a transfer received from the second station,
// in the real skarn3 in its window on a private X display with openbox.  The
// test plays the second station: it uploads the transfer to the station's
// FTP server and listens on its own command port for what the station tells
// it.  The transfer carries older versions of two routes the station holds;
// its import asks about each in turn and never waits for the answer: while a
// question stands the position output goes on and nothing is overwritten.
// The navigator answers after a pause, with a click on the form's buttons,
// and each answer reaches the records: Yes takes the received version in
// place of the stored one, No keeps the stored one.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/loopback_port.h"
#include "tests/common/nmea_text.h"

#include "core/settings.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "records/records.h"
#include "routes/backup_restore.h"
#include "sensors/ftp_client.h"
#include "sensors/station_link.h"
#include "sensors/station_link_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <sqlite3.h>

#include <signal.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/windowed_bridge.h"

using bridge_test::binary;
using bridge_test::waitUntil;

namespace {

int argc = 1;
char name[] = "replace_question_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// Where the navigator clicks inside the "Replace ?" form (360 x 104): its
// "Yes" and "No".
const QPoint kYesButton{51, 81};
const QPoint kNoButton{222, 81};

// The ship off the demo harbour, as its GPS sends it.
std::string shipFix()
{
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
}

// The two routes: the station's versions and the older ones the second
// station sends (the same route number and start, other points).
constexpr std::int32_t kBay = 100201, kSound = 100202;
constexpr std::uint32_t kStoredTime = 1797000600, kReceivedTime = 1797000000;
std::int32_t startLatOf(std::int32_t id) { return 28600000 + (id - kBay) * 3000; }  // 47 40' N and north
constexpr std::int32_t kStartLon = -73464000;

routes::BackupObject route(std::int32_t id, const std::string& name, std::uint32_t time, int points)
{
    routes::BackupObject o;
    o.header.kind = records::KindRoute;
    o.header.subtype = sensors::kRouteSubtypeReceived;
    o.header.id = id;
    o.header.startLat = startLatOf(id);
    o.header.startLon = kStartLon;
    o.header.time = time;
    o.header.count = std::uint16_t(points);
    records::setHeaderName(o.header, name);
    for (int i = 1; i <= points; ++i) {
        records::DbPoint p{};
        p.objectId = id;
        p.number = std::uint16_t(i);
        p.lat = o.header.startLat + i * 600;
        p.lon = kStartLon + i * 900;
        p.time = time;
        o.points.push_back(p);
    }
    o.pointNotes.resize(std::size_t(points));
    return o;
}

// A route as the records on disk hold it.
struct Held {
    std::string name;
    std::uint32_t time = 0;
    int points = 0;
    bool operator==(const Held&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Held& h)
{
    return os << '"' << h.name << "\" of " << h.time << ", " << h.points << " points";
}

// Reads every record of one of the folder's record files, as another reader
// of the file does while the program runs.
std::vector<records::Bytes> recordsOf(const QString& file)
{
    std::vector<records::Bytes> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toLocal8Bit().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT data FROM records", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
                out.emplace_back(data, data + sqlite3_column_bytes(st, 0));
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The routes of the folder's record database by number.
std::map<std::int32_t, Held> routesOnDisk(const QString& root)
{
    std::map<std::int32_t, Held> out;
    for (const records::Bytes& r : recordsOf(root + QStringLiteral("/Data_A/id.db"))) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindRoute) out[h.id] = {records::headerName(h), h.time, 0};
    }
    for (const records::Bytes& r : recordsOf(root + QStringLiteral("/Data_A/point.db"))) {
        const auto p = records::fromBytes<records::DbPoint>(r);
        if (const auto it = out.find(p.objectId); it != out.end()) ++it->second.points;
    }
    return out;
}

// The station's versions stored in its record database before it starts.
bool storeRoutes(const QString& root, const std::vector<routes::BackupObject>& routes, std::string& error)
{
    core::SetupRec rec = core::DefaultSetupRec();
    std::memcpy(rec.transfer_ip, "127.0.0.1", 9);
    platform::SystemClock clock;
    auto db = records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
    if (!db) return false;
    for (const routes::BackupObject& o : routes) {
        if (db->headers().add(records::toBytes(o.header)) != records::IsamOk) return false;
        for (const records::DbPoint& p : o.points)
            if (!db->WritePoint(p)) return false;
    }
    return true;
}

// The second station's command server, as the test plays it: the lines the
// station sends.
struct SecondStation {
    QTcpServer server;
    std::vector<QTcpSocket*> sockets;
    std::string lines;
    bool listen(quint16 port)
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) sockets.push_back(s);
        });
        return server.listen(QHostAddress::LocalHost, port);
    }
    void read()
    {
        for (QTcpSocket* s : sockets) lines += s->readAll().toStdString();
    }
    bool told(const std::string& line) const { return lines.find(line + "\r\n") != std::string::npos; }
};

// skarn3 in its window, the second station of the test on the loopback, its
// position sensor on COM1 and its position sentences going out on COM2.
struct Bridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Pty out;
    std::string sent;  // what came out on COM2
    quint16 ftp = voldra_test::loopbackPort(), command = voldra_test::loopbackPort();
    SecondStation second;

    // Up to the main window; the reason when not.
    std::string start(const std::vector<routes::BackupObject>& stored)
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        const QString root = rig.root();
        if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) return error;
        if (!gps.open() || !out.open()) return "no pseudo terminals";
        if (!ftp || !command || !second.listen(voldra_test::loopbackPort())) return "no free ports";
        QFile ports(root + QStringLiteral("/ports.ini"));
        if (!ports.open(QIODevice::WriteOnly)) return "cannot write ports.ini";
        ports.write(("[Ports]\nCOM1=" + gps.device + "\nCOM2=" + out.device + "\n").c_str());
        ports.close();
        bridge_test::writeIni(root,
                              "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                              "sensor_port_3=1\nsensor_id_3=10\nport_xmit_2=4\nport_alarm=255\n"
                              "[ShipData]\nname=TEST SHIP\nmmsi=257999008\n[MenuSetup]\nchartset_1=1\nsafe_fwd=0\n"
                              "[StationLink]\ncommand_port=" +
                                  std::to_string(command) + "\nftp_port=" + std::to_string(ftp) +
                                  "\npeer_command_port=" + std::to_string(second.server.serverPort()) +
                                  "\npeer_ftp_port=" + std::to_string(voldra_test::loopbackPort()) + "\n");
        if (!bridge_test::writeLoopbackTransfer(root, error) || !storeRoutes(root, stored, error)) return error;
        // The alarm sound, as the build puts it into a program folder.
        if (!QFile::copy(binary("alarm.wav"), root + QStringLiteral("/alarm.wav"))) return "no alarm.wav";
        // The test's side: COM2 and the second station's command port read.
        fix = shipFix();
        serve = [this] {
            sent += out.read();
            second.read();
        };
        return launch({QStringLiteral("--root"), root, QStringLiteral("/nosplash")});
    }
    // The second station's upload of its transfer, as its station link
    // makes it, tried again until the station's FTP server takes it: the
    // server's last reply ("done" when taken).
    QString upload(const QString& archive)
    {
        sensors::FtpClient client;
        QString result;
        QObject::connect(&client, &sensors::FtpClient::uploadFinished,
                         [&](bool ok, const QString& e) { result = ok ? QStringLiteral("done") : e; });
        const sensors::StationLinkSettings link;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && result != QLatin1String("done")) {
            if (!result.isEmpty()) pause(500);
            result.clear();
            if (!client.StartDataUpload(archive, {QStringLiteral("127.0.0.1"), ftp, link.ftpUser, link.ftpPassword}))
                return QStringLiteral("not started");
            if (!wait([&] { return !result.isEmpty(); }, 30000)) break;
        }
        return result;
    }
    // The form asking about route `id`, 0 when it does not stand.
    Window question(std::int32_t id)
    {
        return desk.shown(pid, QString::fromStdString(routes::ReplaceCaption(records::KindRoute, id)));
    }
    // Position sentences sent after `from` (an offset in `sent`).
    int positionsSince(std::size_t from) const
    {
        int n = 0;
        for (auto at = sent.find("$GPRMC,", from); at != std::string::npos; at = sent.find("$GPRMC,", at + 1)) ++n;
        return n;
    }
    std::string ended()
    {
        p.output += QString::fromLocal8Bit(p.process.readAll());
        if (p.running()) {
            desk.grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/replace_question.png"));
            return "the second station was told:\n" + second.lines + "\n(the screen: replace_question.png)";
        }
        return "skarn3 ended (exit " + std::to_string(p.process.exitCode()) + "):\n" + p.output.toStdString();
    }
};

}  // namespace

// The transfer holds older versions of routes Bay and Sound.  Its import
// asks about Bay; while that question stands (three seconds) the position
// sentences go on, Sound's question waits, and both routes stay as stored.
// The navigator clicks Yes: Bay is the received version on disk, and only
// then Sound is asked about.  The navigator clicks No: Sound stays, and the
// import ends; the second station is told that one of the two routes was
// stored and Bay acknowledged.  After SIGTERM the records hold the received
// Bay and the station's own Sound.
TEST(Skarn3ReplaceQuestion, AReceivedTransfersQuestionsComeInTurnAndEachAnswerReachesTheRecords)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    const routes::BackupObject storedBay = route(kBay, "Bay here", kStoredTime, 4);
    const routes::BackupObject storedSound = route(kSound, "Sound here", kStoredTime, 4);
    const Held bayHere{"Bay here", kStoredTime, 4}, soundHere{"Sound here", kStoredTime, 4};
    const Held bayReceived{"Bay sent", kReceivedTime, 3};
    Bridge b;
    const std::string error = b.start({storedBay, storedSound});
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    const auto routes = [&] { return routesOnDisk(b.rig.root()); };
    ASSERT_EQ(routes(), (std::map<std::int32_t, Held>{{kBay, bayHere}, {kSound, soundHere}}));

    // The second station sends its older versions.
    std::string stream;
    routes::AppendBackupObject(stream, route(kBay, "Bay sent", kReceivedTime, 3));
    routes::AppendBackupObject(stream, route(kSound, "Sound sent", kReceivedTime, 3));
    const QString archive = b.rig.root() + QStringLiteral("/Sent/TransferData.zip");
    ASSERT_TRUE(QDir().mkpath(b.rig.root() + QStringLiteral("/Sent")));
    ASSERT_TRUE(routes::WriteBackupArchive(archive, stream));
    ASSERT_EQ(b.upload(archive), QStringLiteral("done")) << b.ended();

    // Bay's question stands; the program goes on meanwhile.
    Window box = 0;
    ASSERT_TRUE(b.wait([&] { return (box = b.question(kBay)) != 0; }, 30000)) << "no question: " << b.ended();
    const std::size_t asked = b.sent.size();
    bool secondShown = false;
    b.wait(
        [&] {
            secondShown = secondShown || b.question(kSound) != 0;
            return false;
        },
        3000);
    EXPECT_GE(b.positionsSince(asked), 2) << "position sentences while the question stood";
    EXPECT_FALSE(secondShown) << "Sound's question came while Bay's stood";
    EXPECT_EQ(b.question(kBay), box) << "Bay's question went unanswered";
    EXPECT_EQ(routes(), (std::map<std::int32_t, Held>{{kBay, bayHere}, {kSound, soundHere}}))
        << "a route overwritten before the answer";

    // Yes: Bay is the received version on disk, and Sound is asked about.
    b.desk.click(box, kYesButton);
    ASSERT_TRUE(b.wait([&] { return (box = b.question(kSound)) != 0; }, 30000))
        << "no question for Sound after Bay's: " << b.ended();
    EXPECT_EQ(routes(), (std::map<std::int32_t, Held>{{kBay, bayReceived}, {kSound, soundHere}}));
    b.pause(700);
    EXPECT_EQ(b.question(kSound), box) << "Sound's question went unanswered";

    // No: Sound stays, and the second station is told that one route of the
    // two was stored, and which.
    b.desk.click(box, kNoButton);
    ASSERT_TRUE(b.wait([&] { return b.second.told("$PQVRZ,7,1,2,0"); }, 30000))
        << "no report of the import: " << b.ended();
    EXPECT_TRUE(b.second.told("$PQVRZ,8," + std::to_string(kBay))) << b.second.lines;
    EXPECT_FALSE(b.second.told("$PQVRZ,8," + std::to_string(kSound))) << b.second.lines;
    EXPECT_EQ(b.question(kSound), Window(0));
    EXPECT_EQ(routes(), (std::map<std::int32_t, Held>{{kBay, bayReceived}, {kSound, soundHere}}));

    // Switched off: the records on disk hold the answers.
    ::kill(pid_t(b.pid), SIGTERM);
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
    EXPECT_EQ(b.p.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.p.process.exitCode(), 0) << b.ended();
    EXPECT_EQ(routes(), (std::map<std::int32_t, Held>{{kBay, bayReceived}, {kSound, soundHere}}));
}
