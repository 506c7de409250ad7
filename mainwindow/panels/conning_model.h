// The conning panel's logic without widgets: the periodic update that
// derives the longitudinal and transverse speeds and the rate of turn when
// the sensors do not deliver them, keeps the speed-direction bits of the
// conning flags, and prepares what the panel shows (heading, speeds with
// their arrows, rate-of-turn gauge, wind in the chosen unit and its arrow).
// Rates use the measured time between updates, so an irregular update
// period (the own-ship block runs at most every 800 ms after new data) does
// not distort them.
#pragma once

#include <QColor>
#include <QObject>

#include <array>
#include <cstdint>

#include "bridge/panels/value_freshness.h"
#include "platform/clock.h"
#include "sensors/nmea_context.h"

namespace panels {

// `ConningFlags` bits kept here.
enum ConningFlagBit : std::int32_t {
    ConningAhead = 0x004,
    ConningAstern = 0x008,
    ConningBowStbd = 0x010,
    ConningBowPort = 0x020,
    ConningSternStbd = 0x040,
    ConningSternPort = 0x080,
    ConningRouteMonitor = 0x100,
    ConningSecondHeading = 0x200,
};
inline constexpr std::int32_t kConningPanelBits = 0x3FC;

struct SpeedParts {
    double longitudinal = 0;  // knots, ahead positive
    double bow = 0;           // knots, to starboard positive
    double stern = 0;
};
// The speed over ground split along and across the ship by the previous
// heading, plus the bow's and stern's sideways speed from the turn between
// the two headings over `seconds` (half the ship's length either side of
// the pivot).  Heading differences count the short way round.
SpeedParts SpeedComponents(double cog, double sog, double prevHeading, double heading, double lengthMetres,
                           double seconds);
// Heading difference brought into -180..180.
double WrapHeadingDifference(double d);
// The fastest turn a ship makes, degrees a minute: a heading that moves
// faster from one update to the next jumped (a gyro switched over, a
// glitch, a wrong sentence), and what is derived across the jump (the
// sideways speeds, the rate of turn, and the speed along the ship split by
// the heading before the jump while the heading after it is shown) is no
// measurement of the ship.
inline constexpr double kShipTurnLimit = 360.0;

// The instrument panels' colours of a scheme (0 day, 1 dusk, 2 night): the
// port red, the starboard green and the figures' yellow, each dimmer by
// dusk than by day and by night than by dusk, and each read at 4.5:1 on
// the dark faces of the panels' skins.
struct InstrumentColours {
    QColor port, stbd, text;
};
InstrumentColours InstrumentColoursOf(int scheme);
// The labels' amber on the dusk and night skins (black by day): read at
// 4.5:1 there, no brighter by night than by dusk.
QColor instrumentLabelColour(int scheme);

// The rate-of-turn gauge for the track-control settings' rate-of-turn scale
// v: it spans -span..span degrees a minute (20 v, 360 beyond 300) with
// `majorTicks` labelled ticks; v of 0 or less keeps the gauge's default.
struct RotGaugeScale {
    int span = 320;
    int majorTicks = 9;
};
RotGaugeScale RotGaugeScaleFor(int v);

// Wind-speed class of the arrow picture, and the Beaufort number of a speed.
int WindClassOf(double windSpeedTrue);
int BeaufortOf(double metresPerSecond);

class ConningModel : public QObject {
    Q_OBJECT
public:
    // `freshness` says which values are lost: the panel shows them so in
    // the tick in which the main panel does.  The update tells it which of
    // the values derived here were computed across a jump of the heading,
    // so that they are lost for every reader (the panel, the conning link).
    ConningModel(sensors::NmeaContext& nmea, std::int32_t& conningFlags, platform::IClock& clock,
                 bridge::ValueFreshness& freshness);

    // Inputs from the main window.
    void setRouteMonitor(bool on) { routeMonitor_ = on; }
    void setColorScheme(int scheme);
    int colorScheme() const { return scheme_; }
    void setPanelVisible(bool on) { visible_ = on; }
    // The rate-of-turn gauge's span (degrees a minute either way): a rate
    // of turn beyond it is not shown as a value.
    void setRateOfTurnRange(double span) { rotRange_ = span; }

    // When shown: the heading history starts again from the present heading.
    void resetHistory();
    // The periodic update: the derived values always, what the panel shows
    // while it is visible.
    void Update();
    // What the panel shows, from the present values (when it is shown).
    void refreshView();

    // Wind mode and unit (clicks on the panel).
    void toggleWindRelative();
    void nextWindUnit();

    // What the panel shows.
    struct View {
        double heading = 0;
        double sog = 0, bow = 0, stern = 0;  // magnitudes, knots
        bool ahead = false, astern = false, bowStbd = false, bowPort = false, sternStbd = false, sternPort = false;
        double rot = 0;
        // Lost values, and values derived across a heading jump or beyond
        // the gauge: no number, no arrow, no gauge section.
        bool headingLost = true, sogLost = true, bowLost = true, sternLost = true, rotLost = true;
        double wind = 0;
        bool windKnown = false;  // a wind sentence has given the speed shown
        int windPrecision = 1;
        const char* windUnits = " m/s";
        bool windRelative = false;
        int windClass = -1;  // -1: no wind, no arrow
        double arrowAngle = 0;
    };
    const View& view() const { return view_; }
    InstrumentColours colours() const { return colours_; }
    QColor labelColour() const;
    const char* skinEntry() const;

    bool WindRelative = false;
    int WindUnit = 0;  // 0 m/s, 1 knots, 2 Beaufort

signals:
    void changed();
    // The wind class or the scheme changed: the arrow picture is to be replaced.
    void windArrowChanged();

private:
    // Tells the freshness which derived values crossed a heading jump.
    void markJumps();

    sensors::NmeaContext& nmea_;
    std::int32_t& flags_;
    platform::IClock& clock_;
    bridge::ValueFreshness& freshness_;
    bool routeMonitor_ = false;
    bool visible_ = false;
    int scheme_ = 0;
    InstrumentColours colours_;

    // Five heading differences with the seconds each took.
    std::array<double, 5> diffs_{};
    std::array<double, 5> spans_{};
    std::array<bool, 5> jumps_{};  // the heading jumped in that step
    bool splitJump_ = false;       // the last speed split crossed a jump
    double rotRange_ = 320.0;
    double previousHeading_ = 0;  // for the rate of turn
    double PrevHeadingInUse = 0;  // for the speed split
    std::int64_t lastTickMs_ = -1;
    View view_;
};

}  // namespace panels
