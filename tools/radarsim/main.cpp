// radarsim: a simulated radar that serves its spokes as the radar stream.
//   radarsim [--address A] [--port N] [--rpm R] [--spokes N] [--heading DEG]
//            [--coast-range NM] [--coast-from DEG] [--coast-to DEG]
//            [--chart-coast --nmea HOST:PORT]
//            [--split] [--merge] [--garbage] [--greeting]
//            [--stall-every TURNS --stall-ms MS] [--seconds S]
//
// --chart-coast: the coast is the demo chart's land (Karsholm Harbour), seen
// from where the ship is; --nmea: the ship's place and heading from her
// sentences (GGA or RMC, HDT) on a TCP stream, such as the relay's output.
#include "tools/demochart/harbour.h"
#include "tools/radarsim/server.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The one thing the signal handler touches; main's wait loop looks at it every 100 ms.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Splits at each comma and keeps empty fields, so a field's number holds when others are blank:
// "A,,B" gives three. The list starts with one empty string, so index 0 exists even for empty
// input.
std::vector<std::string> fields(const std::string& sentence)
{
    std::vector<std::string> out(1);
    for (char c : sentence) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// ddmm.mmmm with its hemisphere; false when it is not one.
bool angle(const std::string& value, const std::string& side, int degreeDigits, double& out)
{
    // Wants at least the degree digits and two minute digits, which also turns away an empty
    // field; strtod must then use up the whole text.
    if (value.size() < static_cast<std::size_t>(degreeDigits) + 2) return false;
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (end != value.c_str() + value.size()) return false;
    // The hundreds are degrees and the rest is minutes: 5530.5 gives 55 + 30.5 / 60, about
    // 55.5083.
    const double degrees = std::floor(v / 100.0);
    out = degrees + (v - degrees * 100.0) / 60.0;
    // South and west become negative. With any other letter the result is false although out is
    // already written, so out counts only after true.
    if (side == "S" || side == "W") {
        out = -out;
    } else if (side != "N" && side != "E") {
        return false;
    }
    return true;
}

// The ship's place from her sentences: a line of the stream at a time.
class ShipFollower {
public:
    explicit ShipFollower(radarsim::Server& server) : server_(server) {}
    void line(const std::string& text)
    {
        // $ttSSS,...*hh: a sentence whose checksum does not add up is dropped.
        const auto star = text.rfind('*');
        // The last test makes sure that two checksum digits follow the asterisk.
        if (text.size() < 7 || text[0] != '$' || star == std::string::npos || star + 3 > text.size()) return;
        unsigned sum = 0;
        for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(text[i]);
        if (std::strtoul(text.substr(star + 1, 2).c_str(), nullptr, 16) != sum) return;
        const std::vector<std::string> f = fields(text.substr(1, star - 1));
        // Only the last three letters count, so GPGGA and GNGGA are both GGA. A first field under
        // five characters leaves kind empty and matches no branch.
        const std::string kind = f[0].size() >= 5 ? f[0].substr(f[0].size() - 3) : std::string();
        double lat = 0, lon = 0;
        // The size test comes before the indexes it guards. Fix quality 0 in field 6 means no
        // position, and then nothing is passed on.
        if (kind == "GGA" && f.size() > 6 && f[6] != "0" && angle(f[2], f[3], 2, lat) && angle(f[4], f[5], 3, lon)) {
            place(lat, lon);
        } else if (kind == "RMC" && f.size() > 8 && f[2] == "A" && angle(f[3], f[4], 2, lat) &&
                   angle(f[5], f[6], 3, lon)) {
            // The course over ground stands in for the heading until the first HDT; from then on
            // it is ignored.
            if (!headingSeen_ && !f[8].empty()) heading_ = std::atof(f[8].c_str());
            place(lat, lon);
        } else if (kind == "HDT" && f.size() > 1 && !f[1].empty()) {
            // Only stored here: the new heading reaches the server with the next GGA or RMC
            // position.
            headingSeen_ = true;
            heading_ = std::atof(f[1].c_str());
        }
    }

private:
    void place(double lat, double lon) { server_.setAntenna(radarsim::Antenna{lat, lon, heading_}); }
    radarsim::Server& server_;
    double heading_ = 0;
    bool headingSeen_ = false;
};

// Reads the sentence stream at host:port until stopped, connecting again
// when it ends or is not there yet.
void followShip(const std::string& host, int port, radarsim::Server& server, const std::atomic<bool>& stop)
{
    // Lives outside the connect loop, so the last heading and headingSeen_ survive a reconnect.
    ShipFollower follower(server);
    while (!stop.load()) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        // The host has to be a dotted IPv4 address, since inet_pton resolves no names. A failure
        // at any of the three steps ends in the same pause and retry.
        if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        // Starts empty for each connection, so half a line from a lost one is not joined to the
        // next.
        std::string pending;
        char buffer[4096];
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            // Times out after 200 ms so that the stop flag is seen on a quiet stream too.
            const int ready = ::poll(&p, 1, 200);
            if (ready < 0) break;
            if (ready == 0) continue;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end = 0;
            // One read may hold several lines or part of one. Whole lines are handled here and the
            // remainder waits for the next read.
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string text = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!text.empty() && text.back() == '\r') text.pop_back();
                follower.line(text);
            }
            // A stream without line ends is not sentences.
            if (pending.size() > 1024) pending.clear();
        }
        ::close(fd);
    }
}

}  // namespace

// Exit code 2 stands for bad arguments, 1 for a server that cannot start, 0 for an end by signal
// or by --seconds.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    radarsim::ServerOptions options;
    double seconds = 0;
    std::string nmeaHost;
    int nmeaPort = 0;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument and moves i past it. With none left ok turns false, and a number
        // conversion of the empty string keeps it false.
        auto value = [&](bool& ok) -> QString {
            ok = i + 1 < args.size();
            return ok ? args[++i] : QString();
        };
        bool ok = true;
        if (a == "--address") {
            options.address = value(ok).toStdString();
        } else if (a == "--port") {
            options.port = value(ok).toInt(&ok);
        } else if (a == "--rpm") {
            options.rpm = value(ok).toDouble(&ok);
        } else if (a == "--spokes") {
            options.spokesPerTurn = value(ok).toInt(&ok);
        } else if (a == "--heading") {
            // Degrees to azimuth steps, with the fraction cut off: 90 of 360 degrees is 2048 of
            // 8192 steps.
            options.scene.headingSteps = static_cast<int>(value(ok).toDouble(&ok) * radar::kAzimuthSteps / 360.0);
        } else if (a == "--coast-range") {
            options.scene.coastRangeNm = value(ok).toDouble(&ok);
            ok = ok && options.scene.coastRangeNm > 0;
        } else if (a == "--coast-from") {
            options.scene.coastFromDeg = value(ok).toDouble(&ok);
        } else if (a == "--coast-to") {
            options.scene.coastToDeg = value(ok).toDouble(&ok);
        } else if (a == "--chart-coast") {
            // modelLand takes the longitude first, the scene's function the latitude first, hence
            // the swap.
            options.scene.land = [](double lat, double lon) { return demochart::modelLand(lon, lat); };
        } else if (a == "--nmea") {
            const QStringList parts = value(ok).split(u':');
            ok = ok && parts.size() == 2;
            if (ok) {
                nmeaHost = parts[0].toStdString();
                nmeaPort = parts[1].toInt(&ok);
                // Without --nmea the port stays 0, which is how the code below knows not to start
                // the follower.
                ok = ok && nmeaPort > 0 && nmeaPort < 65536;
            }
        } else if (a == "--split") {
            options.split = true;
        } else if (a == "--merge") {
            options.merge = true;
        } else if (a == "--garbage") {
            options.garbage = true;
        } else if (a == "--greeting") {
            options.greeting = true;
        } else if (a == "--stall-every") {
            options.stallEveryTurns = value(ok).toInt(&ok);
        } else if (a == "--stall-ms") {
            options.stallMs = value(ok).toInt(&ok);
        } else if (a == "--seconds") {
            seconds = value(ok).toDouble(&ok);
        } else {
            ok = false;
        }
        // The reference still names the option after value() has moved i, so the message shows the
        // option and not its value.
        if (!ok) {
            std::fprintf(stderr, "radarsim: bad argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (options.spokesPerTurn < 1 || options.spokesPerTurn > radar::kAzimuthSteps || options.rpm <= 0) {
        std::fprintf(stderr, "radarsim: spokes must be 1..8192 and rpm above 0\n");
        return 2;
    }
    radarsim::Server server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "radarsim: %s\n", error.c_str());
        return 1;
    }
    // The port comes from the server because option 0 lets the system choose one. The flush lets a
    // program reading through a pipe see the line at once.
    std::printf("radarsim: serving on %s:%d, %.1f rpm, %d spokes a turn\n", options.address.c_str(), server.port(),
                options.rpm, options.spokesPerTurn);
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::atomic<bool> stopFollowing{false};
    std::thread follower;
    if (nmeaPort > 0) follower = std::thread([&] { followShip(nmeaHost, nmeaPort, server, stopFollowing); });
    const auto start = std::chrono::steady_clock::now();
    while (!gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
    }
    // The flag goes first, or the join would not return. The follower calls into the server and
    // uses main's locals, so it has to end before they do.
    stopFollowing.store(true);
    if (follower.joinable()) follower.join();
    server.stop();
    std::printf("radarsim: %llu packets sent\n", static_cast<unsigned long long>(server.packetsSent()));
    return 0;
}
