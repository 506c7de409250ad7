// Roles of the sensor table slots and the sentence choice codes.  The
// table itself is `core::SetupRec::sensor_table`.
#pragma once

#include <array>
#include <cstdint>

namespace sensors {

inline constexpr int kComPorts = 12;

// Slots of the sensor table with a fixed role.
enum SensorSlotIndex : int {
    SlotPosition1 = 0,
    SlotPosition2 = 1,
    SlotCogSog1 = 2,
    SlotCogSog2 = 3,
    SlotHeading1 = 4,
    SlotHeading2 = 5,
    SlotSpeedLog = 6,
    SlotArpa1 = 7,
    SlotArpa2 = 8,
    SlotRadarCursor1 = 9,
    SlotRadarCursor2 = 10,
    SlotAisTransponder = 11,
    SlotDepth = 12,
    SlotWind = 13,
    SlotRoute = 14,
    SlotKeyboard = 27,
    SlotAutopilot = 28,
    SlotMonitor = 29,
};

// `SensorChoiceCode`: the tens digit is the quantity.
enum SensorChoiceCode : std::uint8_t {
    ChoicePosGns = 0,
    ChoicePosGga = 1,
    ChoicePosGll = 2,
    ChoicePosRmc = 3,
    ChoicePosVdo = 4,
    ChoiceCogVtg = 10,
    ChoiceCogRmc = 11,
    ChoiceCogOsd = 12,
    ChoiceCogVdo = 13,
    ChoiceHdgHdt = 20,
    ChoiceHdgOsd = 21,
    ChoiceHdgVhw = 22,
    ChoiceHdgVdo = 23,
    ChoiceDepthDpt = 30,
    ChoiceDepthDbt = 31,
    ChoiceLogVhw = 40,
    ChoiceLogOsd = 41,
    ChoiceLogVbw = 42,
};

}  // namespace sensors
