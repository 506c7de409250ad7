// Spokes to runs (TRadarEchoPoint), the level raster and its hole fill.
#include "core/geodesy_lib.h"
#include "radar/radar_picture.h"
#include "radar/test_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace radar {
namespace {

SweepEntry entry(int azimuth, int samples, int rangeCode, int rangeCells = 0)
{
    SweepEntry e;
    e.azimuth = static_cast<std::uint16_t>(azimuth);
    e.sampleCount = static_cast<std::uint16_t>(samples);
    e.rangeCode = static_cast<std::int16_t>(rangeCode);
    e.rangeCells = static_cast<std::int16_t>(rangeCells);
    return e;
}

TEST(RadarPicture, RangeCodesAndSampleCountsGiveTheRange)
{
    struct Case {
        int code, samples;
        double nm;
    };
    const Case cases[] = {{1, 512, 96}, {1, 256, 0.25}, {2, 512, 120}, {8, 1024, 4}, {18, 1024, 120}, {0, 10, 0.125}};
    for (const Case& c : cases) {
        RadarPicture p;
        p.addSpoke(entry(0, c.samples, c.code), 0);
        EXPECT_DOUBLE_EQ(p.rangeNm(), c.nm) << c.code << " " << c.samples;
        EXPECT_DOUBLE_EQ(p.cellNm(), c.nm / 496.0);
    }
    RadarPicture p;
    p.addSpoke(entry(0, 100, 8), 0);
    p.addSpoke(entry(0, 100, 25), 0);  // unknown code keeps the range
    EXPECT_DOUBLE_EQ(p.rangeNm(), 4.0);
}

TEST(RadarPicture, RunsOfEqualLevelBecomeEchoPoints)
{
    RadarPicture p;
    SweepEntry e = entry(0, 10, 8, 10);  // 0.4 NM cells
    const std::uint8_t levels[10] = {0, 5, 5, 5, 9, 9, 0, 3, 3, 200};
    std::copy(std::begin(levels), std::end(levels), e.levels);
    p.addSpoke(e, 3);  // 3 and below are invisible
    const auto& runs = p.nearPoints();
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0].level, 5);
    EXPECT_NEAR(runs[0].start, 1 * 0.4 - 0.2, 1e-12);
    EXPECT_NEAR(runs[0].length, 3 * 0.4, 1e-12);
    EXPECT_EQ(runs[1].level, 9);
    EXPECT_NEAR(runs[1].length, 0.8, 1e-12);
    EXPECT_EQ(runs[2].level, 200);  // one visible sample at the end: one cell
    EXPECT_NEAR(runs[2].length, 0.4, 1e-12);
    EXPECT_NEAR(runs[2].start, 9 * 0.4 - 0.2, 1e-12);

    SweepEntry quiet = entry(10, 10, 8, 10);
    std::fill(std::begin(quiet.levels), std::end(quiet.levels), 3);
    p.clearPoints();
    p.addSpoke(quiet, 3);
    EXPECT_TRUE(p.empty());
}

// Long spokes, mostly quiet, with echoes at every place within an eight
// sample word and in the tail: the runs are the ones a sample-by-sample
// reading gives, at thresholds below 128, at 127 and above.
TEST(RadarPicture, RunsOfLongQuietSpokesAtEveryThreshold)
{
    std::uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1664525U + 1013904223U; };
    for (const int threshold : {0, 3, 100, 126, 127, 128, 200, 254}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << "threshold " << threshold << ", round " << round);
            const int n = 1000 + round % 9;  // tails of 0..8 samples
            SweepEntry e = entry(0, n, 8, n);
            std::fill(std::begin(e.levels), std::end(e.levels), 0);
            for (int k = 0; k < 12; ++k) {
                const int at = static_cast<int>(next() % static_cast<std::uint32_t>(n));
                const int len = 1 + static_cast<int>(next() % 5U);
                const auto level = static_cast<std::uint8_t>(next() % 256U);
                for (int i = at; i < std::min(n, at + len); ++i) e.levels[i] = level;
            }
            e.levels[n - 1] = static_cast<std::uint8_t>(threshold + 1 <= 255 ? threshold + 1 : 255);
            // Sample by sample: the first sample and level of each run.
            std::vector<std::pair<int, int>> want;
            for (int i = 0; i < n;) {
                if (e.levels[i] <= threshold) {
                    ++i;
                    continue;
                }
                int j = i + 1;
                while (j < n && e.levels[j] == e.levels[i]) ++j;
                want.emplace_back(i, e.levels[i]);
                i = j;
            }
            RadarPicture p;
            p.addSpoke(e, threshold);
            std::vector<TRadarEchoPoint> runs = p.nearPoints();
            runs.insert(runs.end(), p.farPoints().begin(), p.farPoints().end());
            std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
            ASSERT_EQ(runs.size(), want.size());
            for (std::size_t k = 0; k < runs.size(); ++k) {
                EXPECT_EQ(runs[k].level, want[k].second);
                EXPECT_NEAR(runs[k].start, std::max(0.0, (want[k].first - 0.5) * p.cellNm()), 1e-9);
            }
        }
    }
}

TEST(RadarPicture, WidthFollowsTheAzimuthStepsCappedAtThirty)
{
    RadarPicture p;
    auto e = entry(100, 4, 8, 4);
    e.levels[0] = 50;
    p.addSpoke(e, 0);
    e.azimuth = 112;
    p.addSpoke(e, 0);
    e.azimuth = 152;
    p.addSpoke(e, 0);
    e.azimuth = 2;  // across north
    p.addSpoke(e, 0);
    e.azimuth = 2;  // the same azimuth again
    p.addSpoke(e, 0);
    const auto& runs = p.nearPoints();
    ASSERT_EQ(runs.size(), 5U);
    EXPECT_EQ(runs[0].width, 1);
    EXPECT_EQ(runs[1].width, 12);
    EXPECT_EQ(runs[2].width, 30);
    EXPECT_EQ(runs[3].width, 30);
    EXPECT_EQ(runs[4].width, 1);
    EXPECT_NEAR(runs[1].angle, 112 * 2 * std::numbers::pi / 8192, 1e-12);
}

TEST(RadarPicture, RunsBeyondSixMilesAreFarAndCorrectionsApply)
{
    RadarPicture p;
    // 12 NM over 1200 cells: cell 0.01 NM, start = i * 0.01 - 0.005.
    auto e = entry(0, 1024, 11, 1200);
    e.levels[600] = 80;  // 5.995 NM
    e.levels[602] = 80;  // 6.015 NM
    p.addSpoke(e, 0);
    ASSERT_EQ(p.nearPoints().size(), 1U);
    ASSERT_EQ(p.farPoints().size(), 1U);
    EXPECT_EQ(p.farPoints()[0].far, 1);

    RadarPicture c;
    c.setCorrection(-50.0 / 1852.0, -10.0 * std::numbers::pi / 180.0);
    auto first = entry(0, 8, 0, 8);  // 0.125 NM / 8 cells
    first.levels[0] = 90;
    first.levels[1] = 91;
    first.levels[2] = 92;
    c.addSpoke(first, 0);
    ASSERT_EQ(c.nearPoints().size(), 3U);
    EXPECT_EQ(c.nearPoints()[0].start, 0.0);  // clamped at the antenna
    EXPECT_EQ(c.nearPoints()[1].start, 0.0);
    EXPECT_NEAR(c.nearPoints()[0].angle, -10.0 * std::numbers::pi / 180.0, 1e-12);
}

TEST(LevelRaster, LinesAreClippedWidenedAndTopLevelsFull)
{
    LevelRaster r;
    r.reset(50, 40);
    r.drawLine(5, 5, 20, 5, 1, 100);
    EXPECT_EQ(r.at(5, 5), 100);
    EXPECT_EQ(r.at(20, 5), 100);
    EXPECT_EQ(r.at(12, 6), 0);
    r.drawLine(10, 20, 30, 20, 5, 245);  // 240 and above draw as 255
    for (int y = 18; y <= 22; ++y) EXPECT_EQ(r.at(20, y), 255) << y;
    EXPECT_EQ(r.at(20, 17), 0);
    EXPECT_EQ(r.at(20, 23), 0);
    // A far run whose end lies a world away is clipped, not walked.
    r.drawLine(25, 30, 2.0e12, 30, 1000, 77);
    EXPECT_EQ(r.at(49, 30), 77);
    EXPECT_EQ(r.at(25, 30), 77);
    r.drawLine(-1e9, -1e9, -1e9 + 5, -1e9, 3, 9);  // wholly outside
}

TEST(LevelRaster, HolesInFullEchoesAreFilledUpToTheLastInteriorRow)
{
    LevelRaster r;
    r.reset(6, 6);
    for (int y = 0; y < 6; ++y) r.drawLine(0, y, 5, y, 1, 250);
    // Holes: inside, in the last interior row, on the border; and a pixel
    // with only four full neighbours.
    for (auto [x, y] : {std::pair{2, 1}, std::pair{3, 4}, std::pair{0, 3}}) r.data()[y * 6 + x] = 0;
    r.fillHoles();
    EXPECT_EQ(r.at(2, 1), 255);
    EXPECT_EQ(r.at(3, 4), 255);
    EXPECT_EQ(r.at(0, 3), 0);  // the border stays

    LevelRaster sparse;
    sparse.reset(5, 5);
    for (auto [x, y] : {std::pair{2, 1}, std::pair{1, 2}, std::pair{3, 2}, std::pair{2, 3}}) {
        sparse.drawLine(x, y, x, y, 1, 255);
    }
    sparse.fillHoles();
    EXPECT_EQ(sparse.at(2, 2), 0);  // four is not enough
}

// One full-level echo 2 NM ahead, drawn with corrections: heading -10
// degrees turns it anticlockwise, range +200 m moves it 0.108 NM outward.
TEST(RadarPicture, CorrectionsMoveTheEchoOnTheChart)
{
    const core::GeoPoint centre = core::geoPointFromDegrees(54.0, 10.0);
    RadarTestView view(QSize(600, 600), centre, 60000, 30.0);  // view turned 30 degrees
    QImage a(600, 600, QImage::Format_RGB32);
    a.fill(qRgb(255, 255, 255));
    RadarColours colours;
    struct Case {
        double rangeMetres, headingDegrees;
        double expectBearing, expectNm;
    };
    const Case cases[] = {
        {0, 0, 0, 2.0}, {0, -10, 350, 2.0}, {200, 0, 0, 2.0 + 200 / 1852.0}, {-100, 25, 25, 2.0 - 0.054}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headingDegrees);
        RadarPicture p;
        p.setCorrection(c.rangeMetres / 1852.0, c.headingDegrees * std::numbers::pi / 180.0);
        // 4 NM over 1024 cells; the echo is the cell nearest to 2 NM.
        auto e = entry(0, 1024, 8, 1024);
        e.levels[512] = 255;
        p.addSpoke(e, 0);
        QImage out;
        ASSERT_TRUE(p.compose(view, a, a, colours, out));
        const core::GeoPoint g =
            core::DirPosComputation(centre, c.expectBearing * std::numbers::pi / 180.0, c.expectNm);
        QPointF at;
        ASSERT_TRUE(view.geoToPixel(std::span<const core::GeoPoint>(&g, 1), std::span<QPointF>(&at, 1)));
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy) {
            for (int dx = -1; dx <= 1 && !found; ++dx) {
                found =
                    (out.pixel(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy) & 0xFFFFFFU) == 0x00EB00U;
            }
        }
        EXPECT_TRUE(found) << at.x() << "," << at.y();
    }
}

// Composed into the view's scene in place (ARGB32_Premultiplied, as the
// chart draws it): every pixel is written, so the echoes of the pass before
// go; rows without echoes show B, the static overlay stays on top of the
// echoes.
TEST(RadarPicture, ComposedIntoTheSceneInPlace)
{
    const core::GeoPoint centre = core::geoPointFromDegrees(54.0, 10.0);
    RadarTestView view(QSize(400, 400), centre, 60000, 0.0);
    QImage a(400, 400, QImage::Format_RGB32);
    a.fill(qRgb(255, 255, 255));
    QImage b = a.copy();
    // The static overlay: one pixel on a row without echoes, one on the
    // echo's spoke (straight up from the centre).
    b.setPixel(50, 390, qRgb(200, 0, 0));
    b.setPixel(200, 120, qRgb(0, 0, 200));
    QImage scene(400, 400, QImage::Format_ARGB32_Premultiplied);
    scene.fill(qRgb(0, 235, 0));  // the echoes of an earlier pass everywhere
    const uchar* pixels = scene.constBits();
    RadarPicture p;
    // 4 NM over 1024 cells; full level from 0.5 to 3.5 NM ahead.
    auto e = entry(0, 1024, 8, 1024);
    for (int i = 128; i < 896; ++i) e.levels[static_cast<std::size_t>(i)] = 255;
    p.addSpoke(e, 0);
    RadarColours colours;
    ASSERT_TRUE(p.compose(view, a, b, colours, scene));
    EXPECT_EQ(scene.constBits(), pixels);  // no new image
    EXPECT_EQ(scene.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(scene.pixel(50, 390), qRgb(200, 0, 0));
    EXPECT_EQ(scene.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(scene.pixel(390, 200), qRgb(255, 255, 255));
    EXPECT_EQ(scene.pixel(200, 120), qRgb(0, 0, 200));
    int echo = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 199; x <= 201; ++x) echo += scene.pixel(x, y) == qRgb(0, 235, 0) ? 1 : 0;
    EXPECT_GT(echo, 20);
}

// One turn of 1,024 spokes: echoes of `level` wherever `echo(bearing
// degrees, NM)` holds, at range code `code` over 512 cells.
std::vector<SweepEntry> turnOf(int code, double rangeNm, const std::function<bool(double, double)>& echo,
                               std::uint8_t level = 255)
{
    std::vector<SweepEntry> turn;
    for (int az = 0; az < kAzimuthSteps; az += 8) {
        SweepEntry e = entry(az, 512, code, 512);
        const double bearing = az * 360.0 / kAzimuthSteps;
        for (int i = 0; i < 512; ++i)
            if (echo(bearing, (i + 0.5) * rangeNm / 512)) e.levels[static_cast<std::size_t>(i)] = level;
        turn.push_back(e);
    }
    return turn;
}

// Pass after pass into the echo layers it keeps, a pass clearing and
// writing only the stretches of rows that held or hold echoes: each layer
// laid over B is the picture the whole composition gives, over a new chart,
// a new static overlay, new colours, and while the view still holds the
// layers handed out before (those never change).
TEST(RadarPicture, ItsEchoLayersOverBGiveTheWholeCompositionPassAfterPass)
{
    const core::GeoPoint centre = core::geoPointFromDegrees(54.0, 10.0);
    RadarTestView view(QSize(480, 360), centre, 250000, 20.0);  // 16 NM reach the corners: near and far runs
    auto chart = [](QRgb colour) {
        QImage a(480, 360, QImage::Format_ARGB32_Premultiplied);
        a.fill(colour);
        for (int y = 0; y < 360; y += 7) a.setPixel((y * 13) % 480, y, qRgb(90, 90, 90));
        return a;
    };
    auto overlaid = [](QImage a, int row) {
        for (int x = 0; x < a.width(); ++x) a.setPixel(x, row, qRgb(200, 0, 0));
        return a;
    };
    const QImage a1 = chart(qRgb(250, 250, 240)), b1 = overlaid(a1, 100);
    const QImage a2 = chart(qRgb(230, 240, 250)), b2 = overlaid(a2, 200);
    RadarColours green, yellow;
    green.buildRamp(rgbRef(0, 235, 0), 1.0F);
    yellow.buildRamp(rgbRef(255, 255, 0), 0.6F);
    using Echo = std::function<bool(double, double)>;
    const Echo coast = [](double b, double nm) { return nm > 3 + 2 * std::sin(b * 0.05) && nm < 9; };
    const Echo targets = [](double b, double nm) {
        return (std::abs(b - 40) < 3 && std::abs(nm - 2) < 0.2) || (std::abs(b - 200) < 2 && std::abs(nm - 7) < 0.3);
    };
    const Echo ring = [](double, double nm) { return std::abs(nm - 5) < 0.1; };
    struct Pass {
        const char* what;
        Echo echo;
        const QImage* a;
        const QImage* b;
        const RadarColours* colours;
        bool holdOut;  // the view keeps the picture handed out
        QRect aRect;   // where A has pixels of its own (a part drawn anew); null: all
    };
    const Pass passes[] = {
        {"first", coast, &a1, &b1, &green, true},
        {"fewer echoes", targets, &a1, &b1, &green, true},
        {"more echoes", coast, &a1, &b1, &green, false},
        {"the same", coast, &a1, &b1, &green, true},
        {"a new scene", ring, &a2, &b2, &green, true},
        {"a part drawn anew", ring, &a2, &b2, &green, true, QRect(0, 150, 480, 80)},
        {"new colours", ring, &a2, &b2, &yellow, true, QRect(0, 150, 480, 80)},
        {"no echo in view", [](double, double nm) { return nm > 15.9; }, &a2, &b2, &yellow, true},
        {"back", targets, &a2, &b2, &yellow, false},
    };
    RadarPicture p;
    EchoPictures pictures;
    std::vector<std::pair<QImage, QImage>> held;  // handed out, and a copy as it was then
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        p.clearPoints();
        for (const SweepEntry& e : turnOf(12, 16.0, pass.echo)) p.addSpoke(e, 0);
        QImage whole;
        ASSERT_TRUE(p.compose(view, *pass.a, *pass.b, *pass.colours, whole, pass.aRect));
        QImage layer;
        QRect bounds;
        ASSERT_TRUE(
            p.composeLayer(view, ChartUnder::of(*pass.a, pass.aRect), *pass.b, *pass.colours, pictures, layer, bounds));
        ASSERT_EQ(layer.size(), whole.size());
        // Transparent outside its bounds.
        int outside = 0;
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x)
                outside += !bounds.contains(x, y) && qAlpha(layer.pixel(x, y)) != 0 ? 1 : 0;
        EXPECT_EQ(outside, 0);
        // Laid over B as the window lays it: the whole composition.
        QImage out = pass.b->convertToFormat(QImage::Format_RGB32);
        {
            QPainter painter(&out);
            painter.drawImage(bounds.topLeft(), layer, bounds);
        }
        out = out.convertToFormat(whole.format());
        ASSERT_EQ(out.size(), whole.size());
        int differ = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) differ += out.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0);
        if (pass.holdOut) held.emplace_back(layer, layer.copy());
        for (const auto& [shown, then] : held) EXPECT_EQ(shown, then) << "a picture handed out changed";
    }
}

// The pass reads the chart picture without the static overlay (A) only
// under its echoes: with A's own pixels only within the reach of the
// echoes, the picture is the one composed with all of A, and the reach
// stays near the antenna when the echoes do.
TEST(RadarPicture, EchoesLieWithinTheirReach)
{
    const core::GeoPoint centre = core::geoPointFromDegrees(54.0, 10.0);
    using Echo = std::function<bool(double, double)>;
    struct Case {
        const char* what;
        double scale, rotation, rangeNm;
        Echo echo;
        bool small;  // the reach is a small part of the picture
    };
    const Case cases[] = {
        {"near targets", 250000, 0, 4.0,
         [](double b, double nm) { return (std::abs(b - 40) < 3 && std::abs(nm - 2) < 0.2) || nm < 0.3; }, true},
        {"a coast, turned", 250000, 20, 16.0,
         [](double b, double nm) { return nm > 3 + 2 * std::sin(b * 0.05) && nm < 9; }, false},
        {"far runs into the corners", 250000, 0, 16.0, [](double, double nm) { return std::abs(nm - 10) < 0.3; },
         false},
        {"one target", 120000, 33, 4.0,
         [](double b, double nm) { return std::abs(b - 300) < 2 && std::abs(nm - 1) < 0.1; }, true},
    };
    QImage a(480, 360, QImage::Format_RGB32);
    a.fill(qRgb(250, 250, 240));
    for (int y = 0; y < 360; y += 5)
        for (int x = y % 11; x < 480; x += 11) a.setPixel(x, y, qRgb(90, 90, 90));
    QImage b = a.copy();
    for (int y = 20; y < 360; y += 40)
        for (int x = 0; x < 480; ++x) b.setPixel(x, y, qRgb(200, 0, 0));  // the static overlay
    RadarColours colours;
    colours.buildRamp(rgbRef(0, 235, 0), 0.7F);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RadarTestView view(QSize(480, 360), centre, c.scale, c.rotation);
        RadarPicture p;
        for (const SweepEntry& e : turnOf(c.rangeNm > 8 ? 12 : 8, c.rangeNm, c.echo)) p.addSpoke(e, 0);
        QImage whole, near;
        ASSERT_TRUE(p.compose(view, a, b, colours, whole));
        const QRect reach = p.reach();
        ASSERT_FALSE(reach.isNull());
        EXPECT_TRUE(a.rect().contains(reach));
        EXPECT_EQ(reach.width() * reach.height() < a.width() * a.height() / 4, c.small)
            << reach.width() << " x " << reach.height();
        ASSERT_TRUE(p.compose(view, a, b, colours, near, reach));
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differ += whole.pixel(x, y) != near.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
}  // namespace radar
