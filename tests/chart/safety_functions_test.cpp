// The chart's safety functions on real charts: the anti-grounding
// look-ahead and the route check of a view attached to a chart set holding
// US5WA22M and the demo cell, the alarm manager fed with the look-ahead's
// lists, and the highlights drawn over a scene.
#include "chart/map_manager.h"
#include "chart/route_check.h"

#include "alarms/alarm_manager.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/geometry_ops.h"
#include "chartengine/s57_import.h"

#include "chart/support/chart_workspace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <map>

using namespace chart;

namespace {

// One chart set "Harbour" with US5WA22M and the demo cell, a manager and a
// view attached to it.
class SafetyFunctions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Queued owner calls and the scene's texts need the application.
        static int argc = 1;
        static char name[] = "safety_functions_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QGuiApplication(argc, argv);
        workspace_ = new chart_test::ChartWorkspace("Harbour");
        ASSERT_EQ(workspace_->importCells("Harbour", {chart_test::referenceCell(), workspace_->demoCell}), "");
        engine_ = new EngineServices(workspace_->registry, workspace_->folder);
        manager_ = new MapManager(*engine_);
        ASSERT_EQ(manager_->Init(""), 1);
    }
    static void TearDownTestSuite()
    {
        delete manager_;
        delete engine_;
        delete workspace_;
        delete app_;
        app_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(manager_);
        // The owner is there before the view's draw thread, which logs to it.
        view_.OwnerCallback = [this](std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t,
                                     const std::string&) {
            if (code == 4 || code == 5) calls_.push_back({code, a, b});
            return 0;
        };
        ASSERT_EQ(view_.Init(7), 1);
        ASSERT_EQ(manager_->AddView(&view_, nullptr), 1);
        view_.SetClientSize(QSize(900, 700));
    }
    void TearDown() override
    {
        manager_->RemoveView(view_.ViewId);
        view_.UnInit();
    }

    void setContours(double contour, double safetyDepth)
    {
        ASSERT_EQ(view_.SetDisplayParameter(1, contour), S_OK);
        ASSERT_EQ(view_.SetDisplayParameter(7, safetyDepth), S_OK);
    }

    // Waits (dispatching the queued owner calls) for the n-th report of a code.
    bool waitFor(std::int32_t code, int n = 1)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.code == code; }) >= n)
                return true;
        }
        return false;
    }

    // One look-ahead pass from a position on a course at a speed with the
    // sector half-angle; the lists it reported.
    void lookAhead(double lat, double lon, double course, double speed, double seconds, double halfAngle,
                   std::vector<TDangerObject>& dangers, std::vector<TDangerObject>& areas)
    {
        ASSERT_EQ(view_.SetLookAhead(10, static_cast<std::int32_t>(seconds), halfAngle, 0, 1.0, 0), S_OK);
        const GeoPoint p = core::geoPointFromDegrees(lat, lon);
        ASSERT_EQ(view_.SetOwnShip(p.lon, p.lat, course, speed, 0), S_OK);
        const int before = static_cast<int>(calls_.size());
        ASSERT_EQ(view_.StartLookAhead(50), S_OK);
        ASSERT_TRUE(waitFor(
            4, 1 + std::count_if(calls_.begin(), calls_.begin() + before, [](const Call& c) { return c.code == 4; })));
        ASSERT_EQ(view_.GetDangerLists(&dangers, &areas), S_OK);
    }

    GeoObjectPtr objectOf(const TDangerObject& d) const
    {
        for (const auto& db : view_.databases()) {
            GeoObjectPtr o;
            if (db.name == d.DatabaseName && db.database->object(d.ObjectId, o) == S_OK) return o;
        }
        return nullptr;
    }

    struct Call {
        std::int32_t code, a, b;
    };
    std::vector<Call> calls_;
    MapView view_;

    static QGuiApplication* app_;
    static chart_test::ChartWorkspace* workspace_;
    static EngineServices* engine_;
    static MapManager* manager_;
};

QGuiApplication* SafetyFunctions::app_ = nullptr;
chart_test::ChartWorkspace* SafetyFunctions::workspace_ = nullptr;
EngineServices* SafetyFunctions::engine_ = nullptr;
MapManager* SafetyFunctions::manager_ = nullptr;

std::map<std::int32_t, int> classes(const std::vector<TDangerObject>& list)
{
    std::map<std::int32_t, int> n;
    for (const auto& d : list) ++n[d.ClassCode];
    return n;
}

// The alarm model's record of a danger.
std::vector<alarms::TDangerObject> forAlarms(const std::vector<TDangerObject>& list)
{
    std::vector<alarms::TDangerObject> out;
    for (const auto& d : list) {
        alarms::TDangerObject a;
        a.ObjectId = d.ObjectId.bytes;
        a.DatabaseName = d.DatabaseName;
        a.ClassCode = d.ClassCode;
        a.IsDanger = d.IsDanger;
        a.IsArea = d.IsArea;
        a.DepthText = d.DepthText;
        a.Reason = d.Reason;
        out.push_back(a);
    }
    return out;
}

bool alarmRaised(const alarms::AlarmManager& m, alarms::AlarmCode code)
{
    return std::any_of(m.entries().begin(), m.entries().end(),
                       [&](const alarms::TAlarm& a) { return a.code == code && a.active; });
}

}  // namespace

// From deep water in Commencement Bay towards the drying flats: depth areas,
// soundings and obstructions in the sector, all of them inside it; the
// alarm manager raises the anti-grounding alarm and clears it again when a
// look-ahead in deep water finds nothing.
TEST_F(SafetyFunctions, LookAheadIntoTheShoalsRaisesTheDangerAndDeepWaterClearsIt)
{
    setContours(5.4, 5.4);
    std::vector<TDangerObject> dangers, areas;
    // 12 kn for 600 s: 2 NM.
    lookAhead(47.2876, -122.4503, 90.0, 12.0, 600.0, 10.0, dangers, areas);
    const auto n = classes(dangers);
    EXPECT_GT(n.count(42), 0u) << "depth areas";
    EXPECT_GT(n.count(129), 0u) << "soundings";
    EXPECT_GT(n.count(86), 0u) << "obstructions";
    const auto area = view_.GetCheckArea();
    ASSERT_EQ(area.size(), 5u);
    for (const auto& d : dangers) {
        EXPECT_EQ(d.IsDanger, 1);
        EXPECT_EQ(d.LegId, -1);
        const auto o = objectOf(d);
        ASSERT_TRUE(o) << d.ObjectId.guidText();
        EXPECT_TRUE(chartengine::geo::geometryIntersectsPolygon(o->geometry(), area)) << d.ObjectId.guidText();
    }
    for (const auto& a : areas) EXPECT_NE(a.ClassCode, kCheckImpossibleClass) << a.Reason;
    EXPECT_EQ(view_.DangerObjects().size(), dangers.size());

    alarms::AlarmManager alarmManager([] { return 46000.0; }, nullptr);
    auto ad = forAlarms(dangers), aa = forAlarms(areas);
    alarmManager.CheckDangers(&ad, &aa, true);
    EXPECT_TRUE(alarmRaised(alarmManager, alarms::code::Antigrounding));

    // Deep water: a short sector well inside the 9.1 m area.
    lookAhead(47.2876, -122.4513, 270.0, 3.0, 60.0, 5.0, dangers, areas);
    EXPECT_TRUE(dangers.empty()) << dangers.size() << " first class " << dangers.front().ClassCode;
    ad = forAlarms(dangers);
    aa = forAlarms(areas);
    alarmManager.CheckDangers(&ad, &aa, true);
    EXPECT_FALSE(alarmRaised(alarmManager, alarms::code::Antigrounding));
    EXPECT_FALSE(alarmRaised(alarmManager, alarms::code::PossibleDanger));
}

// The dredged basin of the demo harbour (dredged to 6 m): with a safety
// contour of 10 m it is a danger and raises the anti-grounding alarm; with
// 5 m it stays a caution.
TEST_F(SafetyFunctions, DredgedBasinShallowerThanTheContourIsADanger)
{
    alarms::AlarmManager alarmManager([] { return 46000.0; }, nullptr);
    for (double contour : {10.0, 5.0}) {
        setContours(contour, contour);
        std::vector<TDangerObject> dangers, areas;
        // From the 5-10 m area east into the basin (47.663 N, west of -122.384).
        lookAhead(47.6630 + contour * 1e-6, -122.3975, 90.0, 6.0, 180.0, 5.0, dangers, areas);
        const bool inDangers = classes(dangers).count(46) > 0, inAreas = classes(areas).count(46) > 0;
        EXPECT_EQ(inDangers, contour > 6.0) << contour;
        EXPECT_EQ(inAreas, contour <= 6.0) << contour;
        if (contour > 6.0) {
            // Only the dredged area and what lies in it: the basin alone
            // raises the alarm.
            std::vector<TDangerObject> basin;
            for (const auto& d : dangers)
                if (d.ClassCode == 46) basin.push_back(d);
            auto ad = forAlarms(basin), aa = forAlarms({});
            alarmManager.CheckDangers(&ad, &aa, true);
            EXPECT_TRUE(alarmRaised(alarmManager, alarms::code::Antigrounding));
        }
    }
}

// Far from every chart the look-ahead reports "check impossible, no chart",
// and a sector too large for the engine "area too large": never clear.
TEST_F(SafetyFunctions, LookAheadThatCannotCheckSaysSo)
{
    setContours(10, 10);
    std::vector<TDangerObject> dangers, areas;
    lookAhead(10.0, 10.0, 0.0, 10.0, 360.0, 10.0, dangers, areas);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].ClassCode, kCheckImpossibleClass);
    EXPECT_EQ(areas[0].Reason, kReasonNoChart);
    EXPECT_TRUE(dangers.empty());

    lookAhead(47.30, -122.45, 0.0, 30.0, 1800.0, 80.0, dangers, areas);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].ClassCode, kCheckImpossibleClass);
    EXPECT_EQ(areas[0].Reason, kReasonAreaTooLarge);

    // Running off the west edge of the demo cell: the part beyond it is not
    // checked, and says so.
    lookAhead(47.6650, -122.4350, 270.0, 10.0, 360.0, 10.0, dangers, areas);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].ClassCode, kCheckImpossibleClass);
    EXPECT_EQ(areas[0].Reason, kReasonPartlyNoChart);

    // The alarm manager: no anti-grounding alarm, but a caution that the
    // look-ahead is not checking.
    alarms::AlarmManager alarmManager([] { return 46000.0; }, nullptr);
    auto ad = forAlarms(dangers), aa = forAlarms(areas);
    alarmManager.CheckDangers(&ad, &aa, true);
    EXPECT_FALSE(alarmRaised(alarmManager, alarms::code::Antigrounding));
    EXPECT_TRUE(alarmRaised(alarmManager, alarms::code::Caution));
}

// Slowing below the least speed: one clearing report with empty lists and
// no check area; the lists are taken once; settings clamp and refuse.
TEST_F(SafetyFunctions, SlowingDownClearsAndSettingsAreChecked)
{
    setContours(5.4, 5.4);
    std::vector<TDangerObject> dangers, areas;
    lookAhead(47.2876, -122.4503, 90.0, 12.0, 600.0, 10.0, dangers, areas);
    ASSERT_FALSE(dangers.empty());
    // Taken: the view keeps empty lists.
    std::vector<TDangerObject> again, againAreas;
    ASSERT_EQ(view_.GetDangerLists(&again, &againAreas), S_OK);
    EXPECT_TRUE(again.empty() && againAreas.empty());
    EXPECT_EQ(view_.GetDangerLists(nullptr, &againAreas), E_FAIL);

    const int reports =
        static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.code == 4; }));
    const GeoPoint p = core::geoPointFromDegrees(47.2877, -122.4503);
    ASSERT_EQ(view_.SetOwnShip(p.lon, p.lat, 90.0, 0.5, 0), S_OK);
    ASSERT_TRUE(waitFor(4, reports + 1));
    EXPECT_EQ(calls_.back().a, 0);
    EXPECT_EQ(calls_.back().b, 0);
    EXPECT_TRUE(view_.GetCheckArea().empty());
    EXPECT_TRUE(view_.DangerObjects().empty());

    EXPECT_EQ(view_.SetLookAhead(10, 360, 10.0, 75, 1.0, 0), S_OK);
    EXPECT_EQ(view_.KeepSeconds, 60);
    EXPECT_EQ(view_.SetLookAhead(10, 360, 10.0, -5, 1.0, 0), S_OK);
    EXPECT_EQ(view_.KeepSeconds, 0);
    EXPECT_EQ(view_.SetLookAhead(10, 360, 400.0, 0, 1.0, 0), E_INVALIDARG);
    EXPECT_EQ(view_.LookAheadWorker.LookAheadTime.load(), 360.0);
    // The check area handed between views: an empty one changes nothing.
    MapView other;
    ASSERT_EQ(other.Init(8), 1);
    const std::vector<GeoPoint> sector = {p, core::geoPointFromDegrees(47.30, -122.40),
                                          core::geoPointFromDegrees(47.28, -122.40), p};
    other.SetCheckArea(sector);
    other.SetCheckArea({});
    EXPECT_EQ(other.GetCheckArea(), sector);
}

namespace {

// The demo route: from deep water north-east, one leg east across the wreck
// of the Sandpiper (8.5 m in 10-20 m water), then north.
std::vector<RouteCheckWaypoint> demoRoute()
{
    const double points[][2] = {{47.6450, -122.4180}, {47.6560, -122.4115}, {47.6560, -122.4055}, {47.6680, -122.4100}};
    std::vector<RouteCheckWaypoint> route;
    for (const auto& p : points) {
        RouteCheckWaypoint w;
        w.position = w.turnStart = w.turnEnd = w.turnCentre = core::geoPointFromDegrees(p[0], p[1]);
        w.laneNm = 0.03;
        route.push_back(w);
    }
    return route;
}

}  // namespace

// The leg across the wreck is marked, every other leg and turn is clean;
// the check gives the same at two zoom levels.
TEST_F(SafetyFunctions, RouteCheckMarksTheLegAcrossTheWreckAtAnyZoom)
{
    setContours(10, 10);
    std::vector<std::vector<TDangerObject>> results;
    for (double scale : {5000.0, 200000.0}) {
        const GeoPoint centre = core::geoPointFromDegrees(47.656, -122.407);
        ASSERT_EQ(view_.SetView(scale, centre.lon, centre.lat, 0, 0), S_OK);
        const auto legs = BuildRouteCheckLegs(demoRoute());
        ASSERT_EQ(legs.size(), 5u) << "three corridors, two turns";
        view_.ClearRouteLegs();
        for (const auto& leg : legs) view_.AddRouteLeg(&leg);
        const int done = static_cast<int>(calls_.size());
        view_.StartRouteCheck();
        ASSERT_TRUE(waitFor(
            5, 1 + std::count_if(calls_.begin(), calls_.begin() + done, [](const Call& c) { return c.code == 5; })));
        std::vector<TDangerObject> dangers, areas;
        ASSERT_EQ(view_.GetRouteCheckResults(&dangers, &areas), S_OK);
        for (const auto& a : areas) EXPECT_NE(a.ClassCode, kCheckImpossibleClass) << a.Reason;
        ASSERT_FALSE(dangers.empty());
        for (const auto& d : dangers) {
            EXPECT_EQ(d.LegId, 1) << d.ClassCode;
            EXPECT_EQ(d.LegFlag, 0) << d.ClassCode;
        }
        EXPECT_EQ(classes(dangers).count(159), 1u) << "the wreck";
        results.push_back(dangers);
        // Taken: a second fetch is empty.
        ASSERT_EQ(view_.GetRouteCheckResults(&dangers, &areas), S_OK);
        EXPECT_TRUE(dangers.empty() && areas.empty());
    }
    if (const char* out = std::getenv("VOLDRA_ROUTE_PNG")) {
        // The route's areas over the chart, the findings marked: to look at.
        const GeoPoint centre = core::geoPointFromDegrees(47.6565, -122.4115);
        ASSERT_EQ(view_.SetView(12000, centre.lon, centre.lat, 0, 0), S_OK);
        SceneDrawer drawer({view_.databases().back().database});
        QImage scene(view_.ClientSize, QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(drawer.draw(view_.sceneView(), scene, view_.engineDisplayParameters()), S_OK);
        QPainter painter(&scene);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& leg : BuildRouteCheckLegs(demoRoute())) {
            QPolygonF ring;
            for (int i = 0; i < leg.PointCount; ++i) {
                QPointF px;
                view_.GeoToScreen(leg.Points[std::size_t(i)], px);
                ring << px;
            }
            painter.setPen(QPen(leg.LegFlag ? Qt::darkGreen : Qt::darkBlue, 1.5));
            painter.drawPolygon(ring);
        }
        painter.setPen(QPen(Qt::red, 2));
        for (const auto& d : results[0]) {
            const auto o = objectOf(d);
            QPointF px;
            if (o && view_.GeoToScreen(o->geometry().points.front(), px)) painter.drawEllipse(px, 12, 12);
        }
        painter.end();
        scene.save(out);
    }
    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t i = 0; i < results[0].size(); ++i) EXPECT_EQ(results[0][i].ObjectId, results[1][i].ObjectId);
}

// A check that runs out of time reports every leg it did not search as
// incomplete; none is left out.
TEST_F(SafetyFunctions, RouteCheckOutOfTimeReportsEveryLegIncomplete)
{
    setContours(10, 10);
    view_.safety().RouteCheckTimeLimitMs = 0;
    const auto legs = BuildRouteCheckLegs(demoRoute());
    view_.ClearRouteLegs();
    for (const auto& leg : legs) view_.AddRouteLeg(&leg);
    view_.StartRouteCheck();
    ASSERT_TRUE(waitFor(5));
    std::vector<TDangerObject> dangers, areas;
    ASSERT_EQ(view_.GetRouteCheckResults(&dangers, &areas), S_OK);
    EXPECT_TRUE(dangers.empty());
    ASSERT_EQ(areas.size(), legs.size());
    for (std::size_t i = 0; i < legs.size(); ++i) {
        EXPECT_EQ(areas[i].ClassCode, kCheckImpossibleClass);
        EXPECT_EQ(areas[i].Reason, kReasonTimeOut);
        EXPECT_EQ(areas[i].LegId, legs[i].LegId);
        EXPECT_EQ(areas[i].LegFlag, legs[i].LegFlag);
    }
}

// Legs of any length give their areas; a corridor holds its leg; the turn
// area closes the gap on the outer side.
TEST(RouteCheckLegs, EveryLegGivesItsAreasBuiltOnTheEllipsoid)
{
    std::vector<RouteCheckWaypoint> route = demoRoute();
    // A leg of 30 cm and one of no length at all.
    RouteCheckWaypoint near = route.back();
    near.position = near.turnStart = near.turnEnd = near.turnCentre =
        core::geoPointFromDegrees(47.6680000027, -122.4095);
    route.push_back(near);
    route.push_back(near);
    const auto legs = BuildRouteCheckLegs(route);
    std::map<std::int32_t, int> corridors;
    for (const auto& l : legs) {
        if (l.LegFlag == 0) ++corridors[l.LegId];
        EXPECT_GE(l.PointCount, 4);
        EXPECT_LE(l.PointCount, 7);
    }
    EXPECT_EQ(corridors.size(), route.size() - 1);
    // The corridor of leg 1 holds its middle and the wreck; a point 0.1 NM
    // off the leg is outside it.
    for (const auto& l : legs) {
        if (l.LegId != 1 || l.LegFlag != 0) continue;
        const std::vector<GeoPoint> ring(l.Points.begin(), l.Points.begin() + l.PointCount);
        EXPECT_TRUE(chartengine::geo::pointInPolygon(core::geoPointFromDegrees(47.6560, -122.4070), ring));
        EXPECT_FALSE(chartengine::geo::pointInPolygon(core::geoPointFromDegrees(47.6570, -122.4070), ring));
    }
}

// The highlights and the check area drawn over the chart: the scene keeps
// the chart outside the sector and shows the highlight colour inside it.
TEST_F(SafetyFunctions, HighlightsAreDrawnInsideTheCheckAreaOnly)
{
    setContours(5.4, 5.4);
    // Switching the highlights drops those held: switch first.
    ASSERT_EQ(view_.SetDangerHighlight(1, 1), S_OK);
    std::vector<TDangerObject> dangers, areas;
    lookAhead(47.2876, -122.4503, 90.0, 12.0, 600.0, 10.0, dangers, areas);
    ASSERT_FALSE(view_.DangerObjects().empty());
    // The hand-over copies highlights and check area to the main view.
    MapView mainView;
    ASSERT_EQ(mainView.Init(9), 1);
    EXPECT_TRUE(TakeLookAheadResults(view_, &mainView, dangers, areas)) << "dangers listed before";
    EXPECT_EQ(mainView.DangerObjects(), view_.DangerObjects());
    EXPECT_EQ(mainView.GetCheckArea(), view_.GetCheckArea());
    const GeoPoint centre = core::geoPointFromDegrees(47.2876, -122.43);
    ASSERT_EQ(view_.SetView(30000, centre.lon, centre.lat, 0, 0), S_OK);
    SceneDrawer drawer({view_.databases().back().database});
    QImage chartOnly(view_.ClientSize, QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(drawer.draw(view_.sceneView(), chartOnly, view_.engineDisplayParameters()), S_OK);
    QImage scene = chartOnly.copy();
    {
        QPainter painter(&scene);
        view_.DrawDangerObjects(painter, scene.rect());
        view_.DrawCheckArea(painter);
    }
    if (const char* out = std::getenv("VOLDRA_SAFETY_PNG")) scene.save(out);
    // Pixels changed by the highlights lie inside the check area (or on its
    // dashed outline).
    QPolygonF ring;
    for (const auto& p : view_.GetCheckArea()) {
        QPointF px;
        ASSERT_TRUE(view_.GeoToScreen(p, px));
        ring << px;
    }
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < scene.height(); ++y)
        for (int x = 0; x < scene.width(); ++x) {
            if (scene.pixel(x, y) == chartOnly.pixel(x, y)) continue;
            const QPointF c(x + 0.5, y + 0.5);
            bool nearOutline = false;
            for (int i = 0; i + 1 < ring.size() && !nearOutline; ++i) {
                const QLineF edge(ring[i], ring[i + 1]);
                const QPointF d = edge.p2() - edge.p1();
                const double len2 = QPointF::dotProduct(d, d);
                const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(c - edge.p1(), d) / len2, 0.0, 1.0) : 0;
                nearOutline = QLineF(c, edge.p1() + t * d).length() < 3.0;
            }
            if (nearOutline) continue;
            (ring.containsPoint(c, Qt::OddEvenFill) ? changedInside : changedOutside)++;
        }
    EXPECT_GT(changedInside, 200);
    EXPECT_EQ(changedOutside, 0);
    // The view's own Paint presents its picture without them: they are the
    // window's overlay, drawn there once and not again under it.
    // The draw thread may still be drawing the new view: Paint presents a
    // picture once it has one for the view's state.
    QImage painted(view_.ClientSize, QImage::Format_ARGB32_Premultiplied);
    bool presented = false;
    QElapsedTimer waited;
    waited.start();
    while (!presented && waited.elapsed() < 20000) {
        painted.fill(Qt::white);
        QPainter painter(&painted);
        presented = view_.Paint(painter);
        if (!presented) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    ASSERT_TRUE(presented);
    const QImage front = view_.frontScene().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(front.size(), painted.size());
    EXPECT_EQ(painted, front) << "the view's Paint draws the highlights a second time";
    // Off: nothing drawn.
    ASSERT_EQ(view_.SetDangerHighlight(0, 1), S_OK);
    QImage off = chartOnly.copy();
    {
        QPainter painter(&off);
        view_.DrawDangerObjects(painter, off.rect());
    }
    EXPECT_EQ(off, chartOnly);
}

// The highlights in pixels are kept between drawings: drawn again unchanged,
// after a pan and after a new danger list they match a drawing converted
// point by point, and the pan and the new list show.
TEST_F(SafetyFunctions, KeptHighlightsFollowThePanAndTheDangerList)
{
    setContours(5.4, 5.4);
    ASSERT_EQ(view_.SetDangerHighlight(1, 1), S_OK);
    std::vector<TDangerObject> dangers, areas;
    lookAhead(47.2876, -122.4503, 90.0, 12.0, 600.0, 10.0, dangers, areas);
    ASSERT_FALSE(view_.DangerObjects().empty());
    const auto draw = [&](bool pointByPoint) {
        QImage out(view_.ClientSize, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter painter(&out);
        if (pointByPoint)
            view_.DrawDangerObjects(painter, out.rect(),
                                    [&](const GeoPoint& p, QPointF& px) { return view_.GeoToScreen(p, px); });
        else
            view_.DrawDangerObjects(painter, out.rect());
        return out;
    };
    struct Step {
        const char* what;
        double lat, lon;
        bool dropFirst;
        bool differs;  // from the step before
    };
    QImage before;
    for (const Step& step :
         {Step{"first drawing", 47.2876, -122.43, false, true},
          Step{"again, unchanged", 47.2876, -122.43, false, false}, Step{"after a pan", 47.2890, -122.44, false, true},
          Step{"a shorter danger list", 47.2890, -122.44, true, true}}) {
        SCOPED_TRACE(step.what);
        const GeoPoint c = core::geoPointFromDegrees(step.lat, step.lon);
        ASSERT_EQ(view_.SetView(30000, c.lon, c.lat, 0, 0), S_OK);
        if (step.dropFirst) {
            std::vector<MapObjectRecord> list = view_.DangerObjects();
            list.erase(list.begin());
            ASSERT_EQ(view_.SetDangerObjects(&list), S_OK);
        }
        const QImage kept = draw(false);
        EXPECT_EQ(kept, draw(true));
        EXPECT_EQ(kept != before, step.differs);
        before = kept;
    }
}
