// Whether each own-ship value a panel shows is lost: the one rule every
// panel and instrument reads, so that a value fed by a silent sensor shows
// as lost everywhere in the same tick in which the main panel shows "---".
// A value is lost from the second its sensor's freshness counter runs out
// until the sensor delivers again; a value the program derives from others
// (the speeds along and across the ship, the rate of turn) is lost when the
// log does not deliver it and a value it is derived from is lost.  The true
// wind, computed from the relative wind with the heading and the speed over
// ground, is lost with any of the three.  A value derived from the
// heading's change that the derivation found computed across a jump of the
// heading (faster than a ship turns: a gyro switched over, a glitch) is no
// measurement of the ship either: it counts as lost until the derivation
// clears it.
#pragma once

#include <QObject>

#include <bitset>
#include <functional>

namespace sensors {
class NmeaContext;
}

namespace bridge {

enum class ShipValue {
    Heading,
    CourseAndSpeed,  // course and speed over ground
    WaterSpeed,
    Depth,
    Wind,              // the wind sensor's reading
    TrueWind,          // the wind over the ground, from the relative wind when the sensor gives that
    RelativeWind,      // the wind over the deck: only a sensor that gives it has it
    SpeedAlong,        // longitudinal speed
    SpeedAcrossBow,    // transverse speed at the bow
    SpeedAcrossStern,  // transverse speed at the stern
    RateOfTurn,
    AutopilotHeading,  // the heading the autopilot reports
    Count
};

class ValueFreshness final : public QObject {
    Q_OBJECT
public:
    explicit ValueFreshness(const sensors::NmeaContext& nmea, QObject* parent = nullptr);

    // Dead reckoning (by hand, while the positioning sensors are silent) and
    // the replay of a recorded voyage keep course and speed over ground
    // going without their sensor.
    void setKeptWithoutSensor(std::function<bool()> on) { keptWithoutSensor_ = std::move(on); }

    // A derived value (the speeds along and across the ship, the rate of
    // turn) found computed across a jump of the heading, or clear of one.
    void setAcrossJump(ShipValue v, bool across)
    {
        if (v != ShipValue::Count) acrossJump_.set(std::size_t(v), across);
    }
    bool acrossJump(ShipValue v) const { return v != ShipValue::Count && acrossJump_.test(std::size_t(v)); }

    // From the counters as they are now, and the jumps.
    bool lost(ShipValue v) const;
    // The value was fresh at the refresh before the last and is lost since
    // the last: the tick in which a readout turns to "---".
    bool turnedLost(ShipValue v) const { return turnedLost_.test(std::size_t(v)); }

    // After the counters changed (the one-second tick, the own-ship pass):
    // changed() when a value turned lost or fresh.
    void refresh();

signals:
    void changed();

private:
    using Values = std::bitset<std::size_t(ShipValue::Count)>;
    const sensors::NmeaContext& nmea_;
    std::function<bool()> keptWithoutSensor_;
    Values lost_;
    Values turnedLost_;
    Values acrossJump_;
};

}  // namespace bridge
