// The relay's settings record ".\nmea24.res": one packed record of 1,166
// bytes stored raw (no header, little-endian).  The record is kept as its
// bytes so that a load and a store give back exactly what was read,
// reserved and unused bytes included; the accessors name the fields.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

namespace relay {

inline constexpr int kPortCount = 24;    // COM1 .. COM24, index 0 .. 23
inline constexpr int kOutputCount = 4;   // outputs 1 .. 4
inline constexpr int kFilterFlags = 24;  // flag 0 "All", 1..19 the types
inline constexpr int kTextSize = 21;     // 20 characters + terminator
inline constexpr uint8_t kNoPort = 255;  // "none" for the port lists

class RelaySettings {
public:
    static constexpr int kSize = 1166;

    static constexpr int kReservedOffset = 0;
    static constexpr int kBaudOffset = 24;
    static constexpr int kOutputOffset = 48;
    static constexpr int kFilterOffset = 72;
    static constexpr int kTextOffset = 648;
    static constexpr int kUdpOffset = 1152;
    static constexpr int kSynthVbwOffset = 1156;
    static constexpr int kSynthRotOffset = 1157;
    static constexpr int kConversionOnOffset = 1158;
    static constexpr int kVbwCogPortOffset = 1159;
    static constexpr int kVbwHdgPortOffset = 1160;
    static constexpr int kConversionPortOffset = 1161;
    static constexpr int kForwardOffsetOffset = 1162;
    static constexpr int kAftOffsetOffset = 1164;

    // Every byte 0: no outputs, 4800 baud, no filters, TCP, no conversion.
    RelaySettings() { bytes_.fill(0); }

    // Fills the record from raw bytes; a shorter input fills as far as it
    // reaches and leaves the rest as it was, a longer one is cut.
    void assign(const QByteArray& raw);
    QByteArray toBytes() const;

    // Reads the file whole.  A missing or unreadable file leaves the record
    // untouched and returns false.
    bool load(const QString& path);
    // Writes the whole record (temporary file + rename).  False on failure.
    bool store(const QString& path) const;

    // 0 = 4800, 1 = 9600, 2 = 38400; other values are kept as read.
    uint8_t baudIndex(int port) const { return at(kBaudOffset + port); }
    void setBaudIndex(int port, uint8_t index) { at(kBaudOffset + port) = index; }
    // 0 none, 1..4 output 1..4.
    uint8_t output(int port) const { return at(kOutputOffset + port); }
    void setOutput(int port, uint8_t output) { at(kOutputOffset + port) = output; }
    // Flag 0 is "All", 1..19 the sentence types; 0 off, non-zero on.
    bool filter(int port, int flag) const;
    void setFilter(int port, int flag, bool on);
    bool all(int port) const { return filter(port, 0); }

    // The free text up to its terminator, at most 20 bytes (Windows-1252).
    std::string text(int port) const;
    // Copies at most 20 bytes and the terminator; bytes behind the
    // terminator are left as they were.
    void setText(int port, const std::string& text);
    // Forces the terminator into the 21st byte of each free text.
    void terminateTexts();

    bool udp(int output) const;  // output 1..4
    void setUdp(int output, bool on);

    bool synthVbw() const { return at(kSynthVbwOffset) != 0; }
    void setSynthVbw(bool on) { at(kSynthVbwOffset) = on ? 1 : 0; }
    bool synthRot() const { return at(kSynthRotOffset) != 0; }
    void setSynthRot(bool on) { at(kSynthRotOffset) = on ? 1 : 0; }
    bool conversionOn() const { return at(kConversionOnOffset) != 0; }
    void setConversionOn(bool on) { at(kConversionOnOffset) = on ? 1 : 0; }
    uint8_t vbwCogPort() const { return at(kVbwCogPortOffset); }
    void setVbwCogPort(uint8_t port) { at(kVbwCogPortOffset) = port; }
    uint8_t vbwHdgPort() const { return at(kVbwHdgPortOffset); }
    void setVbwHdgPort(uint8_t port) { at(kVbwHdgPortOffset) = port; }
    uint8_t conversionPort() const { return at(kConversionPortOffset); }
    void setConversionPort(uint8_t port) { at(kConversionPortOffset) = port; }
    int16_t forwardOffset() const { return int16At(kForwardOffsetOffset); }
    void setForwardOffset(int16_t metres) { setInt16At(kForwardOffsetOffset, metres); }
    int16_t aftOffset() const { return int16At(kAftOffsetOffset); }
    void setAftOffset(int16_t metres) { setInt16At(kAftOffsetOffset, metres); }

    // True when at least one port sends to the output (1..4).
    bool outputUsed(int output) const;

    bool operator==(const RelaySettings& other) const { return bytes_ == other.bytes_; }

private:
    uint8_t at(int offset) const { return bytes_[static_cast<size_t>(offset)]; }
    uint8_t& at(int offset) { return bytes_[static_cast<size_t>(offset)]; }
    int16_t int16At(int offset) const;
    void setInt16At(int offset, int16_t value);

    std::array<uint8_t, kSize> bytes_;
};

}  // namespace relay
