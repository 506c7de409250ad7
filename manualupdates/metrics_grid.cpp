/*
 * Keeps the point list of the metrics grid and turns positions to and from the text its cells
 * show. points_ holds the coordinates, while lat_ and lon_ hold the cell texts row for row, so an
 * insertion or removal must touch all three. Typed text goes first to its cell and to
 * pendingText_; commitPending parses it into the point when the selection moves or a row is added.
 * Rows count from 1, and a pendingRow_ of 0 means that no cell is pending.
 */
#include "manualupdates/metrics_grid.h"

#include <cmath>
#include <cctype>
#include <cstdio>

namespace manualupdates {

namespace {

constexpr const char* kDegree = "\xC2\xB0";

std::string formatPosition(EngineUnits value, char positive, char negative)
{
    // Counts ten-thousandths of a minute, 600000 to the degree: 35700000 splits into 59 degrees,
    // 30 minutes and 0 thousandths. The last digit is dropped, not rounded.
    std::int64_t a = static_cast<std::int64_t>(std::trunc(core::nrm2deg(value) * 600000.0));
    const char letter = a < 0 ? negative : positive;
    if (a < 0) a = -a;
    const auto degrees = static_cast<int>(a / 600000);
    const auto minutes = static_cast<int>((a % 600000) / 10000);
    const auto thousandths = static_cast<int>((a % 600000 % 10000) / 10);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%3d%s %02d.%03d' %c", degrees, kDegree, minutes, thousandths, letter);
    return buffer;
}

// The text with the degree sign as one character, so that positions count
// as the grid shows them.
std::string shown(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, kDegree) == 0) {
            out += '\xB0';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Characters first..last (counted from 1) as a whole number; leading blanks
// are allowed, nothing else but digits.
std::optional<int> field(const std::string& s, std::size_t first, std::size_t last)
{
    int value = 0;
    bool digits = false;
    for (std::size_t i = first - 1; i < last; ++i) {
        const char c = s[i];
        if (c == ' ' && !digits) continue;
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        digits = true;
    }
    if (!digits) return std::nullopt;
    return value;
}

struct Parts {
    int degrees, minutes, thousandths;
    char letter;
};

std::optional<Parts> parts(const std::string& text, std::size_t degreeFirst, const char* letters)
{
    const std::string s = shown(text);
    // The layout has 14 characters once the degree sign counts as one: degrees up to the 3rd,
    // minutes in 6 and 7, thousandths in 9 to 11, the letter at 14. The length test also keeps
    // field inside the string, as it does no check itself.
    if (s.size() < 14 || s[2] == ' ' || s[6] == ' ') return std::nullopt;
    const char letter = s[13];
    if (letter != letters[0] && letter != letters[1]) return std::nullopt;
    const auto d = field(s, degreeFirst, 3), m = field(s, 6, 7), t = field(s, 9, 11);
    if (!d || !m || !t) return std::nullopt;
    return Parts{*d, *m, *t, letter};
}

}  // namespace

// Gives the text back unchanged when it does not fit the pattern, so a half-typed value stays as
// typed. Ranges are left to the parse functions.
std::string NormalisePositionText(const std::string& text, bool latitude)
{
    // Degrees, minutes, optional decimals of a minute, the hemisphere letter;
    // blanks, the degree sign and the minute mark only separate.
    std::vector<std::string> numbers;
    char letter = 0;
    std::string current;
    bool afterPoint = false;
    std::string decimals;
    auto flush = [&] {
        if (!current.empty()) numbers.push_back(current);
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (letter) return text;
            (afterPoint ? decimals : current) += c;
        } else if ((c == '.' || c == ',') && numbers.size() == 1 && !current.empty() && !afterPoint) {
            flush();
            afterPoint = true;
        } else if (std::string("NSEWnsew").find(c) != std::string::npos) {
            if (letter) return text;
            letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (c == ' ' || c == '\'' || c == '\xB0') {
            if (!afterPoint) flush();
        } else if (text.compare(i, 2, kDegree) == 0) {
            if (!afterPoint) flush();
            ++i;
        } else {
            return text;
        }
    }
    if (!afterPoint) flush();
    const std::string letters = latitude ? "NS" : "EW";
    if (numbers.size() != 2 || !letter || letters.find(letter) == std::string::npos || decimals.size() > 3 ||
        numbers[0].size() > 3 || numbers[1].size() > 2)
        return text;
    while (decimals.size() < 3) decimals += '0';
    // Decimals were filled with zeros on the right, so 59 30.5n ends in 30.500' N, not 30.005. The
    // length limits above keep stoi within range.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%3d%s %02d.%s' %c", std::stoi(numbers[0]), kDegree, std::stoi(numbers[1]),
                  decimals.c_str(), letter);
    return buffer;
}

std::string FormatLatText(EngineUnits lat) { return formatPosition(lat, 'N', 'S'); }
std::string FormatLonText(EngineUnits lon) { return formatPosition(lon, 'E', 'W'); }

std::optional<EngineUnits> ParseLatText(const std::string& text)
{
    const auto p = parts(text, 2, "NS");
    if (!p || p->degrees > 90 || p->minutes > 59 || (p->degrees == 90 && p->minutes > 0)) return std::nullopt;
    // The 0.000008 degrees are 4.8 of the 600000ths that formatPosition counts, less than the 10
    // that make a thousandth. Its truncation thus gives back the typed thousandth, not the one
    // below, after a small conversion loss. Adding them before the sign moves both hemispheres
    // away from zero.
    double value = p->degrees + p->minutes / 60.0 + p->thousandths / 60000.0 + 0.000008;
    if (p->letter == 'S') value = -value;
    return core::deg2nrm(value);
}

std::optional<EngineUnits> ParseLonText(const std::string& text)
{
    const auto p = parts(text, 1, "EW");
    if (!p || p->degrees > 180 || p->minutes > 59 || (p->degrees == 180 && p->minutes > 0)) return std::nullopt;
    // 180 degrees is stored on the western side whatever the letter, so 180 E and 180 W give the
    // same value.
    if (p->degrees == 180) return core::deg2nrm(-(180 + p->minutes / 60.0 + p->thousandths / 60000.0));
    double value = p->degrees + p->minutes / 60.0 + p->thousandths / 60000.0 + 0.000008;
    if (p->letter == 'W') value = -value;
    return core::deg2nrm(value);
}

void MetricsGrid::setPoints(const std::vector<GeoPoint>& points)
{
    points_.clear();
    for (const auto& p : points) points_.push_back({p, true, true});
    // An empty list still gets one blank point, so that there is a row to fill. Pending text
    // belongs to the old rows and must go, or the next commit would write it into a new point.
    if (points_.empty()) points_.push_back({});
    pendingText_.clear();
    pendingRow_ = pendingCol_ = 0;
    refreshAll();
}

void MetricsGrid::clear() { setPoints({}); }

std::vector<GeoPoint> MetricsGrid::positions() const
{
    std::vector<GeoPoint> out;
    for (const auto& p : points_)
        if (p.valid()) out.push_back(p.position);
    return out;
}

void MetricsGrid::refreshRow(int row)
{
    if (row < 1 || row > static_cast<int>(points_.size())) return;
    const auto& p = points_[static_cast<std::size_t>(row - 1)];
    lat_[static_cast<std::size_t>(row - 1)] = p.hasLat ? FormatLatText(p.position.lat) : std::string();
    lon_[static_cast<std::size_t>(row - 1)] = p.hasLon ? FormatLonText(p.position.lon) : std::string();
}

void MetricsGrid::refreshAll()
{
    lat_.assign(points_.size(), {});
    lon_.assign(points_.size(), {});
    for (int r = 1; r <= static_cast<int>(points_.size()); ++r) refreshRow(r);
}

void MetricsGrid::setCell(int row, int column, const std::string& text)
{
    if (row < 1 || row > static_cast<int>(points_.size())) return;
    (column == kLat ? lat_ : lon_)[static_cast<std::size_t>(row - 1)] = text;
}

std::string MetricsGrid::cellText(int row, int column) const
{
    if (row == 0) {
        static const char* const header[] = {"Point", "Lat", "Lon"};
        return column >= 0 && column < 3 ? header[column] : std::string();
    }
    if (row == newPointRow()) return column == kNumber ? "*" : std::string();
    if (row < 1 || row > static_cast<int>(points_.size())) return {};
    if (column == kNumber) return std::to_string(row);
    return column == kLat ? lat_[static_cast<std::size_t>(row - 1)] : lon_[static_cast<std::size_t>(row - 1)];
}

bool MetricsGrid::saveEnabled() const
{
    // Kind 2 needs three points, kind 1 two, any other kind one. Typing counts only once it is
    // committed.
    const std::size_t need = kind_ == 2 ? 3 : kind_ == 1 ? 2 : 1;
    return positions().size() >= need;
}

bool MetricsGrid::isRowValid(int row) const
{
    // Row 0 passes because appendPoint and insertPoint hand over pendingRow_, which is 0 when no
    // cell is pending. The test below reads the cell texts, not the points, so it also sees typing
    // not yet committed.
    if (row == 0) return true;
    if (row < 0 || row >= newPointRow()) return false;
    const std::string& lat = lat_[static_cast<std::size_t>(row - 1)];
    const std::string& lon = lon_[static_cast<std::size_t>(row - 1)];
    return !lat.empty() && !lon.empty() && ParseLatText(lat) && ParseLonText(lon);
}

void MetricsGrid::pageShown()
{
    pendingText_.clear();
    pendingRow_ = pendingCol_ = 0;
    selectRow(1);
}

void MetricsGrid::setEditText(int row, int column, const std::string& typed)
{
    const std::string text = NormalisePositionText(typed, column == kLat);
    // A cell being edited is the selected cell.
    if (row >= 1 && row <= static_cast<int>(points_.size()) && (column == kLat || column == kLon)) {
        selRow_ = row;
        selCol_ = column;
        wholeRow_ = false;
    }
    pendingText_ = text;
    pendingRow_ = row;
    pendingCol_ = column;
    setCell(row, column, text);
}

void MetricsGrid::commitPending()
{
    const int row = pendingRow_, column = pendingCol_;
    if (row < 1 || row > static_cast<int>(points_.size()) || (column != kLat && column != kLon)) return;
    auto& p = points_[static_cast<std::size_t>(row - 1)];
    // Empty text, or text that does not parse, leaves the stored coordinate alone, and refreshRow
    // then shows the old value again. pendingRow_ and pendingCol_ stay set, so callers that are
    // done with the cell reset them.
    if (!pendingText_.empty()) {
        if (column == kLat) {
            if (const auto v = ParseLatText(pendingText_)) {
                p.position.lat = *v;
                p.hasLat = true;
            }
        } else if (const auto v = ParseLonText(pendingText_)) {
            p.position.lon = *v;
            p.hasLon = true;
        }
    }
    pendingText_.clear();
    refreshRow(row);
}

void MetricsGrid::selectCell(int row, int column, bool startEditing)
{
    if (row < 1 || row > static_cast<int>(points_.size()) || (column != kLat && column != kLon)) return;
    if (row != pendingRow_ || column != pendingCol_) commitPending();
    selRow_ = row;
    selCol_ = column;
    wholeRow_ = false;
    editing_ = startEditing;
    pendingRow_ = row;
    pendingCol_ = column;
    pendingText_.clear();
}

void MetricsGrid::selectRow(int row)
{
    if (row < 1 || row > static_cast<int>(points_.size())) return;
    commitPending();
    selRow_ = row;
    selCol_ = kNumber;
    wholeRow_ = true;
    editing_ = false;
    pendingRow_ = pendingCol_ = 0;
}

bool MetricsGrid::setMetricsPoint(const GeoPoint& position)
{
    const int r = selRow_;
    if (points_.empty() || r < 1 || r > static_cast<int>(points_.size())) return false;
    commitPending();
    points_[static_cast<std::size_t>(r - 1)] = {position, true, true};
    refreshRow(r);
    // With pendingRow_ at 0 an unfinished row elsewhere cannot stop appendPoint. After the last
    // row a blank one is added and selected for the next position. For kind 0 nothing is added and
    // selectRow finds no next row, so the selection stays and the next position replaces this one.
    pendingRow_ = pendingCol_ = 0;
    if (r == static_cast<int>(points_.size())) appendPoint();
    selectRow(r + 1);
    return true;
}

void MetricsGrid::clickCell(int row, int column)
{
    if (row <= 0) return;
    if (row == newPointRow()) {
        appendPoint();
        return;
    }
    if (column == kLat || column == kLon)
        selectCell(row, column, false);
    else
        selectRow(row);
}

void MetricsGrid::appendPoint()
{
    // Kind 0 gets no further points. For other kinds a pending row must have two valid coordinates
    // before another row is added.
    if (kind_ == 0 || !isRowValid(pendingRow_)) return;
    commitPending();
    points_.push_back({});
    lat_.emplace_back();
    lon_.emplace_back();
    selectCell(static_cast<int>(points_.size()), kLat, true);
}

void MetricsGrid::insertPoint(int row)
{
    if (kind_ == 0 || row < 1 || row > static_cast<int>(points_.size()) || !isRowValid(pendingRow_)) return;
    commitPending();
    points_.insert(points_.begin() + (row - 1), MetricsPoint{});
    lat_.insert(lat_.begin() + (row - 1), std::string());
    lon_.insert(lon_.begin() + (row - 1), std::string());
    pendingRow_ = pendingCol_ = 0;
    selectCell(row, kLat, false);
}

void MetricsGrid::deletePoint(int row)
{
    const auto n = static_cast<int>(points_.size());
    // Refuses at exactly two rows for kind 1 and three for kind 2, and when one row is left. Blank
    // rows count here, unlike in saveEnabled.
    if (kind_ == 0 || (kind_ == 1 && n == 2) || (kind_ == 2 && n == 3) || row < 1 || row > n || n <= 1) return;
    if (pendingRow_ == row) {
        pendingText_.clear();
        pendingRow_ = pendingCol_ = 0;
    }
    points_.erase(points_.begin() + (row - 1));
    lat_.erase(lat_.begin() + (row - 1));
    lon_.erase(lon_.begin() + (row - 1));
    // The pending cell follows its point: with row 4 pending, deleting row 2 makes it row 3, and
    // the commit in selectRow then reaches the right point.
    if (pendingRow_ > row) --pendingRow_;
    selectRow(std::max(1, row - 1));
}

void MetricsGrid::keyEnter()
{
    const int row = wholeRow_ ? selRow_ : pendingRow_;
    if (!wholeRow_ && pendingCol_ == kLat) {
        selectCell(pendingRow_, kLon, true);
        return;
    }
    if (!wholeRow_ && pendingCol_ != kLon) return;
    // The commit leaves pendingRow_ in place, so appendPoint or insertPoint still refuses a new
    // row while the edited one is incomplete.
    commitPending();
    if (row == static_cast<int>(points_.size()))
        appendPoint();
    else
        insertPoint(row + 1);
}

void MetricsGrid::keyDown()
{
    if (selRow_ == static_cast<int>(points_.size())) appendPoint();
}

void MetricsGrid::keyInsert() { insertPoint(selRow_); }

void MetricsGrid::keyDelete()
{
    const int row = selRow_;
    // Committing first keeps the typed value if deletePoint refuses the row.
    commitPending();
    pendingRow_ = pendingCol_ = 0;
    deletePoint(row);
}

void MetricsGrid::removeEmptyPoints()
{
    commitPending();
    std::vector<MetricsPoint> kept;
    for (const auto& p : points_)
        if (p.valid()) kept.push_back(p);
    // The list may end up empty, as no blank point is put back here. Rows are renumbered, so the
    // pending cell is dropped and both text columns are rebuilt.
    points_ = std::move(kept);
    pendingRow_ = pendingCol_ = 0;
    refreshAll();
}

}  // namespace manualupdates
