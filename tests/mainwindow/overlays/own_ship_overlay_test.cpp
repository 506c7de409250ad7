#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/overlays/target_overlay.h"

#include "bridge/support/target_rig.h"
#include "core/geodesy_lib.h"
#include "mainwindow/overlays/overlay_drawing.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace mainwindow;

namespace {

void ensureOwnShipApp()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "own_ship_overlay_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// North-up, 1000 pixels per degree of latitude (60 px per NM) around 60 N
// 5 E; the longitude scaled by cos(60) = 0.5.
struct View final : core::IScreenConverter {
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

QImage shipBlank()
{
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

bool painted(const QImage& img, int x, int y, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (img.valid(x + dx, y + dy) && img.pixel(x + dx, y + dy) != qRgb(255, 255, 255)) return true;
    return false;
}

OwnShipPicture ship()
{
    OwnShipPicture own;
    own.known = true;
    own.pos = core::geoPointFromDegrees(60.0, 5.0);  // (200, 200)
    own.pixelsPerNm = 1000.0 / 60.0;
    return own;
}

void paintAll(QImage& img, const OwnShipPicture& own)
{
    QPainter painter(&img);
    const View view;
    for (OwnShipPart part :
         {OwnShipPart::TrackSegment, OwnShipPart::Vector, OwnShipPart::HeadingLine, OwnShipPart::Symbol})
        paintOwnShipPart(painter, view, own, part, fallbackOverlayColours());
}

}  // namespace

// The symbol by the heading's freshness, the heading and beam lines turned
// by the chart rotation, and the vector to where the ship is after the
// vector time.
TEST(OwnShipOverlay, SymbolHeadingLineAndVectorWhereTheViewPutsThem)
{
    ensureOwnShipApp();
    {
        // No heading: the two circles, no heading line.
        QImage img = shipBlank();
        OwnShipPicture own = ship();
        paintAll(img, own);
        EXPECT_TRUE(painted(img, 213, 200));
        EXPECT_TRUE(painted(img, 200, 177));
        EXPECT_FALSE(painted(img, 200, 100, 2));
    }
    {
        // Heading 090 on a chart turned by 90: the heading line points up,
        // 260 px long, the beam line across it; the inner circle marks the
        // ship, the outer one is left out.
        QImage img = shipBlank();
        OwnShipPicture own = ship();
        own.headingFresh = true;
        own.heading = 90;
        own.rotation = 90;
        paintAll(img, own);
        EXPECT_TRUE(painted(img, 200, 100, 0));
        EXPECT_TRUE(painted(img, 200, 0, 0));
        EXPECT_FALSE(painted(img, 300, 200, 2));
        EXPECT_TRUE(painted(img, 160, 200, 0));
        EXPECT_TRUE(painted(img, 240, 200, 0));
        EXPECT_TRUE(painted(img, 209, 191, 1));
        EXPECT_FALSE(painted(img, 217, 183, 1));
    }
    {
        // 10 kn north for 6 minutes: 1 NM, 1000/60 px up; dashed to there.
        QImage img = shipBlank();
        OwnShipPicture own = ship();
        own.cog = 0;
        own.sog = 10;
        const View view;
        QPainter painter(&img);
        EXPECT_TRUE(paintOwnShipPart(painter, view, own, OwnShipPart::Vector, fallbackOverlayColours()));
        painter.end();
        const int end = 200 - int(std::lround(1000.0 / 60.0));
        EXPECT_TRUE(painted(img, 200, 195, 1));
        EXPECT_FALSE(painted(img, 200, end - 3, 1));
        EXPECT_FALSE(painted(img, 200, 205, 1));
    }
    {
        // A 200 m ship at 1,000 px per NM is drawn to scale along its heading.
        QImage img = shipBlank();
        OwnShipPicture own = ship();
        own.zoomStep = 2;
        own.pixelsPerNm = 1000.0;
        core::ShipDimensions dims;
        dims.boatLength = 200;
        dims.boatWidth = 30;
        dims.gpsBow1 = 100;
        dims.gpsStbd1 = 0;
        core::SensorOffsets offsets{};
        core::ComputeAntennaOffsets(dims, offsets, own.outline);
        own.shipLengthM = own.outline.fromBow + own.outline.fromStern;
        const View view;
        QPainter painter(&img);
        EXPECT_TRUE(paintOwnShipPart(painter, view, own, OwnShipPart::Symbol, fallbackOverlayColours()));
        painter.end();
        // 100 m to the bow = 0.054 NM = 54 px on this view's latitude scale
        // (1000 px per degree: 16.7 px per NM); the bow lies straight up.
        const int bow = 200 - int(std::lround(100.0 * 0.00054 * 1000.0 / 60.0));
        EXPECT_TRUE(painted(img, 200, bow, 1));
        EXPECT_FALSE(painted(img, 213, 200, 0));  // no circles
    }
}

// Track dots never read past the history a target holds, however large the
// count the slot claims or the dots asked for.
TEST(OwnShipOverlay, TargetTrackDotsStayWithinTheHistory)
{
    ensureOwnShipApp();
    bridge_test::TargetRig rig;
    auto& t = rig.put(0, sensors::KindAisPosition, 60.0, 5.0, 0.0f, 5.0f, 2.0f);
    t.trackRecording = 1;
    for (int i = 0; i < 3; ++i) t.trackPos[i] = core::geoPointFromDegrees(60.0 - 0.02 * (3 - i), 5.0);
    t.trackCount = 3;
    const View view;
    QImage img = shipBlank();
    {
        QPainter painter(&img);
        EXPECT_EQ(paintTargetTracks(painter, view, *rig.targets, 100, {}, fallbackOverlayColours(), img.size()), 3);
        // Two newest only.
        EXPECT_EQ(paintTargetTracks(painter, view, *rig.targets, 2, {}, fallbackOverlayColours(), img.size()), 2);
    }
    EXPECT_TRUE(painted(img, 200, 260, 1));
    EXPECT_TRUE(painted(img, 200, 220, 1));
    // A damaged count is held to the history's size; never beyond.
    t.trackCount = 30000;
    QPainter painter(&img);
    EXPECT_LE(paintTargetTracks(painter, view, *rig.targets, 30000, {}, fallbackOverlayColours(), img.size()),
              sensors::kTrackPoints);
    t.trackCount = -5;
    EXPECT_EQ(paintTargetTracks(painter, view, *rig.targets, 30000, {}, fallbackOverlayColours(), img.size()), 0);
    // The track switch off: nothing.
    t.trackCount = 3;
    t.trackRecording = 0;
    EXPECT_EQ(paintTargetTracks(painter, view, *rig.targets, 100, {}, fallbackOverlayColours(), img.size()), 0);
}

// The direct pixel dot is the painter's dot, also cut at the image's edges.
TEST(OwnShipOverlay, PixelTrackDotMatchesThePaintersDot)
{
    ensureOwnShipApp();
    for (const QPoint at : {QPoint(20, 20), QPoint(0, 0), QPoint(39, 1), QPoint(2, 39)}) {
        QImage direct(40, 40, QImage::Format_ARGB32_Premultiplied), painted(direct.size(), direct.format());
        direct.fill(Qt::white);
        painted.fill(Qt::white);
        {
            QPainter p(&direct);
            PixelPen pen(p);
            ASSERT_TRUE(pen.ok());
            pen.trackDot(at.x(), at.y(), qRgb(0, 160, 0));
        }
        {
            QPainter p(&painted);
            drawDot(p, QColor(0, 160, 0), at.x(), at.y());
        }
        EXPECT_EQ(direct, painted) << at.x() << "," << at.y();
    }
}

// The ring is drawn oldest first across its wrap; empty and old entries are
// left out.
TEST(OwnShipOverlay, TrackRingFromTheOldestEntryAndNotBeforeTheCutoff)
{
    ensureOwnShipApp();
    auto setup = std::make_unique<core::SetupRec>();
    std::memset(setup.get(), 0, sizeof(core::SetupRec));
    auto put = [&](int i, double lat, std::int32_t time) {
        const core::GeoPoint g = core::geoPointFromDegrees(lat, 5.0);
        setup->SecondaryTrackRing[i] = {g.lon, g.lat, 0, 0, time};
    };
    // Index 2: entries 2..719 are older than 0 and 1.
    setup->ring_index = 2;
    put(719, 60.10, 1000);  // (200, 100)
    put(0, 60.05, 2000);    // (200, 150)
    put(1, 60.00, 3000);    // (200, 200)
    put(700, 59.80, 10);    // before the cutoff
    const View view;
    QImage img = shipBlank();
    QPainter painter(&img);
    EXPECT_EQ(paintTrackRing(painter, view, *setup, 100, fallbackOverlayColours()), 3);
    painter.end();
    EXPECT_TRUE(painted(img, 200, 125, 1));
    EXPECT_TRUE(painted(img, 200, 175, 1));
    EXPECT_FALSE(painted(img, 200, 300, 3));
    // A broken index from the settings file does not reach past the ring.
    setup->ring_index = 100000;
    QPainter again(&img);
    EXPECT_EQ(paintTrackRing(again, view, *setup, 100, fallbackOverlayColours()), 3);
}

// The target under the mouse: bigger triangle, heading line, its track
// dots and its label; the dangerous target with "Show dangerous CPA": the
// two CPA points.
TEST(OwnShipOverlay, HighlightedTargetAndCpaPoints)
{
    ensureOwnShipApp();
    bridge_test::TargetRig rig;
    auto& ais = rig.put(0, sensors::KindAisPosition, 60.1, 5.0, 180.0f, 10.0f, 6.0f, "NORDLYS");  // (200, 100)
    ais.ais.Hdg = 180;
    ais.trackPos[0] = core::geoPointFromDegrees(60.15, 5.0);  // (200, 50)
    ais.trackCount = 1;
    ais.tcpa = 6.0f;  // meets the own ship, 10 kn north from (200, 200), after 6 minutes
    const View view;
    TargetDrawStyle style;
    style.cursorOn = true;
    style.cursor = QPoint(205, 105);
    style.showDangerCpa = true;
    style.ownKnown = true;
    style.ownPos = core::geoPointFromDegrees(60.0, 5.0);
    style.ownCog = 0;
    style.ownSog = 10;
    QImage img = shipBlank();
    QPainter painter(&img);
    EXPECT_EQ(paintTargets(painter, view, *rig.targets, {{0, true}}, style, img.size()), 1);
    painter.end();
    img.save(QStringLiteral("%1/own_ship_overlay_targets.png").arg(VOLDRA_BINARY_DIR));
    EXPECT_TRUE(painted(img, 200, 126, 1));  // apex 27 px ahead (south)
    EXPECT_TRUE(painted(img, 200, 200, 1));  // the heading line reaches 135 px on
    EXPECT_TRUE(painted(img, 200, 50, 2));   // the track dot
    EXPECT_TRUE(painted(img, 215, 112, 4));  // the label box
    // CPA after 6 minutes at 10 kn: 1 NM, 16.7 px from each ship.
    EXPECT_TRUE(painted(img, 200 + 5, 183, 1));  // the own CPA circle
    EXPECT_TRUE(painted(img, 200 + 4, 117, 1));  // the target's CPA square
}
