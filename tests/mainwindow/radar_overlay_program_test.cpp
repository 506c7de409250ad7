// The radar overlay in the running program over the demo chart, as the
// navigator runs it: the Ovl. button with the simulated radar, by its stream
// (the simulator switch of the radar dialog) and by the radar library of the
// program folder.  Checked in the chart window's pixels: the echoes show over
// the chart, the chart keeps drawing new scenes while the radar runs (a pan),
// the night scheme recolours the echoes, switching off gives the chart back;
// and without its library the button tells the navigator and stays up.
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/presentation/radar_runtime.h"
#include "bridge/support/program_rig.h"
#include "chart/map_view.h"
#include "radar/radar_manager.h"
#include "tools/radarsim/server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QToolButton>

using bridge_test::ProgramRig;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMade = mainwindow_test::makeApplication("radar_overlay_program_test");

// Pixels of the radar's echo colour: green well above red and blue, bright
// (day) or dim (night).
struct EchoCount {
    int bright = 0;  // green above 180
    int dim = 0;     // green 60..140
};

EchoCount echoes(const QImage& picture)
{
    EchoCount n;
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (g < r + 50 || g < b + 50) continue;
            if (g > 180) ++n.bright;
            if (g >= 60 && g <= 140) ++n.dim;
        }
    }
    return n;
}

struct RadarWindow {
    mainwindow_test::DemoWindow demo;
    bridge::MainProgram* p = nullptr;
    mainwindow::MainWindow* w = nullptr;
    chart::MapView* view = nullptr;

    // Starts the program with `ini`; `library`: copy the simulated radar
    // library into the program folder first.
    std::string start(const std::string& ini, bool library)
    {
        if (library &&
            !QFile::copy(QStringLiteral(VOLDRA_RADARSIM_LIBRARY), demo.rig.root() + QStringLiteral("/libradarsim.so")))
            return "cannot copy the radar library";
        // The transparency slider at its end: opaque echoes.
        const std::string started =
            demo.start(QSize(1200, 900), std::string(mainwindow_test::kDemoIni) + "[Setup]\nradar_transp=20\n" + ini);
        if (!started.empty()) return started;
        p = demo.program;
        w = demo.window.get();
        view = p->mainView();
        if (!p->radarRuntime()) return "no radar runtime";
        return {};
    }
    // The chart at 1:100,000 around the demo harbour (about 70 pixels a
    // nautical mile: the simulated coast 3.2 NM north is in the window).
    bool centreAt(double lat, double lon)
    {
        const core::GeoPoint at = core::geoPointFromDegrees(lat, lon);
        if (view->SetView(100000, at.lon, at.lat, 0, 0) != 0) return false;
        return ticksUntil([&] { return view->frontSceneCurrent(); });
    }
    // Fires the 100 ms tick and lets the window paint until `done`.
    bool ticksUntil(const std::function<bool()>& done, int ms = 15000)
    {
        return ProgramRig::waitFor(
            [&] {
                p->scheduler().fire(bridge::Tick::Ms100);
                settle(1);
                return done();
            },
            ms);
    }
    QImage picture() { return w->canvas()->grab().toImage(); }
    QToolButton* overlayButton() { return w->mainToolbar()->button(bridge::ToolButton::Radar); }
    radar::RadarManager3& radar() { return *p->radarManager(); }
};

// The whole run of one mode: echoes, a pan, the night scheme, off.
void runOverlay(RadarWindow& r)
{
    radar::RadarManager3& radar = r.radar();
    ASSERT_TRUE(r.centreAt(47.6650, -122.4050));
    const EchoCount plain = echoes(r.picture());

    r.overlayButton()->click();
    EXPECT_TRUE(r.overlayButton()->isChecked());
    EXPECT_TRUE(r.view->radarOverlay());
    // The first turns arrive and are drawn over the chart.
    const bool drawn =
        r.ticksUntil([&] { return radar.passes() >= 2 && echoes(r.picture()).bright > plain.bright + 500; });
    r.picture().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/radar_overlay_program.png"));
    ASSERT_TRUE(drawn) << "passes " << radar.passes() << " spokes " << radar.spokesReceived() << " bright "
                       << echoes(r.picture()).bright << " (plain " << plain.bright << ")";

    // A pan: each step is drawn as a new chart scene while the radar runs.
    for (int step = 1; step <= 4; ++step) {
        const std::uint64_t scenes = r.view->scenesPublished();
        const core::GeoPoint c = core::geoPointFromDegrees(47.6650 + 0.002 * step, -122.4050 + 0.003 * step);
        ASSERT_EQ(r.view->SetView(100000, c.lon, c.lat, 0, 0), 0);
        ASSERT_TRUE(
            r.ticksUntil([&] { return r.view->scenesPublished() > scenes && r.view->frontSceneCurrent(); }, 8000))
            << "the chart stopped drawing at pan step " << step << " (canvas busy " << radar.canvasBusy() << ")";
    }
    ASSERT_TRUE(r.ticksUntil([&] { return echoes(r.picture()).bright > plain.bright + 500; }));

    // Night: the echoes take the night's dim green at once (what stays
    // bright green is the chart's own night symbols).
    r.p->colours().DaylightChange(2, true, false);
    ASSERT_TRUE(r.ticksUntil([&] {
        const EchoCount n = echoes(r.picture());
        return r.view->ColourScheme == 2 && n.bright < plain.bright && n.dim > 2000;
    })) << "bright "
        << echoes(r.picture()).bright << " (plain day " << plain.bright << ") dim " << echoes(r.picture()).dim;
    r.p->colours().DaylightChange(0, true, false);
    ASSERT_TRUE(
        r.ticksUntil([&] { return r.view->ColourScheme == 0 && echoes(r.picture()).bright > plain.bright + 500; }));

    // Off: the radar gives the canvas back and the chart draws without it.
    r.overlayButton()->click();
    EXPECT_FALSE(r.overlayButton()->isChecked());
    EXPECT_FALSE(radar.running());
    EXPECT_FALSE(radar.canvasBusy());
    EXPECT_FALSE(r.view->radarOverlay());
    const std::uint64_t scenes = r.view->scenesPublished();
    const core::GeoPoint c = core::geoPointFromDegrees(47.6650, -122.4050);
    ASSERT_EQ(r.view->SetView(100000, c.lon, c.lat, 0, 0), 0);
    ASSERT_TRUE(r.ticksUntil([&] { return r.view->scenesPublished() > scenes && r.view->frontSceneCurrent(); }));
    ASSERT_TRUE(r.ticksUntil([&] { return echoes(r.picture()).bright <= plain.bright + 50; }))
        << "bright " << echoes(r.picture()).bright << " (plain " << plain.bright << ")";
    r.picture().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/radar_overlay_off.png"));
}

}  // namespace

TEST(RadarOverlayProgram, TheSimulatorStreamDrawsOverTheChartWhileItKeepsDrawing)
{
    radarsim::ServerOptions options;
    options.port = 0;
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    RadarWindow r;
    // The stream of the settings: the simulator's address and port, the
    // simulator switch on from the start.
    ASSERT_EQ(
        r.start("[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" + std::to_string(server.port()) + "\n",
                false),
        "");
    EXPECT_EQ(r.p->radarRuntime()->sourcePort(), std::to_string(server.port()));
    EXPECT_EQ(r.p->radarRuntime()->sourceAddress(), "127.0.0.1");
    runOverlay(r);
    EXPECT_GE(server.clientsServed(), 1);
}

TEST(RadarOverlayProgram, TheRadarLibraryOfTheProgramFolderDrawsOverTheChart)
{
    RadarWindow r;
    ASSERT_EQ(r.start("[Radar]\nradar_library=libradarsim.so\n", true), "");
    EXPECT_TRUE(r.radar().localModeAvailable()) << r.p->radarRuntime()->libraryError().toStdString();
    runOverlay(r);
}

TEST(RadarOverlayProgram, WithoutItsLibraryTheButtonTellsTheNavigatorAndStaysUp)
{
    RadarWindow r;
    ASSERT_EQ(r.start("[Radar]\nradar_library=RADAR.DLL\n", false), "");
    const std::size_t boxes = r.demo.rig.boxes.shown.size();
    r.overlayButton()->click();
    settle();
    EXPECT_FALSE(r.overlayButton()->isChecked());
    EXPECT_FALSE(r.radar().running());
    EXPECT_FALSE(r.view->radarOverlay());
    ASSERT_EQ(r.demo.rig.boxes.shown.size(), boxes + 1);
    const bridge::BoxRequest& box = r.demo.rig.boxes.shown.back();
    EXPECT_EQ(box.caption, QStringLiteral("Radar overlay"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("RADAR.DLL"))) << box.text.toStdString();
    // The chart goes on drawing.
    const std::uint64_t scenes = r.view->scenesPublished();
    r.view->Refresh();
    ASSERT_TRUE(r.ticksUntil([&] { return r.view->scenesPublished() > scenes; }));
}
