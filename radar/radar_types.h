// The radar spoke as the sources deliver it, the unit of the echo store, the
// range code table and the 2060-byte packet of the radar stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace radar {

inline constexpr int kAzimuthSteps = 8192;  // one turn, clockwise
inline constexpr int kMaxSamples = 1024;    // echo levels a spoke keeps
inline constexpr int kSectors = 720;        // 0.5 degree sectors of the history
inline constexpr double kSectorFactor = 720.0 / 8192.0;
inline constexpr double kFarThresholdNm = 6.0;
inline constexpr int kMaxRangeCode = 18;

// One spoke as a source hands it over (the radar library's record).  The
// levels point to at most 1024 bytes; a larger sample count is cut.
struct RadarSpoke {
    std::int16_t type = 1;                 // 1 = spoke
    const std::uint8_t* levels = nullptr;  // echo levels 0..255, one per range cell
    const std::uint8_t* second = nullptr;  // second block, carried and never read
    std::uint16_t sampleCount = 0;         // valid levels
    std::int16_t rangeCells = 0;           // cells spanning the range, 0 = unknown
    std::uint16_t azimuth = 0;             // 0..8191, clockwise
    std::int16_t heading = 0;              // 0..8191
    std::int16_t rangeCode = 0;            // 0..18
};

// One stored spoke: the entry of the sector history and of the sweep queue.
struct SweepEntry {
    std::int32_t turn = 0;
    std::uint8_t levels[kMaxSamples]{};
    std::uint16_t sampleCount = 0;
    std::int16_t rangeCells = 0;
    std::uint16_t azimuth = 0;
    std::int16_t heading = 0;
    std::int16_t rangeCode = 0;
};

// Range in NM of a range code; codes 1 and 2 read 96 and 120 NM for spokes of
// exactly 512 samples.  Nothing for a code outside 0..18.
std::optional<double> rangeNmForCode(int code, int sampleCount);

// "RADAR1".."RADAR7" for source index 2..8, "RADAR" for 1 and anything else.
std::string sourceNameForIndex(int index);

// --- the radar stream ---------------------------------------------------------

inline constexpr std::size_t kPacketSize = 2060;

// The fields of one stream packet (little-endian on the wire).
struct RadarPacket {
    std::int16_t type = 1;
    std::array<std::uint8_t, kMaxSamples> levels{};
    std::array<std::uint8_t, kMaxSamples> second{};
    std::uint16_t sampleCount = 0;
    std::int16_t rangeCells = 0;
    std::uint16_t azimuth = 0;
    std::int16_t heading = 0;
    std::int16_t rangeCode = 0;

    // The spoke record over this packet's storage.
    RadarSpoke spoke() const;
};

void encodePacket(const RadarPacket& packet, std::span<std::uint8_t, kPacketSize> out);
// Reads the fields of a packet; no check.
void decodePacket(std::span<const std::uint8_t, kPacketSize> in, RadarPacket& out);
// True when the bytes at `in` are a spoke packet whose fields are all in
// range: type 1, sample count 1..2048 (the two blocks; more than 1024 are cut
// later), range cells 0..8192, azimuth and heading 0..8191, range code
// 0..18.  The stream reader only takes frames that pass; anything else
// (packets of other types, "Vi" texts, torn packets) moves it on by one byte.
bool packetFieldsInRange(std::span<const std::uint8_t, kPacketSize> in);

}  // namespace radar
