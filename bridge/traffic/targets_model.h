// The danger test of the targets and the choice of what the chart window
// draws of them, once per display pass: CPA and TCPA of every target with a
// position, the danger state and its CPA alarms, and the list of targets to
// draw (in slot order) with their style.  Positions stay geographic; the
// overlay projects them when it paints.
#pragma once

#include "core/geodesy.h"
#include "sensors/hooks.h"
#include "sensors/target_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

// Alarm codes of the targets.
enum TargetAlarmCode : int {
    AlarmLostDangerTarget = 258,  // "Lost danger Ais: " + name
    AlarmCpa = 259,               // "Danger CPA: " + name
    AlarmCpaSuppressed = 542,     // the same while the CPA alarm is suppressed
};

// Passes a target stays safe before its CPA alarms are cleared.
inline constexpr int kSafeCyclesToClear = 31;
// Radar target ids of the second radar start here.
inline constexpr std::int32_t kSecondRadarIds = 3000;

struct TargetPassSettings {
    double cpaLimitNm = 1.0;        // "CPA" limit
    double tcpaLimitMin = 12.0;     // "TCPA" limit
    double aisRangeNm = 9999.0;     // 9999: no limit
    bool suppressCpaAlarm = false;  // "Surpress CPA alarm"
    bool showArpa1 = true;          // Arpa1Btn down
    bool showArpa2 = true;          // Arpa2Btn down
    bool showAis = true;            // AisBtn down
    int displayCategory = 2;        // 0 Base, 1 Standard, 2 Full
};

struct OwnMotion {
    core::GeoPoint pos;
    bool known = false;
    float cog = 0;  // degrees
    float sog = 0;  // knots
};

// One target to draw.
struct TargetToDraw {
    int slot = -1;
    bool dangerous = false;
};

// A target with no position of its own: AIS static data only, or an AIS
// entry that never had a position report.
bool targetHasPosition(const sensors::TargetRecord& t);
// The target as its alarms name it: its name, else its MMSI or number.
std::string alarmNameOf(const sensors::TargetRecord& t);

// True when the values make the target dangerous (limits included, TCPA 0
// and a distance of 10 NM excluded, own speed above 1 kn).
bool isDangerous(float cpa, float tcpa, float distance, float ownSog, const TargetPassSettings& s);

class TargetsModel {
public:
    // One pass over the 2000 slots: CPA/TCPA, danger states, CPA alarms
    // (source: the slot), and the targets to draw.  `alarmSlots` (sorted)
    // are the slots whose CPA alarm stands in the alarm list: such a target
    // is drawn in the danger style whatever its kind's button, until its
    // alarm ends, so that the navigator sees what the alarm is about.
    std::vector<TargetToDraw> evaluate(sensors::TargetContext& targets, const OwnMotion& own,
                                       const TargetPassSettings& settings, sensors::IAlarmSink& alarms,
                                       const std::vector<int>& alarmSlots = {});

    int dangerousCount() const { return dangerous_; }

private:
    int dangerous_ = 0;
};

}  // namespace bridge
