// The radar overlay end to end: the simulated radar at 24 rpm with 2,048
// spokes a turn, over TCP on 127.0.0.1 or through libradarsim.so, received,
// stored and drawn over a plain chart in the test view.
#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "platform/clock.h"
#include "radar/radar_manager.h"
#include "radar/radar_settings.h"
#include "radar/test_view.h"
#include "tools/radarsim/server.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <thread>

namespace radar {
namespace {

const core::GeoPoint kCentre = core::geoPointFromDegrees(54.0, 10.0);
const QColor kChart(250, 250, 245);
const QColor kGrid(170, 170, 190);
const QColor kOverlayColour(200, 0, 0);
constexpr int kSize = 800;
constexpr std::uint32_t kScale = 75000;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One radar overlay: a manager drawing into a test view with a plain chart
// (grid lines) and a static overlay line drawn on the canvas.
struct Rig {
    explicit Rig(const platform::IClock& clock, std::uint32_t scale = kScale)
        : view(QSize(kSize, kSize), kCentre, scale), manager(QString(VOLDRA_SOURCE_DIR) + "/radar", clock)
    {
        view.setBackground(kChart);
        view.setChartPainter([](QImage& image) {
            QPainter p(&image);
            p.setPen(kGrid);
            for (int x = 0; x < image.width(); x += 50) p.drawLine(x, 0, x, image.height());
        });
        view.setManager(&manager);
        view.setAutoRedraw(true);
        view.setOwnShip(OwnShipFix{kCentre, 0});
        manager.setCallback([this](int kind, int, int, int, const std::string& text) {
            if (kind == kRadarCanvasWanted) {
                if (QImage* canvas = manager.BeginCanvas()) {
                    QPainter p(canvas);
                    p.setPen(kOverlayColour);
                    p.drawLine(0, 700, kSize, 700);  // the main form's static overlay
                }
                manager.EndCanvas();
            } else if (kind == kRadarStopped) {
                ++stops;
            } else if (kind == kRadarLog) {
                logs.push_back(text);
            }
            return 0;
        });
    }
    ~Rig() { manager.Stop(); }

    void startNetwork(int port)
    {
        manager.SetNetworkSource(true);
        manager.Start(&view, "127.0.0.1", 1, std::to_string(port));
        manager.SetOverlay(true);
    }

    RadarTestView view;
    RadarManager3 manager;
    std::atomic<int> stops{0};
    std::vector<std::string> logs;
};

QPointF pixelOf(const IRadarView& view, double bearingDeg, double rangeNm)
{
    const core::GeoPoint g = core::DirPosComputation(kCentre, core::deg2rad(bearingDeg), rangeNm);
    QPointF p;
    EXPECT_TRUE(view.geoToPixel(std::span<const core::GeoPoint>(&g, 1), std::span<QPointF>(&p, 1)));
    return p;
}

// True when a pixel of `colour` lies within one pixel of `at`.
bool colourNear(const QImage& image, QPointF at, QRgb colour)
{
    const int cx = static_cast<int>(std::floor(at.x())), cy = static_cast<int>(std::floor(at.y()));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if ((image.pixel(cx + dx, cy + dy) & 0xFFFFFFU) == (colour & 0xFFFFFFU)) return true;
        }
    }
    return false;
}

QRgb rampColour(QRgb echo, int level, QRgb background)
{
    RadarColours c;
    c.buildRamp(rgbRef(qRed(echo), qGreen(echo), qBlue(echo)), 1.0F);
    return c.blend(background, level);
}

void expectTargetsAndCleanChart(const Rig& rig, const QImage& picture, QRgb echo)
{
    const radarsim::Scene scene = radarsim::Scene::standard();
    for (const radarsim::Target& t : scene.targets) {
        SCOPED_TRACE(t.bearingDeg);
        const QPointF at = pixelOf(rig.view, t.bearingDeg, t.rangeNm);
        EXPECT_TRUE(colourNear(picture, at, rampColour(echo, t.level, kChart.rgb())))
            << "at " << at.x() << "," << at.y() << " found " << std::hex << picture.pixel(at.toPoint());
    }
    // The coast to the north.
    EXPECT_TRUE(colourNear(picture, pixelOf(rig.view, 0, 3.8), rampColour(echo, scene.coastLevel, kChart.rgb())));
    // Outside the echoes the chart is as it was: inside 1 NM and beyond the
    // range, and the static overlay on top.
    const QImage chart = rig.view.chartPicture();
    const QPointF s = pixelOf(rig.view, 0, 0);
    const double k = s.y() - pixelOf(rig.view, 0, 1).y();  // pixels per NM
    int changedOutside = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double r = std::hypot(x - s.x(), y - s.y()) / k;
            if (y == 700 || (r > 1.0 && r < 4.2)) continue;
            if (picture.pixel(x, y) != chart.pixel(x, y)) ++changedOutside;
        }
    }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(picture.pixel(10, 700) & 0xFFFFFFU, kOverlayColour.rgb() & 0xFFFFFFU);
    EXPECT_EQ(picture.pixel(static_cast<int>(s.x()), 700) & 0xFFFFFFU, kOverlayColour.rgb() & 0xFFFFFFU);
}

TEST(RadarOverlay, StreamFaultsGiveTheSamePictureAndEchoesLieOnTheTargets)
{
    platform::SystemClock clock;
    struct Variant {
        const char* name;
        bool split, merge, garbage;
    };
    const Variant variants[] = {
        {"plain", false, false, false},
        {"split", true, false, false},
        {"merged", false, true, false},
        {"garbage", false, false, true},
    };
    std::vector<std::unique_ptr<radarsim::Server>> servers;
    std::vector<std::unique_ptr<Rig>> rigs;
    for (const Variant& v : variants) {
        radarsim::ServerOptions o;
        o.port = 0;
        o.split = v.split;
        o.merge = v.merge;
        o.garbage = v.garbage;
        o.greeting = v.garbage;
        servers.push_back(std::make_unique<radarsim::Server>(o));
        ASSERT_TRUE(servers.back()->start());
        rigs.push_back(std::make_unique<Rig>(clock));
        rigs.back()->startNetwork(servers.back()->port());
    }
    // The second complete turn: the first begins the sweep at azimuth 0.
    for (std::size_t r = 0; r < rigs.size(); ++r) {
        auto& rig = rigs[r];
        const RadarManager3& m = rig->manager;
        ASSERT_TRUE(waitFor([&] { return rig->view.radarPassesShown() >= 2; }, std::chrono::seconds(40)))
            << "passes " << m.passes() << " spokes " << m.spokesReceived() << " queued "
            << m.echoStore().queue().turnsQueued() << " turn " << m.echoStore().turnNumber() << " ready "
            << m.pictureReady() << " busy " << m.canvasBusy() << " reports " << rig->view.radarReports() << " variant "
            << variants[r].name << " sent " << servers[r]->packetsSent() << " clients " << servers[r]->clientsServed()
            << " connected " << m.connected() << " stops " << rig->stops.load();
    }
    std::vector<QImage> pictures;
    for (auto& rig : rigs) pictures.push_back(rig->view.snapshot());
    pictures.front().save(QString(VOLDRA_BINARY_DIR) + "/radar_overlay_day.png");
    expectTargetsAndCleanChart(*rigs.front(), pictures.front(), qRgb(0, 235, 0));
    for (std::size_t i = 1; i < pictures.size(); ++i) {
        EXPECT_TRUE(pictures[i] == pictures.front()) << variants[i].name;
    }
    EXPECT_EQ(rigs.front()->manager.skippedTurns(), 0);

    // Night: the ramp of the night palette's echo colour.
    // (The passes counted once the palette changed: the one under way may
    // have taken the day colours, the next one cannot.)
    Rig& rig = *rigs.front();
    rig.view.setColourScheme(2);
    const auto before = rig.manager.passes();
    ASSERT_TRUE(waitFor([&] { return rig.view.radarPassesShown() >= before + 2; }, std::chrono::seconds(40)));
    const QImage night = rig.view.snapshot();
    night.save(QString(VOLDRA_BINARY_DIR) + "/radar_overlay_night.png");
    expectTargetsAndCleanChart(rig, night, qRgb(0, 120, 0));
}

// A picture scrolled from a scene the radar has drawn over keeps the chart
// under the echoes only where they can lie: at 1:200,000 the 4 NM range is a
// square of some 360 pixels of the 800 x 800 picture (copied for each
// drawing, not the whole picture).  The echoes lie on their targets, the
// chart outside them is untouched and the static overlay stays over them.
TEST(RadarOverlay, AScrolledPictureKeepsTheChartUnderTheEchoesOnlyWithinTheRange)
{
    platform::SystemClock clock;
    radarsim::ServerOptions o;
    o.port = 0;
    radarsim::Server server(o);
    ASSERT_TRUE(server.start());
    Rig rig(clock, 200000);
    rig.startNetwork(server.port());
    RadarManager3& m = rig.manager;
    ASSERT_TRUE(waitFor([&] { return m.passes() >= 2; }, std::chrono::seconds(40)));
    const QRect all(0, 0, kSize, kSize);
    EXPECT_EQ(m.chartUnderEchoes(), all) << "a picture drawn whole";
    const QPointF s = pixelOf(rig.view, 0, 0);
    const double k = s.y() - pixelOf(rig.view, 0, 1).y();  // pixels per NM
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        rig.view.drawScrolledScene();
        const QRect under = m.chartUnderEchoes();
        // The range and its margin, a small part of the picture.
        EXPECT_TRUE(under.contains(QRectF(s - QPointF(4.2 * k, 4.2 * k), s + QPointF(4.2 * k, 4.2 * k)).toRect()))
            << under.x() << "," << under.y() << " " << under.width() << "x" << under.height();
        EXPECT_LT(under.width() * under.height(), kSize * kSize / 3);
        const auto passes = m.passes();
        ASSERT_TRUE(waitFor([&] { return rig.view.radarPassesShown() >= passes + 2; }, std::chrono::seconds(40)));
        expectTargetsAndCleanChart(rig, rig.view.snapshot(), qRgb(0, 235, 0));
    }
    // Drawn whole again: all of it.
    rig.view.drawScene();
    EXPECT_EQ(m.chartUnderEchoes(), all);
}

// Pictures scrolled one from the other by small and large steps, each way:
// the chart under the echoes moves with the chart (in the radar's wrapped
// copy, or copied when the step is longer than its room), so that each
// scrolled picture is, pixel for pixel, the same chart drawn whole: the
// echoes over the chart's grid lines where they lie now, not where they
// lay in another picture, and the chart's symbols amid them on top.  The
// view tells the radar where its symbols lie: the radar keeps the chart
// under them only there (a few tiles, not the range's square), and a
// symbol it was not told of would lie under the echoes.
TEST(RadarOverlay, AScrolledPictureIsThePictureDrawnWhole)
{
    // (The clock stands still: the last turn's echoes stay while the
    // stream is silent, so that every picture shows the same turn.)
    platform::FakeClock clock;
    radarsim::ServerOptions o;
    o.port = 0;
    radarsim::Server server(o);
    ASSERT_TRUE(server.start());
    Rig rig(clock, 200000);
    // A chart grid fixed to the chart (every 0.005 degrees), and two red
    // symbols in the coast's echoes.
    const QColor red(220, 0, 0);
    rig.view.setChartPainter([&](QImage& image) {
        QPainter p(&image);
        p.setPen(kGrid);
        const core::GeoPoint c = rig.view.centre();
        const double lat = core::nrm2deg(c.lat), lon = core::nrm2deg(c.lon);
        for (int i = -40; i <= 40; ++i) {
            const core::GeoPoint g = core::geoPointFromDegrees(std::round(lat / 0.005) * 0.005 + i * 0.005,
                                                               std::round(lon / 0.005) * 0.005 + i * 0.005);
            QPointF q;
            if (!rig.view.geoToPixel(std::span<const core::GeoPoint>(&g, 1), std::span<QPointF>(&q, 1))) continue;
            // (On whole pixels: a picture moved by whole pixels has its lines
            // where the one drawn there has them.)
            const int x = static_cast<int>(std::lround(q.x())), y = static_cast<int>(std::lround(q.y()));
            p.drawLine(x, 0, x, image.height());
            p.drawLine(0, y, image.width(), y);
        }
    });
    const auto symbolRects = [&] {
        std::vector<QRect> rects;
        for (const auto& [b, nm] : {std::pair{-10.0, 3.7}, std::pair{12.0, 3.75}})
            rects.emplace_back(pixelOf(rig.view, b, nm).toPoint() - QPoint(3, 3), QSize(7, 7));
        return rects;
    };
    rig.view.setSymbolPainter(
        [&](QImage& image) {
            QPainter p(&image);
            for (const QRect& r : symbolRects()) p.fillRect(r, red);
        },
        symbolRects);
    rig.view.drawScene();
    rig.startNetwork(server.port());
    RadarManager3& m = rig.manager;
    ASSERT_TRUE(waitFor([&] { return m.passes() >= 2; }, std::chrono::seconds(40)));
    server.setSilent(true);
    ASSERT_TRUE(waitFor(
        [&] {
            return server.quiet() && m.spokesReceived() == server.packetsSent() &&
                m.echoStore().queue().turnsQueued() == 0;
        },
        std::chrono::seconds(40)));
    // The picture of a new scene drawn by `draw` once a pass over it was
    // presented (one that began before it presents nothing).
    const auto shown = [&](const std::function<void()>& draw) {
        draw();
        const std::uint64_t scene = rig.view.scenes();
        EXPECT_TRUE(waitFor([&] { return rig.view.radarPresentedScene() >= scene; }, std::chrono::seconds(40)));
        return rig.view.snapshot();
    };
    // (Room for a scroll: 256 pixels each way.)
    const QPoint steps[] = {{9, 5}, {-9, -5}, {120, 70}, {-120, -70}, {300, 0}, {-300, 0}, {250, -200}, {-250, 200}};
    for (const QPoint& step : steps) {
        SCOPED_TRACE(std::to_string(step.x()) + "," + std::to_string(step.y()));
        const QImage scrolled = shown([&] { rig.view.drawScrolledScene(step); });
        const QImage whole = shown([&] { rig.view.redrawWhole(); });
        int differ = 0, symbolLost = 0, echoes = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                differ += scrolled.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
                echoes += qGreen(whole.pixel(x, y)) > qRed(whole.pixel(x, y)) + 60 ? 1 : 0;
            }
        for (const QRect& r : symbolRects())
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) symbolLost += scrolled.pixel(x, y) != red.rgb() ? 1 : 0;
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(symbolLost, 0);
        EXPECT_GT(echoes, 1000);
        // (Two symbols: a tile or four each, and the edges the scroll
        // uncovered.)
        int kept = 0;
        for (const QRect& r : m.chartKeptUnderSymbols()) kept += r.width() * r.height();
        EXPECT_LE(kept, 8 * 16 * 16);
        if (differ != 0) scrolled.save(QString(VOLDRA_BINARY_DIR) + "/radar_overlay_scrolled.png");
    }
}

TEST(RadarOverlay, EchoesClearFifteenSecondsAfterTheStreamStops)
{
    platform::FakeClock clock;
    radarsim::ServerOptions o;
    o.port = 0;
    radarsim::Server server(o);
    ASSERT_TRUE(server.start());
    Rig rig(clock);
    rig.startNetwork(server.port());
    ASSERT_TRUE(waitFor([&] { return rig.manager.passes() >= 1; }, std::chrono::seconds(40)));
    server.setSilent(true);
    // Every spoke sent is received and every complete turn taken for
    // drawing before the clock moves on: a turn that came later would
    // restart the 15 s.
    ASSERT_TRUE(waitFor(
        [&] {
            return server.quiet() && rig.manager.spokesReceived() == server.packetsSent() &&
                rig.manager.echoStore().queue().turnsQueued() == 0;
        },
        std::chrono::seconds(40)))
        << "sent " << server.packetsSent() << " received " << rig.manager.spokesReceived();
    const QPointF target = pixelOf(rig.view, 135.0, 3.0);

    // The picture of a new scene once a pass over it was presented (a pass
    // that began before the scene presents nothing, though it reports).
    const auto shown = [&] {
        rig.view.drawScene();
        const std::uint64_t scene = rig.view.scenes();
        EXPECT_TRUE(waitFor([&] { return rig.view.radarPresentedScene() >= scene; }, std::chrono::seconds(40)));
        return rig.view.snapshot();
    };

    // 15 s without a turn: the picture stays.
    clock.advance(std::chrono::milliseconds(15000));
    EXPECT_TRUE(colourNear(shown(), target, qRgb(0, 235, 0)));

    clock.advance(std::chrono::milliseconds(1000));
    const QImage cleared = shown();
    EXPECT_FALSE(colourNear(cleared, target, qRgb(0, 235, 0)));
    EXPECT_EQ(cleared.pixel(10, 700) & 0xFFFFFFU, kOverlayColour.rgb() & 0xFFFFFFU);
    EXPECT_FALSE(rig.manager.echoStore().started());
    EXPECT_EQ(rig.stops.load(), 0);
}

TEST(RadarOverlay, TheOverlayIsCentredOnTheRadarAntenna)
{
    // Antenna 60 m aft of the bow and 10 m to starboard; the position sensor
    // 20 m aft of the bow on the centreline; heading 90.
    core::SetupRec rec = core::DefaultSetupRec();
    rec.gps_bow1 = 20;
    rec.radar_bow1 = 60;
    rec.radar_stbd1 = 10;
    const AntennaOffset radar = radarAntennaOffset(rec, true);

    platform::SystemClock clock;
    radarsim::ServerOptions o;
    o.port = 0;
    radarsim::Server server(o);
    ASSERT_TRUE(server.start());
    Rig rig(clock);
    const core::GeoPoint sensor = core::geoPointFromDegrees(54.0, 10.0);
    rig.view.setOwnShip(OwnShipFix{sensor, 90.0});
    rig.manager.SetAntennaOffset(radar.distanceNm, radar.angleRad);
    rig.startNetwork(server.port());
    ASSERT_TRUE(waitFor([&] { return rig.view.radarPassesShown() >= 1; }, std::chrono::seconds(40)));
    const QImage picture = rig.view.snapshot();
    // The antenna lies 40 m astern (west) and 10 m to starboard (south).
    const core::GeoPoint antenna = core::DirPosComputation(
        core::DirPosComputation(sensor, core::deg2rad(270), 40 / 1852.0), core::deg2rad(180), 10 / 1852.0);
    const core::GeoPoint g = core::DirPosComputation(antenna, core::deg2rad(135.0), 3.0);
    QPointF at;
    ASSERT_TRUE(rig.view.geoToPixel(std::span<const core::GeoPoint>(&g, 1), std::span<QPointF>(&at, 1)));
    EXPECT_TRUE(colourNear(picture, at, qRgb(0, 235, 0)));
}

TEST(RadarOverlay, LocalModeThroughTheRadarLibraryGivesTheSamePicture)
{
    platform::SystemClock clock;
    radarsim::ServerOptions o;
    o.port = 0;
    radarsim::Server server(o);
    ASSERT_TRUE(server.start());
    Rig network(clock);
    network.startNetwork(server.port());

    Rig local(clock);
    ASSERT_TRUE(local.manager.loadRadarLibrary(VOLDRA_RADARSIM_LIBRARY, VOLDRA_RADARSIM_LIBRARY));
    local.manager.SetNetworkSource(false);
    local.manager.Start(&local.view, "", 1, "4567");
    local.manager.SetOverlay(true);
    ASSERT_TRUE(waitFor([&] { return local.view.radarPassesShown() >= 2 && network.view.radarPassesShown() >= 2; },
                        std::chrono::seconds(40)));
    const QImage picture = local.view.snapshot();
    EXPECT_TRUE(picture == network.view.snapshot());
    expectTargetsAndCleanChart(local, picture, qRgb(0, 235, 0));
    EXPECT_EQ(local.manager.GetTxStandby(), 2);
    const auto hasLog = [&](const std::string& text) {
        return std::find(local.logs.begin(), local.logs.end(), text) != local.logs.end();
    };
    EXPECT_TRUE(hasLog("InitHalvaneFunc (ret=0)"));
    EXPECT_TRUE(hasLog("InitRadarFunc (ret=0)"));
    EXPECT_TRUE(hasLog("InitRadarEchoFunc (ret=0)"));
    EXPECT_TRUE(hasLog("HalvanePutImoTxStby(1,2) (ret=0)"));

    // Standby from the radar: the chart shows without radar.
    void* handle = dlopen(VOLDRA_RADARSIM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setTx = reinterpret_cast<void (*)(short)>(dlsym(handle, "RadarSimSetTxStby"));
    ASSERT_NE(setTx, nullptr);
    // (A pass that began before standby may still present the echoes over
    // the old scene: the scene on screen is waited for, one a pass
    // presented over, without them.)
    setTx(1);
    const QPointF target = pixelOf(local.view, 135.0, 3.0);
    EXPECT_TRUE(waitFor(
        [&] {
            return local.manager.standby() && local.view.radarPresentedScene() == local.view.scenes() &&
                !colourNear(local.view.snapshot(), target, qRgb(0, 235, 0));
        },
        std::chrono::seconds(40)));
    setTx(2);
    ASSERT_TRUE(waitFor([&] { return !local.manager.standby(); }, std::chrono::seconds(40)));

    // After a stop the library's spokes are dropped.
    local.manager.Stop();
    const auto size = local.manager.echoStore().queue().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(local.manager.echoStore().queue().size(), size);
    dlclose(handle);
}

TEST(RadarOverlay, StopAndStartAgainReconnectsWithOneProducer)
{
    platform::SystemClock clock;
    radarsim::ServerOptions o;
    o.port = 0;
    radarsim::Server server(o);
    ASSERT_TRUE(server.start());
    Rig rig(clock);
    for (int round = 1; round <= 3; ++round) {
        rig.startNetwork(server.port());
        ASSERT_TRUE(waitFor([&] { return rig.manager.connected() && server.clientsServed() == round; },
                            std::chrono::seconds(40)));
        ASSERT_TRUE(waitFor([&] { return rig.manager.spokesReceived() > 0; }, std::chrono::seconds(40)));
        rig.manager.Stop();
        EXPECT_FALSE(rig.manager.connected());
        EXPECT_FALSE(rig.view.radarOverlay());
        const auto received = rig.manager.spokesReceived();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(rig.manager.spokesReceived(), received);  // the old producer has ended
    }
    EXPECT_EQ(rig.stops.load(), 0);
}

TEST(RadarOverlay, AMissingRadarLibraryLeavesLocalModeOff)
{
    platform::SystemClock clock;
    Rig rig(clock);
    EXPECT_FALSE(rig.manager.loadRadarLibrary("/nonexistent/libRADAR.so", "/nonexistent/libHALVANE.so"));
    EXPECT_FALSE(rig.manager.localModeAvailable());
    rig.manager.SetNetworkSource(false);
    rig.manager.Start(&rig.view, "", 1, "4567");
    EXPECT_EQ(rig.stops.load(), 1);
    EXPECT_EQ(rig.manager.GetTxStandby(), -1);
    ASSERT_FALSE(rig.logs.empty());
    rig.manager.Stop();
}

}  // namespace
}  // namespace radar
