// The engine's side of the packed forms it exchanges with the manual-update
// code (the byte format itself is in packed_record.h): attribute values and
// geometry converted to and from packed attribute lists and metrics streams.
//
// Values: int -> VT_I4, real -> VT_R8, text -> VT_BSTR, list -> VT_ARRAY|VT_I4,
// unknown/empty -> type 0.  Read back, every integer scalar type becomes an
// int (VT_UI4 above the int range a real), VT_R4/VT_R8/VT_DATE a real, a
// string a text and an integer array a list; what the engine cannot hold
// (real arrays) comes back unknown with its code.
//
// The engine writes one edge per ring (flag 0x02: first edge of its ring)
// and one edge per line part, ids zero, outer rings clockwise and holes
// anticlockwise (seen north up).
#pragma once

#include "chartengine/packed_record.h"
#include "chartengine/result.h"
#include "chartengine/types.h"

#include <cstdint>
#include <vector>

namespace chartengine {

inline constexpr std::int32_t kEdgeFirstOfRing = 0x02;

std::vector<std::uint8_t> packAttribute(const Attribute& attribute);
std::vector<std::uint8_t> packAttributes(const AttributeList& attributes);
Variant toVariant(const AttributeValue& value);
AttributeValue fromVariant(const Variant& value);
PackedAttributeList toPackedAttributes(const AttributeList& attributes);
AttributeList fromPackedAttributes(const PackedAttributeList& list);
PackedMetrics toPackedMetrics(const Geometry& geometry);
Geometry fromPackedMetrics(const PackedMetrics& metrics);
// Twice the signed area of a ring (> 0 anticlockwise seen north up),
// longitudes wrapped relative to the first point.
double ringSignedArea(const GeoPoint* points, std::size_t count);

// Reads a packed attribute list; E_FAIL on a malformed or truncated input.
HRESULT unpackAttributes(const std::uint8_t* data, std::size_t size, AttributeList& out,
                         std::size_t* consumed = nullptr);

std::vector<std::uint8_t> packMetrics(const Geometry& geometry);
// Reads a metrics stream into a geometry; a stream not starting with 0 gives
// S_FALSE and no geometry; E_FAIL for malformed input (an edge without points,
// a ring without edges, counts beyond the input).
HRESULT unpackMetrics(const std::uint8_t* data, std::size_t size, Geometry& out, std::size_t* consumed = nullptr);

}  // namespace chartengine
