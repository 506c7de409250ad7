// The autopilot and the main panel's buttons bound to the running program.
#include "bridge/traffic/autopilot_runtime.h"
#include "bridge/traffic/conning_send_count.h"
#include "bridge/panels/main_panel_buttons.h"
#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/routes/route_runtime.h"
#include "sensors/com_ports.h"
#include "sensors/net_inputs.h"
#include "sensors/nmea_context.h"
#include "sensors/sensor_settings.h"
#include "sensors/output_sentences.h"

#include <cstring>
#include <memory>

#include <string>

namespace bridge {

std::unique_ptr<AutopilotRuntime> MakeAutopilotRuntime(MainProgram& program)
{
    MainProgram* p = &program;
    AutopilotRuntime::Bindings b;
    b.nmea = &program.nmea();
    b.settings = &program.settings();
    b.routes = &program.routes().set();
    b.monitor = &program.routes().monitor();
    b.send = [p](int kind, char mode, float value) { p->equipment().SendAutopilotSentence(kind, mode, value); };
    b.warn = [p](int, const QString& body) {
        BoxRequest box;
        box.caption = QStringLiteral("Track Control");
        box.text = body;
        box.icon = BoxIcon::Warning;
        p->boxes().show(box);
    };
    b.auxText = [p](int n) { return p->language().globalText("AuxText", std::to_string(n)); };
    b.alarms = &program.nmea().alarms;
    b.redrawOverlay = [p] { emit p->overlayChanged(); };
    // The received route is the temporary route: activated at the next
    // 100 ms tick (it asks nothing).
    b.receivedRouteBuilt = [p] {
        p->routes().routeChanged(p->routes().route1());
        p->routes().requestActivation();
        p->requests().ChartRedrawReq = true;
    };
    // A streamer line becomes a stored line object: its points go to the
    // chart editing in the drawing mode the handler sets before each.
    auto receivedMode = std::make_shared<int>(0);
    b.setRouteMode = [receivedMode](int mode) { *receivedMode = mode; };
    b.startObject = [p, receivedMode](const core::GeoPoint& point, int kind, bool first) {
        return p->editing().startReceivedObject(point, kind, first, *receivedMode, p->settings().line_colour);
    };
    auto runtime = std::make_unique<AutopilotRuntime>(std::move(b));
    runtime->installSentenceHandlers();
    AutopilotRuntime* rt = runtime.get();
    // After the targets' housekeeping, which counts the sensor rows down.
    auto minuteMark = std::make_shared<int>(-1);
    program.scheduler().addHandler(Tick::S1, "autopilot", [p, rt, minuteMark] {
        if (!p->housekeepingThisTick()) return;
        rt->oneSecond(p->targets().expiredRows().test(sensors::CounterAutopilot));
        // Each new minute of the program's clock (the first one seen only
        // marks it): `ConningSendCount` grows by one while track control runs
        // (no heading command pending) with a watched sensor (the positions,
        // the headings, the speed log, the monitor) configured in the sensor
        // table and without data, else it starts again from 0.  From 2 on the
        // position is no longer sent to the autopilot.  A sensor the bridge
        // does not have is not lost: a bridge with one GPS and one heading
        // sensor keeps its positions going.
        const int minute = ProgramLocalNow(p->clock(), p->settings()).time().minute();
        if (minute != *minuteMark) {
            if (*minuteMark >= 0) {
                const auto& timeout = p->nmea().SensorTimeout;
                const auto& ports = p->settings().sensor_table.sensor_port;
                bool lost = false;
                // Each watched row with the sensor table slot that feeds it.
                for (const auto& [row, slot] : {std::pair{sensors::CounterPosition1, sensors::SlotPosition1},
                                                {sensors::CounterPosition2, sensors::SlotPosition2},
                                                {sensors::CounterHeading1, sensors::SlotHeading1},
                                                {sensors::CounterHeading2, sensors::SlotHeading2},
                                                {sensors::CounterSpeedLog, sensors::SlotSpeedLog},
                                                {sensors::CounterMonitor, sensors::SlotMonitor}}) {
                    const unsigned port = ports[std::size_t(slot)];
                    const bool configured = port >= 1 && port <= 16;
                    lost = lost || (configured && timeout[std::size_t(row)] < 0);
                }
                const int count = rt->property(kConningSendCount).toInt();
                rt->setProperty(kConningSendCount,
                                rt->trackControl() && rt->ApHeadingCmdCountdown <= 0 && lost ? count + 1 : 0);
            }
            *minuteMark = minute;
        }
        // The received route is built once its sentences have stopped.
        rt->proprietary().RouteCountdownTick();
        // The route has ended: track control stops with it.
        RouteMonitor& monitor = p->routes().monitor();
        if (std::int32_t three = 3; monitor.RouteRefreshCount->compare_exchange_strong(three, 2)) {
            const bool wasTracking = rt->trackControl() && rt->ApHeadingCmdCountdown <= 0;
            rt->routeEnded();
            if (wasTracking) {
                BoxRequest box;
                box.caption = QStringLiteral("Track Control");
                box.text = p->language().globalText("AuxText", "27");
                if (box.text.isEmpty()) box.text = QStringLiteral("End of route: the autopilot is in heading control.");
                box.icon = BoxIcon::Warning;
                p->boxes().show(box);
            }
        }
    });
    // The output pass's request to enable the track button again.
    program.scheduler().addHandler(Tick::Ms100, "autopilot track button", [p, rt] {
        if (p->output().TrackControlEnableRequest.exchange(false)) rt->enableTrackButton();
    });
    // A "$POLOP" target request: the next output pass answers it from the
    // targets as they are now.
    program.scheduler().addHandler(Tick::Ms100, "target request answer", [p, rt] {
        sensors::ProprietaryInputs& in = rt->proprietary();
        if (in.PolopReplyPort >= 0) {
            sensors::TargetQuery query;
            query.replyPort = in.PolopReplyPort;
            query.bearing = in.PolopBearing;
            query.requestNo = in.PolopRequestNo;
            const sensors::TargetContext& targets = p->targets().targets();
            for (int i = 0; i < sensors::kTargetSlots; ++i) {
                const sensors::TargetRecord& t = targets.slot(i);
                if (t.id == sensors::kFreeSlot) continue;
                sensors::TargetAnswerRow row;
                row.slot = i;
                row.id = t.id;
                row.bearing = t.bearing;
                row.mmsi = t.aisStatic.mmsi ? t.aisStatic.mmsi : t.id;
                row.callSign.assign(t.aisStatic.callSign, ::strnlen(t.aisStatic.callSign, sizeof t.aisStatic.callSign));
                row.name.assign(t.aisStatic.name, ::strnlen(t.aisStatic.name, sizeof t.aisStatic.name));
                row.destination.assign(t.aisStatic.destination,
                                       ::strnlen(t.aisStatic.destination, sizeof t.aisStatic.destination));
                row.distance = t.distance;
                query.targets.push_back(std::move(row));
            }
            in.PolopReplyPort = -1;
            if (query.replyPort < sensors::ComPortTable::kPorts) {
                p->output().RequestTargetAnswer(std::move(query));
                return;
            }
            // A network input's request: answered here on its own connection.
            const int input = query.replyPort - sensors::kFirstNetChannel + 1;
            const std::string answer = sensors::TargetAnswerSentence(query);
            if (answer.empty()) return;
            sensors::NetInputs* net = p->netInputs();
            if (!net || !net->SendToInput(input, answer))
                p->note(QStringLiteral("Target request %1 on network input %2 not answered: the input "
                                       "cannot send (closed, a UDP listener or its peer not reading)")
                            .arg(query.requestNo)
                            .arg(input));
        }
    });
    return runtime;
}

std::unique_ptr<MainPanelButtons> MakeMainPanelButtons(MainProgram& program)
{
    MainProgram* p = &program;
    MainPanelButtons::Bindings b;
    b.rangeInMetres = [p] { return p->following().readouts().rangeInMetres; };
    b.setRangeInMetres = [p](bool metres) { p->following().readouts().rangeInMetres = metres; };
    b.vrmRange = [p](int n) {
        return double(n == 2 ? p->keyboardCommands().Vrm2Range : p->keyboardCommands().Vrm1Range);
    };
    b.setVrmMetres = [p](int n, bool metres) { p->keyboardHost().setVrmMetres(n, metres); };
    b.auxText = [p](int n) { return p->language().globalText("AuxText", std::to_string(n)); };
    b.setAlertButtonDown = [p](bool down) { p->alarmBox().setAlertButtonDown(down); };
    b.setAlarmListVisible = [p](bool on) { p->alarmBox().setAlarmListVisible(on); };
    b.toggleEtaAtPresentSpeed = [p] { p->settingsHandlers().pnETAClick(); };
    b.etaAtPresentSpeed = [p] { return p->settings().wp_eta_curr != 0; };
    b.monitor = [p] { return &p->routes().monitor(); };
    b.route1Count = [p] { return int(p->routes().route1().Count); };
    b.chartRedraw = [p] { p->requests().ChartRedrawReq = true; };
    b.overlayRedraw = [p] { emit p->overlayChanged(); };
    auto buttons = std::make_unique<MainPanelButtons>(std::move(b));
    // The VRM knob's texts follow the unit buttons' choice.
    QObject::connect(
        &program.keyboardHost(), &KeyboardHostModel::vrmText, buttons.get(),
        [rt = buttons.get()](int n, const QString& text, const QString& unit) { rt->vrmShown(n, text, unit); });
    return buttons;
}

}  // namespace bridge
