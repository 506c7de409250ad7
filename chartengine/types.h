// Value types shared by every part of the chart engine: ids, geometry,
// attribute values, dataset records.
#pragma once

#include "core/geodesy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace chartengine {

using core::EngineUnits;
using core::GeoPoint;
using core::GeoRect;

// A 16-byte id.  Chart objects: the 8 bytes of the S-57 long name (AGEN as
// uint16, FIDN as uint32, FIDS as uint16, little-endian) followed by the
// 8-character dataset name.  Datasets: 8 zero bytes followed by the name.
// The text form is the brace GUID text (first field little-endian uint32,
// two little-endian uint16, then 8 bytes), as the chart layer exchanges ids.
struct ObjectId {
    std::array<std::uint8_t, 16> bytes{};

    static ObjectId fromLongName(std::uint16_t agen, std::uint32_t fidn, std::uint16_t fids,
                                 std::string_view datasetName);
    static ObjectId forDataset(std::string_view datasetName);
    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; nullopt when malformed.
    static std::optional<ObjectId> fromGuidText(std::string_view text);

    std::string guidText() const;     // upper-case hex, with braces
    std::string datasetName() const;  // last 8 bytes, cut at the first NUL or '.'
    bool isDatasetId() const;         // first 8 bytes zero
    bool isNull() const;
    std::uint16_t agency() const;
    std::uint32_t featureNumber() const;
    std::uint16_t featureSubdivision() const;

    friend bool operator==(const ObjectId&, const ObjectId&) = default;
    friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

// 16-byte GUID used for presentation topics.
using TopicId = ObjectId;

enum class GeometryKind : std::int32_t {
    None = 0,
    Point = 1,
    Line = 2,
    Area = 3,
    PointSet = 6,  // soundings: points with a depth each
};

// Geometry of one chart object, in EngineUnits.
//  - Point: one point.
//  - Line: parts are polylines.
//  - Area: parts are closed rings (first point repeated at the end); faces
//    group rings, the first ring of a face is its outer boundary, the others
//    are holes.
//  - PointSet: points with depths[i] the depth of points[i] in metres.
struct Geometry {
    GeometryKind kind = GeometryKind::None;
    std::vector<GeoPoint> points;
    std::vector<std::uint32_t> partStarts;  // index of the first point of each part
    std::vector<std::uint32_t> faceStarts;  // index of the first part of each face (areas)
    std::vector<double> depths;             // point sets only

    std::size_t partCount() const { return partStarts.size(); }
    std::size_t partBegin(std::size_t part) const { return partStarts[part]; }
    std::size_t partEnd(std::size_t part) const
    {
        return part + 1 < partStarts.size() ? partStarts[part + 1] : points.size();
    }
    std::size_t faceCount() const { return faceStarts.size(); }
    std::size_t facePartBegin(std::size_t face) const { return faceStarts[face]; }
    std::size_t facePartEnd(std::size_t face) const
    {
        return face + 1 < faceStarts.size() ? faceStarts[face + 1] : partStarts.size();
    }
    // Bounding box; an empty geometry gives an all-zero rectangle.
    GeoRect bounds() const;

    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// Value of one attribute.  The S-57 attribute types map as:
//   E (enumerated), I (integer)   -> std::int32_t
//   F (float)                     -> double
//   A, S (text)                   -> std::string (UTF-8)
//   L (list of enumerated values) -> std::vector<std::int32_t>
// std::monostate means "present, value unknown" (an S-57 empty value).
using AttributeValue = std::variant<std::monostate, std::int32_t, double, std::string, std::vector<std::int32_t>>;

// VARIANT type numbers of the values above, as the packed attribute record
// and the manual-update model carry them.
inline constexpr std::uint16_t VT_EMPTY = 0;
inline constexpr std::uint16_t VT_I4 = 3;
inline constexpr std::uint16_t VT_R8 = 5;
inline constexpr std::uint16_t VT_BSTR = 8;
inline constexpr std::uint16_t VT_ARRAY = 0x2000;
std::uint16_t variantType(const AttributeValue& value);

// Numeric view of a value: integers and reals, nullopt otherwise.
std::optional<double> numericValue(const AttributeValue& value);
// Text form: integers plain, reals with up to 10 significant digits, lists
// comma-separated, unknown as "(unknown)".
std::string valueText(const AttributeValue& value);

// A date attribute (S-57 text "YYYYMMDD", e.g. DATSTA, DATEND) as days
// since 30 December 1899 (TDateTime); nullopt when the value is no full date
// (unknown, or a periodic "--MMDD" form).
std::optional<double> attributeDate(const AttributeValue& value);

struct Attribute {
    std::int32_t code = 0;  // S-57 attribute number
    AttributeValue value;
    friend bool operator==(const Attribute&, const Attribute&) = default;
};
using AttributeList = std::vector<Attribute>;

// Relation between two objects of one dataset, from the S-57 feature-to-
// feature pointers (LNAM_REFS with FFPT RIND).  The object holding the
// pointer is the parent.
enum class RelationKind : std::int32_t { Master = 1, Slave = 2, Peer = 3 };
struct Relation {
    ObjectId other;
    RelationKind kind = RelationKind::Peer;
    bool otherIsChild = true;  // true: this object points at `other`
    friend bool operator==(const Relation&, const Relation&) = default;
};

// One polygon of dataset coverage: outer ring then holes.
using CoveragePolygon = std::vector<std::vector<GeoPoint>>;

// The engine's record for one dataset (chart cell).  The chart layer's
// dataset information record reads, by offset: 16 `scale`, 20 `level`,
// 44 `notUsable`, 52 `cancelState`, 56 `mixedScaleWord`, 572 `sourceKind`,
// 596.. `coverage`; usable() is the layer's usable test (44 zero, 52 neither
// 0xFFFF nor 0xFFFFFFFF).
struct DatasetInfo {
    ObjectId key;          // 8 zero bytes + name
    std::string name;      // 8 characters
    std::string fileName;  // base cell file name, e.g. "US5WA22M.000"
    // DSID
    std::int32_t exchangePurpose = 0;  // EXPP: 1 new, 2 revision
    std::int32_t intendedUsage = 0;    // INTU: 1 overview .. 6 berthing
    std::string edition;               // EDTN
    std::string updateNumber;          // UPDN
    std::string updateDate;            // UADT (YYYYMMDD)
    std::string issueDate;             // ISDT (YYYYMMDD)
    std::string productSpec;           // PRED: edition of the ENC product standard
    std::int32_t producingAgency = 0;  // AGEN
    std::string comment;               // COMT
    // DSPM
    std::int32_t horizontalDatum = 0;    // HDAT
    std::int32_t verticalDatum = 0;      // VDAT
    std::int32_t soundingDatum = 0;      // SDAT
    std::uint32_t compilationScale = 0;  // CSCL
    std::int32_t depthUnits = 0;         // DUNI
    std::int32_t heightUnits = 0;        // HUNI
    std::int32_t positionUnits = 0;      // PUNI
    std::int32_t coordinateUnits = 0;    // COUN
    std::int32_t coordinateFactor = 0;   // COMF
    std::int32_t soundingFactor = 0;     // SOMF
    // Engine values
    std::uint32_t scale = 0;                // scale used for selection; CSCL
    std::int32_t level = 0;                 // chart level, 0 the coarsest (from INTU)
    std::uint32_t notUsable = 0;            // non-zero: the dataset is no usable chart
    std::uint32_t cancelState = 0;          // 0xFFFFFFFF: cancelled by its producer
    std::uint32_t mixedScaleWord = 0;       // always 0 for imported cells
    std::uint32_t sourceKind = 0;           // 1 = imported S-57 cell
    GeoRect bounds;                         // of all objects
    std::vector<CoveragePolygon> coverage;  // M_COVR with CATCOV 1

    bool usable() const { return notUsable == 0 && cancelState != 0xFFFFu && cancelState != 0xFFFFFFFFu; }
};

// The chart level of a dataset from its intended usage (INTU):
// overview 1, general 2, coastal 3, approach 4, harbour 6, berthing 7, so that
// each usage band falls in the scale band of that level (level 5 stays
// free for cells of other producers).
std::int32_t levelFromIntendedUsage(std::int32_t intu);

// One chart level with its scale range, as the views use for clamping.
// Both bounds are scale denominators: maxScale the numerically largest
// (the smallest scale of the level), minScale the numerically smallest.
struct LevelDescription {
    std::uint32_t levelCode = 0;
    std::uint32_t maxScale = 0;
    std::uint32_t minScale = 0;
};

// The eight scale bands of the chart levels, index = level.
struct ScaleBand {
    std::uint32_t upper;  // smallest scale (largest denominator) of the band
    std::uint32_t lower;  // largest scale (smallest denominator)
    std::uint32_t typical;
    std::uint32_t levelCode;
};
extern const std::array<ScaleBand, 8> kScaleBands;
// The names of the eight usage bands, index = level: every window, list and
// text calls a band by these.
inline constexpr std::array<const char*, 8> kUsageBandNames = {"Overview",           "World",    "General", "Coastal",
                                                               "Coastal / Approach", "Approach", "Harbor",  "Plan"};

// An 8-character dataset name: [A-Z0-9_]{8}.
bool isValidDatasetName(std::string_view name);
// A chart-set name: 1..64 printable characters, none of / \ : * ? " < > |,
// not "." or "..", no leading or trailing blank.
bool isValidChartSetName(std::string_view name);

}  // namespace chartengine
