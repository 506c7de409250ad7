// The navigator's watch, the chart's own updates: a buoy added on the
// manual update form by a click on the chart (the clicked position in the
// form's Metrics grid, the buoy stored, drawn, dated by the program's
// clock, still there after a restart, and gone again when rejected); the
// form's object classes from the dictionary installed with the program; of
// a buoy and its light at one position a click again chooses the other; the chart library's usage bands ticked drawing the catalogue's
// cell outlines on the chart; a cell imported in the chart library drawn at
// once and its new chart set listed; a colour calibration installed by the setup
// program colouring the chart by day and by night, switched off and on
// again with the service key.
#include "mainwindow/watch/watch.h"

#include "bridge/program/program_clock.h"

#include "bridge/presentation/chart_presentation.h"
#include "catalogue/forms/chart_library_window.h"
#include "catalogue/forms/chart_update_panel.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "chart/map_view.h"
#include "chartengine/interfaces.h"
#include "manualupdates/forms/manual_update_form.h"
#include "manualupdates/forms/mu_dialogs.h"
#include "manualupdates/metrics_grid.h"
#include "platform/registry_store.h"
#include "setup/chart_database_manager.h"
#include "setup/chart_install_page.h"
#include "tests/common/iso8211_record.h"
#include "tests/common/reference_exchange_set.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <zip.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// Open water of the demo harbour, east of the ship.
constexpr double kBuoyLat = 47.6650, kBuoyLon = -122.4200;

// The demo program folder holds the object-class dictionary beside the
// programs, as the build and the demo install it.
bool installDictionary(Watch& w)
{
    const QString built = QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/ManUpdate.htm");
    return QFile::copy(built, w.root() + QStringLiteral("/ManUpdate.htm"));
}

// The service marker on drive C:, which lets the manual update form reject.
bool serviceMode(Watch& w)
{
    if (!QDir(w.root()).mkpath(QStringLiteral("driveC"))) return false;
    QFile marker(w.root() + QStringLiteral("/driveC/VoldraService.txt"));
    QFile drives(w.root() + QStringLiteral("/drives.ini"));
    if (!marker.open(QIODevice::WriteOnly) || !drives.open(QIODevice::WriteOnly)) return false;
    return drives.write("[Drives]\nC=driveC\n") > 0;
}

// An item of the setup page's list chosen, as the navigator chooses it.
bool chooseSetup(Watch& w, int item)
{
    auto* list = w.window().findChild<QComboBox*>(QStringLiteral("cmbSetup"));
    if (!list) return false;
    list->setCurrentIndex(item);
    emit list->activated(item);
    mainwindow_test::settle(2);
    return true;
}

template <class T>
T* named(QWidget* parent, const char* name)
{
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

bool clickOn(QWidget* parent, const char* name)
{
    auto* b = named<QPushButton>(parent, name);
    if (!b || !b->isVisible() || !b->isEnabled()) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    mainwindow_test::settle(2);
    return true;
}

QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& text)
{
    if (!tree) return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0).contains(text)) return *it;
    return nullptr;
}

// Answers the first box of the form that shows, from the event loop it
// waits in.
template <class Box>
void answerBox(QWidget* form, std::function<void(Box*)> answer)
{
    auto* timer = new QTimer(form);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, form, [form, timer, answer] {
        for (auto* box : form->findChildren<Box*>())
            if (box->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(box);
                return;
            }
    });
    timer->start();
}

// How many pixels differ between two pictures in a rectangle.
int differing(const QImage& a, const QImage& b, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.valid(x, y) && b.valid(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// The chart objects of a class the main view finds at a position.
int objectsAt(Watch& w, double lat, double lon, std::int32_t classCode)
{
    chart::MapView* v = w.program().mainView();
    std::vector<chart::MapObjectRecord> hits;
    if (!v || !v->PickObjects(core::geoPointFromDegrees(lat, lon), 6, hits)) return 0;
    int n = 0;
    for (const auto& hit : hits) {
        chartengine::GeoObjectPtr o;
        if (hit.isErrorMarker() || !hit.database || chartengine::Failed(hit.database->object(hit.id, o)) || !o)
            continue;
        if (o->classCode() == classCode) ++n;
    }
    return n;
}

// The chart drawn again and settled.
bool redrawn(Watch& w)
{
    bridge::MainProgram& p = w.program();
    p.requests().ChartRedrawReq = true;
    return w.waitUntil([&] { return !p.requests().ChartRedrawReq && bridge_test::ProgramRig::chartTaken(p); });
}

constexpr std::int32_t kLateralBuoy = 17;

}  // namespace

TEST_F(WatchTest, ABuoyAddedByAClickOnTheChartIsStoredDrawnKeptOverARestartAndRejected)
{
    ASSERT_TRUE(installDictionary(watch));
    ASSERT_TRUE(serviceMode(watch));
    ASSERT_EQ(watch.start(), "");
    // The ship lies still: the chart stays where it is.
    watch.ship.sog = 0;
    watch.sail(2);
    ASSERT_TRUE(redrawn(watch));
    QPoint at;
    ASSERT_TRUE(watch.chartPoint(kBuoyLat, kBuoyLon, at));
    const QImage before = watch.chartPicture();
    EXPECT_EQ(objectsAt(watch, kBuoyLat, kBuoyLon, kLateralBuoy), 0);

    // "Manual update" on the setup page; "Add new", a port hand lateral
    // buoy, a point.
    ASSERT_TRUE(chooseSetup(watch, 2));
    auto* form = watch.window().findChild<manualupdates::ManualUpdateForm*>(QStringLiteral("FormMU"));
    ASSERT_TRUE(form && form->isVisible());
    ASSERT_TRUE(clickOn(form, "BtnMUAddNew")) << "no Add New on the form";
    ASSERT_EQ(form->manager().state().page, manualupdates::kPageAdd);
    auto* types = named<QTreeWidget>(form, "TreeObjectTypes");
    QTreeWidgetItem* buoy = itemNamed(types, QStringLiteral("Port hand lateral buoy"));
    ASSERT_TRUE(buoy);
    types->setCurrentItem(buoy);
    ASSERT_TRUE(clickOn(form, "BtnMUAddOk"));
    ASSERT_EQ(form->manager().state().page, manualupdates::kPageMetrics);

    // The chart clicked: the grid's first row shows the clicked position.
    const double scale = watch.scale();
    ASSERT_TRUE(watch.clickChart(kBuoyLat, kBuoyLon));
    watch.sail(1);
    EXPECT_EQ(watch.scale(), scale) << "the click zoomed the chart in instead";
    auto* grid = named<QTableWidget>(form, "GridMUMetrics");
    ASSERT_TRUE(grid);
    ASSERT_GE(grid->rowCount(), 1);
    const QString lat = grid->item(0, 1) ? grid->item(0, 1)->text() : QString();
    const QString lon = grid->item(0, 2) ? grid->item(0, 2)->text() : QString();
    const auto latValue = manualupdates::ParseLatText(lat.toStdString());
    const auto lonValue = manualupdates::ParseLonText(lon.toStdString());
    ASSERT_TRUE(latValue && lonValue) << "the grid shows '" << lat.toStdString() << "' '" << lon.toStdString() << "'";
    // Within two pixels of 1:20,000 or so.
    EXPECT_NEAR(core::nrm2deg(*latValue), kBuoyLat, 0.0002) << lat.toStdString();
    EXPECT_NEAR(core::nrm2deg(*lonValue), kBuoyLon, 0.0003) << lon.toStdString();

    // "Continue", then "Save" with the respondent's name.
    ASSERT_TRUE(clickOn(form, "BtnMUMetricsSave"));
    ASSERT_EQ(form->manager().state().page, manualupdates::kPageAttributes);
    answerBox<manualupdates::RespondentDialog>(form, [](manualupdates::RespondentDialog* box) {
        box->list()->lineEdit()->setText(QStringLiteral("WATCH OFFICER"));
        box->okButton()->click();
    });
    ASSERT_TRUE(clickOn(form, "BtnMUAttrSave"));
    ASSERT_EQ(form->manager().state().page, manualupdates::kPageInitial);
    // The history shows the update under its object's class.
    QTreeWidgetItem* update =
        itemNamed(named<QTreeWidget>(form, "TreeUpdateHistory"), QStringLiteral("Updated by : WATCH OFFICER"));
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->text(0).startsWith(QStringLiteral("Added")));
    // Dated by the program's clock (the watch's day), not the computer's.
    const QString day =
        QDateTime::fromSecsSinceEpoch(bridge::ProgramNowUtc(watch.program().clock()),
                                      QTimeZone(bridge::ProgramZoneMinutes(watch.program().settings()) * 60))
            .toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_TRUE(update->text(0).contains(day)) << update->text(0).toStdString() << " not of " << day.toStdString();
    EXPECT_TRUE(update->parent() && update->parent()->text(0) == QStringLiteral("Buoy, lateral"));

    // Stored and drawn where it was clicked.
    ASSERT_TRUE(redrawn(watch));
    EXPECT_EQ(objectsAt(watch, kBuoyLat, kBuoyLon, kLateralBuoy), 1);
    const QImage after = watch.chartPicture();
    const QRect square(at - QPoint(10, 10), QSize(21, 21));
    EXPECT_GT(differing(before, after, square), 15) << "the buoy is not drawn";
    after.save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/watch_manual_buoy.png"));

    // Still there after a restart.
    ASSERT_EQ(watch.restart(), "");
    ASSERT_TRUE(redrawn(watch));
    EXPECT_EQ(objectsAt(watch, kBuoyLat, kBuoyLon, kLateralBuoy), 1);
    QPoint again;
    ASSERT_TRUE(watch.chartPoint(kBuoyLat, kBuoyLon, again));
    const QImage restarted = watch.chartPicture();
    const QRect squareAgain(again - QPoint(10, 10), QSize(21, 21));
    EXPECT_GT(differing(before, restarted, squareAgain), 15) << "the buoy is not drawn after the restart";

    // Rejected (a service tool): chosen in the history, "Reject", Yes.
    ASSERT_TRUE(chooseSetup(watch, 2));
    form = watch.window().findChild<manualupdates::ManualUpdateForm*>(QStringLiteral("FormMU"));
    ASSERT_TRUE(form && form->isVisible());
    auto* history = named<QTreeWidget>(form, "TreeUpdateHistory");
    QTreeWidgetItem* stored = itemNamed(history, QStringLiteral("Updated by : WATCH OFFICER"));
    ASSERT_TRUE(stored && stored->parent()) << "the update is not in the history after the restart";
    // The object's node: its latest update is the one rejected.
    history->setCurrentItem(stored->parent());
    mainwindow_test::settle(2);
    answerBox<manualupdates::MessageDialog>(
        form, [](manualupdates::MessageDialog* box) { box->button(manualupdates::MessageDialog::kYes)->click(); });
    ASSERT_TRUE(clickOn(form, "BtnMUReject"));
    EXPECT_FALSE(itemNamed(history, QStringLiteral("Updated by : WATCH OFFICER")));
    ASSERT_TRUE(redrawn(watch));
    EXPECT_EQ(objectsAt(watch, kBuoyLat, kBuoyLon, kLateralBuoy), 0);
    EXPECT_LT(differing(before, watch.chartPicture(), squareAgain), 5) << "the rejected buoy is still drawn";
}

// Karsholm Approach Buoy 1 carries its light: two point objects at one
// position.  On the form's first page a click chooses one of them, a click
// again the other, and the buoy chosen so is the one whose attributes the
// form opens.
TEST_F(WatchTest, OfABuoyAndItsLightAtOnePositionAClickAgainChoosesTheOther)
{
    constexpr double kLat = 47.6658, kLon = -122.3985;
    constexpr std::int32_t kLight = 75;
    ASSERT_TRUE(installDictionary(watch));
    watch.ship = {kLat - 0.0015, kLon - 0.0030, 90.0, 0.0, 90.0, 9.5};
    ASSERT_EQ(watch.start(), "");
    watch.sail(2);
    ASSERT_TRUE(redrawn(watch));
    ASSERT_EQ(objectsAt(watch, kLat, kLon, kLateralBuoy), 1);
    ASSERT_EQ(objectsAt(watch, kLat, kLon, kLight), 1);
    // The class of an object under the position.
    const auto classOf = [&](const chartengine::ObjectId& id) {
        chart::MapView* v = watch.program().mainView();
        std::vector<chart::MapObjectRecord> hits;
        if (!v || !v->PickObjects(core::geoPointFromDegrees(kLat, kLon), 6, hits)) return -1;
        for (const auto& hit : hits) {
            chartengine::GeoObjectPtr o;
            if (hit.id == id && hit.database && !chartengine::Failed(hit.database->object(hit.id, o)) && o)
                return int(o->classCode());
        }
        return -1;
    };
    ASSERT_TRUE(chooseSetup(watch, 2));
    auto* form = watch.window().findChild<manualupdates::ManualUpdateForm*>(QStringLiteral("FormMU"));
    ASSERT_TRUE(form && form->isVisible());
    std::vector<int> chosen;
    for (int click = 0; click < 3; ++click) {
        ASSERT_TRUE(watch.clickChart(kLat, kLon));
        chosen.push_back(classOf(form->manager().ActionObjectId()));
    }
    // One, the other, and round to the first again.
    EXPECT_TRUE((chosen == std::vector<int>{kLateralBuoy, kLight, kLateralBuoy}) ||
                (chosen == std::vector<int>{kLight, kLateralBuoy, kLight}))
        << chosen[0] << " " << chosen[1] << " " << chosen[2];
    if (chosen.back() != kLateralBuoy) { ASSERT_TRUE(watch.clickChart(kLat, kLon)); }
    ASSERT_EQ(classOf(form->manager().ActionObjectId()), kLateralBuoy);
    ASSERT_TRUE(clickOn(form, "BtnMUAttributesEdit"));
    EXPECT_EQ(form->manager().state().page, manualupdates::kPageAttributes) << "the buoy's attributes do not open";
}

// A program folder without the object-class dictionary (made by the chart
// engine's administrator alone): the form takes the one installed with the
// program and offers its object classes.
TEST_F(WatchTest, TheManualUpdateFormTakesTheDictionaryInstalledWithTheProgram)
{
    ASSERT_EQ(watch.start(), "");
    ASSERT_FALSE(QFile::exists(watch.root() + QStringLiteral("/ManUpdate.htm")));
    const auto messages = std::make_shared<QStringList>();
    auto* form = watch.window().findChild<manualupdates::ManualUpdateForm*>(QStringLiteral("FormMU"));
    ASSERT_TRUE(form);
    // A message box of the form is read and closed.
    answerBox<manualupdates::MessageDialog>(form, [messages](manualupdates::MessageDialog* box) {
        *messages << box->label()->text();
        box->done(manualupdates::MessageDialog::kOk);
    });
    ASSERT_TRUE(chooseSetup(watch, 2));
    ASSERT_TRUE(form->isVisible());
    ASSERT_TRUE(clickOn(form, "BtnMUAddNew")) << "no Add New on the form";
    EXPECT_TRUE(itemNamed(named<QTreeWidget>(form, "TreeObjectTypes"), QStringLiteral("Port hand lateral buoy")))
        << "no object classes to add";
    EXPECT_TRUE(messages->isEmpty()) << messages->join(QStringLiteral(" / ")).toStdString();
}

TEST_F(WatchTest, TickingAUsageBandInTheChartLibraryDrawsTheCellOutlines)
{
    ASSERT_EQ(watch.start(), "");
    watch.ship.sog = 0;
    watch.sail(2);
    ASSERT_TRUE(redrawn(watch));
    // The demo cell's west edge runs through the picture.
    QPoint top, bottom;
    ASSERT_TRUE(watch.chartPoint(47.675, demochart::kWest, top));
    ASSERT_TRUE(watch.chartPoint(47.650, demochart::kWest, bottom));
    const QRect edge(QPoint(top.x() - 3, top.y()), QPoint(bottom.x() + 3, bottom.y()));
    const QImage before = watch.chartPicture();

    ASSERT_TRUE(chooseSetup(watch, 1));
    auto* library = watch.window().findChild<catalogue::ChartLibraryWindow*>(QStringLiteral("FormCC"));
    ASSERT_TRUE(library && library->isVisible());
    auto* harbour = named<QCheckBox>(library, "CheckCCBHarbor");
    ASSERT_TRUE(harbour);
    // The library reads its catalogue first.
    ASSERT_TRUE(watch.waitUntil([&] { return harbour->isEnabled(); }, 20000)) << "the library's fill never ended";
    // The box itself clicked (the check box is wider than its box and name).
    QStyleOptionButton option;
    option.initFrom(harbour);
    const QPoint box = harbour->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, harbour).center();
    QTest::mouseClick(harbour, Qt::LeftButton, Qt::NoModifier, box);
    mainwindow_test::settle(2);
    ASSERT_TRUE(harbour->isChecked());

    QImage outlined;
    const bool drawn = watch.waitUntil(
        [&] {
            outlined = watch.chartPicture();
            return differing(before, outlined, edge) > edge.height();
        },
        20000);
    outlined.save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/watch_catalogue_outlines.png"));
    EXPECT_TRUE(drawn) << "no outline along the cell's west edge";

    // Unticked: gone again.
    QTest::mouseClick(harbour, Qt::LeftButton, Qt::NoModifier, box);
    mainwindow_test::settle(2);
    EXPECT_FALSE(harbour->isChecked());
    EXPECT_TRUE(
        watch.waitUntil([&] { return differing(before, watch.chartPicture(), edge) < edge.height() / 4; }, 20000));
}

namespace {

// Open water just west of the demo harbour cell, where the chart has no data:
// an exchange set of one harbour cell, deep water, under root/exchange.
constexpr double kWestCellWest = -122.4580, kWestCellEast = -122.4405;
constexpr double kWestCellSouth = 47.6480, kWestCellNorth = 47.6780;

bool writeWestExchangeSet(const QString& root, QString& folder, std::string& error)
{
    const demochart::Chart chart =
        watch_test::openWaterCell("VD5WEST2", kWestCellWest, kWestCellSouth, kWestCellEast, kWestCellNorth);
    folder = root + QStringLiteral("/exchange");
    const std::string enc = folder.toStdString() + "/ENC_ROOT";
    if (!QDir().mkpath(QString::fromStdString(enc + "/VD5WEST2"))) {
        error = "no exchange folder";
        return false;
    }
    if (!demochart::writeCell(chart, enc + "/VD5WEST2", demochart::CellOptions{}, error)) return false;
    QFile catalogue(QString::fromStdString(enc + "/CATALOG.031"));
    const std::string bytes = voldra_test::catalogueFile({"VD5WEST2\\VD5WEST2.000"});
    if (!catalogue.open(QIODevice::WriteOnly) ||
        catalogue.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        error = "no catalogue";
        return false;
    }
    return true;
}

}  // namespace

// The navigator imports a new cell in the chart library while the program
// runs: the chart shows the cell's water at once, without a restart or a
// pan, and the chart-set list on the main panel lists the new chart set,
// ticked.
TEST_F(WatchTest, ACellImportedInTheChartLibraryIsDrawnAtOnceAndItsChartSetListed)
{
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(redrawn(watch));
    QString exchange;
    std::string error;
    ASSERT_TRUE(writeWestExchangeSet(watch.root(), exchange, error)) << error;
    // The part of the new cell on the screen, inside its edges.
    // (The west part may lie beyond the chart's edge.)
    QPoint northWest, southEast;
    watch.chartPoint(kWestCellNorth - 0.004, kWestCellWest + 0.002, northWest);
    ASSERT_TRUE(watch.chartPoint(kWestCellSouth + 0.004, kWestCellEast - 0.002, southEast))
        << "the new cell's east part is not on the chart";
    const QRect area =
        QRect(northWest, southEast).intersected(QRect(QPoint(2, 2), watch.window().canvas()->size() - QSize(4, 4)));
    ASSERT_GT(area.width(), 20);
    ASSERT_GT(area.height(), 20);
    const QImage before = watch.chartPicture();
    const auto changed = [&] { return differing(before, watch.chartPicture(), area); };
    ASSERT_LT(changed(), area.width() * area.height() / 10);

    ASSERT_TRUE(chooseSetup(watch, 1));
    auto* library = watch.window().findChild<catalogue::ChartLibraryWindow*>(QStringLiteral("FormCC"));
    ASSERT_TRUE(library && library->isVisible());
    std::vector<std::string> asked;
    library->execDialog = [&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) asked.push_back(box->text().toStdString());
        return 2;
    };
    ASSERT_TRUE(watch.waitUntil([&] { return library->BtnCCImportS57->isEnabled(); }, 20000))
        << "the library offers no import";
    QTest::mouseClick(library->BtnCCImportS57, Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_EQ(library->LabelCCS57ToDatabase->text(), QStringLiteral("... to the NEW Database (S57)"));
    library->CheckCCS57ErrorReport->setChecked(true);
    library->SetImportFolder(exchange);
    ASSERT_TRUE(library->BtnCCS57Execute->isEnabled()) << "the exchange set's catalogue was not found";
    QTest::mouseClick(library->BtnCCS57Execute, Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_TRUE(watch.waitUntil([&] { return !library->importer()->running(); }, 120000)) << "the import never ended";
    const std::string memo = library->MemoCCS57Progress->toPlainText().toStdString();
    ASSERT_EQ(memo.find("Import cancelled"), std::string::npos) << memo;
    EXPECT_TRUE(asked.empty()) << asked.front();

    // Drawn without a pan or a restart.
    EXPECT_TRUE(watch.waitUntil([&] { return changed() > area.width() * area.height() / 2; }, 20000))
        << "the new cell is not drawn: " << changed() << " of " << area.width() * area.height() << " pixels changed";
    watch.chartPicture().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/watch_imported_cell.png"));

    // Listed, ticked, beside the demo's set.
    QListWidget* sets = watch.window().chartSetList();
    ASSERT_TRUE(sets);
    const auto listed = [&](const QString& name) -> QListWidgetItem* {
        for (int i = 0; i < sets->count(); ++i)
            if (sets->item(i)->text() == name) return sets->item(i);
        return nullptr;
    };
    ASSERT_TRUE(watch.waitUntil([&] { return listed(QStringLiteral("(S57)")) != nullptr; }, 5000))
        << "the new chart set is not listed";
    EXPECT_EQ(listed(QStringLiteral("(S57)"))->checkState(), Qt::Checked);
    ASSERT_TRUE(listed(QStringLiteral("DEMO")));
    EXPECT_EQ(listed(QStringLiteral("DEMO"))->checkState(), Qt::Checked);
    EXPECT_TRUE(sets->isVisible());
    // The choice kept for the next start follows the rows ("chartset_<row+1>").
    for (int row = 0; row < sets->count(); ++row)
        EXPECT_EQ(watch.program().settings().chartset[row] != 0, sets->item(row)->checkState() == Qt::Checked)
            << sets->item(row)->text().toStdString();
}

namespace {

// A calibration palette of a scheme: the water and land tokens in one colour.
std::string palette(const char* table, QRgb colour)
{
    std::string out = std::string("Table: ") + table + "\nToken;Name;x;y;L;R;G;B\n";
    for (const char* token : {"DEPDW", "DEPMD", "DEPMS", "DEPVS", "DEPIT", "LANDA"})
        out += std::string(token) + ";calibrated;0.3;0.3;10;" + std::to_string(qRed(colour)) + ";" +
            std::to_string(qGreen(colour)) + ";" + std::to_string(qBlue(colour)) + "\n";
    return out + "RES05;end;0.3;0.3;10;0;0;0\n";
}

bool writeCalibrationArchive(const QString& path, QRgb day, QRgb night)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    std::vector<std::string> texts;
    texts.reserve(6);
    // A whole set: dusk too (a colour of its own).
    const QRgb dusk = qRgb(120, 100, 40);
    for (const char* set : {"S52-", "INT1-"}) {
        for (const auto& [table, colour] :
             {std::pair{"DAY", day}, std::pair{"DUSK", dusk}, std::pair{"NIGHT", night}}) {
            texts.push_back(palette(table, colour));
            zip_source_t* source = zip_source_buffer(z, texts.back().data(), texts.back().size(), 0);
            if (!source || zip_file_add(z, (std::string(set) + table + ".PAL").c_str(), source, 0) < 0) {
                zip_source_free(source);
                zip_discard(z);
                return false;
            }
        }
    }
    return zip_close(z) == 0;
}

int pixelsOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

}  // namespace

// The setup program's "new colour files" button installs a calibration
// archive into the program folder the running program uses; the next
// day/night switch draws the chart's water and land in its colours.
TEST_F(WatchTest, ACalibrationInstalledByTheSetupProgramColoursTheChartByDayAndByNight)
{
    // In service mode, for the calibration's service key.
    ASSERT_TRUE(serviceMode(watch));
    ASSERT_EQ(watch.start(), "");
    watch.ship.sog = 0;
    watch.sail(2);
    ASSERT_TRUE(redrawn(watch));
    auto* daylight = watch.window().findChild<QComboBox*>(QStringLiteral("Daylight"));
    ASSERT_TRUE(daylight);
    const auto choose = [&](int item) {
        daylight->setCurrentIndex(item);
        emit daylight->activated(item);
        mainwindow_test::settle(2);
    };
    const QRgb day = qRgb(200, 30, 160), night = qRgb(30, 90, 120);
    const auto shows = [&](QRgb colour) {
        const QImage picture = watch.chartPicture();
        return pixelsOf(picture, colour) > picture.width() * picture.height() / 10;
    };
    EXPECT_EQ(pixelsOf(watch.chartPicture(), day), 0);

    // The setup program's page on the same program folder, its boxes answered.
    const QString archive = watch.root() + QStringLiteral("/bridge.czp");
    ASSERT_TRUE(writeCalibrationArchive(archive, day, night));
    const platform::ProgramFolder folder(watch.root());
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    std::unique_ptr<setup::SetupManager> manager = setup::SetupManager::create(folder, registry);
    ASSERT_TRUE(manager);
    std::vector<QString> messages;
    setup::ChartInstallHooks hooks;
    hooks.message = [&](const QString&, const QString& text) { messages.push_back(text); };
    hooks.question = [](const QString&, const QString&) { return true; };
    hooks.openColourFile = [&] { return archive; };
    hooks.startProgram = [](const QString&, const QStringList&, const QString&) { return false; };
    setup::ChartInstallPage page(*manager, folder, hooks);
    page.btnNewColorFilesClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("The color calibration files have been updated."));

    // The next scheme change takes the calibrated tables: night, then day.
    choose(2);
    EXPECT_TRUE(watch.waitUntil([&] { return shows(night); }, 20000)) << "the calibrated night colours are not drawn";
    watch.chartPicture().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/watch_calibrated_night.png"));
    choose(0);
    EXPECT_TRUE(watch.waitUntil([&] { return shows(day); }, 20000)) << "the calibrated day colours are not drawn";
    EXPECT_EQ(pixelsOf(watch.chartPicture(), night), 0);

    // The service key, Shift with the digit row's 4 (a "$" on the keyboard
    // in use, as the X server reports the key), switches the calibrated
    // colours off: the chart's own colours come back.  Again: on.
    ASSERT_TRUE(watch.program().serviceMode());
    const auto shiftFour = [&] {
        // The key goes to the window, not into a text field that may hold the focus.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        ASSERT_FALSE(QApplication::focusWidget());
        constexpr quint32 kDigitRowFour = 13;  // the X server's key code
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Dollar, Qt::ShiftModifier, kDigitRowFour, 0x24, 1, QStringLiteral("$"));
            QApplication::sendEvent(watch.window().canvas(), &key);
        }
        mainwindow_test::settle(2);
    };
    shiftFour();
    ASSERT_TRUE(watch.program().keys().calibrationOff()) << "the service key did not reach the program";
    EXPECT_TRUE(watch.waitUntil([&] { return pixelsOf(watch.chartPicture(), day) == 0; }, 20000))
        << "the service key did not switch the calibrated colours off";
    EXPECT_FALSE(shows(night));
    shiftFour();
    ASSERT_FALSE(watch.program().keys().calibrationOff());
    EXPECT_TRUE(watch.waitUntil([&] { return shows(day); }, 20000))
        << "the service key did not switch the calibrated colours on again";
}

// "Chart update" on the real cell (its base edition imported into the demo
// chart set at the start): its two updates applied from the panel, a double
// click on a changed object shows the object on the chart at its cell's
// scale, and the zoom steps go on from that scale: "+" shows the next larger
// scale of the zoom table, not the one after the scale shown before.
TEST_F(WatchTest, AnUpdatedObjectDoubleClickedIsShownAndTheZoomStepsGoOnFromItsScale)
{
    const std::filesystem::path cells = std::filesystem::path(watch.root().toStdString()) / "real";
    const std::string cellFolder = std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M";
    watch_test::WatchOptions options;
    std::string error;
    options.atConstruction = [&](bridge::MainProgram&) {
        voldra_test::writeReferenceExchangeSet(cells / "base" / "ENC_ROOT", cellFolder, {".000"});
        const platform::ProgramFolder folder(watch.root());
        platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
        chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
        ASSERT_EQ(importer.setTargetDatabase("DEMO"), chartengine::S_OK);
        ASSERT_TRUE(chartengine::Succeeded(
            importer.import((cells / "base" / "ENC_ROOT" / "US5WA22M" / "US5WA22M.000").string())));
    };
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    voldra_test::writeReferenceExchangeSet(cells / "updates" / "ENC_ROOT", cellFolder, {".001", ".002"});

    ASSERT_TRUE(chooseSetup(watch, 3));
    auto* panel = watch.window().findChild<catalogue::ChartUpdatePanel*>(QStringLiteral("Cm93Update"));
    ASSERT_TRUE(panel && panel->isVisible()) << "no chart update panel";
    auto* databases = named<QComboBox>(panel, "cbDatabase");
    ASSERT_TRUE(databases);
    const int demo = databases->findText(QStringLiteral("DEMO"));
    ASSERT_GE(demo, 0);
    databases->setCurrentIndex(demo);
    emit databases->activated(demo);
    named<QLineEdit>(panel, "edUpdatePath")->setText(QString::fromStdString((cells / "updates").string()));
    auto* apply = named<QPushButton>(panel, "btnApply");
    ASSERT_TRUE(apply && apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    auto* objects = named<QTreeWidget>(panel, "tvUpdatedObjects");
    ASSERT_TRUE(objects);
    ASSERT_TRUE(watch.waitUntil([&] { return objects->topLevelItemCount() > 0; }, 60000))
        << "no changed objects listed: " << named<QLabel>(panel, "lbStatus")->text().toStdString();

    // The scale shown before and the zoom step "+" went on from.
    const double before = watch.scale();
    const int stepBefore = p.ZoomStep();
    // The double click as the mouse makes it: a click, then the double click.
    QTreeWidgetItem* first = objects->topLevelItem(0);
    objects->scrollToItem(first);
    const QPoint at = objects->visualItemRect(first).center();
    QTest::mouseClick(objects->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(objects->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(objects->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    double shown = before;
    ASSERT_TRUE(watch.waitUntil([&] {
        shown = watch.scale();
        return std::abs(shown - before) > 1.0 && bridge_test::ProgramRig::chartTaken(p);
    })) << "the chart was not moved to the object (still 1:"
        << before << ")";
    watch.sail(1);
    shown = watch.scale();
    const int step = bridge::ZoomStepAtScale(shown);
    ASSERT_NE(step, stepBefore) << "the object's scale is the step shown before: the scene shows nothing";
    ASSERT_GT(step, 0);

    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomInBtn")));
    EXPECT_TRUE(watch.waitUntil([&] { return std::abs(watch.scale() - bridge::ZoomScaleTable[step - 1]) < 1.0; }))
        << "\"+\" from 1:" << shown << " showed 1:" << watch.scale() << ", not 1:" << bridge::ZoomScaleTable[step - 1];
}
