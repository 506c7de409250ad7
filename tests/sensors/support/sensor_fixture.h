// A fresh sensor context with recording fakes, for the sensor tests.
#pragma once

#include <string>
#include <string_view>

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"

namespace sensors::test {

struct SensorRig {
    SensorRig() : rec(core::ClearedSetupRec()), ctx(rec, alarms, window, clock) { rec.port_alarm = 255; }

    // Names port (1..16) and choice for a slot.
    void slot(int index, int port, int choice = 0)
    {
        rec.sensor_table.sensor_port[index] = std::uint8_t(port);
        rec.sensor_table.sensor_id[index] = std::uint8_t(choice);
    }

    // Feeds bytes on a channel in one parser call.
    std::uint32_t feed(int channel, std::string_view bytes)
    {
        std::uint32_t r = 0;
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), kChunkSize);
            r |= ParseNmeaBytes(ctx, channel, bytes.data(), n);
            bytes.remove_prefix(n);
        }
        return r;
    }
    // Feeds one sentence body ("$GPGGA,...") with its checksum and CR LF.
    std::uint32_t sentence(int channel, std::string body);

    core::SetupRec rec;
    platform::FakeClock clock;
    RecordingAlarmSink alarms;
    FakeMainWindowHooks window;
    NmeaContext ctx;
};

// "*hh" checksum suffix of a sentence body (no CR LF).
std::string WithChecksum(std::string body);

}  // namespace sensors::test
