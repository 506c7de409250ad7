// skarn3's servers near the process's descriptor limit (a real, lowered
// RLIMIT_NOFILE): a connection that would take the descriptors the rest of
// the program still needs is accepted and closed at once, the connections
// already taken go on, and once descriptors are free again new ones are
// taken.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/accept_pause.h"
#include "sensors/conning_link.h"

namespace sensors {
namespace {

void ensureApp()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "server_descriptors_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// The numbers of the descriptors this process holds, in order.
std::vector<long> openDescriptors()
{
    std::vector<long> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return open;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && std::atol(e->d_name) != ::dirfd(dir))
            open.push_back(std::atol(e->d_name));
    ::closedir(dir);
    std::sort(open.begin(), open.end());
    return open;
}

// Lowers the process's soft descriptor limit so that `free` descriptors are
// left; the limit is restored at the end of the scope.
class FreeDescriptors {
public:
    explicit FreeDescriptors(int free)
    {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        const std::vector<long> open = openDescriptors();
        long limit = free;
        size_t below = 0;
        for (;;) {
            while (below < open.size() && open[below] < limit) ++below;
            if (limit - long(below) >= free) break;
            ++limit;
        }
        const rlimit low{rlim_t(limit), saved_.rlim_max};
        ok_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~FreeDescriptors()
    {
        if (ok_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

constexpr int kWait = 5000;

TEST(ServerDescriptors, AConningDisplayThatWouldTakeTheProgramsReserveIsRefusedAtOnce)
{
    ensureApp();
    ConningLinkOptions options;
    options.listenAddress = QHostAddress(QHostAddress::LocalHost);
    options.listenPort = 0;
    options.maxClients = 4;
    ConningLink link({}, options);
    ASSERT_TRUE(link.StartListening());

    QTcpSocket first, second, third;
    {
        // Room for one display (its socket here and the server's) beside
        // the reserve.
        FreeDescriptors room(platform::acceptReserveDescriptors() + 2);
        ASSERT_TRUE(room.ok());
        first.connectToHost(QHostAddress::LocalHost, link.serverPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.canReadLine(); }, kWait));
        EXPECT_EQ(first.readLine(), QByteArray("Welcome to TcpSrv\r\n"));
        // The next would leave less than the reserve: closed, unwelcomed.
        second.connectToHost(QHostAddress::LocalHost, link.serverPort());
        EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }, kWait));
        EXPECT_TRUE(second.readAll().isEmpty());
        EXPECT_EQ(link.clientCount(), 1);
        EXPECT_GE(platform::freeDescriptors(), platform::acceptReserveDescriptors());
        // The display taken is served on.
        EXPECT_EQ(first.state(), QAbstractSocket::ConnectedState);
    }
    // Descriptors free again: a display is taken.
    third.connectToHost(QHostAddress::LocalHost, link.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return third.canReadLine(); }, kWait));
    EXPECT_EQ(third.readLine(), QByteArray("Welcome to TcpSrv\r\n"));
    EXPECT_EQ(link.clientCount(), 2);
}

}  // namespace
}  // namespace sensors
