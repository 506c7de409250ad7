/*
 * Turns radar sentences into tracked targets, cursor readings and chart display state, all kept in
 * the context that TargetsOf returns. HandleTtm fills the shared message and returns what
 * UpdateTargetTable makes of it, while HandleRsd writes its values directly and returns 0. Both
 * identify the radar by port slot or fixed channel and reload its counter before reading the
 * fields, so even a refused sentence keeps the radar alive. Fields are read into locals and
 * checked first, so a refused sentence leaves the target context unchanged.
 */
#include "sensors/radar_sentences.h"

#include <cmath>

#include "sensors/nmea_fields.h"
#include "sensors/target_table.h"

namespace sensors {

namespace {

bool finite(float v) { return std::isfinite(v); }

}  // namespace

std::uint32_t HandleTtm(NmeaContext& ctx, int channel)
{
    TargetContext* t = TargetsOf(ctx);
    if (!t) return 0;
    // The base keeps equal target numbers from different sources apart: number 12 becomes 1012
    // from the first ARPA slot and 2012 from the first radar channel. Numbers stop at 99, so the
    // ranges cannot meet.
    std::int32_t base;
    if (ctx.slotPort(SlotArpa1, channel)) {
        base = 1000;
        ctx.SensorTimeout[CounterArpa1] = 10;
    } else if (ctx.slotPort(SlotArpa2, channel)) {
        base = 3000;
        ctx.SensorTimeout[CounterArpa2] = 10;
    } else if (channel == kRadarChannel1) {
        base = 2000;
        ctx.SensorTimeout[CounterArpa1] = 10;
    } else if (channel == kRadarChannel2) {
        base = 4000;
        ctx.SensorTimeout[CounterArpa2] = 10;
    } else {
        return 0;
    }

    // Number and bearing start outside their accepted ranges and distance at the refused 0, so a
    // field that leaves its variable unchanged drops the sentence.
    std::int32_t number = -1;
    float dist = 0, brg = -1, speed = 0, course = 0, cpa = 0, tcpa = 0;
    char brgRef = 0, units = 0, status = 0;
    char crsRef[2] = {};
    char name[33] = {};
    FieldReader(ctx.text(channel))
        .skip(6)
        .integer(number, 2)
        .real(dist)
        .real(brg)
        .letter(brgRef)
        .real(speed)
        .real(course)
        .word(crsRef, sizeof crsRef)
        .real(cpa)
        .real(tcpa)
        .letter(units)
        .word(name, sizeof name)
        .letter(status);

    if (!ctx.PosFixSeen) return 0;
    // Only nautical miles are accepted, as nothing here converts other units.
    if (dist == 0.0f || number < 0 || number > 99 || units != 'N') return 0;
    // Written as a negated range so that a NaN bearing is refused too.
    if (!(brg >= 0.0f && brg <= 360.0f)) return 0;
    // A target still being acquired ('Q') is handled as tracked; 'L' for lost is passed on as it
    // is.
    if (status == 'Q') status = 'T';
    if (status != 'T' && status != 'L') return 0;
    if (IsInvalidAngle(brg) || IsInvalidAngle(course)) return 0;
    // Values that no radar sends would only place the target nowhere.
    if (!finite(dist) || !finite(speed) || !finite(cpa) || !finite(tcpa) || std::fabs(dist) > 1.0e4f) return 0;

    TtmMessage& m = t->TtmMsg;
    m.Id = number + base;
    m.Dist = dist;
    m.Brg = brg;
    m.Speed = speed;
    m.Course = course;
    m.Cpa = cpa;
    m.Tcpa = tcpa;
    m.BrgRef = brgRef;
    m.CrsRef = crsRef[0];
    m.Status = status;
    CopyText(m.Name, sizeof m.Name, name);
    return std::uint32_t(UpdateTargetTable(*t, KindRadar));
}

std::uint32_t HandleRsd(NmeaContext& ctx, int channel)
{
    TargetContext* t = TargetsOf(ctx);
    if (!t) return 0;
    const bool radar1 = ctx.slotPort(SlotRadarCursor1, channel) || channel == kRadarChannel1;
    const bool radar2 = ctx.slotPort(SlotRadarCursor2, channel) || channel == kRadarChannel2;
    if (!radar1 && !radar2) return 0;
    if (radar1) ctx.SensorTimeout[CounterRadarCursor1] = 10;
    if (radar2) ctx.SensorTimeout[CounterRadarCursor2] = 10;

    float vrm = 0, ebl = 0, cursorRange = 0, cursorBearing = 0, scale = 0;
    char rotation = 0;
    FieldReader r(ctx.text(channel));
    r.skip(6)
        .skipReal()
        .skipReal()
        .real(vrm)
        .real(ebl)
        .skipReal()
        .skipReal()
        .skipReal()
        .skipReal()
        .real(cursorRange)
        .real(cursorBearing)
        .real(scale)
        .skipLetter()
        .letter(rotation);
    // A sentence that does not read to its end, or with values no radar
    // sends, changes nothing.
    if (!r.ok()) return 0;
    // The limit also protects the conversion below: 1.0e6 times 100 still fits a 32-bit integer.
    for (float v : {vrm, ebl, cursorRange, cursorBearing, scale})
        if (!finite(v) || std::fabs(v) > 1.0e6f) return 0;

    const bool cursor2 = ctx.settings.radar_cursor2 != 0;
    // The setting picks which radar moves the cursor, and a sentence from the other one skips this
    // block.
    if (cursor2 ? radar2 : radar1) {
        // The cursor has priority. Only when its range and bearing are both 0 do the range marker
        // and bearing line stand in for it. Ranges are also kept in hundredths: 2.5 gives 250.
        if (cursorRange != 0.0f || cursorBearing != 0.0f) {
            t->RsdRange = std::int32_t(cursorRange * 100.0f);
            t->RsdValue3 = cursorBearing;
            t->RsdCursorRange = cursorRange;
        } else {
            t->RsdRange = std::int32_t(vrm * 100.0f);
            t->RsdValue3 = ebl;
            t->RsdCursorRange = vrm;
        }
        // In head-up mode the bearing is relative to the bow: 300 with a heading of 90 gives about
        // 390, brought back to about 30.
        if (ctx.settings.true_radar == 0 && rotation == 'H') {
            t->RsdValue3 += ctx.own.OwnHdgInUse + 0.0001f;
            if (t->RsdValue3 > 360.0f) t->RsdValue3 -= 360.0f;
        }
        t->RsdCursorSeen = true;
        t->RsdState = 20;
    }

    const bool displayFromRadar2 = t->window.DispModeIndex() == 4;
    // A channel assigned to both radars cannot tell whose scale this is, so only the cursor part
    // applies to it.
    if (radar1 && radar2) return 0;
    if (displayFromRadar2 ? !radar2 : !radar1) return 0;
    // A range of 0 (or below) is no range: the radar has none to give, and
    // taking it would re-scale the chart at every sentence.
    if (scale > 0.0f && scale != t->RadarRangeScale) {
        t->window.SetChartRotateChanged();
        t->RadarRangeScale = scale;
        if (t->window.ChartRotateMode()) t->window.SetMainViewDrawn();
    }
    if (rotation != t->OrientationCode) {
        t->window.SetChartRotateChanged();
        t->OrientationCode = rotation;
        // The heading is captured only when the code changes to 'C', so later turns do not move
        // the angle.
        if (rotation == 'C') t->OrientationAngle = ctx.own.OwnHdgInUse;
        if (t->window.ChartRotateMode()) t->window.SetMainViewDrawn();
    }
    return 0;
}

}  // namespace sensors
