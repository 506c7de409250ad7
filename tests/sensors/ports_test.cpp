// Serial port table, output thread, checksum suffix, and the pollers of the
// 100 ms tick (serial ports, alarm port, network budget).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "sensors/com_ports.h"
#include "support/sensor_fixture.h"

namespace sensors::test {
namespace {

using namespace std::chrono_literals;

// A port table whose ports are fakes kept for inspection.
struct FakePorts {
    // The factory captures this and fills made and failing, so the object must stay where it was
    // built; a copy or move would leave the table calling into the old one.
    explicit FakePorts(core::SetupRec& rec) : table(rec)
    {
        table.setPortFactory([this](int com) {
            auto p = std::make_unique<platform::FakeSerialPort>();
            p->setFailOpen(failing.count(com) > 0);
            // Keeps a plain pointer while the table receives ownership. It is valid only as long
            // as the table holds that port, and a later open of the same number replaces the
            // entry.
            made[com] = p.get();
            return std::unique_ptr<platform::ISerialPort>(std::move(p));
        });
        table.setDeviceResolver([](int com) { return "fake" + std::to_string(com); });
    }
    // The count is checked first because made[com] on a missing key would insert an empty entry
    // and spoil the tests that look at made itself.
    platform::FakeSerialPort* port(int com) { return made.count(com) ? made[com] : nullptr; }
    ComPortTable table;
    std::map<int, platform::FakeSerialPort*> made;
    std::set<int> failing;
};

// Each row opens one further port with its own code. Codes 0 and 5 fall back to 4800 baud, and the
// setup record is corrected to 1, so the stored code matches the speed used. Codes 3 and 4 are not
// in order of speed: 38400, then 19200.
TEST(ComPorts, BaudCodesAndWriteBack)
{
    SensorRig rig;
    FakePorts ports(rig.rec);
    const struct {
        std::uint8_t code;
        int baud;
        std::uint8_t stored;
    } cases[] = {{0, 4800, 1}, {1, 4800, 1}, {2, 9600, 2}, {3, 38400, 3}, {4, 19200, 4}, {5, 4800, 1}};
    int index = 0;
    for (const auto& c : cases) {
        rig.rec.port_baud[index] = c.code;
        ASSERT_TRUE(ports.table.OpenComPort(index));
        // The table index counts from 0, the port number given to the factory from 1.
        EXPECT_EQ(ports.port(index + 1)->line().baud, c.baud);
        EXPECT_EQ(ports.port(index + 1)->device(), "fake" + std::to_string(index + 1));
        EXPECT_EQ(rig.rec.port_baud[index], c.stored);
        EXPECT_NE(ports.table.ComPortLock(index), nullptr);
        EXPECT_EQ(ports.table.LineDefinitions[std::size_t(index)].port, index + 1);
        ++index;
    }
}

TEST(ComPorts, FailuresLeaveTheEntryEmpty)
{
    SensorRig rig;
    FakePorts ports(rig.rec);
    EXPECT_FALSE(ports.table.OpenComPort(12));
    EXPECT_FALSE(ports.table.OpenComPort(-1));
    // An index outside the table is refused before the factory is asked for a port.
    EXPECT_TRUE(ports.made.empty());
    // Port 3 has table index 2. The number must be in failing before the open, since the factory
    // reads the set when it makes the fake.
    ports.failing.insert(3);
    rig.rec.port_baud[2] = 9;
    EXPECT_FALSE(ports.table.OpenComPort(2));
    EXPECT_EQ(ports.table.ComPortHandle(2), nullptr);
    EXPECT_EQ(ports.table.ComPortLock(2), nullptr);
    // Writing to an entry without a port reports -1.
    EXPECT_EQ(ports.table.WriteToPort(2, "x", 1), -1);
}

TEST(ComPorts, AlarmPortStartsWithDtrLowAndCloseIsRepeatable)
{
    SensorRig rig;
    FakePorts ports(rig.rec);
    // port_alarm is an index from 0, so 1 means COM2, the port opened here.
    rig.rec.port_alarm = 1;
    ASSERT_TRUE(ports.table.OpenComPort(1));
    // Raises DTR on the open port, so that the low level seen after the second open can only come
    // from the opening itself.
    ports.port(2)->setDtr(true);
    ASSERT_TRUE(ports.table.OpenComPort(1));
    EXPECT_FALSE(ports.port(2)->dtr());
    ports.table.PortOpenFlags[1] = 1;
    ports.table.AisPortIndex = 4;
    ASSERT_TRUE(ports.table.StartComOut({}));
    auto* fake = ports.port(2);
    // The output thread is stopped before the ports are closed. After that the handles, the locks,
    // the open flag and the AIS index must all be back at their empty values.
    ports.table.StopComOut();
    ports.table.CloseComPorts();
    EXPECT_EQ(ports.table.ComPortHandle(1), nullptr);
    EXPECT_EQ(ports.table.ComPortLock(1), nullptr);
    EXPECT_EQ(ports.table.ComOutLock(), nullptr);
    EXPECT_EQ(ports.table.PortOpenFlags[1], 0);
    EXPECT_EQ(ports.table.AisPortIndex, -1);
    (void)fake;
    ports.table.CloseComPorts();  // nothing left: harmless
}

// A port is opened when it is switched on or has an output selected, except the one assigned to
// the keyboard. The five settings below cover each reason to open or skip a port.
TEST(ComPorts, StartupOpensWantedPortsButNeverTheKeyboardPort)
{
    SensorRig rig;
    FakePorts ports(rig.rec);
    rig.rec.port_active[0] = 1;   // COM1 switched on
    rig.rec.port_xmit[1] = 0x10;  // COM2: only a high mask bit, stays closed
    rig.rec.port_xmit[2] = 0x02;  // COM3: output, but its device fails
    rig.rec.port_xmit[4] = 0x01;  // COM5: the bridge keyboard's port
    rig.rec.port_active[4] = 1;
    rig.slot(SlotKeyboard, 5);
    ports.failing.insert(3);
    std::vector<int> opening, failed;
    const int n =
        ports.table.OpenStartupPorts([&](int com) { opening.push_back(com); }, [&](int com) { failed.push_back(com); });
    // The return value counts the ports that really opened, here COM1 alone.
    EXPECT_EQ(n, 1);
    // The first callback comes before the attempt, which is why COM3 appears in both lists:
    // announced as opening, then reported as failed.
    EXPECT_EQ(opening, (std::vector<int>{1, 3}));
    EXPECT_EQ(failed, (std::vector<int>{3}));
    EXPECT_EQ(ports.table.PortOpenFlags[0], 1);
    EXPECT_EQ(ports.table.PortOpenFlags[2], 0);
    EXPECT_EQ(ports.table.ComPortHandle(4), nullptr);
    // COM5 asks for both input and output, yet the factory was never called for it.
    EXPECT_EQ(ports.made.count(5), 0u);
}

TEST(ComPorts, ChecksumSuffix)
{
    char buf[32] = "$HEHDT,123.4";
    ASSERT_EQ(std::strlen(buf), 12u);
    // The function works in place and returns the new length: 12 characters plus "*", two digits,
    // CR and LF make 17. The caller's buffer must have room for these and the terminator.
    EXPECT_EQ(AppendNmeaChecksum(buf), 17);
    // The suffix is the XOR of everything after the start character.
    unsigned sum = 0;
    for (const char* p = "HEHDT,123.4"; *p; ++p) sum ^= unsigned(std::uint8_t(*p));
    char expect[32];
    std::snprintf(expect, sizeof expect, "$HEHDT,123.4*%02X\r\n", sum);
    EXPECT_STREQ(buf, expect);
    // The string form follows the same rule with the other start character: 8 characters grow by
    // 5.
    std::string s = "!AIVDO,1";
    AppendNmeaChecksum(s);
    EXPECT_EQ(s.substr(0, 9), "!AIVDO,1*");
    EXPECT_EQ(s.size(), 8u + 5u);
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
}

TEST(ComPorts, SignalsDuringAPassMergeIntoOneMorePass)
{
    SensorRig rig;
    ComPortTable table(rig.rec);
    std::atomic<int> passes{0};
    std::atomic<bool> release{false};
    // The pass holds itself open until release is set, so the test decides when the signals arrive
    // relative to it.
    ASSERT_TRUE(table.StartComOut([&] {
        ++passes;
        while (!release) std::this_thread::sleep_for(1ms);
    }));
    EXPECT_FALSE(table.StartComOut({}));  // one thread only
    table.SignalComOut();
    while (passes == 0) std::this_thread::sleep_for(1ms);
    // The first pass is known to be running here. Two signals in that time must lead to one
    // further pass, two in all, and not to three.
    table.SignalComOut();
    table.SignalComOut();
    release = true;
    for (int i = 0; i < 200 && passes < 2; ++i) std::this_thread::sleep_for(1ms);
    // Once the second pass has been seen, this pause gives an unwanted third one time to show up
    // before the count is checked.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(passes, 2);
    // The pass uses passes and release by reference, and both are destroyed before table, so the
    // thread has to be stopped while they still exist.
    table.StopComOut();
}

TEST(ComPorts, FailingPassDoesNotStopTheThread)
{
    SensorRig rig;
    ComPortTable table(rig.rec);
    std::atomic<int> passes{0};
    ASSERT_TRUE(table.StartComOut([&] {
        ++passes;
        // An exception leaving a thread's function would end the whole process. The second signal
        // shows that the thread survived and still answers.
        throw std::runtime_error("pass failed");
    }));
    table.SignalComOut();
    for (int i = 0; i < 500 && passes < 1; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    table.SignalComOut();
    for (int i = 0; i < 500 && passes < 2; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(passes, 2);
}

TEST(Pollers, SerialPortIsReadUpToTheLimitAndParsed)
{
    SensorRig rig;
    FakePorts ports(rig.rec);
    rig.ctx.ports = &ports.table;
    ASSERT_TRUE(ports.table.OpenComPort(0));
    // OpenStartupPorts marks the ports it opens; this test calls OpenComPort directly and sets the
    // flag itself.
    ports.table.PortOpenFlags[0] = 1;
    rig.slot(SlotPosition1, 1, ChoicePosGga);
    rig.ctx.own.FixQuality = 1;
    rig.window.drPanelVisible = true;
    std::string s = "$GPGGA,120000,5012.79,N,00806.88,W,1,08,0.9,12,M,45,M,,";
    AppendNmeaChecksum(s);
    // The 1100 filler characters push the sentence behind the first read. One tick takes 1024
    // characters, which leaves 76 fillers and the whole sentence for the next.
    ports.port(1)->feed(std::string(1100, 'x') + s);
    PollInputs(rig.ctx);
    EXPECT_EQ(ports.port(1)->bytesWaiting(), int(1100 + s.size() - 1024));
    EXPECT_FALSE(rig.ctx.NewSensorData);
    PollInputs(rig.ctx);
    // The second tick skips the remaining fillers and finds the sentence; the applied fix also
    // hides the dead reckoning panel once.
    EXPECT_TRUE(rig.ctx.NewSensorData);
    EXPECT_TRUE(rig.ctx.PosFixSeen);
    EXPECT_EQ(rig.window.drPanelHidden, 1);
    EXPECT_NEAR(rig.ctx.own.OwnLat, 50.21316, 1e-5);
}

TEST(Pollers, AlarmPortAcknowledgesAndIsNeverParsed)
{
    SensorRig rig;
    FakePorts ports(rig.rec);
    rig.ctx.ports = &ports.table;
    rig.rec.port_alarm = 0;
    // A heading input is placed on the very port that serves the alarm, so a sentence that was
    // parsed after all would show up in OwnHdg.
    rig.slot(SlotHeading1, 1, ChoiceHdgHdt);
    ASSERT_TRUE(ports.table.OpenComPort(0));
    ports.table.PortOpenFlags[0] = 1;
    PollInputs(rig.ctx);
    EXPECT_EQ(rig.alarms.count('A', 0), 0);
    // On the alarm port the arrival of characters is itself the acknowledgement, whatever they
    // say. They are purged instead of read.
    ports.port(1)->feed("$HEHDT,10.0,T\r\n");
    PollInputs(rig.ctx);
    EXPECT_EQ(rig.alarms.count('A', 0), 1);
    EXPECT_EQ(rig.ctx.own.OwnHdg, 0.0f);
    EXPECT_EQ(ports.port(1)->bytesWaiting(), 0);
    EXPECT_EQ(ports.port(1)->purgeRxCount(), 1);
    // A line error without any characters acknowledges as well, hence the second call.
    platform::LineErrors e;
    e.framing = 1;
    ports.port(1)->addErrors(e);
    PollInputs(rig.ctx);
    EXPECT_EQ(rig.alarms.count('A', 0), 2);
}

// Each call takes at most 1024 characters, so six calls make 6144. A text of 3000 needs 1024 +
// 1024 + 952, while 7000 is cut at 6144.
TEST(Pollers, NetworkBudgetOfOneTick)
{
    struct Case {
        std::size_t waiting;
        std::size_t parsed;
    } cases[] = {{3000, 3000}, {7000, 6144}, {1024, 1024}, {0, 0}};
    for (const auto& c : cases) {
        SensorRig rig;
        std::size_t seen = 0;
        // One call plus at most five repeats, as the tick allows.
        rig.ctx.NetInputText[0] = std::string(c.waiting, 'x');
        std::size_t calls = 0;
        while (true) {
            // TcpInputState is the read position within the text, so its growth over a call is the
            // amount that call has taken.
            const std::size_t before = rig.ctx.TcpInputState[0];
            const bool more = PollTcpInput(rig.ctx, 0);
            seen += rig.ctx.TcpInputState[0] - before;
            ++calls;
            if (!more || calls == 6) break;
        }
        EXPECT_EQ(seen, c.parsed) << c.waiting;
    }
}

TEST(Pollers, SharedRepeatBudgetAndDiscard)
{
    SensorRig rig;
    rig.slot(SlotHeading1, 13, ChoiceHdgHdt);  // network input 1
    rig.slot(SlotDepth, 14, ChoiceDepthDpt);   // network input 2
    std::string hdt = "$HEHDT,10.0,T";
    // The heading sentence sits at the very end of input 1, behind the 6144 characters that one
    // tick can read.
    AppendNmeaChecksum(hdt);
    // 7000 characters on input 1 use the whole repeat budget: input 2 gets one call.
    rig.ctx.NetInputText[0] = std::string(7000 - hdt.size(), 'x') + hdt;
    // The depth sentence begins at character 2000, out of reach of the single call left for input
    // 2.
    rig.ctx.NetInputText[1].assign(2000, 'y');
    rig.ctx.NetInputText[1] += "$SDDPT,4.0,0.0\r\n";
    PollInputs(rig.ctx);
    EXPECT_EQ(rig.ctx.own.OwnHdg, 0.0f);    // the tail beyond 6144 was discarded
    EXPECT_EQ(rig.ctx.own.OwnDepth, 0.0f);  // input 2 had only 1024 characters
    // Whatever a tick did not reach is dropped, and the read positions return to 0 with the texts.
    for (int n = 0; n < kNetChannels; ++n) {
        EXPECT_TRUE(rig.ctx.NetInputText[std::size_t(n)].empty());
        EXPECT_EQ(rig.ctx.TcpInputState[std::size_t(n)], 0u);
    }
    // Now 3000 characters need one call and two repeats, so the heading at the end is reached and
    // input 2 is still served.
    rig.ctx.NetInputText[0] = std::string(3000 - hdt.size(), 'x') + hdt;
    rig.ctx.NetInputText[1] = "$SDDPT,4.0,0.0\r\n";
    rig.window.conningLink = true;
    PollInputs(rig.ctx);
    EXPECT_EQ(rig.ctx.own.OwnHdg, 10.0f);
    EXPECT_EQ(rig.ctx.own.OwnDepth, 4.0f);
    ASSERT_EQ(rig.window.relayed.size(), 1u);
    EXPECT_EQ(rig.window.relayed[0], 10.0f);
}

TEST(Pollers, ShrunkTextIsNotRead)
{
    SensorRig rig;
    rig.ctx.NetInputText[2] = "abc";
    // A read position of 10 in a text of 3 characters must not be used to index it; the poller
    // returns false instead.
    rig.ctx.TcpInputState[2] = 10;
    EXPECT_FALSE(PollTcpInput(rig.ctx, 2));
    EXPECT_FALSE(PollTcpInput(rig.ctx, 6));
}

}  // namespace
}  // namespace sensors::test
