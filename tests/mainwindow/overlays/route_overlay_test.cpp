// The routes drawn over the chart through a plain projection: legs, lanes
// coloured by the route check's marks, the lane corners closed at a turn,
// the wheel-over line; a leg whose waypoints share a pixel draws nothing.
#include "mainwindow/overlays/route_overlay.h"
#include "mainwindow/support/window_app.h"

#include "mainwindow/overlays/own_ship_overlay.h"

#include "core/geodesy.h"
#include "core/navgeometry.h"
#include "routes/route_loading.h"
#include "routes/route_rules.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cmath>

using namespace mainwindow;

namespace {

[[maybe_unused]] const bool appMadeForRouteOverlayTest = mainwindow_test::makeApplication("route_overlay_test");

constexpr double kLat0 = 47.6700, kLon0 = -122.4250;
constexpr double kPxPerDeg = 20000.0;  // about 333 px per NM of latitude

GeoToPixel plainProjection()
{
    return [](const core::GeoPoint& g, QPointF& p) {
        const double lat = core::nrm2deg(g.lat), lon = core::nrm2deg(g.lon);
        p = QPointF((lon - kLon0) * kPxPerDeg * std::cos(kLat0 * M_PI / 180.0), (kLat0 - lat) * kPxPerDeg);
        return true;
    };
}

routes::R_typ demoRoute(double lane100 = 5)
{
    routes::R_typ r;
    r.Id = 7;
    r.State = routes::RouteLoaded;
    r.DefLane100 = std::int16_t(lane100);
    r.DefTurn100 = 5;
    r.DefSpeed10 = 80;
    const double points[][2] = {{47.6450, -122.4180}, {47.6560, -122.4115}, {47.6560, -122.4055}, {47.6680, -122.4100}};
    r.Count = 4;
    for (int i = 0; i < 4; ++i) r.Wp[std::size_t(i)].Pos = core::geoPointFromDegrees(points[i][0], points[i][1]);
    routes::recomputeLegs(r);
    routes::RecomputeTurns(r);
    return r;
}

QPoint pixelOf(const core::GeoPoint& g)
{
    QPointF p;
    plainProjection()(g, p);
    return p.toPoint();
}

// True when some pixel within `radius` of `at` has the colour.
bool colourNear(const QImage& image, QPoint at, const QColor& colour, int radius = 3)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint q = at + QPoint(dx, dy);
            if (image.rect().contains(q) && image.pixelColor(q) == colour) return true;
        }
    return false;
}

}  // namespace

TEST(RouteOverlay, LegsLanesByCheckMarksAndTheWheelOverLine)
{
    routes::R_typ r = demoRoute();
    r.Wp[1].CheckMarks = routes::CheckFirstLeg;  // the leg across the wreck
    // The lines in a table of their own (as the program's colours that
    // stand out from the chart), the labels in another (the window table).
    bridge::OverlayColourTable colours = fallbackOverlayColours(), texts = colours;
    colours.entries[26] = bridge::toColorRef(QColor(224, 68, 36));
    texts.entries[26] = bridge::toColorRef(QColor(96, 32, 16));
    RouteDrawStyle style;
    style.textColours = &texts;
    style.primary = true;
    style.wheelOver = bridge::ComputeWheelOverLine(r, 2, 0);
    style.etaHhmm = 1234;
    style.antialias = false;  // exact colours to probe
    ASSERT_TRUE(style.wheelOver.valid);
    QImage image(900, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    EXPECT_EQ(paintRoute(painter, plainProjection(), r, style, colours), 3);
    painter.end();
    if (const char* out = std::getenv("VOLDRA_ROUTE_PNG")) image.save(QString::fromLocal8Bit(out));

    // The lane of the marked leg in the check colour, the others in the plain lane colour.
    const auto laneMid = [&](int k, double side) {
        const core::GeoPoint mid =
            core::DirPosComputation(r.Wp[std::size_t(k)].Pos, core::deg2rad(r.Wp[std::size_t(k)].LegCourse),
                                    r.Wp[std::size_t(k)].LegLength / 2);
        return pixelOf(core::DirPosComputation(mid, core::deg2rad(r.Wp[std::size_t(k)].LegCourse + side), 0.05));
    };
    EXPECT_TRUE(colourNear(image, laneMid(1, 90), colours.colour(3)));
    EXPECT_TRUE(colourNear(image, laneMid(1, -90), colours.colour(3)));
    EXPECT_TRUE(colourNear(image, laneMid(0, 90), colours.colour(24)));
    EXPECT_TRUE(colourNear(image, laneMid(2, -90), colours.colour(24)));
    EXPECT_FALSE(colourNear(image, laneMid(0, 90), colours.colour(3)));
    // The wheel-over line of waypoint 3 (parallel to the new leg after a turn of more than 15 degrees).
    EXPECT_FALSE(style.wheelOver.acrossLeg);
    const QPoint wo = pixelOf(style.wheelOver.point);
    EXPECT_TRUE(colourNear(image, wo, colours.colour(26), 2));
    // The legs in the lines' colour; their course and speed and the
    // wheel-over time in the texts' colour.
    int linePixels = 0, textPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            linePixels += image.pixelColor(x, y) == colours.colour(26);
            textPixels += image.pixelColor(x, y) == texts.colour(26);
        }
    EXPECT_GE(linePixels, 300) << "the legs are not drawn in the lines' colour";
    EXPECT_GE(textPixels, 10) << "the labels are not drawn in the texts' colour";
}

TEST(RouteOverlay, LegOnOnePixelDrawsNothingAndLanesStayOff)
{
    routes::R_typ r = demoRoute();
    // Waypoints 2 and 3 a few metres apart: the same pixel at this scale... and at a far smaller one.
    r.Wp[2].Pos = core::DirPosComputation(r.Wp[1].Pos, core::deg2rad(90), 0.0005);
    routes::recomputeLegs(r);
    routes::RecomputeTurns(r);
    RouteDrawStyle style;
    style.showLanes = false;
    style.antialias = false;
    QImage image(900, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    EXPECT_EQ(paintRoute(painter, plainProjection(), r, style, fallbackOverlayColours()), 2);
    painter.end();
    EXPECT_FALSE(colourNear(image,
                            pixelOf(core::DirPosComputation(r.Wp[0].Pos, core::deg2rad(r.Wp[0].LegCourse + 90), 0.05)),
                            fallbackOverlayColours().colour(24)));
}

TEST(RouteOverlay, LegLabelsRoundTheSpeedAndShowNoSpeedAsDashes)
{
    const struct {
        double course, speed;
        const char* text;
    } cases[] = {
        {90.0, 8.0, "090\xc2\xb0  8.0 kn"},     {31.4, 7.96, "031\xc2\xb0  8.0 kn"},
        {359.9, 12.34, "359\xc2\xb0  12.3 kn"}, {360.0, 0.04, "000\xc2\xb0  --- kn"},
        {45.0, 0.0, "045\xc2\xb0  --- kn"},     {45.0, -3.0, "045\xc2\xb0  --- kn"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routeLegLabel(c.course, c.speed), QString::fromUtf8(c.text)) << c.course << " " << c.speed;
}

// The antialiased route drawn straight into the picture's pixels looks as
// the painter draws it (a picture format the pixel pen leaves alone): the
// same legs, arcs, lanes and labels in the same places.
TEST(RouteOverlay, AntialiasedRouteDrawnDirectlyAsThePainterDrawsIt)
{
    routes::R_typ r = demoRoute();
    r.Wp[1].CheckMarks = routes::CheckFirstLeg;
    for (const bool primary : {true, false}) {
        RouteDrawStyle style;
        style.primary = primary;
        style.wheelOver = bridge::ComputeWheelOverLine(r, 2, 0);
        style.etaHhmm = 1234;
        style.pixelsPerNm = 333;
        QImage direct(900, 1000, QImage::Format_RGB32), painted(900, 1000, QImage::Format_ARGB32);
        direct.fill(Qt::white);
        painted.fill(Qt::white);
        for (QImage* image : {&direct, &painted}) {
            QPainter painter(image);
            EXPECT_EQ(paintRoute(painter, plainProjection(), r, style, fallbackOverlayColours()), 3);
        }
        if (const char* out = std::getenv("VOLDRA_ROUTE_PNG")) {
            direct.save(QString::fromLocal8Bit(out) + QStringLiteral(".direct%1.png").arg(primary));
            painted.save(QString::fromLocal8Bit(out) + QStringLiteral(".painted%1.png").arg(primary));
        }
        double inkDirect = 0, inkPainted = 0;
        int differ = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                const auto inkOf = [](QRgb c) { return (765 - qRed(c) - qGreen(c) - qBlue(c)) / 765.0; };
                const double a = inkOf(direct.pixel(x, y)), b = inkOf(painted.pixel(x, y));
                inkDirect += a;
                inkPainted += b;
                if ((a >= 0.5 && b <= 0.1) || (b >= 0.5 && a <= 0.1)) ++differ;
            }
        SCOPED_TRACE(primary ? "monitored route" : "other route");
        ASSERT_GT(inkPainted, 500.0);
        EXPECT_NEAR(inkDirect, inkPainted, inkPainted * 0.1);
        // The dots of the other route's legs may start a pixel or two from
        // the painter's: the same dotted line, not the same pixels.
        if (primary) { EXPECT_LT(differ, inkPainted * 0.05); }
    }
}

// The lanes' side points are kept between redraws: a wider lane or a moved
// waypoint must show at its new place in the next redraw.
TEST(RouteOverlay, LanesFollowTheirWidthAndMovedWaypoints)
{
    const bridge::OverlayColourTable& colours = fallbackOverlayColours();
    RouteDrawStyle style;
    style.antialias = false;
    const auto draw = [&](const routes::R_typ& r) {
        QImage image(900, 1000, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintRoute(painter, plainProjection(), r, style, colours);
        return image;
    };
    // The side of leg 0 (left of its course) at `nm` from its middle.
    const auto sideOf = [](const routes::R_typ& r, double nm) {
        const core::GeoPoint mid =
            core::DirPosComputation(r.Wp[0].Pos, core::deg2rad(r.Wp[0].LegCourse), r.Wp[0].LegLength / 2);
        return pixelOf(core::DirPosComputation(mid, core::deg2rad(r.Wp[0].LegCourse - 90), nm));
    };
    const QColor lane = colours.colour(24);
    routes::R_typ r = demoRoute(5);
    QImage image = draw(r);
    EXPECT_TRUE(colourNear(image, sideOf(r, 0.05), lane));
    EXPECT_FALSE(colourNear(image, sideOf(r, 0.10), lane));

    r.DefLane100 = 10;
    for (int i = 0; i < r.Count; ++i) r.Wp[std::size_t(i)].Lane100 = 0;
    routes::recomputeLegs(r);
    routes::RecomputeTurns(r);
    image = draw(r);
    EXPECT_FALSE(colourNear(image, sideOf(r, 0.05), lane));
    EXPECT_TRUE(colourNear(image, sideOf(r, 0.10), lane));

    r.Wp[0].Pos = core::geoPointFromDegrees(47.6420, -122.4230);
    routes::recomputeLegs(r);
    routes::RecomputeTurns(r);
    image = draw(r);
    EXPECT_TRUE(colourNear(image, sideOf(r, 0.10), lane));
}
