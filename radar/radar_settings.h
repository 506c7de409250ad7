// The settings of the radar overlay.
//
// The radar network address lives in the settings record (`radar_ip`, at most
// 15 characters, not in the ini).  The address plan of the radars on the
// ship's network, the stream port and the simulator's address are keys of
// section [Radar] of "Skarnelo.ini" with these defaults:
//   radar_plan=172.31.3.%d      (the address of radar n is the plan with
//   radar_plan_offset=5          n + offset in place of "%d": 172.31.3.6 for
//                                radar 1 up to 172.31.3.13 for radar 8)
//   radar_port=4567
//   radar_sim_ip=               (empty: the station's own address)
//   radar_sim=0                  1: the simulator's stream from the start
//                                (the radar dialog's "simulator" switch)
//   radar_library=RADAR.DLL      the radar library of local mode and its
//   radar_net_library=HALVANE.DLL   network companion, file names in the
//                                program folder ("RADAR.DLL" finds
//                                "RADAR.so" and "libRADAR.so" too; a
//                                companion that is not there is looked for
//                                in the radar library itself)
// The simulator address is its own setting: switching to the simulator never
// overwrites the stored radar address.  The setup program edits the section.
#pragma once

#include "core/setup_rec.h"

#include <string>
#include <string_view>

namespace platform {
class IniFile;
}

namespace radar {

inline constexpr char kRadarSection[] = "Radar";
inline constexpr char kDefaultRadarAddress[] = "127.0.0.1";

struct RadarSettings {
    std::string addressPlan = "172.31.3.%d";
    int addressPlanOffset = 5;
    int port = 4567;
    std::string simulatorAddress;
    bool simulator = false;
    std::string library = "RADAR.DLL";
    std::string netLibrary = "HALVANE.DLL";

    // Missing keys keep the defaults; a port outside 1..65535 or an offset
    // outside 0..247 reads as the default.
    static RadarSettings load(const platform::IniFile& ini);
    void save(platform::IniFile& ini) const;

    // The address of radar `sourceIndex` (1..8) by the plan.  The number is
    // put in place of the first "%d" as text; nothing else of the plan is
    // interpreted.  Cut to 15 characters.
    std::string planAddress(int sourceIndex) const;
    std::string portText() const { return std::to_string(port); }
    // The simulator's address, or `ownAddress` when none is set.
    std::string simulatorOr(std::string_view ownAddress) const;
};

// The radar antenna (radar 1 of the ship data) seen from the position sensor
// in use: distance NM and angle radians from the ship's head, for
// RadarManager3::SetAntennaOffset.
struct AntennaOffset {
    double distanceNm = 0;
    double angleRad = 0;
};
AntennaOffset radarAntennaOffset(const core::SetupRec& rec, bool pos1InUse);

// The stored radar address, or 127.0.0.1 when none is stored.
std::string radarAddress(const core::SetupRec& rec);
// Stores the radar address, cut to 15 characters.
void setRadarAddress(core::SetupRec& rec, std::string_view address);

}  // namespace radar
