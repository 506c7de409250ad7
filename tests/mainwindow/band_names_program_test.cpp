// The chart usage bands go by one set of names in the running program: the
// tool bar's band buttons and their hints, the key list of F1, the band boxes
// of the chart library and a dataset's intended usage there all call band n
// the same.
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/program/main_program.h"
#include "catalogue/chart_library.h"
#include "catalogue/forms/chart_library_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>

using namespace mainwindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForBandNamesProgramTest =
    mainwindow_test::makeApplication("band_names_program_test");

// Band n's tool button, its key letter and its box in the chart library.
struct Band {
    const char* button;
    QChar key;
    const char* box;
};
const Band kBands[8] = {{"Wbtn", u'W', "CheckCCBOverview"},        {"Abtn", u'A', "CheckCCBWorld"},
                        {"Bbtn", u'B', "CheckCCBGeneral"},         {"Cbtn", u'C', "CheckCCBCoastal"},
                        {"Dbtn", u'D', "CheckCCBCoastalApproach"}, {"Ebtn", u'E', "CheckCCBApproach"},
                        {"Fbtn", u'F', "CheckCCBHarbor"},          {"Gbtn", u'G', "CheckCCBPlan"}};

}  // namespace

TEST(BandNamesInTheProgram, EveryWindowCallsABandByTheSameName)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_TRUE(QFile::copy(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/english.lng"),
                            demo.rig.root() + QStringLiteral("/english.lng")));
    ASSERT_EQ(demo.start(QSize(1920, 1080)), "");
    MainWindow& w = *demo.window;
    settle();

    // The key list: "A        World band" and the like.
    auto* keys = w.findChild<QListWidget*>(QStringLiteral("F1Text"));
    ASSERT_TRUE(keys);
    QMap<QChar, QString> keyed;
    static const QRegularExpression keyLine(QStringLiteral("^(\\S)\\s+(.+) band$"));
    for (int i = 0; i < keys->count(); ++i)
        if (const auto m = keyLine.match(keys->item(i)->text().trimmed()); m.hasMatch())
            keyed[m.captured(1).at(0)] = m.captured(2);

    // The chart library, from the setup list.
    auto* setup = w.findChild<QComboBox*>(QStringLiteral("cmbSetup"));
    ASSERT_TRUE(setup);
    setup->setCurrentIndex(1);
    emit setup->activated(1);
    settle(2);
    auto* library = w.findChild<catalogue::ChartLibraryWindow*>(QStringLiteral("FormCC"));
    ASSERT_TRUE(library && library->isVisible());

    QStringList names;
    for (const Band& b : kBands) {
        SCOPED_TRACE(b.button);
        auto* button = w.findChild<QToolButton*>(QString::fromLatin1(b.button));
        auto* box = library->findChild<QCheckBox*>(QString::fromLatin1(b.box));
        ASSERT_TRUE(button && box);
        const QString name = button->text();
        names << name;
        EXPECT_EQ(box->text(), name);
        EXPECT_EQ(keyed.value(b.key), name);
        // A hint that names the band names it so.
        if (button->toolTip().contains(QStringLiteral("usage band"))) {
            EXPECT_EQ(button->toolTip(), name + QStringLiteral(" usage band"));
        }
    }
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(u',').toStdString();

    // The demo cell's intended usage, as the library describes it, is one of them.
    QTreeWidget& tree = *library->VirtualTreeDatasets;
    QTreeWidgetItem* node = nullptr;
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor(
        [&] {
            settle();
            if (library->backEnd()->running()) return false;
            for (int i = 0; i < tree.topLevelItemCount() && !node; ++i)
                for (int k = 0; k < tree.topLevelItem(i)->childCount() && !node; ++k)
                    if (catalogue::ChartLibraryWindow::nodeDataset(tree.topLevelItem(i)->child(k)))
                        node = tree.topLevelItem(i)->child(k);
            return node != nullptr;
        },
        30000))
        << "no dataset listed in the library";
    tree.setCurrentItem(node);
    settle();
    const QString info = library->MemoCCDatasetInfo->toPlainText();
    static const QRegularExpression usageLine(QStringLiteral("Intended usage\\W*([^\\n]+)"));
    const auto usage = usageLine.match(info);
    ASSERT_TRUE(usage.hasMatch()) << info.toStdString();
    EXPECT_TRUE(names.contains(usage.captured(1).trimmed())) << usage.captured(1).toStdString();
}

// The bands go by the chart library's names everywhere; on a 1280 px screen
// the band buttons show their key letters, and their hints keep the names.
TEST(BandNamesInTheProgram, AtA1280PixelScreenTheButtonsShowTheirLettersAndTheHintsTheNames)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_TRUE(QFile::copy(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/english.lng"),
                            demo.rig.root() + QStringLiteral("/english.lng")));
    ASSERT_EQ(demo.start(QSize(1280, 1024)), "");
    MainWindow& w = *demo.window;
    settle();
    const char* const names[8] = {"Overview",           "World",    "General", "Coastal",
                                  "Coastal / Approach", "Approach", "Harbor",  "Plan"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(kBands[i].button);
        auto* button = w.findChild<QToolButton*>(QString::fromLatin1(kBands[i].button));
        ASSERT_TRUE(button && button->isVisible());
        EXPECT_EQ(button->text(), QString(kBands[i].key));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(names[i]) + QStringLiteral(" usage band"));
    }
}
