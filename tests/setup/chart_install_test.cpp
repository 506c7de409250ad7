// The chart installation page over the chart database manager: a folder
// mapped as drive E: with an exchange set is found by the root search,
// installed as the default, then updated from a newer edition; the
// manager's selection rules with a scripted chart-set service; colour
// calibration archives, including ones that try to leave the colour folder.
#include "setup/chart_database_manager.h"
#include "tests/common/reference_exchange_set.h"
#include "setup/chart_install_page.h"
#include "setup/colour_archive.h"
#include "support/setup_test_support.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/store.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTemporaryDir>

#include <zip.h>

#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace setup;
using namespace setuptest;

namespace {

// An exchange set of the real cell with the given files in `folder`.
void writeExchangeSet(const fs::path& folder, const std::vector<std::string>& extensions)
{
    voldra_test::writeReferenceExchangeSet(folder / "ENC_ROOT", std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M",
                                           extensions);
}

struct Boxes {
    std::vector<std::pair<QString, QString>> messages;
    std::vector<QString> questions;
    bool answer = true;
    QString file;
    ChartInstallHooks hooks()
    {
        ChartInstallHooks h;
        h.message = [this](const QString& t, const QString& x) { messages.emplace_back(t, x); };
        h.question = [this](const QString&, const QString& x) {
            questions.push_back(x);
            return answer;
        };
        h.openColourFile = [this] { return file; };
        h.startProgram = [](const QString&, const QStringList&, const QString&) { return false; };
        return h;
    }
};

class ChartInstallPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        root_ = fs::path(dir_.path().toStdString()) / "prog";
        medium_ = fs::path(dir_.path().toStdString()) / "cd";
        fs::create_directories(root_);
        fs::create_directories(medium_);
        std::ofstream(root_ / "drives.ini")
            << "[Drives]\nC=" << (root_ / "c").string() << "\nE=" << medium_.string() << "\n";
        fs::create_directories(root_ / "c");
        folder_ = platform::ProgramFolder(QString::fromStdString(root_.string()));
        registry_ = std::make_unique<platform::RegistryStore>(platform::RegistryStore::defaultFolder(folder_));
        if (withEngine_) chartengine::installEngineKeys(*registry_, "");
        manager_ = SetupManager::create(folder_, *registry_);
        page_ = std::make_unique<ChartInstallPage>(*manager_, folder_, boxes_.hooks());
        page_->resize(860, 560);
        page_->show();
    }
    std::vector<QString> listed() const
    {
        std::vector<QString> out;
        for (int i = 0; i < page_->installedList()->count(); ++i)
            out.push_back(page_->installedList()->item(i)->text());
        return out;
    }
    QString lastMessage() const { return boxes_.messages.empty() ? QString() : boxes_.messages.back().second; }

    bool withEngine_ = true;
    QTemporaryDir dir_;
    fs::path root_, medium_;
    platform::ProgramFolder folder_;
    std::unique_ptr<platform::RegistryStore> registry_;
    std::unique_ptr<SetupManager> manager_;
    Boxes boxes_;
    std::unique_ptr<ChartInstallPage> page_;
};

TEST_F(ChartInstallPageTest, DriveEInstalledAsDefaultThenUpdatedFromANewerEdition)
{
    EXPECT_TRUE(page_->copyButton()->isEnabled());
    EXPECT_FALSE(child<QLabel>(page_.get(), "imgMapsInstalled")->isVisible());
    writeExchangeSet(medium_ / "NOAA_ENC", {".000"});
    page_->btnInstallMapsClick();
    ASSERT_EQ(page_->pagesDB()->currentWidget(), page_->tabDBDB());
    EXPECT_EQ(child<QLabel>(page_.get(), "InstalledMaps")->text(), "No chart databases installed.");
    EXPECT_EQ(page_->driveSelect()->currentIndex(), 1);

    // The root holds no exchange set: its entries are searched.
    page_->DriveSelectChange(page_->driveIndex('E'));
    EXPECT_EQ(manager_->state(), kNotInstalled);
    EXPECT_EQ(manager_->mediumPath(), "E:\\NOAA_ENC");
    EXPECT_TRUE(page_->option(0)->isVisible());
    EXPECT_TRUE(page_->option(0)->isChecked());
    EXPECT_FALSE(page_->option(1)->isVisible());
    EXPECT_EQ(page_->foundHeader()->text(), "Found: NOAA_ENC(20190319)");
    EXPECT_EQ(page_->foundText()->text(), "This Database has not been installed yet.");
    grab(page_.get(), "chart_install_found");

    page_->btnDBExecuteClick();
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_EQ(boxes_.messages[0].first, "Completed");
    EXPECT_EQ(lastMessage(), "The chart database has been successfully installed.");
    EXPECT_FALSE(page_->waitWindow()->isVisible());
    EXPECT_EQ(listed(), std::vector<QString>{"NOAA_ENC (20190319,Default)"});
    EXPECT_EQ(manager_->state(), kNothingSelected);

    // The same medium again: installed already, the default, so only Remove.
    page_->DriveSelectChange(page_->driveIndex('E'));
    EXPECT_EQ(manager_->state(), kSameEdition);
    EXPECT_TRUE(page_->option(2)->isVisible());
    EXPECT_FALSE(page_->option(3)->isVisible());

    // A newer edition on the medium: update offered and done.
    fs::remove_all(medium_ / "NOAA_ENC");
    writeExchangeSet(medium_ / "NOAA_ENC", {".000", ".001", ".002"});
    page_->DriveSelectChange(page_->driveIndex('E'));
    EXPECT_EQ(manager_->state(), kNewerEdition);
    EXPECT_EQ(page_->foundText()->text(), "This Database is a newer edition of an installed DB.");
    EXPECT_TRUE(page_->option(1)->isChecked());
    EXPECT_TRUE(page_->option(2)->isVisible());
    EXPECT_FALSE(page_->option(3)->isVisible()) << "it is the default already";
    grab(page_.get(), "chart_install_update");
    boxes_.answer = false;
    page_->btnDBExecuteClick();
    EXPECT_EQ(boxes_.messages.size(), 1u) << "No leaves the chart set as it was";
    EXPECT_EQ(listed(), std::vector<QString>{"NOAA_ENC (20190319,Default)"});
    boxes_.answer = true;
    page_->btnDBExecuteClick();
    EXPECT_EQ(lastMessage(), "The chart database has been successfully updated.");
    EXPECT_EQ(listed(), std::vector<QString>{"NOAA_ENC (20200109,Default)"});

    // Back on the main page the tick shows.
    page_->btnReturnClick();
    EXPECT_TRUE(child<QLabel>(page_.get(), "imgMapsInstalled")->isVisible());

    // Chosen from the list and removed: no chart set and no default left.
    page_->btnInstallMapsClick();
    page_->btnDBOverrideClick();
    page_->installedList()->setCurrentRow(0);
    page_->ListInstalledDBsClick();
    EXPECT_EQ(page_->foundHeader()->text(), "Selected: NOAA_ENC(20200109)");
    EXPECT_TRUE(page_->option(2)->isChecked());
    page_->btnDBExecuteClick();
    EXPECT_EQ(lastMessage(), "The chart database has been successfully removed.");
    EXPECT_TRUE(manager_->databases().empty());
    EXPECT_EQ(registry_->readString(platform::RegistryStore::Root::LocalMachine, chartengine::kEnumKey, ""), "");

    // A drive with nothing on it.
    page_->btnReturnClick();
    page_->btnInstallMapsClick();
    page_->DriveSelectChange(page_->driveIndex('C'));
    EXPECT_EQ(manager_->state(), kNoDatabaseFound);
    EXPECT_EQ(page_->foundHeader()->text(), "No Chart Database Found");
    EXPECT_FALSE(page_->overrideButton()->isVisible()) << "nothing installed to choose from";
}

// A fresh program folder: no chart engine yet.
class FreshProgramFolderTest : public ChartInstallPageTest {
protected:
    void SetUp() override
    {
        withEngine_ = false;
        ChartInstallPageTest::SetUp();
    }
};

// The first chart set installed on a fresh program folder installs the
// chart engine first; the chart set is then listed as the default the main
// program opens.
TEST_F(FreshProgramFolderTest, TheFirstInstallInstallsTheChartEngineFirst)
{
    using Root = platform::RegistryStore::Root;
    EXPECT_FALSE(registry_->readString(Root::LocalMachine, chartengine::kEnumKey, "KeyPath"));
    EXPECT_EQ(child<QLabel>(page_.get(), "statusText")->text(),
              "The chart engine is not installed; it is installed with the first chart database.");
    ASSERT_TRUE(page_->copyButton()->isEnabled());
    writeExchangeSet(medium_ / "NOAA_ENC", {".000"});
    page_->btnInstallMapsClick();
    page_->DriveSelectChange(page_->driveIndex('E'));
    ASSERT_EQ(manager_->state(), kNotInstalled);
    page_->btnDBExecuteClick();
    EXPECT_EQ(lastMessage(), "The chart database has been successfully installed.");
    EXPECT_EQ(listed(), std::vector<QString>{"NOAA_ENC (20190319,Default)"});
    EXPECT_EQ(registry_->readString(Root::LocalMachine, chartengine::kEnumKey, "KeyPath"), ".\\Engine\\");
    const chartengine::ChartLibrary library = chartengine::libraryFromRegistry(*registry_, folder_);
    EXPECT_EQ(library.defaultChartSet, "NOAA_ENC");
    EXPECT_TRUE(library.exists("NOAA_ENC"));
    page_->btnReturnClick();
    EXPECT_EQ(child<QLabel>(page_.get(), "statusText")->text(),
              "Chart engine installed; 1 chart database(s) installed.");
}

// "Start C-Map GeoDatabase Administrator" with the engine's administrator
// installed beside the program: its list of the chart databases shows in a
// window of the setup program.
TEST_F(ChartInstallPageTest, TheAdministratorsListOfChartDatabasesShowsInAWindow)
{
    writeExchangeSet(medium_ / "NOAA_ENC", {".000"});
    page_->btnInstallMapsClick();
    page_->DriveSelectChange(page_->driveIndex('E'));
    page_->btnDBExecuteClick();
    ASSERT_EQ(lastMessage(), "The chart database has been successfully installed.");

    ChartInstallHooks hooks = boxes_.hooks();
    hooks.installationFolder = QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/bin");
    ASSERT_TRUE(QFileInfo(hooks.installationFolder + QStringLiteral("/chartadmin")).isExecutable())
        << "build the chart engine's administrator first";
    ChartInstallPage page(*manager_, folder_, hooks);
    page.show();
    boxes_.messages.clear();
    boxes_.questions.clear();
    page.btnStartGeoDBAdminClick();
    ASSERT_EQ(boxes_.questions.size(), 1u);
    EXPECT_TRUE(boxes_.messages.empty()) << boxes_.messages.front().second.toStdString();
    QDialog* window = page.administratorWindow();
    ASSERT_TRUE(window && window->isVisible()) << "no administrator window";
    auto* list = window->findChild<QListWidget*>(QStringLiteral("AdminChartSets"));
    ASSERT_TRUE(list);
    std::vector<QString> shown;
    for (int i = 0; i < list->count(); ++i) shown.push_back(list->item(i)->text());
    EXPECT_EQ(shown, std::vector<QString>{"NOAA_ENC"});
    EXPECT_EQ(child<QLabel>(window, "AdminHeader")->text(), "Installed chart databases:");
    grab(window, "chart_install_administrator");
}

// The update's warning says what happens to the installed chart set: a
// medium with a new edition (the base cell with its updates) replaces it; a
// medium with update files alone adds them and replaces nothing.
TEST_F(ChartInstallPageTest, TheUpdateWarningSaysWhetherTheInstalledDatabaseIsReplaced)
{
    struct Case {
        std::vector<std::string> files;
        const char* warning;
    };
    for (const Case& c :
         {Case{{".000", ".001", ".002"}, "The installed chart database will be replaced by the new edition. Continue?"},
          Case{{".001", ".002"},
               "The updates on this medium will be added to the installed chart database; the database will not be "
               "replaced by a new edition. Continue?"}}) {
        SCOPED_TRACE(c.files.size());
        fs::remove_all(medium_ / "NOAA_ENC");
        for (const auto& set : manager_->databases()) {
            manager_->SelectInstalled(set.name);
            ASSERT_EQ(manager_->Remove(), 0);
        }
        writeExchangeSet(medium_ / "NOAA_ENC", {".000"});
        page_->btnInstallMapsClick();
        page_->DriveSelectChange(page_->driveIndex('E'));
        page_->btnDBExecuteClick();
        ASSERT_EQ(lastMessage(), "The chart database has been successfully installed.");

        fs::remove_all(medium_ / "NOAA_ENC");
        writeExchangeSet(medium_ / "NOAA_ENC", c.files);
        page_->DriveSelectChange(page_->driveIndex('E'));
        ASSERT_EQ(manager_->state(), kNewerEdition);
        ASSERT_TRUE(page_->option(1)->isChecked());
        boxes_.questions.clear();
        page_->btnDBExecuteClick();
        ASSERT_EQ(boxes_.questions.size(), 1u);
        EXPECT_EQ(boxes_.questions[0], QString::fromLatin1(c.warning));
        EXPECT_EQ(lastMessage(), "The chart database has been successfully updated.");
        EXPECT_EQ(listed(), std::vector<QString>{"NOAA_ENC (20200109,Default)"});
        page_->btnReturnClick();
    }
}

// An update medium is known by what it holds, not by its folder's name: the
// updates of an installed chart set's cells in a folder named otherwise are
// offered and applied as that set's update.
TEST_F(ChartInstallPageTest, AnUpdateMediumInAFolderOfAnotherNameUpdatesTheSetThatHoldsItsCells)
{
    writeExchangeSet(medium_ / "NOAA_ENC", {".000"});
    page_->btnInstallMapsClick();
    page_->DriveSelectChange(page_->driveIndex('E'));
    page_->btnDBExecuteClick();
    ASSERT_EQ(lastMessage(), "The chart database has been successfully installed.");
    page_->btnReturnClick();

    fs::remove_all(medium_ / "NOAA_ENC");
    writeExchangeSet(medium_ / "UPDATE_2021", {".001", ".002"});
    page_->btnInstallMapsClick();
    page_->DriveSelectChange(page_->driveIndex('E'));
    EXPECT_EQ(manager_->selectedName(), "NOAA_ENC");
    ASSERT_EQ(manager_->state(), kNewerEdition) << "the update medium is not taken for the installed set's update";
    ASSERT_TRUE(page_->option(1)->isChecked());
    page_->btnDBExecuteClick();
    EXPECT_EQ(lastMessage(), "The chart database has been successfully updated.");
    EXPECT_EQ(listed(), std::vector<QString>{"NOAA_ENC (20200109,Default)"});
}

// An exchange set of many cells (copies of the real cell with its updates)
// installed from the page: the wait window's bar moves on with each cell
// written, and the chart set holds the cells in the catalogue's order (they
// are read on several threads, written one after another).
TEST_F(ChartInstallPageTest, AnExchangeSetOfManyCellsGoesInCellByCellInTheCataloguesOrder)
{
    const std::vector<std::string> names = {"US5WA004", "US5WA000", "US5WA003", "US5WA001", "US5WA002"};
    voldra_test::writeCopiedExchangeSet(medium_ / "NOAA_SET" / "ENC_ROOT",
                                        std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M", names,
                                        {".000", ".001", ".002"});
    std::vector<int> bar;
    QObject::connect(page_->waitWindow()->bar(), &QProgressBar::valueChanged, [&](int v) {
        if (v > 0) bar.push_back(v);
    });
    page_->btnInstallMapsClick();
    page_->DriveSelectChange(page_->driveIndex('E'));
    ASSERT_EQ(manager_->state(), kNotInstalled);
    ASSERT_TRUE(page_->option(0)->isChecked());
    page_->btnDBExecuteClick();
    EXPECT_EQ(lastMessage(), "The chart database has been successfully installed.");
    EXPECT_EQ(bar, (std::vector<int>{20, 40, 60, 80, 100}));

    chartengine::ChartLibrary lib = chartengine::libraryFromRegistry(*registry_, folder_);
    chartengine::store::Connection c(lib.chartSetFile("NOAA_SET"), chartengine::store::Connection::Mode::ReadOnly);
    auto st = c.prepare("SELECT name, update_number FROM datasets ORDER BY dsid");
    std::vector<std::string> stored;
    while (st.step()) {
        stored.push_back(st.text(0));
        EXPECT_EQ(st.text(1), "2") << st.text(0);
    }
    EXPECT_EQ(stored, names);
}

// A scripted chart-set service.
class FakeAdmin final : public chartengine::IChartSetAdmin {
public:
    struct Set {
        std::string name;
        std::int32_t edition;
        bool nameFails = false;
    };
    std::vector<Set> sets;
    int defaultSet = -1;
    chartengine::ChartSetResult next = chartengine::kChartSetOk;
    std::vector<std::string> calls;

    bool engineInstalled() const override { return true; }
    int count() const override { return static_cast<int>(sets.size()); }
    bool name(int i, std::string& out) const override
    {
        if (sets[std::size_t(i)].nameFails) return false;
        out = sets[std::size_t(i)].name;
        return true;
    }
    bool edition(int i, std::int32_t& out) const override
    {
        out = sets[std::size_t(i)].edition;
        return true;
    }
    int defaultIndex() const override { return defaultSet; }
    bool identify(const std::string&, std::string&, std::int32_t&) const override { return false; }
    chartengine::ChartSetResult install(const std::string& p) override { return record("install " + p); }
    chartengine::ChartSetResult update(const std::string& n, const std::string&) override
    {
        return record("update " + n);
    }
    chartengine::ChartSetResult remove(const std::string& n) override { return record("remove " + n); }
    chartengine::ChartSetResult setDefault(const std::string& n) override { return record("default " + n); }
    void setProgress(std::function<void(int)>) override {}

private:
    chartengine::ChartSetResult record(const std::string& call)
    {
        calls.push_back(call);
        return next;
    }
};

TEST(SetupManager, SkipsUnreadableEntriesAndWorksByName)
{
    ensureApp();
    QTemporaryDir dir;
    platform::ProgramFolder folder(dir.path());
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    chartengine::installEngineKeys(registry, "");
    auto admin = std::make_shared<FakeAdmin>();
    admin->sets = {{"A", 1}, {"BROKEN", 2, true}, {"World", 3}};
    admin->defaultSet = 2;
    SetupManager manager(folder, registry, admin);
    ASSERT_EQ(manager.databases().size(), 2u);
    EXPECT_EQ(manager.databases()[1].name, "World");
    EXPECT_TRUE(manager.databases()[1].isDefault);
    EXPECT_EQ(manager.defaultIndex(), 1);

    // No selection: nothing reaches the service.
    EXPECT_EQ(manager.Remove(), 1);
    EXPECT_EQ(manager.SetDefault(), 1);
    EXPECT_EQ(manager.Update(), 1);
    EXPECT_TRUE(admin->calls.empty());

    manager.SelectInstalled("A");
    EXPECT_EQ(manager.state(), kSameEdition);
    admin->next = chartengine::kChartSetDiskFull;
    EXPECT_EQ(manager.Remove(), 1) << "remove knows no disk-full code";
    admin->next = chartengine::kChartSetFileSystemError;
    EXPECT_EQ(manager.SetDefault(), 1);
    EXPECT_EQ(manager.Remove(), 6);
    EXPECT_EQ(admin->calls, (std::vector<std::string>{"remove A", "default A", "remove A"}));

    // The list changed under the selection: the name no longer matches its index.
    admin->sets.erase(admin->sets.begin());
    admin->defaultSet = 1;
    admin->next = chartengine::kChartSetOk;
    manager.EnumerateDatabases();
    EXPECT_EQ(manager.Remove(), 1);
    EXPECT_EQ(admin->calls.size(), 3u);

    // Protected default in choosing mode offers nothing.
    Boxes boxes;
    ChartInstallPage page(manager, folder, boxes.hooks());
    page.show();
    page.btnInstallMapsClick();
    page.btnDBOverrideClick();
    page.installedList()->setCurrentRow(0);
    ASSERT_EQ(page.installedList()->currentItem()->text(), "World (3,Default)");
    page.ListInstalledDBsClick();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(page.option(i)->isVisible()) << i;
    EXPECT_TRUE(page.optionLabel(3)->text().startsWith("This database is protected."));
    grab(&page, "chart_install_protected");

    // The administrator that cannot be started.
    page.btnStartGeoDBAdminClick();
    EXPECT_EQ(boxes.messages.back().second, "Could not start C-Map GeoDatabase Administrator.");
}

// A zip archive of (name, contents) entries.
void writeZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

std::map<QString, QByteArray> contents(const QString& folder)
{
    std::map<QString, QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QDir(folder).filePath(name));
        f.open(QIODevice::ReadOnly);
        out[name] = f.readAll();
    }
    return out;
}

TEST(ColourArchive, InstallsWholeArchivesAndRefusesEntriesLeavingTheFolder)
{
    QTemporaryDir dir;
    const QString color = dir.filePath("Color");
    ASSERT_TRUE(writeWholeColourSet(color));
    const auto set = wholeColourSet();
    const std::string newDay = set.at("DAY.MON") + "[note]\nname=new monitor\n";
    const QString good = dir.filePath("good.czp");
    writeZip(good,
             {{"DAY.MON", newDay}, {"S52-DAY.COL", set.at("S52-DAY.COL")}, {"Monitor.cfg", "[Monitor]\nType=Eizo\n"}});
    ASSERT_TRUE(UnzipColorCalibration(good, color));
    auto now = contents(color);
    EXPECT_EQ(now["DAY.MON"].toStdString(), newDay);
    EXPECT_EQ(now["Monitor.cfg"], "[Monitor]\nType=Eizo\n");
    EXPECT_TRUE(now.count("newcolor.zip")) << "the archive's copy stays";
    EXPECT_FALSE(now.count(".newcolor.unpack"));

    const std::vector<std::string> bad = {"../x", "sub/../../x", "/etc/x", "C:/x", "..\\x"};
    for (const auto& name : bad) {
        const QString archive = dir.filePath("bad.czp");
        writeZip(archive, {{"DAY.MON", "hostile"}, {name, "escaped"}});
        const auto before = contents(color);
        QString error;
        EXPECT_FALSE(UnzipColorCalibration(archive, color, &error)) << name;
        EXPECT_FALSE(error.isEmpty());
        auto after = contents(color);
        after.erase("newcolor.zip");
        auto expected = before;
        expected.erase("newcolor.zip");
        EXPECT_EQ(after, expected) << name << ": the colour folder is unchanged";
        EXPECT_FALSE(QFile::exists(dir.filePath("x")));
    }
    // Not an archive, a missing archive, a missing folder.
    {
        QFile f(dir.filePath("junk.czp"));
        f.open(QIODevice::WriteOnly);
        f.write("not a zip at all");
    }
    EXPECT_FALSE(UnzipColorCalibration(dir.filePath("junk.czp"), color));
    EXPECT_FALSE(UnzipColorCalibration(dir.filePath("none.czp"), color));
    EXPECT_FALSE(UnzipColorCalibration(good, dir.filePath("NoColor")));
    EXPECT_EQ(contents(color)["DAY.MON"].toStdString(), newDay);
}

// An archive whose last entry needs a folder where the colour folder has a
// file (six good files, then "DUSK.MON/inner.bin"), or where the archive
// itself brings one: refused before anything is written, the colour folder
// (and the archive's copy) exactly as it was.
TEST(ColourArchive, AnArchiveThatCannotBeInstalledWholeChangesNothing)
{
    QTemporaryDir dir;
    const QString color = dir.filePath("Color");
    QDir().mkpath(color);
    for (const char* name : {"DAY.MON", "DUSK.MON", "NIGHT.MON", "newcolor.zip"}) {
        QFile f(color + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("old ") + name);
    }
    const std::vector<std::pair<std::string, std::string>> good = {
        {"DAY.MON", "d"},      {"NIGHT.MON", "n"},     {"S52-DAY.COL", "1"},
        {"S52-DUSK.COL", "2"}, {"S52-NIGHT.COL", "3"}, {"Monitor.cfg", "[Monitor]\nType=Eizo\n"}};
    const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
        {{"DUSK.MON/inner.bin", "x"}},               // a file of the colour folder in the way
        {{"Extra.cfg", "e"}, {"Extra.cfg/x", "y"}},  // a file of the archive in the way
    };
    const auto before = contents(color);
    for (const auto& tail : archives) {
        auto entries = good;
        entries.insert(entries.end(), tail.begin(), tail.end());
        const QString archive = dir.filePath("bad.czp");
        writeZip(archive, entries);
        QString error;
        EXPECT_FALSE(UnzipColorCalibration(archive, color, &error)) << tail.back().first;
        EXPECT_TRUE(error.contains("folder")) << error.toStdString();
        EXPECT_EQ(contents(color), before) << tail.back().first;
    }
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({"Color", "bad.czp"})) << "nothing made beside the colour folder stays";
}

// A zip archive written byte by byte (stored entries), so that it may hold
// what libzip refuses to write: one name twice, or no entry at all.
void writeRawZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    QByteArray out, directory;
    auto u16 = [](QByteArray& b, std::uint16_t v) {
        b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
    };
    auto u32 = [&](QByteArray& b, std::uint32_t v) {
        u16(b, static_cast<std::uint16_t>(v & 0xFFFF));
        u16(b, static_cast<std::uint16_t>(v >> 16));
    };
    for (const auto& [name, data] : entries) {
        const std::uint32_t crc = core::Crc32Update(data.data(), data.size(), core::kCrc32StandardStart) ^ 0xFFFFFFFFu;
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto nameSize = static_cast<std::uint16_t>(name.size());
        u32(out, 0x04034b50);
        u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0x21);
        u32(out, crc), u32(out, size), u32(out, size);
        u16(out, nameSize), u16(out, 0);
        out.append(name.data(), nameSize).append(data.data(), static_cast<qsizetype>(size));
        u32(directory, 0x02014b50);
        u16(directory, 20), u16(directory, 20), u16(directory, 0), u16(directory, 0), u16(directory, 0),
            u16(directory, 0x21);
        u32(directory, crc), u32(directory, size), u32(directory, size);
        u16(directory, nameSize), u16(directory, 0), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        u32(directory, 0), u32(directory, offset);
        directory.append(name.data(), nameSize);
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out.append(directory);
    u32(out, 0x06054b50);
    u16(out, 0), u16(out, 0);
    u16(out, static_cast<std::uint16_t>(entries.size())), u16(out, static_cast<std::uint16_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(directory.size())), u32(out, directoryOffset);
    u16(out, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(out);
}

// An archive that names a file twice, or holds no file, is refused before
// the colour folder is touched: every colour file stays as it was and the
// installed archive copy is not replaced.
TEST(ColourArchive, RefusesRepeatedAndEmptyArchivesBeforeWritingAnything)
{
    QTemporaryDir dir;
    const QString color = dir.filePath("Color");
    ASSERT_TRUE(writeWholeColourSet(color));
    const std::string day = wholeColourSet().at("DAY.MON");
    const QString good = dir.filePath("good.czp");
    writeZip(good, {{"DAY.MON", day + "[note]\nname=monitor\n"}});
    ASSERT_TRUE(UnzipColorCalibration(good, color));
    const auto installed = contents(color);

    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"one name twice", {{"DAY.MON", "first"}, {"S52-DAY.COL", "new table"}, {"DAY.MON", "second"}}},
        {"one name twice in other letters", {{"DAY.MON", "first"}, {"day.mon", "second"}}},
        {"one name twice through a folder", {{"sub/a.col", "first"}, {"sub//a.col", "second"}}},
        {"no entry", {}},
        {"folders only", {{"sub/", ""}}},
    };
    for (const auto& c : cases) {
        const QString archive = dir.filePath("bad.czp");
        writeRawZip(archive, c.entries);
        QString error;
        EXPECT_FALSE(UnzipColorCalibration(archive, color, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(contents(color), installed) << c.what << ": the colour folder is as it was";
    }
    // The byte-written archive itself is sound: with distinct names it installs.
    writeRawZip(dir.filePath("raw.czp"), {{"DAY.MON", day + "[note]\nname=raw monitor\n"}});
    ASSERT_TRUE(UnzipColorCalibration(dir.filePath("raw.czp"), color));
    EXPECT_EQ(contents(color)["DAY.MON"].toStdString(), day + "[note]\nname=raw monitor\n");
}

TEST_F(ChartInstallPageTest, ColourArchiveFromThePageShowsTheNewMonitor)
{
    // A whole set in use, so far without its monitor's name.
    const QString color = QString::fromStdString((root_ / "Color").string());
    ASSERT_TRUE(writeWholeColourSet(color));
    ASSERT_TRUE(QFile::remove(color + "/Monitor.cfg"));
    const QString archive = dir_.filePath("cal.czp");
    writeZip(archive, {{"Monitor.cfg", "[Monitor]\nType=Bridge 24\n"}});
    page_->setMonitorTypeSource([this] {
        QFile f(QString::fromStdString((root_ / "Color" / "Monitor.cfg").string()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section("Type=", 1).trimmed()
                                           : QStringLiteral("no info");
    });
    EXPECT_EQ(page_->monitorText()->text(), "no info");
    boxes_.file = archive;
    boxes_.answer = false;
    page_->btnNewColorFilesClick();
    EXPECT_TRUE(boxes_.messages.empty());
    EXPECT_EQ(page_->monitorText()->text(), "no info");
    boxes_.answer = true;
    page_->btnNewColorFilesClick();
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_EQ(boxes_.messages[0].second, "The color calibration files have been updated.");
    EXPECT_EQ(page_->monitorText()->text(), "Bridge 24");
    grab(page_.get(), "chart_install_main");
}

// The navigator's way: "Install new Screen Calibration File", the archive
// chosen, "Yes".  An archive that cannot go in whole (six good files, then
// "DUSK.MON/inner.bin" where the colour folder has the file DUSK.MON) is
// refused with the page's message and leaves every colour file, and the
// monitor shown, as they were.
TEST_F(ChartInstallPageTest, AColourArchiveThatCannotGoInWholeLeavesTheColourFilesAsTheyWere)
{
    const QString color = QString::fromStdString((root_ / "Color").string());
    QDir().mkpath(color);
    for (const char* name : {"DAY.MON", "DUSK.MON", "NIGHT.MON", "Monitor.cfg"}) {
        QFile f(color + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("old ") + name);
    }
    page_->setMonitorTypeSource([color] {
        QFile f(color + "/Monitor.cfg");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("no info");
    });
    auto* install = page_->findChild<QPushButton*>(QStringLiteral("btnNewColorFiles"));
    ASSERT_TRUE(install && install->isVisible());
    const auto before = contents(color);
    const QString shownBefore = page_->monitorText()->text();
    const QString archive = dir_.filePath("cal.czp");
    writeZip(archive,
             {{"DAY.MON", "d"},
              {"NIGHT.MON", "n"},
              {"S52-DAY.COL", "1"},
              {"S52-DUSK.COL", "2"},
              {"S52-NIGHT.COL", "3"},
              {"Monitor.cfg", "[Monitor]\nType=Eizo\n"},
              {"DUSK.MON/inner.bin", "x"}});
    boxes_.file = archive;
    boxes_.answer = true;
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_TRUE(boxes_.messages[0].second.startsWith("Setup was unable to install the color calibration file"))
        << boxes_.messages[0].second.toStdString();
    EXPECT_EQ(contents(color), before) << "colour files were replaced by a refused archive";
    EXPECT_EQ(page_->monitorText()->text(), shownBefore);
}

// The navigator's way again, with archives that would leave the chart
// without its colours in a scheme: the day files alone where no set is
// installed, a whole set with one file cut short (a monitor description, a
// library table) or with a palette that does not read.  None of them reports
// "Completed": each is refused with the page's error message and the colour
// files stay as they were; a whole set then installs and is reported so.
TEST_F(ChartInstallPageTest, APartialColourArchiveIsNeverReportedCompleted)
{
    const QString color = QString::fromStdString((root_ / "Color").string());
    const auto set = wholeColourSet("Bridge 24");
    const auto cut = [&](const std::string& name) {
        auto files = set;
        files[name] = files[name].substr(0, files[name].size() / 2);
        return files;
    };
    auto withPalette = set;
    withPalette["S52-DAY.PAL"] = "Table: DAY\n\nNODTA;no data;0.28;0.31;\n";
    const struct {
        const char* what;
        bool installedBefore;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"the day files alone", false, {{"DAY.MON", set.at("DAY.MON")}, {"S52-DAY.COL", set.at("S52-DAY.COL")}}},
        {"a monitor description cut short", true, cut("NIGHT.MON")},
        {"a library table cut short", true, cut("S52-DUSK.COL")},
        {"a palette that does not read", true, withPalette},
    };
    auto* install = page_->findChild<QPushButton*>(QStringLiteral("btnNewColorFiles"));
    ASSERT_TRUE(install && install->isVisible());
    const QString archive = dir_.filePath("cal.czp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(color).removeRecursively();
        if (c.installedBefore) {
            ASSERT_TRUE(writeWholeColourSet(color, "old monitor"));
        } else {
            ASSERT_TRUE(QDir().mkpath(color));
        }
        writeZip(archive, std::vector<std::pair<std::string, std::string>>(c.files.begin(), c.files.end()));
        const auto before = contents(color);
        boxes_.messages.clear();
        boxes_.file = archive;
        boxes_.answer = true;
        QTest::mouseClick(install, Qt::LeftButton);
        ASSERT_EQ(boxes_.messages.size(), 1u);
        EXPECT_EQ(boxes_.messages[0].first, "Error Encountered");
        EXPECT_TRUE(boxes_.messages[0].second.startsWith("Setup was unable to install the color calibration file"))
            << boxes_.messages[0].second.toStdString();
        EXPECT_EQ(contents(color), before) << "colour files replaced by a refused archive";
    }
    // A whole set goes in where none was.
    QDir(color).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(color));
    writeZip(archive, std::vector<std::pair<std::string, std::string>>(set.begin(), set.end()));
    boxes_.messages.clear();
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_EQ(boxes_.messages.size(), 1u);
    EXPECT_EQ(boxes_.messages[0].first, "Completed");
    EXPECT_EQ(boxes_.messages[0].second, "The color calibration files have been updated.");
    EXPECT_EQ(contents(color)["NIGHT.MON"].toStdString(), set.at("NIGHT.MON"));
}

}  // namespace
