// The main program's state and schedule without widgets: it owns the
// scheduler, the settings, the sensor input and output, the alarm model, the
// record database and the chart manager with its views, runs the start-up
// stages on the one-second tick, the 100 ms main loop and the slower ticks,
// and switches the program off.  The main window binds its models and
// signals; apps/skarn3 builds both and wires them.
//
// Where the ticks grow: every periodic piece registers its handler with
// scheduler().addHandler(tick, name, fn) (see scheduler.h); the handlers of
// this class are registered in the constructor in the order of each tick.
#pragma once

#include "bridge/program/database_report.h"

#include "bridge/traffic/target_window_hooks.h"
#include "bridge/traffic/targets_runtime.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/panels/alarm_box_model.h"
#include "bridge/traffic/autopilot_runtime.h"
#include "bridge/panels/main_panel_buttons.h"
#include "bridge/input/bridge_keys_runtime.h"
#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/presentation/chart_following_runtime.h"
#include "bridge/presentation/chart_presentation_runtime.h"
#include "bridge/presentation/chart_set_watch.h"
#include "bridge/panels/keyboard_host_model.h"
#include "bridge/settings/language.h"
#include "bridge/settings/lng_messages.h"
#include "bridge/panels/navigation_model.h"
#include "bridge/panels/value_freshness.h"
#include "bridge/program/outside_effects.h"
#include "bridge/input/pointer_moves.h"
#include "bridge/program/program_flags.h"
#include "bridge/program/scheduler.h"
#include "bridge/program/ship_housekeeping.h"
#include "bridge/settings/settings_handlers.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/program/switch_off.h"
#include "bridge/presentation/view_scene.h"
#include "bridge/voyage/voyage_records.h"

#include "alarms/alarm_manager.h"
#include "alarms/alarm_outputs.h"
#include "alarms/alarm_reaction.h"
#include "alarms/volume_manager.h"
#include "chart/chart_engine.h"
#include "chart/map_manager.h"
#include "chart/map_view.h"
#include "core/init_system.h"
#include "core/settings.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "platform/mount_watch.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "platform/sound.h"
#include "sensors/com_ports.h"
#include "sensors/mailbox_binding.h"
#include "sensors/monitor_outputs.h"
#include "sensors/net_inputs.h"
#include "sensors/nmea_context.h"
#include "sensors/output_sentences.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace radar {
class RadarManager3;
}

namespace records {
class ObjectDatabase;
}

namespace bridge {

class ChartEditing;
class ChartRadarLink;
class StationRuntime;
class RadarRuntime;

// The look-ahead of the overview view as the 100 ms tick uses it: the own
// ship handed over, the danger lists taken.  The chart layer's look-ahead
// worker implements it; until then a fake (no dangers) stands in.
class ILookAhead {
public:
    virtual ~ILookAhead() = default;
    virtual void SetOwnShip(const core::GeoPoint& position, float cog, float sog, bool autoOn) = 0;
    // Moves the results into the lists (which are emptied first).
    virtual void GetDangerLists(std::vector<alarms::TDangerObject>& dangers,
                                std::vector<alarms::TDangerObject>& cautions) = 0;
};

class NoLookAhead final : public ILookAhead {
public:
    void SetOwnShip(const core::GeoPoint& position, float, float, bool) override
    {
        last = position;
        ++ownShipCalls;
    }
    void GetDangerLists(std::vector<alarms::TDangerObject>& d, std::vector<alarms::TDangerObject>& c) override
    {
        d = dangers;
        c = cautions;
    }
    core::GeoPoint last{};
    int ownShipCalls = 0;
    std::vector<alarms::TDangerObject> dangers, cautions;
};

// Outside effects and options the composition root hands in.
struct ProgramServices {
    IMessageBoxes* boxes = nullptr;  // required
    IPointer* pointer = nullptr;
    IPowerOff* powerOff = nullptr;
    IDelay* delay = nullptr;            // default: single-shot timers
    platform::IClock* clock = nullptr;  // default: the system clock
    // The call with which the system clock sets the machine's time (only
    // when no `clock` is given); default: the system's own.
    platform::SystemClock::SetTimeCall setRealTime;
    platform::ISoundPlayer* sound = nullptr;
    const IMessageTexts* texts = nullptr;  // default: no language file
    // Screen size in pixels (for the settings and the view geometry).
    QSize screen{1920, 1080};
    // Log lines ("<Class::Op> text") go here as well as to the debug output.
    std::function<void(const QString&)> log;
    // Opens a mixer of the sound card for a volume manager (each manager
    // its own); default: the ALSA mixer of the default card.
    std::function<std::unique_ptr<alarms::IMixer>()> mixer;
};

// Progress of the start-up, in order.
enum class Stage { Constructed, Initialised, ChartsUp, ControlsReady, Maximised, Stopped };

class MainProgram final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int32_t kMainViewId = 27;
    static constexpr std::int32_t kOverviewId = 28;
    static constexpr std::int32_t kServerViewId = 29;

    // The constructor of the main form: the alarm model, the service mode,
    // the never-configured MMSI, the one-second tick on.
    MainProgram(const platform::ProgramFolder& folder, ProgramServices services, QObject* parent = nullptr);
    ~MainProgram() override;

    // The forms exist (`FormsCreated`): the next one-second tick begins.
    void formsCreated();

    // The window reports its state.
    void setMainViewSize(QSize size);
    void setOverviewSize(QSize size);
    void windowMaximised(bool maximised);

    // ---- switch-off ----
    bool ExitExecute(SwitchOffCause cause);
    SwitchOff& switchOff() { return *switchOff_; }
    // The destructor's teardown (also run by the destructor).
    void teardown();

    // ---- state ----
    Scheduler& scheduler() { return scheduler_; }
    StartupFlags& flags() { return flags_; }
    ViewFlags& viewFlags() { return viewFlags_; }
    TickRequests& requests() { return req_; }
    Stage stage() const { return stage_; }
    core::SetupRec& settings() { return *settings_; }
    const platform::ProgramFolder& folder() const { return folder_; }
    core::SystemInit& system() { return system_; }
    LngMessages& messages() { return messages_; }
    LanguageEngine& language() { return language_; }
    alarms::AlarmManager& alarmManager() { return *alarmMgr_; }
    // The target table's hooks; the window binds its target dialog there.
    TargetWindowHooks& targetWindowHooks() { return targetHooks_; }
    // The master output volume of the alarm volume slider (`VolumeMgr`).
    alarms::VolumeManager& volumeManager() { return *volumeMgr_; }
    alarms::AlarmReaction& alarmReaction() { return *alarmReaction_; }
    AlarmBoxModel& alarmBox() { return alarmBox_; }
    NavigationReadouts& readouts() { return readouts_; }
    SensorWindowModel& sensorWindow() { return sensorWindow_; }
    // Which own-ship values are lost, for every panel that shows them.
    ValueFreshness& freshness() { return *freshness_; }
    KeyboardHostModel& keyboardHost() { return keyboardHost_; }
    sensors::KeyboardCommands& keyboardCommands() { return *keyboard_; }
    // The keys of the bridge keyboard and of the PC keyboard.
    KeyRuntime& keys() { return *keys_; }
    sensors::KeyboardMailbox& mailbox() { return mailbox_; }
    sensors::EquipmentOutputs& equipment() { return *equipment_; }
    IMessageBoxes& boxes() { return *services_.boxes; }
    // The loudspeaker; null when the program has none.
    platform::ISoundPlayer* soundPlayer() { return services_.sound; }
    // The pointer moves before questions, after zooms and at the screen edge.
    PointerMoves& pointerMoves() { return *pointerMoves_; }
    platform::IClock& clock() { return *clock_; }
    QSize mainViewSize() const { return mainSize_; }
    // `TForm1.MapRect`: the chart area in pixels as the last full redraw took it.
    QRect mapRect() const { return mapRect_.isEmpty() ? QRect(QPoint(0, 0), mainSize_) : mapRect_; }
    QSize overviewSize() const { return miniSize_; }
    sensors::NmeaContext& nmea() { return *nmea_; }
    // The targets and the own past track (the target table, its housekeeping
    // and the display pass).
    TargetsRuntime& targets() { return *targets_; }
    // The colour scheme: overlay colours, the program's palette, the Daylight switch.
    ColourRuntime& colours() { return *colours_; }
    // The routes held by the program: the two route slots, monitoring, route checks.
    RouteRuntime& routes() { return *routes_; }
    // The stored mariner objects and the symbol and line tools.
    StoredObjectsRuntime& storedObjects() { return *storedObjects_; }
    // The handlers of the settings on the main panel and the tools pages.
    SettingsHandlers& settingsHandlers() { return *settingsHandlers_; }
    // The main tool bar's buttons and handlers.
    ToolbarModel& toolbar() { return *toolbar_; }
    // The track-control autopilot and the main panel's small buttons.
    AutopilotRuntime& autopilot() { return *autopilot_; }
    MainPanelButtons& panelButtons() { return *panelButtons_; }
    ChartEditing& editing() { return *editing_; }
    // The ENC usage log and the replay recording and playback.
    VoyageRecords& voyage() { return *voyage_; }
    ChartLightsRuntime& chartLights() { return *lights_; }
    // Chart following (Auto) and the cursor readouts.
    ChartFollowingRuntime& following() { return *following_; }
    // Usage bands, zoom permission and the views' display settings.
    ChartPresentationRuntime& presentation() { return *presentation_; }
    // The own ship's one-second and 10 s housekeeping (freshness counters,
    // wind, overview, out-of-view counter, warned point, past-track days).
    ShipHousekeeping& shipHousekeeping() { return *shipHousekeeping_; }
    sensors::ComPortTable& ports() { return *ports_; }
    sensors::OutputComposer& output() { return *output_; }
    sensors::NetInputs* netInputs() { return netInputs_.get(); }
    records::ObjectDatabase* database() { return database_.get(); }
    chart::MapManager* mapManager() { return mapMgr_.get(); }
    // The chart engine's services (its registry), once the charts are up.
    chart::EngineServices* chartEngine() { return engine_.get(); }
    // The look-ahead's dangers and cautions of its last hand-over.
    void lookAheadLists(std::vector<alarms::TDangerObject>& dangers, std::vector<alarms::TDangerObject>& cautions) const
    {
        dangers = dangers_;
        cautions = cautions_;
    }
    chart::MapView* mainView() { return g_map_.get(); }
    chart::MapView* overviewView() { return g_mini_.get(); }
    chart::MapView* serverView() { return g_serv_.get(); }
    // The radar overlay's manager (`RadarMgr`), made with the chart views.
    radar::RadarManager3* radarManager() { return radarMgr_.get(); }
    // The main view as the radar sees it (RadarManager3::Start), once the charts are up.
    ChartRadarLink* radarLink() { return radarLink_.get(); }
    // The radar overlay's owner: settings, library, dialog model, the Ovl. button.
    RadarRuntime* radarRuntime() { return radar_.get(); }
    // Replaces the look-ahead the views give (tests); null restores none.
    void setLookAhead(ILookAhead* lookAhead) { lookAhead_ = lookAhead ? lookAhead : &noLookAhead_; }
    ILookAhead* lookAhead() { return lookAhead_; }
    // Selects and applies a language (the language selector).
    void selectLanguage(int index) { applyLanguage(index); }
    // The station link, the conning link and the transfers to the second station.
    StationRuntime& station() { return *station_; }
    // A line for the program's log.
    void note(const QString& line) { log(line); }
    // The chart-set list after start-up (names, ticks).
    struct ChartSetRow {
        QString name;
        bool checked;
    };
    const std::vector<ChartSetRow>& chartSets() const { return chartSets_; }
    bool chartSetListHidden() const { return chartSetListHidden_; }
    // A row of the list ticked or cleared by the navigator.
    void chartSetTicked(int row, bool on);
    // `RefreshDataSetList`: the list read again from the chart manager (the
    // main view reported that its database list changed); the choice kept
    // in the settings follows the rows.
    void RefreshDataSetList();
    bool serviceMode() const { return serviceMode_; }
    bool RouteReplication() const { return routeReplication_; }

    // The chart picture (`ChartBitmap`): the main view's scene as painted by
    // the last full redraw, with the geometry the overlays project through.
    const QImage& chartPicture() const { return chartBitmap_; }
    // The radar's echoes over the chart picture, laid over it where the
    // window presents it (none without the radar overlay).
    const chart::SceneEchoes& chartEchoes() const { return chartEchoes_; }
    QImage overviewPicture() const { return miniBitmap_; }
    double PixelsPerNm() const { return pixelsPerNm_; }
    std::int32_t CurrentScale() const { return currentScale_; }
    // The main view's picture the last full redraw took, and the overview's
    // the last overview paint took (their serials).
    std::uint64_t chartSceneTaken() const { return takenScene_; }
    std::uint64_t overviewSceneTaken() const { return takenOverview_; }
    std::int32_t ZoomStep() const { return zoomStep_; }
    void setZoomStep(std::int32_t step) { zoomStep_ = step; }
    // `TForm1::SetChartScale`: the zoom step's scale on the main view.  In
    // Auto with a heading-related orientation (the radar display modes),
    // once the radar's range or the orientation changed, the scale at which
    // the view's height spans twice the radar's range instead, the zoom step
    // following it; that choice takes the change.  False when no scale was
    // applied.
    bool SetChartScale(bool bandRange);
    // `TForm1.OverviewStep` and `TForm1::SetOverviewScale`: the overview
    // at the step's table scale (a step beyond 0..16 is only brought back
    // into it; the scale applied once while it stays the same).
    void setOverviewStep(std::int32_t step) { overviewStep_ = step; }
    bool SetOverviewScale();
    // `MiniBoxMouseDown`: a click on the overview (0 left, 1 right, 2
    // middle) centres it on the own ship and steps its scale; false when
    // the click was not taken.
    bool MiniBoxMouseDown(int button, int panelHeight);
    core::GeoPoint OwnPosNrm() const { return ownPosNrm_; }
    // `DrPosNrm`: the position antenna led for the fix's latency.
    core::GeoPoint DrPosNrm() const { return DrPosNrm_; }
    // The second position sensor's reference point: its fix led for the
    // latency and moved from its antenna to the conning position.
    core::GeoPoint Pos2RefNrm() const { return pos2RefNrm_; }

    // The automatic chart following (Auto): on, and whether the last
    // own-ship pass moved the chart.
    bool autoOn() const { return autoOn_; }
    void setAutoOn(bool on);
    // A click on the own-ship panel (`GpsPanelClick`): making way (above
    // 1 kn) with Auto off, the next 100 ms tick turns Auto on.
    void GpsPanelClick();

    // True during a one-second tick whose housekeeping is due: the start-up
    // stages have reached the controls (the tick that runs "Load initials"
    // included) and nothing stopped the program.  Handlers of the one-second
    // housekeeping are added after the stages' handler and test this first.
    bool housekeepingThisTick() const { return housekeeping_; }

    // Steps the program took, for the log and the process tests.
    const QStringList& stageLog() const { return stageLog_; }

    // Option: the settings' last position is taken as the start position when
    // there is no fix yet (the past-track ring's entry).
    static void RepairTrackRingIndex(core::SetupRec& rec);
    // The repairs of the settings record at start-up ("Load initials"): the
    // past-track ring index, the dates (1980 at the earliest), the mariner's
    // symbol and line tools shown, the route defaults from the track-control
    // settings, the presentation mode.
    static void RepairSettings(core::SetupRec& rec);
signals:
    void splashText(const QString& text);
    void closeSplash();
    void maximiseRequested();
    void chartPictureChanged();
    // Every repaint of the chart window's still part, with a new chart
    // picture or over the kept one (a stored object placed, moved, deleted).
    void chartRepainted();
    void overviewPictureChanged();
    void overlayChanged();
    void chartSetsChanged();
    // The radar reported that it stopped: the radar button goes up.
    void radarStopped();
    // The target the target dialog shows has left the target table.
    void targetDialogHideRequested();
    // The texts of the selected language for the windows (start-up and
    // every change of the language).
    void languageTexts(const std::vector<bridge::TextAssignment>& texts);
    // The program has switched off; the event loop ends with this code.
    void quitRequested(int exitCode);
    // The target buttons' enabled states (ARPA 1, ARPA 2, AIS); a disabled
    // button is also released.
    void targetButtonsChanged(bool arpa1, bool arpa2, bool ais);
    // The switch-off has begun (after its questions), nothing is torn down yet.
    void switchingOff();
    // An own-ship pass ran (at most every 800 ms with new data): the conning
    // values are derived again.
    void ownShipPassed();
    void logLine(const QString& line);
    // The service-mode marker looked for (at the start, when a drive came or
    // went, at the switch-off, from the setup selector): the result each time.
    void serviceModeChecked(bool on);

private:
    // Start-up.
    void oneSecondTick();
    void stageInitialise();
    bool InitCharts();
    void InitControls();
    void stageMaximise();
    // The record database closed; the target table no longer writes to it.
    void closeRecordDatabase();
    void loadSettingsGuarded();
    bool CheckServiceMode();
    // The system refused to set the PC clock from a fix: logged each time,
    // told once per run.
    void pcClockRefused(const QString& reason);
    void progress(const QString& text);
    // The alarm sound cannot be played: said once, in the log and on screen;
    // heard again: said too, the box replacing the outage's own while that
    // stands (one box key).
    void alarmSoundFailed(const QString& reason);
    void alarmSoundBack(const QString& path);
    // An alarm sound line: the program's log and "log/alarm-sound.log" in the program folder.
    void alarmSoundLog(const QString& line);
    void noteStage(const QString& text);
    void log(const QString& line);
    void fatalStop();
    void applyLanguage(int index);

    // Ticks.
    void tick100();
    void fullRedraw();
    void paintChart();
    void ownShipPass();
    void positionStatus();
    void depthText();
    void lookAheadHandOver();
    // The own position of the pass: the fix led for its latency along the
    // heading, then moved from the position antenna to the conning position.
    core::GeoPoint leadAndAntennaCorrection();
    void publishOutput();
    void tick200();
    void tick10s();
    void tick5s();
    void tick25ms();

    // View callbacks (drawing and worker threads).
    std::int32_t OnMainViewEvent(std::int32_t code, std::int32_t a, std::int32_t b);
    std::int32_t OnOverviewViewEvent(std::int32_t code, std::int32_t a, std::int32_t b);
    std::int32_t OnThirdViewEvent(std::int32_t code);

    SwitchOffHost switchOffHost();
    VoyageRecords::Bindings voyageBindings();
    void saveSettingsNow();

    platform::ProgramFolder folder_;
    std::unique_ptr<PointerMoves> pointerMoves_;  // before the services: it wraps their boxes
    ProgramServices services_;
    platform::SystemClock systemClock_;
    // Drives plugged in or taken out: the service-mode marker looked for again.
    platform::MountWatch mountWatch_;
    QtDelay qtDelay_;
    platform::IClock* clock_;
    IDelay* delay_;

    Scheduler scheduler_;
    StartupFlags flags_;
    ViewFlags viewFlags_;
    TickRequests req_;
    Stage stage_ = Stage::Constructed;
    QStringList stageLog_;

    std::unique_ptr<core::SetupRec> settings_;
    core::SystemInit system_;
    // The messages' texts come from the selected language file.
    class LanguageTexts final : public IMessageTexts {
    public:
        explicit LanguageTexts(const LanguageEngine& engine) : engine_(engine) {}
        bool message(const QString& section, int number, QString& text) const override
        {
            return engine_.message(section, number, text);
        }
        QString caption(const QString& section) const override { return engine_.caption(section); }

    private:
        const LanguageEngine& engine_;
    };
    LanguageEngine language_;
    LanguageTexts languageTexts_;
    LngMessages messages_;

    // Alarms.
    std::unique_ptr<alarms::AlarmManager> alarmMgr_;
    std::unique_ptr<alarms::VolumeManager> volumeMgr_;
    AlarmBoxModel alarmBox_;
    std::unique_ptr<alarms::BoundAlarmOutputs> alarmOutputs_;
    std::unique_ptr<alarms::AlarmReaction> alarmReaction_;
    std::unique_ptr<ManagerAlarmSink> alarmSink_;

    // Sensors.
    NavigationReadouts readouts_;
    SensorWindowModel sensorWindow_;
    std::unique_ptr<sensors::NmeaContext> nmea_;
    std::unique_ptr<ValueFreshness> freshness_;
    std::unique_ptr<sensors::ComPortTable> ports_;
    std::unique_ptr<sensors::EquipmentOutputs> equipment_;
    std::unique_ptr<sensors::OutputComposer> output_;
    std::unique_ptr<sensors::NetInputs> netInputs_;
    sensors::KeyboardMailbox mailbox_;
    KeyboardHostModel keyboardHost_;
    std::unique_ptr<sensors::KeyboardCommands> keyboard_;
    TargetWindowHooks targetHooks_;
    std::unique_ptr<TargetsRuntime> targets_;
    std::unique_ptr<ColourRuntime> colours_;
    std::unique_ptr<RouteRuntime> routes_;
    StoredObjectsRuntime* storedObjects_ = nullptr;  // a child of this object
    std::unique_ptr<SettingsHandlers> settingsHandlers_;
    std::unique_ptr<ToolbarModel> toolbar_;
    std::unique_ptr<AutopilotRuntime> autopilot_;
    std::unique_ptr<MainPanelButtons> panelButtons_;
    std::unique_ptr<ChartEditing> editing_;
    std::unique_ptr<VoyageRecords> voyage_;
    std::unique_ptr<ChartLightsRuntime> lights_;
    int lastBandZoomStep_ = -1;  // `LastBandZoomStep`
    std::unique_ptr<ChartFollowingRuntime> following_;
    std::unique_ptr<ChartPresentationRuntime> presentation_;
    ShipHousekeeping* shipHousekeeping_ = nullptr;  // a child of this object
    ChartViewProjection mainProjection_;
    std::unique_ptr<KeyRuntime> keys_;

    // Records.
    std::unique_ptr<records::ObjectDatabase> database_;
    DatabaseLockWatch databaseLock_;
    std::uint64_t writeFailuresTold_ = 0;
    void watchRecordDatabase();

    // Chart.
    std::unique_ptr<ChartSetWatch> chartSetWatch_;  // the sets in use: integrity and locks
    void watchChartSets(const ChartSetChoice& choice);
    std::unique_ptr<platform::RegistryStore> registry_;
    std::unique_ptr<chart::EngineServices> engine_;
    std::mutex chartLock_;  // `ChartLock`
    std::unique_ptr<chart::MapManager> mapMgr_;
    std::unique_ptr<chart::MapView> g_map_, g_mini_, g_serv_;
    std::unique_ptr<IViewScene> mainScene_, miniScene_;
    std::unique_ptr<radar::RadarManager3> radarMgr_;
    std::shared_ptr<ChartRadarLink> radarLink_;
    std::unique_ptr<RadarRuntime> radar_;
    NoLookAhead noLookAhead_;
    std::unique_ptr<ILookAhead> viewLookAhead_;
    ILookAhead* lookAhead_ = &noLookAhead_;
    std::vector<ChartSetRow> chartSets_;
    bool chartSetListHidden_ = false;
    QSize mainSize_{1272, 948};
    QSize miniSize_{240, 180};

    // Picture and geometry of the last full redraw.
    QImage chartBitmap_, miniBitmap_;
    chart::SceneEchoes chartEchoes_;
    QRect mapRect_;
    double pixelsPerNm_ = 0;
    std::int32_t currentScale_ = 0;
    std::uint64_t takenScene_ = 0;
    std::uint64_t takenOverview_ = 0;
    std::int32_t zoomStep_ = 16;
    std::int32_t overviewStep_ = 16;
    std::uint32_t overviewScale_ = 0;  // `TForm1.OverviewScale`
    core::GeoPoint ownPosNrm_{};
    core::GeoPoint DrPosNrm_{};  // the led antenna position
    core::GeoPoint pos2RefNrm_{};
    bool autoOn_ = false;
    bool autoScaled_ = false;
    bool scenePainted_ = false;
    bool housekeeping_ = false;

    // The alarm steps of the ticks.
    std::vector<alarms::TDangerObject> dangers_, cautions_;

    core::HourlySaveCounter hourlySave_;
    std::array<bool, 3> targetButtons_{};
    bool serviceMode_ = false;
    bool pcClockRefusalShown_ = false;
    bool routeReplication_ = false;
    bool torn_ = false;
    std::unique_ptr<SwitchOff> switchOff_;
    // Last: it goes before the ports, the output and the record database.
    std::unique_ptr<StationRuntime> station_;
};

}  // namespace bridge
