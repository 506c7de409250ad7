// Load run of the relay engine.
//
// The relay runs in a child process on the Qt event loop with its 100 ms
// timer, exactly as in the program: 24 ports (pseudo terminals through the
// serial layer) at 38,400 baud, each sending to one of the four TCP
// outputs, "All" passing.  The parent feeds every port at the line's full
// rate (3,840 characters a second) and reads the four outputs with one TCP
// client each.  Every sentence carries the monotonic time it was written;
// the client side computes the latency.  The child measures its own CPU
// time (getrusage) over a fixed window after a warm-up.
//
//   relay_load_bench [seconds]      (default 10)
#include "platform/port_map.h"
#include "relay/relay_engine.h"
#include "relay/serial_relay_port.h"
#include "relay_rig.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPorts = 24;
constexpr int kWarmupMs = 1500;
// A character takes 10 bits on the line (start, eight data, stop), hence 38,400 / 10.
constexpr int kBytesPerSecond = 3840;  // 38,400 baud, 8N1
constexpr int kSliceMs = 20;
// Integer division turns 76.8 into 76, so a port gets 50 sentences or 3,800 bytes a second, just
// under what the line can carry.
constexpr int kSentence = kBytesPerSecond * kSliceMs / 1000;  // 76 bytes with CR LF

// The monotonic clock does not jump when the system time is set, so differences between two
// readings hold as latencies and tick gaps.
int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// User plus system time of the whole process since it began, all threads included; callers
// subtract two readings to get a window.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Body of the child process: runs the relay until the second timer below quits the event loop, and
// returns the loop's exit code.
int runRelay(const std::vector<std::string>& devices, int reportFd, int measureMs)
{
    int argc = 1;
    char name[] = "relay";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    relay_bench::RelayRig rig(devices, reportFd);
    relay::RelayEngine& engine = *rig.engine;
    double cpu0 = 0;
    int64_t wall0 = 0;
    // Tick times, seen through the lamp of COM1 (set on every tick that
    // ended a sentence there, which at this load is every tick).
    int64_t lastTick = 0, maxGap = 0;
    int lateTicks = 0, ticks = 0;
    QObject::connect(&engine, &relay::RelayEngine::lampChanged, [&](int port, relay::PortLamp lamp) {
        if (port != 0 || lamp != relay::PortLamp::Active) return;
        const int64_t t = nowNs();
        // Gaps count only once the warm-up timer has set wall0. lastTick is updated before that
        // too, so the first counted gap starts at a warm-up tick.
        if (lastTick != 0 && wall0 != 0) {
            maxGap = std::max(maxGap, t - lastTick);
            ++ticks;
            // 120 ms in nanoseconds: the 100 ms period plus 20 ms, so a gap of 125 ms counts as
            // late and one of 115 ms does not.
            if (t - lastTick > 120000000) ++lateTicks;
        }
        lastTick = t;
    });
    QTimer::singleShot(kWarmupMs, [&] {
        cpu0 = cpuSeconds();
        wall0 = nowNs();
    });
    QTimer::singleShot(kWarmupMs + measureMs, [&] {
        const double cpu = cpuSeconds() - cpu0;
        const double wall = double(nowNs() - wall0) / 1e9;
        std::printf("relay CPU: %.3f s over %.2f s = %.2f %% of one core (dropped clients %d)\n", cpu, wall,
                    100.0 * cpu / wall, engine.outputs().droppedClients());
        std::printf("ticks %d, longest time between two ticks %.1f ms, %d ticks more than 20 ms late\n", ticks,
                    double(maxGap) / 1e6, lateTicks);
        // The child leaves through _exit, which does not flush stdio; without this the report
        // could be lost when stdout is a file or pipe.
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number gives 0 from atoi and is raised to 1, so the measuring window is
    // never empty.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<int> masters;
    std::vector<std::string> devices;
    if (!relay_bench::openPorts(kPorts, masters, devices)) {
        std::perror("openpty");
        return 1;
    }
    int report[2];
    if (pipe(report) != 0) return 1;
    // The fork comes before any Qt object exists, so the child builds its application and event
    // loop from a fresh state.
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        for (int m : masters) close(m);
        _exit(runRelay(devices, report[1], seconds * 1000));
    }
    // With this copy of the write end closed, the read below returns 0 if the child dies before
    // reporting; otherwise it would wait forever.
    close(report[1]);

    char portsLine[64] = {};
    // Blocks until the relay has sent its four TCP port numbers, so the clients do not connect too
    // early. One byte of the zeroed buffer stays free to end the string.
    if (read(report[0], portsLine, sizeof portsLine - 1) <= 0) {
        std::fprintf(stderr, "relay did not start\n");
        return 1;
    }
    unsigned ports[4] = {};
    std::sscanf(portsLine, "%u %u %u %u", &ports[0], &ports[1], &ports[2], &ports[3]);

    std::vector<int> clients;
    for (unsigned port : ports) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            std::perror("connect");
            return 1;
        }
        // Set after connect, which may therefore block until it is done; from here on the read
        // loop can drain a socket and stop when it is empty.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        clients.push_back(fd);
    }
    // A full pseudo terminal then yields a short write to be counted, where a blocking write would
    // hold up the feeding of the other ports.
    for (int m : masters) fcntl(m, F_SETFL, O_NONBLOCK);

    // Bytes of an unfinished sentence, one buffer per client, since TCP may split a sentence
    // between two reads.
    std::vector<std::string> pending(clients.size());
    std::vector<double> latenciesMs;
    latenciesMs.reserve(200000);
    long sent = 0, received = 0, shortWrites = 0;
    const int64_t start = nowNs();
    const int64_t measureFrom = start + int64_t{kWarmupMs} * 1000000;
    const int64_t end = measureFrom + int64_t{seconds} * 1000000000;
    int64_t nextSlice = start;
    // Feeding stops at end, but reading goes on for 300 ms to collect sentences still on their
    // way.
    while (nowNs() < end + 300000000) {
        const int64_t now = nowNs();
        if (now >= nextSlice && now < end) {
            for (int i = 0; i < kPorts; ++i) {
                char s[kSentence + 1];
                // The stamp is taken anew for each port just before its write. Padding up to 71
                // bytes plus the five of the ending makes 76, whatever the length of the stamp.
                int n = std::snprintf(s, sizeof s, "$GPTXT,%02d,%lld,", i, static_cast<long long>(nowNs()));
                while (n < kSentence - 5) s[n++] = 'x';
                std::memcpy(s + n, "*00\r\n", 5);
                n += 5;
                const ssize_t w = write(masters[static_cast<size_t>(i)], s, static_cast<size_t>(n));
                if (w == n)
                    ++sent;
                else
                    ++shortWrites;
            }
            // Steps from the planned time, not from now, so slices missed during a delay are made
            // up and the average rate holds.
            nextSlice += int64_t{kSliceMs} * 1000000;
        }
        std::vector<pollfd> pfds;
        for (int fd : clients) pfds.push_back({fd, POLLIN, 0});
        // The 2 ms limit brings the loop back in time for the next slice even when no client has
        // data.
        poll(pfds.data(), pfds.size(), 2);
        for (size_t c = 0; c < clients.size(); ++c) {
            char buf[65536];
            ssize_t n;
            while ((n = read(clients[c], buf, sizeof buf)) > 0) {
                // Taken once per read, so sentences completed by the same block share one arrival
                // time.
                const int64_t at = nowNs();
                pending[c].append(buf, static_cast<size_t>(n));
                size_t pos;
                while ((pos = pending[c].find("\r\n")) != std::string::npos) {
                    const std::string line = pending[c].substr(0, pos);
                    pending[c].erase(0, pos + 2);
                    long long stamp = 0;
                    int port = 0;
                    if (std::sscanf(line.c_str(), "$GPTXT,%d,%lld,", &port, &stamp) == 2) {
                        ++received;
                        // Warm-up sentences count as received but leave no latency. A difference
                        // of 50,000,000 ns is stored as 50 ms.
                        if (stamp >= measureFrom) latenciesMs.push_back(double(at - stamp) / 1e6);
                    }
                }
            }
        }
    }
    int status = 0;
    // The child ends by its own timer, so its report is printed before the figures below.
    waitpid(child, &status, 0);
    for (int fd : clients) close(fd);
    std::sort(latenciesMs.begin(), latenciesMs.end());
    if (latenciesMs.empty()) {
        std::printf("no sentences came through\n");
        return 1;
    }
    double sum = 0;
    for (double v : latenciesMs) sum += v;
    // Index p * size into the sorted list, cut to a whole number: the median of 200 values is
    // element 100. The clamp keeps p = 1 inside the list.
    auto pct = [&](double p) {
        return latenciesMs[std::min(latenciesMs.size() - 1, static_cast<size_t>(p * double(latenciesMs.size())))];
    };
    std::printf("sentences written %ld (short writes %ld), received %ld\n", sent, shortWrites, received);
    // Counts latencies strictly above the limit; one of exactly 100.0 ms is left out.
    const auto over = latenciesMs.end() - std::upper_bound(latenciesMs.begin(), latenciesMs.end(), 100.0);
    std::printf(
        "latency over %zu sentences: mean %.1f ms, median %.1f ms, p99 %.1f ms, max %.1f ms; "
        "%td above 100 ms\n",
        latenciesMs.size(), sum / double(latenciesMs.size()), pct(0.5), pct(0.99), latenciesMs.back(), over);
    // Latency does not affect the result: the exit code is the child's, or 1 if a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
