// The radar overlay over the main view of the program: the demo chart in a
// 1920 x 1080 main view, the simulated radar's stream at 24 rpm with 2,048
// spokes a turn (network mode, as the Ovl. button starts it), the chart
// panned step by step.
//  - chart drawing: the processor time of the chart's drawings during a pan
//    with the radar off and on: all the threads that draw (the views' draw
//    threads and their band helpers) over the pan, per scene of the pan (so
//    a drawing the radar adds counts against it); goal on at most 1.15 x
//    off.  The view's draw thread alone is shown too;
//  - scene rate: chart scenes drawn per second during the same pan with the
//    radar off and on; goal on at least 90 % of off;
//  - radar pass: the time of each draw pass (spokes to picture in the
//    scene) once warm (the first three passes left out), after each pan
//    while the turns alone are drawn; goal p95 at most 5 ms.  The passes
//    during the pans are shown too.
// A round is one pan with the radar off, then one with it on, then the
// turns alone; every other round the pan with it off comes last.  The
// processor time of each of the program's threads over the pans is shown
// too, with the process's page faults per scene and the share of the
// drawings made by a scroll (a radar that made the chart draw whole, or
// pictures copied afresh, would show there).  The first round only warms the caches; the verdict comes
// from the median of the other rounds' ratios on/off (and p95 of the
// passes), printed with their spread (lowest and highest round): one round
// on a busy machine says little.  Prints the figures beside their goals;
// exit 1 when a goal is missed.
//
//   radar_overlay_bench [--steps N] [--rounds R]   (N scenes a pan, 480 by
//   default: a shorter pan swings with the machine; R judged rounds, 7 by
//   default)
#include "bench/common/demo_folder.h"
#include "bridge/presentation/radar_runtime.h"
#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "platform/registry_store.h"
#include "radar/radar_manager.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"
#include "tools/radarsim/server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool waitFor(bridge::MainProgram& program, const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t, tick;
    t.start();
    tick.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (tick.elapsed() >= 100) {
            tick.restart();
            program.scheduler().fire(bridge::Tick::Ms100);
        }
        usleep(500);
    }
    return done();
}

// Processor time (ns) of the threads that draw the charts: the views' draw
// threads and the band helpers they start (which take their name).
std::int64_t drawingThreadsNs()
{
    std::int64_t total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "mapbgdraw") continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly)) total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// Processor time (ns) of every thread of the program by its name.
std::map<std::string, std::int64_t> threadsNsByName()
{
    std::map<std::string, std::int64_t> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
        out[comm.readAll().trimmed().toStdString()] += stat.readAll().split(' ').value(0).toLongLong();
    }
    return out;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * q))];
}

}  // namespace

int main(int argc, char** argv)
{
    int steps = 480, rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) {
            steps = std::max(5, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "radar_overlay_bench: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    if (!bench::makeDemoFolder(root)) {
        std::fprintf(stderr, "radar_overlay_bench: no demo folder\n");
        return 1;
    }
    radarsim::ServerOptions options;
    options.port = 0;
    options.rpm = 24;
    options.spokesPerTurn = 2048;
    radarsim::Server server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "radar_overlay_bench: %s\n", error.c_str());
        return 1;
    }
    // The simulated radar stands for a device of its own: its sender runs on
    // a processor outside the program's where the machine has one, so that
    // its work is not counted against the chart.
    int simulatorProcessor = -1;
    {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        if (sched_getaffinity(0, sizeof mine, &mine) == 0) {
            for (int c = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) - 1; c >= 0 && simulatorProcessor < 0; --c)
                if (!CPU_ISSET(c, &mine)) simulatorProcessor = c;
        }
        const QDir tasks(QStringLiteral("/proc/self/task"));
        bool placed = false;
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (simulatorProcessor < 0 || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "radarsim")
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(simulatorProcessor, &one);
            placed = sched_setaffinity(tid.toInt(), sizeof one, &one) == 0;
        }
        if (!placed) simulatorProcessor = -1;
    }
    {
        QFile ini(root + "/Skarnelo.ini");
        if (!ini.open(QIODevice::WriteOnly)) return 1;
        const std::string text =
            "[ShipData]\nmmsi=257999010\n[MenuSetup]\nchartset_1=1\n[Radar]\nradar_sim=1\n"
            "radar_sim_ip=127.0.0.1\nradar_port=" +
            std::to_string(server.port()) + "\n";
        ini.write(text.c_str());
    }

    bridge::ScriptedMessageBoxes boxes;
    bridge::ImmediateDelay delay;
    bridge::ProgramServices services;
    services.boxes = &boxes;
    services.delay = &delay;
    services.screen = QSize(1920, 1080);
    bridge::MainProgram program(platform::ProgramFolder(root), services);
    program.setMainViewSize(QSize(1920, 1080));
    program.formsCreated();
    for (int i = 0; i < 6 && program.stage() != bridge::Stage::Maximised; ++i) {
        program.scheduler().fire(bridge::Tick::S1);
        if (program.stage() == bridge::Stage::ChartsUp)
            waitFor(program, [&] { return program.viewFlags().FirstChartDrawn.load(); });
        if (program.stage() == bridge::Stage::ControlsReady) program.windowMaximised(true);
    }
    if (program.stage() != bridge::Stage::Maximised || !program.radarRuntime()) {
        std::fprintf(stderr, "radar_overlay_bench: the start-up did not complete\n");
        return 1;
    }
    program.scheduler().stopAll();
    chart::MapView& view = *program.mainView();
    radar::RadarManager3& radar = *program.radarManager();

    std::vector<double> off, on, passes, duringPan;
    // Per judged round: the rate's ratio on/off and the p95 of the passes.
    std::vector<double> ratios, roundP95;
    double warmOff = 0, warmOn = 0;
    // Per judged round: the processor time per chart drawing of the pan
    // (all drawing threads; the draw thread alone), radar off and on, and
    // the ratios on/off.
    std::vector<double> cpuOff, cpuOn, cpuRatios, threadOff, threadOn, threadRatios, drawingsOff, drawingsOn,
        scrolledOff, scrolledOn;
    // The passes drawn since the last look: their times go to `into`.
    std::uint64_t seen = 0;
    std::vector<double> cpu;  // the processor time of the judged rounds' passes of the turns alone
    bool turnsJudged = false;
    const auto sample = [&](std::vector<double>* into) {
        const std::uint64_t now = radar.passes();
        if (now != seen) {
            seen = now;
            if (into) into->push_back(static_cast<double>(radar.lastDrawUs()) / 1000.0);
            if (into && into != &duringPan && turnsJudged)
                cpu.push_back(static_cast<double>(radar.lastDrawCpuUs()) / 1000.0);
        }
    };
    std::vector<double>* panPasses = nullptr;

    // One pan of `steps` scenes at 1:100,000.
    struct Pan {
        double rate = 0;                               // scenes per second
        double cpuMs = 0;                              // all drawing threads' processor time per scene
        double threadMs = 0;                           // the view's draw thread's, per scene (its last drawing)
        double drawings = 0;                           // the view's drawings per scene
        std::map<std::string, std::int64_t> byThread;  // processor time (ns) over the pan, by thread name
        long faults = 0;                               // the process's page faults over the pan
        double scrolled = 0;                           // the share of the view's drawings made by a scroll
    };
    // During the pans the bench waits as the program's main thread does: in
    // its event loop until something comes (the view's scene, the radar's
    // canvas, the 100 ms tick), where a poll every half millisecond would
    // take the processor from the drawing on a machine of one processor.
    QObject waker;
    QObject::connect(
        &view.notifier(), &chart::MapViewSignals::scenePublished, &waker, [] {}, Qt::QueuedConnection);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &waker, [&] { program.scheduler().fire(bridge::Tick::Ms100); });
    const auto waitForScene = [&](std::uint64_t before) {
        QElapsedTimer t;
        t.start();
        while (!(view.scenesPublished() > before && view.frontSceneCurrent())) {
            if (t.elapsed() > 20000) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            sample(panPasses);
        }
        sample(panPasses);
        return true;
    };
    int panIndex = 0;
    auto pan = [&]() -> Pan {
        Pan result;
        double threadSum = 0;
        const std::uint64_t drawingsBefore = view.drawStats().drawings;
        const std::uint64_t scrolledBefore = view.drawStats().scrolled;
        const std::int64_t nsBefore = drawingThreadsNs();
        const auto threadsBefore = threadsNsByName();
        const auto faults = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return u.ru_minflt + u.ru_majflt;
        };
        const long faultsBefore = faults();
        QElapsedTimer t;
        t.start();
        tick.start(100);
        for (int s = 0; s < steps; ++s) {
            ++panIndex;
            const double d = 0.0015 * (panIndex % 20);
            const core::GeoPoint c = core::geoPointFromDegrees(47.6650 + d * 0.5, -122.4050 + d);
            const std::uint64_t before = view.scenesPublished();
            view.SetView(100000, c.lon, c.lat, 0, 0);
            if (!waitForScene(before)) {
                std::fprintf(stderr, "radar_overlay_bench: the chart stopped drawing\n");
                return result;
            }
            threadSum += view.drawStats().cpuMs;
        }
        tick.stop();
        const qint64 ms = std::max<qint64>(1, t.elapsed());
        result.rate = steps * 1000.0 / static_cast<double>(ms);
        result.cpuMs = static_cast<double>(drawingThreadsNs() - nsBefore) / 1e6 / steps;
        result.drawings = static_cast<double>(view.drawStats().drawings - drawingsBefore) / steps;
        result.scrolled = static_cast<double>(view.drawStats().scrolled - scrolledBefore) /
            static_cast<double>(std::max<std::uint64_t>(1, view.drawStats().drawings - drawingsBefore));
        result.threadMs = threadSum / steps;
        result.faults = faults() - faultsBefore;
        result.byThread = threadsNsByName();
        for (auto& [name, ns] : result.byThread) {
            const auto it = threadsBefore.find(name);
            if (it != threadsBefore.end()) ns -= it->second;
        }
        return result;
    };
    const QSize size = program.mainViewSize();
    // Over the judged rounds' pans: each thread's processor time, off and on.
    std::map<std::string, std::int64_t> threadsOff, threadsOn;
    long faultsOff = 0, faultsOn = 0;

    // Round 0 warms the caches; rounds 1..rounds are judged.
    for (int round = 0; round <= rounds; ++round) {
        const bool judged = round > 0;
        // The judged rounds take the two pans in turn order, off first then
        // on first, so that the machine's drift over a round weighs on both.
        const bool onFirst = round % 2 == 1;
        Pan offRound, onRound;
        if (!onFirst) offRound = pan();
        if (!program.radarRuntime()->switchOverlay(true)) {
            std::fprintf(stderr, "radar_overlay_bench: the overlay did not start\n");
            return 1;
        }
        // Warm: a few passes with echoes drawn since this start (a whole
        // turn comes first).
        const std::uint64_t passesBefore = radar.passes();
        waitFor(program, [&] { return radar.passes() >= passesBefore + 3; });
        seen = radar.passes();
        std::vector<double> roundPasses;
        turnsJudged = judged;
        panPasses = judged ? &duringPan : nullptr;
        onRound = pan();
        panPasses = nullptr;
        // Turns alone for five seconds (two antenna turns).
        QElapsedTimer t;
        t.start();
        waitFor(
            program,
            [&] {
                sample(&roundPasses);
                return t.elapsed() > 5000;
            },
            60000);
        program.radarRuntime()->switchOverlay(false);
        if (onFirst) {
            // The chart drawn again without the echoes before the pan.
            waitFor(program, [&] { return view.frontSceneCurrent(); });
            offRound = pan();
        }
        if (judged) {
            for (const auto& [name, ns] : offRound.byThread) threadsOff[name] += ns;
            for (const auto& [name, ns] : onRound.byThread) threadsOn[name] += ns;
            faultsOff += offRound.faults;
            faultsOn += onRound.faults;
        }
        if (!judged) {
            warmOff = offRound.rate;
            warmOn = onRound.rate;
            continue;
        }
        off.push_back(offRound.rate);
        on.push_back(onRound.rate);
        ratios.push_back(offRound.rate > 0 ? onRound.rate / offRound.rate : 0.0);
        cpuOff.push_back(offRound.cpuMs);
        cpuOn.push_back(onRound.cpuMs);
        cpuRatios.push_back(offRound.cpuMs > 0 ? onRound.cpuMs / offRound.cpuMs : 99.0);
        drawingsOff.push_back(offRound.drawings);
        drawingsOn.push_back(onRound.drawings);
        scrolledOff.push_back(offRound.scrolled);
        scrolledOn.push_back(onRound.scrolled);
        threadOff.push_back(offRound.threadMs);
        threadOn.push_back(onRound.threadMs);
        threadRatios.push_back(offRound.threadMs > 0 ? onRound.threadMs / offRound.threadMs : 99.0);
        if (!roundPasses.empty()) roundP95.push_back(percentile(roundPasses, 0.95));
        passes.insert(passes.end(), roundPasses.begin(), roundPasses.end());
    }
    const double offRate = percentile(off, 0.5), onRate = percentile(on, 0.5);
    const double ratio = percentile(ratios, 0.5), medianP95 = percentile(roundP95, 0.5);
    const double cpuRatio = percentile(cpuRatios, 0.5), threadRatio = percentile(threadRatios, 0.5);
    const double p50 = percentile(passes, 0.5), p95 = percentile(passes, 0.95), worst = percentile(passes, 1.0);
    const auto spread = [](const std::vector<double>& v, double scale = 1.0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f .. %.2f", percentile(v, 0.0) * scale, percentile(v, 1.0) * scale);
        return std::string(text);
    };
    const bool passOk = !roundP95.empty() && medianP95 <= 5.0;
    const bool rateOk = !ratios.empty() && ratio >= 0.9;
    const bool cpuOk = !cpuRatios.empty() && cpuRatio <= 1.15;
    const auto verdict = [](bool ok) { return ok ? "goal met" : "GOAL MISSED"; };
    std::printf("main view %d x %d, radar %d spokes/turn at %.0f rpm, %llu spokes received, %d scenes a pan\n",
                size.width(), size.height(), options.spokesPerTurn, options.rpm,
                static_cast<unsigned long long>(radar.spokesReceived()), steps);
    if (simulatorProcessor >= 0)
        std::printf("the simulated radar's sender on processor %d, outside the program's\n", simulatorProcessor);
    else
        std::printf("the simulated radar's sender shares the program's processors (no other is free)\n");
    std::printf("%zu judged rounds after a warm-up round (warm-up: off %.1f, on %.1f scenes/s)\n", off.size(), warmOff,
                warmOn);
    std::printf(
        "processor time of the chart's drawing during a pan (all drawing threads, per scene), median of rounds:\n");
    std::printf("  radar off %.3f ms (spread %s), on %.3f ms (spread %s)\n", percentile(cpuOff, 0.5),
                spread(cpuOff).c_str(), percentile(cpuOn, 0.5), spread(cpuOn).c_str());
    std::printf("  on/off of each round: median %.3f, spread %s  (goal median <= 1.15): %s\n", cpuRatio,
                spread(cpuRatios).c_str(), verdict(cpuOk));
    std::printf("  the view's draw thread alone: off %.3f ms, on %.3f ms, on/off median %.3f (spread %s)\n",
                percentile(threadOff, 0.5), percentile(threadOn, 0.5), threadRatio, spread(threadRatios).c_str());
    std::printf("  drawings per scene: off %.2f, on %.2f; of them made by a scroll: off %.0f %%, on %.0f %%\n",
                percentile(drawingsOff, 0.5), percentile(drawingsOn, 0.5), 100.0 * percentile(scrolledOff, 0.5),
                100.0 * percentile(scrolledOn, 0.5));
    std::printf("chart scenes/s during a pan, median of rounds: radar off %.1f (spread %s), on %.1f (spread %s)\n",
                offRate, spread(off).c_str(), onRate, spread(on).c_str());
    std::printf("  on/off of each round: median %.0f %%, spread %s %%  (goal median >= 90 %%): %s\n", 100.0 * ratio,
                spread(ratios, 100.0).c_str(), verdict(rateOk));
    std::printf("radar pass (warm, %zu passes): p50 %.2f ms  p95 %.2f ms  max %.2f ms\n", passes.size(), p50, p95,
                worst);
    std::printf("  p95 of each round: median %.2f ms, spread %s ms  (goal median <= 5 ms): %s\n", medianP95,
                spread(roundP95).c_str(), verdict(passOk));
    std::printf("  processor time of those passes: p50 %.2f ms  p95 %.2f ms  max %.2f ms\n", percentile(cpu, 0.5),
                percentile(cpu, 0.95), percentile(cpu, 1.0));
    std::printf("radar passes during the pans (%zu): p50 %.2f ms  p95 %.2f ms  max %.2f ms\n", duringPan.size(),
                percentile(duringPan, 0.5), percentile(duringPan, 0.95), percentile(duringPan, 1.0));
    std::printf("processor time per scene during the pans, by thread (ms, off / on):");
    {
        std::map<std::string, std::int64_t> names = threadsOff;
        for (const auto& [name, ns] : threadsOn) names[name] += 0;
        const double scenes = static_cast<double>(steps) * static_cast<double>(std::max<std::size_t>(1, off.size()));
        double sumOff = 0, sumOn = 0;
        for (const auto& [name, unused] : names) {
            const double a = static_cast<double>(threadsOff[name]) / 1e6 / scenes;
            const double b = static_cast<double>(threadsOn[name]) / 1e6 / scenes;
            if (name != "radarsim") {
                sumOff += a;
                sumOn += b;
            }
            if (a >= 0.005 || b >= 0.005) std::printf("  %s %.3f / %.3f;", name.c_str(), a, b);
        }
        std::printf("  the program (all but radarsim) %.3f / %.3f\n", sumOff, sumOn);
        std::printf("page faults per scene during the pans (the whole process), off / on: %.1f / %.1f\n",
                    static_cast<double>(faultsOff) / scenes, static_cast<double>(faultsOn) / scenes);
    }
    std::printf("by round (scenes/s off, on; ms per scene off, on):");
    for (std::size_t i = 0; i < off.size(); ++i)
        std::printf("  %.0f, %.0f; %.3f, %.3f", off[i], on[i], cpuOff[i], cpuOn[i]);
    const bool ok = passOk && rateOk && cpuOk;
    std::printf("\n%s\n", ok ? "goals met" : "GOAL MISSED");
    return ok ? 0 : 1;
}
