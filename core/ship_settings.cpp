/*
 * Copies hull size and sensor offsets from the settings record, unscaled, into a ShipDimensions;
 * the second radar's position is left out, and the caller says which position sensor is in use.
 */
#include "core/ship_settings.h"

namespace core {

ShipDimensions ShipDimensionsOf(const SetupRec& rec, bool pos1InUse)
{
    ShipDimensions ship;
    ship.connBow = rec.conn_bow;
    ship.connStbd = rec.conn_stbd;
    ship.gpsBow1 = rec.gps_bow1;
    ship.gpsStbd1 = rec.gps_stbd1;
    ship.gpsBow2 = rec.gps_bow2;
    ship.gpsStbd2 = rec.gps_stbd2;
    ship.dptBow = rec.dpt_bow;
    ship.radarBow1 = rec.radar_bow1;
    ship.radarStbd1 = rec.radar_stbd1;
    ship.boatLength = rec.boat_length;
    ship.boatWidth = rec.boat_width;
    ship.pos1InUse = pos1InUse;
    return ship;
}

}  // namespace core
