// Safety checks on the real cell: a sector from deep water in Commencement
// Bay towards the drying flats, compared with GDAL/GEOS on GDAL's own
// reading of the cell.
#include "support/chart_fixture.h"

#include "chartengine/fake_engine.h"
#include "chartengine/safety_check.h"

#include <GeographicLib/Geodesic.hpp>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

using namespace chartengine;
using namespace chartengine::testing;

namespace {

// Used by both search() and reference(), so the two sides judge by the same limits.
constexpr double kContour = 5.4;
constexpr double kShipHeight = 10.0;

// Own ship, then the points at course - h, course, course + h, own ship.
std::vector<GeoPoint> sector(double lat, double lon, double course, double halfAngle, double reachNm)
{
    const auto& wgs = GeographicLib::Geodesic::WGS84();
    std::vector<GeoPoint> out{core::geoPointFromDegrees(lat, lon)};
    for (double az : {course - halfAngle, course, course + halfAngle}) {
        double lat2 = 0, lon2 = 0;
        // Direct() takes degrees and metres and returns the end point of the geodesic; a reach of
        // 2 nautical miles becomes 3704 m.
        wgs.Direct(lat, lon, az, reachNm * 1852.0, lat2, lon2);
        out.push_back(core::geoPointFromDegrees(lat2, lon2));
    }
    // Repeats own ship to close the outline, giving five points. reference() copies them into its
    // ring as they are and relies on this closure.
    out.push_back(out.front());
    return out;
}

// Runs the engine's own check and returns the ids found. The set hides order and duplicates, while
// perClass counts each object as it is delivered. Failures are reported with EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::set<ObjectId> search(const std::vector<GeoPoint>& area, std::map<std::int32_t, int>* perClass = nullptr)
{
    auto filter = std::make_shared<SafetyCheckFilter>();
    filter->setSafetyContour(kContour);
    filter->setShipHeight(kShipHeight);
    // Set to the same figure as the contour, because reference() measures depth areas, contours
    // and hazards alike against kContour.
    filter->setSafetyDepth(static_cast<float>(kContour));
    SafetyCheckSearch s;
    s.setFilter(filter);
    s.setDatabase(importedCell().database);
    // The first point of a sector is own ship, so the position always agrees with the area.
    s.setPosition(area.front());
    EXPECT_EQ(s.setArea(area), S_OK);
    ObjectEnumPtr result;
    EXPECT_EQ(s.execute(result), S_OK);
    std::set<ObjectId> ids;
    if (!result) return ids;
    for (GeoObjectPtr o; result->next(o) == S_OK;) {
        ids.insert(o->id());
        if (perClass) ++(*perClass)[o->classCode()];
    }
    return ids;
}

// The same rules, evaluated on GDAL's features with GEOS geometry.
std::set<ObjectId> reference(const std::vector<GeoPoint>& area)
{
    OGRLinearRing ring;
    // OGR expects x before y, hence longitude first; the engine's coordinates are converted back
    // to degrees.
    for (const auto& p : area) ring.addPoint(core::nrm2deg(p.lon), core::nrm2deg(p.lat));
    OGRPolygon poly;
    poly.addRing(&ring);
    RegisterOGRS57();
    // Restricts GDALOpenEx to the S-57 driver, so no other driver can claim the file.
    const char* drivers[] = {"S57", nullptr};
    // Applies the cell's update files while reading, to match the imported cell, which also
    // contains its updates.
    const char* options[] = {"UPDATES=APPLY", nullptr};
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(
        GDALOpenEx(cellFile().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr)));
    std::set<ObjectId> ids;
    if (!ds) return ids;
    for (int li = 0; li < ds->GetLayerCount(); ++li) {
        OGRLayer* layer = ds->GetLayer(li);
        const std::string name = layer->GetName();
        // GetNextFeature() hands over ownership of the feature; reset() frees the previous one on
        // each step and ends the loop on null.
        for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
            const OGRGeometry* g = f->GetGeometryRef();
            // Skips records without a geometry and layers without an object class field, neither
            // of which can be compared with a chart object.
            if (!g || f->GetFieldIndex("OBJL") < 0) continue;
            // Tells a missing value from zero. GetFieldAsDouble() gives 0 for an unset field,
            // which would make an unknown depth look like a depth of 0 m.
            auto num = [&](const char* attr) -> std::optional<double> {
                const int i = f->GetFieldIndex(attr);
                if (i < 0 || !f->IsFieldSetAndNotNull(i)) return std::nullopt;
                return f->GetFieldAsDouble(i);
            };
            bool candidate = false;
            // Tested first, so areas of these classes are reported whatever their depth attributes
            // say. The class list is the engine's own; the comparison therefore covers where such
            // areas lie, not which classes belong to the list.
            if (isSpecialAreaClass(f->GetFieldAsInteger("OBJL")))
                candidate = true;
            else if (name == "DEPARE")
                candidate = !num("DRVAL1") || *num("DRVAL1") < kContour;
            else if (name == "DEPCNT")
                candidate = !num("VALDCO") || *num("VALDCO") < kContour;
            else if (name == "OBSTRN" || name == "UWTROC" || name == "WRECKS") {
                // A known sounding decides alone. Without one the hazard counts as dangerous,
                // except a wreck with CATWRK 1: such a wreck is left out when its depth is
                // unknown, but is still taken at, say, 3 m.
                if (num("VALSOU"))
                    candidate = *num("VALSOU") < kContour;
                else
                    candidate = !(name == "WRECKS" && num("CATWRK") && *num("CATWRK") == 1);
            } else if (name == "LNDARE")
                candidate = true;
            else if (name == "BRIDGE" || name == "CBLOHD" || name == "PIPOHD" || name == "CONVYR") {
                // The smallest clearance given decides: with 12 and 9.5 m the least is 9.5, below
                // the ship's 10 m, so the object counts. With no clearance at all it counts too,
                // while exactly 10 m does not.
                std::optional<double> least;
                for (const char* a : {"VERCLR", "VERCSA", "VERCCL", "VERCOP"})
                    if (num(a)) least = least ? std::min(*least, *num(a)) : *num(a);
                candidate = !least || *least < kShipHeight;
            } else if (name == "SOUNDG") {
                // One feature holds many soundings, each with its depth in Z, so depth and
                // position must be tested on the same point. Testing the whole geometry would also
                // report a feature whose shallow sounding lies outside the sector and whose deep
                // one lies inside.
                for (const auto* p : *g->toMultiPoint())
                    if (p->getZ() < kContour && poly.Intersects(p)) candidate = true;
                if (candidate)
                    ids.insert(ObjectId::fromLongName(static_cast<std::uint16_t>(f->GetFieldAsInteger("AGEN")),
                                                      static_cast<std::uint32_t>(f->GetFieldAsInteger("FIDN")),
                                                      static_cast<std::uint16_t>(f->GetFieldAsInteger("FIDS")),
                                                      "US5WA22M"));
                // The position has been tested point by point, so the general intersection test
                // below must not run for soundings.
                continue;
            }
            // Intersects() is also true where shapes merely touch, so an object on the edge of the
            // sector counts. The id is built from agency, feature number, subdivision and cell
            // name, and has to equal the id given at import for the sets to match.
            if (candidate && poly.Intersects(g))
                ids.insert(ObjectId::fromLongName(static_cast<std::uint16_t>(f->GetFieldAsInteger("AGEN")),
                                                  static_cast<std::uint32_t>(f->GetFieldAsInteger("FIDN")),
                                                  static_cast<std::uint16_t>(f->GetFieldAsInteger("FIDS")),
                                                  "US5WA22M"));
        }
    }
    return ids;
}

// Only for failure messages: class code, id, then each attribute as code=value. An id that the
// imported database cannot resolve is shown as its bare text.
std::string describe(const ObjectId& id)
{
    GeoObjectPtr o;
    if (Failed(importedCell().database->object(id, o))) return id.guidText();
    std::string s = std::to_string(o->classCode()) + ":" + id.guidText();
    for (const auto& a : o->attributes()) s += " " + std::to_string(a.code) + "=" + valueText(a.value);
    return s;
}

}  // namespace

TEST(SafetyCheck, SectorFromDeepWaterIntoTheShoalsFindsWhatGeosFinds)
{
    ASSERT_TRUE(importedCell().database);
    // Deep water (DRVAL1 9.1) in the bay, heading east towards the drying flats.
    for (double course : {90.0, 120.0, 60.0}) {
        const auto area = sector(47.2876, -122.4503, course, 10.0, 2.0);
        std::map<std::int32_t, int> perClass;
        const auto got = search(area, &perClass);
        const auto want = reference(area);
        // Lists the differences in both directions: "extra" is what only the engine found,
        // "missing" what only the reference found.
        std::string diff;
        for (const auto& id : got)
            if (!want.count(id)) diff += " extra " + describe(id);
        for (const auto& id : want)
            if (!got.count(id)) diff += " missing " + describe(id);
        EXPECT_EQ(got, want) << "course " << course << diff;
        // Keeps the comparison from passing on two empty sets. Indexing the map yields 0 for a
        // class that was not found, so the check then fails normally.
        if (course == 90.0) {
            EXPECT_GT(perClass[42], 0) << "depth areas";
            EXPECT_GT(perClass[129], 0) << "soundings";
            EXPECT_GT(perClass[86], 0) << "obstructions";
        }
    }
}

TEST(SafetyCheck, DeepWaterAloneIsClear)
{
    // A short sector well inside the 9.1 m area: only cautions, if any.
    const auto area = sector(47.2876, -122.4503, 270.0, 5.0, 0.05);
    std::map<std::int32_t, int> perClass;
    const auto got = search(area, &perClass);
    EXPECT_EQ(got, reference(area));
    // Passes when nothing was found; otherwise each class must be a special area, so one depth
    // area or sounding is enough to fail.
    for (const auto& [cls, n] : perClass) EXPECT_TRUE(isSpecialAreaClass(cls)) << cls;
}

TEST(SafetyCheck, OverLargeAreaIsImpossibleAndEmptyDatabaseHasNothing)
{
    SafetyCheckSearch s;
    s.setFilter(std::make_shared<SafetyCheckFilter>());
    s.setDatabase(importedCell().database);
    // Same position and angle as the 2 mile sector that is accepted above; only the reach of 30
    // miles makes the area too large.
    EXPECT_EQ(s.setArea(sector(47.2876, -122.4503, 90.0, 10.0, 30.0)), E_CHECK_AREA_TOO_LARGE);
    ObjectEnumPtr result;
    EXPECT_EQ(s.execute(result), E_INVALIDARG) << "no area after a refusal";
    // Two points enclose no area, which is refused with a different code from an outline that is
    // too large.
    std::vector<GeoPoint> two = {core::geoPointFromDegrees(47, -122), core::geoPointFromDegrees(47.1, -122)};
    EXPECT_EQ(s.setArea(two), E_INVALIDARG);
    // Far from every chart: nothing to search in this database.
    ASSERT_EQ(s.setArea(sector(10.0, 10.0, 0.0, 10.0, 2.0)), S_OK);
    // The area has just been accepted, so this is the answer for a place without charts and not
    // the E_INVALIDARG of a missing area.
    EXPECT_EQ(s.execute(result), E_NOINTERFACE);
    // No database at all.
    s.setDatabase(nullptr);
    EXPECT_EQ(s.execute(result), E_NOINTERFACE);
}

// Dredged areas: a danger where the dredged depth is shallower than the
// safety contour (or unknown), otherwise a caution. A bridge is a danger only
// where its clearance is below the ship's height.
TEST(SafetyCheck, DredgedAreaShallowerThanTheContourIsADanger)
{
    using Verdict = SafetyCheckFilter::Verdict;
    // The defaults describe a dredged area without clearance, so the depth rows need only their
    // first three values.
    struct Case {
        std::optional<double> drval1;
        double contour;
        Verdict expected;
        int cls = 46;  // DRGARE
        std::optional<double> verclr = {};
        double shipHeight = 0;
    };
    // The limit itself is not a danger: 5.4 m at a 5.4 m contour is a caution, and 30.0 m of
    // clearance for a 30.0 m ship gives no verdict. The 9.0 m area turns from caution to danger
    // when the contour goes from 5.4 to 10.0.
    const Case cases[] = {
        {4.0, 5.4, Verdict::Danger},
        {5.4, 5.4, Verdict::Caution},
        {9.0, 5.4, Verdict::Caution},
        {9.0, 10.0, Verdict::Danger},
        {std::nullopt, 5.4, Verdict::Danger},
        {std::nullopt, 5.4, Verdict::None, 11, 30.0, 30.0},    // BRIDGE, clearance equal to the height
        {std::nullopt, 5.4, Verdict::Danger, 11, 29.9, 30.0},  // BRIDGE, clearance below the height
    };
    for (const auto& c : cases) {
        FakeGeoObject dredged;
        dredged.cls = c.cls;
        // An empty value leaves the attribute off the object altogether, so the filter meets an
        // unknown depth and not a depth of zero.
        if (c.drval1) dredged.attrs.push_back({87, *c.drval1});   // DRVAL1
        if (c.verclr) dredged.attrs.push_back({181, *c.verclr});  // VERCLR
        // A new filter for each case, so no setting carries over from the one before.
        SafetyCheckFilter filter;
        filter.setSafetyContour(c.contour);
        filter.setShipHeight(c.shipHeight);
        EXPECT_EQ(filter.classify(dredged), c.expected)
            << "class " << c.cls << ": " << (c.drval1 ? *c.drval1 : -1) << " m at " << c.contour << ", clearance "
            << (c.verclr ? *c.verclr : -1) << " m for " << c.shipHeight << " m";
    }
}

// Underwater hazards are judged by the chart's own hazard rule: every hazard
// the chart shows as an isolated danger (at the contour the chart uses) is
// a danger, so is one judged shallower than the safety depth; nothing else.
TEST(SafetyCheck, HazardsAreJudgedAsTheChartShowsThem)
{
    constexpr std::int32_t kWRECKS = 159, kOBSTRN = 86, kUWTROC = 153;
    constexpr std::int32_t kVALSOU = 179, kWATLEV = 187, kEXPSOU = 93, kCATWRK = 71;
    struct Case {
        const char* what;
        std::int32_t cls;
        std::optional<double> valsou;
        std::optional<std::int32_t> watlev, expsou, catwrk;
        double around;        // least depth of the water around, NaN: unknown
        double contour;       // the mariner's safety contour (and safety depth)
        double chartContour;  // the contour the chart uses
        bool danger;
    };
    // Several rows come in pairs that differ in one input. The 8 m rock is deeper than the 5 m
    // safety depth but shallower than the chart's 10 m contour: in 20 m of water it is a danger,
    // in 6 m it is not. The hazard of unknown depth turns from clear to dangerous when the water
    // around it goes from 12 to 8 m against a 10 m contour.
    const Case cases[] = {
        {"known, shallower than the safety depth", kOBSTRN, 3.0, {}, {}, {}, 10, 5, 5, true},
        {"known, deeper than everything", kOBSTRN, 12.0, {}, {}, {}, 20, 5, 5, false},
        {"isolated at the chart's deeper contour", kUWTROC, 8.0, {}, {}, {}, 20, 5, 10, true},
        {"not isolated: the water around is shallower", kUWTROC, 8.0, {}, {}, {}, 6, 5, 10, false},
        {"unknown depth, water level unknown", kOBSTRN, {}, {}, {}, {}, 20, 10, 10, true},
        {"unknown depth, always under water in 12 m", kOBSTRN, {}, 3, 1, {}, 12, 10, 10, false},
        {"unknown depth, always under water in 8 m", kOBSTRN, {}, 3, 1, {}, 8, 10, 10, true},
        {"non-dangerous wreck for a 30 m contour", kWRECKS, {}, {}, {}, 1, 40, 30, 30, true},
        {"non-dangerous wreck for a 10 m contour", kWRECKS, {}, {}, {}, 1, 40, 10, 10, false},
        {"awash rock, water around unknown", kUWTROC, {}, 5, {}, {}, NAN, 5, 5, true},
    };
    for (const auto& c : cases) {
        FakeGeoObject o;
        o.cls = c.cls;
        if (c.valsou) o.attrs.push_back({kVALSOU, *c.valsou});
        if (c.watlev) o.attrs.push_back({kWATLEV, *c.watlev});
        if (c.expsou) o.attrs.push_back({kEXPSOU, *c.expsou});
        if (c.catwrk) o.attrs.push_back({kCATWRK, *c.catwrk});
        SafetyCheckFilter filter;
        filter.setSafetyContour(c.contour);
        filter.setSafetyDepth(static_cast<float>(c.contour));
        // classify() sees only the object, so it can do no more than mark it as a hazard. The
        // decision is left to hazardIsDanger(), which also receives the surrounding depth and the
        // chart's contour.
        EXPECT_EQ(filter.classify(o), SafetyCheckFilter::Verdict::Hazard) << c.what;
        EXPECT_EQ(filter.hazardIsDanger(o, c.around, c.chartContour), c.danger) << c.what;
    }
}
