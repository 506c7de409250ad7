// The AIS transponder on a network input: sentences go out through the
// input's TCP connection while it stands.
#include "sensors/ais_messages.h"
#include "sensors/net_inputs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstring>
#include <memory>

using namespace sensors;

TEST(TransponderLink, NetworkInputCarriesTheSentences)
{
    // Qt sockets need an application object, and a process may have only one. It keeps references
    // to argc and argv, hence the statics.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "transponder_link_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    QTcpServer server;
    // Port 0 lets the system pick a free port, which the setup record then takes from the server.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    core::SetupRec rec = core::ClearedSetupRec();
    // One input has three numberings: 12 here and in send, 0 in the address arrays, 1 in isClosed.
    rec.port_active[12] = 1;  // network input 1
    std::strcpy(rec.tcp_adr[0], "127.0.0.1");
    rec.tcp_port[0] = server.serverPort();
    std::array<std::string, 6> text;
    NetInputs net(rec, text);
    TransponderLink link(nullptr, [&net](int k, const std::string& s) { return net.SendToInput(k, s); });
    EXPECT_FALSE(link.send(12, acknowledgeSentence(3)));  // not connected yet

    net.ConnectSensorSockets();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // The server can see the connection before the client side has processed it, so both ends are
    // awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !net.isClosed(1); }, 5000));
    EXPECT_TRUE(link.send(12, acknowledgeSentence(3)));
    EXPECT_FALSE(link.send(13, acknowledgeSentence(3)));  // input 2 not open
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() > 0; }, 5000));
    // Exactly one sentence arrives, so the refused sends left nothing queued.
    EXPECT_EQ(peer->readAll().toStdString(), acknowledgeSentence(3));
}
