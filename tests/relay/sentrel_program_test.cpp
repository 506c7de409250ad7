// The Sentrel program as started from the build: one copy per program
// folder, UDP outputs to a configured address, settings kept at the end, and
// a real descriptor limit met without a busy loop.
#include "relay/relay_settings.h"
#include "support/relay_test_support.h"
#include "tests/common/loopback_port.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace relaytest;

namespace {

QString program() { return QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/Sentrel"; }

void startRelay(QProcess& p, const QStringList& args,
                QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(mode);
    p.start(program(), args);
}

// The port map of the folder: COM4 is the pseudo terminal.
bool writePortMap(const QTemporaryDir& root, const PtyPair& pty)
{
    QFile ports(root.filePath("ports.ini"));
    if (!ports.open(QIODevice::WriteOnly)) return false;
    ports.write("[Ports]\nCOM4=" + QByteArray::fromStdString(pty.device()) + "\n");
    return true;
}

}  // namespace

TEST(SentrelProgram, OneCopyPerFolderUdpOutputAndSettingsKept)
{
    ensureApp();
    ASSERT_TRUE(QFile::exists(program())) << "build the Sentrel program first";
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir root;
    ASSERT_TRUE(writePortMap(root, pty));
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

namespace {

// The processor time (user + system) a process has used, in ms.
qint64 cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

}  // namespace

// Sentrel under a real descriptor limit (RLIMIT_NOFILE 64) with more clients
// than it may open: it takes what it can, stops accepting instead of trying
// the refused accept again and again (no busy processor), and takes the
// waiting clients once others have gone.
TEST(SentrelProgram, AtTheDescriptorLimitItPausesAcceptingAndGoesOnLater)
{
    ensureApp();
    ASSERT_TRUE(QFile::exists(program())) << "build the Sentrel program first";
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir root;
    ASSERT_TRUE(writePortMap(root, pty));
    relay::RelaySettings settings;
    settings.setOutput(3, 1);
    settings.setFilter(3, 5, true);  // GLL
    ASSERT_TRUE(settings.store(root.filePath("nmea24.res")));
    const quint16 port = voldra_test::loopbackPort();
    ASSERT_NE(port, 0);
    QProcess relay;
    relay.setChildProcessModifier([] {
        const rlimit low{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    startRelay(relay,
               {"--root", root.path(), "--listen-address", "127.0.0.1", "--tcp-ports", QString("%1,0,0,0").arg(port),
                "--udp-address", "127.0.0.1"},
               QProcess::MergedChannels);
    ASSERT_TRUE(relay.waitForStarted(5000));
    LineClient first;
    ASSERT_TRUE(waitFor([&] { return first.connectTo(port, 200); }, 15000));

    // Clients one after another until the relay stops taking them: far
    // more than the limit allows, were they all taken.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    QByteArray output;
    for (int i = 0; i < 100 && !output.contains("paused accepting"); ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
        waitFor([&] { return clients.back()->state() == QAbstractSocket::ConnectedState; }, 500);
        output += relay.readAll();
    }
    EXPECT_TRUE(output.contains("paused accepting")) << output.toStdString();
    EXPECT_LT(QDir(QStringLiteral("/proc/%1/fd").arg(relay.processId()))
                  .entryList(QDir::System | QDir::NoDotAndDotDot)
                  .size(),
              64);
    const qint64 before = cpuMs(relay.processId());
    pump(2000);
    const qint64 used = cpuMs(relay.processId()) - before;
    EXPECT_LT(used, 600) << "ms of processor time in 2 s at the descriptor limit";
    EXPECT_EQ(relay.state(), QProcess::Running);

    // Clients gone: a new one is taken and gets the relayed sentences.
    clients.resize(20);
    LineClient late;
    ASSERT_TRUE(late.connectTo(port, 5000));
    ASSERT_TRUE(waitFor(
        [&] {
            pty.write("$ECGLL,5119.881,N,00125.169,E,164326,A,D*52\r\n");
            return late.waitLines(1, 200) && late.lines().join('\n').contains("$ECGLL");
        },
        15000))
        << late.lines().join('\n').toStdString();
    relay.terminate();
    EXPECT_TRUE(relay.waitForFinished(10000));
}
