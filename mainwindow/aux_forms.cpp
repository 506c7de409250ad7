#include "mainwindow/aux_forms.h"

#include "mainwindow/dialogs/ais_database_dialog.h"
#include "mainwindow/dialogs/antigrounding_alerts_dialog.h"
#include "mainwindow/dialogs/sensor_status_dialog.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/dialogs/target_dialog.h"
#include "mainwindow/form_registry.h"
#include "mainwindow/input/key_input.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/main_window.h"
#include "mainwindow/outside_widgets.h"
#include "mainwindow/overlays/marks_overlay.h"
#include "mainwindow/panels/conning_model.h"
#include "mainwindow/panels/conning_panel.h"
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/input/bridge_keys.h"
#include "bridge/input/bridge_keys_runtime.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/input/chart_mouse.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/traffic/targets_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "catalogue/forms/chart_legend_window.h"
#include "catalogue/forms/chart_library_window.h"
#include "catalogue/forms/chart_update_panel.h"
#include "catalogue/forms/int1_dictionary.h"
#include "catalogue/forms/marine_calculator.h"
#include "catalogue/catalogue_overlay.h"
#include "catalogue/colour_calibration.h"
#include "chart/chart_engine.h"
#include "chartengine/chart_set_service.h"
#include "chartengine/engine_install.h"
#include "manualupdates/forms/manual_update_form.h"
#include "manualupdates/map_manager_host.h"
#include "chart/class_filter.h"
#include "chart/legend.h"
#include "chart/map_manager.h"
#include "chart/map_view.h"
#include "platform/cp1252.h"
#include "platform/ini_file.h"
#include "bridge/presentation/radar_runtime.h"
#include "radar/forms/radar_dialog.h"
#include "radar/radar_manager.h"
#include "records/object_database.h"
#include "sensors/ais_messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <functional>
#include <memory>

namespace mainwindow {

dialogs::MainFrameGeometry WindowFrame::geometry() const
{
    dialogs::MainFrameGeometry g;
    g.mainWidth = window_.width();
    g.mainHeight = window_.height();
    if (ChartCanvas* canvas = window_.canvas()) {
        g.chartPanelWidth = canvas->width();
        g.chartPanelTop = canvas->mapTo(&window_, QPoint(0, 0)).y();
        g.rightPanelWidth = std::max(0, window_.width() - canvas->width());
    }
    return g;
}

QColor WindowFrame::overlayColour(int index) const { return program_.colours().table().colour(index); }

void WindowFrame::forwardKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Straight to the window's key handler: the focus is in the form.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    if (KeyInput* keys = window_.keyInput()) keys->formKey(press);
}

void WindowFrame::requestChartRedraw() { program_.requests().ChartRedrawReq = true; }

namespace {

// A real form whose showing does more than make the window visible (the
// target dialog fills itself for the selected target, the alerts choose
// their list).
class HookedForm final : public IForm {
public:
    HookedForm(QString name, QWidget* widget, std::function<void()> show)
        : name_(std::move(name)), widget_(widget), show_(std::move(show))
    {}
    QString formName() const override { return name_; }
    bool formVisible() const override { return widget_ && widget_->isVisible(); }
    void setFormVisible(bool on) override
    {
        if (!widget_) return;
        if (on && show_)
            show_();
        else
            widget_->setVisible(on);
    }
    QRect formGeometry() const override { return widget_ ? formFrame(*widget_) : QRect(); }
    void setFormGeometry(const QRect& r) override
    {
        if (widget_) setFormFrame(*widget_, r);
    }
    QString caption() const override { return widget_ ? widget_->windowTitle() : QString(); }
    void setCaption(const QString& text) override
    {
        if (widget_) widget_->setWindowTitle(text);
    }
    bool setChildCaption(const QString& child, const QString& text) override
    {
        return widget_ && WidgetForm(name_, widget_).setChildCaption(child, text);
    }
    QString childCaption(const QString& child) const override
    {
        return widget_ ? WidgetForm(name_, widget_).childCaption(child) : QString();
    }
    QWidget* widget() override { return widget_; }

private:
    QString name_;
    QPointer<QWidget> widget_;
    std::function<void()> show_;
};

chart::MapView* readyView(chart::MapView* v) { return v && v->ready() ? v : nullptr; }

// Half the side of the square in which a click on the chart picks an object
// for the manual update form, in pixels.
constexpr int kUpdatePickPixels = 8;

// ---- the target dialog ------------------------------------------------------------

class TargetHost final : public dialogs::ITargetDialogHost {
public:
    TargetHost(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}

    int selectedTarget() const override { return program_.targets().selectedTarget; }
    std::string languageText(const std::string& key) const override
    {
        return program_.language().globalText("ArpaDlg", key).toStdString();
    }
    void saveTargetTrack(int slot) override
    {
        records::ObjectDatabase* db = program_.database();
        sensors::TargetContext& targets = program_.targets().targets();
        if (!db || slot < 0 || slot >= sensors::kTargetSlots) return;
        const sensors::TargetRecord& t = targets.slot(slot);
        records::TargetTrack track;
        track.id = t.id;
        track.text.assign(t.info, ::strnlen(t.info, sizeof t.info));
        const int count = std::clamp(int(t.trackCount), 0, sensors::kTrackPoints);
        for (int i = 0; i < count; ++i) {
            records::TargetHistoryPoint p;
            p.lat = t.trackPos[i].lat;
            p.lon = t.trackPos[i].lon;
            p.time = std::uint32_t(t.trackTime[i]);
            p.speed10 = std::uint16_t(std::max<int>(t.trackSpeed[i], 0));
            p.course10 = std::uint16_t(std::max<int>(t.trackCourse[i], 0));
            track.history.push_back(p);
        }
        if (db->SaveTargetTrack(track)) program_.requests().ChartRedrawReq = true;
    }
    void setActivated(int slot, bool on) override { program_.targets().setActivated(slot, on); }
    void showSimulationDialog(bool show) override
    {
        IForm* sim = window_.forms().existing(QStringLiteral("SimDlg"));
        if (!sim) return;
        sim->setFormVisible(show);
        if (show && sim->widget()) sim->widget()->raise();
    }
    void setActiveDialogCode(int code) override { activeDialogCode = code; }
    void arrangePanels() override {}
    void beep(int, int) override { QApplication::beep(); }

    int activeDialogCode = 0;

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// ---- the anti-grounding alerts --------------------------------------------------

class AlertsHost final : public dialogs::IAlertsHost {
public:
    AlertsHost(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}

    dialogs::AntigroundingAlertsDialog* dialog = nullptr;

    std::string className(std::int32_t classCode) const override { return chart::ObjectClassName(classCode); }
    std::string caption(bool routeCheck) const override
    {
        // The language file's captions; its placeholder "!" (or no file)
        // leaves the built-in ones.
        const QString text = program_.language().globalText("AuxText", routeCheck ? "15" : "14");
        if (!text.isEmpty() && text != QLatin1String("!")) return platform::toCp1252(text);
        return routeCheck ? "Route check alerts" : "Antigrounding alerts";
    }
    routes::R_typ& route(int number) override
    {
        return number == 2 ? program_.routes().route2() : program_.routes().route1();
    }
    routes::R_typ& currentRoute() override { return program_.routes().set().CurRoute(); }
    bool lineEditMode() const override { return program_.storedObjects().tools().modes().LineKind == 3; }
    void takeRouteCheckResults(std::vector<alarms::TDangerObject>& dangers,
                               std::vector<alarms::TDangerObject>& cautions) override
    {
        // The route runtime keeps the results of each route's last check.
        const int which = dialog && dialog->mode() == 2 ? 2 : 1;
        const bridge::RouteCheckStatus& status = program_.routes().checkStatus(which);
        dangers = status.dangers;
        cautions = status.cautions;
    }
    void inspect(const alarms::TDangerObject& object, bool lookAhead) override
    {
        // The look-ahead's objects are the overview's, the route check's the main view's.
        chart::MapView* v = readyView(lookAhead ? program_.overviewView() : program_.mainView());
        MainToolbar* bar = window_.mainToolbar();
        if (!v || !bar || !bar->inspector()) return;
        chart::TDangerObject named;
        named.ObjectId.bytes = object.ObjectId;
        named.DatabaseName = object.DatabaseName;
        chart::MapObjectRecord record;
        v->DangerObjectInfo(named, record);
        bar->inspector()->showRecord(record);
    }
    void hideInspector() override
    {
        if (MainToolbar* bar = window_.mainToolbar(); bar && bar->inspector()) bar->inspector()->hide();
    }
    void setInspectorHeight(int height) override
    {
        if (MainToolbar* bar = window_.mainToolbar(); bar && bar->inspector())
            bar->inspector()->resize(bar->inspector()->width(), height);
    }
    void highlightObject(const alarms::ObjectKey* key) override
    {
        chart::MapView* v = readyView(program_.mainView());
        if (!v) return;
        if (key) {
            chartengine::ObjectId id;
            id.bytes = *key;
            v->HighlightObject(id, false);
        } else {
            v->HighlightObjectById("", true);
        }
    }
    void setDangerHighlight(bool on) override
    {
        // On only while the ship makes way (the own-ship pass's hysteresis).
        const bool shown = on && program_.requests().DangerHighlightOn;
        if (chart::MapView* v = readyView(program_.mainView())) v->SetDangerHighlight(shown ? 1 : 0, 1);
    }
    bool alertButtonDown() const override { return program_.alarmBox().alertButtonDown(); }
    void releaseAlertButton() override
    {
        // The button comes up; the alarm list it opened stays.
        program_.alarmBox().setAlertButtonDown(false);
        if (auto* b = window_.findChild<QAbstractButton*>(QStringLiteral("btnAlert"))) b->setChecked(false);
    }
    void releaseRouteDangerButton() override {}
    void bringWaypointIntoView(const routes::WP_typ& waypoint) override
    {
        if (program_.toolbar().checked(bridge::ToolButton::Auto)) return;
        // A waypoint row selected on the chart (being moved) keeps the chart where it is.
        if (program_.editing().ready() && program_.editing().mouse().SelectedRow != -1) return;
        chart::MapView* v = readyView(program_.mainView());
        if (!v) return;
        QPointF at;
        const QSize size = window_.canvas()->size();
        if (v->GeoToScreen(waypoint.Pos, at) && QRectF(QPointF(0, 0), QSizeF(size)).contains(at)) return;
        // The navigator moved the chart here: the own ship's out-of-view count starts again.
        if (v->CenterOn(waypoint.Pos)) program_.viewFlags().ShipOutOfViewSecs = 0;
    }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// ---- the INT-1 dictionary ---------------------------------------------------------

class Int1Host final : public catalogue::IInt1DictionaryHost {
public:
    Int1Host(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    bool acronyms(std::vector<chart::TMapAcronym>& out) override
    {
        chart::MapManager* manager = program_.mapManager();
        return manager && manager->GetAcronyms(&out) != 0;
    }
    int mainWindowHeight() const override { return window_.height(); }
    int chartPanelWidth() const override { return window_.canvas()->width(); }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// ---- the chart library ---------------------------------------------------------

class LibraryHost final : public catalogue::IChartLibraryHost {
public:
    LibraryHost(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    int mainWindowHeight() const override { return window_.height(); }
    int chartPanelWidth() const override { return window_.canvas()->width(); }
    void releaseOwnShipFollow() override
    {
        if (program_.toolbar().checked(bridge::ToolButton::Auto)) program_.toolbar().AutoExecute(false);
    }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// ---- the marine calculator ---------------------------------------------------------

class CalculatorHost final : public catalogue::ICalculatorHost {
public:
    CalculatorHost(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    catalogue::LatLon ownPosition() const override
    {
        const sensors::OwnShip& own = program_.nmea().own;
        return {own.OwnLat, own.OwnLon};
    }
    double ownSpeed() const override { return program_.nmea().own.OwnSog; }
    bool panTo(const catalogue::LatLon& position) override
    {
        chart::MapView* v = readyView(program_.mainView());
        if (!v) return false;
        if (program_.toolbar().checked(bridge::ToolButton::Auto)) program_.toolbar().AutoExecute(false);
        const core::GeoPoint at = core::geoPointFromDegrees(position.lat, position.lon);
        // The calculator's mark is drawn there.
        program_.requests().ChartRedrawReq = true;
        if (!v->CenterOn(at)) return false;
        // The user moved the chart: the out-of-view count starts again.
        program_.viewFlags().ShipOutOfViewSecs = 0;
        return true;
    }
    catalogue::LatLon chartCentre() const override
    {
        chart::MapView* v = readyView(program_.mainView());
        core::GeoPoint centre = program_.OwnPosNrm();
        if (v) v->ScreenToGeo(QPointF(window_.canvas()->width() / 2.0, window_.canvas()->height() / 2.0), centre);
        return {core::nrm2deg(centre.lat), core::nrm2deg(centre.lon)};
    }
    void setKeyboardMode(int mode) override { program_.keys().bridgeKeys().setEntryMode(mode); }
    void releaseCalculatorButton() override
    {
        if (program_.toolbar().checked(bridge::ToolButton::Calc)) program_.toolbar().CalcBtnClick(false);
    }
    int mainWindowHeight() const override { return window_.height(); }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// ---- the AIS database ---------------------------------------------------------------

class AisDatabaseHost final : public dialogs::IAisDatabaseHost {
public:
    AisDatabaseHost(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    // The replay centres the chart on this vessel when it first meets it.
    void setReplayFocusMmsi(std::int32_t mmsi) override { program_.voyage().player().findMmsi = mmsi; }
    // The replay button down, the replay dialog's date and time set to the
    // record's, and its start run.
    void startReplayAt(double localDateTime) override
    {
        window_.voyageForms().setReplay(true);
        const QDateTime at =
            QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(qint64(std::floor(localDateTime * 86400.0 + 0.5)));
        bridge::VoyageRecords& voyage = program_.voyage();
        voyage.date = at.date();
        voyage.time = QTime(at.time().hour(), at.time().minute());
        voyage.showPositions();
    }
    void releaseAisDbButton() override
    {
        if (auto* b = window_.findChild<QAbstractButton*>(QStringLiteral("btnAisDb")); b && b->isChecked()) {
            const QSignalBlocker quiet(b);
            b->setChecked(false);
        }
    }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// ---- the chart legend ---------------------------------------------------------------

class LegendHost final : public catalogue::ILegendHost {
public:
    LegendHost(MainWindow& window, bridge::MainProgram& program) : window_(window), program_(program) {}
    std::string presentationVersion() const override
    {
        std::string version;
        if (chart::MapManager* manager = program_.mapManager())
            manager->get_PresentationVersion(&version, program_.settings().pres_mode == 0);
        return version;
    }
    void highlightDataset(const catalogue::DatasetId* id) override
    {
        chart::MapView* v = readyView(program_.mainView());
        if (!v) return;
        if (id) {
            chartengine::ObjectId object;
            object.bytes = *id;
            v->HighlightObject(object, false);
        } else {
            v->HighlightObjectById("", true);
        }
    }
    void requestChartRedraw() override { program_.requests().ChartRedrawReq = true; }
    void releaseLegendButton() override
    {
        if (auto* button = window_.findChild<QAbstractButton*>(QStringLiteral("btnLegend"))) button->setChecked(false);
    }
    void forwardKey(int key, Qt::KeyboardModifiers modifiers) override
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        if (KeyInput* keys = window_.keyInput()) keys->formKey(press);
    }
    int mainWindowHeight() const override { return window_.height(); }
    int chartPanelWidth() const override { return window_.canvas()->width(); }

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
};

// The legend's records of the datasets the main view drew: at the own ship
// while the chart follows it, else at the view's centre.  Empty when the
// view cannot tell.
std::vector<catalogue::TMapLegendData> legendRecords(bridge::MainProgram& p)
{
    std::vector<catalogue::TMapLegendData> out;
    chart::MapView* v = readyView(p.mainView());
    if (!v) return out;
    std::vector<chart::TMapLegendData> records;
    const core::GeoPoint own = p.OwnPosNrm();
    const bool atShip = p.toolbar().checked(bridge::ToolButton::Auto) && p.requests().OwnPosKnown;
    if (!v->GetLegend(&records, atShip ? &own : nullptr)) return out;
    for (const chart::TMapLegendData& r : records) {
        catalogue::TMapLegendData d;
        d.fileName = r.dataset;
        d.producer = r.producer;
        d.quality = r.quality;
        d.official = r.official != 0;
        d.compilationScale = std::int32_t(r.compilationScale);
        d.depthUnits = r.depthUnits;
        d.heightUnits = r.heightUnits;
        d.soundingDatum = r.soundingDatum;
        d.magneticVariation = r.magneticVariation;
        d.projection = r.projection;
        d.verticalDatum = r.verticalDatum;
        d.horizontalDatum = r.horizontalDatum;
        d.editionDate = r.editionDate;
        d.editionNumber = std::int32_t(r.editionNumber);
        d.updateDate = r.updateDate;
        d.updateNumber = std::int32_t(r.updateNumber);
        d.safetyDepth = r.safetyDepth;
        d.safetyContour = r.safetyContour;
        d.current = r.drawnHere != 0;
        // The dataset's coverage shows where it lies when its tab is chosen.
        d.id = r.coverageObject.bytes;
        out.push_back(std::move(d));
    }
    return out;
}

// What the forms share for the program's life: their hosts.
class AuxForms final : public QObject {
public:
    AuxForms(MainWindow& window, bridge::MainProgram& program)
        : QObject(&window),
          window_(window),
          program_(program),
          frame(window, program),
          targetHost(window, program),
          alertsHost(window, program),
          int1Host(window, program),
          libraryHost(window, program),
          calculatorHost(window, program),
          aisHost(window, program),
          legendHost(window, program),
          link(&program.ports(), [&program](int input, const std::string& sentences) {
              sensors::NetInputs* inputs = program.netInputs();
              return inputs && inputs->SendToInput(input, sentences);
          })
    {}

    void makeTargetForms();
    void makeToolForms();
    void makeChartForms();
    void makeLibraryForms();
    void makeAisDatabase();
    void makeConningPanel();

    MainWindow& window_;
    bridge::MainProgram& program_;
    WindowFrame frame;
    TargetHost targetHost;
    AlertsHost alertsHost;
    Int1Host int1Host;
    LibraryHost libraryHost;
    CalculatorHost calculatorHost;
    AisDatabaseHost aisHost;
    LegendHost legendHost;
    std::unique_ptr<manualupdates::MapManagerHost> updateHost;
    // The transponder on its serial port, or on a network input that is a
    // TCP connection (a UDP listener has no way back to it).
    sensors::TransponderLink link;
    std::unique_ptr<panels::ConningModel> conningModel;
    bool chartFormsMade = false;
};

void AuxForms::makeTargetForms()
{
    bridge::MainProgram& p = program_;
    auto* target =
        new dialogs::TargetDialog(p.targets().targets(), p.alarmManager(), link, frame, targetHost, &window_);
    target->setObjectName(QStringLiteral("ArpaDlg"));
    target->hide();
    QPointer<dialogs::TargetDialog> shownTarget(target);
    window_.forms().replace(QStringLiteral("ArpaDlg"),
                            std::make_unique<HookedForm>(QStringLiteral("ArpaDlg"), target, [shownTarget, &p] {
                                // Shown for the selected target only.
                                const int slot = p.targets().selectedTarget;
                                if (!shownTarget || slot < 0 || slot > sensors::kOwnAisSlot) return;
                                shownTarget->ShowTarget();
                                shownTarget->raise();
                            }));
    // The target table reaches it: a new selected target's data, received
    // safety messages and transponder alarms.
    bridge::TargetWindowHooks::Dialog hooks;
    hooks.visible = [shownTarget] { return shownTarget && shownTarget->isVisible(); };
    hooks.update = [shownTarget] {
        if (shownTarget && !shownTarget->editing()) shownTarget->Update();
    };
    hooks.show = [shownTarget] {
        if (!shownTarget) return;
        shownTarget->ShowTarget();
        shownTarget->raise();
    };
    hooks.safetyMessage = [shownTarget](const std::string& header, const std::string& text) {
        if (shownTarget) shownTarget->showReceivedMessage(header, text);
    };
    hooks.transponderAlarm = [shownTarget](const std::string& header, const std::string& text) {
        if (shownTarget) shownTarget->showTransponderAlarm(header, text);
    };
    hooks.beep = [](int, int) { QApplication::beep(); };
    // Its target freed by an acknowledgement (a lost dangerous target).
    QObject::connect(&p, &bridge::MainProgram::targetDialogHideRequested, target, [shownTarget] {
        if (shownTarget && shownTarget->isVisible()) shownTarget->hide();
    });
    p.targetWindowHooks().bindDialog(std::move(hooks));
    // Its data follow the target while it shows.
    p.scheduler().addHandler(bridge::Tick::S1, "target dialog follows its target", [shownTarget] {
        if (shownTarget && shownTarget->isVisible() && !shownTarget->editing()) shownTarget->Update();
    });

    auto* alerts = new dialogs::AntigroundingAlertsDialog(frame, alertsHost, &window_);
    alerts->setObjectName(QStringLiteral("AlarmDlg"));
    alerts->hide();
    alertsHost.dialog = alerts;
    QPointer<dialogs::AntigroundingAlertsDialog> shownAlerts(alerts);
    window_.forms().replace(QStringLiteral("AlarmDlg"),
                            std::make_unique<HookedForm>(QStringLiteral("AlarmDlg"), alerts, [shownAlerts, &p] {
                                if (!shownAlerts) return;
                                // The current route's check results when it was
                                // checked, else the look-ahead's dangers.
                                const int slot = p.routes().set().CurRouteIsSecond() ? 2 : 1;
                                const bool checked = p.routes().checkStatus(slot).reported;
                                shownAlerts->setMode(checked ? slot : 0);
                                if (!checked)
                                    p.lookAheadLists(shownAlerts->lookAheadDangers(), shownAlerts->lookAheadCautions());
                                shownAlerts->FormLoad(checked);
                                shownAlerts->show();
                                shownAlerts->raise();
                            }));
    // The look-ahead's list follows its hand-overs while it shows.
    p.scheduler().addHandler(bridge::Tick::S1, "anti-grounding alerts follow the look-ahead", [shownAlerts, &p] {
        if (!shownAlerts || !shownAlerts->isVisible() || shownAlerts->mode() != 0) return;
        std::vector<alarms::TDangerObject> dangers, cautions;
        p.lookAheadLists(dangers, cautions);
        // Loaded again only when the objects changed, so a chosen row stays.
        const auto same = [](const std::vector<alarms::TDangerObject>& a, const std::vector<alarms::TDangerObject>& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
                return x.ObjectId == y.ObjectId && x.ClassCode == y.ClassCode && x.IsDanger == y.IsDanger;
            });
        };
        if (same(dangers, shownAlerts->lookAheadDangers()) && same(cautions, shownAlerts->lookAheadCautions())) return;
        shownAlerts->lookAheadDangers() = std::move(dangers);
        shownAlerts->lookAheadCautions() = std::move(cautions);
        shownAlerts->FormLoad(false);
    });
    // A finished route check lists its results; with findings the dialog
    // comes up (a clean check leaves it as it was).
    QObject::connect(&p.routes(), &bridge::RouteRuntime::routeCheckFinished, alerts,
                     [shownAlerts, &p](int which, int, bool) {
                         if (!shownAlerts) return;
                         const bridge::RouteCheckStatus& status = p.routes().checkStatus(which);
                         const bool findings = !status.dangers.empty() || !status.cautions.empty();
                         if (!findings && !(shownAlerts->isVisible() && shownAlerts->mode() == which)) return;
                         shownAlerts->setMode(which);
                         shownAlerts->FormLoad(true);
                         if (findings && !shownAlerts->isVisible()) shownAlerts->show();
                     });
}

// The calculator (the tool bar's "Calc"), the AIS database (the log page's
// button) and the NMEA input status (key 27).
void AuxForms::makeToolForms()
{
    bridge::MainProgram& p = program_;
    auto* calculator = new catalogue::MarineCalculator(calculatorHost, &window_);
    calculator->setObjectName(QStringLiteral("MarCalc"));
    calculator->hide();
    // Its panned-to position is marked on the chart while it shows.
    redrawOnShowHide(*calculator, p);
    window_.forms().replace(QStringLiteral("MarCalc"),
                            std::make_unique<WidgetForm>(QStringLiteral("MarCalc"), calculator));

    MainWindow* w = &window_;
    auto* status = new dialogs::SensorStatusDialog(
        p.nmea(), frame,
        [w] {
            // Closed by itself: its button comes up.
            if (auto* button = w->findChild<QAbstractButton*>(QStringLiteral("btnNmeaData"))) button->setChecked(false);
        },
        &window_);
    status->setObjectName(QStringLiteral("SetupPort"));
    status->hide();
    window_.forms().replace(QStringLiteral("SetupPort"),
                            std::make_unique<WidgetForm>(QStringLiteral("SetupPort"), status));
    QPointer<dialogs::SensorStatusDialog> shownStatus(status);
    p.scheduler().addHandler(bridge::Tick::S1, "NMEA input status", [shownStatus] {
        if (shownStatus && shownStatus->isVisible()) shownStatus->Update();
    });
}

// The conning panel (the tool bar's "Conning", key 25), updated about every
// 800 ms while it shows; it works the own ship's conning flags.
void AuxForms::makeConningPanel()
{
    bridge::MainProgram& p = program_;
    conningModel =
        std::make_unique<panels::ConningModel>(p.nmea(), p.nmea().own.ConningFlags, p.clock(), p.freshness());
    const QString pack = QDir(p.folder().root()).filePath(QStringLiteral("osv2.dat"));
    auto* panel = new panels::ConningPanel(*conningModel, pack, &window_);
    panel->setObjectName(QStringLiteral("DockingForm"));
    panel->hide();
    window_.adoptPanel(panel);
    panels::ConningModel* model = conningModel.get();
    QPointer<panels::ConningPanel> shownPanel(panel);
    window_.forms().replace(QStringLiteral("DockingForm"),
                            std::make_unique<HookedForm>(QStringLiteral("DockingForm"), panel, [shownPanel, model, &p] {
                                if (!shownPanel) return;
                                model->setColorScheme(p.colours().scheme());
                                model->resetHistory();
                                shownPanel->setRateOfTurnScale(p.settings().track_control[core::kTcRateOfTurnScale]);
                                shownPanel->show();
                                shownPanel->raise();
                            }));
    QObject::connect(panel, &panels::SkinnedPanel::shown, panel, [model] { model->setPanelVisible(true); });
    QObject::connect(panel, &panels::SkinnedPanel::hidden, panel, [model, &p] {
        model->setPanelVisible(false);
        // Closed by itself (F4): the tool bar's button comes up.
        p.toolbar().setButtonChecked(bridge::ToolButton::Conning, false);
    });
    // Every own-ship pass derives the conning values (the conning link sends
    // them), whether the panel shows or not.
    QObject::connect(&p, &bridge::MainProgram::ownShipPassed, panel, [shownPanel, model, &p] {
        model->setRouteMonitor(p.routes().monitoring());
        if (shownPanel && shownPanel->isVisible() && model->colorScheme() != p.colours().scheme()) {
            model->setColorScheme(p.colours().scheme());
            shownPanel->UpdatePalette();
        }
        model->Update();
    });
}

// The AIS database needs the record database of the start-up.
void AuxForms::makeAisDatabase()
{
    bridge::MainProgram& p = program_;
    const IForm* made = window_.forms().existing(QStringLiteral("AisDbDlg"));
    if (!p.database() || made) return;
    auto* ais = new dialogs::AisDatabaseDialog(&p.database()->aisInfo(), p.clock(), frame, aisHost, &window_);
    ais->setObjectName(QStringLiteral("AisDbDlg"));
    ais->hide();
    window_.forms().replace(QStringLiteral("AisDbDlg"), std::make_unique<WidgetForm>(QStringLiteral("AisDbDlg"), ais));
}

void AuxForms::makeChartForms()
{
    bridge::MainProgram& p = program_;
    makeAisDatabase();
    if (chartFormsMade || !p.mapManager()) return;
    chartFormsMade = true;

    auto* int1 = new catalogue::Int1Dictionary(int1Host, &window_);
    int1->setObjectName(QStringLiteral("Int1Dic"));
    int1->hide();
    window_.forms().replace(QStringLiteral("Int1Dic"), std::make_unique<WidgetForm>(QStringLiteral("Int1Dic"), int1));

    // The radar dialog binds the model of the program's radar overlay (its
    // settings of [Radar], the stored corrections, the simulator switch).
    if (bridge::RadarRuntime* radarRuntime = p.radarRuntime()) {
        auto* radarDialog = new radar::RadarDialog(radarRuntime->dialogModel(), &window_);
        radarDialog->setObjectName(QStringLiteral("RadarDlg"));
        radarDialog->hide();
        QPointer<radar::RadarDialog> shownRadar(radarDialog);
        MainWindow* w = &window_;
        window_.forms().replace(
            QStringLiteral("RadarDlg"),
            std::make_unique<HookedForm>(QStringLiteral("RadarDlg"), radarDialog, [shownRadar, &p, w] {
                if (!shownRadar) return;
                shownRadar->populate();
                shownRadar->showFor(w->geometry(), p.toolbar().checked(bridge::ToolButton::Radar), p.serviceMode());
            }));
        // The draw time and the skipped turns, by the 100 ms tick while it shows.
        p.scheduler().addHandler(bridge::Tick::Ms100, "radar dialog", [shownRadar, &p] {
            const radar::RadarManager3* manager = p.radarManager();
            if (!shownRadar || !shownRadar->isVisible() || !manager) return;
            shownRadar->showStats(manager->lastDrawMs(), manager->skippedTurns());
        });
    }
    makeLibraryForms();

    // The legend, refilled with every chart picture while it shows.
    auto* legend = new catalogue::ChartLegendWindow(legendHost, &window_);
    legend->setObjectName(QStringLiteral("Legend"));
    legend->hide();
    QPointer<catalogue::ChartLegendWindow> shownLegend(legend);
    window_.forms().replace(QStringLiteral("Legend"),
                            std::make_unique<HookedForm>(QStringLiteral("Legend"), legend, [shownLegend, &p] {
                                if (!shownLegend) return;
                                shownLegend->data() = legendRecords(p);
                                shownLegend->show();
                                shownLegend->raise();
                            }));
    QObject::connect(&p, &bridge::MainProgram::chartPictureChanged, legend, [shownLegend, &p] {
        if (!shownLegend || !shownLegend->isVisible()) return;
        shownLegend->data() = legendRecords(p);
        shownLegend->UpdateDataSets();
    });
}

// The chart library, the manual updates and the chart update panel work on
// the chart sets of the engine's registry.
void AuxForms::makeLibraryForms()
{
    bridge::MainProgram& p = program_;
    chart::EngineServices* engine = p.chartEngine();
    chart::MapManager* manager = p.mapManager();
    if (!engine || !manager) return;
    platform::RegistryStore& registry = engine->registry();
    const chartengine::ChartLibrary library = chartengine::libraryFromRegistry(registry, p.folder());
    // The chart's colours from the colour calibration files of the program
    // folder ("Color\"), used while calibrated colours are on.
    manager->setCalibratedColours(catalogue::CalibratedColoursSource(p.folder()));
    manager->PutPalette(manager->colourScheme());
    const std::string programFolder = p.folder().root().toStdString();
    MainWindow* w = &window_;
    const auto chartArea = [w] { return QRect(w->canvas()->mapToGlobal(QPoint(0, 0)), w->canvas()->size()); };

    // "Manual Update".
    updateHost = std::make_unique<manualupdates::MapManagerHost>(*manager, *engine, library, programFolder);
    updateHost->setClock([&p = program_] { return bridge::ProgramLocalDays(p.clock(), p.settings()); });
    auto* update = new manualupdates::ManualUpdateForm(*updateHost, registry, &window_);
    update->setObjectName(QStringLiteral("FormMU"));
    update->hide();
    manualupdates::ManualUpdateForm::MainWindowHooks hooks;
    hooks.setChartSetListEnabled = [w](bool on) {
        if (QWidget* list = w->chartSetList()) list->setEnabled(on);
    };
    hooks.chartArea = chartArea;
    hooks.requestChartRedraw = [&p] { p.requests().ChartRedrawReq = true; };
    update->setHooks(std::move(hooks));
    QPointer<manualupdates::ManualUpdateForm> shownUpdate(update);
    // The chart mouse's step for the form: a chart position for its Metrics
    // grid; on its first page a left click chooses the chart object under it
    // for the Modify and Delete buttons (a point object before a line, a
    // line before an area).  Of several objects of that kind under the
    // mouse (a light and the buoy or landmark that carries it) a click again
    // on the one chosen chooses the next, and so on round.
    p.editing().updateFormClick = [shownUpdate, &p](const core::GeoPoint& at, const core::ScreenPoint&, bool left) {
        if (!shownUpdate || !shownUpdate->isVisible()) return false;
        if (shownUpdate->SetMetricsPoint(at)) return true;
        chart::MapView* v = readyView(p.mainView());
        if (!left || !v || shownUpdate->manager().state().page != manualupdates::kPageInitial) return false;
        std::vector<chart::MapObjectRecord> hits;
        if (!v->PickObjects(at, kUpdatePickPixels, hits)) return false;
        std::vector<chartengine::ObjectId> best;
        int bestRank = 4;
        for (const auto& hit : hits) {
            chartengine::GeoObjectPtr o;
            if (hit.isErrorMarker() || !hit.database || chartengine::Failed(hit.database->object(hit.id, o)) || !o)
                continue;
            const auto kind = o->geometryKind();
            const int rank = kind == chartengine::GeometryKind::Point ? 0
                : kind == chartengine::GeometryKind::Line             ? 1
                                                                      : 2;
            if (rank < bestRank) {
                best.clear();
                bestRank = rank;
            }
            if (rank == bestRank && std::find(best.begin(), best.end(), hit.id) == best.end()) best.push_back(hit.id);
        }
        if (best.empty()) return false;
        const auto chosen = std::find(best.begin(), best.end(), shownUpdate->manager().ActionObjectId());
        shownUpdate->ObjectPicked(chosen == best.end() || chosen + 1 == best.end() ? best.front() : *(chosen + 1));
        return true;
    };
    window_.forms().replace(QStringLiteral("FormMU"),
                            std::make_unique<HookedForm>(QStringLiteral("FormMU"), update, [shownUpdate, &p] {
                                if (!shownUpdate) return;
                                // Reject only in service mode.
                                shownUpdate->setServiceMode(p.serviceMode());
                                shownUpdate->show();
                                shownUpdate->raise();
                            }));

    // A service-mode marker plugged in or taken out while the form exists.
    QObject::connect(&p, &bridge::MainProgram::serviceModeChecked, update, [shownUpdate](bool on) {
        if (shownUpdate) shownUpdate->setServiceMode(on);
    });

    // "Chart Library".
    catalogue::ChartLibraryContext context;
    context.manager = manager;
    context.mainView = p.mainView();
    context.library = library;
    context.programFolder = programFolder;
    context.logFolder = chartengine::importLogFolder(registry, p.folder());
    context.datasetRemoved = [shownUpdate](const std::string& database, const chartengine::ObjectId& dataset) {
        if (shownUpdate) shownUpdate->DatasetRemoved(database, dataset);
    };
    auto* libraryWindow = new catalogue::ChartLibraryWindow(context, libraryHost, &window_);
    libraryWindow->setObjectName(QStringLiteral("FormCC"));
    // Its reports and questions hold the input as the boxes' questions do,
    // the alarm box taking its clicks.
    libraryWindow->execDialog = [](QDialog& d) { return waitForAnswer(d); };
    libraryWindow->hide();
    window_.forms().replace(QStringLiteral("FormCC"),
                            std::make_unique<WidgetForm>(QStringLiteral("FormCC"), libraryWindow));
    // The small dialogs of the manual updates and the chart library under
    // their own names.
    const auto registerDialog = [this](QWidget* owner, const char* name) {
        const QString n = QString::fromLatin1(name);
        if (auto* dialog = owner->findChild<QDialog*>(n))
            window_.forms().replace(n, std::make_unique<WidgetForm>(n, dialog));
    };
    registerDialog(update, "FormMUModifiedBy");
    registerDialog(update, "FormMUMessage");
    registerDialog(libraryWindow, "FormCCErrorReport");
    registerDialog(libraryWindow, "FormCCNewDBName");

    // "Chart update".
    catalogue::ChartUpdateHost updateHooks;
    updateHooks.databaseNames = [manager] { return manager->GetDatabaseNames(); };
    updateHooks.reloadDatabase = [manager](const std::string& name) { manager->ReloadDatabase(name); };
    updateHooks.goToObject = [&p](const std::string& guid) {
        if (chart::MapView* v = readyView(p.mainView())) {
            if (const auto id = chartengine::ObjectId::fromGuidText(guid)) v->HighlightObject(*id, true);
        }
    };
    updateHooks.requestRepaint = [&p] { p.requests().ChartRedrawReq = true; };
    // Its boxes are the program's: they leave the watch's ticks running.
    updateHooks.message = [&p](const QString& caption, const QString& text, bool warning) {
        p.boxes().show({caption, text, warning ? bridge::BoxIcon::Warning : bridge::BoxIcon::Information});
    };
    updateHooks.waitForPrompt = [](QDialog& d) { return waitForAnswer(d); };
    updateHooks.chooseFolder = [](QWidget* parent, const QString& caption, const QString& folder) {
        return mainwindow::chooseFolder(parent, caption, folder);
    };
    updateHooks.chartArea = chartArea;
    auto service = std::make_shared<chartengine::ChartSetService>(registry, p.folder());
    auto* chartUpdate = new catalogue::ChartUpdatePanel(service, std::move(updateHooks), &window_);
    chartUpdate->setObjectName(QStringLiteral("Cm93Update"));
    chartUpdate->hide();
    // After the panel moved the chart to an object, the zoom steps go on
    // from the scale the object is shown at: the first step not below it.
    QPointer<catalogue::ChartUpdatePanel> movedBy(chartUpdate);
    QObject::connect(&p, &bridge::MainProgram::chartRepainted, chartUpdate, [movedBy, &p] {
        if (!movedBy || !movedBy->viewMoved()) return;
        movedBy->clearViewMoved();
        if (chart::MapView* v = readyView(p.mainView()))
            p.setZoomStep(bridge::ZoomStepAtScale(v->GetScale(), bridge::kLastOverviewStep));
    });
    window_.forms().replace(QStringLiteral("Cm93Update"),
                            std::make_unique<WidgetForm>(QStringLiteral("Cm93Update"), chartUpdate));
    registerDialog(chartUpdate, "UpdateMsgDlg");
}

}  // namespace

void addAuxiliaryForms(MainWindow& window, bridge::MainProgram& program)
{
    // The chart views draw the chart library's catalogue outlines.
    catalogue::installChartCatalogueOverlay();
    auto* forms = new AuxForms(window, program);
    forms->makeTargetForms();
    forms->makeToolForms();
    forms->makeConningPanel();
    // The chart's forms need the chart manager of the start-up.
    QObject::connect(&program, &bridge::MainProgram::chartPictureChanged, forms, [forms] { forms->makeChartForms(); });
    forms->makeChartForms();
}

}  // namespace mainwindow
