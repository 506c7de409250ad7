// radarsim: a simulated radar that serves its spokes as the radar stream.
//   radarsim [--address A] [--port N] [--rpm R] [--spokes N] [--heading DEG]
//            [--coast-range NM] [--coast-from DEG] [--coast-to DEG]
//            [--split] [--merge] [--garbage] [--greeting]
//            [--stall-every TURNS --stall-ms MS] [--seconds S]
#include "tools/radarsim/server.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    radarsim::ServerOptions options;
    double seconds = 0;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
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
            options.scene.headingSteps = static_cast<int>(value(ok).toDouble(&ok) * radar::kAzimuthSteps / 360.0);
        } else if (a == "--coast-range") {
            options.scene.coastRangeNm = value(ok).toDouble(&ok);
            ok = ok && options.scene.coastRangeNm > 0;
        } else if (a == "--coast-from") {
            options.scene.coastFromDeg = value(ok).toDouble(&ok);
        } else if (a == "--coast-to") {
            options.scene.coastToDeg = value(ok).toDouble(&ok);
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
    std::printf("radarsim: serving on %s:%d, %.1f rpm, %d spokes a turn\n", options.address.c_str(), server.port(),
                options.rpm, options.spokesPerTurn);
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const auto start = std::chrono::steady_clock::now();
    while (!gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
    }
    server.stop();
    std::printf("radarsim: %llu packets sent\n", static_cast<unsigned long long>(server.packetsSent()));
    return 0;
}
