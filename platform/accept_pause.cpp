#include "platform/accept_pause.h"

#include <QThread>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {

// The global pool may start as many threads as the processors the process
// may use (its default, which nothing here changes).  Asked of the thread
// count itself, not of the pool: the pool is not made by asking, and a
// process at its limit asks nothing that needs a descriptor.
int acceptReserveDescriptors() { return kAcceptReserveDescriptors + QThread::idealThreadCount(); }

int freeDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const long long cap = limit.rlim_cur == RLIM_INFINITY ? LLONG_MAX : (long long)limit.rlim_cur;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    const int own = ::dirfd(dir);
    long long open = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const long long fd = std::strtoll(entry->d_name, nullptr, 10);
        // Only numbers below the limit take its room.
        if (fd != own && fd < cap) ++open;
    }
    ::closedir(dir);
    const long long left = cap - open;
    return left > INT_MAX ? INT_MAX : int(left);
}

bool DescriptorsLeft(int count)
{
    const int left = freeDescriptors();
    if (left >= 0) return left >= count;
    // No /proc: try them (this takes them all for a moment).
    std::vector<int> probes;
    probes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        probes.push_back(fd);
    }
    const bool enough = int(probes.size()) == count;
    for (const int fd : probes) ::close(fd);
    return enough;
}

GuardedTcpServer::GuardedTcpServer(QObject* parent) : QTcpServer(parent) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    // The new connection's descriptor is taken already: the reserve must
    // still be free beside it.
    if (!DescriptorsLeft(acceptReserveDescriptors() + extraReserve_)) {
        ::close(int(descriptor));
        if (!refusing_) {
            refusing_ = true;
            emit refusing(QStringLiteral("too few file descriptors left"));
        }
        return;
    }
    refusing_ = false;
    QTcpServer::incomingConnection(descriptor);
}

namespace {

class AcceptGuard final : public QObject {
public:
    AcceptGuard(QTcpServer& server, int pauseMs, std::function<void(const QString&)> onPause)
        : QObject(&server), server_(server), onPause_(std::move(onPause))
    {
        connect(&server, &QTcpServer::acceptError, this,
                [this](QAbstractSocket::SocketError) { pause(server_.errorString()); });
        timer_.setInterval(pauseMs);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    }

private:
    void pause(const QString& why)
    {
        server_.pauseAccepting();
        if (paused_) return;
        paused_ = true;
        timer_.start();
        if (onPause_) onPause_(why);
    }

    void look()
    {
        if (!DescriptorsLeft(acceptReserveDescriptors())) return;
        paused_ = false;
        timer_.stop();
        server_.resumeAccepting();
    }

    QTcpServer& server_;
    std::function<void(const QString&)> onPause_;
    QTimer timer_;
    bool paused_ = false;
};

}  // namespace

void resumeAcceptingAfterErrors(QTcpServer& server, int pauseMs, std::function<void(const QString& error)> onPause)
{
    new AcceptGuard(server, pauseMs, std::move(onPause));
}

}  // namespace platform
