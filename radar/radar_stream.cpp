/*
 * Rebuilds spoke packets from a plain byte stream and runs the TCP client that reads it on a
 * worker thread. start() checks the port and launches run(), which resolves the address, connects,
 * then loops over poll, recv and the framer until a stop request or an error. A packet the framer
 * takes goes straight to the spoke callback on that same thread. The framer belongs to run()
 * alone; its counts are copied out under statsLock_ and connected_ is atomic, so other threads can
 * ask while the loop runs.
 */
#include "radar/radar_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace radar {

// --- framing ------------------------------------------------------------------

void StreamFramer::feed(std::span<const std::uint8_t> data, const PacketSink& sink)
{
    // process() leaves less than one packet behind, so at least 6181 of the 8240 buffer bytes are
    // free on each pass; n is never 0 and input of any size is used up.
    while (!data.empty()) {
        const std::size_t n = std::min(data.size(), buffer_.size() - length_);
        std::memcpy(buffer_.data() + length_, data.data(), n);
        length_ += n;
        data = data.subspan(n);
        process(sink);
    }
}

void StreamFramer::process(const PacketSink& sink)
{
    std::size_t pos = 0;
    while (length_ - pos >= kPacketSize) {
        const std::span<const std::uint8_t, kPacketSize> frame(buffer_.data() + pos, kPacketSize);
        // With 3 stray bytes before one packet, length_ is 2063: if offsets 0 to 2 fail the check
        // and offset 3 passes, skipped_ grows by 3 and pos ends at 2063 with nothing left over.
        if (!packetFieldsInRange(frame)) {
            ++pos;
            ++skipped_;
            continue;
        }
        decodePacket(frame, packet_);
        pos += kPacketSize;
        ++taken_;
        // The next frame overwrites packet_, so the sink has to copy whatever it wants to keep
        // before it returns.
        if (sink) sink(packet_);
    }
    if (pos > 0) {
        // The unfinished tail moves to the front so that the next feed() can append its missing
        // bytes. Source and target may overlap, which memcpy does not allow.
        std::memmove(buffer_.data(), buffer_.data() + pos, length_ - pos);
        length_ -= pos;
    }
}

// --- network source -------------------------------------------------------------

namespace {

// Closes the socket on every way out of run(). Copying is deleted because two owners would close
// the same descriptor twice.
class SocketFd {
public:
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string errnoText(int err) { return std::strerror(err); }

}  // namespace

NetworkSource::NetworkSource(Events events) : events_(std::move(events)) {}

// The thread uses events_ and the counters through this, so it has to end before they are
// destroyed.
NetworkSource::~NetworkSource() { stop(); }

bool NetworkSource::start(const std::string& address, const std::string& port)
{
    int portNumber = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
    // The whole string has to be the number: "80x" leaves end short of the last character and an
    // empty string sets ec, so both are refused.
    if (ec != std::errc() || end != port.data() + port.size() || portNumber < 1 || portNumber > 65535) return false;
    if (worker_.isRunning()) {
        // A run that ended by itself still counts as running until the worker is stopped, so a
        // finished one is stopped here before the new start; a live one is left alone.
        if (!worker_.hasFinished()) return false;
        worker_.stop();
    }
    {
        std::lock_guard lock(statsLock_);
        taken_ = 0;
        skippedBytes_ = 0;
    }
    platform::WorkerOptions options;
    options.name = "RadarThread";
    options.priority = platform::WorkerPriority::TimeCritical;
    // The address is captured by value because the caller's string may be gone by the time the
    // thread reads it.
    return worker_.start([this, address, portNumber](platform::WorkerThread& self) { run(self, address, portNumber); },
                         options);
}

void NetworkSource::stop(std::chrono::milliseconds wait)
{
    if (worker_.isRunning()) worker_.stop(wait);
    connected_.store(false, std::memory_order_release);
}

std::uint64_t NetworkSource::packetsTaken() const
{
    std::lock_guard lock(statsLock_);
    return taken_;
}

std::uint64_t NetworkSource::bytesSkipped() const
{
    std::lock_guard lock(statsLock_);
    return skippedBytes_;
}

void NetworkSource::run(platform::WorkerThread& self, const std::string& address, int port)
{
    // The flag is cleared before the callback, so a handler that asks connected() already gets
    // false. An end that was asked for is not reported.
    auto fail = [&](const std::string& reason) {
        connected_.store(false, std::memory_order_release);
        if (!self.stopRequested() && events_.stopped) events_.stopped(reason);
    };

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        fail("address not found: " + address);
        return;
    }
    const addrinfo target = *found;
    sockaddr_storage peer{};
    // The address is copied out because freeaddrinfo() releases the memory target.ai_addr points
    // to; after that only target.ai_family is used.
    std::memcpy(&peer, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof peer));
    const socklen_t peerLength = found->ai_addrlen;
    ::freeaddrinfo(found);

    SocketFd sock(::socket(target.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        fail("socket: " + errnoText(errno));
        return;
    }
    // The kernel's receive buffer is left to its own sizing: a small fixed
    // buffer caps the window and the stream falls behind on a busy machine.

    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&peer), peerLength) != 0 && errno != EINPROGRESS) {
        fail("connect: " + errnoText(errno));
        return;
    }
    // Wait for the connection, looking at the stop flag every 100 ms.
    auto waited = std::chrono::milliseconds(0);
    // A non-blocking connect shows its end by making the socket writable. 50 rounds of 100 ms
    // without that reach the 5000 ms of kConnectTimeout.
    for (;;) {
        if (self.stopRequested()) return;
        pollfd p{sock.get(), POLLOUT, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) {
            fail("poll: " + errnoText(errno));
            return;
        }
        if (r > 0) break;
        waited += std::chrono::milliseconds(100);
        if (waited >= kConnectTimeout) {
            fail("connect: timed out");
            return;
        }
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &soError, &len);
    // A refused connection wakes the poll as well, so only SO_ERROR tells success from failure.
    if (soError != 0) {
        fail("connect: " + errnoText(soError));
        return;
    }
    connected_.store(true, std::memory_order_release);
    if (events_.connected) events_.connected();

    // Made anew for each connection, so the torn end of an earlier stream is never joined to the
    // start of this one and the counts begin at 0.
    StreamFramer framer;
    std::array<std::uint8_t, kReadSize> area{};
    const auto sink = [this](const RadarPacket& packet) {
        // The spoke points into the framer's packet: its levels are valid only during the
        // callback.
        if (events_.spoke) events_.spoke(packet.spoke());
    };
    // After a read that emptied the socket the thread rests kReadSpacing
    // before it looks again, so that what comes meanwhile is taken in one
    // read: a radar sends a spoke a packet, hundreds a second, and a
    // wake-up for each would take the processor from the chart that many
    // times.  The picture is drawn a turn at a time, so a spoke taken a few
    // milliseconds later shows no differently; a full read is followed at
    // once by the next, so a faster stream never waits.
    bool drained = false;
    while (!self.stopRequested()) {
        if (drained) {
            self.waitForWake(kReadSpacing);
            drained = false;
            if (self.stopRequested()) break;
        }
        pollfd p{sock.get(), POLLIN, 0};
        // The 100 ms limit brings the loop back to the stop flag even when the radar sends
        // nothing.
        const int r = ::poll(&p, 1, 100);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("poll: " + errnoText(errno));
            return;
        }
        if (r == 0) continue;
        const ssize_t got = ::recv(sock.get(), area.data(), area.size(), 0);
        // Zero bytes mean that the peer closed its side; an unfinished packet in the framer is
        // discarded with it.
        if (got == 0) {
            fail("connection closed");
            return;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            fail("recv: " + errnoText(errno));
            return;
        }
        // A read that returns less than the full 32960 bytes is taken as having emptied the
        // socket.
        drained = static_cast<std::size_t>(got) < area.size();
        framer.feed(std::span<const std::uint8_t>(area.data(), static_cast<std::size_t>(got)), sink);
        // The framer's own counters have no lock, so the totals are copied here for packetsTaken()
        // and bytesSkipped() on other threads.
        std::lock_guard lock(statsLock_);
        taken_ = framer.packetsTaken();
        skippedBytes_ = framer.bytesSkipped();
    }
    // Reached only after a stop request, hence no stopped callback.
    connected_.store(false, std::memory_order_release);
}

}  // namespace radar
