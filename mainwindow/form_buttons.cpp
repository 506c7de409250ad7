/*
 * Unchecks a form's button when the form is hidden. watch() tags the form's widget with its name
 * and installs the event filter; on a hide, eventFilter() reads the tag and released() looks the
 * name up in kButtons. Forms without a row there are not watched.
 */
#include "mainwindow/form_buttons.h"

#include "mainwindow/form_registry.h"
#include "mainwindow/main_window.h"

#include "bridge/presentation/toolbar_actions.h"
#include "bridge/program/main_program.h"

#include <QAbstractButton>
#include <QEvent>
#include <QSignalBlocker>

namespace mainwindow {

namespace {

struct FormButton {
    const char* form;
    const char* button;       // a button of the window, or null
    bridge::ToolButton tool;  // a tool bar button when `button` is null
};

// A form may have several rows, as PositionDlg does, and each of its buttons is released. Where a
// button is named, Count only fills the field and is not read.
const FormButton kButtons[] = {
    {"MarCalc", nullptr, bridge::ToolButton::Calc},
    {"ToolDlg", nullptr, bridge::ToolButton::Tools},
    {"PositionDlg", "btnPosition", bridge::ToolButton::Count},
    {"PositionDlg", "btnPosition2", bridge::ToolButton::Count},
    {"AisDbDlg", "btnAisDb", bridge::ToolButton::Count},
    {"AlarmList", "btnAlert", bridge::ToolButton::Count},
    {"WpDlg", "btnCalcRt", bridge::ToolButton::Count},
};

}  // namespace

FormButtons::FormButtons(MainWindow& window, bridge::MainProgram& program)
    : QObject(&window), window_(window), program_(program)
{}

void FormButtons::watch(IForm& form)
{
    QWidget* w = form.widget();
    if (!w) return;
    for (const FormButton& b : kButtons)
        if (form.formName() == QLatin1String(b.form)) {
            w->setProperty("buttonForm", form.formName());
            w->installEventFilter(this);
            // One match is enough to watch the form; released() goes through the whole table
            // itself.
            return;
        }
}

bool FormButtons::eventFilter(QObject* watched, QEvent* event)
{
    // A window hidden by the system (the main window minimised) keeps its button.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // A form embedded as a panel is not a window, so hiding it leaves its button alone.
        if (w && w->isWindow()) released(w->property("buttonForm").toString());
    }
    return QObject::eventFilter(watched, event);
}

void FormButtons::released(const QString& form)
{
    for (const FormButton& b : kButtons) {
        if (form != QLatin1String(b.form)) continue;
        if (!b.button) {
            program_.toolbar().setButtonChecked(b.tool, false);
            continue;
        }
        if (auto* button = window_.findChild<QAbstractButton*>(QString::fromLatin1(b.button));
            button && button->isChecked()) {
            // setChecked() would emit toggled(), and a slot connected to it could act again on the
            // form that has just been hidden.
            const QSignalBlocker quiet(button);
            button->setChecked(false);
        }
    }
}

}  // namespace mainwindow
