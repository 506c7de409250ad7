/*
 * Holds typed values in Variant, writes and reads them as attribute records, and nests those
 * records in the streams of nodes, edges, rings and faces. Each write function returns the number
 * of bytes it added, and its read counterpart takes the same fields in the same order, so the two
 * must change together. Element counts precede their elements and are checked against a least
 * element size before memory is reserved. A failure in a nested read is passed up to the outermost
 * caller. The last function computes the longitude and latitude box of a run of points on a globe
 * where longitude wraps.
 */
#include "chartengine/packed_record.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace chartengine {

// Zero means that the type has no fixed size known here; text and array types fall in that group,
// and callers use it to tell them from scalars.
std::size_t packedScalarSize(std::uint16_t vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT: return 4;
    case VT_R8:
    case VT_DATE: return 8;
    default: return 0;
    }
}

// VT_DATE is refused as an array element although it is a valid scalar; readAttributeRecord
// handles date arrays on its own.
std::size_t packedElementSize(std::uint16_t elementVt)
{
    return elementVt == VT_DATE ? 0 : packedScalarSize(elementVt);
}

namespace {

// VT_BOOL counts as signed, so a stored 0xFFFF reads as -1.
bool isSigned(std::uint16_t vt) { return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_INT || vt == VT_BOOL; }
bool isReal(std::uint16_t vt) { return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE; }

// The integer held in the low `size` bytes of `bits`.
std::int64_t integerOf(std::uint64_t bits, std::size_t size, bool sign)
{
    // Sizes 0 and 8 return the bits unchanged, which also keeps the shift below under 64. For size
    // 2, bits 0xFFFE and sign set, the mask is 0xFFFF, bit 15 is set, and filling the upper bits
    // gives -2.
    if (size == 0 || size >= 8) return static_cast<std::int64_t>(bits);
    const std::uint64_t mask = (std::uint64_t{1} << (size * 8)) - 1;
    std::uint64_t v = bits & mask;
    if (sign && (v >> (size * 8 - 1)) & 1) v |= ~mask;
    return static_cast<std::int64_t>(v);
}

double realOf(std::uint64_t bits, std::uint16_t vt)
{
    // A VT_R4 value sits in the low 32 bits as a float pattern, so it must be narrowed before the
    // copy; the other real types use all 64 bits as a double.
    if (vt == VT_R4) {
        float f = 0;
        const auto b32 = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &b32, 4);
        return f;
    }
    double d = 0;
    std::memcpy(&d, &bits, 8);
    return d;
}

}  // namespace

Variant Variant::integer(std::uint16_t vt, std::int64_t value)
{
    Variant v;
    v.vt = vt;
    const std::size_t size = packedScalarSize(vt);
    v.bits = static_cast<std::uint64_t>(value);
    // Bits above the type's width are cut, so -1 as VT_I2 is held as 0xFFFF and toInteger extends
    // the sign again. A value that does not fit wraps: 70000 as VT_I2 becomes 4464.
    if (size > 0 && size < 8) v.bits &= (std::uint64_t{1} << (size * 8)) - 1;
    return v;
}

Variant Variant::real(std::uint16_t vt, double value)
{
    Variant v;
    v.vt = vt;
    // Stored as a float pattern to match realOf, which rounds the value to float precision; any
    // other type gets the full double.
    if (vt == VT_R4) {
        const float f = static_cast<float>(value);
        std::uint32_t b = 0;
        std::memcpy(&b, &f, 4);
        v.bits = b;
    } else {
        std::memcpy(&v.bits, &value, 8);
    }
    return v;
}

Variant Variant::string(std::u16string value)
{
    Variant v;
    v.vt = VT_BSTR;
    v.text = std::move(value);
    return v;
}

Variant Variant::utf8(std::string_view value)
{
    const QString s = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    return string(s.toStdU16String());
}

Variant Variant::array(std::uint16_t elementVt, const void* data, std::size_t count, std::uint32_t elementSize)
{
    Variant v;
    v.vt = static_cast<std::uint16_t>(VT_ARRAY | elementVt);
    v.elementSize = elementSize;
    // Without data the type and element size are still set, which gives an array of no elements.
    if (data && count && elementSize) {
        const auto* b = static_cast<const std::uint8_t*>(data);
        v.data.assign(b, b + count * elementSize);
    }
    return v;
}

std::int64_t Variant::toInteger() const
{
    if (isArray() || vt == VT_BSTR) return 0;
    if (isReal(vt)) {
        const double d = realOf(bits, vt);
        // Converting a double beyond the int64 range is undefined in C++, so NaN, infinities and
        // magnitudes from 9.2e18, just under the limit of about 9.22e18, give 0. Other values are
        // cut towards zero: -2.7 gives -2.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
        return static_cast<std::int64_t>(d);
    }
    return integerOf(bits, packedScalarSize(vt), isSigned(vt));
}

double Variant::toReal() const
{
    if (isArray() || vt == VT_BSTR) return 0;
    if (isReal(vt)) return realOf(bits, vt);
    return static_cast<double>(toInteger());
}

std::int64_t Variant::integerAt(std::size_t i) const
{
    // Elements wider than 8 bytes would overrun the 64-bit buffer that the copy below fills. A bad
    // index gives 0, which cannot be told from a stored 0.
    if (!isArray() || i >= count() || elementSize > 8) return 0;
    std::uint64_t b = 0;
    std::memcpy(&b, data.data() + i * elementSize, elementSize);
    if (isReal(elementType())) {
        const double d = realOf(b, elementType());
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    return integerOf(b, elementSize, isSigned(elementType()));
}

double Variant::realAt(std::size_t i) const
{
    if (!isArray() || i >= count() || elementSize > 8) return 0;
    // Integer elements go through integerAt, which extends their sign before the conversion.
    if (!isReal(elementType())) return static_cast<double>(integerAt(i));
    std::uint64_t b = 0;
    std::memcpy(&b, data.data() + i * elementSize, elementSize);
    return realOf(b, elementType());
}

std::string Variant::toUtf8() const
{
    if (vt != VT_BSTR) return {};
    return QString::fromStdU16String(text).toStdString();
}

// ---- attribute records ----

namespace {

HRESULT skip(PackedReader& in, std::size_t n)
{
    // Reads into a throwaway buffer to move the reader on. The caller has checked the count, so
    // the buffer is no larger than the remaining input.
    std::vector<std::uint8_t> sink(n);
    return in.bytes(sink.data(), n) ? S_OK : E_FAIL;
}

}  // namespace

// Every record has at least a code and a type, 6 bytes in all. A value that cannot be written
// becomes VT_EMPTY, so the code survives and the list count stays right. A VT_I4 value takes 4 + 2
// + 4 = 10 bytes.
std::size_t writeAttributeRecord(PackedWriter& out, std::int32_t code, const Variant& value)
{
    const std::size_t start = out.size();
    out.put<std::int32_t>(code);
    const std::uint16_t vt = value.vt;
    if (!(vt & VT_ARRAY) && packedScalarSize(vt) > 0) {
        out.put<std::uint16_t>(vt);
        // Copies the first bytes of the 64-bit field, which are the low ones on a little-endian
        // machine.
        out.bytes(&value.bits, packedScalarSize(vt));
    } else if (vt == VT_BSTR) {
        // Text ends at its first zero unit, and the count is in UTF-16 units, not bytes or
        // characters. Two units take 4 + 2 + 4 + 4 = 14 bytes with the record's head.
        const auto zero = value.text.find(u'\0');
        const std::size_t n = zero == std::u16string::npos ? value.text.size() : zero;
        if (n == 0 || n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            out.put<std::uint16_t>(VT_EMPTY);
        } else {
            out.put<std::uint16_t>(vt);
            out.put<std::int32_t>(static_cast<std::int32_t>(n));
            for (std::size_t i = 0; i < n; ++i) out.put<std::uint16_t>(value.text[i]);
        }
    } else if (vt & VT_ARRAY) {
        const std::size_t s = value.elementSize;
        // Whole elements only: 10 bytes of data with 4-byte elements give n = 2, and 8 bytes are
        // written.
        const std::size_t n = s ? value.data.size() / s : 0;
        if (n == 0 || n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            out.put<std::uint16_t>(VT_EMPTY);
        } else {
            out.put<std::uint16_t>(vt);
            out.put<std::int32_t>(static_cast<std::int32_t>(n));
            out.bytes(value.data.data(), n * s);
        }
    } else {
        out.put<std::uint16_t>(VT_EMPTY);
    }
    return out.size() - start;
}

std::size_t writeAttributeList(PackedWriter& out, const PackedAttributeList& list)
{
    const std::size_t start = out.size();
    out.put<std::int32_t>(static_cast<std::int32_t>(list.size()));
    for (const auto& a : list) writeAttributeRecord(out, a.code, a.value);
    return out.size() - start;
}

HRESULT readAttributeRecord(PackedReader& in, PackedAttribute& out)
{
    std::uint16_t vt = 0;
    if (!in.get(out.code) || !in.get(vt)) return E_FAIL;
    // Reset before the type is looked at, so empty values, empty text, empty arrays and skipped
    // date arrays all come back as the default value with their code.
    out.value = Variant{};
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_BSTR) {
        std::int32_t n = 0;
        if (!in.count(n, 0, 2)) return E_FAIL;
        std::u16string s(static_cast<std::size_t>(n), u'\0');
        for (auto& c : s) {
            std::uint16_t u = 0;
            // Needs no check of its own, because the count was accepted at two bytes per unit.
            in.get(u);
            c = static_cast<char16_t>(u);
        }
        // Cut only after all n units were read; stopping at the zero would leave the reader inside
        // this record and misread the next one.
        const auto zero = s.find(u'\0');
        if (zero != std::u16string::npos) s.resize(zero);
        if (!s.empty()) out.value = Variant::string(std::move(s));
        return S_OK;
    }
    if (vt & VT_ARRAY) {
        const auto element = static_cast<std::uint16_t>(vt & ~VT_ARRAY);
        // A date array has a known element size but no value here: skipped.
        const std::size_t es = element == VT_DATE ? 8 : packedElementSize(element);
        std::int32_t n = 0;
        // An unknown element type fails the record, as without the element size the start of the
        // next record cannot be found.
        if (es == 0 || !in.count(n, 0, es)) return E_FAIL;
        if (element == VT_DATE) return skip(in, static_cast<std::size_t>(n) * es);
        Variant v;
        v.vt = vt;
        v.elementSize = static_cast<std::uint32_t>(es);
        v.data.resize(static_cast<std::size_t>(n) * es);
        in.bytes(v.data.data(), v.data.size());
        if (n > 0) out.value = std::move(v);
        return S_OK;
    }
    const std::size_t size = packedScalarSize(vt);
    if (size == 0) return E_FAIL;  // its size cannot be known
    Variant v;
    v.vt = vt;
    if (!in.bytes(&v.bits, size)) return E_FAIL;
    out.value = v;
    return S_OK;
}

HRESULT readAttributeList(PackedReader& in, PackedAttributeList& out)
{
    out.clear();
    std::int32_t n = 0;
    // Six bytes is the smallest record, a code and a type, so a count of 100 needs at least 600
    // bytes of input. This bounds the reserve below.
    if (!in.count(n, 0, 6)) return E_FAIL;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        PackedAttribute a;
        if (Failed(readAttributeRecord(in, a))) {
            // A list is returned whole or empty, never with only the records before the bad one.
            out.clear();
            return E_FAIL;
        }
        out.push_back(std::move(a));
    }
    return S_OK;
}

// ---- metrics ----

namespace {

void putId(PackedWriter& out, const ObjectId& id) { out.bytes(id.bytes.data(), id.bytes.size()); }
void putRect(PackedWriter& out, const MetricsRect& r)
{
    out.put(r.x0);
    out.put(r.y0);
    out.put(r.x1);
    out.put(r.y1);
}
bool getId(PackedReader& in, ObjectId& id) { return in.bytes(id.bytes.data(), id.bytes.size()); }
bool getRect(PackedReader& in, MetricsRect& r) { return in.get(r.x0) && in.get(r.y0) && in.get(r.x1) && in.get(r.y1); }

}  // namespace

std::size_t writeNode(PackedWriter& out, const PackedNode& node)
{
    const std::size_t start = out.size();
    putId(out, node.id);
    out.put(node.position.lon);
    out.put(node.position.lat);
    writeAttributeList(out, node.attributes);
    return out.size() - start;
}

std::size_t writeEdge(PackedWriter& out, const PackedEdge& edge)
{
    // The rectangle is written as given and not recomputed from the points, so whoever changes the
    // points must also update it.
    const std::size_t start = out.size();
    putId(out, edge.id);
    out.put(edge.flags);
    putRect(out, edge.rect);
    out.put<std::int32_t>(static_cast<std::int32_t>(edge.points.size()));
    for (const auto& p : edge.points) {
        out.put(p.lon);
        out.put(p.lat);
    }
    writeAttributeList(out, edge.attributes);
    return out.size() - start;
}

std::size_t writeRing(PackedWriter& out, const PackedRing& ring)
{
    const std::size_t start = out.size();
    putId(out, ring.id);
    out.put(ring.flags);
    putRect(out, ring.rect);
    out.put<std::int32_t>(static_cast<std::int32_t>(ring.edges.size()));
    for (const auto& e : ring.edges) writeEdge(out, e);
    return out.size() - start;
}

std::size_t writeFace(PackedWriter& out, const PackedFace& face)
{
    const std::size_t start = out.size();
    putId(out, face.id);
    out.put<std::int32_t>(static_cast<std::int32_t>(face.rings.size()));
    for (const auto& r : face.rings) writeRing(out, r);
    return out.size() - start;
}

std::size_t writeMetrics(PackedWriter& out, const PackedMetrics& m)
{
    const std::size_t start = out.size();
    // The leading zero is the mark readMetrics tests first. Kinds other than 1, 2 and 3 end after
    // the kind, at 8 bytes; a line without edges adds a zero count and takes 12.
    out.put<std::int32_t>(0);
    out.put<std::int32_t>(m.kind);
    if (m.kind == 1) {
        writeNode(out, m.node);
    } else if (m.kind == 2) {
        out.put<std::int32_t>(static_cast<std::int32_t>(m.edges.size()));
        for (const auto& e : m.edges) writeEdge(out, e);
    } else if (m.kind == 3) {
        out.put<std::int32_t>(static_cast<std::int32_t>(m.faces.size()));
        for (const auto& f : m.faces) writeFace(out, f);
    }
    return out.size() - start;
}

std::vector<std::uint8_t> packMetricsStream(const PackedMetrics& metrics)
{
    std::vector<std::uint8_t> bytes;
    PackedWriter out(&bytes);
    writeMetrics(out, metrics);
    return bytes;
}

HRESULT readNode(PackedReader& in, PackedNode& out)
{
    if (!getId(in, out.id) || !in.get(out.position.lon) || !in.get(out.position.lat)) return E_FAIL;
    return readAttributeList(in, out.attributes);
}

HRESULT readEdge(PackedReader& in, PackedEdge& out)
{
    out.points.clear();
    out.attributes.clear();
    std::int32_t n = 0;
    if (!getId(in, out.id) || !in.get(out.flags) || !getRect(in, out.rect)) return E_FAIL;
    if (!in.count(n, 1, 8)) return E_FAIL;  // an edge holds points
    out.points.resize(static_cast<std::size_t>(n));
    // The reads go unchecked since the count was accepted at 8 bytes per point, two 32-bit
    // coordinates.
    for (auto& p : out.points) {
        in.get(p.lon);
        in.get(p.lat);
    }
    return readAttributeList(in, out.attributes);
}

HRESULT readRing(PackedReader& in, PackedRing& out)
{
    out.edges.clear();
    std::int32_t n = 0;
    if (!getId(in, out.id) || !in.get(out.flags) || !getRect(in, out.rect)) return E_FAIL;
    if (!in.count(n, 1, 40)) return E_FAIL;  // a ring holds edges; an edge takes 40 bytes at least
    out.edges.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        PackedEdge e;
        if (Failed(readEdge(in, e))) {
            // Edges already read are dropped, but the id, flags and rectangle keep what was read.
            out.edges.clear();
            return E_FAIL;
        }
        out.edges.push_back(std::move(e));
    }
    return S_OK;
}

HRESULT readFace(PackedReader& in, PackedFace& out)
{
    out.rings.clear();
    std::int32_t n = 0;
    // A face may have no rings, whereas a ring must have an edge and an edge a point.
    if (!getId(in, out.id) || !in.count(n, 0, 40)) return E_FAIL;
    out.rings.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        PackedRing r;
        if (Failed(readRing(in, r))) {
            out.rings.clear();
            return E_FAIL;
        }
        out.rings.push_back(std::move(r));
    }
    return S_OK;
}

HRESULT readMetrics(PackedReader& in, PackedMetrics& out)
{
    // Starts as nonzero so that only a zero really read passes the test. A nonzero start returns
    // S_FALSE with out untouched and the reader already past that integer.
    std::int32_t zero = -1;
    if (!in.get(zero)) return E_FAIL;
    if (zero != 0) return S_FALSE;
    std::int32_t kind = 0;
    if (!in.get(kind)) return E_FAIL;
    out = PackedMetrics{};
    out.kind = kind;
    // Once the kind is known, a failure returns an empty body but keeps the kind, and no partly
    // read edges or faces remain.
    auto fail = [&] {
        out = PackedMetrics{};
        out.kind = kind;
        return E_FAIL;
    };
    if (kind == 1) {
        if (Failed(readNode(in, out.node))) return fail();
    } else if (kind == 2) {
        std::int32_t n = 0;
        if (!in.count(n, 0, 40)) return fail();
        out.edges.reserve(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            PackedEdge e;
            if (Failed(readEdge(in, e))) return fail();
            out.edges.push_back(std::move(e));
        }
    } else if (kind == 3) {
        std::int32_t n = 0;
        if (!in.count(n, 0, 20)) return fail();
        out.faces.reserve(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            PackedFace f;
            if (Failed(readFace(in, f))) return fail();
            out.faces.push_back(std::move(f));
        }
    }
    // A kind other than 1, 2 or 3 also succeeds, with nothing read after the kind.
    return S_OK;
}

// ---- rectangles ----

HRESULT computeMetricsRect(const GeoPoint* points, std::size_t count, MetricsRect& out)
{
    if (!points || count == 0) return E_INVALIDARG;
    // Starting from the first point gives a single point, or points on one meridian, a box of zero
    // width. Latitude does not wrap, so plain minimum and maximum serve for it.
    out = {points[0].lon, points[0].lat, points[0].lon, points[0].lat};
    for (std::size_t i = 1; i < count; ++i) {
        out.y0 = std::min(out.y0, points[i].lat);
        out.y1 = std::max(out.y1, points[i].lat);
    }
    // Longitude intervals on [0, 2^32) with 0 at -180 degrees, each taken the
    // shorter way round, split where they pass the 180-degree meridian.
    constexpr std::uint64_t kTurn = std::uint64_t{1} << 32;
    // Flipping the top bit moves the signed range to start at zero while keeping its order:
    // -2147483648 becomes 0, and 0 becomes 2147483648.
    auto offset = [](std::int32_t lon) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(lon) ^ 0x80000000u);
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t a = static_cast<std::uint32_t>(points[i - 1].lon);
        const std::uint32_t b = static_cast<std::uint32_t>(points[i].lon);
        if (a == b) continue;
        // Unsigned subtraction gives the eastward distance modulo a full turn. From half a turn
        // on, the segment is taken as running west and is stored from its other end, so every span
        // runs east from its start.
        const std::uint32_t east = b - a;
        const std::int32_t from = east < 0x80000000u ? points[i - 1].lon : points[i].lon;
        const std::uint64_t length = east < 0x80000000u ? east : std::uint32_t{0} - east;
        // From 2147483638 to -2147483628 the length is 30 and s is kTurn - 10, so e passes kTurn
        // and the segment is split into the last 10 units and the first 20.
        const std::uint64_t s = offset(from), e = s + length;
        if (e <= kTurn) {
            spans.emplace_back(s, e);
        } else {
            spans.emplace_back(s, kTurn);
            spans.emplace_back(0, e - kTurn);
        }
    }
    if (spans.empty()) return S_OK;  // all on one meridian
    // Merging looks only at the last interval kept, which works only on spans sorted by their
    // start.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    // The extent is the circle without its largest gap; no gap: the whole globe.
    std::size_t bestAfter = 0;  // the interval that follows the largest gap
    std::uint64_t bestGap = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        // The gap before the first interval runs through the 180-degree meridian from the end of
        // the last one. With the intervals 0 to 20 and kTurn - 10 to kTurn it is 0, and the other
        // gap, kTurn - 30, wins.
        const std::uint64_t gap =
            i == 0 ? merged[0].first + kTurn - merged.back().second : merged[i].first - merged[i - 1].second;
        if (gap > bestGap) {
            bestGap = gap;
            bestAfter = i;
        }
    }
    // S_FALSE tells the whole globe from a box of zero width, which also has x0 equal to x1.
    if (bestGap == 0) {
        out.x0 = out.x1 = static_cast<std::int32_t>(0x80000000u);
        return S_FALSE;
    }
    const std::uint64_t start = merged[bestAfter].first;
    // The extent ends with the interval before the gap, counted round the circle. In that example
    // it starts at kTurn - 10 and ends at 20, so x0 is 2147483638 and x1 is -2147483628; x0
    // greater than x1 means the box crosses the 180-degree meridian.
    const std::uint64_t end = merged[(bestAfter + merged.size() - 1) % merged.size()].second;
    auto lon = [](std::uint64_t u) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(u) ^ 0x80000000u); };
    out.x0 = lon(start);
    // An end exactly at kTurn would wrap to the western limit, so it is pulled back one unit to
    // 2147483647.
    out.x1 = lon(end % kTurn == 0 && end != 0 ? kTurn - 1 : end);
    return S_OK;
}

}  // namespace chartengine
