// The demo chart: an invented harbour approach, Karsholm Harbour, on the
// east side of a sound at about 47.665 N 122.405 W.  Land with its
// coastline to the east and a bay with a dredged basin that opens on the
// 5 m contour; depth areas 0-5, 5-10, 10-20 and 20-50 m between the 5, 10
// and 20 m contours; soundings that follow the depth bands; approach buoys
// with their lights, a fairway buoy, a sector light, a daybeacon, an
// obstruction, a wreck, a restricted area and an anchorage.
#pragma once

#include "tools/demochart/chart_model.h"

namespace demochart {

inline constexpr const char* kCellName = "VD5DEMO1";

// The cell's extent (degrees).
inline constexpr double kWest = -122.440;
inline constexpr double kEast = -122.370;
inline constexpr double kSouth = 47.640;
inline constexpr double kNorth = 47.690;

Chart buildHarbour();

// Depth (metres) of a water position from the depth bands; negative on land.
double modelDepth(double lon, double lat);
// Land of the cell (nothing outside its extent is land).
bool modelLand(double lon, double lat);

}  // namespace demochart
