// The geo-object model: attribute lists, validation and dump texts, the
// packed forms of its entries, the metrics read interfaces, loading from an
// engine object with its related objects.
#include "chartengine/fake_engine.h"
#include "manualupdates/geo_object_model.h"

#include <gtest/gtest.h>

using namespace manualupdates;
using namespace manualupdates::IntGeoObject;
using chartengine::GeoPoint;

namespace {

// Collects in memory what an entry writes to its stream. Each Write appends, so a text that
// reaches the stream in several pieces can still be compared as one string.
class TextSink final : public ISequentialStream {
public:
    HRESULT Write(const void* data, std::uint32_t length, std::uint32_t* written) override
    {
        // The length alone decides how much is taken; the data is not read as a zero-terminated
        // string.
        text.append(static_cast<const char*>(data), length);
        // The caller may pass null when it does not want the written count.
        if (written) *written = length;
        return chartengine::S_OK;
    }
    std::string text;
};

// Dumps one value through a fresh entry and returns the text. The total starts at 99, not 0, so
// the comparison with the text size also proves that Dump sets the count itself, even when it
// writes nothing. The checks are EXPECT_ because the ASSERT_ macros return without a value and
// cannot stand in a function that returns a string.
std::string dump(const Variant& v, std::int32_t code = 12, std::uint32_t* totalOut = nullptr)
{
    CAttributeEntry e;
    e.code = code;
    e.value = v;
    TextSink sink;
    std::uint32_t total = 99;
    EXPECT_EQ(e.Dump(&sink, 0, total), chartengine::S_OK);
    EXPECT_EQ(total, sink.text.size());
    if (totalOut) *totalOut = total;
    return sink.text;
}

// Degrees to engine units, so that the rectangle test can state its longitudes readably.
std::int32_t deg(double d) { return core::deg2nrm(d); }

}  // namespace

TEST(GeoObjectModel, AttributeListsKeepOneEntryPerCodeAndType)
{
    CAttributeEntry::CList list;
    list.Set(5, Variant::integer(chartengine::VT_I4, 1));
    // Set replaces a value only by one of the same type: the VT_I2 value 2 is dropped and the
    // VT_I4 value 1 stays, still as the single entry for code 5.
    list.Set(5, Variant::integer(chartengine::VT_I2, 2));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Find(5)->value, Variant::integer(chartengine::VT_I4, 1)) << "another type leaves it";
    list.Set(5, Variant::integer(chartengine::VT_I4, 3));
    EXPECT_EQ(list.Find(5)->value, Variant::integer(chartengine::VT_I4, 3));
    // Put, unlike Set, replaces the value whatever its type: the integer 3 gives way to a string.
    list.Put(5, Variant::utf8("x"));
    EXPECT_EQ(list.Find(5)->value, Variant::utf8("x"));
    EXPECT_EQ(list.Find(6), nullptr);

    CFeatureEntry none;
    AttributeArrays arrays;
    // A stale count goes in so that the S_FALSE path is seen to reset it: a feature without
    // attributes must leave empty arrays, not the previous contents.
    arrays.count = 7;
    EXPECT_EQ(MakeAttributeArrays(none, &arrays), chartengine::S_FALSE);
    EXPECT_EQ(arrays.count, 0);
    EXPECT_TRUE(arrays.values.empty() && arrays.codes.empty());
    EXPECT_EQ(MakeAttributeArrays(none, nullptr), chartengine::E_POINTER);
    CFeatureEntry f;
    f.attributes.Set(75, Variant::arrayOf<std::uint8_t>(chartengine::VT_UI1, {3}));
    f.attributes.Set(116, Variant::utf8("Buoy"));
    ASSERT_EQ(MakeAttributeArrays(f, &arrays), chartengine::S_OK);
    // Codes and values run in parallel: index 1 is code 116 in one array and "Buoy" in the other.
    EXPECT_EQ(arrays.codes, (std::vector<std::int32_t>{75, 116}));
    EXPECT_EQ(arrays.values[1], Variant::utf8("Buoy"));
    EXPECT_EQ(FreeAttributeArrays(&arrays), chartengine::S_OK);
    EXPECT_EQ(arrays.count, 0);
}

// Runs a table of values through Validate and checks two separate outcomes: the returned result
// and the finding added to the list. They do not go together, since an empty string returns 0 and
// still adds a finding.
TEST(GeoObjectModel, ValidationFindings)
{
    const ObjectId owner = ObjectId::fromLongName(550, 7, 1, "US5WA22M");
    struct Case {
        Variant value;
        HRESULT result;
        const char* message;  // nullptr: no finding
    };
    Variant shortArray = Variant::arrayOf<std::int16_t>(chartengine::VT_I2, {1, 2});
    // Only the type tag is changed, so the tag promises 4-byte integers over a store of 2-byte
    // ones. Validation has to notice the mismatch, as reading by the tag would run past the store.
    shortArray.vt = chartengine::VT_ARRAY | chartengine::VT_I4;  // store of 2-byte elements
    const std::vector<Case> cases = {
        {Variant::integer(chartengine::VT_BOOL, -1), 1, "Invalid atrribute type"},
        {Variant::utf8(""), 0, "Empty string attribute"},
        {shortArray, 1, "Invalid safe array value"},
        {Variant::arrayOf<double>(chartengine::VT_DATE, {1.0}), 1, "Invalid safe array value"},
        {Variant::arrayOf<std::uint16_t>(chartengine::VT_UI2, {1}), 0, nullptr},
        {Variant::real(chartengine::VT_DATE, 4500.0), 0, nullptr},
        {Variant{}, 0, nullptr},
    };
    for (const auto& c : cases) {
        CAttributeEntry e;
        e.code = 9;
        e.value = c.value;
        CErrorList errors;
        EXPECT_EQ(e.Validate(&owner, &errors), c.result) << c.value.vt;
        // This must be an ASSERT: the lines below read Entries()[0], which does not exist if no
        // finding was added.
        ASSERT_EQ(errors.Count(), c.message ? 1 : 0) << c.value.vt;
        if (!c.message) continue;
        const auto& finding = errors.Entries()[0];
        EXPECT_EQ(finding.message, std::optional<std::string>(c.message));
        EXPECT_EQ(finding.source, std::optional<std::string>("IntGeoObject::CAttributeEntry"));
        // The finding's code is 1 for each message in the table, also for the empty string, whose
        // Validate result is 0.
        EXPECT_EQ(finding.code, 1);
        EXPECT_EQ(finding.severity, 5);
        EXPECT_EQ(finding.id, owner);
        EXPECT_EQ(finding.secondId, InternalId());
        // The error list is optional. Without one the result is the same and the finding is simply
        // not recorded.
        EXPECT_EQ(e.Validate(&owner, nullptr), c.result);
    }
    // Findings collect newest first; texts of 255 characters or more are not kept.
    CErrorList errors;
    errors.Push(CErrorListEntry(1, 5, "first", "src", nullptr, nullptr));
    // The entry itself is kept with its code 2; its message alone is dropped, because 255
    // characters is already over the limit.
    errors.Push(CErrorListEntry(2, 5, std::string(255, 'x'), "src", nullptr, nullptr));
    EXPECT_EQ(errors.Entries()[0].code, 2);
    EXPECT_FALSE(errors.Entries()[0].message);
    EXPECT_TRUE(errors.Entries()[0].id.isNull());
}

TEST(GeoObjectModel, DumpTexts)
{
    EXPECT_EQ(dump(Variant{}), "  Code: 12 Value: unknown\r\n");
    // The type number is printed in hexadecimal, so VT_UI2 (18) appears as 12, which here happens
    // to equal the attribute code. The value goes through a signed 16-bit form, which turns 65535
    // into -1.
    EXPECT_EQ(dump(Variant::integer(chartengine::VT_UI2, 65535)), "  Code: 12  Type: 12  Value: -1\r\n");
    EXPECT_EQ(dump(Variant::integer(chartengine::VT_I4, -7)), "  Code: 12  Type: 3 Value: -7\r\n");
    EXPECT_EQ(dump(Variant::real(chartengine::VT_R8, 2.5)), "  Code: 12  Type: 5 Value: 2.500000\r\n");
    // A single byte is printed as a character, not as a number: 65 comes out as A.
    EXPECT_EQ(dump(Variant::integer(chartengine::VT_UI1, 'A')), "  Code: 12  Type: 11  Value: A\r\n");
    EXPECT_EQ(dump(Variant::utf8("Blair")), "  Code: 12  Type: 8 Value: Blair\r\n");
    EXPECT_EQ(dump(Variant::utf8(std::string(200, 'b'))), "  Code: 12  Type: 8 Value: long string\r\n");
    std::uint32_t total = 5;
    // A date writes no text at all and still returns S_OK. The total must then be 0, not the 5 set
    // above or the 99 inside dump.
    EXPECT_EQ(dump(Variant::real(chartengine::VT_DATE, 45000.0), 12, &total), "");
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(dump(Variant::utf8("")), "");
    // Array elements follow on lines of their own, each with its index. Type 2003 is VT_ARRAY (hex
    // 2000) combined with VT_I4 (3).
    EXPECT_EQ(dump(Variant::arrayOf<std::int32_t>(chartengine::VT_I4, {3, 14})),
              "  Code: 12  Type: 2003 Value: \r\n     0: 3\r\n     1: 14\r\n");
    EXPECT_EQ(dump(Variant::array(chartengine::VT_I4, nullptr, 0, 0)), "  Code: 12  Type: 2003 Value: empty array\r\n");
    EXPECT_EQ(dump(Variant::integer(chartengine::VT_BOOL, 1)), "  Code: 12 Unknown attribute type: B\r\n");
    CAttributeEntry e;
    std::uint32_t t = 0;
    EXPECT_EQ(e.Dump(nullptr, 0, t), chartengine::E_POINTER);
}

// Checks the byte layout and sizes of the packed entries, then reads them back, including streams
// that must be refused.
TEST(GeoObjectModel, PackedFormsOfTheEntries)
{
    CAttributeEntry a;
    a.code = 12;
    a.value = Variant::integer(chartengine::VT_I4, 7);
    std::vector<std::uint8_t> out;
    // Without a buffer Pack only measures. The 10 bytes are 4 for the code, 2 for the type and 4
    // for the integer, each with its low byte first, as the expected bytes below show.
    EXPECT_EQ(PackAttribute(a, nullptr), 10u);
    EXPECT_EQ(PackAttribute(a, &out), 10u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x0C, 0, 0, 0, 3, 0, 7, 0, 0, 0}));
    // A record with code 0 leaves the value as it was.
    CAttributeEntry b;
    b.value = Variant::utf8("kept");
    // Clearing the low byte turns code 12 into 0. The record is still consumed in full (10 bytes),
    // so a reader can go on to the next one, but its value 7 is not taken over.
    out[0] = 0;
    EXPECT_EQ(b.Unpack(out.data(), out.size()), 10u);
    EXPECT_EQ(b.code, 0);
    EXPECT_EQ(b.value, Variant::utf8("kept"));

    CMetricsEntry point(1);
    point.Node()->position = {100, 200};
    EXPECT_EQ(point.Pack(nullptr), 36u);
    const GeoPoint five[] = {{0, 0}, {10, 0}, {20, 5}, {30, 5}, {40, 0}};
    CMetricsEntry line(2);
    line.Edges().Append(std::make_unique<CEdgeEntry>(8, 5, five, nullptr, nullptr));
    // The same measuring call on a line with one edge of five points; the failing stream further
    // down is made from this line.
    EXPECT_EQ(line.Pack(nullptr), 96u);

    // An area with attributes on its edge round-trips entry for entry.
    CMetricsEntry area(3);
    auto face = std::make_unique<CFaceEntry>();
    auto ring = std::make_unique<CRingEntry>();
    const GeoPoint square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    auto edge = std::make_unique<CEdgeEntry>(0x18, 5, square, nullptr, nullptr);
    edge->attributes.Set(33, Variant::real(chartengine::VT_R4, 1.5));
    ring->edges.Append(std::move(edge));
    // The rectangle has to be computed after the edge is in the ring and before the ring is moved
    // into the face, since the local pointer is empty from then on.
    ring->RecalcRect();
    EXPECT_EQ(ring->rect, (MetricsRect{0, 0, 10, 10}));
    face->rings.Append(std::move(ring));
    area.Faces().Append(std::move(face));
    std::vector<std::uint8_t> stream;
    const std::size_t size = area.Pack(&stream);
    ASSERT_EQ(size, stream.size());
    CMetricsEntry back;
    EXPECT_EQ(back.Unpack(stream.data(), stream.size()), size);
    // The packed forms are compared instead of the objects, so faces, rings, points and the edge's
    // attribute all have to survive the trip.
    EXPECT_EQ(back.ToPacked(), area.ToPacked());

    // Bad streams: first int32 not 0 leaves the metrics; an edge of no points
    // fails and leaves the list empty.
    const std::vector<std::uint8_t> notZero = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(back.Unpack(notZero.data(), notZero.size()), 0u);
    EXPECT_EQ(back.Kind(), 3);
    std::vector<std::uint8_t> bad;
    line.Pack(&bad);
    // Byte 48 (8 + 4 + 36) is the low byte of the edge's point count, 5 in this stream. Setting it
    // to 0 makes an edge of no points.
    bad[8 + 4 + 36] = 0;
    try {
        back.Unpack(bad.data(), bad.size());
        ADD_FAILURE() << "an edge without points is refused";
    } catch (const ComError& e) {
        EXPECT_EQ(e.code(), chartengine::E_FAIL);
    }
    // The failed read is not undone: the area that was held before is gone, and the kind is
    // already that of the broken stream. A caller that needs the old metrics after a failure must
    // keep a copy.
    EXPECT_EQ(back.Kind(), 2);
    EXPECT_EQ(back.Edges().Count(), 0);
    const std::vector<std::uint8_t> kind6 = {0, 0, 0, 0, 6, 0, 0, 0};
    // Kind 6 consumes just the two leading integers, 8 bytes.
    EXPECT_EQ(back.Unpack(kind6.data(), kind6.size()), 8u);
    EXPECT_EQ(back.Kind(), 6);
}

TEST(GeoObjectModel, EdgeRectanglesAndRingOrientation)
{
    const GeoPoint across[] = {{deg(170), 0}, {deg(-170), deg(1)}};
    CEdgeEntry e(0, 2, across, nullptr, nullptr);
    // The edge crosses the 180 degree meridian, so x0 (170) is greater than x1 (-170). Plain
    // minimum and maximum would give -170 to 170, nearly the whole globe, for an edge 20 degrees
    // wide.
    EXPECT_EQ(e.rect.x0, deg(170));
    EXPECT_EQ(e.rect.x1, deg(-170));
    const GeoPoint meridian[] = {{deg(3), 0}, {deg(3), deg(1)}, {deg(3), deg(2)}};
    CEdgeEntry m(0, 3, meridian, nullptr, nullptr);
    // An edge along a meridian has zero width, and this must not be taken for a rectangle around
    // the globe.
    EXPECT_EQ(m.rect.x0, deg(3));
    EXPECT_EQ(m.rect.x1, deg(3));
    MetricsRect r;
    EXPECT_EQ(CEdgeEntry::ComputeRect(nullptr, 0, &r), chartengine::E_INVALIDARG);

    // A vertex due south of the northernmost point does not flip the sense.
    const GeoPoint clockwise[] = {{0, 100}, {50, 0}, {0, -50}, {-50, 0}};
    // The result is 1 for clockwise, 0 for anticlockwise and 2 where no sense exists. Here the
    // third vertex shares longitude 0 with the topmost one.
    EXPECT_EQ(RingOrientation(clockwise, 4), 1);
    const GeoPoint anticlockwise[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_EQ(RingOrientation(anticlockwise, 4), 0);
    const GeoPoint flat[] = {{0, 0}, {0, 10}, {0, 20}};
    EXPECT_EQ(RingOrientation(flat, 3), 2);
    // Two points cannot enclose anything, so they count as having no orientation, like the three
    // points on one line above.
    EXPECT_EQ(RingOrientation(flat, 2), 2);
}

TEST(GeoObjectModel, MetricsReadInterfaces)
{
    const GeoPoint two[] = {{1, 2}, {3, 4}};
    const GeoPoint one[] = {{5, 6}};
    CMetricsEntry line(2);
    line.Edges().Append(std::make_unique<CEdgeEntry>(0x01, 2, two, nullptr, nullptr));
    line.Edges().Append(std::make_unique<CEdgeEntry>(0x08, 1, one, nullptr, nullptr));
    CNode* node = nullptr;
    EXPECT_EQ(line.GetNode(&node), chartengine::E_NOTIMPL);
    // An invalid non-null pointer shows whether the call writes its output: NextFace has to
    // overwrite it with null.
    CFace* face = reinterpret_cast<CFace*>(0x1);
    EXPECT_EQ(line.NextFace(&face), chartengine::S_FALSE);
    EXPECT_EQ(face, nullptr) << "NextFace before FirstFace";
    CEdge* edge = nullptr;
    ASSERT_EQ(line.FirstEdge(&edge), chartengine::S_OK);
    std::int32_t inner = -1;
    EXPECT_EQ(edge->GetInnerPointCount(&inner), chartengine::S_OK);
    // Inner points exclude the two ends, so an edge of two points has none; the pointer is then
    // set to null along with S_FALSE.
    EXPECT_EQ(inner, 0);
    const GeoPoint* innerPoints = two;
    EXPECT_EQ(edge->GetInnerPoints(&innerPoints), chartengine::S_FALSE);
    EXPECT_EQ(innerPoints, nullptr);
    EXPECT_EQ(edge->IsFlag1Clear(), 0) << "the edge runs backwards";
    EXPECT_EQ(edge->IsFlag8Clear(), 1);
    ASSERT_EQ(line.NextEdge(&edge), chartengine::S_OK);
    GeoPoint a, b;
    EXPECT_EQ(edge->GetFirstPoint(&a), chartengine::S_OK);
    EXPECT_EQ(edge->GetLastPoint(&b), chartengine::S_OK);
    // With a single point, the first and the last point are the same one.
    EXPECT_EQ(a, b);
    EXPECT_EQ(edge->GetExtraData(nullptr, 8), chartengine::E_NOTIMPL);
    EXPECT_EQ(line.NextEdge(&edge), chartengine::S_FALSE);
    EXPECT_EQ(edge, nullptr);
    EXPECT_EQ(edge == nullptr ? chartengine::S_OK : chartengine::E_FAIL, chartengine::S_OK);

    CMetricsEntry area(3);
    CEdge* untouched = reinterpret_cast<CEdge*>(0x1);
    // E_NOTIMPL, for metrics of another kind, leaves the output alone, while S_FALSE at the end of
    // a list nulls it. A caller must therefore check the result before it looks at the pointer.
    EXPECT_EQ(area.FirstEdge(&untouched), chartengine::E_NOTIMPL);
    EXPECT_EQ(untouched, reinterpret_cast<CEdge*>(0x1)) << "left as it was";
    EXPECT_EQ(area.FirstFace(&face), chartengine::S_FALSE);
    auto emptyFace = std::make_unique<CFaceEntry>();
    MetricsRect r;
    EXPECT_EQ(emptyFace->GetRect(&r), chartengine::S_FALSE);
    CRing* ring = reinterpret_cast<CRing*>(0x1);
    EXPECT_EQ(emptyFace->FirstRing(&ring), chartengine::S_FALSE);
    EXPECT_EQ(ring, nullptr);
    CRingEntry plainRing;
    EXPECT_EQ(plainRing.IsPlain(), 1);
    plainRing.edges.Append(std::make_unique<CEdgeEntry>(0x02, 1, one, nullptr, nullptr));
    // A ring without edges counts as plain; one edge with flag 0x02 is enough to end that.
    EXPECT_EQ(plainRing.IsPlain(), 0);

    CMetricsEntry point(1);
    ASSERT_EQ(point.GetNode(&node), chartengine::S_OK);
    EXPECT_EQ(node->GetGUID(nullptr), chartengine::E_POINTER);
    EXPECT_EQ(line.Edges().At(0)->GetGUID(nullptr), chartengine::E_POINTER);
    EXPECT_EQ(plainRing.GetGUID(nullptr), chartengine::E_POINTER);
    EXPECT_EQ(emptyFace->GetGUID(nullptr), chartengine::E_POINTER);
    std::int32_t n = 0;
    EXPECT_EQ(point.Get3DPointCount(&n), chartengine::E_NOTIMPL);
}

TEST(GeoObjectModel, LoadsAnObjectWithItsComponentsOnce)
{
    using chartengine::FakeGeoDatabase;
    auto db = FakeGeoDatabase::create();
    db->addDataset("US5WA22M");
    const auto dict = db->dictionary();
    ASSERT_TRUE(dict);
    const std::int32_t colour = dict->attributeCode("COLOUR");
    const std::int32_t catlam = dict->attributeCode("CATLAM");
    auto buoy = db->addObject("US5WA22M", dict->classCode("BOYLAT"), FakeGeoDatabase::point(47.27, -122.42),
                              {{catlam, std::int32_t{1}}, {colour, std::vector<std::int32_t>{3, 1}}});
    auto light = db->addObject("US5WA22M", dict->classCode("LIGHTS"), FakeGeoDatabase::point(47.27, -122.42),
                               {{colour, std::vector<std::int32_t>{3}}, {dict->attributeCode("SIGPER"), 4.0}});
    auto top = db->addObject("US5WA22M", dict->classCode("TOPMAR"), FakeGeoDatabase::point(47.27, -122.42));
    // The light and the topmark both hang on the buoy as slaves, which makes the buoy their
    // master.
    db->relate(buoy->id(), light->id(), chartengine::RelationKind::Slave);
    db->relate(buoy->id(), top->id(), chartengine::RelationKind::Slave);
    // Peers point at each other: loaded once each, never in a loop.
    db->relate(light->id(), top->id(), chartengine::RelationKind::Peer);
    db->relate(top->id(), light->id(), chartengine::RelationKind::Peer);

    CGeoFeature f;
    ASSERT_EQ(f.Load(*db, buoy.get()), chartengine::S_OK);
    EXPECT_EQ(f.id, buoy->id());
    EXPECT_EQ(f.classCode, dict->classCode("BOYLAT"));
    EXPECT_EQ(f.attributes.Find(catlam)->value, Variant::integer(chartengine::VT_UI1, 1)) << "enumerated: a byte";
    EXPECT_EQ(f.attributes.Find(colour)->value, Variant::arrayOf<std::uint8_t>(chartengine::VT_UI1, {3, 1}));
    EXPECT_EQ(f.metrics.Kind(), 1);
    ASSERT_EQ(f.related.Count(), 2);
    int total = 0;
    for (const auto& r : f.related) total += 1 + r->related.Count();
    // Each related object adds 1 plus the objects beneath it. A peer loaded a second time under
    // the light or the topmark would raise the sum above 2.
    EXPECT_EQ(total, 2) << "each object loaded once";
    // Converting the loaded entries back must give the engine's own list, so the narrowing of
    // enumerated values to bytes loses nothing.
    EXPECT_EQ(EngineAttributes(f.related.At(0)->attributes), light->attributes());

    // A light loads without its master buoy.
    CGeoFeature l;
    ASSERT_EQ(l.Load(*db, light.get()), chartengine::S_OK);
    // Loading from the light follows the peer relation to the topmark but not the slave relation
    // upwards to the buoy.
    ASSERT_EQ(l.related.Count(), 1);
    EXPECT_EQ(l.related.At(0)->id, top->id());
    EXPECT_EQ(l.LoadFromGeoObject(nullptr, nullptr), chartengine::E_POINTER);
    // The failed load still resets the feature: the light's class code from the load above is
    // replaced by -1.
    EXPECT_EQ(l.classCode, -1);
}
