// The command set of the station link's command server: "$PQVR", the
// command letter, a comma, the command digit, then the fields.  Parsing is
// separate from acting so that every command's fields and bounds can be
// checked on their own.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace sensors {

enum class StationCommandKind {
    None,
    ScreenDump,      // Q1
    Centre,          // Q2
    ViewSetup,       // Z1
    Display,         // Z2
    Pan,             // Z3
    RouteMark,       // Z8
    RouteIdBase,     // Z9: the sender's route-id base
    TransferReport,  // Z7: what the sender stored of a transfer from here
};

// Limits of what a remote-view command may ask for.
inline constexpr int kRemoteViewMinSize = 16;
inline constexpr int kRemoteViewMaxSize = 4096;
inline constexpr int kRemoteViewMaxScale = 100000000;

struct StationCommand {
    StationCommandKind kind = StationCommandKind::None;
    // Q2: 0 own ship, 1 the main view's centre, else the position.
    int mode = 0;
    double lat = 0, lon = 0;  // degrees, south and west negative
    // Z1
    int presentation = 0;  // 1 "S52", 0 "C-Map"
    int scheme = 0;        // 0..2
    int width = 0, height = 0;
    int scale = 0;
    int rotation = 0;  // degrees, 0..359
    // Z2
    std::array<float, 4> reals{};
    std::array<int, 14> ints{};
    // Z3
    int x = 0, y = 0;
    bool setScale = false;
    // Z8
    int routeId = 0;
    // Z7: objects stored of the objects read, and those of the others that
    // were held there already (0 when not told)
    int stored = 0, objects = 0, held = 0;
    // Z9: a multiple of 10000 from kMinRouteIdBase to kMaxRouteIdBase
    int routeIdBase = 0;
};

// The route-id bases an installation number can give.
inline constexpr int kMinRouteIdBase = 500000000;
inline constexpr int kMaxRouteIdBase = 999990000;

// The command of one line (without its line end); kind None for a line
// that is no command, names no known command, or asks for values out of
// bounds (sizes, scales, positions).
StationCommand ParseStationCommand(std::string_view line);

// The server view's display settings from a Z2 command: (position, value)
// pairs into the block of display settings (positions count the block's
// 32-bit fields from 1), and the class filter entries (class code, 0 draw
// or -1 skip).
struct RemoteDisplaySettings {
    std::vector<std::pair<int, double>> fields;
    std::vector<std::pair<int, int>> classFilter;
    int displayCategory = 2;
};
RemoteDisplaySettings DisplaySettingsFromCommand(const StationCommand& z2);

}  // namespace sensors
