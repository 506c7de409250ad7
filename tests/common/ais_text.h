// The "!AIVDM" sentences of one AIS position report, for tests that feed
// targets into the program's NMEA input.
#pragma once

#include "sensors/ais_encoder.h"

#include <cstdint>
#include <string>

namespace voldra_test {

inline std::string aisPositionText(std::int32_t mmsi, double lat, double lon, double cogDeg, double sogKn,
                                   int headingDeg = 511)
{
    sensors::AisPositionReport r;
    r.mmsi = mmsi;
    r.lat = lat;
    r.lon = lon;
    r.cogDeg = cogDeg;
    r.sogKn = sogKn;
    r.headingDeg = headingDeg;
    std::string bytes;
    for (const auto& line : sensors::aisSentences(sensors::encodeAisPosition(r))) bytes += line;
    return bytes;
}

}  // namespace voldra_test
