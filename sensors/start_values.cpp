/*
 * Puts counters, own-ship values and the target slots below kOwnAisSlot into their start state,
 * either at once or through a returned callable that runs the same reset each time it is called.
 */
#include "sensors/start_values.h"

#include "sensors/nmea_context.h"
#include "sensors/target_table.h"

namespace sensors {

void SetSensorStartValues(NmeaContext& ctx, TargetContext* targets)
{
    ctx.SensorTimeout[CounterStreamer] = 1;
    ctx.SensorTimeout[CounterStreamerPositions] = 1;
    OwnShip& own = ctx.own;
    own.OwnCog = 0;
    own.OwnSog = 0;
    own.OwnHdg = 0;
    own.OwnDepth = 0;
    own.WindSpeedTrue = -1.0f;
    if (targets) {
        for (int i = 0; i < kOwnAisSlot; ++i) targets->slot(i).id = kFreeSlot;
        // Runs after the loop, once all those ids have changed.
        targets->ReindexTargets();
    }
}

std::function<void()> SensorStartValuesHook(NmeaContext& ctx, TargetContext* targets)
{
    return [&ctx, targets] { SetSensorStartValues(ctx, targets); };
}

}  // namespace sensors
