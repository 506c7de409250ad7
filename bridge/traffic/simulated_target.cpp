/*
 * Lets the mariner enter, read back, change and delete simulated targets that live in the shared
 * target table, and steps the speed field of the entry. An age is stored as a start time, the
 * current UTC seconds minus the age, and turned back into hours and minutes when the entry is
 * read. Edit, read and delete first check that the slot holds a simulated target, so radar and AIS
 * entries are left alone.
 */
#include "bridge/traffic/simulated_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bridge {

namespace {

bool isSimulated(const sensors::TargetRecord& t)
{
    // Both tests are needed, because a deleted target keeps its type and changes just its id.
    return t.id != sensors::kFreeSlot && t.type == sensors::KindSimulated;
}

}  // namespace

double simSpeedStepUp(double kn)
{
    // Written as a negation so that NaN is returned unchanged as well.
    if (!(kn < kSimSpeedMax)) return kn;
    double step = 0.1;
    if (kn > 99.0)
        step = 10.0;
    else if (kn > 9.9)
        step = 1.0;
    else if (kn > 4.9)
        step = 0.2;
    // Rounding to tenths removes binary residue that would upset the thresholds: 4.9 goes to 5.0,
    // then 5.2; 9.8 goes to 10.0, then 11.0.
    return std::round((kn + step) * 10.0) / 10.0;
}

double simSpeedStepDown(double kn)
{
    if (!(kn > kSimSpeedMin)) return kn;
    double step = 10.0;
    // The limits sit just above 5, 10 and 100 so that stepping down retraces the way up: 11 to 10,
    // 10 to 9.8, 5.0 to 4.9.
    if (kn < 5.1)
        step = 0.1;
    else if (kn < 10.1)
        step = 0.2;
    else if (kn < 101.0)
        step = 1.0;
    return std::max(0.0, std::round((kn - step) * 10.0) / 10.0);
}

SimTargetResult storeSimulatedTarget(sensors::TargetContext& targets, int editSlot, const SimTargetEntry& entry,
                                     const core::GeoPoint& centre, std::int32_t nowUtc)
{
    SimTargetResult result;
    // All checks come before the table is touched, so a refused entry changes nothing.
    if (entry.course < 0 || entry.course > 359) {
        result.error = "The course must lie between 0 and 359 degrees.";
        return result;
    }
    if (!std::isfinite(entry.speed) || entry.speed < 0 || entry.speed > kSimSpeedMax) {
        result.error = "The speed must lie between 0 and 499 knots.";
        return result;
    }
    if (entry.hours < 0 || entry.hours > kSimHoursMax || entry.minutes < 0 || entry.minutes > 59) {
        result.error = "The age must lie between 0 h 0 m and 95 h 59 m.";
        return result;
    }
    int slot = -1;
    if (editSlot >= 0 && editSlot < sensors::kTargetSlots && isSimulated(targets.slot(editSlot))) {
        // Editing keeps position, start point and name; course, speed and start time are replaced.
        slot = editSlot;
    } else {
        for (int i = 0; i < sensors::kTargetSlots && slot < 0; ++i)
            if (targets.slot(i).id == sensors::kFreeSlot) slot = i;
        if (slot < 0) {
            result.error = "The target table is full.";
            return result;
        }
        sensors::TargetRecord& t = targets.slot(slot);
        // Clears what the slot's previous target left behind.
        t = sensors::TargetRecord{};
        t.id = slot;
        t.type = sensors::KindSimulated;
        t.status = 'T';
        t.pos = centre;
        t.reportedPos = centre;
        t.simStart = centre;
        std::strncpy(t.info, "SIM. TARGET", sizeof t.info - 1);
    }
    sensors::TargetRecord& t = targets.slot(slot);
    t.course = float(entry.course);
    t.speed = float(entry.speed);
    // At 10000 s, an age of 1 h 30 min gives a start time of 4600.
    t.simStartTime = nowUtc - entry.hours * 3600 - entry.minutes * 60;
    result.slot = slot;
    return result;
}

bool simulatedTargetEntry(const sensors::TargetContext& targets, int slot, std::int32_t nowUtc, SimTargetEntry& entry)
{
    if (slot < 0 || slot >= sensors::kTargetSlots || !isSimulated(targets.slot(slot))) return false;
    const sensors::TargetRecord& t = targets.slot(slot);
    // The modulo turns a course of 359.6, rounded to 360, into 0, which the entry accepts.
    entry.course = int(std::lround(double(t.course))) % 360;
    entry.speed = double(t.speed);
    // A start time in the future counts as age 0.
    const std::int32_t age = std::max<std::int32_t>(0, nowUtc - t.simStartTime);
    entry.hours = std::min(kSimHoursMax, int(age / 3600));
    entry.minutes = int((age % 3600) / 60);
    return true;
}

bool deleteSimulatedTarget(sensors::TargetContext& targets, int slot)
{
    if (slot < 0 || slot >= sensors::kTargetSlots || !isSimulated(targets.slot(slot))) return false;
    targets.slot(slot).id = sensors::kFreeSlot;
    // TargetsModel::evaluate skips free slots and would not lower the danger mark itself.
    targets.slot(slot).danger = 0;
    return true;
}

}  // namespace bridge
