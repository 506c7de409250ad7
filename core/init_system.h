// Start-up initialisation and shutdown of the main program: the program
// folder and working folders, default colours and cleared tables, the
// optional outside libraries (watchdog, place-name base, keyboard mailbox),
// the record-database file names, the settings and "Color\Monitor.cfg", and
// the station's own network address.  `ShutdownIo` closes ports and
// database at switch-off and may run twice.
//
// The parts that belong to higher layers (sensor state, ports, record
// database, settings load, keyboard mailbox) are reached through hooks, so
// this file stays below them.  Main thread only.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/optional_library.h"

namespace platform {
class ProgramFolder;
}

namespace core {

struct SetupRec;

// Route-id base from the installation number: numbers below 50000 are
// raised by 50000, then times 10000.
std::int32_t RouteIdBaseFor(std::uint16_t installationNumber);

// The other installation number that gives the same route-id base as
// `installationNumber` (n and n + 50000), 0 when none does.
std::uint16_t InstallationNumberSharingBase(std::uint16_t installationNumber);

// The installation number of this machine: the low 16 bits of the CRC-32 of
// the machine id text, never 0.
std::uint16_t DefaultInstallationNumber(const std::string& machineIdText);

// The station's installation number: [Program] InstallationNumber of the
// main ini file (1..65535) when set, else this machine's default (from the
// machine id file, "/etc/machine-id" unless given).  Two stations on one
// bridge need different numbers so that their replicated routes are
// numbered apart.
std::uint16_t ConfiguredInstallationNumber(const platform::ProgramFolder& folder,
                                           const QString& machineIdPath = QStringLiteral("/etc/machine-id"));

// The own address: in list order, each address is taken and the search
// stops at the first containing "172.31.3"; an empty list keeps `previous`.
std::string ChooseOwnAddress(const std::vector<std::string>& addresses, const std::string& previous);
// The host's IPv4 addresses in interface order, loopback left out.
std::vector<std::string> HostIPv4Addresses();

// Reads "Color\Monitor.cfg" (a missing file gives every default) into the
// record and returns the drawing scale factor ResFact / 100.
float ReadMonitorConfig(const QString& path, SetupRec& rec);

// A maths result that could not be computed (not a number or infinite)
// becomes 0.0, as failing maths functions yield no error anywhere in the
// program.
inline double SafeMathResult(double x) { return (x - x == 0.0) ? x : 0.0; }

// Windows COLORREF of red, green, blue.
constexpr std::uint32_t Rgb(int r, int g, int b)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

struct InitSystemHooks {
    std::function<void(const char*)> splash;                         // splash text
    std::function<std::pair<int, int>()> screenSize;                 // pixels
    std::function<void()> resetSensorState;                          // freshness counters, own-ship block, target ids
    std::function<bool(const QString& folder)> bindKeyboardMailbox;  // false: library missing
    std::function<void()> openDatabase;
    std::function<void()> loadSettings;
    std::function<std::vector<std::string>()> hostAddresses;  // default HostIPv4Addresses
    std::uintptr_t applicationWindow = 0;                     // handed to the watchdog
    // Used by ShutdownIo.
    std::function<void()> closePorts;
    std::function<void()> closeDatabase;
};

class SystemInit {
public:
    using HeartbeatFn = void (*)(int);
    using SetHandleFn = void (*)(std::uintptr_t);
    using PutWPosFn = void (*)(int, int);
    using AnyFn = void (*)();

    // `InitSystem`: does nothing once initialised or while FatalStop is set.
    void InitSystem(SetupRec& rec, const platform::ProgramFolder& folder, const InitSystemHooks& hooks,
                    std::uint16_t installationNumber);
    // `ShutdownIo`: closes the ports, frees the shared time record and
    // closes the database; a second call finds nothing left to do.
    void ShutdownIo(const InitSystemHooks& hooks);

    bool Initialised = false;
    bool FatalStop = false;

    // `DataPaths`.
    QString ProgramFolderPath;
    QString DbIdPath, DbPointPath, DbInfoPath, AisInfoPath;
    // `AuxState36`: the shared broken-down local time.
    std::unique_ptr<std::tm> AuxState36;

    int ScreenWidth = 0, ScreenHeight = 0;
    int CursorX = 0, CursorY = 0;
    std::array<std::uint32_t, 32> OverlayColors{};
    std::array<int, 6> SchemeMarkers{};
    std::array<std::int32_t, 100> TrackSelect{};
    std::array<std::int32_t, 3> CrossBearingSlots{};
    std::int32_t RouteIdBase = 0;
    std::string OwnIpText;
    float DrawScaleFactor = 1.0f;

    // Watchdog.
    HeartbeatFn HeartbeatProc = nullptr;
    SetHandleFn SetHandleProc = nullptr;
    bool HeartbeatActive = false;
    // Place-name base.
    AnyFn TPutLimit = nullptr, TPutCursor = nullptr, TGetMark = nullptr, TGetActive = nullptr, TPutActive = nullptr;
    PutWPosFn TPutWPos = nullptr;
    bool NameBaseFeature = false;
    // Keyboard mailbox.
    bool KeyboardPresent = false;

private:
    void bindWatchdog(const QString& folder, const InitSystemHooks& hooks);
    void bindNameBase(const QString& folder);

    platform::OptionalLibrary watchdog_;
    platform::OptionalLibrary nameBase_;
    bool ioShut_ = false;
};

}  // namespace core
