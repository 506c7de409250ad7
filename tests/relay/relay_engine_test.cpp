// The engine with scripted ports and real sockets on 127.0.0.1.
#include "relay/relay_engine.h"
#include "relay/sentence_filter.h"
#include "support/relay_test_support.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relay;
using namespace relaytest;

namespace {

const std::string kEngineGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
const std::string kEngineVdm = "!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24";
const std::string kGll = "$ECGLL,5119.881,N,00125.169,E,164326,A,D*52";

// Runs the engine against ports whose input is a plain string, so every tick sees exactly the
// bytes a test has put there. The engine is made on the first call of engine(), hence outputs must
// be configured before it, while filter and conversion settings may change between ticks.
class RelayEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }

    OutputConfig localConfig()
    {
        OutputConfig c;
        c.listenAddress = QHostAddress(QHostAddress::LocalHost);
        // Zero asks the system for free ports, which keeps tests from colliding. The UDP ports
        // keep their defaults unless a test replaces them.
        c.tcpPorts = {0, 0, 0, 0};
        c.udpAddress = QHostAddress(QHostAddress::LocalHost);
        return c;
    }

    RelayEngine& engine()
    {
        if (!engine_) engine_ = std::make_unique<RelayEngine>(settings, ports.opener(), config);
        return *engine_;
    }

    // Feeds one port and runs one tick.
    void feedAndTick(int port, const std::string& bytes)
    {
        // Appends, so bytes that an earlier tick left unread are kept and come first.
        ports.lines[port]->rx += bytes;
        engine().tick();
    }

    RelaySettings settings;
    ScriptedPorts ports;
    OutputConfig config = localConfig();
    // Declared last and therefore destroyed before the settings and ports it was built from.
    std::unique_ptr<RelayEngine> engine_;
};

}  // namespace

TEST_F(RelayEngineTest, FirstTickOpensUsedPortsAndArmsTheirOutputs)
{
    settings.setOutput(0, 1);
    settings.setOutput(1, 2);
    settings.setBaudIndex(1, 2);
    settings.setOutput(2, 3);
    settings.setBaudIndex(2, 3);  // invalid speed: not opened
    settings.setOutput(3, 4);     // cannot be opened
    // Every port but index 3 can be opened, so port 2 stays closed because of its speed index and
    // port 3 because opening fails.
    for (int i = 0; i < 24; ++i) ports.openable[i] = i != 3;
    // The spy is attached before the first tick, since that tick emits the signal.
    QSignalSpy initialised(&engine(), &RelayEngine::portsInitialised);
    EXPECT_FALSE(engine().initialised());
    engine().tick();
    // One signal for the whole round, although two of the four used ports did not open.
    EXPECT_EQ(initialised.count(), 1);
    EXPECT_TRUE(engine().portOpen(0));
    EXPECT_TRUE(engine().portOpen(1));
    EXPECT_FALSE(engine().portOpen(2));
    EXPECT_FALSE(engine().portOpen(3));
    EXPECT_FALSE(engine().portOpen(4));  // no output: never opened
    EXPECT_EQ(ports.lines[4]->opens, 0);
    // Speed index 0 gives 4800 and index 2 gives 38400; the COM number is the port index plus one.
    EXPECT_EQ(ports.lines[0]->lastDefinition, "COM1:4800,N,8,1");
    EXPECT_EQ(ports.lines[1]->lastDefinition, "COM2:38400,N,8,1");
    EXPECT_EQ(engine().lamp(0), PortLamp::Idle);
    EXPECT_EQ(engine().lamp(3), PortLamp::Closed);
    // Outputs 3 and 4 listen too, although the ports assigned to them are closed: arming follows
    // the settings, not the success of opening.
    for (int output = 1; output <= 4; ++output) EXPECT_TRUE(engine().outputs().listening(output)) << output;

    // The lamp is green for one tick after a sentence ended.
    feedAndTick(0, kEngineGga + "\r\n");
    EXPECT_EQ(engine().lamp(0), PortLamp::Active);
    engine().tick();
    EXPECT_EQ(engine().lamp(0), PortLamp::Idle);

    // Reinitialising closes the ports; the next tick opens them again.
    engine().reinitialise();
    // The flag drops at once, while the second opening and the second signal come with the next
    // tick.
    EXPECT_FALSE(engine().initialised());
    engine().tick();
    EXPECT_EQ(ports.lines[0]->opens, 2);
    EXPECT_EQ(initialised.count(), 2);
}

TEST_F(RelayEngineTest, FiltersAndRoutesToTcpClientsAfterTheBanner)
{
    settings.setOutput(0, 2);
    settings.setFilter(0, 4, true);  // GGA
    ports.openable[0] = true;
    engine().tick();
    LineClient client;
    ASSERT_TRUE(client.connectTo(engine().outputs().serverPort(2)));
    // Waits until the engine itself counts the client; a sentence relayed before that would be
    // missed.
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(2) == 1; }));
    QSignalSpy shown(&engine(), &RelayEngine::clientCountShown);

    // Three sentences in one read: VDM and ZDA fail the filter and GGA passes.
    feedAndTick(0, kEngineVdm + "\r\n" + kEngineGga + "\r\n$GPZDA,1*00\r\n");
    // The change holds from the next tick on, without reinitialising.
    settings.setFilter(0, 4, false);
    feedAndTick(0, kEngineGga + "\r\n");  // GGA now off
    settings.setFilter(0, 0, true);
    feedAndTick(0, kEngineVdm + "\r\n");  // "All" lets the VDM through
    ASSERT_TRUE(client.waitLines(3));
    // Gives a wrongly passed sentence time to arrive before the exact count.
    pump(50);
    const auto lines = client.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Skarnelo Sentrel");
    EXPECT_EQ(lines[1].toStdString(), kEngineGga);
    EXPECT_EQ(lines[2].toStdString(), kEngineVdm);
    ASSERT_GE(shown.count(), 1);
    // The signal carries the output number first and the number of its clients second.
    EXPECT_EQ(shown.first().at(0).toInt(), 2);
    EXPECT_EQ(shown.first().at(1).toInt(), 1);
}

TEST_F(RelayEngineTest, OutputFourCarriesItsPortsSentences)
{
    // The highest port and the highest output, to catch a range that ends one short.
    settings.setOutput(23, 4);  // COM24 to output 4
    settings.setFilter(23, 0, true);
    ports.openable[23] = true;
    engine().tick();
    ASSERT_TRUE(engine().outputs().listening(4));
    LineClient four, one;
    ASSERT_TRUE(four.connectTo(engine().outputs().serverPort(4)));
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(4) == 1; }));
    feedAndTick(23, kEngineGga + "\r\n" + kGll + "\r\n");
    // The banner and two sentences; the data starts at index 1.
    ASSERT_TRUE(four.waitLines(3));
    const auto lines = four.lines();
    EXPECT_EQ(lines[1].toStdString(), kEngineGga);
    EXPECT_EQ(lines[2].toStdString(), kGll);
    EXPECT_FALSE(engine().outputs().listening(1));  // no port uses output 1
}

TEST_F(RelayEngineTest, TwoPortsShareAnOutputInPortOrderAndLateClientsGetNothingOld)
{
    settings.setOutput(0, 1);
    settings.setOutput(1, 1);
    settings.setFilter(0, 0, true);
    settings.setFilter(1, 0, true);
    ports.openable[0] = ports.openable[1] = true;
    engine().tick();
    LineClient early;
    ASSERT_TRUE(early.connectTo(engine().outputs().serverPort(1)));
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 1; }));
    // COM2's sentence arrived first but COM1 is polled first.
    ports.lines[1]->rx = "$IIHDT,2*00\r\n";
    ports.lines[0]->rx = "$IIHDT,1*00\r\n";
    engine().tick();
    ASSERT_TRUE(early.waitLines(3));

    LineClient late;
    ASSERT_TRUE(late.connectTo(engine().outputs().serverPort(1)));
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 2; }));
    feedAndTick(1, "$IIHDT,3*00\r\n");
    ASSERT_TRUE(early.waitLines(4));
    // The late client expects two lines, the banner and the third sentence. The wait for the early
    // client alone would not show that the late one has been served.
    ASSERT_TRUE(late.waitLines(2));
    pump(50);
    EXPECT_EQ(early.lines(), (QList<QByteArray>{"Skarnelo Sentrel", "$IIHDT,1*00", "$IIHDT,2*00", "$IIHDT,3*00"}));
    EXPECT_EQ(late.lines(), (QList<QByteArray>{"Skarnelo Sentrel", "$IIHDT,3*00"}));
}

TEST_F(RelayEngineTest, LongSentenceIsCutTo500Characters)
{
    settings.setOutput(0, 1);
    settings.setFilter(0, 0, true);
    ports.openable[0] = true;
    engine().tick();
    LineClient client;
    ASSERT_TRUE(client.connectTo(engine().outputs().serverPort(1)));
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 1; }));
    std::string s = "$GPTXT,";
    // With its line end the sentence has 602 bytes: the first tick reads 500 and the second the
    // remaining 102. The 500 character limit thus applies to the assembled sentence and must hold
    // across reads.
    s.resize(600, 'x');
    // A read takes at most 500 bytes: the sentence spans two ticks.
    feedAndTick(0, s + "\r\n");
    engine().tick();
    ASSERT_TRUE(client.waitLines(2));
    EXPECT_EQ(client.lines()[1].toStdString(), s.substr(0, 500));
}

TEST_F(RelayEngineTest, UdpOutputsSendOneDatagramPerLine)
{
    DatagramListener listener;
    config.udpPorts = {listener.port(), listener.port(), listener.port(), listener.port()};
    settings.setOutput(0, 3);
    settings.setUdp(3, true);
    settings.setFilter(0, 0, true);
    ports.openable[0] = true;
    engine().tick();
    EXPECT_TRUE(engine().outputs().udpOpen(3));
    // An output set to UDP does not open its TCP server.
    EXPECT_FALSE(engine().outputs().listening(3));
    feedAndTick(0, kGll + "\r\n" + kEngineGga + "\r\n");
    ASSERT_TRUE(listener.waitDatagrams(2));
    // Each datagram keeps the line end, which the TCP client helper strips from its lines.
    EXPECT_EQ(listener.datagrams()[0].toStdString(), kGll + "\r\n");
    EXPECT_EQ(listener.datagrams()[1].toStdString(), kEngineGga + "\r\n");

    // Switching the output to TCP opens the server and leaves UDP open.
    settings.setUdp(3, false);
    // Arming again applies the changed setting without touching the serial ports.
    engine().armOutputs();
    EXPECT_TRUE(engine().outputs().listening(3));
    EXPECT_TRUE(engine().outputs().udpOpen(3));
}

TEST(RelayOutputDefaults, PortsBroadcastAndBanner)
{
    const OutputConfig c;
    EXPECT_EQ(c.tcpPorts, (std::array<quint16, 4>{2001, 2002, 2003, 2004}));
    // Output 3 is the exception: it uses 3003 for UDP but 2003 for TCP.
    EXPECT_EQ(c.udpPorts, (std::array<quint16, 4>{2001, 2002, 3003, 2004}));
    EXPECT_EQ(c.udpAddress, QHostAddress(QHostAddress::Broadcast));
    EXPECT_EQ(c.listenAddress, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(c.banner, QByteArray("Skarnelo Sentrel\r\n"));
}

TEST_F(RelayEngineTest, OutputThreeBroadcastsToPort3003ByDefault)
{
    QUdpSocket listener;
    // The port is fixed here, so another program may hold it; that skips the test instead of
    // failing it.
    if (!listener.bind(QHostAddress(QHostAddress::LocalHost), 3003)) GTEST_SKIP() << "port 3003 is in use";
    config.udpPorts = OutputConfig{}.udpPorts;
    settings.setOutput(0, 3);
    settings.setUdp(3, true);
    settings.setFilter(0, 0, true);
    ports.openable[0] = true;
    engine().tick();
    feedAndTick(0, kGll + "\r\n");
    ASSERT_TRUE(waitFor([&] { return listener.hasPendingDatagrams(); }));
    EXPECT_EQ(listener.receiveDatagram().data().toStdString(), kGll + "\r\n");
}

TEST_F(RelayEngineTest, ClosedServersAreReArmedAfter601Ticks)
{
    settings.setOutput(5, 4);
    settings.setOutput(6, 2);
    settings.setUdp(2, true);
    ports.openable[5] = true;
    engine().tick();
    ASSERT_TRUE(engine().outputs().listening(4));
    ASSERT_TRUE(engine().outputs().udpOpen(2));
    EXPECT_FALSE(engine().outputs().listening(1));  // unused outputs stay closed
    EXPECT_FALSE(engine().outputs().udpOpen(1));
    engine().outputs().closeServer(4);
    engine().outputs().closeUdp(2);
    // 599 ticks here and the one above make 600, and nothing is armed again yet. Tick 601 reopens
    // the closed outputs and sets the counter back to 0.
    for (int i = 1; i < 600; ++i) engine().tick();
    EXPECT_EQ(engine().tickCounter(), 600);
    EXPECT_FALSE(engine().outputs().listening(4));
    EXPECT_FALSE(engine().outputs().udpOpen(2));
    engine().tick();
    EXPECT_TRUE(engine().outputs().listening(4));
    EXPECT_TRUE(engine().outputs().udpOpen(2));
    EXPECT_EQ(engine().tickCounter(), 0);
}

TEST_F(RelayEngineTest, ConversionPortSendsPqvraSentencesOnly)
{
    settings.setOutput(7, 1);
    settings.setFilter(7, 0, true);
    settings.setConversionOn(true);
    settings.setConversionPort(7);
    ports.openable[7] = true;
    engine().tick();
    LineClient client;
    ASSERT_TRUE(client.connectTo(engine().outputs().serverPort(1)));
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 1; }));
    std::string record = "A";
    // Eight # fields fill the first sentence completely, with no empty fields at its end. Of the
    // 17 @ fields the second sentence takes 16, so d17 must not appear.
    for (int i = 1; i <= 8; ++i) record += "#" + std::to_string(i);
    for (int i = 1; i <= 17; ++i) record += "@d" + std::to_string(i);
    feedAndTick(7, kEngineGga + "\r\n" + record + "\r\n");
    ASSERT_TRUE(client.waitLines(3));
    pump(50);
    const auto lines = client.lines();
    // Three lines are the banner and the two converted sentences. The GGA sent ahead of the record
    // is missing although the filter passes everything, because conversion takes over the whole
    // port.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "$PQVRA,3,A,1,2,3,4,5,6,7,8");
    EXPECT_EQ(lines[2], "$PQVRA,1,D,d1,d2,d3,d4,d5,d6,d7,d8,d9,d10,d11,d12,d13,d14,d15,d16");

    // Conversion switched off: the same port relays ordinary sentences.
    settings.setConversionOn(false);
    feedAndTick(7, kEngineGga + "\r\n");
    ASSERT_TRUE(client.waitLines(4));
    EXPECT_EQ(client.lines()[3].toStdString(), kEngineGga);
}

TEST_F(RelayEngineTest, MonitoredPortShowsSentencesAndCommErrors)
{
    settings.setOutput(2, 1);
    settings.setFilter(2, 4, true);
    ports.openable[2] = true;
    engine().setMonitoredPort(2);
    QSignalSpy spy(&engine(), &RelayEngine::monitorShow);
    engine().tick();
    // Both sentences reach the monitor. The filter decides the colour: GGA is on and GLL is not.
    feedAndTick(2, kEngineGga + "\r\n" + kGll + "\r\n");
    // The error is pending when the next sentence is read.
    ports.lines[2]->errors = kCommFrame;
    feedAndTick(2, "$GPGGA,1,2\r\n");
    // Two sentences and one error: the GGA fed together with the error adds no entry of its own.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].toByteArray().toStdString(), kEngineGga);
    EXPECT_EQ(spy[0][1].value<MonitorColour>(), MonitorColour::Passed);
    EXPECT_EQ(spy[1][1].value<MonitorColour>(), MonitorColour::NotPassed);
    // The error text follows the first seven characters of the last text.
    EXPECT_EQ(spy[2][0].toByteArray(), QByteArray("$ECGLL, Frame Error!"));
    EXPECT_EQ(spy[2][1].value<MonitorColour>(), MonitorColour::Error);

    // Other ports do not reach the monitor.
    settings.setOutput(3, 1);
    ports.openable[3] = true;
    // Port 3 was added after the first tick, so a new round of opening is needed before it is
    // read.
    engine().reinitialise();
    engine().tick();
    feedAndTick(3, kEngineGga + "\r\n");
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(RelayEngineTest, StuckClientIsDroppedWhenItsQueueOverflows)
{
    // A small queue limit, so that the overflow comes after little data.
    config.maxClientQueue = 16 * 1024;
    settings.setOutput(0, 1);
    settings.setFilter(0, 0, true);
    ports.openable[0] = true;
    engine().tick();

    // A client with a tiny receive window that never reads.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 1024;
    // Set before connecting, so that the small window applies from the start of the connection.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(engine().outputs().serverPort(1));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    LineClient reader;
    ASSERT_TRUE(reader.connectTo(engine().outputs().serverPort(1)));
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 2; }));

    std::string sentence = "$GPTXT,";
    // 498 characters and the line end make 500 bytes, exactly what one tick reads.
    sentence.resize(498, 'y');
    const bool dropped = waitFor(
        [&] {
            // Twenty sentences and twenty ticks keep feeding and reading in step at 10000 bytes a
            // pass. Once the system's own buffers are full, two passes exceed the 16384 byte
            // limit.
            for (int i = 0; i < 20; ++i) ports.lines[0]->rx += sentence + "\r\n";
            for (int i = 0; i < 20; ++i) engine().tick();
            return engine().outputs().droppedClients() == 1;
        },
        20000);
    ::close(fd);
    ASSERT_TRUE(dropped);
    // Of the two clients, the reading one must survive the removal of the other.
    EXPECT_EQ(engine().outputs().clientCount(1), 1);
    // The reading client is still served.
    const auto before = reader.lines().size();
    feedAndTick(0, kEngineGga + "\r\n");
    // The reader may still be working through long sentences, so the check waits for the GGA to be
    // the last line, not merely for one more line.
    ASSERT_TRUE(waitFor(
        [&] { return reader.lines().size() > before && reader.lines().last().toStdString() == kEngineGga; }, 10000));
}

TEST_F(RelayEngineTest, StuckClientIsDroppedWhenItsDataGoesStaleLongBeforeItsQueueFills)
{
    // With the size limit out of reach, a drop must come from the age of the waiting data.
    config.maxClientQueue = 64 * 1024 * 1024;  // never reached here
    config.maxClientLagMs = 1000;
    settings.setOutput(0, 1);
    settings.setFilter(0, 0, true);
    ports.openable[0] = true;
    engine().tick();

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(engine().outputs().serverPort(1));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    LineClient reader;
    ASSERT_TRUE(reader.connectTo(engine().outputs().serverPort(1)));
    ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 2; }));

    // A modest stream: what one poll reads, 6 sentences a tick.
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    const bool dropped = waitFor(
        [&] {
            // Six sentences of 67 bytes are 402, below the 500 that a tick reads, so no input
            // piles up on the port. The counter sent runs on across polls for the check at the
            // end.
            for (int i = 0; i < 6; ++i, ++sent) ports.lines[0]->rx += kEngineGga + "\r\n";
            engine().tick();
            return engine().outputs().droppedClients() == 1;
        },
        10000);
    // Taken before the checks, so that it covers the feeding alone.
    const qint64 took = clock.elapsed();
    ::close(fd);
    ASSERT_TRUE(dropped);
    // The limit is 1 second; the margin up to 6 covers the time until the system's buffers fill
    // and data starts to wait in the queue.
    EXPECT_LT(took, 6000);  // the limit plus the kernel's small queue, not minutes
    EXPECT_EQ(engine().outputs().clientCount(1), 1);
    // The reading client got every sentence (after the banner).
    for (int i = 0; i < 5; ++i) engine().tick();
    ASSERT_TRUE(waitFor([&] { return reader.lines().size() >= sent + 1; }, 10000)) << reader.lines().size();
    const auto got = reader.lines();
    // Exactly one line for each sentence and the banner, so dropping the stuck client neither lost
    // nor repeated anything for the other.
    EXPECT_EQ(got.size(), sent + 1);
    for (qsizetype i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].toStdString(), kEngineGga);
}

TEST_F(RelayEngineTest, ClientInputIsDiscardedAndDisconnectsAreCounted)
{
    settings.setOutput(0, 1);
    ports.openable[0] = true;
    engine().tick();
    {
        LineClient client;
        ASSERT_TRUE(client.connectTo(engine().outputs().serverPort(1)));
        ASSERT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 1; }));
        // Far more than a client would normally send. It must neither disturb the banner nor end
        // the connection.
        client.socket().write(QByteArray(100000, 'z'));
        ASSERT_TRUE(client.waitLines(1));
        pump(50);
        EXPECT_EQ(engine().outputs().clientCount(1), 1);
    }
    // The client is destroyed with its block, which closes the connection. The engine learns of it
    // through the event loop, hence the wait.
    EXPECT_TRUE(waitFor([&] { return engine().outputs().clientCount(1) == 0; }));
}
