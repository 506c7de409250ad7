// The sensor side of the target tests: settings with an AIS transponder on
// port 1 and no sensor time-outs, recording fakes, and AIS position reports
// fed in as the sentences a transponder sends.
#pragma once

#include "bridge/traffic/targets_runtime.h"
#include "tests/common/ais_text.h"
#include "sensors/sensor_settings.h"

#include <cstdint>
#include <memory>

namespace bridge_test {

struct AisWorld {
    AisWorld() : setup(std::make_unique<core::SetupRec>()), nmea(*setup, alarms, window, clock)
    {
        nmea.SensorTimeout.fill(-1);
        setup->mmsi = 211000000;
        setup->ais_range_sel = 20;
        setup->sensor_table.sensor_port[sensors::SlotAisTransponder] = 1;
    }
    bridge::TargetsRuntime::Bindings targetBindings()
    {
        bridge::TargetsRuntime::Bindings b;
        b.nmea = &nmea;
        b.settings = setup.get();
        b.alarms = &alarms;
        b.clock = &clock;
        return b;
    }
    void aisReport(std::int32_t mmsi, double lat, double lon, double cog, double sog)
    {
        sensors::ParseNmeaStream(nmea, 0, voldra_test::aisPositionText(mmsi, lat, lon, cog, sog));
    }

    std::unique_ptr<core::SetupRec> setup;
    sensors::RecordingAlarmSink alarms;
    sensors::FakeMainWindowHooks window;
    platform::FakeClock clock;
    sensors::NmeaContext nmea;
    sensors::RecordingTargetWindowHooks targetWindow;
};

}  // namespace bridge_test
