// Helpers of the scenes that run the built skarn3 with a sound server of
// the test's own: a pseudo terminal as a serial port, a private PulseAudio
// (a null sink, its socket, home and runtime folder in a folder of the
// test's, never the system's) with its monitor recorded by parec, and the
// program's process with its output.
#pragma once

#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tools/alarmlisten/tone_watch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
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
                   [&] { return QFileInfo::exists(socket()) || server_.state() == QProcess::NotRunning; }, 15000) &&
            server_.state() == QProcess::Running;
    }
    void stop()
    {
        if (server_.state() == QProcess::NotRunning) return;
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
        return bridge_test::ProgramRig::waitFor([&] { return recordedSeconds() > 0.2; }, 10000);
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
// going to the sound server at `pulseServer`.
inline void startSkarn3(Running& run, const QString& root, const QString& pulseServer)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    run.program.setProcessEnvironment(env);
    run.program.setProcessChannelMode(QProcess::MergedChannels);
    run.program.start(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/skarn3"),
                      {QStringLiteral("--root"), root, QStringLiteral("/nosplash"), QStringLiteral("--unattended")});
}

}  // namespace sound_scene
