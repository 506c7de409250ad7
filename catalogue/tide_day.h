// One day of tides at a tide port as the tide window shows it: the heights
// every half hour from the port's midnight, the day's high and low water,
// and the readout of the tide now.  Times are worked in UTC minutes and the
// port's zone (which may be a half-hour zone), never in the PC's zone.
#pragma once

#include "chartengine/tides.h"

#include <QDate>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catalogue {

struct TideDay {
    QDate date;                                    // the day in the port's zone
    std::int64_t startUtc = 0;                     // the port's midnight of that day, UTC seconds
    std::vector<double> heights;                   // every half hour from startUtc
    std::optional<double> endHeight;               // at the next midnight, where the curve ends
    std::optional<chartengine::TideExtreme> high;  // the highest high water of the day
    std::optional<chartengine::TideExtreme> low;   // the lowest low water
    bool valid = false;
};

// The port's zone offset in whole minutes east of UTC.
int portZoneMinutes(const chartengine::ITidesPort& port);
// The date in the port's zone at a UTC time.
QDate portDate(const chartengine::ITidesPort& port, std::int64_t utc);

TideDay computeTideDay(chartengine::ITidesPort& port, const QDate& date);
// "%02d:%02d %.2f m." with the time in the port's zone.
std::string tideExtremeText(const chartengine::ITidesPort& port, const chartengine::TideExtreme& e);

struct TideReadout {
    bool shown = false;  // only for the port's today
    std::string time;    // "%02d:%02d" in the port's zone
    std::string height;  // "%.2f m." at the next half-hour step
};
TideReadout tideReadout(chartengine::ITidesPort& port, const TideDay& day, std::int64_t utcNow);

// The scale track bar (0..10): "Auto" at 10, else "%d m" of 10 - position.
std::string tideScaleText(int position);
inline int tideScaleMaximum(int position) { return 10 - position; }

}  // namespace catalogue
