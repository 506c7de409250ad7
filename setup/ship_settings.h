// The ship particulars and track control pages as plain functions on the
// settings record: the value table of the ship page, the marker positions of
// the hull outline, and the track control limits.
#pragma once

#include "core/setup_rec.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace setup {

// --- ship particulars --------------------------------------------------------

// One numeric value of the ship page, a 16-bit field of the record.
struct ShipValueDef {
    const char* group;   // " Ship size (m.) "
    const char* label;   // "Length"
    const char* name;    // object name of the spin box ("udLength")
    std::size_t offset;  // of the int16 field in SetupRec
    int minimum;
    int maximum;
    bool redrawsOutline;
};

inline constexpr int kShipValues = 19;
const std::array<ShipValueDef, kShipValues>& ShipValues();

std::int16_t ReadInt16(const core::SetupRec& rec, std::size_t offset);
void WriteInt16(core::SetupRec& rec, std::size_t offset, std::int16_t value);

// The hull picture: 58 x 145 pixels, bow up, centreline at x = 29.
inline constexpr int kHullWidth = 58;
inline constexpr int kHullHeight = 145;

enum Marker : int {
    kMarkerConning,
    kMarkerSensor1,
    kMarkerSensor2,
    kMarkerTransducer,
    kMarkerAntenna1,
    kMarkerAntenna2,
    kMarkerCount
};

struct MarkerPlace {
    int x = 0;
    int y = 0;
    bool outsideHull = false;  // not on board by the ship's length and beam
};

// The six marker places in picture pixels; nothing while the length or the
// beam is below 1 (as after a first start without settings), so nothing is
// ever divided by zero. A position beyond the bow, the stern or the sides
// is marked as outside the hull (and drawn at the picture's edge).
std::optional<std::array<MarkerPlace, kMarkerCount>> MarkerPlaces(const core::SetupRec& rec);

// The ship's name as stored: capitals, at most 21 characters.
std::string ShipNameText(const std::string& typed);
// The MMSI of the nine-digit field: the value of the digits typed, 0 when none.
std::int32_t MmsiFromText(const std::string& text);

// --- track control ---------------------------------------------------------------

// Record offsets of the track control values (one unsigned byte each).
inline constexpr std::size_t kTcCourseDelta = 12884;
inline constexpr std::size_t kTcLaneDelta = 12885;
inline constexpr std::size_t kTcSpeedMin = 12886;
inline constexpr std::size_t kTcSpeedStd = 12887;
inline constexpr std::size_t kTcLaneStd = 12888;
inline constexpr std::size_t kTcTurnStd = 12889;
inline constexpr std::size_t kTcRadiusMin = 12890;
inline constexpr std::size_t kTcRotMax = 12891;
inline constexpr std::size_t kTcWpWarning = 12892;
inline constexpr std::size_t kTcHeadingDiff = 12893;
inline constexpr std::size_t kTcPositionDiff = 12894;
inline constexpr std::size_t kTcMaxWol = 13913;

std::uint8_t ReadByte(const core::SetupRec& rec, std::size_t offset);
void WriteByte(core::SetupRec& rec, std::size_t offset, std::uint8_t value);

// The lower bound of "turn radius x 0.1 NM" for a minimum turn radius in
// hundredths: the smallest whole number of tenths not below it.
int TurnRadiusLowerBound(int minimumRadius);

// "240 °/min." for a stored rate of turn of 24.
QString RateOfTurnText(int steps);

// The items of "WP warning and alarm time".
const std::array<const char*, 5>& WaypointWarningItems();
const std::array<const char*, 6>& LaneDeltaItems();

// Erases the secondary past track: ring index 0 and every ring entry zero.
void EraseSecondaryTrack(core::SetupRec& rec);

}  // namespace setup
