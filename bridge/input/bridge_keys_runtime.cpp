/*
 * Carries out key commands for the bridge keyboard and the PC keyboard, both of which reach it
 * through the IKeyHost interface. A command goes through run(), which prefers a handler registered
 * by the window side and otherwise falls back to builtIn(); state() and value() choose between a
 * registered query and the program's own data in the same way. Keyboard codes arrive by signal,
 * while the counters and the heartbeat run on scheduler ticks. Work meant for the tick is left as
 * flags in the shared TickRequests, such as SchemeChangeReq or AutoOnReq.
 */
#include "bridge/input/bridge_keys_runtime.h"

#include "bridge/presentation/chart_presentation.h"
#include "bridge/program/main_program.h"

#include "core/geodesy.h"
#include "core/settings.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QProcess>

#include <signal.h>

#include <chrono>
#include <cmath>

namespace bridge {

// bridge_ and pc_ receive *this before the handler and query tables are constructed, because
// members are built in the order the header declares them. Their constructors may keep the
// reference but must not call run(), state() or value() through it.
KeyRuntime::KeyRuntime(MainProgram& program) : QObject(nullptr), program_(program), bridge_(*this), pc_(*this)
{
    // Keys of the bridge keyboard that the mailbox's command handling passes on.
    connect(&program_.keyboardHost(), &KeyboardHostModel::keyboardKey, this,
            [this](int code, int low16) { bridge_.HandleKeyboardKey(code, low16); });
    // The counters count after the mailbox was drained.
    program_.scheduler().addHandler(Tick::Ms25, "bridge keyboard hold and tap counters",
                                    [this] { bridge_.tick25ms(); });
    program_.scheduler().addHandler(Tick::S1, "watchdog heartbeat", [this] { heartbeat(); });
}

// The watchdog's heartbeat: sent only when the 100 ms tick ran since the
// last one (a blocked main loop stops it), and not while the service key
// holds it back.
void KeyRuntime::heartbeat()
{
    // Returning here leaves TickAlive untouched, so a tick without housekeeping neither sends a
    // heartbeat nor uses up the flag.
    if (!program_.housekeepingThisTick()) return;
    core::SystemInit& system = program_.system();
    TickRequests& req = program_.requests();
    if (system.HeartbeatActive && system.HeartbeatProc && req.TickAlive && !heartbeatStopped()) {
        // The count starts at 0, so the first heartbeat carries 1. After 31999 the increment
        // reaches 32000 and the count restarts at 1, which means 0 is not sent.
        if (++heartbeatCount_ >= 32000) heartbeatCount_ = 1;
        system.HeartbeatProc(heartbeatCount_);
    }
    // Cleared whether or not a heartbeat went out. The 100 ms tick has to set it again before the
    // next one, which is how a stalled tick shows up here.
    req.TickAlive = false;
}

// The panel's visibility is the mode's state, and deadReckoning() tests the same flag to decide
// between switching on and off. Hiding the panel by another path would therefore also end the mode
// as seen from here.
bool KeyRuntime::deadReckoningOn() const { return program_.sensorWindow().DeadReckoningPanelVisible(); }

// A later registration replaces the earlier one, and an empty function brings the built-in command
// back, since run() tests the stored function before calling it. The enum value is used directly
// as the array index, so it must lie below KeyCommand::Count.
void KeyRuntime::setHandler(KeyCommand command, std::function<void(int)> handler)
{
    handlers_[std::size_t(command)] = std::move(handler);
}

void KeyRuntime::setState(KeyState s, std::function<bool()> query) { states_[std::size_t(s)] = std::move(query); }

void KeyRuntime::setValue(KeyValue v, std::function<int()> query) { values_[std::size_t(v)] = std::move(query); }

void KeyRuntime::run(KeyCommand command, int argument)
{
    // These wrap the window's handler in the program's own steps.
    if (command == KeyCommand::EventMark || command == KeyCommand::MarkerReset ||
        command == KeyCommand::ScreenTestEnter || command == KeyCommand::ScreenTestLeave) {
        // builtIn() calls the registered handler itself for these four, between or after its own
        // steps. Going straight to the handler would skip, for example, the exchange of symb_tool
        // or the swap of the base charts.
        builtIn(command, argument);
        return;
    }
    if (const auto& handler = handlers_[std::size_t(command)]) {
        handler(argument);
        return;
    }
    builtIn(command, argument);
}

bool KeyRuntime::keyboardPresent() const { return program_.flags().KeyboardPresent; }

// The commands the program does itself; false for the window's.
bool KeyRuntime::builtIn(KeyCommand command, int argument)
{
    using C = KeyCommand;
    switch (command) {
    case C::AcknowledgeAlarm:
        // The argument is a pair of bits: bit 1 gives the first parameter and bit 0 the second. An
        // argument of 2 passes true and false, 3 passes true and true.
        program_.alarmReaction().AcknowledgeAlarm((argument & 2) != 0, (argument & 1) != 0);
        return true;
    case C::KeyboardBuzzerOff:
        // Not while an alarm sounds: the acknowledgement that follows
        // switches the buzzer off once nothing is left to acknowledge.
        if (!program_.alarmReaction().sounding()) keyboardText("A02,60");
        return true;
    case C::CycleDaylight: {
        // The scheme key: day, dusk, night, day.
        const int next = (value(KeyValue::Daylight) + 1) % 3;
        // A window handler for SetDaylight is honoured here too, so the cycling key and the direct
        // selection take the same path. With the current value at 2, (2 + 1) % 3 gives 0 and the
        // cycle starts over.
        if (const auto& handler = handlers_[std::size_t(C::SetDaylight)]) {
            handler(next);
            return true;
        }
        builtIn(C::SetDaylight, next);
        return true;
    }
    case C::SetDaylight: program_.toolbar().DaylightChange(argument); return true;
    case C::SetDispMode:
        program_.toolbar().DispModeChange(argument);
        emit dispModeChanged(argument);
        return true;
    case C::ZoomStepTo: zoomTo(argument); return true;
    case C::ZoomOutOneStep: program_.toolbar().ZoomOutBtnMouseDown(); return true;
    case C::ZoomInOneStep: program_.toolbar().ZoomInBtnMouseDown(); return true;
    case C::ZoomAllOut:
        // The coarsest scale, no usage band.
        program_.toolbar().BandExecute(0);
        zoomTo(kZoomSteps - 1);
        return true;
    case C::TrackMark:
        program_.targets().pastTrack().TrackMarkRequest = true;
        log("<KeyRuntime> track mark requested");
        return true;
    case C::EventMark: {
        // The event-mark handler places the symbol of the key's code.
        core::SetupRec& rec = program_.settings();
        // The symbol tool in the settings is only borrowed: it holds the key's code while the
        // event mark is placed and gets its former value back afterwards. The handler must
        // therefore read it before it returns; work it puts off would see the restored symbol.
        const std::uint8_t kept = rec.symb_tool;
        rec.symb_tool = std::uint8_t(argument);
        if (const auto& handler = handlers_[std::size_t(C::EventMark)])
            handler(argument);
        else
            program_.toolbar().EventMarkExecute(false);
        rec.symb_tool = kept;
        return true;
    }
    case C::MarkerReset: {
        sensors::KeyboardCommands& knobs = program_.keyboardCommands();
        KeyboardHostModel& host = program_.keyboardHost();
        // Arguments 1 and 2 are the two bearing lines, 3 and 4 the two range rings, so 4 becomes
        // ring 2. Both the stored value and the keyboard's display are set to zero, and the ring's
        // text keeps the unit the host reports for it. The window handler runs last, for other
        // arguments as well.
        if (argument == 1 || argument == 2) {
            (argument == 1 ? knobs.Ebl1Bearing : knobs.Ebl2Bearing) = 0;
            host.ShowEbl(argument, "0.0");
        } else if (argument == 3 || argument == 4) {
            const int n = argument - 2;
            (n == 1 ? knobs.Vrm1Range : knobs.Vrm2Range) = 0;
            host.ShowVrm(n, "0.0", host.VrmMetres(n) ? "m." : "NM");
        }
        if (const auto& handler = handlers_[std::size_t(C::MarkerReset)]) handler(argument);
        return true;
    }
    case C::PlaceNames: startPlaceNames(); return true;
    case C::DeadReckoningKey: deadReckoning(); return true;
    case C::AutoPress: toolbarSet(ToolButton::Auto, true); return true;
    case C::AutoRelease: toolbarSet(ToolButton::Auto, false); return true;
    case C::StdPress: program_.toolbar().StdExecute(); return true;
    case C::UserPress: program_.toolbar().UserExecute(); return true;
    case C::RadarToggle: toolbarToggle(ToolButton::Radar); return true;
    case C::AisToggle: toolbarToggle(ToolButton::Ais); return true;
    case C::Arpa1Toggle: toolbarToggle(ToolButton::Arpa1); return true;
    case C::ConningToggle: toolbarToggle(ToolButton::Conning); return true;
    case C::ToolsToggle: toolbarToggle(ToolButton::Tools); return true;
    case C::QueryToggle: toolbarToggle(ToolButton::Query); return true;
    case C::QueryOn: toolbarSet(ToolButton::Query, true); return true;
    case C::QueryOff: toolbarSet(ToolButton::Query, false); return true;
    case C::BearingToggle: toolbarToggle(ToolButton::Bearing); return true;
    case C::RouteToggle: program_.toolbar().RouteExecute(); return true;
    case C::UsageBand: program_.toolbar().BandExecute(argument); return true;
    case C::HeartbeatStopBox:
        program_.boxes().show({QStringLiteral("Heartbeat"), QStringLiteral("STOPPED !"), BoxIcon::Error});
        return true;
    case C::ScreenTestEnter:
        // The test charts in, the world chart out (back when leaving).
        program_.setAutoOn(false);
        if (chart::MapManager* m = program_.mapManager()) {
            m->AddBase("ChartletsBase");
            // The result is kept so that ScreenTestLeave puts the world chart back only if it was
            // really taken out here.
            testWorldRemoved_ = m->RemoveBase("World") == 1;
        }
        if (const auto& handler = handlers_[std::size_t(C::ScreenTestEnter)]) handler(argument);
        return true;
    case C::CalibrationToggle:
        // Nothing without the chart manager; otherwise the calibrated colours
        // go off (or on again) and the palette is copied anew.
        if (chart::MapManager* m = program_.mapManager()) {
            calibrationOff_ = !calibrationOff_;
            m->UseCalibratedColours(!calibrationOff_);
            program_.requests().SchemeChangeReq = true;
        }
        return true;
    case C::ScreenTestLeave:
        if (chart::MapManager* m = program_.mapManager()) {
            if (testWorldRemoved_) m->AddBase("World");
            m->RemoveBase("ChartletsBase");
        }
        testWorldRemoved_ = false;
        // Entering switched the automatic mode off directly; leaving only asks for it through a
        // request flag.
        program_.requests().AutoOnReq = true;
        if (const auto& handler = handlers_[std::size_t(C::ScreenTestLeave)]) handler(argument);
        return true;
    case C::ScreenTestPosition:
    case C::ScreenTestCentre: {
        const TestPosition p = command == C::ScreenTestCentre ? kScreenTestCentre : screenTestPosition(argument);
        if (chart::MapView* v = program_.mainView(); v && v->ready()) {
            bool ok = v->CenterOn(core::GeoPoint{p.lon, p.lat});
            // The scale is set even when centring failed, because SetScale stands before the &&
            // and is always evaluated. The out-of-view counter is reset only if both calls
            // succeeded.
            if (command == C::ScreenTestCentre) ok = v->SetScale(9000, 0) && ok;
            if (ok) program_.viewFlags().ShipOutOfViewSecs = 0;
        }
        return true;
    }
    default: return false;
    }
}

// The S key: dead reckoning from the centre of the chart while no position
// fix comes in, and off again.
void KeyRuntime::deadReckoning()
{
    TickRequests& req = program_.requests();
    sensors::OwnShip& own = program_.nmea().own;
    SensorWindowModel& panels = program_.sensorWindow();
    if (panels.DeadReckoningPanelVisible()) {
        req.OwnPosKnown = false;
        req.GpsStatusSignature = INT32_MIN;  // the status text is written again at the next tick
        panels.setDeadReckoningPanelVisible(false);
        emit deadReckoningChanged(false, false, false);
        return;
    }
    // Switching on is refused once a position fix has been seen. This test comes after the
    // switch-off branch, so a mode already running can still be ended while fixes arrive.
    if (program_.nmea().PosFixSeen) return;
    chart::MapView* view = program_.mainView();
    core::GeoPoint centre{};
    const QSize size = program_.mainViewSize();
    // The checks up to here change nothing, so a missing view or a centre that has no geographic
    // position leaves own ship's data as it was. An 800 by 600 view is sampled at 400, 300.
    if (!view || !view->ready() || !view->ScreenToGeo(QPointF(size.width() / 2.0, size.height() / 2.0), centre)) return;
    own.OwnLat = core::nrm2deg(centre.lat);
    own.OwnLon = core::nrm2deg(centre.lon);
    req.OwnPosKnown = true;
    // Course and speed are judged separately, so one can have a fresh source while the other has
    // none. The same two flags go out with the signal and choose the panel's labels.
    const bool heading = own.HdgValid > 0, waterSpeed = own.StwValid > 0;
    own.CogRef = heading ? 'D' : 'X';
    own.SogRef = waterSpeed ? 'D' : 'X';
    own.PosSourceTalker = 11;  // dead reckoning is the position in use
    program_.nmea().NewSensorData = true;
    panels.setDeadReckoningPanelVisible(true);
    emit deadReckoningChanged(true, heading, waterSpeed);
}

// The place-name program (F3) is whatever the settings name: [PlaceNames]
// program= and arguments= of the main ini file; without it the key does
// nothing.  It is started without a shell, once: while the process started
// last is still running the key starts no second one.
void KeyRuntime::startPlaceNames()
{
    const QString iniPath = QDir(program_.folder().root()).filePath(QString::fromLatin1(core::kSettingsIniFileName));
    platform::IniFile ini;
    // The ini file is read again at each key press, so a changed program or argument line takes
    // effect without a restart.
    ini.load(iniPath);
    const QString command = QString::fromStdString(ini.readString("PlaceNames", "program"));
    if (command.isEmpty()) {
        log("<KeyRuntime> F3: no place-name program is set ([PlaceNames] program=)");
        return;
    }
    // Signal 0 delivers nothing; kill() only reports whether the process can be signalled. The
    // stored id is 0 until a first start has succeeded, and the test for a positive id matters
    // because kill() takes 0 to mean the caller's whole process group.
    if (placeNamesPid_ > 0 && ::kill(pid_t(placeNamesPid_), 0) == 0) {
        log("<KeyRuntime> F3: the place-name program is already running");
        return;
    }
    core::SystemInit& system = program_.system();
    if (system.NameBaseFeature && system.TPutActive) reinterpret_cast<int (*)(int)>(system.TPutActive)(3);
    // splitCommand() breaks the line at spaces but keeps double-quoted parts together, so "a b" c
    // yields two arguments. No shell expands variables or wildcards in it.
    const QStringList arguments =
        QProcess::splitCommand(QString::fromStdString(ini.readString("PlaceNames", "arguments")));
    qint64 pid = 0;
    if (QProcess::startDetached(command, arguments, program_.folder().root(), &pid))
        placeNamesPid_ = pid;
    else
        log("<KeyRuntime> F3: the place-name program could not be started: " + command.toStdString());
}

// A tool button pressed or released through its handler.
void KeyRuntime::toolbarSet(ToolButton button, bool down)
{
    ToolbarModel& t = program_.toolbar();
    // A disabled button ignores its key, just as it would ignore the mouse. Buttons without a case
    // below are ignored as well; the Std, User and Route commands call their tool bar handlers
    // directly from builtIn().
    if (!t.enabled(button)) return;
    switch (button) {
    case ToolButton::Auto: t.AutoExecute(down); return;
    case ToolButton::Radar: t.RadarExecute(down); return;
    case ToolButton::Ais: t.AisExecute(down); return;
    case ToolButton::Arpa1: t.Arpa1Execute(down); return;
    case ToolButton::Conning: t.ConningBtnClick(down); return;
    case ToolButton::Tools: t.ToolsExecute(down); return;
    case ToolButton::Query: t.QueryExecute(down); return;
    case ToolButton::Bearing: t.BearingExecute(down); return;
    default: return;
    }
}

// The new position is the opposite of what the model shows as pressed, so the model's checked
// state has to be current when the key arrives.
void KeyRuntime::toolbarToggle(ToolButton button) { toolbarSet(button, !program_.toolbar().checked(button)); }

// Accepts steps from 0 to kZoomSteps - 1 and ignores the rest. The step is stored even when the
// view is not ready; only the redrawing part is skipped then.
void KeyRuntime::zoomTo(int step)
{
    if (step < 0 || step >= kZoomSteps) return;
    chart::MapView* view = program_.mainView();
    // Must be worked out before setZoomStep() overwrites the old step. Going from step 5 to 8
    // counts as zooming out, while an unchanged step takes the zooming-in path.
    const bool out = step > program_.ZoomStep();
    program_.setZoomStep(step);
    if (!view || !view->ready()) return;
    const QSize size = program_.mainViewSize();
    const QPointF centre((size.width()) / 2.0, (size.height()) / 2.0);
    // Centring and scaling are bracketed as one update. There is no return between the two calls,
    // and one added there would leave the update open.
    view->BeginUpdate();
    // Zooming out centres first, zooming in afterwards: the point in the
    // middle of the chart stays there.
    if (out && view->CenterOnPoint(centre)) program_.viewFlags().ShipOutOfViewSecs = 0;
    ChartScaleInput in;
    in.viewsReady = true;
    in.zoomStep = step;
    in.currentScale = view->GetScale();
    const ChartScaleDecision d = SetChartScale(in);
    if (d.apply) view->SetScale(d.scale, d.range);
    if (!out && view->CenterOnPoint(centre)) program_.viewFlags().ShipOutOfViewSecs = 0;
    view->EndUpdate();
    program_.requests().PointerCentreReq = true;
}

bool KeyRuntime::state(KeyState s) const
{
    // A registered query wins over the program's own data, also for states the switch below knows.
    // States known to neither side read as false.
    if (const auto& query = states_[std::size_t(s)]) return query();
    switch (s) {
    case KeyState::PosFixSeen: return program_.nmea().PosFixSeen;
    case KeyState::StdDown: return program_.toolbar().checked(ToolButton::Std);
    case KeyState::ArpaDown: return program_.toolbar().checked(ToolButton::Arpa1);
    case KeyState::AisDown: return program_.toolbar().checked(ToolButton::Ais);
    case KeyState::QueryDown: return program_.toolbar().checked(ToolButton::Query);
    case KeyState::StartupDone: return program_.flags().StartupDone;
    case KeyState::ServiceMode: return program_.serviceMode();
    default: return false;
    }
}

int KeyRuntime::value(KeyValue v) const
{
    if (const auto& query = values_[std::size_t(v)]) return query();
    switch (v) {
    case KeyValue::ZoomStep: return program_.ZoomStep();
    case KeyValue::Daylight: return program_.toolbar().daylight();
    case KeyValue::DispMode: return program_.toolbar().dispMode();
    case KeyValue::F1Choice: return program_.settings().f1f2_mode;
    case KeyValue::F2Choice: return program_.settings().f1f2_mode2;
    case KeyValue::NowUtc:
        return std::int32_t(
            std::chrono::duration_cast<std::chrono::seconds>(program_.clock().nowUtc().time_since_epoch()).count());
    // Hundredths are cut off, not rounded. The small addend makes up for floating-point products
    // that fall just short of a whole number: 28.9999999 gives 29 instead of 28.
    case KeyValue::Sog100: return int(std::floor(double(program_.nmea().own.OwnSog) * 100.0 + 1e-6));
    default: return 0;
    }
}

void KeyRuntime::synthesiseKey(int virtualKey)
{
    if (synthesise) synthesise(virtualKey);
}

void KeyRuntime::markersChanged()
{
    // Entries 0 and 1 of the marker arrays are the bearing lines, 2 and 3 the range rings, and the
    // host numbers each pair from 1. A marker counts as active only when it is both shown and lit.
    // The signal follows last, so its receivers find the host up to date.
    const RangeMarkers& m = bridge_.markers();
    KeyboardHostModel& host = program_.keyboardHost();
    host.setEblActive(1, m.shown[0] && m.lit[0]);
    host.setEblActive(2, m.shown[1] && m.lit[1]);
    host.setVrmActive(1, m.shown[2] && m.lit[2]);
    host.setVrmActive(2, m.shown[3] && m.lit[3]);
    emit markersUpdated();
}

void KeyRuntime::keyboardText(const std::string& text)
{
    // Without a bridge keyboard the text is dropped rather than queued, so callers need no check
    // of their own.
    if (keyboardPresent()) program_.mailbox().PutString(text);
}

void KeyRuntime::log(const std::string& line) { emit logLine(QString::fromStdString(line)); }

}  // namespace bridge
