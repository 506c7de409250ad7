// The screen dump with a fake screen: the time-stamped name, a valid JPEG of
// the screen's size, a second press in the same second, and the failures
// that write nothing.
#include "bridge/program/screen_dump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>

using namespace bridge;

namespace {

// Stands in for the real screen: a test sets the picture before each press. Left alone, it is a
// null QImage, which plays the screen that cannot be read.
class FakeScreen final : public IScreenGrabber {
public:
    QImage grabScreen() override { return picture; }
    QImage picture;
};

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class ScreenDumpTest : public ::testing::Test {
protected:
    // Runs before each test, so each starts with an empty "Screens" folder and the clock stopped
    // at one known second.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Screens")));
        // 3 March 2011 14:05:09 local time.
        const QDateTime local(QDate(2011, 3, 3), QTime(14, 5, 9));
        // Converted from local time to epoch milliseconds, so the expected name 110303140509 holds
        // in whatever time zone the test runs.
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch())));
    }
    QStringList files() const
    {
        // Hidden files are listed too, so a leftover temporary file with a dot name would also
        // show.
        return QDir(dir.filePath(QStringLiteral("Screens"))).entryList(QDir::Files | QDir::Hidden);
    }
    QTemporaryDir dir;
    platform::FakeClock clock;
    FakeScreen screen;
    QStringList logs;
    // Declared last because its initialiser uses the members above, and members are built in order
    // of declaration.
    ScreenDump dump{dir.path(), screen, clock, [this](const QString& l) { logs << l; }};
};

}  // namespace

TEST_F(ScreenDumpTest, NameHasTwelveDigitsOfTheLocalTime)
{
    // Two digits each for year, month, day, hour, minute and second: 11 03 03 14 05 09.
    EXPECT_EQ(ScreenDump::fileName(QDateTime(QDate(2011, 3, 3), QTime(14, 5, 9))), QStringLiteral("110303140509.jpg"));
    // Leading zeros must stay, even for the year 2000.
    EXPECT_EQ(ScreenDump::fileName(QDateTime(QDate(2000, 1, 2), QTime(0, 0, 0))), QStringLiteral("000102000000.jpg"));
    EXPECT_EQ(ScreenDump::fileName(QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("311231235959.jpg"));
}

TEST_F(ScreenDumpTest, WritesAJpegOfTheScreensSizeAndTheLaterPictureWins)
{
    screen.picture = filled(QSize(1280, 1024), Qt::red);
    const ScreenDumpResult first = dump.SaveScreenshot();
    ASSERT_TRUE(first.written) << first.error.toStdString();
    EXPECT_TRUE(first.path.endsWith(QStringLiteral("/Screens/110303140509.jpg")));
    QImage read(first.path, "JPEG");
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), QSize(1280, 1024));

    // A second press within the same second replaces the file.
    screen.picture = filled(QSize(1280, 1024), Qt::blue);
    ASSERT_TRUE(dump.SaveScreenshot().written);
    EXPECT_EQ(files(), QStringList{QStringLiteral("110303140509.jpg")});  // no temporary file left
    read.load(first.path, "JPEG");
    const QColor centre = read.pixelColor(640, 512);
    // JPEG is lossy, so the colour is checked by bounds, not for exact blue.
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 50);
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(ScreenDumpTest, FailuresAreLoggedAndWriteNothing)
{
    // The screen cannot be read.
    const ScreenDumpResult none = dump.SaveScreenshot();
    EXPECT_FALSE(none.written);
    EXPECT_TRUE(files().isEmpty());
    // Stops the test here if nothing was logged, as the next line reads the first entry.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("<ScreenDump>")));

    // No "Screens" folder.
    screen.picture = filled(QSize(64, 48), Qt::green);
    // The picture is valid now, so the missing folder alone causes this failure.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Screens"))).removeRecursively());
    EXPECT_FALSE(dump.SaveScreenshot().written);
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("Screens"))).exists());
    EXPECT_EQ(logs.size(), 2);
}
