/*
 * Writes a Guid as braced text and parses it back. The parser walks the text with one pointer that
 * ReadHex moves on, and fills a local Guid that is copied out after the last digit has passed.
 */
#include "core/classlib/object.h"

#include <cstdio>
#include <cstring>

namespace core {

std::string Guid::ToString() const
{
    // 38 characters and the terminating zero take 39 bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(data1),
                  static_cast<unsigned>(data2), static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3],
                  data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at *p and advances; false on a non-hex character.
bool ReadHex(const char*& p, int digits, std::uint64_t* value)
{
    std::uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int h = HexValue(p[i]);
        if (h < 0) return false;
        // Each digit adds four low bits: "1F" gives 1, then 16 + 15 = 31.
        v = (v << 4) | static_cast<std::uint64_t>(h);
    }
    p += digits;
    *value = v;
    return true;
}

}  // namespace

bool Guid::FromString(const char* text, Guid* out)
{
    // The exact length is tested before text[37] is read, and it keeps the fixed-width reads below
    // inside the text.
    if (!text || !out || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return false;
    const char* p = text + 1;
    Guid g;
    std::uint64_t v = 0;
    if (!ReadHex(p, 8, &v) || *p++ != '-') return false;
    g.data1 = static_cast<std::uint32_t>(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.data3 = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
        // The fourth dash stands after two bytes of data4.
        if (i == 2 && *p++ != '-') return false;
        if (!ReadHex(p, 2, &v)) return false;
        g.data4[i] = static_cast<std::uint8_t>(v);
    }
    *out = g;
    return true;
}

}  // namespace core
