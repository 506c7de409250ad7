/*
 * Translates between the 2060-byte wire packet and RadarPacket, and maps range codes and source
 * indexes to their values. The reader first runs packetFieldsInRange() on the raw bytes and then
 * decodePacket(), which trusts them; spoke() finally gives a view of the decoded packet without
 * copying its levels. The code keeps no state of its own.
 */
#include "radar/radar_types.h"

#include <algorithm>

namespace radar {

namespace {

// The range code is the index, so the order matters: code 0 is 0.125 NM, code 18 is 120 NM.
constexpr std::array<double, kMaxRangeCode + 1> kRangeNm = {0.125, 0.25, 0.5, 0.75, 1,  1.5, 2,  3,  4,  6,
                                                            8,     12,   16,  24,   32, 48,  72, 96, 120};

// Low byte first, built from single bytes so that neither alignment nor the host's byte order
// matters: 0x0C, 0x08 gives 0x080C, 2060.
std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The same bits read as signed: 0xFF, 0xFF gives -1, which the range check can then refuse.
std::int16_t readI16(const std::uint8_t* p) { return static_cast<std::int16_t>(readU16(p)); }
void writeU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The type takes bytes 0 and 1, each block 1024 bytes (2 + 1024 = 1026, 1026 + 1024 = 2050), and
// five 16-bit fields from 2050 on end exactly at 2060.
constexpr std::size_t kOffLevels = 2;
constexpr std::size_t kOffSecond = 1026;
constexpr std::size_t kOffSamples = 2050;
constexpr std::size_t kOffCells = 2052;
constexpr std::size_t kOffAzimuth = 2054;
constexpr std::size_t kOffHeading = 2056;
constexpr std::size_t kOffRange = 2058;

}  // namespace

std::optional<double> rangeNmForCode(int code, int sampleCount)
{
    // This check has to come first, as the code indexes the table below.
    if (code < 0 || code > kMaxRangeCode) return std::nullopt;
    if (sampleCount == 512 && code == 1) return 96.0;
    if (sampleCount == 512 && code == 2) return 120.0;
    return kRangeNm[static_cast<std::size_t>(code)];
}

std::string sourceNameForIndex(int index)
{
    if (index >= 2 && index <= 8) return "RADAR" + std::to_string(index - 1);
    return "RADAR";
}

// The result borrows this packet's arrays and must not outlive or outlast a change of the packet.
// sampleCount is passed on uncut and may be up to 2048 while levels holds 1024, so a reader has to
// limit it.
RadarSpoke RadarPacket::spoke() const
{
    RadarSpoke s;
    s.type = type;
    s.levels = levels.data();
    s.second = second.data();
    s.sampleCount = sampleCount;
    s.rangeCells = rangeCells;
    s.azimuth = azimuth;
    s.heading = heading;
    s.rangeCode = rangeCode;
    return s;
}

void encodePacket(const RadarPacket& packet, std::span<std::uint8_t, kPacketSize> out)
{
    std::uint8_t* p = out.data();
    writeU16(p, static_cast<std::uint16_t>(packet.type));
    std::copy(packet.levels.begin(), packet.levels.end(), p + kOffLevels);
    std::copy(packet.second.begin(), packet.second.end(), p + kOffSecond);
    writeU16(p + kOffSamples, packet.sampleCount);
    writeU16(p + kOffCells, static_cast<std::uint16_t>(packet.rangeCells));
    writeU16(p + kOffAzimuth, packet.azimuth);
    writeU16(p + kOffHeading, static_cast<std::uint16_t>(packet.heading));
    writeU16(p + kOffRange, static_cast<std::uint16_t>(packet.rangeCode));
}

// Overwrites every field of out, so one packet object can be reused for a whole stream.
void decodePacket(std::span<const std::uint8_t, kPacketSize> in, RadarPacket& out)
{
    const std::uint8_t* p = in.data();
    out.type = readI16(p);
    std::copy(p + kOffLevels, p + kOffSecond, out.levels.begin());
    std::copy(p + kOffSecond, p + kOffSamples, out.second.begin());
    out.sampleCount = readU16(p + kOffSamples);
    out.rangeCells = readI16(p + kOffCells);
    out.azimuth = readU16(p + kOffAzimuth);
    out.heading = readI16(p + kOffHeading);
    out.rangeCode = readI16(p + kOffRange);
}

// Looks at the 12 bytes of type and trailing fields only, since echo bytes may hold any value.
// Azimuth is read unsigned and needs just an upper bound; the signed fields need both.
bool packetFieldsInRange(std::span<const std::uint8_t, kPacketSize> in)
{
    const std::uint8_t* p = in.data();
    const int type = readI16(p);
    const int samples = readU16(p + kOffSamples);
    const int cells = readI16(p + kOffCells);
    const int azimuth = readU16(p + kOffAzimuth);
    const int heading = readI16(p + kOffHeading);
    const int range = readI16(p + kOffRange);
    return type == 1 && samples >= 1 && samples <= 2 * kMaxSamples && cells >= 0 && cells <= kAzimuthSteps &&
        azimuth < kAzimuthSteps && heading >= 0 && heading < kAzimuthSteps && range >= 0 && range <= kMaxRangeCode;
}

}  // namespace radar
