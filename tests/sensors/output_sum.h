// The expected form of a sent sentence, computed here independently of the
// program: body, "*", the XOR of every character after the first as two
// upper-case hexadecimal digits, CR LF.
#pragma once

#include <cstdio>
#include <string>

namespace sensors::test {

inline std::string Sum(const std::string& body)
{
    unsigned x = 0;
    for (std::size_t i = 1; i < body.size(); ++i) x ^= static_cast<unsigned char>(body[i]);
    char s[8];
    std::snprintf(s, sizeof s, "*%02X\r\n", x);
    return body + s;
}

}  // namespace sensors::test
