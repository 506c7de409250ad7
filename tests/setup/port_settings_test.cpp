// The sensor and port page's rules: port texts, the port selector, the alarm
// port that takes no sensor, conflict colours, network inputs and the commit.
#include "setup/port_settings.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace setup;

namespace {

core::SetupRec Zero()
{
    core::SetupRec rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    rec.port_alarm = kNoAlarmPort;
    return rec;
}

}  // namespace

TEST(PortSettings, PortCodeTexts)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "- -"},    {1, " COM 1"}, {9, " COM 9"}, {10, "COM 10"}, {12, "COM 12"},
                 {13, " IP 1"}, {14, " IP 2"}, {16, " IP 4"}, {17, "- -"},    {255, "- -"}};
    for (const auto& c : cases) EXPECT_EQ(PortCodeText(c.code).toStdString(), c.text) << c.code;
}

TEST(PortSettings, PortSelectorClampsAndStepsPastTheAlarmPort)
{
    core::SetupRec rec = Zero();
    EXPECT_EQ(SetRowPort(rec, 12, 40), 16);
    EXPECT_EQ(SetRowPort(rec, 12, -3), 0);
    EXPECT_EQ(rec.sensor_table.sensor_port[12], 0);

    rec.port_alarm = 2;  // COM3
    rec.sensor_table.sensor_port[0] = 2;
    EXPECT_EQ(SetRowPort(rec, 0, 3), 4);  // stepping up from COM2 goes past COM3
    EXPECT_EQ(SetRowPort(rec, 0, 3), 2);  // stepping down from COM4 goes past it too
    rec.port_alarm = 0;                   // COM1: nothing below it
    rec.sensor_table.sensor_port[1] = 0;
    EXPECT_EQ(SetRowPort(rec, 1, 1), 2);
    rec.sensor_table.sensor_port[1] = 2;
    EXPECT_EQ(SetRowPort(rec, 1, 1), 0);
}

TEST(PortSettings, AlarmPortRefusesAComUsedByASensor)
{
    core::SetupRec rec = Zero();
    rec.sensor_table.sensor_port[0] = 3;
    rec.sensor_table.sensor_port[5] = 4;
    EXPECT_EQ(SetAlarmPort(rec, 3, 2), 5);  // up from 2: 3 and 4 are sensors
    EXPECT_EQ(rec.port_alarm, 4);
    EXPECT_EQ(SetAlarmPort(rec, 4, 5), 2);  // down from 5
    EXPECT_EQ(rec.port_alarm, 1);
    EXPECT_EQ(SetAlarmPort(rec, 0, 2), 0);
    EXPECT_EQ(rec.port_alarm, kNoAlarmPort);
    EXPECT_EQ(AlarmCom(rec), 0);
    rec.port_alarm = 200;  // a value naming no port
    EXPECT_EQ(AlarmCom(rec), 0);
}

TEST(PortSettings, ConflictColours)
{
    core::SetupRec rec = Zero();
    rec.port_alarm = 1;                    // COM2
    rec.sensor_table.sensor_port[0] = 2;   // on the alarm COM (old record)
    rec.sensor_table.sensor_port[1] = 14;  // keyboard port 14 is never compared
    rec.sensor_table.sensor_port[2] = 5;   // on the monitor port
    rec.sensor_table.sensor_port[3] = 7;   // shared with row 5: no conflict
    rec.sensor_table.sensor_port[4] = 7;
    rec.sensor_table.sensor_port[kKeyboardSlot] = 14;
    rec.sensor_table.sensor_port[kMonitorSlot] = 5;
    rec.sensor_table.sensor_port[kTrackSlot] = 2;  // = alarm: not compared
    PortColours c = ComputePortColours(rec);
    EXPECT_TRUE(c.rowRed[0]);
    EXPECT_FALSE(c.rowRed[1]);
    EXPECT_TRUE(c.rowRed[2]);
    EXPECT_FALSE(c.rowRed[3]);
    EXPECT_FALSE(c.rowRed[4]);
    EXPECT_TRUE(c.alarmRed);
    EXPECT_TRUE(c.monitorRed);
    EXPECT_FALSE(c.keyboardRed);
    EXPECT_FALSE(c.trackRed);
    EXPECT_FALSE(c.outputsEnabled[1]);  // alarm and track
    EXPECT_FALSE(c.outputsEnabled[4]);  // monitor
    EXPECT_TRUE(c.outputsEnabled[6]);

    // Track control on the monitor port: both red.
    rec = Zero();
    rec.sensor_table.sensor_port[kTrackSlot] = 6;
    rec.sensor_table.sensor_port[kMonitorSlot] = 6;
    c = ComputePortColours(rec);
    EXPECT_TRUE(c.trackRed);
    EXPECT_TRUE(c.monitorRed);
    // No alarm port: no column disabled for it.
    rec = Zero();
    c = ComputePortColours(rec);
    for (bool enabled : c.outputsEnabled) EXPECT_TRUE(enabled);
}

TEST(PortSettings, Ipv4Addresses)
{
    for (const char* good : {"0.0.0.0", "192.168.1.20", "255.255.255.255", "10.0.0.1"})
        EXPECT_TRUE(IsIpv4Address(good)) << good;
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "1234.1.1.1", "::1", "1.2.3.-4"})
        EXPECT_FALSE(IsIpv4Address(bad)) << bad;
}

TEST(PortSettings, NetworkInputs)
{
    core::SetupRec rec = Zero();
    rec.sensor_table.sensor_port[0] = 13;
    NetworkStoreResult r = StoreNetworkInput(rec, 0, "192,168,1,5", "2001");
    EXPECT_EQ(r.outcome, NetworkStore::Stored);
    EXPECT_STREQ(rec.tcp_adr[0], "192.168.1.5");
    EXPECT_EQ(+rec.tcp_port[0], 2001);

    // Input 2 typed with input 1's address and port: port 0.
    rec.sensor_table.sensor_port[1] = 14;
    r = StoreNetworkInput(rec, 1, "192.168.1.5", "2001");
    EXPECT_TRUE(r.duplicate);
    EXPECT_EQ(r.port, 0);
    EXPECT_EQ(+rec.tcp_port[1], 0);
    // The same input again is no duplicate.
    r = StoreNetworkInput(rec, 0, "192.168.1.5", "2001");
    EXPECT_FALSE(r.duplicate);
    EXPECT_EQ(+rec.tcp_port[0], 2001);

    // Not an IPv4 address: nothing stored.
    r = StoreNetworkInput(rec, 0, "example.org", "3000");
    EXPECT_EQ(r.outcome, NetworkStore::BadAddress);
    EXPECT_STREQ(rec.tcp_adr[0], "192.168.1.5");
    EXPECT_EQ(+rec.tcp_port[0], 2001);

    // A row on a COM port stores nothing; a port that is no number is 0.
    rec.sensor_table.sensor_port[2] = 4;
    r = StoreNetworkInput(rec, 2, "10.0.0.1", "abc");
    EXPECT_EQ(r.outcome, NetworkStore::NotNetworkRow);
    EXPECT_EQ(r.port, 0);
    // Longer than 15 characters is cut before the test.
    r = StoreNetworkInput(rec, 0, "192.168.100.2000", "1");
    EXPECT_EQ(r.address, "192.168.100.200");
    EXPECT_EQ(r.outcome, NetworkStore::Stored);
}

TEST(PortSettings, CommitDerivesSpecialPorts)
{
    core::SetupRec rec = Zero();
    rec.sensor_table.sensor_port[0] = 2;
    rec.sensor_table.sensor_port[1] = 13;  // network input 1, port 0: stays inactive
    rec.sensor_table.sensor_port[2] = 14;  // network input 2 with a port
    rec.tcp_port[1] = 2002;
    rec.sensor_table.sensor_port[kMonitorSlot] = 4;
    rec.sensor_table.sensor_port[kKeyboardSlot] = 5;
    rec.sensor_table.sensor_port[kTrackSlot] = 6;
    rec.port_alarm = 7;                    // COM8
    rec.sensor_table.sensor_port[12] = 8;  // a depth sensor on the alarm COM from an older record
    PortControls c = PortControlsFromRecord(rec);
    c.choiceIndex[0] = 1;                 // GGA
    c.choiceIndex[12] = 1;                // DBT
    c.outputMask[3] = kOutRmc;            // monitor port: cleared
    c.outputMask[8] = kOutApb | kOutRte;  // COM9: activated by its outputs
    c.outputMask[5] = kOutRmb;            // track control: cleared
    c.descriptions[0] = "Main GPS receiver with a long name";
    c.conningServer = true;
    CommitPorts(rec, c);

    EXPECT_EQ(rec.sensor_table.sensor_id[0], 1);
    EXPECT_EQ(rec.sensor_table.sensor_id[12], 31);
    EXPECT_STREQ(rec.sensor_table.sensor_txt[0], "Main GPS receiver wi");
    EXPECT_EQ(rec.conning_ip, 1);
    EXPECT_EQ(rec.sensor_table.sensor_port[12], 0);  // taken off the alarm port
    EXPECT_EQ(rec.port_baud[3], core::kBaud9600);
    EXPECT_EQ(+rec.port_xmit[3], 0);
    EXPECT_EQ(rec.port_baud[4], core::kBaud19200);
    EXPECT_EQ(rec.port_baud[5], core::kBaud4800);
    EXPECT_EQ(+rec.port_xmit[5], 0);
    EXPECT_EQ(+rec.port_xmit[8], kOutApb | kOutRte);
    const int active[16] = {0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rec.port_active[i], active[i]) << "port " << i + 1;
}

TEST(PortSettings, CommitIgnoresSpecialPortsOutsideTheComRange)
{
    core::SetupRec rec = Zero();
    rec.sensor_table.sensor_port[kMonitorSlot] = 200;  // a damaged record
    rec.sensor_table.sensor_port[kTrackSlot] = 99;
    rec.sensor_table.sensor_port[kKeyboardSlot] = 20;  // kept in its slot only
    CommitPorts(rec, PortControlsFromRecord(rec));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rec.port_active[i], 0);
    EXPECT_EQ(rec.sensor_table.sensor_port[kKeyboardSlot], 20);
}
