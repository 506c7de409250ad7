// The packed attribute record and the packed metrics stream, byte by byte,
// with the VARIANT-shaped value they carry.  The engine (packed_metrics.h)
// and the manual-update object model both read and write through these
// functions, so the format lives in one place.
//
// All integers little-endian, no padding.
//
// Attribute record: int32 code, uint16 VARIANT type (0 when the value is
// empty or has no packed form), then
//   a scalar: its 1, 2, 4 or 8 value bytes;
//   VT_BSTR: int32 n (>= 1) and n UTF-16 characters, no terminator;
//   VT_ARRAY | element type: int32 n (>= 1) and n elements.
// Attribute list: int32 count, then the records.
//
// Metrics stream: int32 0, int32 kind (1 point, 2 line, 3 area; any other
// kind ends the stream), then
//   kind 1: node = id[16], int32 lon, int32 lat, attribute list;
//   kind 2: int32 edge count, edges;
//   kind 3: int32 face count, faces.
// Edge = id[16], int32 flags, rectangle (int32 x0, y0, x1, y1), int32 n (>= 1),
// n points (int32 lon, lat), attribute list.  Ring = id[16], int32 flags,
// rectangle, int32 edge count (>= 1), edges.  Face = id[16], int32 ring
// count, rings.
//
// Every reader here checks each count against the bytes that are left; a
// record that runs past the end, an edge without points and a ring without
// edges fail with E_FAIL.
#pragma once

#include "chartengine/result.h"
#include "chartengine/types.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chartengine {

// VARIANT type numbers beyond those of types.h.
inline constexpr std::uint16_t VT_I2 = 2;
inline constexpr std::uint16_t VT_R4 = 4;
inline constexpr std::uint16_t VT_DATE = 7;
inline constexpr std::uint16_t VT_BOOL = 11;
inline constexpr std::uint16_t VT_I1 = 16;
inline constexpr std::uint16_t VT_UI1 = 17;
inline constexpr std::uint16_t VT_UI2 = 18;
inline constexpr std::uint16_t VT_UI4 = 19;
inline constexpr std::uint16_t VT_INT = 22;

// Value size of a scalar type in a record (0: no packed form).
std::size_t packedScalarSize(std::uint16_t vt);
// Element size of an array's element type in a record (0: none; VT_DATE
// arrays have none).
std::size_t packedElementSize(std::uint16_t elementVt);

// A VARIANT: a scalar of one of the listed types, a UTF-16 string, or a
// one-dimensional array (lower bound 0) whose store has an element size of
// its own, as a SAFEARRAY does.
struct Variant {
    std::uint16_t vt = VT_EMPTY;
    std::uint64_t bits = 0;          // scalar: the value bytes, little-endian
    std::u16string text;             // VT_BSTR
    std::uint32_t elementSize = 0;   // arrays: bytes per element of the store
    std::vector<std::uint8_t> data;  // arrays: count x elementSize bytes

    static Variant integer(std::uint16_t vt, std::int64_t value);  // any integer scalar type
    static Variant real(std::uint16_t vt, double value);           // VT_R4, VT_R8, VT_DATE
    static Variant string(std::u16string value);
    static Variant utf8(std::string_view value);
    // An array of `count` elements of `elementSize` bytes copied from `data`.
    static Variant array(std::uint16_t elementVt, const void* data, std::size_t count, std::uint32_t elementSize);
    template <class T>
    static Variant arrayOf(std::uint16_t elementVt, const std::vector<T>& values)
    {
        return array(elementVt, values.data(), values.size(), sizeof(T));
    }

    bool isEmpty() const { return vt == VT_EMPTY; }
    bool isArray() const { return (vt & VT_ARRAY) != 0; }
    std::uint16_t elementType() const { return static_cast<std::uint16_t>(vt & ~VT_ARRAY); }
    std::size_t count() const { return elementSize ? data.size() / elementSize : 0; }
    // A scalar integer with the sign of its type (VT_UI* unsigned); reals
    // truncated; 0 for other values.
    std::int64_t toInteger() const;
    // A scalar as a real number (integers converted); 0 for other values.
    double toReal() const;
    // Element i of an integer or real array with the sign of its type; 0
    // when out of range.
    std::int64_t integerAt(std::size_t i) const;
    double realAt(std::size_t i) const;
    std::string toUtf8() const;  // VT_BSTR as UTF-8

    friend bool operator==(const Variant&, const Variant&) = default;
};

// Bounds-checked little-endian reading of a byte block.
class PackedReader {
public:
    PackedReader(const std::uint8_t* data, std::size_t size) : d_(data), n_(data ? size : 0) {}
    template <class T>
    bool get(T& v)
    {
        if (n_ - pos_ < sizeof(T)) return false;
        std::memcpy(&v, d_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool bytes(void* out, std::size_t n)
    {
        if (n_ - pos_ < n) return false;
        if (n) std::memcpy(out, d_ + pos_, n);
        pos_ += n;
        return true;
    }
    // A count read as int32 that must lie in [minimum, left / unit].
    bool count(std::int32_t& n, std::int32_t minimum, std::size_t unit)
    {
        return get(n) && n >= minimum && static_cast<std::size_t>(n) <= left() / (unit ? unit : 1);
    }
    std::size_t left() const { return n_ - pos_; }
    std::size_t pos() const { return pos_; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// Little-endian writing; with no output it only counts.
class PackedWriter {
public:
    explicit PackedWriter(std::vector<std::uint8_t>* out = nullptr) : out_(out) {}
    template <class T>
    void put(T v)
    {
        bytes(&v, sizeof(T));
    }
    void bytes(const void* p, std::size_t n)
    {
        if (out_ && n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            out_->insert(out_->end(), b, b + n);
        }
        size_ += n;
    }
    void zeros(std::size_t n)
    {
        if (out_) out_->insert(out_->end(), n, 0);
        size_ += n;
    }
    std::size_t size() const { return size_; }

private:
    std::vector<std::uint8_t>* out_;
    std::size_t size_ = 0;
};

struct PackedAttribute {
    std::int32_t code = 0;
    Variant value;
    friend bool operator==(const PackedAttribute&, const PackedAttribute&) = default;
};
using PackedAttributeList = std::vector<PackedAttribute>;

// One record: writes it (counting only with a counting writer) and returns
// its size.  Values without a packed form (types outside the tables, empty
// strings, empty arrays, arrays whose store has no elements) go as type 0.
std::size_t writeAttributeRecord(PackedWriter& out, std::int32_t code, const Variant& value);
std::size_t writeAttributeList(PackedWriter& out, const PackedAttributeList& list);
// Reads one record.  A scalar type without a packed size other than 0, and
// an array of an element type outside the table, cannot be measured: E_FAIL.
// A string holding a zero character is cut there.
HRESULT readAttributeRecord(PackedReader& in, PackedAttribute& out);
HRESULT readAttributeList(PackedReader& in, PackedAttributeList& out);

struct MetricsRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const MetricsRect&, const MetricsRect&) = default;
};

struct PackedNode {
    ObjectId id;
    GeoPoint position;
    PackedAttributeList attributes;
    friend bool operator==(const PackedNode&, const PackedNode&) = default;
};
struct PackedEdge {
    ObjectId id;
    std::int32_t flags = 0;
    MetricsRect rect;
    std::vector<GeoPoint> points;
    PackedAttributeList attributes;
    friend bool operator==(const PackedEdge&, const PackedEdge&) = default;
};
struct PackedRing {
    ObjectId id;
    std::int32_t flags = 0;
    MetricsRect rect;
    std::vector<PackedEdge> edges;
    friend bool operator==(const PackedRing&, const PackedRing&) = default;
};
struct PackedFace {
    ObjectId id;
    std::vector<PackedRing> rings;
    friend bool operator==(const PackedFace&, const PackedFace&) = default;
};
struct PackedMetrics {
    std::int32_t kind = 0;  // 1 point, 2 line, 3 area; others carry nothing
    PackedNode node;
    std::vector<PackedEdge> edges;
    std::vector<PackedFace> faces;
    friend bool operator==(const PackedMetrics&, const PackedMetrics&) = default;
};

std::size_t writeNode(PackedWriter& out, const PackedNode& node);
std::size_t writeEdge(PackedWriter& out, const PackedEdge& edge);
std::size_t writeRing(PackedWriter& out, const PackedRing& ring);
std::size_t writeFace(PackedWriter& out, const PackedFace& face);
std::size_t writeMetrics(PackedWriter& out, const PackedMetrics& metrics);
std::vector<std::uint8_t> packMetricsStream(const PackedMetrics& metrics);

HRESULT readNode(PackedReader& in, PackedNode& out);
HRESULT readEdge(PackedReader& in, PackedEdge& out);  // n = 0: E_FAIL
HRESULT readRing(PackedReader& in, PackedRing& out);  // no edges: E_FAIL
HRESULT readFace(PackedReader& in, PackedFace& out);
// A stream whose first int32 is not 0 is left unread: S_FALSE, `out` as it
// was, 0 bytes consumed.  Otherwise `out` is reset to the kind and filled;
// on a failure it holds the kind and nothing else.
HRESULT readMetrics(PackedReader& in, PackedMetrics& out);

// The rectangle of a run of points: latitude range, and the longitude
// interval taken the shorter way round between consecutive points (x0 > x1
// when it crosses the 180-degree meridian).  S_FALSE, with x0 = x1 =
// 0x80000000, when the intervals run round the whole globe; E_INVALIDARG
// without points.
HRESULT computeMetricsRect(const GeoPoint* points, std::size_t count, MetricsRect& out);

}  // namespace chartengine
