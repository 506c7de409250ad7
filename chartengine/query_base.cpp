/*
 * Decides which datasets a query or an iterator lets through, and in what order. The query's
 * setters store their values; these take effect when pick() in the header runs selects() and,
 * unless a restriction gives the order, sorts with datasetBefore(). The iterator shares the area
 * test and the order, but gathers its keys in reset() and hands them out through next(), so
 * reset() must follow setFilter().
 */
#include "chartengine/query_base.h"

#include "chartengine/geometry_ops.h"

#include <charconv>
#include <cmath>

namespace chartengine {

bool datasetMeetsArea(const DatasetInfo& info, const GeoRect& area)
{
    for (const auto& r : splitAtMeridian(area)) {
        if (!geo::rectsIntersect(info.bounds, r)) continue;
        // Without coverage the bounds alone decide; with it, a dataset whose bounds meet the area
        // but whose coverage does not is left out.
        if (info.coverage.empty() || geo::rectMeetsCoverage(r, info.coverage)) return true;
    }
    return false;
}

bool datasetBefore(const DatasetInfo& a, const DatasetInfo& b)
{
    if (a.level != b.level) return a.level > b.level;
    // Scales are denominators, so the smaller number comes first: at equal level, 12000 goes
    // before 22000.
    if (a.scale != b.scale) return a.scale < b.scale;
    return a.name < b.name;
}

std::vector<GeoRect> splitAtMeridian(const GeoRect& r)
{
    if (r.min.lon <= r.max.lon) return {r};
    // From 170 east to 170 west, the first part runs from 170 east to the largest longitude, the
    // second from the smallest longitude to 170 west. Both keep the full latitude span.
    return {GeoRect{r.min, {INT32_MAX, r.max.lat}}, GeoRect{{INT32_MIN, r.min.lat}, r.max}};
}

namespace {
// S-57 codes of the attribute and classes the minimum-scale filter reads.
constexpr std::int32_t kScamin = 133;
constexpr std::int32_t kDepthArea = 42, kDepthContour = 43, kDredgedArea = 46, kLights = 75;
}  // namespace

double minimumScaleOf(const AttributeList& attributes)
{
    for (const auto& a : attributes) {
        if (a.code != kScamin) continue;
        double v = 0;
        if (auto n = numericValue(a.value)) {
            v = *n;
        } else if (auto s = std::get_if<std::string>(&a.value)) {
            const char* begin = s->data();
            const char* end = begin + s->size();
            while (begin < end && *begin == ' ') ++begin;
            const auto [p, ec] = std::from_chars(begin, end, v);
            // The whole text must be a number: " 22000" gives 22000, but "22000 m" stops before
            // the end and gives 0, which means no minimum scale.
            if (ec != std::errc() || p != end || p == begin) v = 0;
        }
        return std::isfinite(v) && v > 0 ? v : 0;
    }
    return 0;
}

bool keptByMinimumScaleFilter(std::int32_t classCode)
{
    return classCode == kDepthArea || classCode == kDepthContour || classCode == kDredgedArea || classCode == kLights;
}

HRESULT QueryBase::setMinimumScaleFilter(std::uint32_t displayScale)
{
    minimumScaleFilter_ = displayScale;
    return S_OK;
}

HRESULT QueryBase::setArea(const GeoRect& area, std::uint32_t scale)
{
    area_ = area;
    hasArea_ = true;
    scaleMode_ = ScaleMode::Single;
    scale_ = scale;
    return S_OK;
}

HRESULT QueryBase::setAreaScaleRange(const GeoRect& area, std::uint32_t minScale, std::uint32_t maxScale)
{
    // Checked before anything is stored, so a refused call leaves the earlier area and scale rule
    // in force.
    if (minScale > maxScale) return E_INVALIDARG;
    area_ = area;
    hasArea_ = true;
    scaleMode_ = ScaleMode::Range;
    minScale_ = minScale;
    maxScale_ = maxScale;
    return S_OK;
}

HRESULT QueryBase::setLevel(std::int32_t level)
{
    level_ = level;
    return S_OK;
}

HRESULT QueryBase::setDatasets(const std::vector<ObjectId>& datasetKeys)
{
    restriction_ = datasetKeys;
    return S_OK;
}

HRESULT QueryBase::setFilter(QueryFilterPtr filter)
{
    filter_ = std::move(filter);
    return S_OK;
}

HRESULT QueryBase::setDisplayGroup(std::uint32_t group, std::uint32_t modeBits)
{
    group_ = group;
    modeBits_ = modeBits;
    return S_OK;
}

bool QueryBase::selects(const DatasetInfo& info, bool anyScale) const
{
    if (hasArea_ && !datasetMeetsArea(info, area_)) return false;
    // A negative level, the initial state, accepts datasets of every level.
    if (level_ >= 0 && info.level != level_) return false;
    if (anyScale) return true;
    // The product is taken in 64 bits because a large denominator could wrap around in 32. A
    // display scale of 0 rejects nothing.
    if (scaleMode_ == ScaleMode::Single && std::uint64_t{info.scale} * kUnderscaleFactor < std::uint64_t{scale_})
        return false;
    if (scaleMode_ == ScaleMode::Range && (info.scale < minScale_ || info.scale > maxScale_)) return false;
    return true;
}

HRESULT DataSetIteratorBase::setFilter(const GeoRect& area, std::uint32_t minScale, std::uint32_t maxScale)
{
    area_ = area;
    hasArea_ = true;
    minScale_ = minScale;
    maxScale_ = maxScale;
    // Drops the list made under the old filter; next() answers S_FALSE until reset() builds a new
    // one.
    keys_.clear();
    pos_ = 0;
    return S_OK;
}

void DataSetIteratorBase::reset()
{
    keys_.clear();
    pos_ = 0;
    std::vector<DatasetInfo> found;
    for (auto& info : allDatasets()) {
        if (hasArea_ && !datasetMeetsArea(info, area_)) continue;
        if (info.scale < minScale_ || info.scale > maxScale_) continue;
        found.push_back(std::move(info));
    }
    std::sort(found.begin(), found.end(), datasetBefore);
    for (const auto& info : found) keys_.push_back(info.key);
}

HRESULT DataSetIteratorBase::next(ObjectId& key)
{
    if (pos_ >= keys_.size()) return S_FALSE;
    key = keys_[pos_++];
    return S_OK;
}

}  // namespace chartengine
