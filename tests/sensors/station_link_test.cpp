/*
 * Drives StationLink over real loopback sockets and checks the command parser, the JPEG encoder
 * and the settings loader around it. Stations and clients live in one process, so sockets make
 * progress while the Qt event loop runs inside qWait or qWaitFor; a plain sequence of statements
 * lets nothing arrive. Small fakes for the view, screen, importer and route marks record what a
 * station asks of its hosts, and the tests compare those records with the lines sent. Ports are
 * picked anew for each settings object, so several stations can listen side by side. Time-outs are
 * set short where a close is expected and long where it must not be the cause.
 */
#include <gtest/gtest.h>

#include <set>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "records/object_database.h"
#include "records/records.h"
#include "sensors/station_jpeg.h"
#include "sensors/station_link.h"
#include "sensors/support/zip_bytes.h"
#include "tests/common/loopback_port.h"

using namespace sensors;

namespace {

// Runs during static initialisation, so the application object exists before any test body needs
// an event loop or an image. The argument count and array are static because QGuiApplication keeps
// referring to them for as long as it lives.
const bool appMadeForStationLinkTest = [] {
    static int argc = 1;
    static char name[] = "station_link_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return true;
}();

quint16 freePort() { return voldra_test::loopbackPort(); }

// Both station lists name the loopback address, so clients of the tests are admitted unless a test
// changes the lists. Two calls give two sets of ports; a test that runs two stations has to cross
// them over itself. The 300 ms time-out keeps tests that wait for a dropped connection short.
StationLinkSettings localSettings()
{
    StationLinkSettings s;
    s.listenAddress = QStringLiteral("127.0.0.1");
    s.commandPort = freePort();
    s.ftpPort = freePort();
    s.peers = {QStringLiteral("127.0.0.1")};
    s.secondStation = QStringLiteral("127.0.0.1");
    s.commandTimeoutMs = 300;
    return s;
}

// Writes each change the station makes to the view as a short text into one list, so a test can
// compare the order of the calls as well as their arguments.
class FakeView final : public IServerView {
public:
    int mainColorScheme() const override { return 0; }
    void BeginUpdate() override { calls << "begin"; }
    void EndUpdate() override { calls << "end"; }
    void SetColorScheme(int s) override { calls << QStringLiteral("scheme %1").arg(s); }
    void CenterOnOwnShip() override { calls << "own"; }
    void CenterOnMainView() override { calls << "main"; }
    void CenterOn(double lat, double lon) override
    {
        // Four fixed decimals make the text independent of how a double would print by default.
        calls << QStringLiteral("at %1 %2").arg(lat, 0, 'f', 4).arg(lon, 0, 'f', 4);
    }
    void Resize(int w, int h) override { calls << QStringLiteral("size %1x%2").arg(w).arg(h); }
    void SetPresentation(bool s52) override { calls << (s52 ? "S52" : "C-Map"); }
    void SetScale(int s) override { calls << QStringLiteral("scale %1").arg(s); }
    void SetRotation(int r) override { calls << QStringLiteral("rotation %1").arg(r); }
    void ApplyDisplaySettings(const RemoteDisplaySettings& d) override
    {
        calls << QStringLiteral("display %1").arg(d.fields.size());
        display = d;
    }
    void CenterOnPoint(int x, int y) override { calls << QStringLiteral("point %1 %2").arg(x).arg(y); }
    QStringList calls;
    RemoteDisplaySettings display;
};

class FakeScreen final : public IScreenGrabber {
public:
    QImage grabScreen() override { return image; }
    QImage image;
};

// Reads the file while the station is still inside the import call and keeps its bytes, then
// answers with the route ids the test put in. Those ids are what the receiving station reports
// back to the sender.
class FakeImporter final : public ITransferImporter {
public:
    std::vector<int> ImportTransfer(const QString& path) override
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) imported = f.readAll();
        return routes;
    }
    QByteArray imported;
    std::vector<int> routes;
};

// A command client of a station.
struct Commander {
    // Blocks until the connection is made. The system's listen queue can complete it before the
    // station has accepted it, so a test that counts clients must still wait for the station's own
    // count.
    explicit Commander(quint16 port)
    {
        s.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(s.waitForConnected(5000));
    }
    // The write is only buffered; the bytes leave once the event loop runs, in the next qWait or
    // qWaitFor.
    void send(const QByteArray& line) { s.write(line); }
    // Everything until the server closes the connection.
    QByteArray readToClose()
    {
        // Reads inside the condition as well as after it, so bytes that arrive together with the
        // close are kept. On time-out the test is marked failed but still gets what has come so
        // far.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                all += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState;
            },
            10000));
        all += s.readAll();
        return all;
    }
    // Returns false when the connection is still open after the given time, so the caller decides
    // whether that is a failure.
    bool closedSoon(int ms = 3000)
    {
        return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    QTcpSocket s;
    QByteArray all;
};

records::DbObjectHeader routeHeader(int id, std::uint16_t subtype)
{
    records::DbObjectHeader h{};
    h.kind = records::KindRoute;
    h.id = id;
    h.subtype = subtype;
    h.startLat = id;  // the start position is a unique key
    std::memcpy(h.name, "Replicated", 10);
    return h;
}

// Looks the record up by kind and id alone; the other fields of the probe stay zero. A route that
// is not found gives 0, which the callers tell apart by comparing with the sent or received
// subtype.
std::uint16_t subtypeOf(records::ObjectDatabase& db, int id)
{
    records::DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    records::Bytes rec;
    if (db.headers().readExact(records::key::KindId, records::toBytes(probe), rec) != records::IsamOk) return 0;
    return records::fromBytes<records::DbObjectHeader>(rec).subtype;
}

}  // namespace

TEST(StationCommands, FieldsAndBounds)
{
    using K = StationCommandKind;
    EXPECT_EQ(ParseStationCommand("$PQVRQ,1").kind, K::ScreenDump);
    EXPECT_EQ(ParseStationCommand("$PQVRQ,3").kind, K::None);
    EXPECT_EQ(ParseStationCommand("$GPGGA,1").kind, K::None);
    EXPECT_EQ(ParseStationCommand("").kind, K::None);

    // Positions are degrees and minutes run together: 5930.000 is 59 degrees and 30 minutes, 59 +
    // 30/60 = 59.5, and S makes it negative. 01015.000 is 10 + 15/60 = 10.25, negative for W.
    StationCommand q2 = ParseStationCommand("$PQVRQ,2,2,5930.000,S,01015.000,W");
    ASSERT_EQ(q2.kind, K::Centre);
    EXPECT_DOUBLE_EQ(q2.lat, -59.5);
    EXPECT_DOUBLE_EQ(q2.lon, -10.25);
    EXPECT_EQ(ParseStationCommand("$PQVRQ,2,0,9930.000,N,01015.000,E").mode, 0);  // position not read
    // The same position with mode 2 is read, and 99.5 degrees of latitude exceeds 90, so the whole
    // command is refused.
    EXPECT_EQ(ParseStationCommand("$PQVRQ,2,2,9930.000,N,01015.000,E").kind, K::None);

    StationCommand z1 = ParseStationCommand("$PQVRZ,1,1,2,0,800,600,25000,-90");
    ASSERT_EQ(z1.kind, K::ViewSetup);
    // The rotation is brought into the full circle: -90 + 360 = 270.
    EXPECT_EQ(z1.rotation, 270);
    EXPECT_EQ(ParseStationCommand("$PQVRZ,1,1,2,0,100000,600,25000,0").kind, K::None);
    EXPECT_EQ(ParseStationCommand("$PQVRZ,1,1,2,0,800,-5,25000,0").kind, K::None);
    EXPECT_EQ(ParseStationCommand("$PQVRZ,1,1,7,0,800,600,25000,0").kind, K::None);

    // The 0 before the last number leaves setScale false, although a number, 999, still follows
    // it.
    StationCommand z3 = ParseStationCommand("$PQVRZ,3,100,120,0,999");
    ASSERT_EQ(z3.kind, K::Pan);
    EXPECT_FALSE(z3.setScale);
    EXPECT_EQ(ParseStationCommand("$PQVRZ,8,42").routeId, 42);
    // The other station's route-id base: a base an installation number gives.
    EXPECT_EQ(ParseStationCommand("$PQVRZ,9,500010000").routeIdBase, 500010000);
    EXPECT_EQ(ParseStationCommand("$PQVRZ,9,500010000").kind, K::RouteIdBase);
    // One above a valid base, two round numbers that are not accepted as bases, and an empty
    // field: a base has to match exactly and is not rounded to the nearest one.
    for (const char* bad : {"$PQVRZ,9,500010001", "$PQVRZ,9,499990000", "$PQVRZ,9,1000000000", "$PQVRZ,9,"})
        EXPECT_EQ(ParseStationCommand(bad).kind, K::None) << bad;
    // What the other station stored of a transfer from here.
    const StationCommand z7 = ParseStationCommand("$PQVRZ,7,2987,3000");
    ASSERT_EQ(z7.kind, K::TransferReport);
    EXPECT_EQ(z7.stored, 2987);
    EXPECT_EQ(z7.objects, 3000);
    EXPECT_EQ(z7.held, 0) << "not told: none held";
    // Stored may not exceed the objects sent, so 3001 of 3000 is refused, and neither count may be
    // negative.
    EXPECT_EQ(ParseStationCommand("$PQVRZ,7,3001,3000").kind, K::None);
    EXPECT_EQ(ParseStationCommand("$PQVRZ,7,-1,3000").kind, K::None);
    // Those it held already, of the ones it did not store.
    const StationCommand held = ParseStationCommand("$PQVRZ,7,0,5000,5000");
    ASSERT_EQ(held.kind, K::TransferReport);
    EXPECT_EQ(held.held, 5000);
    // Stored and held together may not exceed the objects: 10 + 4990 = 5000 is accepted, while 10
    // + 4991 = 5001 in the list below is refused.
    EXPECT_EQ(ParseStationCommand("$PQVRZ,7,10,5000,4990").held, 4990);
    for (const char* bad : {"$PQVRZ,7,10,5000,4991", "$PQVRZ,7,0,5000,-1"})
        EXPECT_EQ(ParseStationCommand(bad).kind, K::None) << bad;

    // From the fifth value on, each number equals its place in the line, except the 0 in the
    // fifteenth. A result therefore shows which value it came from: 18 at position 34 is the last
    // one.
    StationCommand z2 = ParseStationCommand("$PQVRZ,2,1.5,2.5,3.5,4.5,5,6,7,8,9,10,11,12,13,14,0,16,17,18");
    ASSERT_EQ(z2.kind, K::Display);
    const RemoteDisplaySettings d = DisplaySettingsFromCommand(z2);
    auto field = [&](int pos) {
        for (const auto& [p, v] : d.fields)
            if (p == pos) return v;
        // A value the command does not contain, so a position missing from the result fails the
        // comparison instead of passing as 0.
        return -999.0;
    };
    EXPECT_DOUBLE_EQ(field(1), 1.5);
    EXPECT_DOUBLE_EQ(field(13), 5);
    EXPECT_DOUBLE_EQ(field(24), 7);
    EXPECT_DOUBLE_EQ(field(34), 18);
    EXPECT_DOUBLE_EQ(field(42), 16);
    EXPECT_DOUBLE_EQ(field(9), 1);
    EXPECT_DOUBLE_EQ(field(44), 0);
    // Compares the entire list, so an extra class, a missing one or another order fails too.
    EXPECT_EQ(d.classFilter, (std::vector<std::pair<int, int>>{{20, -1}, {22, -1}, {92, -1}, {94, -1}, {308, -1}}));
}

// Follows one transfer round the full circle: A uploads the archive, B imports it and gets route
// 42 back, B acknowledges that route on A's command port, and A changes the stored route from sent
// to received.
TEST(StationLink, TwoStationsExchangeTheTransferAndTheRouteMark)
{
    QTemporaryDir dirA, dirB;
    core::SetupRec rec = core::ClearedSetupRec();
    platform::FakeClock clock;
    auto db = records::ObjectDatabase::OpenDatabase(dirA.path().toStdString(), rec, clock);
    ASSERT_TRUE(db);
    // The route must be stored as sent before the upload, since the acknowledgement changes an
    // existing record in A's database.
    ASSERT_EQ(db->headers().add(records::toBytes(routeHeader(42, kRouteSubtypeSent))), records::IsamOk);
    DatabaseRouteMarks marks(*db);
    FakeImporter importer;
    importer.routes = {42};

    StationLinkSettings a = localSettings(), b = localSettings();
    // Each station's peer ports are the other's listening ports. Both share one address, so the
    // ports alone tell the two apart.
    a.peerCommandPort = b.commandPort;
    a.peerFtpPort = b.ftpPort;
    b.peerCommandPort = a.commandPort;
    b.peerFtpPort = a.ftpPort;
    // The hosts go by position: view, screen grabber, route marks, importer. A gets only the marks
    // and B only the importer, so each station can do just its own half of the exchange.
    StationLink stationA(a, dirA.path(), StationLinkHosts{nullptr, nullptr, &marks, nullptr, nullptr});
    StationLink stationB(b, dirB.path(), StationLinkHosts{nullptr, nullptr, nullptr, &importer, nullptr});
    ASSERT_TRUE(stationA.Start());
    ASSERT_TRUE(stationB.Start());
    stationA.setRouteReplication(true);
    stationB.setRouteReplication(true);
    // The spies are attached before the upload starts, so no signal can be missed.
    QSignalSpy marked(&stationA, &StationLink::routeMarked);
    QSignalSpy redraw(&stationB, &StationLink::chartRedrawRequested);

    // The importer's copy is compared with this array byte for byte, so a transfer cut short or
    // changed on the way is noticed.
    const QByteArray archive = sensors_test::zipLike(QByteArray(200000, 'T'));
    const QString zip = dirA.filePath("TransferData.zip");
    {
        QFile f(zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(archive);
    }
    ASSERT_TRUE(stationA.StartDataUpload(zip));
    EXPECT_FALSE(stationA.StartDataUpload(zip));  // one upload at a time
    // The mark comes last, after upload, import and acknowledgement, so the checks on the import
    // below need no wait of their own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked.count() == 1; }, 20000));
    EXPECT_EQ(marked.at(0).at(0).toInt(), 42);
    EXPECT_EQ(subtypeOf(*db, 42), kRouteSubtypeReceived);
    EXPECT_EQ(importer.imported, archive);
    EXPECT_EQ(redraw.count(), 1);
    EXPECT_TRUE(QFile::exists(dirB.filePath("Data/TransferData.zip")));
    EXPECT_TRUE(stationB.peerConnected());
    EXPECT_EQ(stationA.UploadState(), 0);

    // Marks only while replication is on.
    stationA.setRouteReplication(false);
    ASSERT_EQ(db->headers().add(records::toBytes(routeHeader(43, kRouteSubtypeSent))), records::IsamOk);
    // Sends the acknowledgement directly, without a transfer. Since nothing is expected to happen,
    // there is no condition to wait for, and a fixed 200 ms gives the line time to arrive.
    stationB.SendRouteAck(43);
    QTest::qWait(200);
    EXPECT_EQ(subtypeOf(*db, 43), kRouteSubtypeSent);

    // The guard closes the peer connection 60 s after its last change.
    for (int i = 0; i < 60; ++i) stationB.Tick();
    EXPECT_FALSE(stationB.peerConnected());
}

// The other station's command server drops a connection that sent no
// command for its time-out.  A route mark sent while that close is still on
// its way (the program busy) would be written into the closed connection and
// lost: a connection older than a moment is made anew for the mark.
TEST(StationLink, ARouteMarkIsNeverWrittenIntoAConnectionThePeerMayHaveDropped)
{
    QTemporaryDir dir;
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, voldra_test::loopbackPort()));
    StationLinkSettings b = localSettings();  // a command time-out of 300 ms
    b.peerCommandPort = peer.serverPort();
    StationLink station(b, dir.path(), StationLinkHosts{});
    // Opens the connection to the peer. The station is not started, as only its outgoing side is
    // tested here.
    station.CheckLink();
    QTcpSocket* first = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!first && peer.hasPendingConnections()) first = peer.nextPendingConnection();
            return first && station.peerConnected();
        },
        5000));
    // A third of 300 ms is 100 ms, so 250 ms is old enough to call for a new connection, yet still
    // under the full time-out.
    QTest::qWait(250);  // the connection is older than a third of the time-out
    // The peer drops it; the station has not seen that yet when the mark goes.
    first->abort();
    station.SendRouteAck(77);
    QByteArray received;
    std::vector<QTcpSocket*> later;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            while (peer.hasPendingConnections()) later.push_back(peer.nextPendingConnection());
            // Reads only connections accepted after the first one, so the mark counts only if it
            // came over a new connection. The bytes are collected across rounds because a line may
            // arrive in pieces.
            for (QTcpSocket* c : later) received += c->readAll();
            return received.contains("$PQVRZ,8,77\r\n");
        },
        5000))
        << received.toStdString();
}

TEST(StationLink, AThirdAddressIsRefused)
{
    QTemporaryDir dir;
    StationLinkSettings s = localSettings();
    s.peers = {QStringLiteral("127.0.0.9")};
    StationLink station(s, dir.path(), {});
    ASSERT_TRUE(station.Start());
    QSignalSpy refused(&station, &StationLink::peerRefused);
    Commander c(station.commandPort());
    c.send("$PQVRQ,1\r\n");
    EXPECT_TRUE(c.readToClose().isEmpty());
    EXPECT_GE(refused.count(), 1);
    QTcpSocket ftp;
    ftp.connectToHost(QHostAddress::LocalHost, station.ftpPort());
    ASSERT_TRUE(ftp.waitForConnected(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ftp.state() == QAbstractSocket::UnconnectedState; }, 5000));
    // What was received before the close stays readable in the socket's buffer. 421 is the FTP
    // reply for a service that is closing the control connection.
    EXPECT_TRUE(ftp.readAll().startsWith("421"));
}

// Covers the two ways a client gets a picture: a screen dump answered at once with a header line,
// and a remote view, whose connection stays open until the next scene is published and then
// receives the bare JPEG.
TEST(StationLink, ScreenDumpAndRemoteView)
{
    QTemporaryDir dir;
    FakeView view;
    FakeScreen screen;
    screen.image = QImage(320, 200, QImage::Format_RGB32);
    screen.image.fill(QColor(10, 120, 200));
    StationLink station(localSettings(), dir.path(), StationLinkHosts{&view, &screen, nullptr, nullptr, nullptr});
    ASSERT_TRUE(station.Start());

    // Q1: one header line with the size of the JPEG that follows, then the end.
    Commander dump(station.commandPort());
    dump.send("$PQVRQ,1\r\n");
    const QByteArray answer = dump.readToClose();
    const qsizetype eol = answer.indexOf("\r\n");
    ASSERT_GT(eol, 0);
    ASSERT_TRUE(answer.startsWith("$SCDMP,"));
    // The prefix has 7 characters, so the number runs from offset 7 up to the line end. It counts
    // the JPEG bytes alone, hence the 2 taken off for CR LF in the next check.
    const int size = answer.mid(7, eol - 7).toInt();
    EXPECT_EQ(size, answer.size() - eol - 2);
    // FF D8 is the marker that starts a JPEG.
    EXPECT_TRUE(answer.mid(eol + 2).startsWith("\xFF\xD8"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(answer.mid(eol + 2), "JPEG"));
    EXPECT_EQ(back.size(), QSize(320, 200));

    // A remote-view step, then the next published scene goes to the client.
    QSignalSpy mark(&station, &StationLink::remoteMarkChanged);
    Commander remote(station.commandPort());
    // Three commands go out in one write, so the server has to split them at the line ends and
    // carry them out in order.
    remote.send("$PQVRZ,1,1,2,0,640,480,50000,45\r\n$PQVRQ,2,1,5930.0,N,01000.0,E\r\n$PQVRZ,3,10,20,0,7\r\n");
    // The commands make 6, 4 and 4 calls, 14 in all, so 12 is reached only within the third. The
    // expected list is cut to the number of calls seen; more than 14 calls would still fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.calls.size() >= 12; }, 5000));
    EXPECT_EQ(view.calls,
              (QStringList{"begin", "size 640x480", "S52", "scale 50000", "rotation 45", "end", "begin", "scheme 2",
                           "main", "end", "begin", "scheme 2", "point 10 20", "end"}
                   .mid(0, view.calls.size())));
    // The countdown runs while a client waits for its picture. Publishing a scene sends the
    // picture, closes the connection, sets the countdown back to 0 and takes the mark away.
    EXPECT_EQ(station.ServerSnapshotCountdown(), 10);
    EXPECT_EQ(station.ServerColorScheme(), 2);
    ASSERT_GE(mark.count(), 1);
    EXPECT_TRUE(mark.at(0).at(0).toBool());
    QImage scene(640, 480, QImage::Format_RGB32);
    scene.fill(Qt::white);
    station.ServerSceneReady(scene);
    const QByteArray picture = remote.readToClose();
    EXPECT_TRUE(picture.startsWith("\xFF\xD8"));
    EXPECT_TRUE(QFile::exists(dir.filePath("Screens/server.jpg")));
    EXPECT_EQ(station.ServerSnapshotCountdown(), 0);
    EXPECT_FALSE(mark.last().at(0).toBool());
    // No waiting remote view: a scene is not sent.
    station.ServerSceneReady(scene);
    EXPECT_EQ(station.ServerSnapshotCountdown(), 0);

    // A picture that cannot be made ends the wait and takes the mark away.
    Commander again(station.commandPort());
    again.send("$PQVRQ,2,0\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.ServerSnapshotCountdown() == 10; }, 5000));
    EXPECT_TRUE(mark.last().at(0).toBool());
    // A null image gives no JPEG. The wait has to end here as well, or the mark would stay up for
    // a picture that is not coming.
    station.ServerSceneReady(QImage());
    EXPECT_EQ(station.ServerSnapshotCountdown(), 0);
    EXPECT_FALSE(mark.last().at(0).toBool());
}

TEST(StationLink, CommandsAreLinesWithATimeOut)
{
    QTemporaryDir dir;
    FakeView view;
    StationLink station(localSettings(), dir.path(), StationLinkHosts{&view, nullptr, nullptr, nullptr, nullptr});
    ASSERT_TRUE(station.Start());
    // A line never ended is dropped after the time-out.
    Commander slow(station.commandPort());
    // With a line end this would be a valid command that starts a remote view. The empty call list
    // shows that an unfinished line is not carried out when the connection is dropped.
    slow.send("$PQVRQ,2,0");
    EXPECT_TRUE(slow.closedSoon());
    EXPECT_TRUE(view.calls.isEmpty());
    // An endless line is cut off.
    Commander flood(station.commandPort());
    flood.send(QByteArray(2000, 'x'));
    EXPECT_TRUE(flood.closedSoon());
    // Unknown and out-of-bounds commands are ignored, the connection stays.
    Commander c(station.commandPort());
    c.send("$PQVRX,1\r\n$PQVRZ,1,1,0,0,99999,99999,1,0\r\n");
    // Kept well under the 300 ms time-out, so the connection is still open for a reason other than
    // luck when its state is checked.
    QTest::qWait(100);
    EXPECT_TRUE(view.calls.isEmpty());
    EXPECT_EQ(c.s.state(), QAbstractSocket::ConnectedState);
}

TEST(StationLink, RouteProgram)
{
    EXPECT_EQ(StationLink::RouteProgramArgument(0x1A2B3C4D, 0), QStringLiteral("1A2B3C4D"));
    // The second argument is added to the code of each hex digit: 0000000F with 1 turns each 0
    // into 1 and F into G, giving 1111111G. With 0 the eight digits stay as they are.
    EXPECT_EQ(StationLink::RouteProgramArgument(0x0000000F, 1), QStringLiteral("11111111G").mid(1));
    QTemporaryDir dir;
    StationLinkSettings s = localSettings();
    StationLink off(s, dir.path(), {});
    EXPECT_FALSE(off.StartRouteProgram());
    // The quoted script has to reach the shell as one argument. Its relative file name turns up in
    // the station's directory, which shows where the program is run, and the sleep keeps it alive
    // for the second start below.
    s.routeProgram = QStringLiteral("sh -c \"echo $0 > started; sleep 2\"");
    StationLink on(s, dir.path(), {});
    QSignalSpy raise(&on, &StationLink::routeProgramRaiseRequested);
    ASSERT_TRUE(on.StartRouteProgram());
    EXPECT_TRUE(on.StartRouteProgram());  // already running: to the front
    EXPECT_EQ(raise.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("started")); }, 5000));
}

TEST(StationJpeg, EncodesAndRefusesNull)
{
    EXPECT_TRUE(EncodeJpeg(QImage()).isEmpty());
    QImage img(64, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    const QByteArray jpeg = EncodeJpeg(img);
    QImage back;
    ASSERT_TRUE(back.loadFromData(jpeg, "JPEG"));
    EXPECT_EQ(back.size(), img.size());
    // JPEG is lossy, so the red is checked against a lower limit and not for exactly 255.
    EXPECT_GT(qRed(back.pixel(10, 10)), 200);
}

TEST(StationLinkSettings, DefaultsAndTheIniFile)
{
    core::SetupRec rec = core::ClearedSetupRec();
    // Nine bytes are the eight characters of the address and its terminating zero.
    std::memcpy(rec.transfer_ip, "10.0.0.2", 9);
    platform::IniFile ini;
    StationLinkSettings s = LoadStationLinkSettings(ini, rec);
    EXPECT_EQ(s.commandPort, 2006);
    EXPECT_EQ(s.ftpPort, 21);
    EXPECT_EQ(s.ftpUser, QStringLiteral("R%s48W2"));
    EXPECT_EQ(s.ftpPassword, QStringLiteral("5TrB@w%"));
    EXPECT_EQ(s.allowedPeers(), QStringList{QStringLiteral("10.0.0.2")});
    // Without a port of its own for the second station, this station's FTP port is taken for it.
    EXPECT_EQ(s.secondFtpPort(), 21);
    EXPECT_TRUE(s.routeProgram.isEmpty());
    ini.loadFromBytes(
        "[StationLink]\ncommand_port=3006\nftp_port=99999\nftp_user=bridge\nftp_password=s3cret\n"
        "peers=10.0.0.2, 10.0.0.3\npeer_ftp_port=2121\nroute_program=../Route/route\n");
    s = LoadStationLinkSettings(ini, rec);
    EXPECT_EQ(s.commandPort, 3006);
    EXPECT_EQ(s.ftpPort, 21);  // out of range: the default
    EXPECT_EQ(s.ftpUser, QStringLiteral("bridge"));
    EXPECT_EQ(s.ftpPassword, QStringLiteral("s3cret"));
    // The blank after the comma in the list is not part of the second address.
    EXPECT_EQ(s.allowedPeers(), (QStringList{QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3")}));
    EXPECT_EQ(s.secondFtpPort(), 2121);
    // The ini text sets no command port for the second station, so it follows the changed local
    // one, 3006, and not the default 2006.
    EXPECT_EQ(s.secondCommandPort(), 3006);
    EXPECT_EQ(s.routeProgram, QStringLiteral("../Route/route"));
    // No second station and no peers: nobody may connect.
    rec.transfer_ip[0] = '\0';
    EXPECT_TRUE(LoadStationLinkSettings(platform::IniFile(), rec).allowedPeers().isEmpty());
}

namespace {
class CountingMarks final : public IRouteMarks {
public:
    // As the record database does: a route is marked once; marked again,
    // nothing changes.
    bool MarkRouteReceived(int routeId) override
    {
        // The unknown ids are tested first, so such an id never enters the received set. The
        // insert both tests and records: it succeeds the first time an id comes and fails on a
        // repeat.
        if (unknown.count(routeId) || !received.insert(routeId).second) return false;
        marked.push_back(routeId);
        return true;
    }
    std::vector<int> marked;
    std::set<int> unknown;   // ids of no stored route
    std::set<int> received;  // marked already
};
}  // namespace

// The command server against connections that send nothing: each is dropped
// when its time runs out, and while eight of them are open the other
// station's connection still gets through.
TEST(StationLink, SilentConnectionsNeverLockThePeerOut)
{
    QTemporaryDir dir;
    CountingMarks marks;
    StationLinkSettings s = localSettings();
    s.commandTimeoutMs = 300;
    {
        // Both stations of this test use the same ports, so the first must be destroyed at the end
        // of this block before the second can listen.
        StationLink station(s, dir.path(), StationLinkHosts{nullptr, nullptr, &marks, nullptr, nullptr});
        ASSERT_TRUE(station.Start());
        Commander silent(station.commandPort());
        EXPECT_TRUE(silent.closedSoon(2000));
        EXPECT_EQ(station.commandClientCount(), 0);
    }
    s.commandTimeoutMs = 20000;  // long enough that only the eviction can help
    StationLink station(s, dir.path(), StationLinkHosts{nullptr, nullptr, &marks, nullptr, nullptr});
    station.setRouteReplication(true);
    ASSERT_TRUE(station.Start());
    std::vector<std::unique_ptr<Commander>> silent;
    for (int i = 0; i < kMaxCommandClients; ++i) silent.push_back(std::make_unique<Commander>(station.commandPort()));
    // All places have to be taken on the server's side before the peer connects, otherwise it
    // would simply get a free one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.commandClientCount() == kMaxCommandClients; }, 5000));
    Commander peer(station.commandPort());
    peer.send("$PQVRZ,8,42\r\n");
    // The 3 s allowed here are far below the 20 s time-out, so a place can only have come free by
    // dropping a silent connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !marks.marked.empty(); }, 3000));
    EXPECT_EQ(marks.marked, std::vector<int>{42});
    EXPECT_EQ(peer.s.state(), QAbstractSocket::ConnectedState);
    EXPECT_LE(station.commandClientCount(), kMaxCommandClients);
}

// Route marks that name no route, or repeat one the connection marked
// already, hold no place of the command server: eight connections sending
// them again and again never lock the other station out, and a connection
// that only repeats its mark is dropped when its time runs out.
TEST(StationLink, RouteMarksNamingNoRouteOrRepeatingHoldNoPlace)
{
    QTemporaryDir dir;
    CountingMarks marks;
    marks.unknown = {999};
    StationLinkSettings s = localSettings();
    s.commandTimeoutMs = 20000;  // long enough that only the eviction can help
    StationLink station(s, dir.path(), StationLinkHosts{nullptr, nullptr, &marks, nullptr, nullptr});
    station.setRouteReplication(true);
    ASSERT_TRUE(station.Start());
    std::vector<std::unique_ptr<Commander>> noisy;
    for (int i = 0; i < kMaxCommandClients; ++i) noisy.push_back(std::make_unique<Commander>(station.commandPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.commandClientCount() == kMaxCommandClients; }, 5000));
    // Several rounds, because a single mark without effect might still count as activity; after
    // them the connections must be as easy to displace as silent ones.
    for (int round = 0; round < 3; ++round) {
        for (auto& c : noisy) c->send("$PQVRZ,8,999\r\n");
        QTest::qWait(100);
    }
    EXPECT_TRUE(marks.marked.empty());
    Commander peer(station.commandPort());
    peer.send("$PQVRZ,8,42\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !marks.marked.empty(); }, 3000));
    EXPECT_EQ(marks.marked, std::vector<int>{42});
    EXPECT_EQ(peer.s.state(), QAbstractSocket::ConnectedState);
    EXPECT_LE(station.commandClientCount(), kMaxCommandClients);

    // The same mark again and again does not put the time-out off.
    StationLinkSettings quick = localSettings();
    quick.commandTimeoutMs = 1000;
    StationLink other(quick, dir.path(), StationLinkHosts{nullptr, nullptr, &marks, nullptr, nullptr});
    other.setRouteReplication(true);
    ASSERT_TRUE(other.Start());
    Commander repeating(other.commandPort());
    QElapsedTimer t;
    t.start();
    // A mark goes out about each 150 ms against a time-out of 1000 ms. If repeats renewed the
    // time, the connection would outlive the 5 s limit and the check below would fail.
    while (repeating.s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
        repeating.send("$PQVRZ,8,43\r\n");
        QTest::qWait(150);
    }
    EXPECT_EQ(repeating.s.state(), QAbstractSocket::UnconnectedState) << "still open after " << t.elapsed() << " ms";
    EXPECT_EQ(std::count(marks.marked.begin(), marks.marked.end(), 43), 1);

    // Marks rotating over more than 500 routes: each route is marked once,
    // and the rounds after the first put the time-out off no more.
    Commander rotating(other.commandPort());
    QByteArray round;
    // Builds 20 more marks than kMaxPendingMarks, so the ids cannot all fit in a list of that
    // length. They start at 1000 to stay clear of 42, 43 and 999, which share the same marks
    // object.
    for (int id = 1000; id < 1000 + kMaxPendingMarks + 20; ++id) round += "$PQVRZ,8," + QByteArray::number(id) + "\r\n";
    t.restart();
    while (rotating.s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
        rotating.send(round);
        QTest::qWait(150);
    }
    EXPECT_EQ(rotating.s.state(), QAbstractSocket::UnconnectedState) << "still open after " << t.elapsed() << " ms";
    // Counting exactly this many shows that no route was dropped at the limit and none was marked
    // a second time in later rounds.
    EXPECT_EQ(std::count_if(marks.marked.begin(), marks.marked.end(), [](int id) { return id >= 1000; }),
              kMaxPendingMarks + 20);
}

// With no second station and no peers nobody may connect: nothing listens.
TEST(StationLink, NoPeerNoListeningPort)
{
    QTemporaryDir dir;
    StationLinkSettings s = localSettings();
    s.peers.clear();
    s.secondStation.clear();
    StationLink station(s, dir.path(), {});
    EXPECT_FALSE(station.Start());
    EXPECT_FALSE(station.listening());
    EXPECT_EQ(station.commandPort(), 0);
    EXPECT_EQ(station.ftpPort(), 0);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, s.commandPort);
    EXPECT_FALSE(probe.waitForConnected(1000));
}
