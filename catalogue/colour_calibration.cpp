/*
 * Turns colours given as CIE x, y and luminance into RGB levels for one monitor, for the day, dusk
 * and night schemes. GetCalibratedTable takes a ready palette if it can be read; otherwise
 * CalibrateFromMonitor combines the monitor description with the colour table, and a copy of the
 * outcome is saved. A colour goes to XYZ, through the inverse phosphor matrix to a luminance for
 * each primary, and through the luminance tables to levels. Reading the colour table also sets
 * white_, which the error figures need. Colour tables in memory end with an entry whose token is
 * empty.
 */
#include "catalogue/colour_calibration.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace catalogue {

namespace {

// The position in this list is the colour index handed out by S52TokenIndex, so the order must not
// change: NODTA is 0, RES01 is 58 and RES05 is 62.
constexpr const char* kTokens[kS52TokenCount] = {
    "NODTA", "CURSR", "CHBLK", "CHGRD", "CHGRF", "CHRED", "CHGRN", "CHYLW", "CHMGD", "CHMGF", "CHBRN", "CHWHT", "SCLBR",
    "CHCOR", "LITRD", "LITGN", "LITYW", "ISDNG", "DNGHL", "TRFCD", "TRFCF", "LANDA", "LANDF", "CSTLN", "SNDG1", "SNDG2",
    "DEPSC", "DEPCN", "DEPDW", "DEPMD", "DEPMS", "DEPVS", "DEPIT", "RADHI", "RADLO", "ARPAT", "NINFO", "RESBL", "ADINF",
    "RESGR", "SHIPS", "PSTRK", "SYTRK", "PLRTE", "APLRT", "UINFD", "UINFF", "UIBCK", "UIAFD", "UINFR", "UINFG", "UINFO",
    "UINFB", "UINFM", "UIBDR", "UIAFF", "OUTLW", "OUTLL", "RES01", "RES02", "RES03", "RES04", "RES05"};

constexpr const char* kPrefix = "<ColorCalibrator GetCalibratedTable> ";
constexpr std::size_t kMaxLine = 255;
// Bounds what a damaged file can make the table readers store; a table that exceeds it is
// rejected, not shortened.
constexpr std::size_t kMaxTableEntries = 4096;

// Reads a line of at most kMaxLine characters (the rest of a longer line is
// dropped); false at the end of the file.
bool readLine(std::ifstream& in, std::string& line)
{
    if (!std::getline(in, line)) return false;
    // Where getline splits at LF alone, a file with CR LF line ends would otherwise carry the CR
    // into the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    return true;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A decimal fraction at the start of a text; false when there is none.
bool parseNumber(const std::string& text, double& out)
{
    // Text after the number is ignored, so "0.31 x" gives 0.31. out is written on failure too,
    // with 0 when the text does not start with a number; a blank number field in ReadPalFile
    // therefore counts as 0.
    const char* begin = text.c_str();
    char* end = nullptr;
    out = std::strtod(begin, &end);
    return end != begin && std::isfinite(out);
}

std::string trimmed(std::string s)
{
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::array<double, 3> multiply(const Matrix3& m, const std::array<double, 3>& v)
{
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

}  // namespace

int S52TokenIndex(const std::string& token)
{
    // BKAJ1 and BKAJ2 share the indices that RES04 and RES05 have in the list, so either name
    // leads to the same slot. They need this test because the list does not hold them.
    if (token == "BKAJ1") return 61;
    if (token == "BKAJ2") return 62;
    for (int i = 0; i < kS52TokenCount; ++i)
        if (token == kTokens[i]) return i;
    return -1;
}

// ---- monitor file ----

bool MonitorFile::load(const std::string& path)
{
    sections_.clear();
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    // Null before the first section and inside a repeated one, so that lines there are passed
    // over. The pointer stays valid while sections are added, since std::map does not move its
    // elements.
    std::map<std::string, std::string>* current = nullptr;
    std::map<std::string, bool> seen;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name = line.substr(1, line.size() - 2);
            // Only the first section of a name counts.
            current = seen[name] ? nullptr : &sections_[name];
            seen[name] = true;
            continue;
        }
        if (!current) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        // emplace keeps the first value of a repeated key. Blanks around the equals sign remain
        // part of key and value, so "xr = 0.64" is stored under "xr " and a lookup of "xr" does
        // not find it.
        current->emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return true;
}

// A missing section or key gives nullopt, which callers can tell from a key with an empty value.
// Names must match in case, and a longer value is cut to maxLength without notice.
std::optional<std::string> MonitorFile::value(const std::string& section, const std::string& key,
                                              std::size_t maxLength) const
{
    const auto s = sections_.find(section);
    if (s == sections_.end()) return std::nullopt;
    const auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return k->second.substr(0, maxLength);
}

// ---- formatter ----

std::string FormatCalibrationLine(const std::string& format, const std::vector<FormatValue>& values)
{
    // The format comes from the monitor file, so it is never handed to snprintf as it stands. Each
    // placeholder is taken apart and rebuilt with a conversion that fits the type of the value in
    // hand, since a mismatch such as %s with a double is undefined behaviour.
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width][.precision][length]conversion, bounded.
        std::size_t j = i + 1;
        // At most five flags and two digits each of width and precision are taken. In %123d the
        // parse stops at the 3, which is no conversion, so the whole text comes out unchanged.
        std::string flags, width, precision;
        while (j < format.size() && std::strchr("-+ #0", format[j]) && flags.size() < 5) flags += format[j++];
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && width.size() < 2)
            width += format[j++];
        bool hasPrecision = false;
        if (j < format.size() && format[j] == '.') {
            hasPrecision = true;
            ++j;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && precision.size() < 2)
                precision += format[j++];
        }
        while (j < format.size() && std::strchr("hlLqjzt", format[j])) ++j;
        if (j >= format.size() || !std::strchr("sdifeEgGuxX", format[j])) {
            out.append(format, i, j - i);  // not a placeholder: kept as written
            // Leaves i on the last character copied, so the loop goes on at the one that did not
            // fit.
            i = j - 1;
            continue;
        }
        const char conversion = format[j];
        i = j;
        // A placeholder beyond the last value prints nothing.
        if (next >= values.size()) continue;
        const FormatValue& v = values[next++];
        // Length modifiers were skipped above and stay out of the rebuilt text, because the
        // arguments are a plain string, a double or a 32-bit integer.
        const std::string spec = "%" + flags + width + (hasPrecision ? "." + precision : std::string());
        // Output longer than 511 characters is cut by snprintf.
        char buffer[512];
        if (const auto* s = std::get_if<std::string>(&v)) {
            std::snprintf(buffer, sizeof buffer, (spec + "s").c_str(), s->c_str());
        } else if (const auto* d = std::get_if<double>(&v)) {
            // A double under %d or %s is printed with f. In the same way an integer under %s is
            // printed with d further down, so a wrong letter in the format changes the look but
            // not the argument type.
            const char f = std::strchr("eEgG", conversion) ? conversion : 'f';
            std::snprintf(buffer, sizeof buffer, (spec + f).c_str(), *d);
        } else {
            const auto n = std::get<std::int32_t>(v);
            if (std::strchr("eEfgG", conversion)) {
                std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(), static_cast<double>(n));
            } else {
                const char f = std::strchr("xXu", conversion) ? conversion : 'd';
                std::snprintf(buffer, sizeof buffer, (spec + f).c_str(), n);
            }
        }
        out += buffer;
    }
    return out;
}

// ---- calibrator ----

ColorCalibrator::ColorCalibrator(platform::ProgramFolder folder) : folder_(std::move(folder)) {}

void ColorCalibrator::log(const std::string& text) const
{
    if (log_) {
        log_(text);
    } else {
        qDebug().noquote() << QString::fromStdString(text);
    }
}

std::string ColorCalibrator::realPath(const std::string& windowsPath) const
{
    static const std::string kColor = "Color\\";
    // File names are built as if the files lay in Color\; another colourFolder_ replaces just that
    // prefix. It is joined directly to the file name, so it has to end with its own separator. A
    // path that does not resolve comes back empty, which callers handle like a missing file.
    const auto real = colourFolder_ != kColor && windowsPath.compare(0, kColor.size(), kColor) == 0
        ? folder_.resolve(colourFolder_ + windowsPath.substr(kColor.size()))
        : folder_.resolve(windowsPath);
    return real ? real->toStdString() : std::string();
}

bool ColorCalibrator::FilesOf(int scheme, bool int1, Files& out)
{
    static const char* names[] = {"DAY", "DUSK", "NIGHT"};
    if (scheme < 0 || scheme > 2) return false;
    const std::string n = names[scheme];
    // Only the calibration output and the palette differ between the sets. Scheme 1 with int1
    // gives INT1-DUSK.CAL and INT1-DUSK.PAL, but still S52-DUSK.COL and DUSK.MON.
    const std::string set = int1 ? "INT1-" : "S52-";
    out.table = "Color\\S52-" + n + ".COL";
    out.tableName = n;
    out.monitor = "Color\\" + n + ".MON";
    out.calibration = "Color\\" + set + n + ".CAL";
    out.palette = "Color\\" + set + n + ".PAL";
    return true;
}

bool ColorCalibrator::read_color_table(const std::string& path, const std::string& tableName,
                                       std::vector<tagCOLOURTABLE>& out)
{
    out.clear();
    std::ifstream in(path);
    if (!in) {
        log("<ColorCalibrator read_color_table> failed to open file");
        return false;
    }
    std::string line;
    bool found = false;
    while (readLine(in, line)) {
        // The table name starts at offset 19 of a COLS line. The size test has to come first,
        // because compare throws when its position is past the end of the string. Only as many
        // characters as tableName has are compared, so text after the name does not matter.
        if (startsWith(line, "COLS") && line.size() >= 19 && !tableName.empty() &&
            line.compare(19, tableName.size(), tableName) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        log("<ColorCalibrator read_color_table> can't find table");
        return false;
    }
    double white = 0;
    while (true) {
        if (!readLine(in, line)) {
            log("<ColorCalibrator read_color_table> premature end of file.");
            out.clear();
            return false;
        }
        // Asterisks close the table. A file that ends before them counts as cut off, and the
        // colours read so far are dropped.
        if (startsWith(line, "****")) break;
        if (out.size() >= kMaxTableEntries) {
            log("<ColorCalibrator read_color_table> out of memory 1.");
            out.clear();
            return false;
        }
        if (line.size() < 9 + 5) continue;  // no room for a token: not a colour record
        tagCOLOURTABLE c;
        // The token fills offsets 9 to 13; x, y, L and the name follow from offset 14, separated
        // by the byte 0x1F. The name may be missing, the three numbers may not.
        c.token = line.substr(9, 5);
        std::string rest = line.substr(14);
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (int k = 0; k < 4; ++k) {
            const auto sep = rest.find('\x1F', start);
            fields.push_back(rest.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
            if (sep == std::string::npos) break;
            start = sep + 1;
        }
        if (fields.size() < 3 || !parseNumber(fields[0], c.x) || !parseNumber(fields[1], c.y) ||
            !parseNumber(fields[2], c.L)) {
            log("<ColorCalibrator read_color_table> unreadable colour " + c.token + ": skipped");
            continue;
        }
        // The conversion to XYZ divides by y, so this colour could not be calibrated.
        if (c.y == 0) {
            log("<ColorCalibrator read_color_table> colour " + c.token + " has y = 0: skipped");
            continue;
        }
        if (fields.size() > 3) c.name = fields[3].substr(0, 31);
        white = std::max(white, c.L);
        out.push_back(std::move(c));
    }
    // The largest L of the table becomes the reference white of ColourDifference. It is stored
    // only after a complete read, so a failed one leaves the former value.
    white_ = white;
    out.push_back(tagCOLOURTABLE{});  // the end of the table
    return true;
}

bool ColorCalibrator::ReadPalFile(const std::string& path, const std::string& tableName,
                                  std::vector<tagCOLOURTABLE>& out)
{
    out.clear();
    std::ifstream in(path);
    if (!in) {
        log("<ColorCalibrator ReadPalFile> failed to open file");
        return false;
    }
    std::string line;
    bool found = false;
    while (readLine(in, line)) {
        // Matches the header WriteCalibratedTable produces: "Table: " is seven characters long, so
        // the name starts at offset 7, and one blank line follows it.
        if (startsWith(line, "Table:") && line.size() >= 7 && !tableName.empty() &&
            line.compare(7, tableName.size(), tableName) == 0) {
            found = true;
            break;
        }
    }
    if (!found || !readLine(in, line)) {  // the line after the header is skipped
        log("<ColorCalibrator ReadPalFile> can't find table");
        return false;
    }
    while (true) {
        if (!readLine(in, line)) {
            log("<ColorCalibrator ReadPalFile> premature end of file.");
            out.clear();
            return false;
        }
        if (out.size() >= kMaxTableEntries) {
            log("<ColorCalibrator ReadPalFile> out of memory 2.");
            out.clear();
            return false;
        }
        std::vector<std::string> f;
        std::size_t start = 0;
        // The fields are token, name, x, y, L, R, G and B. Anything after the eighth is ignored,
        // and missing ones are filled up as empty text, so that the fixed indices below stay
        // valid.
        while (f.size() < 8) {
            const auto sep = line.find(';', start);
            f.push_back(line.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
            if (sep == std::string::npos) break;
            start = sep + 1;
        }
        f.resize(8);
        tagCOLOURTABLE c;
        c.token = trimmed(f[0]).substr(0, 31);
        c.name = trimmed(f[1]).substr(0, 31);
        parseNumber(trimmed(f[2]), c.x);
        parseNumber(trimmed(f[3]), c.y);
        parseNumber(trimmed(f[4]), c.L);
        std::int32_t* levels[] = {&c.R, &c.G, &c.B};
        for (int k = 0; k < 3; ++k) {
            double v = 0;
            // The level is limited to 0..255 and its fraction cut off: 127.9 becomes 127 and 300
            // becomes 255.
            parseNumber(trimmed(f[5 + k]), v);
            *levels[k] = static_cast<std::int32_t>(std::clamp(v, 0.0, 255.0));
        }
        // The palette has no end mark, so the colour RES05 or BKAJ2 closes it. A file that ends
        // before either of them is rejected as a whole.
        const bool last = startsWith(c.token, "RES05") || startsWith(c.token, "BKAJ2");
        out.push_back(std::move(c));
        if (last) break;
    }
    out.push_back(tagCOLOURTABLE{});
    return true;
}

bool ColorCalibrator::ReadPhosphorChromaticities(const MonitorFile& monitor,
                                                 std::array<std::pair<double, double>, 3>& out)
{
    const auto coord = monitor.value("general", "coord");
    // Only coord and xr are required here. Another missing coordinate stays 0, and a resulting y
    // of 0 is turned away later by BuildPhosphorMatrix.
    if (!coord || !monitor.value("gamma", "xr")) return false;
    static const char* keys[3][2] = {{"xr", "yr"}, {"xg", "yg"}, {"xb", "yb"}};
    for (int i = 0; i < 3; ++i) {
        double a = 0, b = 0;
        if (auto v = monitor.value("gamma", keys[i][0])) parseNumber(*v, a);
        if (auto v = monitor.value("gamma", keys[i][1])) parseNumber(*v, b);
        if (*coord == "uv") {
            // Converts CIE 1976 u', v' to x, y; a coord other than "uv" is taken as x, y already.
            // For u' = 0.1978 and v' = 0.4684, d is 5.6924 and the result is about 0.313 and
            // 0.329.
            const double d = 6 * a - 16 * b + 12;
            if (d == 0) return false;
            out[i] = {9 * a / d, 4 * b / d};
        } else {
            out[i] = {a, b};
        }
    }
    return true;
}

bool ColorCalibrator::ReadLuminanceTables(const MonitorFile& monitor, int count, std::vector<LuminanceEntry>& out)
{
    out.clear();
    const bool footLamberts = monitor.value("general", "luminance").value_or("") == "fl";
    static const char* sections[3] = {"red luminance", "green luminance", "blue luminance"};
    // Levels may have gaps: one without a red value is skipped, but a level with red must have
    // green and blue as well. A count of 16 takes at most 17 entries. Walking upwards leaves the
    // table sorted by level, which the interpolation in both directions relies on.
    for (int level = 0; level <= 255 && static_cast<int>(out.size()) < count + 1; ++level) {
        const std::string key = std::to_string(level);
        const auto red = monitor.value(sections[0], key);
        if (!red) continue;
        LuminanceEntry e;
        e.level = level;
        for (int k = 0; k < 3; ++k) {
            const auto v = k == 0 ? red : monitor.value(sections[k], key);
            double lum = 0;
            if (!v || !parseNumber(*v, lum) || lum < 0) return false;
            // Foot-lamberts are scaled to candela per square metre, so 10 becomes 34.2.
            e.luminance[k] = footLamberts ? lum * 3.42 : lum;
        }
        out.push_back(e);
    }
    return !out.empty();
}

bool ColorCalibrator::BuildPhosphorMatrix(const std::array<std::pair<double, double>, 3>& xy, Matrix3& out)
{
    // Each column is the XYZ of one primary at luminance 1, which is why the middle row is all
    // ones. The matrix therefore takes the luminances of the three primaries to XYZ, and its
    // inverse gives luminances that can be looked up in the monitor's tables. A primary at x =
    // 0.64, y = 0.33 gives the column 1.939, 1, 0.091.
    for (int i = 0; i < 3; ++i) {
        const auto [x, y] = xy[i];
        if (y == 0) return false;
        out[0][i] = x / y;
        out[1][i] = 1;
        out[2][i] = (1 - x - y) / y;
    }
    return true;
}

bool ColorCalibrator::InvertMatrix3(const Matrix3& m, Matrix3& out)
{
    // The inverse is the matrix of cofactors, transposed, over the determinant. The determinant is
    // 0 when the three phosphors lie on one line in the chromaticity diagram, where no unique mix
    // of them exists.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
        m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0 || !std::isfinite(det)) return false;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

std::int32_t ColorCalibrator::LuminanceToLevel(double luminance, const std::vector<LuminanceEntry>& table, int primary)
{
    if (table.empty()) return 0;
    const auto lum = [&](std::size_t i) { return table[i].luminance[static_cast<std::size_t>(primary)]; };
    // Stays 255 when the luminance is above the first entry but no interval of the table holds it,
    // as with a colour brighter than the primary can show.
    double level = 255;
    if (luminance > lum(0)) {
        for (std::size_t i = 0; i + 1 < table.size(); ++i) {
            const double a = lum(i), b = lum(i + 1);
            if (luminance >= a && luminance <= b) {
                // With levels 0 and 100 at luminances 0 and 20, a luminance of 5 gives t = 0.25
                // and level 25. Two equal luminances give the lower level instead of a division by
                // zero.
                const double t = b > a ? (luminance - a) / (b - a) : 0.0;
                level = std::trunc(table[i].level + t * (table[i + 1].level - table[i].level) + 0.5);
                break;
            }
        }
    } else if (lum(0) == 0 || luminance == 0) {
        // Catches a first entry of luminance 0 before the division in the next branch.
        level = 0;
    } else {
        // Below the first entry the level falls in proportion: with level 20 at luminance 0.4, a
        // luminance of 0.1 gives level 5. A negative luminance gives a negative level, which the
        // clamp raises to 0.
        level = std::trunc(table[0].level * luminance / lum(0) + 0.5);
    }
    if (!std::isfinite(level)) return 0;
    return static_cast<std::int32_t>(std::clamp(level, 0.0, 255.0));
}

double ColorCalibrator::LevelToLuminance(std::int32_t level, const std::vector<LuminanceEntry>& table, int primary)
{
    const auto p = static_cast<std::size_t>(primary);
    // The same linear interpolation as in LuminanceToLevel, the other way round: with levels 0 and
    // 100 at luminances 0 and 20, level 25 gives 5. CalibrateColour uses it to find the light that
    // a rounded level gives.
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
        const auto a = table[i].level, b = table[i + 1].level;
        if (level >= a && level <= b) {
            if (b == a) return table[i].luminance[p];
            const double t = static_cast<double>(level - a) / (b - a);
            return table[i].luminance[p] + t * (table[i + 1].luminance[p] - table[i].luminance[p]);
        }
    }
    if (table.size() == 1 && table[0].level == level) return table[0].luminance[p];
    return 255.0;
}

double ColorCalibrator::ColourDifference(double x, double y, double L, const std::array<double, 3>& achieved) const
{
    // A result of 0 also stands for "cannot be computed", as for a black target or before a colour
    // table has set white_.
    if (L == 0 || y == 0 || white_ <= 0) return 0;
    const std::array<double, 3> target{x / y * L, L, (1 - x - y) / y * L};
    auto luv = [&](const std::array<double, 3>& xyz, double& u, double& v) {
        const double d = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
        if (d == 0) return false;
        const double up = 4 * xyz[0] / d, vp = 9 * xyz[1] / d;
        // Luminance relative to white_ gives the CIE lightness L*. Dark colours use the linear
        // branch: a ratio of 0.005 gives about 4.5.
        const double ratio = xyz[1] / white_;
        const double lstar = ratio >= 0.01 ? 116 * std::cbrt(ratio) - 16 : 903.3 * ratio;
        u = 13 * lstar * (up - 0.1978);
        v = 13 * lstar * (vp - 0.4684);
        return true;
    };
    double u1 = 0, v1 = 0, u2 = 0, v2 = 0;
    if (!luv(target, u1, v1) || !luv(achieved, u2, v2)) return 0;
    // The distance is taken over u* and v* alone; a difference in lightness counts only through
    // the lstar factor in both.
    return std::hypot(u2 - u1, v2 - v1);
}

void ColorCalibrator::CalibrateColour(tagCOLOURTABLE& c, const Matrix3& m, const Matrix3& inverse,
                                      const std::vector<LuminanceEntry>& table) const
{
    if (c.y == 0) return;
    const std::array<double, 3> xyz{c.x / c.y * c.L, c.L, (1 - c.x - c.y) / c.y * c.L};
    // These are luminances of the primaries, not levels. A colour outside the monitor's gamut can
    // make one negative, and it then ends as level 0.
    const auto rgb = multiply(inverse, xyz);
    std::int32_t* levels[] = {&c.R, &c.G, &c.B};
    std::array<double, 3> achievedLum{};
    for (int k = 0; k < 3; ++k) {
        *levels[k] = LuminanceToLevel(rgb[static_cast<std::size_t>(k)], table, k);
        achievedLum[static_cast<std::size_t>(k)] = LevelToLuminance(*levels[k], table, k);
    }
    // Sending the achieved luminances back through the forward matrix makes the error cover both
    // the rounding to whole levels and the clipping of colours the monitor cannot show.
    c.error = ColourDifference(c.x, c.y, c.L, multiply(m, achievedLum));
}

bool ColorCalibrator::WriteCalibratedTable(const std::string& path, const std::string& tableName,
                                           const MonitorFile& monitor, const std::vector<tagCOLOURTABLE>& table) const
{
    std::error_code ec;
    // An existing file is kept even if the monitor description has changed since, so it must be
    // deleted to get a new one. A path that did not resolve also counts as success.
    if (path.empty() || std::filesystem::exists(path, ec)) return true;  // written once, then left alone
    const std::string format = monitor.value("general", "output_format", 256).value_or("");
    const std::string marker = monitor.value("general", "error_marker", 256).value_or("");
    double threshold = 0;
    // Without a readable threshold no colour gets the error marker.
    const bool hasThreshold = [&] {
        const auto t = monitor.value("general", "threshold", 256);
        return t && parseNumber(*t, threshold);
    }();
    // Written under another name and renamed at the end, so that a write broken off halfway does
    // not leave a partial file at path, where the test above would keep it.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return false;
        out << "\n\n\nTable: " << tableName << "\n\n";
        for (const auto& c : table) {
            if (c.token.empty()) break;
            const bool marked = hasThreshold && c.error > threshold;
            // The format takes these ten values by position, so changing their order would change
            // the meaning of every output_format in use. The marker comes last and is empty for a
            // colour within the threshold.
            out << FormatCalibrationLine(
                       format,
                       {c.token, c.name, c.x, c.y, c.L, c.R, c.G, c.B, c.error, marked ? marker : std::string()})
                << "\n";
        }
        out << "\n\n\n";
        if (!out) {
            out.close();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

bool ColorCalibrator::Installed(int scheme, bool int1) const
{
    Files files;
    if (!FilesOf(scheme, int1, files)) return false;
    std::error_code ec;
    // Either file is enough: a palette is used as it is, and a monitor description lets the levels
    // be computed.
    for (const std::string* name : {&files.palette, &files.monitor}) {
        const std::string path = realPath(*name);
        if (!path.empty() && std::filesystem::exists(path, ec)) return true;
    }
    return false;
}

bool ColorCalibrator::CalibrateFromMonitor(const Files& files, MonitorFile& monitor, std::vector<tagCOLOURTABLE>& table)
{
    table.clear();
    const std::string monitorPath = realPath(files.monitor);
    double count = 0;
    const auto countText = monitor.load(monitorPath) ? monitor.value("general", "count", 100) : std::nullopt;
    // A missing monitor file, a missing count and a count outside 0..255 end in the same message.
    if (!countText || !parseNumber(*countText, count) || count < 0 || count > 255) {
        log(std::string(kPrefix) + "Error: cannot read configuration file");
        return false;
    }
    std::array<std::pair<double, double>, 3> phosphors{};
    if (!ReadPhosphorChromaticities(monitor, phosphors)) {
        log(std::string(kPrefix) + "Error: cannot read phosphor chromticities");
        return false;
    }
    std::vector<LuminanceEntry> lum;
    if (!ReadLuminanceTables(monitor, static_cast<int>(count), lum)) {
        log(std::string(kPrefix) + "Error: cannot read luminance configuration information");
        return false;
    }
    // Has to run before the colours are calibrated, since it sets white_ as well. If a matrix step
    // below fails, table still holds colours without levels, so a caller must not use it after
    // false.
    if (!read_color_table(realPath(files.table), files.tableName, table)) {
        log(std::string(kPrefix) + "Error: cannot read Presentation Library input file");
        return false;
    }
    Matrix3 m{}, inverse{};
    if (!BuildPhosphorMatrix(phosphors, m)) {
        log(std::string(kPrefix) + "Error: cannot create normal matrix");
        return false;
    }
    if (!InvertMatrix3(m, inverse)) {
        log(std::string(kPrefix) + "Error: cannot create inverted matrix");
        return false;
    }
    for (auto& c : table) {
        if (c.token.empty()) break;
        CalibrateColour(c, m, inverse, lum);
    }
    return true;
}

// Gives an empty text when each scheme has colours for both sets, otherwise the first problem
// found. The calibration is tried in memory only, so checking writes no file.
std::string ColorCalibrator::CheckSet()
{
    static const char* names[] = {"day", "dusk", "night"};
    std::error_code ec;
    for (int scheme = 0; scheme < 3; ++scheme) {
        Files files;
        // The set does not matter for this step, as the monitor and colour table names are the
        // same in both.
        FilesOf(scheme, false, files);
        const std::string monitor = realPath(files.monitor);
        const bool haveMonitor = !monitor.empty() && std::filesystem::exists(monitor, ec);
        // The monitor's description, when there is one, calibrates the
        // scheme (a palette read first must not hide a broken one).
        if (haveMonitor) {
            MonitorFile m;
            std::vector<tagCOLOURTABLE> table;
            if (!CalibrateFromMonitor(files, m, table))
                return std::string("the ") + names[scheme] + " colours cannot be calibrated from " +
                    files.monitor.substr(6) + " and " + files.table.substr(6);
        }
        for (bool int1 : {false, true}) {
            FilesOf(scheme, int1, files);
            const std::string palette = realPath(files.palette);
            const bool havePalette = !palette.empty() && std::filesystem::exists(palette, ec);
            std::vector<tagCOLOURTABLE> table;
            if (havePalette && !ReadPalFile(palette, files.tableName, table))
                return "the palette " + files.palette.substr(6) + " cannot be read";
            if (!havePalette && !haveMonitor)
                return std::string("no ") + names[scheme] + " colours: neither " + files.monitor.substr(6) + " nor " +
                    files.palette.substr(6);
        }
    }
    return {};
}

// Returns 0 on success and 1 on failure. The list is emptied before the files are tried, so after
// a failure it holds no colours of an earlier scheme.
int ColorCalibrator::GetCalibratedTable(int scheme, std::vector<tagCALCOLOR>* list, bool int1)
{
    if (!list) {
        log(std::string(kPrefix) + "Error: colTable pointer was NULL");
        return 1;
    }
    list->clear();
    Files files;
    if (!FilesOf(scheme, int1, files)) {
        log(std::string(kPrefix) + "Error: cannot read configuration file");
        return 1;
    }
    std::vector<tagCOLOURTABLE> table;
    const std::string palette = realPath(files.palette);
    std::error_code ec;
    // A palette that exists but cannot be read does not fail the call; the monitor description is
    // tried next.
    bool havePalette =
        !palette.empty() && std::filesystem::exists(palette, ec) && ReadPalFile(palette, files.tableName, table);
    if (!havePalette) {
        MonitorFile monitor;
        if (!CalibrateFromMonitor(files, monitor, table)) return 1;
        // The outcome is not tested, because the list is built from the table in memory and does
        // not depend on the saved copy.
        WriteCalibratedTable(realPath(files.calibration), files.tableName, monitor, table);
    }
    for (const auto& c : table) {
        if (c.token.empty()) break;
        // Red goes in the lowest byte and blue in the third: R = 255, G = 128, B = 0 gives
        // 0x0080FF.
        const auto colour = static_cast<std::uint32_t>(c.R & 0xFF) | static_cast<std::uint32_t>(c.G & 0xFF) << 8 |
            static_cast<std::uint32_t>(c.B & 0xFF) << 16;
        // A token that is not in the index list is still passed on, with index -1.
        list->push_back({S52TokenIndex(c.token), static_cast<std::int32_t>(colour)});
    }
    return 0;
}

std::function<std::vector<std::pair<int, std::uint32_t>>(int, int)> CalibratedColoursSource(
    platform::ProgramFolder folder)
{
    // The folder is held by value, so the function may outlive the caller's copy. Each call makes
    // its own calibrator and reads the files again, so a replaced palette takes effect at the next
    // call. Set 1 selects the INT1 files, and other values the S52 ones.
    return [folder = std::move(folder)](int scheme, int set) {
        std::vector<std::pair<int, std::uint32_t>> out;
        ColorCalibrator calibrator(folder);
        // Without an installed calibration the chart keeps its own colours,
        // quietly: the palette is built at every scheme change.
        if (!calibrator.Installed(scheme, set == 1)) return out;
        std::vector<tagCALCOLOR> list;
        // A failed calibration gives the same empty result as none installed; the difference shows
        // only in the log.
        if (calibrator.GetCalibratedTable(scheme, &list, set == 1) != 0) return out;
        for (const auto& c : list)
            if (c.index >= 0) out.emplace_back(c.index, static_cast<std::uint32_t>(c.colour));
        return out;
    };
}

}  // namespace catalogue
