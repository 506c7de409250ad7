// The main panel and the tool bar with the forms they open, in the running
// program: a button that shows a form comes up when the form is closed by
// itself, "Pos." (and Insert) show the position dialog, whose buttons always
// say what they do, and a click on the alarm box acknowledges the standing
// alarm.
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "alarms/alarm_manager.h"
#include "alarms/alarm_reaction.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/program/main_program.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using namespace mainwindow;
using mainwindow_test::DemoWindow;
using mainwindow_test::settle;

namespace {

// Drives the real main window and its program through clicks, key events and close calls, then
// compares what the buttons, the forms and the program report. Each test starts its own DemoWindow
// and looks up widgets and forms by name, so a renamed object fails at the ASSERT that follows the
// lookup. After an action the tests call settle before they read any state. This constant is
// initialised before the tests run, so the application is made before the first widget.
[[maybe_unused]] const bool appMadeForPanelFormsProgramTest =
    mainwindow_test::makeApplication("panel_forms_program_test");

// Sends a left press and release straight to the widget at (2, 2), for widgets that have no
// click() of their own. The release carries NoButton as its held buttons, because Qt reports the
// state after the event.
void clickForm(QWidget* w)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(w, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

}  // namespace

// Runs one open, close, reopen, close cycle per row. Each row must end with its form closed:
// btnPosition and btnPosition2 share PositionDlg, so a form left open would make the next row's
// first click close it.
TEST(PanelFormsInTheProgram, AButtonComesUpWhenItsFormIsClosedByItself)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    const struct {
        const char* button;
        const char* form;
    } cases[] = {{"CalcBtn", "MarCalc"},         {"ToolBtn", "ToolDlg"},          {"ConningBtn", "DockingForm"},
                 {"btnPosition", "PositionDlg"}, {"btnPosition2", "PositionDlg"}, {"btnLegend", "Legend"},
                 {"btnNmeaData", "SetupPort"},   {"btnAisDb", "AisDbDlg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = w.findChild<QAbstractButton*>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button);
        IForm* form = w.forms().existing(QString::fromLatin1(c.form));
        ASSERT_TRUE(form);
        button->click();
        settle(2);
        ASSERT_TRUE(button->isChecked());
        ASSERT_TRUE(form->formVisible());
        // The title bar's close box.
        form->widget()->close();
        settle(2);
        EXPECT_FALSE(form->formVisible());
        // The close went past the button, so its checked state has to follow the form. Were it
        // still down, the next click would only release it.
        EXPECT_FALSE(button->isChecked());
        // Pressed again it opens the form again at once.
        button->click();
        settle(2);
        EXPECT_TRUE(form->formVisible());
        button->click();
        settle(2);
        EXPECT_FALSE(form->formVisible());
    }
    // The program's tool bar keeps its own checked state, apart from the widgets, and it must have
    // followed too.
    for (const bridge::ToolButton b :
         {bridge::ToolButton::Calc, bridge::ToolButton::Tools, bridge::ToolButton::Conning})
        EXPECT_FALSE(demo.program->toolbar().checked(b));
}

TEST(PanelFormsInTheProgram, InsertAndBothPositionButtonsShowThePositionDialog)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    IForm* position = w.forms().existing(QStringLiteral("PositionDlg"));
    ASSERT_TRUE(position);
    auto* pos = w.findChild<QAbstractButton*>(QStringLiteral("btnPosition"));
    auto* pos2 = w.findChild<QAbstractButton*>(QStringLiteral("btnPosition2"));
    ASSERT_TRUE(pos && pos2);
    EXPECT_EQ(pos->text(), QStringLiteral("Pos."));
    pos->click();
    settle(2);
    EXPECT_TRUE(position->formVisible());
    // The button that was not clicked must follow as well, so that either one can close what the
    // other opened.
    EXPECT_TRUE(pos2->isChecked());
    pos2->click();
    settle(2);
    EXPECT_FALSE(position->formVisible());
    EXPECT_FALSE(pos->isChecked());

    // Insert on the chart toggles it.
    w.canvas()->setFocus();
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    // sendEvent delivers at once and takes no ownership, so the same local event can be sent a
    // second time below.
    QCoreApplication::sendEvent(&w, &insert);
    settle(2);
    EXPECT_TRUE(position->formVisible());
    EXPECT_TRUE(pos->isChecked());
    QCoreApplication::sendEvent(&w, &insert);
    settle(2);
    EXPECT_FALSE(position->formVisible());
    EXPECT_FALSE(pos->isChecked());
}

TEST(PanelFormsInTheProgram, EveryButtonOfThePositionDialogSaysWhatItDoes)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    IForm* position = w.forms().existing(QStringLiteral("PositionDlg"));
    ASSERT_TRUE(position);
    w.findChild<QAbstractButton*>(QStringLiteral("btnPosition"))->click();
    settle(2);
    ASSERT_TRUE(position->formVisible());
    QWidget* box = position->widget();
    // Searches the buttons afresh on each call, and the stage name shows up in a failure. Its
    // ASSERT leaves only the lambda.
    const auto everyButtonHasACaption = [box](const char* when) {
        const auto buttons = box->findChildren<QPushButton*>();
        ASSERT_FALSE(buttons.isEmpty());
        // Hidden buttons are skipped, and a caption of blanks counts as empty.
        for (const QPushButton* b : buttons)
            if (b->isVisible()) { EXPECT_FALSE(b->text().trimmed().isEmpty()) << when; }
    };
    // As it opens, on the chart centre.
    everyButtonHasACaption("opened");
    // A minute typed: the button centres the chart on the position.
    const auto edits = box->findChildren<QLineEdit*>();
    ASSERT_GE(edits.size(), 2);
    // With the old text selected, the typed 12 replaces it. Real key clicks also raise textEdited,
    // which setText would not.
    edits[1]->selectAll();
    QTest::keyClicks(edits[1], QStringLiteral("12"));
    settle(2);
    everyButtonHasACaption("edited");
    QPushButton* ok = box->findChildren<QPushButton*>().front();
    // click() does nothing on a disabled button, so the last caption check would otherwise prove
    // nothing.
    ASSERT_TRUE(ok->isEnabled());
    ok->click();
    settle(2);
    everyButtonHasACaption("centred");
}

TEST(PanelFormsInTheProgram, AClickOnTheAlarmBoxAcknowledgesTheAlarm)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    bridge::MainProgram& p = *demo.program;
    p.alarmManager().RaiseAlarm(1, alarms::AlarmCode(263), "");
    settle(3);
    p.scheduler().fire(bridge::Tick::Ms100);
    settle(3);
    // Without a standing alarm the zero expected after the click would hold anyway.
    ASSERT_GE(p.alarmReaction().unacknowledgedCount(), 1);
    clickForm(w.notice());
    settle(2);
    EXPECT_EQ(p.alarmReaction().unacknowledgedCount(), 0);
    EXPECT_FALSE(p.alarmReaction().sounding());
}
