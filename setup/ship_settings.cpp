/*
 * Reads, writes and interprets settings fields for the dialog pages, keeping no state of its own
 * beyond constant tables. ShipValues describes each number box by record offset and range, and the
 * Read and Write functions move values at such offsets. MarkerPlaces turns distances in the record
 * into picture positions, which both the painting and the field colours use. The remaining
 * functions convert typed text, derive track control limits and supply list texts.
 */
#include "setup/ship_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace setup {

namespace {

// Ties a table row to a member by name, so moving the member needs no change here. The member must
// be 16 bits wide, because ReadInt16 and WriteInt16 copy exactly two bytes.
#define SHIP_FIELD(field) offsetof(core::SetupRec, field)

}  // namespace

// Row order sets the page layout and the index of each box. The last column is true for exactly
// the fields MarkerPlaces reads. The array size does not catch a missing row: kShipValues must
// match, or the rest is filled with null names.
const std::array<ShipValueDef, kShipValues>& ShipValues()
{
    static const std::array<ShipValueDef, kShipValues> values{{
        {" Ship size (m.) ", "Length", "udLength", SHIP_FIELD(boat_length), 1, 500, true},
        {" Ship size (m.) ", "Beam", "udWidth", SHIP_FIELD(boat_width), 1, 100, true},
        {" Ship size (m.) ", "Draught min.", "edDepthMin", SHIP_FIELD(draught_min), 1, 50, false},
        {" Ship size (m.) ", "Draught max.", "edDepthMax", SHIP_FIELD(draught_max), 1, 50, false},
        {" Ship size (m.) ", "Height", "edHeight", SHIP_FIELD(boat_height), 1, 100, false},
        {" Position sensor 1 ", "m. from bow", "udGpsBow1", SHIP_FIELD(gps_bow1), 1, 500, true},
        {" Position sensor 1 ", "m. center -> starbrd.", "udGpsStbd1", SHIP_FIELD(gps_stbd1), -50, 50, true},
        {" Position sensor 2 ", "m. from bow", "udGpsBow2", SHIP_FIELD(gps_bow2), 1, 500, true},
        {" Position sensor 2 ", "m. center -> starbrd.", "udGpsStbd2", SHIP_FIELD(gps_stbd2), -50, 50, true},
        {" Conning position ", "m. from bow", "udConningBow", SHIP_FIELD(conn_bow), 1, 500, true},
        {" Conning position ", "m. center -> starbrd.", "udConningStbd", SHIP_FIELD(conn_stbd), -50, 50, true},
        {" Conning position ", "m. height", "udConningHeight", SHIP_FIELD(conn_height), 1, 50, false},
        {" Depth transducer ", "m. from bow", "udDptBow", SHIP_FIELD(dpt_bow), 1, 500, true},
        {" Depth transducer ", "m. above keel", "edDptDpt", SHIP_FIELD(boat_transducer), 0, 20, false},
        {" Radar antenna 1 ", "m. from bow", "udRadarBow1", SHIP_FIELD(radar_bow1), 1, 500, true},
        {" Radar antenna 1 ", "m. center -> starbrd.", "udRadarStbd1", SHIP_FIELD(radar_stbd1), -50, 50, true},
        {" Radar antenna 2 ", "m. from bow", "udRadarBow2", SHIP_FIELD(radar_bow2), 1, 500, true},
        {" Radar antenna 2 ", "m. center -> starbrd.", "udRadarStbd2", SHIP_FIELD(radar_stbd2), -50, 50, true},
        {" Monitor", "inch diagonal", "udScreen", SHIP_FIELD(screen_size), 19, 23, false},
    }};
    return values;
}

// Copies bytes, so the offset needs no alignment. Nothing checks it: both bytes must lie inside
// the record.
std::int16_t ReadInt16(const core::SetupRec& rec, std::size_t offset)
{
    std::int16_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(&rec) + offset, sizeof v);
    return v;
}

void WriteInt16(core::SetupRec& rec, std::size_t offset, std::int16_t value)
{
    std::memcpy(reinterpret_cast<char*>(&rec) + offset, &value, sizeof value);
}

// The cast to unsigned keeps values above 127 positive: a byte of 0xF0 reads as 240, not -16.
std::uint8_t ReadByte(const core::SetupRec& rec, std::size_t offset)
{
    return static_cast<std::uint8_t>(reinterpret_cast<const char*>(&rec)[offset]);
}

void WriteByte(core::SetupRec& rec, std::size_t offset, std::uint8_t value)
{
    reinterpret_cast<char*>(&rec)[offset] = static_cast<char>(value);
}

std::optional<std::array<MarkerPlace, kMarkerCount>> MarkerPlaces(const core::SetupRec& rec)
{
    const int length = rec.boat_length;
    const int beam = rec.boat_width;
    if (length < 1 || beam < 1) return std::nullopt;
    auto place = [&](int bow, int stbd) {
        MarkerPlace m;
        // Whole-number division truncating toward zero, in 64 bits.
        const long long y = static_cast<long long>(bow) * kHullHeight / length;
        // For length 100 and beam 20, a place 30 from the bow and 5 to starboard gives y = 30 *
        // 145 / 100 = 43 and x = 5 * 58 / 20 + 29 = 43. At 5 to port x is -14 + 29 = 15.
        // Multiplying before dividing keeps the fraction from being lost too early.
        const long long x = static_cast<long long>(stbd) * kHullWidth / beam + kHullWidth / 2;
        // On board: from the bow to the stern, and within half the beam
        // either side of the centreline.
        m.outsideHull = bow < 0 || bow > length || 2LL * std::abs(stbd) > beam;
        // The test above doubles the side distance instead of halving the beam, so odd beams work:
        // with beam 15, 7 is on board (14) and 8 is not (16). It uses the entered distances, so
        // clamping here does not hide that a place is outside.
        m.x = static_cast<int>(std::clamp<long long>(x, 0, kHullWidth));
        m.y = static_cast<int>(std::clamp<long long>(y, 0, kHullHeight));
        return m;
    };
    std::array<MarkerPlace, kMarkerCount> places{};
    places[kMarkerConning] = place(rec.conn_bow, rec.conn_stbd);
    places[kMarkerSensor1] = place(rec.gps_bow1, rec.gps_stbd1);
    places[kMarkerSensor2] = place(rec.gps_bow2, rec.gps_stbd2);
    // Has no side distance, so x is 29 and only the distance from the bow can put it outside.
    places[kMarkerTransducer] = place(rec.dpt_bow, 0);
    places[kMarkerAntenna1] = place(rec.radar_bow1, rec.radar_stbd1);
    places[kMarkerAntenna2] = place(rec.radar_bow2, rec.radar_stbd2);
    return places;
}

std::string ShipNameText(const std::string& typed)
{
    std::string name = typed.substr(0, core::kShipNameSize - 1);
    // toupper is undefined for negative values other than EOF, which a plain char above 127 could
    // be, hence the cast.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Skips anything that is not a digit, so "12 34" gives 1234. It stops at the tenth digit, and the
// largest result, 999999999, fits 32 bits.
std::int32_t MmsiFromText(const std::string& text)
{
    std::int64_t value = 0;
    int digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (++digits > 9) break;
        value = value * 10 + (c - '0');
    }
    return static_cast<std::int32_t>(value);
}

// Rounds hundredths up to tenths: 25 gives 34 / 10 = 3, 30 also gives 3 and 31 gives 4. A radius
// of 0 gives 0, so callers apply the box's own limits.
int TurnRadiusLowerBound(int minimumRadius)
{
    // The whole part of r x 0.1 + 0.9, in integers: ceil(r / 10).
    return std::max(0, (minimumRadius + 9) / 10);
}

QString RateOfTurnText(int steps) { return QStringLiteral("%1 \u00b0/min.").arg(steps * 10); }

// The track page stores an item's index, not its text, so reordering the items changes what
// existing records mean. LoadFromRecord there caps the index at 4, which must follow the number of
// items.
const std::array<const char*, 5>& WaypointWarningItems()
{
    static const std::array<const char*, 5> items{{
        " Warning 1 min.  Alarm 30 sec.",
        " Warning 2 min,  Alarm 30 sec.",
        " Warning 3 min.  Alarm 40 sec.",
        " Warning 4 min.  Alarm 50 sec.",
        " Warning 5 min.  Alarm 60 sec.",
    }};
    return items;
}

// Stored by index like the warning items, with 5 as the cap on loading.
const std::array<const char*, 6>& LaneDeltaItems()
{
    static const std::array<const char*, 6> items{{"x 1", "x 1.5", "x 2", "x 3", "x 4", "x 5"}};
    return items;
}

void EraseSecondaryTrack(core::SetupRec& rec)
{
    rec.ring_index = 0;
    // sizeof covers the whole ring only while the member is an array; for a pointer it would clear
    // just a few bytes.
    std::memset(static_cast<void*>(rec.SecondaryTrackRing), 0, sizeof rec.SecondaryTrackRing);
}

}  // namespace setup
