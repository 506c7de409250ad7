// The track-control autopilot as the main program drives it: the autopilot's
// status, course-to-steer, rate-of-turn and rudder sentences on its port, the
// mode panel `pnApMode` with the "Track" and "Heading" buttons, the checks
// before track control is engaged, the hold-offs after a mode command, the
// one-second resend of the set course while the autopilot panel shows, and
// what happens when the autopilot falls silent.  No widgets: the window binds
// the mode panel, the buttons and the autopilot panel to this model.
#pragma once

#include "sensors/nmea_context.h"
#include "sensors/output_sentences.h"
#include "sensors/received_routes.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace core {
struct SetupRec;
}

namespace routes {
class RouteSet;
}

namespace bridge {

class MainProgram;
class RouteMonitor;

// The language texts ("AuxText" n) of the track-control refusals.
enum TrackControlText : int {
    TextNoArcWaypoints = 16,
    TextSpeedTooLow = 23,
    TextCourseDeviation = 24,
    TextCrossTrack = 25,
    TextSensorsMissing = 26,
};

// What the track-control checks look at when "Track" is pressed.
struct TrackControlCheck {
    // Freshness counters of Position 1, Position 2, Heading 1, Heading 2 and
    // the speed log (`SensorTimeout`); 0 or below: no fresh data.
    std::array<int, 5> counters{};
    double sog = 0;              // knots
    double minSpeed = 0;         // knots
    double courseDeviation = 0;  // degrees (the waypoint panel's deviation)
    double maxDeviation = 0;     // degrees
    double crossTrackNm = 0;
    int pilotKind = 0;   // autopilot kind code of the settings
    double lane100 = 0;  // lane of the active leg, 0.01 NM
    // Waypoints (1-based numbers) of the current route without a turn arc.
    std::vector<int> noArcWaypoints;
};

// A refusal: the language text number and, for the waypoints without an
// arc, their numbers.
struct TrackControlRefusal {
    int text = 0;
    std::vector<int> waypoints;
    friend bool operator==(const TrackControlRefusal&, const TrackControlRefusal&) = default;
};

// The cross-track factor of an autopilot kind: 100, 66, 50, 33, 25, 20 for
// the codes 0..5, 100 for any other.
int pilotKindFactor(int kind);

// Every reason that refuses track control; empty when it may be engaged.
// Missing sensor data refuse alone (nothing else is checked).
std::vector<TrackControlRefusal> trackControlRefusals(const TrackControlCheck& check);

// The mode panel `pnApMode` and its two buttons.
struct AutopilotModePanel {
    QString text = QStringLiteral("Offline");
    bool trackColour = false;  // track control: drawn in the track colour
    bool offline = true;       // button-face colour, window-text font
    bool trackEnabled = false;
    bool headingEnabled = false;
    friend bool operator==(const AutopilotModePanel&, const AutopilotModePanel&) = default;
};

class AutopilotRuntime final : public QObject, private sensors::IProprietaryHost {
    Q_OBJECT
public:
    struct Bindings {
        sensors::NmeaContext* nmea = nullptr;
        core::SetupRec* settings = nullptr;
        routes::RouteSet* routes = nullptr;
        const RouteMonitor* monitor = nullptr;
        // `SendAutopilotSentence`(kind, mode letter, value).
        std::function<void(int kind, char mode, float value)> send;
        // A warning box titled "Track Control" with the text of "AuxText" n
        // (the text is passed for the waypoint list of text 16).
        std::function<void(int text, const QString& body)> warn;
        // "AuxText" n of the selected language; empty: the built-in text.
        std::function<QString(int)> auxText;
        // An alarm (the autopilot lost in track control; low speed).
        sensors::IAlarmSink* alarms = nullptr;
        // The received routes and the streamer sentences: the own ship and
        // targets drawn again (bearing line), a received route built, and
        // the drawing tools of a streamer line.
        std::function<void()> redrawOverlay;
        std::function<void()> receivedRouteBuilt;
        std::function<void(int)> setRouteMode;
        std::function<bool(const core::GeoPoint&, int, bool)> startObject;
    };

    explicit AutopilotRuntime(Bindings bindings, QObject* parent = nullptr);
    ~AutopilotRuntime() override;

    // The autopilot's sentences ("$PANZS", "$IICTS", "$PADRT", "$PANZR"),
    // the received routes (WPL, RTE) and the streamer system's sentences
    // ("$DNCN", "$PRTNS", "$POBLN", "$POLOP") go to this runtime's inputs.
    void installSentenceHandlers();
    // Their state: the received route's countdown, the streamer points, the
    // bearing line and the last target request.
    sensors::ProprietaryInputs& proprietary() { return *inputs_; }

    // `btnApTrackClick`: track control after the checks; false (with the
    // refusal boxes shown) when a check failed and nothing was sent.
    bool btnApTrackClick();
    // `btnApHdgClick`: heading control.
    void btnApHdgClick();

    // The one-second tick: the hold-offs count down, the set course is sent
    // again while the panel shows, the low-speed alarm in track control, and
    // the offline state when the autopilot's status counter has just expired.
    void oneSecond(bool autopilotStatusExpired);

    // The autopilot panel (its model) and its one-second resend; null: none.
    void setPanel(sensors::IAutopilotPanel* panel, std::function<void()> periodicResend);

    // The autopilot's values for the output pass.
    void fillOutput(sensors::OutputInputs& in) const;

    const AutopilotModePanel& modePanel() const { return mode_; }
    char steeringMode() const { return inputs_->pilot.SteeringModeChar; }
    sensors::AutopilotState& pilot() { return inputs_->pilot; }
    bool trackControl() const { return steeringMode() == 'T'; }
    // The route end in track control: the track button off and, without a
    // heading command pending, the autopilot back to heading control.
    void routeEnded();
    // The output pass asked for the track button again (a route is
    // monitored and the autopilot steers by heading).
    void enableTrackButton();
    // A route is being edited: no track control until the output pass asks
    // for the button again.
    void disableTrackButton();

    std::int32_t ApTrackCmdCountdown = 0;
    std::int32_t ApHeadingCmdCountdown = 0;

    // The check input as the program's state gives it now.
    TrackControlCheck currentCheck() const;
    // The body text of a refusal box.
    QString refusalText(const TrackControlRefusal& refusal) const;

signals:
    // The mode panel or its buttons changed.
    void modeChanged();

private:
    // sensors::IProprietaryHost
    void AutopilotHeadingControl() override { btnApHdgClick(); }
    void AutopilotModeChanged() override;
    void SetRouteMode(int mode) override;
    bool StartObject(const core::GeoPoint& point, int kind, bool first) override;
    void DrawShipAndTargets() override;
    void ReceivedRouteBuilt() override;

    void setMode(const AutopilotModePanel& mode);

    Bindings b_;
    std::unique_ptr<sensors::ProprietaryInputs> inputs_;
    sensors::IAutopilotPanel* panel_ = nullptr;
    std::function<void()> resend_;
    AutopilotModePanel mode_;
};

// The autopilot of the running program: its sentences installed, the
// one-second work on the program's tick.
std::unique_ptr<AutopilotRuntime> MakeAutopilotRuntime(MainProgram& program);

}  // namespace bridge
