// The engine's tides database: tide stations and their predictions from
// harmonic constants in libtcd files (Debian's xtide-data).
//
// open() reads every "*.tcd" file of the tides folder, or, when the folder
// holds none, those of the system's harmonics folder (/usr/share/xtide).
// With no file at all the database opens empty: tides are off, silently.
// Only reference stations of water levels (feet or metres) are ports;
// current stations and subordinate stations are passed over.
//
// Prediction is libtcd's method: one node factor and one equilibrium
// argument per constituent and year from the file's tables,
//   h(t) = Z0 + sum f A cos(speed (t - Jan 1 of t's year, UTC)[h] + (V0+u) - G),
//   G = epoch - speed * zone offset (the meridian the epochs refer to).
// Heights are metres above the station's datum; times are UTC seconds since
// 1970.  Everything is read on open(), so ports answer without libtcd and
// may be used on any thread; open() itself is serialised (libtcd holds one
// file open process-wide).
#pragma once

#include "chartengine/result.h"
#include "chartengine/types.h"

#include <QDate>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace chartengine {

struct TideExtreme {
    std::int64_t time = 0;  // UTC seconds
    bool high = false;
    double height = 0;  // metres
};

class ITidesPort {
public:
    virtual ~ITidesPort() = default;
    virtual std::string portName() const = 0;  // 7
    virtual double latitude() const = 0;       // degrees
    virtual double longitude() const = 0;
    // 9: the heights of one day of the port's zone (timeZoneHours) from its
    // midnight on, every stepHours (0.5: 48 heights); E_INVALIDARG for a
    // step outside (0, 24] or a date the tables do not hold.
    virtual HRESULT computeDay(double stepHours, const QDate& date) = 0;
    // 12: one height of the last computeDay; E_INVALIDARG outside the day.
    virtual HRESULT dayHeight(int index, double& metres) const = 0;
    virtual int dayHeightCount() const = 0;
    virtual double timeZoneHours() const = 0;  // 22: hours east of UTC
    // The height at a time; E_INVALIDARG outside the years of the tables.
    virtual HRESULT heightAt(std::int64_t utc, double& metres) const = 0;
    // High and low waters in [from, to), in time order.
    virtual HRESULT extremes(std::int64_t from, std::int64_t to, std::vector<TideExtreme>& out) const = 0;
    // The next high and the next low water after a time (within 2 days).
    virtual HRESULT nextHighLow(std::int64_t from, TideExtreme& high, TideExtreme& low) const = 0;
};
using TidesPortPtr = std::shared_ptr<ITidesPort>;

class ITidesDatabase {
public:
    virtual ~ITidesDatabase() = default;
    // 7: S_OK (also with no tide data: no ports), E_FAIL when a file is
    // there but cannot be read.
    virtual HRESULT open(const std::string& folder) = 0;
    virtual HRESULT count(std::int32_t& out) const = 0;  // 8
    // 9: E_INVALIDARG for an index outside the list.
    virtual HRESULT portInfo(std::int32_t index, double& latDeg, double& lonDeg, std::string& name) const = 0;
    virtual HRESULT port(std::int32_t index, TidesPortPtr& out) const = 0;  // 10
    // Ports within a distance (nautical miles) of a position, nearest first.
    virtual std::vector<std::int32_t> portsNear(double latDeg, double lonDeg, double maxNm) const = 0;
    // Ports in a rectangle (min.lon > max.lon crosses the 180-degree meridian).
    virtual std::vector<std::int32_t> portsIn(const GeoRect& area) const = 0;
};
using TidesDatabasePtr = std::shared_ptr<ITidesDatabase>;

// The folder of the system's harmonic constants.
inline constexpr const char* kSystemHarmonicsFolder = "/usr/share/xtide";
// The tides database on libtcd; systemFolder is searched when the folder
// given to open() holds no file ("" searches nothing more).
TidesDatabasePtr createTidesDatabase(const std::string& systemFolder = kSystemHarmonicsFolder);

}  // namespace chartengine
