// Position, time and datum sentences (GGA, GNS, GLL, RMC, ZDA, DTM), the
// application of a position fix to the own ship, and the PC clock rule.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "sensors/nmea_fields.h"
#include "sensors/sentence_handlers.h"

namespace sensors {

namespace {

bool validNs(char c) { return c == 'N' || c == 'S'; }
bool validEw(char c) { return c == 'E' || c == 'W'; }

// The result is a fraction of a day that keeps the fraction of a second: 18:00:00 gives 18 / 24 =
// 0.75.
double fixTimeOf(int hours, int minutes, float seconds)
{
    return hours / 24.0 + minutes / 1440.0 + double(seconds) / 86400.0;
}

// Appends v (0..99) as two digits, or v (0..999) as three.
char* put2(char* out, int v)
{
    // There is no range check here. A value outside 0..99 would produce characters that are not
    // digits, so callers test the range first.
    out[0] = char('0' + v / 10);
    out[1] = char('0' + v % 10);
    return out + 2;
}
char* put3(char* out, int v)
{
    // Leading zeros are kept, so 7 becomes "007" and 123 becomes '1' followed by "23".
    out[0] = char('0' + v / 100);
    return put2(out + 1, v % 100);
}

// Appends "%06.3f" of minutes below 99: the float times 1000 is exact in a
// double, so rounding it to an integer rounds as printf does.
char* putMinutes(char* out, float minutes)
{
    // Working in thousandths lets one rounding settle both parts: 12.3456 becomes 12346, which is
    // written as "12", a point and "346".
    const int milli = int(std::nearbyint(double(minutes) * 1000.0));
    out = put2(out, milli / 1000);
    *out++ = '.';
    return put3(out, milli % 1000);
}

// `FixPosText`: "%02d%06.3f,%1s,%03d%06.3f,%1s" of position set 0.
void formatFixPosText(NmeaContext& ctx)
{
    const ParsedPosition& p = ctx.ParsedPositionParts[0];
    // The fast path needs values that fit its fixed digit counts. Minutes just below 99 may round
    // up to 99.000, which still fits two digits; anything negative or larger goes to snprintf.
    const bool plain = p.latDeg >= 0 && p.latDeg < 100 && p.lonDeg >= 0 && p.lonDeg < 1000 && p.latMin >= 0 &&
        p.latMin < 99.0f && p.lonMin >= 0 && p.lonMin < 99.0f;
    if (!plain) {
        std::snprintf(ctx.FixPosText, sizeof ctx.FixPosText, "%02d%06.3f,%c,%03d%06.3f,%c", p.latDeg, double(p.latMin),
                      p.ns, p.lonDeg, double(p.lonMin), p.ew);
        return;
    }
    // This path writes without a bound. Its text is 22 characters long, as in
    // "5430.000,N,00930.000,W", so the buffer must hold 23 with the terminator.
    char* o = ctx.FixPosText;
    o = put2(o, p.latDeg);
    o = putMinutes(o, p.latMin);
    *o++ = ',';
    *o++ = p.ns;
    *o++ = ',';
    o = put3(o, p.lonDeg);
    o = putMinutes(o, p.lonMin);
    *o++ = ',';
    *o++ = p.ew;
    *o = '\0';
}

// What a position sentence read.
struct PositionFields {
    Coordinate lat, lon;
    char ns = 0, ew = 0;
    UtcReading time;
    // Letters valid and both coordinates and the time read.
    bool complete() const { return lat.read && lon.read && validNs(ns) && validEw(ew) && time.read; }
};

// The position block every position sentence shares: the fix, reported by
// its sentence with `quality` (0 no fix), goes to the own ship or to the
// second position sensor; the sensor's counter is reloaded only for a fix
// with quality.  Returns ParseFixApplied when the own position was written
// from a fix with quality.
std::uint32_t takeFix(NmeaContext& ctx, int channel, int kind, const PositionFields& f, int quality, int satellites)
{
    // Only the letters go straight into set 0. Degrees and minutes pass through the `PosFmt`
    // fields, from which ApplyPositionFix copies them, so both must be filled before the call.
    ctx.ParsedPositionParts[0].ns = f.ns;
    ctx.ParsedPositionParts[0].ew = f.ew;
    ctx.PosFmtLatDeg = f.lat.degrees;
    ctx.PosFmtLatMin = f.lat.minutes;
    ctx.PosFmtLonDeg = f.lon.degrees;
    ctx.PosFmtLonMin = f.lon.minutes;
    // The clock takes whole seconds, cut and not rounded, while the fix time passed beside it
    // keeps the fraction.
    const UtcTimeParts clock{f.time.hour, f.time.minute, int(f.time.second)};
    const int r =
        ApplyPositionFix(ctx, channel, kind, fixTimeOf(f.time.hour, f.time.minute, f.time.second), clock, quality);
    // A refused position leaves before any counter is reloaded, so a sensor that sends nothing
    // else runs into its timeout.
    if (r == kFixRefused) return 0;
    OwnShip& own = ctx.own;
    if (r != kFixNotOwn) {
        // Until a fix with quality has written the position, the quality
        // stays 0: nothing reports a fix for a position not yet taken.
        const bool written = r == kFixWritten;
        // Starting from quality 0, a first fix of quality 1 is not written: the quality stays 0
        // and the pending flag is set. The second is written, the quality becomes 1 and the flag
        // is cleared. A fix of quality 0 in between clears the flag and the count starts again.
        own.FixQuality = std::int8_t(written ? quality : 0);
        ctx.FixQualityPending = !written && quality > 0;
        own.PosSourceTalker = std::int16_t(ctx.assembly[std::size_t(channel)].talkerId);
        // A negative count means that the sentence carries none, and the last known number is
        // kept. The cap also makes the value fit the 8-bit field.
        if (satellites >= 0) own.PosSatellites = std::int8_t(std::min(satellites, 99));
    }
    // The counters are reloaded for kFixNotOwn as well, so a standby sensor counts as alive and
    // can take over. One channel may serve both slots.
    if (quality > 0) {
        if (ctx.slotTakes(SlotPosition1, channel, kind)) ctx.SensorTimeout[CounterPosition1] = 10;
        if (ctx.slotTakes(SlotPosition2, channel, kind)) ctx.SensorTimeout[CounterPosition2] = 10;
    }
    return r == kFixWritten && quality > 0 ? std::uint32_t(ParseFixApplied) : 0u;
}

}  // namespace

// Turns set n into signed decimal degrees. On refusal lon and lat are left untouched, so the
// caller must look at the result before using them.
bool ConvertParsedPosition(NmeaContext& ctx, int n, double& lon, double& lat)
{
    if (n < 0 || n >= int(ctx.ParsedPositionParts.size())) return false;
    const ParsedPosition& p = ctx.ParsedPositionParts[std::size_t(n)];
    if (IsInvalidAngle(p.lonMin) || IsInvalidAngle(p.latMin)) return false;
    // The parts are magnitudes at this point: 54 degrees 30.0 minutes gives 54.5. The limits below
    // are tested on them before the letters add a sign.
    double x = p.lonDeg + double(p.lonMin) / 60.0;
    double y = p.latDeg + double(p.latMin) / 60.0;
    if (std::trunc(x) > 180.0 || std::trunc(y) > 90.0) return false;
    // Exactly 0 N 0 E is refused because the own ship uses 0 for "no position".
    if (x == 0.0 && y == 0.0) return false;
    if (std::fabs(y) > 85.0) return false;
    // A longitude of 9.5 with the letter 'W' becomes -9.5.
    if (p.ew == 'W') x = -x;
    if (p.ns == 'S') y = -y;
    // Only the sets from 1 on keep a converted point; set 0 is the sensor fix and is handed back
    // through lon and lat alone.
    if (n >= 1) ctx.ParsedPoints[std::size_t(n)] = core::GeoPoint{core::deg2nrm(x), core::deg2nrm(y)};
    lon = x;
    lat = y;
    return true;
}

// Decides whether a fix feeds the own ship (primary) or the second position (secondary). Both may
// be true; ApplyPositionFix tests primary first, so such a fix goes to the own ship only.
FixRole FixRoleOf(const NmeaContext& ctx, int channel, int kind)
{
    FixRole role;
    role.fromPos1 = ctx.slotTakes(SlotPosition1, channel, kind);
    role.fromPos2 = ctx.slotTakes(SlotPosition2, channel, kind);
    // Sensor 2 becomes primary only once the counter of sensor 1 has dropped below zero, not while
    // it is still running down.
    role.primary = role.fromPos1 || (role.fromPos2 && ctx.SensorTimeout[CounterPosition1] < 0);
    role.secondary = role.fromPos2 || ctx.Pos1InUse;
    // The swap needs a live second sensor; when that one times out, the normal roles return
    // without a change of the setting. With the swap active, a fix from sensor 2 alone is primary
    // even while sensor 1 is alive.
    if (ctx.settings.ship_pos_swap && ctx.SensorTimeout[CounterPosition2] >= 0) std::swap(role.primary, role.secondary);
    return role;
}

// Expects the `PosFmt` fields and the letters of set 0 to be filled already. Returns kFixRefused
// for an unusable position, kFixWritten or kFixWaiting for a primary fix, and kFixNotOwn for the
// rest, whether stored as second position or not.
int ApplyPositionFix(NmeaContext& ctx, int channel, int kind, double fixTime, UtcTimeParts fixClock, int quality)
{
    ParsedPosition& set0 = ctx.ParsedPositionParts[0];
    set0.latDeg = ctx.PosFmtLatDeg;
    set0.latMin = ctx.PosFmtLatMin;
    set0.lonDeg = ctx.PosFmtLonDeg;
    set0.lonMin = ctx.PosFmtLonMin;
    double lon = 0, lat = 0;
    if (!ConvertParsedPosition(ctx, 0, lon, lat)) return kFixRefused;

    const FixRole role = FixRoleOf(ctx, channel, kind);
    // A convertible position is enough to clear the alarm, even one reported with quality 0.
    if (role.fromPos1) ctx.alarms.ClearAlarm(kSensorAlarmSource, AlarmPosition1);
    if (role.fromPos2) ctx.alarms.ClearAlarm(kSensorAlarmSource, AlarmPosition2);

    OwnShip& own = ctx.own;
    if (role.primary) {
        // The position is written from the second fix with quality on.
        const bool write = quality > 0 && (own.FixQuality > 0 || ctx.FixQualityPending);
        // FixQuality and the pending flag still describe the previous fix here, because takeFix
        // updates them only after this call returns.
        if (write) {
            own.OwnLon = lon;
            own.OwnLat = lat;
        }
        own.OwnHdgInUse = own.HdgValid != 0 ? own.OwnHdg : own.OwnCog;
        own.FixTimeOfDay = fixTime;
        // The comparison must come before the previous fix is overwritten. Exact equality works
        // since equal fields convert to equal doubles.
        ctx.PosRepeated = lon == ctx.PrevFixLon && lat == ctx.PrevFixLat;
        ctx.PrevFixLon = lon;
        ctx.PrevFixLat = lat;
        // Text and clock are updated even when the position itself is still waiting for a second
        // fix with quality.
        formatFixPosText(ctx);
        SetClockFromFix(ctx, fixClock);
        return write ? kFixWritten : kFixWaiting;
    }
    if (role.secondary) {
        own.Pos2Lon = lon;
        own.Pos2Lat = lat;
    }
    return kFixNotOwn;
}

void SetClockFromFix(NmeaContext& ctx, UtcTimeParts fixClock)
{
    using namespace std::chrono;
    // A running ZDA counter means that ZDA supplies the time, and the time of the fix does not
    // replace it.
    if (ctx.SensorTimeout[CounterUtcTime] < 0) ctx.FixUtcTime = fixClock;
    // The system's time service usually owns the clock: it is set from
    // fixes only when the setting says so.
    if (!ctx.SetPcClock) return;
    const UtcTimeParts t = ctx.FixUtcTime;
    // A day of 0 stands for no date received. DateSet limits the date step to one time.
    const bool newDate = ctx.FixDate.day != 0 && !ctx.DateSet;
    // Without a new date the clock is touched only on the full hour from 2 to 22, away from
    // midnight, where the clock's own date and the fix time could belong to different days.
    const bool fullHour = t.hour >= 2 && t.hour <= 22 && t.minute == 0 && t.second == 0;
    if (!newDate && !fullHour) return;

    const system_clock::time_point now = ctx.clock.nowUtc();
    const sys_days today = floor<days>(now);
    year_month_day ymd{today};
    const auto sinceMidnight = now - today;
    const hh_mm_ss<system_clock::duration> hms{sinceMidnight};
    // The fix gives whole seconds only, so the clock's own fraction is carried over into the new
    // time.
    const auto subSecond = sinceMidnight - floor<seconds>(sinceMidnight);

    if (newDate) {
        int y = ctx.FixDate.year;
        // RMC gives two digits and ZDA four: 24 becomes 2024, and 2024 passes unchanged. A year
        // outside 2001..2037 after this step is ignored and the clock's year is kept.
        if (y < 70) y += 2000;
        year newYear = ymd.year();
        if (y > 2000 && y < 2038) newYear = year{y};
        ymd = year_month_day{newYear, month{unsigned(ctx.FixDate.month)}, day{unsigned(ctx.FixDate.day)}};
        ctx.DateSet = true;
    }
    const int clockHour = int(hms.hours().count());
    const int clockMinute = int(hms.minutes().count());
    const int clockSecond = int(hms.seconds().count());
    // The tolerance holds only within the same minute: 12:00:03 against 12:00:00 is left alone,
    // but 11:59:58 against 12:00:00 is not.
    if (clockHour == t.hour && clockMinute == t.minute && std::abs(clockSecond - t.second) <= 5) return;

    // A date or time the clock cannot hold is refused, as the system would.
    if (!ymd.ok() || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return;
    const auto when = sys_days{ymd} + hours{t.hour} + minutes{t.minute} + seconds{t.second} + subSecond;
    // The callback is optional and runs only when setting the clock failed, with the reason taken
    // from the clock.
    if (!ctx.clock.setUtc(time_point_cast<system_clock::duration>(when)) && ctx.pcClockRefused)
        ctx.pcClockRefused(ctx.clock.setFailure());
}

std::uint32_t HandleGgaGns(NmeaContext& ctx, int channel)
{
    const SentenceAssembly& a = ctx.assembly[std::size_t(channel)];
    const bool gga = a.sentenceId == SidGGA;
    const int kind = gga ? ChoicePosGga : ChoicePosGns;
    const bool prim = ctx.slotTakes(SlotPosition1, channel, kind);
    const bool sec = ctx.slotTakes(SlotPosition2, channel, kind);
    if (!prim && !sec) return 0;

    PositionFields f;
    std::int32_t sats = 0;
    // Read as a word because the same place holds a digit in GGA and mode letters in GNS.
    char quality[16] = {};
    ctx.fields(channel)
        .skip(6)
        .utcTime(f.time)
        .coordinate(f.lat)
        .letter(f.ns)
        .coordinate(f.lon)
        .letter(f.ew)
        .word(quality, sizeof quality)
        .integer(sats);
    if (!f.complete() || (f.lat.minutes == 0 && f.lon.minutes == 0)) return 0;
    // Sensor 1 without a fix is dropped while sensor 2 is alive. Its counter is then not reloaded
    // and its zero does not clear the own ship's quality.
    if (prim && quality[0] == '0' && ctx.SensorTimeout[CounterPosition2] >= 0) return 0;

    std::int32_t q = 0;
    if (gga) {
        FieldReader(quality).integer(q);
    } else {
        // Mode letters are mapped onto the GGA scale: "D" and "ND" give 2, "AA" gives 1, and a
        // leading 'M' or 'S' gives 0.
        const char m1 = quality[0], m2 = quality[0] ? quality[1] : '\0';
        if (m1 == 'N')
            q = m2 == 'D' ? 2 : 0;
        else if (m1 == 'D')
            q = 2;
        else if (m1 == 'M' || m1 == 'S')
            q = 0;
        else
            q = 1;
    }
    // Values above 5, which in NMEA 0183 include estimated, manual and simulated positions, count
    // as no fix.
    if (q > 5 || q < 0) q = 0;
    return takeFix(ctx, channel, kind, f, q, std::max(sats, 0));
}

std::uint32_t HandleGll(NmeaContext& ctx, int channel)
{
    const bool prim = ctx.slotTakes(SlotPosition1, channel, ChoicePosGll);
    const bool sec = ctx.slotTakes(SlotPosition2, channel, ChoicePosGll);
    if (!prim && !sec) return 0;

    PositionFields f;
    char status = 0, mode = 0;
    ctx.fields(channel)
        .skip(6)
        .coordinate(f.lat)
        .letter(f.ns)
        .coordinate(f.lon)
        .letter(f.ew)
        .utcTime(f.time)
        .letter(status)
        .letter(mode);
    // Whole degrees (minutes 0.000) are real positions; 0 N 0 E is refused
    // by ConvertParsedPosition.
    if (!f.complete() || (mode != 'A' && mode != 'D')) return 0;
    // Status 'A' gives 2 with mode 'D' and 1 with mode 'A'. Any other status gives 0, so the fix
    // is still passed on but reloads no counter.
    const int q = status == 'A' ? (mode == 'D' ? 2 : 1) : 0;
    return takeFix(ctx, channel, ChoicePosGll, f, q, -1);
}

// Position and course are routed separately, so a channel may deliver one without the other, and
// an incomplete position does not stop the course.
std::uint32_t HandleRmc(NmeaContext& ctx, int channel)
{
    const bool pos =
        ctx.slotTakes(SlotPosition1, channel, ChoicePosRmc) || ctx.slotTakes(SlotPosition2, channel, ChoicePosRmc);
    const bool course = RmcCourseTakes(ctx, channel);
    if (!pos && !course) return 0;

    PositionFields f;
    Reading sog, cog;
    std::int32_t day = 0, month = 0, year = 0;
    char status = 0;
    ctx.fields(channel)
        .skip(6)
        .utcTime(f.time)
        .letter(status)
        .coordinate(f.lat)
        .letter(f.ns)
        .coordinate(f.lon)
        .letter(f.ew)
        .real(sog)
        .real(cog)
        .integer(day, 2)
        .integer(month, 2)
        .integer(year, 2);
    // Stored before takeFix, which may set the clock from this date further down the call. Void
    // reports supply it too.
    ctx.FixDate = {day, month, year};

    if (status == 'V') {
        // A void report: no position, no course, no counter reloaded; the
        // own ship has no fix while its position sensor says so.
        if (pos && FixRoleOf(ctx, channel, ChoicePosRmc).primary) {
            // Clearing both values means that two fixes with quality are needed again before the
            // position is written.
            ctx.own.FixQuality = 0;
            ctx.FixQualityPending = false;
        }
        return 0;
    }
    if (status != 'A') return 0;
    std::uint32_t result = 0;
    if (pos && f.complete()) result |= takeFix(ctx, channel, ChoicePosRmc, f, 1, -1);
    if (course) result |= HandleRmcCourse(ctx, channel, sog, cog);
    return result;
}

// Stores time and date without setting the clock; SetClockFromFix uses them at the next primary
// fix. Sensor 2 is heard only after sensor 1 has timed out.
std::uint32_t HandleZda(NmeaContext& ctx, int channel)
{
    const bool taken = ctx.slotPort(SlotPosition1, channel) ||
        (ctx.slotPort(SlotPosition2, channel) && ctx.SensorTimeout[CounterPosition1] < 0);
    if (!taken) return 0;
    UtcReading t;
    std::int32_t day = 0, month = 0, year = 0;
    const FieldReader r = ctx.fields(channel).skip(6).utcTime(t).integer(day).integer(month).integer(year);
    // The time alone is enough. A missing or impossible date leaves the last good one in place.
    if (!t.read) return 0;
    ctx.SensorTimeout[CounterUtcTime] = 10;
    ctx.FixUtcTime = {t.hour, t.minute, int(t.second)};
    if (r.ok() && day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 0 && year <= 9999)
        ctx.FixDate = {day, month, year};
    return 0;
}

std::uint32_t HandleDtm(NmeaContext& ctx, int channel)
{
    const bool prim = ctx.slotPort(SlotPosition1, channel);
    const bool sec = ctx.slotPort(SlotPosition2, channel);
    if (!prim && !sec) return 0;
    char code[64] = {};
    FieldReader(ctx.text(channel)).skip(6).word(code, sizeof code);
    // Only the first three characters are compared. The buffer starts zeroed, so a shorter code
    // stays terminated.
    code[3] = '\0';
    if (std::strcmp(code, "W84") == 0) {
        // Acting only on a change of the flag keeps repeated DTM sentences from clearing or
        // raising the alarm each time.
        if (prim && !ctx.DatumOk1) {
            ctx.DatumOk1 = true;
            ctx.alarms.ClearAlarm(kSensorAlarmSource, AlarmWrongDatum1);
        }
        if (sec && !ctx.DatumOk2) {
            ctx.DatumOk2 = true;
            ctx.alarms.ClearAlarm(kSensorAlarmSource, AlarmWrongDatum2);
        }
        return 0;
    }
    // The alarm waits until the sensor delivers fixes with quality. Until then the flag stays
    // true, so a later DTM can still raise it.
    if (prim && ctx.DatumOk1 && ctx.SensorTimeout[CounterPosition1] > 0) {
        ctx.DatumOk1 = false;
        ctx.alarms.RaiseAlarm(kSensorAlarmSource, AlarmWrongDatum1, "");
    }
    if (sec && ctx.DatumOk2 && ctx.SensorTimeout[CounterPosition2] > 0) {
        ctx.DatumOk2 = false;
        ctx.alarms.RaiseAlarm(kSensorAlarmSource, AlarmWrongDatum2, "");
    }
    return 0;
}

}  // namespace sensors
