/*
 * Converts the engine's attribute values and geometry to the packed record types and back, and
 * wraps the byte writing and reading around that. Packing builds the packed structure first and
 * then sends it through a PackedWriter into a byte vector. Unpacking runs a PackedReader first and
 * converts only what was read without failure. Rings and parts are carried over by position, the
 * first part of a face being its outer ring. No state is kept between calls, and the unpack
 * functions empty their output before they look at the input.
 */
#include "chartengine/packed_metrics.h"

#include <algorithm>
#include <cstring>

namespace chartengine {

namespace {

// Twice the signed area, with longitudes taken relative to the first point
// (wrapped), so that a ring across the 180-degree meridian keeps its sense;
// > 0 anticlockwise with x east, y north.
double signedArea(const GeoPoint* p, std::size_t n)
{
    if (n < 3) return 0;
    auto x = [&](std::size_t i) {
        // Subtracting unsigned and reading the result as signed makes the difference wrap: from
        // 2147483640 to -2147483640 it is 16, a short step east, not almost a full turn west.
        return static_cast<double>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p[i].lon) - static_cast<std::uint32_t>(p[0].lon)));
    };
    double s = 0;
    // j trails i and starts at the last point, so the closing side counts whether or not the ring
    // repeats its first point. The points (0,0), (1,0), (1,1) as lon, lat sum to 1, twice their
    // area of 0.5.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) s += (x(j) - x(i)) * (static_cast<double>(p[j].lat) + p[i].lat);
    return s;
}

PackedEdge edgeOf(std::int32_t flags, std::vector<GeoPoint> points)
{
    PackedEdge e;
    e.flags = flags;
    // The rectangle has to be computed before the points are moved into the edge.
    computeMetricsRect(points.data(), points.size(), e.rect);
    e.points = std::move(points);
    return e;
}

// The caller must have pushed the start of the current part, because a join is only looked for
// within that part. When joining, the edge must also have points. Edges A-B, B-C, C-A give A, B,
// C, A: shared ends are dropped but the closing point stays. Edges that do not touch keep all
// their points.
void appendEdge(Geometry& out, const PackedEdge& e, bool joinRing)
{
    std::vector<GeoPoint> pts = e.points;
    if (e.flags & 0x01) std::reverse(pts.begin(), pts.end());  // used backwards
    // Consecutive edges of a ring share their end points.
    const bool joins = joinRing && out.points.size() > out.partStarts.back() && out.points.back() == pts.front();
    out.points.insert(out.points.end(), pts.begin() + (joins ? 1 : 0), pts.end());
}

}  // namespace

Variant toVariant(const AttributeValue& value)
{
    if (const auto* i = std::get_if<std::int32_t>(&value)) return Variant::integer(VT_I4, *i);
    if (const auto* d = std::get_if<double>(&value)) return Variant::real(VT_R8, *d);
    if (const auto* s = std::get_if<std::string>(&value)) return s->empty() ? Variant{} : Variant::utf8(*s);
    if (const auto* l = std::get_if<std::vector<std::int32_t>>(&value))
        return l->empty() ? Variant{} : Variant::arrayOf(VT_I4, *l);
    return Variant{};
}

AttributeValue fromVariant(const Variant& v)
{
    if (v.vt == VT_BSTR) return v.toUtf8();
    if (v.isArray()) {
        const std::uint16_t e = v.elementType();
        // An integer array converts whole or not at all: one element outside the int range, such
        // as 3000000000 in a VT_UI4 array, makes the value unknown instead of shortening the list.
        if (e == VT_R4 || e == VT_R8 || e == VT_DATE || v.count() == 0) return std::monostate{};
        std::vector<std::int32_t> list;
        for (std::size_t i = 0; i < v.count(); ++i) {
            const std::int64_t x = v.integerAt(i);
            if (x < INT32_MIN || x > INT32_MAX) return std::monostate{};
            list.push_back(static_cast<std::int32_t>(x));
        }
        return list;
    }
    switch (v.vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE: return v.toReal();
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_INT: return static_cast<std::int32_t>(v.toInteger());
    case VT_UI4: {
        const std::int64_t x = v.toInteger();
        // 3000000000 comes back as the real 3000000000.0, without loss since a double holds every
        // 32-bit integer exactly.
        if (x > INT32_MAX) return static_cast<double>(x);
        return static_cast<std::int32_t>(x);
    }
    default: return std::monostate{};
    }
}

PackedAttributeList toPackedAttributes(const AttributeList& attributes)
{
    PackedAttributeList list;
    list.reserve(attributes.size());
    for (const auto& a : attributes) list.push_back({a.code, toVariant(a.value)});
    return list;
}

AttributeList fromPackedAttributes(const PackedAttributeList& list)
{
    AttributeList out;
    out.reserve(list.size());
    for (const auto& a : list) out.push_back({a.code, fromVariant(a.value)});
    return out;
}

std::vector<std::uint8_t> packAttribute(const Attribute& attribute)
{
    std::vector<std::uint8_t> bytes;
    PackedWriter out(&bytes);
    writeAttributeRecord(out, attribute.code, toVariant(attribute.value));
    return bytes;
}

std::vector<std::uint8_t> packAttributes(const AttributeList& attributes)
{
    std::vector<std::uint8_t> bytes;
    PackedWriter out(&bytes);
    writeAttributeList(out, toPackedAttributes(attributes));
    return bytes;
}

HRESULT unpackAttributes(const std::uint8_t* data, std::size_t size, AttributeList& out, std::size_t* consumed)
{
    // Cleared first, so a failed call leaves an empty list; consumed is written only on success.
    out.clear();
    if (!data) return E_POINTER;
    PackedReader in(data, size);
    PackedAttributeList list;
    if (Failed(readAttributeList(in, list))) return E_FAIL;
    out = fromPackedAttributes(list);
    if (consumed) *consumed = in.pos();
    return S_OK;
}

PackedMetrics toPackedMetrics(const Geometry& g)
{
    PackedMetrics m;
    m.kind = static_cast<std::int32_t>(g.kind);
    const bool supported =
        g.kind == GeometryKind::Point || g.kind == GeometryKind::Line || g.kind == GeometryKind::Area;
    // Other kinds keep their number but carry no points.
    if (!supported) return m;
    if (g.points.empty()) {
        if (g.kind == GeometryKind::Point) m.kind = 0;  // a point needs its position
        return m;
    }
    auto part = [&](std::size_t i) {
        return std::vector<GeoPoint>(g.points.begin() + static_cast<std::ptrdiff_t>(g.partBegin(i)),
                                     g.points.begin() + static_cast<std::ptrdiff_t>(g.partEnd(i)));
    };
    if (g.kind == GeometryKind::Point) {
        m.node.position = g.points[0];
    } else if (g.kind == GeometryKind::Line) {
        // Empty parts are left out because readEdge refuses an edge without points.
        for (std::size_t i = 0; i < g.partCount(); ++i)
            if (g.partEnd(i) > g.partBegin(i)) m.edges.push_back(edgeOf(0, part(i)));
    } else {
        for (std::size_t f = 0; f < g.faceCount(); ++f) {
            PackedFace face;
            for (std::size_t r = g.facePartBegin(f); r < g.facePartEnd(f); ++r) {
                auto points = part(r);
                if (points.empty()) continue;
                // Outer rings clockwise, holes anticlockwise, seen north up.
                const bool outer = r == g.facePartBegin(f);
                // The sense must be known before the points are moved into the edge below. Outer
                // goes by the part's index, so a hole stays a hole even if the outer ring was
                // empty and skipped. A ring of zero area keeps its order.
                const double area = signedArea(points.data(), points.size());
                if ((outer && area > 0) || (!outer && area < 0)) std::reverse(points.begin(), points.end());
                PackedRing ring;
                ring.edges.push_back(edgeOf(kEdgeFirstOfRing, std::move(points)));
                ring.rect = ring.edges.back().rect;
                face.rings.push_back(std::move(ring));
            }
            // Added even when all its rings were empty, so the number of faces is kept.
            m.faces.push_back(std::move(face));
        }
    }
    return m;
}

Geometry fromPackedMetrics(const PackedMetrics& m)
{
    Geometry out;
    out.kind = static_cast<GeometryKind>(m.kind);
    if (m.kind == 1) {
        out.points.push_back(m.node.position);
    } else if (m.kind == 2) {
        for (const auto& e : m.edges) {
            out.partStarts.push_back(static_cast<std::uint32_t>(out.points.size()));
            appendEdge(out, e, false);
        }
    } else if (m.kind == 3) {
        for (const auto& f : m.faces) {
            // faceStarts indexes partStarts, and partStarts indexes points, so each start is
            // pushed before the content it points to.
            out.faceStarts.push_back(static_cast<std::uint32_t>(out.partStarts.size()));
            for (const auto& r : f.rings) {
                out.partStarts.push_back(static_cast<std::uint32_t>(out.points.size()));
                for (const auto& e : r.edges) appendEdge(out, e, true);
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> packMetrics(const Geometry& g) { return packMetricsStream(toPackedMetrics(g)); }

HRESULT unpackMetrics(const std::uint8_t* data, std::size_t size, Geometry& out, std::size_t* consumed)
{
    out = Geometry{};
    if (!data) return E_POINTER;
    PackedReader in(data, size);
    PackedMetrics m;
    const HRESULT hr = readMetrics(in, m);
    // The bytes are no metrics stream: nothing counts as consumed, although the local reader has
    // already taken the leading integer.
    if (hr == S_FALSE) {
        if (consumed) *consumed = 0;
        return S_FALSE;
    }
    if (Failed(hr)) return E_FAIL;
    out = fromPackedMetrics(m);
    if (consumed) *consumed = in.pos();
    return S_OK;
}

double ringSignedArea(const GeoPoint* points, std::size_t count) { return signedArea(points, count); }

}  // namespace chartengine
