// The navigator's watch, the chart's own drawing: the lat/lon grid ticked
// on the tools' chart page is drawn at every scale, and not while the Base
// display is chosen or the chart is not north-up; the symbol size chosen on
// the same page is the size of the mariner symbols drawn; the band buttons
// follow the chart data where the chart is panned to; in the radar display
// modes the chart turns as the radar's display does, and in Auto takes the
// radar's range.
#include "mainwindow/watch/watch.h"

#include "bridge/program/program_clock.h"
#include "chart/map_view.h"
#include "records/object_database.h"
#include "records/records.h"

#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/colour_scheme.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/settings/settings_handlers.h"
#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "platform/registry_store.h"
#include "tools/demochart/cell_writer.h"

#include <QComboBox>
#include <QSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// Lines of the grid's colour right across the chart picture: rows (parallels)
// and columns (meridians) at least nine tenths of whose pixels have the
// colour; the frame's rows and columns at the edges and the latitude scale
// bar's frame along the left edge (drawn with or without the grid) left out.
struct GridLines {
    int rows = 0;
    int columns = 0;
};

GridLines gridLines(const QImage& picture, QRgb colour)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb want = colour | 0xFF000000u;
    GridLines found;
    const int w = img.width(), h = img.height();
    const int edge = 16;
    for (int y = edge; y < h - edge; ++y) {
        int n = 0;
        for (int x = 0; x < w; ++x)
            if ((img.pixel(x, y) | 0xFF000000u) == want) ++n;
        if (n * 10 >= w * 9) ++found.rows;
    }
    for (int x = edge; x < w - edge; ++x) {
        int n = 0;
        for (int y = 0; y < h; ++y)
            if ((img.pixel(x, y) | 0xFF000000u) == want) ++n;
        if (n * 10 >= h * 9) ++found.columns;
    }
    return found;
}

// The tools window on its chart page, as the tool bar's button opens it.
QWidget* chartPage(Watch& w)
{
    auto* tools = w.window().findChild<QTabWidget*>(QStringLiteral("ToolDlg"));
    if (!tools) return nullptr;
    if (!tools->isVisible() && !w.clickButton(QStringLiteral("ToolBtn"))) return nullptr;
    QWidget* page = tools->findChild<QWidget*>(QStringLiteral("TabChart"));
    if (!page) return nullptr;
    tools->setCurrentWidget(page);
    mainwindow_test::settle(2);
    return page->isVisible() ? page : nullptr;
}

// An entry of the chart list ticked or cleared with a click on its box.
bool clickListBox(QListWidget& list, int row)
{
    QListWidgetItem* item = list.item(row);
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return false;
    list.scrollToItem(item);
    mainwindow_test::settle(1);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = list.visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = item->checkState();
    option.text = item->text();
    const QRect box = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
    if (!box.isValid()) return false;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    mainwindow_test::settle(2);
    return true;
}

// Zooms out one step with the tool bar's button; false when the scale stays.
bool zoomOut(Watch& w)
{
    const double from = w.scale();
    if (!w.clickButton(QStringLiteral("ZoomOutBtn"))) return false;
    return w.waitUntil([&] { return std::fabs(w.scale() - from) > 1.0; }, 5000);
}

// The width of what a picture shows more than another along the row through
// a point (lying at `atA` in the first, at `atB` in the second): from the
// leftmost to the rightmost differing pixel within `half` of the point.
int widthOfDifference(const QImage& a, QPoint atA, const QImage& b, QPoint atB, int half)
{
    int left = half + 1, right = -half - 1;
    for (int dx = -half; dx <= half; ++dx) {
        const QPoint pa = atA + QPoint(dx, 0), pb = atB + QPoint(dx, 0);
        if (!a.valid(pa) || !b.valid(pb) || a.pixel(pa) == b.pixel(pb)) continue;
        left = std::min(left, dx);
        right = std::max(right, dx);
    }
    return right >= left ? right - left + 1 : 0;
}

}  // namespace

TEST_F(WatchTest, TheLatLonGridTickedOnTheChartPageIsDrawnWhereTheChartIsNorthUp)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.sail(2);
    const QRgb gridColour = p.colours().table().colour(35).rgb();
    {
        const GridLines none = gridLines(watch.chartPicture(), gridColour);
        ASSERT_EQ(none.rows + none.columns, 0) << "grid lines before the grid was ticked";
    }

    // The tool bar's Tools button, the "Chart" page, the grid's box ticked.
    QWidget* page = chartPage(watch);
    ASSERT_TRUE(page);
    auto* list = page->findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(clickListBox(*list, bridge::kChartLayerGrid));
    ASSERT_EQ(list->item(bridge::kChartLayerGrid)->checkState(), Qt::Checked);
    watch.sail(3);

    // Drawn at the start's scale and, zoomed out, at a smaller one.
    const double first = watch.scale();
    GridLines seen = gridLines(watch.chartPicture(), gridColour);
    EXPECT_GE(seen.rows, 1) << "no parallel across the chart at 1:" << first;
    EXPECT_GE(seen.columns, 1) << "no meridian across the chart at 1:" << first;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(zoomOut(watch));
    watch.sail(2);
    const double second = watch.scale();
    ASSERT_GT(second, first * 3);
    seen = gridLines(watch.chartPicture(), gridColour);
    EXPECT_GE(seen.rows, 1) << "no parallel across the chart at 1:" << second;
    EXPECT_GE(seen.columns, 1) << "no meridian across the chart at 1:" << second;

    // Not north-up (course up): no grid.
    auto* orientation = watch.window().findChild<QComboBox*>(QStringLiteral("DispMode"));
    ASSERT_TRUE(orientation);
    orientation->setCurrentIndex(1);
    emit orientation->activated(1);
    watch.sail(2);
    seen = gridLines(watch.chartPicture(), gridColour);
    EXPECT_EQ(seen.rows + seen.columns, 0) << "grid lines on a chart that is not north-up";
    orientation->setCurrentIndex(0);
    emit orientation->activated(0);
    watch.sail(2);
    seen = gridLines(watch.chartPicture(), gridColour);
    EXPECT_GE(seen.rows + seen.columns, 2) << "the grid did not come back north-up";

    // The Base display chosen: no grid.
    page = chartPage(watch);
    ASSERT_TRUE(page);
    auto* base = page->findChild<QRadioButton*>(QStringLiteral("rbBase"));
    ASSERT_TRUE(base);
    QTest::mouseClick(base, Qt::LeftButton, Qt::NoModifier, QPoint(6, base->height() / 2));
    mainwindow_test::settle(2);
    ASSERT_TRUE(base->isChecked());
    watch.sail(2);
    seen = gridLines(watch.chartPicture(), gridColour);
    EXPECT_EQ(seen.rows + seen.columns, 0) << "grid lines with the Base display";
}

TEST_F(WatchTest, ALargerSymbolSizeDrawsTheMarinerSymbolsLarger)
{
    ASSERT_EQ(watch.start(), "");
    watch.sail(1);
    // Clear of the ship, on open water.
    const double lat = watch.ship.lat + 0.004, lon = watch.ship.lon;
    QPoint empty;
    ASSERT_TRUE(watch.chartPoint(lat, lon, empty));
    const QImage before = watch.chartPicture();

    // A symbol placed: the dialog, "Edit Symbol", "New symbol", a click, "Finish".
    ASSERT_TRUE(watch.armSymbolTool());
    ASSERT_TRUE(watch.clickChart(lat, lon));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnSyOk")));
    // Stored with the program's time (the watch's clock), not the PC's.
    const std::int64_t placedAt = bridge::ProgramNowUtc(watch.program().clock());
    const std::vector<records::DbObjectHeader> symbols = watch.storedHeaders(records::KindSymbol);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_NEAR(double(symbols[0].time), double(placedAt), 5.0);
    watch.sail(2);
    QPoint at;
    ASSERT_TRUE(watch.chartPoint(lat, lon, at));
    const int normal = widthOfDifference(before, empty, watch.chartPicture(), at, 40);
    ASSERT_GT(normal, 10) << "the placed symbol is not drawn";

    // The symbol size on the chart page turned up to its largest, x1.5.
    QWidget* page = chartPage(watch);
    ASSERT_TRUE(page);
    auto* size = page->findChild<QSpinBox*>(QStringLiteral("udXfact"));
    ASSERT_TRUE(size);
    ASSERT_TRUE(size->isEnabled());
    size->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(size, Qt::Key_Up);
    mainwindow_test::settle(2);
    ASSERT_EQ(size->value(), 15);
    watch.sail(3);
    ASSERT_TRUE(watch.chartPoint(lat, lon, at));
    const int larger = widthOfDifference(before, empty, watch.chartPicture(), at, 40);
    EXPECT_GE(larger, normal + 6) << "the symbol is " << normal << " pixels wide at x1.0 and " << larger << " at x1.5";
}

namespace {

// A coastal cell west of the demo harbour, its own usage band: open water
// between 122.47 and 122.60 W, written and imported into the demo chart set.
bool importWestCoastalCell(const QString& root, std::string& error)
{
    constexpr double kWest = -122.60, kEast = -122.47, kSouth = 47.60, kNorth = 47.72;
    const demochart::Chart chart = watch_test::openWaterCell("VD3WEST1", kWest, kSouth, kEast, kNorth);
    const std::string cells = root.toStdString() + "/cells";
    demochart::CellOptions options;
    options.intendedUsage = 3;  // coastal
    options.compilationScale = 90000;
    if (!demochart::writeCell(chart, cells, options, error)) return false;
    const platform::ProgramFolder folder(root);
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
    if (importer.setTargetDatabase("DEMO") != chartengine::S_OK) {
        error = "no demo chart set";
        return false;
    }
    if (!chartengine::Succeeded(importer.import(cells + "/VD3WEST1.000"))) {
        error = "the coastal cell was not imported";
        return false;
    }
    return true;
}

// The band buttons usable now, by their captions' letters (W, A to G).
QString usableBands(Watch& w)
{
    QString out;
    for (const char* name : {"Wbtn", "Abtn", "Bbtn", "Cbtn", "Dbtn", "Ebtn", "Fbtn", "Gbtn"}) {
        QAbstractButton* b = w.button(QString::fromLatin1(name));
        if (b && b->isEnabled()) out += QLatin1Char(name[0]);
    }
    return out;
}

}  // namespace

// The band buttons follow the chart data where the navigator pans to: over
// the harbour the harbour cell's band is usable and the coastal cell's not;
// panned west by clicks at the chart's west edge, over the coastal cell
// only, the other way round.
TEST_F(WatchTest, TheBandButtonsFollowTheChartDataAfterAPan)
{
    watch_test::WatchOptions options;
    std::string imported;
    options.atConstruction = [&](bridge::MainProgram&) {
        if (!importWestCoastalCell(watch.root(), imported)) imported = "failed: " + imported;
    };
    ASSERT_EQ(watch.startStill(options), "");
    ASSERT_EQ(imported, "");
    bridge::MainProgram& p = watch.program();
    QWidget* canvas = watch.window().canvas();
    const auto centreLon = [&] {
        core::GeoPoint c;
        return p.mainView()->ScreenToGeo(QPointF(canvas->width() / 2.0, canvas->height() / 2.0), c)
            ? core::nrm2deg(c.lon)
            : 0.0;
    };
    // The harbour cell's band here; the buttons are set once the chart is drawn.
    ASSERT_TRUE(watch.waitUntil([&] { return usableBands(watch).size() < 8; }, 20000)) << "every band usable";
    const QString atHarbour = usableBands(watch);

    // Panned west, a click at the west edge at a time, until the chart's
    // centre lies over the coastal cell.
    const QPoint westEdge(6, canvas->height() / 2);
    for (int i = 0; i < 30 && centreLon() > -122.50; ++i) {
        const double before = centreLon();
        QTest::mouseMove(canvas, westEdge);
        ASSERT_TRUE(watch.waitUntil([&] { return canvas->cursor().shape() == Qt::SizeHorCursor; }));
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, westEdge);
        mainwindow_test::settle(2);
        ASSERT_TRUE(watch.waitUntil([&] { return centreLon() < before - 1e-4; })) << "the click did not pan";
    }
    ASSERT_LE(centreLon(), -122.50);
    // A band usable now that was not over the harbour (the coastal cell's),
    // and one usable there that is not now (the harbour cell's).
    const auto changed = [&] {
        const QString now = usableBands(watch);
        bool gained = false, lost = false;
        for (const QChar c : now) gained = gained || !atHarbour.contains(c);
        for (const QChar c : atHarbour) lost = lost || !now.contains(c);
        return gained && lost;
    };
    EXPECT_TRUE(watch.waitUntil(changed, 20000))
        << "after the pan: " << usableBands(watch).toStdString() << ", at the harbour: " << atHarbour.toStdString();
}

namespace {

// The screen direction of north at the chart's centre, degrees clockwise
// from up (0 north-up; 270 with the ship's heading east up).
double northOnScreen(Watch& w)
{
    chart::MapView* view = w.program().mainView();
    QWidget* canvas = w.window().canvas();
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    core::GeoPoint c;
    QPointF north;
    if (!view->ScreenToGeo(centre, c)) return -1;
    const core::GeoPoint ahead = core::geoPointFromDegrees(core::nrm2deg(c.lat) + 0.005, core::nrm2deg(c.lon));
    if (!view->GeoToScreen(ahead, north)) return -1;
    double a = std::atan2(north.x() - centre.x(), centre.y() - north.y()) * 180.0 / M_PI;
    return a < 0 ? a + 360.0 : a;
}

bool near(double angle, double wanted) { return std::abs(std::remainder(angle - wanted, 360.0)) < 3.0; }

// The watch's seconds pass, with real time for the chart's threads between
// them, until done() holds; false after ms.
bool sailAndWait(Watch& w, const std::function<bool()>& done, int ms = 20000)
{
    return w.waitUntil(
        [&] {
            if (done()) return true;
            w.second();
            return done();
        },
        ms);
}

}  // namespace

// In the radar display modes (the orientation list's items 3 and 4) the
// chart turns as the radar's own display is turned, as its RSD sentences
// tell: north-up, then head-up; with item 4 only the second radar's
// sentences count.
TEST_F(WatchTest, TheChartFollowsTheRadarsOrientationInTheRadarDisplayModes)
{
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nsensor_port_10=13\n";  // the first radar's RSD on the network input
    ASSERT_EQ(watch.start(options), "");
    ASSERT_DOUBLE_EQ(watch.ship.heading, 90.0);
    const auto rsd = [&](char rotation) {
        ASSERT_TRUE(watch.feed(voldra_test::withChecksum(
            std::string("$RARSD,0.0,0.0,0.50,45.0,0.0,0.0,0.0,0.0,0.0,0.0,1.5,N,") + rotation)));
        watch.sail(1);
    };
    const auto choose = [&](int item) {
        ASSERT_TRUE(watch.chooseItem(QStringLiteral("DispMode"), item));
        watch.sail(1);
    };
    ASSERT_TRUE(near(northOnScreen(watch), 0)) << northOnScreen(watch);

    // The first radar shows north up.  With the second radar's display
    // (item 4) the chart takes that orientation; the first radar turning
    // head-up changes nothing there.
    rsd('N');
    choose(4);
    EXPECT_TRUE(sailAndWait(watch, [&] { return near(northOnScreen(watch), 0); }))
        << "north at " << northOnScreen(watch);
    rsd('H');
    watch.sail(3);
    EXPECT_TRUE(near(northOnScreen(watch), 0)) << "the first radar turned the chart: north at " << northOnScreen(watch);
    // With the first radar's display (item 3) it is north-up too, until
    // that radar turns head-up: the ship's heading (east) goes up, north to
    // the left.
    rsd('N');
    choose(3);
    EXPECT_TRUE(sailAndWait(watch, [&] { return near(northOnScreen(watch), 0); }))
        << "north at " << northOnScreen(watch);
    rsd('H');
    EXPECT_TRUE(sailAndWait(watch, [&] { return near(northOnScreen(watch), 270); }))
        << "north at " << northOnScreen(watch);
    // North-up again (item 0).
    choose(0);
    EXPECT_TRUE(sailAndWait(watch, [&] { return near(northOnScreen(watch), 0); }))
        << "north at " << northOnScreen(watch);
}

// With Auto on in a radar display mode the chart takes the radar's range:
// the chart's height spans twice the range the radar reports (RSD), and a
// new range re-scales it.  A scale chosen by hand stays while the range
// stays; with Auto off a new range leaves the scale alone until Auto is
// pressed again; a range of 0 counts as 1 NM; outside the radar display
// modes the range does not scale the chart.
TEST_F(WatchTest, InAutoTheChartSpansTheRadarsRangeInTheRadarDisplayModes)
{
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nsensor_port_10=13\n";  // the first radar's RSD on the network input
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    QWidget* canvas = watch.window().canvas();
    QAbstractButton* autoButton = watch.button(QStringLiteral("AutoBtn"));
    auto* zoomPanel = watch.window().findChild<QAbstractButton*>(QStringLiteral("ZoomPanel"));
    auto* orientation = watch.window().findChild<QComboBox*>(QStringLiteral("DispMode"));
    ASSERT_TRUE(autoButton && zoomPanel && orientation);
    ASSERT_TRUE(autoButton->isChecked());

    const auto rsd = [&](const char* range) {
        ASSERT_TRUE(watch.feed(voldra_test::withChecksum(
            std::string("$RARSD,0.0,0.0,0.50,45.0,0.0,0.0,0.0,0.0,0.0,0.0,") + range + ",N,N")));
        watch.sail(1);
    };
    const auto choose = [&](int item) {
        orientation->setCurrentIndex(item);
        emit orientation->activated(item);
        mainwindow_test::settle(2);
        watch.sail(1);
    };
    // The chart's height on the screen in NM, along its middle.
    const auto heightNm = [&] {
        core::GeoPoint top, bottom;
        const double x = canvas->width() / 2.0;
        if (!p.mainView()->ScreenToGeo(QPointF(x, 0), top) ||
            !p.mainView()->ScreenToGeo(QPointF(x, canvas->height()), bottom))
            return -1.0;
        return (core::nrm2deg(top.lat) - core::nrm2deg(bottom.lat)) * 60.0;
    };
    const auto spans = [&](double nm) { return std::abs(heightNm() - nm) < nm * 0.03; };
    // The scale readout shows the scale the chart is drawn at.
    const auto readoutShowsScale = [&] {
        return zoomPanel->text() == QStringLiteral("1:%1").arg(std::int64_t(watch.scale()));
    };
    // The chart drawn at its scale, the readout showing it.
    const auto settled = [&] {
        return watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p) && readoutShowsScale(); });
    };

    // The first radar's display (item 3): the radar's 1.5 NM range spans
    // half the chart's height.
    rsd("1.5");
    choose(3);
    EXPECT_TRUE(sailAndWait(watch, [&] { return spans(3.0); })) << "the chart spans " << heightNm() << " NM";
    EXPECT_TRUE(settled()) << "the scale readout shows " << zoomPanel->text().toStdString()
                           << " at 1:" << watch.scale();
    // The radar switched to 0.75 NM: the chart follows.
    rsd("0.75");
    EXPECT_TRUE(sailAndWait(watch, [&] { return spans(1.5); })) << "the chart spans " << heightNm() << " NM";

    // One step out by hand: the radar's range, sent again unchanged, does
    // not take the chart back.
    const double radarScale = watch.scale();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    ASSERT_TRUE(watch.waitUntil([&] { return watch.scale() > radarScale * 1.2; })) << "1:" << watch.scale();
    const double byHand = watch.scale();
    for (int i = 0; i < 3; ++i) rsd("0.75");
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(watch.scale(), byHand) << "the chart went back to the radar's range";

    // Auto off: a new range leaves the scale alone.  Auto on again takes it.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("AutoBtn")));
    ASSERT_FALSE(autoButton->isChecked());
    rsd("3.0");
    watch.sail(2);
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(watch.scale(), byHand) << "the radar's range scaled the chart with Auto off";
    ASSERT_TRUE(watch.clickButton(QStringLiteral("AutoBtn")));
    ASSERT_TRUE(autoButton->isChecked());
    EXPECT_TRUE(sailAndWait(watch, [&] { return spans(6.0); })) << "the chart spans " << heightNm() << " NM";

    // A radar reporting no range (0): no range, the chart keeps the last one.
    for (int i = 0; i < 3; ++i) rsd("0.0");
    watch.sail(2);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(spans(6.0)) << "the chart spans " << heightNm() << " NM";

    // North-up (item 0), not a radar display: the range does not scale the chart.
    choose(0);
    ASSERT_TRUE(settled());
    const double northUp = watch.scale();
    rsd("3.0");
    watch.sail(2);
    ASSERT_TRUE(settled());
    EXPECT_DOUBLE_EQ(watch.scale(), northUp) << "the radar's range scaled the north-up chart";
}
