// An NMEA 0183 sentence from its body: "$" or "!" up to the last field, with
// the checksum (the exclusive-or of the characters after the start mark)
// and the line end appended, for tests that feed sentences into the program.
#pragma once

#include <cstdio>
#include <string>

namespace voldra_test {

inline std::string withChecksum(const std::string& body)
{
    unsigned char sum = 0;
    for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

}  // namespace voldra_test
