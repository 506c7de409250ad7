/*
 * Runs the route commands from a row of buttons over the chart and offers the stored routes in a
 * separate strip. A click goes to a handler, which calls the editing's route commands; most
 * handlers then end in done(), at once or from the command's callback, to bring the buttons and
 * overlay into line with the result. The editing opens, confirms and closes these widgets through
 * hooks set in addRouteBar(). In the strip, OK, Retour, the keys and Escape all meet in finish(),
 * which applies the choice and emits confirmed() to release the buttons. The bar's visibility
 * follows the tool bar's Route button.
 */
#include "mainwindow/bars/route_bar.h"

#include <QPointer>

#include "bridge/editing/chart_editing.h"
#include "bridge/program/main_program.h"
#include "bridge/program/scheduler.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/presentation/colour_scheme.h"
#include "bridge/program/station_runtime.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/main_window.h"
#include "mainwindow/pages/voyage_forms.h"
#include "platform/cp1252.h"

#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace mainwindow {

namespace {

// Flips the form between shown and hidden; when the window returns no form of that name, the click
// has no effect.
void toggleForm(MainWindow& window, const QString& name)
{
    if (IForm* form = window.forms().existing(name)) form->setFormVisible(!form->formVisible());
}

}  // namespace

// The window flags make the strip a top-level window although it has a parent, so open() has to
// place it in global screen coordinates.
RouteListStrip::RouteListStrip(bridge::MainProgram& program, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      program_(program),
      list_(new QComboBox(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      retour_(new QPushButton(QStringLiteral("Retour"), this))
{
    setObjectName(QStringLiteral("RouteList"));
    setWindowTitle(QStringLiteral("Select by name/id"));
    list_->setObjectName(QStringLiteral("lbListObj"));
    ok_->setObjectName(QStringLiteral("OK"));
    retour_->setObjectName(QStringLiteral("Retour"));
    // The keys of the list: Enter and Right take the entry, Left takes it
    // reversed, Escape leaves the list without a choice.
    list_->installEventFilter(this);
    list_->setMinimumContentsLength(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(list_, 1);
    row->addWidget(ok_);
    row->addWidget(retour_);
    // The lambdas drop the checked flag that clicked() carries; connected directly, that flag
    // would arrive as the `retour` argument of confirm().
    connect(ok_, &QPushButton::clicked, this, [this] { confirm(false); });
    connect(retour_, &QPushButton::clicked, this, [this] { confirm(true); });
}

// Fills the strip from the route picker and shows it with the keyboard focus. If the picker does
// not open, the method returns with an emptied list and does not show the strip.
void RouteListStrip::open(bool reverseEnabled)
{
    list_->clear();
    if (!program_.routes().openRoutePicker() || !program_.routes().picker()) return;
    // Rows are added in the picker's own order, because finish() hands the combo box's row number
    // back to the picker as the choice. Sorting or filtering the box alone would load a different
    // route.
    for (const routes::PickerEntry& e : program_.routes().picker()->entries())
        list_->addItem(platform::fromCp1252(e.text), QVariant::fromValue<qint32>(e.id));
    retour_->setEnabled(reverseEnabled);
    // The caption and the reverse button's text of the language in use
    // (section "ListDlg"); the built-in ones without a language file.
    QString text;
    if (program_.language().message(QStringLiteral("ListDlg"), 1, text)) setWindowTitle(text);
    if (program_.language().message(QStringLiteral("ListDlg"), 2, text)) retour_->setText(text);
    if (below_ && below_->isVisible()) {
        // The frame's top left at the bar's bottom left, as wide as the
        // chart the bar lies on (room left for a window manager's frame,
        // which is known only once the strip is shown).
        constexpr int kFrameRoom = 16;
        // Taken through global coordinates, since the strip is a window of its own and not a child
        // laid out inside the bar.
        const QPoint at = below_->mapToGlobal(QPoint(0, below_->height()));
        move(at);
        if (const QWidget* chart = below_->window()->findChild<QWidget*>(QStringLiteral("MapPanel"))) {
            const int right = chart->mapToGlobal(QPoint(chart->width(), 0)).x();
            // The strip reaches to the chart's right edge less the frame room: with the edge at x
            // 1200 and the strip at x 100 it becomes 1200 - 100 - 16 = 1084 wide. A larger size
            // hint wins, so a narrow chart does not squeeze the buttons.
            resize(std::max(sizeHint().width(), right - at.x() - kFrameRoom), sizeHint().height());
        }
    }
    show();
    raise();
    // The keys go to the list while it stands.
    activateWindow();
    list_->setFocus();
}

// Takes the deciding keys before the combo box sees them; returning true ends their handling
// there. Left is swallowed even while Retour is disabled, so it then does nothing at all. Other
// keys pass through, which keeps the box's own way of moving through its entries.
bool RouteListStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Right: confirm(false); return true;
        case Qt::Key_Left:
            if (retour_->isEnabled()) confirm(true);
            return true;
        case Qt::Key_Escape: leave(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Catches Escape when the focus is on one of the buttons; with the focus on the list,
// eventFilter() has already consumed the key.
void RouteListStrip::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

// With an empty list the current index is -1, the same row leave() passes, so confirming nothing
// reaches the picker as no choice.
bool RouteListStrip::confirm(bool retour) { return finish(list_->currentIndex(), retour); }

bool RouteListStrip::leave() { return finish(-1, false); }

// The common end of the strip for a choice and for leaving. The picker decides first, then the
// strip hides and the buttons are released, and last the edit state is settled. The release comes
// before the ready() test, so the buttons come up even when the editing is not ready. A call while
// the strip is hidden changes nothing and returns false.
bool RouteListStrip::finish(int row, bool retour)
{
    if (!isVisible()) return false;
    bridge::ChartEditing& editing = program_.editing();
    const routes::PickerOutcome outcome = program_.routes().choosePickedRoute(row, retour);
    // Hidden before the commands below run: the deletion branch can open the strip again, and a
    // later hide() would close that new list.
    hide();
    emit confirmed();
    if (!editing.ready()) return true;
    bridge::ObjectEditModes& modes = editing.state().modes;
    modes.DrawObjectType = 0;
    bridge::RouteCommands& commands = editing.commands();
    routes::R_typ& route = program_.routes().current();
    if (outcome.routeChosen && modes.RouteEditState == 2) {
        // Chosen for deletion: offered now, then the list opens again.
        commands.RtDelExecute();
    } else if (outcome.routeChosen) {
        commands.ObjectEditMode = 0;
    } else if (commands.PendingDbId != 0 && route.Id == 0) {
        // Left without a choice: the route keeps its own id.
        route.Id = commands.PendingDbId;
        route.LoadPending = 0;
        route.Joining = 0;
        if (route.Count > 0) route.State = routes::RouteLoaded;
    }
    if (outcome.resetRouteEditState) modes.RouteEditState = 0;
    // Cleared only after the branch above has read it, and on both outcomes, so the next use of
    // the list does not restore an id from this one.
    commands.PendingDbId = 0;
    program_.requests().ChartRedrawReq = true;
    return true;
}

// Builds the buttons in their order from left to right and starts the danger display. The strip's
// parent is the main window, not the bar, so closeBar() and follow() hide it explicitly.
RouteBar::RouteBar(MainWindow& window, bridge::MainProgram& program, QWidget* parent)
    : QWidget(parent), window_(window), program_(program), list_(new RouteListStrip(program, &window))
{
    setObjectName(QStringLiteral("RouteBar"));
    setAutoFillBackground(true);
    list_->openBelow(this);
    // These are the buttons whose commands work through the list. setChecked() does not emit
    // clicked(), so releasing them here does not run their handlers again.
    connect(list_, &RouteListStrip::confirmed, this, [this] {
        for (const char* name : {"btnPickRt", "btnAddRt", "btnDelRt"})
            button(QString::fromLatin1(name))->setChecked(false);
    });
    // The layout has to exist before the first add(), which puts its button into layout().
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    connect(add("btnR1", QStringLiteral("R1"), QStringLiteral("Route 1"), true), &QToolButton::clicked, this,
            &RouteBar::Rt1Execute);
    connect(add("btnR2", QStringLiteral("R2"), QStringLiteral("Route 2"), true), &QToolButton::clicked, this,
            &RouteBar::Rt2Execute);
    connect(add("btnRx", QStringLiteral("R1\u21C4R2"), QStringLiteral("Swap route 1 and route 2"), false),
            &QToolButton::clicked, this, &RouteBar::RtSwapExecute);
    // The one handler that uses the flag of clicked(): it receives the button's new state, true
    // when the click pressed it down.
    connect(add("btnPrintRt", QStringLiteral("Print"), QStringLiteral("Route listing"), true), &QToolButton::clicked,
            this, &RouteBar::RtPrintExecute);
    connect(add("btnRtDng", QStringLiteral("Dangers"), QStringLiteral("Check the route for dangers"), false),
            &QToolButton::clicked, this, &RouteBar::btnRtDngClick);
    connect(add("btnDelRt", QStringLiteral("Delete"), QStringLiteral("Delete the stored route"), true),
            &QToolButton::clicked, this, &RouteBar::RtDelExecute);
    connect(add("btnCopyRt", QStringLiteral("Copy"), QStringLiteral("Store a copy of the route"), true),
            &QToolButton::clicked, this, &RouteBar::RtCopyExecute);
    connect(add("btnAddRt", QStringLiteral("Add"), QStringLiteral("Join a stored route"), true), &QToolButton::clicked,
            this, &RouteBar::RtAddExecute);
    connect(add("btnPickRt", QStringLiteral("Select"), QStringLiteral("Choose a stored route"), true),
            &QToolButton::clicked, this, &RouteBar::RtSelectExecute);
    connect(add("btnCalcRt", QStringLiteral("WP list"), QStringLiteral("Waypoint editor"), true), &QToolButton::clicked,
            this, &RouteBar::RtCalcExecute);
    connect(add("btnChangeRt", QStringLiteral("Edit"), QStringLiteral("Edit the route"), true), &QToolButton::clicked,
            this, &RouteBar::RtEditExecute);
    connect(add("btnDrawPlusRt", QStringLiteral("Extend"), QStringLiteral("Extend the route on the chart"), true),
            &QToolButton::clicked, this, &RouteBar::RtDrawPlusExecute);
    connect(add("btnDrawRt", QStringLiteral("Draw"), QStringLiteral("Draw a new route on the chart"), true),
            &QToolButton::clicked, this, &RouteBar::RtDrawExecute);
    // The sibling route program: shown only when one is configured.
    QToolButton* sr = add("btnSR", QStringLiteral("SR"), QStringLiteral("Route program"), false);
    sr->hide();
    connect(sr, &QToolButton::clicked, this, &RouteBar::btnSRClick);
    connect(add("btnSar", QStringLiteral("SAR"), QStringLiteral("Search pattern"), true), &QToolButton::clicked, this,
            &RouteBar::RtSarExecute);
    connect(add("btnRtOk", QStringLiteral("OK"), QStringLiteral("Finish"), false), &QToolButton::clicked, this,
            &RouteBar::RtOkExecute);
    button(QStringLiteral("btnR1"))->setChecked(true);
    QToolButton* dangers = button(QStringLiteral("btnRtDng"));
    dangers->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dangers->setIconSize(QSize(20, 20));
    // Called only after the buttons exist, since it looks up btnR2 and btnRtDng by name. As
    // nothing is remembered yet, this first call draws the icon in any case.
    showDangerState();
    // Each second the button shows whether the shown route's check found dangers.
    QPointer<RouteBar> self(this);
    // The handler holds a guarded pointer, so a tick that comes after the bar is destroyed does
    // nothing.
    program_.scheduler().addHandler(bridge::Tick::S1, "route bar's danger button", [self] {
        if (self) self->showDangerState();
    });
    hide();
}

// Creates a button, appends it to the row and files it under its object name, the key that
// button() looks up. The order of the calls is therefore the order on screen.
QToolButton* RouteBar::add(const char* name, const QString& text, const QString& hint, bool checkable)
{
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumHeight(28);
    layout()->addWidget(b);
    buttons_[b->objectName()] = b;
    return b;
}

// Gives null for an unknown name. The handlers use the result directly, so a name changed in the
// constructor must be changed in them as well.
QToolButton* RouteBar::button(const QString& name) const
{
    const auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

// Closes a command: the editing finishes first, and only then is the current slot read, as the
// command may have changed it. R1 and R2 are not an exclusive group, so both are set here.
// Clicking R1 while route 1 is already current, for example, lifts the button, and this presses it
// down again.
void RouteBar::done()
{
    bridge::ChartEditing& editing = program_.editing();
    editing.commandsDone();
    const bool second = editing.routes().CurRouteIsSecond();
    button(QStringLiteral("btnR1"))->setChecked(!second);
    button(QStringLiteral("btnR2"))->setChecked(second);
    if (editing.waypointRows) editing.waypointRows(0);
    emit program_.overlayChanged();
}

void RouteBar::Rt1Execute()
{
    if (!program_.editing().ready()) return;
    program_.editing().commands().Rt1Execute();
    if (IForm* alerts = window_.forms().existing(QStringLiteral("AlarmDlg"))) alerts->setFormVisible(false);
    done();
}

void RouteBar::Rt2Execute()
{
    if (!program_.editing().ready()) return;
    program_.editing().commands().Rt2Execute();
    if (IForm* alerts = window_.forms().existing(QStringLiteral("AlarmDlg"))) alerts->setFormVisible(false);
    done();
}

void RouteBar::RtSwapExecute()
{
    if (!program_.editing().ready()) return;
    // The callback may run after this method has returned, so it holds the bar by a guarded
    // pointer; the other commands with callbacks do the same.
    program_.editing().commands().RtSwapExecute([bar = QPointer<RouteBar>(this)](bool) {
        if (bar) bar->done();
    });
}

// Pressing shows the listing of the current route, releasing hides the report viewer if there is
// one.
void RouteBar::RtPrintExecute(bool down)
{
    QToolButton* b = button(QStringLiteral("btnPrintRt"));
    if (!down) {
        if (dialogs::ReportViewer* viewer = window_.voyageForms().reportViewer()) viewer->hide();
        return;
    }
    // Nothing to list: the button springs back.
    if (!window_.voyageForms().showRouteListing(program_.routes().current())) b->setChecked(false);
}

// Needs a route with an id, a check that has reported, and at least one danger or caution. A
// finished check with no dangers and two cautions counts as found; a check that has not reported
// yet does not.
bool RouteBar::dangersFound() const
{
    // The route shown by the slot buttons; a route gone (no id) has no results.
    const bool second = button(QStringLiteral("btnR2"))->isChecked();
    const routes::R_typ& route = second ? program_.routes().route2() : program_.routes().route1();
    const bridge::RouteCheckStatus& status = program_.routes().checkStatus(second ? 2 : 1);
    return route.Id != 0 && status.reported && (!status.dangers.empty() || !status.cautions.empty());
}

// Runs every second, so it redraws only when the result differs from the one last drawn;
// dangerShown_ is empty until the first drawing.
void RouteBar::showDangerState()
{
    const bool found = dangersFound();
    if (dangerShown_ && *dangerShown_ == found) return;
    dangerShown_ = found;
    // A warning triangle: filled in the alarm colour when the check found
    // dangers, an outline in the button's text colour when it found none.
    QPixmap image(20, 20);
    // A new pixmap's content is undefined, so it is cleared before the triangle is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF triangle({QPointF(10, 1.5), QPointF(18.5, 18), QPointF(1.5, 18)});
    const QColor text = palette().color(QPalette::ButtonText);
    if (found) {
        const QColor alarm = program_.colours().table().colour(9);
        painter.setPen(QPen(alarm, 1));
        painter.setBrush(alarm);
        painter.drawPolygon(triangle);
        // The exclamation mark: a stroke from y 7 to 12.5 and a dot at 15.5, both inside the
        // filled triangle.
        painter.setPen(QPen(Qt::white, 2.2));
        painter.drawLine(QPointF(10, 7), QPointF(10, 12.5));
        painter.drawPoint(QPointF(10, 15.5));
    } else {
        painter.setPen(QPen(text, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(triangle);
    }
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    QToolButton* b = button(QStringLiteral("btnRtDng"));
    b->setIcon(QIcon(image));
    b->setProperty("dangersFound", found);
}

void RouteBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The scheme's colours for the image too.
    if (event->type() == QEvent::PaletteChange) {
        // Forgets the remembered result; otherwise showDangerState() would find it unchanged and
        // keep the icon in the old colours.
        dangerShown_.reset();
        showDangerState();
    }
}

// One button with two uses: without findings it starts a check of the current slot, with findings
// it shows or hides the alarm form. The icon is not touched here; the next one-second tick picks
// up the new result.
void RouteBar::btnRtDngClick()
{
    const int slot = program_.routes().set().CurRouteIsSecond() ? 2 : 1;
    if (!dangersFound()) {
        program_.routes().CheckRoute(slot);
        return;
    }
    toggleForm(window_, QStringLiteral("AlarmDlg"));
}

void RouteBar::RtDelExecute()
{
    if (!program_.editing().ready()) return;
    program_.editing().commands().RtDelExecute([bar = QPointer<RouteBar>(this)](bool) {
        if (!bar) return;
        bar->button(QStringLiteral("btnDelRt"))->setChecked(false);
        bar->done();
    });
}

void RouteBar::RtCopyExecute()
{
    if (!program_.editing().ready()) return;
    bridge::RouteDefaults defaults;
    defaults.lane100 = program_.settings().wp_index_std;
    defaults.speed10 = program_.settings().wp_spd_std;
    // The button is released whatever id the callback delivers, since a copy leaves no mode
    // running that the button would have to show.
    program_.editing().commands().RtCopyExecute(defaults, program_.RouteReplication(),
                                                [bar = QPointer<RouteBar>(this)](std::int32_t) {
                                                    if (!bar) return;
                                                    bar->button(QStringLiteral("btnCopyRt"))->setChecked(false);
                                                    bar->done();
                                                });
}

// The button stays down while the list is open; the strip's confirmed() signal releases it.
void RouteBar::RtAddExecute()
{
    if (!program_.editing().ready()) return;
    program_.editing().commands().RtAddExecute();
    done();
}

void RouteBar::RtSelectExecute()
{
    if (!program_.editing().ready()) return;
    // A monitored route is left first: the answer may come later.
    program_.editing().commands().RtSelectExecute([bar = QPointer<RouteBar>(this)](bool opened) {
        if (!bar) return;
        // If the list did not open, no confirmed() will follow from it, so the buttons are
        // released here. After a successful opening they stay down until the strip closes.
        if (!opened) {
            bar->button(QStringLiteral("btnPickRt"))->setChecked(false);
            bar->button(QStringLiteral("btnAddRt"))->setChecked(false);
        }
        bar->done();
    });
}

void RouteBar::RtCalcExecute() { toggleForm(window_, QStringLiteral("WpDlg")); }

void RouteBar::RtEditExecute()
{
    if (!program_.editing().ready()) return;
    program_.editing().commands().RtEditExecute();
    done();
}

void RouteBar::RtDrawPlusExecute()
{
    if (!program_.editing().ready()) return;
    program_.editing().commands().RtDrawPlusExecute([bar = QPointer<RouteBar>(this)](bool) {
        if (bar) bar->done();
    });
}

void RouteBar::RtDrawExecute()
{
    if (!program_.editing().ready()) return;
    // A monitored route is left first: the answer may come later.
    program_.editing().commands().RtDrawExecute([bar = QPointer<RouteBar>(this)](bool started) {
        if (!bar) return;
        // A drawing that did not start must not leave the button down; one that did start keeps it
        // down until RtOkExecute().
        if (!started) bar->button(QStringLiteral("btnDrawRt"))->setChecked(false);
        bar->done();
    });
}

void RouteBar::btnSRClick() { program_.station().StartRouteProgram(); }

void RouteBar::RtSarExecute()
{
    if (!program_.editing().ready()) return;
    if (IForm* sar = window_.forms().existing(QStringLiteral("SarDlg"))) sar->setFormVisible(true);
    program_.editing().commands().ObjectEditMode = 1;
}

// Ends the running route work and then lifts the buttons that stand for a mode. Copy is not in the
// list because its own callback releases it.
void RouteBar::RtOkExecute()
{
    if (!program_.editing().ready()) return;
    program_.editing().commands().RtOkExecute();
    for (const char* name :
         {"btnDelRt", "btnDrawPlusRt", "btnDrawRt", "btnChangeRt", "btnAddRt", "btnPickRt", "btnSar"})
        button(QString::fromLatin1(name))->setChecked(false);
    done();
}

// While a route is held the Route button stays down and routeDown_ stays true, so follow() will
// not bring the bar back; the routeBarOpening signal does that through showBar().
void RouteBar::closeBar()
{
    hide();
    list_->hide();
    bridge::RouteRuntime& routes = program_.routes();
    // Without any route held the Route button comes up too (nothing to leave).
    if (routes.route1().Id == 0 && routes.route2().Id == 0 && program_.toolbar().checked(bridge::ToolButton::Route))
        program_.toolbar().RouteExecute();
}

// Acts only when the Route button's state differs from the one last seen. Other state changes of
// the tool bar therefore neither reopen a bar closed by closeBar() nor move it.
void RouteBar::follow()
{
    const bool shown = program_.toolbar().checked(bridge::ToolButton::Route);
    if (shown == routeDown_) return;
    routeDown_ = shown;
    if (shown) {
        showBar();
    } else {
        hide();
        list_->hide();
    }
}

void RouteBar::showBar()
{
    // Set before adjustSize(), so that the bar's width already allows for this button or leaves it
    // out.
    button(QStringLiteral("btnSR"))->setVisible(program_.station().routeProgramConfigured());
    adjustSize();
    move(0, 0);
    show();
    raise();
}

// Creates the bar as a child of the canvas, connects it to the tool bar's signals and sets the
// hooks through which the editing reaches the bar and its list.
RouteBar* addRouteBar(MainWindow& window, bridge::MainProgram& program)
{
    auto* bar = new RouteBar(window, program, window.canvas());
    QObject::connect(&program.toolbar(), &bridge::ToolbarModel::stateChanged, bar, &RouteBar::follow);
    // Reopened while the Route button stayed down (a route held): shown again.
    QObject::connect(&program.toolbar(), &bridge::ToolbarModel::routeBarOpening, bar, &RouteBar::showBar);
    program.toolbar().routeBarShown = [guard = QPointer<RouteBar>(bar)] { return guard && guard->isVisible(); };
    bridge::ChartEditing& editing = program.editing();
    RouteListStrip* list = &bar->routeList();
    editing.openRouteList = [list](bool reverse) { list->open(reverse); };
    editing.confirmRouteList = [list] { return list->confirm(false); };
    editing.closeRouteBar = [bar] { bar->closeBar(); };
    // A route chosen on the chart while the list stands ends the choosing:
    // the list goes and the route tools are released, as after its OK.
    auto before = editing.afterMouse;
    // Wraps the handler already set and runs it first, so it has updated the modes before they are
    // read. A strip still visible while DrawObjectType is no longer 2 is hidden and confirmed()
    // emitted directly. finish() is bypassed, so the picker is not asked to choose a row.
    editing.afterMouse = [before, shown = QPointer<RouteListStrip>(list)](bridge::ChartEditing& e) {
        if (before) before(e);
        if (shown && shown->isVisible() && e.state().modes.DrawObjectType != 2) {
            shown->hide();
            emit shown->confirmed();
        }
    };
    // Takes over the state at binding time: if the Route button is already down, the bar appears
    // without waiting for a signal.
    bar->follow();
    return bar;
}

}  // namespace mainwindow
