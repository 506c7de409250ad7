// The chart legend object: the data of one dataset at a position, as the
// chart information and legend show it (units, datums, edition and update,
// scale, magnetic variation, producer).
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/portrayal_interfaces.h"

#include <string>

namespace chartengine {

class ChartLegend final : public IXChartLegend {
public:
    // 7: takes the dataset and the position (degrees); E_INVALIDARG without
    // a dataset or when its record cannot be read.
    HRESULT setDataset(const GeoDataSetPtr& dataset, double lonDeg, double latDeg) override;

    // 8..18, 20..23; E_FAIL before a dataset was set.
    HRESULT depthUnits(std::string& out) const override;  // "Metres", "Fathoms and feet", "Feet", ...
    HRESULT heightUnits(std::string& out) const override;
    HRESULT soundingDatum(std::string& out) const override;
    HRESULT verticalDatum(std::string& out) const override;
    HRESULT horizontalDatum(std::string& out) const override;
    HRESULT editionDate(double& out) const override;  // days since 30 December 1899; E_FAIL when unknown
    HRESULT updateDate(double& out) const override;
    HRESULT editionNumber(std::uint32_t& out) const override;
    HRESULT updateNumber(std::uint32_t& out) const override;
    HRESULT datasetName(std::string& out) const override;
    HRESULT quality(std::string& out) const override;  // the engine gives none: empty
    HRESULT compilationScale(std::uint32_t& out) const override;
    HRESULT projection(std::string& out) const override;
    HRESULT magneticVariation(
        double& out) const override;  // degrees east, at the position for the current year; S_FALSE none
    HRESULT producer(std::string& out) const override;

private:
    bool set_ = false;
    DatasetInfo info_;
    DictionaryPtr dictionary_;
    double variation_ = 0;
    bool hasVariation_ = false;
};

}  // namespace chartengine
