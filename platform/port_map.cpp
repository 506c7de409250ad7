/*
 * Keeps the listed COM ports in a map and computes the device for the rest. Ini keys and port
 * names from callers go through the same portNumber(), and entries are added through setDevice(),
 * so stored numbers stay in 1..kMaxPort and stored paths are absolute.
 */
#include "platform/port_map.h"

#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QFileInfo>

#include <cctype>

namespace platform {

namespace {

constexpr std::string_view kSection = "Ports";

}  // namespace

PortMap::PortMap(const QString& programFolder)
{
    // The empty drive map keeps "drives.ini" from being read; resolve() serves here to find the
    // file in any case.
    const ProgramFolder folder(programFolder, {});
    const auto path = folder.resolve(fileName());
    if (!path || !QFileInfo(*path).isFile()) return;
    IniFile ini;
    if (ini.load(*path)) *this = fromIni(ini);
}

PortMap PortMap::fromIni(const IniFile& ini)
{
    PortMap map;
    for (const std::string& key : ini.keys(kSection)) {
        const auto number = portNumber(key);
        if (!number) continue;
        // A relative value is refused by setDevice(), which leaves the port on its default.
        map.setDevice(*number, ini.readString(kSection, key));
    }
    return map;
}

std::optional<int> PortMap::portNumber(std::string_view name)
{
    if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
    if (name.ends_with(':')) name.remove_suffix(1);
    // Three letters and one to three digits remain, so `n` cannot exceed 999 or overflow.
    // "\\.\COM10:" shrinks to "COM10" and gives 10; "COM0" and "COM257" fail the range check
    // below.
    if (name.size() < 4 || name.size() > 6) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
    int n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxPort) return std::nullopt;
    return n;
}

std::string PortMap::defaultDevice(int comNumber)
{
    if (comNumber < 1 || comNumber > kMaxPort) return {};
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

std::string PortMap::devicePath(int comNumber) const
{
    if (const auto it = devices_.find(comNumber); it != devices_.end()) return it->second;
    return defaultDevice(comNumber);
}

std::string PortMap::devicePath(std::string_view portName) const
{
    const auto n = portNumber(portName);
    return n ? devicePath(*n) : std::string();
}

bool PortMap::setDevice(int comNumber, const std::string& path)
{
    if (comNumber < 1 || comNumber > kMaxPort) return false;
    if (path.empty()) {
        devices_.erase(comNumber);
        return true;
    }
    if (path.front() != '/') return false;
    devices_[comNumber] = path;
    return true;
}

}  // namespace platform
