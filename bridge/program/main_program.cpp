#include "bridge/program/main_program.h"
#include "bridge/program/database_report.h"
#include "bridge/program/station_runtime.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/chart_radar_link.h"
#include "bridge/presentation/radar_runtime.h"
#include "bridge/presentation/chart_sets.h"
#include "bridge/presentation/view_look_ahead.h"
#include "bridge/program/program_clock.h"

#include "chart/class_filter.h"
#include "core/formatting.h"
#include "core/settings.h"
#include "platform/ini_file.h"
#include "records/object_database.h"
#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "platform/folder_swap.h"
#include "sensors/sensor_settings.h"
#include "sensors/start_values.h"
#include "platform/port_map.h"
#include "radar/radar_manager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>

namespace bridge {

namespace {
// The box of the alarm sound's state: a new state's box replaces the old.
constexpr const char* kAlarmSoundBoxKey = "alarm sound";
}  // namespace

MainProgram::MainProgram(const platform::ProgramFolder& folder, ProgramServices services, QObject* parent)
    : QObject(parent),
      folder_(folder),
      pointerMoves_(std::make_unique<PointerMoves>(services.pointer, services.screen)),
      services_(withQuestionPointer(std::move(services), *pointerMoves_)),
      systemClock_(false, services_.setRealTime ? services_.setRealTime : platform::SystemClock::setRealTime),
      clock_(services_.clock ? services_.clock : &systemClock_),
      delay_(services_.delay ? services_.delay : &qtDelay_),
      settings_(std::make_unique<core::SetupRec>(core::ClearedSetupRec())),
      language_(folder_.root()),
      languageTexts_(language_),
      messages_(*services_.boxes, services_.texts ? services_.texts : &languageTexts_)
{
    // The main form's constructor.
    progress(QStringLiteral("Main form"));
    flags_.StartupDone = false;

    messages_.beforeBox = [this] { emit closeSplash(); };
    messages_.onFatalStop = [this] { fatalStop(); };
    messages_.afterFatal = [this] { ExitExecute(SwitchOffCause::Fatal); };

    // The alarm model and its reaction.
    // Alarm times in the program's local time; caution entries named by
    // their object's class.
    alarmMgr_ = std::make_unique<alarms::AlarmManager>(
        [this] { return ProgramLocalDays(*clock_, *settings_); },
        [](std::int32_t classCode) { return chart::ObjectClassName(classCode); });
    alarmMgr_->Reset();
    alarmOutputs_ = std::make_unique<alarms::BoundAlarmOutputs>(
        services_.sound, folder_.resolve(".\\alarm.wav").value_or(folder_.root() + QStringLiteral("/alarm.wav")));
    alarmOutputs_->soundStarted = [this](const QString& path) {
        alarmSoundLog(QStringLiteral("<AlarmSound> the alarm sound plays %1").arg(path));
    };
    alarmOutputs_->soundFailed = [this](const QString& reason) { alarmSoundFailed(reason); };
    alarmOutputs_->soundBack = [this](const QString& path) { alarmSoundBack(path); };
    alarmReaction_ =
        std::make_unique<alarms::AlarmReaction>(*alarmMgr_, *alarmOutputs_, alarmBox_, alarms::AlarmReactionSettings{});
    alarmMgr_->setChangeCallback(
        [this](std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c, const std::string& text) {
            return alarmReaction_->OnAlarmChange(code, a, b, c, text);
        });
    alarmBox_.onChartRedraw = [this] { req_.ChartRedrawReq = true; };
    alarmSink_ = std::make_unique<ManagerAlarmSink>(*alarmMgr_, [this] { return alarmReaction_.get(); });
    // The master output volume for the alarm volume slider.
    if (!services_.mixer) services_.mixer = [] { return alarms::createAlsaMixer(); };
    volumeMgr_ = std::make_unique<alarms::VolumeManager>(services_.mixer());
    // It follows the sound server: a mixer lost with a server that went
    // away (or not opened at the start) is opened again with the next one.
    volumeMgr_->followServer(services_.mixer);
    // The alarm volume set again for every new stream of the alarm sound,
    // before its first sample: a sound server that restarted (or a mixer
    // moved elsewhere) would play the alarm at whatever it was left at.
    if (services_.sound)
        services_.sound->setOnStreamOpen([mixer = services_.mixer, setting = volumeMgr_->setting()] {
            const std::int32_t value = setting->load();
            if (value < 0) return;
            if (const auto m = mixer()) alarms::setMasterVolume(*m, std::uint32_t(value));
        });

    // The sensor input, the serial ports and the output sentences.
    sensorWindow_.startupDone = [this] { return flags_.StartupDone; };
    nmea_ = std::make_unique<sensors::NmeaContext>(*settings_, *alarmSink_, sensorWindow_, *clock_);
    freshness_ = std::make_unique<ValueFreshness>(*nmea_);
    freshness_->setKeptWithoutSensor(
        [this] { return sensorWindow_.DeadReckoningPanelVisible() || (voyage_ && voyage_->replayMode()); });
    ports_ = std::make_unique<sensors::ComPortTable>(*settings_);
    ports_->usePortMap(platform::PortMap(folder_.root()));
    nmea_->ports = ports_.get();
    // The PC clock from the fixes: off unless [Program] SetClockFromFix is
    // set (the system's time service usually owns the clock).
    if (const auto ini = folder_.resolve(".\\Skarnelo.ini"))
        nmea_->SetPcClock = platform::IniFile(*ini).readInt("Program", "SetClockFromFix", 0) != 0;
    systemClock_.setAllowSet(nmea_->SetPcClock);
    nmea_->pcClockRefused = [this](const std::string& reason) { pcClockRefused(QString::fromStdString(reason)); };
    equipment_ = std::make_unique<sensors::EquipmentOutputs>(*ports_, *settings_);
    sensors::BindAlarmOutputs(*alarmOutputs_, *equipment_, &mailbox_);
    output_ = std::make_unique<sensors::OutputComposer>(*ports_, nullptr);
    sensorWindow_.relayHeading = [this](float h) { output_->RelayHeadingToClients(h); };
    keyboard_ = std::make_unique<sensors::KeyboardCommands>(mailbox_, keyboardHost_, *settings_);

    CheckServiceMode();
    connect(&mountWatch_, &platform::MountWatch::changed, this, [this] { CheckServiceMode(); });
    progress(QStringLiteral("Aux. forms"));
    settings_->mmsi = core::kNeverConfiguredMmsi;

    // The ticks, each handler in its order within the tick.
    scheduler_.addHandler(Tick::S1, "start-up stages", [this] { oneSecondTick(); });
    scheduler_.addHandler(Tick::S1, "record database lock", [this] { watchRecordDatabase(); });
    scheduler_.addHandler(Tick::S1, "chart set checks", [this] {
        if (chartSetWatch_ && !flags_.FatalStop) chartSetWatch_->second();
    });
    scheduler_.addHandler(Tick::S1, "network inputs", [this] {
        if (flags_.StartupDone && netInputs_ && !flags_.FatalStop) netInputs_->ConnectSensorSockets();
    });
    scheduler_.addHandler(Tick::Ms100, "main loop", [this] { tick100(); });
    scheduler_.addHandler(Tick::Ms200, "blink phases and alarm sound", [this] { tick200(); });
    scheduler_.addHandler(Tick::S10, "keep-alive, countdowns, network check, hourly save", [this] { tick10s(); });
    scheduler_.addHandler(Tick::S5, "auxiliary windows", [this] { tick5s(); });
    scheduler_.addHandler(Tick::S5, "radar taken up again", [this] {
        if (radar_) radar_->tryResume();
    });
    scheduler_.addHandler(Tick::Ms25, "keyboard mailbox", [this] { tick25ms(); });

    // The targets: the target table on the sensor input, their housekeeping
    // after the start-up stages of the one-second tick, and the display pass.
    TargetsRuntime::Bindings targetBindings;
    targetBindings.nmea = nmea_.get();
    targetBindings.settings = settings_.get();
    targetBindings.alarms = alarmSink_.get();
    targetBindings.cpaAlarmSlots = [this] {
        std::vector<int> inAlarm;
        for (const auto& a : alarmMgr_->entries())
            if (a.code == AlarmCpa || a.code == AlarmCpaSuppressed) inAlarm.push_back(a.source);
        return inAlarm;
    };
    targetBindings.clock = clock_;
    targetBindings.housekeepingDue = [this] { return housekeeping_ && !flags_.FatalStop; };
    targetBindings.database = [this] { return database_.get(); };
    targetBindings.localOffsetSeconds = [this] { return ProgramZoneMinutes(*settings_) * 60; };
    targetBindings.view = [this]() -> const core::IScreenConverter* {
        if (!g_map_ || !g_map_->ready()) return nullptr;
        mainProjection_.view = g_map_.get();
        return &mainProjection_;
    };
    targetHooks_.selected = [this]() -> int& { return targets_->selectedTarget; };
    targetHooks_.warning = [this](const std::string& text, const std::string& caption) {
        services_.boxes->show({QString::fromStdString(caption), QString::fromStdString(text), BoxIcon::Warning});
    };
    targetHooks_.dispMode = [this] { return toolbar_ ? toolbar_->dispMode() : 0; };
    targetHooks_.rotateMode = [this] { return toolbar_ && toolbar_->chartRotateMode(); };
    targetHooks_.rotateChanged = [this] {
        if (toolbar_) toolbar_->setChartRotateChanged();
    };
    targetHooks_.mainViewDrawn = [this] { viewFlags_.MainViewDrawn = true; };
    targets_ = std::make_unique<TargetsRuntime>(std::move(targetBindings), targetHooks_);
    targets_->changed = [this] { emit overlayChanged(); };
    targets_->showDeadReckoning = [this](bool on) { sensorWindow_.setDeadReckoningPanelVisible(on); };
    targets_->deadReckoningShown = [this] { return sensorWindow_.DeadReckoningPanelVisible(); };
    targets_->inView = [this](const core::GeoPoint& p) {
        QPointF at;
        return !g_map_ || !g_map_->ready() ||
            (g_map_->GeoToScreen(p, at) && QRectF(QPointF(0, 0), QSizeF(mainSize_)).contains(at));
    };
    targets_->registerWith(scheduler_);
    // An acknowledgement reaches the target table: dangerous targets are
    // marked acknowledged (they stop blinking), lost ones leave it.
    alarmBox_.targetDanger = [this](std::int32_t slot) {
        const sensors::TargetRecord& t = targets_->targets().slot(slot);
        return t.id == sensors::kFreeSlot ? std::int8_t(-1) : std::int8_t(t.danger);
    };
    alarmBox_.setTargetDanger = [this](std::int32_t slot, std::int8_t state) {
        targets_->targets().slot(slot).danger = std::uint8_t(state);
        emit overlayChanged();
    };
    alarmBox_.freeTarget = [this](std::int32_t slot) {
        sensors::TargetRecord& t = targets_->targets().slot(slot);
        t.id = sensors::kFreeSlot;
        t.danger = std::uint8_t(-1);
        if (targets_->selectedTarget == slot) {
            targets_->selectedTarget = -1;
            emit targetDialogHideRequested();
        }
        emit overlayChanged();
    };
    colours_ = std::make_unique<ColourRuntime>(
        ColourRuntime::Effects{[this](int scheme) {
                                   for (chart::MapView* v : {g_map_.get(), g_mini_.get()})
                                       if (v) v->SetColorScheme(scheme);
                               },
                               [this](int command) {
                                   if (equipment_) equipment_->SendMonitorCommand(command);
                               },
                               [this](const QString& text) { mailbox_.PutString(text.toStdString()); },
                               [this] {
                                   if (mapMgr_) mapMgr_->UseCalibratedColours(true);
                               }});
    colours_->bindRequest(&req_.SchemeChangeReq);
    colours_->chartPalette = [this](int scheme) {
        std::vector<QColor> palette;
        if (g_map_ && g_map_->ready()) g_map_->GetColorTable(scheme, palette);
        return palette;
    };
    colours_->currentPresMode = [this] { return int(settings_->pres_mode); };
    colours_->registerWith(scheduler_);
    routes_ = std::make_unique<RouteRuntime>(RouteRuntime::bindingsOf(*this, services_.boxes, clock_));
    routes_->registerWith(scheduler_);
    // Route monitoring's resets of `RouteOutputState` are the output pass's;
    // the 1 s tick counts it down to the next route batch.
    routes_->monitor().RouteOutputState = &output_->RouteOutputState;
    routes_->monitor().RouteRefreshCount = &output_->RouteRefreshCount;
    scheduler_.addHandler(Tick::S1, "route output countdown", [this] { output_->CountRouteOutputDown(); });
    storedObjects_ = new StoredObjectsRuntime(*this);
    settingsHandlers_ = MakeSettingsHandlers(*this);
    targets_->cpaAlarmSuppressed = [this] { return settingsHandlers_->cpaAlarmSuppressed(); };
    toolbar_ = MakeToolbarModel(*this);
    // The "Track" button down is the past-track display: the stored tracks,
    // the secondary ring and each pass's segment behind the ship.
    const auto followTrackButton = [this] {
        const bool on = toolbar_->checked(ToolButton::Track);
        if (on == targets_->trackDisplay && on == storedObjects_->trackButton) return;
        targets_->trackDisplay = on;
        storedObjects_->trackButton = on;
        req_.ChartRedrawReq = true;
        emit overlayChanged();
    };
    followTrackButton();
    connect(toolbar_.get(), &ToolbarModel::stateChanged, this, followTrackButton);
    autopilot_ = MakeAutopilotRuntime(*this);
    panelButtons_ = MakeMainPanelButtons(*this);
    editing_ = makeChartEditing(*this);
    // The waypoint editor's planned arrival (a fixed ETA typed into its
    // table) reaches the waypoint panel of the monitored route.
    routes_->monitor().setPlannedArrival([this](int wp) -> std::int64_t {
        if (!editing_ || !editing_->ready()) return 0;
        return editing_->waypoints().plannedArrival(routes_->route1().Id, wp);
    });
    keys_ = std::make_unique<KeyRuntime>(*this);
    voyage_ = std::make_unique<VoyageRecords>(voyageBindings());
    voyage_->registerWith(scheduler_);
    targets_->replayMode = [this] { return voyage_->replayMode(); };
    targets_->replayPlaying = [this] { return voyage_->running(); };
    lights_ = MakeChartLights(*this);
    following_ = std::make_unique<ChartFollowingRuntime>(*this);
    presentation_ = std::make_unique<ChartPresentationRuntime>(*this);
    presentation_->registerWith();
    shipHousekeeping_ = new ShipHousekeeping(*this);
    shipHousekeeping_->registerWith();
    AddOwnCoverageCheck(*this);

    station_ = std::make_unique<StationRuntime>(*this);
    switchOff_ = std::make_unique<SwitchOff>(switchOffHost(), *delay_);

    // Only the one-second tick runs until the controls are initialised.
    scheduler_.start(Tick::S1);
}

MainProgram::~MainProgram() { teardown(); }

void MainProgram::formsCreated()
{
    flags_.FormsCreated = true;
    progress(QStringLiteral("Run application"));
}

void MainProgram::progress(const QString& text) { emit splashText(text); }

void MainProgram::log(const QString& line)
{
    if (services_.log) services_.log(line);
    emit logLine(line);
}

void MainProgram::alarmSoundFailed(const QString& reason)
{
    const QString line = QStringLiteral("<AlarmSound> the alarm cannot be heard: %1").arg(reason);
    alarmSoundLog(line);
    if (!services_.log) qWarning().noquote() << line;
    // Shown from the event loop, not from inside the tick that played.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            services_.boxes->show({QStringLiteral("Alarm sound"),
                                   QStringLiteral("The alarm cannot be heard: %1.\n\nAlarms are shown on the "
                                                  "screen only until the sound output is mended.")
                                       .arg(reason),
                                   BoxIcon::Warning, false, false, QString::fromLatin1(kAlarmSoundBoxKey)});
        },
        Qt::QueuedConnection);
}

void MainProgram::alarmSoundBack(const QString& path)
{
    alarmSoundLog(QStringLiteral("<AlarmSound> the alarm is heard again: %1 plays").arg(path));
    QMetaObject::invokeMethod(
        this,
        [this] {
            services_.boxes->show({QStringLiteral("Alarm sound"), QStringLiteral("The alarm can be heard again."),
                                   BoxIcon::Information, false, false, QString::fromLatin1(kAlarmSoundBoxKey)});
        },
        Qt::QueuedConnection);
}

void MainProgram::alarmSoundLog(const QString& line)
{
    log(line);
    const QString folder = folder_.root() + QStringLiteral("/log");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/alarm-sound.log"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        file.write((QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + line + QLatin1Char('\n'))
                       .toUtf8());
}

void MainProgram::noteStage(const QString& text)
{
    stageLog_ << text;
    log(QStringLiteral("<MainProgram> stage: %1").arg(text));
}

void MainProgram::fatalStop()
{
    scheduler_.stopWindowTimers();
    flags_.FatalStop = true;
    system_.FatalStop = true;
    stage_ = Stage::Stopped;
    noteStage(QStringLiteral("fatal %1").arg(messages_.lastFatal()));
}

void MainProgram::pcClockRefused(const QString& reason)
{
    log(QStringLiteral("<MainProgram> the PC clock was not set from the fix: %1").arg(reason));
    if (pcClockRefusalShown_) return;
    pcClockRefusalShown_ = true;
    services_.boxes->show({QStringLiteral("PC clock"),
                           QStringLiteral("The computer's clock could not be set from the position fix: %1.\n"
                                          "Setting the system time needs that right (CAP_SYS_TIME); without it, "
                                          "switch SetClockFromFix off and let the system's time service keep "
                                          "the clock.")
                               .arg(reason),
                           BoxIcon::Warning});
}

bool MainProgram::CheckServiceMode()
{
    if (const auto marker = folder_.resolve(".\\SetRtReplicateActive.txt"); marker && QFileInfo::exists(*marker))
        routeReplication_ = true;
    bool found = false;
    for (const char* marker :
         {"C:\\VoldraService.txt", "E:\\VoldraService.txt", "F:\\VoldraService.txt", "G:\\VoldraService.txt"}) {
        const auto path = folder_.resolve(marker);
        if (path && QFileInfo::exists(*path)) {
            found = true;
            break;
        }
    }
    if (found != serviceMode_) log(found ? QStringLiteral("service mode on") : QStringLiteral("service mode off"));
    serviceMode_ = found;
    emit serviceModeChecked(found);
    return found;
}

void MainProgram::setMainViewSize(QSize size)
{
    if (size.isEmpty()) return;
    mainSize_ = size;
    if (g_map_) g_map_->SetClientSize(size);
}

void MainProgram::setOverviewSize(QSize size)
{
    if (size.isEmpty()) return;
    miniSize_ = size;
    if (g_mini_) g_mini_->SetClientSize(size);
}

void MainProgram::windowMaximised(bool maximised)
{
    if (!maximised || flags_.Maximised || !flags_.StartupDone) return;
    stageMaximise();
}

// ---- the stage sequence of the one-second tick ----------------------------

void MainProgram::oneSecondTick()
{
    housekeeping_ = false;
    if (!flags_.FormsCreated || flags_.FatalStop) return;
    if (!flags_.SystemInitialised) {
        stageInitialise();
        return;
    }
    if (!viewFlags_.FirstChartDrawn) return;
    if (!flags_.StartupDone) {
        flags_.FormsCreated = false;  // no tick runs while the stage's boxes run their own loops
        progress(QStringLiteral("Load initials"));
        InitControls();
        if (flags_.FatalStop) return;
        flags_.StartupDone = true;
        stage_ = Stage::ControlsReady;
        noteStage(QStringLiteral("controls ready"));
        // The language files of the program folder; the stored choice, or the first.
        applyLanguage(language_.fillList(settings_->language));
        progress(QStringLiteral("Daylight"));
        toolbar_->DaylightChange(0);
        const int diagonal = settings_->screen_size;
        for (chart::MapView* v : {g_map_.get(), g_mini_.get()})
            if (v) v->SetMonitorSize(diagonal - 0.2, 4, 3, services_.screen.width(), services_.screen.height());
        // The look-ahead time and sector of the selectors (their seconds and
        // degrees are not kept by the ini).
        settingsHandlers_->cbFwdChange(settings_->safe_fwd);
        settingsHandlers_->cbSectorChange(settings_->safe_sector);
        progress(QStringLiteral("Ready"));
        // The chart around the last own position at its overview scale: of
        // the base chart sets, else of any; the zoom buttons step from it.
        if (g_map_ && (ownPosNrm_.lat != 0 || ownPosNrm_.lon != 0)) {
            std::uint32_t scale = g_map_->ZoomToOverviewScale(1, &ownPosNrm_);
            if (scale == 0) scale = g_map_->ZoomToOverviewScale(2, &ownPosNrm_);
            if (scale > 0) {
                viewFlags_.ShipOutOfViewSecs = 0;
                zoomStep_ = ZoomStepAtScale(double(scale));
                emit toolbar_->stateChanged();
                log(QStringLiteral("<MainProgram> start-up overview scale 1:%1").arg(scale));
            }
        }
        // The start centre: the own position of the last run.
        if (ownPosNrm_.lat != 0 || ownPosNrm_.lon != 0) {
            for (chart::MapView* v : {g_map_.get(), g_mini_.get()})
                if (v) v->CenterOn(ownPosNrm_);
        }
        req_.AutoOnReq = true;
        flags_.FormsCreated = true;
        housekeeping_ = true;
        station_->Start();  // the FTP server and the station-link server
        return;
    }
    housekeeping_ = true;
    if (!flags_.Maximised) {
        progress(QStringLiteral("Maximize"));
        emit maximiseRequested();
    }
}

void MainProgram::applyLanguage(int index)
{
    LanguageContext context;
    context.serviceMode = serviceMode_;
    context.keyboardPresent = flags_.KeyboardPresent;
    context.transferAddress.assign(settings_->transfer_ip,
                                   ::strnlen(settings_->transfer_ip, sizeof settings_->transfer_ip));
    const auto& txt = settings_->sensor_table.sensor_txt;
    context.radarInputText1.assign(txt[sensors::SlotArpa1], ::strnlen(txt[sensors::SlotArpa1], sizeof txt[0]));
    context.radarInputText2.assign(txt[sensors::SlotArpa2], ::strnlen(txt[sensors::SlotArpa2], sizeof txt[0]));
    context.ownIpText = QString::fromStdString(system_.OwnIpText);
    const std::vector<TextAssignment> texts = language_.apply(index, context);
    if (language_.selected() >= 0) settings_->language = language_.selected();
    emit languageTexts(texts);
}

void MainProgram::stageInitialise()
{
    flags_.SystemInitialised = true;
    core::InitSystemHooks hooks;
    hooks.splash = [this](const char* t) { progress(QString::fromLatin1(t)); };
    hooks.screenSize = [this] { return std::pair<int, int>(services_.screen.width(), services_.screen.height()); };
    hooks.resetSensorState = sensors::SensorStartValuesHook(*nmea_, nullptr);
    hooks.bindKeyboardMailbox = [this](const QString& f) { return mailbox_.BindNearProgram(f) && mailbox_.complete(); };
    {
        // A colour set swap cut short (setup killed while installing) is
        // settled before the colours are read.
        const auto color = folder_.resolve("Color\\");
        const QString note =
            platform::resolveLeftOverSwap(color ? *color : QDir(folder_.root()).filePath(QStringLiteral("Color")));
        if (!note.isEmpty()) log(QStringLiteral("<MainProgram::InitSystem> colour set: ") + note);
    }
    hooks.openDatabase = [this] {
        std::string error;
        std::vector<records::OpenReport> reports;
        database_ =
            records::ObjectDatabase::OpenDatabase(folder_.root().toStdString(), *settings_, *clock_, &reports, &error);
        if (!database_) log(QStringLiteral("<MainProgram::InitSystem> record database: %1").arg(error.c_str()));
        // Not opened for another reason than a lock, or opened but taking no
        // write (a full disk, a read-only folder): told as the locked case is.
        const bool busy = std::any_of(reports.begin(), reports.end(), [](const records::OpenReport& r) {
            return r.outcome == records::OpenReport::Outcome::Busy;
        });
        std::string writeError;
        if ((!database_ && !busy) || (database_ && !database_->probeWrite(writeError))) {
            const QString text =
                DatabaseUnusableNotice(QString::fromStdString(database_ ? writeError : error), database_ != nullptr);
            log(QStringLiteral("<MainProgram::InitSystem> ") + text);
            emit closeSplash();
            services_.boxes->show({QString::fromLatin1(kDatabaseNoticeCaption), text, BoxIcon::Warning});
        }
        // A set rebuilt or set aside: the navigator is told (routes may be gone).
        if (const QString notice = DatabaseOpenNotice(reports); !notice.isEmpty()) {
            log(QStringLiteral("<MainProgram::InitSystem> ") +
                QString(notice).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            emit closeSplash();
            services_.boxes->show({QString::fromLatin1(kDatabaseNoticeCaption), notice, BoxIcon::Warning});
        }
        if (database_) {
            database_->onYoungTrackRefused = [this] { ShowYoungTrackRefused(*this); };
            // From here on a lock another program holds is never waited for.
            database_->setRunning();
        }
        // The AIS input keeps its vessels and the message log there.
        sensors::TargetContext& targets = targets_->targets();
        targets.aisInfo = database_ ? &database_->aisInfo() : nullptr;
        targets.infoFile = database_ ? &database_->infos() : nullptr;
    };
    hooks.loadSettings = [this] { loadSettingsGuarded(); };
    hooks.closePorts = [this] {
        ports_->StopComOut();
        ports_->CloseComPorts();
    };
    hooks.closeDatabase = [this] { closeRecordDatabase(); };
    system_.KeyboardPresent = true;
    system_.InitSystem(*settings_, folder_, hooks, core::ConfiguredInstallationNumber(folder_));
    // With route replication on, new routes are numbered from this station's
    // base, apart from the other station's.
    if (database_) database_->setRouteReplication(routeReplication_, system_.RouteIdBase);
    stage_ = Stage::Initialised;
    noteStage(QStringLiteral("system initialised"));
    if (flags_.FatalStop) return;
    if (!InitCharts()) return;
    stage_ = Stage::ChartsUp;
    noteStage(QStringLiteral("charts up"));
    // Both views hold their drawing until the window is maximised.
    if (g_map_) g_map_->BeginUpdate();
    if (g_mini_) g_mini_->BeginUpdate();
}

void MainProgram::loadSettingsGuarded()
{
    try {
        const core::SettingsLoadReport report = core::LoadSettings(*settings_, folder_, core::SettingsProgram::Main);
        if (!report.warning.isEmpty()) {
            log(QStringLiteral("<MainProgram::LoadSettings> %1").arg(report.warning));
            BoxRequest box{QStringLiteral("Settings"), report.warning, BoxIcon::Warning};
            emit closeSplash();
            services_.boxes->show(box);
        }
    } catch (const std::exception& e) {
        // The record file is never deleted: it is set aside, the program runs
        // on its defaults and the user is told.
        const QString path = folder_.resolve(core::kSetupRecFileName).value_or(QString());
        QString kept;
        if (!path.isEmpty() && QFile::exists(path)) {
            kept = path + QStringLiteral(".bad");
            for (int i = 1; QFile::exists(kept); ++i) kept = path + QStringLiteral(".bad%1").arg(i);
            if (!QFile::rename(path, kept)) kept.clear();
        }
        *settings_ = core::ClearedSetupRec();
        settings_->mmsi = core::kNeverConfiguredMmsi;
        const QString text =
            QStringLiteral("Corrupted setup parameters (%1). Loading defaults.%2")
                .arg(QString::fromLocal8Bit(e.what()),
                     kept.isEmpty() ? QString() : QStringLiteral(" The settings were kept as %1.").arg(kept));
        log(QStringLiteral("<MainProgram::LoadSettings> %1").arg(text));
        emit closeSplash();
        services_.boxes->show({QStringLiteral("Corrupted setup parameters"), text, BoxIcon::Error});
    }
}

void MainProgram::chartSetTicked(int row, bool on)
{
    if (row >= 0 && row < int(chartSets_.size())) chartSets_[std::size_t(row)].checked = on;
}

void MainProgram::RefreshDataSetList()
{
    if (!mapMgr_) return;
    std::vector<ChartSetEntry> before;
    for (const ChartSetRow& row : chartSets_) before.push_back({row.name.toStdString(), row.checked});
    ManagerChartSets sets(*mapMgr_);
    const std::vector<ChartSetEntry> now = RefreshedChartSetList(sets, before);
    chartSets_.clear();
    for (std::size_t k = 0; k < now.size(); ++k) {
        chartSets_.push_back({QString::fromStdString(now[k].name), now[k].checked});
        // The k-th row is started by key "chartset_<k+1>": a new set listed
        // before the others must not hand its row's choice to another set.
        if (k < std::size_t(core::kChartSets)) settings_->chartset[k] = now[k].checked ? 1 : 0;
    }
    chartSetListHidden_ = chartSets_.size() <= 1;
    emit chartSetsChanged();
}

bool MainProgram::InitCharts()
{
    std::lock_guard chartGuard(chartLock_);
    registry_ = std::make_unique<platform::RegistryStore>(platform::RegistryStore::defaultFolder(folder_));
    engine_ = std::make_unique<chart::EngineServices>(*registry_, folder_);
    mapMgr_ = std::make_unique<chart::MapManager>(*engine_);
    mapMgr_->setLogCallback([](std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string&) {
        return 0;  // `OnChartManagerEvent`: ignored
    });
    mapMgr_->UseCalibratedColours(true);

    g_map_ = std::make_unique<chart::MapView>();
    g_map_->OwnerCallback = [this](std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t,
                                   const std::string&) { return OnMainViewEvent(code, a, b); };
    g_mini_ = std::make_unique<chart::MapView>();
    g_mini_->OwnerCallback = [this](std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t,
                                    const std::string&) { return OnOverviewViewEvent(code, a, b); };
    g_serv_ = std::make_unique<chart::MapView>();
    g_serv_->OwnerCallback = [this](std::int32_t code, std::int32_t, std::int32_t, std::int32_t, const std::string&) {
        return OnThirdViewEvent(code);
    };
    for (chart::MapView* v : {g_map_.get(), g_mini_.get(), g_serv_.get()}) v->BeginUpdate();

    ChartSetHooks hooks;
    hooks.progress = [this](const QString& t) { progress(t); };
    hooks.fatal = [this](int n) { messages_.ShowLngMessage(QStringLiteral("C-Map"), n, kFatalMessage); };
    hooks.warning = [this](int n) { messages_.ShowLngMessage(QStringLiteral("C-Map"), n, 48); };
    hooks.box = [this](const QString& caption, const QString& text) {
        emit closeSplash();
        services_.boxes->show({caption, text, BoxIcon::Warning});
    };
    ManagerChartSets sets(*mapMgr_);
    const ChartSetChoice choice = ChooseChartSets(sets, *settings_, hooks);
    chartSets_.clear();
    for (const auto& e : choice.list) chartSets_.push_back({QString::fromStdString(e.name), e.checked});
    chartSetListHidden_ = choice.listHidden;
    emit chartSetsChanged();
    if (!choice.ok) return false;
    watchChartSets(choice);

    chart::TMapViewInitialValues values = chart::defaultInitialValues();
    const core::GeoPoint start = core::geoPointFromDegrees(58.9001333, 10.6617167);
    values.centreLon = start.lon;
    values.centreLat = start.lat;
    values.scale = 20000000.0;
    values.presentationName = "S52";
    values.displayCategory = 2;

    struct ViewStart {
        chart::MapView* view;
        std::int32_t id;
        const char* name;
        const char* section;
        int failure;
        QSize size;
    };
    const ViewStart views[] = {
        {g_map_.get(), kMainViewId, "g_map", "C-Map", kMainViewFails, mainSize_},
        {g_mini_.get(), kOverviewId, "g_mini", "C-Map", kOverviewFails, miniSize_},
        {g_serv_.get(), kServerViewId, "g_serv", "Server", 106, mainSize_},
    };
    for (const ViewStart& v : views) {
        progress(QStringLiteral("C-Map init %1").arg(QLatin1String(v.name)));
        if (v.view->Init(v.id) != 1) {
            messages_.ShowLngMessage(QString::fromLatin1(v.section), v.failure, kFatalMessage);
            return false;
        }
        progress(QStringLiteral("C-Map add %1").arg(QLatin1String(v.name)));
        mapMgr_->AddView(v.view, &values);
        v.view->SetClientSize(v.size);
    }

    // The radar overlay's manager, always; it starts with the radar button.
    radarMgr_ = std::make_unique<radar::RadarManager3>(folder_.root(), *clock_);
    // Its owner (`OnRadarEvent`), the radar settings and library, the dialog's model.
    radar_ = std::make_unique<RadarRuntime>(*this, [this](const QString& line) { log(line); });

    radarLink_ = MakeChartRadarLink(*this);

    // The look-ahead runs on the overview view; its results go to the main view too.
    viewLookAhead_ = std::make_unique<ViewLookAhead>(*g_mini_, g_map_.get());
    if (lookAhead_ == &noLookAhead_) lookAhead_ = viewLookAhead_.get();

    mainScene_ = MakeViewScene(*g_map_);
    miniScene_ = MakeViewScene(*g_mini_);
    // The first drawing of each view starts here.
    for (chart::MapView* v : {g_map_.get(), g_mini_.get(), g_serv_.get()}) v->EndUpdate();
    mainScene_->service();
    miniScene_->service();
    return true;
}

void MainProgram::watchChartSets(const ChartSetChoice& choice)
{
    const chartengine::ChartLibrary library = chartengine::libraryFromRegistry(*registry_, folder_);
    std::vector<ChartSetFile> files;
    std::vector<std::string> names = choice.added;
    if (!choice.started.empty()) names.insert(names.begin(), choice.started);
    for (const std::string& name : names) {
        const std::string path = library.chartSetFile(name);
        if (!path.empty()) files.push_back({name, path});
    }
    ChartSetWatch::Hooks hooks;
    hooks.log = [this](const QString& line) { log(line); };
    hooks.tell = [this](const QString& key, const QString& text, bool error, bool note) {
        // Shown from the event loop, not from inside the tick.
        QMetaObject::invokeMethod(
            this,
            [this, key, text, error, note] {
                emit closeSplash();
                services_.boxes->show({QStringLiteral("Chart set"), text,
                                       error      ? BoxIcon::Error
                                           : note ? BoxIcon::Information
                                                  : BoxIcon::Warning,
                                       false, false, key});
            },
            Qt::QueuedConnection);
    };
    hooks.redraw = [this] { req_.ChartRedrawReq = true; };
    chartSetWatch_ = std::make_unique<ChartSetWatch>(std::move(files), std::move(hooks));
}

void MainProgram::RepairTrackRingIndex(core::SetupRec& rec)
{
    const std::int32_t index = rec.ring_index;
    if (index < 0 || index >= core::kTrackRingSize) rec.ring_index = 0;
}

void MainProgram::RepairSettings(core::SetupRec& rec)
{
    RepairTrackRingIndex(rec);
    // Dates as day numbers from 30 December 1899: outside 1 January 1980 ..
    // 4 May 2042 (none set yet) they become 1 January 1980.
    constexpr double kFirstDay = 29221, kLastDay = 52000;
    // The record is packed: its doubles are copied out and back, never read
    // through a pointer of their own.
    for (std::size_t offset : {offsetof(core::SetupRec, copy_after), offsetof(core::SetupRec, trk_sel_from),
                               offsetof(core::SetupRec, trk_sel_to), offsetof(core::SetupRec, trk_sel_after),
                               offsetof(core::SetupRec, obj_sel_from), offsetof(core::SetupRec, obj_sel_to),
                               offsetof(core::SetupRec, obj_sel_after)}) {
        unsigned char* field = reinterpret_cast<unsigned char*>(&rec) + offset;
        double day = 0;
        std::memcpy(&day, field, sizeof day);
        if (day >= kFirstDay && day <= kLastDay) continue;
        day = kFirstDay;
        std::memcpy(field, &day, sizeof day);
    }
    // The mariner's symbols and lines are shown, with the first tools and colours.
    rec.symb_colour = 4;
    rec.line_colour = 4;
    rec.symb_tool = 51;
    rec.line_tool = 0;
    for (int i = 0; i < 4; ++i) rec.symb_imsge[i] = std::uint8_t(61 + i);
    rec.symb_show = 1;
    rec.line_show = 1;
    rec.symb_btn = 0;
    // The route defaults from the track-control settings (speed in knots,
    // lane in 0.01 NM, turn radius in 0.1 NM); none set: 10 kn, 0.10 NM, 0.20 NM.
    rec.wp_spd_std = std::int16_t(rec.track_control[core::kTcRouteSpeed] * 10);
    rec.wp_index_std = std::int16_t(rec.track_control[core::kTcRouteLane]);
    rec.wp_turn_std = std::int16_t(rec.track_control[core::kTcRouteTurnRadius] * 10);
    if (rec.wp_spd_std <= 0) rec.wp_spd_std = core::kDefaultRouteSpeed10;
    if (rec.wp_index_std <= 0) rec.wp_index_std = core::kDefaultRouteLane100;
    if (rec.wp_turn_std <= 0) rec.wp_turn_std = core::kDefaultRouteTurn100;
    rec.pres_mode = 0;
    // The safety contour: one value for the chart, the look-ahead, the legend
    // and the Safety page.  Every start begins on the safe side, 30 m (the
    // page's eleventh entry), whatever the last run left: the navigator sets
    // it for the voyage on the Safety page (a draught deeper than 30 m still
    // raises it as the page is applied).
    rec.safety_sel = std::uint8_t(kStartSafetyItem);
    rec.safety_depth = std::int16_t(kSafetyContours[kStartSafetyItem]);
    // The alarm volume: a position the volume slider cannot take (0 in a
    // record nobody set it in) becomes three quarters of the slider's range,
    // loud enough to be heard on a bridge without being set first.
    if (rec.MaxValue > rec.MinValue && (rec.alarm_volume < rec.MinValue || rec.alarm_volume > rec.MaxValue))
        rec.alarm_volume = rec.MinValue + (rec.MaxValue - rec.MinValue) / 4 * 3;
}

void MainProgram::InitControls()
{
    flags_.SettingsState = 99;
    core::SetupRec& rec = *settings_;
    try {
        flags_.KeyboardPresent = system_.KeyboardPresent && rec.sensor_table.sensor_port[sensors::SlotKeyboard] != 0;
        if (rec.screen_size < 19 || rec.screen_size > 23) rec.screen_size = 20;
        if (rec.boat_length == 0) rec.boat_length = 20;
        if (rec.boat_width == 0) rec.boat_width = 5;
        if (rec.conn_bow > rec.boat_length) rec.conn_bow = rec.boat_length;
        if (rec.gps_bow1 > rec.boat_length) rec.gps_bow1 = rec.boat_length;
        if (rec.gps_stbd1 > rec.boat_width) rec.gps_stbd1 = rec.boat_width;
        RepairSettings(rec);
        // A radar's target button only where its targets or its cursor have
        // an input (the simulated-target and replay dialogs show the first).
        const auto& ports = rec.sensor_table.sensor_port;
        toolbar_->setButtonVisible(ToolButton::Arpa1,
                                   ports[sensors::SlotArpa1] != 0 || ports[sensors::SlotRadarCursor1] != 0);
        toolbar_->setButtonVisible(ToolButton::Arpa2,
                                   ports[sensors::SlotArpa2] != 0 || ports[sensors::SlotRadarCursor2] != 0);
        const core::TrackRingEntry last = rec.SecondaryTrackRing[rec.ring_index];
        if (last.lat != 0) ownPosNrm_ = {last.lon, last.lat};
        // New waypoints of both route slots take the route defaults.
        for (routes::R_typ* r : {&routes_->route1(), &routes_->route2()}) {
            r->DefSpeed10 = rec.wp_spd_std;
            r->DefLane100 = rec.wp_index_std;
            r->DefTurn100 = rec.wp_turn_std;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("<MainProgram::InitControls> %1").arg(QString::fromLocal8Bit(e.what())));
    }
    flags_.SettingsState = -1;
    if (flags_.FatalStop) return;

    for (auto& c : nmea_->SensorTimeout) c = -1;
    ports_->StartComOut([this] { output_->ComposeAndSendOutput(); });
    ports_->OpenStartupPorts(
        [this](int com) { progress(QStringLiteral("Open Comport %1").arg(com)); },
        [this](int com) {
            emit closeSplash();
            services_.boxes->show(
                {QStringLiteral("Serial COM"), QStringLiteral("Error open port: %1").arg(com), BoxIcon::Warning});
        });
    if (flags_.KeyboardPresent) flags_.KeyboardPresent = mailbox_.GetStat() == 2;
    keyboard_->KeyboardPresent = flags_.KeyboardPresent;

    // The wave output in the middle of its range, by a manager of its own.
    {
        alarms::VolumeWaveManager wave(services_.mixer());
        alarms::centreWaveVolume(wave);
    }
    // The master output at the stored alarm volume, as the slider's position.
    volumeMgr_->SetVolume(std::uint32_t(rec.alarm_volume));

    // The CPA limits of the selectors.
    settingsHandlers_->cbCpaTimeChange(rec.cpa_time);
    settingsHandlers_->cbCpaDistChange(rec.cpa_dist);

    alarms::AlarmReactionSettings alarmSettings;
    alarmSettings.portAlarm = rec.port_alarm;
    alarmSettings.alarmType = rec.alarm_type;
    alarmSettings.keyboardPresent = flags_.KeyboardPresent;
    alarmReaction_->setSettings(alarmSettings);
    alarmMgr_->SetCautionSound(rec.alarm_caution != 0);

    // The look-ahead: the overview's worker every 2000 ms, the options of
    // the settings on both views, the danger highlight on.  The main view's
    // route check leaves the non-ENC chart sets out unless "Non - ENC
    // dangers" is on; the overview's look-ahead leaves them out where an
    // ENC covers the ship (found again each second).
    if (g_mini_ && g_map_) {
        const double sector = rec.safe_sector_sel;
        const bool covered = EncCoversOwnShip(*this);
        g_mini_->SetLookAhead(rec.boat_height, rec.safe_fwd_sel, sector, 0, 1.0, covered ? 1 : 0);
        g_map_->SetLookAhead(rec.boat_height, rec.safe_fwd_sel, sector, 0, 1.0, rec.ag_world ? 0 : 1);
        g_mini_->StartLookAhead(2000);
        g_mini_->SetDangerHighlight(1, 0);
        g_map_->SetDangerHighlight(1, 1);
    }

    netInputs_ = std::make_unique<sensors::NetInputs>(*settings_, nmea_->NetInputText, &station_->prepareConningLink());
    netInputs_->onSocketError = [this](int k, int code, const QString& text) {
        log(QStringLiteral("<NetInputs> input %1: %2").arg(k).arg(text));
        // In service mode the error is shown: the socket's message as the
        // caption, the WinSock text as the box text.  The input is tried
        // again each second, so one box per input stays open and takes the
        // latest error.
        if (serviceMode_)
            services_.boxes->show({text, QString::fromStdString(core::WinsockErrorText(code)), BoxIcon::Warning, false,
                                   false, QStringLiteral("net-input-%1").arg(k)});
    };
    netInputs_->ConnectSensorSockets();

    shipHousekeeping_->checkTrackHeader();

    scheduler_.start(Tick::Ms100);
    scheduler_.start(Tick::Ms200);
    scheduler_.start(Tick::S10);
    scheduler_.start(Tick::S5);
    if (flags_.KeyboardPresent) scheduler_.start(Tick::Ms25);
}

void MainProgram::watchRecordDatabase()
{
    if (!database_) return;
    if (const std::uint64_t failures = database_->writeFailures(); failures != writeFailuresTold_) {
        writeFailuresTold_ = failures;
        const QString text = DatabaseWriteFailedNotice(QString::fromStdString(database_->lastWriteError()), failures);
        log(QStringLiteral("<RecordDatabase> ") + text);
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                services_.boxes->show({QString::fromLatin1(kDatabaseNoticeCaption), text, BoxIcon::Error, false, false,
                                       QStringLiteral("record database write")});
            },
            Qt::QueuedConnection);
    }
    const int written = database_->heartbeat();
    const QString text = databaseLock_.second(database_->locked(), database_->pendingWrites(), written);
    if (text.isEmpty()) return;
    log(QStringLiteral("<RecordDatabase> ") + text);
    // Shown from the event loop, not from inside the tick; one box, updated.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            services_.boxes->show({QString::fromLatin1(kDatabaseNoticeCaption), text, BoxIcon::Warning, false, false,
                                   QStringLiteral("record database lock")});
        },
        Qt::QueuedConnection);
}

void MainProgram::closeRecordDatabase()
{
    // A received transfer still waiting holds the database: imported first.
    // One whose batch is under way below this call (a box of it was open
    // when the switch-off came) keeps the database until the program ends.
    if (station_ && database_ && !station_->databaseClosing()) {
        log(QStringLiteral("<MainProgram> record database kept open: a received transfer's batch is under way"));
        return;
    }
    if (targets_) {
        targets_->targets().aisInfo = nullptr;
        targets_->targets().infoFile = nullptr;
    }
    database_.reset();
}

void MainProgram::stageMaximise()
{
    flags_.Maximised = true;
    stage_ = Stage::Maximised;
    noteStage(QStringLiteral("maximised"));
    // The standard display: the standard presentation, the standard forms.
    toolbar_->StdExecute();
    emit closeSplash();
    req_.MiniLayoutReq = true;
    if (g_map_) g_map_->EndUpdate();
    if (g_mini_) g_mini_->EndUpdate();
}

}  // namespace bridge
