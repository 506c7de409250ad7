// The alarm model: the list of alarms and warnings that stand, their
// acknowledgement, what the alarm box shows, and the translation of the
// chart look-ahead results into antigrounding, possible-danger and caution
// alarms.  Main thread only; every change calls the change callback.
#pragma once

#include "alarms/alarm_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace alarms {

// One danger found by the look-ahead or the route check, as far as the alarm
// model reads it.  ClassCode -27000 marks an area the engine could not check;
// Reason then says why ("area too large", "no chart", "time-out, check
// incomplete"), when known.
struct TDangerObject {
    ObjectKey ObjectId{};
    std::string DatabaseName;
    std::int32_t ClassCode = -1;
    std::uint8_t IsDanger = 0;
    std::uint8_t IsArea = 0;
    std::uint8_t Ended = 0;
    std::uint8_t NotStarted = 0;
    std::string DepthText;
    double FoundTime = 0.0;
    std::int32_t LegId = -1;
    std::uint8_t LegFlag = 0;
    std::string Reason;  // why a check was impossible
};

inline constexpr std::int32_t kCheckImpossibleClass = -27000;

// While the look-ahead reports areas it could not check, one caution with
// this key and text stands (sounding), so the operator knows the
// look-ahead is not checking; it goes when every area is checked again.
inline constexpr ObjectKey kNotCheckingKey = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline constexpr const char* kNotCheckingText = "Look-ahead not checking: chart check impossible";

// The owner-callback shape shared by chart views, the alarm and radar managers.
using MapViewOwnerCallback = std::function<std::int32_t(std::int32_t code, std::int32_t a, std::int32_t b,
                                                        std::int32_t c, const std::string& text)>;

struct BoxState {
    bool alarmShown = false;
    bool sounding = false;
    bool quiet = true;
    bool danger = false;
    std::string text;
    std::int32_t fontSize = 0;
    std::optional<TAlarm> copy;
};

class AlarmManager {
public:
    // Normal bound of the list.  Unacknowledged alarms are never dropped to
    // keep it; in that case the list grows up to kHardLimit.
    static constexpr std::size_t kMaxEntries = 100;
    static constexpr std::size_t kHardLimit = 10000;

    // now: the current local date-time in days (TDateTime).
    // className: S-57 class code -> English class name ("Unknown object" when unknown).
    AlarmManager(std::function<double()> now, std::function<std::string(std::int32_t)> className);

    void setChangeCallback(MapViewOwnerCallback cb) { changeCallback_ = std::move(cb); }

    void Reset();
    void RaiseAlarm(std::int32_t source, AlarmCode code, const std::string& text, const RaiseOptions& options = {});
    void ClearAlarm(std::int32_t source, AlarmCode code, const std::optional<ObjectKey>& id = std::nullopt);
    void Acknowledge(std::int32_t source, AlarmCode code, const std::optional<ObjectKey>& id = std::nullopt);
    void AcknowledgeNext();
    void AcknowledgeUntil(std::optional<double> time = std::nullopt);
    // False when nothing is to be shown; box.text and box.fontSize then keep their values.
    bool GetBoxState(BoxState& box) const;
    // Newest first; also stamps the last list-copy time.
    void CopyAlarms(std::vector<TAlarm>& destination, double* time = nullptr);
    void Count(std::int32_t& alarms, std::int32_t& warnings, std::int32_t* unacknowledged = nullptr) const;
    bool IsUnacknowledged(AlarmCode code) const;
    void CheckDangers(const std::vector<TDangerObject>* dangerList, const std::vector<TDangerObject>* cautionList,
                      bool includeNonEnc);
    void SetReplay(bool on);
    void SetCautionSound(bool on) { cautionSound_ = on; }
    void SetRestrictedAreaSound(bool on) { restrictedAreaSound_ = on; }
    void SetPossibleDangerSound(bool on) { possibleDangerSound_ = on; }

    double now() const { return now_(); }
    bool replay() const { return replay_; }
    const std::vector<TAlarm>& entries() const { return list_; }
    double lastCopyTime() const { return lastCopyTime_; }

private:
    std::vector<TAlarm>::iterator findMatch(std::int32_t source, AlarmCode code, const std::optional<ObjectKey>& id);
    void acknowledgeEntry(std::vector<TAlarm>::iterator it);
    void makeRoom();
    void notify();

    std::function<double()> now_;
    std::function<std::string(std::int32_t)> className_;
    MapViewOwnerCallback changeCallback_;
    std::vector<TAlarm> list_;
    double lastCopyTime_ = 0.0;
    bool replay_ = false;
    bool cautionSound_ = false;
    bool restrictedAreaSound_ = false;
    bool possibleDangerSound_ = false;
    bool antigroundingSound_ = true;
};

}  // namespace alarms
