// Packed attribute records and metrics streams, byte for byte.
#include "chartengine/packed_metrics.h"

#include <gtest/gtest.h>

using namespace chartengine;

namespace {

// Checks that attribute lists and geometries packed into bytes have the expected layout, come back
// equal when unpacked, and are refused when damaged. Each test builds a value, packs it with
// packAttributes or packMetrics and compares the bytes or sizes, or feeds the bytes, sometimes cut
// or altered, to the unpack functions. Those report through their result code, the output object
// and an optional count of bytes used. Expected bytes are written as int lists, least significant
// byte first.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) { return std::vector<std::uint8_t>(v.begin(), v.end()); }

Geometry lineOf(int n)
{
    Geometry g;
    g.kind = GeometryKind::Line;
    g.partStarts = {0};
    for (int i = 0; i < n; ++i) g.points.push_back({i * 10, i * 20});
    return g;
}

}  // namespace

TEST(PackedAttributes, RecordsByteForByte)
{
    // Four bytes of code, two of type, then the value: 12 with an int32 of 7 takes 4 + 2 + 4 = 10
    // bytes.
    EXPECT_EQ(packAttribute({12, std::int32_t{7}}), bytes({0x0C, 0, 0, 0, 0x03, 0, 0x07, 0, 0, 0}));
    EXPECT_EQ(packAttribute({116, std::string("abc")}),
              bytes({0x74, 0, 0, 0, 0x08, 0, 0x03, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}));
    // An empty string has no type of its own: it is written like monostate, type 0 with no
    // payload, so the two can't be told apart afterwards.
    EXPECT_EQ(packAttribute({116, std::string()}), bytes({0x74, 0, 0, 0, 0, 0}));
    EXPECT_EQ(packAttribute({87, std::monostate{}}), bytes({87, 0, 0, 0, 0, 0}));
    // The 10 is code, type and a four-byte element count; the 12 is three int32 elements.
    EXPECT_EQ(packAttribute({75, std::vector<std::int32_t>{1, 3, 4}}).size(), 10u + 12u);
    EXPECT_EQ(packAttribute({179, 12.5}).size(), 14u);
    EXPECT_EQ(packAttributes({}), bytes({0, 0, 0, 0}));
}

TEST(PackedAttributes, ListsRoundTripAndBadInputFails)
{
    const AttributeList list = {{12, std::int32_t{7}},
                                {116, std::string("Blair Waterway \xC3\xA9")},
                                {179, 12.34},
                                {75, std::vector<std::int32_t>{1, 3}},
                                {87, std::monostate{}}};
    const auto packed = packAttributes(list);
    AttributeList back;
    std::size_t used = 0;
    ASSERT_EQ(unpackAttributes(packed.data(), packed.size(), back, &used), S_OK);
    EXPECT_EQ(used, packed.size());
    EXPECT_EQ(back, list);
    // Every shorter prefix must fail as a whole: records read before the cut are not handed out,
    // so the list ends up empty.
    for (std::size_t cut = 1; cut < packed.size(); ++cut) {
        if (cut == 4) continue;  // 4 bytes would hold only the count
        EXPECT_EQ(unpackAttributes(packed.data(), cut, back), E_FAIL) << cut;
        EXPECT_TRUE(back.empty());
    }
    // Claims 2147483647 records with none behind the count, so the count can't be believed before
    // the data is there.
    const auto huge = bytes({0xFF, 0xFF, 0xFF, 0x7F});
    EXPECT_EQ(unpackAttributes(huge.data(), huge.size(), back), E_FAIL);
}

TEST(PackedMetrics, SizesOfThePointAndLineExamples)
{
    Geometry point;
    point.kind = GeometryKind::Point;
    point.points = {{100, 200}};
    EXPECT_EQ(packMetrics(point).size(), 8u + 24u + 4u);
    // Header 8, edge count 4, fixed part of the edge 40, five points of 8 bytes each, closing 4:
    // 96 in all.
    EXPECT_EQ(packMetrics(lineOf(5)).size(), 8u + 4u + 40u + 40u + 4u);
    Geometry set;
    set.kind = GeometryKind::PointSet;
    set.points = {{1, 2}};
    set.depths = {3.0};
    // A point set packs to its header alone; neither points nor depths reach the stream.
    EXPECT_EQ(packMetrics(set), bytes({0, 0, 0, 0, 6, 0, 0, 0}));
}

TEST(PackedMetrics, RoundTripsAndOrientsRings)
{
    Geometry area;
    area.kind = GeometryKind::Area;
    area.faceStarts = {0};
    // One face of two rings: points 0 to 4 are the outer ring, 5 to 9 the hole.
    area.partStarts = {0, 5};
    // Outer ring anticlockwise, hole clockwise: both get turned.
    area.points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {10, 10}, {10, 20}, {20, 20}, {20, 10}, {10, 10}};
    const auto packed = packMetrics(area);
    Geometry back;
    ASSERT_EQ(unpackMetrics(packed.data(), packed.size(), back), S_OK);
    EXPECT_EQ(back.kind, GeometryKind::Area);
    EXPECT_EQ(back.partStarts, area.partStarts);
    EXPECT_EQ(back.faceStarts, area.faceStarts);
    // Turning a ring reverses its points but keeps its start, so the former fourth point, (0,
    // 100), becomes the second.
    EXPECT_EQ(back.points[1], (GeoPoint{0, 100})) << "outer ring clockwise";
    EXPECT_EQ(back.points[6], (GeoPoint{20, 10})) << "hole anticlockwise";
    const auto line = lineOf(3);
    const auto lp = packMetrics(line);
    ASSERT_EQ(unpackMetrics(lp.data(), lp.size(), back), S_OK);
    // The same object still held the area, so equality also shows that its face starts were
    // replaced.
    EXPECT_EQ(back, line);
}

TEST(PackedMetrics, MalformedStreams)
{
    Geometry g;
    // Starts at a value no call here would give, so the 0 below must have been written by
    // unpackMetrics.
    std::size_t used = 99;
    const auto notZero = bytes({1, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_EQ(unpackMetrics(notZero.data(), notZero.size(), g, &used), S_FALSE);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(g.kind, GeometryKind::None);
    // A line whose only edge has no points.
    auto packed = packMetrics(lineOf(2));
    // The count is 2, so clearing its low byte makes it 0.
    packed[8 + 4 + 36] = 0;  // point count
    EXPECT_EQ(unpackMetrics(packed.data(), packed.size(), g), E_FAIL);
    EXPECT_TRUE(g.points.empty());
    // Truncated anywhere: never reads past the end.
    const auto full = packMetrics(lineOf(4));
    for (std::size_t cut = 0; cut < full.size(); ++cut) EXPECT_NE(unpackMetrics(full.data(), cut, g), S_OK) << cut;
    const auto kind6 = bytes({0, 0, 0, 0, 6, 0, 0, 0});
    ASSERT_EQ(unpackMetrics(kind6.data(), kind6.size(), g, &used), S_OK);
    EXPECT_EQ(used, 8u);
    EXPECT_EQ(g.kind, GeometryKind::PointSet);
}

// Damaged input of any kind is refused or read within its bounds.
TEST(PackedMetrics, RandomDamageNeverReadsOutOfBounds)
{
    Geometry area;
    area.kind = GeometryKind::Area;
    area.faceStarts = {0};
    area.partStarts = {0, 5};
    area.points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {10, 10}, {10, 20}, {20, 20}, {20, 10}, {10, 10}};
    const auto good = packMetrics(area);
    const auto attrs = packAttributes({{116, std::string("abc")}, {75, std::vector<std::int32_t>{1, 2}}, {179, 2.5}});
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::uint32_t seed = 12345;
    // Steps the generator, then returns bits 16 to 30, a value from 0 to 32767; the low bits of
    // such a generator repeat too soon.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 3000; ++round) {
        auto bytes = round % 2 ? good : attrs;
        const int flips = 1 + static_cast<int>(rnd() % 4);
        for (int f = 0; f < flips; ++f) bytes[rnd() % bytes.size()] = static_cast<std::uint8_t>(rnd());
        // The new length runs from 0 to the full size, so the buffer never grows.
        bytes.resize(rnd() % (bytes.size() + 1));
        Geometry g;
        AttributeList a;
        std::size_t used = 0;
        // Damage may still leave a readable stream, so S_OK is allowed; only the bytes used are
        // then checked. Both readers get both kinds of input.
        if (unpackMetrics(bytes.data(), bytes.size(), g, &used) == S_OK) { EXPECT_LE(used, bytes.size()); }
        used = 0;
        if (unpackAttributes(bytes.data(), bytes.size(), a, &used) == S_OK) { EXPECT_LE(used, bytes.size()); }
    }
}
