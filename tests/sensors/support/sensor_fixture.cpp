/*
 * Completes NMEA sentence bodies with their checksum, either returning the text or feeding it to
 * the parser with its line end.
 */
#include "sensor_fixture.h"

#include "sensors/com_ports.h"

namespace sensors::test {

std::string WithChecksum(std::string body)
{
    AppendNmeaChecksum(body);
    body.resize(body.size() - 2);  // without CR LF
    return body;
}

std::uint32_t SensorRig::sentence(int channel, std::string body)
{
    AppendNmeaChecksum(body);
    return feed(channel, body);
}

}  // namespace sensors::test
