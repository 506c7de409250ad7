// Safety checks: the search for dangers and cautions inside an area, as the
// anti-grounding look-ahead and the route check use it.
//
// Rules of SafetyCheckFilter (S-57 class and attribute numbers in brackets):
//
// Dangers
//  - depth areas DEPARE(42) and dredged areas DRGARE(46) whose DRVAL1(87)
//    is below the safety contour; a missing or unknown DRVAL1 counts as
//    shallow (a dredged area that is deep enough stays a caution);
//  - depth contours DEPCNT(43) with VALDCO(174) below the safety contour
//    (missing or unknown: dangerous), where the contour meets the area;
//  - soundings SOUNDG(129): the sounding set is reported when at least one
//    of its soundings inside the area is shallower than the safety depth;
//  - obstructions OBSTRN(86), rocks UWTROC(153), wrecks WRECKS(159) judged
//    by the portrayal's own hazard rule (judgeHazard, s52-subset.md): the
//    depth it judges them at (VALSOU, else the water around or the depth
//    their kind gives) below the safety depth, or an isolated danger at the
//    safety contour the chart uses (the chart's first contour at or deeper
//    than the mariner's); so every hazard the chart shows as an isolated
//    danger is a danger here, and one the chart shows as safe is not;
//  - land LNDARE(71);
//  - bridges BRIDGE(11), overhead cables CBLOHD(21), overhead pipes
//    PIPOHD(93) and conveyors CONVYR(34) whose smallest vertical clearance
//    (VERCLR 181, VERCSA 184, VERCCL 182, VERCOP 183) is below the ship's
//    height; without any clearance value they are dangerous when a ship
//    height above 0 is set.
// Cautions
//  - every object of the special-area classes (kSpecialAreaClasses): the
//    look-ahead lists them apart from the dangers.
// Safety depth: the value given (a 32-bit real) or, when none was given,
// the safety contour.  "Below" is strict.
//
// SafetyCheckSearch finds, in one database, the objects the filter accepts
// whose geometry meets the area polygon (touching counts).  It refuses an
// area whose extent exceeds the check limit (20 NM by default) with
// E_CHECK_AREA_TOO_LARGE: the caller records "check impossible".  A
// database with no chart in the area answers E_NOINTERFACE; when no
// database of a check has one, the caller records "check impossible" too
// (no chart: nothing was checked).
//
// Each finding carries its verdict: a caution goes to the special-area
// list, everything else (a dredged area too shallow included) is a danger.
#pragma once

#include "chartengine/interfaces.h"

#include <optional>
#include <span>

namespace chartengine {

// Object classes that go to the special-area (caution) list.
inline constexpr std::int32_t kSpecialAreaClasses[] = {4,   20,  23,  25,  27,  41,  46,  48,  51,  56,
                                                       66,  67,  68,  82,  83,  88,  92,  96,  109, 110,
                                                       112, 120, 133, 145, 146, 147, 148, 149, 150, 152};
bool isSpecialAreaClass(std::int32_t classCode);

class ISafetyCheckFilter : public IGeoDatabaseQueryFilter {
public:
    virtual HRESULT setSafetyContour(double metres) = 0;              // 4
    virtual HRESULT setShipHeight(double metres) = 0;                 // 6
    virtual HRESULT setSafetyDepth(std::optional<float> metres) = 0;  // 9 (none: use the contour)
};

class ISafetyCheckSearch {
public:
    virtual ~ISafetyCheckSearch() = default;
    virtual HRESULT setDatabase(GeoDatabasePtr database) = 0;        // 4 (null: none)
    virtual HRESULT setFilter(QueryFilterPtr filter) = 0;            // 8
    virtual HRESULT setPosition(const GeoPoint& position) = 0;       // 12
    virtual HRESULT setArea(std::span<const GeoPoint> polygon) = 0;  // 14: non-zero = cannot check
    HRESULT setArea(const core::TGeoPolygone& polygon) { return setArea(std::span<const GeoPoint>(polygon.points())); }
    // 15: S_OK and the objects found; E_NOINTERFACE when the database has
    // nothing in the area (nothing to search); E_INVALIDARG without an area.
    virtual HRESULT execute(ObjectEnumPtr& out) = 0;
    virtual void reset() = 0;  // 16
};

class SafetyCheckFilter final : public ISafetyCheckFilter {
public:
    // Hazard: an underwater hazard, judged by the search once the water
    // around it and the chart's contour are known (a danger or nothing).
    enum class Verdict { None, Danger, Caution, ShallowSoundings, Hazard };

    HRESULT setSafetyContour(double metres) override;
    HRESULT setShipHeight(double metres) override;
    HRESULT setSafetyDepth(std::optional<float> metres) override;
    bool accept(const IGeoObject& object) override { return classify(object) != Verdict::None; }

    // The verdict of an object on its own.  An underwater hazard gives
    // Hazard: judgeHazard() decides with the water around it.
    Verdict classify(const IGeoObject& object) const;
    // An underwater hazard with the least depth of the water around it
    // (NaN: unknown) and the safety contour its chart uses.
    bool hazardIsDanger(const IGeoObject& object, double around, double chartContour) const;
    // A depth that counts as dangerous (below the safety depth).
    bool shallow(double depth) const { return depth < safetyDepth(); }
    double safetyDepth() const { return safetyDepth_ ? static_cast<double>(*safetyDepth_) : safetyContour_; }
    double safetyContour() const { return safetyContour_; }
    double shipHeight() const { return shipHeight_; }

private:
    double safetyContour_ = 30.0;
    double shipHeight_ = 0.0;
    std::optional<float> safetyDepth_;
};

// One object found by a check, with its verdict (Danger, Caution or
// ShallowSoundings; hazards are resolved to Danger).
struct SafetyFinding {
    GeoObjectPtr object;
    SafetyCheckFilter::Verdict verdict = SafetyCheckFilter::Verdict::Danger;
    bool caution() const { return verdict == SafetyCheckFilter::Verdict::Caution; }
};

class SafetyCheckSearch final : public ISafetyCheckSearch {
public:
    static constexpr double kDefaultMaxExtentNm = 20.0;

    // As execute(ObjectEnumPtr&), with each object's verdict.
    HRESULT execute(std::vector<SafetyFinding>& out);

    HRESULT setDatabase(GeoDatabasePtr database) override;
    HRESULT setFilter(QueryFilterPtr filter) override;
    HRESULT setPosition(const GeoPoint& position) override;
    HRESULT setArea(std::span<const GeoPoint> polygon) override;
    using ISafetyCheckSearch::setArea;
    HRESULT execute(ObjectEnumPtr& out) override;
    void reset() override;

    void setMaxExtent(double nauticalMiles) { maxExtentNm_ = nauticalMiles; }
    const std::vector<GeoPoint>& area() const { return area_; }
    // Points of the area that tell whether charts cover all of it: its
    // corners and points along its sides.  After execute(), covered() says
    // for each whether a chart of that database covers it (its coverage,
    // else its bounds); a caller that searches several databases combines
    // them, and a point no chart covers means a part of the area is not
    // checked.
    const std::vector<GeoPoint>& coverageSamples() const { return samples_; }
    const std::vector<bool>& covered() const { return covered_; }

private:
    GeoDatabasePtr database_;
    QueryFilterPtr filter_;
    GeoPoint position_;
    std::vector<GeoPoint> area_;
    std::vector<GeoPoint> samples_;
    std::vector<bool> covered_;
    double maxExtentNm_ = kDefaultMaxExtentNm;
};

}  // namespace chartengine
