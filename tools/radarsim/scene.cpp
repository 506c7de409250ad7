/*
 * Turns a scene into echo levels, one spoke per call. Scene::spoke picks the heading, works out
 * the spoke's true bearing, clears the levels, then paints land and after it the targets, which
 * overwrite land where they overlap. Land comes from the world coast function when one is set,
 * otherwise from the shore range that coastAt gives for the bearing.
 */
#include "tools/radarsim/scene.h"

#include <algorithm>
#include <cmath>

namespace radarsim {

namespace {

// Signed difference of two bearings, -180..180.
double bearingDiff(double a, double b)
{
    // 359 against 1 gives 358, which is brought to -2.
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

}  // namespace

Scene Scene::standard()
{
    Scene s;
    s.targets = {
        {45.0, 2.0, 1.0, 0.03, 200},
        {135.0, 3.0, 0.8, 0.03, 255},
        {250.0, 1.2, 1.5, 0.03, 160},
        {300.0, 3.5, 0.7, 0.04, 230},
    };
    return s;
}

// A range code without a known range counts as 4 NM.
double Scene::rangeNm() const { return radar::rangeNmForCode(rangeCode, samples).value_or(4.0); }

double Scene::coastAt(double bearingDeg) const
{
    if (!coast) return -1;
    const double span = std::fmod(coastToDeg - coastFromDeg + 360.0, 360.0);
    // From 330 to 30 the span is 60; bearing 10 lies 40 into it, across north.
    const double into = std::fmod(bearingDeg - coastFromDeg + 720.0, 360.0);
    if (into > span) return -1;
    // A gently curved shore.
    return coastRangeNm + 0.25 * std::sin(into / span * 3.14159265358979 * 2.0);
}

void Scene::spoke(int azimuth, radar::RadarPacket& packet, const Antenna* at) const
{
    // The last modulo matters near a full turn: 359.99 degrees rounds to 8192 steps, which must
    // become 0.
    const int heading = land && at != nullptr
        ? static_cast<int>(std::lround(std::fmod(at->headingDeg + 360.0, 360.0) * radar::kAzimuthSteps / 360.0)) %
            radar::kAzimuthSteps
        : headingSteps;
    packet.type = 1;
    packet.sampleCount = static_cast<std::uint16_t>(samples);
    packet.rangeCells = static_cast<std::int16_t>(rangeCells);
    packet.azimuth = static_cast<std::uint16_t>(azimuth);
    packet.heading = static_cast<std::int16_t>(heading);
    packet.rangeCode = static_cast<std::int16_t>(rangeCode);
    packet.levels.fill(0);
    const double bearing = std::fmod((azimuth + heading) * 360.0 / radar::kAzimuthSteps, 360.0);
    const double cell = cellNm();
    const int n = std::min(samples, radar::kMaxSamples);
    if (land) {
        // Along the beam from the antenna, flat: a few miles of range.
        if (at != nullptr) {
            const double b = bearing * 3.14159265358979 / 180.0;
            // Degrees per mile: a mile is a minute of latitude, and the east step grows with 1 /
            // cos, so at latitude 60 it doubles.
            const double north = std::cos(b) / 60.0;
            const double east = std::sin(b) / (60.0 * std::cos(at->latDeg * 3.14159265358979 / 180.0));
            for (int i = 0; i < n; ++i) {
                const double d = (i + 0.5) * cell;
                if (land(at->latDeg + north * d, at->lonDeg + east * d)) packet.levels[i] = coastLevel;
            }
        }
    } else if (const double shore = coastAt(bearing); shore >= 0) {
        for (int i = std::max(0, static_cast<int>(std::ceil(shore / cell))); i < n; ++i) packet.levels[i] = coastLevel;
    }
    for (const Target& t : targets) {
        if (std::abs(bearingDiff(bearing, t.bearingDeg)) > t.halfWidthDeg) continue;
        // With 4 NM over 1024 cells, a target at 2 NM +/- 0.03 fills cells 505 to 519. One beyond
        // the range gets from above to and draws nothing.
        const int from = std::max(0, static_cast<int>(std::ceil((t.rangeNm - t.halfLengthNm) / cell)));
        const int to = std::min(n - 1, static_cast<int>(std::floor((t.rangeNm + t.halfLengthNm) / cell)));
        for (int i = from; i <= to; ++i) packet.levels[i] = t.level;
    }
}

}  // namespace radarsim
