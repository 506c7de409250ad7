// The packed forms the engine exchanges with the manual-update code:
// the packed attribute record and list, and the packed metrics stream.
//
// Attribute record: int32 code, uint16 VARIANT type, then the value: VT_I4
// 4 bytes, VT_R8 8 bytes, VT_BSTR int32 count + UTF-16 characters,
// VT_ARRAY|VT_I4 int32 count + int32 elements; an unknown or empty value is
// type 0 with nothing after it.  A list is an int32 count then the records.
//
// Metrics stream: int32 0, int32 kind (1 point, 2 line, 3 area; any other
// kind ends there), then a node (16-byte id, lon, lat, attribute list), or
// int32 edge count + edges, or int32 face count + faces.  Edge: id, int32
// flags, rectangle (x0, y0, x1, y1), int32 point count, points, attribute
// list.  Ring: id, int32 flags, rectangle, int32 edge count, edges.  Face:
// id, int32 ring count, rings.  All little-endian, no padding.
//
// The engine writes one edge per ring (flag 0x02: first edge of its ring)
// and one edge per line part, ids zero, outer rings clockwise and holes
// anticlockwise (seen north up).
#pragma once

#include "chartengine/result.h"
#include "chartengine/types.h"

#include <cstdint>
#include <vector>

namespace chartengine {

inline constexpr std::int32_t kEdgeFirstOfRing = 0x02;

std::vector<std::uint8_t> packAttribute(const Attribute& attribute);
std::vector<std::uint8_t> packAttributes(const AttributeList& attributes);
// Reads a packed attribute list; E_FAIL on a malformed or truncated input.
// Values of types this engine does not hold (other scalars) come back as
// unknown values with their code.
HRESULT unpackAttributes(const std::uint8_t* data, std::size_t size, AttributeList& out,
                         std::size_t* consumed = nullptr);

std::vector<std::uint8_t> packMetrics(const Geometry& geometry);
// Reads a metrics stream into a geometry; a stream not starting with 0 gives
// S_FALSE and no geometry; E_FAIL for malformed input (an edge without points,
// a ring without edges, counts beyond the input).
HRESULT unpackMetrics(const std::uint8_t* data, std::size_t size, Geometry& out, std::size_t* consumed = nullptr);

}  // namespace chartengine
