#include "bridge/panels/value_freshness.h"

#include "sensors/nmea_context.h"

namespace bridge {

ValueFreshness::ValueFreshness(const sensors::NmeaContext& nmea, QObject* parent) : QObject(parent), nmea_(nmea)
{
    // Nothing has been received yet: nothing turns lost before it was fresh.
    lost_.set();
}

bool ValueFreshness::lost(ShipValue v) const
{
    const sensors::OwnShip& own = nmea_.own;
    const auto& counter = nmea_.SensorTimeout;
    // A counter at 0 ran out in this tick; below 0 the sensor is silent.
    const auto silent = [&counter](int row) { return counter[std::size_t(row)] <= 0; };
    if (acrossJump(v)) return true;
    switch (v) {
    case ShipValue::Heading: return own.HdgValid <= 0;
    case ShipValue::CourseAndSpeed:
        if (keptWithoutSensor_ && keptWithoutSensor_()) return false;
        return silent(sensors::CounterCogSog1) && silent(sensors::CounterCogSog2);
    case ShipValue::WaterSpeed: return own.StwValid <= 0;
    case ShipValue::Depth: return own.DepthValid <= 0;
    case ShipValue::Wind: return silent(sensors::CounterWind);
    case ShipValue::TrueWind:
        if (lost(ShipValue::Wind)) return true;
        // A true wind the sensor gives itself needs nothing else.
        return nmea_.WindFromRelative && (lost(ShipValue::Heading) || lost(ShipValue::CourseAndSpeed));
    case ShipValue::RelativeWind: return lost(ShipValue::Wind) || !nmea_.WindFromRelative;
    case ShipValue::SpeedAlong:
        if (own.SpeedFwdValid > 0) return false;
        break;
    case ShipValue::SpeedAcrossBow:
        if (own.SpeedFwdValid > 0 && nmea_.TransverseSpeedSeen) return false;
        break;
    case ShipValue::SpeedAcrossStern:
        if (own.SpeedSternValid > 0) return false;
        break;
    case ShipValue::RateOfTurn: return own.RotValid <= 0 && lost(ShipValue::Heading);
    case ShipValue::AutopilotHeading: return nmea_.AutopilotHdgValid <= 0;
    case ShipValue::Count: return true;
    }
    // Split from course and speed over ground by the heading.
    return lost(ShipValue::CourseAndSpeed) || lost(ShipValue::Heading);
}

void ValueFreshness::refresh()
{
    Values now;
    for (std::size_t i = 0; i < now.size(); ++i) now[i] = lost(ShipValue(i));
    turnedLost_ = now & ~lost_;
    const bool differs = now != lost_;
    lost_ = now;
    if (differs) emit changed();
}

}  // namespace bridge
