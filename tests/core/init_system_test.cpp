// Start-up initialisation: route-id base, own address, "Color\Monitor.cfg",
// the order of the steps, the optional libraries (small real shared
// libraries built here) and a shutdown that may run twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/init_system.h"
#include "core/setup_rec.h"
#include "platform/paths.h"

namespace core {
namespace {

TEST(InitSystemParts, RouteIdBase)
{
    // Low numbers get 50000 added before the factor 10000: 1234 gives 51234 * 10000 = 512340000,
    // and 49999 is still raised. 60000 and 65535 are multiplied as they are.
    EXPECT_EQ(RouteIdBaseFor(1234), 512340000);
    EXPECT_EQ(RouteIdBaseFor(60000), 600000000);
    EXPECT_EQ(RouteIdBaseFor(0), 500000000);
    EXPECT_EQ(RouteIdBaseFor(49999), 999990000);
    EXPECT_EQ(RouteIdBaseFor(65535), 655350000);
    EXPECT_NE(DefaultInstallationNumber("0123456789abcdef"), 0);
    EXPECT_NE(DefaultInstallationNumber(""), 0);
}

// Without a number in the main ini file the station takes its default from
// the machine id file (its text, trimmed); a number set in the ini file wins,
// one out of range does not.
TEST(InitSystemParts, InstallationNumberFromTheMachineIdFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString idPath = dir.filePath(QStringLiteral("machine-id"));
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Leaving the lambda destroys f, which closes the file, so the bytes are written out
        // before the next read.
        f.write(bytes);
    };
    const platform::ProgramFolder folder(dir.path(), {});
    writeFile(idPath, "4f1c2a9be0d5477c8a21f3c0b6d9e812\n");
    const std::uint16_t fromId = DefaultInstallationNumber("4f1c2a9be0d5477c8a21f3c0b6d9e812");
    // If both ids gave the same number, the next check could not tell a file that was read from
    // one that was ignored.
    ASSERT_NE(fromId, DefaultInstallationNumber(""));
    EXPECT_EQ(ConfiguredInstallationNumber(folder, idPath), fromId);
    // Another machine, another number.
    writeFile(idPath, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(ConfiguredInstallationNumber(folder, idPath),
              DefaultInstallationNumber("0123456789abcdef0123456789abcdef"));
    EXPECT_NE(ConfiguredInstallationNumber(folder, idPath), fromId);
    // No machine id file: the number of the empty id, still not 0.
    EXPECT_EQ(ConfiguredInstallationNumber(folder, dir.filePath(QStringLiteral("none"))),
              DefaultInstallationNumber(""));
    const QString ini = dir.filePath(QStringLiteral("Skarnelo.ini"));
    // 70000 does not fit in 16 bits and would turn into 4464 if merely cut down; the default from
    // the machine id is expected instead.
    writeFile(ini, "[Program]\nInstallationNumber=70000\n");
    EXPECT_EQ(ConfiguredInstallationNumber(folder, idPath),
              DefaultInstallationNumber("0123456789abcdef0123456789abcdef"));
    writeFile(ini, "[Program]\nInstallationNumber=4321\n");
    EXPECT_EQ(ConfiguredInstallationNumber(folder, idPath), 4321);
}

TEST(InitSystemParts, OwnAddress)
{
    // Position in the list does not decide alone: the second entry wins here, the first one in the
    // next call.
    EXPECT_EQ(ChooseOwnAddress({"10.0.0.5", "172.31.3.7"}, ""), "172.31.3.7");
    EXPECT_EQ(ChooseOwnAddress({"172.31.3.2", "10.0.0.5"}, ""), "172.31.3.2");
    EXPECT_EQ(ChooseOwnAddress({"10.0.0.5", "192.168.1.2"}, ""), "192.168.1.2");
    // With no candidates the second argument is the result.
    EXPECT_EQ(ChooseOwnAddress({}, "10.1.1.1"), "10.1.1.1");
    // A host that reports no addresses passes too, since the loop then has nothing to check.
    for (const auto& a : HostIPv4Addresses()) EXPECT_NE(a, "127.0.0.1");
}

TEST(InitSystemParts, MonitorConfig)
{
    QTemporaryDir dir;
    SetupRec rec = ClearedSetupRec();
    // The file does not exist yet, so the call has to fill the record with its defaults. The
    // returned factor is ResFact / 100: the default 100 gives 1.0, and 125 further down gives
    // 1.25.
    EXPECT_FLOAT_EQ(ReadMonitorConfig(dir.filePath("Monitor.cfg"), rec), 1.0f);
    const int values[] = {rec.Screentype, rec.BackDay,  rec.BackDusk, rec.BackNight, rec.Brightness,
                          rec.Contrast,   rec.Coltemp,  rec.ResFact,  rec.RedLevel,  rec.GreenLevel,
                          rec.BlueLevel,  rec.MinValue, rec.MaxValue};
    EXPECT_EQ(std::vector<int>(std::begin(values), std::end(values)),
              (std::vector<int>{0, 255, 240, 85, 128, 82, 1, 100, 128, 128, 128, 10000, 50000}));

    QFile f(dir.filePath("Monitor.cfg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The lines end in CRLF, and MaxValue stands in a section of its own. Its 65000 is above
    // 32767, so a signed 16-bit field could not hold it.
    f.write("[Monitor]\r\nBrightness=300\r\nResFact=125\r\nColtemp=2\r\n[Sound]\r\nMaxValue=65000\r\n");
    // Closing flushes the buffered text; ReadMonitorConfig opens the file by name and would
    // otherwise miss it.
    f.close();
    EXPECT_FLOAT_EQ(ReadMonitorConfig(f.fileName(), rec), 1.25f);
    const int brightness = rec.Brightness, coltemp = rec.Coltemp, maxValue = rec.MaxValue;
    // 300 is 256 + 44, so the record holds 44: the value wraps and is not limited to 255.
    EXPECT_EQ(brightness, 300 & 0xFF);  // truncated to the byte
    EXPECT_EQ(coltemp, 2);
    EXPECT_EQ(maxValue, 65000);
}

TEST(InitSystemParts, MathErrorsYieldZero)
{
    EXPECT_EQ(SafeMathResult(std::sqrt(-1.0)), 0.0);
    // atof supplies the zero at run time, so there is no constant division by zero in the source.
    // The quotient is infinite, while the square root above is NaN; both must become 0.
    EXPECT_EQ(SafeMathResult(1.0 / std::atof("0")), 0.0);
    EXPECT_EQ(SafeMathResult(2.5), 2.5);
}

// A shared library from C text, built with the system compiler; empty when
// that is not possible.
QString BuildLibrary(const QTemporaryDir& dir, const QString& name, const char* source)
{
    const QString c = dir.filePath(name + ".c");
    QFile f(c);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(source);
    // The compiler reads the source by name, so it has to be flushed to disk first.
    f.close();
    const QString so = dir.filePath(name + ".so");
    // The single quotes keep a path with spaces together as one shell word.
    const std::string cmd = "cc -shared -fPIC -o '" + so.toStdString() + "' '" + c.toStdString() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    QFile::remove(c);
    return so;
}

// Fixture with a temporary program folder and hooks that append a word to log, so that a test can
// compare which steps ran and in what order. The hooks for the screen size and the host addresses
// return fixed values and log nothing. Tests set flags or add libraries to the folder before they
// call InitSystem.
class InitSystemRun : public ::testing::Test {
protected:
    InitSystemRun() : rec(ClearedSetupRec()), folder(dir.path())
    {
        hooks.splash = [this](const char* t) { log.push_back(std::string("splash:") + t); };
        hooks.screenSize = [] { return std::pair{1921, 1081}; };
        hooks.resetSensorState = [this] { log.push_back("sensors"); };
        hooks.bindKeyboardMailbox = [this](const QString&) {
            log.push_back("mailbox");
            // Read when the hook runs, so a test can still change it after construction.
            return mailboxThere;
        };
        hooks.openDatabase = [this] { log.push_back("db"); };
        hooks.loadSettings = [this] { log.push_back("settings"); };
        hooks.hostAddresses = [] { return std::vector<std::string>{"10.0.0.5", "172.31.3.7", "192.168.1.2"}; };
        hooks.closePorts = [this] { log.push_back("close ports"); };
        hooks.closeDatabase = [this] { log.push_back("close db"); };
        hooks.applicationWindow = 4242;
    }
    // Has to stay declared before folder, which is built from its path, because members are
    // initialised in declaration order. Being first, it is also destroyed last, so the directory
    // outlives sys.
    QTemporaryDir dir;
    SetupRec rec;
    platform::ProgramFolder folder;
    InitSystemHooks hooks;
    std::vector<std::string> log;
    bool mailboxThere = false;
    SystemInit sys;
};

TEST_F(InitSystemRun, StepsInOrderAndOnce)
{
    // Set beforehand so that the check below shows InitSystem clearing it.
    sys.KeyboardPresent = true;
    sys.InitSystem(rec, folder, hooks, 1234);
    EXPECT_TRUE(sys.Initialised);
    EXPECT_EQ(
        log,
        (std::vector<std::string>{"sensors", "splash:Load libraries", "mailbox", "splash:Init Db", "db", "settings"}));
    EXPECT_FALSE(sys.KeyboardPresent);  // no mailbox library
    EXPECT_FALSE(sys.HeartbeatActive);
    EXPECT_FALSE(sys.NameBaseFeature);
    EXPECT_EQ(sys.RouteIdBase, 512340000);
    EXPECT_EQ(sys.OwnIpText, "172.31.3.7");
    // The middle of the 1921 x 1081 screen with the fraction dropped: 960.5 becomes 960 and 540.5
    // becomes 540.
    EXPECT_EQ(sys.CursorX, 960);
    EXPECT_EQ(sys.CursorY, 540);
    EXPECT_EQ(sys.OverlayColors[2], Rgb(0, 192, 0));
    EXPECT_EQ(sys.OverlayColors[29], 0x0000F0FFu);
    EXPECT_EQ(sys.OverlayColors[6], 0u);
    EXPECT_EQ(sys.SchemeMarkers[5], -1);
    EXPECT_FLOAT_EQ(sys.DrawScaleFactor, 1.0f);
    EXPECT_FLOAT_EQ(rec.symbol_size, 1.0f);  // record field 12706
    ASSERT_TRUE(sys.AuxState36);
    for (const char* name : {"Log", "Temp", "Data", "Info", "Screens", "Replay", "Data_A"})
        EXPECT_TRUE(QDir(dir.filePath(name)).exists()) << name;
    EXPECT_EQ(sys.DbIdPath, dir.filePath("Data_A/id"));
    EXPECT_EQ(sys.AisInfoPath, dir.filePath("Replay/aisinfo"));

    // Emptied so that any hook logged by the second InitSystem call would show.
    log.clear();
    sys.InitSystem(rec, folder, hooks, 1234);
    EXPECT_TRUE(log.empty());

    sys.ShutdownIo(hooks);
    // The second call must add nothing: the log below holds each close step once, ports before
    // database.
    sys.ShutdownIo(hooks);
    EXPECT_EQ(log, (std::vector<std::string>{"close ports", "close db"}));
    EXPECT_FALSE(sys.AuxState36);
}

TEST_F(InitSystemRun, FatalStopDoesNothing)
{
    sys.FatalStop = true;
    sys.InitSystem(rec, folder, hooks, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(sys.Initialised);
    // The stop takes effect before the folders are made, not just before the hooks run.
    EXPECT_FALSE(QDir(dir.filePath("Log")).exists());
}

TEST_F(InitSystemRun, OptionalLibrariesBoundFromTheProgramFolder)
{
    // The library must be in the program folder before InitSystem runs, because it is bound there.
    // The globals handle and beats record what the two entries receive, so the test can read it
    // back.
    const QString watchdog = BuildLibrary(dir, "VuDud9i",
                                          "unsigned long handle; int beats;\n"
                                          "void _S4UB(int n) { beats = n; }\n"
                                          "void _SHnd1(unsigned long h) { handle = h; }\n");
    if (watchdog.isEmpty()) GTEST_SKIP() << "no C compiler for the test libraries";
    // Place-name base without "_TGetActive": the feature stays off and the
    // window position is not sent.
    ASSERT_FALSE(BuildLibrary(dir, "XNAME",
                              "int wpos = -1;\n"
                              "void _TPutLimit(void) {}\nvoid _TPut_Cursor(void) {}\n"
                              "void _TPutWPos(int a, int b) { wpos = a * 100 + b; }\n"
                              "void _TGetMark(void) {}\n")
                     .isEmpty());
    mailboxThere = true;
    sys.KeyboardPresent = true;
    sys.InitSystem(rec, folder, hooks, 7);
    EXPECT_TRUE(sys.HeartbeatActive);
    EXPECT_TRUE(sys.KeyboardPresent);
    EXPECT_FALSE(sys.NameBaseFeature);
    // Loading the same file again gives access to the copy already in the process, so these
    // variables are the ones InitSystem and HeartbeatProc wrote through the library.
    platform::OptionalLibrary check(watchdog.toStdString());
    // 4242 is hooks.applicationWindow, which reaches the library through _SHnd1.
    EXPECT_EQ(*check.function<unsigned long*>("handle"), 4242ul);
    sys.HeartbeatProc(17);
    EXPECT_EQ(*check.function<int*>("beats"), 17);
    platform::OptionalLibrary names(dir.filePath("XNAME.so").toStdString());
    EXPECT_EQ(*names.function<int*>("wpos"), -1);
}

TEST_F(InitSystemRun, PlaceNameBaseWithoutOptionalEntry)
{
    // The same entries as in the previous test plus _TGetActive, which is enough to turn the
    // feature on.
    if (BuildLibrary(dir, "XNAME",
                     "int wpos = -1;\n"
                     "void _TPutLimit(void) {}\nvoid _TPut_Cursor(void) {}\n"
                     "void _TPutWPos(int a, int b) { wpos = a * 100 + b; }\n"
                     "void _TGetMark(void) {}\nvoid _TGetActive(void) {}\n")
            .isEmpty())
        GTEST_SKIP() << "no C compiler for the test libraries";
    sys.InitSystem(rec, folder, hooks, 7);
    EXPECT_TRUE(sys.NameBaseFeature);
    // The library has no entry for this one, so it stays empty without turning the feature off;
    // code that uses it has to test it first.
    EXPECT_FALSE(sys.TPutActive);
    platform::OptionalLibrary names(dir.filePath("XNAME.so").toStdString());
    // wpos packs both arguments as a * 100 + b, so 18 corresponds to the pair 0 and 18; the
    // initial -1 would mean that no position was sent.
    EXPECT_EQ(*names.function<int*>("wpos"), 18);
}

}  // namespace
}  // namespace core
