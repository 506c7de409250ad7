// The start values of the sensor state, set by the start-up step of the
// main program (core::InitSystem through its sensor hook): the streamer
// counters at 1, course, speed, heading and depth 0, true wind speed -1.0
// (no wind data), and target slots 0..1999 free; slot 2000, the own ship's
// AIS record, is not touched.
#pragma once

#include <functional>

namespace sensors {

class NmeaContext;
class TargetContext;

// targets may be null (no target table yet).
void SetSensorStartValues(NmeaContext& ctx, TargetContext* targets);
// The hook for `core::InitSystemHooks::resetSensorState`; both must outlive it.
std::function<void()> SensorStartValuesHook(NmeaContext& ctx, TargetContext* targets);

}  // namespace sensors
