// The radar colours: the ramp of the echo colour and the colour file.
#include "radar/radar_colours.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace radar {
namespace {

// Pins down how an echo level from 0 to 255 mixes with a background pixel. The table behind blend
// comes either from buildRamp, one colour whose alpha grows with the level, or from
// loadColourFile, a table for the chosen scheme; a failed load leaves the earlier table in use.
// The file cases write generated sections into a temporary folder, load them, then check the
// summary values and blended pixels. Expected pixels are exact, with fractions cut off.
TEST(RadarColours, RampBlendsByLevelAndTransparency)
{
    RadarColours c;
    c.buildRamp(rgbRef(0, 200, 100), 1.0F);
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(c.blend(white, 0), white);
    // Level 120 of 240 is alpha 0.5, so the channels come to 127.5, 227.5 and 177.5 and lose their
    // fraction.
    EXPECT_EQ(c.blend(white, 120), qRgb(127, 227, 177));  // half echo, half background
    EXPECT_EQ(c.blend(white, 240), qRgb(0, 200, 100));    // solid
    EXPECT_EQ(c.blend(white, 255), qRgb(0, 200, 100));
    EXPECT_EQ(c.levelCount(), 240);
    EXPECT_TRUE(c.levelZeroClear());

    c.buildRamp(rgbRef(0, 200, 100), 0.5F);
    EXPECT_EQ(c.blend(white, 240), qRgb(127, 227, 177));  // no level solid
    EXPECT_EQ(c.blend(white, 255), qRgb(127, 227, 177));
}

TEST(RadarColours, ColourFileValuesAreReadByPositionAndClamped)
{
    EXPECT_EQ(parseLevelColour("1,000,235,000,255"), (LevelColour{0, 235, 0, 255}));
    // Fields sit at fixed columns 2, 6, 10 and 14 counted from 0, not between commas. Here those
    // columns hold "0,0", "0,2" and "5", and the fourth lies past the end, hence 0, 0, 5, 0.
    EXPECT_EQ(parseLevelColour("0,0,0,0,255"), (LevelColour{0, 0, 5, 0}));
    EXPECT_EQ(parseLevelColour("1,999, 12,abc,300"), (LevelColour{255, 12, 0, 255}));
    EXPECT_EQ(parseLevelColour("1,-20"), (LevelColour{0, 0, 0, 0}));
    EXPECT_EQ(parseLevelColour(""), (LevelColour{}));
}

class ColourFile : public ::testing::Test {
protected:
    QString write(const std::string& text)
    {
        const QString path = dir.filePath("default.rcl");
        QFile f(path);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    // Alpha is 0 below zeroAlphaLevels, 1 at that level and 200 above it; from sameFrom on, every
    // level is (10, 250, 20) at alpha 255. With sameFrom 256 no level is opaque.
    static std::string section(const std::string& name, int zeroAlphaLevels, int sameFrom)
    {
        std::string s = "[" + name + "]\r\n";
        for (int n = 0; n < 256; ++n) {
            char line[64];
            const int alpha = n < zeroAlphaLevels ? 0 : (n == zeroAlphaLevels ? 1 : 200);
            const int green = n >= sameFrom ? 250 : n;
            std::snprintf(line, sizeof line, "%d=1,%03d,%03d,%03d,%03d\r\n", n, 10, green, 20,
                          n >= sameFrom ? 255 : alpha);
            s += line;
        }
        return s;
    }
    QTemporaryDir dir;
};

TEST_F(ColourFile, ReadsThresholdLevelCountAndSolidColour)
{
    const QString path = write(section("DAY Radar Colors", 10, 200) + section("DUSK Radar Colors", 0, 256) +
                               section("NIGHT Radar Colors", 0, 256));
    RadarColours c;
    std::string error;
    ASSERT_TRUE(c.loadColourFile(path, 0, 1.0F, &error)) << error;
    // Levels 0 to 9 have alpha 0, so the threshold is the last invisible level; level 10 with
    // alpha 1 already counts as visible.
    EXPECT_EQ(c.visibilityThreshold(), 9);
    EXPECT_EQ(c.levelCount(), 200);
    EXPECT_EQ(c.solidColour(), rgbRef(10, 250, 20));
    EXPECT_EQ(c.blend(qRgb(0, 0, 0), 220), qRgb(10, 250, 20));
    EXPECT_EQ(c.blend(qRgb(255, 255, 255), 5), qRgb(255, 255, 255));  // alpha 0
}

TEST_F(ColourFile, TheSolidShortcutNeedsAnOpaqueTopLevel)
{
    std::string day = section("DAY Radar Colors", 0, 256);  // level 255 alpha 200
    const QString path = write(day + section("DUSK Radar Colors", 0, 256) + section("NIGHT Radar Colors", 0, 256));
    RadarColours c;
    ASSERT_TRUE(c.loadColourFile(path, 0, 1.0F));
    EXPECT_NE(c.blend(qRgb(255, 255, 255), 255), qRgb(10, 255, 20));
    // Red is 10 * 200/255 + 255 * 55/255 = 62.8, blue 70.7, both cut down.
    EXPECT_EQ(c.blend(qRgb(255, 255, 255), 255), qRgb(62, 255, 70));  // blended at alpha 200/255
}

TEST_F(ColourFile, AFileWithoutAllThreeSectionsChangesNothing)
{
    RadarColours c;
    c.buildRamp(rgbRef(0, 235, 0), 1.0F);
    // The requested DAY section is present, so only the absent DUSK section can make the load
    // fail.
    const QString path = write(section("DAY Radar Colors", 0, 256) + section("NIGHT Radar Colors", 0, 256));
    std::string error;
    EXPECT_FALSE(c.loadColourFile(path, 0, 1.0F, &error));
    EXPECT_EQ(error, "The specified file is not a valid radar color file");
    EXPECT_EQ(c.blend(qRgb(255, 255, 255), 250), qRgb(0, 235, 0));
    EXPECT_FALSE(c.loadColourFile(dir.filePath("missing.rcl"), 0, 1.0F));
    // Section names count letter for letter.
    const QString lower = write(section("day radar colors", 0, 256) + section("DUSK Radar Colors", 0, 256) +
                                section("NIGHT Radar Colors", 0, 256));
    EXPECT_FALSE(c.loadColourFile(lower, 0, 1.0F));
}

TEST_F(ColourFile, SchemesWithoutASectionDrawNothing)
{
    const QString path = write(section("DAY Radar Colors", 0, 256) + section("DUSK Radar Colors", 0, 256) +
                               section("NIGHT Radar Colors", 0, 256));
    RadarColours c;
    ASSERT_TRUE(c.loadColourFile(path, 3, 1.0F));
    // No level lies above 255, so every echo counts as invisible.
    EXPECT_EQ(c.visibilityThreshold(), 255);
    EXPECT_EQ(c.blend(qRgb(1, 2, 3), 255), qRgb(1, 2, 3));
}

TEST(RadarColours, TheDeliveredColourFileIsValid)
{
    const QString path = QDir(VOLDRA_SOURCE_DIR).filePath("radar/default.rcl");
    for (int scheme = 0; scheme < 3; ++scheme) {
        // A new object for each scheme keeps one load from hiding the failure of the next.
        RadarColours c;
        std::string error;
        ASSERT_TRUE(c.loadColourFile(path, scheme, 1.0F, &error)) << error;
        EXPECT_GT(c.visibilityThreshold(), 0);
        EXPECT_LT(c.visibilityThreshold(), 64);
    }
}

}  // namespace
}  // namespace radar
