// The simulated own ship's sentences run through the real sentence input and
// leave the own-ship block where the simulator put the ship.
#include "sensors/nmea_simulator.h"

#include "support/sensor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sensors;

TEST(NmeaSimulator, FeedsTheOwnShipThroughTheParser)
{
    test::SensorRig rig;
    rig.slot(SlotPosition1, 1, ChoicePosGga);  // all on COM1
    rig.slot(SlotCogSog1, 1, ChoiceCogVtg);
    rig.slot(SlotHeading1, 1, ChoiceHdgHdt);
    rig.slot(SlotDepth, 1, ChoiceDepthDpt);

    NmeaSimulator::Options opt;
    opt.route = {{47.66, -122.41}, {47.67, -122.41}, {47.67, -122.40}};
    opt.speedKn = 20;
    opt.depthM = 31.5;
    NmeaSimulator sim(opt);
    for (int s = 0; s < 200; ++s) {
        const double lat = sim.lat(), lon = sim.lon(), course = sim.course();
        std::string bytes;
        for (const auto& line : sim.nextSecond()) {
            ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
            bytes += line;
        }
        rig.feed(0, bytes);
        if (s == 0) continue;  // the first fix is taken, the position written from the next
        const double ownLat = rig.ctx.own.OwnLat, ownLon = rig.ctx.own.OwnLon;
        ASSERT_NEAR(ownLat, lat, 2e-6) << s;
        ASSERT_NEAR(ownLon, lon, 2e-6) << s;
        const float hdg = rig.ctx.own.OwnHdg, cog = rig.ctx.own.OwnCog, sog = rig.ctx.own.OwnSog;
        EXPECT_NEAR(hdg, course, 0.051) << s;
        EXPECT_NEAR(cog, course, 0.051) << s;
        EXPECT_NEAR(sog, 20.0, 0.051);
    }
    const float depth = rig.ctx.own.OwnDepth;
    EXPECT_NEAR(depth, 31.5, 0.051);
    // 200 s at 20 kn (1.11 NM) passes the first two waypoints (0.6 and 0.4 NM
    // legs) and heads back south-west to the start.
    EXPECT_NEAR(sim.course(), 214.0, 0.5);
}

// With an offset the reported positions run parallel to the route, the
// chosen distance to starboard (or port), only from the set second on and
// reached over the ramp.
TEST(NmeaSimulator, OffsetTrackRunsParallelToTheRoute)
{
    struct Case {
        double offsetNm;
        int after, ramp;
    } cases[] = {{0.1, 0, 0}, {-0.05, 20, 0}, {0.2, 10, 20}};
    for (const Case& c : cases) {
        NmeaSimulator::Options opt;
        opt.route = {{47.66, -122.41}, {47.70, -122.41}};  // due north
        opt.speedKn = 10;
        opt.offsetNm = c.offsetNm;
        opt.offsetAfterS = c.after;
        opt.offsetRampS = c.ramp;
        NmeaSimulator sim(opt);
        for (int s = 0; s < 60; ++s) {
            const double expected =
                s < c.after ? 0.0 : c.offsetNm * std::min(1.0, c.ramp ? double(s - c.after) / c.ramp : 1.0);
            EXPECT_NEAR(sim.offsetNow(), expected, 1e-9) << s;
            // East of the route by the offset (course north: starboard is east).
            const double eastNm = (sim.reportedLon() - sim.lon()) * 60.0 * std::cos(47.68 * M_PI / 180.0);
            EXPECT_NEAR(eastNm, expected, 1e-4 + 0.006 * std::fabs(expected)) << c.offsetNm << " at " << s;
            EXPECT_NEAR(sim.reportedLat(), sim.lat(), 1e-7);
            // The GGA carries the reported position (whole minutes of longitude).
            const double lonMin = std::fabs(sim.reportedLon()) * 60.0;
            char minutes[16];
            std::snprintf(minutes, sizeof minutes, ",%03d%02d.", int(lonMin / 60), int(std::fmod(lonMin, 60.0)));
            const std::string gga = sim.nextSecond().front();
            EXPECT_NE(gga.find(minutes), std::string::npos) << gga;
        }
    }
}
