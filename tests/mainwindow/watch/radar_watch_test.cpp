// The radar overlay on the watch: the navigator presses the Ovl. button
// with the simulated radar, by its stream (the simulator switch of section
// [Radar], the simulator's address and port) and by the radar library of the
// program folder.  Checked in the chart window's pixels: the echoes show
// over the chart around the ship, the chart keeps drawing new scenes while
// the radar runs (a pan, and the chart following the ship as she sails), the
// night scheme recolours the echoes at once, switching off gives the chart
// back; without its library the button tells the navigator and stays up.
#include "tests/mainwindow/watch/watch.h"

#include "mainwindow/bars/main_toolbar.h"

#include "bridge/presentation/radar_runtime.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "radar/radar_manager.h"
#include "tools/radarsim/server.h"

#include <QComboBox>
#include <QToolButton>

namespace watch_test {
namespace {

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

class RadarWatchTest : public WatchTest {
protected:
    // The watch started with `radarIni` ([Radar] lines); `library`: the
    // simulated radar library put into the program folder first.
    std::string startRadar(const std::string& radarIni, bool library)
    {
        if (library &&
            !QFile::copy(QStringLiteral(VOLDRA_RADARSIM_LIBRARY), watch.root() + QStringLiteral("/libradarsim.so")))
            return "cannot copy the radar library";
        WatchOptions options;
        // The transparency slider at its end: opaque echoes.
        options.ini = "[Setup]\nradar_transp=20\n" + radarIni;
        return watch.start(options);
    }
    chart::MapView& view() { return *watch.program().mainView(); }
    radar::RadarManager3& radar() { return *watch.program().radarManager(); }
    QAbstractButton* overlayButton() { return watch.button(QStringLiteral("RadarBtn")); }
    EchoCount shown() { return echoes(watch.chartPicture()); }
    // Real time with the 100 ms passes and the window painting.
    bool until(const std::function<bool()>& done, int ms = 15000)
    {
        return watch.waitUntil(
            [&] {
                mainwindow_test::settle(1);
                return done();
            },
            ms);
    }
    // The chart at 1:100,000 around a point (about 70 pixels a nautical
    // mile: the simulated coast 3.2 NM north of the antenna is in the window).
    bool centreAt(double lat, double lon)
    {
        const core::GeoPoint at = core::geoPointFromDegrees(lat, lon);
        if (view().SetView(100000, at.lon, at.lat, 0, 0) != 0) return false;
        return until([&] { return view().frontSceneCurrent(); });
    }
    void scheme(int index)
    {
        auto* box = watch.window().findChild<QComboBox*>(QStringLiteral("Daylight"));
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(index);
        emit box->activated(index);
        mainwindow_test::settle(2);
    }

    // The whole run of one mode: on, echoes, a pan, sailing, night, day, off.
    void runOverlay(const char* picture)
    {
        ASSERT_TRUE(centreAt(watch.ship.lat, watch.ship.lon));
        const EchoCount plain = shown();

        ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
        EXPECT_TRUE(overlayButton()->isChecked());
        EXPECT_TRUE(view().radarOverlay());
        // The first turns arrive and are drawn over the chart.
        const bool drawn = until([&] { return radar().passes() >= 2 && shown().bright > plain.bright + 500; });
        watch.chartPicture().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/") + QString::fromLatin1(picture));
        ASSERT_TRUE(drawn) << "passes " << radar().passes() << " spokes " << radar().spokesReceived() << " bright "
                           << shown().bright << " (plain " << plain.bright << ")";

        // A pan: each step is drawn as a new chart scene while the radar
        // runs (the radar holding the canvas froze the chart).
        for (int step = 1; step <= 4; ++step) {
            const std::uint64_t scenes = view().scenesPublished();
            const core::GeoPoint c =
                core::geoPointFromDegrees(watch.ship.lat + 0.002 * step, watch.ship.lon + 0.003 * step);
            ASSERT_EQ(view().SetView(100000, c.lon, c.lat, 0, 0), 0);
            ASSERT_TRUE(until([&] { return view().scenesPublished() > scenes && view().frontSceneCurrent(); }, 8000))
                << "the chart stopped drawing at pan step " << step << " (canvas busy " << radar().canvasBusy() << ")";
        }
        ASSERT_TRUE(until([&] { return shown().bright > plain.bright + 500; }));

        // Sailing on with the radar: the echoes stay and the chart still
        // draws a new scene when asked.
        ASSERT_TRUE(centreAt(watch.ship.lat, watch.ship.lon));
        watch.sail(10);
        const std::uint64_t before = view().scenesPublished();
        view().Refresh();
        ASSERT_TRUE(until([&] {
            return view().scenesPublished() > before && view().frontSceneCurrent() &&
                shown().bright > plain.bright + 500;
        }));

        // Night: the echoes take the night's dim green at once (what stays
        // bright green is the chart's own night symbols).
        scheme(2);
        ASSERT_TRUE(until([&] {
            const EchoCount n = shown();
            return view().ColourScheme == 2 && n.bright < plain.bright && n.dim > 2000;
        })) << "bright "
            << shown().bright << " (plain day " << plain.bright << ") dim " << shown().dim;
        scheme(0);
        ASSERT_TRUE(until([&] { return view().ColourScheme == 0 && shown().bright > plain.bright + 500; }));

        // Off: the radar gives the canvas back and the chart draws without it.
        ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
        EXPECT_FALSE(overlayButton()->isChecked());
        EXPECT_FALSE(radar().running());
        EXPECT_FALSE(radar().canvasBusy());
        EXPECT_FALSE(view().radarOverlay());
        const std::uint64_t scenes = view().scenesPublished();
        const EchoCount shipPlain = shown();
        ASSERT_TRUE(centreAt(watch.ship.lat + 0.001, watch.ship.lon));
        ASSERT_TRUE(until([&] { return view().scenesPublished() > scenes && view().frontSceneCurrent(); }));
        ASSERT_TRUE(until([&] { return shown().bright <= plain.bright + 50; }))
            << "bright " << shown().bright << " (plain " << plain.bright << ", at off " << shipPlain.bright << ")";
    }
};

TEST_F(RadarWatchTest, TheSimulatorStreamDrawsOverTheChartWhileItKeepsDrawing)
{
    radarsim::ServerOptions options;
    options.port = 0;
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // The stream of the settings: the simulator's address and port, the
    // simulator switch on from the start.
    ASSERT_EQ(
        startRadar("[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" + std::to_string(server.port()) + "\n",
                   false),
        "");
    EXPECT_EQ(watch.program().radarRuntime()->sourcePort(), std::to_string(server.port()));
    EXPECT_EQ(watch.program().radarRuntime()->sourceAddress(), "127.0.0.1");
    runOverlay("radar_watch_stream.png");
    EXPECT_GE(server.clientsServed(), 1);
}

TEST_F(RadarWatchTest, TheRadarLibraryOfTheProgramFolderDrawsOverTheChart)
{
    ASSERT_EQ(startRadar("[Radar]\nradar_library=libradarsim.so\n", true), "");
    EXPECT_TRUE(radar().localModeAvailable()) << watch.program().radarRuntime()->libraryError().toStdString();
    runOverlay("radar_watch_local.png");
}

// skarn3 --radar-overlay: the Ovl. button goes down by itself once the
// start-up is through and stays down; the echoes centre on radar 1's
// antenna of the ship data (300 m ahead of the position antenna), not on
// the position antenna.
TEST_F(RadarWatchTest, StartedWithTheProgramTheEchoesCentreOnTheRadarAntenna)
{
    radarsim::ServerOptions options;
    options.port = 0;
    // A coast ahead of the ship steaming east: its curve is farthest out,
    // 0.75 NM, right ahead.
    options.scene.coastRangeNm = 0.5;
    options.scene.coastFromDeg = 60;
    options.scene.coastToDeg = 180;
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    WatchOptions start;
    start.ini =
        "[Setup]\nradar_transp=20\n[ShipData]\nboat_length=400\nboat_width=40\ngps_bow1=350\n"
        "gps_stbd1=0\nradar_bow1=50\nradar_stbd1=0\n[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\n"
        "radar_port=" +
        std::to_string(server.port()) + "\n";
    start.atConstruction = [](bridge::MainProgram& program) { bridge::RadarOverlayAtStartup(program); };
    ASSERT_EQ(watch.start(start), "");
    ASSERT_TRUE(watch.sailUntil([&] { return overlayButton()->isChecked(); }, 5));
    ASSERT_EQ(watch.ship.heading, 90.0);
    // 1:20,000 around the ship: about 360 pixels a nautical mile.
    const core::GeoPoint at = core::geoPointFromDegrees(watch.ship.lat, watch.ship.lon);
    ASSERT_EQ(view().SetView(20000, at.lon, at.lat, 0, 0), 0);
    ASSERT_TRUE(until([&] { return view().frontSceneCurrent(); }));
    // The coast's edge east of the ship: the first echo pixel on the rows 12
    // pixels above and below the ship's (on her own row lie her vectors),
    // averaged.
    QPoint ship;
    ASSERT_TRUE(watch.chartPoint(watch.ship.lat, watch.ship.lon, ship));
    auto edge = [&]() -> double {
        const QImage img = watch.chartPicture().convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        for (const int y : {ship.y() - 12, ship.y() + 12}) {
            if (y < 0 || y >= img.height()) return -1;
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            int x = std::max(0, ship.x());
            for (; x < img.width(); ++x) {
                const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
                if (g > 180 && g > r + 50 && g > b + 50) break;
            }
            if (x == img.width()) return -1;
            sum += x;
        }
        return sum / 2;
    };
    const core::GeoPoint gps = core::geoPointFromDegrees(watch.ship.lat, watch.ship.lon);
    const core::GeoPoint withOffset = core::DirPosComputation(gps, core::deg2rad(90.0), 0.75 + 300.0 / 1852.0);
    const core::GeoPoint without = core::DirPosComputation(gps, core::deg2rad(90.0), 0.75);
    QPointF expected, wrong;
    ASSERT_TRUE(view().GeoToScreen(withOffset, expected));
    ASSERT_TRUE(view().GeoToScreen(without, wrong));
    ASSERT_GT(expected.x() - wrong.x(), 40);  // the offset is well apart at this scale
    double found = -1;
    const bool drawn = until([&] {
        found = edge();
        return radar().passes() >= 2 && found > 0 && std::abs(found - expected.x()) <= 8;
    });
    EXPECT_TRUE(drawn) << "coast edge at x " << found << ", expected " << expected.x() << " (" << wrong.x()
                       << " without the antenna offset); passes " << radar().passes();
    EXPECT_TRUE(overlayButton()->isChecked());
    EXPECT_GE(server.clientsServed(), 1);
}

TEST_F(RadarWatchTest, WithoutItsLibraryTheButtonTellsTheNavigatorAndStaysUp)
{
    ASSERT_EQ(startRadar("[Radar]\nradar_library=RADAR.DLL\n", false), "");
    const std::size_t boxes = watch.boxes().size();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
    EXPECT_FALSE(overlayButton()->isChecked());
    EXPECT_FALSE(radar().running());
    EXPECT_FALSE(view().radarOverlay());
    ASSERT_EQ(watch.boxes().size(), boxes + 1);
    const bridge::BoxRequest& box = watch.boxes().back();
    EXPECT_EQ(box.caption, QStringLiteral("Radar overlay"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("RADAR.DLL"))) << box.text.toStdString();
    // The chart goes on drawing.
    watch.sail(5);
    const std::uint64_t scenes = view().scenesPublished();
    view().Refresh();
    ASSERT_TRUE(until([&] { return view().scenesPublished() > scenes; }));
}

}  // namespace
}  // namespace watch_test
