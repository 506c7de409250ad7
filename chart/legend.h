// Chart information and the legend of a chart view: one record per dataset
// the view's current scene drew, with its identity, quality (or the zone of
// confidence at the position), scale, units, datums, edition and update
// data and the safety values in use.
#pragma once

#include "chartengine/types.h"

#include <cstdint>
#include <string>

namespace chart {

struct TMapLegendData {
    std::string dataset;
    std::string producer;
    std::string quality;
    std::uint8_t official = 0;  // the dataset counts as a usable chart
    std::uint32_t compilationScale = 0;
    std::string depthUnits;
    std::string heightUnits;
    std::string soundingDatum;
    double magneticVariation = 0;
    std::string projection;
    std::string verticalDatum;
    std::string horizontalDatum;
    double editionDate = 0;  // days since 30 December 1899
    std::uint32_t editionNumber = 0;
    double updateDate = 0;
    std::uint32_t updateNumber = 0;
    double safetyDepth = 0;    // -1 when not to be had
    double safetyContour = 0;  // -1 when not to be had ("none")
    std::int32_t level = 0;
    std::uint32_t sourceKind = 0;          // the dataset record's source word
    std::uint8_t drawnHere = 0;            // the scene drew this dataset at the position
    chartengine::ObjectId coverageObject;  // its first coverage object; zero when none
    std::uint32_t cancelState = 0;         // the dataset record's cancel word
    std::int32_t agency = 0;               // producing agency code (0 unknown)
};

}  // namespace chart
