// AIS on the transponder's channel: the encapsulated messages of other
// stations (VDM) and of the own station (VDO), the transponder's alarms
// (ALR) and its acknowledgements of addressed messages (ABK).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensors/ais_payload.h"
#include "sensors/nmea_context.h"
#include "sensors/target_table.h"

namespace sensors {

enum AisMode : int { AisModeVdm = 1, AisModeVdo = 2 };

// What one message reads to besides `AisMsg`.
struct AisExtras {
    int type = 0;
    int part = 0;                        // message 24: 0 part A, else part B
    std::int32_t destination = 0;        // message 12
    std::uint16_t dac = 0, fi = 0;       // message 8
    AisMetHydroReport met{};             // message 8, DAC 1 / FI 11, every field as sent
    char text[kAisPayloadMax + 1] = {};  // messages 12 and 14
};

// Reads the fields of a message of type 1-3, 5, 8, 12, 14, 18, 21 or 24 as
// the decoder uses them: positions signed in 1/10000 minute (not yet in
// EngineUnits).  False for other types and for payloads too short for
// their fields.
bool ReadAisMessage(const AisBits& bits, AisMessage& msg, AisExtras& extra);

// Decodes an assembled payload; mode 1 VDM, 2 VDO.  Result bits.
std::uint32_t DecodeAisMessage(TargetContext& t, int mode, char channel, const char* payload, std::size_t length,
                               int inputChannel);
// Converts AisMsg's position and, for VDO, applies it to the own ship.
bool DecodeAisPosition(TargetContext& t, int mode);
// Logs and shows a received safety text.
void ShowAisSafetyMessage(TargetContext& t, std::int32_t mmsi, std::int32_t destination, int type, const char* text);

std::uint32_t HandleVdm(NmeaContext& ctx, int channel);
std::uint32_t HandleVdo(NmeaContext& ctx, int channel);
std::uint32_t HandleAlr(NmeaContext& ctx, int channel);
std::uint32_t HandleAbk(NmeaContext& ctx, int channel);

}  // namespace sensors
