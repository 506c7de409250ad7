// Received routes and the proprietary inputs: a route sent by another
// navigation device as WPL and RTE sentences (built into the monitored route
// once the sentences have stopped), the autopilot's status, course-to-steer,
// rate-of-turn and rudder sentences, and the seismic streamer system's
// geometry points, positions, targets, lines, bearing line and target
// requests.  The handlers run on the main thread inside the parser; their
// state lives in one `ProprietaryInputs` per sensor context.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "routes/route_record.h"
#include "sensors/nmea_context.h"

namespace sensors {

// The autopilot values shared by the input side, the autopilot panel and the
// main window.
struct AutopilotState {
    char SteeringModeChar = '-';  // mode letter; 'V' when not ready
    float PilotCourseIn = 0;      // course the autopilot reports
    float PilotCourse = -1;       // set course to send; -1 none
    float PilotValue2 = -1;       // set rate of turn; -1 none
    float PilotRotIn = 0;         // rate of turn the autopilot reports
};

// The autopilot panel as the input side sees it (the panel's model).
class IAutopilotPanel {
public:
    virtual ~IAutopilotPanel() = default;
    virtual bool panelVisible() const = 0;
    virtual void setPanelVisible(bool on) = 0;
    // The user touched the set course since the last send.
    virtual bool courseChanged() const = 0;
    virtual void showSetCourse(float course) = 0;
    // The rate-of-turn slider is being moved.
    virtual bool rotChanging() const = 0;
    virtual int sendCountdown() const = 0;
    // Moves the slider to a received rate of turn without sending it.
    virtual void showReceivedRot(int rot) = 0;
};

// The main window's autopilot mode panel and buttons, as the status
// sentence leaves them.
struct AutopilotModeView {
    std::string text;  // "Not ready", "Heading ctrl", ...
    bool trackColour = false;
    bool headingButtonEnabled = true;
    bool trackButtonEnabled = true;
    friend bool operator==(const AutopilotModeView&, const AutopilotModeView&) = default;
};

// What the proprietary inputs need of the main window.
class IProprietaryHost {
public:
    virtual ~IProprietaryHost() = default;
    // The heading-control button's action (the autopilot back to heading).
    virtual void AutopilotHeadingControl() = 0;
    // The mode panel and buttons changed (`ProprietaryInputs::apMode`).
    virtual void AutopilotModeChanged() = 0;
    // The drawing tools: `RouteMode` and one point of a new object of a kind;
    // false when the object could not be started.
    virtual void SetRouteMode(int mode) = 0;
    virtual bool StartObject(const core::GeoPoint& point, int kind, bool first) = 0;
    virtual void DrawShipAndTargets() = 0;
    // The received route was built (the waypoint panel is to be refreshed).
    virtual void ReceivedRouteBuilt() = 0;
};

class NullProprietaryHost final : public IProprietaryHost {
public:
    void AutopilotHeadingControl() override {}
    void AutopilotModeChanged() override {}
    void SetRouteMode(int) override {}
    bool StartObject(const core::GeoPoint&, int, bool) override { return false; }
    void DrawShipAndTargets() override {}
    void ReceivedRouteBuilt() override {}
};

inline constexpr int kParserPoints = 100;
inline constexpr int kStreamerGeometrySets = 11;  // sets of 9 points that fit the 100 entries
inline constexpr int kStreamerPositionSets = 20;  // sets of 5 positions
inline constexpr int kRteBuildSeconds = 5;
inline constexpr int kMaxReceivedWaypoint = 499;

class ProprietaryInputs {
public:
    ProprietaryInputs(NmeaContext& nmea, routes::RouteSet& routes, IProprietaryHost& host);
    ~ProprietaryInputs();
    ProprietaryInputs(const ProprietaryInputs&) = delete;
    ProprietaryInputs& operator=(const ProprietaryInputs&) = delete;

    // Stores the position of the WPL just read as waypoint n of the
    // monitored route.
    void StoreReceivedWaypoint(int n);
    // Builds the monitored route from the waypoint numbers of the received
    // RTE sentences.
    void BuildRouteFromRte();
    // The 1 s tick's part: counts the build countdown down and builds at 0;
    // with a route active or in edit the countdown is dropped.
    void RouteCountdownTick();

    NmeaContext& nmea;
    routes::RouteSet& routes;
    IProprietaryHost& host;
    IAutopilotPanel* panel = nullptr;  // null: no panel (counts as hidden)

    // Waypoint numbers of the received route, in order, and the sentence
    // number expected next of a route sent in several sentences.
    std::vector<std::int32_t> RteWp;
    std::int32_t RteNextSentence = 1;
    std::int32_t RteBuildCountdown = 0;
    bool WpPanelDirty = false;

    AutopilotState pilot;
    AutopilotModeView apMode;

    // Streamer system: geometry points (A range NM, B bearing) or positions
    // (A longitude, B latitude), the reference position and heading.
    std::array<double, kParserPoints> ParserPosA{};
    std::array<double, kParserPoints> ParserPosB{};
    core::GeoPoint ParserPosPair;
    double StreamerRefAngle = 0;

    std::int8_t BearingLineFlag = -1;  // above 0: shown
    float BearingLineRel = 0;          // degrees relative to the heading
    std::int32_t PolopRequestNo = 0;
    float PolopBearing = 0;  // degrees true
    std::int32_t PolopReplyPort = -1;

    // Sentences dropped for unusable fields, for the sensor status.
    std::uint32_t dropped = 0;
};

// Installs the WPL, RTE and proprietary handlers of `nmea` working on
// `inputs`, which must outlive the installation.
void InstallProprietaryHandlers(NmeaContext& nmea, ProprietaryInputs& inputs);
// The inputs installed for `nmea`; null when none.
ProprietaryInputs* ProprietaryOf(const NmeaContext& nmea);

}  // namespace sensors
