// The 100 ms tick of the main loop without a chart redraw: 12 serial ports
// (pseudo terminals, 1 KiB of sentences waiting on each), the 6 network
// channels (1 KiB each), and an own-ship pass in every tick (the program runs
// one every 8th).  Reported: mean and the 99th percentile of the tick time
// ("p99_ms"; goal at most 10 ms on one core).
//
// MainTickTargets: the same tick with 2000 AIS targets, the Ais display on,
// dead-reckoned and aged as on a bridge; says how many targets moved.
//
// StartUp: skarn3 started on the demo folder off screen until it has reached
// its last stage ("maximised") and painted its first chart picture (the
// main view's scene painted), whichever comes later; goal under 5 s.  The
// stages run one per second, so about 3 s of it are the ticks' own pace.
#include "bench/common/demo_folder.h"
#include "bridge/program/main_program.h"
#include "mainwindow/overlays/target_overlay.h"
#include "tests/common/nmea_text.h"

#include "core/geodesy_lib.h"
#include "sensors/target_table.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "platform/registry_store.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <time.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using voldra_test::withChecksum;

// About 1 KiB of a realistic sentence mix.
std::string sentenceBlock()
{
    std::string s;
    while (s.size() < 1000) {
        s += withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,");
        s += withChecksum("$GPVTG,090.0,T,,M,8.0,N,14.8,K,A");
        s += withChecksum("$HEHDT,090.0,T");
        s += withChecksum("$SDDPT,12.5,0.0");
        s += withChecksum("$WIMWV,40.0,R,12.0,N,A");
    }
    return s;
}

// The processor time of the calling thread, ms: a tick's own work, which a
// busy machine's other load does not stretch as it stretches the wall time.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(5000);
    }
    return done();
}

// The start-up to the maximised window and the first chart picture; the
// ticks are then fired by the benchmark alone.
bool startProgram(bridge::MainProgram& program)
{
    program.setMainViewSize(QSize(1280, 1000));
    program.formsCreated();
    for (int i = 0; i < 6 && program.stage() != bridge::Stage::Maximised; ++i) {
        program.scheduler().fire(bridge::Tick::S1);
        // The views draw on their own threads.
        if (program.stage() == bridge::Stage::ChartsUp)
            waitFor([&] { return program.viewFlags().FirstChartDrawn.load(); });
        if (program.stage() == bridge::Stage::ControlsReady) program.windowMaximised(true);
    }
    if (program.stage() != bridge::Stage::Maximised) return false;
    program.scheduler().stopAll();
    return waitFor([&] {  // the first scene painted
        program.scheduler().fire(bridge::Tick::Ms100);
        return !program.chartPicture().isNull();
    });
}

struct Ptys {
    std::vector<int> masters, slaves;
    std::vector<std::string> devices;
    bool open(int n)
    {
        for (int i = 0; i < n; ++i) {
            int m = -1, s = -1;
            if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return false;
            termios tio{};
            tcgetattr(s, &tio);
            cfmakeraw(&tio);
            tcsetattr(s, TCSANOW, &tio);
            fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
            masters.push_back(m);
            slaves.push_back(s);
            devices.push_back(ttyname(s));
        }
        return true;
    }
    ~Ptys()
    {
        for (int f : masters) ::close(f);
        for (int f : slaves) ::close(f);
    }
};

void MainTick(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    if (!bench::makeDemoFolder(root)) {
        state.SkipWithError("demo folder");
        return;
    }
    Ptys ptys;
    if (!ptys.open(12)) {
        state.SkipWithError("no pseudo terminals");
        return;
    }
    std::string ports = "[Ports]\n", ini = "[NmeaPort]\nport_alarm=255\n";
    for (int i = 0; i < 12; ++i) {
        ports += "COM" + std::to_string(i + 1) + "=" + ptys.devices[std::size_t(i)] + "\n";
        ini += "port_active_" + std::to_string(i + 1) + "=1\nport_baud_" + std::to_string(i + 1) + "=2\n";
    }
    ini +=
        "sensor_port_1=1\nsensor_id_1=1\nsensor_port_3=2\nsensor_id_3=10\nsensor_port_5=3\nsensor_id_5=20\n"
        "sensor_port_13=4\nsensor_id_13=30\n[ShipData]\nmmsi=257999009\n[MenuSetup]\nchartset_1=1\n";
    {
        QFile f(root + "/ports.ini");
        f.open(QIODevice::WriteOnly);
        f.write(ports.c_str());
        QFile g(root + "/Skarnelo.ini");
        g.open(QIODevice::WriteOnly);
        g.write(ini.c_str());
    }

    bridge::ScriptedMessageBoxes boxes;
    bridge::ImmediateDelay delay;
    bridge::ProgramServices services;
    services.boxes = &boxes;
    services.delay = &delay;
    bridge::MainProgram program(platform::ProgramFolder(root), services);
    if (!startProgram(program)) {
        state.SkipWithError("start-up did not complete");
        return;
    }

    const std::string block = sentenceBlock();
    std::vector<double> times;
    long passes = 0, portBytesLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int m : ptys.masters) {
            const ssize_t n = ::write(m, block.data(), block.size());
            (void)n;
        }
        for (auto& text : program.nmea().NetInputText) text = block;
        program.nmea().NewSensorData = true;
        program.requests().OwnShipPassCountdown = 0;
        usleep(2000);  // the bytes reach the serial side
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        program.scheduler().fire(bridge::Tick::Ms100);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!program.nmea().NewSensorData) ++passes;  // the own-ship pass ran
        for (int i = 0; i < 12; ++i)
            if (auto* port = program.ports().ComPortHandle(i)) portBytesLeft += long(port->bytesWaiting());
    }
    // Every tick must have run its pass and read what waited on each port.
    state.counters["passes"] = double(passes);
    state.counters["bytes_left"] = double(portBytesLeft);
    state.counters["fix_lat"] = program.nmea().own.OwnLat;
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["p99_ms"] = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
        state.counters["max_ms"] = times.back();
    }
}
BENCHMARK(MainTick)->Unit(benchmark::kMillisecond)->Iterations(600);

// The 100 ms tick with the target table full: 2000 AIS targets around the
// own ship, with the tool bar's Ais display on as a navigator has it (with
// it off the targets are neither dead-reckoned nor drawn).  Each target is
// dead-reckoned from its last report at every own-ship pass, the display
// pass (CPA test of every target) runs every 8th tick as the program runs
// it, the targets age in the one-second tick (every 10th tick, outside the
// timed 100 ms tick) and report again every 10 s.  An own-ship pass in every
// tick.  Reported: "p99_ms" (goal at most 10 ms on one core), the mean,
// "p99_cpu_ms" (the tick thread's processor time, which other load on the
// machine does not stretch), "targets_moved", the number of targets whose
// position the ticks moved (all 2000 when the display is on), and the
// overlay's paint ("targets_painted", "paint_p50_ms").
void MainTickTargets(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    if (!bench::makeDemoFolder(root)) {
        state.SkipWithError("demo folder");
        return;
    }
    {
        QFile g(root + "/Skarnelo.ini");
        g.open(QIODevice::WriteOnly);
        g.write(
            "[NmeaPort]\nport_alarm=255\nsensor_port_1=1\nsensor_id_1=3\nsensor_port_3=1\nsensor_id_3=11\n"
            "[ShipData]\nmmsi=257999011\n[MenuSetup]\nchartset_1=1\n");
    }
    bridge::ScriptedMessageBoxes boxes;
    bridge::ImmediateDelay delay;
    bridge::ProgramServices services;
    services.boxes = &boxes;
    services.delay = &delay;
    bridge::MainProgram program(platform::ProgramFolder(root), services);
    if (!startProgram(program)) {
        state.SkipWithError("start-up did not complete");
        return;
    }
    // The Ais button pressed, as the navigator does.
    if (!program.toolbar().checked(bridge::ToolButton::Ais)) program.toolbar().AisExecute(true);
    if (!program.toolbar().checked(bridge::ToolButton::Ais) || !program.targets().showAis) {
        state.SkipWithError("the Ais display did not come on");
        return;
    }
    // The own ship in the demo harbour at 8 kn, and 2000 targets within
    // 10 NM, all under way and reported in the last 12 s.
    sensors::OwnShip& own = program.nmea().own;
    own.OwnLat = 58.9001333;
    own.OwnLon = 10.6617167;
    own.OwnCog = 90.0f;
    own.OwnSog = 8.0f;
    const core::GeoPoint centre = core::geoPointFromDegrees(own.OwnLat, own.OwnLon);
    sensors::TargetContext& table = program.targets().targets();
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
        sensors::TargetRecord& t = table.slot(slot);
        t = sensors::TargetRecord{};
        t.id = 257000000 + slot;
        t.type = sensors::KindAisPosition;
        t.status = 'T';
        t.reportedPos = core::DirPosComputation(centre, core::deg2rad(double(slot % 360)), 0.5 + (slot % 95) * 0.1);
        t.pos = t.reportedPos;
        t.course = float((slot * 37) % 360);
        t.speed = 2.0f + float(slot % 20);
        t.age = slot % 10;
        std::snprintf(t.info, sizeof t.info, "TARGET %d", slot);
    }
    std::vector<core::GeoPoint> last(std::size_t(sensors::kTargetSlots));
    std::vector<char> moved(std::size_t(sensors::kTargetSlots), 0);
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) last[std::size_t(slot)] = table.slot(slot).pos;
    // The targets' layer as the main window paints it over the chart, after
    // each display pass (timed apart: it is the window's paint, not the tick).
    mainwindow::TargetOverlayLayer layer(program.targets());
    QImage overlay(program.mainViewSize(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints;
    int painted = 0;
    std::vector<double> times, cpu;
    long tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (++tick % 10 == 0) {
            // The one-second tick ages the targets; a target reports again
            // every 10 s (its new position is where it was reckoned to be).
            program.scheduler().fire(bridge::Tick::S1);
            for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
                sensors::TargetRecord& t = table.slot(slot);
                if (t.id == sensors::kFreeSlot || t.age < 10) continue;
                t.reportedPos = t.pos;
                t.age = 0;
                t.status = 'T';
            }
        }
        program.nmea().NewSensorData = true;
        program.requests().OwnShipPassCountdown = 0;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const double cpuBefore = threadCpuMs();
        program.scheduler().fire(bridge::Tick::Ms100);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuBefore);
        state.PauseTiming();
        if (tick % 8 == 0) {
            overlay.fill(Qt::transparent);
            QPainter painter(&overlay);
            QElapsedTimer p;
            p.start();
            layer.paint(painter, program.mainView(), overlay.size());
            paints.push_back(double(p.nsecsElapsed()) / 1e6);
            painted = std::max(painted, layer.drawn());
        }
        for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
            const core::GeoPoint& p = table.slot(slot).pos;
            if (!(p == last[std::size_t(slot)])) moved[std::size_t(slot)] = 1;
            last[std::size_t(slot)] = p;
        }
        state.ResumeTiming();
    }
    int live = 0;
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot)
        if (table.slot(slot).id != sensors::kFreeSlot) ++live;
    state.counters["targets_moved"] = double(std::count(moved.begin(), moved.end(), 1));
    state.counters["targets_kept"] = double(live);
    state.counters["targets_listed"] = double(program.targets().drawList().size());
    state.counters["targets_painted"] = double(painted);
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty())
        state.counters["p99_cpu_ms"] = cpu[std::min(cpu.size() - 1, std::size_t(double(cpu.size()) * 0.99))];
    std::sort(paints.begin(), paints.end());
    if (!paints.empty()) state.counters["paint_p50_ms"] = paints[paints.size() / 2];
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        double sum = 0;
        for (double v : times) sum += v;
        state.counters["mean_ms"] = sum / double(times.size());
        state.counters["p99_ms"] = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
        state.counters["max_ms"] = times.back();
    }
}
BENCHMARK(MainTickTargets)->Unit(benchmark::kMillisecond)->Iterations(800);

void StartUp(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    if (!bench::makeDemoFolder(root)) {
        state.SkipWithError("demo folder");
        return;
    }
    {
        QFile g(root + "/Skarnelo.ini");
        g.open(QIODevice::WriteOnly);
        g.write("[ShipData]\nmmsi=257999010\n[MenuSetup]\nchartset_1=1\n");
    }
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(VOLDRA_SKARN3), {"--root", root, "/NOSPLASH", "--unattended"});
        QString out;
        bool reached = false;
        while (t.elapsed() < 30000 && !reached) {
            p.waitForReadyRead(20);
            out += QString::fromLocal8Bit(p.readAll());
            reached = out.contains("stage: maximised") && out.contains("the main view's scene painted");
            if (p.state() == QProcess::NotRunning) break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        p.terminate();
        p.waitForFinished(20000);
        if (!reached) {
            state.SkipWithError("skarn3 did not reach its last stage with its first chart picture");
            return;
        }
    }
}
BENCHMARK(StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
