#include "chartengine/safety_check.h"

#include "chartengine/geometry_ops.h"

#include <algorithm>
#include <cmath>

namespace chartengine {

namespace {

// S-57 object classes
constexpr std::int32_t kBRIDGE = 11, kCBLOHD = 21, kCONVYR = 34, kDEPARE = 42, kDEPCNT = 43, kDRGARE = 46, kLNDARE = 71,
                       kOBSTRN = 86, kPIPOHD = 93, kSOUNDG = 129, kUWTROC = 153, kWRECKS = 159;
// S-57 attributes
constexpr std::int32_t kCATWRK = 71, kDRVAL1 = 87, kVALDCO = 174, kVALSOU = 179, kVERCLR = 181, kVERCCL = 182,
                       kVERCOP = 183, kVERCSA = 184;
constexpr std::size_t kMaxAreaPoints = 1000;

std::optional<double> number(const IGeoObject& o, std::int32_t code)
{
    AttributeValue v;
    if (o.attribute(code, v) != S_OK) return std::nullopt;
    return numericValue(v);
}

}  // namespace

bool isSpecialAreaClass(std::int32_t classCode)
{
    return std::find(std::begin(kSpecialAreaClasses), std::end(kSpecialAreaClasses), classCode) !=
        std::end(kSpecialAreaClasses);
}

HRESULT SafetyCheckFilter::setSafetyContour(double metres)
{
    if (!std::isfinite(metres)) return E_INVALIDARG;
    safetyContour_ = metres;
    return S_OK;
}

HRESULT SafetyCheckFilter::setShipHeight(double metres)
{
    if (!std::isfinite(metres)) return E_INVALIDARG;
    shipHeight_ = metres;
    return S_OK;
}

HRESULT SafetyCheckFilter::setSafetyDepth(std::optional<float> metres)
{
    if (metres && !std::isfinite(*metres)) return E_INVALIDARG;
    safetyDepth_ = metres;
    return S_OK;
}

SafetyCheckFilter::Verdict SafetyCheckFilter::classify(const IGeoObject& o) const
{
    const std::int32_t cls = o.classCode();
    if (cls == kDRGARE) {
        // A dredged area is a caution, and a danger where its dredged depth is
        // shallower than the safety contour (an unknown depth counts as shallow).
        const auto d = number(o, kDRVAL1);
        return !d || *d < safetyContour_ ? Verdict::Danger : Verdict::Caution;
    }
    if (isSpecialAreaClass(cls)) return Verdict::Caution;
    switch (cls) {
    case kDEPARE: {
        const auto d = number(o, kDRVAL1);
        return !d || *d < safetyContour_ ? Verdict::Danger : Verdict::None;
    }
    case kDEPCNT: {
        const auto d = number(o, kVALDCO);
        return !d || *d < safetyContour_ ? Verdict::Danger : Verdict::None;
    }
    case kSOUNDG: {
        for (double d : o.geometry().depths)
            if (shallow(d)) return Verdict::ShallowSoundings;
        return Verdict::None;
    }
    case kOBSTRN:
    case kUWTROC:
    case kWRECKS: {
        if (const auto d = number(o, kVALSOU)) return shallow(*d) ? Verdict::Danger : Verdict::None;
        if (cls == kWRECKS) {
            const auto cat = number(o, kCATWRK);
            if (cat && *cat == 1) return Verdict::None;
        }
        return Verdict::Danger;
    }
    case kLNDARE: return Verdict::Danger;
    case kBRIDGE:
    case kCBLOHD:
    case kPIPOHD:
    case kCONVYR: {
        std::optional<double> least;
        for (auto code : {kVERCLR, kVERCSA, kVERCCL, kVERCOP})
            if (const auto c = number(o, code)) least = least ? std::min(*least, *c) : *c;
        if (!least) return shipHeight_ > 0 ? Verdict::Danger : Verdict::None;
        return *least < shipHeight_ ? Verdict::Danger : Verdict::None;
    }
    default: return Verdict::None;
    }
}

HRESULT SafetyCheckSearch::setDatabase(GeoDatabasePtr database)
{
    database_ = std::move(database);
    return S_OK;
}

HRESULT SafetyCheckSearch::setFilter(QueryFilterPtr filter)
{
    if (!filter) return E_POINTER;
    filter_ = std::move(filter);
    return S_OK;
}

HRESULT SafetyCheckSearch::setPosition(const GeoPoint& position)
{
    position_ = position;
    return S_OK;
}

HRESULT SafetyCheckSearch::setArea(std::span<const GeoPoint> polygon)
{
    if (polygon.size() < 3 || polygon.size() > kMaxAreaPoints) {
        area_.clear();
        return E_INVALIDARG;
    }
    const GeoRect b = geo::boundsOf(polygon);
    const double midLat =
        core::nrm2rad(static_cast<EngineUnits>((static_cast<std::int64_t>(b.min.lat) + b.max.lat) / 2));
    const double dLatNm = (static_cast<double>(b.max.lat) - b.min.lat) / core::kUnitsPerDegree * 60.0;
    const double dLonNm =
        (static_cast<double>(b.max.lon) - b.min.lon) / core::kUnitsPerDegree * 60.0 * std::cos(midLat);
    if (std::hypot(dLatNm, dLonNm) > maxExtentNm_) {
        area_.clear();
        return E_CHECK_AREA_TOO_LARGE;
    }
    area_.assign(polygon.begin(), polygon.end());
    return S_OK;
}

HRESULT SafetyCheckSearch::execute(ObjectEnumPtr& out)
{
    out.reset();
    if (!database_) return E_NOINTERFACE;
    if (area_.empty()) return E_INVALIDARG;
    if (!filter_) return E_POINTER;
    GeoQueryPtr query;
    HRESULT hr = database_->newQuery(query);
    if (Failed(hr)) return hr;
    const GeoRect box = geo::boundsOf(area_);
    query->setAreaScaleRange(box, 0, UINT32_MAX);
    query->setFilter(filter_);
    hr = query->run();
    if (Failed(hr)) return hr;
    GeoDataSetPtr any;
    if (query->datasets()->next(any) != S_OK) return E_NOINTERFACE;

    const auto* safety = dynamic_cast<const SafetyCheckFilter*>(filter_.get());
    std::vector<GeoObjectPtr> found;
    auto objects = query->objects();
    for (GeoObjectPtr o; objects->next(o) == S_OK;) {
        const Geometry& g = o->geometry();
        if (safety && o->classCode() == 129 && g.kind == GeometryKind::PointSet) {
            // A sounding set counts only by its shallow soundings inside the area.
            bool hit = false;
            for (std::size_t i = 0; i < g.points.size() && !hit; ++i)
                hit = i < g.depths.size() && safety->shallow(g.depths[i]) && geo::pointInPolygon(g.points[i], area_);
            if (hit) found.push_back(std::move(o));
            continue;
        }
        if (geo::geometryIntersectsPolygon(g, area_)) found.push_back(std::move(o));
    }
    out = std::make_shared<VectorEnumerator<GeoObjectPtr>>(std::move(found));
    return S_OK;
}

void SafetyCheckSearch::reset()
{
    area_.clear();
    position_ = {};
}

}  // namespace chartengine
