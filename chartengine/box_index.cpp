/*
 * Packs the object boxes of one dataset into a flat blob and answers area queries from it.
 * Encoding sorts the boxes by the Hilbert position of their centres, so that entries close in the
 * blob tend to lie close on the chart. Decoding checks the blob and derives a union box for each
 * run of kBlock entries and one for the whole, neither of which is stored. A search narrows from
 * the whole to blocks to entries, and finds nothing until a decode has succeeded.
 */
#include "chartengine/box_index.h"

#include <algorithm>
#include <cstring>

namespace chartengine {

namespace {

constexpr char kMagic[4] = {'V', 'B', 'X', '1'};
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kEntryBytes = 24;  // oid, min lon, min lat, max lon, max lat

// Position of (x, y) along the Hilbert curve that fills a 2^16 x 2^16 grid.
std::uint32_t hilbertOrder(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t d = 0;
    for (std::uint32_t s = 1u << 15; s > 0; s >>= 1) {
        const std::uint32_t rx = (x & s) ? 1 : 0;
        const std::uint32_t ry = (y & s) ? 1 : 0;
        // Quadrants (rx, ry) rank (0,0), (0,1), (1,1), (1,0) as 0 to 3, each holding s * s cells.
        // The sum peaks at 2^32 - 1, so it fits 32 bits.
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            // The two lower quadrants are turned so that the curve leaves each quadrant beside the
            // entry to the next.
            if (rx == 1) {
                x = s - 1 - (x & (s - 1));
                y = s - 1 - (y & (s - 1));
            }
            std::swap(x, y);
        }
        x &= s - 1;
        y &= s - 1;
    }
    return d;
}

GeoRect unite(const GeoRect& a, const GeoRect& b)
{
    return {{std::min(a.min.lon, b.min.lon), std::min(a.min.lat, b.min.lat)},
            {std::max(a.max.lon, b.max.lon), std::max(a.max.lat, b.max.lat)}};
}

// A coordinate's place among 2^16 steps from `low` to `high`.
std::uint32_t gridStep(std::int64_t v, std::int64_t low, std::int64_t high)
{
    // A single box, or centres sharing one coordinate, may leave no extent to divide by.
    if (high <= low) return 0;
    // Expects v within low..high: 50 in 0..200 gives 16383. The product needs the 64-bit operands.
    return static_cast<std::uint32_t>(((v - low) * 65535) / (high - low));
}

template <class T>
void put(std::string& out, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the engine runs on little-endian hosts only
    out.append(b, sizeof(T));
}

template <class T>
T get(const char*& p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

}  // namespace

std::string PackedBoxIndex::encode(std::vector<IndexedBox> boxes)
{
    if (!boxes.empty()) {
        GeoRect all = boxes.front().box;
        for (const auto& b : boxes) all = unite(all, b.box);
        std::vector<std::pair<std::uint32_t, std::size_t>> order(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const GeoRect& r = boxes[i].box;
            // Widened before adding, since the sum of two 32-bit coordinates can overflow.
            const std::int64_t cx = (std::int64_t{r.min.lon} + r.max.lon) / 2;
            const std::int64_t cy = (std::int64_t{r.min.lat} + r.max.lat) / 2;
            order[i] = {hilbertOrder(gridStep(cx, all.min.lon, all.max.lon), gridStep(cy, all.min.lat, all.max.lat)),
                        i};
        }
        // Equal keys fall back to the entry index, which keeps the result deterministic.
        std::sort(order.begin(), order.end());
        std::vector<IndexedBox> sorted;
        sorted.reserve(boxes.size());
        for (const auto& [key, i] : order) sorted.push_back(boxes[i]);
        boxes.swap(sorted);
    }
    std::string out;
    out.reserve(kHeaderBytes + boxes.size() * kEntryBytes);
    out.append(kMagic, sizeof kMagic);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(boxes.size()));
    for (const auto& b : boxes) {
        put<std::int64_t>(out, b.oid);
        put<std::int32_t>(out, b.box.min.lon);
        put<std::int32_t>(out, b.box.min.lat);
        put<std::int32_t>(out, b.box.max.lon);
        put<std::int32_t>(out, b.box.max.lat);
    }
    return out;
}

bool PackedBoxIndex::decode(std::string_view blob)
{
    boxes_.clear();
    blocks_.clear();
    bounds_ = {};
    if (blob.size() < kHeaderBytes || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0) return false;
    const char* p = blob.data() + sizeof kMagic;
    const auto n = get<std::uint32_t>(p);
    // The count must match the length exactly (2 entries need 8 + 48 bytes), checked before the
    // resize so that a wrong count cannot size the vector.
    if ((blob.size() - kHeaderBytes) / kEntryBytes != n || (blob.size() - kHeaderBytes) % kEntryBytes != 0)
        return false;
    boxes_.resize(n);
    for (auto& b : boxes_) {
        b.oid = get<std::int64_t>(p);
        b.box.min.lon = get<std::int32_t>(p);
        b.box.min.lat = get<std::int32_t>(p);
        b.box.max.lon = get<std::int32_t>(p);
        b.box.max.lat = get<std::int32_t>(p);
        // One inverted box rejects the whole blob.
        if (b.box.min.lon > b.box.max.lon || b.box.min.lat > b.box.max.lat) {
            boxes_.clear();
            return false;
        }
    }
    // Rounds up: 33 entries make 2 blocks, the last one short.
    blocks_.reserve((n + kBlock - 1) / kBlock);
    for (std::size_t first = 0; first < boxes_.size(); first += kBlock) {
        const std::size_t last = std::min(first + kBlock, boxes_.size());
        GeoRect r = boxes_[first].box;
        for (std::size_t i = first + 1; i < last; ++i) r = unite(r, boxes_[i].box);
        blocks_.push_back(r);
        // The first block replaces the reset bounds_, whose value comes from no entry.
        bounds_ = first == 0 ? r : unite(bounds_, r);
    }
    return true;
}

// Appends without clearing `out`.
void PackedBoxIndex::search(const GeoRect& area, std::vector<std::int64_t>& out) const
{
    if (boxes_.empty() || !boxesTouch(bounds_, area)) return;
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
        if (!boxesTouch(blocks_[k], area)) continue;
        const std::size_t first = k * kBlock;
        const std::size_t last = std::min(first + kBlock, boxes_.size());
        for (std::size_t i = first; i < last; ++i)
            if (boxesTouch(boxes_[i].box, area)) out.push_back(boxes_[i].oid);
    }
}

bool PackedBoxIndex::holds(std::int64_t oid, const GeoRect& box) const
{
    // A linear scan, as entries are not ordered by oid.
    return std::any_of(boxes_.begin(), boxes_.end(), [&](const IndexedBox& b) { return b.oid == oid && b.box == box; });
}

}  // namespace chartengine
