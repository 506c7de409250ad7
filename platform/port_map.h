// Which device stands behind each COM port.
//
// The programs name serial ports as on the other system ("COM3", port
// numbers 1..256).  "ports.ini" in the program folder maps them to devices:
//
//     [Ports]
//     COM1=/dev/ttyUSB0
//     com5=/dev/serial/by-id/usb-FTDI-if00-port0
//
// Keys are case-insensitive.  A port not listed (or listed with an empty or
// relative value) is /dev/ttyS{n-1}, the built-in UART of that number.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class IniFile;

class PortMap {
public:
    static constexpr int kMaxPort = 256;

    // No ports listed: every port is its default device.
    PortMap() = default;
    // Reads "ports.ini" (any case) in the program folder; a missing file
    // lists nothing.
    explicit PortMap(const QString& programFolder);
    // The [Ports] section of an ini document.
    static PortMap fromIni(const IniFile& ini);

    static QString fileName() { return QStringLiteral("ports.ini"); }

    // Device path of COM n; empty for a number outside 1..kMaxPort.
    std::string devicePath(int comNumber) const;
    // Device path of a port name ("COM3", "com3", "COM3:", "\\.\COM3");
    // empty when the text names no COM port.
    std::string devicePath(std::string_view portName) const;
    // The port number of such a name.
    static std::optional<int> portNumber(std::string_view portName);
    static std::string defaultDevice(int comNumber);

    // Lists a port (an empty path removes it); false for a bad number or a
    // path that is not absolute.
    bool setDevice(int comNumber, const std::string& path);
    // Listed ports only, by number.
    const std::map<int, std::string>& listed() const { return devices_; }

private:
    std::map<int, std::string> devices_;
};

}  // namespace platform
