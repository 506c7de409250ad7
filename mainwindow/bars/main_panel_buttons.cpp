/*
 * Builds the smaller controls of the main panel and the chart, and binds them to the program's
 * models: the alert and tide buttons, the position buttons, the four bearing and range marker
 * panels, and the clicks on the alarm box and the ETA labels. A click goes to a model; the model's
 * change signals come back to showButtons and showMarkers, which copy its state into the widgets.
 * The alarm list and the tide window reach the main window through small host objects kept by the
 * binder. The binder also hangs callbacks on the program's models, and its destructor takes them
 * off again.
 */
#include "mainwindow/bars/main_panel_buttons.h"

#include "alarms/alarm_reaction.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/input/pointer_moves.h"
#include "bridge/program/main_program.h"
#include "catalogue/forms/tide_window.h"
#include "chart/map_manager.h"
#include "chart/map_view.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/dialogs/alarm_list_window.h"
#include "mainwindow/dialogs/antigrounding_alerts_dialog.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/dialogs/main_frame.h"
#include "mainwindow/instruments/led.h"
#include "mainwindow/main_window.h"
#include "mainwindow/outside_widgets.h"
#include "mainwindow/overlays/overlay_order.h"
#include "mainwindow/panels/skinned_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

// These four tables share one index: 0 and 1 are the bearing lines, 2 and 3 the range markers. The
// code below tests i < 2 to tell them apart, so the order must stay the same in each table.
const char* const kMarkerPanels[] = {"pnEBL1", "pnEBL2", "pnVRM1", "pnVRM2"};
const char* const kMarkerTexts[] = {"txEBL1", "txEBL2", "txVRM1", "txVRM2"};
const char* const kMarkerLeds[] = {"iLedEBL1", "iLedEBL2", "iLedVRM1", "iLedVRM2"};
const char* const kMarkerCaptions[] = {"EBL 1", "EBL 2", "VRM 1", "VRM 2"};
// The waypoint panel's labels of the ETA (speed choice) and its target box.
const char* const kEtaLabels[] = {"pnETA", "txETA", "txTTG", "txDTGend"};

// Gives null when no form stands under the name, so callers test the result before using it.
IForm* existingForm(MainWindow& window, const char* name) { return window.forms().existing(QString::fromLatin1(name)); }

}  // namespace

// The main window as the dialogs see it.
class MainPanelButtonsBinder::Frame final : public dialogs::IMainFrame {
public:
    Frame(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    dialogs::MainFrameGeometry geometry() const override
    {
        dialogs::MainFrameGeometry g;
        g.mainWidth = window_.width();
        g.mainHeight = window_.height();
        const QWidget* chart = window_.canvas();
        g.chartPanelWidth = chart->width();
        g.chartPanelTop = chart->mapTo(&window_, QPoint(0, 0)).y();
        // The right panel counts as whatever width the chart leaves: a window 1280 wide with a
        // chart of 1000 gives 280.
        g.rightPanelWidth = window_.width() - chart->width();
        return g;
    }
    QColor overlayColour(int index) const override { return program_.colours().table().colour(index); }
    void forwardKey(int key, Qt::KeyboardModifiers modifiers) override
    {
        // Posted, not sent: the key is handled when control is back in the event loop, after the
        // dialog has finished its own key handling. The event queue owns the event and deletes it.
        QCoreApplication::postEvent(&window_, new QKeyEvent(QEvent::KeyPress, key, modifiers));
    }
    // Only raises a request flag; nothing is drawn inside this call, so several requests in a row
    // merge into one.
    void requestChartRedraw() override { program_.requests().ChartRedrawReq = true; }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// What the alarm list opens, and its "Show" button coming up.
class MainPanelButtonsBinder::ListHost final : public dialogs::IAlarmListHost {
public:
    ListHost(MainPanelButtonsBinder& binder) : binder_(binder) {}
    void showLookAheadAlerts() override
    {
        // The dangers ahead, whatever the dialog showed last (a route check's results).
        auto* dialog = binder_.window_.findChild<dialogs::AntigroundingAlertsDialog*>(QStringLiteral("AlarmDlg"));
        if (!dialog) return;
        std::vector<alarms::TDangerObject> dangers, cautions;
        binder_.program_.lookAheadLists(dangers, cautions);
        dialog->showLookAhead(std::move(dangers), std::move(cautions));
    }
    void inspectChartObject(const alarms::TAlarm& entry) override
    {
        MainToolbar* bar = binder_.window_.mainToolbar();
        chart::MapView* view = binder_.program_.mainView();
        // The tool bar, its inspector or a ready chart view may each be absent; the request is
        // then dropped without a message.
        if (!bar || !bar->inspector() || !view || !view->ready()) return;
        chartengine::ObjectId key;
        key.bytes = entry.objectId;
        chart::MapObjectRecord record;
        view->GetObjectAttributes(entry.extraText, key, record);
        bar->inspector()->showRecord(record);
    }
    void showTarget(int slot) override
    {
        // The slot has to be set before the dialog is shown, because the dialog fills itself for
        // the selected target at that moment.
        binder_.program_.targets().selectedTarget = slot;
        show("ArpaDlg", true);
    }
    void setInspectorHeight(int height) override
    {
        MainToolbar* bar = binder_.window_.mainToolbar();
        if (bar && bar->inspector()) bar->inspector()->resize(bar->inspector()->width(), height);
    }
    void hideInspector() override
    {
        if (IForm* f = existingForm(binder_.window_, "CM93Inspector"); f && f->formVisible()) f->setFormVisible(false);
    }
    void releaseAlertButton() override
    {
        bridge::AlarmBoxModel& box = binder_.program_.alarmBox();
        // The model's button state and list state are reset together with the widget, so the three
        // agree. setChecked does not emit clicked, so btnAlertClick does not run again from here.
        box.setAlertButtonDown(false);
        box.setAlarmListVisible(false);
        if (binder_.alert_) binder_.alert_->setChecked(false);
    }

private:
    void show(const char* name, bool on)
    {
        if (IForm* f = binder_.window_.forms().existing(QString::fromLatin1(name))) f->setFormVisible(on);
    }
    MainPanelButtonsBinder& binder_;
};

namespace {

// The tide ports in view marked on the chart: a diamond with "T" in
// overlay colour 4, a small diamond at the two scales above 1:150,000.
class TideMarksLayer final : public IOverlayLayer {
public:
    // The mark list is held by reference, not copied: it is the binder's own list, so a change
    // made by showTideMarks is seen at the next paint.
    TideMarksLayer(bridge::MainProgram& program, const std::vector<bridge::TideMark>& marks)
        : program_(program), marks_(marks)
    {}
    const char* name() const override { return "tide stations"; }
    // The view is not needed here, since the marks already carry screen positions taken when the
    // list was made for the current chart picture.
    void paint(QPainter& painter, const chart::MapView*, QSize) override
    {
        const auto& marks = marks_;
        if (marks.empty()) return;
        const core::SetupRec& rec = program_.settings();
        // Sizes outside the open range 0.2 to 5 count as 1. The factor scales the letter only: 1.5
        // gives a 22.5 point font, while the diamond keeps its pixel size.
        const double factor = rec.symbol_size > 0.2f && rec.symbol_size < 5.0f ? double(rec.symbol_size) : 1.0;
        const bool large = program_.ZoomStep() <= 11;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        QFont font(QStringLiteral("Arial Narrow"));
        font.setPointSizeF(15.0 * factor);
        painter.setFont(font);
        const QPen mark(program_.colours().table().colour(4), 2);
        const QPen text(QApplication::palette().color(QPalette::WindowText));
        for (const auto& m : marks) {
            const int w = large ? 8 : 4, h = large ? 12 : 7;
            painter.setPen(mark);
            // The mark's position is the centre of the diamond. A large one at (100, 100) has its
            // corners at (92, 100), (100, 112), (108, 100) and (100, 88).
            painter.drawPolygon(
                QPolygon({QPoint(m.x - w, m.y), QPoint(m.x, m.y + h), QPoint(m.x + w, m.y), QPoint(m.x, m.y - h)}));
            // A small diamond has no room for the letter, so it stays empty.
            if (!large) continue;
            painter.setPen(text);
            painter.drawText(QRect(m.x - 3, m.y - 6, 40, 40), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("T"));
        }
        painter.restore();
    }

private:
    bridge::MainProgram& program_;
    const std::vector<bridge::TideMark>& marks_;
};

}  // namespace

// The tide window's view of the main window.
class MainPanelButtonsBinder::TideHost final : public catalogue::ITideWindowHost {
public:
    TideHost(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    int mainWindowHeight() const override { return window_.height(); }
    std::string titleText() const override { return program_.language().globalText("AuxText", "10").toStdString(); }
    void arrangePanels() override {}
    // The last cursor position on the chart: the pointer goes back there
    // when the window hides.
    QPoint pointerPosition() const override { return program_.pointerMoves().cursorScreenPos(); }
    void movePointer(const QPoint& global) override { program_.pointerMoves().moveTo(global); }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// The order of the steps matters. The alarm list and tide window get their hosts first, the marker
// panels are made before anything writes to them, and the two show calls come last to bring the
// new widgets to the models' present state.
MainPanelButtonsBinder::MainPanelButtonsBinder(MainWindow& window, bridge::MainProgram& program)
    : QObject(&window), window_(window), program_(program)
{
    bridge::MainPanelButtons& model = program_.panelButtons();

    // "Relative COG vectors" beside "All targets active" on the own-ship page.
    relCrs_ = new QCheckBox(QStringLiteral("Relative COG vectors"));
    relCrs_->setObjectName(QStringLiteral("ckAisRelCrs"));
    QWidget* boat = window_.findChild<QWidget*>(QStringLiteral("TabBoat"));
    if (auto* form = boat ? qobject_cast<QFormLayout*>(boat->layout()) : nullptr)
        form->addRow(relCrs_);
    else if (window_.mainPanelLayout())
        window_.mainPanelLayout()->addWidget(relCrs_);
    // Bound to clicked, which only the user's action raises; showButtons can therefore set the box
    // from the model without calling the model back.
    connect(relCrs_, &QCheckBox::clicked, &model, &bridge::MainPanelButtons::ckAisRelCrsClick);

    // The alarm list's "Show" button and the tide button.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("MainPanelButtons"));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* alertCaption = new QLabel(QStringLiteral("Alert"), row);
    alertCaption->setObjectName(QStringLiteral("txAlert"));
    alert_ = new QToolButton(row);
    alert_->setObjectName(QStringLiteral("btnAlert"));
    alert_->setText(QStringLiteral("Show"));
    alert_->setCheckable(true);
    tide_ = new QToolButton(row);
    tide_->setObjectName(QStringLiteral("btnTide"));
    tide_->setText(QStringLiteral("Tide"));
    buttons->addWidget(alertCaption);
    buttons->addWidget(alert_);
    buttons->addWidget(tide_);
    buttons->addStretch(1);
    // Under the alarm box.
    if (QVBoxLayout* panel = window_.mainPanelLayout()) {
        // With the alarm box at index 3 the row goes in at 4; when there is no alarm box in this
        // layout it goes to the end.
        const int notice = window_.notice() ? panel->indexOf(window_.notice()) : -1;
        panel->insertWidget(notice >= 0 ? notice + 1 : panel->count(), row);
    }
    connect(alert_, &QToolButton::clicked, &model, &bridge::MainPanelButtons::btnAlertClick);
    // The argument is true for a press of the button; the chart picture handler passes false when
    // it calls the same method to keep the window in step.
    connect(tide_, &QToolButton::clicked, &model, [&model] { model.btnTideClick(true); });
    connect(&program_.alarmBox(), &bridge::AlarmBoxModel::alertButtonChanged, this,
            &MainPanelButtonsBinder::showButtons);
    connect(&program_.alarmBox(), &bridge::AlarmBoxModel::alarmListVisibilityChanged, this, [this](bool on) {
        // Only the list's disappearance acts here: it lifts a button that is still down. The list
        // becoming visible does not press the button.
        if (alert_->isChecked() != on && !on) alert_->setChecked(false);
    });
    model.hideAlertsDialog = [this] {
        if (IForm* f = existingForm(window_, "AlarmDlg"); f && f->formVisible()) f->setFormVisible(false);
    };
    makeAlarmList();
    makeTideWindow();
    // A click on the alarm box acknowledges the standing alarm, whatever
    // box or question stands.
    if (QLabel* notice = window_.notice()) {
        notice->installEventFilter(this);
        keepReachableUnderBoxes(notice);
    }

    // The cursor distance's unit: "---" until the pointer moves again.
    connect(&model, &bridge::MainPanelButtons::bearNmClicked, this, [this] {
        for (const char* name : {"txCursVRM", "txCursVRM2"})
            if (auto* l = window_.findChild<QLabel*>(QString::fromLatin1(name))) l->setText(QStringLiteral("---"));
    });

    // Has to run before showButtons, showMarkers and placeMarkerPanels, which use the panel, label
    // and unit arrays without testing for null.
    makeMarkerPanels();
    connect(&program_.keys(), &bridge::KeyRuntime::markersUpdated, this, &MainPanelButtonsBinder::showMarkers);
    connect(&program_.keyboardHost(), &bridge::KeyboardHostModel::eblText, this, [this](int n, const QString& text) {
        if (n == 1 || n == 2) markerText_[std::size_t(n - 1)]->setText(text);
    });
    connect(&model, &bridge::MainPanelButtons::changed, this, &MainPanelButtonsBinder::showButtons);
    // The unit hints come from the language.
    connect(&program_, &bridge::MainProgram::languageTexts, this, &MainPanelButtonsBinder::showButtons);
    connect(window_.canvas(), &ChartCanvas::resized, this, &MainPanelButtonsBinder::placeMarkerPanels);
    // Found only if the autopilot panel already exists at this point. Without it the marker panels
    // use the full width of the chart, so the autopilot controls have to be built before this
    // binder.
    autopilot_ = window_.findChild<panels::SkinnedPanel*>(QStringLiteral("APForm"));
    if (autopilot_) {
        connect(autopilot_, &panels::SkinnedPanel::shown, this, &MainPanelButtonsBinder::placeMarkerPanels);
        connect(autopilot_, &panels::SkinnedPanel::hidden, this, &MainPanelButtonsBinder::placeMarkerPanels);
    }

    bindEtaPanel();
    makePositionButtons();
    showButtons();
    showMarkers();
}

// "Pos." on the cursor panel and on its copy over the chart: both show the
// position dialog while down and follow each other.
void MainPanelButtonsBinder::makePositionButtons()
{
    static constexpr const char* kNames[] = {"btnPosition", "btnPosition2"};
    static constexpr const char* kPanels[] = {"CursPanel", "SlavePanel"};
    for (int i = 0; i < 2; ++i) {
        auto* panel = window_.findChild<QWidget*>(QString::fromLatin1(kPanels[i]));
        // Either panel may be missing or have no layout; that button is left out and the other
        // still works alone.
        if (!panel || !panel->layout()) continue;
        auto* b = new QToolButton(panel);
        b->setObjectName(QString::fromLatin1(kNames[i]));
        b->setText(QStringLiteral("Pos."));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);  // the chart keeps the keys
        if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
            grid->addWidget(b, 0, 2);
        else
            panel->layout()->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this](bool down) {
            IForm* f = existingForm(window_, "PositionDlg");
            for (const char* name : kNames)
                if (auto* other = window_.findChild<QAbstractButton*>(QString::fromLatin1(name))) {
                    // Both buttons, the clicked one included, are set here with their signals
                    // blocked, so bringing them into line triggers nothing further.
                    const QSignalBlocker quiet(other);
                    // Without a position dialog the result is false for both, so the button just
                    // pressed springs back up instead of claiming that a dialog is open.
                    other->setChecked(down && f);
                }
            if (!f) return;
            f->setFormVisible(down);
            if (down && f->widget()) f->widget()->raise();
        });
    }
}

MainPanelButtonsBinder::~MainPanelButtonsBinder()
{
    // This callback and the next capture the binder, so they are emptied before it goes; a later
    // call through them would reach a dead object.
    program_.panelButtons().hideAlertsDialog = {};
    program_.panelButtons().showNearestTidePort = {};
    // Puts back the click handler that stood before makeTideWindow wrapped it, which removes the
    // wrapper and its pointer to this binder.
    program_.editing().plainClick = plainClickBefore_;
    // The windows are deleted in the body, while the host objects they were given still exist;
    // members are destroyed only after the body ends.
    delete alarmList_;
    delete tideWindow_;
}

void MainPanelButtonsBinder::makeAlarmList()
{
    // Frame and list host must exist before the window, whose constructor takes references to
    // them.
    frame_ = std::make_unique<Frame>(window_, program_);
    listHost_ = std::make_unique<ListHost>(*this);
    alarmList_ = new dialogs::AlarmListWindow(program_.alarmManager(), *frame_, *listHost_, &window_);
    connect(&program_.alarmBox(), &bridge::AlarmBoxModel::alarmListRefresh, alarmList_,
            &dialogs::AlarmListWindow::onAlarmChange);
    window_.forms().replace(QStringLiteral("AlarmList"),
                            std::make_unique<WidgetForm>(QStringLiteral("AlarmList"), alarmList_));
}

void MainPanelButtonsBinder::makeTideWindow()
{
    tideHost_ = std::make_unique<TideHost>(window_, program_);
    tideWindow_ = new catalogue::TideWindow(program_.clock(), *tideHost_, &window_);
    // The tool flag makes it a separate window although it has the main window as parent, which
    // still owns it.
    tideWindow_->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    tideWindow_->hide();
    window_.forms().replace(QStringLiteral("TideWin"),
                            std::make_unique<WidgetForm>(QStringLiteral("TideWin"), tideWindow_));
    // While the tide window shows, each chart picture lists the tide ports
    // in view, marked on the chart, and the window follows the chart.
    window_.canvas()->addLayer(std::make_shared<TideMarksLayer>(program_, tideMarks_), OverlayOrder::TideStations);
    // Runs for each chart picture, because the marks are screen positions and go stale as soon as
    // the chart moves. With the tide window hidden, at zoom step 16 or above, or without a ready
    // view, the list stays empty and the old marks are cleared.
    connect(&program_, &bridge::MainProgram::chartPictureChanged, tideWindow_, [this] {
        std::vector<bridge::TideMark> marks;
        chart::MapView* view = program_.mainView();
        if (tideWindow_->isVisible() && program_.ZoomStep() < 16 && view && view->ready()) {
            std::vector<chart::MapView::VisibleTidePort> ports;
            view->ListVisibleManagerItems(ports);
            for (const auto& port : ports) marks.push_back({port.port, port.x, port.y});
            program_.panelButtons().btnTideClick(false);
        }
        showTideMarks(std::move(marks));
    });
    // Closed, it takes its marks away.
    tideWindow_->installEventFilter(this);
    // A plain click on a mark (after the targets and the monitored route's
    // waypoints) shows that port in the tide window.
    bridge::ChartEditing& editing = program_.editing();
    plainClickBefore_ = editing.plainClick;
    // The earlier handler is captured by value and asked first; a true from it ends the matter.
    // The result tells the caller whether the click was used, so false lets a click beside the
    // marks go on to its normal handling.
    editing.plainClick = [this, before = plainClickBefore_](const core::ScreenPoint& at, bool nearOwnShip) {
        if (before && before(at, nearOwnShip)) return true;
        const std::optional<bridge::TideMark> mark = bridge::TideMarkAt(tideMarks_, at.x, at.y);
        if (!mark) return false;
        showTidePort(mark->port);
        return true;
    };
    // Returns true only when a port was really handed to the tide window. A view that is not
    // ready, a centre without a position or no port found gives false and leaves the window as it
    // was.
    program_.panelButtons().showNearestTidePort = [this](bool refresh) {
        chart::MapView* view = program_.mainView();
        chart::MapManager* manager = program_.mapManager();
        if (!view || !view->ready() || !manager) return false;
        // The port nearest to the centre of the chart.
        const QWidget* chart = window_.canvas();
        core::GeoPoint centre{};
        if (!view->ScreenToGeo(QPointF(chart->width() / 2.0, chart->height() / 2.0), centre)) return false;
        // Two numberings meet here: the search returns the port's own index, while GetTidePort
        // wants its position in the list. If the nearest port has index 57 and stands at position
        // 12, the loop finds 12 and loads that.
        std::int32_t index = -1;
        if (!manager->GetNearestTidePort(centre, &index, nullptr, nullptr)) return false;
        const auto& ports = manager->tidePorts();
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].index != index) continue;
            chartengine::TidesPortPtr port;
            if (!manager->GetTidePort(i, &port)) return false;
            tideWindow_->ShowPort(port);
            if (refresh) program_.requests().ChartRedrawReq = true;
            return true;
        }
        return false;
    };
}

void MainPanelButtonsBinder::makeMarkerPanels()
{
    bridge::MainPanelButtons& model = program_.panelButtons();
    for (int i = 0; i < 4; ++i) {
        // The panels are children of the canvas, so they lie over the chart and their positions
        // are in chart coordinates.
        auto* panel = new QFrame(window_.canvas());
        panel->setObjectName(QString::fromLatin1(kMarkerPanels[i]));
        panel->setFrameShape(QFrame::Panel);
        panel->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 2, 4, 2);
        auto* led = new instruments::Led(instruments::Led::Shape::Round, panel);
        led->setObjectName(QString::fromLatin1(kMarkerLeds[i]));
        led->setActiveColour(QColor(0, 200, 0));
        led->setInactiveColour(QColor(64, 64, 64));
        led->setFixedSize(14, 14);
        row->addWidget(led);
        row->addWidget(new QLabel(QString::fromLatin1(kMarkerCaptions[i]), panel));
        auto* text = new QLabel(QStringLiteral("0.0"), panel);
        text->setObjectName(QString::fromLatin1(kMarkerTexts[i]));
        text->setMinimumWidth(56);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(text);
        if (i >= 2) {
            auto* unit = new QToolButton(panel);
            unit->setObjectName(QString::fromLatin1(i == 2 ? "btnVRM1" : "btnVRM2"));
            unit->setText(QStringLiteral("NM"));
            row->addWidget(unit);
            // Table rows 2 and 3 are range markers 1 and 2: the unit button is kept at i - 2, and
            // the click passes i - 1 as the marker number.
            vrmUnit_[std::size_t(i - 2)] = unit;
            connect(unit, &QToolButton::clicked, &model, [&model, n = i - 1] { model.btnVRMClick(n); });
        } else {
            row->addWidget(new QLabel(QStringLiteral("\u00b0"), panel));
        }
        // Each panel starts hidden; showMarkers relies on this to notice the first time a marker
        // is switched on.
        panel->hide();
        markers_[std::size_t(i)] = panel;
        markerText_[std::size_t(i)] = text;
        markerLed_[std::size_t(i)] = led;
    }
}

// Stacks the panels from the bottom of the chart upwards. On a chart 800 high with panels 24 high,
// the second bearing line stands at y 776 and the first at 752; with the second switched off, the
// first drops to 776.
void MainPanelButtonsBinder::placeMarkerPanels()
{
    // Bearing lines up the left edge, range markers up the right edge of the
    // chart, the second of each at the bottom.
    const QWidget* chart = window_.canvas();
    int left = chart->height(), right = chart->height();
    // The autopilot panel stands at the right edge: the range markers keep
    // to its left.
    int rightEdge = chart->width();
    // With a chart 1000 wide and an autopilot panel of 300 the edge becomes 700, so a range marker
    // 130 wide starts at x 570.
    if (autopilot_ && autopilot_->isVisible()) rightEdge -= autopilot_->width();
    // The second marker of each pair comes first, since the first one placed takes the bottom.
    for (int i : {1, 0, 3, 2}) {
        QFrame* p = markers_[std::size_t(i)];
        // Asks whether the panel would show if the canvas did, so the placing also works before
        // the main window itself is on screen.
        if (!p->isVisibleTo(window_.canvas())) continue;
        p->adjustSize();
        // A reference, so that subtracting the height moves the running edge of that side and the
        // next panel lands above this one.
        int& bottom = i < 2 ? left : right;
        bottom -= p->height();
        p->move(i < 2 ? 0 : rightEdge - p->width(), bottom);
        p->raise();
    }
}

void MainPanelButtonsBinder::showMarkers()
{
    const bridge::RangeMarkers& m = program_.keys().bridgeKeys().markers();
    for (int i = 0; i < 4; ++i) {
        QFrame* p = markers_[std::size_t(i)];
        const bool shown = m.shown[std::size_t(i)];
        // Compared before setVisible below, as the panel's old visibility is the only record of
        // the last state. A marker that stays on keeps its reading.
        if (shown && !p->isVisibleTo(window_.canvas())) {
            // Switched on: the marker starts at 0.
            if (i < 2)
                markerText_[std::size_t(i)]->setText(QStringLiteral("0.0"));
            else
                program_.panelButtons().vrmShown(i - 1, QStringLiteral("0.0"), QString());
        }
        p->setVisible(shown);
        // The cast holds because makeMarkerPanels stores nothing but Led widgets in this array.
        static_cast<instruments::Led*>(markerLed_[std::size_t(i)])->setActive(m.lit[std::size_t(i)]);
    }
    // Comes after the loop, since the stacking depends on which panels are now shown.
    placeMarkerPanels();
}

void MainPanelButtonsBinder::showButtons()
{
    const bridge::MainPanelButtons& model = program_.panelButtons();
    const bridge::AlarmBoxModel& box = program_.alarmBox();
    // A button that is down stays enabled even when the model would disable it, so the user can
    // still release it.
    alert_->setEnabled(box.alertButtonEnabled() || alert_->isChecked());
    if (relCrs_->isChecked() != model.relativeVectors()) relCrs_->setChecked(model.relativeVectors());
    // An empty hint means that there is no text to show yet; the tooltip is then left alone.
    // languageTexts calls this method again once texts arrive.
    for (const char* name : {"btnBearNm", "btnBearNm2"})
        if (auto* b = window_.findChild<QToolButton*>(QString::fromLatin1(name)); b && !model.bearNmHint().isEmpty())
            b->setToolTip(model.bearNmHint());
    for (int n = 1; n <= 2; ++n) {
        const bridge::RangeMarkerUnit& v = model.vrm(n);
        // Marker n has its label at n + 1, after the two bearing lines, and its unit button at n -
        // 1: for marker 1 that is label 2 and button 0.
        markerText_[std::size_t(n + 1)]->setText(v.text);
        QToolButton* unit = vrmUnit_[std::size_t(n - 1)];
        if (unit->text() != v.caption) unit->setText(v.caption);
        if (!model.vrmHint(n).isEmpty()) unit->setToolTip(model.vrmHint(n));
    }
}

void MainPanelButtonsBinder::bindEtaPanel()
{
    QWidget* wp = window_.findChild<QWidget*>(QStringLiteral("WpPanel"));
    if (!wp) return;
    if (QWidget* box = wp->findChild<QWidget*>(QStringLiteral("boxETA"))) {
        box->installEventFilter(this);
        box->setCursor(Qt::PointingHandCursor);
        // Remembered so that eventFilter can tell a click on the box from one on the labels, which
        // lead to different model calls.
        etaBox_ = box;
    }
    for (const char* name : kEtaLabels)
        if (QWidget* l = wp->findChild<QWidget*>(QString::fromLatin1(name))) {
            l->installEventFilter(this);
            l->setCursor(Qt::PointingHandCursor);
        }
}

void MainPanelButtonsBinder::showTideMarks(std::vector<bridge::TideMark> marks)
{
    // Called for each chart picture, so an unchanged list returns early and spares redrawing the
    // overlays.
    if (marks == tideMarks_) return;
    tideMarks_ = std::move(marks);
    window_.canvas()->refreshOverlays();
}

// Takes the port's own index as stored in a mark, not a list position, and gives false when there
// is no manager, no such port or the port cannot be loaded.
bool MainPanelButtonsBinder::showTidePort(std::int32_t number)
{
    chart::MapManager* manager = program_.mapManager();
    if (!manager) return false;
    const auto& ports = manager->tidePorts();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].index != number) continue;
        chartengine::TidesPortPtr port;
        if (!manager->GetTidePort(i, &port)) return false;
        tideWindow_->ShowPort(port);
        return true;
    }
    return false;
}

bool MainPanelButtonsBinder::eventFilter(QObject* watched, QEvent* event)
{
    // Handled first and apart, so that a mouse release on the tide window never falls into the
    // click branches below.
    if (watched == tideWindow_) {
        if (event->type() == QEvent::Hide) showTideMarks({});
        return QObject::eventFilter(watched, event);
    }
    // Reacts to the release of whichever mouse button, wherever the pointer is by then.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == window_.notice())
            program_.alarmReaction().AcknowledgeAlarm(false, false);
        else if (watched == etaBox_)
            program_.panelButtons().boxETAClick();
        else
            program_.panelButtons().pnETAClick();
        // The release is used up here and does not reach the widget; other events pass through
        // unchanged.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace mainwindow
