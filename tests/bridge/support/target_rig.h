// A target table with recording fakes, for the tests of the bridge models.
#pragma once

#include "core/geodesy.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"
#include "sensors/target_table.h"

#include <memory>
#include <string>

namespace bridge_test {

struct TargetRig {
    TargetRig();
    // Puts a target into `slot` (type, position in degrees, course, speed,
    // distance from the own ship) with status 'T'.
    sensors::TargetRecord& put(int slot, int type, double lat, double lon, float course, float speed, float distance,
                               const std::string& name = "TEST");

    std::unique_ptr<core::SetupRec> setup;
    sensors::RecordingAlarmSink alarms;
    sensors::FakeMainWindowHooks window;
    platform::FakeClock clock;
    sensors::RecordingTargetWindowHooks targetWindow;
    std::unique_ptr<sensors::NmeaContext> nmea;
    std::unique_ptr<sensors::TargetContext> targets;
};

}  // namespace bridge_test
