// A route across the demo harbour in the running program: stored in the
// record database, picked and activated, checked against the demo chart (the
// leg across the wreck gets its mark), monitored while the ship steers off
// and back onto the track (the off-track alarm rises past the lane and
// clears inside it), switched at the waypoint with its alarm, and the output
// sentences name the new waypoint.  Also: a route that cannot be read leaves
// the slot as it was, and a second route's check waits for the first.
#include "bridge/support/program_rig.h"

#include "bridge/routes/route_runtime.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "platform/serial_port.h"
#include "records/object_database.h"
#include "routes/route_rules.h"
#include "routes/route_store.h"
#include "sensors/output_sentences.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

#include <algorithm>

using namespace bridge;
using bridge_test::ProgramRig;

namespace {

[[maybe_unused]] const bool appMadeForRouteEndToEndTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "route_end_to_end_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

const char* kIni = "[MenuSetup]\nchartset_1=1\nalarm_wp=1\n[ShipData]\nmmsi=257999001\n";

constexpr std::int32_t kRouteId = 2101;
// From deep water north-east, one leg east across the wreck of the
// Sandpiper (8.5 m in 10-20 m water), then north.
constexpr double kPoints[][2] = {
    {47.6450, -122.4180}, {47.6560, -122.4115}, {47.6560, -122.4055}, {47.6680, -122.4100}};

std::int32_t tenThousandths(double deg) { return std::int32_t(std::lround(deg * 600000.0)); }

// Stores the demo route (lane 0.03 NM, no turn arcs) with its header.
void storeRoute(records::ObjectDatabase& db, std::int32_t id, const char* name)
{
    routes::RouteSet set;
    routes::R_typ& r = set.Route1;
    r.Id = id;
    r.setName(name);
    r.DefLane100 = 3;
    r.DefSpeed10 = 80;
    r.DefTurn100 = 0;
    r.Count = 4;
    for (int i = 0; i < 4; ++i) r.Wp[std::size_t(i)].Pos = core::geoPointFromDegrees(kPoints[i][0], kPoints[i][1]);
    routes::recomputeLegs(r);
    records::DbObjectHeader h{};
    h.kind = records::KindRoute;
    h.id = id;
    h.subtype = 2;
    h.startLat = tenThousandths(kPoints[0][0]) + (id - kRouteId);  // start positions are unique
    h.startLon = tenThousandths(kPoints[0][1]);
    h.count = 4;
    h.length = 20;
    records::setHeaderName(h, name);
    ASSERT_EQ(db.headers().add(records::toBytes(h)), records::IsamOk);
    routes::RouteRecordStore store(db, set);
    ASSERT_TRUE(store.storeAllPoints(r));
}

bool standing(MainProgram& p, alarms::AlarmCode c)
{
    const auto& e = p.alarmManager().entries();
    return std::any_of(e.begin(), e.end(), [&](const alarms::TAlarm& a) { return a.code == c && a.active; });
}

int raised(MainProgram& p, alarms::AlarmCode c)
{
    const auto& e = p.alarmManager().entries();
    return int(std::count_if(e.begin(), e.end(), [&](const alarms::TAlarm& a) { return a.code == c; }));
}

class RouteEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        p = rig.startOnDemo(kIni, error);
        ASSERT_TRUE(p) << error;
        ASSERT_TRUE(p->database());
        // The safety contour the route is checked against.
        ASSERT_TRUE(p->mainView());
        ASSERT_EQ(p->mainView()->SetDisplayParameter(1, 10), chartengine::S_OK);
        ASSERT_EQ(p->mainView()->SetDisplayParameter(7, 10), chartengine::S_OK);
        // No track-control autopilot on the demo.
        ASSERT_FALSE(p->routes().trackControlFeature());
    }

    // One own-ship pass at a position.
    void shipAt(const core::GeoPoint& pos, double course, double sog = 8)
    {
        sensors::OwnShip& own = p->nmea().own;
        own.OwnLat = core::nrm2deg(pos.lat);
        own.OwnLon = core::nrm2deg(pos.lon);
        own.OwnCog = float(course);
        own.OwnSog = float(sog);
        own.FixQuality = 1;
        p->nmea().NewSensorData = true;
        p->requests().OwnShipPassCountdown = 0;
        p->scheduler().fire(Tick::Ms100);
    }

    // A point `along` NM along leg k from its start and `off` NM to starboard.
    core::GeoPoint onLeg(int k, double along, double off = 0)
    {
        const routes::R_typ& r = p->routes().route1();
        const double course = r.Wp[std::size_t(k)].LegCourse;
        const core::GeoPoint a = core::DirPosComputation(r.Wp[std::size_t(k)].Pos, core::deg2rad(course), along);
        if (off == 0) return a;
        return core::DirPosComputation(a, core::deg2rad(course + (off > 0 ? 90.0 : 270.0)), std::fabs(off));
    }

    ProgramRig rig;
    MainProgram* p = nullptr;
};

}  // namespace

TEST_F(RouteEndToEnd, PickedRouteIsCheckedMonitoredAndNamedInTheOutput)
{
    storeRoute(*p->database(), kRouteId, "Wreck passage");
    storeRoute(*p->database(), kRouteId + 1, "Other route");
    RouteRuntime& routes = p->routes();
    shipAt(core::geoPointFromDegrees(kPoints[0][0], kPoints[0][1]), 21);

    // Picked by name in the picker, activated at the next tick after "Yes".
    ASSERT_TRUE(routes.openRoutePicker());
    const auto& entries = routes.picker()->entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.id == kRouteId; });
    ASSERT_NE(it, entries.end());
    rig.boxes.answers = {BoxAnswer::Yes};
    const routes::PickerOutcome outcome = routes.choosePickedRoute(int(it - entries.begin()), false);
    EXPECT_TRUE(outcome.wpPanelDirty);
    ASSERT_EQ(routes.route1().Count, 4);
    EXPECT_EQ(routes.route1().name(), "Wreck passage");
    p->scheduler().fire(Tick::Ms100);
    EXPECT_FALSE(routes.monitoring());  // asked; the answer comes from the event loop
    ASSERT_TRUE(ProgramRig::waitFor([&] { return routes.monitoring(); }));
    EXPECT_EQ(routes.route1().State, routes::RouteLoaded);
    EXPECT_EQ(routes.monitor().ActiveWp, 1);

    // The primary route list is written on activation.
    QFile list(rig.root() + QStringLiteral("/Data/PrimaryRoute.lst"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray text = list.readAll();
    EXPECT_TRUE(text.startsWith("$PQVRR,0,0,Wreck passage\n")) << text.constData();
    EXPECT_EQ(text.count("$PQVRP,9,"), 4);

    // The route check runs on the main view: the leg across the wreck (from
    // waypoint 2) gets its mark, the other legs stay clean.
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] {
            p->scheduler().fire(Tick::Ms100);
            return routes.checkStatus(1).reported;
        },
        20000));
    const RouteCheckStatus& check = routes.checkStatus(1);
    EXPECT_FALSE(check.incomplete);
    EXPECT_NE(routes.route1().Wp[1].CheckMarks & (routes::CheckFirstLeg | routes::CheckSecondLeg), 0);
    EXPECT_EQ(routes.route1().Wp[0].CheckMarks, 0);
    EXPECT_EQ(routes.route1().Wp[2].CheckMarks, 0);
    EXPECT_EQ(routes.route1().Wp[3].CheckMarks, 0);
    EXPECT_TRUE(routes.checkPanelText().isEmpty());

    // Along the first leg: the first passes are quiet.
    const double leg0 = routes.route1().Wp[0].LegCourse;
    for (int i = 1; i <= 6; ++i) shipAt(onLeg(0, 0.02 * i), leg0);
    EXPECT_FALSE(standing(*p, alarms::code::Offtrack));
    EXPECT_EQ(routes.monitor().ActiveWp, 1);
    // Past the lane (0.03 NM to starboard, raised above 0.0306 NM) the alarm rises...
    shipAt(onLeg(0, 0.15, 0.029), leg0);
    EXPECT_FALSE(standing(*p, alarms::code::Offtrack));
    shipAt(onLeg(0, 0.16, 0.035), leg0);
    EXPECT_TRUE(standing(*p, alarms::code::Offtrack));
    // ...stays up in the band between the limits and clears inside the lower one (0.0294 NM).
    shipAt(onLeg(0, 0.17, 0.030), leg0);
    EXPECT_TRUE(standing(*p, alarms::code::Offtrack));
    shipAt(onLeg(0, 0.18, 0.025), leg0);
    EXPECT_FALSE(standing(*p, alarms::code::Offtrack));

    // On to the second waypoint: the switch raises the waypoint alarm.
    const int before = raised(*p, alarms::code::WpAlarm);
    const double length0 = routes.route1().Wp[0].LegLength;
    for (double d = 0.2; d < length0 + 0.05 && routes.monitor().ActiveWp == 1; d += 0.02) shipAt(onLeg(0, d), leg0);
    ASSERT_EQ(routes.monitor().ActiveWp, 2);
    EXPECT_GT(raised(*p, alarms::code::WpAlarm), before);
    shipAt(onLeg(1, 0.02), routes.route1().Wp[1].LegCourse);

    // The output sentences name the new waypoint (number 3, coming from 2).
    core::SetupRec rec = core::ClearedSetupRec();
    rec.port_alarm = 255;
    sensors::ComPortTable ports(rec);
    platform::FakeSerialPort* port = nullptr;
    ports.setPortFactory([&](int) {
        auto fake = std::make_unique<platform::FakeSerialPort>();
        port = fake.get();
        return fake;
    });
    ports.StartComOut([] {});
    ASSERT_TRUE(ports.OpenComPort(0));
    ports.PortOpenFlags[0] = 1;
    sensors::OutputComposer composer(ports, nullptr);
    sensors::OutputInputs in;
    in.startupDone = true;
    in.fixQuality = 1;
    in.fixPosText = "4739.360,N,12224.690,W";
    in.outputMask[0] = sensors::MaskRmb | sensors::MaskApb;
    routes.fillOutput(in);
    composer.Publish(in);
    composer.ComposeAndSendOutput();
    ASSERT_TRUE(port);
    const std::string out = port->written();
    EXPECT_NE(out.find("$GPRMB,A,"), std::string::npos) << out;
    EXPECT_NE(out.find(",2,3,4739.360,N,12224.330,W,"), std::string::npos) << out;
    EXPECT_NE(out.find(",T,3,"), std::string::npos) << out;  // APB: destination 3

    // Stopping asks; "Yes" ends monitoring.
    rig.boxes.answers = {BoxAnswer::Yes};
    auto stopped = std::make_shared<std::optional<bool>>();
    routes.stopRoute([stopped](bool s) { *stopped = s; });
    EXPECT_FALSE(stopped->has_value());  // answered from the event loop
    EXPECT_TRUE(routes.monitoring());
    ASSERT_TRUE(ProgramRig::waitFor([&] { return stopped->has_value(); }));
    EXPECT_EQ(*stopped, std::optional<bool>(true));
    EXPECT_FALSE(routes.monitoring());
    EXPECT_EQ(routes.route1().Id, 0);
}

TEST_F(RouteEndToEnd, UnreadableRouteLeavesTheSlotAndChecksWaitForEachOther)
{
    storeRoute(*p->database(), kRouteId, "Wreck passage");
    storeRoute(*p->database(), kRouteId + 1, "Second");
    RouteRuntime& routes = p->routes();
    ASSERT_TRUE(routes.loadRoute(1, kRouteId));
    const routes::WP_typ second = routes.route1().Wp[1];

    // No stored points: false, the slot keeps its route.
    EXPECT_FALSE(routes.loadRoute(1, 9999));
    EXPECT_EQ(routes.route1().Id, kRouteId);
    EXPECT_EQ(routes.route1().Count, 4);
    EXPECT_EQ(routes.route1().Wp[1].Pos, second.Pos);

    // Route 2's check waits while route 1's runs, and runs once it reported.
    ASSERT_TRUE(routes.loadRoute(2, kRouteId + 1));
    routes.route1().RecheckPending = 0;
    routes.route2().RecheckPending = 0;
    ASSERT_TRUE(routes.CheckRoute(1));
    EXPECT_EQ(routes.checkPanelText(), QStringLiteral("Checking route 1"));
    EXPECT_FALSE(routes.CheckRoute(2));
    EXPECT_EQ(routes.route2().CheckCountdown, -1);
    EXPECT_EQ(routes.checkPanelText(), QStringLiteral("Checking route 1"));
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] {
            p->scheduler().fire(Tick::Ms100);
            return routes.checkStatus(2).reported;
        },
        20000));
    EXPECT_TRUE(routes.checkStatus(1).reported);
    EXPECT_NE(routes.route2().Wp[1].CheckMarks, 0);
    // The marks are stored with the route's points.
    records::DbPoint probe{};
    probe.objectId = kRouteId + 1;
    probe.number = 2;
    records::Bytes rec;
    ASSERT_EQ(p->database()->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec),
              records::IsamOk);
    EXPECT_EQ(records::getU16(records::fromBytes<records::DbPoint>(rec), routes::route_point::kCheckMarks),
              routes.route2().Wp[1].CheckMarks);
}

TEST_F(RouteEndToEnd, CheckCompletionLeavesTheRouteInWorkAsItWas)
{
    storeRoute(*p->database(), kRouteId, "Wreck passage");
    storeRoute(*p->database(), kRouteId + 1, "Second");
    RouteRuntime& routes = p->routes();
    ASSERT_TRUE(routes.loadRoute(1, kRouteId));
    ASSERT_TRUE(routes.loadRoute(2, kRouteId + 1));
    routes.route1().RecheckPending = 0;
    routes.route2().RecheckPending = 0;
    // The mariner works on route 2.
    routes.set().SelectRoute2();
    const routes::R_typ before = routes.route2();

    // While a result is completed its route is the current one; a window
    // that shows the results may select another route meanwhile.
    std::vector<std::pair<int, bool>> seen;
    QObject::connect(&routes, &RouteRuntime::routeCheckFinished, [&](int which, int, bool) {
        seen.emplace_back(which, &routes.current() == (which == 1 ? &routes.route1() : &routes.route2()));
        routes.set().SelectRoute1();
    });
    ASSERT_TRUE(routes.CheckRoute(1));
    EXPECT_FALSE(routes.CheckRoute(2));  // waits for route 1
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] {
            p->scheduler().fire(Tick::Ms100);
            return routes.checkStatus(2).reported;
        },
        20000));
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));

    // Route 2 is the current route again, the same slot with the same route.
    EXPECT_TRUE(routes.set().CurRouteIsSecond());
    EXPECT_EQ(&routes.current(), &routes.route2());
    EXPECT_EQ(routes.current().Id, before.Id);
    EXPECT_EQ(routes.current().Count, before.Count);
    EXPECT_EQ(routes.current().name(), before.name());
    for (int i = 0; i < before.Count; ++i)
        EXPECT_EQ(routes.current().Wp[std::size_t(i)].Pos, before.Wp[std::size_t(i)].Pos);
    EXPECT_EQ(routes.route1().Id, kRouteId);
}

TEST_F(RouteEndToEnd, RouteNamedAtStartIsStoredOnceAndMonitored)
{
    RouteRuntime& routes = p->routes();
    // Texts that name no route, or positions that cannot be read, are refused.
    for (const char* bad : {"", "=47.6,-122.4;47.7,-122.4", "Approach=47.6,-122.4", "Approach=47.6;47.7,-122.4",
                            "Approach=95,-122.4;47.7,-122.4"})
        EXPECT_FALSE(routes.monitorAtStartup(QString::fromLatin1(bad))) << bad;
    ASSERT_TRUE(
        routes.monitorAtStartup(QStringLiteral("Approach=47.6450,-122.4180;47.6560,-122.4115;47.6560,-122.4055")));
    p->scheduler().fire(Tick::Ms100);  // stored, loaded
    p->scheduler().fire(Tick::Ms100);  // activated without a question
    ASSERT_TRUE(routes.monitoring());
    EXPECT_TRUE(rig.boxes.shown.empty());
    const std::int32_t id = routes.route1().Id;
    EXPECT_NE(id, 0);
    EXPECT_EQ(routes.route1().Count, 3);
    EXPECT_EQ(routes.route1().name(), "Approach");
    // A second start finds the stored route instead of storing another.
    EXPECT_EQ(routes.findStoredRoute(QStringLiteral("Approach")), id);
    ASSERT_TRUE(routes.monitorAtStartup(QStringLiteral("Approach=47.0,-122.0;47.1,-122.0")));
    p->scheduler().fire(Tick::Ms100);
    EXPECT_EQ(routes.route1().Id, id);
    EXPECT_EQ(routes.picker() ? int(routes::PickerEntries(*p->database(), records::KindRoute).size()) : 0, 1);
}

// A second route chosen while "make this the route in use?" stands for the
// first: no box is stacked on the standing one, its "Yes" does not start the
// route that took the first one's place, and the second route is asked
// about in its turn.
TEST_F(RouteEndToEnd, TheActivationAnswerActsOnTheRouteItWasAskedAboutAndTheNextIsAskedInItsTurn)
{
    storeRoute(*p->database(), kRouteId, "Wreck passage");
    storeRoute(*p->database(), kRouteId + 1, "Second");
    RouteRuntime& routes = p->routes();
    shipAt(core::geoPointFromDegrees(kPoints[0][0], kPoints[0][1]), 21);
    rig.boxes.holdAnswers = true;
    const auto choose = [&](std::int32_t id) {
        ASSERT_TRUE(routes.openRoutePicker());
        const auto& entries = routes.picker()->entries();
        const auto it = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.id == id; });
        ASSERT_NE(it, entries.end());
        routes.choosePickedRoute(int(it - entries.begin()), false);
        p->scheduler().fire(Tick::Ms100);
    };
    choose(kRouteId);
    ASSERT_EQ(rig.boxes.pendingCount(), 1u);
    choose(kRouteId + 1);
    EXPECT_EQ(rig.boxes.pendingCount(), 1u);  // one question stands
    ASSERT_EQ(routes.route1().Id, kRouteId + 1);

    rig.boxes.answerNext(BoxAnswer::Yes);
    p->scheduler().fire(Tick::Ms100);
    EXPECT_FALSE(routes.monitoring()) << "the answer about the first route started the second";
    ASSERT_EQ(rig.boxes.pendingCount(), 1u) << "the second route is not asked about";
    rig.boxes.answerNext(BoxAnswer::Yes);
    p->scheduler().fire(Tick::Ms100);
    EXPECT_TRUE(routes.monitoring());
    EXPECT_EQ(routes.route1().Id, kRouteId + 1);
    EXPECT_EQ(rig.boxes.pendingCount(), 0u);
}
