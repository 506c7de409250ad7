// AIS messages as a transponder sends them: position reports (type 1) and
// static and voyage data (type 5), bit-packed, six-bit armoured and wrapped
// in "!AIVDM" sentences.  Used by the simulator and by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sensors {

struct AisPositionReport {
    std::int32_t mmsi = 0;
    int navStatus = 0;     // 0 under way using engine, 15 not defined
    double lat = 0;        // degrees
    double lon = 0;        // degrees
    double sogKn = 0;      // knots (102.2 and more sent as 102.2)
    double cogDeg = 0;     // degrees
    int headingDeg = 511;  // 511 not available
    int utcSecond = 60;    // 60 not available
};

struct AisStaticReport {
    std::int32_t mmsi = 0;
    std::int32_t imo = 0;
    std::string callSign;                                     // up to 7 characters
    std::string name;                                         // up to 20 characters
    int shipType = 70;                                        // cargo
    int toBow = 0, toStern = 0, toPort = 0, toStarboard = 0;  // metres
    double draughtM = 0;
    std::string destination;  // up to 20 characters
};

// The armoured payload and its fill bits.
struct AisPayload {
    std::string text;
    int fillBits = 0;
};

AisPayload encodeAisPosition(const AisPositionReport& r);
AisPayload encodeAisStatic(const AisStaticReport& r);
// A class B position report: the standard one (type 18), or the extended
// one (type 19) that carries the vessel's name as well.
AisPayload encodeAisClassBPosition(const AisPositionReport& r, bool extended = false, const std::string& name = {});
// An aid to navigation's report (type 21): its name and place.
AisPayload encodeAisAidToNavigation(std::int32_t mmsi, const std::string& name, double lat, double lon);

// "!AIVDM" sentences of a payload, each ending in "*hh\r\n"; a payload
// longer than 60 characters is split, with `sequenceId` (0..9) joining the parts.
std::vector<std::string> aisSentences(const AisPayload& payload, char channel = 'A', int sequenceId = 0);

}  // namespace sensors
