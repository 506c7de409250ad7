/*
 * Checks that a wave file is validated before it is played, and that the player reports why a
 * sound did not start or was not heard. The files are built byte by byte in a temporary folder,
 * each spoiled in one respect. Problems with the file come back at once from loading or playFile,
 * while problems with the sound server show only later through check().
 */
#include "platform/sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Both helpers copy the value in the host's byte order. Wave files are little-endian, so they rely
// on a little-endian host.
void put32(QByteArray& b, std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
void put16(QByteArray& b, std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }

// A wave file's head: RIFF, "fmt " of 8 kHz mono 8-bit PCM, a "LIST" chunk,
// and the head of a "data" chunk claiming `dataBytes`.
QByteArray waveHead(std::uint32_t dataBytes, std::uint16_t tag = 1, std::uint16_t bits = 8)
{
    QByteArray b;
    b.append("RIFF");
    // The RIFF size counts everything after its own 8 bytes. The head is 56 bytes long, so the
    // value is 48 + dataBytes, written as 36 + 12 for the extra LIST chunk.
    put32(b, 36 + 12 + dataBytes);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, tag);
    put16(b, 1);
    put32(b, 8000);
    // Bytes per second: 8000 for 8-bit mono, 16000 for 16-bit.
    put32(b, 8000 * bits / 8);
    put16(b, std::uint16_t(bits / 8));
    put16(b, bits);
    // Sits between "fmt " and "data" so that a loader has to walk the chunks; one that expects the
    // data at a fixed offset would fail.
    b.append("LIST");
    put32(b, 4);
    b.append("INFO");
    b.append("data");
    put32(b, dataBytes);
    return b;
}

// A short silent 8 kHz mono PCM file.
QByteArray silentWav(std::uint32_t samples = 800) { return waveHead(samples) + QByteArray(int(samples), char(0x80)); }

// Every call overwrites the same alarm.wav, which is why the expected messages share that name. A
// size of 0 or more sets the file's final length after the bytes are written; -1 leaves it alone.
// On failure the path is empty.
QString write(const QTemporaryDir& dir, const QByteArray& bytes, qint64 size = -1)
{
    const QString path = dir.filePath(QStringLiteral("alarm.wav"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    f.write(bytes);
    if (size >= 0) f.resize(size);  // sparse: nothing written beyond the head
    return path;
}

}  // namespace

TEST(Sound, AWaveFileIsCheckedWholeAndNeverReadBeyondItsBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString problem;
    const auto good = platform::loadWaveFile(write(dir, silentWav()), problem);
    ASSERT_TRUE(good) << problem.toStdString();
    EXPECT_EQ(good->sampleRate, 8000);
    // One byte per sample in 8-bit mono, so 800 samples give 800 bytes, without the head or the
    // LIST chunk.
    EXPECT_EQ(good->pcm.size(), 800);

    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 size;
        const char* problem;
    };
    // The first case keeps the 56-byte head and 44 of 44100 data bytes. At 8000 bytes per second
    // the full data would last about 5.5 s, so the length limit is not what refuses it. The 1.5 GB
    // file is as long as its head claims, so it is not cut short, but would last 187500 s. The
    // case cut to 48 bytes ends just before the "data" chunk.
    const Case cases[] = {
        {"cut: 100 bytes of a file whose data claims 44 KB", silentWav(44100).left(100), -1, "alarm.wav is cut short"},
        {"data beyond the end by one byte", silentWav(800).chopped(1), -1, "alarm.wav is cut short"},
        // 1.5 GB with a valid head: refused by its head, never read.
        {"longer than 10 s (1.5 GB)", waveHead(1500000000u), 1500000000ll + 56, "alarm.wav is longer than 10 s"},
        {"not PCM", waveHead(800, 3) + QByteArray(800, 0), -1, "alarm.wav is not 8- or 16-bit PCM sound"},
        {"no RIFF", QByteArray("RIFX") + silentWav().mid(4), -1, "alarm.wav is not a wave sound file"},
        {"no data chunk", silentWav().left(48), -1, "alarm.wav is not a wave sound file"},
        {"empty", QByteArray(), -1, "alarm.wav is not a wave sound file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a message left from the previous case cannot satisfy the check.
        problem.clear();
        EXPECT_FALSE(platform::loadWaveFile(write(dir, c.bytes, c.size), problem));
        EXPECT_TRUE(problem.startsWith(QLatin1String(c.problem))) << problem.toStdString();
    }
    problem.clear();
    EXPECT_FALSE(platform::loadWaveFile(dir.filePath(QStringLiteral("none.wav")), problem));
    EXPECT_TRUE(problem.startsWith(QStringLiteral("none.wav is missing"))) << problem.toStdString();
}

TEST(Sound, ABadFileStartsNothingAndSaysWhy)
{
    int argc = 1;
    char name[] = "sound_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    platform::SoundPlayer player;
    // The folder is still empty here, so the file is missing; the second attempt finds one that is
    // cut short. Each failure must replace the text of the one before.
    EXPECT_FALSE(player.playFile(dir.filePath(QStringLiteral("alarm.wav"))));
    EXPECT_TRUE(player.failure().contains(QStringLiteral("is missing"))) << player.failure().toStdString();
    EXPECT_FALSE(player.playFile(write(dir, silentWav(44100).left(100))));
    EXPECT_TRUE(player.failure().contains(QStringLiteral("cut short"))) << player.failure().toStdString();
    // Nothing played: nothing to judge.
    EXPECT_EQ(player.check().heard, platform::SoundHeard::Pending);
}

TEST(Sound, NoSoundServerIsToldAsNotHeard)
{
    int argc = 1;
    char name[] = "sound_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // A server address where nothing listens.
    qputenv("PULSE_SERVER", dir.filePath(QStringLiteral("no-server")).prepend(QStringLiteral("unix:")).toUtf8());
    // Created after the variable is set, so that its connection attempt uses the dead address.
    platform::SoundPlayer player;
    const QString path = write(dir, silentWav());
    // Succeeds although no server exists: true means only that the file was good and playing was
    // begun.
    ASSERT_TRUE(player.playFile(path)) << player.failure().toStdString();
    platform::SoundCheck verdict;
    // Asks up to 50 times at 100 ms, about 5 s. The sleep does not run Qt's event loop, so the
    // verdict has to come about without events being processed in this thread.
    for (int i = 0; i < 50 && verdict.heard != platform::SoundHeard::NotHeard; ++i) {
        QThread::msleep(100);
        verdict = player.check();
    }
    EXPECT_EQ(verdict.heard, platform::SoundHeard::NotHeard);
    // The reason must name the missing server, so the user can tell it from a bad sound file.
    EXPECT_TRUE(verdict.reason.contains(QStringLiteral("no sound server"))) << verdict.reason.toStdString();
    player.stop();
    qunsetenv("PULSE_SERVER");
}
