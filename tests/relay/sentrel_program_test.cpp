// The Sentrel program as started from the build: one copy per program
// folder, UDP outputs to a configured address, settings kept at the end.
#include "relay/relay_settings.h"
#include "support/relay_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace relaytest;

namespace {

QString program() { return QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/Sentrel"; }

void startRelay(QProcess& p, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program(), args);
}

}  // namespace

TEST(SentrelProgram, OneCopyPerFolderUdpOutputAndSettingsKept)
{
    ensureApp();
    ASSERT_TRUE(QFile::exists(program())) << "build the Sentrel program first";
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir root;
    {
        QFile ports(root.filePath("ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write("[Ports]\nCOM4=" + QByteArray::fromStdString(pty.device()) + "\n");
    }
    relay::RelaySettings settings;
    settings.setOutput(3, 2);
    settings.setUdp(2, true);
    settings.setFilter(3, 5, true);  // GLL
    settings.setText(3, "Sounder");
    ASSERT_TRUE(settings.store(root.filePath("nmea24.res")));

    DatagramListener listener;
    const QString udpPorts = QString("1,%1,1,1").arg(listener.port());
    QProcess first;
    startRelay(first,
               {"--root", root.path(), "--listen-address", "127.0.0.1", "--tcp-ports", "0,0,0,0", "--udp-address",
                "127.0.0.1", "--udp-ports", udpPorts});
    ASSERT_TRUE(first.waitForStarted(5000));

    // The sentence reaches the configured UDP destination (keep feeding
    // until the relay has opened its port).
    const std::string gll = "$ECGLL,5119.881,N,00125.169,E,164326,A,D*52";
    ASSERT_TRUE(waitFor(
        [&] {
            pty.write("$SDDBT,7.7,f,2.3,M,1.3,F*05\r\n" + gll + "\r\n");
            return listener.waitDatagrams(1, 200);
        },
        15000));
    for (const QByteArray& d : listener.datagrams()) EXPECT_EQ(d.toStdString(), gll + "\r\n");  // DBT is filtered out

    // A second copy in the same folder ends at once with 0.
    QProcess second;
    startRelay(second, {"--root", root.path(), "--tcp-ports", "0,0,0,0"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // Ended by the system, it stores the settings as read.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    QFile stored(root.filePath("nmea24.res"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), settings.toBytes());

    // Bad options are refused.
    QProcess bad;
    startRelay(bad, {"--root", root.path(), "--tcp-ports", "1,2"});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 2);
}
