// The output sentence set: one pass of `ComposeAndSendOutput` per wake-up of
// the output thread composes the navigation sentences from the own ship, the
// monitored route and the target table and sends them to the serial ports by
// their output masks, to the autopilot and AIS transponder ports, to the
// conning-link clients and by UDP broadcast.
//
// Threads: the main thread publishes a copy of everything a pass reads
// (`OutputInputs`) before it wakes the output thread, so the pass never reads
// a field while the main thread writes it.  The route output counters are
// shared by both threads and atomic.  Conning and broadcast texts are handed
// to `IOutputNetwork` while `ComOutLock` is held.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "routes/route_record.h"
#include "sensors/nmea_context.h"

namespace sensors {

class ComPortTable;

// Bits of `OutputMask` ("port_xmit_%d").
enum OutputMaskBit : std::int32_t {
    MaskApb = 1,
    MaskRmb = 2,
    MaskRmc = 4,
    MaskRoute = 8,
};

// One target as the answer to a target query sees it.
struct TargetAnswerRow {
    int slot = 0;
    std::int32_t id = -1;  // -1 free
    float bearing = 0;     // degrees true
    std::int32_t mmsi = 0;
    std::string callSign;
    std::string name;
    std::string destination;
    float distance = 0;  // NM
};

// A target query waiting for its answer ("$POAIS").
struct TargetQuery {
    int replyPort = -1;  // input channel: serial port index 0..11, network input 1..4 as 12..15
    float bearing = 0;
    int requestNo = 0;
    std::vector<TargetAnswerRow> targets;
};

// Which conning values are valid.  One that is not (lost with its sensor,
// or derived across a jump of the heading) goes out in "$PQVRC" as a null
// field, as NMEA 0183 sends a value that is not available, and its
// direction bits in the conning flags are cleared; the other fields keep
// their places.
struct ConningValidity {
    bool waterSpeed = true;
    bool depth = true;
    bool trueWind = true;  // direction and speed
    bool rateOfTurn = true;
    bool speedAlong = true;        // the ahead and astern bits
    bool speedAcrossBow = true;    // the athwartships speed and the bow's bits
    bool speedAcrossStern = true;  // the stern's bits
};

// Everything one pass reads, copied by the main thread.
struct OutputInputs {
    bool replayRunning = false;
    bool startupDone = false;
    bool conningLinkOn = false;

    // Own ship.
    OwnShip own;
    std::int32_t colorScheme = 0;  // 0 day, 1 dusk, 2 night
    std::int32_t conningFlags = 0;
    std::int32_t draught = 0;  // of the settings
    ConningValidity conningValid;

    // Last position fix.
    UtcTimeParts fixUtcTime;
    std::string fixPosText;  // "%02d%06.3f,%1s,%03d%06.3f,%1s"
    std::int32_t fixQuality = 0;
    std::int32_t posSatellites = 0;
    // The clock's UTC now (UNIX seconds); the RMC date is the UTC date of the
    // fix time nearest to it.
    std::int64_t nowUtc = 0;

    // Autopilot.
    float pilotCourseIn = 0;
    float pilotRotIn = 0;
    char steeringModeChar = '-';
    float pilotCourse = 0;
    bool autopilotPanelShown = false;
    std::int32_t conningSendCount = 0;

    // Route monitoring.
    routes::R_typ route1;
    routes::R_typ curRoute;
    std::int32_t activeWp = 0;
    bool inTurn = false;  // `RouteMonitorFlag`
    std::int32_t routeStartCountdown = 0;
    bool wpPanelDirty = false;
    bool wpPanelShown = false;
    float bearingToWp = 0;
    float distToWp = 0;
    float crossTrack = 0;  // NM, negative = left of track
    bool arrivalCircle = false;
    bool perpendicularPassed = false;
    float nextLegCourse = -1;   // -1 after the last waypoint
    double timeToGoHours = -1;  // -1 when not moving
    float laneNm = 0;
    float courseDeviation = 0;
    float distToEnd = 0;

    // Alarm box.
    std::int32_t alarmOutState = 0;
    std::int32_t alarmBoxFontSize = 0;
    std::string alarmBoxText;

    // Ports: output masks of COM1..COM12 and the autopilot port (1..12, 0 none).
    std::array<std::int32_t, 12> outputMask{};
    std::int32_t autopilotPort = 0;
};

// Where conning and broadcast texts go.  Both are called with `ComOutLock`
// held, on the output thread (or the main thread for the heading relay).
class IOutputNetwork {
public:
    virtual ~IOutputNetwork() = default;
    virtual void SendToConningClients(const std::string& text) = 0;
    virtual void Broadcast(const std::string& text) = 0;
};

// Day, month (1..12) and two-digit year.
struct OutputDate {
    int day = 0, month = 0, year = 0;
};
// The UTC date that belongs to a fix time: the date of now, or of the day
// before or after when the fix time lies across midnight from now.
OutputDate UtcDateOfFix(std::int64_t nowUtc, const UtcTimeParts& fix);

// "%02d%06.3f,%c" (latitude) or "%03d%06.3f,%c" (longitude) of degrees:
// whole degrees and minutes of the absolute value, minutes that round to
// 60.000 carried into the degrees.
std::string FormatNmeaCoordinate(double degrees, bool longitude);

class OutputComposer {
public:
    OutputComposer(ComPortTable& ports, IOutputNetwork* network);
    // The conning clients and the broadcast; set before the output thread
    // starts (or after it stopped).
    void setNetwork(IOutputNetwork* network) { network_ = network; }

    // Main thread: the inputs of the next pass.
    void Publish(OutputInputs inputs);
    // Main thread: a target query to answer at the next pass.
    void RequestTargetAnswer(TargetQuery query);

    // The output pass (output thread).
    void ComposeAndSendOutput();
    // Main thread: "$HEHDT" with the heading to the conning clients.
    void RelayHeadingToClients(float heading);

    // Seconds until the route batch is sent again; 0 = next pass, -1 = the
    // empty-route batch was sent.
    std::atomic<std::int32_t> RouteOutputState{0};
    // The 1 s tick: `RouteOutputState` one second down while above 0.
    void CountRouteOutputDown();
    std::atomic<std::int32_t> RouteRefreshCount{0};
    std::atomic<float> LastWpCourse{0};
    // The track-control button is to be enabled again (taken by the 100 ms tick).
    std::atomic<bool> TrackControlEnableRequest{false};
    // Conning and broadcast sends that failed.
    FailureCount failedSends;

private:
    // Writes the text to every open port whose mask has the bit.
    void toMaskedPorts(const OutputInputs& in, std::int32_t bit, const std::string& text);
    void toPort(int index, const std::string& text);
    void toBroadcast(const std::string& text);
    void conningStep(const OutputInputs& in, const std::string& rmc);
    void routeBlock(const OutputInputs& in, const char* status);

    ComPortTable& ports_;
    IOutputNetwork* network_;

    std::mutex inputLock_;
    OutputInputs published_;
    std::optional<TargetQuery> query_;
    // Ports whose write ran out of time in the current pass: skipped for the
    // rest of it, so one stalled line costs one bounded wait per pass.
    std::array<bool, 12> stalled_{};
};

// Copies what the sensor input keeps (own ship, last fix) and the port and
// ship settings into the inputs of the next pass.
void FillSensorInputs(const NmeaContext& ctx, OutputInputs& in);

// The text of the sentences, without the checksum suffix.
std::string FormatRmc(const OutputInputs& in, const char* status);
std::string FormatPqvrc(const OutputInputs& in);
std::string FormatPqvrw(const OutputInputs& in);
std::string FormatPqvrx(const OutputInputs& in);
// The slot that answers a query, or -1: the smallest bearing difference
// below 5 degrees, the lower slot on a tie.
int FindQueriedTarget(const TargetQuery& query);
// The answer to a query ("$POAIS" with its checksum and CR LF), or empty
// when no target lies on the asked bearing.
std::string TargetAnswerSentence(const TargetQuery& query);

}  // namespace sensors
