/*
 * Gathers the legend facts of one dataset into a ChartInformation. setDataset first copies and
 * translates the dataset record: code numbers become texts, some through a local table and some
 * through the database's dictionary. It then walks all objects of the dataset once to find the
 * magnetic variation that applies at the given position. The result is stored only at the end, so
 * info() keeps the previous answer when a call fails.
 */
#include "chartengine/chart_information.h"

#include "chartengine/geometry_ops.h"

#include <QDate>

#include <cmath>
#include <limits>

namespace chartengine {

namespace {

constexpr std::int32_t kClassMagneticVariation = 81;  // MAGVAR

// Codes outside the table give an empty text, not an error.
std::string depthUnitText(std::int32_t duni)
{
    switch (duni) {
    case 1: return "Metres";
    case 2: return "Fathoms and feet";
    case 3: return "Feet";
    case 4: return "Fathoms and fractions";
    default: return {};
    }
}

std::string heightUnitText(std::int32_t huni)
{
    switch (huni) {
    case 1: return "Metres";
    case 2: return "Feet";
    default: return {};
    }
}

}  // namespace

double dateFromS57(const std::string& s) { return attributeDate(AttributeValue(s)).value_or(0.0); }

HRESULT ChartInformationReader::setDataset(const GeoDataSetPtr& dataset, const IGeoProjection* projection,
                                           double lonDeg, double latDeg)
{
    if (!dataset) return E_INVALIDARG;
    DatasetInfo d;
    if (Failed(dataset->info(d))) return E_INVALIDARG;
    // Filled locally and moved into info_ last, so an early return cannot leave a half-updated
    // record.
    ChartInformation i;
    i.depthUnits = depthUnitText(d.depthUnits);
    i.heightUnits = heightUnitText(d.heightUnits);
    // A dataset without a database or dictionary is accepted; the datum and producer texts then
    // stay empty.
    const auto db = dataset->database();
    const auto dict = db ? db->dictionary() : nullptr;
    if (dict) {
        const std::int32_t verdat = dict->attributeCode("VERDAT");
        const std::int32_t hordat = dict->attributeCode("HORDAT");
        i.soundingDatum = dict->expectedValueText(verdat, d.soundingDatum);
        i.verticalDatum = dict->expectedValueText(verdat, d.verticalDatum);
        i.horizontalDatum = d.horizontalDatum == 2 ? "WGS 84" : dict->expectedValueText(hordat, d.horizontalDatum);
        i.producer = dict->agencyName(d.producingAgency);
    }
    i.editionDate = dateFromS57(d.updateDate);  // UADT: when the edition's updates apply from
    i.updateDate = dateFromS57(d.issueDate);    // ISDT: issue of the latest update
    // A text without leading digits gives 0, and trailing characters are ignored.
    i.editionNumber = static_cast<std::uint32_t>(std::strtoul(d.edition.c_str(), nullptr, 10));
    i.updateNumber = static_cast<std::uint32_t>(std::strtoul(d.updateNumber.c_str(), nullptr, 10));
    i.datasetName = d.name;
    i.compilationScale = d.compilationScale;
    i.projection = projection ? "Mercator" : "";

    // Magnetic variation: the MAGVAR area holding the position, else the
    // nearest MAGVAR point; brought to the reference year.
    const GeoPoint here = core::geoPointFromDegrees(latDeg, lonDeg);
    const int year = year_ ? year_ : QDate::currentDate().year();
    double best = std::numeric_limits<double>::max();
    bool inArea = false;
    auto objects = dataset->objects();
    for (GeoObjectPtr o; objects->next(o) == S_OK;) {
        if (o->classCode() != kClassMagneticVariation) continue;
        AttributeValue valmag, valacm, ryrmgv;
        if (o->attribute(176, valmag) != S_OK || !numericValue(valmag)) continue;
        const Geometry& g = o->geometry();
        double distance = 0;
        bool area = false;
        if (g.kind == GeometryKind::Area) {
            if (!geo::pointInArea(here, g)) continue;
            area = true;
        } else if (!g.points.empty()) {
            // Longitude differences shrink with latitude: at 60 degrees one degree of longitude
            // counts as half a degree of latitude. The distance serves only to rank points against
            // each other.
            const double dx = (static_cast<double>(g.points[0].lon) - here.lon) * std::cos(core::deg2rad(latDeg));
            const double dy = static_cast<double>(g.points[0].lat) - here.lat;
            distance = std::hypot(dx, dy);
        } else {
            continue;
        }
        if (inArea && !area) continue;
        // The first area holding the position replaces whatever point was best, even one at
        // distance 0. A second such area also has distance 0, which is not below best, so the
        // first in object order stays.
        if (!(area && !inArea) && distance >= best) continue;
        best = distance;
        inArea = inArea || area;
        double value = *numericValue(valmag);
        if (o->attribute(173, valacm) == S_OK && numericValue(valacm) && o->attribute(130, ryrmgv) == S_OK) {
            const std::string* y = std::get_if<std::string>(&ryrmgv);
            const int ref = y ? std::atoi(y->c_str()) : 0;
            // The yearly change is applied only with a plausible reference year; otherwise the
            // value stays as charted. For example 2.0 degrees with -6 minutes a year from 2010
            // gives 2.0 - 0.1 * 10 = 1.0 for 2020.
            if (ref > 1800) value += *numericValue(valacm) / 60.0 * (year - ref);  // VALACM in minutes a year
        }
        i.magneticVariation = value;
    }
    info_ = std::move(i);
    return S_OK;
}

}  // namespace chartengine
