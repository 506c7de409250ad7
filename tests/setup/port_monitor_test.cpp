// The port monitor on fake ports: which ports open at which speed, the
// keyboard's port left alone, lamps and rows lighting and going dark, the
// alarm port, the heartbeat, the data log and the network text.
#include "setup/port_monitor.h"
#include "setup/port_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

using namespace setup;

namespace {

// `made` and `failOpen` are indexed by COM number, so element 0 is unused. The factory reaches
// them through `this`, so they stay declared before `monitor`, to exist before it and outlive it.
struct PortMonitorFixture {
    core::SetupRec rec{};
    ReceivedPanel panel;
    std::array<int, 13> made{};
    std::array<bool, 13> failOpen{};
    PortMonitor monitor{rec, platform::PortMap(), panel, [this](int com) {
                            ++made[std::size_t(com)];
                            auto port = std::make_unique<platform::FakeSerialPort>();
                            // `failOpen` is read when the port is made, so a test must set it
                            // before the tick that opens the ports.
                            port->setFailOpen(failOpen[std::size_t(com)]);
                            return port;
                        }};
    // Needed because `port_alarm` counts from 0: a zeroed record would make COM1 the alarm port,
    // and its bytes would be thrown away.
    PortMonitorFixture() { rec.port_alarm = kNoAlarmPort; }
    // Takes the COM number and turns it into the monitor's index, which counts from 0. The result
    // is null if there is no port or it isn't a fake one.
    platform::FakeSerialPort* Port(int com) { return dynamic_cast<platform::FakeSerialPort*>(monitor.port(com - 1)); }
};

const std::string kHdt = "$HEHDT,274.07,T*19\r\n";

}  // namespace

TEST(PortMonitor, OpensEveryPortButTheKeyboardsAtTheirSpeed)
{
    PortMonitorFixture f;
    f.rec.sensor_table.sensor_port[kKeyboardSlot] = 3;
    f.rec.port_baud[0] = core::kBaud9600;
    f.rec.port_baud[1] = core::kBaud38400;
    f.rec.port_baud[4] = core::kBaud19200;  // opened at 4800 like any other code
    f.failOpen[7] = true;
    const PortMonitor::TickResult first = f.monitor.Tick();
    EXPECT_TRUE(first.firstOpening);
    // No port object was even made for COM3, which the keyboard uses. COM7 was made but failed to
    // open; both show a grey lamp.
    EXPECT_EQ(f.made[3], 0);
    EXPECT_FALSE(f.monitor.portOpen(2));
    EXPECT_EQ(f.monitor.lamp(2), PortMonitor::Lamp::Grey);
    EXPECT_FALSE(f.monitor.portOpen(6));
    EXPECT_EQ(f.monitor.lamp(6), PortMonitor::Lamp::Grey);
    EXPECT_EQ(f.Port(1)->line().baud, 9600);
    EXPECT_EQ(f.Port(2)->line().baud, 38400);
    EXPECT_EQ(f.Port(4)->line().baud, 4800);
    // `port_baud[4]` belongs to COM5, the one set to 19200. COM4 above has no speed set and gets
    // 4800 too.
    EXPECT_EQ(f.Port(5)->line().baud, 4800);
    EXPECT_EQ(f.Port(12)->device(), "/dev/ttyS11");

    // A speed change closes them; the next tick opens them again.
    f.monitor.CloseComPorts();
    const PortMonitor::TickResult again = f.monitor.Tick();
    EXPECT_TRUE(again.opened);
    EXPECT_FALSE(again.firstOpening);
    // Reopening goes through the factory again, so a pointer taken from `Port` before
    // `CloseComPorts` must not be used afterwards.
    EXPECT_EQ(f.made[1], 2);
}

TEST(PortMonitor, RowLightsForFifteenTicksAndLampForOne)
{
    PortMonitorFixture f;
    f.rec.sensor_table.sensor_port[4] = 2;
    f.rec.sensor_table.sensor_id[4] = 20;
    // The first tick opens the ports; before it there is no fake port to feed.
    f.monitor.Tick();
    f.Port(2)->feed(kHdt);
    f.monitor.Tick();
    EXPECT_EQ(f.monitor.lamp(1), PortMonitor::Lamp::Green);
    EXPECT_GT(f.monitor.decoder().counters()[4], 0);
    f.monitor.Tick();
    EXPECT_EQ(f.monitor.lamp(1), PortMonitor::Lamp::Face);
    // Starts at 1 because the tick that turned the lamp off has already counted once. Fourteen
    // ticks after the one that read the sentence the counter is 0, and one more takes it below
    // zero, the dark value.
    int ticks = 1;
    while (f.monitor.decoder().counters()[4] > 0) {
        f.monitor.Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 14);
    EXPECT_EQ(f.monitor.decoder().counters()[4], 0);
    f.monitor.Tick();
    EXPECT_LT(f.monitor.decoder().counters()[4], 0);
}

TEST(PortMonitor, AlarmPortBytesAreThrownAway)
{
    PortMonitorFixture f;
    f.rec.port_alarm = 5;  // COM6
    f.monitor.Tick();
    EXPECT_FALSE(f.Port(6)->dtr());  // relays off
    f.Port(6)->feed(kHdt);
    f.monitor.Tick();
    EXPECT_GT(f.monitor.decoder().counters()[MonitorDecoder::kAlarmCounter], 0);
    // The bytes must be read even though they are not decoded, or they would pile up in the port.
    EXPECT_EQ(f.Port(6)->bytesWaiting(), 0);
    EXPECT_EQ(f.monitor.lamp(5), PortMonitor::Lamp::Green);
    // A line error alone lights it too.
    f.monitor.decoder().counters().fill(-1);
    platform::LineErrors e;
    e.framing = 1;
    f.Port(6)->addErrors(e);
    f.monitor.Tick();
    EXPECT_GT(f.monitor.decoder().counters()[MonitorDecoder::kAlarmCounter], 0);
}

TEST(PortMonitor, HeartbeatOnceASecondOnlyWithAMonitorPort)
{
    PortMonitorFixture f;
    for (int i = 0; i < 30; ++i) f.monitor.Tick();
    // Thirty ticks without a monitor port: nothing may be written to any of the twelve ports,
    // where other equipment may be connected.
    for (int com = 1; com <= 12; ++com) EXPECT_TRUE(f.Port(com)->written().empty());

    PortMonitorFixture g;
    g.rec.sensor_table.sensor_port[kMonitorSlot] = 4;
    for (int i = 0; i < 30; ++i) g.monitor.Tick();
    // The frame contains a null byte, so its size is passed; built from the pointer alone, the
    // string would end after "MAN". The expected text below gives its length, 7, for the same
    // reason.
    const std::string frame(PortMonitor::kHeartbeat, sizeof PortMonitor::kHeartbeat);
    // Three frames in thirty ticks, one for every ten.
    EXPECT_EQ(g.Port(4)->written(), frame + frame + frame);
    EXPECT_EQ(frame,
              std::string("\x07\xFF"
                          "MAN\x00\x1D",
                          7));
}

TEST(PortMonitor, DataLogTakesTheSelectedPortsBytesUndecoded)
{
    QTemporaryDir dir;
    PortMonitorFixture f;
    f.rec.sensor_table.sensor_port[4] = 2;
    f.rec.sensor_table.sensor_id[4] = 20;
    f.rec.port_baud[1] = core::kBaud4800;
    // The log follows the selected source: 1 is COM2, so what arrives on COM3 must not appear in
    // the file.
    f.monitor.decoder().setSelectedSource(1);
    ASSERT_TRUE(f.panel.log().Open(dir.filePath("a.log"), 0, 1, QDateTime::currentDateTime()));
    f.monitor.Tick();
    f.Port(2)->feed(kHdt);
    f.Port(3)->feed("$GPZDA,1*00\r\n");
    f.monitor.Tick();
    f.panel.log().Close();
    // Row 4 is set to HDT on COM2 and would light if the sentence were decoded. While the log is
    // open, the bytes go to the file and neither rows nor panel see them.
    EXPECT_LE(f.monitor.decoder().counters()[4], 0);  // nothing decoded
    EXPECT_TRUE(f.panel.line(1).isEmpty());
    QFile file(dir.filePath("a.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    // Only the end is compared, because the header with the current time stands before the bytes.
    EXPECT_TRUE(all.endsWith(QByteArray::fromStdString(kHdt)));
    EXPECT_FALSE(all.contains("ZDA"));
}

TEST(PortMonitor, NetworkTextFeedsTheSelectedNetworkSource)
{
    PortMonitorFixture f;
    f.rec.sensor_table.sensor_port[12] = 14;  // depth on network input 2
    f.rec.sensor_table.sensor_id[12] = 31;
    // Port code 14 counts from 1 and source 13 from 0; both mean network input 2.
    f.monitor.decoder().setSelectedSource(13);
    std::string text;
    // Forty sentences of 29 bytes make 1160 bytes, so sentences that straddle two parts must be
    // joined again.
    for (int i = 0; i < 40; ++i) text += "$SDDBT,7.7,f,2.3,M,1.3,F*05\r\n";  // more than one part
    f.monitor.AppendNetworkText(text);
    f.monitor.Tick();
    EXPECT_GT(f.monitor.decoder().counters()[12], 0);
    EXPECT_EQ(f.panel.line(1).toStdString(), "$SDDBT,7.7,f,2.3,M,1.3,F*05");
    // Not selected: the text is dropped.
    f.monitor.decoder().counters().fill(-1);
    // The row still names input 2 and the text is the same; only the selected source has changed,
    // and that alone keeps the row dark.
    f.monitor.decoder().setSelectedSource(1);
    f.monitor.AppendNetworkText(text);
    f.monitor.Tick();
    EXPECT_LT(f.monitor.decoder().counters()[12], 0);
}
