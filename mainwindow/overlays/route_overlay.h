// The two routes on the chart: each leg a course line with a direction
// arrow from the end of the turn at one waypoint to the start of the turn at
// the next, the turn arcs between them, the lane (cross-track corridor) as
// two lines per leg closed around the turns and coloured by the route check's
// marks, the monitored route's course and speed labels and the wheel-over
// line of the active waypoint with its expected time; and the waypoint panel
// of the monitored route in the main panel.
//
// Everything is kept geographic and projected when painted: the drawing
// function takes any projection, so tests and benchmarks draw without a
// chart view.
#pragma once

#include "bridge/presentation/colour_scheme.h"
#include "bridge/routes/route_runtime.h"
#include "mainwindow/chart_canvas.h"
#include "routes/route_record.h"

#include <QFrame>
#include <QPainter>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

// Position to canvas pixels; false when it cannot be shown.
using GeoToPixel = std::function<bool(const core::GeoPoint&, QPointF&)>;

struct RouteDrawStyle {
    double pixelsPerNm = 0;     // for the size of the lane test only
    bool primary = true;        // Route1: dashed, colour 26, labelled
    bool showLanes = true;      // the waypoint dialog's "Lane"
    bool storedOrder = true;    // `RouteInStoredOrder`
    bool showWheelOver = true;  // the waypoint panel is shown
    bridge::WheelOverLine wheelOver;
    int etaHhmm = -1;  // `ActiveWpEtaHhmm`
    bool antialias = true;
    // The warning marks of the points with a warning: the waypoint steered
    // to (`ActiveWp`; those before it were passed) and the point whose
    // warning blinks until it is acknowledged (`WarnedPointIndex`, -1 none).
    int activeWp = 0;
    int warnedPoint = -1;
    // The colours of the texts (the legs' course and speed, the wheel-over
    // time), which read on their own halo; null: the lines' colours.
    const bridge::OverlayColourTable* textColours = nullptr;
};

// The course and speed written along a leg of the monitored route: course in
// whole degrees, speed to a tenth of a knot, "---" for no speed.
QString routeLegLabel(double courseDeg, double speedKn);

// Draws every leg of `route`, its lines, lanes and marks in `colours` and
// its labels in `style.textColours`; returns the number of legs drawn (a leg
// whose two waypoints fall on the same pixel draws nothing).  A point with a
// warning gets four small crosses around it: red while it lies ahead, green
// once passed or warned; the warned point's crosses blink with its `Passed`
// flag (none while it is set).  The critical points of a loaded route are
// drawn with their symbol and the same crosses.
int paintRoute(QPainter& painter, const GeoToPixel& toPixel, const routes::R_typ& route, const RouteDrawStyle& style,
               const bridge::OverlayColourTable& colours);

class RouteLayer final : public IOverlayLayer {
public:
    explicit RouteLayer(bridge::RouteRuntime& routes) : routes_(routes) {}
    const char* name() const override { return "routes"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;
    // The lines and marks stand out from the chart they lie on: the
    // program's symbol colours; the labels keep the table's colours.
    const bridge::OverlayColourTable* colours = nullptr;
    const bridge::OverlayColourTable* textColours = nullptr;
    bool showLanes = true;

private:
    bridge::RouteRuntime& routes_;
};

// The waypoint panel (`WpPanel`): route name, course to steer, distance and
// time to go, ETA, cross-track error and deviation, the course arrow
// (`PaintCrs`) and the cross-track bar (`paintXTE`), shown while a route is
// monitored.  It only shows what the monitor publishes.
class WaypointPanel final : public QFrame {
    Q_OBJECT
public:
    WaypointPanel(bridge::RouteMonitor& monitor, const bridge::OverlayColourTable* colours, QWidget* parent = nullptr);
    // A label by its name ("txCTS", "txXTE", ...), null when there is none.
    QLabel* field(const QString& name) const;
    void refresh();

private:
    bridge::RouteMonitor& monitor_;
    QWidget* arrow_ = nullptr;
    QWidget* bar_ = nullptr;
};

// Adds the route layer to the chart window and the waypoint panel and the
// "Checking route" notice to the main panel.
void addRouteDisplay(ChartCanvas& canvas, QVBoxLayout* panel, bridge::MainProgram& program);

}  // namespace mainwindow
