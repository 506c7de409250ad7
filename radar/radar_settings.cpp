/*
 * Reads the radar section of the ini file into RadarSettings and writes it back, and moves the
 * radar address in and out of the setup record. Loading starts from the member defaults and checks
 * values on the way in, while saving writes the members unchecked, so a port out of range is only
 * dropped at the next load. The address functions then work on the loaded values alone and cut
 * their text to one common length.
 */
#include "radar/radar_settings.h"

#include "core/navgeometry.h"
#include "core/ship_settings.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <cstring>

namespace radar {

namespace {

// One less than the text size, which leaves room for the terminating zero in the record.
constexpr std::size_t kAddressMax = core::kAddressTextSize - 1;

}  // namespace

RadarSettings RadarSettings::load(const platform::IniFile& ini)
{
    RadarSettings s;
    s.addressPlan = ini.readString(kRadarSection, "radar_plan", s.addressPlan);
    // With an empty plan, planAddress() would give the bare number.
    if (s.addressPlan.empty()) s.addressPlan = RadarSettings{}.addressPlan;
    const int offset = ini.readInt(kRadarSection, "radar_plan_offset", s.addressPlanOffset);
    // 247 is the largest offset that keeps radar 8 within an address byte: 8 + 247 = 255.
    if (offset >= 0 && offset <= 247) s.addressPlanOffset = offset;
    const int port = ini.readInt(kRadarSection, "radar_port", s.port);
    if (port >= 1 && port <= 65535) s.port = port;
    s.simulatorAddress = ini.readString(kRadarSection, "radar_sim_ip", "");
    if (s.simulatorAddress.size() > kAddressMax) s.simulatorAddress.resize(kAddressMax);
    s.simulator = ini.readInt(kRadarSection, "radar_sim", 0) != 0;
    // File names only: a library is looked for in the program folder.
    auto fileName = [&](const char* key, const std::string& fallback) {
        const std::string name = ini.readString(kRadarSection, key, fallback);
        return name.find_first_of("/\\") == std::string::npos ? name : fallback;
    };
    s.library = fileName("radar_library", s.library);
    s.netLibrary = fileName("radar_net_library", s.netLibrary);
    return s;
}

void RadarSettings::save(platform::IniFile& ini) const
{
    ini.writeString(kRadarSection, "radar_plan", addressPlan);
    ini.writeInt(kRadarSection, "radar_plan_offset", addressPlanOffset);
    ini.writeInt(kRadarSection, "radar_port", port);
    ini.writeString(kRadarSection, "radar_sim_ip", simulatorAddress);
    ini.writeInt(kRadarSection, "radar_sim", simulator ? 1 : 0);
    ini.writeString(kRadarSection, "radar_library", library);
    ini.writeString(kRadarSection, "radar_net_library", netLibrary);
}

std::string RadarSettings::planAddress(int sourceIndex) const
{
    std::string out = addressPlan;
    const std::string number = std::to_string(sourceIndex + addressPlanOffset);
    const auto at = out.find("%d");
    if (at != std::string::npos) {
        out.replace(at, 2, number);
    } else {
        out += number;
    }
    if (out.size() > kAddressMax) out.resize(kAddressMax);
    return out;
}

std::string RadarSettings::simulatorOr(std::string_view ownAddress) const
{
    return simulatorAddress.empty() ? std::string(ownAddress) : simulatorAddress;
}

AntennaOffset radarAntennaOffset(const core::SetupRec& rec, bool pos1InUse)
{
    const core::ShipDimensions ship = core::ShipDimensionsOf(rec, pos1InUse);
    core::SensorOffsets offsets;
    core::ShipOutline outline;
    core::ComputeAntennaOffsets(ship, offsets, outline);
    return {offsets[core::OffsetRadar].distance, offsets[core::OffsetRadar].angle};
}

std::string radarAddress(const core::SetupRec& rec)
{
    const char* text = rec.radar_ip;
    // The bounded length keeps the read inside the field even when no terminating zero is stored.
    const std::size_t n = strnlen(text, core::kAddressTextSize);
    std::string address(text, std::min(n, kAddressMax));
    return address.empty() ? std::string(kDefaultRadarAddress) : address;
}

void setRadarAddress(core::SetupRec& rec, std::string_view address)
{
    const std::size_t n = std::min(address.size(), kAddressMax);
    // Clearing the whole field first removes the tail of a longer old address and supplies the
    // terminating zero, which the copy below does not write.
    std::memset(rec.radar_ip, 0, sizeof rec.radar_ip);
    std::memcpy(rec.radar_ip, address.data(), n);
}

}  // namespace radar
