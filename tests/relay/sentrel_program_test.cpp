// The Sentrel program as started from the build: one copy per program
// folder, UDP outputs to a configured address, settings kept at the end, and
// real descriptor limits met by more clients than they allow.
#include "relay/relay_settings.h"
#include "support/relay_test_support.h"
#include "tests/common/loopback_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace relaytest;

namespace {

QString program() { return QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/Sentrel"; }

void startRelay(QProcess& p, const QStringList& args,
                QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel, int processors = 0)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (processors > 0) {
        // Every processor mask the program asks for holds that many
        // processors, whatever the machine has: its thread pool may start
        // as many threads.
        env.insert("LD_PRELOAD", QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/many_processors.so");
        env.insert("VOLDRA_PROCESSORS", QString::number(processors));
        // The sanitizer build's programs load their run-time library after it then.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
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

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::System | QDir::NoDotAndDotDot).size());
}

// Plain clients knocking at one port, a few at a time (the relay's listen
// backlog is small: a crowd knocking all at once would mostly wait for the
// system to retry its connections).  Each is served (it got the banner),
// refused (closed by the relay) or still waiting.  What the served ones
// receive is read and thrown away, so none falls behind.
class Crowd {
public:
    ~Crowd()
    {
        for (const int fd : fds_) ::close(fd);
    }
    // `count` more clients, knocked as earlier ones are answered.
    void knock(quint16 port, int count)
    {
        port_ = port;
        toKnock_ += count;
        drain();
    }
    int knocked() const { return int(fds_.size()); }
    // Reads what came; a client whose connection ended counts as refused.
    void drain()
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        while (toKnock_ > 0 && knocked() - answered() < 4) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            fds_.push_back(fd);
            --toKnock_;
        }
        char buffer[4096];
        for (const int fd : fds_) {
            if (refused_.count(fd)) continue;
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    served_.insert(fd);
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) refused_.insert(fd);
                break;
            }
        }
    }
    int served() const { return int(served_.size()); }
    int answered() const
    {
        int n = refused();
        for (const int fd : served_) n += refused_.count(fd) ? 0 : 1;
        return n;
    }
    int refused() const { return int(refused_.size()); }
    // Served clients whose connection ended since.
    int servedThenDropped() const
    {
        int n = 0;
        for (const int fd : served_) n += refused_.count(fd) ? 1 : 0;
        return n;
    }
    // Half of the served clients leave.
    void halfLeave()
    {
        std::vector<int> stay;
        int served = 0;
        for (const int fd : fds_) {
            if (served_.count(fd) && !refused_.count(fd) && served++ % 2 == 0) {
                served_.erase(fd);
                ::close(fd);
            } else {
                stay.push_back(fd);
            }
        }
        fds_ = stay;
    }

private:
    quint16 port_ = 0;
    int toKnock_ = 0;
    std::vector<int> fds_;
    std::set<int> served_, refused_;
};

// One relay under its own descriptor limit, as on a machine of `processors`
// processors, fed numbered sentences on its pseudo terminal.
struct LimitedRelay {
    LimitedRelay(int limit, int processors) : limit(limit), processors(processors) {}
    int limit;
    int processors;
    PtyPair pty;
    QTemporaryDir root;
    quint16 port = 0;
    QProcess process;
    QByteArray log;
    LineClient first;
    Crowd crowd;

    bool start()
    {
        if (!pty.ok() || !writePortMap(root, pty)) return false;
        relay::RelaySettings settings;
        settings.setOutput(3, 1);
        settings.setFilter(3, 0, true);  // All
        if (!settings.store(root.filePath("nmea24.res"))) return false;
        port = voldra_test::loopbackPort();
        if (port == 0) return false;
        process.setChildProcessModifier([l = rlim_t(limit)] {
            const rlimit low{l, l};
            ::setrlimit(RLIMIT_NOFILE, &low);
        });
        startRelay(process,
                   {"--root", root.path(), "--listen-address", "127.0.0.1", "--tcp-ports",
                    QString("%1,0,0,0").arg(port), "--udp-address", "127.0.0.1"},
                   QProcess::MergedChannels, processors);
        return process.waitForStarted(5000);
    }
    void feed(int number) { pty.write("$PQSEQ," + std::to_string(number) + "\r\n"); }
    // The numbers the first client received, in order.
    std::vector<int> numbers()
    {
        std::vector<int> n;
        for (const QByteArray& line : first.lines())
            if (line.startsWith("$PQSEQ,")) n.push_back(line.mid(7).toInt());
        return n;
    }
};

}  // namespace

// Sentrel under real descriptor limits (256 and 128 open files) with 320
// clients knocking on its TCP output at once.  It takes what it can, refuses
// the rest without spinning, and never hands a client the descriptors the
// rest of the program still needs: the thread pool's idle threads end after
// 30 s and the window's next repaint starts them again, each with an event
// loop wake-up descriptor (without one the event loop aborts the program).
// So the clients stay longer than that, and at its limit a relay leaves a
// descriptor free for every thread its pool may start: one per processor.
// The relays run as on machines of 48 and of 2 processors, whatever this
// one has, so the pool's share is seen where it is large.  Its first client
// gets every sentence throughout, and once clients leave new ones are taken
// again.
TEST(SentrelProgram, AtItsDescriptorLimitItRelaysOnRefusesTheRestAndTakesClientsAgain)
{
    ensureApp();
    ASSERT_TRUE(QFile::exists(program())) << "build the Sentrel program first";
    // The test itself holds 680 clients.
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < 2048) {
        own.rlim_cur = std::min<rlim_t>(2048, own.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &own);
    }
    ASSERT_GE(own.rlim_cur, rlim_t(1024));
    std::array<std::unique_ptr<LimitedRelay>, 2> relays{std::make_unique<LimitedRelay>(256, 48),
                                                        std::make_unique<LimitedRelay>(128, 2)};
    for (auto& r : relays) ASSERT_TRUE(r->start()) << r->limit;
    int number = 0;
    QElapsedTimer fed;
    fed.start();
    // Numbered sentences every 100 ms to both; the crowds are read as they come.
    const auto tick = [&] {
        for (auto& r : relays) {
            r->log += r->process.readAll();
            r->crowd.drain();
        }
        if (fed.elapsed() >= 100) {
            fed.restart();
            ++number;
            for (auto& r : relays) r->feed(number);
        }
    };
    const auto waitTicking = [&](const std::function<bool()>& done, int timeoutMs) {
        return waitFor(
            [&] {
                tick();
                return done();
            },
            timeoutMs);
    };
    for (auto& r : relays) {
        ASSERT_TRUE(waitFor([&] { return r->first.connectTo(r->port, 200); }, 15000)) << r->limit;
        ASSERT_TRUE(waitTicking([&] { return !r->numbers().empty(); }, 15000)) << r->limit;
    }

    for (auto& r : relays) r->crowd.knock(r->port, 320);
    // Every knock is answered: taken or refused at once, none left waiting.
    for (auto& r : relays)
        EXPECT_TRUE(waitTicking([&] { return r->crowd.answered() >= 320; }, 20000))
            << "limit " << r->limit << ": " << r->crowd.served() << " served, " << r->crowd.refused()
            << " refused of 320\n"
            << r->log.toStdString();
    for (auto& r : relays) {
        EXPECT_GT(r->crowd.served(), r->limit / 4) << r->limit;
        EXPECT_GT(r->crowd.refused(), 0) << r->limit;
        EXPECT_TRUE(r->log.contains("too few file descriptors left")) << r->log.toStdString();
        EXPECT_LT(openDescriptors(r->process.processId()), r->limit - 8) << r->limit;
        EXPECT_GE(r->limit - openDescriptors(r->process.processId()), r->processors)
            << "descriptors left free at the limit of " << r->limit << ", fewer than the threads the pool of "
            << r->processors << " processors may start";
    }
    // No busy loop while refused clients go on knocking.
    std::array<qint64, 2> cpuBefore{cpuMs(relays[0]->process.processId()), cpuMs(relays[1]->process.processId())};
    relays[0]->crowd.knock(relays[0]->port, 20);
    relays[1]->crowd.knock(relays[1]->port, 20);
    waitTicking([] { return false; }, 2000);
    for (size_t i = 0; i < relays.size(); ++i)
        EXPECT_LT(cpuMs(relays[i]->process.processId()) - cpuBefore[i], 600)
            << "ms of processor time in 2 s at the descriptor limit of " << relays[i]->limit;

    // Past the thread pool's idle time the relays still live and relay.
    waitTicking([] { return false; }, 31000);
    for (auto& r : relays) {
        ASSERT_EQ(r->process.state(), QProcess::Running) << r->limit << "\n" << r->log.toStdString();
        EXPECT_EQ(r->crowd.servedThenDropped(), 0) << r->limit;
        // The first client got every number since its first, in order.
        const int last = number;
        ASSERT_TRUE(waitTicking([&] { return !r->numbers().empty() && r->numbers().back() >= last; }, 5000))
            << r->limit;
        const std::vector<int> got = r->numbers();
        for (size_t i = 1; i < got.size(); ++i) ASSERT_EQ(got[i], got[i - 1] + 1) << r->limit << " at " << i;
    }

    // Clients gone: a new one is taken and gets the relayed sentences.
    for (auto& r : relays) {
        r->crowd.halfLeave();
        LineClient late;
        ASSERT_TRUE(late.connectTo(r->port, 5000)) << r->limit;
        ASSERT_TRUE(waitTicking([&] { return late.lines().size() >= 2; }, 10000)) << r->limit;
        EXPECT_EQ(late.lines().front(), "Skarnelo Sentrel");
        EXPECT_TRUE(late.lines().at(1).startsWith("$PQSEQ,")) << late.lines().at(1).toStdString();
    }
    for (auto& r : relays) {
        r->process.terminate();
        EXPECT_TRUE(r->process.waitForFinished(10000));
        EXPECT_EQ(r->process.exitStatus(), QProcess::NormalExit) << r->limit;
        EXPECT_EQ(r->process.exitCode(), 0) << r->limit;
    }
}
