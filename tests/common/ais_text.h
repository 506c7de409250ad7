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

// A class B vessel's position report (type 18, or the extended type 19
// with its name).
inline std::string aisClassBText(std::int32_t mmsi, double lat, double lon, double cogDeg, double sogKn,
                                 bool extended = false, const std::string& name = {})
{
    sensors::AisPositionReport r;
    r.mmsi = mmsi;
    r.lat = lat;
    r.lon = lon;
    r.cogDeg = cogDeg;
    r.sogKn = sogKn;
    std::string bytes;
    for (const auto& line : sensors::aisSentences(sensors::encodeAisClassBPosition(r, extended, name))) bytes += line;
    return bytes;
}

// An aid to navigation's report (type 21).
inline std::string aisAidToNavigationText(std::int32_t mmsi, const std::string& name, double lat, double lon)
{
    std::string bytes;
    for (const auto& line : sensors::aisSentences(sensors::encodeAisAidToNavigation(mmsi, name, lat, lon)))
        bytes += line;
    return bytes;
}

}  // namespace voldra_test
