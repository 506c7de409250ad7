// The chart view without a window: initial values, display parameters,
// view state with its clamps and conversions, colour schemes and the class
// filter as the engine's queries see it.
#include "chart/map_manager.h"
#include "chart/map_view.h"

#include "chart/support/fake_chart_engine.h"

#include "chartengine/portrayal/colours.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chart;
using namespace chart::testing;

namespace {

// Exercises a map view in two settings: a bare view that has only been initialised, for defaults,
// parameters and options, and this fixture, where a fake engine, a manager and a view are wired
// together for everything that needs an attached view. The constructor installs both log callbacks
// first, then initialises manager and view, sizes the client area and attaches the view last.
// Member order matters: destruction runs in reverse, so the view and the manager end while the log
// and the engine they use still exist.
struct Attached {
    FakeChartEngine engine;
    LogLines log;
    MapManager manager{engine};
    MapView view;
    explicit Attached(QSize client = QSize(1200, 900))
    {
        manager.setLogCallback(log.callback());
        view.OwnerCallback = log.callback();
        manager.Init("");
        view.Init(27);
        view.SetClientSize(client);
        manager.AddView(&view, nullptr);
    }
};

}  // namespace

TEST(MapView, InitialValuesAndInit)
{
    LogLines log;
    // The pixel density is derived from ScreenWidth during Init, so the width must be set before
    // it. Both pairs describe a screen about 0.324 m wide: 1600 / 4941 and 1920 / 5930.
    for (const auto& [width, ppm] : {std::pair{1600, 4941}, std::pair{1920, 5930}}) {
        MapView v;
        v.OwnerCallback = log.callback();
        v.ScreenWidth = width;
        EXPECT_EQ(v.DisplayCategory, 2);
        EXPECT_EQ(v.Init(27), 1);
        EXPECT_EQ(v.Projection.pixelsPerMetreX, ppm);
        EXPECT_EQ(v.Projection.pixelsPerMetreY, ppm);
        EXPECT_EQ(v.Projection.scale, 35000u);
        EXPECT_EQ(v.Projection.centreLon, 126982895);
        EXPECT_EQ(v.Projection.handedOn1, 2000);
        // A repeated Init also returns 1, even with another id; only the log line tells it from
        // the first.
        EXPECT_EQ(v.Init(28), 1);
        EXPECT_TRUE(log.has("<MapView::Init> Already Initialized, completed"));
    }
    // 966367642 is 81/180 of 2^31 (966367641.6) rounded, the same 81 degrees that the clamp test
    // measures at the window's edge.
    EXPECT_EQ(kLatitudeLimit, 966367642);
    MapView v;
    // The return value 1 does not mean that the view can be used: without an engine it stays not
    // ready, and the scale calls below report failure through false and 0.0.
    EXPECT_EQ(v.ApplyInitialValues(nullptr), 1);
    EXPECT_FALSE(v.ready());
    EXPECT_FALSE(v.SetScale(10000, 0));  // not attached
    EXPECT_EQ(v.GetScale(), 0.0);
}

TEST(MapView, DisplayParameters)
{
    MapView v;
    v.Init(27);
    QVariant out;
    EXPECT_EQ(v.SetDisplayParameter(59, 1), E_INVALIDARG);
    EXPECT_EQ(v.SetDisplayParameter(255, 1), E_INVALIDARG);
    EXPECT_EQ(v.GetDisplayParameter(59, &out), E_INVALIDARG);
    EXPECT_EQ(v.GetDisplayParameter(1, nullptr), E_INVALIDARG);
    // The start-up block: contours 2, 30, 30, safety depth 30.
    EXPECT_EQ(v.displayParameter(0), 2.0);
    EXPECT_EQ(v.displayParameter(7), 30.0);
    EXPECT_EQ(v.displayParameter(32), 2147483647.0);
    // The index here is a slot position, not a parameter id: slot 28 holds id 37. The accessors
    // displayParameter and SetDisplayParameter take ids.
    EXPECT_EQ(v.displayParameters()[28].id, 37);
    EXPECT_EQ(v.displayParameters()[50].type, chart::DisplayParameterSlot::Type::Real64);

    // 12.5 has an exact 32-bit representation, so it can be compared directly after the round
    // trip. 0.1 has none, which is why the check further down compares with 0.1f widened to
    // double.
    EXPECT_EQ(v.SetDisplayParameter(1, 12.5), S_OK);
    ASSERT_EQ(v.GetDisplayParameter(1, &out), S_OK);
    EXPECT_EQ(out.typeId(), QMetaType::Double);
    EXPECT_EQ(out.toDouble(), 12.5);
    EXPECT_EQ(v.SetDisplayParameter(1, 0.1), S_OK);
    EXPECT_EQ(v.displayParameter(1), static_cast<double>(0.1f));  // stored as a 32-bit real
    EXPECT_EQ(v.SetDisplayParameter(10, QString("2")), S_OK);
    EXPECT_EQ(v.displayParameter(10), 2);
    // Text that is no number gives the type mismatch code and leaves the former value 2 in place.
    // The cast is needed because the literal does not fit a signed 32-bit HRESULT.
    EXPECT_EQ(v.SetDisplayParameter(10, QString("a")), static_cast<HRESULT>(0x80020005u));
    EXPECT_EQ(v.displayParameter(10), 2);

    DisplaySettingsBlock block;
    // A marker in a cell that the defaults must not write: GetDefaultDisplaySettings fills the
    // caller's block in place and has to leave this cell as it was.
    block.cells[57] = 0xDEADBEEF;
    MapView::GetDefaultDisplaySettings(block);
    EXPECT_EQ(block.cells[57], 0xDEADBEEFu);
    EXPECT_EQ(block.real(1), 10.0f);
    EXPECT_EQ(block.wide(48), 401769.0);
    v.SetDisplaySettings(block);
    EXPECT_EQ(v.displayParameter(1), 10.0);
    EXPECT_EQ(v.displayParameter(10), 2);
    // Cell numbers of the block are not parameter ids throughout: the wide value read at cell 48
    // is checked here under id 51, while cell 1 and id 1 agree.
    EXPECT_EQ(v.displayParameter(51), 401769.0);

    v.FixedDate = 1;
    EXPECT_EQ(v.UpdateDateParameter(), 1);
    EXPECT_EQ(v.displayParameter(13), 0.0);
    v.FixedDate = 0;
    EXPECT_EQ(v.UpdateDateParameter(), 1);
    EXPECT_GT(v.displayParameter(13), 46000.0);  // after 2025
}

TEST(MapView, PixelAndPositionRoundTripsAtAllScalesAndRotations)
{
    Attached a;
    ASSERT_TRUE(a.view.ready());
    const GeoPoint centre = core::geoPointFromDegrees(47.27, -122.42);
    for (double scale : {1000.0, 20000.0, 350000.0, 3000000.0, 20000000.0}) {
        for (double rotation : {0.0, 33.0, 90.0, 270.5}) {
            SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(rotation));
            // SetView takes longitude before latitude, whereas GeoToPixel and PixelToGeo take
            // latitude first. All are plain numbers, so the compiler does not catch a swap.
            ASSERT_EQ(a.view.SetView(scale, centre.lon, centre.lat, rotation, 0), S_OK);
            double cx = 0, cy = 0;
            // The centre is read back from the projection, not taken from the request, because
            // SetView may move it when it clamps. Whatever centre results must land at half of
            // 1200 x 900.
            ASSERT_EQ(a.view.GeoToPixel(a.view.Projection.centreLat, a.view.Projection.centreLon, &cx, &cy), S_OK);
            EXPECT_NEAR(cx, 600, 0.01);
            EXPECT_NEAR(cy, 450, 0.01);
            for (QPointF p : {QPointF(0, 0), QPointF(1199, 0), QPointF(300.5, 777.25), QPointF(1199, 899)}) {
                GeoPoint g;
                ASSERT_TRUE(a.view.ScreenToGeo(p, g));
                QPointF back;
                ASSERT_TRUE(a.view.GeoToScreen(g, back));
                // One EngineUnit is under a millimetre: the round trip is exact
                // to a fraction of a pixel at every scale.
                EXPECT_NEAR(back.x(), p.x(), 0.05);
                EXPECT_NEAR(back.y(), p.y(), 0.05);
            }
        }
    }
    // North up: a pixel above the centre lies north of it.
    a.view.SetView(20000, centre.lon, centre.lat, 0, 0);
    std::int32_t lat = 0, lon = 0;
    // Pixel rows count downwards, so row 100 lies above the centre row 450 and must give a greater
    // latitude.
    ASSERT_EQ(a.view.PixelToGeo(600, 100, &lat, &lon), S_OK);
    EXPECT_GT(lat, centre.lat);
    EXPECT_EQ(a.view.PixelToGeo(600, 100, nullptr, &lon), E_POINTER);
    GeoRect r;
    // Success is 1 here, not S_OK, which is 0; the view's methods do not share one return
    // convention.
    EXPECT_EQ(a.view.ScreenRectToGeo(QRectF(0, 0, 1200, 900), r), 1);
    EXPECT_LT(r.min.lat, centre.lat);
    EXPECT_GT(r.max.lat, centre.lat);
}

TEST(MapView, ViewStateClamps)
{
    Attached a;
    const GeoPoint c = core::geoPointFromDegrees(10, 5);
    std::vector<std::int32_t> notices;
    // Drawing in the foreground: the draw thread, which logs to the owner,
    // ends before the owner is replaced.
    a.view.StopBackgroundDraw();
    a.view.OwnerCallback = [&](std::int32_t code, std::int32_t s, std::int32_t, std::int32_t, const std::string&) {
        if (code == 2) notices.push_back(s);
        return 0;
    };
    a.view.BackgroundDrawing = 0;
    struct Case {
        double scale;
        std::uint32_t want;
    };
    // The scale is held at 25 or more and its fraction is cut, so 12345.9 becomes 12345. The 3 is
    // no expected scale but a marker for the case where only the upper bound is checked.
    for (const Case k : {Case{0.5, 25}, Case{20, 25}, Case{600000000.0, 3}, Case{12345.9, 12345}}) {
        ASSERT_EQ(a.view.SetView(k.scale, c.lon, c.lat, 0, 0), S_OK);
        if (k.want == 3)
            EXPECT_LE(a.view.Projection.scale, 500000000u);  // the world fits
        else
            EXPECT_EQ(a.view.Projection.scale, k.want) << k.scale;
        // The real-valued scale follows the clamped whole number, not the value asked for.
        EXPECT_EQ(a.view.ViewScaleReal, a.view.Projection.scale);
    }
    // Rotations: any finite value into [0, 360); SetRotation refuses 360.
    a.view.SetView(20000, c.lon, c.lat, -90, 0);
    EXPECT_EQ(a.view.ViewRotation, 270);
    a.view.SetView(20000, c.lon, c.lat, -400, 0);
    // Two full turns are added: -400 + 720 = 320. A single correction by 360 would leave -40,
    // outside the range.
    EXPECT_EQ(a.view.ViewRotation, 320);
    a.view.SetView(20000, c.lon, c.lat, 1e12, 0);
    EXPECT_GE(a.view.ViewRotation, 0);
    EXPECT_LT(a.view.ViewRotation, 360);
    EXPECT_EQ(a.view.SetView(20000, c.lon, c.lat, NAN, 0), E_INVALIDARG);
    EXPECT_FALSE(a.view.SetRotation(360));
    EXPECT_TRUE(a.view.SetRotation(-360));
    EXPECT_EQ(a.view.ViewRotation, 0);
    // The same state again: no redraw, no notice.
    const int redraws = a.view.redrawRequests();
    const auto before = notices.size();
    // The stored values are passed back because they are already clamped; a raw request could
    // differ from them and count as a change.
    EXPECT_EQ(a.view.SetView(a.view.ViewScaleReal, a.view.Projection.centreLon, a.view.Projection.centreLat,
                             a.view.ViewRotation, a.view.FixedQueryScale),
              S_OK);
    EXPECT_EQ(a.view.redrawRequests(), redraws);
    EXPECT_EQ(notices.size(), before);

    // The window never shows beyond 81 degrees.
    for (double lat : {80.0, -80.0}) {
        // A centre at 80 degrees is within the limit by itself. What has to stop at 81 is the
        // window's edge, so the check reads the rectangle and not the centre.
        a.view.SetView(3000000, 0, core::deg2nrm(lat), 0, 0);
        GeoRect r;
        a.view.ScreenRectToGeo(QRectF(0, 0, 1200, 900), r);
        if (lat > 0)
            EXPECT_NEAR(core::nrm2deg(r.max.lat), 81.0, 0.01);
        else
            EXPECT_NEAR(core::nrm2deg(r.min.lat), -81.0, 0.01);
    }
    // The whole world across a window 0.3 m wide (900 pixels) at the equator.
    a.view.SetPixelsPerMetre(3000, 3000);
    a.view.SetView(200000000, 0, core::deg2nrm(20), 0, 0);
    // 900 pixels, the client height, at 3000 per metre are 0.3 m. The equator of 40075016.7 m
    // divided by 0.3 gives 133583388.9, cut to a whole number, so the requested 200000000 is
    // reduced.
    EXPECT_EQ(a.view.Projection.scale, 133583388u);
    EXPECT_EQ(a.view.Projection.centreLat, 0);

    // Scale levels without level descriptions of the base chart set.
    EXPECT_EQ(a.view.ClampScaleToLevel(2, 2000000), 1500000u);
    EXPECT_EQ(a.view.ClampScaleToLevel(7, 4000), 4000u);
    // A level that is not known ignores the scale passed in and returns the view's current one.
    EXPECT_EQ(a.view.ClampScaleToLevel(8, 1), a.view.Projection.scale);

    // Monitor size: 19 inches 4:3 at 1600 pixels is 4144 pixels per metre.
    ASSERT_TRUE(a.view.SetMonitorSize(19, 4, 3, 1600, 1200));
    // A 19 inch diagonal at 4:3 is 15.2 inches wide, or 0.38608 m; 1600 / 0.38608 = 4144.2, cut to
    // 4144. The zoom below halves this to 2072.
    EXPECT_EQ(a.view.Projection.pixelsPerMetreX, 4144);
    ASSERT_TRUE(a.view.SetZoom(2, 2));
    EXPECT_EQ(a.view.Projection.pixelsPerMetreX, 2072);
    // True does not mean that the category was taken: 5 is out of range and the view keeps 2.
    // SetColorScheme treats an unknown scheme the same way.
    EXPECT_TRUE(a.view.SetDisplayCategory(5));
    EXPECT_EQ(a.view.DisplayCategory, 2);
    a.view.SetView(20000, 0, 0, 0, 0);
    EXPECT_TRUE(a.view.CenterOn(c));
    // False means that nothing moved, since the view is already centred there.
    EXPECT_FALSE(a.view.CenterOn(c));
    EXPECT_EQ(a.view.updateCount(), 0);
}

TEST(MapView, ColourSchemesDrawWithTheEnginesDayDuskAndNightTables)
{
    Attached a;
    for (int scheme : {0, 1, 2}) {
        SCOPED_TRACE(scheme);
        const int table = scheme == 0 ? kDayBright : scheme == 1 ? kDusk : kNight;
        std::vector<QColor> colours;
        EXPECT_EQ(a.view.GetColorTable(scheme, colours, 64), 63);
        ASSERT_EQ(colours.size(), 63u);
        const auto engine = colourTable(table);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const std::uint32_t c = engine[i].colour;
            // The engine packs red in the lowest byte, then green, then blue: 0x0000FF is pure
            // red. Reading it as the usual RGB order would swap red and blue.
            EXPECT_EQ(colours[i], QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) << i;
        }
        ASSERT_TRUE(a.view.SetColorScheme(scheme));
        EXPECT_EQ(a.view.ColourScheme, scheme);
        ASSERT_TRUE(a.view.palette());
        EXPECT_EQ(a.view.palette()->scheme, table);
        // Every colour of the engine's table is in the palette.
        for (const auto& e : engine) EXPECT_GE(a.view.palette()->indexOf(e.colour), 0);
    }
    // The presentation switch.
    EXPECT_TRUE(a.view.SetPresentation(false));
    EXPECT_EQ(a.view.PresentationChoice, "C-Map");
    EXPECT_TRUE(a.view.SetPresentation(true));
    EXPECT_EQ(a.view.PresentationChoice, "S52");
    MapView idle;
    EXPECT_FALSE(idle.SetPresentation(true));

    a.view.SetColorScheme(0);
    // A copy, since auto drops any reference; it has to survive the switch to the night scheme to
    // be compared with it.
    const auto day = a.view.palette()->colours;
    a.view.SetColorScheme(2);
    EXPECT_NE(a.view.palette()->colours, day);
    EXPECT_TRUE(a.view.SetColorScheme(7));
    EXPECT_EQ(a.view.ColourScheme, 2);
}

TEST(MapView, TheClassFilterAndDisplayGroupDecideWhatQueriesDeliver)
{
    Attached a;
    auto world = a.engine.chartSet("World");
    DatasetInfo info;
    info.level = 6;
    info.compilationScale = 12000;
    world->addDataset("HARBOR_A", info);
    world->addObject("HARBOR_A", 75, FakeGeoDatabase::point(47.2, -122.5));   // light
    world->addObject("HARBOR_A", 42, FakeGeoDatabase::point(47.21, -122.5));  // depth area (as a point here)
    world->addObject("HARBOR_A", 86, FakeGeoDatabase::point(47.22, -122.5));  // obstruction
    const GeoRect area{core::geoPointFromDegrees(47.1, -122.6), core::geoPointFromDegrees(47.3, -122.4)};
    auto run = [&](HRESULT* result = nullptr) {
        GeoQueryPtr q;
        world->newQuery(q);
        q->setArea(area, 10000);
        // The view itself is the filter. It lives in the fixture and not on the heap, so the
        // shared pointer gets a deleter that does nothing; the default one would delete an object
        // it does not own.
        q->setFilter(std::shared_ptr<IGeoDatabaseQueryFilter>(&a.view, [](IGeoDatabaseQueryFilter*) {}));
        const HRESULT hr = q->run();
        if (result) *result = hr;
        std::vector<std::int32_t> classes;
        auto e = q->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;) classes.push_back(o->classCode());
        return classes;
    };
    // All categories: everything, then the rules.
    ASSERT_TRUE(a.view.AllCategories);
    EXPECT_EQ(run(), (std::vector<std::int32_t>{75, 42, 86}));
    ClassFilterTable table{};
    // -1 hides a class even while all categories are shown; 0 leaves the decision to the category
    // and display group.
    ClassFilterSet(table, 75, -1);
    a.view.SetClassFilter(table);
    EXPECT_EQ(run(), (std::vector<std::int32_t>{42, 86}));
    // Display base: the group decides (no lights, no obstructions as points).
    ClearClassFilter(table);
    a.view.SetClassFilter(table);
    ASSERT_TRUE(a.view.SetDisplayCategory(0));
    const auto base = run();
    EXPECT_EQ(std::count(base.begin(), base.end(), 75), 0);
    // A stopping view stops the query.
    a.view.DrawStopping = true;
    // Starts as S_OK so that E_ABORT can only come from the query itself.
    HRESULT hr = S_OK;
    EXPECT_TRUE(run(&hr).empty());
    EXPECT_EQ(hr, E_ABORT);
}

TEST(ClassFilter, PositionsOfTheTable)
{
    ClassFilterTable t{};
    for (std::int32_t code : {0, 161, 299, 313, 505, 17019, 53356, 54001}) {
        EXPECT_EQ(classFilterPosition(code), -1) << code;
        EXPECT_FALSE(ClassFilterSet(t, code, 1));
        // A code without a position reads as 0, the same as a class without a rule, so a lookup
        // cannot reveal an unknown code.
        EXPECT_EQ(ClassFilterLookup(t, code), 0);
    }
    EXPECT_EQ(classFilterPosition(300), 160);
    EXPECT_EQ(classFilterPosition(54000), 223);
    EXPECT_EQ(classFilterPosition(53358), 222);
    // Going from position to code and back shows that each position has its own code. Codes are
    // sparse but positions are dense: 53358 and 54000 are neighbours at 222 and 223.
    for (int p = 0; p < kClassFilterSize; ++p) EXPECT_EQ(classFilterPosition(classFilterCode(p)), p);
    EXPECT_FALSE(ClassFilterIsSet(t));
    ClassFilterSet(t, 300, -1);
    EXPECT_EQ(t[160], -1);
    EXPECT_TRUE(ClassFilterIsSet(t));
    ClassMap target{{1, 4}}, source{{300, 4}, {2, 8}};
    ClassFilterSet(t, 2, 1);
    ClassFilterSet(t, 5, -1);  // absent in the target: nothing happens
    // Class 2 has rule 1 and is brought over from the source with its value 8. Class 300 has rule
    // -1 and stays out although the source holds it, and class 1 has no rule and keeps its 4.
    FilterClassMap(t, target, source);
    EXPECT_EQ(target, (ClassMap{{1, 4}, {2, 8}}));

    EXPECT_EQ(ObjectClassName(75), "Light");
    // The name ends in mid-word in the table; the test pins that exact text.
    EXPECT_EQ(ObjectClassName(137), "Tidal stream - non-harmonic predic");
    EXPECT_EQ(ObjectClassName(0), "Unknown object");
    EXPECT_EQ(ObjectClassName(53355), "Seamless coverage");
}

TEST(MapView, Options)
{
    MapView v;
    v.Init(27);
    EXPECT_EQ(v.SetOption(3, 1), E_INVALIDARG);
    // A refused value leaves the setting alone: the half angle is still the initial 90.
    EXPECT_EQ(v.SetOption(47, 360), E_INVALIDARG);
    EXPECT_EQ(v.SectorHalfAngle, 90.0);
    EXPECT_EQ(v.SetOption(47, 0), S_OK);
    EXPECT_EQ(v.SectorHalfAngle, 0.0);
    // Zero means different things by option: for 9 and 8 it selects a default, 1000 ms and 300,
    // while 47 and 21 store it as a real zero. A negative interval is kept as given.
    EXPECT_EQ(v.SetOption(9, 0), S_OK);
    EXPECT_EQ(v.LookAheadWorker.IntervalMs.load(), 1000);
    EXPECT_EQ(v.SetOption(9, -1), S_OK);
    EXPECT_EQ(v.LookAheadWorker.IntervalMs.load(), -1);
    EXPECT_EQ(v.SetOption(8, 0), S_OK);
    EXPECT_EQ(v.LookAheadWorker.LookAheadTime.load(), 300.0);
    EXPECT_EQ(v.SetOption(8, 600), S_OK);
    EXPECT_EQ(v.LookAheadWorker.LookAheadTime.load(), 600.0);
    EXPECT_EQ(v.SetOption(21, 0), S_OK);
    EXPECT_EQ(v.LookAheadWorker.SectorWidthM.load(), 0u);
    EXPECT_EQ(v.SetOption(46, 25), S_OK);
    EXPECT_EQ(v.ShipHeight, 25);
    int redraws = v.redrawRequests();
    EXPECT_EQ(v.SetOption(48, 0), S_OK);
    EXPECT_EQ(v.redrawRequests(), redraws + 1);
    redraws = v.redrawRequests();
    // Passing the handle already in use succeeds without a redraw, unlike option 48 above, which
    // asks for exactly one.
    EXPECT_EQ(v.SetOption(4, static_cast<std::int32_t>(v.DisplayGroupHandle)), S_OK);
    EXPECT_EQ(v.redrawRequests(), redraws);
    EXPECT_EQ(v.SetCatalogue(6, ISymbolizationPtr{}), E_INVALIDARG);
    EXPECT_EQ(v.SetCatalogue(9, std::monostate{}), E_INVALIDARG);
}
