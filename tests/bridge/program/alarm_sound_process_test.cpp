// The alarm heard on a real sound server for as long as it stands: a
// PulseAudio server of the test's own (a null sink, its socket in the test's
// temporary folder, never the system's), the built skarn3 playing into it,
// the sink's monitor recorded with parec and listened to by frequency.  The
// position sensor falls silent and its loss alarm sounds: both tones of
// "alarm.wav" in every 2.4 s cycle for a minute and a half unacknowledged;
// the server stops: "the alarm cannot be heard" told once, on screen and in
// the log folder; the server comes back: the sound returns, told once; the
// alarm port acknowledges: silence within one cycle.
#include "bridge/support/sound_scene.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

int argc = 1;
char name[] = "alarm_sound_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

std::string report(const alarmlisten::CycleReport& r)
{
    return "cycles " + std::to_string(r.cycles) + ", heard " + std::to_string(r.heard) + ", longest gap " +
        std::to_string(r.longestGapS) + " s: " + r.pattern;
}

}  // namespace

TEST(AlarmSoundOnASoundServer, HeardInEveryCycleUntilAcknowledgedAndAnOutageToldOnce)
{
    if (!sound_scene::soundServerInstalled())
        GTEST_SKIP() << "pulseaudio and parec are not installed (Debian: pulseaudio pulseaudio-utils)";
    sound_scene::AlarmScene scene;
    ASSERT_EQ(scene.start(), "");
    const QString root = scene.rig.root();
    QTemporaryDir& soundFolder = scene.soundFolder;
    sound_scene::PrivateSoundServer& server = scene.server;
    sound_scene::Running& run = scene.run;
    sound_scene::Pty& com3 = scene.com3;
    scene.loseThePosition();
    const QString recording = soundFolder.filePath(QStringLiteral("before.raw"));
    ASSERT_TRUE(server.record(recording));
    ASSERT_TRUE(run.waitFor(QStringLiteral("<AlarmSound> the alarm sound plays"), 60000)) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("cannot be heard"))) << run.output.toStdString();

    // A minute and a half unacknowledged: both tones in every cycle.
    const double firstTone = alarmlisten::cycles(server.tones(), -1, -1).firstToneS;
    ASSERT_GE(firstTone, 0) << "no tone recorded";
    while (server.recordedSeconds() < firstTone + 92.0 && run.program.state() == QProcess::Running) run.pump(500);
    {
        const alarmlisten::CycleReport r = alarmlisten::cycles(server.tones(), firstTone, firstTone + 91.2);
        EXPECT_EQ(r.cycles, 38);
        EXPECT_EQ(r.heard, r.cycles) << report(r);
    }

    // The server stops: told once, however many cycles pass.
    server.stopRecording();
    server.stop();
    ASSERT_TRUE(run.waitFor(QStringLiteral("<AlarmSound> the alarm cannot be heard"), 15000))
        << run.output.toStdString();
    run.pump(8000);
    EXPECT_EQ(run.output.count(QStringLiteral("<AlarmSound> the alarm cannot be heard")), 1)
        << run.output.toStdString();
    EXPECT_EQ(run.output.count(QStringLiteral("The alarm cannot be heard")), 1) << "not told on screen once";

    // It comes back: the sound returns with the next cycles, told once.
    ASSERT_TRUE(server.start()) << server.serverLog().toStdString();
    const QString again = soundFolder.filePath(QStringLiteral("again.raw"));
    ASSERT_TRUE(server.record(again));
    ASSERT_TRUE(run.waitFor(QStringLiteral("<AlarmSound> the alarm is heard again"), 15000))
        << run.output.toStdString();
    while (server.recordedSeconds() < 12.0 && run.program.state() == QProcess::Running) run.pump(500);
    {
        const std::vector<std::uint8_t> tones = server.tones();
        const double back = alarmlisten::cycles(tones, -1, -1).firstToneS;
        ASSERT_GE(back, 0) << "the sound did not come back";
        const alarmlisten::CycleReport r = alarmlisten::cycles(tones, back, back + 7.2);
        EXPECT_EQ(r.heard, 3) << report(r);
    }

    // The alarm port acknowledges: silent within one cycle.
    const double acknowledgedAt = server.recordedSeconds();
    com3.write("A");
    while (server.recordedSeconds() < acknowledgedAt + 6.0 && run.program.state() == QProcess::Running) run.pump(500);
    const double lastTone = alarmlisten::lastToneS(server.tones());
    EXPECT_LT(lastTone, acknowledgedAt + alarmlisten::kCycleSeconds)
        << "a tone " << lastTone - acknowledgedAt << " s after the acknowledgement";
    EXPECT_EQ(run.output.count(QStringLiteral("<AlarmSound> the alarm cannot be heard")), 1)
        << run.output.toStdString();
    EXPECT_EQ(run.output.count(QStringLiteral("<AlarmSound> the alarm is heard again")), 1) << run.output.toStdString();

    run.program.terminate();
    ASSERT_TRUE(run.program.waitForFinished(20000));
    run.pump(0);

    // The program's log folder has the sound's story.
    QFile log(root + QStringLiteral("/log/alarm-sound.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "no log/alarm-sound.log";
    const QString told = QString::fromUtf8(log.readAll());
    const qsizetype plays = told.indexOf(QStringLiteral("the alarm sound plays"));
    const qsizetype silent = told.indexOf(QStringLiteral("the alarm cannot be heard"));
    const qsizetype back = told.indexOf(QStringLiteral("the alarm is heard again"));
    EXPECT_TRUE(plays >= 0 && silent > plays && back > silent) << told.toStdString();
    EXPECT_EQ(told.count(QStringLiteral("cannot be heard")), 1) << told.toStdString();
}
