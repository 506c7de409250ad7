// Chart information of one dataset at a position, as the chart legend shows
// it: units, datums, edition and update, producer, magnetic variation.
// Read from the dataset's DSID/DSPM record and its MAGVAR objects; the
// quality text stays empty, so that the caller's zone-of-confidence search
// over M_QUAL decides it.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/projection.h"

#include <optional>
#include <string>

namespace chartengine {

struct ChartInformation {
    std::string depthUnits;     // "Metres", "Fathoms and feet", "Feet", "Fathoms and fractions"
    std::string heightUnits;    // "Metres", "Feet"
    std::string soundingDatum;  // VERDAT texts of the object catalogue
    std::string verticalDatum;
    std::string horizontalDatum;  // "WGS 84" ...
    double editionDate = 0;       // TDateTime (days since 30 December 1899); 0 unknown
    double updateDate = 0;
    std::uint32_t editionNumber = 0;
    std::uint32_t updateNumber = 0;
    std::string datasetName;
    std::string quality;
    std::uint32_t compilationScale = 0;
    std::string projection;                   // of the display
    std::optional<double> magneticVariation;  // degrees, east positive, for the reference year
    std::string producer;                     // producing agency
};

// Days since 30 December 1899 of a "YYYYMMDD" text; 0 when it is no date.
double dateFromS57(const std::string& yyyymmdd);

class ChartInformationReader {
public:
    // Year the magnetic variation is brought to (default: this year, UTC).
    void setReferenceYear(int year) { year_ = year; }
    // Reads the information of a dataset for a position in degrees.
    // E_INVALIDARG without a dataset or with an unreadable record.
    HRESULT setDataset(const GeoDataSetPtr& dataset, const IGeoProjection* projection, double lonDeg, double latDeg);
    const ChartInformation& info() const { return info_; }

private:
    int year_ = 0;
    ChartInformation info_;
};

}  // namespace chartengine
