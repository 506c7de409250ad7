/*
 * Encodes AIS position, static, class B and aid-to-navigation reports and checks payload length,
 * fill bits and sentence framing, then runs a simulated scenario end to end. There the simulator's
 * sentences go through channel 0 of the rig into the target handlers, and the target table is
 * compared with the state the simulator held. The port and the handlers are set up before any
 * bytes are fed, and a target's state is copied before the second that reports it is generated.
 */
#include "sensors/ais_encoder.h"

#include "sensors/ais_decoder.h"
#include "sensors/nmea_simulator.h"
#include "sensors/target_table.h"
#include "support/sensor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace sensors;

namespace {

TEST(AisEncoder, PositionReportArmouredAndFramed)
{
    AisPositionReport r;
    r.mmsi = 257100001;
    r.lat = 47.6;
    r.lon = -122.4;
    r.sogKn = 12.3;
    r.cogDeg = 181.5;
    r.headingDeg = 181;
    const AisPayload p = encodeAisPosition(r);
    EXPECT_EQ(p.text.size(), 28u);  // 168 bits
    EXPECT_EQ(p.fillBits, 0);
    const auto lines = aisSentences(p);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The sequence id
    // between the two commas stays empty for a single sentence.
    EXPECT_EQ(lines[0].rfind("!AIVDM,1,1,,A,", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "\r\n");

    const AisPayload st = encodeAisStatic({257100001, 0, "SIM1", "SIM TARGET 1", 70, 60, 20, 6, 6, 5.5, "SEATTLE"});
    EXPECT_EQ(st.text.size(), 71u);  // 424 bits and 2 fill bits
    EXPECT_EQ(st.fillBits, 2);
    // 71 characters do not go into one sentence, so the sequence id 3 appears in the header to tie
    // the two parts together.
    const auto parts = aisSentences(st, 'B', 3);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].rfind("!AIVDM,2,1,3,B,", 0), 0u);
    // The fill count is the last field before the checksum, and the 2 belongs to the part that
    // ends the payload.
    EXPECT_NE(parts[1].find(",2*"), std::string::npos);

    // Class B standard and extended reports and an aid to navigation: each
    // its message's length, its type in the first character.
    const struct {
        AisPayload p;
        std::size_t characters;
        int fill;
        char first;
    } others[] = {
        {encodeAisClassBPosition(r), 28, 0, 'B'},                                 // 168 bits, type 18
        {encodeAisClassBPosition(r, true, "SKERRY"), 52, 0, 'C'},                 // 312 bits, type 19
        {encodeAisAidToNavigation(992576021, "BUOY", 47.6, -122.4), 46, 4, 'E'},  // 272 bits, type 21
    };
    for (const auto& o : others) {
        EXPECT_EQ(o.p.text.size(), o.characters) << o.first;
        EXPECT_EQ(o.p.fillBits, o.fill) << o.first;
        EXPECT_EQ(o.p.text[0], o.first);
    }
}

TEST(AisEncoder, SimulatedTargetsReachTheTargetTableAsSent)
{
    test::SensorRig rig;
    RecordingTargetWindowHooks window;
    TargetContext targets(rig.ctx, window);
    InstallTargetHandlers(rig.ctx, targets);
    rig.rec.mmsi = 211000000;
    rig.rec.ais_range_sel = 9999;
    rig.slot(SlotAisTransponder, 1);

    NmeaSimulator::Options opt;
    opt.route = {{47.655, -122.42}, {47.675, -122.42}};
    opt.aisTargets = 3;
    NmeaSimulator sim(opt);
    rig.ctx.own.OwnLat = 47.655;
    rig.ctx.own.OwnLon = -122.42;
    // Target i reports its position in the seconds s with (s + i) % 10 == 0.
    std::vector<NmeaSimulator::AisTarget> sent = sim.aisTargets();
    // Twelve seconds give every target a turn: target 0 reports at 0 and 10, target 1 at 9, target
    // 2 at 8.
    for (int s = 0; s < 12; ++s) {
        // The copy comes before nextSecond(), so it is the state from which that second's report
        // is made.
        for (std::size_t i = 0; i < sent.size(); ++i)
            if ((s + int(i)) % 10 == 0) sent[i] = sim.aisTargets()[i];
        std::string bytes;
        for (const auto& line : sim.nextSecond()) bytes += line;
        rig.feed(0, bytes);
    }
    // The first target comes head-on from 4 NM north.
    EXPECT_NEAR(sent[0].course, 180.0, 0.01);
    // One minute of latitude is 1 NM. The 0.1 NM of slack covers the way made in the ten seconds
    // before the second report.
    EXPECT_GT(sent[0].lat, 47.655 + 3.9 / 60.0);
    for (const auto& t : sent) {
        const int slot = targets.FindSlot(KindAisPosition, t.mmsi);
        ASSERT_GE(slot, 0) << t.mmsi;
        const TargetRecord& r = targets.slot(slot);
        EXPECT_EQ(r.type, KindAisPosition);
        EXPECT_EQ(r.status, 'T');
        EXPECT_NEAR(core::nrm2deg(r.pos.lat), t.lat, 1e-5);
        EXPECT_NEAR(core::nrm2deg(r.pos.lon), t.lon, 1e-5);
        // Speed and course travel in tenths, so rounding costs up to 0.05; the rest is
        // floating-point slack.
        EXPECT_NEAR(r.speed, t.speedKn, 0.051);
        EXPECT_NEAR(r.course, t.course, 0.051);
    }
    const TargetRecord& first = targets.slot(targets.FindSlot(KindAisPosition, sent[0].mmsi));
    EXPECT_STREQ(first.info, "SIM TARGET 1");
}

}  // namespace
