// The packed attribute record and metrics stream against their byte layouts,
// and the value types the engine reads from them.
#include "chartengine/packed_metrics.h"
#include "chartengine/packed_record.h"

#include <gtest/gtest.h>

using namespace chartengine;

namespace {

// Exercises the lower layer of the packed format, where values are Variants and geometry is nested
// faces, rings and edges, and then what the engine makes of it. Attribute tests go through two
// helpers, one writing a record and one reading it back, which check sizes on the way. Metrics
// tests build a PackedMetrics, pack it and read it through a PackedReader, whose position shows
// how much was consumed. The last tests cover bounding rectangles, the engine's narrower set of
// value types and ring direction, where coordinates wrap at the 180-degree meridian.
std::vector<std::uint8_t> recordBytes(std::initializer_list<int> v)
{
    return std::vector<std::uint8_t>(v.begin(), v.end());
}

// Writes the record twice, once into a buffer and once with a writer that has none and only
// counts. Both sizes must agree with each other and with the bytes produced, or a buffer sized by
// measuring would not fit.
std::vector<std::uint8_t> record(std::int32_t code, const Variant& v)
{
    std::vector<std::uint8_t> out;
    PackedWriter w(&out);
    const std::size_t size = writeAttributeRecord(w, code, v);
    PackedWriter counting;
    EXPECT_EQ(writeAttributeRecord(counting, code, v), size) << "measuring gives the written size";
    EXPECT_EQ(size, out.size());
    return out;
}

PackedAttribute readBack(const std::vector<std::uint8_t>& b)
{
    PackedReader in(b.data(), b.size());
    PackedAttribute a;
    // EXPECT rather than ASSERT, because the fatal form can't be used in a function that returns a
    // value.
    EXPECT_EQ(readAttributeRecord(in, a), S_OK);
    EXPECT_EQ(in.left(), 0u) << "a record occupies its whole size";
    return a;
}

}  // namespace

TEST(PackedRecord, AttributeRecordsByteForByte)
{
    EXPECT_EQ(record(12, Variant::integer(VT_I4, 7)), recordBytes({0x0C, 0, 0, 0, 0x03, 0, 0x07, 0, 0, 0}));
    EXPECT_EQ(record(116, Variant::utf8("abc")),
              recordBytes({0x74, 0, 0, 0, 0x08, 0, 0x03, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}));
    // Empty string: type 0, six bytes, back as empty with its code.
    const auto empty = record(116, Variant::utf8(""));
    EXPECT_EQ(empty, recordBytes({0x74, 0, 0, 0, 0, 0}));
    const auto back = readBack(empty);
    EXPECT_EQ(back.code, 116);
    EXPECT_TRUE(back.value.isEmpty());
    // Code 4, type 2, count 4 and three one-byte elements make 13; with two-byte elements the next
    // line gets 16.
    EXPECT_EQ(record(5, Variant::arrayOf<std::uint8_t>(VT_UI1, {1, 2, 3})).size(), 13u);
    EXPECT_EQ(record(5, Variant::arrayOf<std::uint16_t>(VT_UI2, {1, 2, 3})).size(), 16u);
    std::vector<std::uint8_t> list;
    PackedWriter w(&list);
    writeAttributeList(w, {});
    EXPECT_EQ(list, recordBytes({0, 0, 0, 0}));
}

TEST(PackedRecord, EveryScalarAndArrayTypeRoundTrips)
{
    // The size is that of the whole record: 6 plus the width for a scalar, 10 plus the elements
    // for arrays and strings. "Blair \xC3\xA9" is eight UTF-8 bytes but seven UTF-16 units, hence
    // 10 + 14.
    struct Case {
        Variant value;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {Variant::integer(VT_I1, -5), 7},
        {Variant::integer(VT_UI1, 200), 7},
        {Variant::integer(VT_I2, -300), 8},
        {Variant::integer(VT_UI2, 65535), 8},
        {Variant::integer(VT_BOOL, -1), 8},
        {Variant::integer(VT_I4, -70000), 10},
        {Variant::integer(VT_UI4, 4000000000LL), 10},
        {Variant::integer(VT_INT, 12), 10},
        {Variant::real(VT_R4, 2.5), 10},
        {Variant::real(VT_R8, -1.25), 14},
        {Variant::real(VT_DATE, 45000.5), 14},
        {Variant::utf8("Blair \xC3\xA9"), 10 + 14},
        {Variant::arrayOf<std::int16_t>(VT_I2, {-1, 2}), 14},
        {Variant::arrayOf<std::int32_t>(VT_I4, {1, 3, 4}), 22},
        {Variant::arrayOf<float>(VT_R4, {1.5f}), 14},
        {Variant::arrayOf<double>(VT_R8, {1.5, 2.5}), 26},
        {Variant::arrayOf<std::int8_t>(VT_I1, {-3}), 11},
    };
    for (const auto& c : cases) {
        const auto b = record(33, c.value);
        EXPECT_EQ(b.size(), c.size) << c.value.vt;
        EXPECT_EQ(readBack(b).value, c.value) << c.value.vt;
    }
    // The type decides the sign: the same 16 bits would be -1 as VT_I2.
    EXPECT_EQ(Variant::integer(VT_UI2, 65535).toInteger(), 65535);
    EXPECT_EQ(Variant::integer(VT_I2, -300).toInteger(), -300);
    EXPECT_EQ(Variant::arrayOf<std::int16_t>(VT_I2, {-1, 2}).integerAt(0), -1);
}

TEST(PackedRecord, ValuesWithoutPackedFormTravelAsEmpty)
{
    // A VT_BOOL array has a packed size; a VT_DATE array and other types not.
    EXPECT_EQ(record(9, Variant::arrayOf<double>(VT_DATE, {1.0})),
              recordBytes({9, 0, 0, 0, 0x07, 0x20, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}))
        << "the writer takes the element size of the store";
    Variant odd;
    odd.vt = 0x0E;  // VT_DECIMAL
    // A type the writer can't pack keeps its code but loses its value: type 0 and no payload. The
    // array without elements below ends the same way.
    EXPECT_EQ(record(9, odd), recordBytes({9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record(9, Variant::array(VT_I4, nullptr, 0, 4)), recordBytes({9, 0, 0, 0, 0, 0}));
    // Unmeasurable records are refused, never guessed.
    for (const auto& b :
         {recordBytes({9, 0, 0, 0, 0x0E, 0, 1, 2}), recordBytes({9, 0, 0, 0, 0x0E, 0x20, 1, 0, 0, 0, 1, 2})}) {
        PackedReader in(b.data(), b.size());
        PackedAttribute a;
        // With an unknown type, alone or as array element, the payload length is unknown too, so
        // the reader could not tell where the next record starts.
        EXPECT_EQ(readAttributeRecord(in, a), E_FAIL);
    }
    // A date array is measured and skipped: its value stays empty.
    EXPECT_TRUE(readBack(recordBytes({9, 0, 0, 0, 0x07, 0x20, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})).value.isEmpty());
    // A zero character inside a string ends it.
    const auto b = recordBytes({1, 0, 0, 0, 8, 0, 3, 0, 0, 0, 0x41, 0, 0, 0, 0x42, 0});
    // All three units are still consumed, as readBack checks; only the value stops at the zero.
    EXPECT_EQ(readBack(b).value, Variant::utf8("A"));
}

TEST(PackedRecord, MetricsStreamsByteForByte)
{
    PackedMetrics point;
    point.kind = 1;
    point.node.position = {100, -200};
    const auto p = packMetricsStream(point);
    ASSERT_EQ(p.size(), 36u);
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 8), recordBytes({0, 0, 0, 0, 1, 0, 0, 0}));
    // The position sits at offset 24, x before y; -200 is 0xFFFFFF38, stored as 38 FF FF FF.
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 24, p.end()),
              recordBytes({100, 0, 0, 0, 0x38, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    PackedMetrics line;
    line.kind = 2;
    PackedEdge e;
    e.flags = 8;
    for (int i = 0; i < 5; ++i) e.points.push_back({i, 2 * i});
    // The points run from (0, 0) to (4, 8), which gives the rectangle bytes expected below.
    ASSERT_EQ(computeMetricsRect(e.points.data(), e.points.size(), e.rect), S_OK);
    line.edges.push_back(e);
    const auto l = packMetricsStream(line);
    ASSERT_EQ(l.size(), 96u);
    EXPECT_EQ(std::vector<std::uint8_t>(l.begin() + 8, l.begin() + 12), recordBytes({1, 0, 0, 0}));
    // The edge starts at 12, after header and edge count. Its flags follow 16 bytes later at 28,
    // the rectangle fills 32 to 47 and the point count 48 to 51, so the first point comes at 52.
    EXPECT_EQ(std::vector<std::uint8_t>(l.begin() + 28, l.begin() + 52),
              recordBytes({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0}))
        << "flags, rectangle x0 y0 x1 y1, point count";

    PackedMetrics area;
    area.kind = 3;
    PackedRing ring;
    PackedEdge re;
    re.flags = 0x18;
    re.points = {{0, 0}, {0, 10}, {10, 10}, {0, 0}};
    computeMetricsRect(re.points.data(), re.points.size(), re.rect);
    ring.rect = re.rect;
    ring.edges.push_back(re);
    area.faces.push_back({{}, {ring}});
    const auto a = packMetricsStream(area);
    // The last 40 is the edge's fixed part, as in the line, and 32 its four points; the first
    // point is repeated at the end to close the ring. The total is 148.
    EXPECT_EQ(a.size(), 8u + 4u + 20u + 40u + 40u + 32u + 4u);
    for (const auto& m : {point, line, area}) {
        const auto packed = packMetricsStream(m);
        PackedReader in(packed.data(), packed.size());
        PackedMetrics back;
        ASSERT_EQ(readMetrics(in, back), S_OK);
        EXPECT_EQ(back, m);
        // Reading must stop exactly at the end, or anything stored behind the metrics would be
        // read from the wrong place.
        EXPECT_EQ(in.pos(), packed.size());
    }
}

TEST(PackedRecord, MalformedStreams)
{
    // Filled beforehand, so that the checks can tell an untouched object from one that was reset.
    PackedMetrics keep;
    keep.kind = 2;
    keep.edges.resize(1);
    const auto notZero = recordBytes({1, 0, 0, 0, 2, 0, 0, 0});
    PackedReader in1(notZero.data(), notZero.size());
    // A first word other than zero is not an error but S_FALSE, and the caller's object is not
    // changed.
    EXPECT_EQ(readMetrics(in1, keep), S_FALSE);
    EXPECT_EQ(keep.edges.size(), 1u) << "left as it was";
    const auto kind6 = recordBytes({0, 0, 0, 0, 6, 0, 0, 0});
    PackedReader in2(kind6.data(), kind6.size());
    ASSERT_EQ(readMetrics(in2, keep), S_OK);
    EXPECT_EQ(keep.kind, 6);
    // A successful read replaces the old content, so the edge put in above must be gone.
    EXPECT_TRUE(keep.edges.empty());
    EXPECT_EQ(in2.pos(), 8u);

    // An edge with n = 0 fails and leaves the edge list empty.
    PackedMetrics line;
    line.kind = 2;
    line.edges.push_back({{}, 8, {}, {{1, 1}}, {}});
    auto packed = packMetricsStream(line);
    // The point count lies 36 bytes into the edge, which itself starts at 12; the count is 1, so
    // clearing the low byte gives 0.
    packed[8 + 4 + 36] = 0;
    PackedReader in3(packed.data(), packed.size());
    PackedMetrics back;
    EXPECT_EQ(readMetrics(in3, back), E_FAIL);
    EXPECT_TRUE(back.edges.empty());
    // A ring without edges.
    PackedMetrics area;
    area.kind = 3;
    // The writer packs a ring without edges without complaint; it is the reader that refuses it.
    area.faces.push_back({{}, {PackedRing{}}});
    packed = packMetricsStream(area);
    PackedReader in4(packed.data(), packed.size());
    EXPECT_EQ(readMetrics(in4, back), E_FAIL);
    EXPECT_TRUE(back.faces.empty());
}

TEST(PackedRecord, RectanglesTakeTheShorterWayRound)
{
    // A full circle is 2^32 units, so 90 degrees is 1073741824 and int32 wraps at 180. Arguments
    // must stay below 180, as 180 itself would not fit.
    auto deg = [](double d) { return static_cast<std::int32_t>(d / 360.0 * 4294967296.0); };
    struct Case {
        std::vector<GeoPoint> points;
        std::int32_t x0, x1;
        HRESULT result;
    };
    // Each step between points is taken the shorter way, so 170 to -170 is 20 degrees across the
    // meridian and x0 is greater than x1, in whichever order the points come. In the last case
    // three steps of 120 degrees go right round; no west or east end exists, so both are set to
    // the lowest int32 and the result is S_FALSE.
    const std::vector<Case> cases = {
        {{{deg(170), 0}, {deg(-170), 10}}, deg(170), deg(-170), S_OK},
        {{{deg(-170), 0}, {deg(170), 10}}, deg(170), deg(-170), S_OK},
        {{{deg(5), 0}, {deg(5), 10}, {deg(5), 20}}, deg(5), deg(5), S_OK},
        {{{deg(10), 0}, {deg(20), 0}, {deg(15), 0}}, deg(10), deg(20), S_OK},
        {{{deg(0), 0}, {deg(120), 0}, {deg(-120), 0}, {deg(0), 0}},
         static_cast<std::int32_t>(0x80000000u),
         static_cast<std::int32_t>(0x80000000u),
         S_FALSE},
    };
    for (const auto& c : cases) {
        MetricsRect r;
        EXPECT_EQ(computeMetricsRect(c.points.data(), c.points.size(), r), c.result);
        EXPECT_EQ(r.x0, c.x0);
        EXPECT_EQ(r.x1, c.x1);
    }
    MetricsRect r;
    // Without points there is no rectangle, which is an invalid argument rather than an empty
    // result.
    EXPECT_EQ(computeMetricsRect(nullptr, 0, r), E_INVALIDARG);
}

TEST(PackedRecord, EngineReadsEveryNumericType)
{
    // The engine knows fewer types than the packed form, so integers, reals and arrays of several
    // widths are reduced to int32, double, string and int32 vectors.
    PackedAttributeList list = {{1, Variant::integer(VT_UI1, 200)},
                                {2, Variant::integer(VT_I2, -3)},
                                {3, Variant::real(VT_R4, 1.5)},
                                {4, Variant::integer(VT_UI4, 4000000000LL)},
                                {5, Variant::arrayOf<std::uint8_t>(VT_UI1, {1, 4})},
                                {6, Variant::utf8("x")}};
    std::vector<std::uint8_t> b;
    PackedWriter w(&b);
    writeAttributeList(w, list);
    AttributeList out;
    ASSERT_EQ(unpackAttributes(b.data(), b.size(), out), S_OK);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].value, AttributeValue(std::int32_t{200}));
    EXPECT_EQ(out[1].value, AttributeValue(std::int32_t{-3}));
    EXPECT_EQ(out[2].value, AttributeValue(1.5));
    // 4000000000 is above the int32 maximum of 2147483647, so it arrives as a double, which holds
    // it exactly.
    EXPECT_EQ(out[3].value, AttributeValue(4000000000.0));
    EXPECT_EQ(out[4].value, AttributeValue(std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(out[5].value, AttributeValue(std::string("x")));
}

TEST(PackedRecord, RingOrientationBySignedArea)
{
    // A vertex due south of the northernmost point: still clockwise.
    const std::vector<GeoPoint> clockwise = {{0, 100}, {50, 0}, {0, -50}, {-50, 0}, {0, 100}};
    // Negative means clockwise: the cross products of successive points are -5000, -2500, -2500
    // and -5000. Judging by the neighbours of the top point alone would be less clear here.
    EXPECT_LT(ringSignedArea(clockwise.data(), clockwise.size()), 0);
    Geometry g;
    g.kind = GeometryKind::Area;
    g.faceStarts = {0};
    g.partStarts = {0};
    g.points = clockwise;
    Geometry back;
    const auto packed = packMetrics(g);
    ASSERT_EQ(unpackMetrics(packed.data(), packed.size(), back), S_OK);
    EXPECT_EQ(back.points, clockwise) << "a clockwise ring is kept as it is";
    // Across the 180-degree meridian.
    const std::int32_t w = INT32_MAX - 10, e = INT32_MIN + 10;
    const std::vector<GeoPoint> across = {{w, 0}, {w, 10}, {e, 10}, {e, 0}, {w, 0}};
    // Going from w to e wraps to a step of 21 units east. Plain subtraction would give almost a
    // full circle west and turn the sign round.
    EXPECT_LT(ringSignedArea(across.data(), across.size()), 0);
}
