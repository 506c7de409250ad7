// The crowded approach cell with a real cell's share of dashed and dotted
// lines, VD4APPR3: the archipelago of VD4APPR2 (144 islands, a coast
// vertex every 8 m) with, along every island's 2, 5 and 20 m contours,
// kelp beds (dotted edges), marine farms and restricted areas (dashed,
// the restricted areas two pixels wide) on the contours' own edges, and
// cable and pipeline areas winding across the sound between the rows of
// islands and fairways down it between the columns (dashed limits, a
// vertex every 25 m).  The same byte for byte on every run.
#pragma once

#include "tools/demochart/chart_model.h"

namespace bench {

inline constexpr const char* kDashedCellName = "VD4APPR3";

demochart::Chart buildDashedCell();

}  // namespace bench
