// The chart update panel on a chart set installed from the real cell:
// update files applied, the importer's questions answered Continue / Skip /
// Stop, the reload at hiding, the jump to an updated object, and the
// objects an update file touches read from its feature records.
#include "catalogue/forms/chart_update_panel.h"
#include "tests/common/reference_exchange_set.h"

#include "chartengine/engine_install.h"
#include "test_paths.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace catalogue;

namespace {

// ISO 8211 delimiters: 0x1F separates the units inside a field description and 0x1E closes a
// field. The records built by hand in the last test need both.
constexpr char UT = 0x1F;
constexpr char FT = 0x1E;

// Widgets need a QApplication before they are constructed. It keeps referring to argc and argv, so
// these are static, and a second call finds the existing instance and does nothing.
void ensureApp()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

using voldra_test::isoRecord;

// The extensions choose what goes on the medium: ".000" is the base cell, ".001" and up are its
// updates. Files land in an ENC_ROOT subfolder, while callers hand its parent to the service or
// the panel.
void writeExchangeSet(const fs::path& folder, const std::vector<std::string>& extensions)
{
    voldra_test::writeReferenceExchangeSet(folder / "ENC_ROOT", std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M",
                                           extensions);
}

// Gives each test a freshly installed chart set and a panel whose host callbacks only record what
// they were asked, so tests check the recorded lists instead of a real main window.
class ChartUpdatePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        root_ = fs::path(dir_.path().toStdString());
        folder_ = platform::ProgramFolder(dir_.path());
        registry_ = std::make_unique<platform::RegistryStore>(platform::RegistryStore::defaultFolder(folder_));
        chartengine::installEngineKeys(*registry_, "");
        service_ = std::make_shared<chartengine::ChartSetService>(*registry_, folder_);
        // Only the base cell is installed, so updates 1 and 2 are still outstanding when a test
        // starts. A failed ASSERT in SetUp keeps the test body from running.
        writeExchangeSet(root_ / "cd" / "NOAA_ENC", {".000"});
        ASSERT_EQ(service_->install((root_ / "cd" / "NOAA_ENC").string()), chartengine::kChartSetOk)
            << service_->lastError();

        ChartUpdateHost host;
        host.databaseNames = [] { return std::string("NOAA_ENC;OTHER"); };
        host.reloadDatabase = [this](const std::string& n) { reloaded_.push_back(n); };
        host.goToObject = [this](const std::string& g) { jumps_.push_back(g); };
        host.requestRepaint = [this] { ++repaints_; };
        host.message = [this](const QString& c, const QString& t, bool w) {
            messages_.push_back(c + "|" + t + (w ? "|warning" : ""));
        };
        // answer_ is read at the moment of each question, so a test can change it between calls.
        host.prompt = [this](const QString& text) {
            prompts_.push_back(text);
            return answer_;
        };
        panel_ = std::make_unique<ChartUpdatePanel>(service_, host);
    }

    // Members are destroyed in reverse order: the panel goes before the service and registry, and
    // the temporary folder is removed last.
    QTemporaryDir dir_;
    fs::path root_;
    platform::ProgramFolder folder_;
    std::unique_ptr<platform::RegistryStore> registry_;
    std::shared_ptr<chartengine::ChartSetService> service_;
    std::unique_ptr<ChartUpdatePanel> panel_;
    std::vector<std::string> reloaded_, jumps_;
    std::vector<QString> messages_, prompts_;
    int repaints_ = 0;
    // 1 is Continue, 2 is Skip and 3 is Stop.
    int answer_ = 1;
};

TEST_F(ChartUpdatePanelTest, AppliesUpdateFilesAndReloadsTheChartSetWhenHidden)
{
    panel_->show();
    ASSERT_EQ(panel_->databases()->count(), 2);
    panel_->DatabaseChanged("NOAA_ENC");
    writeExchangeSet(root_ / "upd" / "NOAA_UPD", {".001", ".002"});
    panel_->pathEdit()->setText(QString::fromStdString((root_ / "upd" / "NOAA_UPD").string()));
    panel_->ApplyUpdates();
    ASSERT_EQ(messages_.size(), 1u);
    // The count comes from the list, not from a fixed number, and the message below has to report
    // the same figure.
    const int changed = panel_->objects()->topLevelItemCount();
    ASSERT_GT(changed, 0) << "the update files modify objects";
    EXPECT_EQ(messages_[0], QString("CMap Update|NOAA_ENC updated; %1 object(s) changed.").arg(changed));
    EXPECT_TRUE(prompts_.empty());
    // A double click on an object moves the main chart there.
    QTreeWidgetItem* first = panel_->objects()->topLevelItem(0);
    EXPECT_EQ(first->text(0), "US5WA22M");
    EXPECT_EQ(first->text(1), "US5WA22M.001");
    // Emitting the signal directly needs no mouse position, and the jump is recorded by the time
    // emit returns.
    emit panel_->objects()->itemDoubleClicked(first, 0);
    ASSERT_EQ(jumps_.size(), 1u);
    EXPECT_EQ(QString::fromStdString(jumps_[0]), first->text(3));
    EXPECT_TRUE(panel_->viewMoved());
    std::int32_t edition = 0;
    ASSERT_TRUE(service_->installedEdition("NOAA_ENC", edition));
    EXPECT_EQ(edition, 20200109);
    // Saves a picture of the filled panel only when the variable is set; no check depends on it.
    if (const char* dir = std::getenv("SETUP_GRAB_DIR")) panel_->grab().save(QString(dir) + "/chart_update_panel.png");
    panel_->hide();
    EXPECT_EQ(reloaded_, std::vector<std::string>{"NOAA_ENC"});
    // The first hide used up the pending reload, so showing and hiding again without a new update
    // must not add a second one.
    panel_->show();
    panel_->hide();
    EXPECT_EQ(reloaded_.size(), 1u) << "nothing new to reload";
}

TEST_F(ChartUpdatePanelTest, PlacedAlongTheChartAreaAndReportsThroughTheLanguageFile)
{
    // This host leaves databaseNames, reloadDatabase and the prompt unset, so the panel also has
    // to work without them.
    ChartUpdateHost host;
    std::vector<QString> lng;
    host.chartArea = [] { return QRect(10, 20, 900, 700); };
    host.languageMessage = [&](const QString& section, int number, int flags) {
        lng.push_back(section + QString(" %1 %2").arg(number).arg(flags));
    };
    host.message = [this](const QString& c, const QString& t, bool) { messages_.push_back(c + "|" + t); };
    ChartUpdatePanel panel(service_, host);
    panel.show();
    // The chart area ends at 20 + 700 = 720, so a panel 450 high starts at y = 270 and spans the
    // full width of 900.
    EXPECT_EQ(panel.geometry(), QRect(10, 720 - 450, 900, 450));
    panel.DatabaseChanged("NOAA_ENC");
    writeExchangeSet(root_ / "upd3" / "NOAA_UPD", {".001"});
    panel.pathEdit()->setText(QString::fromStdString((root_ / "upd3" / "NOAA_UPD").string()));
    panel.ApplyUpdates();
    // With both callbacks present, the result goes through languageMessage alone and the plain
    // message stays unused.
    EXPECT_EQ(lng, std::vector<QString>{"C-Map 107 48"});
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ChartUpdatePanelTest, ImporterQuestionsAreAnsweredByThePrompt)
{
    // The chart set holds updates 1 and 2; a medium with only update 1 is older.
    writeExchangeSet(root_ / "upd2" / "NOAA_UPD", {".001", ".002"});
    // Updating through the service bypasses the panel, so no prompt or message is recorded before
    // the older medium is tried.
    ASSERT_EQ(service_->update("NOAA_ENC", (root_ / "upd2" / "NOAA_UPD").string()), chartengine::kChartSetOk);
    writeExchangeSet(root_ / "old" / "NOAA_OLD", {".000", ".001"});
    panel_->DatabaseChanged("NOAA_ENC");
    panel_->pathEdit()->setText(QString::fromStdString((root_ / "old" / "NOAA_OLD").string()));
    answer_ = 2;  // Skip
    panel_->ApplyUpdates();
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_NE(prompts_[0].indexOf("older"), -1) << prompts_[0].toStdString();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].startsWith("CMap Update|")) << messages_[0].toStdString();
    EXPECT_TRUE(messages_[0].endsWith("|warning"));

    // The mapping of the prompt's answers, and states that ask nothing.
    answer_ = 1;
    // Answers 1, 2 and 3 come back to the importer as 0, 1 and 2.
    EXPECT_EQ(panel_->S57UpdatesProgress(2, "x", "A"), 0);
    answer_ = 2;
    EXPECT_EQ(panel_->S57UpdatesProgress(8, "x", "A"), 1);
    answer_ = 3;
    EXPECT_EQ(panel_->S57UpdatesProgress(2, "x", "A"), 2);
    answer_ = 0;
    EXPECT_EQ(panel_->S57UpdatesProgress(2, "x", "A"), 2) << "a prompt closed otherwise stops";
    // answer_ is still 0, which would give 2 if the prompt were used; the 0 here shows that state
    // 1, and below an empty second argument, ask nothing.
    EXPECT_EQ(panel_->S57UpdatesProgress(1, "x", "A"), 0);
    EXPECT_EQ(panel_->S57UpdatesProgress(2, "", "A"), 0);
    const auto before = messages_.size();
    panel_->S57Updates(-1);
    EXPECT_EQ(messages_.size(), before) << "-1 shows nothing";

    // The jump to an object.
    panel_->GoToFrame("{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(jumps_, std::vector<std::string>{"{00000000-0000-0000-0000-000000000001}"});
    // One repaint in the whole test: neither applying the updates nor the questions requested any.
    EXPECT_EQ(repaints_, 1);
    EXPECT_TRUE(panel_->viewMoved());
}

TEST(UpdateMsgDlg, EnterContinuesAndEscapeSkips)
{
    ensureApp();
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 2}}) {
        UpdateMsgDlg dlg;
        dlg.txInfo()->setText("Update file damaged");
        // exec() blocks, so the key press is queued first and delivered once the dialog's own
        // event loop runs. The init capture copies key, since a structured binding cannot be
        // captured directly before C++20.
        QTimer::singleShot(0, &dlg, [&dlg, key = key] { QTest::keyClick(&dlg, key); });
        EXPECT_EQ(dlg.exec(), expected);
    }
    UpdateMsgDlg dlg;
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.button(3)->click(); });
    EXPECT_EQ(dlg.exec(), 3);
}

TEST(UpdatedObjects, ReadFromTheFeatureRecordsOfUpdateFiles)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("US5WA22M.003").toStdString();
    // The leading descriptive record names the subfields, separated by "!", and gives their
    // widths, which the data records below must match.
    std::string out =
        isoRecord(true,
                  {{"0000", std::string("0000;&   US5WA22M") + FT},
                   {"0001", std::string("0100;&   ISO 8211 Record Identifier") + UT + UT + "(I(5))" + FT},
                   {"FRID",
                    std::string("1600;&   Feature record identifier field") + UT +
                        "RCNM!RCID!PRIM!GRUP!OBJL!RVER!RUIN" + UT + "(A(2),I(10),I(1),I(3),I(5),I(3),I(1))" + FT},
                   {"FOID",
                    std::string("1600;&   Feature object identifier field") + UT + "AGEN!FIDN!FIDS" + UT +
                        "(I(5),I(10),I(5))" + FT}});
    const std::pair<const char*, const char*> records[] = {{"00075", "3"}, {"00086", "1"}};
    int id = 1;
    for (const auto& [objl, ruin] : records) {
        char rid[16];
        std::snprintf(rid, sizeof rid, "%05d", id);
        char fidn[16];
        // The increment comes after the record number is formatted, so the records get numbers 1
        // and 2 and FIDN 1001 and 1002.
        std::snprintf(fidn, sizeof fidn, "%010d", 1000 + id++);
        // Fixed widths need no unit terminators: FRID is 2+10+1+3+5+3+1 = 25 characters and FOID
        // 5+10+5 = 20.
        out += isoRecord(false,
                         {{"0001", std::string(rid) + FT},
                          {"FRID", std::string("FE0000000001") + "1" + "002" + objl + "001" + ruin + FT},
                          {"FOID", std::string("00550") + fidn + "00001" + FT}});
    }
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(path, std::ios::binary) << out;
    chartengine::ExchangeSetContents contents;
    contents.cells.push_back({"US5WA22M", {{path, 3, 0}}});
    const auto objects = ListUpdatedObjects(contents);
    ASSERT_EQ(objects.size(), 2u);
    // Objects keep the order of their records. In S-57, RUIN 3 means modify and 1 means insert.
    EXPECT_EQ(objects[0].instruction, 3);
    EXPECT_EQ(objects[0].classCode, 75);
    EXPECT_EQ(objects[1].instruction, 1);
    EXPECT_EQ(objects[0].file, "US5WA22M.003");
    // The identifier follows from FOID and the cell name: "00550", "0000001001" and "00001" read
    // as 550, 1001 and 1.
    EXPECT_EQ(objects[0].guid, chartengine::ObjectId::fromLongName(550, 1001, 1, "US5WA22M").guidText());
    EXPECT_NE(objects[0].guid, objects[1].guid);
}

}  // namespace
