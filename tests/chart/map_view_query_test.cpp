// The chart view's engine objects and queries: what Init does when an
// engine object cannot be made, how a query is set up for the view (display
// group, filter, area or level, running), the catalogue overlay and the
// conversion of the mouse position.
#include "chart/map_manager.h"
#include "chart/map_view.h"

#include "chart/support/fake_chart_engine.h"

#include "chartengine/chart_database.h"
#include "chartengine/engine_install.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace chart;
using namespace chart::testing;

namespace {

// A view whose n-th engine object (0-2 projections, 3-4 viewports) cannot
// be made; -1 = all can.
class FailingView : public MapView {
public:
    int failAt = -1;
    int made = 0;

protected:
    std::shared_ptr<MercatorProjection> CreateProjection(int which) override
    {
        if (which == failAt) return nullptr;
        ++made;
        return MapView::CreateProjection(which);
    }
    std::shared_ptr<MapViewport> CreateViewport(int which) override
    {
        if (which + 3 == failAt) return nullptr;
        ++made;
        return MapView::CreateViewport(which);
    }
};

GeoRect harbourArea() { return {core::geoPointFromDegrees(47.1, -122.6), core::geoPointFromDegrees(47.3, -122.4)}; }

// A chart set with one usable harbour cell holding a light, a buoy and a
// depth contour (as points).
std::shared_ptr<FakeGeoDatabase> harbourSet(FakeChartEngine& engine, const std::string& name)
{
    auto db = engine.chartSet(name);
    DatasetInfo info;
    info.level = 5;
    info.compilationScale = 12000;
    db->addDataset("HARBOR_A", info);
    db->addObject("HARBOR_A", 75, FakeGeoDatabase::point(47.2, -122.5));
    db->addObject("HARBOR_A", 17, FakeGeoDatabase::point(47.21, -122.5));
    db->addObject("HARBOR_A", 43, FakeGeoDatabase::point(47.22, -122.5));
    DatasetInfo coarse = info;
    coarse.level = 3;
    coarse.compilationScale = 90000;
    db->addDataset("COASTL_B", coarse);
    db->addObject("COASTL_B", 75, FakeGeoDatabase::point(47.25, -122.45));
    return db;
}

std::vector<std::int32_t> classesOf(const GeoQueryPtr& query)
{
    std::vector<std::int32_t> out;
    auto e = query->objects();
    for (GeoObjectPtr o; e->next(o) == S_OK;) out.push_back(o->classCode());
    return out;
}

}  // namespace

TEST(MapViewInit, AnEngineObjectThatCannotBeMadeIsLoggedAndNothingIsKept)
{
    const std::vector<std::string> names{"GeoCanvas.GeoProjection", "GeoProjection", "GeoProjection2",
                                         "Canvas.MapViewport", "MapViewport"};
    for (int failAt = 0; failAt < 5; ++failAt) {
        SCOPED_TRACE(failAt);
        LogLines log;
        FailingView v;
        v.OwnerCallback = log.callback();
        v.failAt = failAt;
        EXPECT_EQ(v.Init(27), 0);
        EXPECT_EQ(v.made, failAt);
        EXPECT_EQ(v.Initialised, 0);
        EXPECT_TRUE(
            log.has("<MapView::Init> Exception (" + names[static_cast<std::size_t>(failAt)] + "), starting UnInit"));
        EXPECT_TRUE(log.has("<MapView::UnInit> Completed"));
        for (int other = 0; other < 5; ++other) {
            if (other == failAt) continue;
            EXPECT_FALSE(
                log.has("<MapView::Init> Exception (" + names[static_cast<std::size_t>(other)] + "), starting UnInit"));
        }
        // No projection is left behind: conversions answer so instead of
        // using a half-made view.
        v.SetClientSize(QSize(800, 600));
        std::int32_t lat = 0, lon = 0;
        double x = 0, y = 0;
        EXPECT_EQ(v.PixelToGeo(10, 10, &lat, &lon), E_NOINTERFACE);
        EXPECT_EQ(v.GeoToPixel(0, 0, &x, &y), E_NOINTERFACE);
        GeoRect r;
        EXPECT_EQ(v.ScreenRectToGeo(QRectF(0, 0, 10, 10), r), 0);
        // The next Init that can make everything succeeds.
        v.failAt = -1;
        EXPECT_EQ(v.Init(27), 1);
        v.SetClientSize(QSize(800, 600));
        EXPECT_EQ(v.PixelToGeo(10, 10, &lat, &lon), S_OK);
    }
}

TEST(MapViewInit, UnInitDropsTheEngineObjectsAndTheCatalogueOverlay)
{
    MapView v;
    ASSERT_EQ(v.Init(27), 1);
    std::shared_ptr<ChartCatalogueOverlay> first, second;
    EXPECT_EQ(v.GetObject(15, static_cast<std::shared_ptr<ChartCatalogueOverlay>*>(nullptr)), E_POINTER);
    ASSERT_EQ(v.GetObject(15, &first), S_OK);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count(), 0);
    EXPECT_TRUE(first->drawNames());
    EXPECT_FALSE(first->database());
    ASSERT_EQ(v.GetObject(15, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.use_count(), 3);  // the view's and two handed out
    for (const std::int32_t type : {0, 3, 14, 16, 17, 23, 24}) {
        std::shared_ptr<ChartCatalogueOverlay> none = first;
        EXPECT_EQ(v.GetObject(type, &none), E_NOINTERFACE) << type;
        EXPECT_FALSE(none) << type;
    }
    v.UnInit();
    EXPECT_EQ(first.use_count(), 2);
    std::int32_t lat = 0, lon = 0;
    EXPECT_EQ(v.PixelToGeo(1, 1, &lat, &lon), E_NOINTERFACE);
    // A fresh overlay after the next Init.
    ASSERT_EQ(v.Init(27), 1);
    ASSERT_EQ(v.GetObject(15, &second), S_OK);
    EXPECT_NE(first, second);
}

TEST(MapViewMouse, MinusOneConvertsTheLastMousePosition)
{
    FakeChartEngine engine;
    MapManager manager{engine};
    MapView view;
    manager.Init("");
    view.Init(27);
    view.SetClientSize(QSize(1000, 800));
    manager.AddView(&view, nullptr);
    ASSERT_TRUE(view.ready());
    std::int32_t lat = 1, lon = 2;
    // No mouse position reported yet.
    EXPECT_EQ(view.PixelToGeo(-1, -1, &lat, &lon), S_FALSE);
    QPointF known;
    EXPECT_FALSE(view.mousePosition(known));
    for (const QPointF mouse : {QPointF(0, 0), QPointF(999, 799), QPointF(123, 456)}) {
        SCOPED_TRACE(mouse.x());
        view.SetMousePosition(mouse);
        std::int32_t expectLat = 0, expectLon = 0;
        ASSERT_EQ(view.PixelToGeo(mouse.x(), mouse.y(), &expectLat, &expectLon), S_OK);
        for (const auto& [x, y] : {std::pair{-1.0, -1.0}, std::pair{-1.0, 300.0}, std::pair{300.0, -1.0}}) {
            ASSERT_EQ(view.PixelToGeo(x, y, &lat, &lon), S_OK);
            EXPECT_EQ(lat, expectLat);
            EXPECT_EQ(lon, expectLon);
        }
        ASSERT_TRUE(view.mousePosition(known));
        EXPECT_EQ(known, mouse);
    }
    // The corners differ: the mouse position is really used.
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    view.SetMousePosition(QPointF(0, 0));
    view.PixelToGeo(-1, -1, &a, &b);
    view.SetMousePosition(QPointF(999, 799));
    view.PixelToGeo(-1, -1, &c, &d);
    EXPECT_GT(a, c);  // top is north
    EXPECT_LT(b, d);  // left is west
}

namespace {

struct QueryRig {
    FakeChartEngine engine;
    MapManager manager{engine};
    MapView view;
    std::shared_ptr<FakeGeoDatabase> charts = harbourSet(engine, "World");
    QueryRig()
    {
        manager.Init("");
        view.Init(27);
        view.SetClientSize(QSize(1000, 800));
        manager.AddView(&view, nullptr);
        view.DisplayGroupHandle = 41;
        view.LightsGroupHandle = 42;
        view.AllCategories = true;
    }
    GeoQueryPtr query(const std::shared_ptr<FakeGeoDatabase>& db)
    {
        GeoQueryPtr q;
        db->newQuery(q);
        return q;
    }
};

}  // namespace

TEST(MapViewQueries, DisplayGroupAndModeBitsByQueryKind)
{
    QueryRig rig;
    auto other = harbourSet(rig.engine, "Mariner");
    other->setTopic(*ObjectId::fromGuidText("{11111111-2222-3333-4444-555555555555}"));
    auto standard = harbourSet(rig.engine, "Standard");
    standard->setTopic(*ObjectId::fromGuidText(kStandardTopicText));
    struct Case {
        std::shared_ptr<FakeGeoDatabase> db;
        std::uint32_t mode;
        bool lights;
        std::uint32_t lightsHandle;
        std::uint32_t group, bits;
    };
    const std::vector<Case> cases{
        // Chart databases (ours and the standard presentation's) get the view's group.
        {rig.charts, 0, false, 42, 41, 16},
        {standard, 0, false, 42, 41, 16},
        // Lights queries take the lights group and say so with bit 2.
        {rig.charts, 0, true, 42, 42, 16 | 2},
        // Without a lights group a lights query is an ordinary one.
        {rig.charts, 0, true, 0, 41, 16},
        // Bit 8: no group at all, even for lights.
        {rig.charts, 8 | 1, false, 42, 0, 8 | 16 | 1},
        // A database of another topic gets no group.
        {other, 0, false, 42, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        rig.view.LightsGroupHandle = c.lightsHandle;
        GeoQueryPtr q = rig.query(c.db);
        ASSERT_GE(rig.view.PrepareQuery(q, harbourArea(), 10000, 10000, 0, 5, c.mode, c.lights), 0);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->displayGroup(), c.group);
        EXPECT_EQ(q->displayModeBits(), c.bits);
    }
}

TEST(MapViewQueries, TheInterleavingBitFollowsTheDatabaseAndTheForceFlag)
{
    QueryRig rig;
    const GeoRect water{core::geoPointFromDegrees(10, 10), core::geoPointFromDegrees(11, 11)};
    struct Case {
        bool independent;
        bool force;
        const GeoRect area;
        bool bit16;
    };
    const std::vector<Case> cases{
        {false, false, harbourArea(), true},  // first dataset usable
        {false, false, water, false},         // nothing in the area
        {false, true, water, true},           // forced
        {true, false, harbourArea(), false},  // ordered on its own
        {true, true, harbourArea(), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        rig.charts->setProperty(IGeoDatabase::kPropertyIndependentOrder, cases[i].independent ? 1 : 0);
        rig.view.QueryForceFlag = cases[i].force ? 1 : 0;
        GeoQueryPtr q = rig.query(rig.charts);
        ASSERT_GE(rig.view.PrepareQuery(q, cases[i].area, 10000, 10000, 0, 5, 0, false), 0);
        EXPECT_EQ((q->displayModeBits() & 16) != 0, cases[i].bit16);
    }
}

TEST(MapViewQueries, FilterAreaLevelRunningAndFailure)
{
    QueryRig rig;
    // The view's own rules: lights hidden by the class filter.
    ClassFilterTable table{};
    ClassFilterSet(table, 75, -1);
    rig.view.SetClassFilter(table);
    GeoQueryPtr q = rig.query(rig.charts);
    ASSERT_EQ(rig.view.PrepareQuery(q, harbourArea(), 10000, 10000, 0, 5, 0, false), S_OK);
    EXPECT_EQ(classesOf(q), (std::vector<std::int32_t>{17, 43}));

    // A lights query takes only lights, whatever the class rules say: those
    // of both cells.
    q = rig.query(rig.charts);
    ASSERT_EQ(rig.view.PrepareQuery(q, harbourArea(), 10000, 10000, 0, 5, 0, true), S_OK);
    EXPECT_EQ(classesOf(q), (std::vector<std::int32_t>{75, 75}));

    // Mode bit 1: set up but not run.
    q = rig.query(rig.charts);
    ASSERT_EQ(rig.view.PrepareQuery(q, harbourArea(), 10000, 10000, 0, 5, 1, true), S_OK);
    EXPECT_TRUE(classesOf(q).empty());
    ASSERT_EQ(q->run(), S_OK);
    EXPECT_EQ(classesOf(q), (std::vector<std::int32_t>{75, 75}));

    // A fixed query scale opens the level code rather than the scale: only
    // the coastal cell (level 3).
    rig.view.FixedQueryScale = 90000;
    q = rig.query(rig.charts);
    ASSERT_EQ(rig.view.PrepareQuery(q, harbourArea(), 10000, 10000, 90000, 3, 0, true), S_OK);
    EXPECT_EQ(classesOf(q), (std::vector<std::int32_t>{75}));
    auto datasets = q->datasets();
    GeoDataSetPtr ds;
    ASSERT_EQ(datasets->next(ds), S_OK);
    EXPECT_EQ(ds->name(), "COASTL_B");
    EXPECT_EQ(datasets->next(ds), S_FALSE);
    rig.view.FixedQueryScale = 0;

    // A failing run releases the query and hands the failure back.
    rig.charts->failNext(FakeGeoDatabase::Operation::Run, E_FAIL);
    q = rig.query(rig.charts);
    EXPECT_EQ(rig.view.PrepareQuery(q, harbourArea(), 10000, 10000, 0, 5, 0, false), E_FAIL);
    EXPECT_FALSE(q);
    // A stopping view stops the run: the query is released too.
    rig.view.DrawStopping = true;
    q = rig.query(rig.charts);
    EXPECT_EQ(rig.view.PrepareQuery(q, harbourArea(), 10000, 10000, 0, 5, 0, false), E_ABORT);
    EXPECT_FALSE(q);
    rig.view.DrawStopping = false;
    GeoQueryPtr none;
    EXPECT_EQ(rig.view.PrepareQuery(none, harbourArea(), 10000, 10000, 0, 5, 0, false), E_POINTER);
}

TEST(MapViewFlags, DisplayFlagsRecord)
{
    MapView v;
    DisplayFlagsRecord record;
    record.bytes.fill(7);
    InitViewDisplayFlags(record);
    EXPECT_EQ(record.bytes, (std::array<std::uint8_t, 10>{0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    // The defaults: pattern on and date following today, so neither a flat
    // background nor a fixed date.
    const int before = v.redrawRequests();
    EXPECT_EQ(v.SetDisplayFlags(record), S_OK);
    EXPECT_EQ(v.redrawRequests(), before + 1);
    EXPECT_EQ(std::tuple(v.QueryForceFlag, v.NorthArrow, v.FlatBackground, v.BoundariesB, v.BoundariesA, v.FixedDate,
                         v.FillFirst),
              std::tuple(0, 1, 0, 1, 1, 0, 0));
    record.bytes = {1, 0, 0, 0, 0, 0, 1, 9, 9, 9};
    v.SetDisplayFlags(record);
    EXPECT_EQ(std::tuple(v.QueryForceFlag, v.NorthArrow, v.FlatBackground, v.BoundariesB, v.BoundariesA, v.FixedDate,
                         v.FillFirst),
              std::tuple(1, 0, 1, 0, 0, 1, 1));
}

TEST(MapViewColours, TheColourMapFollowsThePaletteSymbolization)
{
    FakeChartEngine engine;
    MapManager manager{engine};
    MapView view;
    const auto identity = [] {
        std::vector<std::uint16_t> map(256);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i);
        return map;
    }();
    EXPECT_EQ(view.colourMap(), identity);
    manager.Init("");
    view.Init(27);
    manager.AddView(&view, nullptr);
    ASSERT_TRUE(view.ready());
    ASSERT_EQ(manager.PutPalette(4), S_OK);
    // The drawing symbolization doubles as the palette symbolization: its
    // palette indexes become the map, one per colour token.
    const ISymbolizationPtr drawing = view.drawingSymbolization();
    ASSERT_TRUE(drawing);
    auto colours = std::dynamic_pointer_cast<ISymbolizationColors>(drawing);
    ASSERT_TRUE(colours);
    std::vector<std::uint16_t> indexes;
    ASSERT_EQ(colours->paletteIndexes(colours->colourCount(), indexes), S_OK);
    ASSERT_EQ(view.SetCatalogue(kCataloguePalette, drawing), S_OK);
    EXPECT_EQ(view.colourMap(), indexes);
    EXPECT_EQ(view.colourMap().size(), static_cast<std::size_t>(colours->colourCount()));
    // A new palette reloads the map from the symbolization's new indexes.
    ASSERT_EQ(manager.PutPalette(0), S_OK);
    colours->paletteIndexes(colours->colourCount(), indexes);
    EXPECT_EQ(view.colourMap(), indexes);
    // Without a palette symbolization the map is the identity again.
    ASSERT_EQ(view.SetCatalogue(kCataloguePalette, std::monostate{}), S_OK);
    EXPECT_EQ(view.colourMap(), identity);
}

TEST(MapViewColours, CalibratedColoursReplaceTheTokensTheyName)
{
    FakeChartEngine engine;
    MapManager manager{engine};
    MapView view;
    manager.Init("");
    view.Init(27);
    manager.AddView(&view, nullptr);
    std::vector<std::pair<int, int>> asked;  // (scheme, set)
    manager.setCalibratedColours([&](int scheme, int set) {
        asked.emplace_back(scheme, set);
        return std::vector<std::pair<int, std::uint32_t>>{
            {-1, 0x00FFFFFF}, {2, 0x00332211}, {62, 0x00665544}, {63, 0x00998877}, {500, 1}};
    });
    std::vector<QColor> plain, calibrated;
    view.GetColorTable(2, plain);
    ASSERT_EQ(plain.size(), 63u);
    manager.UseCalibratedColours(true);
    asked.clear();
    ASSERT_EQ(view.GetColorTable(2, calibrated), 63);
    // The view's own scheme and the first table set.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{2, 0}}));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i == 2)
            EXPECT_EQ(calibrated[i], QColor(0x11, 0x22, 0x33));
        else if (i == 62)
            EXPECT_EQ(calibrated[i], QColor(0x44, 0x55, 0x66));
        else
            EXPECT_EQ(calibrated[i], plain[i]) << i;
    }
    manager.UseCalibratedColours(false);
    view.GetColorTable(2, calibrated);
    EXPECT_EQ(calibrated, plain);
}
