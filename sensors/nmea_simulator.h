// A simulated own ship for demos and tests: a ship steaming along a list of
// waypoints at a given speed, reporting itself once a second with the
// sentences a bridge's sensors send (GGA, RMC, VTG, HDT, DPT, MWV, ZDA),
// and optionally AIS targets on set courses around it (VDM position reports
// every 10 s, static data every 6 minutes).  The first AIS target comes
// head-on from 4 NM ahead along the first leg.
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
        int aisTargets = 0;  // 0..1000
        // The ship steers a track parallel to its route, this far to
        // starboard (NM; negative: to port), from `offsetAfterS` seconds on,
        // reached gradually over `offsetRampS` seconds.
        double offsetNm = 0.0;
        int offsetAfterS = 0;
        int offsetRampS = 0;
        // At the route's last point the ship turns and sails it back to
        // the first, and so on, instead of steering from the last point
        // straight to the first.  On the way back the offset stays on the
        // same side of the route, so the turn makes no jump.
        bool backAndForth = false;
        // Degrees a second the offset swings round to its new side when the
        // course changes (0: at once), so that a turn moves the reported
        // position smoothly instead of in a jump.
        double offsetTurnRate = 0.0;
    };

    struct AisTarget {
        std::int32_t mmsi;
        double lat, lon;  // degrees
        double course;    // degrees
        double speedKn;
    };

    explicit NmeaSimulator(Options options);

    // The sentences of the next second, each ending in "*hh\r\n"; then the
    // ship moves on by one second.
    std::vector<std::string> nextSecond();

    // The position on the route, and the one reported (with the offset).
    double lat() const { return lat_; }
    double lon() const { return lon_; }
    double reportedLat() const;
    double reportedLon() const;
    // The offset from the route in force now (NM, starboard positive).
    double offsetNow() const;
    double course() const { return course_; }
    std::int64_t unixTime() const { return now_; }
    const std::vector<AisTarget>& aisTargets() const { return targets_; }

private:
    void steer();
    void aisSecond(std::vector<std::string>& out);

    Options opt_;
    double lat_;
    double lon_;
    double course_ = 0;
    std::size_t target_ = 1;
    int direction_ = 1;         // -1 while sailing the route back
    double offsetBearing_ = 0;  // where the offset lies from the route, degrees
    double offsetBearingWanted() const;
    double offsetBearingNow() const;
    std::int64_t now_;
    std::vector<AisTarget> targets_;
    int sequence_ = 0;
};

}  // namespace sensors
