// The simulated radar's world: a stretch of coast and a few targets around
// the antenna, turned into spokes of echo levels.  Shared by the stream
// server `radarsim` and the simulated radar library libradarsim.so, so both
// show the same picture.
#pragma once

#include "radar/radar_types.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace radarsim {

struct Target {
    double bearingDeg = 0;    // true bearing from the antenna
    double rangeNm = 0;       // centre of the echo
    double halfWidthDeg = 1;  // half its width across the beam
    double halfLengthNm = 0.03;
    std::uint8_t level = 200;
};

// Where the antenna is in a world coast (degrees) and the ship's heading.
struct Antenna {
    double latDeg = 0;
    double lonDeg = 0;
    double headingDeg = 0;
};

struct Scene {
    int rangeCode = 8;  // 4 NM
    int samples = 1024;
    int rangeCells = 1024;
    int headingSteps = 0;  // heading sent with every spoke, 1/8192 turn
    std::vector<Target> targets;
    // Coast: land from the coast line outwards between these bearings.
    bool coast = true;
    double coastFromDeg = 330;
    double coastToDeg = 30;
    double coastRangeNm = 3.2;
    std::uint8_t coastLevel = 180;
    // A world coast in place of the bearings' coast: land where it says so,
    // seen from the antenna's place (Antenna).  Without a place known no
    // land is seen.
    std::function<bool(double latDeg, double lonDeg)> land;

    // The standard scene of the tests and the demo.
    static Scene standard();
    double rangeNm() const;
    double cellNm() const { return rangeNm() / (rangeCells > 0 ? rangeCells : 496); }
    // Coast line range at a bearing; a negative value where there is no coast.
    double coastAt(double bearingDeg) const;
    // Fills the levels of the spoke at `azimuth` (0..8191, relative to the
    // heading) into `packet`, with its fields.  `at`: the antenna's place and
    // heading in the world of `land`.
    void spoke(int azimuth, radar::RadarPacket& packet, const Antenna* at = nullptr) const;
};

}  // namespace radarsim
