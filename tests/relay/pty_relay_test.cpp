// The engine on pseudo-terminal pairs through the platform's serial ports
// and the port map, with real sockets on 127.0.0.1.
#include "relay/relay_engine.h"
#include "relay/sentence_filter.h"
#include "relay/serial_relay_port.h"
#include "support/relay_test_support.h"

#include <gtest/gtest.h>

using namespace relay;
using namespace relaytest;

namespace {

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
const std::string kVdm = "!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24";

// Each test finishes its settings and then creates the engine itself. The engine is declared last
// and so destroyed first, while the settings, port map and terminals still exist.
class PtyRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        for (auto& p : ptys) ASSERT_TRUE(p.ok());
        // The map numbers COM ports from 1, the array from 0: ptys[0] is COM1.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(map.setDevice(i + 1, ptys[i].device()));
        config.listenAddress = QHostAddress(QHostAddress::LocalHost);
        // Port 0 lets the system choose a free port, which the tests read back with serverPort.
        config.tcpPorts = {0, 0, 0, 0};
        config.udpAddress = QHostAddress(QHostAddress::LocalHost);
    }

    // Ticks until the client has n lines (bounded).
    bool tickUntil(LineClient& client, int n)
    {
        // No timer drives the engine here; every poll runs one tick and then looks at what the
        // client has received.
        return waitFor([&] {
            engine->tick();
            return client.lines().size() >= n;
        });
    }

    PtyPair ptys[3];
    platform::PortMap map;
    RelaySettings settings;
    OutputConfig config;
    std::unique_ptr<RelayEngine> engine;
};

}  // namespace

TEST_F(PtyRelayTest, FiltersPortOrderAndLongSentences)
{
    settings.setOutput(0, 1);  // COM1: GGA only
    settings.setFilter(0, 4, true);
    settings.setOutput(1, 1);  // COM2: everything, 38400 baud
    settings.setBaudIndex(1, 2);
    settings.setFilter(1, 0, true);
    engine = std::make_unique<RelayEngine>(settings, serialPortOpener(map), config);
    engine->tick();
    ASSERT_TRUE(engine->portOpen(0));
    ASSERT_TRUE(engine->portOpen(1));
    EXPECT_FALSE(engine->portOpen(2));
    LineClient client;
    ASSERT_TRUE(client.connectTo(engine->outputs().serverPort(1)));
    // A connection can be complete on the client's side before the engine has accepted it, and
    // sentences relayed in between would not reach this client.
    ASSERT_TRUE(waitFor([&] { return engine->outputs().clientCount(1) == 1; }));

    // COM2's bytes are written first, COM1's line still comes first.
    // One tick must find both: the bytes reach the slave sides in the
    // background, so wait until they are there rather than for a while.
    const std::string com2 = kVdm + "\r\n";
    // COM1 also carries the VDM, which its filter must drop. The VDM the client receives is
    // therefore COM2's.
    const std::string com1 = kVdm + "\r\n" + kGga + "\r\n";
    ASSERT_TRUE(ptys[1].write(com2));
    ASSERT_TRUE(ptys[0].write(com1));
    ASSERT_TRUE(waitFor([&] {
        return ptys[1].inputWaiting() == static_cast<int>(com2.size()) &&
            ptys[0].inputWaiting() == static_cast<int>(com1.size());
    }));
    // Exactly one tick, because with two the order could come from timing instead of from the
    // order of polling.
    engine->tick();
    ASSERT_TRUE(client.waitLines(3));
    EXPECT_EQ(client.lines()[1].toStdString(), kGga);
    EXPECT_EQ(client.lines()[2].toStdString(), kVdm);

    // GGA switched off on COM1: nothing from it; 600 characters on COM2
    // arrive as their first 500.
    settings.setFilter(0, 4, false);
    ASSERT_TRUE(ptys[0].write(kGga + "\r\n"));
    std::string s = "$GPTXT,";
    // Seven characters of heading and 593 of filler make 600, of which 500 are expected.
    s.resize(600, 'k');
    ASSERT_TRUE(ptys[1].write(s + "\r\n"));
    ASSERT_TRUE(waitFor([&] {
        return ptys[0].inputWaiting() == static_cast<int>(kGga.size() + 2) &&
            ptys[1].inputWaiting() == static_cast<int>(s.size() + 2);
    }));
    ASSERT_TRUE(tickUntil(client, 4));
    // Both ports read to the end before the count is checked.
    ASSERT_TRUE(waitFor([&] {
        engine->tick();
        return ptys[0].inputWaiting() == 0 && ptys[1].inputWaiting() == 0;
    }));
    // The extra tick and pauses give an unwanted fifth line the chance to arrive before the exact
    // count.
    pump(50);
    engine->tick();
    pump(50);
    ASSERT_EQ(client.lines().size(), 4);
    EXPECT_EQ(client.lines()[3].toStdString(), s.substr(0, 500));
}

TEST_F(PtyRelayTest, UdpAndConversionFromPorts)
{
    DatagramListener listener;
    // All four outputs point at one listener, so a datagram sent by the wrong output would show up
    // in the count too.
    config.udpPorts = {listener.port(), listener.port(), listener.port(), listener.port()};
    settings.setOutput(2, 3);
    settings.setUdp(3, true);
    settings.setFilter(2, 0, true);
    settings.setConversionOn(true);
    settings.setConversionPort(2);
    engine = std::make_unique<RelayEngine>(settings, serialPortOpener(map), config);
    engine->tick();
    ASSERT_TRUE(engine->portOpen(2));
    // The GGA line is not a record and gives no datagram. In the record the # fields form the
    // first sentence and the @ fields the second; the part after the last @ is not sent.
    ASSERT_TRUE(
        ptys[2].write("$GPGGA,ignored\r\nA#a#b#c@"
                      "x1@x2@x3@x4@x5@x6@x7@x8@x9@x10@x11@x12@x13@x14@x15@x16@*1F\r\n"));
    ASSERT_TRUE(waitFor([&] {
        engine->tick();
        return listener.datagrams().size() >= 2;
    }));
    pump(50);
    const auto d = listener.datagrams();
    ASSERT_EQ(d.size(), 2);
    // Three fields are filled up to eight, hence the five commas after c.
    EXPECT_EQ(d[0], "$PQVRA,3,A,a,b,c,,,,,\r\n");
    EXPECT_EQ(d[1], "$PQVRA,1,D,x1,x2,x3,x4,x5,x6,x7,x8,x9,x10,x11,x12,x13,x14,x15,x16\r\n");
}

TEST_F(PtyRelayTest, PortsReopenAfterReinitialising)
{
    settings.setOutput(0, 2);
    settings.setFilter(0, 0, true);
    engine = std::make_unique<RelayEngine>(settings, serialPortOpener(map), config);
    engine->tick();
    ASSERT_TRUE(engine->portOpen(0));
    settings.setBaudIndex(0, 1);
    engine->reinitialise();
    // Reinitialising alone does not open the ports again; this tick does, with the new speed
    // index.
    engine->tick();
    ASSERT_TRUE(engine->portOpen(0));
    LineClient client;
    ASSERT_TRUE(client.connectTo(engine->outputs().serverPort(2)));
    ASSERT_TRUE(waitFor([&] { return engine->outputs().clientCount(2) == 1; }));
    ASSERT_TRUE(ptys[0].write(kGga + "\r\n"));
    // Line one is the banner, so two lines mean that the sentence came through the reopened port.
    ASSERT_TRUE(tickUntil(client, 2));
    EXPECT_EQ(client.lines()[1].toStdString(), kGga);
}

TEST(SerialRelayPort, LineErrorsBecomeTheCommErrorWord)
{
    auto fake = std::make_unique<platform::FakeSerialPort>();
    // The plain pointer stays usable after the move because relayPort keeps the port alive to the
    // end of the test.
    platform::FakeSerialPort* port = fake.get();
    ASSERT_TRUE(port->open("/dev/fake", {}));
    SerialRelayPort relayPort(std::move(fake));
    port->feed("$GPGGA");
    platform::LineErrors errors;
    errors.framing = 2;
    errors.rxOverflow = 1;
    port->addErrors(errors);
    // Counts turn into single bits: two framing errors and one overflow give two flags. Taking
    // them clears them, so the next call returns 0.
    EXPECT_EQ(relayPort.takeCommErrors(), kCommFrame | kCommRxOverrun);
    EXPECT_EQ(relayPort.takeCommErrors(), 0u);
    // Taking the errors leaves the six received bytes in place, and the read returns those six
    // without waiting for 16.
    EXPECT_EQ(relayPort.bytesWaiting(), 6);
    uint8_t buffer[16];
    EXPECT_EQ(relayPort.read(buffer, 16), 6);
    relayPort.purge();
    EXPECT_EQ(port->purgeRxCount(), 1);
}
