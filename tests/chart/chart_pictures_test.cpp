// Chart pictures on the real engine, checked by their pixels: dashed and
// dotted lines are drawn with their gaps, and an area of a coarser cell is
// not drawn inside the coverage of a finer cell drawn over it (where the
// finer cell has nothing of its own, the picture shows no data there).
// And the chart coverage at a position outside the view: by the coverage
// polygons, not the cells' extents.
#include "chart/map_manager.h"

#include "chart/support/chart_workspace.h"
#include "tools/demochart/cell_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

using namespace chart;

namespace {

[[maybe_unused]] auto* const kAppEnvironment = chart_test::addGuiApplicationEnvironment();

// The coarse cell: 1:90,000 over the whole area, one very shallow depth
// area (an irregular outline, as real depth areas are).  The fine cell:
// 1:20,000 over its east part, a deep depth area over only the west end of
// its coverage, an overhead cable (dashed) and a dredged area (dotted
// outline) over the part it leaves empty.
constexpr double kCoarseWest = 5.00, kCoarseEast = 5.20, kCoarseSouth = 59.00, kCoarseNorth = 59.06;
constexpr double kFineWest = 5.10, kFineEast = 5.16, kFineSouth = 59.01, kFineNorth = 59.05;
constexpr double kFineDepthEast = 5.112;
constexpr double kCableLat = 59.036, kCableWest = 5.116, kCableEast = 5.159;
constexpr double kDredgedWest = 5.118, kDredgedEast = 5.138, kDredgedSouth = 59.020, kDredgedNorth = 59.027;
constexpr double kViewLat = 59.03, kViewLon = 5.11;

std::vector<demochart::LonLat> box(double w, double s, double e, double n)
{
    return {{w, n}, {e, n}, {e, s}, {w, s}, {w, n}};  // clockwise
}

demochart::Feature area(const char* acronym, int edge, demochart::AttributeValues attributes)
{
    demochart::Feature f;
    f.acronym = acronym;
    f.primitive = demochart::Primitive::Area;
    f.rings = {{{edge, false}}};
    f.attributes = std::move(attributes);
    return f;
}

demochart::Chart coarseCell()
{
    demochart::Chart c;
    c.name = "VD3COARS";
    const int cover = c.addEdge(box(kCoarseWest, kCoarseSouth, kCoarseEast, kCoarseNorth));
    const int shallow = c.addEdge({{kCoarseWest, kCoarseNorth},
                                   {kCoarseEast, kCoarseNorth},
                                   {kCoarseEast, kCoarseSouth},
                                   {kCoarseWest + 0.02, kCoarseSouth},
                                   {kCoarseWest, kCoarseSouth + 0.02},
                                   {kCoarseWest, kCoarseNorth}});
    c.add(area("M_COVR", cover, {{"CATCOV", "1"}}));
    c.add(area("DEPARE", shallow, {{"DRVAL1", "0"}, {"DRVAL2", "2"}}));
    return c;
}

demochart::Chart fineCell()
{
    demochart::Chart c;
    c.name = "VD5FINEC";
    // Its coverage with the north-east corner cut off (the bounds still hold it).
    const int cover = c.addEdge({{kFineWest, kFineNorth},
                                 {kFineEast - 0.02, kFineNorth},
                                 {kFineEast, kFineNorth - 0.015},
                                 {kFineEast, kFineSouth},
                                 {kFineWest, kFineSouth},
                                 {kFineWest, kFineNorth}});
    const int deep = c.addEdge(box(kFineWest, kFineSouth, kFineDepthEast, kFineNorth));
    const int dredged = c.addEdge(box(kDredgedWest, kDredgedSouth, kDredgedEast, kDredgedNorth));
    const int cable = c.addEdge({{kCableWest, kCableLat}, {kCableEast, kCableLat}});
    c.add(area("M_COVR", cover, {{"CATCOV", "1"}}));
    c.add(area("DEPARE", deep, {{"DRVAL1", "30"}, {"DRVAL2", "50"}}));
    c.add(area("DRGARE", dredged, {{"DRVAL1", "30"}}));
    demochart::Feature line;
    line.acronym = "CBLOHD";
    line.primitive = demochart::Primitive::Line;
    line.line = {{cable, false}};
    c.add(std::move(line));
    return c;
}

chart_test::ChartWorkspace& workspace()
{
    static chart_test::ChartWorkspace w("Pictures");
    static const std::string imported = [] {
        std::vector<std::string> cells;
        for (const auto& [chart, scale, usage] :
             {std::tuple{coarseCell(), 90000, 3}, std::tuple{fineCell(), 20000, 5}}) {
            const std::string folder = w.root.path().toStdString() + "/" + chart.name;
            QDir().mkpath(QString::fromStdString(folder));
            demochart::CellOptions options;
            options.compilationScale = scale;
            options.intendedUsage = usage;
            std::string error;
            if (!demochart::writeCell(chart, folder, options, error)) return chart.name + ": " + error;
            cells.push_back(folder + "/" + chart.name + ".000");
        }
        return w.importCells("Pictures", cells);
    }();
    chart_test::abortOnFailure(imported);
    return w;
}

struct PictureView {
    chart_test::OwnerCodes codes;
    EngineServices engine{workspace().registry, workspace().folder};
    MapManager manager{engine};
    MapView view;
    PictureView(QSize size, double latDeg, double lonDeg, std::uint32_t scale)
    {
        manager.Init("");
        view.OwnerCallback = codes.callback();
        view.Init(27);
        view.SetClientSize(size);
        TMapViewInitialValues values;
        values.centreLat = core::deg2nrm(latDeg);
        values.centreLon = core::deg2nrm(lonDeg);
        values.scale = scale;
        values.NorthArrow = 0;
        values.FlatBackground = 1;
        manager.AddView(&view, &values);
    }
    ~PictureView() { manager.RemoveView(view.ViewId); }
    QImage picture()
    {
        EXPECT_TRUE(view.WaitForScene(20000));
        return view.frontScene().convertToFormat(QImage::Format_RGB32);
    }
    QPoint at(double latDeg, double lonDeg)
    {
        QPointF p;
        EXPECT_TRUE(view.GeoToScreen(core::geoPointFromDegrees(latDeg, lonDeg), p));
        return p.toPoint();
    }
};

// Of the columns [x0, x1) of a horizontal line near row y, the share whose
// line row (the row of the band y-3..y+3 with most pixels unlike both
// colours beside the line) has a pixel unlike them.
double inkShare(const QImage& img, int x0, int x1, int y, QRgb above, QRgb below)
{
    const auto ink = [&](int x, int row) {
        const QRgb c = img.pixel(x, row);
        return c != above && c != below;
    };
    int bestRow = y, best = -1;
    for (int row = y - 3; row <= y + 3; ++row) {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += ink(x, row);
        if (n > best) {
            best = n;
            bestRow = row;
        }
    }
    int n = 0;
    for (int x = x0; x < x1; ++x) n += ink(x, bestRow);
    return double(n) / double(x1 - x0);
}

}  // namespace

// The overhead cable is dashed (5 on, 3 off) and the dredged area's
// outline dotted (1 on, 2 off): neither is drawn as a solid line.
TEST(ChartPictures, DashedAndDottedLinesKeepTheirGaps)
{
    PictureView v(QSize(900, 700), kViewLat, kViewLon, 20000);
    const QImage img = v.picture();
    ASSERT_FALSE(img.isNull());
    // The cable, away from its ends, where the picture shows it.
    QPoint west = v.at(kCableLat, kCableWest + 0.004), east = v.at(kCableLat, kCableEast - 0.004);
    west.setX(std::max(west.x(), 20));
    east.setX(std::min(east.x(), img.width() - 20));
    ASSERT_GT(east.x() - west.x(), 100) << west.x() << ".." << east.x();
    ASSERT_TRUE(west.y() > 20 && west.y() < img.height() - 20) << west.y();
    const QRgb empty = img.pixel(west.x(), west.y() - 12);
    const double cable = inkShare(img, west.x(), east.x(), west.y(), empty, empty);
    EXPECT_GT(cable, 0.4) << "the cable is not drawn";
    EXPECT_LT(cable, 0.85) << "the dashed cable is drawn solid";
    // The dredged area's north edge, away from its corners: outside it no
    // data, inside it the area's own fill.
    QPoint nw = v.at(kDredgedNorth, kDredgedWest + 0.003), ne = v.at(kDredgedNorth, kDredgedEast - 0.003);
    nw.setX(std::max(nw.x(), 20));
    ne.setX(std::min(ne.x(), img.width() - 20));
    ASSERT_GT(ne.x() - nw.x(), 60) << nw.x() << ".." << ne.x();
    ASSERT_TRUE(nw.y() > 20 && nw.y() < img.height() - 20) << nw.y();
    const QRgb outside = img.pixel(nw.x(), nw.y() - 10), inside = img.pixel(nw.x(), nw.y() + 10);
    const double edge = inkShare(img, nw.x(), ne.x(), nw.y(), outside, inside);
    EXPECT_GT(edge, 0.15) << "the dredged area's outline is not drawn";
    EXPECT_LT(edge, 0.6) << "the dotted outline is drawn solid";
}

// West of the fine cell the coarse cell's shallow water shows; inside the
// fine cell's coverage it does not, not even where the fine cell has no
// area of its own.
TEST(ChartPictures, ACoarserCellsAreaStopsAtAFinerCellsCoverage)
{
    PictureView v(QSize(900, 700), kViewLat, kViewLon, 20000);
    const QImage img = v.picture();
    ASSERT_FALSE(img.isNull());
    const QPoint coarse = v.at(kViewLat, kFineWest - 0.01), deep = v.at(kViewLat, (kFineWest + kFineDepthEast) / 2);
    ASSERT_TRUE(img.rect().contains(coarse) && img.rect().contains(deep));
    const QRgb shallow = img.pixel(coarse);
    ASSERT_NE(shallow, img.pixel(deep)) << "the fine cell's deep water looks like the coarse cell's shallow water";
    // The coarse cell is drawn west of the fine one.
    int coarsePixels = 0;
    const QPoint fineWestEdge = v.at(kViewLat, kFineWest);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < fineWestEdge.x() - 3; ++x) coarsePixels += img.pixel(x, y) == shallow;
    ASSERT_GT(coarsePixels, (fineWestEdge.x() - 3) * img.height() / 2) << "the coarse cell is not drawn";
    // The fine cell's empty part: east of its depth area, below its cable,
    // outside its dredged area, within the picture.
    const QPoint a = v.at(kCableLat - 0.0015, kFineDepthEast + 0.002);
    const QPoint b = v.at(kDredgedNorth + 0.0015, std::min(kFineEast - 0.002, 5.15));
    const QRect emptyPart = QRect(QPoint(a.x(), a.y()), QPoint(b.x(), b.y())).normalized().intersected(img.rect());
    ASSERT_GT(emptyPart.width() * emptyPart.height(), 2000);
    int spilled = 0;
    for (int y = emptyPart.top(); y <= emptyPart.bottom(); ++y)
        for (int x = emptyPart.left(); x <= emptyPart.right(); ++x) spilled += img.pixel(x, y) == shallow;
    EXPECT_EQ(spilled, 0) << "the coarse cell's area spills into the fine cell's coverage (" << emptyPart.width()
                          << " x " << emptyPart.height() << " pixels looked at)";
}

// The own ship's coverage check at positions far from the view: by the
// cells' coverage polygons, so just outside the fine cell's cut corner
// (inside its extent) only the coarse cell covers; outside both, nothing.
TEST(ChartPictures, CoverageOutsideTheViewFollowsTheCoveragePolygons)
{
    PictureView v(QSize(400, 300), kCoarseSouth + 0.5, kCoarseWest, 20000);
    ASSERT_TRUE(v.view.WaitForScene(20000));
    const GeoPoint inFine = core::geoPointFromDegrees(kViewLat, kFineWest + 0.01);
    const GeoPoint cutCorner = core::geoPointFromDegrees(kFineNorth - 0.002, kFineEast - 0.003);
    const GeoPoint outside = core::geoPointFromDegrees(kCoarseNorth + 0.01, kCoarseWest + 0.1);
    for (const GeoPoint* p : {&inFine, &cutCorner, &outside}) ASSERT_FALSE(v.view.IsInView(*p));
    EXPECT_EQ(v.view.BestScaleAt(&inFine, true, true), 20000u);
    EXPECT_EQ(v.view.BestScaleAt(&cutCorner, true, true), 90000u) << "the fine cell's extent taken for its coverage";
    EXPECT_EQ(v.view.BestScaleAt(&outside, true, true), 0u);
}
