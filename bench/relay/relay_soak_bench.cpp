// Soak run of the relay engine (not part of CI): 24 pseudo-terminal ports
// play real receiver logs with a numbered marker sentence every 100 ms and,
// now and then, a burst of garbage and an over-long line; 50 TCP clients
// join and leave at random; one client connects and never reads.
//
// Checked: every reading client gets every marker of its output from its
// first one on (no gap, nothing twice); the stuck client is dropped within
// its limit (--client-lag, 5 s by default, plus the kernel's small queue);
// the relay's resident memory stays flat.
//
//   relay_soak_bench [--seconds N] [--logs DIR]     (one hour by default)
#include "platform/port_map.h"
#include "relay/relay_engine.h"
#include "relay/serial_relay_port.h"
#include "relay_rig.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Forks the relay into a child process and plays the outside world around it: the parent writes
// sentences into the master ends of the pseudo-terminals and reads them back from the TCP outputs.
// The child first sends its four TCP port numbers through a pipe, then a stamped line when its
// drop count has changed. The parent needs the port line before it can connect a client, and after
// that runs a single loop of timed steps and non-blocking reads. Each marker carries its port and
// a running number, from which the loop counts gaps and repeats.
constexpr int kPorts = 24;
constexpr int kChurnClients = 50;
constexpr int kSliceMs = 100;

// CLOCK_MONOTONIC is one clock for the whole machine, so a stamp taken in the child can be
// compared with the parent's start time. Changes of the wall clock do not disturb it.
int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Reads the VmRSS line of /proc/PID/status; atol skips the blanks after the label and stops at the
// unit. The result is 0 if the file cannot be opened or has no such line.
long rssKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// XORs the characters after the leading $ and appends the sum as two hex digits. For "$AB" that is
// 0x41 ^ 0x42 = 0x03, which gives "$AB*03" and the line end.
std::string withSum(const std::string& body)
{
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

// Takes only lines that start like a sentence and are shorter than 90 characters, and gives each a
// fresh CR LF whatever line end the log had. A directory that cannot be opened yields an empty
// list, which main treats as an error.
std::vector<std::string> readLogLines(const std::string& dir)
{
    std::vector<std::string> lines;
    DIR* d = opendir(dir.c_str());
    if (!d) return lines;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
        std::ifstream f(dir + "/" + name, std::ios::binary);
        std::string line;
        while (std::getline(f, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (!line.empty() && (line[0] == '$' || line[0] == '!') && line.size() < 90) lines.push_back(line + "\r\n");
        }
    }
    closedir(d);
    return lines;
}

int runRelay(const std::vector<std::string>& devices, int reportFd, int seconds)
{
    int argc = 1;
    char name[] = "relay";
    char* argv[] = {name, nullptr};
    // The application object has to exist before the rig, because the engine and the timers below
    // work through its event loop. The rig reports the TCP ports from inside that loop, while the
    // parent waits in its first read.
    QCoreApplication app(argc, argv);
    relay_bench::RelayRig rig(devices, reportFd);
    relay::RelayEngine& engine = *rig.engine;
    // Every drop is told to the parent with its monotonic time.
    QTimer watch;
    int dropped = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (engine.outputs().droppedClients() == dropped) return;
        dropped = engine.outputs().droppedClients();
        char line[64];
        const int n = std::snprintf(line, sizeof line, "D %lld\n", static_cast<long long>(nowMs()));
        (void)!write(reportFd, line, static_cast<size_t>(n));
    });
    watch.start(50);
    // The five extra seconds leave room for the start-up, as the parent's own clock starts only
    // after the port line has arrived. The relay should still be running when the parent stops
    // measuring.
    QTimer::singleShot((seconds + 5) * 1000, [&] {
        std::printf("relay: clients dropped %d\n", engine.outputs().droppedClients());
        // The child leaves through _exit, which does not flush stdio, so without this the line
        // could be lost when the output goes to a file or pipe.
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

int connectTo(unsigned port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // Set only after the connect, which is therefore a plain blocking one. From here a read with
    // nothing waiting returns -1 at once, which ends the drain loop in main.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// One reading client. `output` counts from 0 and indexes the port list, `pending` holds the bytes
// after the last complete line, and an `fd` of -1 marks a failed connect, which poll and the read
// loop both pass over.
struct Client {
    int fd = -1;
    int output = 0;
    std::string pending;
    std::map<int, long> lastSeq;  // per port
    long markers = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 3600;
    std::string logs = SOAK_LOGS;
    // Options come in pairs of name and value; a last name without a value is ignored. Runs
    // shorter than 20 s are raised to 20 s.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(20, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--logs") == 0) logs = argv[i + 1];
    }
    const std::vector<std::string> logLines = readLogLines(logs);
    if (logLines.empty()) {
        std::fprintf(stderr, "no log lines in %s\n", logs.c_str());
        return 1;
    }
    std::vector<int> masters;
    std::vector<std::string> devices;
    if (!relay_bench::openPorts(kPorts, masters, devices)) return 1;
    int report[2];
    if (pipe(report) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        // The parent alone should hold the master ends; the child reaches the lines by their
        // device names.
        for (int m : masters) close(m);
        _exit(runRelay(devices, report[1], seconds));
    }
    // With the parent's copy of the write end closed, the read below returns 0 instead of waiting
    // forever if the child ends before it has reported its ports.
    close(report[1]);
    char portsLine[64] = {};
    if (read(report[0], portsLine, sizeof portsLine - 1) <= 0) return 1;
    unsigned ports[4] = {};
    std::sscanf(portsLine, "%u %u %u %u", &ports[0], &ports[1], &ports[2], &ports[3]);
    // A full terminal buffer must not stall the loop, which also has to keep the clients drained.
    // Such a write comes back short or fails and is counted as a short write.
    for (int m : masters) fcntl(m, F_SETFL, O_NONBLOCK);

    // The fixed seed gives the same series of random draws in every run.
    std::mt19937 rng(2026);
    std::vector<Client> clients(kChurnClients);
    for (auto& c : clients) {
        c.output = int(rng() % 4);
        c.fd = connectTo(ports[c.output]);
    }
    // The client that never reads, with a small receive window.
    const int stuck = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    // The buffer size has to be set before the connect, since the window is negotiated in the
    // handshake.
    setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(ports[0]));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    }
    const int64_t start = nowMs();
    int64_t stuckDroppedAt = -1;
    long drops = 0;
    // The blocking read of the port line is over; from now on the pipe is only looked into once
    // per round.
    fcntl(report[0], F_SETFL, O_NONBLOCK);

    std::vector<long> seq(kPorts, 0);
    std::vector<size_t> logAt(kPorts);
    for (int i = 0; i < kPorts; ++i) logAt[size_t(i)] = size_t(i) * 97 % logLines.size();
    // Twenty bursts a run, but at least 10 s apart. One hour gives a burst every 180 s, the first
    // after 90 s; a run of 20 s gives two, at 5 s and 15 s.
    const int64_t burstEvery = std::max<int64_t>(10000, int64_t(seconds) * 1000 / 20);
    // The due times advance by fixed steps and not from the current time, so a late round is made
    // up for by the next ones and the average rate holds.
    int64_t nextSlice = start, nextBurst = start + burstEvery / 2, nextChurn = start + 1000, nextRss = start;
    long markersWritten = 0, shortWrites = 0, gaps = 0, repeats = 0, joins = kChurnClients, leaves = 0, bursts = 0;
    long rssFirst = 0, rssMax = 0, rssLast = 0, rssAtQuarter = 0;
    const int64_t end = start + int64_t(seconds) * 1000;

    while (nowMs() < end) {
        const int64_t now = nowMs();
        if (now >= nextSlice) {
            const bool burst = now >= nextBurst;
            for (int i = 0; i < kPorts; ++i) {
                std::string out;
                if (burst) {
                    for (int k = 0; k < 300; ++k) out += char(rng() % 256);
                    // The leading line end closes the random bytes, and the trailing one closes
                    // the 1500 letters, so the log line and the marker after them start on lines
                    // of their own.
                    out += "\r\n$GPZZZ," + std::string(1500, 'A' + char(i % 26)) + "\r\n";
                }
                out += logLines[logAt[size_t(i)]++ % logLines.size()];
                char body[40];
                // The number goes up before the write and whatever its result, so the first marker
                // is 1 and a marker lost in a short write can show up as a gap.
                std::snprintf(body, sizeof body, "$PSOAK,%02d,%ld", i, ++seq[size_t(i)]);
                out += withSum(body);
                const ssize_t w = write(masters[size_t(i)], out.data(), out.size());
                if (w == ssize_t(out.size()))
                    ++markersWritten;
                else
                    ++shortWrites;
            }
            if (burst) {
                ++bursts;
                nextBurst += burstEvery;
            }
            nextSlice += kSliceMs;
        }
        if (now >= nextChurn) {
            // One client leaves, a new one joins an output of its choice.
            Client& c = clients[rng() % clients.size()];
            close(c.fd);
            ++leaves;
            // Clears the half line and the last numbers of the client that left. Markers sent
            // while nobody was connected are then not taken for gaps.
            c = Client{};
            c.output = int(rng() % 4);
            c.fd = connectTo(ports[c.output]);
            ++joins;
            nextChurn += 1000;
        }
        if (now >= nextRss) {
            rssLast = rssKb(child);
            if (rssFirst == 0 && now - start > 5000) rssFirst = rssLast;
            // seconds * 250 is a quarter of the run in milliseconds: 900000, or 15 minutes, for
            // one hour. A value of 0 means that the sample has not been taken yet.
            if (rssAtQuarter == 0 && now - start > int64_t(seconds) * 250) rssAtQuarter = rssLast;
            rssMax = std::max(rssMax, rssLast);
            nextRss += 2000;
        }
        {
            // Drops reported by the relay; only the stuck client should be one.
            char buf[256];
            const ssize_t n = read(report[0], buf, sizeof buf - 1);
            if (n > 0) {
                buf[n] = '\0';
                for (char* line = std::strtok(buf, "\n"); line; line = std::strtok(nullptr, "\n")) {
                    long long at = 0;
                    if (std::sscanf(line, "D %lld", &at) == 1) {
                        ++drops;
                        if (stuckDroppedAt < 0) stuckDroppedAt = at - start;
                    }
                }
            }
        }
        std::vector<pollfd> pfds;
        for (auto& c : clients) pfds.push_back({c.fd, POLLIN, 0});
        // The wait of at most 5 ms paces the loop. Its result is not needed, because the reads
        // below do not block.
        poll(pfds.data(), pfds.size(), 5);
        for (auto& c : clients) {
            char buf[65536];
            ssize_t n;
            while (c.fd >= 0 && (n = read(c.fd, buf, sizeof buf)) > 0) {
                c.pending.append(buf, size_t(n));
                size_t pos;
                while ((pos = c.pending.find("\r\n")) != std::string::npos) {
                    int port = 0;
                    long s = 0;
                    // The scan is anchored at the start of `pending`, which is the start of the
                    // current line. Replayed log sentences fail the match and are just removed.
                    if (std::sscanf(c.pending.c_str(), "$PSOAK,%d,%ld", &port, &s) == 2) {
                        ++c.markers;
                        auto it = c.lastSeq.find(port);
                        if (it != c.lastSeq.end()) {
                            // After number 7, a 10 adds two missed markers (8 and 9), while
                            // another 7 counts as a repeat. The first marker from a port only sets
                            // the starting point.
                            if (s > it->second + 1) gaps += s - it->second - 1;
                            if (s <= it->second) ++repeats;
                        }
                        c.lastSeq[port] = s;
                    }
                    c.pending.erase(0, pos + 2);
                }
            }
        }
    }
    int status = 0;
    for (auto& c : clients) close(c.fd);
    close(stuck);
    // Waits for the child to end by its own timer, so its line is printed before the summary.
    waitpid(child, &status, 0);
    std::printf("%d s, 24 ports, %ld markers written (%ld short writes), %ld garbage bursts\n", seconds, markersWritten,
                shortWrites, bursts);
    std::printf("clients: %ld joins, %ld leaves; markers missed by a reading client %ld, repeated %ld\n", joins, leaves,
                gaps, repeats);
    if (stuckDroppedAt >= 0)
        std::printf("stuck client dropped %.1f s after it connected (%ld clients dropped in all)\n",
                    double(stuckDroppedAt) / 1000.0, drops);
    else
        std::printf("stuck client NOT dropped\n");
    std::printf("relay resident memory: %ld kB after 5 s, %ld kB at a quarter, %ld kB at the end, %ld kB at most\n",
                rssFirst, rssAtQuarter, rssLast, rssMax);
    // Short writes and memory figures are only printed; they do not decide the exit code
    // themselves.
    return gaps == 0 && repeats == 0 && stuckDroppedAt >= 0 && drops == 1 ? 0 : 1;
}
