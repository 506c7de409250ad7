// The "Mariner Objects" dialog offscreen: its pickers show and store the
// object time selection, "All" disables them, and its buttons open the bars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

#include "mainwindow/dialogs/symbol_dialog.h"

namespace dialogs {
namespace {

// One application per test, ended with it (its fonts and caches freed).
struct App {
    int argc = 1;
    char name[32] = "symbol_dialog_test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

TEST(SymbolDialog, DatesAndButtonsDriveTheTools)
{
    App app;
    core::SetupRec setup{};
    setup.obj_sel_from = 45000.25;  // 15 March 2023 06:00
    setup.obj_sel_to = 45001.5;
    setup.obj_sel_after = 45100.0;
    setup.obj_sel_fixed = 1;
    bridge::MarinerTools tools(setup, {});
    SymbolDialog dlg(tools, setup);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Mariner Objects"));
    EXPECT_EQ(dlg.TimeFrom->dateTime(), QDateTime(QDate(2023, 3, 15), QTime(6, 0)));
    EXPECT_TRUE(dlg.rbSpan->isChecked());
    EXPECT_TRUE(dlg.TimeAfter->isEnabled());
    EXPECT_FALSE(dlg.btnPrint->isEnabled());  // no line selected

    dlg.TimeTo->setDateTime(QDateTime(QDate(2023, 3, 20), QTime(12, 0)));
    EXPECT_DOUBLE_EQ(+setup.obj_sel_to, 45005.5);
    EXPECT_EQ(tools.WpRedrawCountdown, 3);

    dlg.rbLast->click();
    EXPECT_EQ(+setup.obj_sel_fixed, 0);
    EXPECT_FALSE(dlg.TimeFrom->isEnabled());

    dlg.btnEditLine->click();
    EXPECT_TRUE(tools.lineBarShown);
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    dlg.btnEditSymb->click();
    EXPECT_TRUE(tools.symbolBarShown);
    EXPECT_FALSE(tools.lineBarShown);  // the line bar was finished and closed

    std::int32_t printed = 0;
    dlg.printLine = [&](std::int32_t id) {
        printed = id;
        return true;
    };
    tools.modes().SelectedDbId = 10003;
    dlg.show();
    EXPECT_TRUE(dlg.btnPrint->isEnabled());
    dlg.btnPrint->click();
    EXPECT_EQ(printed, 10003);

    dlg.btnHide->click();
    EXPECT_FALSE(tools.symbolBarShown);
    EXPECT_FALSE(tools.symbolButton);
}

TEST(SymbolDialog, DateValuesConvertBothWays)
{
    for (double days : {0.0, 45000.25, 45001.999988426}) {
        EXPECT_NEAR(daysFromDateTime(dateTimeFromDays(days)), days, 1e-6) << days;
    }
    EXPECT_EQ(dateTimeFromDays(-5).date(), QDate(1899, 12, 30));
    EXPECT_EQ(dateTimeFromDays(std::nan("")).date(), QDate(1899, 12, 30));
}

}  // namespace
}  // namespace dialogs
