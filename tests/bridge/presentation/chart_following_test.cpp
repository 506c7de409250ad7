#include "bridge/presentation/chart_following.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bridge;

namespace {

// A 1000 x 800 view; the ship given as an offset from its centre (500, 400).
RecentreInput input(double sog, double cog, QPointF offset, int zoomStep = 5)
{
    RecentreInput in;
    in.autoOn = true;
    in.sog = sog;
    in.cog = cog;
    in.zoomStep = zoomStep;
    in.mapRect = QRect(0, 0, 1000, 800);
    in.ownScreen = QPointF(500, 400) + offset;
    in.boatSens = 5;
    in.boatOff = 5;
    return in;
}

}  // namespace

// The ship is "near the edge ahead" when it lies less than the margin behind
// the line through the centre across its course, in every direction of travel
// on the screen (the rotation is taken off the course).
TEST(ChartFollowing, NearEdgeAheadInEveryDirection)
{
    const QPointF c(500, 400);
    struct Case {
        double cog, rotation;
        QPointF offset;
        bool near;
    } cases[] = {
        {0, 0, {0, 60}, false},    // north: 60 px behind, margin 50
        {0, 0, {0, 40}, true},     // north: 40 px behind
        {90, 0, {-60, 0}, false},  // east
        {90, 0, {-40, 0}, true},
        {180, 0, {0, -60}, false},  // south
        {180, 0, {0, -40}, true},
        {270, 0, {60, 0}, false},  // west
        {270, 0, {40, 0}, true},
        {100, 100, {0, 40}, true},  // course 100 on a chart rotated by 100: up the screen
        {100, 100, {0, 60}, false},
        // 45 degrees: the distance behind the diagonal is (dy - dx) / sqrt 2.
        {45, 0, {-30, 30}, true},   // 42 px behind
        {45, 0, {-40, 40}, false},  // 57 px behind
        {225, 0, {30, -30}, true},  // the opposite way
        {225, 0, {40, -40}, false},
        {135, 0, {-30, -30}, true},  // down-right
        {135, 0, {-40, -40}, false},
        {315, 0, {40, 40}, false},  // up-left: 57 px behind
        {315, 0, {30, 30}, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(IsNearEdgeAhead(k.cog, k.rotation, c + k.offset, c, 50), k.near)
            << "cog " << k.cog << " rotation " << k.rotation << " at " << k.offset.x() << "," << k.offset.y();
}

TEST(ChartFollowing, NeverMovedAtTheCoarsestStepTwicePerSceneOrWithAutoUp)
{
    ChartFollowing f;
    EXPECT_FALSE(f.recentrePoint(input(0.5, 0, {450, 350}, 17)));
    RecentreInput off = input(0.5, 0, {450, 350});
    off.autoOn = false;
    EXPECT_FALSE(f.recentrePoint(off));
    EXPECT_TRUE(f.recentrePoint(input(0.5, 0, {450, 350})));
    f.RecentreDone = true;
    EXPECT_FALSE(f.recentrePoint(input(0.5, 0, {450, 350})));
    f.fullRedraw();
    EXPECT_TRUE(f.recentrePoint(input(0.5, 0, {450, 350})));
}

// Slow (1.0 kn, north up, step 5): the ship is kept within (11 - 5) x 2 % of
// the view's size from the centre, and the new centre is the ship itself.
TEST(ChartFollowing, SlowShipStaysNearTheCentre)
{
    ChartFollowing f;
    // Bounds: 12 % of 1000 = 120 px across, 12 % of 800 = 96 px down.
    EXPECT_FALSE(f.recentrePoint(input(1.0, 90, {120, 96})));
    EXPECT_FALSE(f.LookAhead);
    const auto across = f.recentrePoint(input(1.0, 90, {121, 0}));
    ASSERT_TRUE(across);
    EXPECT_EQ(*across, QPointF(621, 400));
    EXPECT_TRUE(f.recentrePoint(input(1.0, 90, {0, -97})));
}

// At 1.2 kn the look-ahead takes over: the ship is moved behind the centre
// along its course and re-centred once it comes within the margin of the
// line across its course.
TEST(ChartFollowing, LookAheadKeepsTheShipBehindTheCentreLine)
{
    ChartFollowing f;
    // Margin 5 x 800 x 5 x 0.004 = 80 px; course north.
    EXPECT_FALSE(f.recentrePoint(input(1.2, 0, {0, 81})));
    EXPECT_TRUE(f.LookAhead);
    EXPECT_EQ(f.RecentreMargin, 80);
    const auto p = f.recentrePoint(input(1.2, 0, {0, 79}));
    ASSERT_TRUE(p);
    // The new centre lies (5 + 1) x 800 x 0.04 = 192 px ahead of the ship.
    EXPECT_EQ(*p, QPointF(500, 400 + 79 - 192));
    // East on a north-up display: the ahead offset uses the width.
    RecentreInput east = input(1.2, 90, {-79, 0});
    const auto q = f.recentrePoint(east);
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, QPointF(500 - 79 + 240, 400));
    // Far off to the side while the line is not reached: 45 % of the width.
    EXPECT_TRUE(f.recentrePoint(input(1.2, 0, {451, 300})));
    // Slower than 0.8 kn ends the look-ahead (slow rule: 120 px across is kept).
    EXPECT_FALSE(f.recentrePoint(input(0.8, 0, {0, 79})));
    EXPECT_FALSE(f.LookAhead);
    // Zoomed out past step 12 also ends it.
    EXPECT_FALSE(f.recentrePoint(input(5.0, 0, {0, 79}, 13)));
    EXPECT_FALSE(f.LookAhead);
}

TEST(ChartFollowing, HeadUpMovesEveryPassWithTheShipBelowTheCentre)
{
    ChartFollowing f;
    RecentreInput in = input(6, 30, {10, 10});
    in.headUp = true;
    in.dispMode = 2;
    const auto p = f.recentrePoint(in);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, QPointF(510, 410 - 192));
}

TEST(ChartFollowing, DialogsKeepClearOfTheBannerAndTheMainPanel)
{
    const DialogArea area{0, 40, 900, 500, true};
    struct Case {
        QRect form;
        bool visible;
        DialogArea area;
        QRect after;
        int result;
    } cases[] = {
        // 600 px wide beside a panel at 500: narrowed to 500, its left kept.
        {{100, 100, 600, 300}, true, area, {100, 100, 500, 300}, 0},
        // Overlapping the panel: moved left.
        {{300, 100, 300, 300}, true, area, {200, 100, 300, 300}, 0},
        // Clear of it: the room left of the panel.
        {{0, 100, 300, 300}, true, area, {0, 100, 300, 300}, 200},
        // Above the chart panel: moved down to it.
        {{0, 10, 300, 300}, true, area, {0, 40, 300, 300}, 200},
        // A banner: down to 70 and at most the panel's height less 36.
        {{0, 10, 300, 1000}, true, {2, 40, 900, 500, true}, {0, 70, 300, 864}, 200},
        // Below the chart (bottom edge 940): up to it, with a banner not above 70.
        {{0, 4000, 300, 300}, true, area, {0, 640, 300, 300}, 200},
        {{0, 200, 300, 880}, true, {2, 40, 900, 500, true}, {0, 76, 300, 864}, 200},
        // Main panel hidden: nothing changes sideways.
        {{300, 100, 300, 300}, true, {0, 40, 900, 500, false}, {300, 100, 300, 300}, 200},
        {{300, 0, 300, 300}, false, area, {300, 0, 300, 300}, 0},
    };
    for (const Case& k : cases) {
        QRect f = k.form;
        EXPECT_EQ(PlaceDialog(f, k.visible, k.area), k.result) << k.form.x() << "," << k.form.width();
        EXPECT_EQ(f, k.after) << k.form.x() << "," << k.form.width();
    }
}

TEST(ChartFollowing, CursorReadoutsGiveBearingDistanceUnitAndEta)
{
    CursorReadouts r;
    int changes = 0;
    QObject::connect(&r, &CursorReadouts::changed, [&] { ++changes; });
    r.etaPanelVisible = true;
    r.localNow = [] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); };
    const core::GeoPoint origin = core::geoPointFromDegrees(60.0, 5.0);
    // 0.05 NM due north: metres, "m." on the unit buttons.
    r.ShowRangeBearing(origin, core::geoPointFromDegrees(60.0 + 0.05 / 60.0, 5.0), 10.0);
    r.flush();
    EXPECT_EQ(r.unitCaption(), QStringLiteral("m."));
    EXPECT_TRUE(r.text(CursorReadouts::CursVrm).startsWith(QStringLiteral("93")))
        << r.text(CursorReadouts::CursVrm).toStdString();
    EXPECT_EQ(r.text(CursorReadouts::CursEbl), QStringLiteral("360.0") + QChar(0xB0));
    EXPECT_EQ(changes, 1);
    // 5.05 NM east at 10 kn: NM, bearing 090, ETA half an hour on.
    r.ShowRangeBearing(origin, core::geoPointFromDegrees(60.0, 5.0 + 5.05 / 60.0 / std::cos(M_PI / 3)), 10.0);
    EXPECT_EQ(r.unitCaption(), QStringLiteral("NM"));
    EXPECT_EQ(r.text(CursorReadouts::CursEbl), QStringLiteral("90.0") + QChar(0xB0));
    EXPECT_EQ(r.text(CursorReadouts::EtaEta), QStringLiteral("10:30"));
    // Not under way: the ETA stays as it was.
    r.ShowRangeBearing(origin, core::geoPointFromDegrees(61.0, 5.0), 0.5);
    EXPECT_EQ(r.text(CursorReadouts::EtaEta), QStringLiteral("10:30"));
    // The main panel hidden: the chart's set of texts.
    r.mainPanelHidden = true;
    r.ShowRangeBearing(origin, core::geoPointFromDegrees(59.0, 5.0), 0);
    EXPECT_EQ(r.text(CursorReadouts::CursEbl2), QStringLiteral("180.0") + QChar(0xB0));
    EXPECT_EQ(r.text(CursorReadouts::CursEbl), QStringLiteral("360.0") + QChar(0xB0));
}

TEST(ChartFollowing, CursorPositionShiftsWestLongitudes)
{
    CursorReadouts r;
    r.ShowCursorPosition(core::geoPointFromDegrees(47.5, -122.25));
    EXPECT_TRUE(r.lonShifted());
    EXPECT_TRUE(r.text(CursorReadouts::CursLon).contains(QLatin1Char('W')));
    EXPECT_TRUE(r.text(CursorReadouts::CursLat).contains(QLatin1Char('N')));
    EXPECT_TRUE(r.text(CursorReadouts::CursLat).contains(QStringLiteral("30.000")));
    r.ShowCursorPosition(core::geoPointFromDegrees(-10.0, 3.0));
    EXPECT_FALSE(r.lonShifted());
    EXPECT_TRUE(r.text(CursorReadouts::CursLat).contains(QLatin1Char('S')));
}

TEST(ChartFollowing, BearingReadoutEnds)
{
    BearingReadoutInput in;
    in.ownPos = {1, 1};
    in.anchorGeo = {2, 2};
    in.bearingEndGeo = {3, 3};
    in.cursorGeo = {4, 4};
    struct Case {
        bool on, anchored, frozen, drawing;
        core::GeoPoint origin, target;
    } cases[] = {
        {false, false, false, false, {1, 1}, {4, 4}},  // own ship to cursor
        {false, true, true, true, {2, 2}, {4, 4}},     // drawing: from the last point placed
        {true, false, false, true, {1, 1}, {4, 4}},    // bearing tool from the ship
        {true, true, false, false, {2, 2}, {4, 4}},    // anchored
        {true, true, true, false, {2, 2}, {3, 3}},     // anchored and frozen
    };
    for (const Case& k : cases) {
        in.bearingOn = k.on;
        in.anchored = k.anchored;
        in.frozen = k.frozen;
        in.drawingFromAnchor = k.drawing;
        const BearingEnds e = bearingReadoutEnds(in);
        EXPECT_EQ(e.origin.lon, k.origin.lon);
        EXPECT_EQ(e.target.lon, k.target.lon);
    }
}
