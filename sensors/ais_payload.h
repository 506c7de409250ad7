// The armoured 6-bit payload of AIS messages: character values, bit
// fields and 6-bit texts.  Bit 0 is the most significant bit of the first
// payload character; character i carries bits 6i..6i+5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sensors {

inline constexpr std::size_t kAisPayloadMax = 199;  // characters of one assembled message

// 6-bit value of an armoured character: '0'..'W' give c - 48, '`'..'w'
// give c - 56; any other character gives 0.
int AisCharTo6Bit(char c);
// True for the characters of the armour set.
bool IsAisArmourChar(char c);
// The `width` bits of `value` whose highest is bit `top` (bit 0 the
// least significant).
int ExtractBits(std::uint32_t value, int top, int width);
// The field that begins at message bit 6 * index + 5 - startBit, `width`
// bits, most significant first.  Bits beyond the payload read as 0.
unsigned AisGetField(const char* payload, int index, int startBit, int width);
// n 6-bit characters from the same place: values below 32 give v + 64,
// others v; the text ends at its first '@', trailing blanks are removed.
// `out` takes n + 1 bytes.
void AisGetText(const char* payload, char* out, int index, int startBit, int n);

// A payload unarmoured into bytes, for reading fields without going back to
// the characters.  Fixed size; no allocation.
class AisBits {
public:
    // Unarmours n characters (at most kAisPayloadMax); false when a
    // character is outside the armour set or there are too many.
    bool load(const char* payload, std::size_t n);

    // Unarmours the word at p, which ends at the first character at or
    // below ' ' (a blank or the end mark).  False when a character of the
    // word is outside the armour set or it is longer than kAisPayloadMax.
    bool loadWord(const char* p);

    std::size_t characters() const { return chars_; }
    std::size_t bits() const { return chars_ * 6; }

    // `width` (1..32) bits from message bit `start`; 0 beyond the payload.
    std::uint32_t get(std::size_t start, unsigned width) const
    {
        const std::size_t byte = start >> 3;
        if (byte + 8 > sizeof bytes_) return 0;
        std::uint64_t v;
        std::memcpy(&v, bytes_ + byte, 8);
        v = __builtin_bswap64(v);
        v <<= (start & 7);
        return std::uint32_t(v >> (64 - width));
    }
    std::int32_t getSigned(std::size_t start, unsigned width) const
    {
        const std::uint32_t v = get(start, width);
        const std::uint32_t sign = 1u << (width - 1);
        return std::int32_t(v ^ sign) - std::int32_t(sign);
    }
    // n characters of 6-bit text from bit `start` into out (n + 1 bytes),
    // ended at the first '@', trailing blanks removed.
    void text(std::size_t start, std::size_t n, char* out) const;

private:
    // 199 characters are 1194 bits: 150 bytes, and room for 8-byte reads.
    std::uint8_t bytes_[160] = {};
    std::size_t chars_ = 0;
};

}  // namespace sensors
