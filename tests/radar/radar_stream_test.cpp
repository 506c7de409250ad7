// The radar stream: framing of packets from reads of any size, with the
// faults a real link shows, and the network source against the simulated
// radar's server.
#include "radar/radar_stream.h"
#include "tools/radarsim/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace radar {
namespace {

// The fields go into the packet unchecked, so tests can also build frames that must be refused.
// Level i is i * 7 + azimuth cut to a byte, which ties the echo data to the azimuth: for azimuth
// 400, level 5 is 435 - 256 = 179.
std::vector<std::uint8_t> packetBytes(int azimuth, int type = 1, int samples = 1024, int rangeCode = 8)
{
    RadarPacket p;
    p.type = static_cast<std::int16_t>(type);
    p.sampleCount = static_cast<std::uint16_t>(samples);
    p.rangeCells = 1024;
    p.azimuth = static_cast<std::uint16_t>(azimuth);
    p.rangeCode = static_cast<std::int16_t>(rangeCode);
    for (std::size_t i = 0; i < p.levels.size(); ++i) p.levels[i] = static_cast<std::uint8_t>(i * 7 + azimuth);
    std::vector<std::uint8_t> out(kPacketSize);
    encodePacket(p, std::span<std::uint8_t, kPacketSize>(out.data(), kPacketSize));
    return out;
}

// Feeds the stream to one framer piece by piece and returns the azimuths in the order the packets
// came out. The read sizes repeat in a cycle and the last piece is cut to what remains. The list
// needs at least one size, and one above zero, for the position to move on.
std::vector<int> frame(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& readSizes)
{
    StreamFramer framer;
    std::vector<int> azimuths;
    std::size_t pos = 0, k = 0;
    while (pos < stream.size()) {
        const std::size_t n = std::min(stream.size() - pos, readSizes[k++ % readSizes.size()]);
        framer.feed(std::span<const std::uint8_t>(stream.data() + pos, n), [&](const RadarPacket& p) {
            azimuths.push_back(p.azimuth);
            // Level 5 was filled as 5 * 7 + azimuth, so a packet framed at a wrong offset fails
            // here even if its azimuth looks right.
            EXPECT_EQ(p.levels[5], static_cast<std::uint8_t>(35 + p.azimuth));
        });
        pos += n;
    }
    return azimuths;
}

// Both streams carry the same 40 good packets, azimuths 0 to 7800 in steps of 200; only the dirty
// one has other bytes between them. A packet made out of garbage, or a good one lost while finding
// the place again, changes the list.
TEST(StreamFramer, SplitMergedAndGarbagePrefixedPacketsGiveTheSameSpokes)
{
    std::vector<std::uint8_t> clean, dirty;
    std::mt19937 random(7);
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i) {
        const auto p = packetBytes(i * 200);
        clean.insert(clean.end(), p.begin(), p.end());
        // Packets 0, 3, 6 up to 39 get 1 + i random bytes in front, so they start 1, 4, 7 up to 40
        // bytes late. The fixed seed keeps the bytes the same from run to run.
        if (i % 3 == 0) {
            for (int g = 0; g < 1 + i; ++g) dirty.push_back(static_cast<std::uint8_t>(random()));
        }
        if (i == 10) {
            // "Vi" text, a packet of another type and a torn packet pass over.
            for (char c : std::string("Virtual radar\r\n")) dirty.push_back(static_cast<std::uint8_t>(c));
            const auto other = packetBytes(1, 2);
            dirty.insert(dirty.end(), other.begin(), other.end());
            const auto torn = packetBytes(2);
            // The first 700 bytes are left out, so the framer meets a tail without its start and
            // must still find the good packet right behind it. Azimuths 1 and 2 are not in the
            // expected list.
            dirty.insert(dirty.end(), torn.begin() + 700, torn.end());
        }
        dirty.insert(dirty.end(), p.begin(), p.end());
        expected.push_back(i * 200);
    }
    // Each set of sizes must give the same list, since framing may depend on the bytes but not on
    // where the reads cut them.
    const std::vector<std::vector<std::size_t>> reads = {{kPacketSize}, {1}, {5023}, {7, 3000, 2060, 13}, {100000}};
    for (const auto& sizes : reads) {
        EXPECT_EQ(frame(clean, sizes), expected);
        EXPECT_EQ(frame(dirty, sizes), expected);
    }
}

TEST(StreamFramer, FramesWithFieldsOutOfRangeAreNotTaken)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool taken;
    };
    // Each refused row has one field out of range: 2049 or 0 samples, range code 19, type 0 or 3.
    // The accepted rows hold the upper edges, azimuth 8191 and 2048 samples.
    const Case cases[] = {
        {packetBytes(8191), true},       {packetBytes(100, 1, 2048), true},     {packetBytes(100, 1, 2049), false},
        {packetBytes(100, 1, 0), false}, {packetBytes(100, 1, 512, 19), false}, {packetBytes(100, 0), false},
        {packetBytes(100, 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packetFieldsInRange(std::span<const std::uint8_t, kPacketSize>(c.bytes.data(), kPacketSize)),
                  c.taken);
    }
    auto badAzimuth = packetBytes(100);
    // The azimuth is stored low byte first: 0x00 + 0x20 * 256 is one past the highest accepted
    // value.
    badAzimuth[2054] = 0x00;
    badAzimuth[2055] = 0x20;  // 8192
    EXPECT_FALSE(packetFieldsInRange(std::span<const std::uint8_t, kPacketSize>(badAzimuth.data(), kPacketSize)));
}

// Events arrive while the test thread polls, so the lists and counts are touched only under the
// lock as long as a source is running.
struct Collected {
    std::mutex lock;
    std::vector<int> azimuths;
    int connects = 0;
    int stops = 0;
};

// The callbacks keep a reference to c, so it must outlive the source; the tests declare it first
// for that reason.
NetworkSource::Events collect(Collected& c)
{
    NetworkSource::Events events;
    events.spoke = [&c](const RadarSpoke& s) {
        std::lock_guard lock(c.lock);
        c.azimuths.push_back(s.azimuth);
    };
    events.connected = [&c] {
        std::lock_guard lock(c.lock);
        ++c.connects;
    };
    events.stopped = [&c](const std::string&) {
        std::lock_guard lock(c.lock);
        ++c.stops;
    };
    return events;
}

TEST(NetworkSource, ReadsEverySpokeOfTheSimulatedRadarWhateverTheFaults)
{
    radarsim::ServerOptions options;
    // Port 0 lets the system pick a free one, which server.port() then tells.
    options.port = 0;
    options.rpm = 120;  // 0.5 s a turn
    options.spokesPerTurn = 512;
    options.split = true;
    options.merge = true;
    options.garbage = true;
    options.greeting = true;
    options.stallEveryTurns = 1;
    options.stallMs = 150;
    radarsim::Server server(options);
    ASSERT_TRUE(server.start());
    Collected c;
    NetworkSource source(collect(c));
    ASSERT_TRUE(source.start("127.0.0.1", std::to_string(server.port())));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(c.lock);
            // 700 spokes are one turn of 512 and 188 more, so the check below crosses the step
            // from the last azimuth back to 0. The deadline keeps a silent link from hanging the
            // test.
            if (c.azimuths.size() >= 700) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stopped before the lock is taken for good, because a callback still running needs the same
    // mutex to finish.
    source.stop();
    std::lock_guard lock(c.lock);
    ASSERT_GE(c.azimuths.size(), 700U);
    EXPECT_EQ(c.connects, 1);
    EXPECT_EQ(c.stops, 0);  // a stop asked for is not reported
    // 512 spokes share 8192 azimuth steps, 16 apart: spoke 511 is at 8176 and spoke 512 at 0
    // again. One spoke lost or doubled shifts all that follow.
    for (std::size_t i = 0; i < c.azimuths.size(); ++i) {
        ASSERT_EQ(c.azimuths[i], static_cast<int>(i % 512) * 16) << i;  // none lost, none made up
    }
}

// A radar sends a spoke a packet, hundreds a second: the source takes
// what came meanwhile in one read instead of waking for each, and a stream
// faster than its rest between reads is still taken whole, at once.
TEST(NetworkSource, SpokesOfAPacketEachAreTakenSeveralAtATimeAndAFastStreamKeepsUp)
{
    struct Case {
        double rpm;
        int spokesPerTurn;
    };
    for (const Case k : {Case{24, 2048}, Case{120, 4096}}) {  // about 800 and 8,000 spokes a second
        radarsim::ServerOptions options;
        options.port = 0;
        options.rpm = k.rpm;
        options.spokesPerTurn = k.spokesPerTurn;
        radarsim::Server server(options);
        ASSERT_TRUE(server.start());
        std::mutex lock;
        // Arrival times, declared with their mutex before the source because its callback refers
        // to both.
        std::vector<std::chrono::steady_clock::time_point> at;
        NetworkSource::Events events;
        events.spoke = [&](const RadarSpoke&) {
            std::lock_guard l(lock);
            at.push_back(std::chrono::steady_clock::now());
        };
        NetworkSource source(std::move(events));
        ASSERT_TRUE(source.start("127.0.0.1", std::to_string(server.port())));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        source.stop();
        // Read after the source has stopped, so the count covers at least what the source took.
        const std::uint64_t sent = server.packetsSent();
        server.stop();
        std::lock_guard l(lock);
        // At 24 turns a minute, 1.5 s brings about 1,230 spokes, so 400 leaves room for a slow
        // start.
        ASSERT_GE(at.size(), 400U) << k.rpm;
        // Everything sent but what was on its way at the stop.
        EXPECT_GE(static_cast<double>(at.size()), 0.8 * static_cast<double>(sent)) << k.rpm;
        // Spokes taken in one read follow each other within microseconds;
        // spokes sent 1.2 ms apart and read one by one would not.
        std::size_t reads = 1;
        // A gap above 500 microseconds counts as the start of a new read. With 900 spokes at most
        // 300 such groups may be found, three spokes to a read on average.
        for (std::size_t i = 1; i < at.size(); ++i)
            if (at[i] - at[i - 1] > std::chrono::microseconds(500)) ++reads;
        EXPECT_LE(reads, at.size() / 3) << k.rpm;
    }
}

TEST(NetworkSource, ARefusedOrLostConnectionIsReported)
{
    Collected c;
    {
        radarsim::ServerOptions options;
        options.port = 0;
        radarsim::Server server(options);
        ASSERT_TRUE(server.start());
        NetworkSource source(collect(c));
        ASSERT_TRUE(source.start("127.0.0.1", std::to_string(server.port())));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Ten packets sent show that the link is up before it is cut.
        while (server.packetsSent() < 10 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        server.stop();  // the connection closes
        const auto until2 = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The source has to notice the loss by itself: a stop asked for earlier would end the link
        // without a report.
        while (source.connected() && std::chrono::steady_clock::now() < until2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        source.stop();
    }
    {
        std::lock_guard lock(c.lock);
        EXPECT_EQ(c.connects, 1);
        EXPECT_EQ(c.stops, 1);
    }
    // Nobody listens on the port of a server that is gone.
    radarsim::ServerOptions options;
    options.port = 0;
    int freePort = 0;
    {
        // The probe only finds a port number; leaving the block destroys it and frees the port.
        radarsim::Server probe(options);
        ASSERT_TRUE(probe.start());
        freePort = probe.port();
    }
    NetworkSource refused(collect(c));
    // start() succeeds although nobody listens, as the refusal comes later through the stopped
    // event.
    ASSERT_TRUE(refused.start("127.0.0.1", std::to_string(freePort)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard lock(c.lock);
            // The count goes on from the lost connection above, so the refusal makes it 2. The
            // lock is released before the sleep to let the callback in.
            if (c.stops == 2 || std::chrono::steady_clock::now() > until) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    refused.stop();
    std::lock_guard lock(c.lock);
    EXPECT_EQ(c.stops, 2);
    // A port that is no number, or is above 65535, is refused by start() itself.
    EXPECT_FALSE(refused.start("127.0.0.1", "port"));
    EXPECT_FALSE(refused.start("127.0.0.1", "70000"));
}

}  // namespace
}  // namespace radar
