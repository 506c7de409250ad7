// The relay engine on a pseudo-terminal standing for the keyboard, with a
// private mailbox and a recording pointer sink.
#include "keyboard/relay_engine.h"

#include "platform/ini_file.h"
#include "platform/port_map.h"
#include "support/keyboard_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keyboard;
using namespace keyboardtest;

namespace {

constexpr int kPort = 4;

class RelayEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(folder.isValid());
        map.setDevice(kPort, pty.device());
        map.setDevice(9, "/nonexistent/tty9");
        engine = std::make_unique<RelayEngine>(
            port, sink, [this](int n) { return map.devicePath(n); }, DorvikSettings(folder.path()));
        engine->onLog = [this](const std::string& line) { log.push_back(line); };
    }
    void TearDown() override
    {
        engine.reset();
        port.close();
    }

    void writeIni(const std::string& text)
    {
        QFile f(folder.path() + "/Dorvik.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.c_str());
    }

    // Starts with the keyboard on kPort and takes the presence query off the line.
    void startOnPort()
    {
        writeIni("[DATA]\r\nPort=4\r\n");
        ASSERT_TRUE(engine->start());
        engine->portTick();
        ASSERT_TRUE(engine->portOpen());
        engine->receiveTick();
        ASSERT_EQ(pty.read(5), frame("A00"));
    }

    // Puts bytes on the line and runs one receive tick once they arrived.
    void receive(const std::string& bytes)
    {
        ASSERT_TRUE(pty.write(bytes));
        ASSERT_TRUE(waitFor([&] { return pty.waiting() >= static_cast<int>(bytes.size()); }));
        engine->receiveTick();
    }
    void idleTicks(int n)
    {
        for (int i = 0; i < n; ++i) engine->receiveTick();
    }

    PrivateMailbox mailbox{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    PtyPair pty;
    QTemporaryDir folder;
    platform::PortMap map;
    platform::SerialPort port;
    FakePointerSink sink;
    std::vector<std::string> log;
    std::unique_ptr<RelayEngine> engine;
};

using Ev = FakePointerSink::Event;

}  // namespace

TEST_F(RelayEngineTest, StartOpensStoredPortAndQueriesPresence)
{
    writeIni("[DATA]\r\nPort=4\r\n");
    ASSERT_TRUE(engine->start());
    EXPECT_EQ(KELVOGetStat(), kRelayRunning);
    EXPECT_FALSE(engine->portOpen());
    engine->receiveTick();  // nothing while closed
    engine->portTick();
    ASSERT_TRUE(engine->portOpen());
    EXPECT_EQ(KELVOGetError(), kPortOpened);
    EXPECT_EQ(engine->storedPort(), 4);
    EXPECT_TRUE(engine->portAvailable());
    engine->receiveTick();
    EXPECT_EQ(pty.read(5), frame("A00"));

    // The keyboard answers: status 2, and the answer is no key.
    PrivateMailbox::takeCommands();
    receive(frame("12,1") + frame("A00"));
    EXPECT_EQ(KELVOGetStat(), kKeyboardPresent);
    EXPECT_EQ(engine->status(), kKeyboardPresent);
    EXPECT_EQ(PrivateMailbox::takeCommands(), std::vector<int>{(12 << 16) | 1});
    EXPECT_NE(std::find(log.begin(), log.end(), "Keyboard present!"), log.end());

    engine->exit();
    EXPECT_FALSE(engine->portOpen());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(KELVOGetStat(), kNoRelay);
}

TEST_F(RelayEngineTest, AnotherRelayOrNoStoredPort)
{
    // A relay already reports itself: this one does not start.
    KELVOPutStat(kRelayRunning);
    EXPECT_FALSE(engine->start());
    KELVOPutStat(kNoRelay);

    // No "Dorvik.ini": no port is asked for until the mailbox asks.
    ASSERT_TRUE(engine->start());
    EXPECT_FALSE(engine->portAvailable());
    EXPECT_EQ(KELVOGetSPort(), 0);
    engine->portTick();
    EXPECT_FALSE(engine->portOpen());

    // Asked through the mailbox: opened and remembered in the ini file.
    KELVOPutSPort(kPort);
    engine->portTick();
    ASSERT_TRUE(engine->portOpen());
    EXPECT_EQ(platform::getProfileInt(folder.path() + "/Dorvik.ini", "DATA", "Port", 0), kPort);
}

TEST_F(RelayEngineTest, PortThatCannotBeOpened)
{
    startOnPort();
    KELVOPutStat(kKeyboardPresent);
    KELVOPutSPort(9);
    engine->portTick();
    EXPECT_FALSE(engine->portOpen());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(KELVOGetStat(), kRelayRunning);
    EXPECT_EQ(KELVOGetError(), kPortNotAvailable);
    EXPECT_FALSE(engine->portAvailable());
    EXPECT_EQ(engine->storedPort(), kPort);
    const std::vector<std::string> tail(log.end() - 3, log.end());
    EXPECT_EQ(
        tail,
        (std::vector<std::string>{"Opening serialport: 9", "Closing serialport: 4", "Serialport 9 not avaliable!"}));
    // The ini keeps the last port that opened.
    EXPECT_EQ(platform::getProfileInt(folder.path() + "/Dorvik.ini", "DATA", "Port", 0), kPort);
    // The relay keeps polling: the next request opens.
    KELVOPutSPort(kPort);
    engine->portTick();
    EXPECT_TRUE(engine->portOpen());
}

TEST_F(RelayEngineTest, TrackballMovesWithinTheDesktop)
{
    startOnPort();
    sink.events.clear();
    receive(frame("50,4"));
    EXPECT_EQ(sink.pos, (PointerPos{501, 400}));
    receive(frame("50,10") + frame("50,246"));  // +6, then -10 as a byte: -7
    EXPECT_EQ(sink.pos, (PointerPos{500, 400}));
    EXPECT_EQ(engine->commandValueText(), "50/-10");
    receive(frame("51,8"));  // Y up 4
    EXPECT_EQ(sink.pos, (PointerPos{500, 396}));
    receive(frame("50,127") + frame("50,127"));
    EXPECT_EQ(sink.pos, (PointerPos{1919, 396}));
    receive(frame("51,128") + frame("51,128"));  // -128: 1024 down, twice
    EXPECT_EQ(sink.pos, (PointerPos{1919, 1079}));

    // A value of 0 does not move the pointer.
    sink.events.clear();
    receive(frame("50,0") + frame("51,0"));
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(sink.pos, (PointerPos{1919, 1079}));

    // With nothing waiting the relay takes the pointer where it now is.
    sink.pos = {10, 10};
    engine->receiveTick();
    EXPECT_EQ(engine->mousePositionText(), "10/10");
    receive(frame("50,8"));
    EXPECT_EQ(sink.pos, (PointerPos{14, 10}));
}

TEST_F(RelayEngineTest, ButtonRepeatsAreHeldForSixQuietTicks)
{
    startOnPort();
    sink.events.clear();
    receive(frame("52"));
    EXPECT_EQ(sink.events, (std::vector<Ev>{{Ev::Down, 0, 0}, {Ev::Up, 0, 0}}));
    idleTicks(5);
    receive(frame("52"));  // within six quiet ticks: held, no click
    EXPECT_EQ(sink.clicks(PointerButton::Left), 1);
    idleTicks(5);  // the held repeat's own tick counts as quiet
    EXPECT_EQ(engine->lastCommand(), 0);
    receive(frame("52"));
    EXPECT_EQ(sink.clicks(PointerButton::Left), 2);
    idleTicks(6);
    receive(frame("52"));
    EXPECT_EQ(sink.clicks(PointerButton::Left), 3);

    // Right and middle buttons; another command in between ends the hold.
    receive(frame("53") + frame("54") + frame("53"));
    EXPECT_EQ(sink.clicks(PointerButton::Right), 2);
    EXPECT_EQ(sink.clicks(PointerButton::Middle), 1);
}

TEST_F(RelayEngineTest, KeysBecomeCommandWords)
{
    startOnPort();
    PrivateMailbox::takeCommands();
    // Below 40 a repeat is held; 40 and above always go.
    receive(frame("12,3"));
    receive(frame("12,3"));
    receive(frame("45,3"));
    receive(frame("45,3"));
    EXPECT_EQ(PrivateMailbox::takeCommands(), (std::vector<int>{(12 << 16) | 3, (45 << 16) | 3, (45 << 16) | 3}));
    EXPECT_EQ(engine->commandValueText(), "45/3");

    // A held repeat skips only its own frame, not the frames after it.
    idleTicks(7);
    receive(frame("13,1") + frame("13,1") + frame("41,2") + frame("42,7"));
    EXPECT_EQ(PrivateMailbox::takeCommands(), (std::vector<int>{(13 << 16) | 1, (41 << 16) | 2, (42 << 16) | 7}));
    // The boundary: 39 is the last held key, 40 the first that always goes.
    receive(frame("39,1") + frame("39,1") + frame("40,1") + frame("40,1"));
    EXPECT_EQ(PrivateMailbox::takeCommands(), (std::vector<int>{(39 << 16) | 1, (40 << 16) | 1, (40 << 16) | 1}));

    // A value above 65535 never reaches the command bits: the frame is dropped.
    receive(frame("44,70000") + frame("44,65535"));
    const auto words = PrivateMailbox::takeCommands();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0] >> 16, 44);
    EXPECT_EQ(words[0] & 0xffff, 65535);
}

TEST_F(RelayEngineTest, FramesOverTicksAndStrayDigits)
{
    startOnPort();
    PrivateMailbox::takeCommands();
    // A frame whose end falls into the next tick is still one frame.
    receive(
        "\x02"
        "4");
    receive("6,");
    receive("5\x03");
    EXPECT_EQ(PrivateMailbox::takeCommands(), std::vector<int>{(46 << 16) | 5});
    // Digits after a frame's end form no frame.
    receive(frame("47") +
            "48\x03"
            "49\x1c");
    EXPECT_EQ(PrivateMailbox::takeCommands(), std::vector<int>{47 << 16});
}

TEST_F(RelayEngineTest, WheelAndClickLandWhereTheTrackballMoved)
{
    startOnPort();
    sink.events.clear();
    receive(frame("55,1") + frame("55,0") + frame("55,200"));
    EXPECT_EQ(sink.events, (std::vector<Ev>{{Ev::Wheel, 120, 0}, {Ev::Wheel, -120, 0}, {Ev::Wheel, -120, 0}}));
    EXPECT_EQ(engine->commandValueText(), "55/-120");

    sink.events.clear();
    receive(frame("50,8") + frame("52"));
    EXPECT_EQ(sink.events, (std::vector<Ev>{{Ev::Move, 504, 400}, {Ev::Down, 0, 0}, {Ev::Up, 0, 0}}));
}

TEST_F(RelayEngineTest, MailboxTextsGoOutOnePerTick)
{
    startOnPort();
    KELVOPutString("A02,57");
    KELVOPutString("A01,005");
    engine->receiveTick();
    EXPECT_EQ(pty.read(8), frame("A02,57"));
    engine->receiveTick();
    EXPECT_EQ(pty.read(9), frame("A01,005"));
    engine->receiveTick();
    EXPECT_EQ(pty.read(1, 50), "");

    // The presence query sets the status back to 1 until the keyboard answers.
    receive(frame("A00"));
    EXPECT_EQ(KELVOGetStat(), kKeyboardPresent);
    engine->queryPresence();
    EXPECT_EQ(KELVOGetStat(), kRelayRunning);
    engine->receiveTick();
    EXPECT_EQ(pty.read(5), frame("A00"));
}
