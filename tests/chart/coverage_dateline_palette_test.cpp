// The chart view on the real engine where the chart's coverage ends and
// where the view crosses the 180-degree meridian: the coverage boundary
// drawn along the cell's edges, a view over no chart data drawn without
// complaint, and a view centred just west of 180 degrees that finds its own
// centre, the lights, the tide ports, the chart's scale and the zones of
// confidence in it; and the presentation's palette file colouring both the
// chart and the colour table the main window's overlays use.
#include "chart/map_manager.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/portrayal/colours.h"

#include "chart/support/chart_workspace.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace chart;

namespace {

[[maybe_unused]] auto* const kAppEnvironment = chart_test::addGuiApplicationEnvironment();

// A small cell just west of the 180-degree meridian, 1:20,000: coverage,
// one depth area, a zone of confidence B over part of it, and a light.
constexpr double kDatelineWest = 179.90, kDatelineEast = 179.995, kDatelineSouth = -18.10, kDatelineNorth = -18.00;
constexpr double kLightLon = 179.99, kLightLat = -18.05;

demochart::Chart datelineCell()
{
    using namespace demochart;
    const auto box = [](double w, double s, double e, double n) {
        return std::vector<LonLat>{{w, n}, {e, n}, {e, s}, {w, s}, {w, n}};  // clockwise
    };
    const auto area = [](const char* acronym, int edge, AttributeValues attributes) {
        Feature f;
        f.acronym = acronym;
        f.primitive = Primitive::Area;
        f.rings = {{{edge, false}}};
        f.attributes = std::move(attributes);
        return f;
    };
    Chart c;
    c.name = "VD5DATEL";
    const int cover = c.addEdge(box(kDatelineWest, kDatelineSouth, kDatelineEast, kDatelineNorth));
    const int zone = c.addEdge(box(179.95, -18.09, 179.99, -18.01));
    c.add(area("M_COVR", cover, {{"CATCOV", "1"}}));
    c.add(area("DEPARE", cover, {{"DRVAL1", "10"}, {"DRVAL2", "20"}}));
    c.add(area("M_QUAL", zone, {{"CATZOC", "3"}}));
    Feature light;
    light.acronym = "LIGHTS";
    light.primitive = Primitive::Point;
    light.point = {kLightLon, kLightLat};
    light.attributes = {{"COLOUR", "3"}, {"LITCHR", "2"}, {"SIGGRP", "(1)"},
                        {"SIGPER", "4"}, {"VALNMR", "3"}, {"OBJNAM", "Dateline Light"}};
    c.add(std::move(light));
    return c;
}

// One program folder with the chart set "Coast": the demo harbour and the
// cell at the date line.
chart_test::ChartWorkspace& workspace()
{
    static chart_test::ChartWorkspace w("Coast");
    static const std::string imported = [] {
        const std::string folder = w.root.path().toStdString() + "/dateline";
        QDir().mkpath(QString::fromStdString(folder));
        std::string error;
        demochart::CellOptions options;
        options.compilationScale = 20000;
        if (!demochart::writeCell(datelineCell(), folder, options, error)) return "date-line cell: " + error;
        return w.importCells("Coast", {w.demoCell, folder + "/VD5DATEL.000"});
    }();
    chart_test::abortOnFailure(imported);
    return w;
}

struct CoastView {
    chart_test::OwnerCodes codes;
    EngineServices engine{workspace().registry, workspace().folder};
    MapManager manager{engine};
    MapView view;
    CoastView(QSize size, double latDeg, double lonDeg, std::uint32_t scale, bool boundaries)
    {
        manager.Init("");
        view.OwnerCallback = codes.callback();
        view.Init(27);
        view.SetClientSize(size);
        TMapViewInitialValues values;
        values.centreLat = core::deg2nrm(latDeg);
        values.centreLon = core::deg2nrm(lonDeg);
        values.scale = scale;
        values.BoundariesB = boundaries ? 1 : 0;
        values.BoundariesA = boundaries ? 1 : 0;
        values.NorthArrow = 0;
        values.FlatBackground = 1;
        manager.AddView(&view, &values);
    }
    ~CoastView() { manager.RemoveView(view.ViewId); }
    QImage picture()
    {
        EXPECT_TRUE(view.WaitForScene(20000));
        return view.frontScene().convertToFormat(QImage::Format_RGB32);
    }
};

constexpr const char* kBoundaryException = "<MapView->BackgroundDraw> Boundary Drawing exception";

}  // namespace

// A window narrower than the harbour cell and taller than it: the chart is
// a band across the whole width with no data above and below.  The
// coverage boundary runs along the cell's north and south edges.
TEST(CoverageBoundary, DrawnAlongTheEdgesOfABandAcrossTheWindow)
{
    const QSize size(400, 1200);
    const double lat = (demochart::kNorth + demochart::kSouth) / 2, lon = (demochart::kWest + demochart::kEast) / 2;
    CoastView plain(size, lat, lon, 30000, false);
    CoastView outlined(size, lat, lon, 30000, true);
    const QImage a = plain.picture(), b = outlined.picture();
    ASSERT_EQ(a.size(), b.size());
    QPointF west, east, north, south;
    ASSERT_TRUE(outlined.view.GeoToScreen(core::geoPointFromDegrees(lat, demochart::kWest), west));
    ASSERT_TRUE(outlined.view.GeoToScreen(core::geoPointFromDegrees(lat, demochart::kEast), east));
    ASSERT_TRUE(outlined.view.GeoToScreen(core::geoPointFromDegrees(demochart::kNorth, lon), north));
    ASSERT_TRUE(outlined.view.GeoToScreen(core::geoPointFromDegrees(demochart::kSouth, lon), south));
    ASSERT_LT(west.x(), 0);
    ASSERT_GT(east.x(), size.width());
    ASSERT_GT(north.y(), 20);
    ASSERT_LT(south.y(), size.height() - 20);
    // The pixels the boundaries changed: by rows.
    const auto changedNear = [&](double y) {
        int n = 0;
        for (int row = int(y) - 3; row <= int(y) + 3; ++row)
            for (int col = 0; col < size.width(); ++col) n += a.pixel(col, row) != b.pixel(col, row) ? 1 : 0;
        return n;
    };
    int elsewhere = 0;
    for (int row = 0; row < size.height(); ++row)
        if (std::abs(row - north.y()) > 4 && std::abs(row - south.y()) > 4)
            for (int col = 0; col < size.width(); ++col) elsewhere += a.pixel(col, row) != b.pixel(col, row) ? 1 : 0;
    EXPECT_GT(changedNear(north.y()), size.width() / 4);
    EXPECT_GT(changedNear(south.y()), size.width() / 4);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_FALSE(outlined.codes.logged(kBoundaryException));
}

// Open sea far from every cell, both boundaries on: the picture is drawn
// without a failure logged.
TEST(CoverageBoundary, AViewOverNoChartDataLogsNothing)
{
    CoastView far(QSize(600, 400), 10.0, 10.0, 50000, true);
    const QImage picture = far.picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_FALSE(far.codes.logged(kBoundaryException));
    // A pan over more of nothing.
    ASSERT_EQ(far.view.SetView(50000, core::deg2nrm(10.5), core::deg2nrm(10.0), 0, 0), S_OK);
    far.picture();
    EXPECT_FALSE(far.codes.logged(kBoundaryException));
}

// A view centred at 179.99 E reaches across the 180-degree meridian: its
// visible rectangle runs from its west edge east across 180 degrees.
TEST(DateLine, AViewAcrossTheMeridianFindsWhatItShows)
{
    CoastView d(QSize(800, 500), kLightLat, kLightLon, 20000, false);
    d.picture();
    const GeoPoint centre{d.view.Projection.centreLon, d.view.Projection.centreLat};
    GeoRect visible;
    ASSERT_TRUE(d.view.GetVisibleGeoRect(visible));
    ASSERT_GT(visible.min.lon, visible.max.lon) << "the view reaches across 180 degrees";
    EXPECT_TRUE(d.view.IsInView(centre));
    EXPECT_TRUE(d.view.IsInView(core::geoPointFromDegrees(kLightLat, -179.999)));  // just east of 180
    EXPECT_FALSE(d.view.IsInView(core::geoPointFromDegrees(kLightLat, 179.90)));   // west of the window
    EXPECT_FALSE(d.view.IsInView(core::geoPointFromDegrees(kLightLat, 0.0)));

    // The light in the middle, with its name.
    std::vector<TMapLightItem> items;
    std::vector<std::string> names;
    std::vector<GeoPoint> positions;
    ASSERT_TRUE(d.view.GetLights(items, names, positions, 2.0f));
    EXPECT_NE(std::find(names.begin(), names.end(), "Dateline Light"), names.end());
    const GeoPoint lightAt = core::geoPointFromDegrees(kLightLat, kLightLon);
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const TMapLightItem& i) { return i.position == lightAt; }));

    // The chart's own scale is the best here.
    EXPECT_EQ(d.view.BestScaleAt(&centre, false), 20000u);
    EXPECT_EQ(d.view.BestScaleAt(nullptr, false), 20000u);

    // The light is in view and its cell drawn: bringing it into view leaves
    // the view where it is.
    std::vector<MapObjectRecord> picked;
    ASSERT_TRUE(d.view.PickObjects(lightAt, 3, picked));
    GeoObjectPtr light;
    for (const auto& r : picked) {
        GeoObjectPtr o;
        if (d.view.FindObjectById(r.id, o) == S_OK && o && o->classCode() == 75) light = o;
    }
    ASSERT_TRUE(light);
    EXPECT_TRUE(d.view.BringObjectIntoView(light, true));
    EXPECT_EQ(d.view.Projection.centreLon, centre.lon);
    EXPECT_EQ(d.view.Projection.centreLat, centre.lat);

    // The legend at a position outside the zone of confidence: the zone
    // that lies in view names the quality.
    std::vector<TMapLegendData> legend;
    const GeoPoint west = core::geoPointFromDegrees(kLightLat, 179.93);
    ASSERT_TRUE(d.view.GetLegend(&legend, &west));
    const auto cell = std::find_if(legend.begin(), legend.end(),
                                   [](const TMapLegendData& l) { return l.dataset.find("VD5DATEL") == 0; });
    ASSERT_NE(cell, legend.end());
    EXPECT_EQ(cell->quality, "zone of confidence B");
}

// At 1:5,000,000 centred at 179.5 E by Midway (28.2 N 177.4 W): the tide
// port across the meridian is listed where the window shows it.
TEST(DateLine, ATidePortAcrossTheMeridianIsListed)
{
    const QSize size(800, 500);
    CoastView d(size, 28.2, 179.5, 5000000, false);
    d.picture();
    std::size_t inside = 0;
    for (const auto& port : d.manager.tidePorts()) {
        QPointF at;
        if (!d.view.GeoToScreen(GeoPoint{port.lon, port.lat}, at)) continue;
        if (at.x() >= 1 && at.y() >= 1 && at.x() <= size.width() - 2 && at.y() <= size.height() - 2) ++inside;
    }
    ASSERT_GT(inside, 0u) << "a tide port in the window";
    std::vector<MapView::VisibleTidePort> listed;
    ASSERT_TRUE(d.view.ListVisibleManagerItems(listed));
    EXPECT_EQ(listed.size(), inside);
    for (const auto& p : listed) {
        EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(p.x, p.y)) << p.x << "," << p.y;
        EXPECT_LT(p.lon, 0) << "east of 180 degrees";
    }
}

// A palette file for S52 whose day table gives land and the depth shades
// colours of its own: the chart is drawn in them, and the view's colour
// table (what the main window colours its overlays with) holds them.
TEST(ChartColours, ThePresentationsPaletteFileColoursChartAndColourTable)
{
    const std::map<std::size_t, std::uint32_t> own{{21, 0x0301C9}, {28, 0x07C805}, {29, 0x09C60B},
                                                   {30, 0x0DC40F}, {31, 0x11C213}, {32, 0x15C017}};
    std::string day;
    const auto engine = chartengine::colourTable(chartengine::kDayBright);
    for (std::size_t i = 0; i < engine.size(); ++i) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "%06X;", own.count(i) ? own.at(i) : engine[i].colour);
        day += piece;
    }
    const QString file = workspace().root.path() + "/Engine/Presentation/S52.pal";
    QDir().mkpath(workspace().root.path() + "/Engine/Presentation");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(("[S52]\nColors=1\nDay Bright=" + day + "\n").c_str());
    }
    struct Remove {
        QString file;
        ~Remove() { QFile::remove(file); }
    } remove{file};

    const double lat = (demochart::kNorth + demochart::kSouth) / 2, lon = (demochart::kWest + demochart::kEast) / 2;
    CoastView d(QSize(600, 400), lat, lon, 30000, false);
    const QImage picture = d.picture();
    std::vector<QColor> table;
    ASSERT_EQ(d.view.GetColorTable(0, table), 63);
    const auto rgb = [](std::uint32_t c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); };
    for (const auto& [i, c] : own) EXPECT_EQ(table[i].rgb(), rgb(c)) << i;
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
    int shades = 0, pixels = 0;
    for (const auto& [i, c] : own)
        if (counts[rgb(c)] > 0) {
            ++shades;
            pixels += counts[rgb(c)];
        }
    EXPECT_GE(shades, 3) << "land and depth shades in the file's colours";
    EXPECT_GT(pixels, picture.width() * picture.height() / 4);
    // No standard land colour is left.
    EXPECT_EQ(counts[rgb(engine[21].colour)], 0);
}
