#include "mainwindow/main_window.h"

#include "mainwindow/aux_forms.h"
#include "mainwindow/form_buttons.h"
#include "mainwindow/form_placement.h"
#include "mainwindow/hints.h"

#include "mainwindow/overlays/object_overlay.h"
#include "mainwindow/bars/daylight_selector.h"
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/overlays/radar_cursor_overlay.h"
#include "mainwindow/overlays/overlay_cursor_readouts.h"
#include "mainwindow/overlays/ship_panels.h"
#include "mainwindow/overlays/remote_view_mark.h"
#include "mainwindow/overlays/route_overlay.h"
#include "mainwindow/chart_cover.h"
#include "mainwindow/chart_status_banner.h"
#include "mainwindow/overlays/lights_overlay.h"
#include "mainwindow/overlays/target_overlay.h"
#include "mainwindow/overlays/marks_overlay.h"
#include "mainwindow/overlays/tools_overlay.h"
#include "mainwindow/input/key_input.h"
#include "mainwindow/input/key_screen_dump.h"
#include "mainwindow/pages/settings_pages.h"
#include "mainwindow/pages/voyage_forms.h"
#include "mainwindow/bars/mariner_bars.h"
#include "mainwindow/bars/autopilot_controls.h"
#include "mainwindow/bars/main_panel_buttons.h"
#include "mainwindow/input/pointer_moves_binder.h"

#include "mainwindow/language_captions.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/splash.h"
#include "mainwindow/panels/skinned_panel.h"

#include "bridge/presentation/chart_following.h"
#include "bridge/presentation/chart_presentation_runtime.h"
#include "bridge/program/main_program.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/settings/settings_handlers.h"
#include "bridge/editing/range_markers.h"
#include "core/geodesy_lib.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

using F = bridge::NavigationReadouts;

// The dangers the overview's own look-ahead found, highlighted over its
// picture (its sector is the own-ship mark's).
class OverviewDangersLayer final : public IOverlayLayer {
public:
    explicit OverviewDangersLayer(bridge::MainProgram& program) : program_(program) {}
    const char* name() const override { return "overview danger highlights"; }
    void paint(QPainter& painter, const chart::MapView* shown, QSize size) override
    {
        chart::MapView* v = program_.overviewView();
        if (!v || v != shown || !v->ready()) return;
        // The overview's list is the one the look-ahead hands to the main
        // chart: drawing it here never lets it go.
        v->DrawDangerObjects(painter, QRect(QPoint(0, 0), size), {}, false);
    }

private:
    bridge::MainProgram& program_;
};

}  // namespace

MainWindow::MainWindow(bridge::MainProgram& program, Splash* splash, QWidget* parent)
    : QMainWindow(parent), program_(program), splash_(splash)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("VOLDRA"));
    new Hints(this);

    toolBar_ = new QToolBar(QStringLiteral("Tools"), this);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* mapPanel = new QFrame(central);
    mapPanel->setObjectName(QStringLiteral("MapPanel"));
    auto* mapLayout = new QVBoxLayout(mapPanel);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new ChartCanvas(mapPanel);
    mapLayout->addWidget(canvas_);
    row->addWidget(mapPanel, 1);

    auto* mainPanel = new QFrame(central);
    mainPanel->setObjectName(QStringLiteral("MainPanel"));
    mainPanel->setFrameShape(QFrame::StyledPanel);
    mainPanel->setFixedWidth(262);
    panelLayout_ = new QVBoxLayout(mainPanel);
    panelLayout_->setContentsMargins(6, 6, 6, 6);

    // The own-ship panel: a click on it or its labels turns Auto on again.
    auto* gpsPanel = new QFrame(mainPanel);
    gpsPanel->setObjectName(QStringLiteral("GpsPanel"));
    auto* grid = new QGridLayout(gpsPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    QFont big = font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    auto label = [&](F::Field f) {
        auto* l = new QLabel(mainPanel);
        l->setObjectName(QString::fromLatin1(F::name(f)));
        readouts_[std::size_t(f)] = l;
        return l;
    };
    auto caption = [&](const QString& text) {
        auto* l = new QLabel(text, mainPanel);
        return l;
    };
    int r = 0;
    grid->addWidget(caption(QStringLiteral("LAT")), r, 0);
    grid->addWidget(label(F::Lat), r++, 1, 1, 2);
    grid->addWidget(caption(QStringLiteral("LON")), r, 0);
    grid->addWidget(label(F::Lon), r++, 1, 1, 2);
    grid->addWidget(caption(QStringLiteral("COG")), r, 0);
    grid->addWidget(label(F::Cog), r, 1);
    grid->addWidget(label(F::CogRef), r++, 2);
    grid->addWidget(caption(QStringLiteral("SOG")), r, 0);
    grid->addWidget(label(F::Sog), r, 1);
    grid->addWidget(label(F::SogRef), r++, 2);
    grid->addWidget(caption(QStringLiteral("HDG")), r, 0);
    grid->addWidget(label(F::Hdt), r++, 1, 1, 2);
    grid->addWidget(caption(QStringLiteral("STW")), r, 0);
    grid->addWidget(label(F::Stw), r++, 1, 1, 2);
    // The depth's row lies on a panel of its own, which carries the depth's
    // hint: its caption and value stay in the grid's columns, over the
    // panel, and let the mouse through to it.
    auto* depthPanel = new QWidget(gpsPanel);
    depthPanel->setObjectName(QStringLiteral("DepthPanel"));
    grid->addWidget(depthPanel, r, 0, 1, 3);
    QLabel* depthCaption = caption(QStringLiteral("DPT"));
    QLabel* depth = label(F::Dpt);
    for (QLabel* l : {depthCaption, depth}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(depthCaption, r, 0);
    grid->addWidget(depth, r++, 1, 1, 2);
    grid->addWidget(label(F::Gps), r, 0);
    grid->addWidget(label(F::Sats), r++, 1, 1, 2);
    QLabel* timeLabel = label(F::TimeLabel);
    for (QLabel* l : readouts_)
        if (l) l->setFont(big);
    panelLayout_->addWidget(gpsPanel);
    panelLayout_->addWidget(timeLabel);
    struct PanelClicks final : QObject {
        PanelClicks(bridge::MainProgram& program, QWidget* panel) : QObject(panel), program_(program)
        {
            panel->installEventFilter(this);
            for (QWidget* child : panel->findChildren<QWidget*>()) child->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonPress) program_.GpsPanelClick();
            return false;
        }
        bridge::MainProgram& program_;
    };
    new PanelClicks(program_, gpsPanel);

    chartSets_ = new QListWidget(mainPanel);
    chartSets_->setObjectName(QStringLiteral("cklDataSet"));
    // As tall as its rows up to 86 pixels while the panel has the room, and
    // down to two rows where it has not (a window taller than a 1024-pixel
    // screen would be un-maximised by the window manager).
    chartSets_->setMaximumHeight(86);
    chartSets_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    chartSets_->hide();
    panelLayout_->addWidget(chartSets_);

    mini_ = new ChartCanvas(mainPanel);
    mini_->setObjectName(QStringLiteral("MiniBox"));
    // The overview takes what the panel's rows leave: on a 1280 x 1024
    // screen with a route monitored (the waypoint and cursor blocks shown)
    // and the chart set list shown that is some 100 pixels, and the window
    // must stay on the screen.
    mini_->setMinimumSize(240, 60);
    panelLayout_->addWidget(mini_, 1);

    counters_ = new QLabel(mainPanel);
    counters_->setObjectName(QStringLiteral("AlarmCounters"));
    panelLayout_->addWidget(counters_);
    notice_ = new QLabel(mainPanel);
    notice_->setObjectName(QStringLiteral("Notice"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setMinimumHeight(56);
    notice_->setAutoFillBackground(true);
    notice_->setFrameShape(QFrame::Panel);
    panelLayout_->addWidget(notice_);
    row->addWidget(mainPanel);

    // Service mode (a marker on a drive): a panel directly left of the main
    // panel says so while it lasts, and follows the main panel.
    serviceModePanel_ = new QLabel(QStringLiteral("Service mode"), central);
    serviceModePanel_->setObjectName(QStringLiteral("ServiceModePanel"));
    serviceModePanel_->setFrameShape(QFrame::Panel);
    serviceModePanel_->setAutoFillBackground(true);
    serviceModePanel_->setAlignment(Qt::AlignCenter);
    serviceModePanel_->setContentsMargins(8, 4, 8, 4);
    serviceModePanel_->hide();
    struct FollowMainPanel final : QObject {
        FollowMainPanel(QWidget* panel, std::function<void()> place) : QObject(panel), place_(std::move(place))
        {
            panel->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
                place_();
            return false;
        }
        std::function<void()> place_;
    };
    new FollowMainPanel(mainPanel, [this] { placeServiceModePanel(); });

    // Every form opens in its place, clear of the tool bar.
    auto* placement = new FormPlacement(*this, *mapPanel, *toolBar_);
    placement->banner = [this, mapPanel] {
        // The chart's banner: one text line over the chart's top.
        if (program_.presentation().chartStatusCode() <= 0) return QRect();
        return QRect(mapPanel->mapToGlobal(QPoint(0, 0)), QSize(mapPanel->width(), 30));
    };
    placement->alarmBox = [this] {
        // The alarm box, its counters above it and the row of its "Show"
        // (the alarm list) and "Tide" under it: a form the navigator
        // dragged over the main panel leaves the box's buttons too.
        QRect box;
        for (const QWidget* w : {static_cast<QWidget*>(counters_), static_cast<QWidget*>(notice_)})
            if (w && w->isVisible()) box |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (const auto* row = findChild<QWidget*>(QStringLiteral("MainPanelButtons")); row && row->isVisible())
            box |= QRect(row->mapToGlobal(QPoint(0, 0)), row->size());
        return box;
    };
    auto* buttons = new FormButtons(*this, program_);
    forms_.registered = [placement, buttons](IForm& form) {
        placement->watch(form);
        buttons->watch(form);
    };
    toolbar_ = new MainToolbar(program_, toolBar_, forms_, mainPanel, mapPanel, this);
    setCentralWidget(central);
    resize(1272, 948);

    // The key help (F1): a list of the keys, its lines from the language
    // file's "F1Text" section; F1 shows it over the chart's top left
    // corner, F1 again or Escape hides it.
    // A window of its own over the main window, so that it shows in front
    // of the forms too, not under them; it takes no focus from the chart.
    auto* keyHelp = new QFrame(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    keyHelp->setAttribute(Qt::WA_ShowWithoutActivating);
    keyHelp->setObjectName(QStringLiteral("F1Panel"));
    keyHelp->setFrameShape(QFrame::Panel);
    keyHelp->setFrameShadow(QFrame::Raised);
    keyHelp->setAutoFillBackground(true);
    auto* keyHelpLayout = new QVBoxLayout(keyHelp);
    keyHelpLayout->setContentsMargins(2, 2, 2, 2);
    auto* keyBox = new QGroupBox(QStringLiteral("Keys"), keyHelp);
    keyBox->setObjectName(QStringLiteral("gbF1"));
    auto* keyBoxLayout = new QVBoxLayout(keyBox);
    keyBoxLayout->setContentsMargins(2, 2, 2, 2);
    auto* keyLines = new QListWidget(keyBox);
    keyLines->setObjectName(QStringLiteral("F1Text"));
    keyLines->setSelectionMode(QAbstractItemView::NoSelection);
    keyLines->setFocusPolicy(Qt::NoFocus);
    keyLines->setFrameShape(QFrame::NoFrame);
    // A fixed-width face small enough for every line of the help to show.
    QFont fixed(QStringLiteral("DejaVu Sans Mono"));
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(12);
    keyLines->setFont(fixed);
    keyBoxLayout->addWidget(keyLines);
    keyHelpLayout->addWidget(keyBox);
    keyHelp->resize(330, 697);
    keyHelp->hide();

    auto ownShip = std::make_shared<OwnShipMarkLayer>();
    ownShip->ownShip = [this](std::int32_t& lon, std::int32_t& lat, double& heading) {
        if (!program_.requests().OwnPosKnown) return false;
        const core::GeoPoint p = program_.OwnPosNrm();
        lon = p.lon;
        lat = p.lat;
        heading = program_.nmea().own.OwnHdgInUse != 0 ? program_.nmea().own.OwnHdgInUse : program_.nmea().own.OwnCog;
        return true;
    };
    ownShip->colours = &program_.colours().table();
    ownShip->vectorEnd = [this](core::GeoPoint& end) {
        if (!program_.requests().OwnPosKnown) return false;
        const auto& own = program_.nmea().own;
        const double minutes = std::clamp<int>(program_.settings().boat_vector_sel, 1, 30);
        end = core::DirPosComputation(program_.OwnPosNrm(), own.OwnCog * M_PI / 180.0, own.OwnSog * minutes / 60.0);
        return true;
    };
    // The look-ahead's sector while the ship makes way: the overview view's
    // check area after its first corner (the ship).
    ownShip->sector = [this]() -> std::vector<core::GeoPoint> {
        chart::MapView* mini = program_.overviewView();
        if (!mini || program_.nmea().own.OwnSog < 1.0) return {};
        std::vector<core::GeoPoint> area = mini->GetCheckArea();
        if (area.size() < 4) return {};
        return {area.begin() + 1, area.begin() + 4};
    };
    addOwnShipLayers(*canvas_, program_);
    addRadarCursorLayer(*canvas_, program_);
    addRouteDisplay(*canvas_, panelLayout_, program_);
    addDaylightSelector(*toolBar_, program_, *canvas_);
    addChartEditing(*canvas_, program_);
    addMarksOverlay(*canvas_, program_);
    addCursorReadouts(*canvas_, panelLayout_, program_);
    addShipPanels(*canvas_, panelLayout_, program_);
    addRemoteViewMark(*canvas_, program_);
    auto dangers = std::make_shared<DangerHighlightLayer>();
    dangers->view = [this] { return program_.mainView(); };
    canvas_->addLayer(dangers, OverlayOrder::ChartHighlights);
    // The overview shows the dangers its own look-ahead found.
    mini_->addLayer(std::make_shared<OverviewDangersLayer>(program_), OverlayOrder::ChartHighlights);
    mini_->addLayer(ownShip, OverlayOrder::OwnShip);
    auto latLonGrid = std::make_shared<GridOverlayLayer>();
    latLonGrid->zoomStep = [this] { return program_.ZoomStep(); };
    latLonGrid->colours = &program_.colours().table();
    latLonGrid->gridOn = [this] {
        const bridge::PresentationState& chart = program_.settingsHandlers().presentation();
        return chart.layers.checked[bridge::kChartLayerGrid] && chart.displaySet != 0 &&
            program_.toolbar().dispMode() == 0;
    };
    canvas_->addLayer(latLonGrid, OverlayOrder::LatLonGrid);
    canvas_->addLayer(makeChartStatusBanner(program_), OverlayOrder::NoticeLine);
    addObjectOverlays(*canvas_, program_);
    bindObjectQueryDialog(*this, program_);
    canvas_->addLayer(std::make_shared<LightsOverlayLayer>(program_.chartLights()), OverlayOrder::ChartLights);
    addLightsOverlays(*canvas_, program_.chartLights());
    registerChartCover(program_.scheduler(), canvas_, forms_, [this] { return program_.mainView(); });

    voyageForms_ = new VoyageForms(*this, program_);
    marinerBars_ = bindMarinerBars(*this, program_);

    bind();
    keyInput_ = new KeyInput(*this, *canvas_, forms_, *voyageForms_, program_);
    screenDump_ = new ScreenDumpBinder(program_, this);
    settingsPages_ = new SettingsPages(*this, program_);
    autopilotControls_ = new AutopilotControls(*this, program_);
    panelButtons_ = new MainPanelButtonsBinder(*this, program_);
    bridge::bindRangeMarkers(program_);
    addAuxiliaryForms(*this, program_);
    new PointerMovesBinder(*this, *canvas_, program_);
    showReadouts();
    showNotice();
    // The 5 s tick keeps the auxiliary windows inside the chart area.
    QPointer<MainWindow> self(this);
    program_.scheduler().addHandler(bridge::Tick::S5, "auxiliary windows in the chart area", [self] {
        if (self) self->keepFormsInChartArea();
    });
}

void MainWindow::adoptPanel(panels::SkinnedPanel* panel)
{
    if (!panel) return;
    connect(panel, &panels::SkinnedPanel::keyForMainWindow, this, [this](int key, Qt::KeyboardModifiers modifiers) {
        if (!keyInput_) return;
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        keyInput_->formKey(press);
    });
    connect(panel, &panels::SkinnedPanel::dragOutline, this, [this](const QRect& outline) {
        if (!dragOutline_) {
            dragOutline_ = new QRubberBand(QRubberBand::Rectangle, canvas_);
            dragOutline_->setObjectName(QStringLiteral("PanelDragOutline"));
        }
        dragOutline_->setGeometry(QRect(canvas_->mapFromGlobal(outline.topLeft()), outline.size()));
        dragOutline_->show();
        dragOutline_->raise();
    });
    connect(panel, &panels::SkinnedPanel::moved, this, [this] {
        if (dragOutline_) dragOutline_->hide();
        canvas_->update();
    });
}

void MainWindow::keepFormsInChartArea()
{
    // In the window's own coordinates: dialogs keep clear of the chart's
    // banner and of the main panel, and come back from below the chart.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const QWidget* mapPanel = canvas_->parentWidget();
    const QWidget* mainPanel = findChild<QWidget*>(QStringLiteral("MainPanel"));
    bridge::DialogArea area;
    area.chartStatusCode = program_.presentation().chartStatusCode();
    area.mapPanelTop = mapPanel->mapTo(this, QPoint(0, 0)).y();
    area.mapPanelHeight = mapPanel->height();
    area.mainPanelVisible = mainPanel && mainPanel->isVisible();
    area.mainPanelLeft = mainPanel ? mainPanel->mapTo(this, QPoint(0, 0)).x() : width();
    // The banner is one text line over the chart's top.
    area.bannerBottom = std::max(area.bannerBottom, area.mapPanelTop + 30);
    const auto place = [&](const char* name, bool leftEdgeOnly) {
        IForm* form = forms_.existing(QString::fromLatin1(name));
        if (!form || !form->formVisible()) return;
        const QRect before = form->formGeometry().translated(-origin);
        QRect r = before;
        if (leftEdgeOnly && r.left() <= 0) {
            // At the left edge: only down to the chart's top.
            if (r.top() < area.mapPanelTop) r.moveTop(area.mapPanelTop);
        } else {
            bridge::PlaceDialog(r, true, area);
        }
        if (r != before) form->setFormGeometry(r.translated(origin));
    };
    place("ArpaDlg", true);
    place("PositionDlg", true);
    for (const char* name : {"DockingForm", "APForm", "TideWin", "Int1Dic", "MarCalc", "TrackDlg", "SymbDlg",
                             "ReplayDlg", "AisDbDlg", "DlgFileEdit", "SetupPort", "Legend", "AlarmDlg", "AlarmList",
                             "WpDlg", "QueryDlg", "CM93Inspector", "ObjPic"})
        place(name, false);
}

MainWindow::~MainWindow()
{
    closeSplash();
    // The tool bar lets go of the program's model before the forms it shows
    // go with this window's members (its children go only after them).
    delete toolbar_;
    toolbar_ = nullptr;
}

void MainWindow::showServiceMode(bool on)
{
    serviceModePanel_->setVisible(on);
    placeServiceModePanel();
}

void MainWindow::placeServiceModePanel()
{
    const QWidget* mainPanel = findChild<QWidget*>(QStringLiteral("MainPanel"));
    if (!serviceModePanel_->isVisible() || !mainPanel) return;
    serviceModePanel_->adjustSize();
    serviceModePanel_->move(mainPanel->x() - serviceModePanel_->width(), mainPanel->y());
    serviceModePanel_->raise();
}

void MainWindow::bind()
{
    bridge::MainProgram& p = program_;
    connect(&p, &bridge::MainProgram::serviceModeChecked, this, &MainWindow::showServiceMode);
    showServiceMode(p.serviceMode());
    if (splash_) connect(&p, &bridge::MainProgram::splashText, splash_.data(), &Splash::SetInfo);
    connect(&p, &bridge::MainProgram::closeSplash, this, &MainWindow::closeSplash);
    connect(&p, &bridge::MainProgram::maximiseRequested, this, &MainWindow::maximise);
    connect(&p, &bridge::MainProgram::chartPictureChanged, this, [this] {
        canvas_->setView(program_.mainView());
        canvas_->setPicture(program_.chartPicture(), program_.chartEchoes());
    });
    connect(&p, &bridge::MainProgram::overviewPictureChanged, this, [this] {
        mini_->setView(program_.overviewView());
        mini_->setPicture(program_.overviewPicture());
    });
    connect(&p, &bridge::MainProgram::overlayChanged, this, [this] {
        canvas_->refreshOverlays();
        mini_->refreshOverlays();
    });
    connect(&p, &bridge::MainProgram::chartSetsChanged, this, &MainWindow::showChartSets);
    connect(&p, &bridge::MainProgram::languageTexts, this, [this](const std::vector<bridge::TextAssignment>& texts) {
        // The texts of a form not made yet are passed over.
        applyLanguageTexts(texts, [this](const QString& name) -> QWidget* {
            if (name == objectName()) return this;
            IForm* f = forms_.existing(name);
            return f ? f->widget() : nullptr;
        });
    });
    connect(&p.readouts(), &bridge::NavigationReadouts::changed, this, &MainWindow::showReadouts);
    connect(&p.alarmBox(), &bridge::AlarmBoxModel::noticeChanged, this, &MainWindow::showNotice);
    connect(&p.alarmBox(), &bridge::AlarmBoxModel::countersChanged, this, &MainWindow::showNotice);
    connect(&p.alarmBox(), &bridge::AlarmBoxModel::alarmListVisibilityChanged, this, [this](bool on) {
        if (IForm* f = forms_.existing(QStringLiteral("AlarmList"))) f->setFormVisible(on);
    });
    connect(canvas_, &ChartCanvas::resized, this, [this](QSize s) { program_.setMainViewSize(s); });
    connect(mini_, &ChartCanvas::resized, this, [this](QSize s) { program_.setOverviewSize(s); });
    // A click on the overview steps its scale about the own ship.
    struct OverviewClicks final : QObject {
        OverviewClicks(bridge::MainProgram& program, QWidget* overview) : QObject(overview), program_(program)
        {
            overview->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::MouseButtonPress) return false;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int button = mouse->button() == Qt::RightButton ? 1 : mouse->button() == Qt::MiddleButton ? 2 : 0;
            program_.MiniBoxMouseDown(button, static_cast<QWidget*>(watched)->height());
            return true;
        }
        bridge::MainProgram& program_;
    };
    new OverviewClicks(program_, mini_);
    connect(&p, &bridge::MainProgram::quitRequested, this, [this] {
        closing_ = true;
        closeSplash();
    });
}

QLabel* MainWindow::readout(const QString& name) const
{
    for (QLabel* l : readouts_)
        if (l && l->objectName() == name) return l;
    return nullptr;
}

void MainWindow::showReadouts()
{
    const bridge::NavigationReadouts& r = program_.readouts();
    for (int i = 0; i < F::FieldCount; ++i) {
        QLabel* l = readouts_[std::size_t(i)];
        if (!l) continue;
        l->setText(r.text(F::Field(i)));
        l->setEnabled(r.enabled(F::Field(i)));
    }
}

void MainWindow::showNotice()
{
    const bridge::AlarmBoxModel& box = program_.alarmBox();
    QPalette pal = notice_->palette();
    const bridge::NoticeColours shown =
        bridge::noticeColours(box.background(), box.textColour(), program_.colours().table(), palette());
    pal.setColor(QPalette::Window, shown.background);
    pal.setColor(QPalette::WindowText, shown.text);
    notice_->setPalette(pal);
    notice_->setText(box.text());
    counters_->setText(QStringLiteral("Alarms %1   Warnings %2").arg(box.alarms()).arg(box.warnings()));
}

void MainWindow::showChartSets()
{
    chartSets_->clear();
    for (const auto& row : program_.chartSets()) {
        auto* item = new QListWidgetItem(row.name, chartSets_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
    }
    chartSets_->setVisible(!program_.chartSetListHidden() && chartSets_->count() > 0);
    const int frame = 2 * chartSets_->frameWidth();
    const int row = chartSets_->count() > 0 ? std::max(1, chartSets_->sizeHintForRow(0)) : 16;
    chartSets_->setMinimumHeight(frame + row * std::min(2, std::max(1, chartSets_->count())));
    chartSets_->setMaximumHeight(std::min(86, frame + row * std::max(1, chartSets_->count())));
}

void MainWindow::maximise()
{
    showMaximized();
    // Not every platform maximises (an offscreen run keeps its size): the
    // stage is done once the window was asked.
    program_.windowMaximised(true);
    // A window manager may pass the request over while it is busy with
    // another window of the program (a question standing at start), or come
    // up only after the program (a bridge computer that starts the program
    // with the session): looked at each second until the window manager has
    // the window maximised on the screen, asked again where it framed the
    // window and left it otherwise.
    maximiseLooks_ = 0;
    lastMaximiseAsk_ = 0;
    maximiseAsks_ = 0;
    QTimer::singleShot(1000, this, &MainWindow::checkMaximised);
}

void MainWindow::checkMaximised()
{
    if (closing_) return;
    ++maximiseLooks_;
    // The frame as the window system has it now (Qt's record of it follows
    // only a move or a resize, and a window manager that comes late frames
    // the window where it stands).
    const QRect frame = formFrame(*this);
    const bool framed = formFramed(*this);
    // What the window manager holds, as the X server has it where there is
    // one.
    const bool maximised = maximisedOnServer(*this).value_or(isMaximized());
    if (maximised && framed) {
        // Maximised by the window manager and framed: done once its frame
        // lies on the screen.
        if (const QScreen* s = screen(); !s || s->geometry().contains(frame)) return;
    }
    // Asked again once a window manager framed the window, a few looks
    // after the last ask (time for it to take the request).
    constexpr int kLooksBetweenAsks = 3;
    constexpr int kMostAsks = 10;
    if (framed && !maximised && maximiseAsks_ < kMostAsks && maximiseLooks_ - lastMaximiseAsk_ >= kLooksBetweenAsks) {
        lastMaximiseAsk_ = maximiseLooks_;
        ++maximiseAsks_;
        showMaximized();
    }
    // Without a window manager for ten minutes there is none to come.
    constexpr int kLastLook = 600;
    if (maximiseLooks_ < kLastLook) QTimer::singleShot(1000, this, &MainWindow::checkMaximised);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMaximized()) program_.windowMaximised(true);
    // Another colour scheme: the alarm box takes its colours from it again
    // (at rest it has the button face, which must not stay light at night).
    if (event->type() == QEvent::PaletteChange && notice_) showNotice();
}

void MainWindow::closeSplash()
{
    if (splash_) {
        splash_->close();
        splash_->deleteLater();
        splash_.clear();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closing_ || program_.switchOff().finished()) {
        event->accept();
        return;
    }
    // Closing the window switches off without questions; the window goes
    // when the switch-off has ended.
    event->ignore();
    program_.ExitExecute(bridge::SwitchOffCause::WindowClose);
}

QImage MainWindow::grabPicture() { return grab().toImage(); }

}  // namespace mainwindow
