/*
 * Judges chart objects against the ship's safety contour, safety depth and height, and collects
 * those that matter inside an area. The filter classifies an object on its own; the search sends a
 * database query through it and tests the answers against the exact polygon. Underwater hazards
 * need a second pass, because the water around them is known only after the whole query has been
 * read. Database, filter and area must be set before execute, which otherwise returns an error.
 * Setting the area also lays sample points along its outline, and execute marks those that a chart
 * covers.
 */
#include "chartengine/safety_check.h"

#include "chartengine/geometry_ops.h"
#include "chartengine/portrayal/draw_items.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace chartengine {

namespace {

// S-57 object classes
constexpr std::int32_t kBRIDGE = 11, kCBLOHD = 21, kCONVYR = 34, kDEPARE = 42, kDEPCNT = 43, kDRGARE = 46, kLNDARE = 71,
                       kOBSTRN = 86, kPIPOHD = 93, kSOUNDG = 129, kUWTROC = 153, kWRECKS = 159;
// S-57 attributes
constexpr std::int32_t kDRVAL1 = 87, kVALDCO = 174, kVERCLR = 181, kVERCCL = 182, kVERCOP = 183, kVERCSA = 184;
// The limit is inclusive: 1000 corners pass, 1001 are refused.
constexpr std::size_t kMaxAreaPoints = 1000;

// Any result but S_OK counts as no value, so callers see one "unknown" case for a missing
// attribute and for a failed read.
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
    // A NaN contour would make each "depth < contour" test false, so shallow water would pass as
    // deep enough. On refusal the previous value stays.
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
    // An empty value passes and makes safetyDepth() follow the safety contour again, including
    // later changes to it.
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
        // The comparison is strict: with the contour at 30, a DRVAL1 of 12 gives Danger and
        // exactly 30 gives Caution.
        return !d || *d < safetyContour_ ? Verdict::Danger : Verdict::Caution;
    }
    // DRGARE (46) is in the special-area list too, so this test must stay below the branch above,
    // or a shallow dredged area would come back as a mere caution.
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
        // One shallow depth anywhere in the set is enough here; the search then checks whether a
        // shallow one lies inside the area. A set without depths gives None.
        for (double d : o.geometry().depths)
            if (shallow(d)) return Verdict::ShallowSoundings;
        return Verdict::None;
    }
    case kOBSTRN:
    case kUWTROC:
    case kWRECKS: return Verdict::Hazard;
    case kLNDARE: return Verdict::Danger;
    case kBRIDGE:
    case kCBLOHD:
    case kPIPOHD:
    case kCONVYR: {
        // The smallest of the known clearances decides. With VERCLR 20, VERCCL 5 and a ship height
        // of 12, the least is 5 and the verdict is Danger; a clearance equal to the height passes.
        std::optional<double> least;
        for (auto code : {kVERCLR, kVERCSA, kVERCCL, kVERCOP})
            if (const auto c = number(o, code)) least = least ? std::min(*least, *c) : *c;
        if (!least) return shipHeight_ > 0 ? Verdict::Danger : Verdict::None;
        return *least < shipHeight_ ? Verdict::Danger : Verdict::None;
    }
    default: return Verdict::None;
    }
}

bool SafetyCheckFilter::hazardIsDanger(const IGeoObject& o, double around, double chartContour) const
{
    // Either condition is enough: an isolated danger counts even when its depth is not below the
    // safety depth.
    const HazardVerdict v = judgeHazard(o, around, chartContour);
    return v.isolated || shallow(v.depth);
}

HRESULT SafetyCheckSearch::setDatabase(GeoDatabasePtr database)
{
    // Null is accepted and detaches the database; execute then answers E_NOINTERFACE.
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
    // The old area is dropped on refusal, so that a later execute answers E_INVALIDARG instead of
    // checking the previous polygon.
    if (polygon.size() < 3 || polygon.size() > kMaxAreaPoints) {
        area_.clear();
        return E_INVALIDARG;
    }
    const GeoRect b = geo::boundsOf(polygon);
    // The sum is formed in 64 bits, as two 32-bit latitudes could overflow before the division.
    const double midLat =
        core::nrm2rad(static_cast<EngineUnits>((static_cast<std::int64_t>(b.min.lat) + b.max.lat) / 2));
    const double dLatNm = (static_cast<double>(b.max.lat) - b.min.lat) / core::kUnitsPerDegree * 60.0;
    // A minute of longitude shrinks with the cosine of the latitude: half a degree at 60 degrees
    // north is 30 * 0.5 = 15 NM.
    const double dLonNm =
        (static_cast<double>(b.max.lon) - b.min.lon) / core::kUnitsPerDegree * 60.0 * std::cos(midLat);
    // The diagonal of the bounding box is compared, not its sides. 12 NM by 15 NM gives about 19.2
    // and passes the default limit of 20.
    if (std::hypot(dLatNm, dLonNm) > maxExtentNm_) {
        area_.clear();
        return E_CHECK_AREA_TOO_LARGE;
    }
    area_.assign(polygon.begin(), polygon.end());
    // Corners and seven points along each side.
    samples_.clear();
    // Each side yields its start corner and seven inner points; its end corner belongs to the next
    // side, so none is doubled. Four corners give 32 samples.
    constexpr int kPerSide = 8;
    for (std::size_t i = 0; i < area_.size(); ++i) {
        const GeoPoint a = area_[i], b = area_[(i + 1) % area_.size()];
        for (int k = 0; k < kPerSide; ++k) {
            const double t = double(k) / kPerSide;
            samples_.push_back({static_cast<EngineUnits>(a.lon + (double(b.lon) - a.lon) * t),
                                static_cast<EngineUnits>(a.lat + (double(b.lat) - a.lat) * t)});
        }
    }
    // Runs parallel to samples_: the same index means the same point.
    covered_.assign(samples_.size(), false);
    return S_OK;
}

HRESULT SafetyCheckSearch::execute(ObjectEnumPtr& out)
{
    // Cleared first, so the caller holds no old enumerator when the search fails. The verdicts are
    // dropped in this form.
    out.reset();
    std::vector<SafetyFinding> findings;
    const HRESULT hr = execute(findings);
    if (hr != S_OK) return hr;
    std::vector<GeoObjectPtr> objects;
    objects.reserve(findings.size());
    for (auto& f : findings) objects.push_back(std::move(f.object));
    out = std::make_shared<VectorEnumerator<GeoObjectPtr>>(std::move(objects));
    return S_OK;
}

namespace {

// The point an underwater hazard is judged at: a point's position, else the
// centre of its bounds (as the portrayal places its symbol).
GeoPoint hazardAnchor(const IGeoObject& o)
{
    const Geometry& g = o.geometry();
    // A point object without coordinates falls through to the centre of its bounds.
    if (g.kind == GeometryKind::Point && !g.points.empty()) return g.points.front();
    const GeoRect b = o.bounds();
    return {static_cast<EngineUnits>((std::int64_t{b.min.lon} + b.max.lon) / 2),
            static_cast<EngineUnits>((std::int64_t{b.min.lat} + b.max.lat) / 2)};
}

bool isDepthArea(std::int32_t cls) { return cls == kDEPARE || cls == kDRGARE; }

// Takes what the caller's filter takes, and the depth areas and contours
// that the hazard rule needs (the water around a hazard, the chart's
// contours).
class WithDepthsFilter final : public IGeoDatabaseQueryFilter {
public:
    explicit WithDepthsFilter(QueryFilterPtr inner) : inner_(std::move(inner)) {}
    bool accept(const IGeoObject& o) override
    {
        const std::int32_t cls = o.classCode();
        // A 50 m depth area is None to the inner filter at a 30 m contour, yet a wreck inside it
        // needs that depth. The search classifies again, so these extras are not reported by
        // themselves.
        return isDepthArea(cls) || cls == kDEPCNT || inner_->accept(o);
    }
    FilterAnswer answer(const IGeoObject& o) override
    {
        const std::int32_t cls = o.classCode();
        if (isDepthArea(cls) || cls == kDEPCNT) return FilterAnswer::Take;
        return inner_->answer(o);
    }

private:
    QueryFilterPtr inner_;
};

}  // namespace

HRESULT SafetyCheckSearch::execute(std::vector<SafetyFinding>& out)
{
    out.clear();
    // Done before the early returns, so a failed run leaves no coverage marks from an earlier one.
    covered_.assign(samples_.size(), false);
    if (!database_) return E_NOINTERFACE;
    if (area_.empty()) return E_INVALIDARG;
    if (!filter_) return E_POINTER;
    // Another kind of filter has no verdicts: its objects are reported as Danger if they meet the
    // area, and the hazard pass has nothing to do.
    const auto* safety = dynamic_cast<const SafetyCheckFilter*>(filter_.get());
    GeoQueryPtr query;
    HRESULT hr = database_->newQuery(query);
    if (Failed(hr)) return hr;
    const GeoRect box = geo::boundsOf(area_);
    // The query takes only a box at any scale, which is why the geometry is tested against the
    // polygon below.
    query->setAreaScaleRange(box, 0, UINT32_MAX);
    query->setFilter(safety ? std::make_shared<WithDepthsFilter>(filter_) : filter_);
    hr = query->run();
    if (Failed(hr)) return hr;
    // The charts of the area and what of it they cover.
    bool anyChart = false;
    auto datasets = query->datasets();
    for (GeoDataSetPtr ds; datasets->next(ds) == S_OK;) {
        anyChart = true;
        DatasetInfo info;
        // A dataset whose details cannot be read still counts as a chart but covers no sample.
        if (!ds || Failed(ds->info(info))) continue;
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            if (covered_[i]) continue;
            if (info.coverage.empty()) {
                covered_[i] = geo::rectContains(info.bounds, samples_[i]);
                continue;
            }
            for (const auto& polygon : info.coverage) {
                if (geo::pointInCoverage(samples_[i], polygon)) {
                    covered_[i] = true;
                    break;
                }
            }
        }
    }
    if (!anyChart) return E_NOINTERFACE;

    using Verdict = SafetyCheckFilter::Verdict;
    struct DepthArea {
        GeoObjectPtr object;
        double drval1;
    };
    std::vector<DepthArea> depthAreas;
    std::map<std::string, std::set<double>> contours;  // by dataset
    std::vector<GeoObjectPtr> hazards;
    auto objects = query->objects();
    for (GeoObjectPtr o; objects->next(o) == S_OK;) {
        const Geometry& g = o->geometry();
        const std::int32_t cls = o->classCode();
        if (safety) {
            // The depths the hazard rule reads, as the portrayal collects
            // them (an unknown DRVAL1 counts as 0 m around a hazard).
            if (isDepthArea(cls) || cls == kDEPCNT) {
                const auto v = number(*o, cls == kDEPCNT ? kVALDCO : kDRVAL1);
                // The DRVAL1 of depth areas is entered beside the contour values, and unknown
                // values are left out.
                if (v) contours[o->id().datasetName()].insert(*v);
                // The pointer is copied, as the same object may still be moved into the findings
                // below.
                if (isDepthArea(cls) && g.kind == GeometryKind::Area) depthAreas.push_back({o, v ? *v : 0.0});
            }
            const Verdict verdict = safety->classify(*o);
            if (verdict == Verdict::None) continue;
            if (verdict == Verdict::Hazard) {
                // Set aside, because the depth area around a hazard may come later in the
                // enumeration.
                if (geo::geometryIntersectsPolygon(g, area_)) hazards.push_back(std::move(o));
                continue;
            }
            if (cls == kSOUNDG && g.kind == GeometryKind::PointSet) {
                // A sounding set counts only by its shallow soundings inside the area.
                bool hit = false;
                for (std::size_t i = 0; i < g.points.size() && !hit; ++i)
                    hit =
                        i < g.depths.size() && safety->shallow(g.depths[i]) && geo::pointInPolygon(g.points[i], area_);
                if (hit) out.push_back({std::move(o), verdict});
                continue;
            }
            if (geo::geometryIntersectsPolygon(g, area_)) out.push_back({std::move(o), verdict});
            continue;
        }
        if (geo::geometryIntersectsPolygon(g, area_)) out.push_back({std::move(o), Verdict::Danger});
    }
    for (auto& h : hazards) {
        // The water around: the least depth of the depth areas at the
        // hazard, NaN where none is known.
        const GeoPoint at = hazardAnchor(*h);
        double around = NAN;
        for (const auto& a : depthAreas) {
            if (!geo::rectContains(a.object->bounds(), at) || !geo::pointInArea(at, a.object->geometry())) continue;
            // std::min would keep a NaN as its first argument, so the first depth found has to
            // replace it. Overlapping areas of 10 and 5 give 5.
            around = std::isnan(around) ? a.drval1 : std::min(around, a.drval1);
        }
        // The chart's safety contour: its first contour at or deeper than
        // the mariner's value, else the mariner's value.
        double chartContour = safety->safetyContour();
        const auto it = contours.find(h->id().datasetName());
        if (it != contours.end()) {
            // With contours 5, 10, 20 and 50 and a setting of 30 this finds 50; without the 50,
            // the setting itself stays. The small slack lets a contour equal to the setting match
            // despite rounding.
            const auto c = it->second.lower_bound(safety->safetyContour() - 1e-9);
            if (c != it->second.end()) chartContour = *c;
        }
        if (safety->hazardIsDanger(*h, around, chartContour)) out.push_back({std::move(h), Verdict::Danger});
    }
    return S_OK;
}

void SafetyCheckSearch::reset()
{
    // Database, filter and extent limit are kept; execute answers E_INVALIDARG until a new area is
    // set.
    area_.clear();
    position_ = {};
}

}  // namespace chartengine
