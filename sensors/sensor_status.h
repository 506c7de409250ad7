// The rows of the sensor status view: for the first 15 slots of the
// sensor table the port, the sentence, the description and whether data
// arrive.  Pure functions over the settings record and the freshness
// counters.
#pragma once

#include "core/setup_rec.h"

#include <array>
#include <cstdint>
#include <string>

namespace sensors {

inline constexpr int kStatusSlots = 15;

struct SensorStatusRow {
    std::string name;  // "Position 1"
    std::string port;  // " ---", "COM 3", "IP 1"
    std::string id;    // "GGA", "TTM", "AIxx"
    std::string description;
    std::string status;  // "OK !" or "no data"
};

// " ---" for 0, "COM n" for 1..12, "IP n-12" for 13..16; any other value "?".
std::string sensorPortText(int port);
// The sentence of a slot's choice code; a code that does not belong to the
// slot's quantity shows nothing.
std::string sensorIdText(int slot, int choice);
std::string sensorStatusText(std::int32_t freshness);
SensorStatusRow sensorStatusRow(const core::SetupRec& settings, int slot, std::int32_t freshness);

// The choice of the primary position: 0 "Position 1", 1 "Position 2",
// 2 "Dead recon".  Enabled only while both position counters are 0 or more.
bool primaryPositionChoiceEnabled(std::int32_t fresh1, std::int32_t fresh2);
int primaryPositionPreselect(bool enabled, bool posSwap, bool pos1InUse);
// Both positions shown or not; emptying the secondary past track when it is shown.
void setBothPositionsShown(core::SetupRec& settings, bool on);

}  // namespace sensors
