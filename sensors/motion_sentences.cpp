// Course, heading, speed, depth, water temperature, wind, rate of turn and
// rudder sentences.

#include <cmath>
#include <numbers>

#include "sensors/nmea_fields.h"
#include "sensors/sentence_handlers.h"

namespace sensors {

namespace {

constexpr float kKnotsToMs = 0.5144f;
constexpr float kKmhToMs = 0.2778f;

// The received heading as the ship uses it: reversed sensors add 180°.
float ownHeadingOf(const NmeaContext& ctx, float heading)
{
    if (!ctx.settings.backward) return heading;
    // One subtraction is enough for a heading up to 360: 270 gives 450, then 90.
    float h = heading + 180.0f;
    if (h >= 360.0f) h -= 360.0f;
    return h;
}

void clearAlarm(NmeaContext& ctx, int code) { ctx.alarms.ClearAlarm(kSensorAlarmSource, code); }

// What the sensors can report; anything else is refused like an empty
// field.  Speeds over ground and through the water are checked as angles
// (0..360); signed speeds of VBW likewise by their size.
constexpr float kMaxSpeed = 360.0f;
constexpr float kMaxDepthM = 12000.0f;     // deeper than any sea
constexpr float kMaxRateOfTurn = 3600.0f;  // degrees per minute
constexpr float kMaxRudder = 90.0f;
constexpr float kMinWaterTemp = -10.0f, kMaxWaterTemp = 60.0f;

bool angleOk(const Reading& r) { return r.usable() && !IsInvalidAngle(r.value); }
bool speedOk(const Reading& r) { return r.within(0.0f, kMaxSpeed); }
bool signedSpeedOk(const Reading& r) { return r.within(-kMaxSpeed, kMaxSpeed); }

void setOwnDepth(NmeaContext& ctx, float depth)
{
    ctx.SensorTimeout[CounterDepth] = 30;
    ctx.own.DepthValid = 30;
    // A reading of 20 with `boat_transducer` 2 and `draught` 8 is stored as 26.
    ctx.own.OwnDepth = depth - float(ctx.settings.boat_transducer) + float(ctx.settings.draught);
}

// The one heading rule of HDT, VHW and OSD, for a heading already checked
// (0..360): heading sensor 2 keeps its value as the second heading; sensor
// 1, or sensor 2 while sensor 1 is silent, gives the own heading.  The
// sensor's counter is reloaded and its loss alarm cleared.
std::uint32_t takeHeading(NmeaContext& ctx, bool prim, bool sec, float heading)
{
    OwnShip& own = ctx.own;
    if (sec) {
        // A negative counter marks a silent sensor, so the test has to come before the reload;
        // after it the loss could no longer be seen.
        if (ctx.SensorTimeout[CounterHeading2] < 0) clearAlarm(ctx, AlarmHeading2);
        // Kept as received; the reversal for backward sensors applies only to the own heading
        // below.
        own.OwnHdg2 = heading;
        ctx.SensorTimeout[CounterHeading2] = 10;
    }
    // Sensor 2 goes further only while sensor 1's counter is negative. With that counter at 4,
    // only `OwnHdg2` changes and no new heading is reported.
    if (!prim && !(sec && ctx.SensorTimeout[CounterHeading1] < 0)) return 0;
    if (prim) {
        if (ctx.SensorTimeout[CounterHeading1] < 0) clearAlarm(ctx, AlarmHeading1);
        ctx.SensorTimeout[CounterHeading1] = 10;
    }
    own.OwnHdg = ownHeadingOf(ctx, heading);
    own.HdgValid = 10;
    own.OwnHdgInUse = own.OwnHdg;
    if (ctx.window.ConningPanelVisible()) ctx.window.ShowConningHeading(own.OwnHdg);
    // Returned only when the own heading was set; `ActOnParseResult` relays it to the clients on
    // this bit.
    return ParseNewHeading;
}

// Speed through the water in knots from the speed log (VHW, OSD).
void takeWaterSpeed(NmeaContext& ctx, float knots)
{
    if (ctx.SensorTimeout[CounterSpeedLog] < 0) clearAlarm(ctx, AlarmWaterSpeed);
    ctx.SensorTimeout[CounterSpeedLog] = 10;
    ctx.own.OwnStw = knots;
    ctx.own.StwValid = 10;
}

// Course and speed over ground from COG/SOG sensor 1 or 2 (VTG, RMC, OSD),
// both checked; sensor 2's values become the own ones while sensor 1 is
// silent.  The positioning system's course (needsFix) only while the own
// ship has a fix.
void takeCourse(NmeaContext& ctx, bool c1, bool c2, float cog, float sog, char cogRef, char sogRef, bool needsFix)
{
    if (c1) ctx.SensorTimeout[CounterCogSog1] = 10;
    if (c2) ctx.SensorTimeout[CounterCogSog2] = 10;
    OwnShip& own = ctx.own;
    if (c1 || ctx.SensorTimeout[CounterCogSog1] < 0) {
        // The counters are already reloaded here, so a receiver without a fix still counts as
        // heard. The return also skips storing the sensor 2 values further down.
        if (needsFix && own.FixQuality == 0) return;
        own.OwnCog = cog;
        own.OwnSog = sog;
        own.CogRef = cogRef;
        own.SogRef = sogRef;
    }
    if (c2) {
        own.Cog2 = cog;
        own.Sog2 = sog;
    }
}

}  // namespace

// Both course slots can take the same sentence, and then it serves both. The result is 0 on each
// path, as the course is handed over in `ctx.own` alone.
std::uint32_t HandleVtg(NmeaContext& ctx, int channel)
{
    const bool prim = ctx.slotTakes(SlotCogSog1, channel, ChoiceCogVtg);
    const bool sec = ctx.slotTakes(SlotCogSog2, channel, ChoiceCogVtg);
    if (!prim && !sec) return 0;
    Reading course, magnetic, speed;
    // The readers move through the sentence in order, so the magnetic course has to be read even
    // though nothing uses it. `skip(6)` steps over the address, such as "$GPVTG".
    ctx.fields(channel).skip(6).real(course).skipLetter().real(magnetic).skipLetter().real(speed);
    if (!angleOk(course) || !speedOk(speed)) return 0;
    takeCourse(ctx, prim, sec, course.value, speed.value, 'P', 'P', true);
    return 0;
}

// Makes the same slot tests as `HandleRmcCourse`, so a caller can find out beforehand whether the
// course would be wanted; change both together.
bool RmcCourseTakes(const NmeaContext& ctx, int channel)
{
    return ctx.slotTakes(SlotCogSog1, channel, ChoiceCogRmc) || ctx.slotTakes(SlotCogSog2, channel, ChoiceCogRmc);
}

std::uint32_t HandleRmcCourse(NmeaContext& ctx, int channel, const Reading& sog, const Reading& cog)
{
    const bool c1 = ctx.slotTakes(SlotCogSog1, channel, ChoiceCogRmc);
    // Sensor 2 is left out when sensor 1 takes the sentence, so one RMC does not feed both, unlike
    // VTG.
    const bool c2 = !c1 && ctx.slotTakes(SlotCogSog2, channel, ChoiceCogRmc);
    if (!c1 && !c2) return 0;
    if (!speedOk(sog) || !angleOk(cog)) return 0;
    takeCourse(ctx, c1, c2, cog.value, sog.value, 'P', 'P', true);
    return 0;
}

std::uint32_t HandleOsd(NmeaContext& ctx, int channel)
{
    // One OSD can serve course, heading and log at once, each by its own setting; within course
    // and heading, sensor 1 goes before sensor 2.
    const bool cp = ctx.slotTakes(SlotCogSog1, channel, ChoiceCogOsd);
    const bool cs = !cp && ctx.slotTakes(SlotCogSog2, channel, ChoiceCogOsd);
    const bool hp = ctx.slotTakes(SlotHeading1, channel, ChoiceHdgOsd);
    const bool hs = !hp && ctx.slotTakes(SlotHeading2, channel, ChoiceHdgOsd);
    const bool lg = ctx.slotTakes(SlotSpeedLog, channel, ChoiceLogOsd);
    if (!cp && !cs && !hp && !hs && !lg) return 0;

    Reading heading, course, speed;
    char hdgStatus = 0, courseRef = 0, units = 0;
    char speedRef[16] = {};
    ctx.fields(channel)
        .skip(6)
        .real(heading)
        .letter(hdgStatus)
        .real(course)
        .letter(courseRef)
        .real(speed)
        .word(speedRef, sizeof speedRef)
        .skipReal()
        .skipReal()
        .letter(units);

    // A course that is given but impossible makes the whole sentence
    // suspect: heading and log are dropped with it.
    if ((cp || cs) && course.read && !angleOk(course)) return 0;
    // An empty course only leaves this part out. No fix is asked for here, and the references come
    // from the sentence instead of a fixed 'P'.
    if ((cp || cs) && angleOk(course) && speedOk(speed))
        takeCourse(ctx, cp, cs, course.value, speed.value, courseRef, speedRef[0], false);
    std::uint32_t result = 0;
    if ((hp || hs) && hdgStatus == 'A' && angleOk(heading)) result |= takeHeading(ctx, hp, hs, heading.value);
    if (lg && units == 'N' && speedOk(speed)) takeWaterSpeed(ctx, speed.value);
    return result;
}

std::uint32_t HandleHdt(NmeaContext& ctx, int channel)
{
    // Only gyro headings ("$HE"): a magnetic compass ('C') is never taken.
    if (ctx.assembly[std::size_t(channel)].secondTalkerLetter != 'E') return 0;
    // There is no early return when both are false, since the autopilot part below still wants the
    // heading.
    const bool prim = ctx.slotTakes(SlotHeading1, channel, ChoiceHdgHdt);
    const bool sec = ctx.slotTakes(SlotHeading2, channel, ChoiceHdgHdt);

    Reading heading;
    char letter = 0;
    ctx.fields(channel).skip(6).real(heading).letter(letter);
    if (!angleOk(heading)) return 0;
    // The autopilot panel shows the heading as received, before the 'T' test and without the
    // reversal for backward sensors.
    if (ctx.slotPort(SlotAutopilot, channel)) {
        ctx.AutopilotHdgValid = 10;
        if (ctx.window.AutopilotPanelVisible()) ctx.window.ShowAutopilotHeading(heading.value);
    }
    if ((!prim && !sec) || letter != 'T') return 0;
    return takeHeading(ctx, prim, sec, heading.value);
}

std::uint32_t HandleVhw(NmeaContext& ctx, int channel)
{
    const bool hp = ctx.slotTakes(SlotHeading1, channel, ChoiceHdgVhw);
    const bool hs = ctx.slotTakes(SlotHeading2, channel, ChoiceHdgVhw);
    const bool lg = ctx.slotTakes(SlotSpeedLog, channel, ChoiceLogVhw);
    if (!hp && !hs && !lg) return 0;

    Reading heading, speed;
    char units = 0;
    ctx.fields(channel).skip(6).real(heading).skipLetter().skipReal().skipLetter().real(speed).letter(units);
    // A heading that is given but impossible makes the sentence suspect:
    // the log part is dropped with it.
    if ((hp || hs) && heading.read && !angleOk(heading)) return 0;
    std::uint32_t result = 0;
    // An empty heading leaves the log part working, so a log without a compass can still give the
    // water speed.
    if ((hp || hs) && angleOk(heading)) result |= takeHeading(ctx, hp, hs, heading.value);
    if (lg && units == 'N' && speedOk(speed)) takeWaterSpeed(ctx, speed.value);
    return result;
}

std::uint32_t HandleVbw(NmeaContext& ctx, int channel)
{
    Reading lw, tw, lgnd, tg, sw, sg;
    char ws = 0, gs = 0, sws = 0, sgs = 0;
    if (!ctx.slotTakes(SlotSpeedLog, channel, ChoiceLogVbw)) return 0;
    // Water speeds come first: lengthwise, athwart and status, then the same over ground, then the
    // stern's athwart speeds, water before ground, each with its status.
    ctx.fields(channel)
        .skip(6)
        .real(lw)
        .real(tw)
        .letter(ws)
        .real(lgnd)
        .real(tg)
        .letter(gs)
        .real(sw)
        .letter(sws)
        .real(sg)
        .letter(sgs);
    OwnShip& own = ctx.own;
    // Judged by status and lengthwise speed; the athwart speed gets its own test below and cannot
    // void it.
    const bool water = ws == 'A' && signedSpeedOk(lw);
    const bool ground = gs == 'A' && signedSpeedOk(lgnd);
    if (water) {
        own.OwnStw = lw.value;
        if (own.StwValid == 0) clearAlarm(ctx, AlarmWaterSpeed);
        own.StwValid = 10;
        ctx.SensorTimeout[CounterSpeedLog] = 10;
    }
    if (ground || water) {
        // Ground is preferred to water. With 12.0 through the water and 11.5 over ground, both
        // valid, `OwnStw` is 12.0 and `OwnSpeedFwd` 11.5.
        own.OwnSpeedFwd = ground ? lgnd.value : lw.value;
        const Reading& athwart = ground ? tg : tw;
        if (signedSpeedOk(athwart)) {
            // A log that sends nothing but 0 here leaves `OwnSpeedAthwart` untouched. From the
            // first other value on, zeros are taken as real readings too.
            if (athwart.value != 0.0f) ctx.TransverseSpeedSeen = true;
            if (ctx.TransverseSpeedSeen) own.OwnSpeedAthwart = athwart.value;
        }
        own.SpeedFwdValid = 10;
    }
    if (sgs == 'A' && signedSpeedOk(sg)) {
        own.OwnSpeedAthwartStern = sg.value;
        own.SpeedSternValid = 10;
    } else if (sws == 'A' && signedSpeedOk(sw)) {
        own.OwnSpeedAthwartStern = sw.value;
        own.SpeedSternValid = 10;
    }
    return 0;
}

std::uint32_t HandleDpt(NmeaContext& ctx, int channel)
{
    if (!ctx.slotTakes(SlotDepth, channel, ChoiceDepthDpt)) return 0;
    Reading depth, offset;
    ctx.fields(channel).skip(6).real(depth).real(offset);
    if (!depth.within(0.0f, kMaxDepthM)) return 0;
    // An offset out of range spoils the sentence, while a missing one does not.
    if (offset.read && !offset.within(-kMaxDepthM, kMaxDepthM)) return 0;
    float d = depth.value;
    // Only a negative offset counts: 20 with -1.5 gives 18.5, while 20 with 2 stays 20.
    if (offset.read && offset.value < 0) d += offset.value;
    setOwnDepth(ctx, d);
    return 0;
}

std::uint32_t HandleDbt(NmeaContext& ctx, int channel)
{
    if (!ctx.slotTakes(SlotDepth, channel, ChoiceDepthDbt)) return 0;
    Reading feet, metres, fathoms;
    ctx.fields(channel).skip(6).real(feet).skipLetter().real(metres).skipLetter().real(fathoms);
    // The limit is converted so that each unit stops at the same depth: about 39370 feet or 6562
    // fathoms.
    const auto ok = [](const Reading& r, float scale) { return r.within(0.0f, kMaxDepthM / scale); };
    // The first non-zero of metres, feet and fathoms; 0 when all that are
    // given are 0; nothing when none is given.
    if (ok(metres, 1.0f) && metres.value != 0)
        setOwnDepth(ctx, metres.value);
    else if (ok(feet, 0.3048f) && feet.value != 0)
        setOwnDepth(ctx, feet.value * 0.3048f);
    else if (ok(fathoms, 1.8288f) && fathoms.value != 0)
        setOwnDepth(ctx, fathoms.value * 1.8288f);
    else if (ok(metres, 1.0f) || ok(feet, 0.3048f) || ok(fathoms, 1.8288f))
        setOwnDepth(ctx, 0.0f);
    return 0;
}

std::uint32_t HandleMtw(NmeaContext& ctx, int channel)
{
    // Taken from the route slot's port with no choice of sentence, and a good reading reloads the
    // route counter.
    if (!ctx.slotPort(SlotRoute, channel)) return 0;
    Reading t;
    ctx.fields(channel).skip(6).real(t);
    if (!t.within(kMinWaterTemp, kMaxWaterTemp)) return 0;
    ctx.SensorTimeout[CounterRoute] = 10;
    ctx.own.OwnWaterTemp = t.value;
    return 0;
}

std::uint32_t HandleMwv(NmeaContext& ctx, int channel)
{
    if (!ctx.slotPort(SlotWind, channel)) return 0;
    Reading angle, speed;
    char reference = 0, units = 0, status = 0;
    ctx.fields(channel).skip(6).real(angle).letter(reference).real(speed).letter(units).letter(status);
    // A report the sensor marks void ('V') is no wind.
    if (!angleOk(angle) || !speed.within(0.0f, kMaxSpeed) || status == 'V') return 0;
    ctx.SensorTimeout[CounterWind] = 30;
    ctx.WindAngleInput = angle.value;
    if (units == 'M')
        ctx.WindSpeedInput = speed.value;
    else if (units == 'N')
        ctx.WindSpeedInput = speed.value * kKnotsToMs;
    else if (units == 'K')
        ctx.WindSpeedInput = speed.value * kKmhToMs;
    // Any letter but 'T', also a missing one, counts as relative to the ship.
    ComputeTrueWind(ctx, reference != 'T');
    return 0;
}

// Needs fresh values in `WindAngleInput` and `WindSpeedInput`, the speed in metres per second. A
// relative angle is turned into a compass one in place, so a second call without a new angle would
// add the heading twice. The ship's own motion is then taken off as a vector.
void ComputeTrueWind(NmeaContext& ctx, bool relative)
{
    OwnShip& own = ctx.own;
    own.WindSpeedTrue = ctx.WindSpeedInput;
    ctx.WindFromRelative = relative;
    if (relative) {
        own.WindSpeedRel = ctx.WindSpeedInput;
        own.WindAngleRel = ctx.WindAngleInput;
        ctx.WindAngleInput += own.OwnHdgInUse;
        if (ctx.WindAngleInput > 360.0f) ctx.WindAngleInput -= 360.0f;
        own.WindDirTrue = ctx.WindAngleInput - 180.0f;
        const double toRad = std::numbers::pi / 180.0;
        // `OwnSog` is in knots and must be brought to the wind's unit. The ship is taken to move
        // along its heading, not its course.
        const double s = double(own.OwnSog) * double(kKnotsToMs);
        const double h = double(own.OwnHdgInUse) * toRad;
        const double a = double(ctx.WindAngleInput) * toRad;
        const double x = std::cos(a) * ctx.WindSpeedInput - std::cos(h) * s;
        const double y = std::sin(a) * ctx.WindSpeedInput - std::sin(h) * s;
        // With heading 0, 10 knots and 10 m/s from ahead, x is 4.856 and y is 0, so the true wind
        // is 4.856 from 0. A zero vector has no direction, and the values set before stay.
        if (x * x + y * y > 0) {
            own.WindSpeedTrue = float(std::sqrt(x * x + y * y));
            own.WindDirTrue = float(std::atan2(y, x) / toRad);
        }
    } else {
        own.WindSpeedRel = 0;
        own.WindAngleRel = 0;
        own.WindDirTrue = ctx.WindAngleInput;
    }
    // `atan2` gives -180 to 180, so -90 becomes 270.
    if (own.WindDirTrue < 0) own.WindDirTrue += 360.0f;
}

std::uint32_t HandleRot(NmeaContext& ctx, int channel)
{
    Reading rate;
    char status[16] = {};
    ctx.fields(channel).skip(6).real(rate).word(status, sizeof status);
    if (!rate.within(-kMaxRateOfTurn, kMaxRateOfTurn)) return 0;
    // A zero from the autopilot's port neither replaces the rate nor reloads `RotValid`.
    if (rate.value == 0.0f && ctx.slotPort(SlotAutopilot, channel)) return 0;
    if (status[0] == 'A') {
        ctx.own.OwnRot = rate.value;
        ctx.own.RotValid = 20;
    }
    return 0;
}

// No slot is asked, so the rudder is taken from whichever channel sends it. `RudderValid` is
// reloaded by the starboard side alone.
std::uint32_t HandleRsa(NmeaContext& ctx, int channel)
{
    Reading stbd, port;
    char stbdStatus = 0, portStatus = 0;
    ctx.fields(channel).skip(6).real(stbd).letter(stbdStatus).real(port).letter(portStatus);
    if (stbdStatus == 'A' && stbd.within(-kMaxRudder, kMaxRudder)) {
        ctx.own.RudderStbd = stbd.value;
        ctx.own.RudderValid = 10;
    }
    if (portStatus == 'A' && port.within(-kMaxRudder, kMaxRudder)) ctx.own.RudderPort = port.value;
    return 0;
}

}  // namespace sensors
