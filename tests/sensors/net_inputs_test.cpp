// Network sensor inputs against local TCP and UDP peers (127.0.0.1 only),
// the radar senders' source rule, and the conning server with the output
// pass sending to its clients and to the broadcast.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/setup_rec.h"
#include "platform/ini_file.h"
#include "sensors/com_ports.h"
#include "sensors/conning_link.h"
#include "sensors/net_inputs.h"
#include "sensors/output_sentences.h"
#include "tests/common/loopback_port.h"

namespace sensors {
namespace {

// Qt's event loop needs one application object. It is made once and never deleted, and argc and
// argv are static because QCoreApplication keeps using them after the constructor.
void ensureApp()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "net_inputs_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

const QHostAddress kLocal(QHostAddress::LocalHost);
// An upper limit in milliseconds; the waits return as soon as their condition holds.
constexpr int kWait = 5000;

quint16 freeUdpPort() { return voldra_test::loopbackPort(); }

class NetInputsTest : public ::testing::Test {
protected:
    NetInputsTest() : rec(core::ClearedSetupRec()) { ensureApp(); }

    // Inputs count from one: input 3 has its switch at port_active[14] and its address and port at
    // index 2. Clearing the field and copying one byte less than its size keeps the address
    // terminated.
    void input(int k, const char* address, int port)
    {
        rec.port_active[std::size_t(11 + k)] = 1;
        std::memset(rec.tcp_adr[k - 1], 0, sizeof rec.tcp_adr[0]);
        std::strncpy(rec.tcp_adr[k - 1], address, sizeof rec.tcp_adr[0] - 1);
        rec.tcp_port[k - 1] = port;
    }

    core::SetupRec rec;
    // Input k collects in text[k - 1]; the entries after the four inputs are for radar senders.
    std::array<std::string, 6> text;
};

TEST(NetInputText, KeepsTextFromTheFirstSentenceStart)
{
    struct Case {
        const char* in;
        const char* kept;
    } cases[] = {
        {"$GPGGA,1", ""},                        // 8 bytes: too short
        {"xx$GPGGA,123\r\n", "$GPGGA,123\r\n"},  // taken from its '$'
        {"no sentence here\r\n", ""},            // no '$' or '!'
        {"..!AIVDM,1,1,,A,x\r\n", "!AIVDM,1,1,,A,x\r\n"},
    };
    for (const auto& c : cases) {
        std::string s;
        // Appends to the string it is given and leaves it alone when the piece is refused.
        NetInputs::TakeText(c.in, qint64(std::strlen(c.in)), s, kNetInputCap);
        EXPECT_EQ(s, c.kept) << c.in;
    }
    std::string full(kNetInputCap + 1, 'x');
    NetInputs::TakeText("$GPHDT,1.0,T\r\n", 14, full, kNetInputCap);
    EXPECT_EQ(full.size(), kNetInputCap + 1);  // above the cap: nothing more
    // The cap is tested before the append, so a string exactly at the cap still takes a whole
    // piece of 14 bytes and ends above it.
    std::string atCap(kNetInputCap, 'x');
    NetInputs::TakeText("$GPHDT,1.0,T\r\n", 14, atCap, kNetInputCap);
    EXPECT_EQ(atCap.size(), kNetInputCap + 14);
}

TEST_F(NetInputsTest, TcpLineModeKeepAliveAndReconnect)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(kLocal, 0));
    input(1, "127.0.0.1", server.serverPort());
    // Both inputs point at the same server, so a connection wrongly made for input 3 would show up
    // there as a second pending one.
    input(3, "127.0.0.1", server.serverPort());
    rec.port_active[14] = 0;  // input 3 switched off: never opened
    NetInputs net(rec, text);
    std::vector<int> errors;
    net.onSocketError = [&](int k, int, const QString&) { errors.push_back(k); };

    // Only starts the connection; the waits below run the event loop that completes it.
    net.ConnectSensorSockets();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWait));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !net.isClosed(1); }, kWait));
    EXPECT_TRUE(net.isClosed(3));
    EXPECT_FALSE(net.isUdp(1));

    // The "ab" before the '$' is thrown away, and the unfinished "$GPHDT,12" is held back until
    // its line end arrives with the next write.
    peer->write("ab$GPGGA,120000,5900.000,N,01000.000,E,1,08\r\n$GPHDT,12");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text[0].empty(); }, kWait));
    EXPECT_EQ(text[0], "$GPGGA,120000,5900.000,N,01000.000,E,1,08\r\n");
    peer->write("3.4,T\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return text[0].find("HDT") != std::string::npos; }, kWait));
    EXPECT_EQ(text[0], "$GPGGA,120000,5900.000,N,01000.000,E,1,08\r\n$GPHDT,123.4,T\r\n");

    // Keep-alive once a second while connected.
    net.ConnectSensorSockets();
    // Calling the connect step on an open input does not connect again but sends these four bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() >= 4; }, kWait));
    EXPECT_EQ(peer->readAll(), QByteArray("<<>>"));

    // The server side drops the connection: the next step connects again.
    peer->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.isClosed(1); }, kWait));
    // One lost connection is reported once, under the number of its input.
    EXPECT_EQ(errors, std::vector<int>{1});
    net.ConnectSensorSockets();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWait));
    peer.reset(server.nextPendingConnection());
    ASSERT_TRUE(peer);
    EXPECT_FALSE(server.hasPendingConnections());  // input 3 stayed closed
}

TEST_F(NetInputsTest, OwnStringStopsGrowingAndOverlongLineCloses)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(kLocal, 0));
    input(2, "127.0.0.1", server.serverPort());
    NetInputs net(rec, text);
    net.ConnectSensorSockets();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWait));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // Each line is 19 bytes, so 600 of them go well past the cap.
    const QByteArray line = "$GPHDT,123.4,T*00\r\n";
    QByteArray many;
    for (int i = 0; i < 600; ++i) many += line;  // 11,400 bytes
    peer->write(many);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text[1].size() > kNetInputCap; }, kWait));
    // Gives the rest of the data time to arrive, so that growth beyond the cap would be seen. The
    // limit allows one line more, as the cap is checked before a line is added.
    QTest::qWait(100);
    EXPECT_LE(text[1].size(), kNetInputCap + std::size_t(line.size()));

    // A line beyond the line limit closes the input.
    peer->write(QByteArray(70000, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.isClosed(2); }, kWait));
}

TEST_F(NetInputsTest, UdpListenerAndRadarSenders)
{
    // Both senders have the same address and differ in their source port, which makes the port
    // decide where a datagram goes.
    QUdpSocket radar;
    ASSERT_TRUE(radar.bind(kLocal, 0));
    QUdpSocket other;
    ASSERT_TRUE(other.bind(kLocal, 0));
    const quint16 port = freeUdpPort();
    // This address makes the input a UDP listener and not a TCP client, as isUdp() confirms below.
    input(4, "0.0.0.0", port);

    NetInputOptions options;
    options.listenAddress = kLocal;
    options.radarSender2 = kLocal;  // the second radar sender is this host
    options.radarSourcePort = radar.localPort();
    NetInputs net(rec, text, nullptr, options);
    net.ConnectSensorSockets();
    ASSERT_TRUE(net.isUdp(4));
    ASSERT_FALSE(net.isClosed(4));

    radar.writeDatagram(QByteArray("$RATTM,01,1.0,90.0,T\r\n"), kLocal, port);
    other.writeDatagram(QByteArray("--$GPGGA,120000,5900.000,N\r\n"), kLocal, port);
    other.writeDatagram(QByteArray("$GPGGA,1"), kLocal, port);  // 8 bytes
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text[5].empty() && !text[3].empty(); }, kWait));
    // Leaves time for the short third datagram, which must add nothing to the text.
    QTest::qWait(50);
    EXPECT_EQ(text[5], "$RATTM,01,1.0,90.0,T\r\n");
    EXPECT_EQ(text[3], "$GPGGA,120000,5900.000,N\r\n");
    // The entry of the first radar sender stays empty, as no datagram matched it.
    EXPECT_TRUE(text[4].empty());
}

TEST_F(NetInputsTest, ConningServerAndBroadcastCarryThePass)
{
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(kLocal, 0));
    rec.conning_ip = 1;
    rec.port_alarm = 255;

    ComPortTable ports(rec);
    ports.StartComOut([] {});
    ConningLinkOptions options;
    options.listenAddress = kLocal;
    // Port 0 lets the system choose a free port, which the clients read back through serverPort().
    options.listenPort = 0;
    options.broadcastAddress = kLocal;
    options.broadcastPort = listener.localPort();
    // The link borrows the port table's output lock; the output pass below uses the link from
    // another thread.
    ConningLink link([&] { return ports.ComOutLock(); }, options);
    NetInputs net(rec, text, &link);
    net.ConnectSensorSockets();
    ASSERT_TRUE(link.isListening());
    ASSERT_TRUE(link.broadcastOpen());

    QTcpSocket c1, c2, c3;
    c1.connectToHost(kLocal, link.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c1.canReadLine(); }, kWait));
    EXPECT_EQ(c1.readLine(), QByteArray("Welcome to TcpSrv\r\n"));
    c2.connectToHost(kLocal, link.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c2.canReadLine(); }, kWait));
    EXPECT_EQ(c2.readLine(), QByteArray("Welcome to TcpSrv\r\n"));
    c3.connectToHost(kLocal, link.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c3.canReadLine(); }, kWait));
    // Two clients are the limit. The third still gets a line telling it so, but it is not counted.
    EXPECT_EQ(c3.readLine(), QByteArray("Sorry, too many clients\r\n"));
    EXPECT_EQ(link.clientCount(), 2);
    EXPECT_TRUE(link.ConningLinkOn());

    // A pass on another thread: texts reach both clients and the broadcast.
    OutputComposer composer(ports, &link);
    OutputInputs in;
    in.conningLinkOn = link.ConningLinkOn();
    // The date in the expected RMC sentence comes from this clock, while its time, 123456, comes
    // from the fix time below.
    in.nowUtc = 1797078900;
    in.fixUtcTime = {12, 34, 56};
    in.fixPosText = "5912.345,N,01030.500,E";
    in.fixQuality = 1;
    composer.Publish(in);
    std::thread worker([&] { composer.ComposeAndSendOutput(); });
    // The join blocks this thread's event loop, so the pass must be able to finish without it; the
    // sockets deliver once the waits below run the loop again.
    worker.join();
    const QByteArray rmc = "$GPRMC,123456,A,5912.345,N,01030.500,E,0.0,0.0,121226,,,A*";
    ASSERT_TRUE(QTest::qWaitFor([&] { return c1.canReadLine() && c2.canReadLine(); }, kWait));
    // The comparison ends at the '*', so the checksum digits are not checked here.
    EXPECT_TRUE(c1.readLine().startsWith(rmc));
    EXPECT_TRUE(c2.readLine().startsWith(rmc));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c1.canReadLine(); }, kWait));
    EXPECT_TRUE(c1.readLine().startsWith("$PQVRC,0,0,"));

    // No route: the empty steering sentences and "$PAESC" by broadcast.
    QList<QByteArray> got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (listener.hasPendingDatagrams()) {
                // Each datagram is read whole into a buffer of its own size. The list keeps
                // growing from one poll to the next until seven have come.
                QByteArray d(int(listener.pendingDatagramSize()), '\0');
                listener.readDatagram(d.data(), d.size());
                got.push_back(d);
            }
            return got.size() >= 7;
        },
        kWait));
    EXPECT_EQ(got[0], QByteArray("$PAESW,,,,,,1,,,V*1B\r\n"));
    EXPECT_EQ(got[6], QByteArray("$PAESC,,,,,,,,,N*26\r\n"));

    // The heading relay from the main thread.
    composer.RelayHeadingToClients(7.5f);
    // The heading is padded to 007.5. Reading everything also removes the "$PQVRC" line that c2
    // had not read yet.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return c2.bytesAvailable() > 0 && c2.readAll().contains("$HEHDT,007.5*"); }, kWait));

    // All clients gone: the link is off.
    c1.disconnectFromHost();
    c2.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.clientCount() == 0; }, kWait));
    // The switch in the settings is still 1, so the link's state follows its clients and not the
    // setting alone.
    EXPECT_FALSE(link.ConningLinkOn());
}

// The broadcast belongs to the conning link: off, nothing is opened (and an
// open socket is closed); the target is what the settings name, and a text
// that is no IPv4 address names none.
TEST_F(NetInputsTest, TheBroadcastOpensOnlyWithTheConningLinkAndGoesWhereTheSettingsSay)
{
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(kLocal, 0));
    rec.port_alarm = 255;
    ComPortTable ports(rec);
    ConningLinkOptions options;
    options.listenAddress = kLocal;
    options.listenPort = 0;
    ConningLink link([&] { return ports.ComOutLock(); }, options);
    NetInputs net(rec, text, &link);

    platform::IniFile ini;
    ini.writeString("NmeaPort", "conning_broadcast_ip", "127.0.0.1");
    ini.writeInt("NmeaPort", "conning_broadcast_port", listener.localPort());
    const ConningBroadcastSettings set = ConningBroadcastSettings::load(ini);
    // The target is given to the link before the connect step, which is where the broadcast socket
    // is opened.
    link.setBroadcastTarget(set.target(), set.port);

    rec.conning_ip = 0;
    net.ConnectSensorSockets();
    EXPECT_FALSE(link.broadcastOpen());
    EXPECT_FALSE(link.isListening());
    // Sent while the socket is closed; the check after the link is switched on shows that this
    // text was dropped and not stored.
    link.Broadcast("$PAESC,,,,,,,,,N*26\r\n");

    rec.conning_ip = 1;
    net.ConnectSensorSockets();
    ASSERT_TRUE(link.broadcastOpen());
    link.Broadcast("$PAESW,,,,,,1,,,V*1B\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingDatagrams(); }, kWait));
    QByteArray d(int(listener.pendingDatagramSize()), '\0');
    listener.readDatagram(d.data(), d.size());
    EXPECT_EQ(d, QByteArray("$PAESW,,,,,,1,,,V*1B\r\n"));  // not the one sent while off

    rec.conning_ip = 0;
    // Changing the setting alone does nothing; the next connect step closes the open socket.
    net.ConnectSensorSockets();
    EXPECT_FALSE(link.broadcastOpen());

    // Defaults where the keys are missing; no target for a bad address.
    const ConningBroadcastSettings defaults = ConningBroadcastSettings::load(platform::IniFile());
    EXPECT_EQ(defaults.target(), QHostAddress(QStringLiteral("255.255.255.255")));
    EXPECT_EQ(defaults.port, 15003);
    // Covers an empty text, too few and too many parts, a part above 255, a host name, which is
    // not looked up, and an IPv6 address.
    for (const char* bad : {"", "127.0.0", "127.0.0.256", "localhost", "1.2.3.4.5", "::1"}) {
        ConningBroadcastSettings s;
        s.address = QString::fromLatin1(bad);
        EXPECT_TRUE(s.target().isNull()) << bad;
    }
    link.setBroadcastTarget(QHostAddress(), 15003);
    rec.conning_ip = 1;
    net.ConnectSensorSockets();
    // Without a target the broadcast stays closed even though the conning link is switched on.
    EXPECT_FALSE(link.broadcastOpen());
    link.Close();
}

}  // namespace
}  // namespace sensors
