/*
 * Wires a sensor context to the rig's setup record and fakes, with a target table on top; `put`
 * then writes a slot's record directly.
 */
#include "target_rig.h"

#include <cstring>

namespace bridge_test {

// Members are built in the header's declaration order, so the fakes must stay declared before the
// contexts that take them.
TargetRig::TargetRig()
    : setup(std::make_unique<core::SetupRec>()),
      nmea(std::make_unique<sensors::NmeaContext>(*setup, alarms, window, clock)),
      targets(std::make_unique<sensors::TargetContext>(*nmea, targetWindow))
{
    nmea->SensorTimeout.fill(-1);
}

sensors::TargetRecord& TargetRig::put(int slot, int type, double lat, double lon, float course, float speed,
                                      float distance, const std::string& name)
{
    sensors::TargetRecord& t = targets->slot(slot);
    // Slot 3 gives 257000003 from KindAisPosition up, but 103 for a streamer or a lower kind.
    t.id = type >= sensors::KindAisPosition && type != sensors::KindStreamer ? 257000000 + slot : 100 + slot;
    t.type = std::uint8_t(type);
    t.pos = core::geoPointFromDegrees(lat, lon);
    t.reportedPos = t.pos;
    t.course = course;
    t.speed = speed;
    t.distance = distance;
    t.status = 'T';
    t.age = 0;
    t.danger = 0;
    t.safeCycles = 0;
    t.trackCount = 0;
    t.trackMinute = 0;
    // Zeroed first and copied one byte short, so an overlong name is cut yet still terminated.
    std::memset(t.info, 0, sizeof t.info);
    std::strncpy(t.info, name.c_str(), sizeof t.info - 1);
    t.ais = sensors::AisDynamic{};
    std::memset(&t.aisStatic, 0, sizeof t.aisStatic);
    return t;
}

}  // namespace bridge_test
