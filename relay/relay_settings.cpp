/*
 * Keeps the settings as one raw byte image and reads or writes fields at fixed offsets in it, so
 * loading and storing need no conversion. Flags and outputs out of range are tolerated by the
 * filter and UDP methods, whereas the text methods expect a valid port index.
 */
#include "relay/relay_settings.h"

#include "platform/atomic_file.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace relay {

void RelaySettings::assign(const QByteArray& raw)
{
    const size_t n = std::min(static_cast<size_t>(raw.size()), bytes_.size());
    std::memcpy(bytes_.data(), raw.constData(), n);
}

QByteArray RelaySettings::toBytes() const { return QByteArray(reinterpret_cast<const char*>(bytes_.data()), kSize); }

bool RelaySettings::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    assign(file.read(kSize));
    return true;
}

bool RelaySettings::store(const QString& path) const { return platform::writeFileAtomically(path, toBytes()); }

bool RelaySettings::filter(int port, int flag) const
{
    if (port < 0 || port >= kPortCount || flag < 0 || flag >= kFilterFlags) return false;
    // One row of 24 flags per port: port 2, flag 5 is byte 72 + 2 * 24 + 5 = 125.
    return at(kFilterOffset + port * kFilterFlags + flag) != 0;
}

void RelaySettings::setFilter(int port, int flag, bool on)
{
    if (port < 0 || port >= kPortCount || flag < 0 || flag >= kFilterFlags) return;
    at(kFilterOffset + port * kFilterFlags + flag) = on ? 1 : 0;
}

std::string RelaySettings::text(int port) const
{
    const char* p = reinterpret_cast<const char*>(bytes_.data()) + kTextOffset + port * kTextSize;
    // The bound keeps a text without terminator from running on into the next port's text.
    return std::string(p, strnlen(p, kTextSize - 1));
}

void RelaySettings::setText(int port, const std::string& text)
{
    const size_t n = std::min(text.size(), static_cast<size_t>(kTextSize - 1));
    uint8_t* p = bytes_.data() + kTextOffset + port * kTextSize;
    std::memcpy(p, text.data(), n);
    p[n] = 0;
}

void RelaySettings::terminateTexts()
{
    // For port 0 this is byte 648 + 20 = 668; the text of port 1 begins at 669.
    for (int port = 0; port < kPortCount; ++port) at(kTextOffset + port * kTextSize + kTextSize - 1) = 0;
}

bool RelaySettings::udp(int output) const
{
    if (output < 1 || output > kOutputCount) return false;
    return at(kUdpOffset + output - 1) != 0;
}

void RelaySettings::setUdp(int output, bool on)
{
    if (output < 1 || output > kOutputCount) return;
    at(kUdpOffset + output - 1) = on ? 1 : 0;
}

bool RelaySettings::outputUsed(int output) const
{
    for (int port = 0; port < kPortCount; ++port)
        if (this->output(port) == output) return true;
    return false;
}

int16_t RelaySettings::int16At(int offset) const
{
    // Joined by hand, low byte first, so the result does not depend on the machine's byte order.
    // Bytes FE FF give 0xFFFE, which is -2.
    return static_cast<int16_t>(static_cast<uint16_t>(at(offset)) | static_cast<uint16_t>(at(offset + 1)) << 8);
}

void RelaySettings::setInt16At(int offset, int16_t value)
{
    // Going through unsigned makes the shift below well defined for negative values.
    const auto u = static_cast<uint16_t>(value);
    at(offset) = static_cast<uint8_t>(u & 0xFF);
    at(offset + 1) = static_cast<uint8_t>(u >> 8);
}

}  // namespace relay
