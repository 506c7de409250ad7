// The own ship on the chart: its symbol (two circles, or the hull outline to
// scale when the chart is close enough), the heading and beam lines, the
// COG/SOG vector, the past-track segment since the last recorded point, the
// second position sensor's ship, and in the static overlay the past-track
// ring and the targets' track dots.  Everything is kept geographic and
// projected through the view when it paints; the drawing functions take any
// projection so that tests and benchmarks draw without a chart view.
#pragma once

#include "bridge/presentation/colour_scheme.h"
#include "core/navgeometry.h"
#include "core/setup_rec.h"
#include "mainwindow/chart_canvas.h"
#include "sensors/target_table.h"

#include <QPainter>

#include <functional>

namespace bridge {
class MainProgram;
}

namespace mainwindow {

// What the own-ship layers draw, taken from the program at paint time.
struct OwnShipPicture {
    core::GeoPoint pos;
    bool known = false;
    float cog = 0;              // degrees
    float sog = 0;              // knots
    float heading = 0;          // degrees: the heading in use
    bool headingFresh = false;  // heading data within its time-out (`DatumOk`)
    double rotation = 0;        // chart rotation in degrees (screen bearing = bearing - rotation)
    double pixelsPerNm = 0;
    int zoomStep = 10;
    double symbolSize = 1.0;    // SetupRec.symbol_size
    bool doubleCircle = false;  // "Show double circle"
    int vectorMinutes = 6;
    // Hull outline from the position antenna (ship length in metres).
    core::ShipOutline outline;
    float shipLengthM = 0;
    // The past-track segment: from the last recorded point to the ship.
    bool trackDisplay = false;
    bool replay = false;
    core::GeoPoint trackStart;
    // The second position sensor's ship.
    bool secondShip = false;
    core::GeoPoint pos2;
};

// Which part of the own ship a layer draws (each has its own place in the
// drawing order).
enum class OwnShipPart { TrackSegment, Vector, HeadingLine, Symbol };

// Draws one part; returns false when nothing was drawn.
bool paintOwnShipPart(QPainter& painter, const core::IScreenConverter& view, const OwnShipPicture& own,
                      OwnShipPart part, const bridge::OverlayColourTable& colours);

// How the time labels of a track are written: the chart's zoom step and
// rotation, the local time's offset and the chart area.
struct TimeLabelStyle {
    int zoomStep = 10;
    double rotation = 0;
    int zoneMinutes = 0;
    QSize area;
};

// Writes the time labels along a track, remembering the last hour and
// minute written so a minute is labelled once.  Kind 1: the primary
// "Timemark" at the interval `trk_mark1` chooses, 2: the secondary one at
// `trk_mark2`, 3: a marked point (every minute), 4: every minute without
// the tick.
class TimeLabeller {
public:
    TimeLabeller(const TimeLabelStyle& style, const core::SetupRec& setup) : style_(style), setup_(setup) {}
    // True when the label was written.
    bool draw(QPainter& painter, int course10, int kind, std::int64_t utcSeconds, QPointF at,
              const bridge::OverlayColourTable& colours);

private:
    TimeLabelStyle style_;
    const core::SetupRec& setup_;
    int lastHour_ = -1;
    int lastMinute_ = -1;
};

// The past-track ring (oldest first) from after `cutoff` (UNIX seconds), in
// colour 22, 2 pixels; the dynamic track segment joins its newest point to
// the ship.  With `labels` and the "Timemark" setting (`trk_show_mark`) on,
// each point gets its time label (kind 3 at marked points, else 1).
// Returns the number of ring points drawn.
int paintTrackRing(QPainter& painter, const core::IScreenConverter& view, const core::SetupRec& setup,
                   std::int32_t cutoff, const bridge::OverlayColourTable& colours,
                   const TimeLabelStyle* labels = nullptr);

// Track dots of the targets whose track is switched on: at most `maxDots`
// newest points of each, never more than the target holds.  `shown` says
// whether a target's track is shown (its type and buttons).
int paintTargetTracks(QPainter& painter, const core::IScreenConverter& view, const sensors::TargetContext& targets,
                      int maxDots, const std::function<bool(int slot, const sensors::TargetRecord&)>& shown,
                      const bridge::OverlayColourTable& colours, QSize size);

// The overlay colours of the program's current scheme for layers that were
// given no table; the day scheme's own entries before a program registered
// its table.
const bridge::OverlayColourTable& fallbackOverlayColours();
// Registers the program's table (it stays owned by the program), and takes
// it back when it is the one registered.
void useOverlayColours(const bridge::OverlayColourTable* table);
void stopUsingOverlayColours(const bridge::OverlayColourTable* table);

class OwnShipLayer final : public IOverlayLayer {
public:
    OwnShipLayer(OwnShipPart part, std::function<OwnShipPicture()> source) : part_(part), source_(std::move(source)) {}
    const char* name() const override;
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;
    const bridge::OverlayColourTable* colours = nullptr;

private:
    OwnShipPart part_;
    std::function<OwnShipPicture()> source_;
};

class TrackRingLayer final : public IOverlayLayer {
public:
    TrackRingLayer(bridge::MainProgram& program, std::function<OwnShipPicture()> source)
        : program_(program), source_(std::move(source))
    {}
    const char* name() const override { return "past track"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;
    const bridge::OverlayColourTable* colours = nullptr;
    int drawn() const { return drawn_; }

private:
    bridge::MainProgram& program_;
    std::function<OwnShipPicture()> source_;
    int drawn_ = 0;
};

class TargetTrackLayer final : public IOverlayLayer {
public:
    explicit TargetTrackLayer(bridge::MainProgram& program) : program_(program) {}
    const char* name() const override { return "target tracks"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;
    const bridge::OverlayColourTable* colours = nullptr;

private:
    bridge::MainProgram& program_;
};

// The own ship as the program has it now.
OwnShipPicture ownShipPicture(bridge::MainProgram& program);

// Adds the own-ship layers, the past-track ring and the target tracks to the
// chart window at their places of the drawing order.
void addOwnShipLayers(ChartCanvas& canvas, bridge::MainProgram& program);

}  // namespace mainwindow
