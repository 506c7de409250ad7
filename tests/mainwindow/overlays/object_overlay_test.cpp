/*
 * Paints hand-built stored scenes into an in-memory picture and checks the result by counting
 * pixels of an exact colour in chosen rectangles. A flat converter maps degrees linearly to
 * pixels, so the tests place shapes by pixel through at() and know where the ink must land. The
 * fixture sets up colours, style and a white image before each test; paint() then runs the painter
 * over the scene and returns its count of drawn shapes, which the tests compare with what they put
 * in.
 */
#include "mainwindow/overlays/object_overlay.h"

#include "records/records.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>

using namespace mainwindow;

namespace {

void ensureObjectApp()
{
    // Qt allows one application object per process, so an existing one is kept.
    if (QGuiApplication::instance()) return;
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "object_overlay_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// North-up: 1000 pixels per degree from 10 E, 60 N.
struct PlaneView final : core::IScreenConverter {
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        const double x = (core::nrm2deg(g.lon) - 10.0) * 1000.0, y = (60.0 - core::nrm2deg(g.lat)) * 1000.0;
        // Beyond this the rounded value could overflow an int (limit about 2.147e9); the point is
        // refused and s stays untouched.
        if (std::abs(x) > 2e9 || std::abs(y) > 2e9) return false;
        s = {int(std::lround(x)), int(std::lround(y))};
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& s, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(60.0 - s.y / 1000.0, 10.0 + s.x / 1000.0);
        return true;
    }
};

// Inverse of PlaneView's mapping: at(100, 200) is 59.8 N, 10.1 E, which geoToScreen turns back
// into pixel (100, 200).
core::GeoPoint at(double x, double y) { return core::geoPointFromDegrees(60.0 - y / 1000.0, 10.0 + x / 1000.0); }

bridge::StoredShape shape(std::uint16_t kind, int colourCode, std::vector<core::GeoPoint> pts)
{
    bridge::StoredShape s;
    s.kind = kind;
    s.colourCode = colourCode;
    s.points = std::move(pts);
    return s;
}

// Only exact matches count, so blended edge pixels are left out. The area is clipped to the image,
// and QRect's bottom() and right() are inclusive, hence the <=.
int countColour(const QImage& img, QColor c, QRect area)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x)
            if (img.pixelColor(x, y).rgb() == c.rgb()) ++n;
    return n;
}

struct OverlayTest : ::testing::Test {
    bridge::OverlayColourTable colours;
    ObjectPaintStyle style;
    PlaneView view;
    QImage image{640, 480, QImage::Format_RGB32};

    void SetUp() override
    {
        ensureObjectApp();
        // Grey marks the entries no test expects, so a shape painted from a wrong entry misses its
        // colour count.
        colours.entries.fill(0x808080);
        colours.entries[0] = 0x0000FF;   // code 1 red (COLORREF 0x00BBGGRR)
        colours.entries[1] = 0xFF0000;   // code 2 blue
        colours.entries[2] = 0x00A000;   // code 3 green
        colours.entries[3] = 0x00FFFF;   // code 4 yellow
        colours.entries[22] = 0x004080;  // own track
        colours.entries[25] = 0x000000;  // labels
        colours.entries[27] = 0x800080;  // routes
        style.colours = &colours;
        style.currentScale = 20000;
        style.zoomStep = 8;
        image.fill(Qt::white);
    }
    int paint(const bridge::StoredScene& scene)
    {
        // The painter ends when this function returns, so the image is complete before pixels are
        // counted.
        QPainter p(&image);
        return paintStoredObjects(p, view, scene, style, image.size());
    }
};

TEST_F(OverlayTest, LongLinesAndPointsFarOffThePictureDrawSafely)
{
    bridge::StoredScene scene;
    // 600 vertices zig-zagging across the picture, then points far beyond it.
    std::vector<core::GeoPoint> pts;
    // Neighbouring vertices are one column apart and alternate between y 100 and 140, so the legs
    // fill the band counted below with blue.
    for (int i = 0; i < 600; ++i) pts.push_back(at(20 + i, 100 + (i % 2) * 40));
    pts.push_back(at(5e7, 3e7));
    pts.push_back(at(-4e8, 200));
    scene.shapes.push_back(shape(records::KindLine, 2, pts));
    EXPECT_EQ(paint(scene), 1);
    EXPECT_GT(countColour(image, QColor(0, 0, 255), QRect(20, 95, 600, 50)), 1000);
}

TEST_F(OverlayTest, EveryKindIsDrawnInItsColour)
{
    bridge::StoredScene scene;
    auto sym = shape(records::KindSymbol, 3, {at(60, 60)});
    sym.symbolCode = 52;
    sym.label = "Rock";
    scene.shapes.push_back(sym);
    auto ev = shape(records::KindSymbol, 1, {at(160, 60)});
    ev.symbolCode = 50;
    scene.shapes.push_back(ev);
    for (int code = 0; code < 8; ++code) {
        auto g = shape(records::KindSymbol, 2, {at(260 + code * 40, 60)});
        g.symbolCode = code;
        scene.shapes.push_back(g);
    }
    auto zone = shape(records::KindZone, 1, {at(120, 250), at(120, 200)});
    zone.danger = true;
    scene.shapes.push_back(zone);
    // Code 23 is expected in the green of code 3, not in the colour of entries[22]; the count over
    // this field below checks that.
    scene.shapes.push_back(shape(records::KindField, 23, {at(250, 200), at(350, 300)}));
    auto pos = shape(records::KindPositionLine, 4, {at(400, 200), at(500, 260)});
    scene.shapes.push_back(pos);
    scene.shapes.push_back(shape(records::KindActualCurrent, 2, {at(400, 350), at(500, 400)}));
    auto poly = shape(records::KindLine, 3, {at(20, 380), at(150, 340), at(200, 460), at(20, 380)});
    poly.closed = poly.hatched = true;
    scene.shapes.push_back(poly);
    auto route = shape(records::KindRoute, 0, {at(560, 300), at(600, 360), at(560, 440)});
    // A direct index into the colour table, unlike colour codes, which start at 1: entries[27]
    // gives the purple counted below.
    route.colourEntry = 27;
    scene.shapes.push_back(route);
    EXPECT_EQ(paint(scene), int(scene.shapes.size()));
    image.save(
        QString::fromStdString((std::filesystem::temp_directory_path() / "stored_objects_overlay.png").string()));

    EXPECT_GT(countColour(image, QColor(0, 160, 0), QRect(45, 45, 30, 30)), 20);       // the "!" symbol in green
    EXPECT_GT(countColour(image, QColor(255, 0, 0), QRect(60, 190, 120, 120)), 100);   // the red zone
    EXPECT_GT(countColour(image, QColor(0, 160, 0), QRect(240, 190, 120, 120)), 100);  // the unfilled green field
    EXPECT_GT(countColour(image, QColor(0, 160, 0), QRect(20, 340, 180, 120)), 100);   // the hatched polygon
    EXPECT_GT(countColour(image, QColor(128, 0, 128), QRect(550, 290, 60, 160)), 50);  // the stored route
    // The area starts 10 pixels right of the symbol at (60, 60) and stops short of the next one at
    // x 160.
    EXPECT_GT(countColour(image, QColor(0, 0, 0), QRect(70, 40, 60, 30)), 5);          // the label
}

TEST_F(OverlayTest, NothingIsDrawnWithoutAScale)
{
    bridge::StoredScene scene;
    scene.shapes.push_back(shape(records::KindLine, 1, {at(10, 10), at(100, 100)}));
    // The fixture is built anew for each test, so this zero doesn't reach the others.
    style.currentScale = 0;
    EXPECT_EQ(paint(scene), 0);
}

}  // namespace
