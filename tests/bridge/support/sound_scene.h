// Helpers of the scenes that run the built skarn3 with a sound server of
// the test's own: a pseudo terminal as a serial port, a private PulseAudio
// (a null sink, its socket, home and runtime folder in a folder of the
// test's, never the system's) with its monitor recorded by parec, and the
// program's process with its output; `AlarmScene` puts them together with a
// program folder whose position sensor falls silent, so that an alarm sounds.
#pragma once

#include "tests/common/setup_wait.h"

#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/nmea_text.h"
#include "tools/alarmlisten/tone_watch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace sound_scene {

inline constexpr int kRate = 22050;

using ::Pty;

// A PulseAudio server of the test's own: a null sink, the native protocol
// on a socket in `folder`, its home and runtime folder there too.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const QString& folder) : folder_(folder)
    {
        for (const char* sub : {"home", "runtime"}) QDir().mkpath(folder_ + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(folder_ + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~PrivateSoundServer()
    {
        stopRecording();
        stop();
    }
    QString socket() const { return folder_ + QStringLiteral("/native"); }
    QString address() const { return QStringLiteral("unix:") + socket(); }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folder_ + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_ + QStringLiteral("/runtime"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setStandardOutputFile(folder_ + QStringLiteral("/server.log"), QIODevice::Append);
        server_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--disallow-exit"), QStringLiteral("--disable-shm=yes"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                       QStringLiteral("module-null-sink sink_name=alarmtest"), QStringLiteral("-L"),
                       QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket()});
        if (!server_.waitForStarted(10000)) return false;
        return bridge_test::ProgramRig::waitFor(
                   [&] { return QFileInfo::exists(socket()) || server_.state() == QProcess::NotRunning; },
                   voldra_test::kSetupWaitMs) &&
            server_.state() == QProcess::Running;
    }
    // The server stops answering (SIGSTOP) and goes on (SIGCONT): its
    // process stays, its streams stay open.
    void pause() const
    {
        if (server_.state() != QProcess::NotRunning) ::kill(pid_t(server_.processId()), SIGSTOP);
    }
    void resume() const
    {
        if (server_.state() != QProcess::NotRunning) ::kill(pid_t(server_.processId()), SIGCONT);
    }
    // The server is killed (SIGKILL): it goes without a word to its clients.
    void kill()
    {
        if (server_.state() == QProcess::NotRunning) return;
        ::kill(pid_t(server_.processId()), SIGKILL);
        server_.waitForFinished(10000);
        // Its socket stays behind: gone, so that `start` waits for the new one's.
        QFile::remove(socket());
    }
    // What `pactl` says to the server with `arguments`; empty, and `ok`
    // false, when it fails.
    QString pactl(const QStringList& arguments, bool* ok = nullptr) const
    {
        if (ok) *ok = false;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        env.insert(QStringLiteral("HOME"), folder_ + QStringLiteral("/home"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), arguments);
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
        if (ok) *ok = true;
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // Whether a stream plays into the server (parec's recording is none).
    bool hasSinkInput() const
    {
        return !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                    .trimmed()
                    .isEmpty();
    }
    // The volume of the sink's first channel (65536 is 100 %), or -1.
    int sinkVolume() const
    {
        static const QRegularExpression raw(QStringLiteral("Volume:[^:]*:\\s*(\\d+)\\s*/"));
        const auto m = raw.match(pactl({QStringLiteral("get-sink-volume"), QStringLiteral("alarmtest")}));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    void stop()
    {
        if (server_.state() == QProcess::NotRunning) return;
        resume();
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    // Records the sink's monitor into `file` (raw mono 16-bit samples).
    bool record(const QString& file)
    {
        recording_ = file;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        env.insert(QStringLiteral("HOME"), folder_ + QStringLiteral("/home"));
        recorder_.setProcessEnvironment(env);
        recorder_.setStandardOutputFile(file);
        recorder_.setStandardErrorFile(folder_ + QStringLiteral("/parec.log"), QIODevice::Append);
        recorder_.start(QStringLiteral("parec"),
                        {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                         QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--latency-msec=50"),
                         QStringLiteral("-d"), QStringLiteral("alarmtest.monitor")});
        if (!recorder_.waitForStarted(10000)) return false;
        // Recording once samples arrive.
        return bridge_test::ProgramRig::waitFor([&] { return recordedSeconds() > 0.2; }, voldra_test::kSetupWaitMs);
    }
    void stopRecording()
    {
        if (recorder_.state() == QProcess::NotRunning) return;
        recorder_.terminate();
        if (!recorder_.waitForFinished(5000)) {
            recorder_.kill();
            recorder_.waitForFinished(5000);
        }
    }
    double recordedSeconds() const { return double(QFileInfo(recording_).size()) / (2.0 * kRate); }
    // The recording's tone blocks so far.
    std::vector<std::uint8_t> tones() const
    {
        QFile f(recording_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = f.readAll();
        return alarmlisten::toneBlocks(reinterpret_cast<const std::int16_t*>(bytes.constData()),
                                       std::size_t(bytes.size()) / 2, kRate);
    }
    // The level of the recording's loudest part from `fromS` on, in dB of
    // full scale: its 99.5th percentile of sample magnitudes, which for a
    // sound whose tones fill a third of the time is their peak.
    double levelDb(double fromS) const
    {
        QFile f(recording_);
        if (!f.open(QIODevice::ReadOnly)) return -200;
        const QByteArray bytes = f.readAll();
        const auto* x = reinterpret_cast<const std::int16_t*>(bytes.constData());
        const std::size_t n = std::size_t(bytes.size()) / 2, from = std::size_t(std::max(0.0, fromS) * kRate);
        if (from >= n) return -200;
        std::vector<int> magnitudes;
        for (std::size_t i = from; i < n; ++i) magnitudes.push_back(std::abs(int(x[i])));
        const auto at = magnitudes.begin() + std::ptrdiff_t(double(magnitudes.size() - 1) * 0.995);
        std::nth_element(magnitudes.begin(), at, magnitudes.end());
        return 20.0 * std::log10(std::max(1, *at) / 32768.0);
    }
    QString serverLog() const
    {
        QFile f(folder_ + QStringLiteral("/server.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(3000)) : QString();
    }

private:
    QString folder_;
    QProcess server_;
    QProcess recorder_;
    QString recording_;
};

// The processor time a process has taken so far (user and system), in
// seconds; -1 when it is gone.
inline double processorSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's name (which may hold spaces): state is
    // the 3rd field, utime the 14th, stime the 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Busy loops pinned to `processors` (a thread each) for at most `seconds`,
// ended when the object goes: a machine loaded where a program runs.
class BusyProcessors {
public:
    BusyProcessors(const std::vector<int>& processors, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (int p : processors)
            loops_.emplace_back([this, p, end] {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(p, &set);
                sched_setaffinity(0, sizeof set, &set);
                while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end) {}
            });
    }
    ~BusyProcessors()
    {
        stop_ = true;
        for (auto& loop : loops_) loop.join();
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

// The built skarn3, its output gathered.
struct Running {
    QProcess program;
    QString output;
    void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            program.waitForReadyRead(50);
            output += QString::fromLocal8Bit(program.readAll());
        } while (t.elapsed() < ms);
    }
    bool waitFor(const QString& text, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            pump(100);
            if (output.contains(text)) return true;
            if (program.state() == QProcess::NotRunning) return false;
        }
        return output.contains(text);
    }
};

// Starts the built skarn3 off screen, unattended, on `root`, its sounds
// going to the sound server at `pulseServer`; on the given `processors`
// alone (a `taskset` list such as "2,3") when they are named.
inline void startSkarn3(Running& run, const QString& root, const QString& pulseServer, const QString& processors = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    run.program.setProcessEnvironment(env);
    run.program.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/skarn3");
    const QStringList arguments{QStringLiteral("--root"), root, QStringLiteral("/nosplash"),
                                QStringLiteral("--unattended")};
    if (processors.isEmpty())
        run.program.start(program, arguments);
    else  // taskset runs the program in its own process
        run.program.start(QStringLiteral("taskset"),
                          QStringList{QStringLiteral("-c"), processors, program} + arguments);
}

// The built skarn3 on a program folder of its own, its sounds going to a
// private sound server: COM1 the position sensor, COM3 the alarm port
// (input there acknowledges), "alarm.wav" as built.
struct AlarmScene {
    bridge_test::ProgramRig rig;  // its folder only
    QTemporaryDir soundFolder;
    PrivateSoundServer server{soundFolder.path()};
    Pty com1, com3;
    Running run;
    QString processors;  // the program's processors (taskset's list), all when empty

    // Starts the server and the program (`ini`: more Skarnelo.ini lines, its
    // section headers included) and waits for the program's window; empty,
    // or what went wrong.
    std::string start(const std::string& ini = {})
    {
        const QString root = rig.root();
        std::string error;
        if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) return error;
        if (!soundFolder.isValid()) return "no temporary folder";
        if (!server.start()) return "the sound server did not start: " + server.serverLog().toStdString();
        if (!com1.open() || !com3.open()) return "no pseudo terminals";
        {
            QFile ports(root + QStringLiteral("/ports.ini"));
            if (!ports.open(QIODevice::WriteOnly)) return "ports.ini cannot be written";
            ports.write(("[Ports]\nCOM1=" + com1.device + "\nCOM3=" + com3.device + "\n").c_str());
        }
        bridge_test::writeIni(root,
                              "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nport_active_3=1\nport_alarm=2\n"
                              "sensor_port_1=1\nsensor_id_1=1\n"
                              "[ShipData]\nname=TEST SHIP\nmmsi=257999003\n[MenuSetup]\nchartset_1=1\n" +
                                  ini);
        if (!QFile::copy(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/alarm.wav"),
                         root + QStringLiteral("/alarm.wav")))
            return "alarm.wav was not built";
        startSkarn3(run, root, server.address(), processors);
        if (!run.program.waitForStarted(voldra_test::kSetupWaitMs)) return "skarn3 did not start";
        if (!run.waitFor(QStringLiteral("stage: maximised"), 60000)) return "no window: " + run.output.toStdString();
        return {};
    }
    // A fix for a few seconds (`fixes` of them, 0.3 s apart), then the
    // position sensor falls silent: its loss alarm sounds.
    void loseThePosition(int fixes = 10)
    {
        const std::string gga =
            voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,");
        for (int i = 0; i < fixes; ++i) {
            com1.write(gga);
            run.pump(300);
        }
    }
};

// Whether the machine has what the scenes need.
inline bool soundServerInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() &&
        !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
}

// Whether ALSA's PulseAudio mixer is there, through which the program's
// volume control reaches the sound server's sink.
inline bool alsaPulseMixerInstalled()
{
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
                               "/usr/lib64/alsa-lib", "/usr/lib/alsa-lib"})
        if (QFileInfo::exists(QLatin1String(folder) + QStringLiteral("/libasound_module_ctl_pulse.so"))) return true;
    return false;
}

}  // namespace sound_scene
