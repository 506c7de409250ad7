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
#include "mainwindow/outside_widgets.h"

#include "bridge/presentation/radar_runtime.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "radar/radar_manager.h"
#include "tools/demochart/harbour.h"
#include "tools/radarsim/server.h"

#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <optional>
#include <vector>

namespace watch_test {
namespace {

// Pixels of the radar's echo colour: green well above red and blue, bright
// (day) or dim (night).
struct EchoCount {
    int bright = 0;       // green above 180
    int dim = 0;          // green 60..140
    int echo = 0;         // every pixel whose green stands out
    long long green = 0;  // their green summed
    int meanGreen() const { return echo ? int(green / echo) : 0; }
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
            ++n.echo;
            n.green += g;
        }
    }
    return n;
}

// Pixels of a 7 x 7 box whose green stands well out of red and blue: a radar
// echo over the chart (neither the chart's land nor its water is green).
int echoPixelsAt(const QImage& picture, QPoint at)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = at.y() - 3; y <= at.y() + 3; ++y) {
        for (int x = at.x() - 3; x <= at.x() + 3; ++x) {
            if (!img.rect().contains(x, y)) continue;
            const QRgb c = img.pixel(x, y);
            if (qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60) ++n;
        }
    }
    return n;
}

// Pixels of a 7 x 7 box that differ from the same box of `plain`: echoes
// over the chart whatever its colour there (over blue water the echo
// colour's green does not stand out).
int changedPixelsAt(const QImage& picture, const QImage& plain, QPoint at)
{
    const QImage a = picture.convertToFormat(QImage::Format_RGB32), b = plain.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = at.y() - 3; y <= at.y() + 3; ++y)
        for (int x = at.x() - 3; x <= at.x() + 3; ++x)
            if (a.rect().contains(x, y) && b.rect().contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// A place on the demo chart's land next to its coastline and one on the
// water before it, on the latitude `lat`, `nm` either side of the
// coastline met going east from `fromLon`.
struct CoastProbe {
    double lat = 0;
    double landLon = 0;
    double waterLon = 0;
};

std::optional<CoastProbe> coastProbe(double lat, double fromLon, double nm)
{
    const double perNm = 1.0 / (60.0 * std::cos(core::deg2rad(lat)));
    for (double lon = fromLon; lon < demochart::kEast; lon += 0.00005) {
        if (!demochart::modelLand(lon, lat)) continue;
        const CoastProbe p{lat, lon + nm * perNm, lon - nm * perNm};
        // Wholly land and wholly water for a good way round each.
        for (const double d : {-0.3, 0.0, 0.3}) {
            for (const double e : {-0.3, 0.0, 0.3}) {
                const double dLat = d * nm / 60.0, dLon = e * nm * perNm;
                if (!demochart::modelLand(p.landLon + dLon, lat + dLat) ||
                    demochart::modelLand(p.waterLon + dLon, lat + dLat))
                    return std::nullopt;
            }
        }
        return p;
    }
    return std::nullopt;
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
        // The transparency slider at its end (step 12 without the
        // highlight): the strongest echoes.
        options.ini = "[Setup]\nradar_transp=12\n" + radarIni;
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
    bool centreAt(double lat, double lon, std::uint32_t scale = 100000)
    {
        const core::GeoPoint at = core::geoPointFromDegrees(lat, lon);
        if (view().SetView(scale, at.lon, at.lat, 0, 0) != 0) return false;
        return watch.sceneShown(15000);
    }
    // The demo's radar: the demo's own settings (its [Radar] section, no
    // transparency step stored, as in a settings record never saved) and
    // the simulated radar seeing the demo chart's land from where the ship
    // lies, as `radarsim --chart-coast` does in the demo; the chart at
    // 1:20,000 between the ship and the coast east of her.  `places`: land
    // and water either side of that coastline.
    std::string startDemoCoast(radarsim::Server& server, std::vector<CoastProbe>& places)
    {
        WatchOptions start;
        start.ini = "[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" + std::to_string(server.port()) +
            "\nradar_library=libradarsim.so\n";
        if (const std::string error = watch.startStill(start); !error.empty()) return error;
        server.setAntenna(radarsim::Antenna{watch.ship.lat, watch.ship.lon, watch.ship.heading});
        const double perNm = 1.0 / (60.0 * std::cos(core::deg2rad(watch.ship.lat)));
        if (!centreAt(watch.ship.lat, watch.ship.lon + 0.9 * perNm, 20000)) return "the chart did not draw";
        places.clear();
        for (const double dLat : {-0.008, 0.006, 0.012}) {
            const auto p = coastProbe(watch.ship.lat + dLat, watch.ship.lon, 0.06);
            if (!p) return "no clear coast at " + std::to_string(watch.ship.lat + dLat);
            places.push_back(*p);
        }
        return "";
    }
    // skarn3 --radar-overlay with the antenna 300 m ahead of the position
    // antenna and a stored range correction: the coast's edge right ahead
    // where the antenna and the correction put it.
    void coastEdgeFromTheAntenna(int rangeCorrectionMetres);
    // Where the view shows the places now: land, water.
    bool placeProbes(const std::vector<CoastProbe>& places, std::vector<std::pair<QPoint, QPoint>>& probes)
    {
        probes.clear();
        for (const CoastProbe& p : places) {
            QPoint land, water;
            if (!watch.chartPoint(p.lat, p.landLon, land) || !watch.chartPoint(p.lat, p.waterLon, water)) return false;
            probes.emplace_back(land, water);
        }
        return true;
    }
    // The coast's echoes over the land probes, none over the water ones.
    static bool coastShown(const QImage& picture, const std::vector<std::pair<QPoint, QPoint>>& probes)
    {
        for (const auto& [land, water] : probes)
            if (echoPixelsAt(picture, land) < 40 || echoPixelsAt(picture, water) > 0) return false;
        return true;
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
void RadarWatchTest::coastEdgeFromTheAntenna(int rangeCorrectionMetres)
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
    start.ini = "[Setup]\nradar_transp=12\nradar_range=" + std::to_string(rangeCorrectionMetres) +
        "\n[ShipData]\nboat_length=400\nboat_width=40\ngps_bow1=350\n"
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
    const core::GeoPoint withOffset =
        core::DirPosComputation(gps, core::deg2rad(90.0), 0.75 + (300.0 + rangeCorrectionMetres) / 1852.0);
    const core::GeoPoint without =
        core::DirPosComputation(gps, core::deg2rad(90.0), 0.75 + 300.0 / 1852.0 * (rangeCorrectionMetres == 0 ? 0 : 1));
    QPointF expected, wrong;
    ASSERT_TRUE(view().GeoToScreen(withOffset, expected));
    ASSERT_TRUE(view().GeoToScreen(without, wrong));
    ASSERT_GT(expected.x() - wrong.x(), 30);  // well apart at this scale
    double found = -1;
    const bool drawn = until([&] {
        found = edge();
        return radar().passes() >= 2 && found > 0 && std::abs(found - expected.x()) <= 8;
    });
    EXPECT_TRUE(drawn) << "coast edge at x " << found << ", expected " << expected.x() << " (" << wrong.x()
                       << " without the antenna offset or the stored range correction); passes " << radar().passes();
    EXPECT_TRUE(overlayButton()->isChecked());
    EXPECT_GE(server.clientsServed(), 1);
}

TEST_F(RadarWatchTest, StartedWithTheProgramTheEchoesCentreOnTheRadarAntenna) { coastEdgeFromTheAntenna(0); }

// The range correction stored by the correction dialog (200 m) holds from
// the start: the coast's echoes lie 200 m farther out without the dialog
// being opened.
TEST_F(RadarWatchTest, TheStoredRangeCorrectionHoldsFromTheStart) { coastEdgeFromTheAntenna(200); }

// The heading correction stored by the correction dialog (+10.0 degrees)
// holds from the start as well: an echo 1 NM due north of the antenna is
// drawn turned 10 degrees clockwise, without the dialog being opened.
TEST_F(RadarWatchTest, TheStoredHeadingCorrectionHoldsFromTheStart)
{
    radarsim::ServerOptions options;
    options.port = 0;
    options.scene.coast = false;
    options.scene.targets = {radarsim::Target{0.0, 1.0, 1.0, 0.05, 220}};
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    WatchOptions start;
    start.ini = "[Setup]\nradar_transp=12\nradar_head=100\n[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" +
        std::to_string(server.port()) + "\n";
    start.atConstruction = [](bridge::MainProgram& program) { bridge::RadarOverlayAtStartup(program); };
    ASSERT_EQ(watch.startStill(start), "");
    ASSERT_TRUE(watch.sailUntil([&] { return overlayButton()->isChecked(); }, 5));
    // 1:20,000 round the ship: the echo about 360 pixels above her.
    ASSERT_TRUE(centreAt(watch.ship.lat, watch.ship.lon, 20000));
    QPoint ship, mile;
    ASSERT_TRUE(watch.chartPoint(watch.ship.lat, watch.ship.lon, ship));
    ASSERT_TRUE(watch.chartPoint(watch.ship.lat + 1.0 / 60.0, watch.ship.lon, mile));
    const double r = ship.y() - mile.y();
    ASSERT_GT(r, 200);
    // The bearing from the ship of the echo's middle: the echo's green
    // pixels about a mile ahead of her (the chart's own green symbols left
    // aside).
    double bearing = 999;
    int pixels = 0;
    const bool drawn = until([&] {
        const QImage img = watch.chartPicture().convertToFormat(QImage::Format_RGB32);
        double sx = 0, sy = 0;
        pixels = 0;
        for (int y = 0; y < ship.y(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (std::abs(std::hypot(x - ship.x(), y - ship.y()) - r) > 0.12 * r) continue;
                const QRgb c = img.pixel(x, y);
                if (qGreen(c) > 180 && qGreen(c) > qRed(c) + 50 && qGreen(c) > qBlue(c) + 50) {
                    sx += x;
                    sy += y;
                    ++pixels;
                }
            }
        if (pixels < 30) return false;
        bearing = core::rad2deg(std::atan2(sx / pixels - ship.x(), ship.y() - sy / pixels));
        return radar().passes() >= 2 && std::abs(bearing - 10.0) < 2.0;
    });
    EXPECT_TRUE(drawn) << "the echo bears " << bearing << " degrees from the ship (" << pixels
                       << " pixels), 10 with the stored correction";
}

// The colour switch of the overlay's panel starts from the stored choices
// with the colour file's colours before the highlight: both stored, the
// switch stands at its colour file end and the echoes keep the echo colour
// (the colour file serves the other presentation; the start is in the
// standard one), not the highlight's yellow.
TEST_F(RadarWatchTest, WithBothColourChoicesStoredTheSwitchStartsOnTheColourFile)
{
    radarsim::ServerOptions options;
    options.port = 0;
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    WatchOptions start;
    start.ini =
        "[Setup]\nradar_transp=12\nradar_hicol=1\n[MenuSetup]\nradar_multicol=1\n[Radar]\nradar_sim=1\n"
        "radar_sim_ip=127.0.0.1\nradar_port=" +
        std::to_string(server.port()) + "\n";
    start.atConstruction = [](bridge::MainProgram& program) { bridge::RadarOverlayAtStartup(program); };
    ASSERT_EQ(watch.startStill(start), "");
    ASSERT_TRUE(centreAt(watch.ship.lat, watch.ship.lon));
    ASSERT_TRUE(watch.sailUntil([&] { return overlayButton()->isChecked(); }, 5));
    // The chart here holds almost no bright green of its own (the scheme
    // scene counts from the same 500); the overlay may already stand on the
    // picture when the chart is centred, so no count is taken before it.
    EXPECT_TRUE(until([&] { return radar().passes() >= 2 && shown().bright > 500; }))
        << "no echoes in the echo colour: bright " << shown().bright;
    EXPECT_EQ(watch.program().settings().radar_hicol, 0);
}

// A scheme switch takes the echoes into the new scheme's echo colour: the
// day's bright green becomes the night's dark green, and back.
TEST_F(RadarWatchTest, ASchemeSwitchRedrawsTheEchoesInTheNewSchemesColour)
{
    radarsim::ServerOptions options;
    options.port = 0;
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    WatchOptions start;
    start.ini = "[Setup]\nradar_transp=12\n[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" +
        std::to_string(server.port()) + "\n";
    start.atConstruction = [](bridge::MainProgram& program) { bridge::RadarOverlayAtStartup(program); };
    ASSERT_EQ(watch.startStill(start), "");
    ASSERT_TRUE(centreAt(watch.ship.lat, watch.ship.lon));
    ASSERT_TRUE(watch.sailUntil([&] { return overlayButton()->isChecked(); }, 5));
    ASSERT_TRUE(until([&] { return radar().passes() >= 2 && shown().bright > 500; }))
        << "no echoes in the day's colour: bright " << shown().bright;
    // The day's count once a whole turn is on the chart (the first passes
    // may show only the start of one).
    const std::uint64_t spokes = radar().spokesReceived(), passes = radar().passes();
    ASSERT_TRUE(until([&] {
        return radar().spokesReceived() >= spokes + std::uint64_t(options.spokesPerTurn) &&
            radar().passes() >= passes + 2;
    }));
    const EchoCount day = shown();
    ASSERT_GT(day.bright, 5000);

    // The night's echo green is about half the day's (120 against 235).
    // The night chart under the echoes darkens them as well, but the day's
    // green over it stays above half (on this chart about 0.6 of the day's
    // mean; the night's own about 0.37).  Nothing in the window stays
    // bright green at night: neither an echo nor the radar panel's colour
    // field (this chart has no bright green night symbol here).
    ASSERT_TRUE(watch.chooseItem(QStringLiteral("Daylight"), bridge::SchemeNight));
    EXPECT_TRUE(until([&] {
        const EchoCount n = shown();
        return n.bright == 0 && n.echo > day.echo / 2 && n.meanGreen() < day.meanGreen() / 2;
    })) << "the echoes kept the day's colour at night: bright "
        << shown().bright << ", mean green " << shown().meanGreen() << " (day: bright " << day.bright << ", mean green "
        << day.meanGreen() << ")";

    ASSERT_TRUE(watch.chooseItem(QStringLiteral("Daylight"), bridge::SchemeDay));
    EXPECT_TRUE(until([&] {
        return shown().bright > day.bright / 2 && shown().meanGreen() > day.meanGreen() * 9 / 10;
    })) << "the echoes did not come back in the day's colour: bright "
        << shown().bright;
}

// At the program's end the window goes first; a radar stream that ends in
// that moment reaches the program as it switches off (its views' threads
// stopping let the waiting events through).  The Ovl. button goes up and
// the overlay off, and nothing reaches the window's forms, gone with it.
TEST_F(RadarWatchTest, AStreamEndingAfterTheWindowClosedPutsTheButtonUpWithoutTheWindow)
{
    radarsim::ServerOptions options;
    options.port = 0;
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    ASSERT_EQ(
        startRadar("[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" + std::to_string(server.port()) + "\n",
                   false),
        "");
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
    ASSERT_TRUE(until([&] { return radar().connected() && radar().spokesReceived() > 0; }));
    bridge::MainProgram& program = watch.program();
    watch.closeWindow();
    // The switch-off stops the program's timers before anything else.
    program.scheduler().stopAll();
    server.stop();
    EXPECT_TRUE(
        bridge_test::ProgramRig::waitFor([&] { return !program.toolbar().checked(bridge::ToolButton::Radar); }));
    EXPECT_FALSE(radar().running());
}

// The demo's radar: the coast's echoes lie over the chart's land by the
// coastline; the water before it stays clear.
TEST_F(RadarWatchTest, TheDemosRadarLaysTheCoastsEchoesOverTheChartsCoast)
{
    radarsim::ServerOptions options;
    options.port = 0;
    options.scene.land = [](double lat, double lon) { return demochart::modelLand(lon, lat); };
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    std::vector<CoastProbe> places;
    ASSERT_EQ(startDemoCoast(server, places), "");
    std::vector<std::pair<QPoint, QPoint>> probes;  // land, water: where the view shows them
    ASSERT_TRUE(placeProbes(places, probes));
    const QImage plain = watch.chartPicture();
    for (const auto& [land, water] : probes) ASSERT_EQ(echoPixelsAt(plain, land), 0);

    ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
    ASSERT_TRUE(overlayButton()->isChecked());
    const bool shown = until([&] { return radar().passes() >= 2 && coastShown(watch.chartPicture(), probes); });
    const QImage picture = watch.chartPicture();
    picture.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/radar_watch_demo_coast.png"));
    for (const auto& [land, water] : probes) {
        ASSERT_TRUE(shown) << "land " << land.x() << "," << land.y() << ": " << echoPixelsAt(picture, land)
                           << " echo pixels of 49 (" << std::hex << picture.pixel(land) << " before "
                           << plain.pixel(land) << std::dec << "); water " << water.x() << "," << water.y() << ": "
                           << echoPixelsAt(picture, water) << "; passes " << radar().passes();
    }

    // The navigator pans the chart step by step.  Each step's scene is
    // scrolled from the chart picture published before it: the radar's
    // passes paint over a copy and never make the chart draw whole.  The
    // coast's echoes stay on the coast.
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(until([&] { return !radar().canvasBusy() && view().frontSceneCurrent(); }));
        const std::uint64_t passes = radar().passes();
        ASSERT_TRUE(until([&] { return radar().passes() > passes; }));
        chart::SceneState front;
        view().frontScene(&front);
        const std::uint64_t scrolled = view().drawStats().scrolled, scenes = view().scenesPublished();
        ASSERT_TRUE(view().CenterOnPoint(QPointF(front.size.width() / 2 + 24, front.size.height() / 2 + 16)));
        ASSERT_TRUE(until([&] { return view().scenesPublished() > scenes && view().frontSceneCurrent(); }));
        EXPECT_GT(view().drawStats().scrolled, scrolled) << "pan step " << step << " drew the chart whole";
        ASSERT_TRUE(placeProbes(places, probes));
        EXPECT_TRUE(until([&] { return radar().passes() > passes + 1 && coastShown(watch.chartPicture(), probes); }))
            << "pan step " << step << ": the coast's echoes left the coast";
    }
}

// The view has moved but its new scene is not drawn yet: the window still
// shows the old chart picture, and the radar passes of that while place the
// echoes on it (the shown scene's projection), not where the view's new
// position would put them.  Once the scene is drawn they follow the chart.
TEST_F(RadarWatchTest, BeforeAPanIsDrawnTheEchoesStayOnTheChartPictureShown)
{
    radarsim::ServerOptions options;
    options.port = 0;
    options.scene.land = [](double lat, double lon) { return demochart::modelLand(lon, lat); };
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    std::vector<CoastProbe> places;
    ASSERT_EQ(startDemoCoast(server, places), "");
    std::vector<std::pair<QPoint, QPoint>> before;
    ASSERT_TRUE(placeProbes(places, before));
    const QImage plain = watch.chartPicture();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
    ASSERT_TRUE(until([&] { return radar().passes() >= 2 && coastShown(watch.chartPicture(), before); }));
    ASSERT_TRUE(until([&] { return !radar().canvasBusy() && view().frontSceneCurrent(); }));

    // The pan, held undrawn: the view's update stays open.
    chart::SceneState front;
    view().frontScene(&front);
    const std::uint64_t scenes = view().scenesPublished(), passes = radar().passes();
    view().BeginUpdate();
    const bool moved = view().CenterOnPoint(QPointF(front.size.width() / 2 + 40, front.size.height() / 2 + 25));
    std::vector<std::pair<QPoint, QPoint>> after;
    const bool placed = placeProbes(places, after);
    // Two passes of new turns over the old picture.
    const bool held = moved && until([&] { return radar().passes() >= passes + 2; });
    const QImage shownThen = watch.chartPicture();
    const bool undrawn = view().scenesPublished() == scenes;
    view().EndUpdate();
    ASSERT_TRUE(moved && placed);
    ASSERT_LE((after[0].first - before[0].first + QPoint(40, 25)).manhattanLength(), 2);
    ASSERT_TRUE(held) << "passes " << radar().passes() << " (" << passes << " at the pan)";
    ASSERT_TRUE(undrawn) << "the pan was drawn while held";
    shownThen.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/radar_watch_pan_held.png"));
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& [land, water] = before[i];
        EXPECT_GE(echoPixelsAt(shownThen, land), 40)
            << "probe " << i << ": the coast shown at " << land.x() << "," << land.y() << " lost its echoes";
        EXPECT_EQ(changedPixelsAt(shownThen, plain, water), 0)
            << "probe " << i << ": echoes over the water at " << water.x() << "," << water.y();
    }

    // Drawn: the echoes follow the chart to its new place.
    ASSERT_TRUE(until([&] { return view().scenesPublished() > scenes && view().frontSceneCurrent(); }));
    EXPECT_TRUE(until([&] { return radar().passes() > passes + 2 && coastShown(watch.chartPicture(), after); }));
}

// Pixels of a box round a point that are the chart's red (the red buoy and
// its light's flare): bright red, well above green and blue.  A radar echo
// blended over them turns them olive.
int redPixelsAround(const QImage& picture, QPoint at, int half)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = at.y() - half; y <= at.y() + half; ++y)
        for (int x = at.x() - half; x <= at.x() + half; ++x) {
            if (!img.rect().contains(x, y)) continue;
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 170 && qRed(c) > qGreen(c) + 90 && qRed(c) > qBlue(c) + 60) ++n;
        }
    return n;
}

// The chart's symbols lie over the radar's echoes in every picture the
// window shows: the red buoy with its light amid echoes (the simulated
// radar sees land all round it), grabbed from the window 60 times while the
// navigator pans the chart by small steps (each step's picture scrolled
// from the one before, only its uncovered edges drawn) and, every fifth
// step, has it drawn whole.  A picture scrolled from the one before kept
// the chart under its symbols only where the last edge was drawn: there the
// echoes covered the light.
TEST_F(RadarWatchTest, TheChartsSymbolsStayOverTheEchoesInEveryPicture)
{
    // Karsholm Approach Buoy 2 and its light.
    const double buoyLat = 47.6602, buoyLon = -122.3985;
    radarsim::ServerOptions options;
    options.port = 0;
    options.rpm = 60;  // a turn a second
    const double perNm = 1.0 / (60.0 * std::cos(core::deg2rad(buoyLat)));
    options.scene.land = [=](double lat, double lon) {
        const double north = (lat - buoyLat) * 60.0, east = (lon - buoyLon) / perNm;
        return north * north + east * east < 0.25 * 0.25;
    };
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    WatchOptions start;
    start.ini = "[Setup]\nradar_transp=12\n[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" +
        std::to_string(server.port()) + "\n";
    ASSERT_EQ(watch.startStill(start), "");
    server.setAntenna(radarsim::Antenna{watch.ship.lat, watch.ship.lon, watch.ship.heading});
    ASSERT_TRUE(centreAt(buoyLat, buoyLon, 20000));
    QPoint buoy;
    ASSERT_TRUE(watch.chartPoint(buoyLat, buoyLon, buoy));
    // The picture of the new centre (a loaded machine shows it a pass later).
    QImage plain;
    ASSERT_TRUE(watch.waitUntil([&] {
        plain = watch.chartPicture();
        return redPixelsAround(plain, buoy, 24) >= 30;
    })) << "no red symbol at the buoy";
    const int symbol = redPixelsAround(plain, buoy, 24);
    // Echoes 0.12 NM north and south of the buoy, clear of its symbols.
    const auto echoesShown = [&](const QImage& picture) {
        QPoint north, south;
        return watch.chartPoint(buoyLat + 0.12 / 60.0, buoyLon, north) &&
            watch.chartPoint(buoyLat - 0.12 / 60.0, buoyLon, south) && echoPixelsAt(picture, north) >= 40 &&
            echoPixelsAt(picture, south) >= 40;
    };
    ASSERT_EQ(echoPixelsAt(plain, buoy + QPoint(0, -43)), 0);

    ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
    ASSERT_TRUE(until([&] { return radar().passes() >= 2 && echoesShown(watch.chartPicture()); }))
        << "no echoes round the buoy";

    int lost = 0;
    for (int step = 0; step < 60; ++step) {
        const std::uint64_t scenes = view().scenesPublished();
        if (step % 5 == 4) {
            view().Refresh();
        } else {
            chart::SceneState front;
            view().frontScene(&front);
            // Round and about the buoy: it stays in the window.
            const int dx = (step / 5) % 2 == 0 ? 9 : -9, dy = step % 2 == 0 ? 5 : -5;
            ASSERT_TRUE(view().CenterOnPoint(QPointF(front.size.width() / 2 + dx, front.size.height() / 2 + dy)));
        }
        ASSERT_TRUE(until([&] { return view().scenesPublished() > scenes && view().frontSceneCurrent(); }))
            << "step " << step;
        // Radar passes over the new picture, shown.
        const std::uint64_t passes = radar().passes();
        QImage picture;
        ASSERT_TRUE(until([&] {
            picture = watch.chartPicture();
            return radar().passes() > passes && echoesShown(picture);
        })) << "step "
            << step << ": no echoes round the buoy";
        ASSERT_TRUE(watch.chartPoint(buoyLat, buoyLon, buoy));
        const int shownNow = redPixelsAround(picture, buoy, 24);
        if (shownNow * 10 < symbol * 8) {
            if (lost++ == 0) picture.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/radar_watch_symbol_lost.png"));
            ADD_FAILURE() << "step " << step << " (" << (step % 5 == 4 ? "drawn whole" : "scrolled")
                          << "): " << shownNow << " of the symbol's " << symbol << " red pixels shown";
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_GT(view().drawStats().scrolled, 0u);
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

// The radar falls silent: its last picture leaves the chart at once (while
// the box that tells the navigator is still up, as a real box holds the
// program until it is read), no further box follows while it is away, and
// when it answers again the overlay is taken up without pressing Ovl.
TEST_F(RadarWatchTest, ARadarThatStopsLeavesTheChartAtOnceAndIsTakenUpAgainWhenItReturns)
{
    radarsim::ServerOptions options;
    options.port = 0;
    auto server = std::make_unique<radarsim::Server>(options);
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    const int port = server->port();
    ASSERT_EQ(
        startRadar("[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" + std::to_string(port) + "\n", false),
        "");
    ASSERT_TRUE(centreAt(watch.ship.lat, watch.ship.lon));
    const EchoCount plain = shown();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
    ASSERT_TRUE(until([&] { return radar().passes() >= 2 && shown().bright > plain.bright + 500; }));

    // While the box is up: the echoes are gone from the chart.
    int echoesUnderTheBox = -1;
    watch.rig.boxes.onShow = [&](const bridge::BoxRequest&) {
        watch.waitUntil(
            [&] {
                mainwindow_test::settle(1);
                return shown().bright <= plain.bright + 50;
            },
            3000);
        echoesUnderTheBox = shown().bright - plain.bright;
    };
    const std::size_t boxes = watch.boxes().size();
    server->stop();
    ASSERT_TRUE(until([&] { return watch.boxes().size() > boxes; })) << "the stop is not reported";
    watch.rig.boxes.onShow = {};
    EXPECT_LE(echoesUnderTheBox, 50) << "the stopped radar's picture stays on the chart under its box";
    EXPECT_FALSE(overlayButton()->isChecked());
    // Away for a while: one box only, the chart plain.
    watch.sail(12);
    EXPECT_EQ(watch.boxes().size(), boxes + 1);
    EXPECT_LE(shown().bright, plain.bright + 50);

    // Back on its port: taken up again.
    radarsim::ServerOptions again = options;
    again.port = port;
    server = std::make_unique<radarsim::Server>(again);
    ASSERT_TRUE(server->start(&error)) << error;
    ASSERT_TRUE(watch.sailUntil([&] { return radar().connected(); }, 15)) << "the radar is not taken up again";
    EXPECT_TRUE(overlayButton()->isChecked());
    EXPECT_TRUE(until([&] { return shown().bright > plain.bright + 500; })) << "no echoes after the radar came back";
    EXPECT_EQ(watch.boxes().size(), boxes + 1);
    // The box that said it stopped says so no longer: it is closed.
    const auto& closed = watch.rig.boxes.closed;
    const QString key = watch.boxes().back().key;
    EXPECT_FALSE(key.isEmpty()) << "the stop box cannot be closed";
    EXPECT_NE(std::find(closed.begin(), closed.end(), key), closed.end())
        << "the box still says the radar stopped after it came back";
}

// By night the box that tells the navigator the radar overlay stopped is
// read on a dark bridge: the program's own box (as skarn3 shows it) in the
// night scheme's colours, its text standing out of its background, and
// nothing of it glaring.
TEST_F(RadarWatchTest, TheStopBoxIsReadableAtNight)
{
    radarsim::ServerOptions options;
    options.port = 0;
    radarsim::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    ASSERT_EQ(
        startRadar("[Radar]\nradar_sim=1\nradar_sim_ip=127.0.0.1\nradar_port=" + std::to_string(server.port()) + "\n",
                   false),
        "");
    scheme(2);
    watch.sail(1);
    ASSERT_EQ(watch.program().colours().scheme(), 2);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RadarBtn")));
    ASSERT_TRUE(until([&] { return radar().connected() && radar().passes() >= 1; }));

    // The box as the program shows it, looked at once it is up.
    mainwindow::WidgetMessageBoxes real;
    QString text;
    double contrast = 0, glare = 1;
    watch.rig.boxes.onShow = [&](const bridge::BoxRequest& request) {
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            const std::vector<QMessageBox*> shown = real.shown();
            QMessageBox* box = shown.empty() ? nullptr : shown.back();
            if (!box) return;
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label) {
                text = label->text();
                contrast = textContrast(label->grab().toImage());
            }
            const QImage whole = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int bright = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    if (bridge::relativeLuminance(bridge::toColorRef(QColor(whole.pixel(x, y)))) > 0.3) ++bright;
            glare = double(bright) / double(std::max(1, whole.width() * whole.height()));
            box->accept();
        });
        look.start(20);
        real.show(request);
    };
    const std::size_t boxes = watch.boxes().size();
    server.stop();
    ASSERT_TRUE(until([&] { return watch.boxes().size() > boxes; })) << "the stop is not reported";
    watch.rig.boxes.onShow = {};
    EXPECT_TRUE(text.contains(QStringLiteral("radar overlay stopped"))) << text.toStdString();
    EXPECT_GE(contrast, bridge::kReadableContrast) << "the box's text by night";
    EXPECT_LT(glare, 0.05) << "the box glares by night";
}

}  // namespace
}  // namespace watch_test
