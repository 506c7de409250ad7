#include "mainwindow/overlays/route_overlay.h"

#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "mainwindow/overlays/object_overlay.h"
#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/overlays/own_ship_overlay.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace mainwindow {

namespace {

constexpr QColor kGreyText{128, 128, 128};
constexpr QColor kButtonFace{212, 208, 200};

core::GeoPoint along(const core::GeoPoint& from, double course, double nm)
{
    return core::DirPosComputation(from, core::deg2rad(course), nm);
}

// The two sides of a lane `lane` NM wide at a route point across a leg's
// course (left, right), kept: a redraw of an unchanged route solves no
// geodesic.  The store is emptied when it grows large.
std::pair<core::GeoPoint, core::GeoPoint> laneSides(const core::GeoPoint& at, double course, double lane)
{
    struct Key {
        core::GeoPoint at;
        double course, lane;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            const std::size_t h = std::hash<double>{}(k.course) * 31u + std::hash<double>{}(k.lane);
            return (h * 1000003u) ^ (std::size_t(std::uint32_t(k.at.lon)) << 32) ^ std::uint32_t(k.at.lat);
        }
    };
    thread_local std::unordered_map<Key, std::pair<core::GeoPoint, core::GeoPoint>, KeyHash> kept;
    const Key key{at, course, lane};
    if (auto it = kept.find(key); it != kept.end()) return it->second;
    if (kept.size() >= 16384) kept.clear();
    const std::pair<core::GeoPoint, core::GeoPoint> sides{along(at, course - 90, lane), along(at, course + 90, lane)};
    // A course or width that is not a number never equals itself: not kept.
    if (key == key) kept.emplace(key, sides);
    return sides;
}

bool known(const core::GeoPoint& p) { return p != core::GeoPoint{}; }

// An arc on the screen around `centre` from `from` to `to`, the short way, as
// a polyline of steps about four pixels long.
QPolygonF arcPoints(QPointF centre, QPointF from, QPointF to)
{
    const double r = (QLineF(centre, from).length() + QLineF(centre, to).length()) / 2.0;
    const double a0 = std::atan2(from.y() - centre.y(), from.x() - centre.x());
    double sweep = std::atan2(to.y() - centre.y(), to.x() - centre.x()) - a0;
    while (sweep > M_PI) sweep -= 2 * M_PI;
    while (sweep < -M_PI) sweep += 2 * M_PI;
    const int steps = std::clamp(int(std::fabs(sweep) * r / 4.0), 2, 48);
    QPolygonF points;
    points.reserve(steps + 1);
    points << from;
    for (int i = 1; i < steps; ++i) {
        const double a = a0 + sweep * i / steps;
        points << centre + QPointF(std::cos(a), std::sin(a)) * r;
    }
    points << to;
    return points;
}

QColor legLaneColour(std::uint8_t marks, const bridge::OverlayColourTable& colours)
{
    if (marks & routes::CheckLegTooLong) return kGreyText;
    if (marks & routes::CheckSecondLeg) return colours.colour(28);
    if (marks & routes::CheckFirstLeg) return colours.colour(3);
    return colours.colour(24);
}

QColor turnLaneColour(std::uint8_t own, std::uint8_t marks, const bridge::OverlayColourTable& colours)
{
    if (own & routes::CheckTurnTooLong) return kButtonFace;
    if (marks & routes::CheckSecondTurn) return colours.colour(28);
    if (marks & routes::CheckFirstTurn) return colours.colour(3);
    return colours.colour(24);
}

// Lines of a route: through the pixel pen where it can draw them (the
// painter's antialiased strokes cost many times more), else the painter.
class RouteInk {
public:
    RouteInk(QPainter& painter, bool antialias)
        : painter_(painter), pixels_(painter), fast_(antialias && pixels_.smoothOk())
    {}
    // A line `width` pixels wide; dashed (the painter's dash of that width)
    // or dotted (1 pixel) when asked.
    void line(QPointF a, QPointF b, const QColor& colour, int width, Qt::PenStyle style = Qt::SolidLine)
    {
        if (fast_) {
            PixelPen::Dash dash;
            if (style == Qt::DashLine) dash = PixelPen::dashOf(width);
            if (style == Qt::DotLine)
                dash = width == 1 ? PixelPen::dotted() : PixelPen::Dash{1.0 * width, 2.0 * width, 0, false};
            pixels_.smoothLine(a, b, colour.rgb(), width, style == Qt::SolidLine ? nullptr : &dash);
            return;
        }
        painter_.setPen(QPen(colour, width, style));
        painter_.drawLine(a, b);
    }
    void polyline(const QPolygonF& points, const QColor& colour, double width)
    {
        if (fast_) {
            pixels_.smoothPolyline(points.constData(), int(points.size()), colour.rgb(), width);
            return;
        }
        painter_.setPen(QPen(colour, width));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPolyline(points);
    }
    void rect(const QRectF& r, const QColor& colour)
    {
        if (fast_) {
            pixels_.smoothRect(r, colour.rgb(), 1.0);
            return;
        }
        painter_.setPen(QPen(colour, 1));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRect(r);
    }

    bool blit(QPoint at, const PixelPen::Sprite& sprite) { return fast_ && pixels_.blit(at, sprite); }

private:
    QPainter& painter_;
    PixelPen pixels_;
    bool fast_;
};

// A leg label drawn once, rotated, into an image and kept: a redraw of the
// chart then copies pixels instead of laying out and rasterising the text
// again.  `origin` is where the label's anchor lies in the image.
struct LabelImage {
    PixelPen::Sprite sprite;
    QPoint origin;
};

const LabelImage& rotatedLabel(const QString& text, double degrees, const QFont& font, const QColor& colour)
{
    struct Key {
        QString text;
        int tenths;  // the angle to a tenth of a degree
        QString font;
        QRgb colour, backing;  // as the scheme has them drawn
        bool glyphs;           // false while a scene measures what lies under them
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            return qHash(k.text) ^ (std::size_t(k.tenths) * 2654435761u) ^ (qHash(k.font) * 31u) ^
                std::size_t(k.colour) ^ (std::size_t(k.backing) << 1) ^ std::size_t(k.glyphs);
        }
    };
    thread_local std::unordered_map<Key, LabelImage, KeyHash> cache;
    const ChartTextColours ink = chartTextColours(colour);
    Key key{text,
            int(std::lround(degrees * 10.0)),
            font.key(),
            ink.text.rgba(),
            ink.backing.rgba(),
            chartTextGlyphsShown()};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Bounded: a chart of many routes and angles starts again.
    if (cache.size() >= 2048) cache.clear();
    QTransform turn;
    turn.rotate(key.tenths / 10.0);
    const QFontMetricsF fm(font);
    const QRectF box =
        QRectF(QPointF(12, -6) + QPointF(0, -fm.ascent()), QSizeF(fm.horizontalAdvance(text), fm.height()))
            .adjusted(-2, -2, 2, 2);
    const QRect bounds = turn.mapRect(box).toAlignedRect();
    LabelImage label;
    label.origin = -bounds.topLeft();
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setFont(font);
        p.translate(label.origin);
        p.setTransform(turn, true);
        drawChartText(p, QPointF(12, -6), text, ink.text, ink.backing);
    }
    label.sprite = PixelPen::Sprite(std::move(image));
    return cache.emplace(std::move(key), std::move(label)).first->second;
}

struct LegLanes {
    bool present = false;
    bool visible = false;  // the leg is drawn: its lane lines too
    int leg = 0;
    QLineF side[2];  // 0 port, 1 starboard
    QColor colour;
};

// The warning marks of the route's points: four symbol-10 crosses at
// (x +- 10, y +- 10), colour code 3 when the point was passed, else 1; the
// point whose warning blinks shows none while its `Passed` is set.
void paintWarningMarks(QPainter& painter, const GeoToPixel& toPixel, const routes::R_typ& r,
                       const RouteDrawStyle& style, const bridge::OverlayColourTable& colours)
{
    ObjectPaintStyle symbols;
    symbols.colours = &colours;
    const QRect device = painter.device() ? QRect(0, 0, painter.device()->width(), painter.device()->height())
                                          : QRect(-100000, -100000, 200000, 200000);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto marks = [&](int slot, bool passed, QPoint at) {
        if (slot == style.warnedPoint && passed) return;
        for (const QPoint d : {QPoint(-10, -10), QPoint(10, -10), QPoint(-10, 10), QPoint(10, 10)})
            paintMarinerSymbol(painter, 10, passed ? 3 : 1, at + d, symbols);
    };
    const int n = std::clamp(r.Count, 0, routes::kMaxWaypoints);
    for (int i = 0; i < n; ++i) {
        const routes::WP_typ& w = r.Wp[std::size_t(i)];
        QPointF p;
        if (w.WarnMode == 0 || !toPixel(w.Pos, p) || !device.contains(p.toPoint())) continue;
        marks(i, w.Passed != 0 || i < style.activeWp, p.toPoint());
    }
    if (r.State != routes::RouteLoaded) {
        painter.restore();
        return;
    }
    const int cps = std::clamp<int>(r.CpCount, 0, routes::kMaxCriticalPoints);
    for (int c = 0; c < cps; ++c) {
        const int slot = routes::kFirstCriticalSlot + c;
        const routes::WP_typ& w = r.Wp[std::size_t(slot)];
        QPointF p;
        if (w.WarnMode <= 0 || !toPixel(w.Pos, p) || !device.contains(p.toPoint())) continue;
        paintMarinerSymbol(painter, 25, 1, p.toPoint(), symbols);
        const bool behind =
            style.storedOrder ? int(w.PointNo) <= style.activeWp - 1 : int(w.PointNo) < style.activeWp - 1;
        marks(slot, w.Passed != 0 || behind, p.toPoint());
    }
    painter.restore();
}

}  // namespace

QString routeLegLabel(double courseDeg, double speedKn)
{
    const int course = int(courseDeg) % 360;
    // Rounded to a tenth first, so that 7.96 kn reads 8.0, not 7.9.
    const long tenths = std::isfinite(speedKn) ? std::lround(speedKn * 10.0) : 0;
    if (tenths <= 0) return QString::asprintf("%03d\xc2\xb0  --- kn", course);
    return QString::asprintf("%03d\xc2\xb0  %ld.%ld kn", course, tenths / 10, tenths % 10);
}

int paintRoute(QPainter& painter, const GeoToPixel& toPixel, const routes::R_typ& r, const RouteDrawStyle& style,
               const bridge::OverlayColourTable& colours)
{
    const int n = std::clamp(r.Count, 0, routes::kMaxWaypoints);
    if (n < 2 || !toPixel) return 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, style.antialias);
    RouteInk ink(painter, style.antialias);
    const QColor legColour = colours.colour(style.primary ? 26 : 27);
    const QColor textColour = (style.textColours ? *style.textColours : colours).colour(style.primary ? 26 : 27);
    const int legWidth = style.primary ? 2 : 1;
    const Qt::PenStyle legStyle = style.primary ? Qt::DashLine : Qt::DotLine;
    // Legs wholly outside the picture draw nothing; their lanes are still
    // worked out for the joints of the visible neighbours.
    const QRectF device = painter.device() ? QRectF(0, 0, painter.device()->width(), painter.device()->height())
                                           : QRectF(-1e9, -1e9, 2e9, 2e9);
    const QTransform toDevice = painter.transform();
    std::vector<LegLanes> lanes(static_cast<std::size_t>(n));
    // The texts (course and speed, the wheel-over time) go on top of every
    // line of the route, so that no later leg or lane runs through them.
    std::vector<std::function<void()>> texts;
    int drawn = 0;
    for (int k = 0; k + 1 < n; ++k) {
        const routes::WP_typ& w0 = r.Wp[std::size_t(k)];
        const routes::WP_typ& w1 = r.Wp[std::size_t(k + 1)];
        QPointF p0, p1;
        if (!toPixel(w0.Pos, p0) || !toPixel(w1.Pos, p1)) continue;
        if (p0.toPoint() == p1.toPoint()) continue;
        const bool arcHere = k >= 1 && !w0.NoArc && known(w0.TurnEnd) && known(w0.TurnCentre);
        const bool arcNext = k + 1 < n - 1 && !w1.NoArc && known(w1.TurnStart);
        const core::GeoPoint aGeo = arcHere ? w0.TurnEnd : w0.Pos;
        const core::GeoPoint bGeo = arcNext ? w1.TurnStart : w1.Pos;
        QPointF a = p0, b = p1;
        toPixel(aGeo, a);
        toPixel(bGeo, b);
        ++drawn;
        const double lane = r.laneNm(k);
        // The leg with everything drawn around it (arc, label, lanes) lies
        // within this margin of the leg's own box.
        const double margin = 160.0 + (lane > 0 && style.pixelsPerNm > 0 ? lane * style.pixelsPerNm : 0.0);
        const QRectF legBox = toDevice.mapRect(QRectF(a, b).normalized().adjusted(-margin, -margin, margin, margin));
        const bool visible =
            legBox.intersects(device) || (style.primary && style.wheelOver.valid && style.wheelOver.leg == k);

        // The turn at waypoint k: one stroke as wide as the three 1-pixel
        // copies side by side (the arc, one pixel right, one pixel down).
        if (arcHere && visible) {
            QPointF c, s;
            if (toPixel(w0.TurnCentre, c) && toPixel(w0.TurnStart, s) && s.toPoint() != a.toPoint()) {
                ink.polyline(arcPoints(c, s, a).translated(0.5, 0.5), legColour, 2.0);
                ink.rect(QRectF(a - QPointF(2, 2), QSizeF(4, 4)), legColour);
                ink.rect(QRectF(s - QPointF(2, 2), QSizeF(4, 4)), legColour);
            }
        }

        const QPointF mid = (a + b) / 2.0;
        const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
        if (visible) {
            // The leg with its arrow at the middle.
            ink.line(a, b, legColour, legWidth, legStyle);
            for (double side : {2.6, -2.6})
                ink.line(mid, mid + QPointF(std::cos(angle + side), std::sin(angle + side)) * 9.0, legColour, legWidth);

            // Course and speed of the monitored route's legs.
            if (style.primary) {
                const QString label = routeLegLabel(w0.LegCourse, r.speedKn(k));
                double deg = angle * 180.0 / M_PI;
                if (deg > 90 || deg < -90) deg += 180;
                texts.push_back([&painter, &ink, &style, toDevice, label, deg, mid, textColour] {
                    if (style.antialias && toDevice.isIdentity()) {
                        const LabelImage& image = rotatedLabel(label, deg, painter.font(), textColour);
                        if (!ink.blit(mid.toPoint() - image.origin, image.sprite))
                            painter.drawImage(mid.toPoint() - image.origin, image.sprite.image);
                    } else {
                        painter.save();
                        painter.translate(mid);
                        painter.rotate(deg);
                        drawChartText(painter, QPointF(12, -6), label, textColour);
                        painter.restore();
                    }
                });
            }
        }

        // The wheel-over line of the active waypoint.
        if (style.primary && style.wheelOver.valid && style.wheelOver.leg == k) {
            QPointF e1, e2;
            if (toPixel(style.wheelOver.end1, e1) && toPixel(style.wheelOver.end2, e2)) {
                ink.line(e1, e2, legColour, 2);
                if (style.showWheelOver && style.etaHhmm >= 0) {
                    texts.push_back([&painter, e1, text = QString::asprintf("WO %04d", style.etaHhmm), textColour] {
                        drawChartText(painter, e1 + QPointF(11, -15), text, textColour);
                    });
                }
            }
        }

        // The lane lines of this leg (drawn below, once the turns have joined them).
        if (style.showLanes && lane > 0) {
            const double course = w0.LegCourse;
            QPointF ps, pe, ss, se;
            const auto [aLeft, aRight] = laneSides(aGeo, course, lane);
            const auto [bLeft, bRight] = laneSides(bGeo, course, lane);
            if (toPixel(aLeft, ps) && toPixel(bLeft, pe) && toPixel(aRight, ss) && toPixel(bRight, se) &&
                QLineF(a, ps).length() >= 1.0) {
                LegLanes& l = lanes[std::size_t(k)];
                l.present = true;
                l.visible = visible;
                l.leg = k;
                l.side[0] = QLineF(ps, pe);
                l.side[1] = QLineF(ss, se);
                l.colour = legLaneColour(w0.CheckMarks, colours);
            }
        }
    }

    // Lanes: the inner sides of a turn are cut where they cross, the outer
    // sides joined by an arc around the turn.
    struct Joint {
        QPolygonF points;
        QColor colour;
    };
    std::vector<Joint> joints;
    for (int k = 1; k + 1 < n; ++k) {
        LegLanes& prev = lanes[std::size_t(k - 1)];
        LegLanes& cur = lanes[std::size_t(k)];
        if (!prev.present || !cur.present) continue;
        const routes::WP_typ& wp = r.Wp[std::size_t(k)];
        const std::uint8_t marks = r.Wp[std::size_t(style.storedOrder ? k : k - 1)].CheckMarks;
        const QColor colour = turnLaneColour(wp.CheckMarks, marks, colours);
        QPointF centre;
        if (!toPixel(!wp.NoArc && known(wp.TurnCentre) ? wp.TurnCentre : wp.Pos, centre)) continue;
        for (int s = 0; s < 2; ++s) {
            QPointF crossing;
            if (prev.side[s].intersects(cur.side[s], &crossing) == QLineF::BoundedIntersection) {
                prev.side[s].setP2(crossing);
                cur.side[s].setP1(crossing);
                continue;
            }
            if (prev.side[s].p2().toPoint() == cur.side[s].p1().toPoint()) continue;
            if (!prev.visible && !cur.visible) continue;
            joints.push_back({arcPoints(centre, prev.side[s].p2(), cur.side[s].p1()), colour});
        }
    }
    for (const LegLanes& l : lanes) {
        if (!l.present || !l.visible) continue;
        ink.line(l.side[0].p1(), l.side[0].p2(), l.colour, 1);
        ink.line(l.side[1].p1(), l.side[1].p2(), l.colour, 1);
    }
    for (const Joint& j : joints) ink.polyline(j.points, j.colour, 1.0);
    for (const auto& text : texts) text();
    painter.restore();
    paintWarningMarks(painter, toPixel, r, style, colours);
    return drawn;
}

void RouteLayer::paint(QPainter& painter, const chart::MapView* view, QSize)
{
    if (!view) return;
    const GeoToPixel toPixel = [view](const core::GeoPoint& g, QPointF& p) { return view->GeoToScreen(g, p); };
    const bridge::OverlayColourTable& c = colours ? *colours : fallbackOverlayColours();
    const routes::RouteSet& set = routes_.set();
    RouteDrawStyle style;
    style.textColours = textColours;
    style.showLanes = showLanes;
    style.storedOrder = set.RouteInStoredOrder != 0;
    // The second route under the first.
    if (set.Route2.State != routes::RouteNone && set.Route2.Count >= 2) {
        style.primary = false;
        paintRoute(painter, toPixel, set.Route2, style, c);
    }
    if (set.Route1.State != routes::RouteNone && set.Route1.Count >= 2) {
        style.primary = true;
        style.showWheelOver = routes_.monitoring();
        style.wheelOver = routes_.monitoring() ? routes_.wheelOverLine() : bridge::WheelOverLine{};
        style.etaHhmm = routes_.monitor().ActiveWpEtaHhmm;
        style.activeWp = routes_.monitoring() ? routes_.monitor().ActiveWp : 0;
        style.warnedPoint = routes_.monitor().WarnedPointIndex;
        paintRoute(painter, toPixel, set.Route1, style, c);
    }
}

// ---- the waypoint panel -------------------------------------------------------------

namespace {

// The course arrow (`PaintCrs`, 45 x 45): the arrow turned by the course
// deviation, upright when the ship makes good the course to steer.
class CourseArrow final : public QWidget {
public:
    CourseArrow(const bridge::RouteMonitor& monitor, QWidget* parent) : QWidget(parent), monitor_(monitor)
    {
        setObjectName(QStringLiteral("PaintCrs"));
        setFixedSize(45, 45);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        // (radius, angle) of the five corners about the centre (22, 22).
        static constexpr double kCorners[5][2] = {
            {20.0, -90.0}, {13.0, -56.31}, {20.62, 68.20}, {20.62, 111.80}, {13.0, -123.69}};
        const double deviation = monitor_.sentence().WpPanelValue7;
        QPolygonF arrow;
        for (const auto& [radius, angle] : kCorners) {
            const double a = (angle + deviation) * M_PI / 180.0;
            arrow << QPointF(22.0 + radius * std::cos(a), 22.0 + radius * std::sin(a));
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        painter.setBrush(palette().color(QPalette::WindowText));
        painter.drawPolygon(arrow);
    }

private:
    const bridge::RouteMonitor& monitor_;
};

// The cross-track bar (`paintXTE`): from the middle to the side the ship
// lies off, as far as the error is a part of the lane (the whole half width
// at a lane or more, and without a lane); overlay colour 0 for an error to
// port of the leg (positive), 2 to starboard.
class CrossTrackBar final : public QWidget {
public:
    CrossTrackBar(const bridge::RouteMonitor& monitor, const bridge::OverlayColourTable* colours, QWidget* parent)
        : QWidget(parent), monitor_(monitor), colours_(colours)
    {
        setObjectName(QStringLiteral("paintXTE"));
        setFixedHeight(12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        const bridge::WaypointSentenceValues& v = monitor_.sentence();
        const double half = width() / 2.0;
        const double error = v.WpPanelValue5;
        double length = v.WpPanelLane > 0 ? half * error / double(v.WpPanelLane) : (error < 0 ? -half : half);
        length = std::clamp(length, -half, half);
        if (error == 0 || std::abs(length) < 0.5) return;
        const QColor colour = colours_ ? colours_->colour(error > 0 ? 0 : 2) : QColor(error > 0 ? Qt::red : Qt::green);
        painter.fillRect(QRectF(QPointF(std::min(half, half - length), 0), QSizeF(std::abs(length), height())), colour);
    }

private:
    const bridge::RouteMonitor& monitor_;
    const bridge::OverlayColourTable* colours_;
};

struct PanelField {
    const char* name;
    const char* caption;
};

constexpr PanelField kFields[] = {
    {"txCTS", "CTS"}, {"txCTS2", "Next"}, {"txDTGwp", "DTG"},    {"txTTG", "TTG"},
    {"txXTE", "XTE"}, {"txDev", "Dev."},  {"txDTGend", "Dist."}, {"txETA", "ETA"},
};

}  // namespace

WaypointPanel::WaypointPanel(bridge::RouteMonitor& monitor, const bridge::OverlayColourTable* colours, QWidget* parent)
    : QFrame(parent), monitor_(monitor)
{
    setObjectName(QStringLiteral("WpPanel"));
    setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("pnRouteName"));
    grid->addWidget(name, 0, 0, 1, 2);
    auto* boxCts = new QLabel(this);
    boxCts->setObjectName(QStringLiteral("boxCTS"));
    grid->addWidget(boxCts, 1, 0, 1, 2);
    int row = 2;
    for (const PanelField& f : kFields) {
        if (std::string_view(f.name) == "txDTGend") {
            auto* eta = new QLabel(this);
            eta->setObjectName(QStringLiteral("boxETA"));
            grid->addWidget(eta, row++, 0, 1, 2);
        }
        auto* value = new QLabel(this);
        value->setObjectName(QString::fromLatin1(f.name));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (std::string_view(f.name) == "txETA") {
            // The ETA's own panel: a click on it switches the speed the ETA uses.
            auto* panel = new QWidget(this);
            panel->setObjectName(QStringLiteral("pnETA"));
            auto* line = new QHBoxLayout(panel);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(new QLabel(QString::fromLatin1(f.caption), panel));
            line->addWidget(value, 1);
            grid->addWidget(panel, row++, 0, 1, 2);
            continue;
        }
        grid->addWidget(new QLabel(QString::fromLatin1(f.caption), this), row, 0);
        grid->addWidget(value, row++, 1);
    }
    arrow_ = new CourseArrow(monitor_, this);
    grid->addWidget(arrow_, 2, 2, 4, 1, Qt::AlignCenter);
    bar_ = new CrossTrackBar(monitor_, colours, this);
    grid->addWidget(bar_, row++, 0, 1, 3);
    connect(&monitor_, &bridge::RouteMonitor::panelChanged, this, &WaypointPanel::refresh);
    connect(&monitor_, &bridge::RouteMonitor::panelVisibilityChanged, this, [this](bool shown) {
        setVisible(shown);
        refresh();
    });
    setVisible(monitor_.monitoring());
}

QLabel* WaypointPanel::field(const QString& name) const { return findChild<QLabel*>(name); }

void WaypointPanel::refresh()
{
    const bridge::WaypointPanelTexts& t = monitor_.panel();
    const auto set = [this](const char* name, const std::string& text) {
        if (QLabel* l = field(QString::fromLatin1(name))) l->setText(QString::fromStdString(text));
    };
    set("pnRouteName", t.pnRouteName);
    set("boxCTS", t.boxCTS);
    set("boxETA", t.boxEta);
    set("txCTS", t.txCTS);
    set("txCTS2", t.txCTS2);
    set("txDTGwp", t.txDTGwp);
    set("txTTG", t.txTTG);
    set("txXTE", t.txXTE);
    set("txDev", t.txDev);
    set("txDTGend", t.txDTGend);
    set("txETA", t.txETA);
    arrow_->update();
    bar_->update();
}

void addRouteDisplay(ChartCanvas& canvas, QVBoxLayout* panel, bridge::MainProgram& program)
{
    bridge::RouteRuntime& routes = program.routes();
    auto layer = std::make_shared<RouteLayer>(routes);
    layer->colours = &program.colours().symbols();
    layer->textColours = &program.colours().table();
    canvas.addLayer(layer, OverlayOrder::Routes);
    // The canvas is the connection's context: no call after it is gone.
    QObject::connect(&routes, &bridge::RouteRuntime::changed, &canvas, [&canvas] { canvas.refreshOverlays(); });
    if (!panel) return;
    auto* wp = new WaypointPanel(routes.monitor(), &program.colours().table());
    panel->addWidget(wp);
    auto* checking = new QLabel;
    checking->setObjectName(QStringLiteral("CheckPanel"));
    checking->setAutoFillBackground(true);
    checking->setVisible(false);
    panel->addWidget(checking);
    QObject::connect(&routes, &bridge::RouteRuntime::checkPanelChanged, checking, [checking](const QString& text) {
        checking->setText(text);
        checking->setVisible(!text.isEmpty());
    });
}

}  // namespace mainwindow
