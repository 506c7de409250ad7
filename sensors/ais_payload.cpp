/*
 * Decodes armoured AIS payloads through one lookup table, in two ways. AisBits unpacks a whole
 * payload into bytes once, by load or loadWord, after which get and text read fields from the
 * buffer; a failed load leaves the buffer zeroed and the character count 0. AisGetField and
 * AisGetText work straight from the characters and look each bit up anew. Both text readers share
 * trimText for the ending.
 */
#include "sensors/ais_payload.h"

#include <array>

namespace sensors {

namespace {

// 0..63 for armour characters, 0xFF for the rest.
constexpr std::array<std::uint8_t, 256> makeArmourTable()
{
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = 0xFF;
    for (int c = '0'; c <= 'W'; ++c) t[std::size_t(c)] = std::uint8_t(c - 48);
    for (int c = '`'; c <= 'w'; ++c) t[std::size_t(c)] = std::uint8_t(c - 56);
    return t;
}
// Valid values stay below 64, so the top two bits are set only in the 0xFF mark; the loaders test
// them with 0xC0.
constexpr std::array<std::uint8_t, 256> kArmour = makeArmourTable();

// A 6-bit text ends at its first '@'; what follows is padding, often not
// '@' itself.  Trailing blanks go too.
void trimText(char* out, std::size_t n)
{
    // Cuts at the first '@' before removing blanks, so "AB @X" becomes "AB". The end mark may land
    // at out[n], hence the extra byte the caller provides.
    for (std::size_t k = 0; k < n; ++k)
        if (out[k] == '@') {
            n = k;
            break;
        }
    out[n] = '\0';
    while (n > 0 && out[n - 1] == ' ') out[--n] = '\0';
}

}  // namespace

// A character outside the set reads as 0, just like '0' itself; IsAisArmourChar tells the two
// apart.
int AisCharTo6Bit(char c)
{
    const std::uint8_t v = kArmour[std::uint8_t(c)];
    return v == 0xFF ? 0 : v;
}

bool IsAisArmourChar(char c) { return kArmour[std::uint8_t(c)] != 0xFF; }

int ExtractBits(std::uint32_t value, int top, int width)
{
    if (width <= 0 || top < 0 || top > 31 || width > top + 1) return 0;
    // Example: value 180 (10110100), top 5, width 3 shifts by 3 to 22 and masks with 7, giving 6
    // (110).
    const int shift = top - width + 1;
    // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask directly.
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return int((value >> shift) & mask);
}

bool AisBits::load(const char* payload, std::size_t n)
{
    chars_ = 0;
    if (n > kAisPayloadMax) {
        std::memset(bytes_, 0, sizeof bytes_);
        return false;
    }
    // Collects the invalid marks of all characters, so the loop needs no branch per character; the
    // verdict falls once at the end.
    std::uint8_t bad = 0;
    std::uint8_t* out = bytes_;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t a = kArmour[std::uint8_t(payload[i])], b = kArmour[std::uint8_t(payload[i + 1])];
        const std::uint8_t c = kArmour[std::uint8_t(payload[i + 2])], d = kArmour[std::uint8_t(payload[i + 3])];
        bad |= std::uint8_t((a | b | c | d) & 0xC0);
        // Four characters make three bytes. "13u?" has the values 1, 3, 61 and 15 and gives 04 3F
        // 4F in hex.
        const std::uint32_t w = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        out[0] = std::uint8_t(w >> 16);
        out[1] = std::uint8_t(w >> 8);
        out[2] = std::uint8_t(w);
        out += 3;
    }
    // The zero to three characters left over are placed from the top of a last group. Its three
    // bytes are written even when nothing is left: at 199 characters that fills 150 of the 160
    // bytes.
    std::uint32_t w = 0;
    int shift = 18;
    for (; i < n; ++i, shift -= 6) {
        const std::uint8_t a = kArmour[std::uint8_t(payload[i])];
        bad |= std::uint8_t(a & 0xC0);
        w |= std::uint32_t(a & 0x3F) << shift;
    }
    out[0] = std::uint8_t(w >> 16);
    out[1] = std::uint8_t(w >> 8);
    out[2] = std::uint8_t(w);
    // Bits beyond the payload read as 0.
    std::memset(out + 3, 0, std::size_t(bytes_ + sizeof bytes_ - (out + 3)));
    if (bad) {
        std::memset(bytes_, 0, sizeof bytes_);
        return false;
    }
    chars_ = n;
    return true;
}

bool AisBits::loadWord(const char* p)
{
    chars_ = 0;
    std::uint8_t* out = bytes_;
    std::uint32_t w = 0;
    std::size_t n = 0;
    // Whole groups of four armour characters first.
    for (; n + 4 <= kAisPayloadMax; n += 4) {
        // Never read past the end mark: each character is checked first.
        const std::uint8_t a = kArmour[std::uint8_t(p[n])];
        // Leaves the group unfinished with `n` still at its start; the loop below reads its
        // characters again one by one.
        if (a & 0xC0) break;
        const std::uint8_t b = kArmour[std::uint8_t(p[n + 1])];
        if (b & 0xC0) break;
        const std::uint8_t c = kArmour[std::uint8_t(p[n + 2])];
        if (c & 0xC0) break;
        const std::uint8_t d = kArmour[std::uint8_t(p[n + 3])];
        if (d & 0xC0) break;
        const std::uint32_t g = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        out[0] = std::uint8_t(g >> 16);
        out[1] = std::uint8_t(g >> 8);
        out[2] = std::uint8_t(g);
        out += 3;
    }
    // Runs one character past the maximum, so that a word that is too long shows up as n >
    // kAisPayloadMax.
    for (; n <= kAisPayloadMax; ++n) {
        const std::uint8_t v = kArmour[std::uint8_t(p[n])];
        if (v == 0xFF) break;
        w = (w << 6) | v;
        if ((n & 3) == 3) {
            out[0] = std::uint8_t(w >> 16);
            out[1] = std::uint8_t(w >> 8);
            out[2] = std::uint8_t(w);
            out += 3;
            w = 0;
        }
    }
    // The unsigned comparison makes bytes from 128 up count as invalid characters rather than as
    // the word's end. An empty word is accepted with 0 characters.
    if (std::uint8_t(p[n]) > ' ' || n > kAisPayloadMax) {
        std::memset(bytes_, 0, sizeof bytes_);
        return false;
    }
    const std::size_t rest = n & 3;  // characters of an unfinished group
    // Moves an unfinished group to the top of its 24 bits, as load does: one character shifts by
    // 18, two by 12, three by 6.
    w = rest ? w << (6 * (4 - rest)) : 0;
    out[0] = std::uint8_t(w >> 16);
    out[1] = std::uint8_t(w >> 8);
    out[2] = std::uint8_t(w);
    std::memset(out + 3, 0, std::size_t(bytes_ + sizeof bytes_ - (out + 3)));
    chars_ = n;
    return true;
}

void AisBits::text(std::size_t start, std::size_t n, char* out) const
{
    for (std::size_t k = 0; k < n; ++k) {
        // Beyond the payload get returns 0, which becomes '@', so a text cut short by the payload
        // ends there.
        const std::uint32_t v = get(start + 6 * k, 6);
        out[k] = char(v < 32 ? v + 64 : v);
    }
    trimText(out, n);
}

unsigned AisGetField(const char* payload, int index, int startBit, int width)
{
    if (index < 0 || startBit < 0 || startBit > 5 || width <= 0 || width > 32) return 0;
    unsigned v = 0;
    // startBit counts down from 5, the character's highest bit: index 1 with startBit 3 is message
    // bit 6 + 2 = 8.
    long bit = 6L * index + 5 - startBit;
    const std::size_t len = std::strlen(payload);
    for (int k = 0; k < width; ++k, ++bit) {
        const std::size_t ch = std::size_t(bit / 6);
        unsigned b = 0;
        if (ch < len) b = (unsigned(AisCharTo6Bit(payload[ch])) >> (5 - bit % 6)) & 1u;
        v = (v << 1) | b;
    }
    return v;
}

void AisGetText(const char* payload, char* out, int index, int startBit, int n)
{
    if (n < 0) n = 0;
    for (int k = 0; k < n; ++k) {
        // Finds the message bit of character k, then turns it back into the index and startBit
        // form that AisGetField takes.
        const long bit = 6L * index + 5 - startBit + 6L * k;
        const unsigned v = AisGetField(payload, int(bit / 6), 5 - int(bit % 6), 6);
        out[k] = char(v < 32 ? v + 64 : v);
    }
    trimText(out, std::size_t(n));
}

}  // namespace sensors
