// Bridge-keyboard command words through the mailbox library bound at run
// time: the knobs, the dimmer, the radar transparency and the hand-off of
// other keys; and the mailbox against a relay in another (exec'd) process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/setup_rec.h"
#include "platform/optional_library.h"
#include "sensors/keyboard_commands.h"
#include "sensors/mailbox_binding.h"

namespace sensors {
namespace {

// Names the environment variable that switches a re-executed copy of this binary into the relay's
// role. Its value is the path of the library the peer must load.
const char kPeerEnv[] = "VOLDRA_KELVO_PEER";

QString LibraryFile() { return QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/libkelvo.so"; }

// A private mailbox region for this test process (and its peers).
std::string MailboxName()
{
    // Worked out once per process. An inherited KELVO_MAILBOX wins, so a child started by exec
    // lands in its parent's region; otherwise the process id keeps parallel runs apart, and the
    // name is exported for such a child.
    static const std::string name = [] {
        if (const char* e = std::getenv("KELVO_MAILBOX")) return std::string(e);
        const std::string n = "/kelvo-kbdcmd-test-" + std::to_string(::getpid());
        ::setenv("KELVO_MAILBOX", n.c_str(), 1);
        return n;
    }();
    return name;
}

// The relay's side, linked the way the relay links it.
struct RelaySide {
    // The pointers start as null and are looked up here, so a test checks the ones it needs before
    // it calls them.
    explicit RelaySide(const QString& file) : lib(file.toStdString())
    {
        putCmd = lib.function<int (*)(int)>("KELVOPutCmd");
        putStat = lib.function<int (*)(int)>("KELVOPutStat");
        getString = lib.function<int (*)(char*, int)>("KELVOGetString");
        getSPort = lib.function<int (*)()>("KELVOGetSPort");
    }
    // Kept as a member so that the library object lives as long as the function pointers taken
    // from it.
    platform::OptionalLibrary lib;
    int (*putCmd)(int) = nullptr;
    int (*putStat)(int) = nullptr;
    int (*getString)(char*, int) = nullptr;
    int (*getSPort)() = nullptr;
};

// Stands in for the screen: a test sets the plain fields that the const questions answer from, and
// the other calls are recorded for the checks.
class FakeHost final : public IKeyboardCommandHost {
public:
    // The count comes first because at() throws for a number that was never set; such an EBL reads
    // as not active.
    bool EblActive(int n) const override { return eblActive.count(n) && eblActive.at(n); }
    bool VrmActive(int n) const override { return vrmActive.count(n) && vrmActive.at(n); }
    void ShowEbl(int n, const std::string& text) override { eblText[n] = text; }
    // Fixed to false, which is why the range knob test expects the unit "NM".
    bool VrmMetres(int) const override { return false; }
    void ShowVrm(int n, const std::string& text, const char* unit) override
    {
        vrmText[n] = text;
        vrmUnit[n] = unit;
    }
    void DrawShipAndTargets() override { ++draws; }
    bool RadarPanelVisible() const override { return radarPanel; }
    int RadarTransPosition() const override { return transPos; }
    void SetRadarTransPosition(int p) override { transPos = p; }
    int RadarHiLiPosition() const override { return hiLi; }
    void SetRadarTransparency(double t) override { transparency.push_back(t); }
    void HandleKeyboardKey(int code, int low16) override { keys.push_back({code, low16}); }

    std::map<int, bool> eblActive, vrmActive;
    std::map<int, std::string> eblText, vrmText, vrmUnit;
    int draws = 0;
    bool radarPanel = false;
    int transPos = 0;
    int hiLi = 0;
    std::vector<double> transparency;
    std::vector<std::pair<int, int>> keys;
};

// Puts the code in the upper 16 bits and keeps just the low byte of the value, so a negative count
// travels as a two's complement byte: Word(40, -3) is 0x002800FD.
constexpr std::int32_t Word(int code, int value) { return std::int32_t((code << 16) | (value & 0xFF)); }

class KeyboardCommandsTest : public ::testing::Test {
protected:
    // The mailbox, host and record are declared before cmds, so they exist when it is built from
    // them. The mailbox name is put in the environment here, before bind() loads the library.
    KeyboardCommandsTest() : rec(core::ClearedSetupRec()), cmds(mailbox, host, rec) { MailboxName(); }

    // Binds the mailbox and the relay to one private copy of the library. A skip in here returns
    // from this function alone, so each caller has to ask IsSkipped() before it goes on.
    void bind()
    {
        if (!QFile::exists(LibraryFile())) GTEST_SKIP() << "mailbox library not built";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(LibraryFile(), dir.filePath("libkelvo.so")));
        ASSERT_TRUE(mailbox.Bind(dir.path()));
        ASSERT_TRUE(mailbox.complete());
        relay = std::make_unique<RelaySide>(dir.filePath("libkelvo.so"));
        ASSERT_TRUE(relay->putCmd && relay->getString);
        while (mailbox.GetCmd() != 0) {}  // leftovers of an earlier test
        char drain[128];
        // Texts are emptied too: the tests of this process share one region name, and takeText()
        // would otherwise return a text left by an earlier test.
        while (relay->getString(drain, sizeof drain) > 0) {}
    }
    // Takes one text from the relay's side. A count of zero or below becomes an empty string, so
    // "" in a check means that nothing was waiting.
    std::string takeText()
    {
        char buffer[128] = {};
        const int n = relay->getString(buffer, sizeof buffer - 1);
        return std::string(buffer, std::size_t(n > 0 ? n : 0));
    }

    QTemporaryDir dir;
    core::SetupRec rec;
    KeyboardMailbox mailbox;
    FakeHost host;
    KeyboardCommands cmds;
    std::unique_ptr<RelaySide> relay;
};

TEST_F(KeyboardCommandsTest, MissingLibraryMeansNoKeyboard)
{
    ASSERT_TRUE(dir.isValid());
    // The directory is empty, so the bind fails; the calls after it must still answer quietly with
    // status 0 and no command.
    EXPECT_FALSE(mailbox.Bind(dir.path()));
    EXPECT_FALSE(mailbox.loaded());
    EXPECT_EQ(mailbox.GetStat(), 0);
    EXPECT_FALSE(cmds.HandleKeyboardCommand());
    mailbox.PutString("A07,0");  // nothing happens
}

TEST_F(KeyboardCommandsTest, WordsFromTheMailboxInOrder)
{
    bind();
    if (IsSkipped()) return;
    host.eblActive[1] = true;
    cmds.Ebl1Bearing = 0.5f;
    cmds.KeyboardPresent = true;
    cmds.KeyboardDimmer = 250;
    // Three steps back turn the bearing by 0.9 degrees: 0.5 - 0.9 = -0.4, which wraps to 359.6.
    // One step in KnobsAndTransparency turns it by 0.1, so the turn grows faster than the count.
    relay->putCmd(Word(40, -3));
    relay->putCmd(Word(41, 5));
    // Built by hand because Word() would cut the value to 0x34; the host must receive all 16 low
    // bits of a key that is not handled here.
    relay->putCmd(std::int32_t((10 << 16) | 0x1234));
    int handled = 0;
    while (cmds.HandleKeyboardCommand()) ++handled;
    // The key passed on to the host counts as handled as well; the loop ends when the mailbox has
    // no more words.
    EXPECT_EQ(handled, 3);
    EXPECT_NEAR(cmds.Ebl1Bearing, 359.6f, 1e-4);
    EXPECT_EQ(host.eblText[1], "359.6");
    EXPECT_EQ(cmds.KeyboardDimmer, 255);
    EXPECT_EQ(takeText(), "A01,255");
    ASSERT_EQ(host.keys.size(), 1u);
    EXPECT_EQ(host.keys[0], (std::pair<int, int>{10, 0x1234}));
}

TEST_F(KeyboardCommandsTest, DimmerLimitsAndNeedsTheKeyboard)
{
    bind();
    if (IsSkipped()) return;
    cmds.KeyboardDimmer = 100;
    cmds.Handle(Word(42, -30));
    EXPECT_EQ(cmds.KeyboardDimmer, 100);  // no keyboard: ignored
    EXPECT_EQ(takeText(), "");
    cmds.KeyboardPresent = true;
    // Taken at face value, 100 - 30 would leave 70. The expected 0 shows that the count weighs
    // more than that and that the result stops at the lower limit, sent as three digits.
    cmds.Handle(Word(43, -30));
    EXPECT_EQ(cmds.KeyboardDimmer, 0);
    EXPECT_EQ(takeText(), "A01,000");
}

TEST(KeyboardCommandsPlain, KnobsAndTransparency)
{
    core::SetupRec rec = core::ClearedSetupRec();
    // Never bound: the words go straight to Handle(), so this test also runs where the library was
    // not built.
    KeyboardMailbox none;
    FakeHost host;
    KeyboardCommands cmds(none, host, rec);

    // EBL 2 when EBL 1 is not active; wrap above 360.
    host.eblActive[2] = true;
    cmds.Ebl2Bearing = 359.9f;
    cmds.Handle(Word(40, 1));
    EXPECT_NEAR(cmds.Ebl2Bearing, 0.0f, 1e-4);
    // Neither active: consumed, nothing changes.
    host.eblActive[2] = false;
    cmds.Handle(Word(40, 5));
    // The one redraw belongs to the EBL 2 turn above; a word with no active EBL must not cause
    // another.
    EXPECT_EQ(host.draws, 1);

    // VRM never negative.
    host.vrmActive[1] = true;
    cmds.PixelsPerNm = 100;
    cmds.Vrm1Range = 0.01f;
    cmds.Handle(Word(45, -2));
    EXPECT_EQ(cmds.Vrm1Range, 0.0f);
    // Ten steps add 1.0 NM, which is 100 pixels at this chart scale.
    cmds.Handle(Word(45, 10));
    EXPECT_NEAR(cmds.Vrm1Range, 1.0f, 1e-6);
    EXPECT_EQ(host.vrmUnit[1], "NM");
    // No chart scale yet: no change, no division by zero.
    cmds.PixelsPerNm = 0;
    cmds.Handle(Word(45, 3));
    EXPECT_NEAR(cmds.Vrm1Range, 1.0f, 1e-6);

    // Radar transparency at the top of the slider.
    host.radarPanel = true;
    host.transPos = 6;
    host.hiLi = 2;
    // The slider is already at its top position 6 and stays there, but the transparency is still
    // set again and stored. The outcome also depends on the highlight position: 1.0 with 2, 0.6
    // with 0.
    cmds.Handle(Word(44, 1));
    EXPECT_EQ(host.transPos, 6);
    EXPECT_DOUBLE_EQ(host.transparency.back(), 1.0);
    // Copied to a local first, so that EXPECT_EQ binds its reference to the copy and not to the
    // record's field.
    std::int32_t t = rec.radar_transp;
    EXPECT_EQ(t, 10);
    host.hiLi = 0;
    cmds.Handle(Word(44, 1));
    EXPECT_DOUBLE_EQ(host.transparency.back(), 0.6);
    t = rec.radar_transp;
    EXPECT_EQ(t, 12);
    cmds.Handle(Word(44, -1));
    EXPECT_EQ(host.transPos, 5);
    host.radarPanel = false;
    cmds.Handle(Word(44, -1));
    EXPECT_EQ(host.transPos, 5);
}

// The relay's role when this binary runs as the peer: a running keyboard
// with three commands, then it waits until it is killed.
TEST(MailboxPeer, RelayRole)
{
    // In a normal run the variable is not set and this test skips; otherwise the endless loop at
    // its end would hang the run.
    const char* lib = std::getenv(kPeerEnv);
    if (!lib) GTEST_SKIP() << "runs only as the peer process";
    RelaySide relay{QString::fromLocal8Bit(lib)};
    ASSERT_TRUE(relay.putStat && relay.putCmd);
    // Status 2 is what the parent polls for before it reads the words.
    relay.putStat(2);
    relay.putCmd(Word(40, 1));
    relay.putCmd(Word(41, 2));
    relay.putCmd(Word(45, 3));
    // What the main program put before: the port request read twice (once
    // only), and the length of its long text.
    relay.putCmd(Word(60, relay.getSPort()));
    // The first read returns the request 5 and uses it up, so this one returns 0. The results go
    // back as command words, where the parent can compare them.
    relay.putCmd(Word(61, relay.getSPort()));
    char text[256] = {};
    // The buffer is larger than the 200 characters put in, so the 110 the parent expects is not
    // caused by the buffer. It also fits the single byte that Word() keeps.
    relay.putCmd(Word(62, relay.getString(text, sizeof text)));
    // Stays alive on purpose: the parent has to kill a relay whose status still says running.
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(KeyboardCommandsTest, RelayInAnotherProgramAndItsDeath)
{
    bind();
    if (IsSkipped()) return;
    const std::string libPath = dir.filePath("libkelvo.so").toStdString();
    while (relay->getSPort && relay->getSPort() != 0) {}
    // Both are put before the fork, so they are already waiting in the region when the peer starts
    // to read.
    mailbox.PutSPort(5);
    mailbox.PutString(std::string(200, 'x'));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kPeerEnv, libPath.c_str(), 1);
        const char* argv[] = {"/proc/self/exe", "--gtest_filter=MailboxPeer.RelayRole", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        // Reached when exec fails. _exit ends the child without running the test program's exit
        // handlers a second time.
        _exit(127);
    }
    // One deadline serves both loops below, so the wait for the status and for the words takes
    // about ten seconds at the most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mailbox.GetStat() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(mailbox.GetStat(), 2);
    std::vector<std::int32_t> words;
    while (words.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        // A zero means that no word is waiting, so it is not stored.
        if (const int w = mailbox.GetCmd())
            words.push_back(w);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(
        words,
        (std::vector<std::int32_t>{Word(40, 1), Word(41, 2), Word(45, 3), Word(60, 5), Word(61, 0), Word(62, 110)}));
    EXPECT_EQ(mailbox.GetCmd(), 0);

    ::kill(child, SIGKILL);
    // The child is reaped before the status is read, so the check cannot run while the killed
    // process is still there.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(mailbox.GetStat(), 0);  // a dead relay leaves no running status
}

struct MailboxCleanup : ::testing::Environment {
    void TearDown() override
    {
        // The peer process registers this environment too, but the region belongs to the parent,
        // so the peer must not unlink it.
        if (!std::getenv(kPeerEnv)) ::shm_unlink(MailboxName().c_str());
    }
};
// Registered during static initialisation, before the tests run. Googletest takes ownership of the
// object, so nothing here deletes it.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new MailboxCleanup);

}  // namespace
}  // namespace sensors
