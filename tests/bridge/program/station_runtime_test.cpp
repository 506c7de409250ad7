// Two stations on one machine: two program folders, each with the other as
// its second station (127.0.0.1 and ports the system chose), each running the
// main program's models.  A route marked for replication on one is uploaded,
// imported and acknowledged by the other; the remote view answers with a
// picture of the server chart view; a conning client reads the conning
// sentences; the switch-off closes every server.
#include "bridge/support/program_rig.h"
#include "tests/common/ftp_session.h"
#include "tests/common/loopback_port.h"

#include "alarms/alarm_manager.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/program/station_runtime.h"
#include "bridge/routes/route_commands.h"
#include "chart/map_view.h"
#include "records/object_database.h"
#include "records/records.h"
#include "routes/backup_restore.h"
#include "sensors/ftp_client.h"
#include "sensors/station_link.h"
#include "sensors/station_link_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace bridge;
using bridge_test::ProgramRig;

namespace {

[[maybe_unused]] const bool appMadeForStationRuntimeTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "station_runtime_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

struct Ports {
    int command, ftp, conning;
};

// N distinct free loopback ports (the picker never gives one twice).
template <std::size_t N>
std::array<int, N> freePorts()
{
    std::array<int, N> ports{};
    for (int& p : ports) p = voldra_test::loopbackPort();
    return ports;
}

// A station's folder with the demo chart, route replication on and the
// other station at 127.0.0.1 on its ports; started to the maximised window.
// `more`: settings lines after the station link's own.
// (Re)starts the station of a folder that holds the demo chart set.
MainProgram* restartStation(ProgramRig& rig, Ports own, Ports other, std::string& error, const std::string& more = {})
{
    const std::string ini =
        "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999001\n[NmeaPort]\nconning_ip=1\n"
        "conning_broadcast_ip=127.255.255.255\n"
        "[StationLink]\ncommand_port=" +
        std::to_string(own.command) + "\nftp_port=" + std::to_string(own.ftp) +
        "\nconning_port=" + std::to_string(own.conning) + "\npeer_command_port=" + std::to_string(other.command) +
        "\npeer_ftp_port=" + std::to_string(other.ftp) + "\n" + more;
    rig.program.reset();
    bridge_test::writeIni(rig.root(), ini);
    QFile marker(rig.root() + QStringLiteral("/SetRtReplicateActive.txt"));
    if (!marker.open(QIODevice::WriteOnly)) {
        error = "cannot write the replication marker";
        return nullptr;
    }
    marker.close();
    MainProgram& p = rig.make();
    p.formsCreated();
    if (!rig.runTo(Stage::ChartsUp, 2)) {
        error = "the charts did not come up";
        return nullptr;
    }
    // The second station's address of the settings record.
    std::memset(p.settings().transfer_ip, 0, sizeof p.settings().transfer_ip);
    std::memcpy(p.settings().transfer_ip, "127.0.0.1", 9);
    if (!rig.runTo(Stage::Maximised)) {
        error = "the start did not reach the maximised window";
        return nullptr;
    }
    return &p;
}

MainProgram* startStation(ProgramRig& rig, Ports own, Ports other, std::string& error, const std::string& more = {})
{
    if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return nullptr;
    return restartStation(rig, own, other, error, more);
}

std::uint16_t routeSubtype(records::ObjectDatabase& db, std::int32_t id)
{
    records::DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    records::Bytes rec;
    if (db.headers().readExact(records::key::KindId, records::toBytes(probe), rec) != records::IsamOk) return 0;
    return records::fromBytes<records::DbObjectHeader>(rec).subtype;
}

bool setRouteSubtype(records::ObjectDatabase& db, std::int32_t id, std::uint16_t subtype)
{
    records::DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    records::Bytes rec;
    if (db.headers().readExact(records::key::KindId, records::toBytes(probe), rec) != records::IsamOk) return false;
    auto h = records::fromBytes<records::DbObjectHeader>(rec);
    h.subtype = subtype;
    return db.headers().rewriteCurrent(records::toBytes(h)) == records::IsamOk;
}

// The number of stored points of an object.
int pointCount(records::ObjectDatabase& db, std::int32_t id)
{
    records::DbPoint probe{};
    probe.objectId = id;
    records::Bytes rec;
    int n = 0;
    for (int rc = db.points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(probe), rec);
         rc == records::IsamOk && records::fromBytes<records::DbPoint>(rec).objectId == id;
         rc = db.points().next(records::key::PointOfObject, rec))
        ++n;
    return n;
}

// Two stations, each the other's second station, on free ports; empty when
// both started, else what failed.  `ini`: more settings lines of both.
struct TwoStations {
    ProgramRig a, b;
    MainProgram* pa = nullptr;
    MainProgram* pb = nullptr;
    Ports kA{}, kB{};
    // `iniB`: B's lines where they differ from A's.  Two stations on one
    // machine are numbered 1 and 2 unless the lines say otherwise.
    std::string start(const std::string& ini = {}, const std::optional<std::string>& iniB = {})
    {
        if (ini.find("InstallationNumber") == std::string::npos && !iniB)
            return start(ini + "[Program]\nInstallationNumber=1\n", ini + "[Program]\nInstallationNumber=2\n");
        const auto ports = freePorts<6>();
        if (std::count(ports.begin(), ports.end(), 0) != 0) return "no free ports";
        kA = {ports[0], ports[1], ports[2]};
        kB = {ports[3], ports[4], ports[5]};
        std::string error;
        pa = startStation(a, kA, kB, error, ini);
        if (pa) pb = startStation(b, kB, kA, error, iniB.value_or(ini));
        return pb ? std::string() : error;
    }
};

}  // namespace

TEST(StationRuntime, TwoStationsReplicateViewAndServeTheConningLink)
{
    // The logs outlive the stations, whose switch-off at the end still logs.
    QStringList logA, logB;
    TwoStations two;
    ASSERT_EQ(two.start(), "");
    ProgramRig& a = two.a;
    ProgramRig& b = two.b;
    MainProgram* pa = two.pa;
    MainProgram* pb = two.pb;
    const Ports kA = two.kA, kB = two.kB;
    QObject::connect(pa, &MainProgram::logLine, [&](const QString& l) { logA << l; });
    QObject::connect(pb, &MainProgram::logLine, [&](const QString& l) { logB << l; });
    ASSERT_TRUE(pa->station().stationLink() && pa->station().stationLink()->listening());
    ASSERT_TRUE(pb->station().stationLink() && pb->station().stationLink()->listening());
    EXPECT_EQ(pa->station().stationLink()->commandPort(), kA.command);
    EXPECT_EQ(pb->station().stationLink()->ftpPort(), kB.ftp);

    // A conning client of station A reads the conning sentences of the output pass.
    QTcpSocket conning;
    conning.connectToHost(QHostAddress::LocalHost, quint16(kA.conning));
    ASSERT_TRUE(conning.waitForConnected(5000));
    QByteArray conningText;
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] {
            // A position fix now and then: each own-ship pass wakes the output thread.
            pa->nmea().own.OwnLat = 59.1;
            pa->nmea().own.OwnLon = 10.6;
            pa->nmea().NewSensorData = true;
            conningText += conning.readAll();
            return conningText.contains("$PQVRC,") && conningText.contains("$GPRMC,");
        },
        15000))
        << conningText.toStdString();
    EXPECT_TRUE(conningText.startsWith("Welcome to TcpSrv\r\n"));

    // A route marked for replication on A goes to B and comes back acknowledged.
    const std::int32_t id =
        pa->routes().storeNewRoute(QStringLiteral("Relay"), {{59.0, 10.5}, {59.1, 10.6}, {59.2, 10.7}}, 10, 100, 50);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(setRouteSubtype(*pa->database(), id, sensors::kRouteSubtypeSent));
    pa->station().setTransferCountdown(1);
    pa->scheduler().fire(Tick::S10);
    ASSERT_TRUE(
        ProgramRig::waitFor([&] { return routeSubtype(*pa->database(), id) == sensors::kRouteSubtypeReceived; }, 30000))
        << logA.join('\n').toStdString() << "\n--\n"
        << logB.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(b.root() + QStringLiteral("/Data/TransferData.zip")));
    EXPECT_NE(pb->routes().findStoredRoute(QStringLiteral("Relay")), 0);

    // The remote view: the server chart view of A, set up and centred, comes
    // back as a JPEG picture of the asked size.
    QTcpSocket remote;
    remote.connectToHost(QHostAddress::LocalHost, quint16(kA.command));
    ASSERT_TRUE(remote.waitForConnected(5000));
    // The server view has a picture at its start-up size that nobody has
    // looked at yet, and its drawing of the asked state is not published
    // when the tick comes: the old picture is not the answer.  (The 100 ms
    // tick is fired by hand and the scene lock held to make that order sure.)
    chart::MapView& server = *pa->serverView();
    pa->scheduler().stop(Tick::Ms100);
    const std::uint64_t drawn = server.scenesPublished();
    server.Refresh();
    ASSERT_TRUE(ProgramRig::waitFor([&] { return server.scenesPublished() > drawn; }, 10000));
    {
        std::unique_lock held(server.SceneLock);
        remote.write("$PQVRZ,1,1,0,0,320,240,50000,0\r\n$PQVRQ,2,2,5906.0,N,01036.0,E\r\n");
        ASSERT_TRUE(
            ProgramRig::waitFor([&] { return pa->station().stationLink()->ServerSnapshotCountdown() > 0; }, 5000));
        pa->scheduler().fire(Tick::Ms100);
    }
    QByteArray picture;
    QElapsedTimer sinceTick;
    sinceTick.start();
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] {
            if (sinceTick.elapsed() >= 20) {
                pa->scheduler().fire(Tick::Ms100);
                sinceTick.restart();
            }
            picture += remote.readAll();
            return remote.state() == QAbstractSocket::UnconnectedState;
        },
        15000));
    pa->scheduler().start(Tick::Ms100);
    picture += remote.readAll();
    QImage image;
    ASSERT_TRUE(image.loadFromData(picture, "JPEG")) << picture.size() << " bytes";
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_TRUE(QFile::exists(a.root() + QStringLiteral("/Screens/server.jpg")));

    // The switch-off closes the servers.
    pa->ExitExecute(SwitchOffCause::Terminate);
    ASSERT_TRUE(ProgramRig::waitFor([&] { return a.quits == 1; }, 10000));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(kA.command));
    EXPECT_FALSE(probe.waitForConnected(1000));
    EXPECT_TRUE(ProgramRig::waitFor([&] { return conning.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

namespace {

// The boxes of a caption a station showed.
int boxesOf(ProgramRig& rig, const QString& caption)
{
    return int(std::count_if(rig.boxes.shown.begin(), rig.boxes.shown.end(),
                             [&](const BoxRequest& box) { return box.caption == caption; }));
}

// Stores route `id` anew: `count` points from its start, with `subtype`.
bool storeRouteAnew(records::ObjectDatabase& db, std::int32_t id, int count, std::uint16_t subtype,
                    const std::string& name)
{
    db.DeleteObject(records::KindRoute, id);
    records::DbObjectHeader h{};
    h.kind = records::KindRoute;
    h.id = id;
    h.subtype = subtype;
    h.count = std::uint16_t(count);
    h.startLat = 35600000 + count * 1000;
    h.startLon = 6000000;
    h.time = 1797000000u + std::uint32_t(count);
    records::setHeaderName(h, name);
    if (db.headers().add(records::toBytes(h)) != records::IsamOk) return false;
    for (int n = 1; n <= count; ++n) {
        records::DbPoint p{};
        p.objectId = id;
        p.number = std::uint16_t(n);
        p.lat = h.startLat + n * 600;
        p.lon = h.startLon + n * 600;
        if (!db.WritePoint(p)) return false;
    }
    return true;
}

}  // namespace

// Two stations set up with one installation number would number their routes
// alike.  Each tells the other its route-id base when it connects; with the
// bases equal neither replicates (a route marked for sending is not sent, a
// transfer arriving is not imported), and each navigator is told once what
// to change and where, however often the stations connect again.
TEST(StationRuntime, OneInstallationNumberOnBothStationsStopsReplicationAndTellsBoth)
{
    TwoStations two;
    ASSERT_EQ(two.start("[Program]\nInstallationNumber=4321\n"), "");
    MainProgram* pa = two.pa;
    MainProgram* pb = two.pb;
    const QString caption = QStringLiteral("Installation number");
    for (int round = 0; round < 3; ++round) {
        pa->scheduler().fire(Tick::S10);
        pb->scheduler().fire(Tick::S10);
        ASSERT_TRUE(ProgramRig::waitFor(
            [&] { return pa->station().routeIdBasesClash() && pb->station().routeIdBasesClash(); }, 20000))
            << "round " << round;
    }
    EXPECT_EQ(boxesOf(two.a, caption), 1);
    EXPECT_EQ(boxesOf(two.b, caption), 1);
    for (ProgramRig* rig : {&two.a, &two.b}) {
        const auto box = std::find_if(rig->boxes.shown.begin(), rig->boxes.shown.end(),
                                      [&](const BoxRequest& b) { return b.caption == caption; });
        ASSERT_NE(box, rig->boxes.shown.end());
        EXPECT_TRUE(box->text.contains(QStringLiteral("543210000")) && box->text.contains(QStringLiteral("4321")) &&
                    box->text.contains(QStringLiteral("\"Ship Particulars\"")))
            << box->text.toStdString();
    }
    // A route marked for sending stays on A.
    const std::int32_t sent =
        pa->routes().storeNewRoute(QStringLiteral("Relay"), {{59.0, 10.5}, {59.1, 10.6}, {59.2, 10.7}}, 10, 100, 50);
    ASSERT_GT(sent, 0);
    ASSERT_TRUE(setRouteSubtype(*pa->database(), sent, sensors::kRouteSubtypeSent));
    pa->station().setTransferCountdown(1);
    pa->scheduler().fire(Tick::S10);
    EXPECT_EQ(pa->station().UploadState(), 0) << "a transfer was started";
    EXPECT_FALSE(pa->station().TransferData(false));
    EXPECT_EQ(routeSubtype(*pa->database(), sent), sensors::kRouteSubtypeSent);
    EXPECT_EQ(pb->routes().findStoredRoute(QStringLiteral("Relay")), 0);
}

// The other station tells a route-id base equal to this station's, and it
// would take whatever comes (it refuses nothing itself): the sending
// station refuses by itself.  A route marked for sending goes nowhere: no
// upload reaches the other station's FTP port, and the navigator was told.
TEST(StationRuntime, TheSenderRefusesByItselfToSendWhileTheBasesClash)
{
    const auto ports = freePorts<5>();
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    ProgramRig rig;
    std::string error;
    MainProgram* p = startStation(rig, {ports[0], ports[1], ports[2]}, {ports[3], ports[4], 0}, error,
                                  "[Program]\nInstallationNumber=4321\n");
    ASSERT_TRUE(p) << error;
    // The other station's FTP server: any connection to it is an upload.
    QTcpServer otherFtp;
    ASSERT_TRUE(otherFtp.listen(QHostAddress::LocalHost, quint16(ports[4])));
    int uploads = 0;
    QObject::connect(&otherFtp, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = otherFtp.nextPendingConnection()) {
            ++uploads;
            s->write("220 ready\r\n");
        }
    });
    QStringList notSent;
    QObject::connect(p, &MainProgram::logLine, [&](const QString& line) {
        if (line.contains(QStringLiteral("routes not sent"))) notSent << line;
    });
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, quint16(ports[0]));
    ASSERT_TRUE(other.waitForConnected(5000));
    other.write("$PQVRZ,9,543210000\r\n");
    ASSERT_TRUE(ProgramRig::waitFor([&] { return p->station().routeIdBasesClash(); }, 10000));
    EXPECT_EQ(boxesOf(rig, QStringLiteral("Installation number")), 1);

    const std::int32_t sent =
        p->routes().storeNewRoute(QStringLiteral("Relay"), {{59.0, 10.5}, {59.1, 10.6}, {59.2, 10.7}}, 10, 100, 50);
    ASSERT_GT(sent, 0);
    ASSERT_TRUE(setRouteSubtype(*p->database(), sent, sensors::kRouteSubtypeSent));
    p->station().setTransferCountdown(1);
    p->scheduler().fire(Tick::S10);
    ASSERT_TRUE(ProgramRig::waitFor([&] { return !notSent.isEmpty(); }, 10000)) << "the sender did not refuse";
    // An upload would reach the loopback port at once: a few seconds show none came.
    EXPECT_FALSE(ProgramRig::waitFor([&] { return uploads > 0; }, 3000)) << "an upload was started";
    EXPECT_EQ(p->station().UploadState(), 0);
    EXPECT_EQ(routeSubtype(*p->database(), sent), sensors::kRouteSubtypeSent);
}

namespace {

// The routes of a station's record database: id, points.
std::map<std::int32_t, int> routesOf(records::ObjectDatabase& db)
{
    std::map<std::int32_t, int> out;
    records::Bytes r;
    for (int st = db.headers().first(records::key::KindId, r); st == records::IsamOk;
         st = db.headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindRoute) out[h.id] = pointCount(db, h.id);
    }
    return out;
}

// The boxes a station showed whose caption is `caption`.
std::vector<BoxRequest> boxesCaptioned(ProgramRig& rig, const QString& caption)
{
    std::vector<BoxRequest> out;
    for (const BoxRequest& box : rig.boxes.shown)
        if (box.caption == caption) out.push_back(box);
    return out;
}

}  // namespace

// Two stations numbered apart: a route made on A and in use there as route
// 1, sent and acknowledged (marked received on A), then changed on B and
// sent back.  A's route stays as A made it; B's version is stored beside it
// under a new number, A's navigator is told, and no route in use is said to
// be replaced (none was).  Three later versions of B's follow while the
// conflict stands: each takes the place of the one copy beside, under its
// number, which is never marked as made on A.  B's own route in use on A as
// route 2, changed on B, really replaces the route in use: A warns once,
// naming it.
TEST(StationRuntime, ARouteMadeHereIsNeverReplacedByTheOtherStationsVersion)
{
    TwoStations two;
    ASSERT_EQ(two.start("[Program]\nInstallationNumber=1\n", "[Program]\nInstallationNumber=2\n"), "");
    MainProgram* pa = two.pa;
    MainProgram* pb = two.pb;
    const std::int32_t made =
        pa->routes().storeNewRoute(QStringLiteral("Relay"), {{59.0, 10.5}, {59.1, 10.6}, {59.2, 10.7}}, 10, 100, 50);
    ASSERT_EQ(made / 10000, 50001) << "numbered from A's base";
    ASSERT_TRUE(setRouteSubtype(*pa->database(), made, sensors::kRouteSubtypeSent));
    pa->station().setTransferCountdown(1);
    pa->scheduler().fire(Tick::S10);
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] { return routeSubtype(*pa->database(), made) == sensors::kRouteSubtypeReceived; }, 30000));
    ASSERT_EQ(routeSubtype(*pb->database(), made), sensors::kRouteSubtypeReceived);
    ASSERT_TRUE(pa->routes().loadRoute(1, made));

    // B sends its routes marked for sending; true once A acknowledged them.
    const auto sentFromB = [&](std::int32_t id) {
        pb->station().setTransferCountdown(1);
        return ProgramRig::waitFor(
            [&] {
                // The ten-second tick, once the last upload has ended.
                if (pb->station().UploadState() == 0 && pb->editing().commands().TransferCountdown > 0)
                    pb->scheduler().fire(Tick::S10);
                // Acknowledged, and the upload ended (its client gone
                // before a station is).
                return routeSubtype(*pb->database(), id) == sensors::kRouteSubtypeReceived &&
                    pb->station().UploadState() == 0;
            },
            30000);
    };
    // B's navigator changes the route: five points, marked for sending.
    ASSERT_TRUE(storeRouteAnew(*pb->database(), made, 5, sensors::kRouteSubtypeSent, "Relay changed"));
    two.a.boxes.shown.clear();
    ASSERT_TRUE(sentFromB(made));

    records::ObjectDatabase& db = *pa->database();
    EXPECT_EQ(pointCount(db, made), 3) << "A's own route replaced";
    EXPECT_EQ(pa->routes().findStoredRoute(QStringLiteral("Relay")), made);
    const std::int32_t beside = pa->routes().findStoredRoute(QStringLiteral("Relay changed"));
    ASSERT_NE(beside, 0) << "B's version lost";
    EXPECT_NE(beside, made);
    EXPECT_EQ(pointCount(db, beside), 5);
    // Its id was given out here, but the copy is B's route: never marked as
    // made on A, from the conflict on.
    EXPECT_FALSE(db.RouteMadeHere(beside)) << "the copy beside marked as made here after the conflict";
    EXPECT_TRUE(db.RouteMadeHere(made));
    const auto told = boxesCaptioned(two.a, QStringLiteral("Route received"));
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told[0].text.contains(QString::number(made)) && told[0].text.contains(QString::number(beside)))
        << told[0].text.toStdString();
    EXPECT_TRUE(boxesCaptioned(two.a, QStringLiteral("Warning Primary Route!")).empty())
        << "a route stored beside the route in use was said to replace it";

    // Three later versions of B's while the conflict stands.
    for (int points = 6; points <= 8; ++points) {
        SCOPED_TRACE(points);
        ASSERT_TRUE(storeRouteAnew(*pb->database(), made, points, sensors::kRouteSubtypeSent, "Relay changed"));
        ASSERT_TRUE(sentFromB(made));
    }
    // The last version sent again (B's tick sends what is not yet marked
    // received there): held already, nothing told.
    const std::size_t toldBefore = boxesCaptioned(two.a, QStringLiteral("Route received")).size();
    ASSERT_TRUE(setRouteSubtype(*pb->database(), made, sensors::kRouteSubtypeSent));
    ASSERT_TRUE(sentFromB(made));
    EXPECT_EQ(boxesCaptioned(two.a, QStringLiteral("Route received")).size(), toldBefore);
    const std::map<std::int32_t, int> expected{{made, 3}, {beside, 8}};
    EXPECT_EQ(routesOf(db), expected) << "not one copy beside, holding B's last version";
    EXPECT_FALSE(db.RouteMadeHere(beside)) << "the copy beside marked as made here after three later versions";
    EXPECT_TRUE(db.RouteMadeHere(made));
    EXPECT_EQ(pa->routes().route1().Id, made);
    EXPECT_TRUE(boxesCaptioned(two.a, QStringLiteral("Warning Primary Route!")).empty());
    // The navigator deletes the copy: the conflict ends, and B's next
    // version is one new copy beside A's route.
    ASSERT_EQ(db.DeleteObject(records::KindRoute, beside), records::ObjectDatabase::DeleteResult::Deleted);
    EXPECT_EQ(db.RouteKeptBeside(made), 0);
    ASSERT_TRUE(storeRouteAnew(*pb->database(), made, 9, sensors::kRouteSubtypeSent, "Relay changed"));
    ASSERT_TRUE(sentFromB(made));
    const auto after = routesOf(db);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(made), 3);
    const std::int32_t again = db.RouteKeptBeside(made);
    ASSERT_NE(again, 0);
    EXPECT_EQ(after.count(again), 1u);
    EXPECT_EQ(pointCount(db, again), 9);

    // B's own route, held by A and in use there as route 2, changed on B.
    const std::int32_t ofB =
        pb->routes().storeNewRoute(QStringLiteral("Fairway"), {{58.0, 10.5}, {58.1, 10.6}, {58.2, 10.7}}, 10, 100, 50);
    ASSERT_EQ(ofB / 10000, 50002) << "numbered from B's base";
    ASSERT_TRUE(setRouteSubtype(*pb->database(), ofB, sensors::kRouteSubtypeSent));
    ASSERT_TRUE(sentFromB(ofB));
    ASSERT_EQ(pointCount(db, ofB), 3);
    ASSERT_TRUE(pa->routes().loadRoute(2, ofB));
    ASSERT_TRUE(storeRouteAnew(*pb->database(), ofB, 4, sensors::kRouteSubtypeSent, "Fairway"));
    ASSERT_TRUE(sentFromB(ofB));
    EXPECT_EQ(pointCount(db, ofB), 4);
    const auto warned = boxesCaptioned(two.a, QStringLiteral("Warning Secondary Route!"));
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_TRUE(warned[0].text.contains(QStringLiteral("route %1 \"Fairway\"").arg(ofB)))
        << warned[0].text.toStdString();
    EXPECT_TRUE(boxesCaptioned(two.a, QStringLiteral("Warning Primary Route!")).empty());
}

// Two stations set up with one installation number, a route drawn on each
// while they clash (both numbered alike, neither sent).  B's navigator does
// what the box says: another number, and a restart.  B's route goes to A,
// which keeps its own and acknowledges B's; then A's goes to B.  The route B
// drew under its old number is still B's: A's version is stored beside it,
// and both routes stand on both stations.
TEST(StationRuntime, RoutesDrawnWhileTheNumbersClashedStandOnBothStationsOnceOneNumberChanged)
{
    TwoStations two;
    ASSERT_EQ(two.start("[Program]\nInstallationNumber=1\n"), "");
    MainProgram* pa = two.pa;
    MainProgram* pb = two.pb;
    // The ten-second tick on both until each has heard the other's base.
    const auto tickUntil = [&](const std::function<bool()>& done) {
        for (int round = 0; round < 6; ++round) {
            pa->scheduler().fire(Tick::S10);
            pb->scheduler().fire(Tick::S10);
            if (ProgramRig::waitFor(done, 3000)) return true;
        }
        return false;
    };
    ASSERT_TRUE(tickUntil([&] { return pa->station().routeIdBasesClash() && pb->station().routeIdBasesClash(); }));
    const std::int32_t onA = pa->routes().storeNewRoute(QStringLiteral("Drawn on A"),
                                                        {{59.0, 10.5}, {59.1, 10.6}, {59.2, 10.7}}, 10, 100, 50);
    const std::int32_t onB = pb->routes().storeNewRoute(
        QStringLiteral("Drawn on B"), {{58.0, 10.5}, {58.1, 10.6}, {58.2, 10.7}, {58.3, 10.8}}, 10, 100, 50);
    ASSERT_GT(onA, 0);
    ASSERT_EQ(onB, onA) << "one number, one route-id base";
    ASSERT_TRUE(setRouteSubtype(*pa->database(), onA, sensors::kRouteSubtypeSent));
    ASSERT_TRUE(setRouteSubtype(*pb->database(), onB, sensors::kRouteSubtypeSent));

    std::string error;
    pb = restartStation(two.b, two.kB, two.kA, error, "[Program]\nInstallationNumber=2\n");
    ASSERT_TRUE(pb) << error;
    ASSERT_TRUE(tickUntil([&] { return !pa->station().routeIdBasesClash() && !pb->station().routeIdBasesClash(); }))
        << "the stations still clash";

    pb->station().setTransferCountdown(1);
    pb->scheduler().fire(Tick::S10);
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] { return routeSubtype(*pb->database(), onB) == sensors::kRouteSubtypeReceived; }, 30000))
        << "A did not acknowledge B's route";
    pa->station().setTransferCountdown(1);
    pa->scheduler().fire(Tick::S10);
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] { return routeSubtype(*pa->database(), onA) == sensors::kRouteSubtypeReceived; }, 30000))
        << "B did not acknowledge A's route";

    for (MainProgram* p : {pa, pb}) {
        SCOPED_TRACE(p == pa ? "on A" : "on B");
        const std::int32_t a = p->routes().findStoredRoute(QStringLiteral("Drawn on A"));
        const std::int32_t b = p->routes().findStoredRoute(QStringLiteral("Drawn on B"));
        ASSERT_NE(a, 0) << "A's route lost";
        ASSERT_NE(b, 0) << "B's route lost";
        EXPECT_NE(a, b);
        EXPECT_EQ(pointCount(*p->database(), a), 3);
        EXPECT_EQ(pointCount(*p->database(), b), 4);
    }
    EXPECT_EQ(pb->routes().findStoredRoute(QStringLiteral("Drawn on B")), onB) << "B's route moved off its number";
    EXPECT_EQ(pa->routes().findStoredRoute(QStringLiteral("Drawn on A")), onA) << "A's route moved off its number";
}

// The switch-off begins while a box of a received transfer's import is open
// (the navigator's box runs its own event loop, in which the switch-off's
// request comes): the import's batch keeps the record database until the box
// returns, the program switches off, and what the transfer brought is stored
// (the batch ends after the box).
TEST(StationRuntime, ASwitchOffWhileAnImportsBoxIsOpenLosesNothing)
{
    TwoStations two;
    ASSERT_EQ(two.start("[Program]\nInstallationNumber=1\n", "[Program]\nInstallationNumber=2\n"), "");
    MainProgram* pa = two.pa;
    MainProgram* pb = two.pb;
    const std::int32_t made =
        pa->routes().storeNewRoute(QStringLiteral("Relay"), {{59.0, 10.5}, {59.1, 10.6}, {59.2, 10.7}}, 10, 100, 50);
    ASSERT_TRUE(setRouteSubtype(*pa->database(), made, sensors::kRouteSubtypeSent));
    pa->station().setTransferCountdown(1);
    pa->scheduler().fire(Tick::S10);
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] { return routeSubtype(*pa->database(), made) == sensors::kRouteSubtypeReceived; }, 30000));

    // B's version comes back: A stores it beside its own and tells its
    // navigator in a box, during which A is switched off.
    bool switchedOff = false;
    two.a.boxes.onShow = [&](const BoxRequest& box) {
        if (box.caption != QStringLiteral("Route received") || switchedOff) return;
        switchedOff = true;
        pa->ExitExecute(SwitchOffCause::Terminate);
        ProgramRig::waitFor([&] { return two.a.quits == 1; }, 20000);
    };
    ASSERT_TRUE(storeRouteAnew(*pb->database(), made, 5, sensors::kRouteSubtypeSent, "Relay changed"));
    pb->station().setTransferCountdown(1);
    pb->scheduler().fire(Tick::S10);
    ASSERT_TRUE(ProgramRig::waitFor([&] { return switchedOff && two.a.quits == 1; }, 30000));
    two.a.boxes.onShow = nullptr;
    ProgramRig::waitFor([] { return false; }, 500);
    two.a.program.reset();

    // What A stored, read from its folder.
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    std::string error;
    auto db = records::ObjectDatabase::OpenDatabase(two.a.root().toStdString(), rec, clock, nullptr, &error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(pointCount(*db, made), 3) << "A's own route";
    int beside = 0;
    records::Bytes r;
    for (int st = db->headers().first(records::key::KindId, r); st == records::IsamOk;
         st = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindRoute && h.id != made && pointCount(*db, h.id) == 5) ++beside;
    }
    EXPECT_EQ(beside, 1) << "B's version stored beside A's";
}

// Whether an alarm of `code` stands in the station's alarm list.
bool alarmOn(MainProgram& p, alarms::AlarmCode code)
{
    for (const alarms::TAlarm& a : p.alarmManager().entries())
        if (a.code == code && a.active) return true;
    return false;
}

// The link to the second station as the navigator is told of it: with the
// second station answering on the loopback, the 10 s tick's network check
// raises no "Missing netw. connection"; once it is gone, the check raises it,
// and a transfer to it raises "Lost backup link to other VOLDRA" (539).
TEST(StationRuntime, TheNavigatorIsToldWhenTheSecondStationIsGone)
{
    TwoStations two;
    ASSERT_EQ(two.start(), "");
    MainProgram* pa = two.pa;

    pa->scheduler().fire(Tick::S10);
    ASSERT_TRUE(ProgramRig::waitFor([&] { return pa->station().stationLink()->peerConnected(); }, 10000));
    EXPECT_FALSE(alarmOn(*pa, alarms::code::Network));
    EXPECT_FALSE(alarmOn(*pa, alarms::code::BackupComm));

    two.pb->ExitExecute(SwitchOffCause::Terminate);
    ASSERT_TRUE(ProgramRig::waitFor([&] { return two.b.quits == 1; }, 10000));
    ASSERT_TRUE(ProgramRig::waitFor([&] { return !pa->station().stationLink()->peerConnected(); }, 10000));
    pa->scheduler().fire(Tick::S10);
    EXPECT_TRUE(ProgramRig::waitFor([&] { return alarmOn(*pa, alarms::code::Network); }, 10000));

    ASSERT_TRUE(pa->station().StartDataUpload(two.a.root() + QStringLiteral("/Skarnelo.ini")));
    EXPECT_TRUE(ProgramRig::waitFor([&] { return alarmOn(*pa, alarms::code::BackupComm); }, 20000));
}

// A station without a second station listens on nothing of the link.
TEST(StationRuntime, NoSecondStationNoListening)
{
    const auto ports = freePorts<2>();
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    ProgramRig rig;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
    bridge_test::writeIni(rig.root(),
                          "[MenuSetup]\nchartset_1=1\n[StationLink]\ncommand_port=" + std::to_string(ports[0]) +
                              "\nftp_port=" + std::to_string(ports[1]) + "\n");
    MainProgram& p = rig.make();
    p.formsCreated();
    ASSERT_TRUE(rig.runTo(Stage::Maximised));
    ASSERT_TRUE(p.station().stationLink());
    EXPECT_FALSE(p.station().stationLink()->listening());
    for (const int port : ports) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        EXPECT_FALSE(probe.waitForConnected(1000)) << port;
    }
}

namespace {

// Connections to a station's command server, each saying its own lines
// again at most once a second: say() as often as a wait polls.
class Repeaters {
public:
    // Connects one per line; false when one is not let in.
    bool connect(int port, const std::vector<QByteArray>& lines)
    {
        for (const QByteArray& line : lines) {
            auto& s = sockets_.emplace_back(std::make_unique<QTcpSocket>());
            s->connectToHost(QHostAddress::LocalHost, quint16(port));
            if (!s->waitForConnected(5000)) return false;
            lines_.push_back(line);
        }
        return true;
    }
    void say()
    {
        if (sent_.isValid() && sent_.elapsed() < 1000) return;
        sent_.start();
        for (std::size_t i = 0; i < sockets_.size(); ++i)
            if (sockets_[i]->state() == QAbstractSocket::ConnectedState) sockets_[i]->write(lines_[i]);
    }
    // Saying their lines for `ms`.
    bool sayFor(int ms)
    {
        QElapsedTimer since;
        since.start();
        return ProgramRig::waitFor(
            [&] {
                say();
                return since.elapsed() > ms;
            },
            2 * ms + 2000);
    }
    bool allDropped() const { return connected() == 0; }
    int connected() const
    {
        return int(std::count_if(sockets_.begin(), sockets_.end(),
                                 [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; }));
    }

private:
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
    std::vector<QByteArray> lines_;
    QElapsedTimer sent_;
};

// Another connection asks the command server for the screen dump, the
// repeaters going on meanwhile: served when the answer begins as one.
// `asked` runs once the question is sent.
::testing::AssertionResult screenDumpServed(int port, Repeaters& meanwhile, const std::function<void()>& asked = {})
{
    QTcpSocket dump;
    dump.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!dump.waitForConnected(5000))
        return ::testing::AssertionFailure() << "the screen dump's connection was refused";
    dump.write("$PQVRQ,1\r\n");
    if (asked) asked();
    QByteArray answer;
    if (!ProgramRig::waitFor(
            [&] {
                meanwhile.say();
                answer += dump.readAll();
                return answer.startsWith("$SCDMP,");
            },
            15000))
        return ::testing::AssertionFailure() << "the screen dump was not served: " << answer.left(40).toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace

// Eight connections to the command server that send empty lines and lines
// that are no command: none of them holds a place, so a ninth with a real
// command (the screen dump) is served, and none of them puts the 10 s
// time-out off, so all eight are dropped by it.
TEST(StationRuntime, LinesThatAreNoCommandNeitherHoldAPlaceNorPutTheTimeOutOff)
{
    const auto ports = freePorts<6>();
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    ProgramRig a;
    std::string error;
    MainProgram* pa = startStation(a, {ports[0], ports[1], ports[2]}, {ports[3], ports[4], ports[5]}, error);
    ASSERT_TRUE(pa) << error;
    ASSERT_TRUE(pa->station().stationLink() && pa->station().stationLink()->listening());

    Repeaters idle;
    ASSERT_TRUE(idle.connect(
        ports[0], std::vector<QByteArray>(sensors::kMaxCommandClients, QByteArray("\r\nhello\r\n$GPXXX,1\r\n"))));
    ASSERT_TRUE(idle.sayFor(1500));

    EXPECT_TRUE(screenDumpServed(ports[0], idle));

    EXPECT_TRUE(ProgramRig::waitFor(
        [&] {
            idle.say();
            return idle.allDropped();
        },
        16000))
        << "connections sending no command still open after the time-out";
}

using voldra_test::FtpSession;
const QByteArray kFtpUser = sensors::StationLinkSettings{}.ftpUser.toLatin1();
const QByteArray kFtpPassword = sensors::StationLinkSettings{}.ftpPassword.toLatin1();

// The station's FTP server as another program meets it.  Two sessions that
// never log in and keep themselves busy with NOOPs do not keep the other
// station out: the oldest gives its place to a newcomer, which logs in.  Two
// uploads side by side share the received files' quota (1 MB here): one is
// refused ("552") and the files stored stay within the quota.
TEST(StationRuntime, TheFtpServerKeepsAPlaceForTheOtherStationAndItsQuotaAcrossUploads)
{
    const auto ports = freePorts<6>();
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    ProgramRig a;
    std::string error;
    MainProgram* pa = startStation(a, {ports[0], ports[1], ports[2]}, {ports[3], ports[4], ports[5]}, error,
                                   "ftp_max_total_mb=1\nftp_min_free_mb=0\n");
    ASSERT_TRUE(pa) << error;
    const auto ftp = quint16(ports[1]);
    {
        FtpSession idle1(ftp), idle2(ftp);
        for (FtpSession* s : {&idle1, &idle2}) {
            ASSERT_TRUE(s->next().startsWith(QLatin1String("220")));
            ASSERT_TRUE(s->cmd("NOOP").startsWith(QLatin1String("200")));
        }
        FtpSession station(ftp);
        EXPECT_TRUE(station.next().startsWith(QLatin1String("220")));
        EXPECT_TRUE(idle1.next().startsWith(QLatin1String("421")));
        EXPECT_TRUE(station.login(kFtpUser, kFtpPassword));
    }

    const QString data = a.root() + QStringLiteral("/Data");
    const auto up1 = FtpSession::greeted(ftp);
    const auto up2 = FtpSession::greeted(ftp);
    ASSERT_TRUE(up1 && up2);
    QTcpSocket data1, data2;
    const std::pair<FtpSession*, QTcpSocket*> uploads[] = {{up1.get(), &data1}, {up2.get(), &data2}};
    int n = 0;
    for (const auto& [s, channel] : uploads) {
        ASSERT_TRUE(s->login(kFtpUser, kFtpPassword));
        const QString pasv = s->cmd("PASV");
        const qsizetype open = pasv.indexOf('('), close = pasv.indexOf(')');
        const QStringList parts = pasv.mid(open + 1, close - open - 1).split(QLatin1Char(','));
        ASSERT_EQ(parts.size(), 6) << pasv.toStdString();
        channel->connectToHost(QHostAddress::LocalHost, quint16(parts[4].toInt() * 256 + parts[5].toInt()));
        ASSERT_TRUE(ProgramRig::waitFor([&] { return channel->state() == QAbstractSocket::ConnectedState; }, 5000));
        ASSERT_TRUE(
            s->cmd(QByteArray("STOR Part") + QByteArray::number(++n) + ".bin").startsWith(QLatin1String("150")));
    }
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 11; ++i)  // 704 KiB each, side by side
        for (const auto& [s, channel] : uploads) {
            if (channel->state() != QAbstractSocket::ConnectedState) continue;
            channel->write(chunk);
            (void)ProgramRig::waitFor([&] { return channel->bytesToWrite() == 0; }, 5000);
        }
    QStringList replies;
    for (const auto& [s, channel] : uploads) {
        channel->disconnectFromHost();
        replies << s->next();
    }
    EXPECT_EQ(replies.filter(QStringLiteral("552")).size(), 1) << replies.join(QStringLiteral(" | ")).toStdString();
    qint64 stored = 0;
    for (const QFileInfo& f : QDir(data).entryInfoList(QDir::Files)) stored += f.size();
    EXPECT_GT(stored, 0);
    EXPECT_LE(stored, qint64(1) << 20);
}

namespace {

// A transfer archive beyond one of the bounds of a received transfer.
enum class Beyond { Objects, Points, Bytes };
std::string streamBeyond(Beyond what)
{
    std::string stream;
    const auto symbol = [&](int n) {
        routes::BackupObject o;
        o.header.kind = records::KindSymbol;
        o.header.subtype = 1;
        o.header.id = 5000 + n;
        o.header.count = 1;
        o.header.startLat = 35400000 + (n / 100) * 100;  // 59 N
        o.header.startLon = 6300000 + (n % 100) * 100;   // 10.5 E
        o.header.time = 1797000000;
        records::setHeaderName(o.header, "Sym" + std::to_string(n));
        records::DbPoint p{};
        p.objectId = o.header.id;
        p.number = 1;
        p.lat = o.header.startLat;
        p.lon = o.header.startLon;
        o.points.push_back(p);
        routes::AppendBackupObject(stream, o);
    };
    // A line (or a replicated route with a long note at each point) of
    // `count` points.
    const auto line = [&](int n, int count, bool notes) {
        routes::BackupObject o;
        o.header.kind = notes ? records::KindRoute : records::KindLine;
        o.header.subtype = notes ? 27 : 1;
        o.header.id = 7000 + n;
        o.header.count = std::uint16_t(count);
        o.header.startLat = 35400000 + n * 100;
        o.header.startLon = 6300000;
        o.header.time = 1797000000;
        records::setHeaderName(o.header, "Line" + std::to_string(n));
        for (int i = 1; i <= count; ++i) {
            records::DbPoint p{};
            p.objectId = o.header.id;
            p.number = std::uint16_t(i);
            p.lat = o.header.startLat + i;
            p.lon = o.header.startLon + i;
            o.points.push_back(p);
        }
        if (notes) o.pointNotes.assign(std::size_t(count), std::string(4000, 'n'));
        routes::AppendBackupObject(stream, o);
    };
    switch (what) {
    case Beyond::Objects:
        for (int n = 0; n < routes::kMaxReceivedObjects + 100; ++n) symbol(n);
        break;
    case Beyond::Points:
        for (int n = 0; n < 16; ++n) line(n, 65535, false);  // 1,048,560 points
        break;
    case Beyond::Bytes: line(0, 17000, true); break;  // 68 MB of notes
    }
    return stream;
}

}  // namespace

// A transfer from the other station beyond a bound (more objects, more
// points or more bytes than one transfer may bring) is refused whole when its
// upload ends: the sender's upload fails with the receiver's reason, shown on
// the sender's screen, and the receiver's navigator is told in a box; nothing
// of it is stored.
TEST(StationRuntime, AReceivedTransferBeyondABoundIsRefusedAndBothAreTold)
{
    QStringList logB;  // outlives the stations
    TwoStations two;
    ASSERT_EQ(two.start(), "");
    ProgramRig& a = two.a;
    MainProgram* pa = two.pa;
    MainProgram* pb = two.pb;
    QObject::connect(pb, &MainProgram::logLine, [&](const QString& l) { logB << l; });
    struct Case {
        Beyond what;
        const char* reason;
    };
    for (const Case& c : {Case{Beyond::Objects, "5,100 objects (at most 5,000 in one transfer)"},
                          Case{Beyond::Points, "1,048,560 points (at most 1,000,000 in one transfer)"},
                          Case{Beyond::Bytes, "MB of data (at most 64 MB in one transfer)"}}) {
        SCOPED_TRACE(c.reason);
        two.a.boxes.shown.clear();
        two.b.boxes.shown.clear();
        QDir().mkpath(a.root() + QStringLiteral("/Temp"));
        const QString archive = a.root() + QStringLiteral("/Temp/TransferData.zip");
        ASSERT_TRUE(routes::WriteBackupArchive(archive, streamBeyond(c.what)));
        ASSERT_TRUE(ProgramRig::waitFor([&] { return pa->station().UploadState() == 0; }, 30000));
        ASSERT_TRUE(pa->station().StartDataUpload(archive));
        const QString reason = QString::fromLatin1(c.reason);
        const auto told = [&](ProgramRig& rig, const QString& caption) {
            return std::count_if(rig.boxes.shown.begin(), rig.boxes.shown.end(), [&](const BoxRequest& box) {
                return box.caption == caption && box.text.contains(reason);
            });
        };
        EXPECT_TRUE(ProgramRig::waitFor(
            [&] {
                return told(two.a, QStringLiteral("Transfer to the second station")) == 1 &&
                    told(two.b, QStringLiteral("Transfer from the second station")) == 1;
            },
            60000))
            << logB.join('\n').toStdString();
        EXPECT_FALSE(logB.join('\n').contains(QStringLiteral("received transfer: importing")));
    }
    int stored = 0;
    records::Bytes r;
    for (int s = pb->database()->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = pb->database()->headers().next(records::key::KindId, r))
        ++stored;
    EXPECT_EQ(stored, 0);
}

// The same transfer of symbols sent twice: the first time the other station
// stores all of them; the second time it holds them all already, and the
// sender's navigator is told so, not that they could not be stored.
TEST(StationRuntime, ATransferTheOtherStationHoldsAlreadyIsToldAsHeld)
{
    constexpr int kSymbols = 200;
    TwoStations two;
    ASSERT_EQ(two.start(), "");
    MainProgram* pa = two.pa;
    std::string stream;
    for (int n = 0; n < kSymbols; ++n) {
        routes::BackupObject o;
        o.header.kind = records::KindSymbol;
        o.header.subtype = 1;
        o.header.id = 100000 + n;
        o.header.startLat = 28600000 + (n / 20) * 200;
        o.header.startLon = -73464000 + (n % 20) * 200;
        o.header.time = 1797000000;
        records::setHeaderName(o.header, "Mark" + std::to_string(n));
        routes::AppendBackupObject(stream, o);
    }
    QDir().mkpath(two.a.root() + QStringLiteral("/Temp"));
    const QString archive = two.a.root() + QStringLiteral("/Temp/TransferData.zip");
    const QString caption = QStringLiteral("Transfer to the second station");
    const auto reports = [&] {
        QStringList out;
        for (const BoxRequest& box : two.a.boxes.shown)
            if (box.caption == caption) out << box.text;
        return out;
    };
    QStringList logA;  // outlives the station
    QObject::connect(pa, &MainProgram::logLine, [&](const QString& l) { logA << l; });
    const QString dropped = QStringLiteral("<StationLink> report of the second station dropped");
    // A report from the second station's address before any transfer was
    // sent, said twice: dropped, logged once, and no box.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(two.kA.command));
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write("$PQVRZ,7,2,5,0\r\n");
    ASSERT_TRUE(ProgramRig::waitFor([&] { return logA.join('\n').contains(dropped); }, 10000));
    peer.write("$PQVRZ,7,2,5,0\r\n");
    ProgramRig::waitFor([] { return false; }, 300);
    EXPECT_EQ(logA.join('\n').count(dropped), 1);
    EXPECT_TRUE(reports().isEmpty()) << reports().join('\n').toStdString();
    peer.abort();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(routes::WriteBackupArchive(archive, stream));
        ASSERT_TRUE(ProgramRig::waitFor([&] { return pa->station().UploadState() == 0; }, 30000));
        ASSERT_TRUE(pa->station().StartDataUpload(archive));
        ASSERT_TRUE(ProgramRig::waitFor([&] { return reports().size() == round; }, 60000))
            << reports().join('\n').toStdString();
    }
    EXPECT_EQ(reports()[0], QStringLiteral("The second station stored all %1 objects sent.").arg(kSymbols));
    EXPECT_EQ(
        reports()[1],
        QStringLiteral("The second station holds all %1 objects sent already: nothing new to store.").arg(kSymbols));
    EXPECT_FALSE(reports()[1].contains(QStringLiteral("could not be stored")));
    // Both transfers reported: a further report is one of none sent.
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, quint16(two.kA.command));
    ASSERT_TRUE(again.waitForConnected(5000));
    again.write("$PQVRZ,7,200,200,0\r\n");
    EXPECT_TRUE(ProgramRig::waitFor([&] { return logA.join('\n').count(dropped) == 2; }, 10000));
    EXPECT_EQ(reports().size(), 2) << reports().join('\n').toStdString();
}

// Eight connections from the second station's address, each repeating what
// it said again and again (its route-id base, a report of a transfer that
// was never sent, or the marks of 520 routes sent from here, rotating): a
// repeat holds no place and shows nothing, so a ninth connection asking for
// the screen dump is served each time it comes, eight times in a row.  Then
// eight connections repeating one kind of line, for each kind: the ninth,
// asked once the eight have said nothing new for a while but well within
// the 10 s after which they would be dropped anyway, is served, and seven
// of the eight stay (one gave way).
TEST(StationRuntime, RepeatedLinesHoldNoPlace)
{
    const auto ports = freePorts<6>();
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    ProgramRig a;
    std::string error;
    MainProgram* pa = startStation(a, {ports[0], ports[1], ports[2]}, {ports[3], ports[4], ports[5]}, error);
    ASSERT_TRUE(pa) << error;
    // 520 routes sent to the second station, not yet marked received there.
    constexpr int kRoutes = sensors::kMaxPendingMarks + 20;
    // And eight more, one for each connection of the round of marks below.
    constexpr int kOwnMarks = sensors::kMaxCommandClients;
    QByteArray marks;
    ASSERT_TRUE(pa->database()->objects().transaction([&] {
        for (int n = 0; n < kRoutes + kOwnMarks; ++n) {
            records::DbObjectHeader h{};
            h.kind = records::KindRoute;
            h.id = 600000001 + n;
            h.subtype = sensors::kRouteSubtypeSent;
            h.startLat = 35600000 + n * 100;
            h.startLon = 6000000;
            records::setHeaderName(h, "Sent" + std::to_string(n));
            if (pa->database()->headers().add(records::toBytes(h)) != records::IsamOk) return false;
            if (n < kRoutes) marks += "$PQVRZ,8," + QByteArray::number(h.id) + "\r\n";
        }
        return true;
    }));
    std::vector<QByteArray> lines;
    for (int i = 0; i < sensors::kMaxCommandClients; ++i)
        lines.push_back(i % 4 == 0       ? QByteArray("$PQVRZ,9,509990000\r\n")
                            : i % 4 == 1 ? QByteArray("$PQVRZ,7,1,1\r\n")
                                         : marks);
    {
        Repeaters repeating;
        ASSERT_TRUE(repeating.connect(ports[0], lines));
        // Each has said what it says once (every route marked received), then
        // only repeats for a while.
        ASSERT_TRUE(ProgramRig::waitFor(
            [&] {
                repeating.say();
                return routeSubtype(*pa->database(), 600000001 + kRoutes - 1) == sensors::kRouteSubtypeReceived;
            },
            30000));
        repeating.sayFor(4500);
        // Eight screen dumps, one after another, while the eight go on.
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(screenDumpServed(ports[0], repeating));
        }
    }

    // One kind of line at a time.  A repeat never counts as something new,
    // so six seconds after their first line the eight are idle: one of them
    // gives way to the ninth long before the time-out would drop them all.
    struct Kind {
        const char* name;
        std::function<QByteArray(int)> line;  // of connection i
        std::function<bool()> taken;          // the first lines were taken
    };
    const auto ownMark = [](int i) { return 600000001 + kRoutes + i; };
    const Kind kinds[] = {
        {"the route-id base said again", [](int) { return QByteArray("$PQVRZ,9,509990000\r\n"); }, [] { return true; }},
        {"a report of a transfer nobody awaits", [](int) { return QByteArray("$PQVRZ,7,1,1\r\n"); },
         [] { return true; }},
        {"the mark of a route marked already",
         [&](int i) { return "$PQVRZ,8," + QByteArray::number(ownMark(i)) + "\r\n"; },
         [&] {
             for (int i = 0; i < kOwnMarks; ++i)
                 if (routeSubtype(*pa->database(), ownMark(i)) != sensors::kRouteSubtypeReceived) return false;
             return true;
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(ProgramRig::waitFor([&] { return pa->station().stationLink()->commandClientCount() == 0; }, 10000));
        std::vector<QByteArray> same;
        for (int i = 0; i < sensors::kMaxCommandClients; ++i) same.push_back(kind.line(i));
        Repeaters repeating;
        ASSERT_TRUE(repeating.connect(ports[0], same));
        ASSERT_TRUE(ProgramRig::waitFor(
            [&] { return pa->station().stationLink()->commandClientCount() == sensors::kMaxCommandClients; }, 10000));
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(ProgramRig::waitFor(
            [&] {
                repeating.say();
                return kind.taken();
            },
            5000));
        ASSERT_TRUE(repeating.sayFor(6000 - int(since.elapsed())));
        ASSERT_LT(since.elapsed(), 7000) << "too late for the scene: the time-out is near";
        // One of the eight gives way as the ninth comes, well before the
        // time-out would drop them all.
        int left = 0;
        qint64 at = 0;
        EXPECT_TRUE(screenDumpServed(ports[0], repeating, [&] {
            ProgramRig::waitFor(
                [&] {
                    repeating.say();
                    return repeating.connected() < sensors::kMaxCommandClients;
                },
                3000);
            left = repeating.connected();
            at = since.elapsed();
        }));
        EXPECT_EQ(left, sensors::kMaxCommandClients - 1) << "at " << at << " ms since their first line";
        EXPECT_LT(at, 10000);
    }
    EXPECT_EQ(boxesOf(a, QStringLiteral("Transfer to the second station")), 0);
    EXPECT_EQ(boxesOf(a, QStringLiteral("Installation number")), 0);
}

// The disk holds less than the FTP server keeps free: an upload of the
// second station is refused, and the navigator is told in a box.
TEST(StationRuntime, ATransferTheDiskHasNoRoomForIsRefusedAndTold)
{
    const auto ports = freePorts<6>();
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    ProgramRig a;
    std::string error;
    MainProgram* pa = startStation(a, {ports[0], ports[1], ports[2]}, {ports[3], ports[4], ports[5]}, error,
                                   "ftp_min_free_mb=2000000000\n");
    ASSERT_TRUE(pa) << error;
    QTemporaryDir sender;
    const QString archive = sender.path() + QStringLiteral("/TransferData.zip");
    ASSERT_TRUE(routes::WriteBackupArchive(archive, std::string(64, 'x')));
    sensors::FtpClient upload;
    QString result;
    QObject::connect(&upload, &sensors::FtpClient::uploadFinished,
                     [&](bool ok, const QString& e) { result = ok ? QStringLiteral("done") : e; });
    const sensors::StationLinkSettings link;
    ASSERT_TRUE(upload.StartDataUpload(
        archive, {QStringLiteral("127.0.0.1"), quint16(ports[1]), link.ftpUser, link.ftpPassword}));
    ASSERT_TRUE(ProgramRig::waitFor([&] { return !result.isEmpty(); }, 30000));
    EXPECT_TRUE(result.startsWith(QStringLiteral("452"))) << result.toStdString();
    const QString text = QStringLiteral(
        "A transfer from the second station was not imported: the disk has no room to store it. The second station "
        "is told.");
    EXPECT_TRUE(ProgramRig::waitFor(
        [&] {
            return std::any_of(a.boxes.shown.begin(), a.boxes.shown.end(), [&](const BoxRequest& box) {
                return box.caption == QStringLiteral("Transfer from the second station") && box.text == text;
            });
        },
        10000));
    EXPECT_FALSE(QDir(a.root() + QStringLiteral("/Data")).exists(QStringLiteral("TransferData.zip")));
}

// Transfers that cannot be read, one after another: every error box of them
// carries the one key, so the navigator's screen holds one box, updated.
TEST(StationRuntime, BadTransfersShareOneErrorBox)
{
    QStringList logB;  // outlives the stations
    TwoStations two;
    ASSERT_EQ(two.start(), "");
    ProgramRig& a = two.a;
    ProgramRig& b = two.b;
    MainProgram* pa = two.pa;
    QObject::connect(two.pb, &MainProgram::logLine, [&](const QString& l) { logB << l; });
    b.boxes.shown.clear();
    QDir().mkpath(a.root() + QStringLiteral("/Temp"));
    const QString archive = a.root() + QStringLiteral("/Temp/TransferData.zip");
    for (int n = 1; n <= 2; ++n) {
        // A whole zip archive without the backup member, sent once the
        // last upload has ended.
        {
            QFile f(archive);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        }
        ASSERT_TRUE(ProgramRig::waitFor([&] { return pa->station().UploadState() == 0; }, 30000)) << n;
        ASSERT_TRUE(pa->station().StartDataUpload(archive));
        ASSERT_TRUE(ProgramRig::waitFor(
            [&] { return logB.filter(QStringLiteral("received transfer not imported")).size() == n; }, 30000))
            << n << "\n"
            << logB.join('\n').toStdString();
    }
    // Each told once its refusal is on its way.
    ASSERT_TRUE(ProgramRig::waitFor([&] { return b.boxes.shown.size() >= 2u; }, 10000));
    for (const BoxRequest& box : b.boxes.shown) {
        EXPECT_EQ(box.key, QLatin1String(kTransferErrorBoxKey)) << box.caption.toStdString();
        EXPECT_EQ(box.icon, BoxIcon::Error);
    }
}

// A transfer to the second station that does not end within a minute (its
// FTP server greets and then never answers the login) is stopped and the
// navigator is told so in a warning box (notice 28 of the language file).
TEST(StationRuntime, AnUploadThatDoesNotEndWithinAMinuteIsStoppedWithAWarning)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> sessions;
    QByteArray heard;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) {
            sessions.push_back(s);
            QObject::connect(s, &QTcpSocket::readyRead, [&heard, s] { heard += s->readAll(); });
            s->write("220 ready\r\n");
        }
    });
    const auto ports = freePorts<4>();
    ASSERT_EQ(std::count(ports.begin(), ports.end(), 0), 0);
    ProgramRig rig;
    std::string error;
    MainProgram* p =
        startStation(rig, {ports[0], ports[1], ports[2]}, {ports[3], int(silent.serverPort()), ports[3]}, error);
    ASSERT_NE(p, nullptr) << error;
    rig.boxes.shown.clear();
    ASSERT_TRUE(p->station().StartDataUpload(rig.root() + QStringLiteral("/Skarnelo.ini")));
    // The client has logged in and waits for an answer that never comes.
    ASSERT_TRUE(ProgramRig::waitFor([&] { return heard.contains("USER "); }, 20000)) << heard.toStdString();
    // The box of notice 28 (its text the language's: the models alone take
    // it from the language in force).  Other boxes (the second station's
    // command port, which nobody serves) may come at any time.
    const auto warnings = [&] {
        int n = 0;
        for (const BoxRequest& box : rig.boxes.shown) {
            if (box.caption != QStringLiteral("Warning !")) continue;
            ++n;
            EXPECT_EQ(box.text, p->language().globalText("Notice", "28"));
            EXPECT_EQ(box.icon, BoxIcon::Warning);
        }
        return n;
    };
    for (int s = 0; s < 59; ++s) p->scheduler().fire(Tick::S1);
    EXPECT_EQ(warnings(), 0) << "told before the minute was up";
    p->scheduler().fire(Tick::S1);
    EXPECT_EQ(warnings(), 1);
    for (QTcpSocket* s : sessions) s->abort();
}
