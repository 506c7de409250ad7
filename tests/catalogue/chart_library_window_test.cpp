// The chart library window offscreen on the real engine: an exchange set
// with the NOAA cell imported into a new S-57 chart set on the import
// worker, the logs, the tree by agency, a band's outlines on the main chart,
// the removal of a dataset with its manual updates, and a bad exchange set
// that is reported and leaves the chart set as it was.
#include "catalogue/catalogue_overlay.h"
#include "catalogue/forms/chart_library_window.h"
#include "catalogue/forms/int1_dictionary.h"

#include "chart/map_manager.h"
#include "chartengine/engine_install.h"
#include "chartengine/manual_updates.h"
#include "chartengine/portrayal/colours.h"
#include "chartengine/portrayal/scene_drawer.h"

#include "support/exchange_set.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace catalogue;
using namespace chartengine;
using namespace catalogue_test;

namespace {

// Qt allows one application object in a process and keeps references to argc and argv, hence the
// early return and the static variables. The object is not deleted, so the tests can share it.
void ensureLibraryApp()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "chart_library_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Gives an empty string when the file can't be opened, so a missing log shows up as a text that is
// not found, not as an error of its own.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct LibraryHost final : IChartLibraryHost {
    int mainWindowHeight() const override { return 900; }
    int chartPanelWidth() const override { return 1100; }
    void releaseOwnShipFollow() override { ++released; }
    int released = 0;
};

// Stands in for the chart manager with three fixed acronyms. With ok set to false the query fails
// and leaves out untouched, which lets a test see what the dictionary does with a list it can't
// get.
struct Int1Host final : IInt1DictionaryHost {
    bool acronyms(std::vector<chart::TMapAcronym>& out) override
    {
        if (!ok) return false;
        out = {{17, "BOYLAT", "Buoy, lateral"}, {42, "DEPARE", "Depth area"}, {75, "LIGHTS", "Light"}};
        return true;
    }
    int mainWindowHeight() const override { return 900; }
    int chartPanelWidth() const override { return 1100; }
    bool ok = true;
};

// Opens the chart set anew through the library, so the answer comes from the stored set and not
// from what the window displays. A set that can't be opened gives an empty list, the same as a set
// without datasets; the checks therefore compare with a size or a name that an empty list can't
// match.
std::vector<std::string> datasetsOf(const ChartLibrary& library, const std::string& set)
{
    std::vector<std::string> names;
    GeoDatabasePtr db;
    if (Failed(openChartSet(library, set, db))) return names;
    for (const auto& key : db->datasetKeys()) names.push_back(key.datasetName());
    return names;
}

// Searches the two levels of the tree: agencies at the top, datasets as their children. agency is
// written only on a hit, with the text of the parent node. The item returned belongs to the tree
// and dies when the tree is cleared, so look it up again after a refill instead of keeping the
// pointer.
QTreeWidgetItem* findDataset(QTreeWidget& tree, const std::string& name, std::string* agency = nullptr)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        auto* top = tree.topLevelItem(i);
        for (int k = 0; k < top->childCount(); ++k) {
            const auto id = ChartLibraryWindow::nodeDataset(top->child(k));
            if (id && id->datasetName() == name) {
                if (agency) *agency = top->text(0).toStdString();
                return top->child(k);
            }
        }
    }
    return nullptr;
}

}  // namespace

// One long sequence on a single window, in which each part uses what the parts before it left: the
// chart set made by the first import is the one listed, outlined, reduced by the removal and then
// offered the bad exchange set. Moving a part changes what the later ones find.
TEST(ChartLibraryWindow, ImportsListsOutlinesAndRemovesADataset)
{
    ensureLibraryApp();
    installChartCatalogueOverlay();
    // Declared before the manager, the view and the window, so it is destroyed after them and the
    // folder outlives the objects that work in it.
    QTemporaryDir root;
    const platform::ProgramFolder folder(root.path());
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    // The keys have to be in the registry before libraryFromRegistry reads the library from it.
    ASSERT_TRUE(installEngineKeys(registry, "Base"));
    const ChartLibrary library = libraryFromRegistry(registry, folder);
    const fs::path top = root.path().toStdString();

    // The default chart set holds the demo harbour; the exchange set the NOAA
    // cell with its two updates and a second cell.
    const fs::path demo = top / "demo";
    std::string error;
    fs::create_directories(demo);
    ASSERT_TRUE(demochart::writeCell(demochart::buildHarbour(), demo.string(), demochart::CellOptions{}, error))
        << error;
    const std::string demoCell = (demo / (std::string(demochart::kCellName) + ".000")).string();
    {
        // The block ends this manager before the chart manager below starts on the same library.
        // The target is set first, since import takes just the cell's path.
        CatalogueManager m(library);
        ASSERT_EQ(m.setTargetDatabase("Base"), S_OK);
        ASSERT_TRUE(Succeeded(m.import(demoCell)));
    }
    const fs::path set = top / "exchange";
    const fs::path enc = set / "ENC_ROOT";
    // The base cell .000 and its updates .001 and .002 form an unbroken series. The bad exchange
    // set further down leaves .001 out.
    for (const char* ext : {".000", ".001", ".002"})
        copyInto(noaaCellFolder() + "/US5WA22M" + ext, enc / "US5WA22M" / (std::string("US5WA22M") + ext));
    copyInto(demoCell, enc / demochart::kCellName / (std::string(demochart::kCellName) + ".000"));
    // The entries are relative to ENC_ROOT and use backslashes, so they have to agree with the
    // places the files were copied to above.
    writeCatalogue(enc / "CATALOG.031",
                   {"US5WA22M\\US5WA22M.000", "US5WA22M\\US5WA22M.001", "US5WA22M\\US5WA22M.002",
                    std::string(demochart::kCellName) + "\\" + demochart::kCellName + ".000"});

    chart::EngineServices engine(registry, folder);
    chart::MapManager manager(engine);
    // Init and AddView report success as 1, unlike the database calls, which return S_OK.
    ASSERT_EQ(manager.Init(""), 1);
    chart::MapView view;
    ASSERT_EQ(view.Init(27), 1);
    ASSERT_EQ(manager.AddView(&view, nullptr), 1);
    // The same size as the image drawn later, so that positions from GeoToScreen can be used
    // directly as its pixel coordinates.
    view.SetClientSize(QSize(900, 700));
    int databaseChanges = 0;
    view.OwnerCallback = [&](std::int32_t code, std::int32_t, std::int32_t, std::int32_t, const std::string&) {
        if (code == 6) ++databaseChanges;
        return 0;
    };

    ChartLibraryContext context{&manager, &view, library, top.string(), importLogFolder(registry, folder)};
    LibraryHost host;
    ChartLibraryWindow window(context, host);
    std::vector<std::string> messages;
    std::vector<std::string> reports;
    QString newName = QStringLiteral("noaa");
    // Takes the place of running dialogs modally, which would wait for a user. A message box is
    // noted and answered with Yes. The name dialog receives newName and is accepted with 1 only if
    // its OK button became enabled, otherwise left with 2. What remains is taken for the error
    // report, whose text is kept. The captures are references, so changing newName later changes
    // the next answer.
    window.execDialog = [&](QDialog& d) -> int {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) {
            messages.push_back(box->text().toStdString());
            return QMessageBox::Yes;
        }
        if (&d == window.FormCCNewDBName) {
            window.FormCCNewDBName->edit->setText(newName);
            return window.FormCCNewDBName->okButton->isEnabled() ? 1 : 2;
        }
        reports.push_back(window.FormCCErrorReport->memo->toPlainText().toStdString());
        return 2;
    };
    window.show();
    // Showing the window starts a fill in the back end. The combo box and the buttons are
    // meaningful only once that has ended.
    ASSERT_TRUE(window.backEnd()->waitIdle(30000));
    EXPECT_EQ(window.ComboCCDatabase->currentText(), QStringLiteral("Base"));
    EXPECT_TRUE(window.backEnd()->noS57Database());
    ASSERT_TRUE(window.BtnCCImportS57->isEnabled());

    // Import into a new chart set.
    window.BtnCCImportS57->click();
    EXPECT_EQ(window.currentPage(), 1);
    EXPECT_EQ(window.LabelCCS57ToDatabase->text(), QStringLiteral("... to the NEW Database (S57)"));
    window.BtnCCS57NewDatabase->click();
    // The typed "noaa" becomes a chart set name in capitals with the S57 prefix and brackets.
    EXPECT_EQ(window.importer()->targetName, "(S57 NOAA)");
    EXPECT_EQ(window.LabelCCS57ToDatabase->text(), QStringLiteral("... to the NEW Database (S57 NOAA)"));
    EXPECT_FALSE(window.BtnCCS57Execute->isEnabled());
    window.SetImportFolder(QString::fromStdString((top / "demo").string()));
    EXPECT_FALSE(window.BtnCCS57Execute->isEnabled());  // no catalogue there
    window.SetImportFolder(QString::fromStdString(set.string()));
    ASSERT_TRUE(window.BtnCCS57Execute->isEnabled());
    // The folder chosen is the one above ENC_ROOT; the importer finds the catalogue one level down
    // and takes that folder as its source.
    EXPECT_EQ(window.importer()->sourceFolder(), set.string() + "/ENC_ROOT/");

    // The click starts the worker and returns, so the checks up to waitIdle look at the window
    // while the import is under way. The Start button serves as Stop in the meantime.
    window.BtnCCS57Execute->click();
    EXPECT_TRUE(window.importer()->running());
    EXPECT_EQ(window.BtnCCS57Execute->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(window.BtnCCS57Close->isEnabled());
    // While it runs the window does not close, and showing it again shows
    // the import page without a new fill.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    window.hide();
    window.show();
    EXPECT_EQ(window.currentPage(), 1);
    EXPECT_FALSE(window.backEnd()->running());
    ASSERT_TRUE(window.importer()->waitIdle(240000));
    const std::string memo = window.MemoCCS57Progress->toPlainText().toStdString();
    EXPECT_NE(memo.find("US5WA22M - "), std::string::npos) << memo;
    EXPECT_EQ(memo.find("Import cancelled"), std::string::npos) << memo;
    EXPECT_EQ(window.BtnCCS57Execute->text(), QStringLiteral("Start"));
    EXPECT_TRUE(window.BtnCCS57Close->isEnabled());
    // One notice for the whole import, though it brought in two datasets.
    EXPECT_EQ(databaseChanges, 1);
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? std::string() : reports.front());
    EXPECT_EQ(datasetsOf(library, "(S57 NOAA)").size(), 2u);
    GeoDatabasePtr added;
    // The chart manager already knows the new set without being started again. The pointer is kept
    // for the rest of the test: the cell's bounds, the scene and the buoy are read through it.
    EXPECT_EQ(manager.GetDatabase("(S57 NOAA)", &added), S_OK);

    // The logs: the import log in the program folder, the dataset's own in
    // the chart set's folder.
    const std::string importLog = readFile((top / "S57Import.log").string());
    EXPECT_NE(importLog.find("Starting Import from \"" + set.string() + "/ENC_ROOT/\""), std::string::npos);
    EXPECT_NE(importLog.find("Starting Import for (US5WA22M)"), std::string::npos);
    EXPECT_NE(importLog.find("Completed successful import"), std::string::npos);
    const std::string setFolder = library.chartSetFolder("(S57 NOAA)");
    const std::string datasetLog = readFile(setFolder + "US5WA22M.LLL");
    EXPECT_NE(datasetLog.find("Starting Import for (US5WA22M)"), std::string::npos) << datasetLog;
    // Checked here so that the absence of the same file after the removal proves something.
    EXPECT_TRUE(fs::exists(setFolder + "US5WA22M.C00"));

    // The tree of the new chart set: the cell under its agency.
    window.BtnCCS57Close->click();
    EXPECT_EQ(window.currentPage(), 0);
    // Two fills are needed. The first has to end before the new set can be looked for in the combo
    // box; the second reads the datasets of the set then selected.
    window.backEnd()->StartInitThread();
    ASSERT_TRUE(window.backEnd()->waitIdle(30000));
    ASSERT_GE(window.ComboCCDatabase->findText(QStringLiteral("(S57 NOAA)")), 0);
    window.ComboCCDatabase->setCurrentIndex(window.ComboCCDatabase->findText(QStringLiteral("(S57 NOAA)")));
    window.backEnd()->StartInitThread();
    ASSERT_TRUE(window.backEnd()->waitIdle(30000));
    EXPECT_EQ(window.ComboCCDatabase->currentText(), QStringLiteral("(S57 NOAA)"));
    EXPECT_FALSE(window.backEnd()->noS57Database());
    std::string agency;
    QTreeWidgetItem* node = findDataset(*window.VirtualTreeDatasets, "US5WA22M", &agency);
    ASSERT_TRUE(node);
    EXPECT_NE(agency.find("Coast Survey"), std::string::npos) << agency;
    EXPECT_NE(node->text(0).toStdString().find("US5WA22M"), std::string::npos);
    // The cell with its updates counts as one dataset, the demo harbour as the other.
    EXPECT_EQ(window.backEnd()->datasetCount(), 2u);

    // Selecting it shows its information and log and allows its removal.
    window.VirtualTreeDatasets->setCurrentItem(node);
    const std::string info = window.MemoCCDatasetInfo->toPlainText().toStdString();
    EXPECT_NE(info.find("Dataset : US5WA22M"), std::string::npos) << info;
    EXPECT_NE(info.find("S57 Import log:"), std::string::npos) << info;
    EXPECT_TRUE(window.BtnCCRemoveDataset->isEnabled());

    // Finding by the beginning of its text in another case selects it.
    window.VirtualTreeDatasets->clearSelection();
    // The selection was cleared first, so a hit can't be left over from the step before. The
    // search text is the first six characters of the node in lower case.
    window.EditCCFind->setText(QString::fromStdString(node->text(0).toStdString().substr(0, 6)).toLower());
    const int found = window.backEnd()->SelectDataSet(window.EditCCFind->text().toStdString());
    EXPECT_GE(found, 0);

    // Ticking "Harbor" outlines the harbour cells on the main chart.
    window.repaint();
    QApplication::processEvents();
    // Read after the pending events have run, so that the increase checked below comes from the
    // tick and not from an earlier paint.
    const int redraws = view.redrawRequests();
    window.BandChecks[6]->click();
    EXPECT_GT(view.redrawRequests(), redraws);
    std::shared_ptr<chart::ChartCatalogueOverlay> overlay;
    ASSERT_EQ(view.GetObject(15, &overlay), S_OK);
    EXPECT_GE(overlay->count(), 1);
    // The view's scene with the overlay drawn over it, centred on the cell.
    DatasetInfo cell;
    ASSERT_EQ(added->datasetInfo(ObjectId::forDataset("US5WA22M"), cell), S_OK);
    ASSERT_TRUE(window.backEnd()->ShowDataSet(ObjectId::forDataset("US5WA22M")));
    double scale = 0, rotation = 0;
    std::int32_t lon = 0, lat = 0;
    std::uint32_t range = 0;
    view.GetView(&scale, &lon, &lat, &rotation, &range);
    // Zoomed out until the whole cell is in the picture.
    for (int i = 0; i < 12; ++i) {
        QPointF sw, ne;
        view.GeoToScreen(cell.bounds.min, sw);
        view.GeoToScreen(cell.bounds.max, ne);
        // Screen y grows downwards, so the north-east corner has the smaller y. The cell fits when
        // both corners keep 40 pixels from the edges of the 900 by 700 view: x between 40 and 860,
        // y between 40 and 660. Each round multiplies the scale by 1.5, and twelve rounds reach
        // about 130 times the first scale.
        if (sw.x() > 40 && ne.x() < 860 && ne.y() > 40 && sw.y() < 660) break;
        scale *= 1.5;
        view.SetView(scale, lon, lat, rotation, range);
    }
    QImage scene(900, 700, QImage::Format_ARGB32_Premultiplied);
    SceneDrawer drawer({added});
    MercatorProjection projection;
    MapViewport viewport;
    // Sets projection and viewport to match the view. The overlay is drawn through the same two
    // objects, which is why its lines can be looked for at the positions GeoToScreen gives.
    drawer.setUp(view.sceneView(), scene.size(), projection, viewport);
    ASSERT_EQ(drawer.draw(view.sceneView(), scene, view.engineDisplayParameters()), S_OK);
    std::vector<QColor> colours;
    view.GetColorTable(view.ColourScheme, colours);
    ASSERT_GT(colours.size(), static_cast<std::size_t>(Token::CHMGD));
    // Taken from the view's own table for its current colour scheme, so the probe doesn't depend
    // on a fixed colour. The size check before it guards the index.
    const QColor outline = colours[static_cast<std::size_t>(Token::CHMGD)];
    {
        // The block ends the painter before the image is saved and its pixels are read.
        QPainter painter(&scene);
        ASSERT_EQ(chart::DrawCatalogueOverlay(view, painter, projection, viewport, scene.rect()), S_OK);
    }
    // With the variable set to a folder, the pictures are saved there for viewing; the checks are
    // the same either way.
    if (const char* dump = std::getenv("CHART_LIBRARY_DUMP")) {
        scene.save(QString::fromLatin1(dump) + "/overlay.png");
        window.grab().save(QString::fromLatin1(dump) + "/chart_library.png");
    }
    // Probe the west edge of the cell's rectangle half-way up.
    QPointF west;
    // Each latitude is halved before the two are added, which keeps the sum inside the integer
    // range at the cost of at most a unit of rounding.
    ASSERT_TRUE(view.GeoToScreen({cell.bounds.min.lon, cell.bounds.min.lat / 2 + cell.bounds.max.lat / 2}, west));
    int hits = 0;
    // Five pixels across the line, two on either side of the rounded position, allow for rounding
    // in the drawing; one in the outline colour is enough.
    for (int dx = -2; dx <= 2; ++dx)
        if (scene.pixelColor(static_cast<int>(std::lround(west.x())) + dx, static_cast<int>(std::lround(west.y()))) ==
            outline)
            ++hits;
    EXPECT_GT(hits, 0);
    // The label: the same picture without names differs just inside the
    // rectangle's top left corner.
    QPointF nw;
    ASSERT_TRUE(view.GeoToScreen({cell.bounds.min.lon, cell.bounds.max.lat}, nw));
    // The view hands out the overlay as its interface, and the switch for names is called on the
    // concrete class.
    auto* catalogueOverlay = dynamic_cast<CXChartCatalogue*>(overlay.get());
    ASSERT_TRUE(catalogueOverlay);
    // Drawn with the same drawer, view and projection as scene. Since names are the one thing
    // turned off, a pixel that differs belongs to a label.
    QImage plain(scene.size(), scene.format());
    ASSERT_EQ(drawer.draw(view.sceneView(), plain, view.engineDisplayParameters()), S_OK);
    catalogueOverlay->SetDrawNames(0);
    {
        QPainter painter(&plain);
        chart::DrawCatalogueOverlay(view, painter, projection, viewport, plain.rect());
    }
    catalogueOverlay->SetDrawNames(1);
    int differing = 0;
    // Looks at an area of up to 250 by 40 pixels to the right of and below the corner, cut off at
    // the borders of the image. More than 50 differing pixels are asked for, so a few stray ones
    // don't pass for a text.
    for (int y = static_cast<int>(nw.y()); y < static_cast<int>(nw.y()) + 40 && y < scene.height(); ++y)
        for (int x = static_cast<int>(nw.x()); x < static_cast<int>(nw.x()) + 250 && x < scene.width(); ++x)
            if (x >= 0 && y >= 0 && scene.pixel(x, y) != plain.pixel(x, y)) ++differing;
    EXPECT_GT(differing, 50);

    // A manual update on the cell, then the removal: neither stays.
    ManualUpdatePtr mu;
    ASSERT_EQ(attachManualUpdates(library, "(S57 NOAA)", mu), S_OK);
    const ObjectId dataset = ObjectId::forDataset("US5WA22M");
    GeoDataSetPtr cellSet;
    ASSERT_EQ(added->dataset(dataset, cellSet), S_OK);
    GeoObjectPtr buoy;
    auto objects = cellSet->objects();
    // Class 17 is BOYLAT, the lateral buoy, as in the list of Int1Host. The loop stops after the
    // first one with point geometry; the assertion below catches a cell without any.
    for (GeoObjectPtr o; objects->next(o) == S_OK && !buoy;)
        if (o->classCode() == 17 && o->geometryKind() == GeometryKind::Point) buoy = o;
    ASSERT_TRUE(buoy);
    ObjectId updated;
    // Passes the buoy's own attributes back and no geometry. The values don't matter here: the aim
    // is an update recorded against the dataset, which the removal then has to take along.
    ASSERT_EQ(mu->applyObject(&dataset, buoy->id(), UpdateKind::ModifyAttributes, buoy->classCode(), buoy->attributes(),
                              GeometryKind::None, nullptr, updated),
              S_OK);
    ASSERT_EQ(mu->commit(&dataset), S_OK);
    std::vector<ObjectId> updatedSets;
    ASSERT_EQ(mu->updatedDatasets(updatedSets), S_OK);
    // Makes sure that the update is stored and belongs to this dataset alone. Without it, the
    // empty list after the removal would prove nothing.
    ASSERT_EQ(updatedSets, std::vector<ObjectId>{dataset});
    // Lets go of the test's handle before the removal; the check afterwards attaches the updates
    // anew.
    mu.reset();
    window.VirtualTreeDatasets->setCurrentItem(findDataset(*window.VirtualTreeDatasets, "US5WA22M"));
    // Drops earlier texts so that the count of two covers this removal: the question, which the
    // hook answers with Yes, and the report of success.
    messages.clear();
    window.BtnCCRemoveDataset->click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0],
              "WARNING: This will remove the dataset US5WA22M and all associated updates! Do you want to do this?");
    EXPECT_EQ(messages[1], "The dataset US5WA22M was successfully removed.");
    EXPECT_EQ(datasetsOf(library, "(S57 NOAA)"), std::vector<std::string>{demochart::kCellName});
    EXPECT_FALSE(fs::exists(setFolder + "US5WA22M.C00"));
    ASSERT_EQ(attachManualUpdates(library, "(S57 NOAA)", mu), S_OK);
    // Still holds the dataset from the check before the removal, so it is emptied before the list
    // is asked for again.
    updatedSets.clear();
    mu->updatedDatasets(updatedSets);
    EXPECT_TRUE(updatedSets.empty());
    mu.reset();
    // The tree is searched only after the back end has come to rest, or the node might still be
    // there from the earlier fill.
    ASSERT_TRUE(window.backEnd()->waitIdle(30000));
    EXPECT_FALSE(findDataset(*window.VirtualTreeDatasets, "US5WA22M"));

    // A bad exchange set: an entry outside its folder and an update without
    // the one before it.  Reported; the chart set keeps what it had.
    const fs::path bad = top / "bad";
    copyInto(noaaCellFolder() + "/US5WA22M.000", bad / "ENC_ROOT" / "US5WA22M" / "US5WA22M.000");
    copyInto(noaaCellFolder() + "/US5WA22M.002", bad / "ENC_ROOT" / "US5WA22M" / "US5WA22M.002");
    // A copy of a real cell under another name, so that the catalogue entry leads to a file that
    // exists and its place outside ENC_ROOT is what is wrong with it.
    copyInto(noaaCellFolder() + "/US5WA22M.000", bad / "OUTSIDE" / "US5XX99M.000");
    writeCatalogue(bad / "ENC_ROOT" / "CATALOG.031",
                   {"US5WA22M\\US5WA22M.000", "US5WA22M\\US5WA22M.002", "..\\OUTSIDE\\US5XX99M.000"});
    window.BtnCCImportS57->click();
    // With an S-57 set selected, the import page takes that set as its target, and the label says
    // "the Database" instead of "the NEW Database".
    EXPECT_EQ(window.importer()->targetName, "(S57 NOAA)");
    EXPECT_EQ(window.LabelCCS57ToDatabase->text(), QStringLiteral("... to the Database (S57 NOAA)"));
    window.SetImportFolder(QString::fromStdString(bad.string()));
    ASSERT_TRUE(window.BtnCCS57Execute->isEnabled());
    window.BtnCCS57Execute->click();
    ASSERT_TRUE(window.importer()->waitIdle(240000));
    const std::string badMemo = window.MemoCCS57Progress->toPlainText().toStdString();
    EXPECT_NE(badMemo.find("Import cancelled due to critical errors in the S57 data."), std::string::npos) << badMemo;
    // The list was empty after the first import, so what it holds now comes from this one.
    EXPECT_FALSE(reports.empty());
    // The base cell US5WA22M.000 went in without trouble earlier, yet it is absent here too:
    // critical errors keep the whole exchange set out, not just the entries at fault.
    EXPECT_EQ(datasetsOf(library, "(S57 NOAA)"), std::vector<std::string>{demochart::kCellName});
    // The import log keeps the earlier import's lines.
    const std::string appended = readFile((top / "S57Import.log").string());
    EXPECT_NE(appended.find("Completed successful import"), std::string::npos);
    EXPECT_NE(appended.find("Import aborted, error message: Import cancelled"), std::string::npos);
    // The log views of the progress memo.
    window.ShowImportLog();
    EXPECT_EQ(window.LblCCS57Progress->text(), QStringLiteral("S57 Import Log"));
    EXPECT_NE(window.MemoCCS57Progress->toPlainText().indexOf(QStringLiteral("Import aborted")), -1);
    window.ShowVerifierLog();
    EXPECT_EQ(window.LblCCS57Progress->text(), QStringLiteral("S57 Verifier Log"));
    EXPECT_NE(window.MemoCCS57Progress->toPlainText().indexOf(QStringLiteral("US5WA22M")), -1);
    window.ShowCompilerLog();
    EXPECT_EQ(window.LblCCS57Progress->text(), QStringLiteral("CM93v3 Compiler Log"));
    EXPECT_FALSE(window.MemoCCS57Progress->toPlainText().isEmpty());
    if (const char* dump = std::getenv("CHART_LIBRARY_DUMP"))
        window.grab().save(QString::fromLatin1(dump) + "/chart_library_s57.png");

    // The INT-1 dictionary of the chart manager: the object classes of gdal-data.
    ManagerInt1Host int1Host(
        &manager, [] { return 900; }, [] { return 1100; });
    // Here the acronyms come from the real chart manager, while the two lambdas supply the sizes
    // used to place the window.
    Int1Dictionary dictionary(int1Host);
    dictionary.show();
    bool boylat = false;
    for (int row = 0; row < dictionary.grid().rowCount(); ++row)
        if (dictionary.grid().item(row, 0) && dictionary.grid().item(row, 0)->text() == QStringLiteral("BOYLAT"))
            boylat = dictionary.grid().item(row, 1)->text().contains(QStringLiteral("lateral"), Qt::CaseInsensitive);
    EXPECT_GT(dictionary.grid().rowCount(), 100);
    EXPECT_TRUE(boylat);

    // Stop at once: cancelled by the user, and the new chart set is not left behind.
    newName = QStringLiteral("stopped");
    // The hook reads newName when the dialog opens, so this click yields the name just assigned.
    window.BtnCCS57NewDatabase->click();
    ASSERT_EQ(window.importer()->targetName, "(S57 STOPPED)");
    window.SetImportFolder(QString::fromStdString(set.string()));
    window.BtnCCS57Execute->click();
    ASSERT_EQ(window.BtnCCS57Execute->text(), QStringLiteral("Stop"));
    // The same button, now reading Stop, asks the worker to end. The memo and the library are
    // looked at after waitIdle, when the worker has finished and cleaned up.
    window.BtnCCS57Execute->click();
    ASSERT_TRUE(window.importer()->waitIdle(240000));
    EXPECT_NE(window.MemoCCS57Progress->toPlainText().toStdString().find("The operation was cancelled by the user."),
              std::string::npos)
        << window.MemoCCS57Progress->toPlainText().toStdString();
    EXPECT_FALSE(library.exists("(S57 STOPPED)"));
    window.close();
}

// Follows the OK button as the text changes, in both directions: an empty field and a text with
// path characters switch it off again after a valid name had switched it on. The chart set's name
// leads to its folder through chartSetFolder, so "../etc" must not pass.
TEST(ChartLibraryWindow, NewNameDialogOffersOkOnlyForAValidName)
{
    ensureLibraryApp();
    ChartLibraryNewName dialog;
    dialog.show();
    EXPECT_FALSE(dialog.okButton->isEnabled());
    dialog.edit->setText(QStringLiteral("Harbour 1"));
    EXPECT_TRUE(dialog.okButton->isEnabled());
    dialog.edit->clear();
    EXPECT_FALSE(dialog.okButton->isEnabled());
    dialog.edit->setText(QStringLiteral("../etc"));
    EXPECT_FALSE(dialog.okButton->isEnabled());
}

TEST(Int1Dictionary, ListsTheAcronymsOnceUnderTheHeadings)
{
    ensureLibraryApp();
    Int1Host host;
    Int1Dictionary dic(host);
    dic.show();
    dic.hide();
    dic.show();  // twice: listed once
    auto& grid = dic.grid();
    // One row for each of the host's three acronyms; had the second show added to the first, there
    // would be six.
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), QStringLiteral("INT-1"));
    EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), QStringLiteral("Describtion"));
    EXPECT_EQ(grid.item(2, 0)->text(), QStringLiteral("LIGHTS"));
    EXPECT_EQ(grid.item(0, 1)->text(), QStringLiteral("Buoy, lateral"));
    // Placed from the host's sizes: 1100 - 319 = 781 across and 900 - 486 = 414 down.
    EXPECT_EQ(dic.pos(), QPoint(1100 - 319, 900 - 486));
    if (const char* dump = std::getenv("CHART_LIBRARY_DUMP")) dic.grab().save(QString::fromLatin1(dump) + "/int1.png");
    // The next show asks the host again and fails. The grid must then be empty instead of keeping
    // the three rows from before.
    host.ok = false;
    dic.hide();
    dic.show();
    EXPECT_EQ(grid.rowCount(), 0);
}
