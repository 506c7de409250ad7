// The simulated radar's stream server: sends the spokes of a Scene as
// 2060-byte packets to one TCP client at a time, at a set rotation rate,
// with faults that can be switched on: packets split over several writes,
// several packets in one write, garbage bytes before packets, a text
// greeting, stalls and a silent stream.
#pragma once

#include "tools/radarsim/scene.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace radarsim {

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 4567;  // 0: any free port (see Server::port())
    double rpm = 24;
    int spokesPerTurn = 2048;
    bool split = false;       // every packet in two to four writes
    bool merge = false;       // three packets a write
    bool garbage = false;     // 1..64 random bytes before every fifth packet
    bool greeting = false;    // a line of text before the first packet
    int stallEveryTurns = 0;  // a stall of stallMs after every n turns
    int stallMs = 0;
    unsigned seed = 1;
    Scene scene = Scene::standard();
};

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds, listens and starts the sender; false with the reason.
    bool start(std::string* error = nullptr);
    void stop();
    int port() const { return port_; }

    // While silent the connection stays open but no packet goes out.
    void setSilent(bool silent)
    {
        if (!silent) quiet_.store(false);
        silent_.store(silent);
    }
    // True once the client's sender has seen setSilent(true): from then on
    // packetsSent() stays as it is until setSilent(false).
    bool quiet() const { return quiet_.load(); }
    // Closes the current client's connection.
    void dropClient() { dropClient_.store(true); }
    std::uint64_t packetsSent() const { return sent_.load(); }
    // The antenna's place and heading in the scene's world coast (any
    // thread); the next spokes are seen from there.
    void setAntenna(const Antenna& at)
    {
        std::lock_guard lock(antennaMutex_);
        antenna_ = at;
    }
    int clientsServed() const { return clients_.load(); }

private:
    void run();
    void serve(int fd);

    ServerOptions options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> quiet_{false};
    std::atomic<bool> dropClient_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<int> clients_{0};
    std::mutex antennaMutex_;
    std::optional<Antenna> antenna_;
};

}  // namespace radarsim
