/*
 * Builds the list of catalogue entries by one of three fills, searches it by rectangle, and holds
 * the box and polygon geometry that the area fill needs. Each fill empties the list, asks the
 * database for dataset details and passes those it accepts to Add, which obtains room through
 * Grow. The area fill first narrows the iterator to the polygon's bounding box, then tests each
 * dataset with RectInPolygon. Longitudes are handled as unsigned 32-bit values, so east minus west
 * gives the right width even where the numbers wrap. Nothing here takes a lock, so a list shared
 * between threads must be guarded by its owner.
 */
#include "catalogue/chart_catalogue.h"

#include "core/geodesy_lib.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace catalogue {

using namespace chartengine;

std::string CatalogueEntry::nameText() const { return std::string(name.data(), name.size()); }

// When both the comment and the file name are empty, the dataset's own name is used.
std::string datasetLongName(const DatasetInfo& info)
{
    if (!info.comment.empty()) return info.comment;
    return info.fileName.empty() ? info.name : info.fileName;
}

cChartCatalogue::~cChartCatalogue() { Clear(); }

// Resets capacity_ along with the storage; Add trusts that counter, so a stale value would make it
// skip Grow.
void cChartCatalogue::Clear()
{
    entries_.clear();
    entries_.shrink_to_fit();
    capacity_ = 0;
    database_.reset();
}

// Reserves kGrowStep more entries than capacity_, which is counted apart from the vector's own
// capacity. On failure the counter and the existing entries stay as they were.
bool cChartCatalogue::Grow()
{
    try {
        entries_.reserve(capacity_ + kGrowStep);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    capacity_ += kGrowStep;
    return true;
}

// name8 may be null, which leaves eight zero characters; otherwise eight bytes must be readable,
// and no terminator is needed. A false return leaves the list without the new entry.
bool cChartCatalogue::Add(const char* name8, const GeoRect& rect, const std::string& longName, std::uint8_t flag)
{
    if (entries_.size() >= capacity_ && !Grow()) return false;
    CatalogueEntry e;
    e.west = static_cast<std::uint32_t>(rect.min.lon);
    e.south = rect.min.lat;
    e.east = static_cast<std::uint32_t>(rect.max.lon);
    e.north = rect.max.lat;
    e.flag = flag;
    if (name8) std::memcpy(e.name.data(), name8, 8);
    try {
        e.longName = longName;
        entries_.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Unknown names are skipped without failing the fill, and a repeated name is added again. From
// "AB123456;XY;CD123456" only the first piece is looked up: "XY" is too short and the last has no
// semicolon.
bool cChartCatalogue::FillFromNames(const GeoDatabasePtr& database, const std::string& names)
{
    Clear();
    lastError_ = S_OK;
    if (!database) return false;
    // A piece is a name only when it has exactly 8 characters and a ";" after it.
    std::size_t begin = 0;
    for (std::size_t semi = names.find(';'); semi != std::string::npos; semi = names.find(';', begin)) {
        const std::string piece = names.substr(begin, semi - begin);
        begin = semi + 1;
        if (piece.size() != 8) continue;
        DatasetInfo info;
        if (Failed(database->datasetInfo(ObjectId::forDataset(piece), info))) continue;
        if (!Add(piece.c_str(), info.bounds, datasetLongName(info), 1)) {
            Clear();
            return false;
        }
    }
    database_ = database;
    return true;
}

// Succeeds even when no dataset passes the filters, unlike FillFromArea. A failed Add empties the
// list, so a partial result is not kept.
bool cChartCatalogue::FillFromDatabase(const GeoDatabasePtr& database, std::uint32_t bandMask, std::int32_t agencyKey)
{
    Clear();
    lastError_ = S_OK;
    if (!database) return false;
    DataSetIteratorPtr it;
    if (Failed(database->datasetIterator(it)) || !it) return false;
    it->reset();
    for (ObjectId key; it->next(key) == S_OK;) {
        DatasetInfo info;
        if (Failed(database->datasetInfo(key, info))) continue;
        // The & 31 keeps the shift within the word. Level 3 tests the value 8, so a mask of 10
        // (bits 1 and 3) lets it through.
        if (!(bandMask & (1u << (static_cast<std::uint32_t>(info.level) & 31)))) continue;
        if (agencyKey != kAnyAgency && agencyKey != info.producingAgency) continue;
        if (!Add(reinterpret_cast<const char*>(key.bytes.data() + 8), info.bounds, datasetLongName(info), 1)) {
            Clear();
            return false;
        }
    }
    database_ = database;
    return true;
}

// A false return does not mean an empty list: one unreadable dataset marks the fill as failed
// while the loop goes on. If nothing matched and nothing failed, the result is also false but
// lastError_ stays S_OK.
bool cChartCatalogue::FillFromArea(const GeoDatabasePtr& database, const std::vector<std::int32_t>* polygon,
                                   std::uint32_t bandMask, std::int32_t agencyKey)
{
    Clear();
    lastError_ = S_OK;
    if (!database) {
        lastError_ = E_POINTER;
        return false;
    }
    bool failed = false;
    bool appended = false;
    DataSetIteratorPtr it;
    std::vector<GeoPoint> points;
    bool closed = false;
    if (Failed(database->datasetIterator(it)) || !it) {
        failed = true;
        lastError_ = E_FAIL;
    } else if (polygon) {
        if (polygon->size() < 2) {
            lastError_ = E_INVALIDARG;
            database_ = database;
            return false;
        }
        const std::size_t n = polygon->size() / 2;
        for (std::size_t i = 0; i < n; ++i) points.push_back({(*polygon)[2 * i], (*polygon)[2 * i + 1]});
        // The ring must repeat its first point to count as an area. Four corners without the
        // repeat are an open line, and a rectangle lying wholly between them is not found.
        closed = n > 2 && points.back() == points.front();
        GeoBox box;
        GeoRectFromPoints(box, points.data(), points.size());
        GeoRect cover{{static_cast<std::int32_t>(box.west), box.south},
                      {static_cast<std::int32_t>(box.east), box.north}};
        if (Failed(it->setFilter(cover, 0, UINT32_MAX))) {
            failed = true;
            lastError_ = E_FAIL;
            // Drops the iterator itself, so the loop below is skipped; it->reset() further down
            // calls the iterator's own method instead.
            it.reset();
        }
    }
    if (it) {
        it->reset();
        for (ObjectId key; it->next(key) == S_OK;) {
            DatasetInfo info;
            if (Failed(database->datasetInfo(key, info))) {
                failed = true;
                if (!lastError_) lastError_ = E_FAIL;
                continue;
            }
            if (!(bandMask & (1u << (static_cast<std::uint32_t>(info.level) & 31)))) continue;
            if (agencyKey != kAnyAgency && agencyKey != info.producingAgency) continue;
            if (!points.empty() && !RectInPolygon(info.bounds, points.data(), points.size(), closed)) continue;
            if (Add(reinterpret_cast<const char*>(key.bytes.data() + 8), info.bounds, datasetLongName(info), 1))
                appended = true;
        }
    }
    database_ = database;
    return !failed && appended;
}

// Returns the first match at or after start, or -1; pass the last hit plus one to continue.
// Touching edges count as overlap.
int cChartCatalogue::FindOverlap(int start, std::uint32_t west, std::int32_t north, std::uint32_t east,
                                 std::int32_t south) const
{
    if (start < 0) start = 0;
    const std::uint32_t wq = east - west;
    for (std::size_t i = static_cast<std::size_t>(start); i < entries_.size(); ++i) {
        const CatalogueEntry& e = entries_[i];
        const std::uint32_t we = e.east - e.west;
        // It is enough to ask whether either end of the narrower span lies in the wider one. With
        // a query from 0xFFFFFFF0 to 0x10, wq is 0x20; an entry from 0 to 8 starts 0x10 east of
        // the query's west edge, so it overlaps despite the wrap.
        const bool lon =
            we < wq ? (e.west - west) <= wq || (e.east - west) <= wq : (west - e.west) <= we || (east - e.west) <= we;
        if (lon && north >= e.south && e.north >= south) return static_cast<int>(i);
    }
    return -1;
}

int cChartCatalogue::FindOverlapRect(int start, const GeoRect& rect) const
{
    return FindOverlap(start, static_cast<std::uint32_t>(rect.min.lon), rect.max.lat,
                       static_cast<std::uint32_t>(rect.max.lon), rect.min.lat);
}

// Reads the details anew from the database by name. The range check is needed because at() does
// none.
bool cChartCatalogue::GetDataSet(int index, DatasetInfo& out) const
{
    if (!database_ || index < 0 || index >= count()) return false;
    const std::string name = at(index).nameText();
    return Succeeded(database_->datasetInfo(ObjectId::forDataset(name), out));
}

// ---- bounding box ----

void GeoRectInit(GeoBox& box, const GeoPoint& point)
{
    box.west = box.east = static_cast<std::uint32_t>(point.lon);
    box.north = box.south = point.lat;
    box.width = 0;
}

// Widens the box in the direction travelled from the previous point, so points must come in list
// order. With a box from 10 to 20, going from 20 to 5 wraps to a step above half the circle: west
// becomes 5 and the width 15.
void GeoRectAddPoint(GeoBox& box, const GeoPoint& previous, const GeoPoint& point)
{
    if (point.lat > box.north)
        box.north = point.lat;
    else if (point.lat < box.south)
        box.south = point.lat;
    const auto lon = static_cast<std::uint32_t>(point.lon);
    if (lon - box.west <= box.width) return;
    const std::uint32_t step = lon - static_cast<std::uint32_t>(previous.lon);
    if (step <= 0x80000000u)
        box.east = lon;
    else
        box.west = lon;
    box.width = box.east - box.west;
}

void GeoRectFromPoints(GeoBox& box, const GeoPoint* points, std::size_t n)
{
    if (n == 0 || !points) return;
    GeoRectInit(box, points[0]);
    for (std::size_t i = 1; i < n; ++i) GeoRectAddPoint(box, points[i - 1], points[i]);
}

// ---- rectangle against polygon ----

namespace {

// Interpolates the a coordinate where the segment reaches b. From (0, 0) to (10, 20), y = 5 gives
// x = 2.5. b0 and b1 must differ, which the caller's half-open tests ensure.
double along(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1, std::int64_t b)
{
    return static_cast<double>(a0) +
        static_cast<double>(b - b0) * static_cast<double>(a1 - a0) / static_cast<double>(b1 - b0);
}

}  // namespace

// Expects p0 outside the rectangle, so a segment that meets it must enter through some side.
// South, west and east are therefore tested only in the inward direction; north is tested both
// ways because its crossings are also counted.
bool PolygonCrossesRect(const TestRect& r, const TestPoint& p0, const TestPoint& p1, int* counter)
{
    const auto west = static_cast<double>(r.west), east = static_cast<double>(r.east);
    const auto south = static_cast<double>(r.south), north = static_cast<double>(r.north);
    if ((p1.y <= r.north && r.north < p0.y) || (p0.y <= r.north && r.north < p1.y)) {
        const double x = along(p0.x, p1.x, p0.y, p1.y, r.north);
        if (west <= x && x <= east) return true;
        // Counts crossings of the north edge's line west of the rectangle. The half-open test
        // above counts a vertex exactly on that line once, not twice.
        if (counter && x < west) ++*counter;
    }
    if (p0.y < r.south && r.south <= p1.y) {
        const double x = along(p0.x, p1.x, p0.y, p1.y, r.south);
        if (west <= x && x <= east) return true;
    }
    if (p0.x < r.west && r.west <= p1.x) {
        const double y = along(p0.y, p1.y, p0.x, p1.x, r.west);
        if (south <= y && y <= north) return true;
    }
    if (p1.x <= r.east && r.east < p0.x) {
        const double y = along(p0.y, p1.y, p0.x, p1.x, r.east);
        if (south <= y && y <= north) return true;
    }
    return false;
}

bool RectInPolygon(const GeoRect& rect, const GeoPoint* points, std::size_t n, bool closed)
{
    if (!points || n == 0) return false;
    // Longitudes from the west edge of the polygon's box (which follows the
    // points across the 180th meridian); the rectangle on its nearer side.
    GeoBox box;
    GeoRectFromPoints(box, points, n);
    const std::uint32_t base = box.west;
    const std::uint32_t width = static_cast<std::uint32_t>(rect.max.lon) - static_cast<std::uint32_t>(rect.min.lon);
    std::int64_t west = static_cast<std::uint32_t>(rect.min.lon) - base;
    // Midpoint of the part of the circle outside the polygon's box. For width 100 it is
    // 2147483698; a rectangle starting 10 units west of the base has offset 4294967286, which is
    // beyond it and becomes -10.
    const std::int64_t gapMiddle = std::int64_t{box.width} + ((std::int64_t{1} << 32) - box.width) / 2;
    if (west > gapMiddle) west -= std::int64_t{1} << 32;
    TestRect r{west, rect.min.lat, west + std::int64_t{width}, rect.max.lat};
    std::vector<TestPoint> pts(n);
    for (std::size_t i = 0; i < n; ++i)
        pts[i] = {std::int64_t{static_cast<std::uint32_t>(points[i].lon) - base}, points[i].lat};

    int crossings = 0;
    int* counter = closed ? &crossings : nullptr;
    std::size_t i = 0;
    while (i < n) {
        const TestPoint& p = pts[i];
        // Passes over a run of points on the same outer side, since segments between them cannot
        // touch the rectangle. It leaves i at the first point beyond the run, so pts[i - 1] to
        // pts[i] is the segment to test.
        auto skip = [&](auto stays) {
            while (i + 1 < n && stays(pts[i + 1])) ++i;
            ++i;
        };
        if (p.y > r.north) {
            skip([&](const TestPoint& q) { return q.y > r.north; });
        } else if (p.y < r.south) {
            skip([&](const TestPoint& q) { return q.y < r.south; });
        } else if (p.x < r.west) {
            // For a closed ring the run also ends when latitude leaves the rectangle's range;
            // otherwise a crossing of the north line could be skipped and the parity would be
            // wrong.
            if (closed)
                skip([&](const TestPoint& q) { return q.x < r.west && q.y >= r.south && q.y <= r.north; });
            else
                skip([&](const TestPoint& q) { return q.x < r.west; });
        } else if (p.x > r.east) {
            if (closed)
                skip([&](const TestPoint& q) { return q.x > r.east && q.y >= r.south && q.y <= r.north; });
            else
                skip([&](const TestPoint& q) { return q.x > r.east; });
        } else {
            return true;
        }
        if (i >= n) break;
        if (PolygonCrossesRect(r, pts[i - 1], pts[i], counter)) return true;
        // pts[i] is classified on the next round.
    }
    // With no contact, an odd count means the polygon encloses the rectangle. For a square from 0
    // to 10 around a rectangle from 4 to 6, only the side at x = 0 is counted, giving 1.
    return closed && (crossings % 2) == 1;
}

}  // namespace catalogue
