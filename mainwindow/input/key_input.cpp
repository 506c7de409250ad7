/*
 * Joins key strokes and widgets in both directions. An application-wide event filter picks out the
 * main window's key presses and passes them through formKey to the program's PC key handler. The
 * key runtime's commands come back through the handlers set in bindCommands, which look widgets up
 * by object name and click, show or move them. Presses on buttons are queued on the window's event
 * loop, while panels and combo boxes are changed at once. The callbacks from bindStates read the
 * widgets when the runtime asks, so no copy of their state is kept here. The filter also follows
 * top-level windows as they show and hide, to switch the bridge keyboard's entry mode.
 */
#include "mainwindow/input/key_input.h"

#include "mainwindow/chart_canvas.h"
#include "mainwindow/form_registry.h"
#include "mainwindow/outside_widgets.h"
#include "mainwindow/panels/autopilot_panel.h"
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/program/main_program.h"
#include "chart/map_view.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>

namespace mainwindow {

namespace {

using bridge::KeyCommand;
using bridge::KeyState;

// The combo boxes whose open list keeps Up and Down for itself.
constexpr const char* kDropDowns[] = {"Daylight", "DispMode",     "cbSafety", "cbShallowCont", "cbDeepCont",
                                      "cbFwd",    "cbBoatVector", "cbSector", "cbCpaTime",     "cbCpaDist"};

// Judged by class alone, so a read-only line edit counts as a text field too. A combo box counts
// when it is editable, whether the focus is on the box or on its inner line edit.
bool isTextEntry(const QWidget* w)
{
    if (!w) return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

// Keys that act on the window even while a text field has the focus.
bool windowKeyOverField(int key)
{
    return (key >= Qt::Key_F1 && key <= Qt::Key_F12) || key == Qt::Key_Escape || key == Qt::Key_PageUp ||
        key == Qt::Key_PageDown;
}

// The Qt key and text of a virtual-key code.
bool qtKey(int vk, bool lower, int& key, QString& text)
{
    namespace v = bridge::vk;
    // The codes of digits and letters equal their ASCII codes, so one value gives both the key
    // offset and the text: '7' becomes Key_7 with the text "7".
    if (vk >= '0' && vk <= '9') {
        key = Qt::Key_0 + (vk - '0');
        text = QChar(vk);
    } else if (vk >= 'A' && vk <= 'Z') {
        key = Qt::Key_A + (vk - 'A');
        // Case changes the text and not the key: 'A' gives Key_A with "A", or with "a" when
        // `lower` is set.
        text = lower ? QChar(vk).toLower() : QChar(vk);
    } else if (vk == v::Space) {
        key = Qt::Key_Space;
        text = QStringLiteral(" ");
    } else if (vk == v::Back) {
        key = Qt::Key_Backspace;
        text = QChar(8);
    } else if (vk == v::Tab) {
        key = Qt::Key_Tab;
        text = QStringLiteral("\t");
    } else if (vk == v::Return) {
        key = Qt::Key_Return;
        text = QStringLiteral("\r");
    } else if (vk == v::Escape) {
        key = Qt::Key_Escape;
        text = QChar(27);
    } else if (vk >= v::F1 && vk <= v::F12) {
        key = Qt::Key_F1 + (vk - v::F1);
        // No text, so a focused field has nothing to insert for a function key.
        text.clear();
    } else {
        return false;
    }
    return true;
}

// The screen test panel over the chart area: black, with a square in one of
// the test colours from (500, 300) to (1100, 900).
class ScreenTestPanel final : public QWidget {
public:
    explicit ScreenTestPanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("pnScrTst")); }
    QColor square = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // A QRect built from two points includes both corners, so the square is 601 by 601 pixels.
        // It is not scaled, so a smaller panel cuts it off.
        painter.fillRect(QRect(QPoint(500, 300), QPoint(1100, 900)), square);
    }
};

}  // namespace

// The callbacks are bound before the filter goes in. Installed on the application, the filter sees
// the events of windows created later too, so eventFilter has to sort out which ones concern it.
KeyInput::KeyInput(QWidget& window, ChartCanvas& canvas, FormRegistry& forms, VoyageForms& voyage,
                   bridge::MainProgram& program)
    : QObject(&window), window_(window), canvas_(canvas), forms_(forms), voyage_(voyage), program_(program)
{
    program_.keys().synthesise = [this](int vk) { synthesise(vk); };
    bindCommands();
    bindStates();
    qApp->installEventFilter(this);
}

KeyInput::~KeyInput()
{
    qApp->removeEventFilter(this);
    // The callback captures this object while the runtime belongs to the program, so it is cleared
    // before the object goes.
    program_.keys().synthesise = nullptr;
}

// Looks the name up afresh on each call, first among the window's descendants and then among the
// existing forms. The result may be null, so callers test it, mostly through a qobject_cast that
// turns null into null.
QObject* KeyInput::named(const char* name) const
{
    const QString n = QString::fromLatin1(name);
    if (QObject* o = window_.findChild<QObject*>(n)) return o;
    if (IForm* f = forms_.existing(n)) return f->widget();
    return nullptr;
}

// A widget inside a hidden parent counts as not shown, and so does a name that is not found.
bool KeyInput::shown(const char* name) const
{
    QObject* o = named(name);
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isVisible();
    if (auto* a = qobject_cast<QAction*>(o)) return a->isVisible();
    return false;
}

// isDown makes a button held by the mouse count as down before it is checked. A button that is not
// checkable is thus down just while it is held.
bool KeyInput::down(const char* name) const
{
    QObject* o = named(name);
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->isChecked() || b->isDown();
    if (auto* a = qobject_cast<QAction*>(o)) return a->isChecked();
    return false;
}

// Queued calls run in the order they were posted, and Qt drops them if the window is destroyed
// first. The callers' lambdas keep `name` as a bare pointer, so it must be a string literal or
// live as long.
void KeyInput::later(std::function<void()> press) const
{
    QMetaObject::invokeMethod(&window_, std::move(press), Qt::QueuedConnection);
}

// A toggle of a button or an action and its handler.
void KeyInput::click(const char* name) const
{
    later([this, name] { clickNow(name); });
}

void KeyInput::clickNow(const char* name) const
{
    QObject* o = named(name);
    // A modal box or form takes the input, as it takes the mouse's.
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        // A button inside the modal window itself can still be pressed; one outside it is ignored.
        if ((modal && !modal->isAncestorOf(b)) || heldByBox(b)) return;
        if (b->isEnabled()) b->click();
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        // An action has no place in the widget tree to compare with the modal window, so any modal
        // window stops it, and the main window is tested in its stead.
        if (modal || heldByBox(&window_)) return;
        if (a->isEnabled()) a->trigger();
    }
}

// Pressed (or released) and its handler run; a button already in that
// state is left alone.
void KeyInput::setDown(const char* name, bool on) const
{
    // The state is read inside the queued call, so it already includes the effect of presses
    // queued before this one.
    later([this, name, on] {
        QObject* o = named(name);
        const auto* b = qobject_cast<QAbstractButton*>(o);
        const auto* a = qobject_cast<QAction*>(o);
        const bool checkable = (b && b->isCheckable()) || (a && a->isCheckable());
        // Something without a checked state is clicked for `on` and left alone for off, as there
        // is nothing to release.
        if (!checkable) {
            if (on) clickNow(name);
            return;
        }
        if (down(name) != on) clickNow(name);
    });
}

// The handlers hold widget names and not pointers, so they can be bound before the widgets exist
// and keep working when a form is created later.
void KeyInput::bindCommands()
{
    bridge::KeyRuntime& k = program_.keys();
    const auto clickOn = [this, &k](KeyCommand c, const char* name) {
        k.setHandler(c, [this, name](int) { click(name); });
    };
    const auto pressOn = [this, &k](KeyCommand c, const char* name, bool on) {
        k.setHandler(c, [this, name, on](int) { setDown(name, on); });
    };
    clickOn(KeyCommand::ScrollNW, "btnScrollNW");
    clickOn(KeyCommand::ScrollN, "btnScrollN");
    clickOn(KeyCommand::ScrollNE, "btnScrollNE");
    clickOn(KeyCommand::ScrollW, "btnScrollW");
    clickOn(KeyCommand::ScrollE, "btnScrollE");
    clickOn(KeyCommand::ScrollSW, "btnScrollSW");
    clickOn(KeyCommand::ScrollS, "btnScrollS");
    clickOn(KeyCommand::ScrollSE, "btnScrollSE");
    clickOn(KeyCommand::ScrollOff, "btnScrollOff");
    clickOn(KeyCommand::RouteCalc, "btnCalcRt");
    // Set down and not clicked, so that a repeated key cannot toggle a checkable button back up. A
    // plain button is clicked each time.
    pressOn(KeyCommand::RouteOk, "btnRtOk", true);
    pressOn(KeyCommand::SymbolOk, "btnSyOk", true);
    pressOn(KeyCommand::LineOk, "btnLiOk", true);
    clickOn(KeyCommand::NmeaDataToggle, "btnNmeaData");
    clickOn(KeyCommand::PositionToggle, "btnPosition");
    clickOn(KeyCommand::PositionDialog, "btnPosition");
    clickOn(KeyCommand::LegendClick, "btnLegend");
    // Both steps go through the same queue, so the click on the tool's button has run before the
    // state of the draw button is looked at.
    k.setHandler(KeyCommand::EditSymbol, [this](int) {
        click("btnEditSymb");
        setDown("btnSyDraw", true);
    });
    k.setHandler(KeyCommand::EditLine, [this](int) {
        click("btnEditLine");
        setDown("btnLiDraw", true);
    });
    k.setHandler(KeyCommand::ChartSelection, [this](int n) {
        static constexpr const char* kChoices[] = {"rbBase", "rbFull1", "rbFull2", "rbFull3"};
        // A number outside 0 to 3 is ignored; 2, for example, selects rbFull2.
        if (n >= 0 && n < 4) setDown(kChoices[n], true);
    });
    const auto dropDown = [this](const char* name) {
        if (auto* combo = qobject_cast<QComboBox*>(named(name)); combo && combo->isVisible()) {
            combo->setFocus();
            combo->showPopup();
        }
    };
    k.setHandler(KeyCommand::DropDownDaylight, [dropDown](int) { dropDown("Daylight"); });
    k.setHandler(KeyCommand::DropDownDispMode, [dropDown](int) { dropDown("DispMode"); });
    k.setHandler(KeyCommand::F1PanelToggle, [this](int) {
        if (auto* w = qobject_cast<QWidget*>(named("F1Panel"))) {
            w->setVisible(!w->isVisible());
            if (w->isVisible()) {
                // As wide as the longest line of the language file's help.
                if (auto* lines = w->findChild<QListWidget*>(QStringLiteral("F1Text")); lines && lines->count() > 0) {
                    // Measured while the panel is visible. The spare width is what frame, margins
                    // and scroll bar take from the list: a panel 400 wide with a viewport of 380
                    // has 20 spare, so a line of 500 makes it 522 wide. The panel grows here and
                    // does not shrink.
                    const int spare = w->width() - lines->viewport()->width();
                    w->resize(std::max(w->width(), lines->sizeHintForColumn(0) + spare + 2), w->height());
                }
                // Over the window's top left, in front of every form.
                w->move(w->isWindow() ? window_.mapToGlobal(QPoint(0, 34)) : QPoint(0, 34));
                w->raise();
            }
        }
    });
    // Screen test mode: the chart over the whole window, the test panel
    // filling the chart area while a test colour shows.
    const auto testPanel = [this]() -> ScreenTestPanel* {
        auto* chart = window_.findChild<QWidget*>(QStringLiteral("MapBox"));
        QWidget* area = chart ? chart->parentWidget() : nullptr;
        if (!area) return nullptr;
        // The class has no Q_OBJECT, so findChild tells this panel from other widgets by its name
        // alone. The name must stay unique among the direct children of the chart area, or another
        // widget would be cast to this type.
        auto* panel = area->findChild<ScreenTestPanel*>(QStringLiteral("pnScrTst"), Qt::FindDirectChildrenOnly);
        if (!panel) {
            panel = new ScreenTestPanel(area);
            panel->setCursor(Qt::BlankCursor);
            panel->hide();
        }
        // Fitted again on every call, as the area may have changed size since the panel was made.
        panel->setGeometry(area->rect());
        return panel;
    };
    k.setHandler(KeyCommand::ScreenTestEnter, [this, testPanel](int) {
        // Called just to create the panel, still hidden. The two presses below run later, and each
        // fill fits the panel to the area again.
        testPanel();
        setDown("ckHide", true);
        setDown("ckHide2", true);
    });
    k.setHandler(KeyCommand::ScreenTestFill, [this, testPanel](int n) {
        ScreenTestPanel* panel = testPanel();
        if (!panel) return;
        static constexpr int kEntries[] = {38, 39, 40, 45};
        // 1 to 4 pick the listed entries of the colour table, so 3 takes entry 40. Any other
        // number draws the square black on black, which leaves the whole panel black.
        panel->square = n >= 1 && n <= 4 ? program_.colours().table().colour(kEntries[n - 1]) : QColor(Qt::black);
        panel->show();
        panel->raise();
        // Paints at once and does not wait for the event loop.
        panel->repaint();
    });
    k.setHandler(KeyCommand::ScreenTestPanelHide, [this](int) {
        if (auto* panel = window_.findChild<QWidget*>(QStringLiteral("pnScrTst"))) panel->hide();
    });
    k.setHandler(KeyCommand::ScreenTestLeave, [this](int) {
        setDown("ckHide", false);
        setDown("ckHide2", false);
        // These panels are shown at once, before the two queued releases above are carried out.
        for (const char* name : {"MainPanel", "ToolBar1"})
            if (auto* w = qobject_cast<QWidget*>(named(name))) w->show();
        if (auto* panel = window_.findChild<QWidget*>(QStringLiteral("pnScrTst"))) panel->hide();
    });
    k.setHandler(KeyCommand::F1PanelHide, [this](int) {
        if (auto* w = qobject_cast<QWidget*>(named("F1Panel"))) w->hide();
    });
    k.setHandler(KeyCommand::ShowScrollPanel, [this](int) {
        auto* panel = qobject_cast<QWidget*>(named("pnScroll"));
        if (!panel) return;
        const QPoint centre = canvas_.geometry().center();
        panel->move(centre - QPoint(65, 65));
        panel->show();
        panel->raise();
        program_.setAutoOn(false);
        // Done after the panel has moved, because mapToGlobal works from the button's present
        // place. The pointer lands 20 pixels in from the button's left and top edges.
        if (auto* off = qobject_cast<QWidget*>(named("btnScrollOff")))
            program_.pointerMoves().moveTo(off->mapToGlobal(QPoint(20, 20)));
    });
    // Takes a point in pixels of the view. Without a ready view nothing changes; otherwise
    // setAutoOn(false) is called even if the view then refuses the point. The out-of-view count is
    // reset just when the view accepts it.
    const auto centreOn = [this](QPointF at) {
        chart::MapView* view = program_.mainView();
        if (!view || !view->ready()) return;
        program_.setAutoOn(false);
        if (view->CenterOnPoint(at)) program_.viewFlags().ShipOutOfViewSecs = 0;
    };
    k.setHandler(KeyCommand::PanBy, [this, centreOn](int direction) {
        const QSize size = program_.mainViewSize();
        QPointF at(size.width() / 2.0, size.height() / 2.0);
        // The new centre lies 0.7 of the view away, so about a third of the old picture stays in
        // sight. In a view 1000 wide, direction 0 asks for x = 500 - 700 = -200, a point outside
        // the view. Directions 0 to 3 are left, right, up and down.
        const double dx = 0.7 * size.width(), dy = 0.7 * size.height();
        if (direction == 0) at.rx() -= dx;
        if (direction == 1) at.rx() += dx;
        if (direction == 2) at.ry() -= dy;
        if (direction == 3) at.ry() += dy;
        centreOn(at);
    });
    k.setHandler(KeyCommand::CentreOnCursor, [this, centreOn](int) {
        const QPoint cursor = canvas_.mapFromGlobal(program_.pointerMoves().position());
        centreOn(QPointF(cursor));
        // The pointer follows the chosen point to its new place in the middle. This runs even when
        // centreOn has left the chart alone.
        program_.pointerMoves().toChartCentre();
    });
    // The tools' next page; from page 5 (or the last) back to the first.
    k.setHandler(KeyCommand::NextToolPage, [this](int) {
        QTabWidget* tools = toolPages();
        if (!tools || tools->count() == 0) return;
        const int page = tools->currentIndex();
        // Pages count from 0. With eight tabs the step goes from 4 to 5 and then to 0; with three
        // tabs it goes from 2 to 0.
        tools->setCurrentIndex(page >= 5 || page + 1 >= tools->count() ? 0 : page + 1);
    });
    // A click of the chart at the mouse position or at the chart's centre:
    // the chart mouse acts as for the mariner's own click.
    k.setHandler(KeyCommand::ClickAtCursor,
                 [this](int) { clickChart(canvas_.mapFromGlobal(QCursor::pos()), Qt::LeftButton); });
    k.setHandler(KeyCommand::ClickCentre,
                 [this](int right) { clickChart(canvas_.rect().center(), right ? Qt::RightButton : Qt::LeftButton); });
    // The autopilot's set-course knob, one step.
    k.setHandler(KeyCommand::AutopilotCourseStep, [this](int direction) {
        for (panels::AutopilotPanel* panel : window_.findChildren<panels::AutopilotPanel*>())
            if (panel->isVisible()) {
                // Just the sign of the argument matters: -5 turns one step down, while 0 and 5
                // turn one step up. The first visible panel takes the step and the search ends.
                panel->model().turnKnob(direction < 0 ? -1 : 1);
                return;
            }
    });
    // Key 21 with a marker chosen: its origin moves to the chart position
    // under the mouse.
    k.setHandler(KeyCommand::MarkerOriginAtCursor, [this](int marker) {
        chart::MapView* view = program_.mainView();
        if (!view || !view->ready() || marker < 1 || marker > 4) return;
        const QPointF at(canvas_.mapFromGlobal(QCursor::pos()));
        core::GeoPoint geo{};
        // A pixel with no chart position leaves the marker's origin as it was. Markers count from
        // 1 and the array from 0, so marker 4 is origin[3].
        if (!view->ScreenToGeo(at, geo)) return;
        bridge::MarkerOrigin& origin = program_.keys().bridgeKeys().markers().origin[std::size_t(marker - 1)];
        origin.lon = geo.lon;
        origin.lat = geo.lat;
        // Starts at the mouse pixel, so that it holds a usable position even if GeoToScreen does
        // not write to it.
        QPointF screen = at;
        view->GeoToScreen(geo, screen);
        origin.x = screen.x();
        origin.y = screen.y();
    });
    k.setHandler(KeyCommand::CloseDropDowns, [this](int withSender) {
        for (const char* name : kDropDowns)
            if (auto* combo = qobject_cast<QComboBox*>(named(name)); combo && combo->view()->isVisible())
                combo->hidePopup();
        auto* toolBar = qobject_cast<QToolBar*>(named("ToolBar1"));
        // Takes the focus off the combo box, which would otherwise go on receiving the arrow keys.
        if (withSender && toolBar && toolBar->isVisible()) window_.setFocus();
    });
}

void KeyInput::bindStates()
{
    bridge::KeyRuntime& k = program_.keys();
    const auto shownState = [this, &k](KeyState s, const char* name) {
        k.setState(s, [this, name] { return shown(name); });
    };
    // Compares the name of the focus widget itself and not those of its parents. Each callback
    // builds its list of names inside its own call, because a stored initializer_list would refer
    // to an array that is gone.
    const auto focused = [](std::initializer_list<const char*> names) {
        const QWidget* f = QApplication::focusWidget();
        if (!f) return false;
        for (const char* n : names)
            if (f->objectName() == QLatin1String(n)) return true;
        return false;
    };
    shownState(KeyState::ScrollPanelShown, "pnScroll");
    shownState(KeyState::SymbolBarShown, "SymbBar");
    shownState(KeyState::LineBarShown, "LineBar");
    shownState(KeyState::RouteBarShown, "RouteBar");
    shownState(KeyState::CrossPanelShown, "CrossPanel");
    shownState(KeyState::PositionDialogShown, "PositionDlg");
    k.setState(KeyState::CalculatorOrOffsetOrDrShown, [this] {
        return shown("MarCalc") || shown("OffsetPanel") || shown("pnDR") || program_.keys().deadReckoningOn();
    });
    k.setState(KeyState::PositionHemisphereFocused, [focused] { return focused({"edEW"}); });
    k.setState(KeyState::QueryTextFocused, [focused] { return focused({"Text", "ObjInfo"}); });
    k.setState(KeyState::TextBoxTakesKeys, [focused] {
        return focused({"mePosOffsN", "mePosOffsE", "edDRcrs", "edDRspd", "edCross"});
    });
    k.setState(KeyState::TrackBarFocused, [focused] { return focused({"tbBoatOff", "tbBoatSens"}); });
    // The list view of a combo box is visible just while its popup is open, so this tests the
    // popup and not the box.
    k.setState(KeyState::ComboDropped, [this] {
        for (const char* name : kDropDowns)
            if (auto* combo = qobject_cast<QComboBox*>(named(name)); combo && combo->view()->isVisible()) return true;
        return false;
    });
    k.setState(KeyState::LogDateDropped, [this] {
        auto* date = qobject_cast<QDateTimeEdit*>(named("dtLogDate"));
        // calendarWidget() is null when the date box has no calendar popup, hence the test before
        // its visibility is read.
        return date && date->calendarWidget() && date->calendarWidget()->isVisible();
    });
    k.setState(KeyState::AutopilotShown, [this] {
        for (const panels::AutopilotPanel* panel : window_.findChildren<panels::AutopilotPanel*>())
            if (panel->isVisible()) return true;
        return false;
    });
    // Without a tool widget the answer is 0, the same as for the first page.
    k.setValue(bridge::KeyValue::ToolPage, [this] {
        const QTabWidget* tools = toolPages();
        return tools ? tools->currentIndex() : 0;
    });
    // The chart shows its plain cursor while no tool takes the mouse.
    k.setState(KeyState::PlainChartCursor, [this] { return !program_.toolbar().checked(bridge::ToolButton::Query); });
}

namespace {

// The key of an event, the digit row's keys counted as their digits also
// with Shift held (Shift+4 is "4" with Shift, as the service keys read it,
// not the "$" or other sign the layout puts there).  The X server's key
// codes 10 to 19 are the digit row, 1 to 9 and 0, whatever the layout.
int digitRowKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (!event.modifiers().testFlag(Qt::ShiftModifier) || event.modifiers().testFlag(Qt::KeypadModifier)) return key;
    // Some layouts put the digits on the shifted level and already deliver the digit.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
    constexpr quint32 kFirstDigitRowCode = 10, kLastDigitRowCode = 19;
    const quint32 code = event.nativeScanCode();
    if (code < kFirstDigitRowCode || code > kLastDigitRowCode) return key;
    // Code 13 gives (13 - 10 + 1) % 10 = 4, and the last code, 19, gives 10 % 10 = 0. Synthesised
    // keys carry no scan code and have returned above with their key unchanged.
    return Qt::Key_0 + int((code - kFirstDigitRowCode + 1) % 10);
}

}  // namespace

// Returns true when the key was taken; the filter then stops the event and the focused widget does
// not see it.
bool KeyInput::formKey(QKeyEvent& event)
{
    const QWidget* focus = QApplication::focusWidget();
    if (isTextEntry(focus) && !windowKeyOverField(event.key())) return false;
    bridge::PcKey key;
    key.key = digitRowKey(event);
    key.ctrl = event.modifiers().testFlag(Qt::ControlModifier);
    key.alt = event.modifiers().testFlag(Qt::AltModifier);
    key.shift = event.modifiers().testFlag(Qt::ShiftModifier);
    key.keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    bool consumed = program_.keys().pcKeys().FormKeyDown(key) == bridge::PcKeyResult::Consumed;
    const QString text = event.text();
    // Read from the text, since the key that produces these signs depends on the layout.
    // FormKeyPress stands left of the || so that it runs even when FormKeyDown has consumed the
    // key.
    if (text.size() == 1 && (text[0] == u'<' || text[0] == u'>'))
        consumed = program_.keys().pcKeys().FormKeyPress(char(text[0].unicode())) || consumed;
    return consumed;
}

// The dialogs that take the bridge keyboard's pad for typing: the query
// dialog types text while it is open (the mode before it comes back when it
// closes), the position dialog digits, and the waypoint editor by its
// grid's column.
void KeyInput::dialogShown(QWidget* dialog, bool shown)
{
    bridge::BridgeKeys& keys = program_.keys().bridgeKeys();
    const QString name = dialog->objectName();
    if (name == QLatin1String("QueryDlg")) {
        if (shown) {
            // There is one slot for the saved mode, so each show has to be followed by its hide
            // before the next show.
            queryModeBefore_ = keys.entryMode();
            keys.setEntryMode(2);
        } else {
            keys.setEntryMode(queryModeBefore_);
        }
    } else if (name == QLatin1String("TPositionDlg") || name == QLatin1String("PositionDlg")) {
        keys.setEntryMode(shown ? 1 : 0);
    } else if (name == QLatin1String("TWpDlg") || name == QLatin1String("WpDlg")) {
        auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("Grid"));
        // The dialog can be shown many times; the property marks the grid as connected, so that no
        // further connection is added at each show.
        if (shown && grid && !grid->property("entryModeBound").toBool()) {
            grid->setProperty("entryModeBound", true);
            connect(grid, &QTableWidget::currentCellChanged, this, [this](int, int column) {
                program_.keys().bridgeKeys().setEntryMode(waypointColumnEntryMode(column));
            });
        }
        // The signal reports changes of the cell, so the mode for the cell already current is set
        // here. With no current cell the column is -1, which gives mode 0.
        keys.setEntryMode(shown && grid ? waypointColumnEntryMode(grid->currentColumn()) : 0);
    }
}

// Columns count from 0. Any column not listed, -1 included, gives mode 0.
int KeyInput::waypointColumnEntryMode(int column)
{
    if (column == 2 || column == 3) return 3;  // positions: digits, then the hemisphere
    if (column >= 6 && column <= 11) return 1;
    if (column == 12) return 2;  // the note
    return 0;
}

bool KeyInput::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) dialogShown(widget, event->type() == QEvent::Show);
        return false;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && answersQuestions(widget) && !isTextEntry(widget)) {
            // Space is the alarm's acknowledge key in every window: on a box
            // it acknowledges the alarm and never presses the box's button;
            // a question takes its answer from Enter, Escape and clicks.
            auto* key = static_cast<QKeyEvent*>(event);
            // Other keys reach the box as usual, and returning here keeps them from the window's
            // key handler below.
            if (key->key() != Qt::Key_Space) return false;
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                program_.keys().run(KeyCommand::AcknowledgeAlarm, 0);
            // The release is swallowed with the press, because a Qt button clicks when Space is
            // released. Auto-repeat is swallowed too, without acknowledging again.
            return true;
        }
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &window_ || heldByBox(widget)) return false;
    // Only the first delivery: an ignored key goes on to the parents.
    QWidget* focus = QApplication::focusWidget();
    // Each delivery to a parent passes through this filter again, so without the test one stroke
    // could run its command several times. With no focus widget Qt sends the key to the window
    // itself.
    if (focus ? widget != focus : widget != &window_) return false;
    return formKey(*static_cast<QKeyEvent*>(event));
}

QTabWidget* KeyInput::toolPages() const { return voyage_.toolPages(); }

// A press and release of a mouse button on the chart at `at` (canvas pixels).
void KeyInput::clickChart(QPoint at, Qt::MouseButton button)
{
    QWidget* canvas = &canvas_;
    // A widget lying on the canvas gets the click in its own coordinates, as it would from the
    // real mouse.
    QWidget* target = canvas->childAt(at);
    if (!target) target = canvas;
    const QPointF local = target->mapFrom(canvas, QPointF(at));
    const QPointF global = canvas->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // For a release, Qt reports the buttons still held, so that argument is NoButton here while
    // the press names its own button. Both events are handled before the method returns, and the
    // real pointer stays where it is.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

void KeyInput::synthesise(int virtualKey)
{
    if (virtualKey == bridge::vk::Capital) {
        // Caps Lock just flips the flag that qtKey reads for later letters; no event is sent.
        capsLock_ = !capsLock_;
        return;
    }
    int key = 0;
    QString text;
    if (!qtKey(virtualKey, capsLock_, key, text)) return;
    QWidget* target = QApplication::focusWidget();
    if (!target) target = &window_;
    // Qt owns and deletes posted events. They pass through eventFilter like real keys, so a
    // synthesised function key reaches formKey as well. The target is fixed here, so press and
    // release go to the same widget even if the press moves the focus.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

}  // namespace mainwindow
