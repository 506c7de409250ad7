/*
 * Holds a latitude and longitude as six text fields with two hemisphere flags and turns them back
 * into a chart position when OK is pressed. FormShow fills the fields, then setField, setSouth,
 * setWest and step change them and move a Fresh entry to Edited. position() parses the texts, and
 * OKBtnClick calls it in the Edited stage alone. The result is kept in entered_, which the later
 * ReadyToPlace press hands to the placing action without parsing again.
 */
#include "bridge/editing/position_entry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bridge {
namespace {

constexpr int kLatDegLimit = 85;  // the up-downs' range; typed values up to 90 are taken
constexpr int kLonDegLimit = 179;

// Blanks are skipped, so the leading blank of the latitude degrees does no harm. An empty text
// gives 0 with length 0, while a sign, a point or a seventh digit gives nothing.
std::optional<int> digits(const std::string& text, int* length = nullptr)
{
    int v = 0;
    int n = 0;
    for (char c : text) {
        if (c == ' ') { continue; }
        if (c < '0' || c > '9' || n >= 6) { return std::nullopt; }
        v = v * 10 + (c - '0');
        ++n;
    }
    if (length != nullptr) { *length = n; }
    return v;
}

std::string padded(int v, int width, bool leadingBlank = false)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, leadingBlank ? " %0*d" : "%0*d", width, v);
    return buf;
}

}  // namespace

void PositionEntry::FormShow(const core::GeoPoint& centre)
{
    auto split = [](double deg, int& d, int& m, int& t) {
        // Rounding once, before the split, lets a carry run through all parts: 9.999999 degrees
        // becomes 600000 thousandths and shows as 10, 00, 000, not as 60 minutes.
        const long long th = std::llround(std::fabs(deg) * 60000.0);  // thousandths of a minute
        d = int(th / 60000);
        m = int(th % 60000 / 1000);
        t = int(th % 1000);
    };
    const double lat = core::nrm2deg(centre.lat), lon = core::nrm2deg(centre.lon);
    int d = 0, m = 0, t = 0;
    split(lat, d, m, t);
    fields_[LatDeg] = padded(d, 2, true);
    fields_[LatMin] = padded(m, 2);
    fields_[LatThousandths] = padded(t, 3);
    south_ = lat < 0;
    split(lon, d, m, t);
    fields_[LonDeg] = padded(d, 3);
    fields_[LonMin] = padded(m, 2);
    fields_[LonThousandths] = padded(t, 3);
    west_ = lon < 0;
    stage_ = Stage::Fresh;
}

void PositionEntry::edited()
{
    if (stage_ == Stage::Fresh) { stage_ = Stage::Edited; }
}

void PositionEntry::setField(Field f, const std::string& text)
{
    if (fields_[f] == text) { return; }
    fields_[f] = text;
    edited();
}

void PositionEntry::setSouth(bool south)
{
    if (south_ == south) { return; }
    south_ = south;
    edited();
}

void PositionEntry::setWest(bool west)
{
    if (west_ == west) { return; }
    west_ = west;
    edited();
}

void PositionEntry::step(Field f, bool up)
{
    const bool lat = f <= LatThousandths;
    const Field degField = lat ? LatDeg : LonDeg;
    const int degLimit = lat ? kLatDegLimit : kLonDegLimit;
    auto value = [this](Field g) { return digits(fields_[g]).value_or(0); };
    auto write = [this, degField](Field g, int v) {
        if (g == degField) {
            fields_[g] = g == LatDeg ? padded(v, 2, true) : padded(v, 3);
        } else {
            fields_[g] = padded(v, g == LatThousandths || g == LonThousandths ? 3 : 2);
        }
    };
    // Steps field g; returns false when it stops at a limit.
    std::function<bool(Field, bool)> stepField = [&](Field g, bool u) -> bool {
        const int v = value(g);
        if (g == degField) {
            const int next = u ? v + 1 : v - 1;
            if (next < 0 || next > degLimit) { return false; }
            write(g, next);
            return true;
        }
        const int top = g == LatThousandths || g == LonThousandths ? 999 : 59;
        const int next = u ? v + 1 : v - 1;
        if (next > top || next < 0) {
            // The higher field steps first, and this one is written only if that worked, so a stop
            // at the degree limit leaves every field as it was. The recursion relies on the enum
            // order, degrees before minutes before thousandths. Stepping 10 00 000 down at the
            // thousandths gives 9 59 999.
            if (!stepField(static_cast<Field>(g - 1), u)) { return false; }
            write(g, u ? 0 : top);
            return true;
        }
        write(g, next);
        return true;
    };
    if (stepField(f, up)) { edited(); }
}

std::optional<core::GeoPoint> PositionEntry::position() const
{
    auto one = [this](Field deg, Field min, Field thou, int maxDeg) -> std::optional<double> {
        int len = 0;
        const auto d = digits(fields_[deg]);
        const auto m = digits(fields_[min]);
        const auto t = digits(fields_[thou], &len);
        if (!d || !m || !t || *d > maxDeg || *m >= 60) { return std::nullopt; }
        // The last field is read as a decimal fraction of a minute by its typed length: "5" is
        // 5/10 minute, "050" is 50/1000.
        const double v = *d + *m / 60.0 + (len > 0 ? *t / (std::pow(10.0, len) * 60.0) : 0.0);
        // The degree check alone would let 90 degrees 00.001 through.
        if (v > maxDeg) { return std::nullopt; }
        return v;
    };
    const auto lat = one(LatDeg, LatMin, LatThousandths, 90);
    const auto lon = one(LonDeg, LonMin, LonThousandths, 180);
    if (!lat || !lon) { return std::nullopt; }
    return core::geoPointFromDegrees(south_ ? -*lat : *lat, west_ ? -*lon : *lon);
}

bool PositionEntry::OKBtnClick(std::string* error)
{
    switch (stage_) {
    case Stage::Fresh: return true;
    case Stage::Edited: {
        const auto p = position();
        if (!p) {
            if (error != nullptr) { *error = "Position out of range."; }
            return false;
        }
        entered_ = *p;
        if (actions_.centreOn) { actions_.centreOn(entered_); }
        // Without a point tool the stage stays Edited, so another OK parses and centres again
        // instead of placing.
        if (actions_.pointToolActive && actions_.pointToolActive()) { stage_ = Stage::ReadyToPlace; }
        return true;
    }
    case Stage::ReadyToPlace:
        if (actions_.placePoint) { actions_.placePoint(entered_); }
        stage_ = Stage::ReadyToClose;
        return true;
    case Stage::ReadyToClose:
        if (actions_.closeObject) { actions_.closeObject(); }
        stage_ = Stage::Fresh;
        return true;
    }
    return true;
}

}  // namespace bridge
