// The radar stream: spoke packets of 2060 bytes sent back to back over TCP
// with no header or delimiter.
//
// StreamFramer puts the packets back together from whatever the reads
// return: a packet split over reads, several packets in one read and bytes
// that are no packet (a greeting, a torn packet after a reconnect) all give
// the same spokes.  A frame is taken only when it is a spoke packet with its
// fields in range; otherwise the framer moves on by one byte and tries again,
// so packets of other types are passed over too.
//
// NetworkSource is the network mode of the radar thread: a TCP client on a
// worker thread of its own that polls its socket (its event loop), frames
// what arrives and hands each spoke of type 1 to the sink.
#pragma once

#include "platform/worker_thread.h"
#include "radar/radar_types.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

namespace radar {

class StreamFramer {
public:
    using PacketSink = std::function<void(const RadarPacket&)>;

    // Calls `sink` for every framed spoke packet, in stream order.
    void feed(std::span<const std::uint8_t> data, const PacketSink& sink);
    void reset() { length_ = 0; }

    std::uint64_t packetsTaken() const { return taken_; }
    std::uint64_t bytesSkipped() const { return skipped_; }

private:
    void process(const PacketSink& sink);

    std::array<std::uint8_t, 4 * kPacketSize> buffer_{};
    std::size_t length_ = 0;
    RadarPacket packet_;
    std::uint64_t taken_ = 0;
    std::uint64_t skipped_ = 0;
};

class NetworkSource {
public:
    struct Events {
        std::function<void(const RadarSpoke&)> spoke;  // on the source thread
        std::function<void()> connected;               // on the source thread
        // The connection failed or closed (not called after stop()).
        std::function<void(const std::string& reason)> stopped;
    };

    // Bytes taken from the socket per read (any size frames the same).
    static constexpr int kReadSize = 16 * static_cast<int>(kPacketSize);
    static constexpr std::chrono::milliseconds kReadSpacing{8};
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};

    explicit NetworkSource(Events events);
    ~NetworkSource();
    NetworkSource(const NetworkSource&) = delete;
    NetworkSource& operator=(const NetworkSource&) = delete;

    // Starts the thread that connects to address:port.  False when it runs
    // already or the port is not a number 1..65535.
    bool start(const std::string& address, const std::string& port);
    // Asks the thread to end; does not wait.
    void requestStop() { worker_.requestStop(); }
    // Ends the thread and joins it (at most `wait`, then logs and waits on).
    void stop(std::chrono::milliseconds wait = platform::WorkerThread::kDefaultStopWait);
    bool isRunning() const { return worker_.isRunning() && !worker_.hasFinished(); }
    bool connected() const { return connected_.load(std::memory_order_acquire); }

    // Framing counts of the current connection.
    std::uint64_t packetsTaken() const;
    std::uint64_t bytesSkipped() const;

private:
    void run(platform::WorkerThread& self, const std::string& address, int port);

    Events events_;
    platform::WorkerThread worker_;
    std::atomic<bool> connected_{false};
    mutable std::mutex statsLock_;
    std::uint64_t taken_ = 0;
    std::uint64_t skippedBytes_ = 0;
};

}  // namespace radar
