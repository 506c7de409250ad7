/*
 * Composes the outgoing NMEA and proprietary sentences and sends them to serial ports chosen by
 * mask bits, to the autopilot and AIS ports, and to network clients. Publish() and
 * RequestTargetAnswer() store their data under a lock; ComposeAndSendOutput() copies it out and
 * then works on its own snapshot. The Format functions return text without a checksum, which
 * closed() adds before sending. RouteOutputState paces the route output: a batch sets it to 60,
 * CountRouteOutputDown() lowers it, and -1 marks that the empty route has been sent.
 */
#include "sensors/output_sentences.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/geodesy.h"
#include "core/init_system.h"
#include "sensors/com_ports.h"
#include "sensors/monitor_outputs.h"
#include "sensors/sensor_settings.h"

namespace sensors {

namespace {

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buffer[600];
    va_list args;
    va_start(args, fmt);
    // The result is the full length needed, even when the text was cut to fit the buffer; a
    // negative one means an error and yields an empty string.
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) return {};
    if (std::size_t(n) < sizeof buffer) return std::string(buffer, std::size_t(n));
    // One byte more for the terminating zero that vsnprintf writes; the resize below takes it off
    // again.
    std::string big(std::size_t(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started anew.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    big.resize(std::size_t(n));
    return big;
}

// Works on its own copy. The checksum step also ends the line, which lets routeBlock() join
// several closed sentences into one text.
std::string closed(std::string text)
{
    AppendNmeaChecksum(text);
    return text;
}

// k counts from 0. Outside the route's slots the caller gets an empty waypoint instead of a bad
// access, as with activeWp - 1 when activeWp is 0. The bound is the slot count, not the number of
// waypoints in use.
const routes::WP_typ& wpAt(const routes::R_typ& route, int k)
{
    static const routes::WP_typ none{};
    if (k < 0 || k >= routes::kRouteSlots) return none;
    return route.Wp[std::size_t(k)];
}

double latOf(const routes::WP_typ& wp) { return core::nrm2deg(wp.Pos.lat); }
double lonOf(const routes::WP_typ& wp) { return core::nrm2deg(wp.Pos.lon); }

// A division that yields 0.0 where it cannot give a finite result.
double safeDiv(double a, double b) { return core::SafeMathResult(a / b); }

// Planned speed and turn radius of "$PQVRX" and "$GPRMB"; -1 both while the
// waypoint panel is hidden.
double plannedSpeed(const OutputInputs& in)
{
    if (!in.wpPanelShown) return -1;
    return in.route1.speedKn(in.activeWp - 1);
}

double plannedTurnRadius(const OutputInputs& in)
{
    if (!in.wpPanelShown) return -1;
    // With activeWp 3 this is the radius at index 2 during a turn, and at index 3 otherwise.
    return in.route1.turnRadiusNm(in.inTurn ? in.activeWp - 1 : in.activeWp);
}

// A text field from outside (AIS names, alarm texts) with the characters
// that frame NMEA sentences and fields replaced by blanks, so the text can
// neither end the sentence nor shift the fields after it.
std::string fieldText(const std::string& text)
{
    // Characters are replaced one for one, so the length stays. A zero byte must go too, because
    // callers pass the result on as a C string, which would end there.
    std::string out = text;
    for (char& c : out) {
        switch (c) {
        case '$':
        case '!':
        case '*':
        case ',':
        case '\\':
        case '^':
        case '~':
        case '\r':
        case '\n':
        case '\0': c = ' '; break;
        default: break;
        }
    }
    return out;
}

// The conning panel's direction bits of the conning flags: ahead and
// astern, the bow's and the stern's sideways motion.
constexpr std::int32_t kAlongBits = 0x004 | 0x008;
constexpr std::int32_t kBowBits = 0x010 | 0x020;
constexpr std::int32_t kSternBits = 0x040 | 0x080;

// "%.1f" of a valid value, else a null field.
std::string realField(bool valid, float value)
{
    // A non-finite value also gives an empty field, so even the values passed as valid without a
    // check cannot print as nan or inf.
    if (!valid || !std::isfinite(value)) return {};
    return format("%.1f", double(value));
}

// The slot number n stands in the same field as in a filled sentence of routeBlock(); the closing
// V takes the place of A or L.
std::string emptySteering(int n) { return closed(format("$PAESW,,,,,,%d,,,V", n)); }

}  // namespace

// Sets the sensor and settings members; the other members of the inputs keep what the caller put
// there.
void FillSensorInputs(const NmeaContext& ctx, OutputInputs& in)
{
    in.own = ctx.own;
    in.conningFlags = ctx.own.ConningFlags;
    in.fixUtcTime = ctx.FixUtcTime;
    // The length is bounded by the array, so a text that fills it without a terminating zero is
    // not read past its end.
    in.fixPosText.assign(ctx.FixPosText, ::strnlen(ctx.FixPosText, sizeof ctx.FixPosText));
    in.fixQuality = ctx.own.FixQuality;
    in.posSatellites = ctx.own.PosSatellites;
    const core::SetupRec& s = ctx.settings;
    for (std::size_t i = 0; i < in.outputMask.size(); ++i) in.outputMask[i] = s.port_xmit[i];
    in.autopilotPort = s.sensor_table.sensor_port[SlotAutopilot];
    in.draught = s.draught;
}

// The fix carries a time of day without a date, so the day comes from the clock and is moved by
// one when the two lie on different sides of midnight. More than half a day between them is taken
// as such a crossing.
OutputDate UtcDateOfFix(std::int64_t nowUtc, const UtcTimeParts& fix)
{
    constexpr std::int64_t kDay = 86400;
    // The second remainder keeps the result in 0 to 86399 for times before 1970 as well.
    const std::int64_t nowOfDay = ((nowUtc % kDay) + kDay) % kDay;
    const std::int64_t fixOfDay = std::int64_t(fix.hour) * 3600 + fix.minute * 60 + fix.second;
    std::int64_t day = nowUtc - nowOfDay;
    // Clock 00:00:05 and fix 23:59:58 give 5 - 86398 = -86393, below minus half a day, so the date
    // is the day before.
    const std::int64_t diff = nowOfDay - fixOfDay;
    if (diff < -kDay / 2)
        day -= kDay;  // the fix was taken before midnight
    else if (diff > kDay / 2)
        day += kDay;  // the clock is behind a fix after midnight
    const std::time_t t = std::time_t(day);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return {parts.tm_mday, parts.tm_mon + 1, parts.tm_year % 100};
}

// Gives ddmm.mmm or dddmm.mmm with the hemisphere letter; a non-finite value is written as 0
// degrees.
std::string FormatNmeaCoordinate(double degrees, bool longitude)
{
    if (!std::isfinite(degrees)) degrees = 0;
    const double a = std::fabs(degrees);
    int whole = int(a);
    double minutes = (a - whole) * 60.0;
    // Tests the value as it will be printed: 59.9996 minutes would come out as 60.000, so it
    // becomes the next full degree with 0 minutes.
    if (std::round(minutes * 1000.0) >= 60000.0) {
        ++whole;
        minutes = 0;
    }
    const char hemi = longitude ? (degrees < 0 ? 'W' : 'E') : (degrees < 0 ? 'S' : 'N');
    return longitude ? format("%03d%06.3f,%c", whole, minutes, hemi) : format("%02d%06.3f,%c", whole, minutes, hemi);
}

// The mode indicator follows the status: a void position is never sent as autonomous.
static const char* modeOf(const char* status) { return status[0] == 'V' ? "N" : "A"; }

std::string FormatRmc(const OutputInputs& in, const char* status)
{
    const OutputDate date = UtcDateOfFix(in.nowUtc, in.fixUtcTime);
    // Below 1 kn the course over ground says little about the ship, so the heading in use fills
    // the course field.
    const float course = in.own.OwnSog < 1.0f ? in.own.OwnHdgInUse : in.own.OwnCog;
    const char* mode = modeOf(status);
    return format("$GPRMC,%02d%02d%02d,%1s,%s,%.1f,%.1f,%02d%02d%02d,,,%s", in.fixUtcTime.hour, in.fixUtcTime.minute,
                  in.fixUtcTime.second, status, in.fixPosText.c_str(), double(in.own.OwnSog), double(course), date.day,
                  date.month, date.year, mode);
}

std::string FormatPqvrc(const OutputInputs& in)
{
    const OwnShip& o = in.own;
    const ConningValidity& ok = in.conningValid;
    std::int32_t flags = in.conningFlags;
    // A direction bit goes out only with a valid speed behind it: flags 0x014 without a valid bow
    // speed become 0x004.
    if (!ok.speedAlong) flags &= ~kAlongBits;
    if (!ok.speedAcrossBow) flags &= ~kBowBits;
    if (!ok.speedAcrossStern) flags &= ~kSternBits;
    return format("$PQVRC,%d,%d,", in.colorScheme, flags) + realField(ok.waterSpeed, o.OwnStw) + "," +
        realField(ok.depth, o.OwnDepth) + "," + realField(true, o.OwnWaterTemp) + "," +
        realField(ok.trueWind, o.WindDirTrue) + "," + realField(ok.trueWind, o.WindSpeedTrue) + "," +
        realField(ok.rateOfTurn, o.OwnRot) + "," + format("%d", in.draught) + "," + realField(true, o.RudderStbd) +
        "," + realField(true, o.RudderPort) + "," + realField(ok.speedAcrossBow, o.OwnSpeedAthwart) + "," +
        realField(true, o.RsaExtra1) + "," + realField(true, o.RsaExtra2);
}

std::string FormatPqvrw(const OutputInputs& in)
{
    const routes::R_typ& r = in.route1;
    double nextLeg;
    // On the way to the last waypoint there is no leg after it, which is sent as -1.
    if (in.activeWp == r.Count - 1 && !in.inTurn)
        nextLeg = -1;
    else
        nextLeg = wpAt(r, in.inTurn ? in.activeWp - 1 : in.activeWp).LegLength;
    // Waypoint numbers count from 1 and indices from 0: activeWp 3 is sent as 4, but as 3 while in
    // the turn.
    const int wpNumber = in.inTurn ? in.activeWp : in.activeWp + 1;
    return format("$PQVRW,%.1f,%.1f,%.2f,%.6f,%.3f,N,%.2f,%.1f,%.1f,%.1f,%d", double(in.bearingToWp),
                  double(in.nextLegCourse), double(in.distToWp), in.timeToGoHours, double(in.crossTrack),
                  double(in.laneNm), double(in.courseDeviation), nextLeg, double(in.distToEnd), wpNumber);
}

std::string FormatPqvrx(const OutputInputs& in)
{
    // The alarm text is cleaned by fieldText(), since a comma or asterisk in it would break up the
    // sentence.
    return format("$PQVRX,1,%.1f,%.1f,%.1f,%.2f,%c,%d,%d,%s", double(in.pilotCourseIn), double(in.pilotRotIn),
                  plannedSpeed(in), plannedTurnRadius(in), in.steeringModeChar, in.alarmOutState, in.alarmBoxFontSize,
                  fieldText(in.alarmBoxText).c_str());
}

// Returns the slot of the target whose bearing is nearest to the query's and less than 5 degrees
// off, or -1 if there is none. Of two equally near targets the lower slot wins, so the order of
// the list does not matter.
int FindQueriedTarget(const TargetQuery& query)
{
    int best = -1;
    float bestDiff = 5.0f;
    for (const auto& t : query.targets) {
        if (t.id == -1 || t.slot < 0 || t.slot > 1999) continue;
        float d = std::fabs(query.bearing - t.bearing);
        // Takes the shorter way round: 359 against 2 gives 357, which becomes 3.
        if (d > 180.0f) d = 360.0f - d;
        // Written as a negation so that a NaN bearing, which fails every comparison, is skipped
        // too.
        if (!(d < 5.0f)) continue;
        if (best < 0 || d < bestDiff || (d == bestDiff && t.slot < best)) {
            best = t.slot;
            bestDiff = d;
        }
    }
    return best;
}

std::string TargetAnswerSentence(const TargetQuery& query)
{
    const int slot = FindQueriedTarget(query);
    if (slot < 0) return {};
    for (const auto& t : query.targets) {
        if (t.slot != slot) continue;
        // At most 15 characters of the destination are sent.
        const std::string destination = fieldText(t.destination.substr(0, 15));
        return closed(format("$POAIS,%2d,M,%d,%s,%s,%s,%.1f", query.requestNo, t.mmsi, fieldText(t.callSign).c_str(),
                             fieldText(t.name).c_str(), destination.c_str(), double(t.distance)));
    }
    return {};
}

// The network may be null; the functions that use it then return without sending.
OutputComposer::OutputComposer(ComPortTable& ports, IOutputNetwork* network) : ports_(ports), network_(network) {}

void OutputComposer::Publish(OutputInputs inputs)
{
    std::lock_guard guard(inputLock_);
    published_ = std::move(inputs);
}

void OutputComposer::RequestTargetAnswer(TargetQuery query)
{
    // One query is held at a time, so a newer one replaces one that has not been answered yet.
    std::lock_guard guard(inputLock_);
    query_ = std::move(query);
}

void OutputComposer::toPort(int index, const std::string& text)
{
    if (index < 0 || index >= ComPortTable::kPorts || stalled_[std::size_t(index)]) return;
    if (!ports_.PortOpenFlags[std::size_t(index)] || !ports_.ComPortHandle(index)) return;
    const int n = ports_.WriteToPort(index, text.data(), int(text.size()));
    // A short write leaves a sentence cut off on the line. The port gets nothing more in this
    // pass, and ComposeAndSendOutput() clears the mark at the start of the next. A negative result
    // does not set it.
    if (n >= 0 && n < int(text.size())) stalled_[std::size_t(index)] = true;
}

void OutputComposer::toMaskedPorts(const OutputInputs& in, std::int32_t bit, const std::string& text)
{
    for (int i = 0; i < ComPortTable::kPorts; ++i)
        if (in.outputMask[std::size_t(i)] & bit) toPort(i, text);
}

void OutputComposer::toBroadcast(const std::string& text)
{
    if (!network_) return;
    std::recursive_mutex* lock = ports_.ComOutLock();
    std::unique_lock<std::recursive_mutex> guard;
    // The lock is taken only if the port table has one, and is held until the function returns.
    if (lock) guard = std::unique_lock(*lock);
    try {
        network_->Broadcast(text);
    } catch (const std::exception& e) {
        // The failure is noted and not passed on, so the remaining outputs of the pass still go
        // out.
        failedSends.note("broadcast", &e);
    }
}

void OutputComposer::conningStep(const OutputInputs& in, const std::string& rmc)
{
    if (!network_) return;
    std::recursive_mutex* lock = ports_.ComOutLock();
    std::unique_lock<std::recursive_mutex> guard;
    if (lock) guard = std::unique_lock(*lock);
    // All the sentences share one try block, so a failed send skips the rest of this group until
    // the next pass.
    try {
        network_->SendToConningClients(rmc);
        network_->SendToConningClients(closed(FormatPqvrc(in)));
        if (in.wpPanelShown) network_->SendToConningClients(closed(FormatPqvrw(in)));
        network_->SendToConningClients(closed(FormatPqvrx(in)));
    } catch (const std::exception& e) {
        failedSends.note("conning output", &e);
    }
}

void OutputComposer::routeBlock(const OutputInputs& in, const char* status)
{
    const routes::R_typ& r = in.route1;
    // a is the index of the waypoint steered to, and also the number, counted from 1, of the one
    // left behind. With a = 3 the destination is index 3, sent as 4, and the leg being sailed is
    // stored at index 2.
    const int a = in.activeWp;

    // Cross-track and arrival.
    const std::string xte = a <= 0
        ? std::string("0.000,R")
        : format("%5.3f,%s", std::fabs(double(in.crossTrack)), in.crossTrack < 0 ? "L" : "R");
    const char* arrival = (in.arrivalCircle || in.perpendicularPassed) ? "A" : "V";

    // RMB: origin is the waypoint left behind (number a), destination the
    // one steered to (number a + 1), whose position follows.
    const routes::WP_typ& dest = wpAt(r, a);
    // While the autopilot panel is shown, its course replaces the bearing to the waypoint.
    const float bearing = in.autopilotPanelShown ? in.pilotCourse : in.bearingToWp;
    const std::string rmb =
        closed(format("$GPRMB,%1s,%s,%d,%d,", status, xte.c_str(), a, a + 1) +
               FormatNmeaCoordinate(latOf(dest), false) + "," + FormatNmeaCoordinate(lonOf(dest), true) +
               format(",%.2f,%.1f,%.1f,%s,%s", double(in.distToWp), double(bearing), r.speedKn(a - 1), arrival,
                      modeOf(status)));
    toMaskedPorts(in, MaskRmb, rmb);

    // Re-enabling of the track-control button.
    std::int32_t refresh = RouteRefreshCount.load();
    // 2 and 1 are counted down by one a pass. The button is requested in a later pass that finds 0
    // already there, not in the one that takes 1 down to 0.
    if (refresh == 1 || refresh == 2) {
        // A route change's 3 stored meanwhile on the main thread stands.
        RouteRefreshCount.compare_exchange_strong(refresh, refresh - 1);
    } else if (refresh == 0) {
        const char m = in.steeringModeChar;
        if (m != 'V' && m != 'T' && m != 'H' && m != 'E' && m != '-') TrackControlEnableRequest = true;
    }

    // APB.
    const std::string arrivalText =
        std::string(in.arrivalCircle ? "A" : "V") + "," + (in.perpendicularPassed ? "A" : "V");
    // At a = 0 no waypoint lies behind and so there is no leg course; the bearing to the waypoint
    // is used instead.
    const double legCourse = a > 0 ? double(wpAt(r, a - 1).LegCourse) : double(in.bearingToWp);
    const std::string apb = closed(format("$GPAPB,%1s,A,%s,N,%s,", status, xte.c_str(), arrivalText.c_str()) +
                                   format("%05.1f,T,%d,%05.1f,T", legCourse, a + 1, double(in.bearingToWp)));
    toMaskedPorts(in, MaskApb, apb);
    LastWpCourse = in.bearingToWp;

    // Autopilot port.
    const int pilot = in.autopilotPort >= 1 && in.autopilotPort <= 12 ? in.autopilotPort - 1 : -1;
    // The port setting counts from 1, so 5 means index 4; a setting outside 1 to 12 gives -1 and
    // skips the autopilot sentences.
    if (pilot >= 0 && ports_.PortOpenFlags[std::size_t(pilot)] && ports_.ComPortHandle(pilot)) {
        toPort(pilot, apb);
        toPort(pilot, closed(format("$PANZXTD,%s,%s,N", status, xte.c_str())));
        if (in.inTurn && !stalled_[std::size_t(pilot)]) {
            const double radius = r.turnRadiusNm(a - 1);
            // Speed over radius is the turn in radians an hour, converted to degrees a minute: 12
            // kn on 0.5 NM is 24 rad/h, about 1375 degrees an hour or 22.9 a minute. A zero radius
            // gives 0.
            const double rate = safeDiv(safeDiv(double(in.own.OwnSog) * 57.29577951308232, radius), 60.0);
            const std::string psr = AutopilotSentence(PilotTurnRate, 0, float(rate));
            toPort(pilot, psr);
        }
        if (in.conningSendCount < 2 && in.fixQuality > 0)
            toPort(pilot,
                   closed(format("$GPGGA,%02d%02d%02d,%s,%d,%d", in.fixUtcTime.hour, in.fixUtcTime.minute,
                                 in.fixUtcTime.second, in.fixPosText.c_str(), in.fixQuality, in.posSatellites)));
    }

    // Route batch.
    if (RouteOutputState.load() == 0 && !in.inTurn) {
        // The next batch is due when CountRouteOutputDown() has brought this back to 0.
        RouteOutputState = 60;
        std::string batch;
        std::string ids;
        // Starts at the waypoint left behind and takes up to ten, stopping at the first invalid
        // one: a = 3 covers at most the numbers 3 to 12.
        for (int k = a - 1, n = 0; n < 10 && r.validWaypoint(k); ++k, ++n) {
            const routes::WP_typ& wp = wpAt(r, k);
            batch += closed("$GPWPL," + FormatNmeaCoordinate(latOf(wp), false) + "," +
                            FormatNmeaCoordinate(lonOf(wp), true) + format(",%d", k + 1));
            ids += format("%d,", k + 1);
        }
        batch += closed("$GPRTE,1,1,w,Rt," + ids);
        toMaskedPorts(in, MaskRoute, batch);

        const routes::R_typ& cur = in.curRoute;
        if (!cur.isTemporary()) {
            for (int n = 1; n <= 6; ++n) {
                // With a = 3 the six slots cover indices 2 to 7. Slots without a waypoint are
                // still sent, marked as empty.
                const int k = a - 1 + (n - 1);
                std::string text;
                if (k >= 0 && k < cur.Count && k < routes::kMaxWaypoints) {
                    const routes::WP_typ& wp = wpAt(r, k);
                    // The lane of the leg leading to waypoint k is stored with the waypoint before
                    // it. The first waypoint has none, so the route's default is used, kept in
                    // hundredths: 25 gives 0.25.
                    const double lane = k - 1 >= 0 ? cur.laneNm(k - 1) : cur.DefLane100 * 0.01;
                    // L closes the list, at the route's last waypoint or in the sixth slot; the
                    // ones before carry A.
                    const char last = (k + 1 == cur.Count || n == 6) ? 'L' : 'A';
                    text = closed("$PAESW," + FormatNmeaCoordinate(latOf(wp), false) + "," +
                                  FormatNmeaCoordinate(lonOf(wp), true) +
                                  format(",%d,%d,%.2f,%.2f,%c", k + 1, n, cur.turnRadiusNm(k), lane, last));
                } else {
                    text = emptySteering(n);
                }
                toMaskedPorts(in, MaskRoute, text);
                toBroadcast(text);
            }
        }
    }
}

void OutputComposer::CountRouteOutputDown()
{
    // The output thread may set it meanwhile (60 after a batch, -1 after
    // the empty one): only a positive count is taken down.
    std::int32_t seconds = RouteOutputState.load();
    // A failed exchange reloads the count. If a batch has just stored 60, the loop takes that down
    // to 59; if -1 was stored, it stops and leaves it.
    while (seconds > 0 && !RouteOutputState.compare_exchange_weak(seconds, seconds - 1)) {}
}

void OutputComposer::ComposeAndSendOutput()
{
    OutputInputs in;
    std::optional<TargetQuery> query;
    {
        // Held just for the copy, so that slow port and network writes do not block Publish().
        std::lock_guard guard(inputLock_);
        in = published_;
        query = std::move(query_);
        // Moving from an optional leaves it engaged, so without the reset the same query would be
        // taken again in the next pass.
        query_.reset();
    }
    stalled_.fill(false);
    // During a replay nothing is sent; a query picked up above is dropped with the pass.
    if (in.replayRunning) return;

    const char* status = in.fixQuality == 0 ? "V" : "A";

    // Built once, so the ports and the conning clients get the same sentence.
    const std::string rmc = closed(FormatRmc(in, status));
    toMaskedPorts(in, MaskRmc, rmc);

    if (in.conningLinkOn) conningStep(in, rmc);

    const routes::R_typ& r1 = in.route1;
    // The route sentences need a loaded route, a waypoint panel that is shown and up to date, and
    // a finished start countdown.
    if (r1.Id != 0 && r1.State == routes::RouteLoaded && !in.wpPanelDirty && in.wpPanelShown &&
        in.routeStartCountdown == 0)
        routeBlock(in, status);

    // Temporary route.
    const routes::R_typ& cur = in.curRoute;
    // A route being edited is sent in every pass, any other temporary route only when the count
    // stands at 0.
    if (cur.isTemporary() && (RouteOutputState.load() == 0 || cur.State == routes::RouteEditing)) {
        const double radius = cur.turnRadiusNm(1);
        const std::string paesc =
            closed(format("$PAESC,%s,%.1f,%.2f,%.2f,%.1f,L", in.fixPosText.c_str(), double(wpAt(cur, 0).LegCourse),
                          radius, double(wpAt(cur, 0).LegLength), double(wpAt(cur, 1).LegCourse)));
        toMaskedPorts(in, MaskRoute, paesc);
        toBroadcast(paesc);
    }

    // No route monitored: the empty-route batch once.
    if (RouteOutputState.load() >= 0 && !in.inTurn && r1.Id == 0) {
        // At -1 this block, the route batch and the countdown all leave the state alone, so the
        // empty route is not repeated.
        RouteOutputState = -1;
        toMaskedPorts(in, MaskRoute, closed("$GPRTE,1,1,w,,"));
        for (int n = 1; n <= 6; ++n) {
            const std::string text = emptySteering(n);
            toMaskedPorts(in, MaskRoute, text);
            toBroadcast(text);
        }
        const std::string paesc = closed("$PAESC,,,,,,,,,N");
        toMaskedPorts(in, MaskRoute, paesc);
        toBroadcast(paesc);
    }

    // Answer to a target query on a serial line (a network input's query
    // is answered by the main thread, which owns its socket).
    if (query && query->replyPort >= 0 && query->replyPort < ComPortTable::kPorts) {
        const std::string answer = TargetAnswerSentence(*query);
        // An empty answer means that no target lay near the queried bearing; nothing is sent then.
        if (!answer.empty()) toPort(query->replyPort, answer);
    }

    // Heading to the own AIS transponder.
    const int ais = ports_.AisPortIndex.load();
    // A negative index means that there is no AIS port.
    if (ais >= 0) toPort(ais, closed(format("$HEHDT,%05.1f", double(in.own.OwnHdg))));
}

// Sends the given heading at once, apart from the composed output and its snapshot, so it takes
// the output lock itself.
void OutputComposer::RelayHeadingToClients(float heading)
{
    if (!network_) return;
    std::recursive_mutex* lock = ports_.ComOutLock();
    std::unique_lock<std::recursive_mutex> guard;
    if (lock) guard = std::unique_lock(*lock);
    try {
        network_->SendToConningClients(closed(format("$HEHDT,%05.1f", double(heading))));
    } catch (const std::exception& e) {
        failedSends.note("conning heading", &e);
    }
}

}  // namespace sensors
