/*
 * Builds AIS messages as bit strings and turns them into !AIVDM sentences. An encode function
 * writes its fields in transmission order through a BitWriter, which packs the bits into six-bit
 * characters and counts the padding. The resulting AisPayload goes to aisSentences, which splits
 * it into numbered parts. Receivers find fields by bit offset alone, so a changed width or order
 * shifts everything after it.
 */
#include "sensors/ais_encoder.h"

#include "sensors/com_ports.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace sensors {

namespace {

class BitWriter {
public:
    // Appends the low `width` bits, most significant first. Higher bits are dropped silently, so
    // callers clamp values that could exceed their field.
    void put(std::uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1u) != 0);
    }
    void putSigned(std::int64_t value, int width)
    {
        // The mask keeps the two's complement pattern at field width: -128 in 8 bits becomes
        // 10000000.
        put(std::uint64_t(value) & ((std::uint64_t(1) << width) - 1), width);
    }
    // Six-bit ASCII, padded with '@' (0) to n characters.
    void putText(const std::string& text, int n)
    {
        for (int i = 0; i < n; ++i) {
            int c = i < int(text.size()) ? std::toupper(static_cast<unsigned char>(text[std::size_t(i)])) : '@';
            // Characters outside the six-bit set become spaces. Codes 64 to 95 then map to 0 to 31
            // and codes 32 to 63 stay as they are, so 'A' (65) is sent as 1 and '0' as 48.
            if (c < 32 || c > 95) c = ' ';
            put(std::uint64_t(c >= 64 ? c - 64 : c), 6);
        }
    }
    AisPayload armour() const
    {
        AisPayload p;
        // Rounds up to whole characters; 424 bits give 71 characters with 2 fill bits, which are
        // sent as zeros.
        const std::size_t n = (bits_.size() + 5) / 6;
        p.fillBits = int(n * 6 - bits_.size());
        for (std::size_t k = 0; k < n; ++k) {
            int v = 0;
            for (std::size_t b = 0; b < 6; ++b) {
                const std::size_t i = k * 6 + b;
                v = (v << 1) | (i < bits_.size() && bits_[i] ? 1 : 0);
            }
            // The armouring alphabet skips codes 88 to 95: 39 becomes 'W' (87), 40 becomes '`'
            // (96).
            p.text.push_back(char(v < 40 ? v + 48 : v + 56));
        }
        return p;
    }

private:
    std::vector<bool> bits_;
};

// One degree is 60 minutes of 10000 units, so 10.5 degrees gives 6300000.
std::int64_t tenThousandthMinutes(double degrees) { return std::llround(degrees * 600000.0); }

// Speed, accuracy, position, course, heading and time stamp: the same fields
// in the class A and class B position reports.
void putMovement(BitWriter& w, const AisPositionReport& r)
{
    // Tenths of a knot, capped at 1022 because 1023 means speed not available.
    w.put(std::uint64_t(std::clamp<long>(std::lround(r.sogKn * 10.0), 0, 1022)), 10);
    w.put(1, 1);  // high accuracy
    w.putSigned(tenThousandthMinutes(r.lon), 28);
    w.putSigned(tenThousandthMinutes(r.lat), 27);
    // The double fmod brings negative courses into range, -10 becoming 350. Rounding can still
    // reach 3600, as 359.96 does, and that code means not available, so it wraps to 0.
    long cog = std::lround(std::fmod(std::fmod(r.cogDeg, 360.0) + 360.0, 360.0) * 10.0);
    if (cog >= 3600) cog = 0;
    w.put(std::uint64_t(cog), 12);
    w.put(std::uint64_t(std::clamp(r.headingDeg, 0, 511)), 9);
    w.put(std::uint64_t(std::clamp(r.utcSecond, 0, 63)), 6);
}

}  // namespace

// The fields add up to 168 bits, exactly 28 characters without fill.
AisPayload encodeAisPosition(const AisPositionReport& r)
{
    BitWriter w;
    w.put(1, 6);
    w.put(0, 2);
    w.put(std::uint64_t(r.mmsi), 30);
    w.put(std::uint64_t(std::clamp(r.navStatus, 0, 15)), 4);
    w.putSigned(-128, 8);  // rate of turn not available
    putMovement(w, r);
    w.put(0, 2);   // manoeuvre
    w.put(0, 3);   // spare
    w.put(0, 1);   // RAIM
    w.put(0, 19);  // radio status
    return w.armour();
}

AisPayload encodeAisStatic(const AisStaticReport& r)
{
    BitWriter w;
    w.put(5, 6);
    w.put(0, 2);
    w.put(std::uint64_t(r.mmsi), 30);
    w.put(0, 2);  // AIS version
    w.put(std::uint64_t(r.imo), 30);
    w.putText(r.callSign, 7);
    w.putText(r.name, 20);
    w.put(std::uint64_t(std::clamp(r.shipType, 0, 255)), 8);
    // Clamping makes an oversized dimension saturate; unclamped, 64 in the 6-bit port field would
    // go out as 0.
    w.put(std::uint64_t(std::clamp(r.toBow, 0, 511)), 9);
    w.put(std::uint64_t(std::clamp(r.toStern, 0, 511)), 9);
    w.put(std::uint64_t(std::clamp(r.toPort, 0, 63)), 6);
    w.put(std::uint64_t(std::clamp(r.toStarboard, 0, 63)), 6);
    w.put(1, 4);  // GPS
    w.put(0, 4);  // ETA month, day, hour, minute not available
    w.put(0, 5);
    // Hour and minute need 24 and 60 here, since 0 is a valid time; for month and day 0 already
    // means not available.
    w.put(24, 5);
    w.put(60, 6);
    w.put(std::uint64_t(std::clamp<long>(std::lround(r.draughtM * 10.0), 0, 255)), 8);
    w.putText(r.destination, 20);
    w.put(0, 1);  // DTE ready
    w.put(0, 1);
    return w.armour();
}

// Both forms share the fields up to the time stamp. `name` is used only in the extended form, and
// `navStatus` is not sent in either.
AisPayload encodeAisClassBPosition(const AisPositionReport& r, bool extended, const std::string& name)
{
    BitWriter w;
    w.put(extended ? 19 : 18, 6);
    w.put(0, 2);
    w.put(std::uint64_t(r.mmsi), 30);
    w.put(0, 8);  // regional
    putMovement(w, r);
    if (!extended) {
        w.put(0, 2);   // regional
        w.put(1, 1);   // carrier-sense unit
        w.put(0, 5);   // display, DSC, band, message 22, assigned
        w.put(0, 1);   // RAIM
        w.put(0, 20);  // radio status
        return w.armour();
    }
    w.put(0, 4);  // regional
    w.putText(name, 20);
    w.put(37, 8);  // pleasure craft
    w.put(0, 30);  // dimensions not available
    w.put(1, 4);   // GPS
    w.put(0, 1);   // RAIM
    w.put(0, 1);   // DTE ready
    w.put(0, 1);   // autonomous
    w.put(0, 4);   // spare
    return w.armour();
}

// Totals 272 bits, so 46 characters with 4 fill bits.
AisPayload encodeAisAidToNavigation(std::int32_t mmsi, const std::string& name, double lat, double lon)
{
    BitWriter w;
    w.put(21, 6);
    w.put(0, 2);
    w.put(std::uint64_t(mmsi), 30);
    w.put(1, 5);  // reference point
    w.putText(name, 20);
    w.put(1, 1);  // high accuracy
    w.putSigned(tenThousandthMinutes(lon), 28);
    w.putSigned(tenThousandthMinutes(lat), 27);
    w.put(0, 30);  // dimensions
    w.put(1, 4);   // GPS
    w.put(60, 6);  // UTC second not available
    w.put(0, 1);   // on position
    w.put(0, 8);   // regional
    w.put(0, 1);   // RAIM
    w.put(0, 1);   // real aid
    w.put(0, 1);   // autonomous
    w.put(0, 1);   // spare
    return w.armour();
}

std::vector<std::string> aisSentences(const AisPayload& payload, char channel, int sequenceId)
{
    // With 60 payload characters, a multipart sentence with one-digit counts reaches 82 characters
    // including checksum and line end, the NMEA limit.
    constexpr std::size_t kPart = 60;
    // An empty payload still yields one sentence.
    const std::size_t parts = std::max<std::size_t>(1, (payload.text.size() + kPart - 1) / kPart);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < parts; ++i) {
        const std::string chunk = payload.text.substr(i * kPart, kPart);
        const bool last = i + 1 == parts;
        char head[96];
        // The sequence number links the parts of one message, so a single sentence leaves it
        // blank.
        if (parts == 1)
            std::snprintf(head, sizeof head, "!AIVDM,1,1,,%c,", channel);
        else
            std::snprintf(head, sizeof head, "!AIVDM,%zu,%zu,%d,%c,", parts, i + 1, sequenceId % 10, channel);
        // Earlier parts carry 60 full characters, so only the last can have fill bits.
        std::string s = head + chunk + "," + std::to_string(last ? payload.fillBits : 0);
        AppendNmeaChecksum(s);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace sensors
