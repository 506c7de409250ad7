/*
 * Turns the settings of a sensor slot and its freshness counter into the texts of one status row,
 * and handles the choice of primary position. sensorStatusRow does the assembly: it checks the
 * slot, then takes the port, sentence and status texts from the helpers. Nothing is kept between
 * calls; only setBothPositionsShown changes the settings it is given.
 */
#include "sensors/sensor_status.h"

#include <cstring>

namespace sensors {

namespace {

// Indexed by slot number, so the order must match the sensor table.
constexpr const char* kNames[kStatusSlots] = {"Position 1", "Position 2", "COG/SOG 1",  "COG/SOG 2",  "Heading 1",
                                              "Heading 2",  "Speed Log",  "Rd. Arpa 1", "Rd. Arpa 2", "Rd. curs.1",
                                              "Rd. curs.2", "AiS",        "Depth",      "Rel. wind",  "Route"};

const char* choiceText(int choice)
{
    switch (choice) {
    case 0: return "GNS";
    case 1: return "GGA";
    case 2: return "GLL";
    case 3: return "RMC";
    case 4: return "VDO";
    case 10: return "VTG";
    case 11: return "RMC";
    case 12: return "OSD";
    case 13: return "VDO";
    case 20: return "HDT";
    case 21: return "OSD";
    case 22: return "VHW";
    case 23: return "VDO";
    case 30: return "DPT";
    case 31: return "DBT";
    case 40: return "VHW";
    case 41: return "OSD";
    case 42: return "VBW";
    default: return "?";
    }
}

}  // namespace

std::string sensorPortText(int port)
{
    if (port == 0) return " ---";
    if (port >= 1 && port <= 12) return "COM " + std::to_string(port);
    // Port 13 is shown as "IP 1" and port 16 as "IP 4".
    if (port >= 13 && port <= 16) return "IP " + std::to_string(port - 12);
    return "?";
}

std::string sensorIdText(int slot, int choice)
{
    // The quantity (tens digit) each slot with choices takes.
    int quantity = -1;
    switch (slot) {
    case 0:
    case 1: quantity = 0; break;
    case 2:
    case 3: quantity = 1; break;
    case 4:
    case 5: quantity = 2; break;
    case 6: quantity = 4; break;
    case 12: quantity = 3; break;
    case 7:
    case 8: return "TTM";
    case 9:
    case 10: return "RSD";
    case 11: return "AIxx";
    case 13: return "MWV";
    case 14: return "RTE";
    default: return "";
    }
    // For heading slot 4, choice 22 has tens digit 2 and shows "VHW", while choice 11 shows
    // nothing.
    if (choice / 10 != quantity) return "";
    return choiceText(choice);
}

std::string sensorStatusText(std::int32_t freshness) { return freshness >= 1 ? "OK !" : "no data"; }

SensorStatusRow sensorStatusRow(const core::SetupRec& settings, int slot, std::int32_t freshness)
{
    SensorStatusRow row;
    // A slot out of range gives a row of empty texts.
    if (slot < 0 || slot >= kStatusSlots) return row;
    const auto& table = settings.sensor_table;
    row.name = kNames[slot];
    row.port = sensorPortText(table.sensor_port[slot]);
    row.id = sensorIdText(slot, table.sensor_id[slot]);
    // The length is bounded because a description may fill its array without a terminating zero.
    row.description =
        std::string(table.sensor_txt[slot], strnlen(table.sensor_txt[slot], sizeof table.sensor_txt[slot]));
    row.status = sensorStatusText(freshness);
    return row;
}

bool primaryPositionChoiceEnabled(std::int32_t fresh1, std::int32_t fresh2) { return fresh1 >= 0 && fresh2 >= 0; }

int primaryPositionPreselect(bool enabled, bool posSwap, bool pos1InUse)
{
    // The swap setting counts only while the choice is enabled; otherwise the position in use
    // decides.
    if (enabled) return posSwap ? 1 : 0;
    return pos1InUse ? 0 : 1;
}

void setBothPositionsShown(core::SetupRec& settings, bool on)
{
    settings.ship_pos2_show = on ? 1 : 0;
    // Depends on the track being visible, not on the new value of the switch, so turning it off
    // empties the track too.
    if (settings.trk_visible2) {
        settings.ring_index = 0;
        for (auto& e : settings.SecondaryTrackRing) e.lat = 0;
    }
}

}  // namespace sensors
