#include "mainwindow/overlays/target_overlay.h"

#include "bridge/support/target_rig.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace mainwindow;

namespace {

void ensureTargetApp()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "target_overlay_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// North-up, 1000 pixels per degree of latitude around 60 N 5 E; the
// longitude scaled by cos(60) = 0.5.
struct TargetView final : core::IScreenConverter {
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        s.x = 200 + int(std::lround((core::nrm2deg(g.lon) - 5.0) * 500.0));
        s.y = 200 - int(std::lround((core::nrm2deg(g.lat) - 60.0) * 1000.0));
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& s, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(60.0 - (s.y - 200) / 1000.0, 5.0 + (s.x - 200) / 500.0);
        return true;
    }
};

// The targets of the list drawn on white, 400 x 400 pixels.
QImage targetsPicture(const bridge_test::TargetRig& rig, const std::vector<bridge::TargetToDraw>& list,
                      const TargetDrawStyle& style)
{
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    paintTargets(painter, TargetView{}, *rig.targets, list, style, img.size());
    return img;
}

bool targetPainted(const QImage& img, int x, int y, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (img.pixel(x + dx, y + dy) != qRgb(255, 255, 255)) return true;
    return false;
}

TEST(TargetOverlay, TargetsAtThePixelsTheViewComputes)
{
    ensureTargetApp();
    bridge_test::TargetRig rig;
    auto& ais = rig.put(0, sensors::KindAisPosition, 60.05, 5.0, 90.0f, 0.0f, 3.0f);  // heading from the course
    ais.ais.Hdg = 511;
    rig.put(1, sensors::KindRadar, 59.9, 5.1, 0.0f, 0.0f, 6.0f);
    auto& lost = rig.put(2, sensors::KindAisPosition, 60.0, 4.8, 0.0f, 0.0f, 6.0f);
    lost.status = 'L';
    rig.put(3, sensors::KindAisPosition, 60.0, 5.3, 0.0f, 0.0f, 6.0f);  // not in the list

    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    const TargetView view;
    const std::vector<bridge::TargetToDraw> list = {{0, true}, {1, false}, {2, false}};
    EXPECT_EQ(paintTargets(painter, view, *rig.targets, list, {}, img.size()), 3);
    painter.end();

    // AIS at (200, 150), heading 090: apex 17 px east, the base 15 px behind.
    EXPECT_TRUE(targetPainted(img, 217, 150));
    EXPECT_TRUE(targetPainted(img, 186, 145));
    EXPECT_FALSE(targetPainted(img, 200, 133, 0));  // nothing north of it: the triangle points east
    // Dangerous: drawn in the danger colour (entry 28, red).
    const QColor apex = QColor(img.pixel(216, 150));
    EXPECT_GT(apex.red(), 200);
    EXPECT_LT(apex.green(), 60);
    // Radar target: circles of radius 3 and 12 around (250, 300).
    EXPECT_TRUE(targetPainted(img, 262, 300));
    EXPECT_TRUE(targetPainted(img, 253, 300));
    EXPECT_FALSE(targetPainted(img, 250, 300, 0));
    // Lost: a cross of 15 pixels.
    EXPECT_TRUE(targetPainted(img, 100 + 14, 200 + 14, 0));
    // Not in the list: not drawn.
    EXPECT_FALSE(targetPainted(img, 350, 200, 3));
    img.save(QStringLiteral("%1/target_overlay.png").arg(VOLDRA_BINARY_DIR));
}

TEST(TargetOverlay, GridLinesInTheView)
{
    ensureTargetApp();
    const TargetView view;
    bridge::GridInput in;
    in.west = 4.6;
    in.east = 5.4;
    in.north = 60.2;
    in.south = 59.8;
    in.area = {0, 0, 399, 399};
    in.zoomStep = 8;
    in.gridOn = true;
    const bridge::GridDrawing grid = bridge::DrawLatLonGrid(in, view);
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    bridge::OverlayColourTable colours;
    colours.entries[35] = 0x404040;
    paintGrid(painter, grid, colours);
    painter.end();
    // The 60 N parallel crosses the view at y = 200, the 5 E meridian at x = 200.
    EXPECT_TRUE(targetPainted(img, 300, 200, 0));
    EXPECT_TRUE(targetPainted(img, 200, 300, 0));
    img.save(QStringLiteral("%1/grid_overlay.png").arg(VOLDRA_BINARY_DIR));
}

}  // namespace

// A label image is kept per target between passes: a renamed target, or a
// slot taken by another target, shows its own label at the next pass.
TEST(TargetOverlay, KeptLabelsFollowTheTargetsName)
{
    ensureTargetApp();
    bridge_test::TargetRig rig;
    auto& t = rig.put(0, sensors::KindAisPosition, 60.0, 5.0, 90.0f, 0.0f, 6.0f);
    const std::vector<bridge::TargetToDraw> list = {{0, false}};
    TargetDrawStyle style;
    style.presMode = 1;
    style.activated = [](int) { return true; };
    // The label beside the target at (200, 200).
    const auto pass = [&] { return targetsPicture(rig, list, style).copy(QRect(205, 205, 150, 40)); };
    std::strncpy(t.info, "ALPHA", sizeof t.info);
    const QImage alpha = pass();
    std::strncpy(t.info, "WWWWWWWWWWWW", sizeof t.info);
    const QImage renamed = pass();
    EXPECT_NE(alpha, renamed);
    std::memset(t.info, 0, sizeof t.info);
    t.id = 257000001;
    const QImage byId = pass();
    EXPECT_NE(byId, renamed);
    t.id = 257000002;
    EXPECT_NE(pass(), byId);
    std::strncpy(t.info, "ALPHA", sizeof t.info);
    EXPECT_EQ(pass(), alpha);
}

// Passes keep each target's symbol corners while it stays put: a target that
// turns, moves or is highlighted must show its new triangle at once.
TEST(TargetOverlay, KeptSymbolsFollowTheTargetsHeadingAndPosition)
{
    ensureTargetApp();
    bridge_test::TargetRig rig;
    auto& t = rig.put(0, sensors::KindAisPosition, 60.0, 5.0, 0.0f, 0.0f, 6.0f);  // at (200, 200)
    t.ais.Hdg = 90;
    const std::vector<bridge::TargetToDraw> list = {{0, false}};
    TargetDrawStyle style;
    const auto pass = [&] { return targetsPicture(rig, list, style); };
    QImage img = pass();
    EXPECT_TRUE(targetPainted(img, 217, 200));  // apex east
    EXPECT_FALSE(targetPainted(img, 200, 183, 0));
    t.ais.Hdg = 0;
    img = pass();
    EXPECT_TRUE(targetPainted(img, 200, 183));  // apex north
    EXPECT_FALSE(targetPainted(img, 217, 200, 0));
    t.pos = core::geoPointFromDegrees(60.0, 5.1);  // to (250, 200)
    img = pass();
    EXPECT_TRUE(targetPainted(img, 250, 183));
    EXPECT_FALSE(targetPainted(img, 200, 183, 0));
    style.cursorOn = true;  // highlighted: the apex 27 px ahead
    style.cursor = QPoint(250, 200);
    img = pass();
    EXPECT_TRUE(targetPainted(img, 250, 174));
    style.rotation = 90;  // a chart turned 90 degrees: north is to the left
    style.cursorOn = false;
    img = pass();
    EXPECT_TRUE(targetPainted(img, 233, 200));
    EXPECT_FALSE(targetPainted(img, 250, 183, 0));
}
