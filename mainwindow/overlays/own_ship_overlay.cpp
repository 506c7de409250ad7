/*
 * Draws the own ship, its past track and the track dots of the targets, and puts these layers on
 * the chart canvas. `addOwnShipLayers` makes the layers and gives those of the own ship a source
 * that takes a new OwnShipPicture from the program at each paint. A layer's `paint` checks that
 * the view is ready, chooses the colour table and calls one of the free paint functions, which
 * work on what they are handed. The past-track ring and the target dots belong to the static
 * overlay, the own ship's parts to the dynamic pass. The layers keep references to the program, so
 * it must live as long as they paint.
 */
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/overlays/streamer_overlay.h"

#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "bridge/traffic/targets_runtime.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "core/ship_settings.h"
#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/overlays/target_overlay.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPolygonF>

#include <numbers>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <optional>

namespace mainwindow {

namespace {

// Screen points farther out than this are not used for lines.
constexpr int kFarX = 3000;
constexpr int kFarY = 2000;

// The point `distance` pixels from (x, y) at a screen direction (degrees,
// clockwise from up).
QPointF along(QPointF from, double screenDeg, double distance)
{
    // The y part is subtracted because screen y grows downwards: 90 degrees and 40 pixels from
    // (100, 100) give (140, 100), 0 degrees gives (100, 60).
    const double a = screenDeg * std::numbers::pi / 180.0;
    return {from.x() + std::sin(a) * distance, from.y() - std::cos(a) * distance};
}

// Leaves `out` untouched when the view cannot place the position, so callers must test the result
// before they use it.
bool project(const core::IScreenConverter& view, const core::GeoPoint& g, QPointF& out)
{
    core::ScreenPoint s;
    if (!view.geoToScreen(g, s)) return false;
    out = QPointF(s.x, s.y);
    return true;
}

// Measured both ways from the picture's top left corner: x from -3000 to 3000, y from -2000 to
// 2000, limits included. A coordinate that is not a number fails the test too.
bool near(QPointF p) { return std::abs(p.x()) <= kFarX && std::abs(p.y()) <= kFarY; }

// Runs `action` when the widget's palette changes (a new colour scheme);
// the change the action makes itself does not run it again.
class PaletteFollower final : public QObject {
public:
    // The widget is the parent and deletes the follower with itself, so an action may use the
    // widget without checking that it still exists.
    PaletteFollower(QWidget* widget, std::function<void()> action) : QObject(widget), action_(std::move(action))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange && !busy_) {
            // Setting a palette inside the action sends the widget another PaletteChange before
            // the action returns. Without the flag that would call the action again without end.
            busy_ = true;
            action_();
            busy_ = false;
        }
        // The event goes on to the widget, which still has to react to its new palette.
        return false;
    }

private:
    std::function<void()> action_;
    bool busy_ = false;
};

// The widget owns the new object, so nothing is returned to the caller. `widget` must not be null.
void onPaletteChange(QWidget* widget, std::function<void()> action) { new PaletteFollower(widget, std::move(action)); }

}  // namespace

namespace {

// A bare pointer to a table owned elsewhere: its owner must withdraw it with
// `stopUsingOverlayColours` before the table is gone.
std::atomic<const bridge::OverlayColourTable*> schemeColours{nullptr};

}  // namespace

const bridge::OverlayColourTable& fallbackOverlayColours()
{
    // The registered table goes first, looked up again at each call. The day table below is built
    // once, when it is first needed, and stays.
    if (const bridge::OverlayColourTable* current = schemeColours.load()) return *current;
    static const bridge::OverlayColourTable table = [] {
        bridge::OverlayColourTable t;
        // Fills the whole table first, so an entry that the scheme leaves alone is black and not
        // undefined.
        t.entries.fill(0x000000);
        bridge::SetColourScheme(t, bridge::SchemeDay, 1);
        return t;
    }();
    return table;
}

void useOverlayColours(const bridge::OverlayColourTable* table) { schemeColours.store(table); }

void stopUsingOverlayColours(const bridge::OverlayColourTable* table)
{
    // Clears the pointer only while it still names this table. If another table was registered
    // since, it stays in use when the earlier owner goes.
    schemeColours.compare_exchange_strong(table, nullptr);
}

// Draws one part and tells whether it put anything on the picture. Each part starts at the ship's
// own point, so an unknown or far-off position leaves out the vector and the heading line as well.
// Those early returns come before `save`, which keeps save and restore paired.
bool paintOwnShipPart(QPainter& painter, const core::IScreenConverter& view, const OwnShipPicture& own,
                      OwnShipPart part, const bridge::OverlayColourTable& colours)
{
    if (!own.known) return false;
    QPointF at;
    if (!project(view, own.pos, at) || !near(at)) return false;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    bool drawn = false;
    switch (part) {
    case OwnShipPart::TrackSegment: {
        QPointF from;
        // Both ends must be placed, near and different; a track start on the ship's own pixel
        // leaves nothing to draw.
        if (own.trackDisplay && !own.replay && project(view, own.trackStart, from) && near(from) && from != at) {
            painter.setPen(QPen(colours.colour(22), 2));
            painter.drawLine(from, at);
            drawn = true;
        }
        break;
    }
    case OwnShipPart::Vector: {
        // Dashed, 3 pixels, to the position after the vector time.
        if (own.sog > 0.0f) {
            // Speed per hour times minutes over 60 is the distance run: a speed of 12 with a
            // vector of 6 minutes ends 1.2 ahead along the course.
            const core::GeoPoint end = core::DirPosComputation(own.pos, core::deg2rad(double(own.cog)),
                                                               double(own.sog) * own.vectorMinutes / 60.0);
            QPointF e;
            if (project(view, end, e) && near(e) && e != at) {
                drawStyledLine(painter, colours.colour(21), StyleDash, at, e, 3);
                drawn = true;
            }
        }
        break;
    }
    case OwnShipPart::HeadingLine: {
        if (own.headingFresh) {
            const double screen = double(own.heading) - own.rotation;
            painter.setPen(QPen(colours.colour(21), 1));
            painter.drawLine(at, along(at, screen, 260.0));
            painter.drawLine(along(at, screen - 90.0, 40.0), along(at, screen + 90.0, 40.0));
            drawn = true;
        }
        break;
    }
    case OwnShipPart::Symbol: {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Each stroke of the mark lies on a rim of the colour that stands out
        // most from its own (the background's or black), so that the ship
        // stays apart from what it lies on: the past track of the same
        // course and colour, a coast line, a route.
        const QColor ink = colours.colour(21);
        const bridge::ColorRef inkRef = colours.entry(21);
        // On equal contrast the background colour is taken.
        const QColor rim = bridge::contrastRatio(inkRef, colours.back) >= bridge::contrastRatio(inkRef, 0x000000)
            ? bridge::fromColorRef(colours.back)
            : QColor(Qt::black);
        // Runs `draw` twice, first 7 pixels wide in the rim colour, then 3 pixels wide in the ink,
        // which leaves 2 pixels of rim on either side. `draw` must therefore give the same shape
        // both times and leave the pen alone.
        const auto stroke = [&](const std::function<void()>& draw) {
            painter.setPen(QPen(rim, 7));
            draw();
            painter.setPen(QPen(ink, 3));
            draw();
        };
        // A hull of 150 m at 500 pixels per NM gives 75,000 and is drawn to scale, about 40 pixels
        // long. At 300 pixels per NM it gives 45,000, and the circles take its place.
        const double length = double(own.shipLengthM);
        // To scale: the hull is long enough on the screen (length in metres
        // times pixels per NM above 60,000: some 32 pixels).
        if (own.zoomStep < 10 && length * own.pixelsPerNm > 60000.0) {
            QPolygonF hull;
            for (const core::PolarOffset& p : own.outline.points) {
                // The outline points are polar offsets from the own position, their angles counted
                // from the bow, so adding the heading turns the hull. Without a fresh heading
                // `ownShipPicture` puts the course there, and the hull follows that.
                const core::GeoPoint g = core::DirPosComputation(
                    own.pos, core::deg2rad(double(own.heading)) + double(p.angle), double(p.distance));
                QPointF s;
                // A corner that cannot be placed is left out. With fewer than three left, `drawn`
                // stays false and the circles below stand in for the hull.
                if (!project(view, g, s)) continue;
                hull << s;
            }
            if (hull.size() >= 3) {
                // drawPolyline does not close a shape, so the first corner is repeated at the end.
                hull << hull.front();
                stroke([&] { painter.drawPolyline(hull); });
                drawn = true;
            }
        }
        // Not to scale: the inner circle always (the heading and beam lines
        // alone vanish on a past track of the same course), the outer one
        // too with "Show double circle" or without a heading.
        if (!drawn) {
            // Radii in pixels: a symbol size of 1.5 gives 19.5 and 34.5.
            const double inner = 13.0 * own.symbolSize, outer = 23.0 * own.symbolSize;
            const bool both = own.doubleCircle || !own.headingFresh;
            stroke([&] {
                painter.drawEllipse(at, inner, inner);
                if (both) painter.drawEllipse(at, outer, outer);
            });
            drawn = true;
        }
        painter.setPen(QPen(ink, 3));
        QPointF p2;
        // The second ship follows the rule of the outer circle, double circles or no fresh
        // heading, even when the own ship is drawn as a hull. It does not change the result, which
        // speaks for the own ship.
        if (own.secondShip && project(view, own.pos2, p2) && near(p2) && (own.doubleCircle || !own.headingFresh)) {
            painter.setPen(QPen(colours.colour(23), 3));
            painter.drawEllipse(p2, 13.0 * own.symbolSize, 13.0 * own.symbolSize);
            painter.drawEllipse(p2, 23.0 * own.symbolSize, 23.0 * own.symbolSize);
        }
        break;
    }
    }
    painter.restore();
    return drawn;
}

// Writes a time beside a track point and returns whether it did. The tests come before anything is
// stored, so a refused label leaves the object as it was.
bool TimeLabeller::draw(QPainter& painter, int course10, int kind, std::int64_t utcSeconds, QPointF at,
                        const bridge::OverlayColourTable& colours)
{
    if (style_.zoomStep >= 16) return false;
    if (at.x() < 0 || at.y() < 0 || at.x() >= style_.area.width() || at.y() >= style_.area.height()) return false;
    const std::int64_t local = utcSeconds + std::int64_t(style_.zoneMinutes) * 60;
    // Minutes since local midnight. The second modulo keeps times before 1970 in range: 10 minutes
    // before the epoch gives -10, then 1430, which is 23:50.
    const std::int64_t dayMinutes = ((local / 60) % 1440 + 1440) % 1440;
    const int hour = int(dayMinutes / 60), minute = int(dayMinutes % 60);
    // Several points within one minute would repeat the same text side by side, so a label equal
    // to the last one written is dropped.
    if (hour == lastHour_ && minute == lastMinute_) return false;
    if (kind == 1 || kind == 2) {
        bool accepted = false;
        // Kinds 1 and 2 are thinned out by their own setting: 2 accepts minutes 0, 15, 30 and 45,
        // and 6 accepts 00:00, 04:00, 08:00 and so on. An unlisted setting accepts none. Other
        // kinds skip this test.
        switch (kind == 1 ? setup_.trk_mark1 : setup_.trk_mark2) {
        case 0: accepted = minute % 6 == 0; break;
        case 1: accepted = minute % 10 == 0; break;
        case 2: accepted = minute % 15 == 0; break;
        case 3: accepted = minute % 30 == 0; break;
        case 4: accepted = minute == 0; break;
        case 5: accepted = minute == 0 && hour % 2 == 0; break;
        case 6: accepted = minute == 0 && hour % 4 == 0; break;
        default: break;
        }
        if (!accepted) return false;
    }
    // Stored once the label is certain to be drawn; stored earlier, a refused time would block a
    // later label of the same minute.
    lastHour_ = hour;
    lastMinute_ = minute;
    const QColor colour = colours.colour(kind == 2 ? 23 : kind == 4 ? 25 : 22);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPoint p = at.toPoint();
    if (kind != 4) {
        // Across the track: perpendicular to the course as drawn.
        const double across = (course10 / 10.0 - style_.rotation + 90.0) * M_PI / 180.0;
        // Half the tick, drawn to both sides of the point. `course10` is in tenths of a degree:
        // 900 on an unrotated chart gives 180 degrees across and d = (0, 7), an upright tick over
        // a track running east.
        const QPoint d(int(std::lround(7.0 * std::sin(across))), int(std::lround(-7.0 * std::cos(across))));
        painter.setPen(QPen(colour, 1));
        painter.drawLine(p - d, p + d);
    }
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    // The text stands right of the point, on the side the track leaves free. With north up, a
    // course of 135 degrees goes on to the lower right and one of 315 comes from there, so the
    // text goes above; for 45 or 225 the upper right is taken and it goes below.
    const bool above = (course10 > 900 && course10 < 1800) || course10 > 2700;
    // Wide enough for four digits and 2 pixels more, whichever digits are written.
    const QRect box(
        p + QPoint(4, above ? -22 : 2),
        QSize(QFontMetrics(font).horizontalAdvance(QStringLiteral("0000")) + 2, QFontMetrics(font).height()));
    drawChartText(painter, box, Qt::AlignLeft | Qt::AlignTop, QString::asprintf("%02d%02d", hour, minute), colour);
    painter.restore();
    return true;
}

// Joins the ring's points into lines and returns how many it used, counting a lone point that
// gives no line. Without `labels`, or with the marks switched off in the setup, no times are
// written.
int paintTrackRing(QPainter& painter, const core::IScreenConverter& view, const core::SetupRec& setup,
                   std::int32_t cutoff, const bridge::OverlayColourTable& colours, const TimeLabelStyle* labels)
{
    std::optional<TimeLabeller> labeller;
    // One labeller serves the whole ring, because it compares each time with the last one it
    // wrote.
    if (labels && setup.trk_show_mark) labeller.emplace(*labels, setup);
    struct Label {
        QPointF at;
        int course10, kind;
        std::int64_t time;
    };
    std::vector<Label> written;
    int index = setup.ring_index;
    // An index outside the ring starts at slot 0 instead of reading past the array.
    if (index < 0 || index >= core::kTrackRingSize) index = 0;
    QPolygonF line;
    int counted = 0;
    for (int k = 0; k < core::kTrackRingSize; ++k) {
        // Goes once round the ring from the index, wrapping at its end, so the line follows the
        // ring's order and not the order of the slots.
        const int slot = (index + k) % core::kTrackRingSize;
        const core::TrackRingEntry& e = setup.SecondaryTrackRing[slot];
        // Latitude 0 marks an empty slot. Empty and outdated entries are passed over without
        // breaking the line, unlike far-off points.
        if (e.lat == 0) continue;
        if (e.time <= cutoff) continue;
        QPointF s;
        if (!project(view, core::GeoPoint{e.lon, e.lat}, s) || !near(s)) {
            // A point far off the screen breaks the line rather than drawing
            // a segment across the chart to it.
            if (line.size() >= 2) {
                painter.setPen(QPen(colours.colour(22), 2));
                painter.drawPolyline(line);
            }
            line.clear();
            continue;
        }
        line << s;
        ++counted;
        // Filled only when there is a labeller, so the loop at the end can use it without a test.
        // Slots with a ring mark get kind 3 and skip the minute test; the others get kind 1 and
        // follow `trk_mark1`.
        if (labeller) written.push_back({s, e.cog, setup.ring_marks[slot] ? 3 : 1, e.time});
    }
    // The stretch still open when the ring ends; earlier ones were drawn where the line broke.
    if (line.size() >= 2) {
        painter.save();
        painter.setPen(QPen(colours.colour(22), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
        painter.restore();
    }
    // The labels over the line.
    for (const Label& l : written) labeller->draw(painter, l.course10, l.kind, l.time, l.at, colours);
    return counted;
}

int paintTargetTracks(QPainter& painter, const core::IScreenConverter& view, const sensors::TargetContext& targets,
                      int maxDots, const std::function<bool(int slot, const sensors::TargetRecord&)>& shown,
                      const bridge::OverlayColourTable& colours, QSize size)
{
    if (maxDots <= 0) return 0;
    const QColor colour = colours.colour(24);
    painter.save();
    PixelPen pixels(painter);
    int dots = 0;
    // Four pixels wider on each side than the picture, as a dot reaches from -3 to +1 around its
    // point: one at x = -1 still colours column 0.
    const QRect area(QPoint(-4, -4), size + QSize(8, 8));
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
        const sensors::TargetRecord& t = targets.slot(slot);
        if (t.id == sensors::kFreeSlot || !t.trackRecording) continue;
        if (t.type == sensors::KindSimulated || t.type == sensors::KindAidToNavigation ||
            t.type == sensors::KindStreamer)
            continue;
        // An empty `shown` lets each remaining target through.
        if (shown && !shown(slot, t)) continue;
        // Never past the history the target holds.
        const int count = std::clamp<int>(t.trackCount, 0, sensors::kTrackPoints);
        const int n = std::min(count, maxDots);
        // Takes the last `n` points, from the end of the history backwards: with 10 points and a
        // limit of 4, the indices 9 down to 6.
        for (int i = count - 1; i >= count - n; --i) {
            core::ScreenPoint s;
            if (!view.geoToScreen(t.trackPos[i], s) || !area.contains(s.x, s.y)) continue;
            // The pen works just where the painter draws plainly into a suitable image or one of
            // the recording devices; elsewhere the painter draws the same dot.
            if (pixels.ok())
                pixels.trackDot(s.x, s.y, colour.rgb());
            else
                drawDot(painter, colour, s.x, s.y);
            ++dots;
        }
    }
    painter.restore();
    return dots;
}

const char* OwnShipLayer::name() const
{
    switch (part_) {
    case OwnShipPart::TrackSegment: return "own track segment";
    case OwnShipPart::Vector: return "own vector";
    case OwnShipPart::HeadingLine: return "heading line";
    case OwnShipPart::Symbol: return "own ship";
    }
    return "own ship";
}

void OwnShipLayer::paint(QPainter& painter, const chart::MapView* view, QSize)
{
    if (!view || !view->ready() || !source_) return;
    const MapViewConverter converter(*view);
    OwnShipPicture own = source_();
    // The source knows nothing of the view, so the rotation is filled in here; the heading line
    // needs it to point the right way on a turned chart.
    own.rotation = view->ViewRotation;
    paintOwnShipPart(painter, converter, own, part_, colours ? *colours : fallbackOverlayColours());
}

void TrackRingLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    // Reset before the early returns, so a paint that draws nothing does not leave the count of an
    // earlier one.
    drawn_ = 0;
    if (!view || !view->ready() || !source_) return;
    const OwnShipPicture own = source_();
    if (!own.trackDisplay) return;
    const MapViewConverter converter(*view);
    // One week of ring points.
    const std::int32_t cutoff = static_cast<std::int32_t>(bridge::ProgramNowUtc(program_.clock())) - 604800;
    TimeLabelStyle labels;
    labels.zoomStep = program_.ZoomStep();
    labels.rotation = view->ViewRotation;
    labels.zoneMinutes = bridge::ProgramZoneMinutes(program_.settings());
    // The labeller drops times outside this area, while the line itself may run on beyond it.
    labels.area = size;
    drawn_ = paintTrackRing(painter, converter, program_.settings(), cutoff,
                            colours ? *colours : fallbackOverlayColours(), &labels);
}

void TargetTrackLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    if (!view || !view->ready()) return;
    const MapViewConverter converter(*view);
    bridge::TargetsRuntime& rt = program_.targets();
    auto shown = [&rt](int slot, const sensors::TargetRecord&) { return rt.trackShown(slot); };
    // The setting counts from zero, so 0 still shows one dot per target.
    const int maxDots = int(program_.settings().ais_track_sel) + 1;
    paintTargetTracks(painter, converter, rt.targets(), maxDots, shown, colours ? *colours : fallbackOverlayColours(),
                      size);
}

OwnShipPicture ownShipPicture(bridge::MainProgram& program)
{
    OwnShipPicture p;
    const sensors::NmeaContext& nmea = program.nmea();
    const core::SetupRec& rec = program.settings();
    p.known = program.requests().OwnPosKnown;
    p.pos = program.OwnPosNrm();
    p.cog = nmea.own.OwnCog;
    p.sog = nmea.own.OwnSog;
    p.headingFresh = nmea.own.HdgValid > 0;
    // The course stands in for a missing heading so that a hull can be drawn; `headingFresh` stays
    // false and keeps the heading line off.
    p.heading = p.headingFresh ? nmea.own.OwnHdgInUse : nmea.own.OwnCog;
    p.pixelsPerNm = program.PixelsPerNm();
    p.zoomStep = program.ZoomStep();
    // A size outside 0.2 to 5, such as 0 from an unset record, becomes 1 and is not moved to the
    // nearest limit.
    p.symbolSize = rec.symbol_size > 0.2f && rec.symbol_size < 5.0f ? double(rec.symbol_size) : 1.0;
    p.doubleCircle = rec.shipsign != 0;
    p.vectorMinutes = std::clamp<int>(rec.boat_vector_sel, 1, 30);
    const core::ShipDimensions ship = core::ShipDimensionsOf(rec, true);
    core::SensorOffsets offsets{};
    core::ComputeAntennaOffsets(ship, offsets, p.outline);
    // Both parts are filled in by `ComputeAntennaOffsets`, so that call has to come first.
    p.shipLengthM = p.outline.fromBow + p.outline.fromStern;
    bridge::TargetsRuntime& rt = program.targets();
    p.trackDisplay = rt.trackDisplay;
    p.trackStart = rt.pastTrack().lastRingPos();
    // A start of 0, 0 means that there is no ring point yet. The ship's own position makes the
    // segment empty, and `paintOwnShipPart` then draws none instead of a line from 0, 0.
    if (p.trackStart.lat == 0 && p.trackStart.lon == 0) p.trackStart = p.pos;
    p.secondShip = rec.ship_pos2_show && (nmea.own.Pos2Lat != 0.0 || nmea.own.Pos2Lon != 0.0) &&
        nmea.SensorTimeout[sensors::CounterPosition2] >= 0;
    // At its reference point (the conning position by its antenna), once
    // an own-ship pass placed it.
    const core::GeoPoint ref = program.Pos2RefNrm();
    // A default GeoPoint means no reference point was set; the position as received then serves.
    p.pos2 = ref != core::GeoPoint{} ? ref : core::geoPointFromDegrees(nmea.own.Pos2Lat, nmea.own.Pos2Lon);
    return p;
}

void addOwnShipLayers(ChartCanvas& canvas, bridge::MainProgram& program)
{
    auto source = [&program] { return ownShipPicture(program); };
    // Layers made without a table draw in the scheme's colours too.
    const bridge::OverlayColourTable* table = &program.colours().table();
    useOverlayColours(table);
    // The lambda keeps the table's address and not the program, which is already being destroyed
    // when the signal comes. The address is compared, not read through.
    QObject::connect(&program, &QObject::destroyed, [table] { stopUsingOverlayColours(table); });
    // The own ship, its track and vectors and the targets in every state
    // stand out from the chart they lie on.
    const bridge::OverlayColourTable* colours = &program.colours().symbols();
    auto ring = std::make_shared<TrackRingLayer>(program, source);
    ring->colours = colours;
    canvas.addLayer(ring, OverlayOrder::SecondaryPastTrack);
    auto tracks = std::make_shared<TargetTrackLayer>(program);
    tracks->colours = colours;
    canvas.addLayer(tracks, OverlayOrder::TargetTracks);
    auto ownLayer = [&](OwnShipPart part, OverlayOrder order) {
        auto layer = std::make_shared<OwnShipLayer>(part, source);
        layer->colours = colours;
        canvas.addLayer(layer, order);
    };
    ownLayer(OwnShipPart::TrackSegment, OverlayOrder::PastTrackSegment);
    addStreamerLayer(canvas, program);
    auto targets = std::make_shared<TargetOverlayLayer>(program.targets());
    targets->style.colours = colours;
    QPointer<ChartCanvas> shown(&canvas);
    // The target dialog's "CPA" box, found in the window once the dialog is made.
    auto cpaBox = std::make_shared<QPointer<QCheckBox>>();
    // Fills the drawing style from the program's present state. `shown` turns null when the canvas
    // goes, and the layer shares `cpaBox`, so a box once found is kept between calls.
    targets->own = [&program, shown, cpaBox](TargetDrawStyle& style) {
        const core::SetupRec& rec = program.settings();
        const sensors::NmeaContext& nmea = program.nmea();
        // The same limits and fallback as in `ownShipPicture`, so the own ship and the targets
        // grow alike.
        style.symbolSize = rec.symbol_size > 0.2f && rec.symbol_size < 5.0f ? double(rec.symbol_size) : 1.0;
        style.vectorMinutes = std::clamp<int>(rec.boat_vector_sel, 1, 30);
        style.presMode = rec.pres_mode;
        style.showDangerCpa = rec.ais_show_cpa != 0;
        style.relativeVectors = program.panelButtons().relativeVectors();
        style.blinkPhase = program.requests().TargetBlinkPhase;
        style.ownKnown = program.requests().OwnPosKnown;
        style.ownPos = program.OwnPosNrm();
        style.ownCog = nmea.own.OwnCog;
        style.ownSog = nmea.own.OwnSog;
        style.selectedTarget = program.targets().selectedTarget;
        style.activated = [&program](int slot) { return program.targets().activated(slot); };
        // The selected target is marked while its dialog shows, not after it closed.
        style.dialogVisible = program.targetWindowHooks().TargetDialogVisible();
        // Searches by object name until the box exists. If the dialog is destroyed, the QPointer
        // becomes null and the search starts again.
        if (!*cpaBox && shown)
            if (auto* dialog = shown->window()->findChild<QWidget*>(QStringLiteral("ArpaDlg")))
                *cpaBox = dialog->findChild<QCheckBox*>(QStringLiteral("ckCPA"));
        style.dialogCpa = *cpaBox && (*cpaBox)->isChecked();
        // The mouse as the pass found it: both runs of the layer in a pass
        // label the same target.
        style.cursorOn = false;
        if (const std::optional<QPoint> pointer = shown ? shown->pointer() : std::nullopt) {
            style.cursorOn = true;
            style.cursor = *pointer;
        }
    };
    canvas.addLayer(targets, OverlayOrder::Targets);

    // The dead-reckoning panel over the chart's top right corner.
    auto* dr = new QLabel(QStringLiteral("D.R."), &canvas);
    dr->setObjectName(QStringLiteral("pnDR"));
    dr->setAlignment(Qt::AlignCenter);
    dr->setAutoFillBackground(true);
    dr->setFrameShape(QFrame::Panel);
    dr->setMinimumSize(80, 32);
    dr->hide();
    auto place = [dr, shown] {
        // Eight pixels from the top and right edges: on a canvas 1000 wide, a panel of 80 starts
        // at x = 912.
        if (shown) dr->move(shown->width() - dr->width() - 8, 8);
    };
    // With `dr` as the context, the connection ends when the label is deleted, so `place` does not
    // run on a dead pointer.
    QObject::connect(&canvas, &ChartCanvas::resized, dr, [place](QSize) { place(); });
    // Entry 6 (or the scheme's amber) with a text that reads on it, again
    // with each new scheme.
    const auto colour = [dr, &program] {
        const bridge::ColourPair pair = bridge::overScaleColours(program.colours().table());
        QPalette pal = dr->palette();
        pal.setColor(QPalette::Window, bridge::fromColorRef(pair.background));
        pal.setColor(QPalette::WindowText, bridge::fromColorRef(pair.text));
        dr->setPalette(pal);
    };
    onPaletteChange(dr, colour);
    QObject::connect(&program.sensorWindow(), &bridge::SensorWindowModel::deadReckoningPanelChanged, dr,
                     [dr, place, colour](bool visible) {
                         // Coloured and placed before it shows, as the palette follower reacts to
                         // later changes only and the panel has no colours of its own until then.
                         // Raising it puts it above the canvas's other child widgets.
                         colour();
                         place();
                         dr->setVisible(visible);
                         if (visible) dr->raise();
                     });
    // Their places in OverlayOrder put these above the targets, not the fact that they are added
    // last.
    ownLayer(OwnShipPart::Vector, OverlayOrder::OwnVector);
    ownLayer(OwnShipPart::HeadingLine, OverlayOrder::HeadingLine);
    ownLayer(OwnShipPart::Symbol, OverlayOrder::OwnShip);
}

}  // namespace mainwindow
