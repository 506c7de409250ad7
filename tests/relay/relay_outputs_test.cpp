// The relay's outputs against a crowded host: a port already taken is told,
// and running out of file descriptors pauses accepting instead of spinning.
#include "relay/relay_outputs.h"
#include "relay/relay_settings.h"
#include "support/relay_test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

using namespace relay;
using namespace relaytest;

namespace {

OutputConfig localConfig()
{
    OutputConfig c;
    c.listenAddress = QHostAddress(QHostAddress::LocalHost);
    c.tcpPorts = {0, 0, 0, 0};
    c.udpAddress = QHostAddress(QHostAddress::LocalHost);
    c.acceptPauseMs = 300;
    return c;
}

// Uses up every free file descriptor below a lowered limit; the limit and
// the descriptors are given back when it goes.
class NoFreeDescriptors {
public:
    NoFreeDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (const dirent* e = readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
            closedir(d);
        }
        rlimit low = saved_;
        low.rlim_cur = rlim_t(highest + 1);
        ok_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int fd; ok_ && (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held_.push_back(fd);
    }
    ~NoFreeDescriptors()
    {
        for (const int fd : held_) ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
    std::vector<int> held_;
};

}  // namespace

TEST(RelayOutputs, AnOutputWhosePortIsTakenIsToldOnce)
{
    ensureApp();
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    OutputConfig config = localConfig();
    config.tcpPorts[1] = squatter.serverPort();
    RelayOutputs outputs(config);
    QSignalSpy failed(&outputs, &RelayOutputs::listenFailed);
    RelaySettings settings;
    settings.setOutput(0, 1);
    settings.setOutput(1, 2);
    outputs.arm(settings);
    EXPECT_TRUE(outputs.listening(1));
    EXPECT_FALSE(outputs.listening(2));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(failed.at(0).at(1).toString().contains(QString::number(squatter.serverPort())));
    EXPECT_FALSE(outputs.listenError(2).isEmpty());
    outputs.arm(settings);  // the minute's re-arming: not told again
    EXPECT_EQ(failed.count(), 1);
    squatter.close();
    outputs.arm(settings);
    EXPECT_TRUE(outputs.listening(2));
    EXPECT_TRUE(outputs.listenError(2).isEmpty());
}

TEST(RelayOutputs, OutOfFileDescriptorsPausesAccepting)
{
    ensureApp();
    RelayOutputs outputs(localConfig());
    RelaySettings settings;
    settings.setOutput(0, 1);
    outputs.arm(settings);
    ASSERT_TRUE(outputs.listening(1));
    QTcpSocket client;  // made before the descriptors run out
    client.connectToHost(QHostAddress::LocalHost, outputs.serverPort(1));
    ASSERT_TRUE(client.waitForConnected(5000));
    {
        NoFreeDescriptors full;
        ASSERT_TRUE(full.ok());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A pause of 300 ms after each failure: a handful, not thousands.
        EXPECT_GE(outputs.acceptFailures(), 1);
        EXPECT_LE(outputs.acceptFailures(), 6);
        EXPECT_EQ(outputs.clientCount(1), 0);
    }
    // With descriptors again the waiting client is taken.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outputs.clientCount(1) == 1; }, 3000));
}
