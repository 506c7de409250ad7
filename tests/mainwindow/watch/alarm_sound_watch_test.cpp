// The alarm heard, or the navigator told that it cannot be: the ship steered
// at the shore raises the anti-grounding alarm, whose sound is the program
// folder's "alarm.wav"; where the sound cannot be played the program says so
// once, in a box on the screen and in its log, however often the alarm
// sounds afterwards; when the sound server stops taking the sound and takes
// it again, the box of the new state replaces the old one.
#include "mainwindow/watch/watch.h"

#include "alarms/alarm_table.h"

using watch_test::WatchTest;

namespace {

// Heading east out of the channel at 47.675 N: the shore lies about 0.9 NM
// ahead.
constexpr double kLat = 47.6750, kLon = -122.4100;

}  // namespace

TEST_F(WatchTest, AnAlarmSoundThatCannotBePlayedIsToldOnceOnScreenAndInTheLog)
{
    watch.sound.failWith = QStringLiteral("this computer has no sound output device");
    QStringList log;
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    QObject::connect(&watch.program(), &bridge::MainProgram::logLine, [&](const QString& l) { log << l; });

    const auto soundBoxes = [&] {
        int n = 0;
        for (const bridge::BoxRequest& b : watch.boxes())
            if (b.text.contains(QStringLiteral("alarm cannot be heard"))) ++n;
        return n;
    };
    EXPECT_EQ(soundBoxes(), 0) << "told before any alarm sounded";
    watch.ship = {kLat, kLon, 90.0, 12.0, 90.0, 25.0};
    ASSERT_TRUE(watch.lookAhead());
    ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) > 0; }, 30))
        << "no anti-grounding alarm from the look-ahead";
    // Three sound cycles of 2.4 s: the file was tried each time, told once.
    const int triedBefore = watch.sound.plays;
    watch.sail(8);
    EXPECT_GE(watch.sound.plays - triedBefore, 3) << "the alarm sound was not tried every cycle";
    EXPECT_TRUE(watch.sound.last.endsWith(QStringLiteral("/alarm.wav"))) << watch.sound.last.toStdString();
    EXPECT_EQ(soundBoxes(), 1);
    const QStringList told = log.filter(QStringLiteral("alarm cannot be heard"));
    ASSERT_EQ(told.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("no sound output device"))) << told[0].toStdString();
    for (const bridge::BoxRequest& b : watch.boxes()) {
        if (b.text.contains(QStringLiteral("alarm cannot be heard"))) {
            EXPECT_TRUE(b.text.contains(QStringLiteral("no sound output device"))) << b.text.toStdString();
        }
    }
}

TEST_F(WatchTest, AnAlarmSoundThatPlaysIsNotReportedAsSilentAndAnOutageIsToldInOneBoxUntilHeardAgain)
{
    QStringList log;
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    QObject::connect(&watch.program(), &bridge::MainProgram::logLine, [&](const QString& l) { log << l; });
    watch.ship = {kLat, kLon, 90.0, 12.0, 90.0, 25.0};
    ASSERT_TRUE(watch.lookAhead());
    ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) > 0; }, 30));
    watch.sail(5);
    EXPECT_GT(watch.sound.plays, 0);
    EXPECT_TRUE(log.filter(QStringLiteral("alarm cannot be heard")).isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("the alarm sound plays")).size(), 1) << log.join('\n').toStdString();
    for (const bridge::BoxRequest& b : watch.boxes()) {
        EXPECT_FALSE(b.text.contains(QStringLiteral("alarm cannot be heard")));
    }

    const auto boxesSaying = [&](const char* text) {
        std::vector<bridge::BoxRequest> found;
        for (const bridge::BoxRequest& b : watch.boxes())
            if (b.text.contains(QLatin1String(text))) found.push_back(b);
        return found;
    };
    // The sound server stops taking it and takes it again: each told once,
    // in the log and in a box, and the box saying it is heard again takes
    // the place of the outage's box (one box key) instead of opening over it.
    watch.sound.verdict = {platform::SoundHeard::NotHeard, QStringLiteral("the sound server takes no sound")};
    watch.sail(8);
    const auto outage = boxesSaying("The alarm cannot be heard: the sound server takes no sound");
    ASSERT_EQ(outage.size(), 1u);
    EXPECT_EQ(log.filter(QStringLiteral("the alarm cannot be heard")).size(), 1) << log.join('\n').toStdString();

    watch.sound.verdict = {platform::SoundHeard::Heard, {}};
    watch.sail(5);
    const auto back = boxesSaying("The alarm can be heard again.");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(log.filter(QStringLiteral("the alarm is heard again")).size(), 1) << log.join('\n').toStdString();
    EXPECT_FALSE(outage[0].key.isEmpty()) << "the outage's box stays under the next one";
    EXPECT_EQ(back[0].key, outage[0].key) << "the heard-again box opens over the outage's";
    EXPECT_EQ(boxesSaying("cannot be heard").size(), 1u);
}
