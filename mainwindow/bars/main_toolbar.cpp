#include "mainwindow/bars/main_toolbar.h"

#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/form_registry.h"

#include "bridge/input/chart_mouse.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/chart_presentation_runtime.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/program/main_program.h"
#include "bridge/routes/route_runtime.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>

namespace mainwindow {

using bridge::ToolButton;

namespace {

// The tool bar from left to right; the selectors and the scale panel stand
// between the buttons named here.
enum class Slot { Button, Selectors, ScalePanel };
struct Entry {
    Slot slot;
    ToolButton button;
};
const Entry kLayout[] = {
    {Slot::Button, ToolButton::Exit},      {Slot::Selectors, ToolButton::Count}, {Slot::Button, ToolButton::Std},
    {Slot::Button, ToolButton::User},      {Slot::Button, ToolButton::Conning},  {Slot::Button, ToolButton::Weather},
    {Slot::Button, ToolButton::Radar},     {Slot::Button, ToolButton::ZoomIn},   {Slot::ScalePanel, ToolButton::Count},
    {Slot::Button, ToolButton::ZoomOut},   {Slot::Button, ToolButton::Global},   {Slot::Button, ToolButton::World},
    {Slot::Button, ToolButton::Overview},  {Slot::Button, ToolButton::Crossing}, {Slot::Button, ToolButton::Coastal},
    {Slot::Button, ToolButton::Approach},  {Slot::Button, ToolButton::Harbour},  {Slot::Button, ToolButton::Plan},
    {Slot::Button, ToolButton::Auto},      {Slot::Button, ToolButton::Query},    {Slot::Button, ToolButton::Bearing},
    {Slot::Button, ToolButton::Arpa1},     {Slot::Button, ToolButton::Arpa2},    {Slot::Button, ToolButton::Ais},
    {Slot::Button, ToolButton::EventMark}, {Slot::Button, ToolButton::Route},    {Slot::Button, ToolButton::Track},
    {Slot::Button, ToolButton::Symbol},    {Slot::Button, ToolButton::Calc},     {Slot::Button, ToolButton::Tools},
};

const QString kButtonStyle = QStringLiteral("QToolButton { padding: 1px 2px; }");

bool isBand(ToolButton b) { return int(b) >= int(ToolButton::Global) && int(b) <= int(ToolButton::Plan); }

// The buttons a narrow screen leaves off the bar, as on a 1024-pixel screen;
// their keys still work ("4", "5", F10..F12).
bool leftOffWhenNarrow(ToolButton b)
{
    return b == ToolButton::User || b == ToolButton::Conning || b == ToolButton::EventMark;
}

// Captions of a narrow screen, by compaction level: 1 the band buttons by
// their letters and the zoom buttons by their signs, 2 every long caption
// shortened.  The hints keep the full meaning.
QString caption(ToolButton b, int level)
{
    const QString full = QString::fromLatin1(bridge::toolButtonInfo(b).caption);
    if (level >= 1) {
        if (isBand(b)) return QString(QLatin1Char("WABCDEFG"[int(b) - int(ToolButton::Global)]));
        if (b == ToolButton::ZoomIn) return QStringLiteral("+");
        if (b == ToolButton::ZoomOut) return QStringLiteral("\u2212");
        if (b == ToolButton::EventMark) return QStringLiteral("Event");
    }
    if (level >= 2) {
        switch (b) {
        case ToolButton::Conning: return QStringLiteral("Conn.");
        case ToolButton::Radar: return QStringLiteral("Ovl.");
        case ToolButton::Bearing: return QStringLiteral("Brg.");
        case ToolButton::Symbol: return QStringLiteral("Symb.");
        case ToolButton::Query: return QStringLiteral("Qry.");
        case ToolButton::Arpa1: return QStringLiteral("A1");
        case ToolButton::Arpa2: return QStringLiteral("A2");
        default: break;
        }
    }
    return full;
}

}  // namespace

MainToolbar::~MainToolbar()
{
    bridge::ToolbarHost& host = model_.host();
    host.formVisible = nullptr;
    host.showForm = nullptr;
}

MainToolbar::MainToolbar(bridge::MainProgram& program, QToolBar* bar, FormRegistry& forms, QWidget* mainPanel,
                         QWidget* mapArea, QObject* parent)
    : QObject(parent), program_(program), model_(program.toolbar()), bar_(bar), forms_(forms), mainPanel_(mainPanel)
{
    bridge::ToolbarHost& host = model_.host();
    host.formVisible = [this](const QString& name) {
        IForm* f = forms_.existing(name);
        return f && f->formVisible();
    };
    host.showForm = [this](const QString& name, bool on) {
        // Hiding never makes a form that does not exist yet.
        IForm* f = forms_.existing(name);
        if (!f) return;
        f->setFormVisible(on);
        if (on && f->widget()) f->widget()->raise();
    };

    // Thirty buttons share the screen's width: tight padding, a smaller font.
    QFont small = bar_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    bar_->setFont(small);
    bar_->setStyleSheet(kButtonStyle);
    for (const Entry& e : kLayout) {
        if (e.slot == Slot::Selectors) {
            // The colour scheme's selector (bound by the window to the
            // program's scheme), then the orientation.
            daylight_ = new QComboBox(bar_);
            daylight_->setObjectName(QStringLiteral("Daylight"));
            daylight_->addItems({QStringLiteral("Day"), QStringLiteral("Dusk"), QStringLiteral("Night")});
            daylight_->setFocusPolicy(Qt::NoFocus);
            daylight_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            bar_->addWidget(daylight_);
            dispMode_ = new QComboBox(bar_);
            dispMode_->setObjectName(QStringLiteral("DispMode"));
            dispMode_->addItems(bridge::ToolbarModel::dispModeItems());
            dispMode_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            dispMode_->setMinimumContentsLength(9);
            bar_->addWidget(dispMode_);
            connect(dispMode_, &QComboBox::activated, this, [this](int item) { model_.DispModeChange(item); });
            continue;
        }
        if (e.slot == Slot::ScalePanel) {
            zoomPanel_ = new QToolButton(bar_);
            zoomPanel_->setObjectName(QStringLiteral("ZoomPanel"));
            zoomPanel_->setMinimumWidth(84);
            bar_->addWidget(zoomPanel_);
            connect(zoomPanel_, &QToolButton::clicked, this, [this] { model_.ZoomPanelClick(); });
            zoomPanel_->installEventFilter(this);
            continue;
        }
        const bridge::ToolButtonInfo& info = bridge::toolButtonInfo(e.button);
        auto* b = new QToolButton(bar_);
        b->setObjectName(QString::fromLatin1(info.name));
        b->setText(QString::fromLatin1(info.caption));
        b->setCheckable(info.checkable);
        b->setAutoRaise(false);
        buttons_[std::size_t(e.button)] = b;
        QAction* holder = bar_->addWidget(b);
        holder->setObjectName(QString::fromLatin1(info.name) + QStringLiteral("Item"));
        if (e.button == ToolButton::ZoomIn || e.button == ToolButton::ZoomOut) {
            // Which mouse button pressed decides how the scale is applied.
            b->installEventFilter(this);
            connect(b, &QToolButton::clicked, this, [this, btn = e.button] {
                // A click without the mouse (the keyboard's space) zooms as the left button.
                if (btn == ToolButton::ZoomIn)
                    model_.ZoomInBtnMouseDown();
                else
                    model_.ZoomOutBtnMouseDown();
            });
        } else {
            connect(b, &QToolButton::clicked, this, [this, btn = e.button](bool down) { clicked(btn, down); });
        }
    }
    hide_ = new QCheckBox(QStringLiteral("Hide"), bar_);
    hide_->setObjectName(QStringLiteral("ckHide"));
    bar_->addWidget(hide_);
    buttons_[std::size_t(ToolButton::Hide)] = nullptr;
    connect(hide_, &QCheckBox::clicked, this, [this](bool on) { model_.ckHideClick(on); });

    if (mainPanel_) {
        hide2_ = new QCheckBox(QStringLiteral("Hide"), mainPanel_);
        hide2_->setObjectName(QStringLiteral("ckHide2"));
        if (QLayout* l = mainPanel_->layout()) l->addWidget(hide2_);
        connect(hide2_, &QCheckBox::clicked, this, [this](bool on) { model_.ckHide2Click(on); });
    }
    if (mapArea) {
        // `StdBtn2` on `pnStdBtn2`: the way back while the tool bar is hidden.
        std2_ = new QToolButton(mapArea);
        std2_->setObjectName(QStringLiteral("StdBtn2"));
        std2_->setText(QStringLiteral("Std"));
        std2_->hide();
        connect(std2_, &QToolButton::clicked, this, [this] { model_.StdExecute(); });
    }

    if (mapArea) {
        ObjectInspector::Hooks hooks;
        hooks.view = [this] { return program_.mainView(); };
        hooks.requests = &program_.requests();
        QWidget* window = mapArea->window();
        hooks.forwardKey = [window](QKeyEvent* key) {
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
            QApplication::sendEvent(window, &copy);
        };
        inspector_ = new ObjectInspector(std::move(hooks), window);
        forms_.replace(QStringLiteral("CM93Inspector"),
                       std::make_unique<WidgetForm>(QStringLiteral("CM93Inspector"), inspector_));
    }

    // Below about 1400 pixels the captions shorten, below about 1250 the
    // buttons with keys of their own go, so that every item stays on the bar
    // (none hidden behind its extension arrow).
    bar_->installEventFilter(this);

    connect(&model_, &bridge::ToolbarModel::stateChanged, this, &MainToolbar::refresh);
    connect(&model_, &bridge::ToolbarModel::layoutChanged, this, &MainToolbar::layOut);
    connect(&program_.routes().monitor(), &bridge::RouteMonitor::mainPanelLayoutRequested, this, &MainToolbar::layOut);
    connect(&program_, &bridge::MainProgram::chartPictureChanged, this, &MainToolbar::showScale);
    refresh();
    showScale();
}

void MainToolbar::clicked(ToolButton b, bool down)
{
    switch (b) {
    case ToolButton::Exit: model_.ExitExecute(); break;
    case ToolButton::Std: model_.StdExecute(); break;
    case ToolButton::User: model_.UserExecute(); break;
    case ToolButton::Conning: model_.ConningBtnClick(down); break;
    case ToolButton::Weather: break;
    case ToolButton::Radar: model_.RadarExecute(down); break;
    case ToolButton::Auto: model_.AutoExecute(down); break;
    case ToolButton::Query: model_.QueryExecute(down); break;
    case ToolButton::Bearing: model_.BearingExecute(down); break;
    case ToolButton::Arpa1: model_.Arpa1Execute(down); break;
    case ToolButton::Arpa2: model_.Arpa2Execute(down); break;
    case ToolButton::Ais: model_.AisExecute(down); break;
    case ToolButton::EventMark: model_.EventMarkExecute(true); break;
    case ToolButton::Route: model_.RouteExecute(); break;
    case ToolButton::Track: model_.TrackExecute(); break;
    case ToolButton::Symbol: model_.SymbolExecute(); break;
    case ToolButton::Calc: model_.CalcBtnClick(down); break;
    case ToolButton::Tools: model_.ToolsExecute(down); break;
    default:
        if (isBand(b)) model_.BandExecute(int(b) - int(ToolButton::Global));
        break;
    }
    // A handler may refuse: the buttons show what the model holds.
    refresh();
}

// The width the bar's items take with the captions of a compaction level.
int MainToolbar::widthAt(int level)
{
    setCompaction(level);
    int width = 0, items = 0;
    for (QAction* a : bar_->actions()) {
        if (!a->isVisible()) continue;
        if (QWidget* w = bar_->widgetForAction(a)) {
            width += w->sizeHint().width();
            ++items;
        }
    }
    const int spacing = bar_->layout() ? bar_->layout()->spacing() : 0;
    const QMargins m = bar_->contentsMargins();
    // The handle and a little slack for the style's frame.
    return width + spacing * std::max(0, items - 1) + m.left() + m.right() + 16;
}

void MainToolbar::setCompaction(int level)
{
    for (int i = 0; i < bridge::kToolButtonCount; ++i)
        if (QToolButton* b = buttons_[std::size_t(i)]) {
            const QString text = caption(ToolButton(i), level);
            if (b->text() != text) b->setText(text);
        }
    // Level 3 also packs the buttons and the selectors tighter.
    const bool packed = level >= kPackedLevel;
    const QString style = packed ? QStringLiteral("QToolButton { padding: 0px 1px; }") : kButtonStyle;
    if (bar_->styleSheet() != style) bar_->setStyleSheet(style);
    dispMode_->setMinimumContentsLength(packed ? 6 : 9);
    zoomPanel_->setMinimumWidth(packed ? 70 : 84);
    const bool changed = (level >= kNarrowLevel) != (compaction_ >= kNarrowLevel);
    compaction_ = level;
    if (changed) showButtons();
}

void MainToolbar::showButtons()
{
    for (int i = 0; i < bridge::kToolButtonCount; ++i) {
        QToolButton* b = buttons_[std::size_t(i)];
        if (!b) continue;
        const auto id = ToolButton(i);
        const bool visible = model_.visible(id) && !(compaction_ >= kNarrowLevel && leftOffWhenNarrow(id));
        for (QAction* a : bar_->actions())
            if (bar_->widgetForAction(a) == b && a->isVisible() != visible) a->setVisible(visible);
    }
}

void MainToolbar::fitWidth(int available)
{
    int level = 0;
    while (level < kCompactionLevels - 1 && widthAt(level) > available) ++level;
    setCompaction(level);
}

void MainToolbar::placeStd2()
{
    if (!std2_) return;
    if (!model_.checked(ToolButton::Hide)) {
        std2_->hide();
        return;
    }
    QWidget* area = std2_->parentWidget();
    QToolButton* std = button(ToolButton::Std);
    QRect place(std->x() + 2, 2, std->width(), std->sizeHint().height());
    // The bars of the chart stand at its top left: the button goes below
    // whichever of them would lie under it, so none of their buttons is hidden.
    for (const char* name : {"RouteBar", "SymbBar", "SymbSelection", "LineBar"}) {
        auto* bar = area->findChild<QWidget*>(QString::fromLatin1(name));
        if (!bar) continue;
        if (!watchedBars_.contains(bar)) {
            watchedBars_.append(bar);
            bar->installEventFilter(this);
        }
        if (!bar->isVisible()) continue;
        const QRect on(bar->mapTo(area, QPoint(0, 0)), bar->size());
        if (on.intersects(place)) place.moveTop(on.bottom() + 3);
    }
    std2_->setGeometry(place);
    std2_->show();
    std2_->raise();
}

bool MainToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == zoomPanel_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        zoomPanelHover_ = event->type() == QEvent::Enter;
        showScale();
        return false;
    }
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Resize) &&
        watched != bar_ && watchedBars_.contains(qobject_cast<QWidget*>(watched))) {
        QMetaObject::invokeMethod(this, &MainToolbar::placeStd2, Qt::QueuedConnection);
        return false;
    }
    if (watched == bar_ && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        if (width != fittedWidth_) {
            fittedWidth_ = width;
            fitWidth(width);
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        bridge::ZoomMouse which = bridge::ZoomMouse::Left;
        if (mouse->button() == Qt::RightButton)
            which = bridge::ZoomMouse::Right;
        else if (mouse->button() == Qt::MiddleButton)
            which = bridge::ZoomMouse::Middle;
        if (watched == button(ToolButton::ZoomIn)) {
            model_.ZoomInBtnMouseDown(which);
            return true;
        }
        if (watched == button(ToolButton::ZoomOut)) {
            model_.ZoomOutBtnMouseDown(which);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainToolbar::refresh()
{
    if (refreshing_) return;
    refreshing_ = true;
    for (int i = 0; i < bridge::kToolButtonCount; ++i) {
        QToolButton* b = buttons_[std::size_t(i)];
        if (!b) continue;
        const auto id = ToolButton(i);
        if (b->isCheckable() && b->isChecked() != model_.checked(id)) b->setChecked(model_.checked(id));
        b->setEnabled(model_.enabled(id));
    }
    showButtons();
    const int step = program_.ZoomStep();
    button(ToolButton::ZoomIn)->setEnabled(step > 0);
    button(ToolButton::ZoomOut)->setEnabled(step < bridge::kZoomSteps - 1);
    if (dispMode_->currentIndex() != model_.dispMode()) dispMode_->setCurrentIndex(model_.dispMode());
    hide_->setChecked(model_.checked(ToolButton::Hide));
    if (hide2_) hide2_->setChecked(model_.checked(ToolButton::Hide2));
    showScale();
    refreshing_ = false;
}

void MainToolbar::showScale()
{
    // `TForm1::ShowZoomPanelText`.  Hovered: raised, in the button face,
    // the current band's compilation scale.  Otherwise the scale shown, in
    // the colours of how the chart's compilation scale compares with it:
    // over-scale (the chart shown larger than compiled) entry 5 on 6 of
    // the program's colours, under-scale 5 on 24, else the button face;
    // where those do not read (by dusk and night), the scheme's pair that
    // does (black on its amber, black on its green).
    const auto& colours = program_.colours().table();
    QPalette look = QApplication::palette(zoomPanel_);
    std::int64_t scale = program_.CurrentScale();
    if (zoomPanelHover_) {
        const auto& bands = program_.presentation().bands();
        const int band = bands.usageBand;
        if (band >= 0 && band < bridge::kUsageBands && bands.scale[std::size_t(band)] > 0)
            scale = bands.scale[std::size_t(band)];
        zoomPanel_->setAutoRaise(false);
    } else {
        zoomPanel_->setAutoRaise(true);
        int compared = 0;
        if (chart::MapView* view = program_.mainView(); view && view->ready() && scale > 0) {
            if (model_.checked(ToolButton::Auto)) {
                const core::GeoPoint own = program_.OwnPosNrm();
                compared = view->CompareChartScale(&own);
            } else {
                compared = view->CompareDrawnChartScales();
            }
        }
        if (compared != 0) {
            const bridge::ColourPair pair =
                compared > 0 ? bridge::overScaleColours(colours) : bridge::underScaleColours(colours);
            look.setColor(QPalette::Button, bridge::fromColorRef(pair.background));
            look.setColor(QPalette::ButtonText, bridge::fromColorRef(pair.text));
        }
    }
    zoomPanel_->setPalette(look);
    zoomPanel_->setAutoFillBackground(true);
    zoomPanel_->setText(scale > 0 ? QString::fromStdString(bridge::zoomPanelText(scale)) : QStringLiteral("1:-"));
}

void MainToolbar::layOut()
{
    // "Hide": the chart over the tool bar, with the small "Std" button left
    // at the top of the chart.
    const bool overBar = model_.checked(ToolButton::Hide);
    bar_->setVisible(!overBar);
    placeStd2();
    // "Hide" of the main panel: the chart takes its width while no alarm
    // stands and no route is monitored (the waypoint panel is on the main
    // panel).
    if (mainPanel_) {
        const bool alarm = program_.alarmBox().alarms() > 0;
        const bool waypoints = program_.routes().monitor().monitoring();
        mainPanel_->setVisible(!model_.checked(ToolButton::Hide2) || alarm || waypoints);
    }
    refresh();
}

}  // namespace mainwindow
