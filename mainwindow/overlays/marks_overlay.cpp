/*
 * Draws small marks over the chart, one per layer, and a numbered search grid, and requests chart
 * redraws when certain dialogs change. A marks layer paints the one part it was made for and gets
 * its data through a callback, which reads the program's current state at each paint and may
 * report that there is nothing to draw. The redraw helpers do not paint; they set a request flag
 * in the program. The callbacks and filters hold plain pointers to the program, so it must outlive
 * them, while the canvas is watched and may go first.
 */
#include "mainwindow/overlays/marks_overlay.h"
#include "mainwindow/overlays/overlay_drawing.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/editing/stored_objects.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/traffic/targets_runtime.h"
#include "records/records.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/program/main_program.h"
#include "catalogue/forms/marine_calculator.h"
#include "chart/map_view.h"
#include "mainwindow/main_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace mainwindow {
namespace {

// Asks for a chart redraw when the watched window shows or hides.
class RedrawOnShowHide final : public QObject {
public:
    RedrawOnShowHide(bridge::MainProgram* program, QObject* parent) : QObject(parent), program_(program) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) program_->requests().ChartRedrawReq = true;
        // False lets the event go on to the dialog, which must still show or hide as usual.
        return false;
    }

private:
    bridge::MainProgram* program_;
};

}  // namespace

const char* MarksOverlayLayer::name() const
{
    switch (part_) {
    case Part::SimulationMark: return "simulation mark";
    case Part::EnteredPosition: return "entered position";
    case Part::UnitBox: return "unit box";
    case Part::PickedObject: return "picked object";
    }
    // Reached only by a value outside the four cases; keeping default out of the switch lets the
    // compiler warn about a new part.
    return "chart marks";
}

void MarksOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor colour0 = colours ? colours->colour(0) : QColor(Qt::black);

    // The simulation mark: a large "S" at the top, ending 47 pixels left of
    // the panel's edge.
    if (part_ == Part::SimulationMark && simulationMarkEdge) {
        if (const std::optional<int> edge = simulationMarkEdge()) {
            QFont font(QStringLiteral("Arial"));
            font.setPointSize(48);
            painter.setFont(font);
            const QFontMetrics metrics(font);
            const QString s = QStringLiteral("S");
            // The edge less 47 is the left side of the box and the letter runs right from there:
            // an edge at 800 puts it at x 753.
            const QRect sBox(*edge - 47, 0, metrics.horizontalAdvance(s), metrics.height());
            drawChartText(painter, sBox, Qt::AlignLeft | Qt::AlignTop, s, colour0);
        }
    }

    // The entered position: a cross of +-20 pixels and a circle of radius 10.
    if (part_ == Part::EnteredPosition && enteredPosition && view && view->ready()) {
        QPointF at;
        // Nothing is drawn if no position is entered or the view cannot project it.
        if (const std::optional<core::GeoPoint> p = enteredPosition(); p && view->GeoToScreen(*p, at)) {
            // Rounding once to a whole pixel keeps the cross and the circle on the same centre.
            const QPoint c = at.toPoint();
            painter.setPen(QPen(colour0, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawLine(c - QPoint(20, 0), c + QPoint(20, 0));
            painter.drawLine(c - QPoint(0, 20), c + QPoint(0, 20));
            painter.drawEllipse(c, 10, 10);
        }
    }

    // "meter": a button-face text box ending 11 pixels left of the main
    // panel and 6 pixels above the bottom of the chart.
    if (part_ == Part::UnitBox && mainPanelLeft) {
        // This local palette hides the layer's colour table of the same name within the block.
        const QPalette colours = palette ? palette() : QPalette();
        const QFont font = unitBoxFont(painter.font());
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const QString text = QStringLiteral("meter");
        // With the panel at 500 and text 36 wide, the box starts at 500 - 36 - 15 = 449 and, being
        // 40 wide, ends at 489, which is 11 short of the panel.
        const int w = metrics.horizontalAdvance(text), h = metrics.height();
        // The box ends 11 pixels left of the main panel, the text 2 pixels
        // within it on either side.
        const QRect meterBox(mainPanelLeft() - w - 11 - 4, size.height() - h - 6, w + 4, h);
        const ChartTextColours ink =
            chartTextColours(colours.color(QPalette::ButtonText), colours.color(QPalette::Button));
        painter.setPen(ink.text);
        painter.setBrush(ink.backing);
        // An outline drawn with a one-pixel pen extends one pixel past the rectangle's width and
        // height, so it is shrunk to stay within the box.
        painter.drawRect(meterBox.adjusted(0, 0, -1, -1));
        drawChartText(painter, meterBox.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text, ink.text,
                      ink.backing);
    }

    // The picked object's name in a window-colour text box right of and
    // above the mouse.
    if (part_ == Part::PickedObject && pickedLabel) {
        if (const auto label = pickedLabel(view)) {
            const QPalette colours = palette ? palette() : QPalette();
            QFont font = painter.font();
            font.setPixelSize(13);
            painter.setFont(font);
            const QFontMetrics metrics(font);
            // This is the box's top left corner: with the mouse at (100,100) it lies at (106,90).
            const QPoint at = label->second + QPoint(6, -10);
            const QRect labelBox(at, QSize(metrics.horizontalAdvance(label->first) + 6, metrics.height() + 2));
            const ChartTextColours ink =
                chartTextColours(colours.color(QPalette::WindowText), colours.color(QPalette::Window));
            painter.setPen(ink.text);
            painter.setBrush(ink.backing);
            painter.drawRect(labelBox.adjusted(0, 0, -1, -1));
            drawChartText(painter, labelBox, Qt::AlignCenter, label->first, ink.text, ink.backing);
        }
    }
    painter.restore();
}

void redrawOnShowHide(QWidget& dialog, bridge::MainProgram& program)
{
    // The dialog is the filter's parent, so the filter is deleted with it.
    dialog.installEventFilter(new RedrawOnShowHide(&program, &dialog));
}

void redrawWithEnteredPosition(QWidget& dialog, bridge::MainProgram& program)
{
    bridge::MainProgram* p = &program;
    redrawOnShowHide(dialog, program);
    // Covers only the line edits that exist now, so call this once the dialog is built. The dialog
    // as context ends the connections when it is destroyed.
    for (auto* edit : dialog.findChildren<QLineEdit*>())
        QObject::connect(edit, &QLineEdit::textChanged, &dialog, [p] { p->requests().ChartRedrawReq = true; });
}

void paintSearchGrid(QPainter& painter, QPointF origin, double courseDeg, double rotation, double cellPixels,
                     const QColor& colour)
{
    // The course relative to the chart's rotation. When both are equal the angle is 0, so across
    // is (cell, 0) and along is (0, -cell), which points up because y grows downwards.
    const double c = (courseDeg - rotation) * M_PI / 180.0;
    // One cell across (to port is minus) and one along the course.
    const QPointF across(std::cos(c) * cellPixels, std::sin(c) * cellPixels);
    const QPointF along(std::sin(c) * cellPixels, -std::cos(c) * cellPixels);
    // The grid is 16 cells along the course and 11 to port of the origin, which is its starboard
    // corner at the near end.
    const QPointF far = origin + 16.0 * along;
    const QPointF side = origin - 11.0 * across;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 2));
    // Both loops include their upper bound, since 11 by 16 cells need 12 lines along and 17
    // across.
    for (int i = 0; i <= 11; ++i) painter.drawLine(origin - i * across, far - i * across);
    for (int i = 0; i <= 16; ++i) painter.drawLine(origin + i * along, side + i * along);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 11; ++j) {
            // Cells are numbered from 1 at the origin, to port first and then along the course: i
            // 1 and j 0 give 12, and the last cell gives 15 * 11 + 10 + 1 = 176.
            const QPointF centre = origin + (i + 0.5) * along - (j + 0.5) * across;
            drawChartText(painter, centre - QPointF(10, 10) + QPointF(0, QFontMetrics(font).ascent()),
                          QString::number(i * 11 + j + 1), colour);
        }
    painter.restore();
}

// Both the painting and unitBoxReach() take the font from here, so the measured height matches the
// drawn box.
QFont unitBoxFont(QFont chartFont)
{
    chartFont.setPixelSize(13);
    return chartFont;
}

// The 6 is the gap below the box in paint() and must change with it; a text height of 16 gives a
// reach of 22.
int unitBoxReach(const QFont& chartFont) { return QFontMetrics(unitBoxFont(chartFont)).height() + 6; }

void addMarksOverlay(ChartCanvas& canvas, bridge::MainProgram& program)
{
    bridge::MainProgram* p = &program;
    // The callbacks run long after this function returns, so the canvas is held by a pointer that
    // turns null when it is destroyed.
    QPointer<ChartCanvas> chart(&canvas);
    // The left edge of a window's named child in chart pixels.
    const auto leftEdge = [chart](const char* name) -> std::optional<int> {
        if (!chart) return std::nullopt;
        QWidget* top = chart->window();
        auto* w = top ? top->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
        // A hidden panel counts as absent, so callers fall back to their next choice.
        if (!w || !w->isVisible()) return std::nullopt;
        // Both positions are taken in the top window, which makes their difference a chart
        // coordinate: a panel at 900 and a chart starting at 100 give 800.
        return w->mapTo(top, QPoint(0, 0)).x() - chart->mapTo(top, QPoint(0, 0)).x();
    };
    // Returns the layer after adding it; the canvas shares the same object, so the callback
    // assigned to the result reaches the layer that is painted.
    const auto make = [&](MarksOverlayLayer::Part part, OverlayOrder order) {
        auto layer = std::make_shared<MarksOverlayLayer>(part);
        layer->palette = [p] { return p->colours().palette(); };
        // The layer keeps the table's address, not a copy, so the table must stay in place while
        // the layer exists.
        layer->colours = &program.colours().table();
        canvas.addLayer(layer, order);
        return layer;
    };
    make(MarksOverlayLayer::Part::SimulationMark, OverlayOrder::SimulationMark)->simulationMarkEdge =
        [p, chart, leftEdge]() -> std::optional<int> {
        const bridge::SensorWindowModel& window = p->sensorWindow();
        const sensors::OwnShip& own = p->nmea().own;
        // Dead reckoning counts unless both course and speed come from the
        // heading and the water speed.
        const bool deadReckoning = window.DeadReckoningPanelVisible() && !(own.CogRef == 'D' && own.SogRef == 'D');
        // The mark appears during a replay or dead reckoning. With the panel visible and just one
        // of the two references 'D', it still counts as dead reckoning.
        if (!window.ReplayRunning() && !deadReckoning) return std::nullopt;
        // The leftmost choice comes first: the dead reckoning panel, then the main panel, then the
        // chart's own right edge.
        if (const std::optional<int> dr = leftEdge("pnDR")) return dr;
        if (const std::optional<int> panel = leftEdge("MainPanel")) return panel;
        return chart ? std::optional<int>(chart->width()) : std::nullopt;
    };
    make(MarksOverlayLayer::Part::EnteredPosition, OverlayOrder::EnteredPosition)->enteredPosition =
        [p, chart]() -> std::optional<core::GeoPoint> {
        auto* top = chart ? chart->window() : nullptr;
        auto* dialog = top ? top->findChild<QWidget*>(QStringLiteral("PositionDlg")) : nullptr;
        // A visible position dialog takes precedence: its answer is returned as it is, and the
        // calculator is not asked.
        if (dialog && dialog->isVisible() && p->editing().ready()) return p->editing().positionEntry().position();
        // The marine calculator's: where its pan buttons took the chart.
        auto* calculator = top ? top->findChild<catalogue::MarineCalculator*>(QStringLiteral("MarCalc")) : nullptr;
        if (calculator && calculator->isVisible())
            if (const std::optional<catalogue::LatLon> at = calculator->markedPosition())
                return core::geoPointFromDegrees(at->lat, at->lon);
        return std::nullopt;
    };
    make(MarksOverlayLayer::Part::UnitBox, OverlayOrder::UnitBox)->mainPanelLeft = [chart, leftEdge] {
        if (const std::optional<int> panel = leftEdge("MainPanel")) return *panel;
        // Without a visible panel the box lines up with the chart's right edge.
        return chart ? chart->width() : 0;
    };
    make(MarksOverlayLayer::Part::PickedObject, OverlayOrder::PickedObject)->pickedLabel =
        [p](const chart::MapView* view) -> std::optional<std::pair<QString, QPoint>> {
        if (!view || !view->ready() || !p->editing().ready()) return std::nullopt;
        const int type = p->storedObjects().tools().modes().DrawObjectType;
        bridge::StoredObjects* objects = p->storedObjects().objects();
        // Picking works for draw types 1 to 3, which become the pick codes 201 to 203 below.
        if (type < 1 || type > 3 || !objects) return std::nullopt;
        const core::ScreenPoint mouse = p->editing().state().CursorChartPos;
        // Lives only for this call and borrows the view, which was checked for null above.
        bridge::ChartViewProjection projection;
        projection.view = view;
        const bridge::ObjectPickResult hit = objects->Pick(200 + type, p->storedObjects().context(), mouse, projection);
        if (!hit.found) return std::nullopt;
        const std::string name = records::headerName(hit.header);
        // An object without a name is shown by its number, such as "id.17".
        const QString text = name.empty() ? QStringLiteral("id.%1").arg(hit.header.id) : QString::fromStdString(name);
        return std::make_pair(text, QPoint(mouse.x, mouse.y));
    };
}

}  // namespace mainwindow
