// Colour calibration on files made from the S-52 colour table with an sRGB
// monitor model: the day, dusk and night colours come back within one level,
// the calibration file is written once and can serve as a palette, and
// damaged input is refused or skipped without harm.
#include "catalogue/colour_calibration.h"
#include "catalogue/colour_model.h"
#include "test_paths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace catalogue;

namespace {

std::string colourJson() { return std::string(VOLDRA_SHARED_DATA) + "/s52/s52-colours.json"; }

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ColourCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        schemes_ = LoadSchemeColours(colourJson());
        ASSERT_EQ(schemes_.size(), 3u);
        ASSERT_TRUE(WriteSrgbColourFiles(root_ + "/Color", schemes_));
        calibrator_.setLog([this](const std::string& line) { log_.push_back(line); });
    }
    bool logged(const std::string& text) const
    {
        for (const auto& l : log_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    QTemporaryDir dir_;
    std::string root_;
    std::map<std::string, SchemeColours> schemes_;
    ColorCalibrator calibrator_{platform::ProgramFolder(QString::fromStdString("/nonexistent"))};
    std::vector<std::string> log_;
};

TEST_F(ColourCalibrationTest, ReproducesTheColourTableWithinOneLevel)
{
    ColorCalibrator calibrator(platform::ProgramFolder(dir_.path()));
    const char* names[] = {"DAY", "DUSK", "NIGHT"};
    for (int scheme = 0; scheme < 3; ++scheme) {
        std::vector<tagCALCOLOR> list;
        ASSERT_EQ(calibrator.GetCalibratedTable(scheme, &list, false), 0) << names[scheme];
        const auto& colours = schemes_.at(names[scheme]);
        ASSERT_EQ(list.size(), colours.size());
        int outside = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& [token, rgb] = colours[i];
            EXPECT_EQ(list[i].index, S52TokenIndex(token)) << token;
            const auto c = static_cast<std::uint32_t>(list[i].colour);
            const int got[3] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(got[k] - rgb[static_cast<std::size_t>(k)]), 1)
                    << names[scheme] << " " << token << " channel " << k;
            if (list[i].index < 0) ++outside;
        }
        EXPECT_EQ(outside, 4) << "MARBL, MARCY, MARMG and MARWH are no S-52 tokens";
    }
    // One calibration file per scheme, of the S52 set only.
    EXPECT_TRUE(fs::exists(root_ + "/Color/S52-DAY.CAL"));
    EXPECT_TRUE(fs::exists(root_ + "/Color/S52-NIGHT.CAL"));
    EXPECT_FALSE(fs::exists(root_ + "/Color/INT1-DAY.CAL"));
}

TEST_F(ColourCalibrationTest, CalibrationFileIsWrittenOnceAndServesAsPalette)
{
    ColorCalibrator calibrator(platform::ProgramFolder(dir_.path()));
    EXPECT_TRUE(calibrator.Installed(0, true)) << "the monitor description is there";
    std::vector<tagCALCOLOR> first;
    ASSERT_EQ(calibrator.GetCalibratedTable(0, &first, true), 0);
    const fs::path cal = root_ + "/Color/INT1-DAY.CAL";
    const std::string text = readAll(cal);
    ASSERT_EQ(text.rfind("\n\n\nTable: DAY\n\n", 0), 0u);
    EXPECT_NE(text.find("NODTA;NODTA;"), std::string::npos);
    std::ofstream(cal, std::ios::app) << "changed by hand\n";
    const std::string edited = readAll(cal);
    ASSERT_EQ(calibrator.GetCalibratedTable(0, &first, true), 0);
    EXPECT_EQ(readAll(cal), edited) << "an existing calibration file is left alone";

    // The reviewed calibration, saved as the palette, is used as it stands:
    // with the monitor file gone the palette still gives the colours.  Its
    // levels are held to 0..255 and a blank line ends the list.
    std::string palette = text;
    const auto nodta = palette.find("NODTA;NODTA;");
    const auto end = palette.find('\n', nodta);
    palette.replace(nodta, end - nodta, "NODTA;NODTA;0.3;0.3;10;300;-5;128;0");
    std::ofstream(root_ + "/Color/INT1-DAY.PAL") << palette;
    fs::remove(root_ + "/Color/DAY.MON");
    std::vector<tagCALCOLOR> fromPalette;
    ASSERT_EQ(calibrator.GetCalibratedTable(0, &fromPalette, true), 0);
    ASSERT_EQ(fromPalette.size(), 63u) << "the palette ends with its BKAJ2 line";
    EXPECT_TRUE(calibrator.Installed(0, true)) << "the palette alone is a calibration";
    EXPECT_EQ(fromPalette.front().index, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(fromPalette.front().colour), 0x8000FFu);
    // The S52 set has no palette and no monitor now: it fails with an empty list.
    std::vector<tagCALCOLOR> s52{{1, 1}};
    EXPECT_EQ(calibrator.GetCalibratedTable(0, &s52, false), 1);
    EXPECT_TRUE(s52.empty());
    EXPECT_FALSE(calibrator.Installed(0, false));
    // The chart's source asks nothing of a set that has no calibration.
    EXPECT_TRUE(CalibratedColoursSource(platform::ProgramFolder(dir_.path()))(0, 0).empty());
    EXPECT_EQ(CalibratedColoursSource(platform::ProgramFolder(dir_.path()))(0, 1).size(), 63u);
}

TEST_F(ColourCalibrationTest, DamagedInputIsSkippedOrRefused)
{
    // A colour with y = 0 is skipped with a log line; the rest calibrates.
    const fs::path col = root_ + "/Color/S52-DAY.COL";
    std::string table = readAll(col);
    const auto at = table.find("CCIE   40CHBLK");
    ASSERT_NE(at, std::string::npos);
    table.replace(at, table.find('\n', at) - at,
                  "CCIE   40CHBLK0.3\x1F"
                  "0\x1F"
                  "5\x1F"
                  "black\x1F");
    std::ofstream(col) << table;
    std::vector<tagCOLOURTABLE> read;
    ASSERT_TRUE(calibrator_.read_color_table(col.string(), "DAY", read));
    EXPECT_TRUE(logged("CHBLK has y = 0"));
    EXPECT_EQ(read.size(), schemes_.at("DAY").size());  // one fewer, plus the end entry
    EXPECT_GT(calibrator_.whiteLuminance(), 50.0);

    EXPECT_FALSE(calibrator_.read_color_table(col.string(), "NOON", read));
    EXPECT_TRUE(logged("<ColorCalibrator read_color_table> can't find table"));
    std::ofstream(root_ + "/cut.COL") << table.substr(0, table.find("****"));
    EXPECT_FALSE(calibrator_.read_color_table(root_ + "/cut.COL", "DAY", read));
    EXPECT_TRUE(logged("premature end of file."));

    // Scheme 3 and a null list fail with their messages.
    ColorCalibrator calibrator(platform::ProgramFolder(dir_.path()));
    calibrator.setLog([this](const std::string& l) { log_.push_back(l); });
    std::vector<tagCALCOLOR> list;
    EXPECT_EQ(calibrator.GetCalibratedTable(3, &list, false), 1);
    EXPECT_TRUE(logged("<ColorCalibrator GetCalibratedTable> Error: cannot read configuration file"));
    EXPECT_EQ(calibrator.GetCalibratedTable(0, nullptr, false), 1);
    EXPECT_TRUE(logged("Error: colTable pointer was NULL"));

    // A monitor whose phosphors make no matrix, and one with a level missing
    // in the green table.
    const fs::path mon = root_ + "/Color/DUSK.MON";
    const std::string good = readAll(mon);
    std::string flat = good;
    for (const char* key : {"yr=0.33", "yg=0.6", "yb=0.06"}) flat.replace(flat.find(key), std::strlen(key), "yr=0");
    std::ofstream(mon) << flat;
    EXPECT_EQ(calibrator.GetCalibratedTable(1, &list, false), 1);
    std::string gap = good;
    const auto green = gap.find("[green luminance]");
    const auto level = gap.find("\n17=", green);
    gap.erase(level + 1, gap.find('\n', level + 1) - level);
    std::ofstream(mon) << gap;
    EXPECT_EQ(calibrator.GetCalibratedTable(1, &list, false), 1);
    EXPECT_TRUE(logged("Error: cannot read luminance configuration information"));
    EXPECT_TRUE(list.empty());
}

TEST(ColourCalibrationMaths, LevelsChromaticitiesAndFormats)
{
    // u'v' phosphors convert to x, y.
    QTemporaryDir dir;
    std::ofstream(dir.path().toStdString() + "/m.MON")
        << "[general]\ncoord=uv\n[gamma]\nxr=0.4507\nyr=0.5229\nxg=0.125\nyg=0.5625\nxb=0.1754\nyb=0.1579\n";
    MonitorFile monitor;
    ASSERT_TRUE(monitor.load(dir.path().toStdString() + "/m.MON"));
    ColorCalibrator calibrator(platform::ProgramFolder(dir.path()));
    std::array<std::pair<double, double>, 3> xy{};
    ASSERT_TRUE(calibrator.ReadPhosphorChromaticities(monitor, xy));
    EXPECT_NEAR(xy[0].first, 0.64, 0.001);
    EXPECT_NEAR(xy[0].second, 0.33, 0.001);
    EXPECT_FALSE(monitor.value("General", "coord")) << "sections are matched exactly";

    // A table of three levels: interpolation, the dark end and beyond the top.
    const std::vector<LuminanceEntry> table{{10, {1.0, 1.0, 1.0}}, {100, {10.0, 10.0, 10.0}}, {200, {30.0, 0, 0}}};
    EXPECT_EQ(ColorCalibrator::LuminanceToLevel(5.5, table, 0), 55);
    EXPECT_EQ(ColorCalibrator::LuminanceToLevel(0.5, table, 0), 5);
    EXPECT_EQ(ColorCalibrator::LuminanceToLevel(0.0, table, 0), 0);
    EXPECT_EQ(ColorCalibrator::LuminanceToLevel(99.0, table, 0), 255);
    EXPECT_EQ(ColorCalibrator::LuminanceToLevel(-3.0, table, 0), 0);
    EXPECT_DOUBLE_EQ(ColorCalibrator::LevelToLuminance(150, table, 0), 20.0);
    EXPECT_DOUBLE_EQ(ColorCalibrator::LevelToLuminance(250, table, 0), 255.0);

    // A singular matrix is refused.
    Matrix3 singular{{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}}, inverse{};
    EXPECT_FALSE(ColorCalibrator::InvertMatrix3(singular, inverse));

    // Token indices: the two names of 61 and 62, exact case.
    EXPECT_EQ(S52TokenIndex("RES04"), 61);
    EXPECT_EQ(S52TokenIndex("BKAJ1"), 61);
    EXPECT_EQ(S52TokenIndex("BKAJ2"), 62);
    EXPECT_EQ(S52TokenIndex("nodta"), -1);
    EXPECT_EQ(S52TokenIndex("DEPDW"), 28);

    // The output format is filled value by value: a hostile format writes
    // text, never reads beyond the values.
    const std::vector<FormatValue> values{
        std::string("DEPDW"), std::string("deep"), 0.31, 0.33,           70.0, std::int32_t{201},
        std::int32_t{237},    std::int32_t{254},   0.5,  std::string("")};
    EXPECT_EQ(FormatCalibrationLine("%s;%s;%.2f;%.2f;%.1f;%d;%d;%d;%.1f;%s", values),
              "DEPDW;deep;0.31;0.33;70.0;201;237;254;0.5;");
    EXPECT_EQ(FormatCalibrationLine("%d %s %n %p %%", values), "DEPDW deep %n %p %");
    EXPECT_EQ(FormatCalibrationLine("%s%s%s%s%s%s%s%s%s%s%s%s%s", values).find("DEPDWdeep"), 0u);
    EXPECT_EQ(FormatCalibrationLine("%999999999s|", values), "%999999999s|") << "widths are bounded";
}

}  // namespace
