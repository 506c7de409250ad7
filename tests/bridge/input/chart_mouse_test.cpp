#include "bridge/input/chart_mouse.h"
#include "bridge/support/flat_view.h"

#include "routes/route_store.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace bridge;
using core::GeoPoint;
using core::ScreenPoint;

namespace {

using bridge_test::FlatView;

// Declaration order matters here: `state` is built from `modes`, so `modes` has to come first. The
// objects behind pointers are made in SetUp because the database needs its directory before it can
// open.
struct Mouse : ::testing::Test {
    std::filesystem::path dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    routes::RouteSet routes;
    ObjectEditModes modes;
    ObjectEditState state{modes};
    std::unique_ptr<ObjectEdits> edits;
    std::unique_ptr<RouteCommands> commands;
    std::unique_ptr<ChartMouse> mouse;
    FlatView view;
    // Stands for the chart's zoom step: the host callbacks read and write this field, so a test
    // sets it before a click and reads the outcome from it afterwards.
    int zoom = 10;
    int tails = 0;
    int centred = 0;
    bool monitored = false;
    std::vector<std::function<void(bool)>> makeRouteAsked, stopAsked;
    int answeredSteps = 0;
    // Answers the oldest standing question of `asked`.
    static void answer(std::vector<std::function<void(bool)>>& asked, bool yes)
    {
        // A fatal assertion leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_FALSE(asked.empty());
        // The callback is taken out of the queue before it runs, because an answer may itself
        // queue a further question and so change the vector.
        auto a = std::move(asked.front());
        asked.erase(asked.begin());
        a(yes);
    }
    std::vector<std::string> warnings;
    std::vector<std::int32_t> named;
    struct FormClick {
        core::GeoPoint at;
        ScreenPoint pixel;
        bool left;
    };
    std::vector<FormClick> formClicks;  // the manual update form's step
    bool formTakes = false;

    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's database.
        dir = std::filesystem::temp_directory_path() /
            ("chartmouse-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::string error;
        db = records::ObjectDatabase::OpenDatabase(dir, setup, clock, nullptr, &error);
        ASSERT_TRUE(db) << error;
        // A fixed time stamp keeps the stored records independent of when the test runs.
        edits = std::make_unique<ObjectEdits>(*db, routes, state, [] { return 1'700'000'000u; });
        RouteCommandHost commandHost;
        commandHost.reloadRoute = [this](routes::R_typ& r) {
            routes::loadStoredRoute(*db, r, {}, routes.RouteInStoredOrder != 0);
        };
        commands = std::make_unique<RouteCommands>(routes, *db, commandHost, &modes);
        ChartMouseHost host;
        host.view = [this] { return &view; };
        host.zoomStep = [this] { return zoom; };
        host.setZoomStep = [this](int s) { zoom = s; };
        // Counts the call and reports success, since the counter is above zero after its first
        // increment.
        host.centreOnPoint = [this](const ScreenPoint&) { return ++centred > 0; };
        host.commonTail = [this] { ++tails; };
        // Pixel and position have to agree: the flat view puts x at 10 + x/1000 degrees east and y
        // at 60 - y/1000 north, so (500, 500) is 59.5 N 10.5 E.
        host.ownScreen = [] { return std::optional<ScreenPoint>(ScreenPoint{500, 500}); };
        host.ownPos = [] { return core::geoPointFromDegrees(59.5, 10.5); };
        // Questions are answered later, as a navigator answers them.
        host.askMakeRoute = [this](std::function<void(bool)> a) { makeRouteAsked.push_back(std::move(a)); };
        // With no monitored route the continuation runs at once, inside the click. Otherwise it
        // waits in `stopAsked`, and the click returns before anything further has happened.
        host.stopRoute = [this](std::function<void(bool)> then) {
            if (!monitored) return then(true);
            stopAsked.push_back(std::move(then));
        };
        host.answered = [this] { ++answeredSteps; };
        host.warning = [this](const std::string& w) { warnings.push_back(w); };
        host.nameObject = [this](std::int32_t id) { named.push_back(id); };
        host.updateFormClick = [this](const core::GeoPoint& g, const ScreenPoint& at, bool left) {
            formClicks.push_back({g, at, left});
            return formTakes;
        };
        mouse = std::make_unique<ChartMouse>(routes, state, *edits, *commands, host);
    }
    void TearDown() override
    {
        // Users go before what they use: the handler holds the edits and commands, and these work
        // on the database. The database is closed last, before its directory is deleted.
        mouse.reset();
        commands.reset();
        edits.reset();
        db.reset();
        std::filesystem::remove_all(dir);
    }
    // The move comes first so that the cursor position kept from mouse moves matches the pixel
    // pressed, as with a real mouse.
    void click(MouseButton b, int x, int y, bool fromMouse = true)
    {
        mouse->MapBoxMouseMove(x, y);
        mouse->MapBoxMouseDown(b, x, y, fromMouse);
    }
    // Counts by walking the index in order from the object's lowest possible key. The points of
    // one object lie together there, so the walk ends at the first record of another object or at
    // a status other than OK.
    int storedPoints(std::int32_t id)
    {
        records::DbPoint from{};
        from.objectId = id;
        records::Bytes r;
        int n = 0;
        for (int rc = db->points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(from), r);
             rc == records::IsamOk && records::fromBytes<records::DbPoint>(r).objectId == id;
             rc = db->points().next(records::key::PointOfObject, r)) {
            ++n;
        }
        return n;
    }
    // Stored point numbers start at 1 while `Wp` starts at 0, so number 2 here corresponds to
    // `Wp[1]`.
    records::DbPoint storedPoint(std::int32_t id, int number)
    {
        records::DbPoint p{};
        p.objectId = id;
        p.number = static_cast<std::uint16_t>(number);
        records::Bytes r;
        EXPECT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(p), r), records::IsamOk);
        return records::fromBytes<records::DbPoint>(r);
    }
    // Leaves the drawing unfinished: a caller that needs a loaded route must still end it, by a
    // right click or with RtOkExecute.
    std::int32_t drawThreePointRoute()
    {
        commands->RtDrawExecute();
        click(MouseButton::Left, 100, 100);
        click(MouseButton::Left, 300, 100);
        click(MouseButton::Left, 300, 400);
        return routes.CurRoute().Id;
    }
};

TEST(ChartMouseTexts, ZoomPanelScaleTexts)
{
    // Scales under a million are written out in full. Above that the text is not a plain division:
    // 2000000 is expected to give the same text as 100000000.
    const std::pair<std::int64_t, const char*> cases[] = {
        {20000, "1:20000"},  {999999, "1:999999"}, {1000000, "1:1M"},      {3000000, "1:3M"},
        {20000000, "1:20M"}, {2000000, "1:100 M"}, {100000000, "1:100 M"},
    };
    for (const auto& [scale, text] : cases) { EXPECT_EQ(zoomPanelText(scale), text) << scale; }
}

TEST(ChartMouseTexts, OverviewClicksStopAtTheirLimits)
{
    // No value means the click has no effect. Left lowers the step and stops at 2, right raises it
    // and stops at 12; the last line shows that the third argument can also bar a left click, at
    // step 7.
    EXPECT_EQ(overviewStepAfterClick(MouseButton::Left, 2, 100), std::nullopt);
    EXPECT_EQ(overviewStepAfterClick(MouseButton::Left, 5, 100), 4);
    EXPECT_EQ(overviewStepAfterClick(MouseButton::Right, 12, 100), std::nullopt);
    EXPECT_EQ(overviewStepAfterClick(MouseButton::Right, 11, 100), 12);
    EXPECT_EQ(overviewStepAfterClick(MouseButton::Middle, 7, 100), 7);
    EXPECT_EQ(overviewStepAfterClick(MouseButton::Left, 7, 10), std::nullopt);
}

TEST_F(Mouse, PlainClicksZoomCentredAndSynthesisedClicksNeverZoomIn)
{
    struct Case {
        MouseButton button;
        int step;
        bool fromMouse;
        // Steps run from 0 to 17 and a click at either end changes nothing. Only zooming in
        // depends on a real mouse: a synthesised right click still goes from 10 to 11.
        int expected;
    } cases[] = {
        {MouseButton::Left, 10, true, 9},   {MouseButton::Left, 10, false, 10}, {MouseButton::Left, 0, true, 0},
        {MouseButton::Right, 10, true, 11}, {MouseButton::Right, 17, true, 17}, {MouseButton::Right, 10, false, 11},
    };
    int x = 10;
    for (const auto& c : cases) {
        zoom = c.step;
        const int before = tails;
        // Every case gets its own pixel, x = 30, 50 and so on up to 130, so no click repeats the
        // place of the one before.
        click(c.button, x += 20, 50, c.fromMouse);
        EXPECT_EQ(zoom, c.expected) << c.step;
        EXPECT_EQ(tails, before + 1);  // the common tail runs in every case
    }
}

// The manual update form's step gets the chart position of a plain click;
// when it takes the click the chart neither zooms nor runs the common tail.
TEST_F(Mouse, AClickTheUpdateFormTakesDoesNotZoom)
{
    for (const MouseButton button : {MouseButton::Left, MouseButton::Right}) {
        for (const bool takes : {true, false}) {
            formTakes = takes;
            formClicks.clear();
            zoom = 10;
            const int before = tails;
            click(button, 120, 80);
            // The form is offered the click exactly once, also when it then declines it.
            ASSERT_EQ(formClicks.size(), 1u);
            core::GeoPoint expected;
            ASSERT_TRUE(view.screenToGeo(ScreenPoint{120, 80}, expected));
            EXPECT_EQ(formClicks[0].at, expected);
            EXPECT_EQ(formClicks[0].left, button == MouseButton::Left);
            EXPECT_EQ(zoom, takes ? 10 : (button == MouseButton::Left ? 9 : 11));
            EXPECT_EQ(tails, before + (takes ? 0 : 1));
        }
    }
}

TEST_F(Mouse, ThreeClicksDrawARouteOfThreeStoredPoints)
{
    const std::int32_t id = drawThreePointRoute();
    ASSERT_GT(id, 0);
    EXPECT_EQ(routes.CurRoute().Count, 3);
    EXPECT_EQ(storedPoints(id), 3);
    EXPECT_EQ(named, std::vector<std::int32_t>{id});  // the new route is named once
    // The first leg runs 200 pixels right, due east. The second runs 300 pixels down, and since
    // latitude falls as y grows, its course is 180.
    EXPECT_NEAR(routes.CurRoute().Wp[0].LegCourse, 90.0, 0.5);
    EXPECT_NEAR(routes.CurRoute().Wp[1].LegCourse, 180.0, 0.5);
    // Within five pixels of the last point: ignored.
    click(MouseButton::Left, 303, 402);
    EXPECT_EQ(routes.CurRoute().Count, 3);
    // A right click finishes the drawing: the route is loaded.
    click(MouseButton::Right, 600, 600);
    EXPECT_EQ(routes.CurRoute().State, routes::RouteLoaded);
    EXPECT_EQ(storedPoints(id), 3);
}

TEST_F(Mouse, EditingMovesInsertsAndRemovesStoredWaypoints)
{
    const std::int32_t id = drawThreePointRoute();
    commands->RtOkExecute();
    // Finishing the drawing ended the edit, so the test puts the route and the mode back into
    // editing by hand.
    routes.CurRoute().State = routes::RouteEditing;
    modes.ObjectEditMode = 1;

    click(MouseButton::Left, 305, 95);  // picks waypoint 2
    EXPECT_EQ(mouse->SelectedRow, 2);
    mouse->MapBoxMouseMove(350, 150);
    click(MouseButton::Left, 350, 150);  // drops it here
    EXPECT_EQ(mouse->SelectedRow, -1);
    // The drop at (350, 150) must reach the database as 10.35 E 59.85 N. The unary plus hands the
    // macro a plain value instead of a reference to the record's field.
    EXPECT_EQ(+storedPoint(id, 2).lon, bridge::toRecordUnits(core::deg2nrm(10.35)));
    EXPECT_EQ(+storedPoint(id, 2).lat, bridge::toRecordUnits(core::deg2nrm(59.85)));

    // Waypoint 1 is at (100, 100) and the moved waypoint 2 at (350, 150), so (225, 125) is the
    // exact middle of that leg.
    click(MouseButton::Left, 225, 125);  // on the first leg: a new waypoint 2
    EXPECT_EQ(mouse->SelectedRow, 2);
    EXPECT_EQ(routes.CurRoute().Count, 4);
    EXPECT_EQ(storedPoints(id), 4);
    click(MouseButton::Left, 225, 125);  // dropped where it was made
    EXPECT_EQ(mouse->SelectedRow, -1);

    click(MouseButton::Right, 350, 150);  // removes the moved waypoint (now 3)
    EXPECT_EQ(routes.CurRoute().Count, 3);
    EXPECT_EQ(storedPoints(id), 3);
    // The last point, drawn at y = 400 and so at 59.6 N, was number 4 after the insertion. Finding
    // it under 3 shows that removal closes the gap in the stored numbers.
    EXPECT_EQ(+storedPoint(id, 3).lat, bridge::toRecordUnits(core::deg2nrm(59.6)));
}

TEST_F(Mouse, AreaSelectionGivesOneRectangleWhicheverCornerComesFirst)
{
    std::array<std::int32_t, 4> got{};
    mouse->tools.areaSelect = true;
    click(MouseButton::Left, 100, 400);
    click(MouseButton::Left, 300, 200);
    got = mouse->areaLimits;
    click(MouseButton::Left, 300, 200);
    click(MouseButton::Left, 100, 400);
    EXPECT_EQ(mouse->areaLimits, got);
    // Longitude 10.1 comes from x = 100 and latitude 59.8 from y = 200, so the limits mix values
    // of both corners: element 0 is the western edge, element 3 the northern.
    EXPECT_EQ(got[0], bridge::toRecordUnits(core::deg2nrm(10.1)));
    EXPECT_EQ(got[3], bridge::toRecordUnits(core::deg2nrm(59.8)));
    EXPECT_EQ(state.modes.RouteMode, 0);
}

TEST_F(Mouse, BearingLineAnchorsKeepsLinesAndOffersARoute)
{
    mouse->bearing.on = true;
    click(MouseButton::Left, 200, 200);  // anchored here
    EXPECT_TRUE(mouse->bearing.anchored);
    mouse->MapBoxMouseMove(250, 300);
    // The test sets the line's end itself, from the cursor position the move has just produced.
    mouse->bearing.endGeo = state.CursorGeo;
    click(MouseButton::Middle, 250, 300);
    click(MouseButton::Middle, 250, 300);
    ASSERT_TRUE(mouse->bearing.kept[0] && mouse->bearing.kept[1]);
    EXPECT_FALSE(mouse->bearing.kept[2]);

    click(MouseButton::Right, 400, 300);
    EXPECT_EQ(makeRouteAsked.size(), 1u);
    answer(makeRouteAsked, false);
    // A "No" leaves everything as it was: no route is made and the line stays on.
    EXPECT_EQ(routes.CurRoute().Count, 0);
    EXPECT_TRUE(mouse->bearing.on);

    // A monitored route is left first; a refusal ends the click's steps.
    monitored = true;
    click(MouseButton::Right, 400, 310);
    // The offer of a route may only follow consent to leave the monitored one, so at this point
    // just the stop question stands.
    EXPECT_TRUE(makeRouteAsked.empty());
    answer(stopAsked, false);
    EXPECT_TRUE(makeRouteAsked.empty());
    EXPECT_EQ(answeredSteps, 0);

    // Agreed, then "Yes": the route runs to the click, wherever the mouse
    // went while the questions stood.
    click(MouseButton::Right, 400, 310);
    // Moves the mouse away while the question stands, so a route built from the current cursor
    // instead of the remembered click would end at (100, 100) and fail below.
    mouse->MapBoxMouseMove(100, 100);
    answer(stopAsked, true);
    answer(makeRouteAsked, true);
    EXPECT_EQ(answeredSteps, 1);
    const auto& r = routes.CurRoute();
    EXPECT_TRUE(r.isTemporary());
    EXPECT_EQ(r.Count, 3);
    EXPECT_FALSE(mouse->bearing.on);
    // Latitude 59.8 is y = 200, the place where the line was anchored; the click at (400, 310)
    // becomes the third waypoint.
    EXPECT_NEAR(core::nrm2deg(r.Wp[1].Pos.lat), 59.8, 1e-6);
    core::ScreenPoint last;
    ASSERT_TRUE(view.geoToScreen(r.Wp[2].Pos, last));
    EXPECT_NEAR(last.x, 400, 1);
    EXPECT_NEAR(last.y, 310, 1);
    // Prepared as every route in a slot: its legs, and the wheel-over
    // points the monitor measures to (no turn radius: the waypoints).
    double range = 0, bearing = 0;
    core::RangeBearing(range, bearing, r.Wp[1].Pos, r.Wp[0].Pos);
    EXPECT_NEAR(r.Wp[0].LegLength, range, 1e-3);
    EXPECT_GT(r.Wp[0].LegLength, 0.0f);
    EXPECT_GT(r.Wp[1].LegLength, 0.0f);
    for (int k : {1, 2}) {
        core::RangeBearing(range, bearing, r.Wp[std::size_t(k)].TurnStart, r.Wp[std::size_t(k)].Pos);
        EXPECT_LT(range, 0.001) << "waypoint " << k;
    }
    // The temporary route is never stored, nor is its id handed out.
    EXPECT_EQ(storedPoints(routes::kTemporaryRouteId), 0);

    // Right click near the own ship with the line from the own ship: frozen.
    mouse->bearing = BearingTool{};
    // The click at (600, 600) is 100 pixels right of and below the own ship and still counts as
    // near. `monitored` is still set, yet the line freezes without any question being answered.
    mouse->bearing.on = true;
    click(MouseButton::Right, 600, 600);
    EXPECT_TRUE(mouse->bearing.frozen);
}

TEST_F(Mouse, SymbolsArePlacedAtTheClick)
{
    modes.SymbolDrawMode = 1;
    mouse->tools.symbolCode = 50;
    mouse->tools.symbolColour = 1;
    click(MouseButton::Left, 120, 80);
    mouse->tools.symbolCode = 7;
    // The draw mode was set once and is still in force, so this second click places a symbol too.
    click(MouseButton::Left, 140, 80);
    EXPECT_EQ(named.size(), 1u);  // the event mark is named "MOB" already
    // Both symbols are stored, although a name was asked for only one of them.
    EXPECT_EQ(db->headers().count(), 2);
    EXPECT_EQ(zoom, 10);
}

}  // namespace
