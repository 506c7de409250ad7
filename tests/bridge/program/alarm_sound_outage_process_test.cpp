// The alarm sound's outages on a real sound server: a PulseAudio server of
// the test's own (a null sink, its socket in the test's temporary folder),
// the built skarn3 playing into it while the position sensor's loss alarm
// stands, the sink's monitor recorded with parec.
//  - The program on two processors kept busy beside it: the start and the
//    server faltering for a moment are no outage; the server stops taking
//    sound (SIGSTOP) for 9 s, its stream left open: "the alarm cannot be
//    heard: the sound server takes no sound" is told once within two sound
//    cycles; it goes on (SIGCONT): "heard again" once, and the tones are
//    heard again.  A new alarm's stream that never plays is told within two
//    cycles too.
//  - The server is killed and started again, while the alarm stands and
//    while none does: the alarm plays at the alarm volume of the settings
//    before and after, the new sink gets it before any sound, the program
//    takes no more of a processor than before, and a new alarm whose sink
//    wakes late is heard with no word of an outage.
#include "bridge/support/sound_scene.h"
#include "tests/common/processor_affinity.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

int argc = 1;
char name[] = "alarm_sound_outage_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

const QString kPlays = QStringLiteral("<AlarmSound> the alarm sound plays");
const QString kCannot = QStringLiteral("<AlarmSound> the alarm cannot be heard");
const QString kTakesNoSound = QStringLiteral("<AlarmSound> the alarm cannot be heard: the sound server takes no sound");
const QString kAgain = QStringLiteral("<AlarmSound> the alarm is heard again");
constexpr int kCycleMs = int(alarmlisten::kCycleSeconds * 1000);

std::string report(const alarmlisten::CycleReport& r)
{
    return "cycles " + std::to_string(r.cycles) + ", heard " + std::to_string(r.heard) + ": " + r.pattern;
}

// Records the monitor into `file` until three cycles after the first tone
// were heard; the first tone's time in the recording, or -1.
double recordThreeCycles(sound_scene::AlarmScene& scene, const QString& file)
{
    if (!scene.server.record(file)) return -1;
    double first = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && scene.run.program.state() == QProcess::Running) {
        scene.run.pump(500);
        if (first < 0) first = alarmlisten::cycles(scene.server.tones(), -1, -1).firstToneS;
        if (first >= 0 && scene.server.recordedSeconds() > first + 3 * alarmlisten::kCycleSeconds) break;
    }
    return first;
}

}  // namespace

TEST(AlarmSoundOutage, AServerThatStopsTakingTheSoundIsToldWithinTwoCyclesAndItsReturnOnce)
{
    if (!sound_scene::soundServerInstalled())
        GTEST_SKIP() << "pulseaudio and parec are not installed (Debian: pulseaudio pulseaudio-utils)";
    sound_scene::AlarmScene scene;
    // The program on two processors, each kept busy by a loop beside it
    // from the start until the outage was told: a loaded machine.
    const std::vector<int> all = voldra_test::allowedProcessors();
    const std::vector<int> pinned(all.end() - std::min<std::ptrdiff_t>(2, std::ssize(all)), all.end());
    for (int p : pinned) scene.processors += (scene.processors.isEmpty() ? "" : ",") + QString::number(p);
    auto load = std::make_unique<sound_scene::BusyProcessors>(pinned, 90);
    ASSERT_EQ(scene.start(), "");
    sound_scene::Running& run = scene.run;
    scene.loseThePosition();

    // The start: heard, and no outage told for the stream only just started.
    const double first = recordThreeCycles(scene, scene.soundFolder.filePath(QStringLiteral("before.raw")));
    ASSERT_GE(first, 0) << "no tone recorded\n" << run.output.toStdString();
    ASSERT_TRUE(run.waitFor(kPlays, 10000)) << run.output.toStdString();
    {
        const alarmlisten::CycleReport r =
            alarmlisten::cycles(scene.server.tones(), first, first + 3 * alarmlisten::kCycleSeconds);
        EXPECT_EQ(r.heard, 3) << report(r);
    }
    EXPECT_EQ(run.output.count(kCannot), 0) << run.output.toStdString();
    scene.server.stopRecording();

    // The server falters for a second, four times: one verdict finding no
    // sound (it judges a second at a time) is no outage.
    for (int i = 0; i < 4; ++i) {
        scene.server.pause();
        run.pump(1000);
        scene.server.resume();
        run.pump(2400);
    }
    EXPECT_EQ(run.output.count(kCannot), 0) << run.output.toStdString();

    // The server stops answering, its stream open: told once, within two
    // cycles, however long it lasts.
    QElapsedTimer stopped;
    scene.server.pause();
    stopped.start();
    const bool told = run.waitFor(kTakesNoSound, 9000);
    const qint64 toldAfterMs = stopped.elapsed();
    while (stopped.elapsed() < 9000 && run.program.state() == QProcess::Running) run.pump(200);
    scene.server.resume();
    load.reset();
    ASSERT_TRUE(told) << run.output.toStdString();
    EXPECT_LE(toldAfterMs, 2 * kCycleMs) << "told " << toldAfterMs << " ms after the server stopped";
    std::printf("the outage told %lld ms after the server stopped\n", static_cast<long long>(toldAfterMs));

    // It goes on: heard again, told once, and the tones come back.
    ASSERT_TRUE(run.waitFor(kAgain, 4 * kCycleMs)) << run.output.toStdString();
    const double back = recordThreeCycles(scene, scene.soundFolder.filePath(QStringLiteral("again.raw")));
    ASSERT_GE(back, 0) << "the sound did not come back";
    {
        const alarmlisten::CycleReport r =
            alarmlisten::cycles(scene.server.tones(), back, back + 3 * alarmlisten::kCycleSeconds);
        EXPECT_EQ(r.heard, 3) << report(r);
    }
    EXPECT_EQ(run.output.count(kCannot), 1) << run.output.toStdString();
    EXPECT_EQ(run.output.count(kAgain), 1) << run.output.toStdString();
    EXPECT_EQ(run.output.count(QStringLiteral("The alarm cannot be heard")), 1) << "not told on screen once";
    EXPECT_EQ(run.output.count(QStringLiteral("The alarm can be heard again")), 1) << "not told on screen once";

    // Acknowledged; a new alarm's stream that never begins to play (its sink
    // suspended): told within two cycles of the stream's coming.
    scene.com3.write("A");
    scene.server.stopRecording();
    run.pump(500);
    bool suspended = false;
    scene.server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("alarmtest"), QStringLiteral("1")}, &suspended);
    ASSERT_TRUE(suspended) << scene.server.serverLog().toStdString();
    scene.loseThePosition(1);
    QElapsedTimer streamed;
    streamed.start();
    while (streamed.elapsed() < 20000 && !scene.server.hasSinkInput()) run.pump(100);
    ASSERT_TRUE(scene.server.hasSinkInput()) << "no stream for the new alarm\n" << run.output.toStdString();
    streamed.restart();
    while (run.output.count(kTakesNoSound) < 2 && streamed.elapsed() < 3 * kCycleMs) run.pump(100);
    const qint64 toldAtStartMs = streamed.elapsed();
    ASSERT_EQ(run.output.count(kTakesNoSound), 2) << run.output.toStdString();
    EXPECT_LE(toldAtStartMs, 2 * kCycleMs) << "told " << toldAtStartMs << " ms after the stream came";
    std::printf("a stream that never played told %lld ms after it came\n", static_cast<long long>(toldAtStartMs));
    scene.server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("alarmtest"), QStringLiteral("0")});
    run.program.terminate();
    EXPECT_TRUE(run.program.waitForFinished(20000));
}

namespace {

// The share of a processor `pid` takes while `during` runs.
template <typename F>
double processorShare(qint64 pid, F&& during)
{
    const double before = sound_scene::processorSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    during();
    return (sound_scene::processorSeconds(pid) - before) / std::max<double>(1, double(clock.elapsed())) * 1000.0;
}

}  // namespace

// The server is killed and a new one started on its socket, twice: once
// while the alarm sounds, once while none does.  The program follows each
// new server: the alarm plays at the alarm volume of the settings (the new
// sink set to it even before any sound), the program takes no more of the
// processor than before, and a new alarm after the restart is heard with no
// word of an outage.  PulseAudio's volume scale is cubic: the sink at v of
// 65536 plays the sound at (v / 65536)^3 of its amplitude.  The alarm volume
// reaches the server's sink through ALSA's PulseAudio mixer ("Master").
TEST(AlarmSoundOutage, AfterTheServerIsKilledAndStartedAgainTheProgramFollowsTheNewServer)
{
    if (!sound_scene::soundServerInstalled())
        GTEST_SKIP() << "pulseaudio and parec are not installed (Debian: pulseaudio pulseaudio-utils)";
    if (!sound_scene::alsaPulseMixerInstalled())
        GTEST_SKIP() << "ALSA's PulseAudio mixer is not installed (Debian: libasound2-plugins)";
    constexpr int kVolume = 30000;
    sound_scene::AlarmScene scene;
    ASSERT_EQ(scene.start("[Setup]\nalarm_volume=" + std::to_string(kVolume) + "\n"), "");
    sound_scene::Running& run = scene.run;
    const qint64 pid = run.program.processId();
    // "alarm.wav" itself peaks at 0.7 of full scale.
    const double expected = 20.0 * std::log10(0.7) + 60.0 * std::log10(kVolume / 65536.0);
    scene.loseThePosition();

    double first = -1;
    const double share = processorShare(
        pid, [&] { first = recordThreeCycles(scene, scene.soundFolder.filePath(QStringLiteral("before.raw"))); });
    ASSERT_GE(first, 0) << "no tone recorded\n" << run.output.toStdString();
    const double before = scene.server.levelDb(first);
    EXPECT_NEAR(before, expected, 1.5) << "before the restart";
    // A little more than the program took before: a loaded machine's noise.
    const double bound = share + 0.1;

    // Killed while the alarm sounds: told, and heard again from the new one.
    scene.server.stopRecording();
    scene.server.kill();
    ASSERT_TRUE(run.waitFor(kCannot, 15000)) << run.output.toStdString();
    ASSERT_TRUE(scene.server.start()) << scene.server.serverLog().toStdString();
    double back = -1;
    const double shareBack = processorShare(
        pid, [&] { back = recordThreeCycles(scene, scene.soundFolder.filePath(QStringLiteral("again.raw"))); });
    ASSERT_GE(back, 0) << "the sound did not come back\n" << run.output.toStdString();
    const double after = scene.server.levelDb(back);
    EXPECT_NEAR(after, expected, 1.5) << "after the restart (before it: " << before << " dB)";
    EXPECT_TRUE(run.waitFor(kAgain, 5000)) << run.output.toStdString();
    EXPECT_LT(shareBack, bound) << "the program took " << shareBack << " of a processor after the restart, " << share
                                << " before it";

    // Acknowledged, then killed with no alarm: the new server's sink gets the
    // alarm volume before any sound.
    scene.com3.write("A");
    scene.server.stopRecording();
    run.pump(500);
    scene.server.kill();
    ASSERT_TRUE(scene.server.start()) << scene.server.serverLog().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (scene.server.sinkVolume() != kVolume && waited.elapsed() < 20000) run.pump(250);
    EXPECT_EQ(scene.server.sinkVolume(), kVolume) << "the new server's sink is not at the alarm volume";

    // A new alarm on the new server, whose sink wakes only 2.2 s after the
    // alarm's stream came: a slow start, no outage (judged from the stream's
    // opening, the start was told as one).  Heard at the alarm volume,
    // nothing told, and the program as quiet as before.
    bool suspended = false;
    scene.server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("alarmtest"), QStringLiteral("1")}, &suspended);
    ASSERT_TRUE(suspended) << scene.server.serverLog().toStdString();
    double fresh = -1;
    const double shareNew = processorShare(pid, [&] {
        scene.loseThePosition(1);
        waited.restart();
        while (!scene.server.hasSinkInput() && waited.elapsed() < 20000) run.pump(100);
        run.pump(2200);
        scene.server.pactl({QStringLiteral("suspend-sink"), QStringLiteral("alarmtest"), QStringLiteral("0")});
        fresh = recordThreeCycles(scene, scene.soundFolder.filePath(QStringLiteral("new.raw")));
    });
    ASSERT_GE(fresh, 0) << "the new alarm was not heard\n" << run.output.toStdString();
    EXPECT_NEAR(scene.server.levelDb(fresh), expected, 1.5) << "the new alarm";
    EXPECT_LT(shareNew, bound) << "the program took " << shareNew << " of a processor after the second restart, "
                               << share << " before the first";
    EXPECT_EQ(run.output.count(kCannot), 1) << run.output.toStdString();
    EXPECT_EQ(run.output.count(kAgain), 1) << run.output.toStdString();
    std::printf("processor share: %.3f before the restarts, %.3f after the first, %.3f after the second\n", share,
                shareBack, shareNew);
    run.program.terminate();
    EXPECT_TRUE(run.program.waitForFinished(20000));
}
