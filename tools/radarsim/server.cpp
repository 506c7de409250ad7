/*
 * Streams the spokes of a scene over TCP from one background thread, paced by a due time. start()
 * opens the listening socket and launches run(), which accepts a client and stays in serve() until
 * sending fails, the client is dropped or the server stops, so a second client waits its turn.
 * Other threads steer the sender through atomic flags and, for the antenna, a mutex. stop() joins
 * the thread before it closes the listening socket.
 */
#include "tools/radarsim/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace radarsim {

namespace {

// send may take only part of the data, so the loop goes on from there. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE, which by default ends the process.
bool sendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() { stop(); }

bool Server::start(std::string* error)
{
    // The message is built before the close, which could change errno.
    auto failed = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return failed("socket");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1) {
        // inet_pton does not set errno for a malformed address, so the message needs a value here.
        errno = EINVAL;
        return failed("address");
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return failed("bind");
    if (::listen(listenFd_, 4) != 0) return failed("listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Read back from the socket, since port 0 in the options lets the system choose.
    port_ = ntohs(addr.sin_port);
    stop_.store(false);
    thread_ = std::thread([this] { run(); });
    (void)pthread_setname_np(thread_.native_handle(), "radarsim");
    return true;
}

void Server::stop()
{
    stop_.store(true);
    // A second call, such as the destructor's after an explicit stop(), finds nothing to join or
    // close.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void Server::run()
{
    while (!stop_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        clients_.fetch_add(1);
        // Cleared for each client, so a drop request left from the last one does not end this one.
        dropClient_.store(false);
        serve(fd);
        ::close(fd);
    }
}

void Server::serve(int fd)
{
    // Seeded anew for each client, so every connection gets the same random sequence.
    std::mt19937 random(options_.seed);
    const int perTurn = options_.spokesPerTurn > 0 ? options_.spokesPerTurn : 2048;
    // At 24 rpm and 2048 spokes a turn this is 60 / 24 / 2048 s, about 1.22 ms.
    const auto period = std::chrono::duration<double>(60.0 / (options_.rpm > 0 ? options_.rpm : 24) / perTurn);
    radar::RadarPacket packet;
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, radar::kPacketSize> wire{};
    if (options_.greeting) {
        static const char kGreeting[] = "Virtual radar stream 1.0\r\n";
        if (!sendAll(fd, reinterpret_cast<const std::uint8_t*>(kGreeting), sizeof kGreeting - 1)) return;
    }
    auto due = std::chrono::steady_clock::now();
    std::uint64_t index = 0;
    int turnsSinceStall = 0;
    while (!stop_.load() && !dropClient_.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now < due) {
            // Sleeps at most 20 ms at a time so that stop, drop and silent requests are noticed
            // soon.
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(20)));
            continue;
        }
        if (silent_.load()) {
            quiet_.store(true);
            // Moves the due time along, so the packets missed while silent do not follow in a
            // burst. The stall below resets it for the same reason.
            due = now + std::chrono::milliseconds(20);
            continue;
        }
        const int batch = options_.merge ? 3 : 1;
        out.clear();
        for (int b = 0; b < batch; ++b, ++index) {
            const int k = static_cast<int>(index % static_cast<std::uint64_t>(perTurn));
            if (k == 0 && index > 0 && options_.stallEveryTurns > 0 && ++turnsSinceStall >= options_.stallEveryTurns) {
                turnsSinceStall = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(options_.stallMs));
                due = std::chrono::steady_clock::now();
            }
            if (options_.garbage && index % 5 == 0) {
                const int n = 1 + static_cast<int>(random() % 64);
                for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(random()));
            }
            // Copied under the lock, so setAntenna() need not wait while the spoke is computed. It
            // stays empty until a place is known.
            std::optional<Antenna> at;
            if (options_.scene.land) {
                std::lock_guard lock(antennaMutex_);
                at = antenna_;
            }
            // Spreads the spokes over the full circle: with 2048 a turn, k = 1 is azimuth 4.
            options_.scene.spoke(static_cast<int>(static_cast<long long>(k) * radar::kAzimuthSteps / perTurn), packet,
                                 at ? &*at : nullptr);
            radar::encodePacket(packet, wire);
            out.insert(out.end(), wire.begin(), wire.end());
            // Counted on from the due time and not from now, so a late send is caught up and the
            // mean rate holds. A merged batch moves it by three periods.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        }
        if (options_.split) {
            std::size_t pos = 0;
            while (pos < out.size()) {
                const std::size_t piece = std::min<std::size_t>(out.size() - pos, 1 + random() % 1200);
                if (!sendAll(fd, out.data() + pos, piece)) return;
                pos += piece;
            }
        } else if (!sendAll(fd, out.data(), out.size())) {
            return;
        }
        sent_.fetch_add(static_cast<std::uint64_t>(batch));
    }
}

}  // namespace radarsim
