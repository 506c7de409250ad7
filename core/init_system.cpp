/*
 * Brings a SystemInit object from its default state to ready for use, and takes its ports and
 * database down again. InitSystem is the driver: it fills tables, binds the optional libraries,
 * calls the hooks in a fixed order and stores results in public members. The free functions above
 * it work without that object, so the installation number can be settled first and passed in.
 * Missing libraries, files or hooks do not stop the start; they leave a feature off or a default
 * in place.
 */
#include "core/init_system.h"

#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "core/crc32.h"
#include "core/setup_rec.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace core {

// Gives each base a block of 10000 ids: 7 becomes 50007 and then 500070000. The largest input,
// 65535, gives 655350000, which still fits int32.
std::int32_t RouteIdBaseFor(std::uint16_t installationNumber)
{
    std::int32_t n = installationNumber;
    if (n < 50000) n += 50000;
    return n * 10000;
}

std::uint16_t InstallationNumberSharingBase(std::uint16_t installationNumber)
{
    const int n = installationNumber;
    // Only 1 to 15535 have a partner above them, since the sum must fit 16 bits; 7 pairs with
    // 50007. For 50000 the result is 0, because its partner would be 0, which is not a valid
    // installation number.
    if (n >= 1 && n + 50000 <= 0xFFFF) return static_cast<std::uint16_t>(n + 50000);
    if (n > 50000) return static_cast<std::uint16_t>(n - 50000);
    return 0;
}

std::uint16_t DefaultInstallationNumber(const std::string& machineIdText)
{
    const std::uint16_t n = std::uint16_t(FileCrc(machineIdText) & 0xFFFF);
    // 0 is kept free to mean "not set", so a checksum whose low 16 bits are all zero becomes 1.
    return n != 0 ? n : 1;
}

std::uint16_t ConfiguredInstallationNumber(const platform::ProgramFolder& folder, const QString& machineIdPath)
{
    if (const auto path = folder.resolve(".\\Skarnelo.ini")) {
        // The default 0 lies outside the accepted range, so a missing key falls through to the
        // machine id just as an out-of-range value does. The test is made on the int, before
        // narrowing, so 65537 is rejected instead of turning into 1.
        const int n = platform::IniFile(*path).readInt("Program", "InstallationNumber", 0);
        if (n >= 1 && n <= 0xFFFF) return static_cast<std::uint16_t>(n);
    }
    QFile id(machineIdPath);
    std::string text;
    if (id.open(QIODevice::ReadOnly)) text = id.readAll().trimmed().toStdString();
    return DefaultInstallationNumber(text);
}

std::string ChooseOwnAddress(const std::vector<std::string>& addresses, const std::string& previous)
{
    std::string own = previous;
    for (const auto& a : addresses) {
        // Taken before the test, so without a match the last address in the list is the result.
        own = a;
        if (a.find("172.31.3") != std::string::npos) break;
    }
    return own;
}

std::vector<std::string> HostIPv4Addresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    // The strings in out are copies, so they outlive the list freed here.
    freeifaddrs(list);
    return out;
}

float ReadMonitorConfig(const QString& path, SetupRec& rec)
{
    platform::IniFile ini(path);
    const auto byte = [&](const char* section, const char* key, int def) {
        return std::uint8_t(ini.readInt(section, key, def));
    };
    rec.Screentype = byte("Monitor", "Screentype", 0);
    rec.BackDay = byte("Monitor", "BackDay", 255);
    rec.BackDusk = byte("Monitor", "BackDusk", 240);
    rec.BackNight = byte("Monitor", "BackNight", 85);
    rec.Brightness = byte("Monitor", "Brightness", 128);
    rec.Contrast = byte("Monitor", "Contrast", 82);
    rec.Coltemp = byte("Monitor", "Coltemp", 1);
    rec.ResFact = byte("Monitor", "ResFact", 100);
    rec.RedLevel = byte("Monitor", "RedLevel", 128);
    rec.GreenLevel = byte("Monitor", "GreenLevel", 128);
    rec.BlueLevel = byte("Monitor", "BlueLevel", 128);
    rec.MinValue = ini.readInt("Sound", "MinValue", 10000);
    rec.MaxValue = ini.readInt("Sound", "MaxValue", 50000);
    // ResFact was narrowed to 8 bits, so the factor lies between 0 and 2.55; the default 100 gives
    // 1.0.
    return float(rec.ResFact) / 100.0f;
}

void SystemInit::bindWatchdog(const QString& folder, const InitSystemHooks& hooks)
{
    // Cleared first, so that each early return below leaves the watchdog inactive. The heartbeat
    // function is required, the handle function optional.
    HeartbeatActive = false;
    HeartbeatProc = nullptr;
    SetHandleProc = nullptr;
    const auto path = platform::OptionalLibrary::findInFolder(folder, QStringLiteral("VuDud9i.dll"));
    if (!path || !watchdog_.load(*path)) return;
    HeartbeatProc = watchdog_.function<HeartbeatFn>("_S4UB");
    if (!HeartbeatProc) return;
    SetHandleProc = watchdog_.function<SetHandleFn>("_SHnd1");
    if (SetHandleProc) SetHandleProc(hooks.applicationWindow);
    HeartbeatActive = true;
}

void SystemInit::bindNameBase(const QString& folder)
{
    NameBaseFeature = false;
    const auto path = platform::OptionalLibrary::findInFolder(folder, QStringLiteral("XNAME.DLL"));
    if (!path || !nameBase_.load(*path)) return;
    NameBaseFeature = true;
    TPutLimit = nameBase_.function<AnyFn>("_TPutLimit");
    TPutCursor = nameBase_.function<AnyFn>("_TPut_Cursor");
    TPutWPos = nameBase_.function<PutWPosFn>("_TPutWPos");
    TGetMark = nameBase_.function<AnyFn>("_TGetMark");
    TGetActive = nameBase_.function<AnyFn>("_TGetActive");
    TPutActive = nameBase_.function<AnyFn>("_TPutActive");  // optional
    // Functions that were found keep their pointers when the feature is switched off here, so
    // callers must test NameBaseFeature, not a single pointer. TPutActive is not part of this test
    // and needs its own null check.
    if (!TPutLimit || !TPutCursor || !TGetMark || !TPutWPos || !TGetActive) {
        NameBaseFeature = false;
        return;
    }
    TPutWPos(0, 18);
}

void SystemInit::InitSystem(SetupRec& rec, const platform::ProgramFolder& folder, const InitSystemHooks& hooks,
                            std::uint16_t installationNumber)
{
    if (Initialised) return;
    ProgramFolderPath = folder.root();
    // The folder path is already set at this point, so it is available even when a fatal stop
    // prevents the rest. Initialised stays false in that case.
    if (FatalStop) return;

    RouteIdBase = RouteIdBaseFor(installationNumber);

    const std::time_t now = std::time(nullptr);
    AuxState36 = std::make_unique<std::tm>();
    localtime_r(&now, AuxState36.get());
    TrackSelect.fill(0);
    if (hooks.screenSize) std::tie(ScreenWidth, ScreenHeight) = hooks.screenSize();
    CursorX = ScreenWidth / 2;
    CursorY = ScreenHeight / 2;

    for (const char* name : {"Log", "Temp", "Data", "Info", "Screens", "Replay", "Data_A"})
        folder.ensureFolder(QString::fromLatin1(name));  // a failure shows later, where the folder is used

    // Slots not named below stay 0, which is black. Rgb puts red in the lowest byte, so Rgb(255,
    // 240, 0) is stored as 0x00F0FF.
    OverlayColors.fill(0);
    OverlayColors[0] = Rgb(255, 0, 0);
    OverlayColors[1] = Rgb(0, 0, 255);
    OverlayColors[2] = Rgb(0, 192, 0);
    OverlayColors[3] = Rgb(255, 240, 0);
    OverlayColors[4] = Rgb(255, 0, 255);
    OverlayColors[5] = Rgb(0, 0, 0);
    OverlayColors[9] = Rgb(255, 0, 0);
    OverlayColors[11] = Rgb(255, 240, 0);
    OverlayColors[29] = Rgb(255, 240, 0);
    SchemeMarkers.fill(-1);
    CrossBearingSlots.fill(0);
    if (hooks.resetSensorState) hooks.resetSensorState();

    if (hooks.splash) hooks.splash("Load libraries");
    bindWatchdog(ProgramFolderPath, hooks);
    bindNameBase(ProgramFolderPath);
    // An absent hook counts the same as a missing library.
    const bool mailbox = hooks.bindKeyboardMailbox && hooks.bindKeyboardMailbox(ProgramFolderPath);
    if (!mailbox) KeyboardPresent = false;

    // A path that cannot be resolved becomes an empty string. The database names are set before
    // openDatabase is called, so that hook can rely on them.
    const auto path = [&](const char* p) { return folder.resolve(p).value_or(QString()); };
    DbIdPath = path("\\Data_A\\id");
    DbPointPath = path("\\Data_A\\point");
    DbInfoPath = path("\\Data_A\\info");
    AisInfoPath = path("\\Replay\\aisinfo");

    if (hooks.splash) hooks.splash("Init Db");
    if (hooks.openDatabase) hooks.openDatabase();
    if (hooks.loadSettings) hooks.loadSettings();

    // Runs after loadSettings, so the monitor and sound values read here replace any that hook put
    // in the same fields.
    DrawScaleFactor = ReadMonitorConfig(path("Color\\Monitor.cfg"), rec);
    rec.symbol_size = DrawScaleFactor;

    // The current OwnIpText is passed as the fallback, so a host without a usable interface keeps
    // the earlier address.
    OwnIpText = ChooseOwnAddress(hooks.hostAddresses ? hooks.hostAddresses() : HostIPv4Addresses(), OwnIpText);

    // Arms ShutdownIo for this run. Initialised is set last, once all steps above are done.
    ioShut_ = false;
    Initialised = true;
}

void SystemInit::ShutdownIo(const InitSystemHooks& hooks)
{
    if (ioShut_) return;
    // Set before the hooks run, so a call to ShutdownIo from inside one of them returns at once.
    // Ports close before the database. AuxState36 is null afterwards, and Initialised stays true,
    // so a later InitSystem call on this object does nothing.
    ioShut_ = true;
    if (hooks.closePorts) hooks.closePorts();
    AuxState36.reset();
    if (hooks.closeDatabase) hooks.closeDatabase();
}

}  // namespace core
