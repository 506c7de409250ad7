/*
 * Connects the chart editing to the chart canvas: it draws the tools, passes mouse events on and
 * creates the dialogs and small panels that belong to editing. `addChartEditing` installs the
 * layer, the mouse filter and the panels at once, while the dialogs wait for a chart picture
 * signal that finds the editing ready. Mouse events reach the editing through the event filter,
 * which then refreshes the dynamic pass. The panels and several dialogs do not get told of
 * changes; scheduler handlers compare the editing's state with what is shown and bring it into
 * line. Handlers may run after a widget is gone, so they hold guarded pointers and test them
 * first.
 */
#include "mainwindow/overlays/tools_overlay.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpressionValidator>

#include <algorithm>

#include "bridge/input/edge_cursor.h"
#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "chart/map_view.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/program/scheduler.h"
#include "bridge/program/station_runtime.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/traffic/targets_runtime.h"
#include "mainwindow/input/chart_mouse_hooks.h"
#include "mainwindow/dialogs/point_list_dialog.h"
#include "mainwindow/dialogs/position_dialog.h"
#include "mainwindow/dialogs/sar_dialog.h"
#include "mainwindow/dialogs/sim_target_dialog.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "mainwindow/main_window.h"
#include "mainwindow/overlays/marks_overlay.h"
#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/overlays/overlay_order.h"
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/bars/route_bar.h"

namespace mainwindow {
namespace {

// A layer without any logic of its own: what is drawn comes from the function set in `paintGrid`,
// and an unset function draws nothing. The function's result is not used here.
class SearchGridLayer final : public IOverlayLayer {
public:
    const char* name() const override { return "search grid"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize) override
    {
        if (paintGrid) paintGrid(painter, view);
    }
    std::function<bool(QPainter&, const chart::MapView*)> paintGrid;
};

Qt::PenStyle penStyle(bridge::ToolPrimitive::Style s)
{
    using Style = bridge::ToolPrimitive::Style;
    switch (s) {
    case Style::Solid: return Qt::SolidLine;
    case Style::Dash: return Qt::DashLine;
    case Style::Dot: return Qt::DotLine;
    case Style::DashDot: return Qt::DashDotLine;
    case Style::DashDotDot: return Qt::DashDotDotLine;
    }
    // Reached just for a value outside the enumerators; the cases above all return.
    return Qt::SolidLine;
}

QPoint qp(const core::ScreenPoint& p) { return {p.x, p.y}; }

}  // namespace

// Paints the primitives in list order, so later ones lie on top. Each kind sets the pen it needs,
// and the painter is restored at the end, so nothing leaks into the next layer.
void paintToolDrawing(QPainter& painter, const bridge::ToolDrawing& drawing, const bridge::OverlayColourTable& colours)
{
    using Kind = bridge::ToolPrimitive::Kind;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& item : drawing.items) {
        const QColor colour = colours.colour(item.colour);
        switch (item.kind) {
        case Kind::Line:
            painter.setPen(QPen(colour, item.width, penStyle(item.style)));
            painter.drawLine(qp(item.a), qp(item.b));
            break;
        case Kind::Circle:
            painter.setPen(QPen(colour, item.width, penStyle(item.style)));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(qp(item.a), item.radius, item.radius);
            break;
        case Kind::Dot:
            painter.setPen(QPen(colour, 1));
            painter.setBrush(colour);
            painter.drawEllipse(qp(item.a), item.radius, item.radius);
            // The fill is dropped again at once, so that it does not carry over into the shapes
            // that follow.
            painter.setBrush(Qt::NoBrush);
            break;
        case Kind::Text: {
            const QString text = QString::fromStdString(item.text);
            // `boundingRect` is relative to the start of the text's baseline, not to its top left
            // corner. Moving it by the text position therefore puts the box around the text, with
            // a margin of 2 pixels at the sides and 1 above and below.
            const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-2, -1, 2, 1);
            const QPoint at = qp(item.a);
            // A box of the backing that reads with the text, not a light
            // box glaring at night.
            const ChartTextColours ink = chartTextColours(colour);
            painter.fillRect(box.translated(at), ink.backing);
            painter.setPen(QPen(ink.text, 1));
            painter.drawRect(box.translated(at));
            drawChartText(painter, at, text, ink.text, ink.backing);
            break;
        }
        case Kind::Polyline: {
            QPolygon poly;
            for (const auto& p : item.points) { poly << qp(p); }
            // The item's style is not used for a polyline; it is drawn solid.
            painter.setPen(QPen(colour, item.width));
            painter.drawPolyline(poly);
            break;
        }
        }
    }
    painter.restore();
}

void ToolsOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize)
{
    drawn_ = 0;
    if (!view || !editing_.ready()) { return; }
    bridge::ChartViewProjection projection;
    projection.view = view;
    // The tools are computed anew for every pass with the current view, so they follow a moved or
    // rotated chart.
    const bridge::ToolDrawing drawing = editing_.tools(projection);
    const bridge::OverlayColourTable* table = colours ? colours() : nullptr;
    paintToolDrawing(painter, drawing, table ? *table : fallbackOverlayColours());
    // Counts primitives, not tools: a line with its text is two.
    drawn_ = static_cast<int>(drawing.items.size());
}

// The canvas is the parent, so the binding is deleted with it. Mouse tracking is needed because Qt
// otherwise reports moves only while a button is held.
ChartMouseBinding::ChartMouseBinding(ChartCanvas& canvas, bridge::ChartEditing& editing)
    : QObject(&canvas), canvas_(canvas), editing_(editing)
{
    canvas.setMouseTracking(true);
    canvas.installEventFilter(this);
}

// Returning true ends the event here and the canvas's own handlers do not see it; false lets it
// through. Events are let through until the editing is ready, and so are presses of buttons other
// than left, right and middle.
bool ChartMouseBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &canvas_) { return false; }
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress) { return false; }
    if (!editing_.ready()) { return false; }
    // The cast is valid because the type test above has left only mouse moves and presses.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = mouse->position().toPoint();
    if (event->type() == QEvent::MouseMove) {
        editing_.mouseMove(p.x(), p.y());
        if (moved) { moved(p); }
    } else {
        bridge::MouseButton button = bridge::MouseButton::Left;
        if (mouse->button() == Qt::RightButton) {
            button = bridge::MouseButton::Right;
        } else if (mouse->button() == Qt::MiddleButton) {
            button = bridge::MouseButton::Middle;
        } else if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        editing_.mouseDown(button, p.x(), p.y(), true);
        // Runs after the editing has handled the click, so the callback sees the new state.
        // `addChartEditing` uses it to open the cross-bearing entry at once instead of at the next
        // tick.
        if (pressed) { pressed(); }
    }
    canvas_.refreshDynamic();
    return true;
}

namespace {

// The point list of the line or route in work: it follows the line bar's
// list button, and a typed row counts, names and reloads like a click.
void addPointList(MainWindow& window, bridge::MainProgram& program)
{
    // The functions below capture this pointer by value; they live on in the dialog after this
    // function has returned, and so must not refer to its locals.
    bridge::MainProgram* p = &program;
    dialogs::PointListDialog::Host host;
    host.database = [p] { return p->database(); };
    host.target = [p] {
        routes::PointListTarget t;
        const routes::R_typ& r = p->routes().current();
        const core::SetupRec& rec = p->settings();
        // The route's state decides whether the list shows the route or the selected line.
        // `applied` makes the same test, and the two must agree or a row would be stored to one
        // and counted for the other.
        t.route = r.State >= routes::RouteDrawing;
        t.id = t.route ? r.Id : p->storedObjects().tools().modes().SelectedDbId;
        t.lineSubtype = rec.line_colour;
        t.routeReplication = p->RouteReplication();
        t.now = static_cast<std::uint32_t>(bridge::ProgramNowUtc(p->clock()));
        t.shapeTool = rec.line_tool >= 2;
        return t;
    };
    host.applied = [p](const routes::PointListApply& out) {
        bridge::ObjectEditModes& modes = p->storedObjects().tools().modes();
        routes::R_typ& r = p->routes().current();
        const bool route = r.State >= routes::RouteDrawing;
        // The first typed row of a new object also creates its header record. The new id must be
        // kept in the route or in the selection, since `target` reads it from there the next time.
        if (out.headerCreated) {
            if (route)
                r.Id = out.id;
            else
                modes.SelectedDbId = out.id;
            if (p->editing().nameObject) p->editing().nameObject(out.id);
        }
        if (out.pointAdded) ++modes.RouteMode;
        if (route) {
            // The route in work takes its stored points again and stays in work.
            const std::int32_t state = r.State;
            // The counts are cleared and the load is marked pending before `loadRoute` runs. The
            // state saved above is written back after it, whatever state the load leaves.
            r.Count = 0;
            r.CpCount = 0;
            r.LoadPending = 1;
            const int slot = p->routes().set().CurRouteIsSecond() ? 2 : 1;
            p->routes().loadRoute(slot, r.Id, p->routes().set().RouteInStoredOrder != 0);
            r.State = state;
        }
        p->requests().ChartRedrawReq = true;
    };
    // Its refusals are the program's boxes: news, holding no window.
    host.showError = [&program](const QString& text) {
        program.boxes().show({QStringLiteral("Point list"), text, bridge::BoxIcon::Warning});
    };
    auto* list = new dialogs::PointListDialog(std::move(host), &window);
    list->hide();
    window.forms().replace(QStringLiteral("ListDlg"), std::make_unique<WidgetForm>(QStringLiteral("ListDlg"), list));
    QPointer<dialogs::PointListDialog> guard(list);
    // The flag of the list button leads and the dialog follows within 100 ms. Changing just the
    // dialog's visibility does not last; set `pointListShown` instead.
    program.scheduler().addHandler(bridge::Tick::Ms100, "point list follows its button", [p, guard] {
        if (!guard) return;
        const bool wanted = p->storedObjects().tools().pointListShown;
        if (wanted != guard->isVisible()) guard->setVisible(wanted);
    });
}

// The editing's windows, made once the editing is ready (the record database
// is open) and registered under their global names.
void addEditingForms(MainWindow& window, bridge::MainProgram& program)
{
    bridge::ChartEditing& editing = program.editing();
    const IForm* made = window.forms().existing(QStringLiteral("WpDlg"));
    // This function is called again on each chart picture signal. The presence of "WpDlg" marks
    // the work as done, so the dialogs, handlers and layers are not added twice.
    if (!editing.ready() || made) return;
    ChartCanvas* canvas = window.canvas();
    auto* editor = new dialogs::WaypointEditorDialog(
        editing.waypoints(), [&editing] { return editing.tableContext(); }, &window);
    editor->setWindowFlag(Qt::Tool);
    editor->setObjectName(QStringLiteral("WpDlg"));
    // A hidden table is not refreshed here; the one-second handler below brings it up to date once
    // it shows.
    editing.waypointRows = [editor](int) {
        if (editor->isVisible()) editor->refresh();
    };
    QObject::connect(editor, &dialogs::WaypointEditorDialog::routeChanged, &program,
                     [&program] { program.requests().ChartRedrawReq = true; });
    // The route list goes out a minute after the last change (six 10 s ticks).
    QObject::connect(editor, &dialogs::WaypointEditorDialog::routeListChanged, &program,
                     [&program] { program.station().RouteExportCountdown = 6; });
    window.forms().replace(QStringLiteral("WpDlg"), std::make_unique<WidgetForm>(QStringLiteral("WpDlg"), editor));
    // The table follows the route every second while it shows and no cell is
    // being edited, except in the hold-off after an edit; at the hold-off's
    // end the edited route goes to the equipment again and is drawn.
    QPointer<dialogs::WaypointEditorDialog> shownEditor(editor);
    program.scheduler().addHandler(bridge::Tick::S1, "waypoint table follows the route", [shownEditor, &program] {
        const bool shown = shownEditor && shownEditor->isVisible();
        routes::WaypointTable& table = program.editing().waypoints();
        if (table.WpTableHoldOff > 0) {
            // While the hold-off is still running, nothing is refreshed, so the operator's edit is
            // not overwritten. In the tick that ends it the code goes on to the refresh below.
            if (!table.holdOffEnds()) return;
            // The output is restarted only when the table is on show, while the redraw is asked
            // for either way.
            if (shown) program.output().RouteOutputState = 0;
            program.requests().ChartRedrawReq = true;
        }
        if (shown && !shownEditor->cellEditing()) shownEditor->refresh();
    });

    auto* position = new dialogs::PositionDialog(editing.positionEntry(), &window);
    position->setWindowFlag(Qt::Tool);
    position->setObjectName(QStringLiteral("PositionDlg"));
    position->chartCentre = [&program, canvas]() -> std::optional<core::GeoPoint> {
        chart::MapView* v = program.mainView();
        core::GeoPoint centre;
        // The tests run left to right, so the view is used only when it exists and is ready. No
        // value tells the dialog that there is no chart centre to offer.
        if (!v || !v->ready() || !v->ScreenToGeo(QPointF(canvas->width() / 2.0, canvas->height() / 2.0), centre))
            return std::nullopt;
        return centre;
    };
    editing.focusPositionDialog = [position] {
        if (position->isVisible()) position->activateWindow();
    };
    redrawWithEnteredPosition(*position, program);
    window.forms().replace(QStringLiteral("PositionDlg"),
                           std::make_unique<WidgetForm>(QStringLiteral("PositionDlg"), position));

    auto* sar = new dialogs::SarDialog(
        [&program, canvas](bool ownPosition) {
            chart::MapView* v = program.mainView();
            // The own ship's position serves both when it is asked for and when the view cannot
            // supply a centre, so the dialog gets a position in every case.
            if (ownPosition || !v || !v->ready()) return program.OwnPosNrm();
            core::GeoPoint centre;
            const QSize s = canvas->size();
            if (!v->ScreenToGeo(QPointF(s.width() / 2.0, s.height() / 2.0), centre)) return program.OwnPosNrm();
            return centre;
        },
        &window);
    sar->setWindowFlag(Qt::Tool);
    sar->setObjectName(QStringLiteral("SarDlg"));
    // Both signals end in the same call; the last argument tells a route (true) from a line
    // (false).
    QObject::connect(sar, &dialogs::SarDialog::routeBuilt, &program,
                     [&editing](const std::vector<core::GeoPoint>& points) { editing.storePattern(points, true); });
    QObject::connect(sar, &dialogs::SarDialog::lineBuilt, &program,
                     [&editing](const std::vector<core::GeoPoint>& points) { editing.storePattern(points, false); });
    window.forms().replace(QStringLiteral("SarDlg"), std::make_unique<WidgetForm>(QStringLiteral("SarDlg"), sar));
    // The search grid over the chart while "QRS" is down.
    QObject::connect(sar, &dialogs::SarDialog::gridChanged, &program,
                     [&program] { program.requests().ChartRedrawReq = true; });
    auto grid = std::make_shared<SearchGridLayer>();
    // The canvas holds the layer and may keep it longer than the dialog exists, hence the guarded
    // pointer.
    QPointer<dialogs::SarDialog> shownSar(sar);
    grid->paintGrid = [shownSar, &program](QPainter& painter, const chart::MapView* view) {
        const std::optional<dialogs::SarDialog::Grid> g = shownSar ? shownSar->grid() : std::nullopt;
        QPointF origin;
        // The last test also fills `origin`, so it must stay in the condition ahead of the
        // drawing. The grid's cell size is then turned into pixels: 0.5 miles at 40 pixels per
        // mile gives 20.
        if (!g || !view || !view->ready() || !view->GeoToScreen(g->origin, origin)) return false;
        paintSearchGrid(painter, origin, g->courseDeg, view->ViewRotation, g->cellNm * program.PixelsPerNm(),
                        program.colours().symbols().colour(25));
        return true;
    };
    canvas->addLayer(grid, OverlayOrder::SearchGrid);

    dialogs::SimTargetDialog::Host simHost;
    simHost.targets = [&program] { return &program.targets().targets(); };
    simHost.shownTarget = [&program, &window] {
        // A selected target counts only while its dialog is visible; otherwise -1 says that none
        // is shown.
        const IForm* arpa = window.forms().existing(QStringLiteral("ArpaDlg"));
        return arpa && arpa->formVisible() ? program.targets().selectedTarget : -1;
    };
    simHost.chartCentre = [&program, canvas] {
        chart::MapView* v = program.mainView();
        // Starts as the own ship's position, which is what remains when the view is missing or not
        // ready.
        core::GeoPoint centre = program.OwnPosNrm();
        if (v && v->ready()) v->ScreenToGeo(QPointF(canvas->width() / 2.0, canvas->height() / 2.0), centre);
        return centre;
    };
    simHost.nowUtc = [&program] { return static_cast<std::int32_t>(bridge::ProgramNowUtc(program.clock())); };
    simHost.stored = [&program](int) {
        bridge::ToolbarModel& bar = program.toolbar();
        // The call sets three buttons together, so the other two are passed their present states
        // and just the first one changes.
        bar.setTargetButtonsEnabled(true, bar.enabled(bridge::ToolButton::Arpa2), bar.enabled(bridge::ToolButton::Ais));
        emit program.overlayChanged();
    };
    simHost.deleted = [&program, &window] {
        // The dialog is hidden and the selection dropped before the redraw is signalled, so the
        // overlay is not drawn with the deleted target still selected.
        if (IForm* arpa = window.forms().existing(QStringLiteral("ArpaDlg"))) arpa->setFormVisible(false);
        program.targets().selectedTarget = -1;
        emit program.overlayChanged();
    };
    simHost.showError = [&program](const QString& text) {
        program.boxes().show({QStringLiteral("Simulated target"), text, bridge::BoxIcon::Warning});
    };
    auto* sim = new dialogs::SimTargetDialog(std::move(simHost), &window);
    sim->hide();
    // Simulated targets are the first radar's: its button shows with the dialog.
    callOnShow(sim, [&program] { program.toolbar().setButtonVisible(bridge::ToolButton::Arpa1, true); });
    window.forms().replace(QStringLiteral("SimDlg"), std::make_unique<WidgetForm>(QStringLiteral("SimDlg"), sim));

    addPointList(window, program);
    addRouteBar(window, program);
    bindChartMouseHooks(window, program);
}

}  // namespace

// Call this once the canvas sits in its main window: `canvas.window()` is looked up a single time
// here, and without a MainWindow neither the panels' auto-hide nor the editing dialogs are set up.
// The tools, the mouse binding and the panels on the canvas work without it.
void addChartEditing(ChartCanvas& canvas, bridge::MainProgram& program)
{
    bridge::ChartEditing& editing = program.editing();
    auto tools = std::make_shared<ToolsOverlayLayer>(editing);
    // The tools' lines stand out from the chart they lie on.
    tools->colours = [&program] { return &program.colours().symbols(); };
    canvas.addLayer(tools, OverlayOrder::NavigationTools);
    auto* binding = new ChartMouseBinding(canvas, editing);
    if (auto* window = qobject_cast<MainWindow*>(canvas.window())) {
        binding->moved = [window, &program, &canvas](const QPoint& at) {
            // The pointer position is relative to the canvas and must be converted, as the panels
            // are judged in window coordinates.
            autoHidePanels(*window, program, canvas.mapTo(window, at));
        };
        QObject::connect(&program, &bridge::MainProgram::chartPictureChanged, window,
                         [window, &program] { addEditingForms(*window, program); });
    }

    // The cross-bearing entry: it opens under the point the bearing line
    // (or a shape of the line tool) was anchored at, and the bearing typed
    // in it turns the line's end onto its reciprocal.
    auto* cross = new QFrame(&canvas);
    cross->setObjectName(QStringLiteral("CrossPanel"));
    cross->setFrameShape(QFrame::Panel);
    cross->setAutoFillBackground(true);
    auto* crossEdit = new QLineEdit(cross);
    crossEdit->setObjectName(QStringLiteral("edCross"));
    crossEdit->setMaxLength(4);
    crossEdit->setPlaceholderText(QStringLiteral("---"));
    // The validator lets through up to four digits, not just bearings up to 360; the range is left
    // to the bearing tool, which empties the text it refuses.
    crossEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), crossEdit));
    crossEdit->setFixedWidth(crossEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);
    // What to type, beside the box: a bearing in whole degrees.
    auto* crossCaption = new QLabel(QStringLiteral("Cross bearing (1-360°):"), cross);
    crossCaption->setObjectName(QStringLiteral("lbCross"));
    crossEdit->setToolTip(QStringLiteral("Type the bearing of the cross bearing in degrees, 1 to 360"));
    auto* crossRow = new QHBoxLayout(cross);
    crossRow->setContentsMargins(2, 2, 2, 2);
    crossRow->addWidget(crossCaption);
    crossRow->addWidget(crossEdit);
    cross->adjustSize();
    cross->hide();
    QPointer<QFrame> crossPanel(cross);
    QPointer<ChartCanvas> crossChart(&canvas);
    // `textEdited` fires for typing but not for `clear` or `setText`. The synchronisation below
    // can therefore change the box without its text coming back here as input.
    QObject::connect(crossEdit, &QLineEdit::textEdited, cross, [&editing, crossChart](const QString& text) {
        if (!editing.ready()) return;
        editing.mouse().bearing.crossText = text.toStdString();
        if (crossChart) crossChart->refreshDynamic();
    });
    // The position the panel was last opened for. It is shared because `syncCross` is copied into
    // both the mouse binding and the scheduler, and both copies must see the same value.
    auto crossAnchor = std::make_shared<core::ScreenPoint>();
    const auto syncCross = [crossPanel, crossEdit, crossChart, crossAnchor, &editing] {
        // `crossEdit` is a plain pointer to a child of the panel, so the test of the panel covers
        // it too.
        if (!crossPanel || !crossChart || !editing.ready()) return;
        bridge::BearingTool& b = editing.mouse().bearing;
        // The entry belongs to an anchored bearing line or to a shape of the
        // line tool in work: a finished line ("Finish") or a released bearing
        // button closes it.
        const bridge::ChartTools& tools = editing.mouse().tools;
        const bool lineShape = tools.lineBarShown && editing.state().modes.ObjectEditMode && tools.lineTool > 1;
        // The flag is cleared here first, and the hiding further down then follows from it in the
        // same call. The text goes with it, so the next entry does not start with an old bearing.
        if (b.crossPanelShown && !(b.on && b.anchored) && !lineShape) {
            b.crossPanelShown = false;
            b.crossText.clear();
        }
        const core::ScreenPoint at = editing.state().AnchorPos;
        // A new anchor while the panel is open counts as a fresh opening: the panel moves there,
        // is emptied and takes the focus.
        if (b.crossPanelShown && (!crossPanel->isVisible() || at.x != crossAnchor->x || at.y != crossAnchor->y)) {
            *crossAnchor = at;
            crossEdit->clear();
            // Keeps the panel inside the chart. With a chart of 800 by 600, a panel of 200 by 30
            // and an anchor at (10, 590), it lands at (0, 570). The inner max is needed for a
            // chart smaller than the panel, since `std::clamp` requires the upper limit not to be
            // below the lower.
            const QPoint place(std::clamp(at.x - 34, 0, std::max(0, crossChart->width() - crossPanel->width())),
                               std::clamp(at.y + 4, 0, std::max(0, crossChart->height() - crossPanel->height())));
            crossPanel->move(place);
            crossPanel->show();
            crossPanel->raise();
            crossEdit->setFocus(Qt::OtherFocusReason);
        } else if (!b.crossPanelShown && crossPanel->isVisible()) {
            // Must be read before hiding, because a hidden widget loses the focus. The chart gets
            // it back only if the entry had it, so another field being typed in is left alone.
            const bool hadFocus = crossEdit->hasFocus();
            crossPanel->hide();
            if (hadFocus) crossChart->setFocus(Qt::OtherFocusReason);
        }
        // The tool empties the box (a bearing above 360, a new anchor).
        const QString text = QString::fromStdString(b.crossText);
        // Written only on a difference; setting the same text at every tick would keep moving the
        // text cursor to the end while the operator types.
        if (crossPanel->isVisible() && crossEdit->text() != text) crossEdit->setText(text);
    };
    binding->pressed = syncCross;
    program.scheduler().addHandler(bridge::Tick::Ms100, "cross-bearing entry", syncCross);

    // The pan cursors at the chart's edges, chosen from the last pointer
    // position over the chart; a click under one centres the chart there.
    auto edge = std::make_shared<int>(bridge::NoEdgeCursor);
    QPointer<ChartCanvas> edgeChart(&canvas);
    // Works out the edge cursor for the present pointer position without changing anything. The
    // bars are looked up by object name at each call, so bars created later are found, and a
    // renamed one would count as not shown.
    const auto edgeHere = [edgeChart, &editing] {
        if (!edgeChart || !editing.ready()) return int(bridge::NoEdgeCursor);
        QWidget* top = edgeChart->window();
        const auto shown = [top](const char* name) {
            auto* w = top ? top->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
            return w && w->isVisible();
        };
        const bridge::EdgeBars bars{shown("RouteBar"), shown("SymbBar"), shown("LineBar")};
        const core::ScreenPoint at = editing.state().CursorChartPos;
        return bridge::EdgePanCursor(at.x, at.y, edgeChart->width(), edgeChart->height(), bars);
    };
    // A click pans while the edge cursor shows and the pointer is still there.
    editing.panCursor = [edge, edgeHere] { return bridge::isEdgeCursor(*edge) && bridge::isEdgeCursor(edgeHere()); };
    program.scheduler().addHandler(bridge::Tick::Ms100, "pan cursors at the chart edges", [edge, edgeChart, edgeHere] {
        if (!edgeChart) return;
        const int cursor = edgeHere();
        // Acts on changes only, so a cursor set elsewhere is not replaced at every tick while the
        // pointer stays in the same zone.
        if (cursor == *edge) return;
        const bool wasEdge = bridge::isEdgeCursor(*edge);
        *edge = cursor;
        switch (cursor) {
        case bridge::CursorMoveN:
        case bridge::CursorMoveS: edgeChart->setCursor(Qt::SizeVerCursor); break;
        case bridge::CursorMoveE:
        case bridge::CursorMoveW: edgeChart->setCursor(Qt::SizeHorCursor); break;
        case bridge::CursorMoveNE:
        case bridge::CursorMoveSW: edgeChart->setCursor(Qt::SizeBDiagCursor); break;
        case bridge::CursorMoveSE:
        case bridge::CursorMoveNW: edgeChart->setCursor(Qt::SizeFDiagCursor); break;
        default:
            // Takes back the cursor only if an edge cursor had been set here; any other cursor is
            // left as it is.
            if (wasEdge) edgeChart->unsetCursor();
            break;
        }
    });

    // The warning of a route turn that cannot be built, shown while the
    // route in work has one next to the cursor.
    auto* invalid = new QLabel(QStringLiteral("Invalid turn !"), &canvas);
    invalid->setObjectName(QStringLiteral("pnInvalidTurn"));
    invalid->setAlignment(Qt::AlignCenter);
    invalid->setAutoFillBackground(true);
    invalid->setFrameShape(QFrame::Panel);
    QFont font = invalid->font();
    font.setBold(true);
    invalid->setFont(font);
    invalid->adjustSize();
    // Added after `adjustSize`, which would otherwise shrink the label to its text again and lose
    // the margin.
    invalid->resize(invalid->width() + 16, invalid->height() + 8);
    invalid->hide();
    QPointer<QLabel> panel(invalid);
    QPointer<ChartCanvas> chart(&canvas);
    program.scheduler().addHandler(bridge::Tick::Ms100, "invalid turn warning", [panel, chart, &editing] {
        if (!panel || !chart) return;
        // `ready` is tested first, so the editing is not asked about a turn before it can answer.
        const bool show = editing.ready() && editing.invalidTurn();
        if (show && !panel->isVisible()) {
            // Centred at the moment it opens, 40 pixels from the top; if the chart is resized
            // while the warning shows, it keeps its place until it next appears.
            panel->move((chart->width() - panel->width()) / 2, 40);
            panel->show();
            panel->raise();
            // Paints the warning immediately instead of waiting for the event loop to come round
            // to it.
            panel->repaint();
        } else if (!show && panel->isVisible()) {
            panel->hide();
        }
    });
}

}  // namespace mainwindow
