// The Metrics page's point list: position texts both ways, and the rows as
// points are typed, inserted, deleted and taken from the chart.
#include "manualupdates/metrics_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace manualupdates {
namespace {

const std::string kDeg = "\xC2\xB0";

struct TextCase {
    const char* text;
    bool latitude;
    std::optional<double> degrees;  // none: refused
};

TEST(MetricsGridTexts, PositionsParseAsATableOfCases)
{
    const TextCase cases[] = {
        {" 59° 30.500' N", true, 59 + 30.5 / 60 + 0.000008},
        {" 59° 30.500' S", true, -(59 + 30.5 / 60 + 0.000008)},
        {"  0° 00.000' N", true, 0.000008},  // a position on the equator
        {" 90° 00.000' N", true, 90.000008},
        {" 90° 00.001' N", true, 90 + 1 / 60000.0 + 0.000008},  // at 90 only the minutes are limited
        {" 90° 01.000' N", true, std::nullopt},
        {" 91° 00.000' N", true, std::nullopt},
        {" 59° 60.000' N", true, std::nullopt},
        {" 59° 30.500' X", true, std::nullopt},
        {" 59° 30.500' E", true, std::nullopt},
        {" 5 ° 30.500' N", true, std::nullopt},  // character 3 blank: unfilled
        {" 59° 3 .500' N", true, std::nullopt},
        {" 59° 30.500'", true, std::nullopt},
        {" 5x° 30.500' N", true, std::nullopt},
        {" 10° 03.250' W", false, -(10 + 3.25 / 60 + 0.000008)},
        {" 10° 03.250' E", false, 10 + 3.25 / 60 + 0.000008},
        {"010° 03.250' W", false, -(10 + 3.25 / 60 + 0.000008)},
        {"180° 00.000' E", false, -180.0},
        {"180° 00.000' W", false, -180.0},
        {"180° 00.001' E", false, -(180 + 1 / 60000.0)},
        {"180° 01.000' E", false, std::nullopt},
        {"181° 00.000' E", false, std::nullopt},
        {"  0° 00.000' E", false, 0.000008},
        {"  0° 00.000' N", false, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        const auto v = c.latitude ? ParseLatText(text) : ParseLonText(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(v.has_value(), c.degrees.has_value());
        if (v) {
            EXPECT_EQ(*v, core::deg2nrm(*c.degrees));
            // A typed text shows again as typed (180 degrees shows as west).
            const std::string back = c.latitude ? FormatLatText(*v) : FormatLonText(*v);
            if (text.rfind("180", 0) != 0 && text.rfind("0", 0) != 0) { EXPECT_EQ(back, text); }
        }
    }
}

TEST(MetricsGridTexts, PositionsFormatAsATableOfCases)
{
    const struct {
        double degrees;
        bool latitude;
        const char* text;
    } cases[] = {
        // Values as the parser stores them (a little above the shown text).
        {59 + 30.5 / 60 + 0.000008, true, " 59° 30.500' N"},
        {-(59 + 30.5 / 60 + 0.000008), true, " 59° 30.500' S"},
        {-(10 + 3.25 / 60 + 0.000008), false, " 10° 03.250' W"},
        {0, true, "  0° 00.000' N"},
        {0, false, "  0° 00.000' E"},
        {179.999999, false, "179° 59.999' E"},
        {-(0.2 / 60 + 0.000008), true, "  0° 00.200' S"},
        {90, true, " 90° 00.000' N"},
    };
    for (const auto& c : cases) {
        const std::string got =
            c.latitude ? FormatLatText(core::deg2nrm(c.degrees)) : FormatLonText(core::deg2nrm(c.degrees));
        EXPECT_EQ(got, c.text) << c.degrees;
        // What is shown reads back within the shown thousandth of a minute.
        const auto back = c.latitude ? ParseLatText(got) : ParseLonText(got);
        ASSERT_TRUE(back);
        EXPECT_NEAR(core::nrm2deg(*back), c.degrees, 1 / 60000.0 + 1e-5);
    }
}

TEST(MetricsGridTexts, FreelyTypedPositionsTakeTheGridsForm)
{
    const struct {
        const char* typed;
        bool latitude;
        const char* shown;
    } cases[] = {
        {"59 30.5 N", true, " 59° 30.500' N"},
        {"59°30,5'n", true, " 59° 30.500' N"},
        {" 59° 30.500' N", true, " 59° 30.500' N"},
        {"0 0 s", true, "  0° 00.000' S"},
        {"10 3.25 w", false, " 10° 03.250' W"},
        {"179 59.999E", false, "179° 59.999' E"},
        {"59 30.5 E", true, "59 30.5 E"},        // the wrong letter stays as typed
        {"59 30.5", true, "59 30.5"},            // no hemisphere
        {"59 30.5555 N", true, "59 30.5555 N"},  // finer than the grid
        {"N 59 30.5", true, "N 59 30.5"},
        {"59 30 10 N", true, "59 30 10 N"},
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalisePositionText(c.typed, c.latitude), c.shown) << c.typed;
    MetricsGrid g;
    g.setKind(0);
    g.selectCell(1, MetricsGrid::kLat, true);
    g.setEditText(1, MetricsGrid::kLat, "47 39.794 n");
    g.commitPending();
    EXPECT_EQ(g.cellText(1, MetricsGrid::kLat), " 47" + kDeg + " 39.794' N");
    EXPECT_TRUE(g.points()[0].hasLat);
}

TEST(MetricsGrid, TypedRowsAndChartClicksMakeTheLine)
{
    MetricsGrid g;
    g.setKind(1);
    g.clear();
    g.pageShown();
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.cellText(2, 0), "*");
    EXPECT_FALSE(g.saveEnabled());
    // Row 1 typed: Enter moves from Lat to Lon, then a new row follows.
    g.selectCell(1, MetricsGrid::kLat, true);
    g.setEditText(1, MetricsGrid::kLat, "  0" + kDeg + " 00.000' N");
    g.keyEnter();
    EXPECT_EQ(g.selectedColumn(), MetricsGrid::kLon);
    g.setEditText(1, MetricsGrid::kLon, "  0" + kDeg + " 00.000' E");
    g.keyEnter();
    ASSERT_EQ(g.pointCount(), 2u);
    EXPECT_TRUE(g.points()[0].valid());  // 0 N 0 E is a position
    EXPECT_EQ(g.selectedRow(), 2);
    // Row 2 from the chart; a third row opens after the last.
    g.selectRow(2);
    EXPECT_TRUE(g.setMetricsPoint(core::geoPointFromDegrees(1, 2)));
    EXPECT_EQ(g.pointCount(), 3u);
    EXPECT_TRUE(g.saveEnabled());
    // An invalid text keeps the old value.
    g.selectCell(2, MetricsGrid::kLat, true);
    g.setEditText(2, MetricsGrid::kLat, " 95" + kDeg + " 00.000' N");
    g.commitPending();
    EXPECT_EQ(g.cellText(2, MetricsGrid::kLat), "  1" + kDeg + " 00.000' N");
    // Save drops the empty third row.
    g.removeEmptyPoints();
    EXPECT_EQ(g.positions().size(), 2u);
    EXPECT_EQ(g.pointCount(), 2u);
    // A line keeps two points.
    g.selectRow(2);
    g.keyDelete();
    EXPECT_EQ(g.pointCount(), 2u);
}

TEST(MetricsGrid, APointNeverGetsASecondRowAndAreasKeepThree)
{
    MetricsGrid point;
    point.setKind(0);
    point.setPoints({core::geoPointFromDegrees(1, 1)});
    point.selectRow(1);
    point.keyEnter();
    point.keyDown();
    point.keyInsert();
    EXPECT_EQ(point.pointCount(), 1u);
    EXPECT_TRUE(point.setMetricsPoint(core::geoPointFromDegrees(2, 2)));
    EXPECT_EQ(point.pointCount(), 1u);
    EXPECT_EQ(point.positions().front(), core::geoPointFromDegrees(2, 2));

    MetricsGrid area;
    area.setKind(2);
    area.setPoints({core::geoPointFromDegrees(0, 0), core::geoPointFromDegrees(0, 1), core::geoPointFromDegrees(1, 1),
                    core::geoPointFromDegrees(1, 0)});
    area.selectRow(2);
    area.keyInsert();
    EXPECT_EQ(area.pointCount(), 5u);
    EXPECT_FALSE(area.points()[1].valid());
    area.removeEmptyPoints();
    area.selectRow(4);
    area.keyDelete();
    EXPECT_EQ(area.pointCount(), 3u);
    area.selectRow(1);
    area.keyDelete();
    EXPECT_EQ(area.pointCount(), 3u);
}

}  // namespace
}  // namespace manualupdates
