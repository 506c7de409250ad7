// Monitor control frames byte for byte, the autopilot sentences and the
// alarm relays on the alarm port.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/setup_rec.h"
#include "sensors/output_sum.h"
#include "sensors/com_ports.h"
#include "sensors/monitor_outputs.h"
#include "sensors/sensor_settings.h"

namespace sensors {
namespace {

using test::Sum;

// Gives a braced list a type, so that it can stand inside an EXPECT_EQ argument and be compared
// with the result of Masked().
std::vector<int> Bytes(std::initializer_list<int> b) { return b; }

// Turns a frame into numbers. Reading through unsigned char makes 0xFF come out as 255 and not as
// -1 where char is signed.
std::vector<int> Masked(const std::string& s)
{
    std::vector<int> out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

TEST(MonitorFrame, Vectors)
{
    core::SetupRec s = core::ClearedSetupRec();
    s.Brightness = 128;
    s.Contrast = 0x4B;
    s.Coltemp = 2;
    s.RedLevel = 0x7F;
    s.GreenLevel = 0x7F;
    s.BlueLevel = 0x7F;
    s.BackDay = 255;
    s.BackNight = 85;

    // The byte at index 5 counts the value bytes, which start at index 7, and a check byte closes
    // the frame. Here the value 0x00 needs the check byte 0xFF; type 0 has the two the other way
    // round.
    EXPECT_EQ(Masked(MonitorFrame(1, s)), Bytes({0x07, 0xFF, 0x42, 0x5A, 0x5A, 0x01, 0x02, 0x00, 0xFF}));
    EXPECT_EQ(Masked(MonitorFrame(0, s)), Bytes({0x07, 0xFF, 0x42, 0x5A, 0x5A, 0x01, 0x02, 0xFF, 0x00}));
    // This frame has a length of 0 and ends after seven bytes, without value or check byte, so
    // type 19 is left out of the sum loop below.
    EXPECT_EQ(Masked(MonitorFrame(19, s)), Bytes({0x07, 0xFF, 0x4D, 0x41, 0x4E, 0x00, 0x1D}));
    // Brightness 128 goes out as the hex digits '8' and '0' after 0x81. The sum 129 + 56 + 48 is
    // 233, and 255 - 233 gives the check byte 0x16.
    EXPECT_EQ(Masked(MonitorFrame(12, s)), Bytes({0x07, 0xFF, 'M', 'C', 'C', 0x03, 0x23, 0x81, 0x38, 0x30, 0x16}));
    EXPECT_EQ(
        Masked(MonitorFrame(13, s)),
        Bytes({0x07, 0xFF, 'M', 'C', 'C', 0x04, 0x22, 0x82, 'A', '4', 'b', (255 - ((0x82 + 'A' + '4' + 'b') % 256))}));
    EXPECT_EQ(Masked(MonitorFrame(14, s)),
              Bytes({0x07, 0xFF, 'M', 'C', 'C', 0x02, 0x24, 0xB3, '2', 255 - ((0xB3 + '2') % 256)}));
    EXPECT_EQ(Masked(MonitorFrame(18, s)), Bytes({0x07, 0xFF, 'M', 'C', 'C', 0x01, 0x25, 0xD7, '('}));
    EXPECT_EQ(Masked(MonitorFrame(2, s)), Bytes({0x07, 0xFF, 'B', 'R', 'T', 0x01, 0x10, 0xFF, 0x00}));
    EXPECT_EQ(Masked(MonitorFrame(4, s)), Bytes({0x07, 0xFF, 'B', 'R', 'T', 0x01, 0x10, 85, 170}));

    // Red, green and blue differ only in the value and the check byte, and
    // every frame adds up to 255 from the value byte on.
    const std::string r = MonitorFrame(15, s), g = MonitorFrame(16, s), b = MonitorFrame(17, s);
    EXPECT_EQ(r.substr(0, 7), g.substr(0, 7));
    EXPECT_EQ(r.substr(8, 2), b.substr(8, 2));
    for (int type : {0, 1, 2, 3, 4, 12, 13, 14, 15, 16, 17, 18}) {
        const std::string f = MonitorFrame(type, s);
        // Seven bytes before the values, the counted values and one check byte make 8 + f[5]. The
        // assertion also guards the loop below against a frame of another shape.
        ASSERT_EQ(f.size(), 8u + std::size_t(f[5]));
        unsigned sum = 0;
        for (std::size_t i = 7; i < f.size(); ++i) sum += static_cast<unsigned char>(f[i]);
        EXPECT_EQ(sum % 256, 255u) << type;
    }
    // Numbers without a frame give an empty string, which SendMonitorCommand(42) relies on further
    // down.
    for (int type : {-1, 5, 11, 20}) EXPECT_TRUE(MonitorFrame(type, s).empty()) << type;
}

TEST(AutopilotSentence, Texts)
{
    EXPECT_EQ(AutopilotSentence(1, 'T', 0), Sum("$PANZCRQ,T,,,"));
    EXPECT_EQ(AutopilotSentence(1, 'C', 0), Sum("$PANZCRQ,C,,,"));
    // The course is padded to three digits before the point, while the sentences below keep their
    // numbers unpadded; type 5 uses two decimals.
    EXPECT_EQ(AutopilotSentence(2, 0, 5.0f), Sum("$IIHSC,005.0,T"));
    EXPECT_EQ(AutopilotSentence(3, 0, 12.3f), Sum("$IIHTR,12.3"));
    EXPECT_EQ(AutopilotSentence(4, 0, 19.1f), Sum("$PANZPSR,0.0,V,19.1,A"));
    EXPECT_EQ(AutopilotSentence(5, 0, 0.2f), Sum("$ECHTD,,,,,,,,,,,0.20"));
    EXPECT_TRUE(AutopilotSentence(6, 0, 0).empty());
}

class EquipmentTest : public ::testing::Test {
protected:
    // The alarm port counts from zero, so 0 would name COM1; 255 stands for no alarm port.
    EquipmentTest() : rec(core::ClearedSetupRec()), ports(rec), out(ports, rec)
    {
        rec.port_alarm = 255;
        // The port table owns each fake. The map keeps a bare pointer under the COM number, valid
        // as long as the table holds that port.
        ports.setPortFactory([this](int com) {
            auto p = std::make_unique<platform::FakeSerialPort>();
            fakes[com] = p.get();
            return p;
        });
    }
    // Takes the COM number, counted from one, while the table's index counts from zero. The open
    // flag is set here by hand after the port has been opened.
    void open(int com)
    {
        ASSERT_TRUE(ports.OpenComPort(com - 1));
        ports.PortOpenFlags[std::size_t(com - 1)] = 1;
    }
    core::SetupRec rec;
    ComPortTable ports;
    EquipmentOutputs out;
    std::map<int, platform::FakeSerialPort*> fakes;
};

TEST_F(EquipmentTest, FramesGoOnlyToAnOpenMonitorPort)
{
    // A sensor port of 0 means that the slot has no port.
    rec.sensor_table.sensor_port[SlotMonitor] = 0;
    out.SendMonitorCommand(1);  // no port: nothing, no crash
    rec.sensor_table.sensor_port[SlotMonitor] = 3;
    out.SendMonitorCommand(1);  // port not open
    open(3);
    out.SendMonitorCommand(19);
    // No frame exists for 42, so the port must hold exactly the frame of type 19 afterwards.
    out.SendMonitorCommand(42);
    EXPECT_EQ(fakes[3]->written(), MonitorFrame(19, rec));
    rec.sensor_table.sensor_port[SlotMonitor] = 13;  // a network input is no monitor port
    out.SendMonitorCommand(1);
    EXPECT_EQ(fakes[3]->written(), MonitorFrame(19, rec));
}

TEST_F(EquipmentTest, AutopilotSentenceToItsPort)
{
    rec.sensor_table.sensor_port[SlotAutopilot] = 2;
    // Sent while the port is closed: the text is dropped and not kept for later, so the port shows
    // the sentence once.
    out.SendAutopilotSentence(2, 0, 5.0f);
    open(2);
    out.SendAutopilotSentence(2, 0, 5.0f);
    EXPECT_EQ(fakes[2]->written(), Sum("$IIHSC,005.0,T"));
}

TEST_F(EquipmentTest, RelaysOnTheAlarmPort)
{
    out.SetAlarmPortDtr(true);  // no alarm port: nothing
    // 255 is no real port, so the call must return without touching the table.
    out.SetPortBreak(255, true);
    rec.port_alarm = 4;         // COM5
    out.SetAlarmPortDtr(true);  // not open yet
    open(5);
    EXPECT_FALSE(fakes[5]->dtr());  // dropped when opened
    out.SetAlarmPortDtr(true);
    EXPECT_TRUE(fakes[5]->dtr());
    out.SetAlarmPortDtr(false);
    EXPECT_FALSE(fakes[5]->dtr());
    // The break call names its port by the zero-based number, so 4 is COM5 again, whatever the
    // alarm port is set to.
    out.SetPortBreak(4, true);
    EXPECT_TRUE(fakes[5]->breakOn());
    out.SetPortBreak(4, false);
    EXPECT_FALSE(fakes[5]->breakOn());
    out.SetPortBreak(11, true);  // no handle
}

// The hooks of the alarm reaction's binding reach the port and the mailbox.
struct HookSet {
    // Holds just the members that BindAlarmOutputs fills. The binding has to be a template, as it
    // accepts these local types by their member names.
    std::function<void(std::uint8_t, bool)> setPortBreak;
    std::function<void(bool)> setAlarmPortDtr;
    std::function<void(int)> sendMonitorCommand;
    std::function<void(const std::string&)> kbdPutString;
};
// PutString is const and the list mutable because the binding works on a pointer to a const
// mailbox.
struct FakeMailbox {
    bool up = true;
    bool loaded() const { return up; }
    void PutString(const std::string& t) const { texts.push_back(t); }
    mutable std::vector<std::string> texts;
};

TEST_F(EquipmentTest, AlarmReactionHooks)
{
    rec.port_alarm = 0;
    rec.sensor_table.sensor_port[SlotMonitor] = 1;
    open(1);
    HookSet hooks;
    FakeMailbox mailbox;
    BindAlarmOutputs(hooks, out, &mailbox);
    hooks.setAlarmPortDtr(true);
    hooks.setPortBreak(0, true);
    hooks.sendMonitorCommand(0);
    hooks.kbdPutString("A02,57");
    EXPECT_TRUE(fakes[1]->dtr());
    EXPECT_TRUE(fakes[1]->breakOn());
    EXPECT_EQ(fakes[1]->written(), MonitorFrame(0, rec));
    EXPECT_EQ(mailbox.texts, std::vector<std::string>{"A02,57"});
    // Binding again without a mailbox must clear the text hook set above. The cast gives the null
    // pointer the type that the template deduces from.
    BindAlarmOutputs(hooks, out, static_cast<const FakeMailbox*>(nullptr));
    EXPECT_FALSE(hooks.kbdPutString);
}

// The program makes the binding before it loads the mailbox library at
// start-up: texts sent after the load reach the keyboard, texts before it
// are dropped.
TEST_F(EquipmentTest, KeyboardTextsReachAMailboxLoadedAfterTheBinding)
{
    HookSet hooks;
    FakeMailbox mailbox;
    mailbox.up = false;
    BindAlarmOutputs(hooks, out, &mailbox);
    // The hook is set even though the mailbox is not loaded yet; loaded() has to be asked at each
    // text and not once at binding.
    ASSERT_TRUE(hooks.kbdPutString);
    hooks.kbdPutString("A02,57");
    EXPECT_TRUE(mailbox.texts.empty());
    mailbox.up = true;
    // Only this second text arrives, which shows that the first was dropped and not queued.
    hooks.kbdPutString("A02,58");
    EXPECT_EQ(mailbox.texts, std::vector<std::string>{"A02,58"});
}

}  // namespace
}  // namespace sensors
