// The texts of the target dialog: identity and target data lines, the AIS
// panel fields (heading, rate of turn, ship type and cargo, navigation
// status, ETA, size) and the meteorological and hydrological report of an
// aid to navigation.  Pure functions; texts are Windows-1252 bytes (the
// degree sign is byte 0xB0).
#pragma once

#include "sensors/target_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sensors {

// The dialog's list entries in index order.
inline constexpr std::array<const char*, 23> kShipTypeItems = {"20  Wing-In-Ground",
                                                               "30  Fishing",
                                                               "31  Towing",
                                                               "32  Large Towing",
                                                               "33  Dredging operations",
                                                               "34  Diving operations",
                                                               "35  Military operations",
                                                               "36  Sailing",
                                                               "37  Pleasure craft",
                                                               "40  High speed craft",
                                                               "50  Pilot",
                                                               "51  Search And Rescue",
                                                               "52  Tug",
                                                               "53  Port tender",
                                                               "54  Anti pollution",
                                                               "55  Law enforcement",
                                                               "58  Medical transport",
                                                               "59  Resolution 18 ship",
                                                               "60  Passenger ship",
                                                               "70  Cargo ship",
                                                               "80  Tanker",
                                                               "90  Other type of ship",
                                                               "---"};
inline constexpr std::array<const char*, 7> kCargoItems = {"---",
                                                           "Hazard or pollutant cat. A",
                                                           "Hazard or pollutant cat. B",
                                                           "Hazard or pollutant cat. C",
                                                           "Hazard or pollutant cat. D",
                                                           "None",
                                                           "---"};
inline constexpr std::array<const char*, 10> kNavStatusItems = {
    "Under way using engine",     "At anchor", "Not under command", "Restricted manouverability",
    "Constrained by her draught", "Moored",    "Aground",           "Engaged in fishing",
    "Under way sailing",          "---"};
// Base type codes of the ship type entries 0..21; entry 22 ("---") sends 0.
inline constexpr std::array<int, 23> kShipTypeBaseCodes = {20, 30, 31, 32, 33, 34, 35, 36, 37, 40, 50, 51,
                                                           52, 53, 54, 55, 58, 59, 60, 70, 80, 90, 0};

struct ShipTypeChoice {
    int typeIndex = 22;
    int cargoIndex = 0;
};
// Ship type code to the type and cargo entries.
ShipTypeChoice shipTypeChoice(int shipType);
// Type code of a type entry and cargo entry (entry 22 gives 0).
int shipTypeCode(int typeIndex, int cargoIndex);

// "%d °" below 360, else "---".
std::string headingText(int heading);
// Rate of turn from the byte as sent (signed).
std::string rateOfTurnText(std::int8_t rot);
std::string navStatusText(int status);
std::string etaText(int month, int day, int hour, int minute);
std::string sizeText(const AisStatic& s);
std::string imoText(std::int32_t imo);
// Text field up to its end mark; "---" when empty.
std::string fieldOrDashes(const char* text, std::size_t capacity);

// The target data lines of the dialog.
struct TargetTexts {
    std::string caption;     // with language keys: "1a", "1b", "1c" stand for the language text
    std::string captionKey;  // language file key of section "ArpaDlg", empty for fixed captions
    std::string arpaId;      // `txArpaId`
    std::string id;          // `txId`
    std::string bearing, distance, heading, speed, cpa, tcpa, lat, lon;
    std::string ownAisText;  // `txOwnAis`
    bool showTrackAndCpa = true;
    bool showOwnButton = false;
    bool showAisButtons = false;  // types above 3
    bool aisButtonsEnabled = true;
};

// For the own AIS record (slot 2000): position, course, speed and id from
// its AIS data.
void deriveOwnAisFields(TargetRecord& own);
TargetTexts targetTexts(const TargetRecord& target);

// The AIS panel fields of a target.
struct AisPanelTexts {
    std::string heading, rateOfTurn, callSign, imo, mmsi, utc, channel, type, cargo, status, destination, eta, size;
};
AisPanelTexts aisPanelTexts(const TargetRecord& target);

// Label and value rows of an aid to navigation's report, present values only.
std::vector<std::pair<std::string, std::string>> atonReportRows(const AisMetHydroReport& m);

}  // namespace sensors
