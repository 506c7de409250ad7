/*
 * Connects mouse input over the main window and chart to the forms and edit modes it drives.
 * Binding installs a wheel filter on the window and fills the callbacks of the chart editing
 * object and of the past-track dialog; these run later, when the chart or the dialog calls them.
 * They look up their forms at call time, so one not made yet is skipped. Showing and hiding the
 * tool bar and main panel is a separate function, fed with a mouse position.
 */
#include "mainwindow/input/chart_mouse_hooks.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/panels/alarm_box_model.h"
#include "bridge/program/main_program.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "core/formatting.h"
#include "mainwindow/pages/data_page.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/main_window.h"
#include "mainwindow/pages/voyage_forms.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QToolBar>
#include <QWheelEvent>

namespace mainwindow {

namespace {

// Takes every wheel event that reaches the main window.
class FormWheelFilter final : public QObject {
public:
    using QObject::QObject;

    // Qt passes a wheel event up to the window when the child under the mouse leaves it
    // unaccepted. It ends here whether or not a box was stepped, and the box stepped is the one
    // with the focus, not the one under the mouse.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        auto* wheel = static_cast<QWheelEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        stepFocusedBox(widget ? widget->window()->focusWidget() : nullptr, wheel->angleDelta().y());
        wheel->accept();
        return true;
    }
};

QString latLonText(const core::GeoPoint& g)
{
    // Engine units must become record units before formatting; the flag is false for latitude and
    // true for longitude.
    const auto units = [](core::EngineUnits v) { return bridge::toRecordUnits(v); };
    // The texts carry the degree sign in Latin-1.
    return QString::fromLatin1(core::FormatLatLon(units(g.lat), false)) + QStringLiteral("   ") +
        QString::fromLatin1(core::FormatLatLon(units(g.lon), true));
}

}  // namespace

const QStringList& wheelStepBoxes()
{
    // Matched against object names, so a box renamed elsewhere stops following the wheel until its
    // name is changed here too.
    static const QStringList names = {QStringLiteral("edDraught"), QStringLiteral("edTimeZone"),
                                      QStringLiteral("edWheelover"), QStringLiteral("edXfact")};
    return names;
}

bool stepFocusedBox(QWidget* focus, int delta)
{
    // The focus may sit in the box's line edit.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        auto* box = qobject_cast<QAbstractSpinBox*>(w);
        if (!box) continue;
        // The nearest enclosing spin box decides: if it is not listed, the search does not go on
        // to its parents.
        if (!wheelStepBoxes().contains(box->objectName())) return false;
        // One step per event whatever the size of the turn: a delta of 120 or 240 gives +1, -240
        // gives -1.
        box->stepBy(delta > 0 ? 1 : -1);
        return true;
    }
    return false;
}

void autoHidePanels(MainWindow& window, bridge::MainProgram& program, const QPoint& at)
{
    const bridge::ToolbarModel& bar = program.toolbar();
    if (QToolBar* tools = window.toolBar(); tools && bar.checked(bridge::ToolButton::Hide)) {
        const int height = tools->sizeHint().height();
        // The two limits lie 10 pixels apart so the bar does not flicker at its edge: with a
        // height of 40 it hides below y 40, shows above y 30, and keeps its state in between.
        if (tools->isVisible() && at.y() > height) {
            tools->hide();
        } else if (!tools->isVisible() && at.y() < height - 10) {
            tools->show();
        }
    }
    QWidget* panel = window.findChild<QWidget*>(QStringLiteral("MainPanel"));
    if (panel && bar.checked(bridge::ToolButton::Hide2)) {
        const int width = window.width();
        const bool alarm = program.alarmBox().alarms() > 0;
        const QWidget* waypoints = window.findChild<QWidget*>(QStringLiteral("WpPanel"));
        const bool waypointPanel = waypoints && waypoints->isVisible();
        // An alarm brings the panel out wherever the mouse is and, being tested first, keeps it
        // from being hidden. Without one, a window 1000 wide shows it past x 980 and hides it
        // before x 970, unless the waypoint panel is visible.
        if (alarm || (!panel->isVisible() && at.x() > width - 20)) {
            panel->show();
        } else if (panel->isVisible() && at.x() < width - 30 && !waypointPanel) {
            panel->hide();
        }
    }
}

void bindChartMouseHooks(MainWindow& window, bridge::MainProgram& program)
{
    bridge::ChartEditing& editing = program.editing();
    // The callbacks keep these plain pointers, so window and program must both be alive whenever
    // one is called.
    MainWindow* w = &window;
    bridge::MainProgram* p = &program;
    window.installEventFilter(new FormWheelFilter(&window));

    editing.inspectChartObjects = [w](const core::GeoPoint& g) {
        ObjectInspector* inspector = w->mainToolbar() ? w->mainToolbar()->inspector() : nullptr;
        if (!inspector) return;
        // Only a hidden inspector is placed, at the window's bottom left, so one already open
        // stays where the user moved it and just takes the new position.
        if (!inspector->isVisible()) {
            if (IForm* query = w->forms().existing(QStringLiteral("QueryDlg"))) query->setFormVisible(false);
            inspector->move(w->mapToGlobal(QPoint(0, w->height() - inspector->height())));
            inspector->show();
        }
        inspector->raise();
        inspector->activateWindow();
        inspector->setWindowTitle(QStringLiteral("Chart Object Inspector at  ") + latLonText(g));
        inspector->pickAt(g);
    };
    editing.showTarget = [w](int) {
        IForm* form = w->forms().existing(QStringLiteral("ArpaDlg"));
        if (form) form->setFormVisible(true);
    };
    // The second corner of the limited area runs the data function again.
    editing.areaSelected = [w](std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
        if (DataPage* page = w->voyageForms().dataPage()) page->btnDataExecuteClick();
    };

    bridge::PastTrackChoices::Hooks hooks;
    // The dialog's Show and Hide put the "Track" button down or up; the
    // past-track display follows the button.
    hooks.trackButton = [p](bool down) { p->toolbar().setButtonChecked(bridge::ToolButton::Track, down); };
    hooks.selectTracks = [p] {
        bridge::ObjectEditModes& m = p->storedObjects().tools().modes();
        m.DrawObjectType = 1;
        m.DbSelectMode = 1;
    };
    hooks.cutMode = [p] {
        if (p->editing().ready()) p->editing().mouse().tools.SymbolEditPending = true;
    };
    hooks.deleteMode = [p] { p->storedObjects().tools().modes().RouteEditState = 1; };
    hooks.warn = [p](const QString& text) { emit p->logLine(text); };
    window.voyageForms().setPastTrackHooks(std::move(hooks));
}

}  // namespace mainwindow
