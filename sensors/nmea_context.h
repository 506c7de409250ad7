// The state of the sensor input: per-channel sentence assembly, the
// freshness counters, the own-ship block and the position and time state
// kept with it, and the table of sentence handlers.  One context serves the
// program; tests make fresh ones.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/geodesy.h"
#include "core/setup_rec.h"
#include "sensors/failure_count.h"
#include "sensors/hooks.h"
#include "sensors/nmea_fields.h"
#include "sensors/own_ship.h"
#include "sensors/sensor_settings.h"

namespace platform {
class IClock;
}

namespace sensors {

class ComPortTable;
class NmeaContext;

// `InputChannel`: 0..11 COM1..COM12, 12..15 network inputs 1..4,
// 16 and 17 the two radar senders.
inline constexpr int kInputChannels = 18;
inline constexpr int kFirstNetChannel = 12;
inline constexpr int kNetChannels = 6;
inline constexpr int kRadarChannel1 = 16;
inline constexpr int kRadarChannel2 = 17;
inline constexpr int kSensorCounters = 20;
inline constexpr int kMaxSentenceLength = 159;
inline constexpr std::size_t kChunkSize = 1036;
inline constexpr std::size_t kReadLimit = 1024;  // bytes per port and per network piece in one call

// Result bits of one parser call.
enum ParseResult : std::uint32_t {
    ParseFixApplied = 1,
    ParseTargetsChanged = 2,
    ParseNewHeading = 4,
};

// `SentenceId` values: the table entries, then the proprietary heads.
enum SentenceId : int {
    SidNone = 0,
    SidGGA = 1,
    SidGLL = 2,
    SidVTG = 3,
    SidRMC = 4,
    SidTTM = 5,
    SidHDT = 6,
    SidGNS = 7,
    SidDPT = 8,
    SidDBT = 9,
    SidMTW = 10,
    SidRSD = 11,
    SidOSD = 12,
    SidVHW = 13,
    SidZDA = 14,
    SidMWV = 15,
    SidROT = 16,
    SidWPL = 17,
    SidRTE = 18,
    SidVBW = 19,
    SidALR = 20,
    SidABK = 21,
    SidVDM = 22,
    SidVDO = 23,
    SidDTM = 24,
    SidRSA = 25,
    SidPOLOP = 92,
    SidPOBLN = 93,
    SidPRTNS = 94,
    SidDNCN = 95,
    SidPANZR = 96,
    SidIICTS = 97,
    SidPADRT = 98,
    SidPANZS = 99,
};
inline constexpr int kSentenceIds = 100;

// Indexes into `SensorTimeout`.
enum SensorCounter : int {
    CounterPosition1 = 0,
    CounterPosition2 = 1,
    CounterCogSog1 = 2,
    CounterCogSog2 = 3,
    CounterHeading1 = 4,
    CounterHeading2 = 5,
    CounterSpeedLog = 6,
    CounterArpa1 = 7,
    CounterArpa2 = 8,
    CounterRadarCursor1 = 9,
    CounterRadarCursor2 = 10,
    CounterAis = 11,
    CounterDepth = 12,
    CounterWind = 13,
    CounterRoute = 14,
    CounterUtcTime = 15,
    CounterAutopilot = 16,
    CounterStreamer = 17,
    CounterMonitor = 18,
    CounterStreamerPositions = 19,
};

// `SentenceAssembly`: one per input channel, kept between parser calls.
struct SentenceAssembly {
    char chunk[kChunkSize];  // bytes handed to the parser in one call
    char text[1024];         // the sentence being assembled, NUL-terminated
    std::int32_t length;
    bool inSentence;
    bool proprietaryHead;  // "$DNCN"
    std::uint8_t checksum;
    std::int32_t starPos;
    std::int32_t sentenceId;
    std::int32_t talkerId;
    char previousChar;
    char secondTalkerLetter;  // third character of the head ('E' in "$HEHDT")
    EmptyFields emptyFields;  // where text holds the '0' of an empty field
};

// One set of `ParsedPositionParts`.
struct ParsedPosition {
    std::int32_t lonDeg = 0;
    float lonMin = 0;
    std::int32_t latDeg = 0;
    float latMin = 0;
    char ew = 0;
    char ns = 0;
};

struct UtcTimeParts {
    std::int32_t hour = 0, minute = 0, second = 0;
};
struct DateParts {
    std::int32_t day = 0, month = 0, year = 0;
};

// A sentence handler: called at the end of a checked sentence with its
// channel; reads the normalised text of the channel's assembly and
// returns result bits.
using SentenceHandler = std::uint32_t (*)(NmeaContext&, int channel);

class NmeaContext {
public:
    NmeaContext(core::SetupRec& settings, IAlarmSink& alarms, IMainWindowHooks& window, platform::IClock& clock);
    NmeaContext(const NmeaContext&) = delete;
    NmeaContext& operator=(const NmeaContext&) = delete;

    // Installs (or, with nullptr, removes) the handler of a sentence number.
    void setHandler(int sentenceId, SentenceHandler handler);
    SentenceHandler handler(int sentenceId) const;

    // True when slot's port is channel + 1 (port 0 never matches, and the
    // radar senders' channels have no port number).
    bool slotPort(int slot, int channel) const
    {
        const unsigned p = settings.sensor_table.sensor_port[slot];
        return p != 0 && int(p) == channel + 1 && channel < kRadarChannel1;
    }
    // The slot's port matches and its choice code is `choice`.
    bool slotTakes(int slot, int channel, int choice) const
    {
        return slotPort(slot, channel) && settings.sensor_table.sensor_id[slot] == choice;
    }
    // The normalised text of the sentence just completed on channel.
    const char* text(int channel) const { return assembly[std::size_t(channel)].text; }
    // A reader of that text that tells an empty field from a "0".
    FieldReader fields(int channel) const
    {
        const SentenceAssembly& a = assembly[std::size_t(channel)];
        return FieldReader(a.text, &a.emptyFields);
    }

    core::SetupRec& settings;  // the sensor table and the port and ship settings
    IAlarmSink& alarms;
    IMainWindowHooks& window;
    platform::IClock& clock;
    ComPortTable* ports = nullptr;  // serial ports read by PollComPort

    OwnShip own;
    std::array<std::int32_t, kSensorCounters> SensorTimeout;
    std::array<SentenceAssembly, kInputChannels> assembly{};
    std::uint32_t ChunkLength = 0;
    std::array<std::string, kNetChannels> NetInputText;
    std::array<std::uint32_t, kNetChannels> TcpInputState{};

    // Position and time state of the own-ship block.
    std::array<ParsedPosition, 10> ParsedPositionParts{};
    std::array<core::GeoPoint, 10> ParsedPoints{};  // sets 1..9 in EngineUnits
    std::int32_t PosFmtLatDeg = 0;
    float PosFmtLatMin = 0;
    std::int32_t PosFmtLonDeg = 0;
    float PosFmtLonMin = 0;
    UtcTimeParts FixUtcTime;
    DateParts FixDate;
    bool DateSet = false;
    // The PC clock is set from fixes only when this setting is on; a set
    // the system refuses is told here with its reason.
    bool SetPcClock = false;
    std::function<void(const std::string& reason)> pcClockRefused;
    char FixPosText[48] = {};
    bool PosRepeated = false;
    double PrevFixLon = 0;
    double PrevFixLat = 0;
    bool DatumOk1 = true;
    bool DatumOk2 = true;
    bool Pos1InUse = false;
    // The last position sentence reported a fix with quality whose position
    // is still to be written (by the next fix with quality).
    bool FixQualityPending = false;

    // Wind input kept between sentences, and the transverse-speed flag.
    float WindAngleInput = 0;
    float WindSpeedInput = 0;
    // The last wind was relative: the true wind was computed from it with
    // the heading and the speed over ground.
    bool WindFromRelative = false;
    bool TransverseSpeedSeen = false;
    // Seconds a heading from the autopilot's port stays fresh (loaded with
    // each one, counted down by the one-second tick).
    std::int8_t AutopilotHdgValid = 0;

    // What the pollers report to the main window's ticks.
    bool NewSensorData = false;
    bool NewSensorData2 = false;
    bool PosFixSeen = false;

    // Sentences whose handler failed (the sentence is lost, parsing goes on).
    FailureCount failedSentences;

private:
    std::array<SentenceHandler, kSentenceIds> handlers_{};
};

// The assembly: parses the first ChunkLength bytes of the channel's chunk.
std::uint32_t ParseNmeaInput(NmeaContext& ctx, int channel);
// Copies bytes into the channel's chunk (at most its size) and parses them.
std::uint32_t ParseNmeaBytes(NmeaContext& ctx, int channel, const char* data, std::size_t n);
// Parses a whole stream in reads of at most kReadLimit bytes, as the
// serial poller hands them over.
std::uint32_t ParseNmeaStream(NmeaContext& ctx, int channel, std::string_view bytes);

// `TalkerId` of a three-character start ("$GP"), 99 when not in the table.
int TalkerIdOf(const char* head);
// `SentenceId` of a six-character key ("$GPGGA"), 0 when not in the table.
int SentenceIdOf(const char* head);

// What both pollers do with a parser result.
void ActOnParseResult(NmeaContext& ctx, std::uint32_t result);
// Reads and parses what waits on one serial port (index 0..11).
void PollComPort(NmeaContext& ctx, int port);
// Parses the next piece of NetInputText[n] as channel n + 12; true while
// unparsed text remains.
bool PollTcpInput(NmeaContext& ctx, int n);
// The input part of the 100 ms tick: open serial ports in order, then the
// six network channels with the shared budget of 5 repeat calls.
void PollInputs(NmeaContext& ctx);

// True unless 0 <= x <= 360 (NaN is invalid).
inline bool IsInvalidAngle(float x) { return !(x >= 0.0f && x <= 360.0f); }

}  // namespace sensors
