// Simulated targets entered by the mariner: a course, a speed and an age
// (how long ago the target left its start), started at the chart centre or,
// for a simulated target chosen in the target dialog, changed in place.  The
// one-second housekeeping dead-reckons them from their start and frees them
// two days after it.
#pragma once

#include "core/navgeometry.h"
#include "sensors/target_table.h"

#include <cstdint>
#include <string>

namespace bridge {

inline constexpr double kSimSpeedMax = 499.0;  // kn: no step up from here
inline constexpr double kSimSpeedMin = 0.09;   // kn: no step down from here
inline constexpr int kSimHoursMax = 95;

// One step of the speed up-down: finer steps at low speeds.
double simSpeedStepUp(double kn);
double simSpeedStepDown(double kn);

struct SimTargetEntry {
    int course = 0;  // degrees 0..359
    double speed = 0;
    int hours = 0;  // 0..95
    int minutes = 0;
};

struct SimTargetResult {
    int slot = -1;  // the target's slot, -1 when nothing was stored
    std::string error;
};

// Stores the entry: into `editSlot` when it holds a simulated target, else
// into the first free slot as a new target at `centre`.  Values out of range
// are refused with a message; a full table stores nothing.
SimTargetResult storeSimulatedTarget(sensors::TargetContext& targets, int editSlot, const SimTargetEntry& entry,
                                     const core::GeoPoint& centre, std::int32_t nowUtc);

// What the dialog shows for the simulated target in `slot` (course, speed
// and age from its start); false when the slot holds none.
bool simulatedTargetEntry(const sensors::TargetContext& targets, int slot, std::int32_t nowUtc, SimTargetEntry& entry);

// Frees the slot when it holds a simulated target; false otherwise.
bool deleteSimulatedTarget(sensors::TargetContext& targets, int slot);

}  // namespace bridge
