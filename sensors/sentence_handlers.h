// The sentence handlers of the own-ship sentences and the helpers they
// share.  Each handler is called by the assembly at the end of a checked
// sentence with its channel and returns result bits.
#pragma once

#include <cstdint>

#include "sensors/nmea_context.h"

namespace sensors {

// Position, time and datum.
std::uint32_t HandleGgaGns(NmeaContext& ctx, int channel);
std::uint32_t HandleGll(NmeaContext& ctx, int channel);
std::uint32_t HandleRmc(NmeaContext& ctx, int channel);
std::uint32_t HandleZda(NmeaContext& ctx, int channel);
std::uint32_t HandleDtm(NmeaContext& ctx, int channel);

// Course, heading, speed, depth, wind and rudder.
std::uint32_t HandleVtg(NmeaContext& ctx, int channel);
std::uint32_t HandleHdt(NmeaContext& ctx, int channel);
std::uint32_t HandleOsd(NmeaContext& ctx, int channel);
std::uint32_t HandleVhw(NmeaContext& ctx, int channel);
std::uint32_t HandleVbw(NmeaContext& ctx, int channel);
std::uint32_t HandleDpt(NmeaContext& ctx, int channel);
std::uint32_t HandleDbt(NmeaContext& ctx, int channel);
std::uint32_t HandleMtw(NmeaContext& ctx, int channel);
std::uint32_t HandleMwv(NmeaContext& ctx, int channel);
std::uint32_t HandleRot(NmeaContext& ctx, int channel);
std::uint32_t HandleRsa(NmeaContext& ctx, int channel);

// The course half of RMC, with the values the position half read (an 'A'
// report only).
std::uint32_t HandleRmcCourse(NmeaContext& ctx, int channel, const Reading& sog, const Reading& cog);
// True when the course half of RMC would take a sentence on channel.
bool RmcCourseTakes(const NmeaContext& ctx, int channel);

// Where a fix from channel with position choice `kind` goes.
struct FixRole {
    bool fromPos1 = false, fromPos2 = false;  // the slot's port and choice match
    bool primary = false;                     // the own position
    bool secondary = false;                   // the second position sensor
};
FixRole FixRoleOf(const NmeaContext& ctx, int channel, int kind);

// Results of ApplyPositionFix.
inline constexpr int kFixRefused = -1;  // not a usable position
inline constexpr int kFixNotOwn = 0;    // kept as the second sensor's, or not at all
inline constexpr int kFixWritten = 1;   // the own position was written
inline constexpr int kFixWaiting = 2;   // taken for the own ship; the position waits for the next fix with quality

// kind: the position choice code of the sentence (0 GNS, 1 GGA, 2 GLL,
// 3 RMC); fixTime: UTC of the fix as a fraction of a day; the position is
// in the PosFmt fields and the letters in set 0; quality: what the sentence
// reports (0 no fix).  The own position is written only for a fix with
// quality that follows one (or follows a written position).  The fix's
// whole time of day is given for the clock rule.
int ApplyPositionFix(NmeaContext& ctx, int channel, int kind, double fixTime, UtcTimeParts fixClock, int quality);
// Degrees from position set n; false when not a usable position.
bool ConvertParsedPosition(NmeaContext& ctx, int n, double& lon, double& lat);
// Sets the PC clock from the fix time when it is 6 s or more off
// (checked at the first date and at full hours 02:00..22:00).
void SetClockFromFix(NmeaContext& ctx, UtcTimeParts fixClock);
// ComputeTrueWind: the wind fields from the kept wind input.
void ComputeTrueWind(NmeaContext& ctx, bool relative);

// Installs the handlers above into a context's table.
void InstallOwnShipHandlers(NmeaContext& ctx);

}  // namespace sensors
