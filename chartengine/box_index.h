// The spatial index of one imported dataset: the bounds of its objects,
// ordered along a Hilbert curve and grouped in blocks with a box each,
// built once at import and stored as one blob beside the dataset.
//
// An import writes thousands of boxes at once and never changes them
// afterwards, so a tree packed in one pass replaces an insert per object
// into the chart set's R*Tree.  Objects that change later (manual updates)
// and chart sets written before this index existed keep their boxes in the
// R*Tree; the query unites both.
#pragma once

#include "chartengine/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chartengine {

struct IndexedBox {
    std::int64_t oid = 0;
    GeoRect box;
};

// True when the two boxes share at least one point (edges included), the
// test the chart set's R*Tree query makes.
inline bool boxesTouch(const GeoRect& a, const GeoRect& b)
{
    return a.max.lon >= b.min.lon && a.min.lon <= b.max.lon && a.max.lat >= b.min.lat && a.min.lat <= b.max.lat;
}

class PackedBoxIndex {
public:
    static constexpr std::size_t kBlock = 32;

    // The stored form of the boxes (any order on entry).
    static std::string encode(std::vector<IndexedBox> boxes);
    // Reads a stored form; false (and an empty index) when the blob is
    // damaged.
    bool decode(std::string_view blob);

    // Appends the oid of every box touching `area`, in index order.
    void search(const GeoRect& area, std::vector<std::int64_t>& out) const;
    // True when the index holds `oid` with exactly this box.
    bool holds(std::int64_t oid, const GeoRect& box) const;

    std::size_t size() const { return boxes_.size(); }
    bool empty() const { return boxes_.empty(); }
    // The union of every box (meaningless when empty).
    const GeoRect& bounds() const { return bounds_; }

private:
    std::vector<IndexedBox> boxes_;
    std::vector<GeoRect> blocks_;
    GeoRect bounds_;
};

}  // namespace chartengine
