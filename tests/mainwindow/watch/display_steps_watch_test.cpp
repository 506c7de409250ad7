// The chart display's steps the navigator works: the overview's scale by
// its clicks and by the look-ahead choice and the dangers it shows, the
// chart page's light layers reaching the lights drawn and its names and
// texts, the right button's zoom keeping the band's charts, a radar without
// a range leaving the navigator's scale alone, the cross bearing typed for
// the bearing line and the tide ports marked on the chart.
#include "tests/mainwindow/watch/watch.h"

#include "mainwindow/bars/main_panel_buttons.h"
#include "bridge/input/pointer_moves.h"
#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/presentation/chart_presentation.h"
#include "catalogue/forms/tide_window.h"
#include "chart/map_manager.h"
#include "chartengine/tides.h"
#include "tests/common/nmea_text.h"

#include <QComboBox>

#include <algorithm>
#include <cmath>
#include <QLabel>
#include <set>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

namespace watch_test {
namespace {

double overviewScale(Watch& w) { return w.program().overviewView() ? w.program().overviewView()->GetScale() : 0.0; }

// The overview's view has taken its new scale (its own thread draws it).
bool overviewAt(Watch& w, std::uint32_t scale)
{
    return w.waitUntil([&] { return std::abs(overviewScale(w) - double(scale)) < 1.0; }, 5000);
}

// Pixels of a picture within `box` (the whole picture when empty) whose
// colour lies within `tolerance` (sum over red, green, blue) of `colour`.
int pixelsNear(const QImage& picture, const QColor& colour, const QRect& box = QRect(), int tolerance = 0)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRect area = box.isNull() ? image.rect() : box.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance)
                ++n;
        }
    return n;
}

// Pixels that differ between two pictures of one size.
int changedPixels(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return x.width() * x.height();
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if (x.pixel(col, row) != y.pixel(col, row)) ++n;
    return n;
}

}  // namespace

// Left and right clicks on the overview step its scale about the own ship;
// the look-ahead time chosen on the safety page sets its scale.
TEST_F(WatchTest, OverviewClicksAndTheLookAheadChoiceSetTheOverviewScale)
{
    ASSERT_EQ(watch.startStill(), "");
    auto* ahead = watch.window().findChild<QComboBox*>(QStringLiteral("cbFwd"));
    ASSERT_NE(ahead, nullptr);
    // Item 5 (6 minutes' look-ahead): overview step 7.
    ahead->setCurrentIndex(5);
    emit ahead->activated(5);
    ASSERT_TRUE(overviewAt(watch, bridge::ZoomScaleTable[bridge::kLookAheadOverviewStep[5]]))
        << "overview at 1:" << overviewScale(watch);
    ahead->setCurrentIndex(10);
    emit ahead->activated(10);
    ASSERT_TRUE(overviewAt(watch, bridge::ZoomScaleTable[bridge::kLookAheadOverviewStep[10]]))
        << "overview at 1:" << overviewScale(watch);

    const int step = bridge::kLookAheadOverviewStep[10];
    QWidget* overview = watch.window().overview();
    QTest::mouseClick(overview, Qt::LeftButton, Qt::NoModifier, overview->rect().center());
    mainwindow_test::settle();
    EXPECT_TRUE(overviewAt(watch, bridge::ZoomScaleTable[step - 1])) << "left: 1:" << overviewScale(watch);
    QTest::mouseClick(overview, Qt::RightButton, Qt::NoModifier, overview->rect().center());
    QTest::mouseClick(overview, Qt::RightButton, Qt::NoModifier, overview->rect().center());
    mainwindow_test::settle();
    EXPECT_TRUE(overviewAt(watch, bridge::ZoomScaleTable[step + 1])) << "right: 1:" << overviewScale(watch);
    // The overview stays on the ship.
    QPointF ship;
    ASSERT_TRUE(watch.program().overviewView()->GeoToScreen(watch.program().OwnPosNrm(), ship));
    EXPECT_LT((ship - QPointF(overview->rect().center())).manhattanLength(), 20.0);
}

// The chart page's light ticks reach the lights: with "lights" and "light
// descriptions" ticked a light under the mouse shows its description; with
// the descriptions cleared it shows none (the picture there changes back).
// "Light animation" makes the lights flash, but not in the "Base" display;
// "own-ship sector lights" alone lights them steadily.
TEST_F(WatchTest, TheChartPagesLightTicksReachTheLights)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::ChartLightsRuntime& lights = watch.program().chartLights();
    auto* layers = watch.window().findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_NE(layers, nullptr);
    for (int item : {11, 12}) layers->item(item)->setCheckState(Qt::Checked);
    watch.sail(1);
    ASSERT_TRUE(watch.waitUntil([&] { return !lights.lights().table().empty(); })) << "no lights shown";

    const auto hoverFirstLight = [&](QImage& seen) {
        watch.sail(1);
        const bridge::ChartLightRecord& l = lights.lights().table().front();
        const QPoint at(l.x, l.y);
        QTest::mouseMove(watch.window().canvas(), at + QPoint(30, 30));
        QTest::mouseMove(watch.window().canvas(), at);
        mainwindow_test::settle();
        seen = watch.chartPicture().copy(QRect(at - QPoint(160, 160), QSize(320, 320)));
        return lights.hoveredLight();
    };
    QImage described, plain;
    EXPECT_GE(hoverFirstLight(described), 0) << "no description with the tick on";
    layers->item(12)->setCheckState(Qt::Unchecked);
    watch.sail(1);
    EXPECT_EQ(hoverFirstLight(plain), -1) << "a description with the tick cleared";
    int changed = 0;
    for (int y = 0; y < std::min(described.height(), plain.height()); ++y)
        for (int x = 0; x < std::min(described.width(), plain.width()); ++x)
            if (described.pixel(x, y) != plain.pixel(x, y)) ++changed;
    EXPECT_GT(changed, 50) << "the description was not drawn, or not taken away";

    // The lit lights seen over six seconds of 200 ms and 100 ms passes: how
    // many distinct counts of lit lights there were, and the most.
    const auto litCounts = [&] {
        std::set<int> counts;
        for (int i = 0; i < 30; ++i) {
            watch.program().scheduler().fire(bridge::Tick::Ms200);
            watch.program().scheduler().fire(bridge::Tick::Ms100);
            int lit = 0;
            for (const bridge::ChartLightRecord& l : lights.lights().table()) lit += l.lit ? 1 : 0;
            counts.insert(lit);
        }
        return counts;
    };
    // "Light animation" ticked: the lights flash in their rhythms.
    layers->item(13)->setCheckState(Qt::Checked);
    watch.sail(1);
    ASSERT_FALSE(lights.lights().table().empty());
    EXPECT_GE(litCounts().size(), 2u) << "no light flashes with the animation ticked";
    // The "Base" display category: nothing flashes.
    auto* base = watch.window().findChild<QAbstractButton*>(QStringLiteral("rbBase"));
    auto* full = watch.window().findChild<QAbstractButton*>(QStringLiteral("rbFull2"));
    ASSERT_TRUE(base && full);
    base->click();
    watch.sail(1);
    // The lights in view are collected again once the chart is drawn for
    // the display (a slow drawing, under the sanitizers on two busy
    // processors, may take longer than the second sailed).
    ASSERT_TRUE(watch.sceneShown());
    ASSERT_EQ(watch.program().settingsHandlers().presentation().displaySet, 0);
    EXPECT_EQ(litCounts().size(), 1u) << "the lights flash in the Base display";
    full->click();
    watch.sail(1);
    ASSERT_TRUE(watch.sceneShown());
    // "Own-ship sector lights" without the animation: the lights the ship
    // sees (all-round ones, sectors holding the ship) burn steadily.
    layers->item(13)->setCheckState(Qt::Unchecked);
    layers->item(14)->setCheckState(Qt::Checked);
    watch.sail(1);
    const std::set<int> steady = litCounts();
    EXPECT_EQ(steady.size(), 1u) << "the lights flash without the animation tick";
    EXPECT_GT(*steady.rbegin(), 0) << "no light burns for the own-ship sector lights";
    // "Lights" alone: the lights in view are still collected.
    layers->item(11)->setCheckState(Qt::Checked);
    layers->item(14)->setCheckState(Qt::Unchecked);
    watch.sail(2);
    EXPECT_FALSE(lights.lights().table().empty()) << "the lights went with \"Lights\" still ticked";
}

// "Light sectors" on the chart page shows the sectors of the lights, and
// unticked takes them off the chart: the chart around a sector light changes.
TEST_F(WatchTest, UntickingLightSectorsTakesTheSectorsOffTheChart)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::ChartLightsRuntime& lights = watch.program().chartLights();
    auto* layers = watch.window().findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(layers->item(11)->text(), QStringLiteral("Light sectors"));
    const auto drawn = [&] {
        watch.sail(1);
        return watch.sceneShown();
    };
    layers->item(11)->setCheckState(Qt::Checked);
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(watch.waitUntil([&] { return !lights.lights().table().empty(); })) << "no lights collected";
    // A sector light on the chart, brought well inside it (its sectors'
    // legs and arcs reach out from it on every side).
    const QRect canvas = watch.window().canvas()->rect();
    const auto sectorLight = [&](const QRect& within, QPoint& at) {
        for (const bridge::ChartLightRecord& l : lights.lights().table())
            if (!l.allRound() && within.contains(QPoint(l.x, l.y))) {
                at = QPoint(l.x, l.y);
                return true;
            }
        return false;
    };
    QPoint at;
    ASSERT_TRUE(sectorLight(canvas, at)) << "no sector light on the chart";
    const QRect inner = canvas.adjusted(150, 150, -150, -150);
    if (!inner.contains(at)) {
        const QRect target = inner.adjusted(10, 10, -10, -10);
        const QPoint inside(std::clamp(at.x(), target.left(), target.right()),
                            std::clamp(at.y(), target.top(), target.bottom()));
        ASSERT_TRUE(watch.program().mainView()->CenterOnPoint(QPointF(canvas.center() + (at - inside))));
        ASSERT_TRUE(drawn());
        ASSERT_TRUE(watch.waitUntil([&] { return sectorLight(inner, at); })) << "the sector light was not brought in";
    }
    const QRect around(at - QPoint(120, 120), QSize(240, 240));
    const QImage withSectors = watch.chartPicture().copy(around);
    layers->item(11)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(drawn());
    watch.sail(1);
    const QImage without = watch.chartPicture().copy(around);
    const auto differing = [&](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < around.height(); ++y)
            for (int x = 0; x < around.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) ++n;
        return n;
    };
    const int changed = differing(withSectors, without);
    EXPECT_GT(changed, 100) << "the sectors stay drawn with \"Light sectors\" unticked";
    // Ticked again: they come back.
    layers->item(11)->setCheckState(Qt::Checked);
    ASSERT_TRUE(drawn());
    watch.sail(1);
    EXPECT_LT(differing(watch.chartPicture().copy(around), withSectors), 20) << "the sectors do not come back";
}

// A radar that reports a range of 0 has no range: the scale the navigator
// zoomed to stays, sentence after sentence.
TEST_F(WatchTest, ARadarWithoutARangeLeavesTheScaleAlone)
{
    WatchOptions options;
    options.ini = "[NmeaPort]\nsensor_port_10=13\n";  // the radar cursor on the network input
    ASSERT_EQ(watch.startStill(options), "");
    auto* mode = watch.window().findChild<QComboBox*>(QStringLiteral("DispMode"));
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(3);  // head up, true motion: the radar's range sets the scale
    emit mode->activated(3);
    const std::string rsd = voldra_test::withChecksum("$RARSD,,,0.5,45.0,,,,,0,0,0.0,N,H");
    // The radar's orientation taken (its change scales the chart once).
    ASSERT_TRUE(watch.feed(rsd));
    watch.sail(2);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    ASSERT_TRUE(watch.sceneShown());
    const double zoomed = watch.scale();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(watch.feed(rsd));
        watch.sail(1);
    }
    EXPECT_NEAR(watch.scale(), zoomed, 1.0) << "the chart was re-scaled by a range of 0";
}

// The right mouse button on the zoom buttons zooms within the band: the view
// keeps the band's own scale as its chart range, so the band's charts stay
// the ones drawn (the left button leaves the band's range).
TEST_F(WatchTest, TheRightButtonZoomKeepsTheBandsCharts)
{
    ASSERT_EQ(watch.startStill(), "");
    chart::MapView* view = watch.program().mainView();
    const auto chartRange = [&] {
        double scale = 0, rotation = 0;
        std::int32_t lon = 0, lat = 0;
        std::uint32_t range = 0;
        view->GetView(&scale, &lon, &lat, &rotation, &range);
        return range;
    };
    const int bandStep = watch.program().toolbar().bandZoomStep();
    const int step = watch.program().ZoomStep();
    ASSERT_LT(step, 12);
    QAbstractButton* out = watch.button(QStringLiteral("ZoomOutBtn"));
    ASSERT_NE(out, nullptr);
    QTest::mousePress(out, Qt::RightButton);
    QTest::mouseRelease(out, Qt::RightButton);
    watch.sail(1);
    EXPECT_EQ(watch.program().ZoomStep(), step + 1);
    EXPECT_NEAR(watch.scale(), double(bridge::ZoomScaleTable[step + 1]), 1.0);
    EXPECT_EQ(chartRange(), bridge::ZoomScaleTable[bandStep]) << "the band's charts were left";
    QTest::mousePress(out, Qt::LeftButton);
    QTest::mouseRelease(out, Qt::LeftButton);
    watch.sail(1);
    EXPECT_EQ(chartRange(), 0u);
}

// The zoom panel: its text in the navigator's form ("1:100 M" at the last
// step), its colours telling an over-scaled chart from an under-scaled one,
// and the band's compilation scale while the mouse is over it.
TEST_F(WatchTest, TheZoomPanelShowsScaleAndChartScaleColours)
{
    ASSERT_EQ(watch.startStill(), "");
    auto* panel = qobject_cast<QToolButton*>(watch.button(QStringLiteral("ZoomPanel")));
    ASSERT_NE(panel, nullptr);
    const auto& colours = watch.program().colours().table();
    // The colour most of the panel shows.
    const auto face = [&] {
        const QImage img = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::map<QRgb, int> counts;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
        return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first);
    };
    const auto settle = [&] {
        watch.sail(1);
        watch.sceneShown();
        mainwindow_test::settle();
    };
    // Zoomed in past the demo chart's compilation scale (1:20,000): over-scale.
    while (watch.program().ZoomStep() > 3) ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomInBtn")));
    settle();
    // The panel's text follows the view's scale on a tick of its own.
    const auto shows = [&](const QString& text) { return watch.waitUntil([&] { return panel->text() == text; }); };
    EXPECT_TRUE(shows(QStringLiteral("1:%1").arg(bridge::ZoomScaleTable[3]))) << panel->text().toStdString();
    EXPECT_TRUE(watch.waitUntil([&] { return face() == colours.colour(6); }))
        << "over-scale " << face().name().toStdString();
    // Out past it: under-scale.
    while (watch.program().ZoomStep() < 8) ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    settle();
    EXPECT_TRUE(watch.waitUntil([&] { return face() == colours.colour(24); }))
        << "under-scale " << face().name().toStdString();
    // The mouse over it: the band's compilation scale, in the button face.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(panel, &enter);
    EXPECT_EQ(panel->text(), QStringLiteral("1:20000"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel, &leave);
    // The last step: "1:100 M".
    while (watch.program().ZoomStep() < 17) ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    settle();
    EXPECT_TRUE(shows(QStringLiteral("1:100 M"))) << panel->text().toStdString();
}

// The overview's own ship in the scheme's colours: by night its ring of
// radius 8 has colour 0 of the night table (a black mark would vanish on the
// dark overview), its vector leaves it in colour 24.
TEST_F(WatchTest, TheOverviewsOwnShipInTheSchemesColours)
{
    ASSERT_EQ(watch.start(), "");  // under way: a vector
    auto* selector = watch.window().findChild<QComboBox*>(QStringLiteral("Daylight"));
    ASSERT_NE(selector, nullptr);
    selector->setCurrentIndex(2);
    emit selector->activated(2);
    watch.sail(2);
    ASSERT_EQ(watch.program().colours().scheme(), 2);
    // The shortest look-ahead: the overview close enough to see the vector.
    auto* ahead = watch.window().findChild<QComboBox*>(QStringLiteral("cbFwd"));
    ASSERT_NE(ahead, nullptr);
    ahead->setCurrentIndex(0);
    emit ahead->activated(0);
    ASSERT_TRUE(overviewAt(watch, bridge::ZoomScaleTable[bridge::kLookAheadOverviewStep[0]]));
    watch.sail(1);
    const auto& colours = watch.program().colours().table();
    auto* overview = watch.window().overview();
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    // The overview's picture at its new scale may still be drawing: the ship
    // is looked for until the picture shown has it (or the time is up).
    int ring = 0, vector = 0;
    const auto measure = [&] {
        ring = vector = 0;
        QPointF ship;
        if (!watch.program().overviewView()->GeoToScreen(watch.program().OwnPosNrm(), ship)) return false;
        overview->repaint();
        const QImage picture = overview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int a = 0; a < 360; a += 10) {
            const QPoint p = (ship + QPointF(8 * std::cos(a * M_PI / 180), 8 * std::sin(a * M_PI / 180))).toPoint();
            if (picture.rect().contains(p) && near(picture.pixelColor(p), colours.colour(0))) ++ring;
        }
        // The vector: colour 24 beyond the rings, within 60 pixels of the ship.
        for (int y = -60; y <= 60; ++y)
            for (int x = -60; x <= 60; ++x) {
                const QPoint p = (ship + QPointF(x, y)).toPoint();
                if (x * x + y * y > 12 * 12 && picture.rect().contains(p) &&
                    near(picture.pixelColor(p), colours.colour(24)))
                    ++vector;
            }
        return ring > 20 && vector > 5;
    };
    watch.waitUntil(measure, 10000);
    EXPECT_GT(ring, 20) << "the ring of radius 8 is not in colour 0 of the night table";
    EXPECT_GT(vector, 5) << "no vector in colour 24";
}

// The overview shows the dangers its own look-ahead found, hatched in the
// highlight colour over its picture, as the main chart does.
TEST_F(WatchTest, TheOverviewShowsTheDangersAhead)
{
    // Look ahead 30 minutes over a 10 degree sector; the overview then
    // stepped in to 1:30,000 with its left button.
    WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=12\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    bridge::MainProgram& p = watch.program();
    // Heading east about 0.35 NM off the shore.
    watch.ship = {47.6750, -122.3980, 90.0, 3.0, 90.0, 25.0};
    QWidget* overview = watch.window().overview();
    // One click at a time, each once the overview has taken the last one's
    // scale (a loaded machine draws it a pass later).
    const auto at7 = [&] { return std::abs(overviewScale(watch) - double(bridge::ZoomScaleTable[7])) < 1.0; };
    for (int i = 0; i < 12 && !at7(); ++i) {
        const double was = overviewScale(watch);
        QTest::mouseClick(overview, Qt::LeftButton, Qt::NoModifier, overview->rect().center());
        watch.waitUntil([&] { return std::abs(overviewScale(watch) - was) >= 1.0; }, 10000);
    }
    ASSERT_TRUE(overviewAt(watch, bridge::ZoomScaleTable[7])) << "overview at 1:" << overviewScale(watch);
    ASSERT_TRUE(watch.lookAhead());
    std::vector<QColor> table;
    ASSERT_GT(p.overviewView()->GetColorTable(p.overviewView()->ColourScheme, table), 5);
    const QColor hatch = table[5];
    const auto highlighted = [&] {
        overview->repaint();
        return pixelsNear(overview->grab().toImage(), hatch);
    };
    // The overview hatches them once its drawing takes the report: each
    // second sailed is followed by up to a second of real time for its
    // drawing thread (a loaded machine draws it later than the sailing).
    int seen = 0;
    const auto hatched = [&] {
        seen = highlighted();
        return seen >= 300;
    };
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) shown = watch.sailUntil(hatched, 1) || watch.waitUntil(hatched, 1000);
    EXPECT_TRUE(shown) << "the dangers ahead are not hatched on the overview (" << seen << " pixels)";
}

// The cross bearing: with the bearing tool a click away from the ship
// anchors the line there and opens the cross-bearing entry under the
// click; a bearing typed in it turns the line's end onto its reciprocal
// (typed 090, the line runs west of the anchor); above 360 the entry is
// emptied; the bearing button released closes it.
TEST_F(WatchTest, TheCrossBearingEntryTurnsTheAnchoredLine)
{
    ASSERT_EQ(watch.startStill(), "");
    QWidget* canvas = watch.window().canvas();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("BearingBtn")));
    const auto [lat, lon] = watch.ownDegrees();
    const auto [anchorLat, anchorLon] = Watch::offset(lat, lon, 45.0, 0.3);
    QPoint anchor;
    ASSERT_TRUE(watch.chartPoint(anchorLat, anchorLon, anchor));
    ASSERT_TRUE(watch.clickChart(anchorLat, anchorLon));
    auto* panel = canvas->findChild<QWidget*>(QStringLiteral("CrossPanel"));
    auto* entry = canvas->findChild<QLineEdit*>(QStringLiteral("edCross"));
    ASSERT_TRUE(panel && entry);
    ASSERT_TRUE(panel->isVisible()) << "no cross-bearing entry after the anchoring click";
    EXPECT_LE((panel->pos() - (anchor + QPoint(-34, 4))).manhattanLength(), 2);
    EXPECT_TRUE(entry->text().isEmpty());

    // The pointer 80 pixels north of the anchor: the line runs there.
    QTest::mouseMove(canvas, anchor + QPoint(0, -80));
    mainwindow_test::settle(2);
    const QColor tool = watch.program().colours().symbols().colour(25);
    const QRect north(anchor.x() - 4, anchor.y() - 70, 9, 50), west(anchor.x() - 70, anchor.y() - 4, 50, 9);
    const auto lineIn = [&](const QRect& box) { return pixelsNear(watch.chartPicture(), tool, box, 24); };
    EXPECT_TRUE(watch.waitUntil([&] { return lineIn(north) > 20 && lineIn(west) < 5; }, 5000))
        << "north " << lineIn(north) << ", west " << lineIn(west);

    // 090 typed: the end on 270 from the anchor, as far as the pointer.
    QTest::keyClicks(entry, QStringLiteral("90"));
    mainwindow_test::settle(2);
    EXPECT_EQ(entry->text(), QStringLiteral("90"));
    EXPECT_TRUE(watch.waitUntil([&] { return lineIn(west) > 20 && lineIn(north) < 5; }, 5000))
        << "west " << lineIn(west) << ", north " << lineIn(north);

    // Above 360: the entry is emptied and the line follows the pointer again.
    QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClicks(entry, QStringLiteral("361"));
    EXPECT_TRUE(watch.waitUntil([&] { return entry->text().isEmpty(); }, 5000)) << entry->text().toStdString();
    EXPECT_TRUE(watch.waitUntil([&] { return lineIn(north) > 20; }, 5000));

    // The button released: the entry closes.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("BearingBtn")));
    watch.sail(1);
    EXPECT_FALSE(panel->isVisible());
}

// The cross-bearing entry says what to type, and a bearing typed right
// after the anchoring click (the pointer still on the anchor) draws its line.
TEST_F(WatchTest, ABearingTypedRightAfterAnchoringDrawsTheCrossBearing)
{
    ASSERT_EQ(watch.startStill(), "");
    QWidget* canvas = watch.window().canvas();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("BearingBtn")));
    const auto [lat, lon] = watch.ownDegrees();
    const auto [anchorLat, anchorLon] = Watch::offset(lat, lon, 45.0, 0.3);
    QPoint anchor;
    ASSERT_TRUE(watch.chartPoint(anchorLat, anchorLon, anchor));
    ASSERT_TRUE(watch.clickChart(anchorLat, anchorLon));
    auto* panel = canvas->findChild<QWidget*>(QStringLiteral("CrossPanel"));
    auto* entry = canvas->findChild<QLineEdit*>(QStringLiteral("edCross"));
    ASSERT_TRUE(panel && entry && panel->isVisible());
    QStringList captions;
    for (const QLabel* l : panel->findChildren<QLabel*>())
        if (l->isVisible()) captions << l->text();
    EXPECT_TRUE(captions.join(QLatin1Char(' ')).contains(QStringLiteral("bearing"), Qt::CaseInsensitive))
        << "the entry has no caption saying what to type: " << captions.join(QLatin1Char('|')).toStdString();
    const QColor tool = watch.program().colours().symbols().colour(25);
    // West of the anchor, clear of the entry below it.
    const QRect west(anchor.x() - 100, anchor.y() - 4, 50, 9);
    const auto lineIn = [&](const QRect& box) { return pixelsNear(watch.chartPicture(), tool, box, 24); };
    const int before = lineIn(west);
    QTest::keyClicks(entry, QStringLiteral("90"));
    mainwindow_test::settle(2);
    EXPECT_TRUE(watch.waitUntil([&] { return lineIn(west) > before + 20; }, 5000))
        << "no cross bearing drawn: " << lineIn(west) << " pixels west of the anchor";
}

// The tide ports in view while the tide window shows: each is marked on
// the chart by a diamond in overlay colour 4, a click on a mark shows that
// port in the tide window, and the window closed takes the marks away.
TEST_F(WatchTest, TheTidePortsInViewAreMarkedAndAMarkOpensItsPort)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    if (p.mapManager()->tidePorts().empty()) GTEST_SKIP() << "no tide harmonics on this machine";
    // Out to 1:150,000: the ports around the sound are in view.
    while (p.ZoomStep() < 11) ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    watch.sail(1);
    ASSERT_TRUE(watch.sceneShown());
    const QImage without = watch.chartPicture();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnTide")));
    mainwindow::IForm* tides = watch.window().forms().existing(QStringLiteral("TideWin"));
    ASSERT_TRUE(tides && tides->formVisible());
    const auto& marks = watch.window().panelButtons()->tideMarks();
    ASSERT_TRUE(watch.sailUntil([&] { return marks.size() >= 2; }, 10)) << marks.size() << " ports marked";

    // A mark away from the chart's centre: not the port the window opened with.
    const QSize size = watch.window().canvas()->size();
    const auto away = std::max_element(marks.begin(), marks.end(), [&](const auto& a, const auto& b) {
        return std::hypot(a.x - size.width() / 2, a.y - size.height() / 2) <
            std::hypot(b.x - size.width() / 2, b.y - size.height() / 2);
    });
    const bridge::TideMark mark = *away;
    const QRect around(mark.x - 9, mark.y - 13, 19, 27);
    const QColor colour4 = p.colours().table().colour(4);
    ASSERT_TRUE(watch.waitUntil([&] {
        return pixelsNear(watch.chartPicture(), colour4, around, 24) > pixelsNear(without, colour4, around, 24) + 20;
    })) << "no diamond at the port ("
        << mark.x << ", " << mark.y << ")";

    std::string name;
    for (std::size_t i = 0; i < p.mapManager()->tidePorts().size(); ++i)
        if (p.mapManager()->tidePorts()[i].index == mark.port) {
            chartengine::TidesPortPtr port;
            ASSERT_TRUE(p.mapManager()->GetTidePort(i, &port));
            name = port->portName();
        }
    ASSERT_FALSE(name.empty());
    EXPECT_FALSE(tides->widget()->windowTitle().contains(QString::fromStdString(name)));
    QTest::mouseClick(watch.window().canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(mark.x + 3, mark.y - 2));
    mainwindow_test::settle(2);
    EXPECT_TRUE(tides->widget()->windowTitle().contains(QString::fromStdString(name)))
        << tides->widget()->windowTitle().toStdString() << " is not " << name;
    EXPECT_EQ(p.ZoomStep(), 11) << "the click on the mark zoomed the chart";

    tides->setFormVisible(false);
    EXPECT_TRUE(watch.waitUntil([&] {
        return pixelsNear(watch.chartPicture(), colour4, around, 24) <= pixelsNear(without, colour4, around, 24) + 2;
    })) << "the diamond stays with the tide window closed";
}

// The zoom buttons step on from the scale the chart shows, however it got
// there: two steps out, then a click on the scale panel takes the chart
// back to its own scale, and the zoom step follows that scale.
TEST_F(WatchTest, TheZoomStepFollowsTheScaleAfterEachRedraw)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    const auto redrawn = [&] {
        watch.sail(1);
        ASSERT_TRUE(watch.sceneShown());
        watch.sail(1);
    };
    redrawn();
    const double chartScale = watch.scale();
    const int chartStep = p.ZoomStep();
    ASSERT_EQ(chartStep, bridge::ZoomStepAtScale(chartScale, bridge::kZoomSteps - 1));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    redrawn();
    ASSERT_EQ(p.ZoomStep(), chartStep + 2);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomPanel")));
    redrawn();
    ASSERT_NE(watch.scale(), double(bridge::ZoomScaleTable[chartStep + 2])) << "the scale panel left the scale";
    EXPECT_EQ(p.ZoomStep(), bridge::ZoomStepAtScale(watch.scale(), bridge::kZoomSteps - 1))
        << "the zoom step stays at " << p.ZoomStep() << " with the chart at 1:" << watch.scale();
    // The next step in goes on from there.
    const int step = p.ZoomStep();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomInBtn")));
    redrawn();
    EXPECT_EQ(p.ZoomStep(), step - 1);
}

// The tide window shown by its button puts the pointer on its "Close"
// button; closed, it gives the pointer back to where the mouse last was on
// the chart.
TEST_F(WatchTest, TheTideWindowTakesThePointerToCloseAndGivesItBack)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    if (p.mapManager()->tidePorts().empty()) GTEST_SKIP() << "no tide harmonics on this machine";
    while (p.ZoomStep() < 11) ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    watch.sail(1);
    auto* canvas = watch.window().canvas();
    const QPoint onChart(canvas->width() / 3, canvas->height() / 4);
    QTest::mouseMove(canvas, onChart);
    mainwindow_test::settle(2);
    const QPoint cursor = canvas->mapToGlobal(onChart);
    ASSERT_EQ(p.pointerMoves().cursorScreenPos(), cursor);

    bridge::FakePointer& pointer = watch.rig.pointer;
    pointer.moves.clear();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnTide")));
    mainwindow::IForm* tides = watch.window().forms().existing(QStringLiteral("TideWin"));
    ASSERT_TRUE(tides && tides->formVisible());
    auto* close = tides->widget()->findChild<QAbstractButton*>(QStringLiteral("m_btnClose"));
    ASSERT_TRUE(close);
    ASSERT_FALSE(pointer.moves.empty()) << "the pointer stayed where it was";
    EXPECT_EQ(pointer.at, close->mapToGlobal(close->rect().center()));

    pointer.moves.clear();
    QTest::mouseClick(close, Qt::LeftButton);
    mainwindow_test::settle(2);
    EXPECT_FALSE(tides->formVisible());
    ASSERT_FALSE(pointer.moves.empty()) << "the pointer was not given back";
    EXPECT_EQ(pointer.at, cursor);
}

// "Names and texts" on the chart page: ticked, the chart's names are
// written on it (in the standard presentation of the start too); cleared,
// they go again.
TEST_F(WatchTest, NamesAndTextsTickedWritesTheChartsNames)
{
    ASSERT_EQ(watch.startStill(), "");
    auto* layers = watch.window().findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_NE(layers, nullptr);
    ASSERT_TRUE(layers->item(0)->flags().testFlag(Qt::ItemIsEnabled));
    // The chart as drawn after the view took its settings (a change is
    // applied two seconds after it was made) and drew anew.
    const auto drawn = [&] {
        watch.sail(1);
        EXPECT_TRUE(watch.sailUntil([&] { return watch.program().requests().RedrawRequest <= 0; }, 5))
            << "the chart settings were not applied";
        watch.sceneShown();
        mainwindow_test::settle();
        return watch.chartPicture();
    };
    const QImage plain = drawn();
    layers->item(0)->setCheckState(Qt::Checked);
    const QImage named = drawn();
    EXPECT_GT(changedPixels(plain, named), 200) << "no names written";
    layers->item(0)->setCheckState(Qt::Unchecked);
    const QImage again = drawn();
    EXPECT_LT(changedPixels(plain, again), 50) << "the names stay";
}

}  // namespace watch_test
