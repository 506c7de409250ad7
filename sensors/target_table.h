// The target table: ARPA radar targets, AIS vessels and aids to navigation,
// streamer and simulated targets, and in its last slot the own ship's AIS
// record.  `UpdateTargetTable` is the one door through which received
// targets enter it; the radar and AIS sentence handlers stage a report in
// `TtmMsg` (and `AisMsg`) and call it.  Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/geodesy.h"
#include "sensors/nmea_context.h"

namespace records {
class IsamFile;
}

namespace sensors {

inline constexpr int kTargetSlots = 2000;  // slots 0..1999 hold targets
inline constexpr int kOwnAisSlot = 2000;   // the own ship's AIS record
inline constexpr int kTargetTableSize = 2001;
inline constexpr int kTrackPoints = 120;
inline constexpr std::int32_t kFreeSlot = -1;
inline constexpr std::int32_t kLargestNonMmsiId = 99999999;

// Target types of `TargetRecord::type` and kinds of `UpdateTargetTable`.
enum TargetKind : int {
    KindRadar = 0,
    KindSimulated = 3,
    KindAisPosition = 4,
    KindAisStatic = 5,
    KindOwnAis = 6,
    KindAidToNavigation = 7,
    KindStreamer = 8,
};

#pragma pack(push, 1)
// The static part of an AIS report: 78 bytes that are also bytes 2..79 of
// the AIS database record, so the offsets are fixed.  Packed: copy fields
// to locals before binding references to them.
struct AisStatic {
    std::int32_t mmsi;         // 0
    std::int32_t imo;          // 4; class B static data: the part (1 = A, 2 = B)
    char callSign[8];          // 8
    char name[21];             // 16
    char destination[21];      // 37
    std::uint8_t shipType;     // 58
    std::uint8_t etaMonth;     // 59
    std::uint8_t etaDay;       // 60
    std::uint8_t etaHour;      // 61
    std::uint8_t etaMinute;    // 62
    std::uint8_t spare63;      // 63
    std::uint16_t toBow;       // 64
    std::uint16_t toStern;     // 66
    std::uint8_t toPort;       // 68
    std::uint8_t toStarboard;  // 69
    std::uint8_t draught;      // 70, 0.1 m (255 = not available)
    std::uint8_t fixDevice;    // 71; a stored record holds 'c' here
    std::uint8_t stored[4];    // 72..75: a stored record's UNIX time of storing
    std::uint8_t dte;          // 76
    std::uint8_t spare77;      // 77
};
#pragma pack(pop)
static_assert(sizeof(AisStatic) == 78);
static_assert(offsetof(AisStatic, destination) == 37 && offsetof(AisStatic, toBow) == 64 &&
              offsetof(AisStatic, draught) == 70 && offsetof(AisStatic, dte) == 76);

// The dynamic part of an AIS report (also a target's AIS dynamic block).
struct AisDynamic {
    std::int32_t mmsi = 0;
    std::uint8_t navStatus = 0;  // 9 for class B vessels and aids to navigation
    std::int32_t Lon = 0;        // 1/10000 minute
    std::int32_t Lat = 0;
    std::int32_t PosNrmX = 0;     // EngineUnits longitude
    std::int32_t PosNrmY = 0;     // EngineUnits latitude
    std::uint16_t Cog = 0;        // x10, 3600 = not available
    std::uint16_t Sog = 0;        // x10 knots, 1023 = not available
    std::uint16_t Hdg = 0;        // degrees, 511 = not available
    std::uint8_t rateOfTurn = 0;  // as sent, 128 = not available
    std::uint8_t utcSecond = 0;
    std::uint8_t accuracy = 0;
    char channel = 0;  // radio channel letter
};

// `AisMsg`: the decoder's output record.
struct AisMessage {
    AisDynamic dyn;
    AisStatic Static;
};

// `TtmMsg`: the staging record of one radar, streamer or AIS report.
struct TtmMessage {
    std::int32_t Id = 0;
    float Dist = 0;
    float Brg = 0;
    float Speed = 0;
    float Course = 0;
    float Cpa = 0;
    float Tcpa = 0;
    char BrgRef = 0;
    char CrsRef = 0;
    char Status = 0;
    char Name[33] = {};
};

// One slot of the target table.  Positions are geographic only: the chart
// window's overlay projects them through its view when it paints.
struct TargetRecord {
    std::int16_t trackCourse[kTrackPoints];     // x10
    std::int16_t trackSpeed[kTrackPoints];      // x10 knots
    std::int32_t trackTime[kTrackPoints];       // UNIX time
    core::GeoPoint trackPos[kTrackPoints + 1];  // index 0 is the oldest
    core::GeoPoint simStart;
    std::int32_t simStartTime;   // UNIX seconds at which a simulated target was entered
    core::GeoPoint reportedPos;  // base of the dead reckoning
    core::GeoPoint pos;          // current position
    std::int16_t trackCount;
    std::int8_t trackMinute;
    std::int32_t id;  // -1: free slot
    std::uint8_t trackMark;
    std::int32_t age;  // seconds since the last report
    std::uint8_t trackRecording;
    std::uint8_t dbPending;  // static data still to be stored in the AIS database
    float distance;          // NM from the own ship
    float bearing;           // degrees true
    float speed;             // knots
    float course;            // degrees true
    float tcpa;              // minutes
    float cpa;               // NM
    char status;             // 'T' tracked, 'L' lost, 'X' to be removed
    std::uint8_t type;       // TargetKind
    std::uint8_t danger;
    std::uint8_t safeCycles;
    char info[34];  // name shown beside the target
    AisDynamic ais;
    AisStatic aisStatic;
};

// What the target handlers need of the main window and its target dialog
// (main thread only).
class ITargetWindowHooks {
public:
    virtual ~ITargetWindowHooks() = default;
    // The target dialog (`TArpaDlg`): visible, selected slot, refresh, show.
    virtual bool TargetDialogVisible() const = 0;
    virtual int SelectedTarget() const = 0;
    virtual void SetSelectedTarget(int slot) = 0;
    virtual void UpdateTargetDialog() = 0;  // TArpaDlg::Update
    virtual void ShowTargetDialog() = 0;    // TArpaDlg::ShowTarget
    // Message panel of the dialog: a received safety text (header line and
    // text), shown with the safety choice checked.
    virtual void ShowSafetyMessage(const char* header, const char* text) = 0;
    // Message panel in alarm form: "ALARM -- ..." header, the alarm text,
    // confirm button enabled, new / send disabled.
    virtual void ShowTransponderAlarm(const char* header, const char* text) = 0;
    // Topmost task-modal warning box.
    virtual void WarningBox(const char* text, const char* caption) = 0;
    virtual void Beep(int hz, int ms) = 0;
    // Index of the chart-orientation selector `DispMode`.
    virtual int DispModeIndex() const = 0;
    // `ChartRotateMode`; `ChartRotateChanged` and `MainViewDrawn` requests.
    virtual bool ChartRotateMode() const = 0;
    virtual void SetChartRotateChanged() = 0;
    virtual void SetMainViewDrawn() = 0;
};

// Hooks that do nothing: tools and benchmarks.
class NullTargetWindowHooks : public ITargetWindowHooks {
public:
    bool TargetDialogVisible() const override { return false; }
    int SelectedTarget() const override { return -1; }
    void SetSelectedTarget(int) override {}
    void UpdateTargetDialog() override {}
    void ShowTargetDialog() override {}
    void ShowSafetyMessage(const char*, const char*) override {}
    void ShowTransponderAlarm(const char*, const char*) override {}
    void WarningBox(const char*, const char*) override {}
    void Beep(int, int) override {}
    int DispModeIndex() const override { return 0; }
    bool ChartRotateMode() const override { return false; }
    void SetChartRotateChanged() override {}
    void SetMainViewDrawn() override {}
};

// Hooks with settable main-window state that keep every call, for tests.
class RecordingTargetWindowHooks : public ITargetWindowHooks {
public:
    bool TargetDialogVisible() const override { return dialogVisible; }
    int SelectedTarget() const override { return selected; }
    void SetSelectedTarget(int slot) override { selected = slot; }
    void UpdateTargetDialog() override { ++dialogUpdates; }
    void ShowTargetDialog() override { ++dialogShown; }
    void ShowSafetyMessage(const char* header, const char* text) override
    {
        lastHeader = header;
        lastText = text;
        ++safetyMessages;
    }
    void ShowTransponderAlarm(const char* header, const char* text) override
    {
        lastHeader = header;
        lastText = text;
        ++alarmsShown;
    }
    void WarningBox(const char* text, const char* caption) override
    {
        lastText = text;
        lastCaption = caption;
        ++warnings;
    }
    void Beep(int, int) override { ++beeps; }
    int DispModeIndex() const override { return dispMode; }
    bool ChartRotateMode() const override { return rotateMode; }
    void SetChartRotateChanged() override { ++rotateChanged; }
    void SetMainViewDrawn() override { ++mainViewDrawn; }

    bool dialogVisible = false;
    int selected = -1;
    int dispMode = 0;
    bool rotateMode = false;
    int dialogUpdates = 0, dialogShown = 0, safetyMessages = 0, alarmsShown = 0, warnings = 0, beeps = 0;
    int rotateChanged = 0, mainViewDrawn = 0;
    std::string lastHeader, lastText, lastCaption;
};

// Finds slots by id or MMSI without walking the table.  Keys are the ids
// and AIS MMSIs this table gave its slots; an entry is always checked
// against the slot, and a stale one sends the search back to the walk.
class TargetIndex {
public:
    TargetIndex() { clear(); }
    void clear();
    int find(std::int32_t key) const;
    void put(std::int32_t key, int slot);
    void erase(std::int32_t key);

private:
    static constexpr int kSize = 8192;  // power of two, > 4 x 2000 keys
    static constexpr std::int16_t kEmpty = -1;
    static constexpr std::int16_t kGone = -2;
    static std::uint32_t hash(std::int32_t key)
    {
        return (std::uint32_t(key) * 2654435761u) >> 19;  // 13 bits
    }
    void rebuildWithoutTombstones();
    struct Entry {
        std::int32_t key;
        std::int16_t slot;
    };
    std::array<Entry, kSize> entries_;
    int used_ = 0;  // entries that are not empty (live or gone)
};

// Partial multi-sentence AIS messages, kept per input channel, sentence
// (VDM or VDO), sequence id and radio channel.
struct AisFragmentSet {
    bool active = false;
    std::uint8_t channel = 0;   // input channel
    std::uint8_t sentence = 0;  // SidVDM or SidVDO
    std::int32_t sequence = 0;
    char radio = 0;
    std::uint8_t count = 0;
    std::uint8_t next = 0;  // fragment number expected next
    std::uint32_t age = 0;  // order of start, for reuse of the oldest
    std::uint16_t length = 0;
    char payload[200];
};

// `AisMetHydro`: a meteorological and hydrological report (48 bytes, also
// stored byte for byte in the info file, so the offsets are fixed).
#pragma pack(push, 1)
struct AisMetHydroReport {
    std::uint8_t day, hour, minute, spare3;
    std::uint16_t windDirection, gustDirection, airTemperature, dewPoint, airPressure, waterLevel;
    std::uint16_t current2Direction, surfaceCurrentDirection, current3Direction, waveDirection;
    std::uint16_t swellDirection, waterTemperature, salinity;
    std::uint8_t windSpeed, windGust, humidity, pressureTendency, visibility, waterLevelTrend;
    std::uint8_t surfaceCurrentSpeed, current2Speed, current2Depth, current3Speed, current3Depth;
    std::uint8_t waveHeight, wavePeriod, swellHeight, swellPeriod, seaState, precipitation, ice;
};
#pragma pack(pop)
static_assert(sizeof(AisMetHydroReport) == 48);
static_assert(offsetof(AisMetHydroReport, windSpeed) == 30 && offsetof(AisMetHydroReport, ice) == 47);

// The target table with its staging records, the radar cursor state and the
// AIS decoder's state.  Handlers of one NmeaContext reach it through
// `TargetsOf`.
class TargetContext {
public:
    TargetContext(NmeaContext& nmea, ITargetWindowHooks& window);
    ~TargetContext();
    TargetContext(const TargetContext&) = delete;
    TargetContext& operator=(const TargetContext&) = delete;

    TargetRecord& slot(int i) { return (*table_)[std::size_t(i)]; }
    const TargetRecord& slot(int i) const { return (*table_)[std::size_t(i)]; }
    TargetRecord* table() { return table_->data(); }

    // Sets every slot free (id -1).
    void ClearTargetTable();
    // Rebuilds the slot index after slots were given ids outside
    // `UpdateTargetTable`.
    void ReindexTargets();

    // The own position as the handlers use it.
    bool OwnPosKnown() const { return nmea.own.OwnLat != 0.0 || nmea.own.OwnLon != 0.0; }
    core::GeoPoint OwnPosNrm() const { return core::geoPointFromDegrees(nmea.own.OwnLat, nmea.own.OwnLon); }
    // `NowUtc`: UNIX seconds of the PC clock.
    std::int32_t NowUtc() const;

    // The slot a report of `kind` for `id` goes to (first match: for AIS
    // kinds by AIS MMSI or id, for radar targets by id); -1 when none.
    int FindSlot(int kind, std::int32_t id);

    // RangeBearing from the own position, remembering the last answer.
    void RangeBearingFromOwn(const core::GeoPoint& target, double& range, double& bearing);

    NmeaContext& nmea;
    ITargetWindowHooks& window;
    // The AIS database's file (data file 10) and the info file of the
    // record database; null: no database (lookups find nothing).
    records::IsamFile* aisInfo = nullptr;
    records::IsamFile* infoFile = nullptr;

    TtmMessage TtmMsg;
    AisMessage AisMsg{};

    // Position of the streamer target being reported (degrees), staged by
    // the streamer handler with TtmMsg.
    double StreamerLon = 0;
    double StreamerLat = 0;

    // Radar antenna place, kept by the main window at each own-ship pass.
    core::GeoPoint TargetOriginNrm;
    // Where a radar target's bearing and range are measured from: the own
    // position when the radar is set to report from the conning position,
    // else the radar antenna (the own position until a pass has placed it).
    core::GeoPoint RadarOriginNrm() const;

    // Radar cursor and display state (RSD).
    std::int32_t RsdRange = 0;
    float RsdValue3 = 0;
    float RsdCursorRange = 0;
    bool RsdCursorSeen = false;
    std::int8_t RsdState = 0;
    float RadarRangeScale = 0;
    char OrientationCode = 0;
    float OrientationAngle = 0;

    // AIS decoder state.
    static constexpr int kFragmentSets = 8;
    std::array<AisFragmentSet, kFragmentSets> fragments{};
    std::uint32_t fragmentClock = 0;
    bool ParserFlagP = false;
    std::int32_t AisPortIndex = -1;
    std::int32_t PendingAisAlarm = -1;
    AisMetHydroReport AisMetHydro{};

    // Counts of what the AIS decoder dropped, for the sensor status.
    std::uint32_t droppedFragments = 0;
    std::uint32_t droppedPayloads = 0;
    // Reads and stores of the AIS database and the info file that failed.
    FailureCount failedStores;

private:
    friend int UpdateTargetTable(TargetContext&, int);
    int walkForSlot(int kind, std::int32_t id) const;

    std::unique_ptr<std::array<TargetRecord, kTargetTableSize>> table_;
    TargetIndex index_;
    core::GeoPoint rbTarget_{}, rbOrigin_{};
    double rbRange_ = 0, rbBearing_ = 0;
    bool rbValid_ = false;
};

// Enters the report staged in TtmMsg (and AisMsg for the AIS kinds).
// Returns ParseTargetsChanged when a target's position or state changed.
int UpdateTargetTable(TargetContext& t, int kind);

// Installs the TTM, RSD, VDM, VDO, ALR and ABK handlers of `nmea` working
// on `targets`.  The target context must outlive the installation.
void InstallTargetHandlers(NmeaContext& nmea, TargetContext& targets);
// The target context installed for `nmea`; null when none.
TargetContext* TargetsOf(const NmeaContext& nmea);

// Copies at most n characters and the end mark.
void CopyText(char* dst, std::size_t capacity, const char* src);

}  // namespace sensors
