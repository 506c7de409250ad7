#include "bridge/traffic/targets_model.h"

#include "core/navgeometry.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace bridge {

namespace {

// The value the safe-pass counter takes once the CPA alarms of a target
// have been cleared, so that they are cleared once and not on every pass.
constexpr std::uint8_t kAlarmsCleared = kSafeCyclesToClear + 1;

std::string nameOf(const sensors::TargetRecord& t) { return std::string(t.info, ::strnlen(t.info, sizeof t.info)); }

}  // namespace

std::string alarmNameOf(const sensors::TargetRecord& t)
{
    // A target without a name yet (an AIS vessel before its static data, a
    // radar target) is named by its MMSI or target number.
    std::string name = nameOf(t);
    if (name.find_first_not_of(' ') == std::string::npos) name = std::to_string(t.id);
    return name;
}

namespace {

bool shown(const sensors::TargetRecord& t, const TargetPassSettings& s)
{
    switch (t.type) {
    case sensors::KindAisStatic:
    case sensors::KindOwnAis: return false;
    case sensors::KindAisPosition:
    case sensors::KindAidToNavigation: return s.showAis;
    case sensors::KindStreamer: return true;
    default: return t.type < sensors::KindAisPosition && (t.id < kSecondRadarIds ? s.showArpa1 : s.showArpa2);
    }
}

}  // namespace

bool targetHasPosition(const sensors::TargetRecord& t)
{
    if (t.type == sensors::KindAisStatic || t.type == sensors::KindOwnAis) return false;
    if (t.type >= sensors::KindAisPosition && t.type != sensors::KindStreamer) return t.pos.lon != 0 || t.pos.lat != 0;
    return true;
}

bool isDangerous(float cpa, float tcpa, float distance, float ownSog, const TargetPassSettings& s)
{
    return double(cpa) <= s.cpaLimitNm && tcpa > 0.0f && double(tcpa) <= s.tcpaLimitMin && distance < 10.0f &&
        ownSog > 1.0f;
}

std::vector<TargetToDraw> TargetsModel::evaluate(sensors::TargetContext& targets, const OwnMotion& own,
                                                 const TargetPassSettings& settings, sensors::IAlarmSink& alarms,
                                                 const std::vector<int>& alarmSlots)
{
    std::vector<TargetToDraw> out;
    dangerous_ = 0;
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
        sensors::TargetRecord& t = targets.slot(slot);
        if (t.id == sensors::kFreeSlot) continue;
        // Entries without a position take no part in the danger test.
        if (!targetHasPosition(t)) continue;

        // Radar targets bring CPA and TCPA in their sentence.
        if (t.type > 0 && own.known)
            core::ComputeCpa(own.pos, own.cog, own.sog, t.pos, t.course, t.speed, t.tcpa, t.cpa);

        const bool danger = own.known && isDangerous(t.cpa, t.tcpa, t.distance, own.sog, settings);
        if (danger) {
            if (t.danger < 1)
                t.danger = 1;
            else if (t.danger == 4)
                t.danger = 5;
            const std::string text = "Danger CPA: " + alarmNameOf(t);
            alarms.RaiseAlarm(slot, settings.suppressCpaAlarm ? AlarmCpaSuppressed : AlarmCpa, text.c_str());
            t.safeCycles = 0;
            ++dangerous_;
            out.push_back({slot, true});
            continue;
        }
        if (t.danger == 5)
            t.danger = 4;
        else if (t.danger == 1)
            t.danger = 0;
        if (t.safeCycles < kSafeCyclesToClear) {
            ++t.safeCycles;
        } else if (t.safeCycles == kSafeCyclesToClear) {
            alarms.ClearAlarm(slot, AlarmCpa);
            alarms.ClearAlarm(slot, AlarmCpaSuppressed);
            t.safeCycles = kAlarmsCleared;
        }
        if (std::binary_search(alarmSlots.begin(), alarmSlots.end(), slot)) {
            out.push_back({slot, true});
            continue;
        }
        if (!shown(t, settings)) continue;
        if (settings.displayCategory == 1 && t.type == sensors::KindStreamer) continue;
        if (t.distance > settings.aisRangeNm) continue;
        out.push_back({slot, false});
    }
    return out;
}

}  // namespace bridge
