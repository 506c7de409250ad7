/*
 * Answers questions about one dataset from a record, a dictionary and a magnetic variation that
 * are all fetched once, when the dataset is set. Setting it first is required: until then each
 * getter returns E_FAIL. The getters only format what was stored; coded values go through the
 * dictionary and fall back to the bare number.
 */
#include "chartengine/portrayal/chart_legend.h"

#include "chartengine/portrayal/s57_codes.h"

#include <QDate>

#include <cmath>

namespace chartengine {

namespace {

constexpr std::int32_t kVALMAG = 176, kRYRMGV = 130, kVALACM = 173, kVERDAT = 185, kHORDAT = 400;

// Counts days from 30 December 1899, so "19000101" gives 2. Empty or malformed text gives NaN,
// which the date getters turn into E_FAIL.
double dayNumber(const std::string& yyyymmdd)
{
    const QDate d = QDate::fromString(QString::fromStdString(yyyymmdd), QStringLiteral("yyyyMMdd"));
    return d.isValid() ? double(QDate(1899, 12, 30).daysTo(d)) : NAN;
}

}  // namespace

HRESULT ChartLegend::setDataset(const GeoDataSetPtr& dataset, double lonDeg, double latDeg)
{
    // Both early returns come before any member changes, so a failed call leaves the previous
    // dataset's answers in place.
    if (!dataset || !std::isfinite(lonDeg) || !std::isfinite(latDeg)) return E_INVALIDARG;
    DatasetInfo info;
    if (Failed(dataset->info(info))) return E_INVALIDARG;
    info_ = std::move(info);
    auto db = dataset->database();
    // A dataset without a database is accepted; the dictionary then stays null and the getters
    // that use it give numbers as text.
    dictionary_ = db ? db->dictionary() : nullptr;
    // Magnetic variation: the nearest MAGVAR object of the dataset, carried
    // forward by its annual change to this year.
    hasVariation_ = false;
    // Latitude goes first here, the reverse of this method's own parameter order.
    const GeoPoint here = core::geoPointFromDegrees(latDeg, lonDeg);
    double best = 1e300;
    auto objects = dataset->objects();
    // A null object list simply skips the loop and leaves the variation unknown.
    for (GeoObjectPtr o; objects && objects->next(o) == S_OK;) {
        if (o->classCode() != s57::MAGVAR || o->geometry().points.empty()) continue;
        const double value = s57::number(*o, kVALMAG);
        // An object without a value must drop out before the distance test, or it could displace a
        // farther one that has a value.
        if (std::isnan(value)) continue;
        const GeoPoint p = o->geometry().points.front();
        const double dx = double(p.lon) - here.lon, dy = double(p.lat) - here.lat;
        // The squared distance is enough, since it is only compared with other distances.
        const double d = dx * dx + dy * dy;
        // On equal distances the object met first stays.
        if (d >= best) continue;
        best = d;
        double v = value;
        const double year = s57::number(*o, kRYRMGV), change = s57::number(*o, kVALACM);
        // The annual change is in minutes, hence the division by 60: a value of -3.5 with a change
        // of 6, ten years on, becomes -2.5 degrees. If the year or the change is missing, the
        // charted value is used as it stands.
        if (!std::isnan(year) && !std::isnan(change)) v += change / 60.0 * (QDate::currentDate().year() - year);
        variation_ = v;
        hasVariation_ = true;
    }
    set_ = true;
    return S_OK;
}

HRESULT ChartLegend::depthUnits(std::string& out) const
{
    if (!set_) return E_FAIL;
    switch (info_.depthUnits) {
    case 1: out = "Metres"; break;
    case 2: out = "Fathoms and feet"; break;
    case 3: out = "Feet"; break;
    case 4: out = "Fathoms and fractions"; break;
    default: out = "Unknown"; break;
    }
    return S_OK;
}

HRESULT ChartLegend::heightUnits(std::string& out) const
{
    if (!set_) return E_FAIL;
    out = info_.heightUnits == 1 ? "Metres" : info_.heightUnits == 2 ? "Feet" : "Unknown";
    return S_OK;
}

HRESULT ChartLegend::soundingDatum(std::string& out) const
{
    if (!set_) return E_FAIL;
    // The datum's code is looked up as a value of the attribute; without a dictionary or a text
    // for it, the code itself is returned in decimal.
    out = dictionary_ ? dictionary_->expectedValueText(kVERDAT, info_.soundingDatum) : std::string();
    if (out.empty()) out = std::to_string(info_.soundingDatum);
    return S_OK;
}

HRESULT ChartLegend::verticalDatum(std::string& out) const
{
    if (!set_) return E_FAIL;
    // Uses the same attribute as the sounding datum, so both share one list of names.
    out = dictionary_ ? dictionary_->expectedValueText(kVERDAT, info_.verticalDatum) : std::string();
    if (out.empty()) out = std::to_string(info_.verticalDatum);
    return S_OK;
}

HRESULT ChartLegend::horizontalDatum(std::string& out) const
{
    if (!set_) return E_FAIL;
    out = dictionary_ ? dictionary_->expectedValueText(kHORDAT, info_.horizontalDatum) : std::string();
    if (out.empty()) out = std::to_string(info_.horizontalDatum);
    return S_OK;
}

HRESULT ChartLegend::editionDate(double& out) const
{
    if (!set_) return E_FAIL;
    const double d = dayNumber(info_.updateDate.empty() ? info_.issueDate : info_.updateDate);
    // On failure the caller's value is left untouched.
    if (std::isnan(d)) return E_FAIL;
    out = d;
    return S_OK;
}

HRESULT ChartLegend::updateDate(double& out) const
{
    if (!set_) return E_FAIL;
    const double d = dayNumber(info_.issueDate);
    if (std::isnan(d)) return E_FAIL;
    out = d;
    return S_OK;
}

HRESULT ChartLegend::editionNumber(std::uint32_t& out) const
{
    if (!set_) return E_FAIL;
    // The edition is held as text; parsing stops at the first non-digit, so "3A" gives 3, and text
    // without a leading number gives 0.
    out = static_cast<std::uint32_t>(std::strtoul(info_.edition.c_str(), nullptr, 10));
    return S_OK;
}

HRESULT ChartLegend::updateNumber(std::uint32_t& out) const
{
    if (!set_) return E_FAIL;
    out = static_cast<std::uint32_t>(std::strtoul(info_.updateNumber.c_str(), nullptr, 10));
    return S_OK;
}

HRESULT ChartLegend::datasetName(std::string& out) const
{
    if (!set_) return E_FAIL;
    out = info_.name;
    return S_OK;
}

HRESULT ChartLegend::quality(std::string& out) const
{
    if (!set_) return E_FAIL;
    out.clear();
    return S_OK;
}

HRESULT ChartLegend::compilationScale(std::uint32_t& out) const
{
    if (!set_) return E_FAIL;
    out = info_.compilationScale;
    return S_OK;
}

HRESULT ChartLegend::projection(std::string& out) const
{
    if (!set_) return E_FAIL;
    out = "Mercator";
    return S_OK;
}

HRESULT ChartLegend::magneticVariation(double& out) const
{
    if (!set_) return E_FAIL;
    // S_FALSE is a success code, so callers must check for it before reading the output, which is
    // not written here.
    if (!hasVariation_) return S_FALSE;
    out = variation_;
    return S_OK;
}

HRESULT ChartLegend::producer(std::string& out) const
{
    if (!set_) return E_FAIL;
    // The agency follows the same pattern as the datums: name if known, otherwise its number.
    out = dictionary_ ? dictionary_->agencyName(info_.producingAgency) : std::string();
    if (out.empty()) out = std::to_string(info_.producingAgency);
    return S_OK;
}

}  // namespace chartengine
