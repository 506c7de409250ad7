/*
 * Computes a port's tides for one calendar day in the port's own zone, and the height to show for
 * a given moment. UTC seconds become local time by adding the port's zone offset, and floorDiv
 * splits them into days and minutes. computeTideDay fills the TideDay that tideReadout reads, so
 * both must be given the same port.
 */
#include "catalogue/tide_day.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace catalogue {

namespace {

// C++ division rounds toward zero, which would put times before 1970 on the wrong day: -1 / 86400
// gives 0, corrected here to -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

const QDate kEpoch(1970, 1, 1);

}  // namespace

int portZoneMinutes(const chartengine::ITidesPort& port) { return int(std::lround(port.timeZoneHours() * 60.0)); }

QDate portDate(const chartengine::ITidesPort& port, std::int64_t utc)
{
    const std::int64_t local = utc + std::int64_t(portZoneMinutes(port)) * 60;
    return kEpoch.addDays(floorDiv(local, 86400));
}

TideDay computeTideDay(chartengine::ITidesPort& port, const QDate& date)
{
    TideDay day;
    day.date = date;
    // Local midnight in UTC: 2 January 1970 at zone +2 h gives 86400 - 7200 = 79200, which
    // portDate turns back into 2 January.
    day.startUtc = kEpoch.daysTo(date) * 86400 - std::int64_t(portZoneMinutes(port)) * 60;
    if (port.computeDay(0.5, date) != chartengine::S_OK) return day;
    const int n = port.dayHeightCount();
    for (int i = 0; i < n; ++i) {
        double h = 0;
        // A sample's index stands for its time, so the list ends at the first failure rather than
        // skip one.
        if (port.dayHeight(i, h) != chartengine::S_OK) break;
        day.heights.push_back(h);
    }
    double end = 0;
    if (port.heightAt(day.startUtc + 86400, end) == chartengine::S_OK) day.endHeight = end;
    std::vector<chartengine::TideExtreme> extremes;
    if (port.extremes(day.startUtc, day.startUtc + 86400, extremes) == chartengine::S_OK) {
        for (const auto& e : extremes) {
            // Strict comparison keeps the first of equal extremes.
            if (e.high && (!day.high || e.height > day.high->height)) day.high = e;
            if (!e.high && (!day.low || e.height < day.low->height)) day.low = e;
        }
    }
    day.valid = !day.heights.empty();
    return day;
}

std::string tideExtremeText(const chartengine::ITidesPort& port, const chartengine::TideExtreme& e)
{
    const std::int64_t local = e.time + std::int64_t(portZoneMinutes(port)) * 60;
    const std::int64_t minuteOfDay = floorDiv(local, 60) - floorDiv(local, 86400) * 1440;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d %.2f m.", int(minuteOfDay / 60), int(minuteOfDay % 60), e.height);
    return text;
}

TideReadout tideReadout(chartengine::ITidesPort& port, const TideDay& day, std::int64_t utcNow)
{
    TideReadout r;
    if (!day.valid || portDate(port, utcNow) != day.date) return r;
    const std::int64_t localMinutes = floorDiv(utcNow, 60) + portZoneMinutes(port);
    const int minuteOfDay = int(localMinutes - floorDiv(localMinutes, 1440) * 1440);
    const int h = minuteOfDay / 60, m = minuteOfDay % 60;
    // Rounds up to the next half-hour sample: 10:00 gives 20, 10:01 to 10:30 give 21, 10:31 gives
    // 22. From 23:31 on it gives 48, the following midnight.
    const int index = (m + 29) / 30 + 2 * h;
    double height = 0;
    bool have = false;
    if (index < int(day.heights.size())) {
        height = day.heights[std::size_t(index)];
        have = true;
    } else {
        // The step after the day's last sample is the next day's midnight.
        have = port.heightAt(day.startUtc + std::int64_t(index) * 1800, height) == chartengine::S_OK;
    }
    if (!have) return r;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", h, m);
    r.time = text;
    std::snprintf(text, sizeof text, "%.2f m.", height);
    r.height = text;
    r.shown = true;
    return r;
}

std::string tideScaleText(int position)
{
    if (position >= 10) return "Auto";
    return std::to_string(tideScaleMaximum(position)) + " m";
}

}  // namespace catalogue
