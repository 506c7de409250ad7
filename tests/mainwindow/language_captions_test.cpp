/*
 * Writes a small language file to a temporary folder, lets the language engine read it, and
 * applies the resulting texts to a hand-built form and dialog. The Windows struct supplies the
 * widgets under the object names the captions refer to, and its windowOf resolves window names for
 * applyLanguageTexts. The checks then cover each kind of target, what must survive a caption
 * change, and how absent windows are reported.
 */
#include "mainwindow/language_captions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace mainwindow;

namespace {

// Returns early if an application already exists, since Qt allows one per process. The new one is
// never deleted, and its arguments are static because QApplication keeps references to them for
// its whole life.
void ensureApplication()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "language_captions_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The parent must already have a layout, as it is dereferenced unchecked. The parent owns the
// widget, so the returned pointer is valid only while the parent lives.
template <typename T>
T* named(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    parent->layout()->addWidget(w);
    return w;
}

// A few elements of the main form and one dialog, with their design texts.
struct Windows {
    Windows()
    {
        form->setObjectName("Form1");
        form->setWindowTitle("VOLDRA");
        new QVBoxLayout(form.get());
        tabs = named<QTabWidget>(form.get(), "Pages");
        auto* page = new QWidget;
        page->setObjectName("TabSafety");
        tabs->addTab(page, "Safety");
        exitBtn = named<QPushButton>(form.get(), "ExitBtn");
        exitBtn->setText("Off");
        cursor = named<QLabel>(form.get(), "txCursor");
        cursor->setText("Cursor");
        daylight = named<QComboBox>(form.get(), "Daylight");
        daylight->addItems({"Day", "Dusk", "Night"});
        // A selection other than 0 lets the test tell a kept index from one reset by refilling the
        // list.
        daylight->setCurrentIndex(2);
        setupList = named<QComboBox>(form.get(), "cmbSetup");
        setupList->addItems({"old 1", "old 2"});
        chartList = named<QListWidget>(form.get(), "cklChart");
        for (int i = 0; i < 21; ++i) {
            auto* item = new QListWidgetItem(QString("layer %1").arg(i), chartList);
            // Only layer 4 is checked, the same row that key 1f renames, so a lost check mark
            // would show.
            item->setCheckState(i == 4 ? Qt::Checked : Qt::Unchecked);
        }
        dataGroup = named<QGroupBox>(form.get(), "rgDataData");
        for (int i = 0; i < 4; ++i) new QRadioButton(QString("function %1").arg(i), dataGroup);
        // An action is no widget: it stays out of the layout and can be found only as a named
        // child object of the form.
        zoom = new QAction("Zoom", form.get());
        zoom->setObjectName("ZoomInBtn");

        wpDlg->setObjectName("WpDlg");
        new QVBoxLayout(wpDlg.get());
        grid = named<QTableWidget>(wpDlg.get(), "Grid");
        grid->setColumnCount(13);
        grid->setRowCount(3);
        for (int r = 0; r < 3; ++r) grid->setItem(r, 4, new QTableWidgetItem("kn"));
    }
    // Null for any other name is what makes the test's skipped and missing results arise.
    QWidget* windowOf(const QString& name)
    {
        if (name == "Form1") return form.get();
        if (name == "WpDlg") return wpDlg.get();
        return nullptr;
    }

    // These initialisers run before the constructor body, which relies on both windows. The raw
    // pointers below refer to their children and die with them.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    std::unique_ptr<QWidget> wpDlg = std::make_unique<QWidget>();
    QTabWidget* tabs;
    QPushButton* exitBtn;
    QLabel* cursor;
    QComboBox* daylight;
    QComboBox* setupList;
    QListWidget* chartList;
    QGroupBox* dataGroup;
    QAction* zoom;
    QTableWidget* grid;
};

TEST(LanguageCaptions, AppliesALanguageFileToTheNamedChildren)
{
    ensureApplication();
    QTemporaryDir dir;
    QFile f(dir.filePath("english.lng"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[MenuSafety]\r\n1=Safety|page\r\n[ToolBar]\r\nh1=Switch off\r\n2b=Twilight\r\nh8=Zoom in\r\n"
        "[Nmea]\r\n4=Cursor pos\r\n[MenuChart]\r\n1f=Lights\r\n[MenuSetup]\r\n2a=Ports\r\n"
        "[MenuData]\r\n2d=Receive\r\n[WpDlg]\r\n11=Speed\r\n");
    // Closing flushes the buffered text to disk before the engine reads the folder.
    f.close();

    bridge::LanguageEngine engine(dir.path());
    ASSERT_EQ(engine.fillList(0), 0);
    Windows w;
    const auto result = applyLanguageTexts(engine.apply(0), [&](const QString& n) { return w.windowOf(n); });

    EXPECT_EQ(w.tabs->tabText(0), "Safety|page");
    EXPECT_EQ(w.exitBtn->toolTip(), "Switch off");
    EXPECT_EQ(w.exitBtn->text(), "Off");  // no key "ExitBtn" caption
    EXPECT_EQ(w.zoom->toolTip(), "Zoom in");
    EXPECT_EQ(w.cursor->text(), "Cursor pos");
    // In place, the selection kept.
    EXPECT_EQ(w.daylight->itemText(1), "Twilight");
    EXPECT_EQ(w.daylight->currentIndex(), 2);
    EXPECT_EQ(w.chartList->item(4)->text(), "Lights");
    EXPECT_EQ(w.chartList->item(4)->checkState(), Qt::Checked);
    // Rebuilt list: emptied, seven entries, first selected.
    ASSERT_EQ(w.setupList->count(), 7);
    EXPECT_EQ(w.setupList->itemText(0), "Ports");
    // The file has no text for this entry, nor for "N/A" and "ROT" below, so these do not come
    // from it.
    EXPECT_EQ(w.setupList->itemText(6), "!");
    EXPECT_EQ(w.setupList->currentIndex(), 0);
    // Children are found in creation order, so index 3 is "function 3", renamed by key 2d.
    const auto radios = w.dataGroup->findChildren<QRadioButton*>();
    EXPECT_EQ(radios[2]->text(), "N/A");
    EXPECT_EQ(radios[3]->text(), "Receive");
    EXPECT_EQ(w.grid->horizontalHeaderItem(4)->text(), "Speed");
    // The cell held "kn" before: captioning column 4 also empties its cells.
    EXPECT_EQ(w.grid->item(1, 4)->text(), "");
    EXPECT_EQ(w.grid->horizontalHeaderItem(9)->text(), "ROT");
    // The windows that do not exist here are skipped and named.
    EXPECT_GT(result.applied, 0);
    EXPECT_GT(result.skipped, 0);
    EXPECT_TRUE(result.missing.contains("ArpaDlg.btnOwn") || result.missing.contains("SetupPort."));
    EXPECT_TRUE(result.missing.contains("Form1.cbLogHr"));
}

}  // namespace
