// The ship's dimensions and sensor positions as the settings record holds
// them, in the form the antenna-offset computation takes.
#pragma once

#include "core/navgeometry.h"
#include "core/setup_rec.h"

namespace core {

// `pos1InUse`: whether the first position sensor is the one in use.
ShipDimensions ShipDimensionsOf(const SetupRec& rec, bool pos1InUse);

}  // namespace core
