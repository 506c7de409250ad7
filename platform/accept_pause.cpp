#include "platform/accept_pause.h"

#include <QTcpServer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace platform {

bool DescriptorsLeft(int count)
{
    std::vector<int> probes;
    probes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        probes.push_back(fd);
    }
    const bool left = int(probes.size()) == count;
    for (const int fd : probes) ::close(fd);
    return left;
}

namespace {

class AcceptGuard final : public QObject {
public:
    AcceptGuard(QTcpServer& server, int pauseMs, std::function<void(const QString&)> onPause)
        : QObject(&server), server_(server), onPause_(std::move(onPause))
    {
        connect(&server, &QTcpServer::acceptError, this,
                [this](QAbstractSocket::SocketError) { pause(server_.errorString()); });
        // A connection that used up the reserve pauses the server before
        // its accepting loop runs into the limit again.
        connect(&server, &QTcpServer::newConnection, this, [this] {
            if (!DescriptorsLeft(kAcceptReserveDescriptors)) pause(outOfDescriptors());
        });
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start(pauseMs);
    }

private:
    static QString outOfDescriptors() { return QStringLiteral("too few file descriptors left"); }

    void pause(const QString& why)
    {
        server_.pauseAccepting();
        if (paused_) return;
        paused_ = true;
        if (onPause_) onPause_(why);
    }

    void look()
    {
        if (paused_) {
            if (!DescriptorsLeft(kAcceptReserveDescriptors)) return;
            paused_ = false;
            server_.resumeAccepting();
        } else if (server_.isListening() && !DescriptorsLeft(kAcceptReserveDescriptors)) {
            pause(outOfDescriptors());
        }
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
