// The chart legend's data: one record per dataset shown in the main chart
// view, and the texts of the legend's grid.  The main window refills the
// list after every full chart redraw; the legend window only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {

using DatasetId = std::array<std::uint8_t, 16>;

// `TMapLegendData`, in record order.
struct TMapLegendData {
    std::string fileName;
    std::string producer;
    std::string quality;
    bool official = false;
    std::int32_t compilationScale = 0;
    std::string depthUnits;
    std::string heightUnits;
    std::string soundingDatum;
    double magneticVariation = 0;
    std::string projection;
    std::string verticalDatum;
    std::string horizontalDatum;
    double editionDate = 0;  // days since 30 December 1899; 0 unknown
    std::int32_t editionNumber = 0;
    double updateDate = 0;
    std::int32_t updateNumber = 0;
    double safetyDepth = 0;
    double safetyContour = -1;  // negative: none
    bool current = false;       // the dataset the view takes as the one in use
    DatasetId id{};
};

inline constexpr int kLegendRows = 19;
inline constexpr const char* kSoftwareVersion = "ver. 4.6.0.33";

const std::array<const char*, kLegendRows>& legendRowTitles();
// Column 1 of the grid for one record.
std::array<std::string, kLegendRows> legendValues(const TMapLegendData& data);
// The tab text: the file name before its first "." when that stands at the
// fifth character or later, else the whole name.
std::string legendTabText(const std::string& fileName);
// The tab of the last record whose current flag is set; 0 when none is.
int legendCurrentTab(const std::vector<TMapLegendData>& list);
// A number in the general format, no decimals added ("1.5", "0", "12").
std::string generalNumber(double value);
// "dd.mm.yyyy" of a date in days; empty for 0.
std::string shortDate(double days);

}  // namespace catalogue
