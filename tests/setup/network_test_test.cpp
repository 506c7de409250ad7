// The network input test: UDP listening and TCP connections with their
// state texts, errors and the block rules of the collected text.
#include "setup/network_test.h"
#include "support/setup_test_support.h"
#include "tests/common/loopback_port.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace setup;
using namespace setuptest;

TEST(NetworkTest, BlockRules)
{
    // Whatever stands before the first start character is cut off.
    EXPECT_EQ(NetworkTest::Usable("xy$GPGGA,1,2,3\r\n"), "$GPGGA,1,2,3\r\n");
    EXPECT_EQ(NetworkTest::Usable("$GPGGA,1"), QByteArray());  // 8 bytes: dropped
    EXPECT_EQ(NetworkTest::Usable("no sentence start here"), QByteArray());
    // The size is given because the text contains a null byte, where a plain literal would end.
    // The result is eight bytes long and still kept, though an eight-byte block was dropped above:
    // the length is tested before the text is cut at the null.
    EXPECT_EQ(NetworkTest::Usable(QByteArray("!AIVDM,1\0rest", 13)), "!AIVDM,1");
    // The data pane says the state in words, never the socket's own names.
    EXPECT_EQ(NetworkTest::StateName(7).toStdString(), "Network: listening");
    EXPECT_EQ(NetworkTest::StateName(5).toStdString(), "Network: connected");
    // A state without a text gives an empty string. An error without one still shows its number,
    // as 11001 does below.
    EXPECT_EQ(NetworkTest::StateName(9).toStdString(), "");
    EXPECT_EQ(NetworkTest::ErrorText(10061).toStdString(), "Error 10061 - Connection refused");
    EXPECT_EQ(NetworkTest::ErrorText(11001).toStdString(), "Error 11001");
}

TEST(NetworkTest, UdpListenerCollectsDatagrams)
{
    ensureApp();
    // A free port.
    const quint16 port = voldra_test::loopbackPort();
    ASSERT_NE(port, 0);
    NetworkTest test;
    QStringList states;
    // Connected before the first `Toggle`, because the listening text is expected as soon as that
    // call returns, with no event loop run between.
    QObject::connect(&test, &NetworkTest::stateText, [&](const QString& s) { states << s; });
    EXPECT_FALSE(test.Toggle(false, true, "0.0.0.0", 0));  // port 0: nothing
    ASSERT_TRUE(test.Toggle(false, true, "0.0.0.0", port));
    EXPECT_EQ(test.state(), NetworkTest::Listening);
    EXPECT_TRUE(states.contains("Network: listening"));
    for (const QString& s : states) EXPECT_FALSE(s.startsWith("ws")) << s.toStdString();
    // Returns false here, unlike a second press on a TCP test, which closes the connection and
    // returns true.
    EXPECT_FALSE(test.Toggle(false, true, "0.0.0.0", port));  // pressing again leaves it listening
    EXPECT_EQ(test.state(), NetworkTest::Listening);

    QUdpSocket sender;
    sender.writeDatagram("$SDDBT,7.7,f,2.3,M,1.3,F*05\r\n", QHostAddress::LocalHost, port);
    sender.writeDatagram("$GPGGA,1", QHostAddress::LocalHost, port);  // too short
    ASSERT_TRUE(waitFor([&] { return !test.text().isEmpty(); }));
    // The wait above ends with the first usable datagram. These 50 ms give the short one time to
    // arrive as well, so that its absence from the text means it was dropped.
    pump(50);
    EXPECT_EQ(test.TakeText(), "$SDDBT,7.7,f,2.3,M,1.3,F*05\r\n");
    EXPECT_EQ(test.lamp(), NetworkTest::Lamp::Green);
    test.Close();
    EXPECT_EQ(test.state(), NetworkTest::Closed);
    EXPECT_EQ(test.lamp(), NetworkTest::Lamp::Grey);
}

TEST(NetworkTest, TcpConnectionAndRefusal)
{
    ensureApp();
    QTcpServer server;
    // Port 0 lets the system choose a free port, which is read back on the next line.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    NetworkTest test;
    ASSERT_TRUE(test.Toggle(true, false, "127.0.0.1", port));
    ASSERT_TRUE(waitFor([&] { return test.state() == NetworkTest::Connected; }));
    // Client and server learn of the connection through separate events, so being connected on one
    // side doesn't mean that the other has it ready to take.
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    // The server owns this socket as its child, so it is not deleted here.
    QTcpSocket* peer = server.nextPendingConnection();
    peer->write("garbage$HEHDT,274.07,T*19\r\n");
    ASSERT_TRUE(waitFor([&] { return !test.text().isEmpty(); }));
    EXPECT_EQ(test.text(), "$HEHDT,274.07,T*19\r\n");
    // A second press ends the test.
    EXPECT_TRUE(test.Toggle(true, false, "127.0.0.1", port));
    EXPECT_EQ(test.state(), NetworkTest::Closed);

    // With the listener gone, nothing accepts on this port and the next attempt is refused.
    server.close();
    QString error;
    QObject::connect(&test, &NetworkTest::errorText, [&](const QString& e) { error = e; });
    // `Toggle` only starts the attempt and returns true; the refusal comes later through the event
    // loop.
    ASSERT_TRUE(test.Toggle(true, false, "127.0.0.1", port));
    ASSERT_TRUE(waitFor([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error.toStdString(), "Error 10061 - Connection refused");
    // After a failure the state is Closed, as after `Close`, but the lamp is red and not grey: the
    // lamp can't be worked out from the state alone.
    EXPECT_EQ(test.lamp(), NetworkTest::Lamp::Red);
    EXPECT_EQ(test.state(), NetworkTest::Closed);
}
