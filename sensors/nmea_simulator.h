// A simulated own ship for demos and tests: a ship steaming along a list of
// waypoints at a given speed, reporting itself once a second with the
// sentences a bridge's sensors send (GGA, RMC, VTG, HDT, DPT, MWV, ZDA).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sensors {

class NmeaSimulator {
public:
    struct Waypoint {
        double lat;  // degrees, north positive
        double lon;  // degrees, east positive
    };
    struct Options {
        std::vector<Waypoint> route;  // at least one point; the ship loops over it
        double speedKn = 10.0;
        std::int64_t startUnix = 1700000000;  // UTC of the first report
        double depthM = 25.0;
        double windAngle = 40.0;  // relative, degrees
        double windSpeedKn = 12.0;
    };

    explicit NmeaSimulator(Options options);

    // The sentences of the next second, each ending in "*hh\r\n"; then the
    // ship moves on by one second.
    std::vector<std::string> nextSecond();

    double lat() const { return lat_; }
    double lon() const { return lon_; }
    double course() const { return course_; }
    std::int64_t unixTime() const { return now_; }

private:
    void steer();

    Options opt_;
    double lat_;
    double lon_;
    double course_ = 0;
    std::size_t target_ = 1;
    std::int64_t now_;
};

}  // namespace sensors
