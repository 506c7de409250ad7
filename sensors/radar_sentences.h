// The radar sentences: TTM (a tracked target) and RSD (the radar cursor,
// range scale and display rotation).
#pragma once

#include <cstdint>

#include "sensors/nmea_context.h"

namespace sensors {

std::uint32_t HandleTtm(NmeaContext& ctx, int channel);
std::uint32_t HandleRsd(NmeaContext& ctx, int channel);

}  // namespace sensors
