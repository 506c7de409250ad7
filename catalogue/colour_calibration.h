// S-52 colour calibration: the presentation library's colours (CIE x, y and
// luminance per colour token and scheme) turned into the RGB levels that
// reproduce them on the bridge monitor, from the monitor's phosphor
// chromaticities and its measured luminance per grey level.
//
// Files, relative to the program folder (the S52 set; the INT1 set reads
// the same library table and monitor file and has its own "INT1-*.CAL" and
// "INT1-*.PAL"):
//   "Color\S52-DAY.COL"  library table (ASCII exchange format, table "DAY")
//   "Color\DAY.MON"      monitor file (ini-style, see readMonitorFile)
//   "Color\S52-DAY.CAL"  the calibration result, written when missing
//   "Color\S52-DAY.PAL"  a reviewed palette, used instead of calibrating
// and likewise "DUSK" and "NIGHT".
//
// Bad input never reaches the arithmetic: a library colour with y = 0 is
// skipped with a log line, palette levels are held to 0..255, a monitor
// with fewer grey levels than it declares is interpolated over the levels
// it has, and the monitor's output format is filled by our own formatter
// (never handed to printf), one typed value per placeholder.
#pragma once

#include "platform/paths.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace catalogue {

// One colour of a table.
struct tagCOLOURTABLE {
    std::string token;  // the S-52 colour token, 5 characters
    std::string name;   // at most 31 characters
    double x = 0, y = 0, L = 0;
    std::int32_t R = 0, G = 0, B = 0;
    double error = 0;
};

// One calibrated colour: S-52 token index (0..62, -1 for a token outside
// the S-52 list) and the colour 0x00BBGGRR.
struct tagCALCOLOR {
    std::int32_t index = -1;
    std::int32_t colour = 0;
};

// Index of an S-52 colour token (exact comparison), -1 when not listed.
int S52TokenIndex(const std::string& token);
inline constexpr int kS52TokenCount = 63;

// An ini-style monitor file: sections and keys compared exactly; only the
// first section of a name and the first key of a name count.
class MonitorFile {
public:
    bool load(const std::string& path);
    // The value, at most maxLength characters; none when absent.
    std::optional<std::string> value(const std::string& section, const std::string& key,
                                     std::size_t maxLength = 50) const;

private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

// Luminance table: grey level and the luminance of red, green and blue.
struct LuminanceEntry {
    std::int32_t level = 0;
    std::array<double, 3> luminance{};
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Fills a calibration-file line from the monitor's output_format: each
// %-placeholder (flags, width, precision, conversion s, d/i, f/e/g) takes
// the next value; the value's own type decides how it is written, so any
// format text is safe.  "%%" is a percent sign; unknown conversions are
// kept as written; placeholders beyond the values give nothing.
using FormatValue = std::variant<std::string, double, std::int32_t>;
std::string FormatCalibrationLine(const std::string& format, const std::vector<FormatValue>& values);

class ColorCalibrator {
public:
    explicit ColorCalibrator(platform::ProgramFolder folder);
    // The files named "Color\\..." are read from `windowsFolder` (a
    // program-folder path ending in a backslash) instead: a set checked
    // before it takes the colour folder's place.
    void setColourFolder(std::string windowsFolder) { colourFolder_ = std::move(windowsFolder); }

    // Fills `list` for scheme 0 DAY, 1 DUSK, 2 NIGHT of the S52 or INT1
    // set: 0 when filled, 1 on failure (the list then stays empty).
    int GetCalibratedTable(int scheme, std::vector<tagCALCOLOR>* list, bool int1);
    // Whether a calibration of the scheme and set is installed at all: its
    // palette or the monitor description it is computed from.
    bool Installed(int scheme, bool int1) const;
    // Whether the set gives the chart its colours in every scheme, for the
    // chart and for the INT1 pictures: each scheme has a palette or a monitor
    // description, every palette there reads and every monitor description
    // calibrates with its library table.  Writes nothing; empty when whole,
    // else what is missing or broken.
    std::string CheckSet();

    // Log lines (default: the debug output).
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    // ---- the steps, public for the tools and tests ----
    bool read_color_table(const std::string& path, const std::string& tableName, std::vector<tagCOLOURTABLE>& out);
    struct Files;
    // The scheme's colours calibrated from its monitor file and library
    // table (nothing written); false, with the step's log line, when not.
    bool CalibrateFromMonitor(const Files& files, MonitorFile& monitor, std::vector<tagCOLOURTABLE>& table);
    bool ReadPalFile(const std::string& path, const std::string& tableName, std::vector<tagCOLOURTABLE>& out);
    bool ReadPhosphorChromaticities(const MonitorFile& monitor, std::array<std::pair<double, double>, 3>& out);
    bool ReadLuminanceTables(const MonitorFile& monitor, int count, std::vector<LuminanceEntry>& out);
    static bool BuildPhosphorMatrix(const std::array<std::pair<double, double>, 3>& xy, Matrix3& out);
    static bool InvertMatrix3(const Matrix3& m, Matrix3& out);
    void CalibrateColour(tagCOLOURTABLE& c, const Matrix3& m, const Matrix3& inverse,
                         const std::vector<LuminanceEntry>& table) const;
    static std::int32_t LuminanceToLevel(double luminance, const std::vector<LuminanceEntry>& table, int primary);
    static double LevelToLuminance(std::int32_t level, const std::vector<LuminanceEntry>& table, int primary);
    double ColourDifference(double x, double y, double L, const std::array<double, 3>& achievedXYZ) const;
    bool WriteCalibratedTable(const std::string& path, const std::string& tableName, const MonitorFile& monitor,
                              const std::vector<tagCOLOURTABLE>& table) const;
    // The largest luminance of the table read last.
    double whiteLuminance() const { return white_; }

    // File names of a scheme and set (program-folder paths); false for a
    // scheme other than 0..2.
    struct Files {
        std::string table, tableName, monitor, calibration, palette;
    };
    static bool FilesOf(int scheme, bool int1, Files& out);

private:
    std::string realPath(const std::string& windowsPath) const;
    void log(const std::string& text) const;

    platform::ProgramFolder folder_;
    std::string colourFolder_ = "Color\\";
    std::function<void(const std::string&)> log_;
    double white_ = 0;
};

// The calibrated colours of a scheme and set (0 S52, 1 INT1) as the chart
// manager takes them: pairs of token index and colour; empty on failure.
std::function<std::vector<std::pair<int, std::uint32_t>>(int, int)> CalibratedColoursSource(
    platform::ProgramFolder folder);

}  // namespace catalogue
