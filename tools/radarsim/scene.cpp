#include "tools/radarsim/scene.h"

#include <algorithm>
#include <cmath>

namespace radarsim {

namespace {

// Signed difference of two bearings, -180..180.
double bearingDiff(double a, double b)
{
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

double Scene::rangeNm() const { return radar::rangeNmForCode(rangeCode, samples).value_or(4.0); }

double Scene::coastAt(double bearingDeg) const
{
    if (!coast) return -1;
    const double span = std::fmod(coastToDeg - coastFromDeg + 360.0, 360.0);
    const double into = std::fmod(bearingDeg - coastFromDeg + 720.0, 360.0);
    if (into > span) return -1;
    // A gently curved shore.
    return coastRangeNm + 0.25 * std::sin(into / span * 3.14159265358979 * 2.0);
}

void Scene::spoke(int azimuth, radar::RadarPacket& packet) const
{
    packet.type = 1;
    packet.sampleCount = static_cast<std::uint16_t>(samples);
    packet.rangeCells = static_cast<std::int16_t>(rangeCells);
    packet.azimuth = static_cast<std::uint16_t>(azimuth);
    packet.heading = static_cast<std::int16_t>(headingSteps);
    packet.rangeCode = static_cast<std::int16_t>(rangeCode);
    packet.levels.fill(0);
    const double bearing = std::fmod((azimuth + headingSteps) * 360.0 / radar::kAzimuthSteps, 360.0);
    const double cell = cellNm();
    const int n = std::min(samples, radar::kMaxSamples);
    const double shore = coastAt(bearing);
    if (shore >= 0) {
        for (int i = std::max(0, static_cast<int>(std::ceil(shore / cell))); i < n; ++i) packet.levels[i] = coastLevel;
    }
    for (const Target& t : targets) {
        if (std::abs(bearingDiff(bearing, t.bearingDeg)) > t.halfWidthDeg) continue;
        const int from = std::max(0, static_cast<int>(std::ceil((t.rangeNm - t.halfLengthNm) / cell)));
        const int to = std::min(n - 1, static_cast<int>(std::floor((t.rangeNm + t.halfLengthNm) / cell)));
        for (int i = from; i <= to; ++i) packet.levels[i] = t.level;
    }
}

}  // namespace radarsim
