#include "mainwindow/panels/conning_model.h"

#include <numbers>
#include <algorithm>
#include <cmath>

namespace panels {

namespace {
constexpr double kNominalSeconds = 1.0;
constexpr double kKnotsPerMs = 1.943846;
constexpr double kBeaufortLimits[] = {0.2, 1.5, 3.3, 5.4, 7.9, 10.7, 13.8, 17.1, 20.7, 24.4, 28.4, 32.6};

// The heading moved from `from` to `to` in `seconds` faster than a ship turns.
bool headingJumped(double from, double to, double seconds)
{
    if (!std::isfinite(from) || !std::isfinite(to)) return true;
    return std::fabs(WrapHeadingDifference(to - from)) * 60.0 > kShipTurnLimit * std::max(seconds, 0.0);
}
}  // namespace

double WrapHeadingDifference(double d)
{
    if (!std::isfinite(d)) return 0;
    d = std::fmod(d, 360.0);
    if (d < -180.0) d += 360.0;
    if (d > 180.0) d -= 360.0;
    return d;
}

SpeedParts SpeedComponents(double cog, double sog, double prevHeading, double heading, double lengthMetres,
                           double seconds)
{
    SpeedParts s;
    if (sog != 0.0) {
        const double a = (cog - prevHeading) * std::numbers::pi / 180.0;
        s.longitudinal = sog * std::cos(a);
        s.bow = s.stern = sog * std::sin(a);
    }
    if (seconds > 0) {
        const double turn = WrapHeadingDifference(heading - prevHeading) * std::numbers::pi / 180.0;
        const double sideways = 3600.0 * lengthMetres / 1852.0 * turn / seconds;
        s.bow += sideways;
        s.stern -= sideways;
    }
    return s;
}

InstrumentColours InstrumentColoursOf(int scheme)
{
    if (scheme == 1) return {QColor(250, 40, 40), QColor(0, 190, 0), QColor(178, 168, 0)};
    if (scheme == 2) return {QColor(240, 30, 30), QColor(0, 170, 0), QColor(153, 144, 0)};
    return {QColor(255, 110, 110), QColor(0, 240, 0), QColor(255, 240, 0)};
}

QColor instrumentLabelColour(int scheme)
{
    if (scheme == 1) return QColor(230, 115, 0);
    if (scheme == 2) return QColor(220, 110, 0);
    return QColor(0, 0, 0);
}

RotGaugeScale RotGaugeScaleFor(int v)
{
    if (v <= 0) return {};
    int r = 20 * v;
    if (r > 300) r = 360;
    int majors = r / 5 + 1;
    if (r >= 300)
        majors = r / 30 + 1;
    else if (r >= 200)
        majors = r / 20 + 1;
    else if (r >= 100)
        majors = r / 10 + 1;
    return {r, majors};
}

int WindClassOf(double w)
{
    if (w < 5) return 0;
    if (w < 9.5) return 1;
    if (w < 14.5) return 2;
    return 3;
}

int BeaufortOf(double w)
{
    int n = 0;
    for (const double limit : kBeaufortLimits)
        if (w > limit) ++n;
    return n;
}

ConningModel::ConningModel(sensors::NmeaContext& nmea, std::int32_t& conningFlags, platform::IClock& clock,
                           bridge::ValueFreshness& freshness)
    : nmea_(nmea), flags_(conningFlags), clock_(clock), freshness_(freshness)
{
    setColorScheme(0);
    // A value turning lost or fresh shows at once, between own-ship passes.
    connect(&freshness_, &bridge::ValueFreshness::changed, this, [this] {
        if (visible_) refreshView();
    });
}

void ConningModel::setColorScheme(int scheme)
{
    scheme_ = scheme;
    colours_ = InstrumentColoursOf(scheme);
    emit windArrowChanged();
    emit changed();
}

QColor ConningModel::labelColour() const { return instrumentLabelColour(scheme_); }

const char* ConningModel::skinEntry() const { return scheme_ == 1 || scheme_ == 2 ? "skin3B3.bmp" : "skin3B1.bmp"; }

void ConningModel::resetHistory()
{
    diffs_.fill(0);
    spans_.fill(0);
    jumps_.fill(false);
    splitJump_ = false;
    markJumps();
    previousHeading_ = nmea_.own.OwnHdg;
}

void ConningModel::toggleWindRelative()
{
    WindRelative = !WindRelative;
    Update();
}

void ConningModel::nextWindUnit()
{
    WindUnit = (WindUnit + 1) % 3;
    Update();
}

void ConningModel::Update()
{
    sensors::OwnShip& own = nmea_.own;
    const std::int64_t now = clock_.tickMs();
    double seconds = kNominalSeconds;
    if (lastTickMs_ < 0) {
        // The first update has nothing to compare with: no turn yet.
        PrevHeadingInUse = own.OwnHdgInUse;
        previousHeading_ = own.OwnHdg;
    } else if (now > lastTickMs_) {
        seconds = double(now - lastTickMs_) / 1000.0;
    }
    lastTickMs_ = now;

    // 1. Speeds the log does not deliver.
    splitJump_ = headingJumped(PrevHeadingInUse, own.OwnHdgInUse, seconds);
    if (own.SpeedFwdValid == 0 || own.SpeedSternValid == 0 || !nmea_.TransverseSpeedSeen) {
        const SpeedParts s = SpeedComponents(own.OwnCog, own.OwnSog, PrevHeadingInUse, own.OwnHdgInUse,
                                             nmea_.settings.boat_length, seconds);
        if (own.SpeedFwdValid == 0) own.OwnSpeedFwd = float(s.longitudinal);
        if (!nmea_.TransverseSpeedSeen) own.OwnSpeedAthwart = float(s.bow);
        if (own.SpeedSternValid == 0) own.OwnSpeedAthwartStern = float(s.stern);
    }
    // 2.
    PrevHeadingInUse = own.OwnHdgInUse;
    // 3. The conning flags of this panel.
    std::int32_t f = flags_ & ~kConningPanelBits;
    if (own.OwnSpeedFwd >= 0.1f) f |= ConningAhead;
    if (own.OwnSpeedFwd <= -0.1f) f |= ConningAstern;
    if (own.OwnSpeedAthwart >= 0.1f) f |= ConningBowStbd;
    if (own.OwnSpeedAthwart <= -0.1f) f |= ConningBowPort;
    if (own.OwnSpeedAthwartStern >= 0.1f) f |= ConningSternStbd;
    if (own.OwnSpeedAthwartStern <= -0.1f) f |= ConningSternPort;
    if (routeMonitor_) f |= ConningRouteMonitor;
    if (nmea_.SensorTimeout[sensors::CounterHeading1] == -1 && nmea_.SensorTimeout[sensors::CounterHeading2] >= 0)
        f |= ConningSecondHeading;
    flags_ = f;
    // 4. Rate of turn from the heading history.
    if (own.RotValid == 0) {
        std::move(diffs_.begin() + 1, diffs_.end(), diffs_.begin());
        std::move(spans_.begin() + 1, spans_.end(), spans_.begin());
        std::move(jumps_.begin() + 1, jumps_.end(), jumps_.begin());
        diffs_.back() = WrapHeadingDifference(double(own.OwnHdg) - previousHeading_);
        spans_.back() = seconds;
        jumps_.back() = headingJumped(previousHeading_, own.OwnHdg, seconds);
        previousHeading_ = own.OwnHdg;
        double turned = 0, span = 0;
        for (std::size_t i = 0; i < diffs_.size(); ++i) {
            turned += diffs_[i];
            span += spans_[i];
        }
        own.OwnRot = span > 0 ? float(turned / span * 60.0) : 0.0f;
    }
    markJumps();
    if (!visible_) return;
    refreshView();
}

void ConningModel::markJumps()
{
    // A speed split by a heading that jumped in that step, or a rate of
    // turn over five steps holding a jump, is no value of the ship: each
    // counts as lost for every reader until the jump is behind it.  The
    // speed along the ship is split by the heading before the step: across
    // a jump it goes with a heading no longer shown (ahead beside a heading
    // that says the ship moves stern first).
    const sensors::OwnShip& own = nmea_.own;
    using bridge::ShipValue;
    freshness_.setAcrossJump(ShipValue::SpeedAlong, own.SpeedFwdValid == 0 && splitJump_);
    freshness_.setAcrossJump(ShipValue::SpeedAcrossBow, !nmea_.TransverseSpeedSeen && splitJump_);
    freshness_.setAcrossJump(ShipValue::SpeedAcrossStern, own.SpeedSternValid == 0 && splitJump_);
    freshness_.setAcrossJump(ShipValue::RateOfTurn,
                             own.RotValid == 0 && std::find(jumps_.begin(), jumps_.end(), true) != jumps_.end());
}

void ConningModel::refreshView()
{
    const sensors::OwnShip& own = nmea_.own;
    const std::int32_t f = flags_;
    // 5..9. What the panel shows.
    using bridge::ShipValue;
    View v;
    v.headingLost = freshness_.lost(ShipValue::Heading);
    v.sogLost = freshness_.lost(ShipValue::SpeedAlong);
    v.bowLost = freshness_.lost(ShipValue::SpeedAcrossBow);
    v.sternLost = freshness_.lost(ShipValue::SpeedAcrossStern);
    v.rotLost = freshness_.lost(ShipValue::RateOfTurn);
    // (Values derived across a jump of the heading are lost by the
    // freshness.)  A rate of turn beyond what the gauge shows is shown as a
    // lost value is.
    if (!std::isfinite(own.OwnRot) || std::fabs(double(own.OwnRot)) > rotRange_) v.rotLost = true;
    v.heading = own.OwnHdg;
    v.sog = std::fabs(own.OwnSpeedFwd);
    v.bow = std::fabs(own.OwnSpeedAthwart);
    v.stern = std::fabs(own.OwnSpeedAthwartStern);
    v.ahead = !v.sogLost && (f & ConningAhead);
    v.astern = !v.sogLost && (f & ConningAstern);
    v.bowStbd = !v.bowLost && (f & ConningBowStbd);
    v.bowPort = !v.bowLost && (f & ConningBowPort);
    v.sternStbd = !v.sternLost && (f & ConningSternStbd);
    v.sternPort = !v.sternLost && (f & ConningSternPort);
    v.rot = v.rotLost ? 0.0 : double(own.OwnRot);
    const double w = WindRelative ? own.WindSpeedRel : own.WindSpeedTrue;
    v.windRelative = WindRelative;
    // The own ship's wind speed is -1 until a wind sentence.  The relative
    // wind is the sensor's alone (none from a sensor giving the true wind);
    // the true wind is lost with the heading or the speed over ground it was
    // computed with.
    const bool trueWindKnown = own.WindSpeedTrue >= 0 && !freshness_.lost(ShipValue::TrueWind);
    v.windKnown = w >= 0 && !freshness_.lost(WindRelative ? ShipValue::RelativeWind : ShipValue::TrueWind);
    // No arrow for a wind the panel does not have (-1).
    v.windClass = !v.windKnown ? -1 : WindClassOf(trueWindKnown ? own.WindSpeedTrue : w);
    const bool newClass = v.windClass != view_.windClass;
    double shown = w;
    v.windUnits = " m/s";
    if (WindUnit == 1) {
        shown = w * kKnotsPerMs;
        v.windUnits = " kn";
    } else if (WindUnit == 2) {
        shown = BeaufortOf(w);
        v.windUnits = " B";
    }
    v.wind = shown;
    v.windPrecision = WindUnit == 2 || shown >= 10.0 ? 0 : 1;
    double angle = WindRelative ? 360.0 - own.WindAngleRel : double(own.OwnHdgInUse) - own.WindDirTrue;
    if (angle < 0) angle += 360.0;
    v.arrowAngle = angle;
    view_ = v;
    if (newClass) emit windArrowChanged();
    emit changed();
}

}  // namespace panels
