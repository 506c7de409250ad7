/*
 * Builds one second of simulated bridge traffic per call of nextSecond() and then moves the
 * simulated world on by a second. The constructor puts the ship on the first route point and
 * spreads the AIS targets around it; steer() sets the course to the next waypoint. The ship's true
 * position runs along the route, while the GGA and RMC sentences carry a position shifted sideways
 * by the current offset. Sentences are composed from the state before the move, so position, clock
 * and AIS data belong to the same second.
 */
#include "sensors/nmea_simulator.h"

#include "core/geodesy_lib.h"
#include "sensors/ais_encoder.h"
#include "sensors/com_ports.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace sensors {

namespace {

// Knots times this, divided by 3600, gives metres per second: 10 kn is about 5.14 m.
constexpr double kMetresPerNm = 1851.8518;

// "ddmm.mmmm,N" / "dddmm.mmmm,E"
std::string latLonFields(double lat, double lon)
{
    char buf[64];
    const double alat = std::fabs(lat), alon = std::fabs(lon);
    // The sign is dropped here and comes back as the hemisphere letter: -33.5 becomes 33 degrees,
    // 30 minutes and S.
    int latDeg = static_cast<int>(alat), lonDeg = static_cast<int>(alon);
    double latMin = (alat - latDeg) * 60.0, lonMin = (alon - lonDeg) * 60.0;
    // Keep 59.99995 from printing as 60.0000.
    if (latMin >= 59.99995) {
        ++latDeg;
        latMin = 0;
    }
    if (lonMin >= 59.99995) {
        ++lonDeg;
        lonMin = 0;
    }
    // The width 7 covers the whole minutes field with its point and four decimals, so 5.25 minutes
    // prints as 05.2500.
    std::snprintf(buf, sizeof buf, "%02d%07.4f,%c,%03d%07.4f,%c", latDeg, latMin, lat < 0 ? 'S' : 'N', lonDeg, lonMin,
                  lon < 0 ? 'W' : 'E');
    return buf;
}

std::string finish(std::string s)
{
    AppendNmeaChecksum(s);
    return s;
}

}  // namespace

// now_ reads opt_ and not the parameter, which has been moved from by then; this relies on opt_
// being declared before now_.
NmeaSimulator::NmeaSimulator(Options options) : opt_(std::move(options)), now_(opt_.startUnix)
{
    // An empty route gets one point, so that route[0] and route[target_] exist everywhere below.
    if (opt_.route.empty()) opt_.route.push_back({0.0, 0.0});
    lat_ = opt_.route[0].lat;
    lon_ = opt_.route[0].lon;
    target_ = opt_.route.size() > 1 ? 1 : 0;
    // Needs the position and target_ set above, and must come before the offset bearing and the
    // first AIS target, which both use course_.
    steer();
    offsetBearing_ = offsetBearingWanted();

    const int n = std::clamp(opt_.aisTargets, 0, 1000);
    for (int i = 0; i < n; ++i) {
        AisTarget t{};
        t.mmsi = 257100001 + i;
        if (i == 0) {
            // Head-on: 4 NM ahead, on the reciprocal course at the own speed.
            const auto at = core::rhumbDirectDeg(lat_, lon_, course_, 4.0 * kMetresPerNm);
            t.lat = at.latDeg;
            t.lon = at.lonDeg;
            t.course = std::fmod(course_ + 180.0, 360.0);
            // At least 1 kn, so the head-on target still closes in when the own ship lies still.
            t.speedKn = std::max(opt_.speedKn, 1.0);
        } else {
            // With n = 4, target 1 lies on bearing 105 at 3 NM, steers 232 and makes 5 kn.
            const double bearing = std::fmod(360.0 * i / n + 15.0, 360.0);
            const auto at = core::rhumbDirectDeg(lat_, lon_, bearing, (2.0 + i % 6) * kMetresPerNm);
            t.lat = at.latDeg;
            t.lon = at.lonDeg;
            t.course = std::fmod(bearing + 90.0 + 37.0 * i, 360.0);
            t.speedKn = 4.0 + i % 9;
        }
        targets_.push_back(t);
    }
}

void NmeaSimulator::aisSecond(std::vector<std::string>& out)
{
    const std::int64_t elapsed = now_ - opt_.startUnix;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        AisTarget& t = targets_[i];
        // Adding the index staggers the reports: target 0 reports at seconds 0, 10 and 20, target
        // 3 at 7, 17 and 27.
        if ((elapsed + std::int64_t(i)) % 10 == 0) {
            AisPositionReport r;
            r.mmsi = t.mmsi;
            r.lat = t.lat;
            r.lon = t.lon;
            r.sogKn = t.speedKn;
            r.cogDeg = t.course;
            // A course of 359.6 rounds to 360, which the remainder turns into 0.
            r.headingDeg = int(std::lround(t.course)) % 360;
            r.utcSecond = int(now_ % 60);
            for (auto& line : aisSentences(encodeAisPosition(r))) out.push_back(std::move(line));
        }
        if ((elapsed + std::int64_t(i)) % 360 == 0) {
            AisStaticReport st;
            st.mmsi = t.mmsi;
            st.callSign = "SIM" + std::to_string(i % 10000);
            st.name = "SIM TARGET " + std::to_string(i + 1);
            st.toBow = 60;
            st.toStern = 20;
            st.toPort = 6;
            st.toStarboard = 6;
            st.draughtM = 5.5;
            st.destination = "SEATTLE";
            for (auto& line : aisSentences(encodeAisStatic(st), 'B', sequence_)) out.push_back(std::move(line));
            // Steps through 0 to 9 so that successive static reports are handed different sequence
            // numbers.
            sequence_ = (sequence_ + 1) % 10;
        }
        const auto next = core::rhumbDirectDeg(t.lat, t.lon, t.course, t.speedKn * kMetresPerNm / 3600.0);
        t.lat = next.latDeg;
        t.lon = next.lonDeg;
    }
}

void NmeaSimulator::steer()
{
    const auto& wp = opt_.route[target_];
    const auto inv = core::rhumbInverseDeg(lat_, lon_, wp.lat, wp.lon);
    // Within a metre of the waypoint the bearing means little, so the old course stays; a
    // one-point route therefore keeps course 0.
    if (inv.metres > 1.0) course_ = std::fmod(inv.azimuth1Deg + 360.0, 360.0);
}

double NmeaSimulator::offsetNow() const
{
    if (opt_.offsetNm == 0.0 || !std::isfinite(opt_.offsetNm)) return 0.0;
    const double elapsed = double(now_ - opt_.startUnix) - std::max(opt_.offsetAfterS, 0);
    if (elapsed < 0) return 0.0;
    const double ramp = std::max(opt_.offsetRampS, 0);
    // With 0.5 NM, a start after 60 s and a ramp of 100 s, second 110 gives a share of 0.5 and an
    // offset of 0.25 NM. A ramp of 0 applies it in full at once.
    const double share = ramp > 0 ? std::min(elapsed / ramp, 1.0) : 1.0;
    return opt_.offsetNm * share * direction_;
}

double NmeaSimulator::offsetBearingWanted() const
{
    // Course 0 outward with a positive offset gives 90; on the way back course 180 and direction_
    // -1 give 450, again 90, so the side of the route is kept.
    return std::fmod(course_ + (opt_.offsetNm * direction_ >= 0 ? 90.0 : 270.0), 360.0);
}

double NmeaSimulator::offsetBearingNow() const
{
    if (opt_.offsetTurnRate > 0) return offsetBearing_;
    return std::fmod(course_ + (offsetNow() > 0 ? 90.0 : 270.0), 360.0);
}

double NmeaSimulator::reportedLat() const
{
    const double off = offsetNow();
    if (off == 0.0) return lat_;
    // The side is already in the bearing, so the distance must be positive.
    return core::rhumbDirectDeg(lat_, lon_, offsetBearingNow(), std::fabs(off) * kMetresPerNm).latDeg;
}

double NmeaSimulator::reportedLon() const
{
    const double off = offsetNow();
    if (off == 0.0) return lon_;
    return core::rhumbDirectDeg(lat_, lon_, offsetBearingNow(), std::fabs(off) * kMetresPerNm).lonDeg;
}

std::vector<std::string> NmeaSimulator::nextSecond()
{
    std::vector<std::string> out;
    const std::time_t t = static_cast<std::time_t>(now_);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char hms[48], dmy[48], buf[256];
    std::snprintf(hms, sizeof hms, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::snprintf(dmy, sizeof dmy, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    const std::string pos = latLonFields(reportedLat(), reportedLon());
    const double sog = opt_.speedKn;

    std::snprintf(buf, sizeof buf, "$GPGGA,%s,%s,1,09,0.9,12.0,M,-18.0,M,,", hms, pos.c_str());
    out.push_back(finish(buf));
    std::snprintf(buf, sizeof buf, "$GPRMC,%s,A,%s,%.1f,%.1f,%s,,,A", hms, pos.c_str(), sog, course_, dmy);
    out.push_back(finish(buf));
    std::snprintf(buf, sizeof buf, "$GPVTG,%.1f,T,,M,%.1f,N,%.1f,K,A", course_, sog, sog * 1.852);
    out.push_back(finish(buf));
    std::snprintf(buf, sizeof buf, "$HEHDT,%.1f,T", course_);
    out.push_back(finish(buf));
    std::snprintf(buf, sizeof buf, "$SDDPT,%.1f,0.0", opt_.depthM);
    out.push_back(finish(buf));
    std::snprintf(buf, sizeof buf, "$WIMWV,%.1f,R,%.1f,N,A", opt_.windAngle, opt_.windSpeedKn);
    out.push_back(finish(buf));
    std::snprintf(buf, sizeof buf, "$GPZDA,%s,%02d,%02d,%04d,00,00", hms, utc.tm_mday, utc.tm_mon + 1,
                  utc.tm_year + 1900);
    out.push_back(finish(buf));

    aisSecond(out);

    // One second along the rhumb line; on reaching a waypoint take the next.
    double metres = sog * kMetresPerNm / 3600.0;
    // At most four waypoints are passed in a second, which ends the loop even where route points
    // coincide and use up no distance.
    for (int guard = 0; guard < 4 && metres > 0; ++guard) {
        const auto& wp = opt_.route[target_];
        const auto inv = core::rhumbInverseDeg(lat_, lon_, wp.lat, wp.lon);
        // A rhumb line has a constant course, so course_ from the last steer() holds for the whole
        // leg. With 5 m to go and the waypoint 3 m off, the ship is set on it and the other 2 m go
        // to the next leg.
        if (inv.metres > metres || opt_.route.size() < 2) {
            const auto next = core::rhumbDirectDeg(lat_, lon_, course_, metres);
            lat_ = next.latDeg;
            lon_ = next.lonDeg;
            break;
        }
        lat_ = wp.lat;
        lon_ = wp.lon;
        metres -= inv.metres;
        if (opt_.backAndForth) {
            // With three points target_ runs 1, 2, 1, 0, 1; the direction must flip before the
            // step or the index would leave the route.
            if (target_ + 1 == opt_.route.size() && direction_ > 0) direction_ = -1;
            if (target_ == 0 && direction_ < 0) direction_ = 1;
            target_ = std::size_t(std::ptrdiff_t(target_) + direction_);
        } else {
            target_ = (target_ + 1) % opt_.route.size();
        }
        steer();
    }
    if (opt_.offsetTurnRate > 0) {
        // The shorter way round, at most the rate in this second.
        const double turn = std::remainder(offsetBearingWanted() - offsetBearing_, 360.0);
        offsetBearing_ += std::clamp(turn, -opt_.offsetTurnRate, opt_.offsetTurnRate);
        offsetBearing_ = std::fmod(offsetBearing_ + 360.0, 360.0);
    }
    ++now_;
    return out;
}

}  // namespace sensors
