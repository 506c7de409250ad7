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
    float h = heading + 180.0f;
    if (h >= 360.0f) h -= 360.0f;
    return h;
}

void clearAlarm(NmeaContext& ctx, int code) { ctx.alarms.ClearAlarm(kSensorAlarmSource, code); }

void setOwnDepth(NmeaContext& ctx, float depth)
{
    ctx.own.OwnDepth = depth - float(ctx.settings.boat_transducer) + float(ctx.settings.draught);
}

}  // namespace

std::uint32_t HandleVtg(NmeaContext& ctx, int channel)
{
    const bool prim = ctx.slotTakes(SlotCogSog1, channel, ChoiceCogVtg);
    const bool sec = ctx.slotTakes(SlotCogSog2, channel, ChoiceCogVtg);
    if (prim) ctx.SensorTimeout[CounterCogSog1] = 10;
    if (sec) ctx.SensorTimeout[CounterCogSog2] = 10;
    if (!prim && !sec) return 0;
    float course = 0, magnetic = 0, speed = 0;
    FieldReader(ctx.text(channel)).skip(6).real(course).skipLetter().real(magnetic).skipLetter().real(speed);
    if (IsInvalidAngle(course) || IsInvalidAngle(speed)) return 0;
    OwnShip& own = ctx.own;
    if (prim || ctx.SensorTimeout[CounterCogSog1] < 0) {
        if (own.FixQuality == 0) return 0;
        own.OwnCog = course;
        own.OwnSog = speed;
        own.CogRef = own.SogRef = 'P';
    }
    if (sec) {
        own.Cog2 = course;
        own.Sog2 = speed;
    }
    return 0;
}

bool RmcCourseTakes(const NmeaContext& ctx, int channel)
{
    return ctx.slotTakes(SlotCogSog1, channel, ChoiceCogRmc) || ctx.slotTakes(SlotCogSog2, channel, ChoiceCogRmc);
}

std::uint32_t HandleRmcCourse(NmeaContext& ctx, int channel, float sog, float cog)
{
    const bool c1 = ctx.slotTakes(SlotCogSog1, channel, ChoiceCogRmc);
    const bool c2 = !c1 && ctx.slotTakes(SlotCogSog2, channel, ChoiceCogRmc);
    if (c1) ctx.SensorTimeout[CounterCogSog1] = 10;
    if (c2) ctx.SensorTimeout[CounterCogSog2] = 10;
    if (!c1 && !c2) return 0;
    if (IsInvalidAngle(sog) || IsInvalidAngle(cog)) return 0;
    OwnShip& own = ctx.own;
    if (c1 || ctx.SensorTimeout[CounterCogSog1] < 0) {
        if (own.FixQuality == 0) return 0;
        own.OwnSog = sog;
        own.OwnCog = cog;
        own.CogRef = own.SogRef = 'P';
    }
    if (c2) {
        own.Cog2 = cog;
        own.Sog2 = sog;
    }
    return 0;
}

std::uint32_t HandleOsd(NmeaContext& ctx, int channel)
{
    bool cp = false, cs = false, hp = false, hs = false, lg = false;
    if (ctx.slotTakes(SlotCogSog1, channel, ChoiceCogOsd)) {
        cp = true;
        ctx.SensorTimeout[CounterCogSog1] = 10;
    } else if (ctx.slotTakes(SlotCogSog2, channel, ChoiceCogOsd)) {
        cs = true;
        ctx.SensorTimeout[CounterCogSog2] = 10;
    }
    if (ctx.slotTakes(SlotHeading1, channel, ChoiceHdgOsd)) {
        hp = true;
        if (ctx.SensorTimeout[CounterHeading1] < 0) clearAlarm(ctx, AlarmHeading1);
    } else if (ctx.slotTakes(SlotHeading2, channel, ChoiceHdgOsd)) {
        hs = true;
        if (ctx.SensorTimeout[CounterHeading2] < 0) clearAlarm(ctx, AlarmHeading2);
    }
    if (ctx.slotTakes(SlotSpeedLog, channel, ChoiceLogOsd)) {
        lg = true;
        if (ctx.SensorTimeout[CounterSpeedLog] < 0) clearAlarm(ctx, AlarmWaterSpeed);
        ctx.SensorTimeout[CounterSpeedLog] = 10;
    }
    if (!cp && !cs && !hp && !hs && !lg) return 0;

    float heading = 0, course = 0, speed = 0;
    char hdgStatus = 0, courseRef = 0, units = 0;
    char speedRef[16] = {};
    FieldReader(ctx.text(channel))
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

    OwnShip& own = ctx.own;
    if (cp || (cs && ctx.SensorTimeout[CounterCogSog1] < 0)) {
        if (IsInvalidAngle(course)) return 0;
        own.OwnCog = course;
        own.OwnSog = speed;
        own.CogRef = courseRef;
        own.SogRef = speedRef[0];
    }
    if (cs) {
        own.Cog2 = course;
        own.Sog2 = speed;
    }
    std::uint32_t result = 0;
    if (hdgStatus == 'A') {
        if (hs) {
            own.OwnHdg2 = heading;
            ctx.SensorTimeout[CounterHeading2] = 10;
        }
        if (hp || (hs && ctx.SensorTimeout[CounterHeading1] < 0)) {
            own.OwnHdg = ownHeadingOf(ctx, heading);
            own.HdgValid = 10;
            ctx.SensorTimeout[hp ? CounterHeading1 : CounterHeading2] = 10;
            result |= ParseNewHeading;
        }
    }
    if (lg && units == 'N') {
        own.OwnStw = speed;
        own.StwValid = 10;
    }
    return result;
}

std::uint32_t HandleHdt(NmeaContext& ctx, int channel)
{
    // Only gyro headings ("$HE"): a magnetic compass ('C') is never taken.
    if (ctx.assembly[std::size_t(channel)].secondTalkerLetter != 'E') return 0;
    const bool prim = ctx.slotTakes(SlotHeading1, channel, ChoiceHdgHdt);
    const bool sec = ctx.slotTakes(SlotHeading2, channel, ChoiceHdgHdt);
    if (prim && ctx.SensorTimeout[CounterHeading1] < 0) clearAlarm(ctx, AlarmHeading1);
    if (sec && ctx.SensorTimeout[CounterHeading2] < 0) clearAlarm(ctx, AlarmHeading2);

    float heading = 0;
    char letter = 0;
    FieldReader(ctx.text(channel)).skip(6).real(heading).letter(letter);
    if (ctx.slotPort(SlotAutopilot, channel) && ctx.window.AutopilotPanelVisible())
        ctx.window.ShowAutopilotHeading(heading);
    if (IsInvalidAngle(heading)) return 0;

    OwnShip& own = ctx.own;
    if (sec && ctx.SensorTimeout[CounterHeading1] > 0) {
        own.OwnHdg2 = heading;
        ctx.SensorTimeout[CounterHeading2] = 10;
    }
    if ((prim || (sec && ctx.SensorTimeout[CounterHeading1] < 0)) && letter == 'T') {
        own.OwnHdg = ownHeadingOf(ctx, heading);
        own.HdgValid = 10;
        if (prim) ctx.SensorTimeout[CounterHeading1] = 10;
        if (sec) ctx.SensorTimeout[CounterHeading2] = 10;
        own.OwnHdgInUse = own.OwnHdg;
        if (ctx.window.ConningPanelVisible()) ctx.window.ShowConningHeading(own.OwnHdg);
        return ParseNewHeading;
    }
    return 0;
}

std::uint32_t HandleVhw(NmeaContext& ctx, int channel)
{
    const bool hp = ctx.slotTakes(SlotHeading1, channel, ChoiceHdgVhw);
    const bool hs = ctx.slotTakes(SlotHeading2, channel, ChoiceHdgVhw);
    if (hp && ctx.SensorTimeout[CounterHeading1] < 0) clearAlarm(ctx, AlarmHeading1);
    if (hs && ctx.SensorTimeout[CounterHeading2] < 0) clearAlarm(ctx, AlarmHeading2);
    const bool lg = ctx.slotTakes(SlotSpeedLog, channel, ChoiceLogVhw);
    if (lg) {
        if (ctx.SensorTimeout[CounterSpeedLog] < 0) clearAlarm(ctx, AlarmWaterSpeed);
        ctx.SensorTimeout[CounterSpeedLog] = 10;
    }
    if (!hp && !hs && !lg) return 0;

    float heading = 0, speed = 0;
    char units = 0;
    FieldReader(ctx.text(channel)).skip(6).real(heading).skipLetter().skipReal().skipLetter().real(speed).letter(units);
    OwnShip& own = ctx.own;
    std::uint32_t result = 0;
    if (hs) {
        own.OwnHdg2 = heading;
        ctx.SensorTimeout[CounterHeading2] = 10;
    }
    if (hp || (hs && ctx.SensorTimeout[CounterHeading1] < 0)) {
        if (IsInvalidAngle(heading)) return 0;
        own.OwnHdg = ownHeadingOf(ctx, heading);
        own.HdgValid = 10;
        ctx.SensorTimeout[hp ? CounterHeading1 : CounterHeading2] = 10;
        result |= ParseNewHeading;
    }
    if (lg && units == 'N') {
        own.OwnStw = speed;
        own.StwValid = 10;
    }
    return result;
}

std::uint32_t HandleVbw(NmeaContext& ctx, int channel)
{
    float lw = 0, tw = 0, lgnd = 0, tg = 0, sw = 0, sg = 0;
    char ws = 0, gs = 0, sws = 0, sgs = 0;
    if (!ctx.slotTakes(SlotSpeedLog, channel, ChoiceLogVbw)) return 0;
    FieldReader(ctx.text(channel))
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
    if (ws == 'A') {
        own.OwnStw = lw;
        if (own.StwValid == 0) clearAlarm(ctx, AlarmWaterSpeed);
        own.StwValid = 10;
        ctx.SensorTimeout[CounterSpeedLog] = 10;
    }
    if (gs == 'A' || ws == 'A') {
        const bool ground = gs == 'A';
        const float fwd = ground ? lgnd : lw;
        const float athwart = ground ? tg : tw;
        own.OwnSpeedFwd = fwd;
        if (athwart != 0.0f) ctx.TransverseSpeedSeen = true;
        if (ctx.TransverseSpeedSeen) own.OwnSpeedAthwart = athwart;
        own.SpeedFwdValid = 10;
    }
    if (sgs == 'A') {
        own.OwnSpeedAthwartStern = sg;
        own.SpeedSternValid = 10;
    } else if (sws == 'A') {
        own.OwnSpeedAthwartStern = sw;
        own.SpeedSternValid = 10;
    }
    return 0;
}

std::uint32_t HandleDpt(NmeaContext& ctx, int channel)
{
    if (!ctx.slotTakes(SlotDepth, channel, ChoiceDepthDpt)) return 0;
    ctx.SensorTimeout[CounterDepth] = 30;
    ctx.own.DepthValid = 30;
    float depth = 0, offset = 0;
    FieldReader(ctx.text(channel)).skip(6).real(depth).real(offset);
    if (offset < 0) depth += offset;
    setOwnDepth(ctx, depth);
    return 0;
}

std::uint32_t HandleDbt(NmeaContext& ctx, int channel)
{
    if (!ctx.slotTakes(SlotDepth, channel, ChoiceDepthDbt)) return 0;
    ctx.SensorTimeout[CounterDepth] = 30;
    ctx.own.DepthValid = 30;
    float feet = 0, metres = 0, fathoms = 0;
    FieldReader(ctx.text(channel)).skip(6).real(feet).skipLetter().real(metres).skipLetter().real(fathoms);
    float depth = 0;
    if (metres != 0)
        depth = metres;
    else if (feet != 0)
        depth = feet * 0.3048f;
    else if (fathoms != 0)
        depth = fathoms * 1.8288f;
    setOwnDepth(ctx, depth);
    return 0;
}

std::uint32_t HandleMtw(NmeaContext& ctx, int channel)
{
    if (!ctx.slotPort(SlotRoute, channel)) return 0;
    ctx.SensorTimeout[CounterRoute] = 10;
    float t = ctx.own.OwnWaterTemp;
    FieldReader(ctx.text(channel)).skip(6).real(t);
    ctx.own.OwnWaterTemp = t;
    return 0;
}

std::uint32_t HandleMwv(NmeaContext& ctx, int channel)
{
    if (!ctx.slotPort(SlotWind, channel)) return 0;
    ctx.SensorTimeout[CounterWind] = 30;
    float angle = 0, speed = 0;
    char reference = 0, units = 0;
    FieldReader(ctx.text(channel)).skip(6).real(angle).letter(reference).real(speed).letter(units);
    ctx.WindAngleInput = angle;
    if (units == 'M')
        ctx.WindSpeedInput = speed;
    else if (units == 'N')
        ctx.WindSpeedInput = speed * kKnotsToMs;
    else if (units == 'K')
        ctx.WindSpeedInput = speed * kKmhToMs;
    ComputeTrueWind(ctx, reference != 'T');
    return 0;
}

void ComputeTrueWind(NmeaContext& ctx, bool relative)
{
    OwnShip& own = ctx.own;
    own.WindSpeedTrue = ctx.WindSpeedInput;
    if (relative) {
        own.WindSpeedRel = ctx.WindSpeedInput;
        own.WindAngleRel = ctx.WindAngleInput;
        ctx.WindAngleInput += own.OwnHdgInUse;
        if (ctx.WindAngleInput > 360.0f) ctx.WindAngleInput -= 360.0f;
        own.WindDirTrue = ctx.WindAngleInput - 180.0f;
        const double toRad = std::numbers::pi / 180.0;
        const double s = double(own.OwnSog) * double(kKnotsToMs);
        const double h = double(own.OwnHdgInUse) * toRad;
        const double a = double(ctx.WindAngleInput) * toRad;
        const double x = std::cos(a) * ctx.WindSpeedInput - std::cos(h) * s;
        const double y = std::sin(a) * ctx.WindSpeedInput - std::sin(h) * s;
        if (x * x + y * y > 0) {
            own.WindSpeedTrue = float(std::sqrt(x * x + y * y));
            own.WindDirTrue = float(std::atan2(y, x) / toRad);
        }
    } else {
        own.WindSpeedRel = 0;
        own.WindAngleRel = 0;
        own.WindDirTrue = ctx.WindAngleInput;
    }
    if (own.WindDirTrue < 0) own.WindDirTrue += 360.0f;
}

std::uint32_t HandleRot(NmeaContext& ctx, int channel)
{
    float rate = 0;
    char status[16] = {};
    FieldReader(ctx.text(channel)).skip(6).real(rate).word(status, sizeof status);
    if (rate == 0.0f && ctx.slotPort(SlotAutopilot, channel)) return 0;
    if (status[0] == 'A') {
        ctx.own.OwnRot = rate;
        ctx.own.RotValid = 20;
    }
    return 0;
}

std::uint32_t HandleRsa(NmeaContext& ctx, int channel)
{
    float stbd = 0, port = 0;
    char stbdStatus = 0, portStatus = 0;
    FieldReader(ctx.text(channel)).skip(6).real(stbd).letter(stbdStatus).real(port).letter(portStatus);
    if (stbdStatus == 'A') {
        ctx.own.RudderStbd = stbd;
        ctx.own.RudderValid = 10;
    }
    if (portStatus == 'A') ctx.own.RudderPort = port;
    return 0;
}

}  // namespace sensors
