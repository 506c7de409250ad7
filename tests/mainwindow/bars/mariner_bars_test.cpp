// The symbol bar, its selection bar and the line bar: their buttons drive
// the mariner tools and the bars show what the tools hold; in the running
// program the tool bar's SymbolBtn opens the "Mariner Objects" dialog, whose
// edit buttons open the bars and whose "Hide" stops the objects' drawing.
#include "mainwindow/bars/mariner_bars.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/dialogs/symbol_dialog.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/main_window.h"

#include "bridge/program/main_program.h"
#include "bridge/presentation/toolbar_actions.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using namespace mainwindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForMarinerBarsTest = mainwindow_test::makeApplication("mariner_bars_test");

// Pictures of the bars for a look, in the build folder.
QString outFile(const char* name) { return QString::fromLatin1(voldra_test::binaryDir()) + "/" + name; }

struct BarsTest : ::testing::Test {
    core::SetupRec setup{};
    std::vector<std::int32_t> deleted;
    std::vector<std::int32_t> closed;
    QWidget area;
    std::unique_ptr<bridge::MarinerTools> tools;
    MarinerBars* bars = nullptr;

    void SetUp() override
    {
        setup.symb_colour = 1;
        setup.line_colour = 2;
        bridge::MarinerToolHost host;
        host.nowDateTime = [] { return 45000.5; };
        host.nowUnix = [] { return std::int64_t(1'700'000'000); };
        host.deleteLine = [this](std::int32_t id) { deleted.push_back(id); };
        host.addClosingPoint = [this](std::int32_t id, const core::GeoPoint&) { closed.push_back(id); };
        tools = std::make_unique<bridge::MarinerTools>(setup, host);
        area.resize(900, 700);
        area.show();
        bars = new MarinerBars(*tools, setup, &area);
    }

    void click(const char* name)
    {
        QAbstractButton* b = bars->button(QString::fromLatin1(name));
        ASSERT_TRUE(b) << name;
        b->click();
    }
    bool down(const char* name) const
    {
        const QAbstractButton* b = bars->button(QString::fromLatin1(name));
        return b && b->isChecked();
    }
};

TEST_F(BarsTest, SymbolButtonsChooseTheToolAndShowWhatTheToolsHold)
{
    tools->symbolBarShown = true;
    bars->sync();
    EXPECT_TRUE(bars->symbolBar()->isVisible());
    EXPECT_FALSE(bars->lineBar()->isVisible());

    // A fixed symbol: its code in yellow; a colour chosen afterwards wins.
    click("SyBtn2");
    EXPECT_EQ(+setup.symb_tool, 51);
    EXPECT_EQ(+setup.symb_colour, 4);
    EXPECT_TRUE(down("SyBtn2"));
    EXPECT_TRUE(down("btnSyNinfo"));
    click("btnSyBlue");
    EXPECT_EQ(+setup.symb_colour, 2);
    EXPECT_TRUE(down("btnSyBlue"));
    EXPECT_FALSE(down("btnSyNinfo"));
    // Clicking the colour already chosen keeps it down.
    click("btnSyBlue");
    EXPECT_TRUE(down("btnSyBlue"));

    // Customising SyBtn9 (tag 8) with image 40: the button shows it and code 7 is chosen.
    click("SyBtn9");
    EXPECT_EQ(+setup.symb_btn, 8);
    EXPECT_FALSE(down("SyBtn2"));
    click("SymbSelBtn");
    EXPECT_TRUE(bars->selectionBar()->isVisible());
    EXPECT_TRUE(down("SymbSelBtn"));
    click("SymbToolBtn40");
    EXPECT_EQ(+setup.symb_imsge[8], 40);
    EXPECT_EQ(SymbolButtonImage(setup, 8), 40);
    EXPECT_EQ(+setup.symb_tool, 7);
    // A customised button places the code of the image it shows.
    click("SyBtn1");
    click("SyBtn9");
    EXPECT_EQ(+setup.symb_tool, 7);
    EXPECT_FALSE(bars->selectionBar()->isVisible());  // a fixed symbol was down

    // New symbol, then Finish twice: the operation ends, then the bar closes.
    click("btnSyDraw");
    EXPECT_EQ(tools->modes().SymbolDrawMode, 1);
    EXPECT_TRUE(down("btnSyDraw"));
    click("btnSyDel");
    EXPECT_EQ(tools->modes().RouteEditState, 5);
    EXPECT_TRUE(down("btnSyDel"));
    EXPECT_FALSE(down("btnSyDraw"));
    click("btnSyOk");
    EXPECT_EQ(tools->modes().ObjectEditMode, 0);
    EXPECT_FALSE(down("btnSyDel"));
    EXPECT_FALSE(down("btnSyOk"));
    EXPECT_TRUE(bars->symbolBar()->isVisible());
    click("btnSyOk");
    EXPECT_FALSE(bars->symbolBar()->isVisible());
}

TEST_F(BarsTest, LineBarDrawsEditsAndFinishesTwice)
{
    tools->lineBarShown = true;
    bars->sync();
    ASSERT_TRUE(bars->lineBar()->isVisible());

    click("btnPoly");
    EXPECT_EQ(+setup.line_tool, 1);
    EXPECT_TRUE(down("btnPoly"));
    click("btnCurrent2");  // a current arrow is drawn in yellow
    EXPECT_EQ(+setup.line_tool, 6);
    EXPECT_EQ(+setup.line_colour, 4);
    EXPECT_TRUE(down("btnLiYellow"));
    EXPECT_FALSE(down("btnPoly"));
    click("btnPoly");
    click("btnLiMagenta");
    EXPECT_EQ(+setup.line_colour, 5);

    // A polyline of three points is closed by Finish; the second Finish closes the bar.
    click("btnLiDraw");
    EXPECT_TRUE(down("btnLiDraw"));
    tools->modes().SelectedDbId = 30001;
    tools->modes().RouteMode = 3;
    click("btnLiOk");
    EXPECT_EQ(closed, std::vector<std::int32_t>{30001});
    EXPECT_FALSE(down("btnLiDraw"));
    EXPECT_TRUE(bars->lineBar()->isVisible());
    click("btnLiOk");
    EXPECT_FALSE(bars->lineBar()->isVisible());

    // One point makes no line: the stored object goes.
    tools->lineBarShown = true;
    click("btnLiDraw");
    tools->modes().SelectedDbId = 30002;
    tools->modes().RouteMode = 1;
    click("btnLiOk");
    EXPECT_EQ(deleted, std::vector<std::int32_t>{30002});

    // Delete and Edit by picking.
    click("btnLiDel");
    EXPECT_EQ(tools->modes().RouteEditState, 3);
    EXPECT_TRUE(down("btnLiDel"));
    click("btnLiEdit");
    EXPECT_EQ(tools->modes().LineKind, 3);
    EXPECT_TRUE(down("btnLiEdit"));
    EXPECT_FALSE(down("btnLiDel"));

    // The point list beside the bar follows its button.
    std::vector<bool> listShown;
    bars->showPointList = [&](bool on, QPoint) { listShown.push_back(on); };
    click("btnLiList");
    click("btnLiOk");  // Finish hides the list too
    EXPECT_EQ(listShown, (std::vector<bool>{true, false}));
}

TEST_F(BarsTest, ChangesFromTheChartMouseReachTheBars)
{
    tools->symbolBarShown = true;
    tools->sy_drawExecute();
    bars->sync();
    EXPECT_TRUE(down("btnSyDraw"));
    // The right button ends the operation through the same handler.
    tools->SyOkExecute();
    bars->sync();
    EXPECT_FALSE(down("btnSyDraw"));
    EXPECT_TRUE(bars->symbolBar()->isVisible());
}

TEST_F(BarsTest, BarsDrawTheirSymbolsAndColours)
{
    tools->symbolBarShown = true;
    tools->selectionBarShown = true;
    bars->sync();
    settle();
    const QImage symbolBar = bars->symbolBar()->grab().toImage();
    const QImage selection = bars->selectionBar()->grab().toImage();
    symbolBar.save(outFile("mariner_symbol_bar.png"));
    selection.save(outFile("mariner_symbol_selection.png"));
    EXPECT_GT(selection.width(), 5 * 30);
    // Every symbol image draws something.
    for (int i = 0; i < 50; ++i) {
        auto* b = qobject_cast<QToolButton*>(bars->button(QStringLiteral("SymbToolBtn%1").arg(i)));
        ASSERT_TRUE(b);
        const QImage icon = b->icon().pixmap(30, 30).toImage();
        int inked = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) inked += qAlpha(icon.pixel(x, y)) > 0;
        EXPECT_GT(inked, 4) << "image " << i;
    }
    // The red colour button shows red.
    auto* red = qobject_cast<QToolButton*>(bars->button(QStringLiteral("btnSyRed")));
    const QImage swatch = red->icon().pixmap(22, 22).toImage();
    const QColor centre = swatch.pixelColor(11, 11);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 100);

    tools->symbolBarShown = false;
    tools->lineBarShown = true;
    bars->sync();
    settle();
    bars->lineBar()->grab().toImage().save(outFile("mariner_line_bar.png"));
}

TEST(MarinerBarsInTheProgram, SymbolButtonOpensTheDialogAndItsButtonsTheBars)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    ASSERT_TRUE(w.marinerBars());
    bridge::MarinerTools& tools = p.storedObjects().tools();

    auto* symbolBtn = w.findChild<QToolButton*>(QStringLiteral("SymbolBtn"));
    ASSERT_TRUE(symbolBtn);
    symbolBtn->click();
    settle();
    IForm* form = w.forms().existing(QStringLiteral("SymbDlg"));
    ASSERT_TRUE(form);
    auto* dialog = qobject_cast<dialogs::SymbolDialog*>(form->widget());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Mariner Objects"));

    // "Edit Symbol": the symbol bar over the chart, found by the keys under its name.
    dialog->btnEditSymb->click();
    settle();
    auto* symbBar = w.findChild<QFrame*>(QStringLiteral("SymbBar"));
    ASSERT_TRUE(symbBar);
    EXPECT_TRUE(symbBar->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    w.grabPicture().save(outFile("mariner_bars_window.png"));

    // "Edit Line/Area" finishes and closes the symbol bar first.
    symbolBtn->click();
    dialog->btnEditLine->click();
    settle();
    EXPECT_FALSE(symbBar->isVisible());
    EXPECT_TRUE(w.findChild<QFrame*>(QStringLiteral("LineBar"))->isVisible());

    // The chart mouse's right button finishes through the tools; the 100 ms
    // tick brings the bar up to date.
    w.findChild<QToolButton*>(QStringLiteral("btnLiDraw"))->click();
    EXPECT_EQ(tools.modes().LineKind, 2);
    tools.LiOkExecute();
    tools.LiOkExecute();
    p.scheduler().fire(bridge::Tick::Ms100);
    EXPECT_FALSE(w.findChild<QFrame*>(QStringLiteral("LineBar"))->isVisible());

    // "Hide": no mariner objects drawn until SymbolBtn shows the dialog again;
    // the tool bar's button comes up with it.
    symbolBtn->click();
    EXPECT_TRUE(symbolBtn->isChecked());
    dialog->btnHide->click();
    settle();
    EXPECT_FALSE(tools.symbolButton);
    EXPECT_FALSE(p.storedObjects().context().symbolButton);
    EXPECT_FALSE(p.toolbar().checked(bridge::ToolButton::Symbol));
    EXPECT_FALSE(symbolBtn->isChecked());
    EXPECT_FALSE(dialog->isVisible());
    symbolBtn->click();
    EXPECT_TRUE(tools.symbolButton);
    EXPECT_TRUE(symbolBtn->isChecked());
    EXPECT_TRUE(p.toolbar().checked(bridge::ToolButton::Symbol));
}

}  // namespace
