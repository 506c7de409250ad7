/*
 * Turns mouse drags and wheel movement into whole steps of an integer position, and paints that
 * position as a number and a mark. Both inputs go through step() to setPosition, the one place
 * that clamps, repaints and emits positionChanged. A drag lasts from left press to left release,
 * with held_, dragAngle_ and dragResidue_ carrying its state between events.
 */
#include "mainwindow/instruments/knob.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <numbers>
#include <algorithm>
#include <cmath>

namespace instruments {

Knob::Knob(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::WheelFocus);
}

bool Knob::setRange(int minimum, int maximum)
{
    // An empty range is refused because painting and dragging divide by its width.
    if (maximum <= minimum) return false;
    min_ = minimum;
    max_ = maximum;
    // Pulls the position into the new range, emitting positionChanged if it had to move.
    setPosition(position_);
    return true;
}

void Knob::setPosition(int position)
{
    position = std::clamp(position, min_, max_);
    // Returning on no change also stops a loop when a slot writes the same position back.
    if (position == position_) return;
    position_ = position;
    update();
    emit positionChanged(position_);
}

void Knob::setRotation(double startDegrees, double rotationDegrees)
{
    start_ = startDegrees;
    // A turn of at least 1 degree keeps the angle per step above zero for the division in
    // mouseMoveEvent.
    rotation_ = std::max(1.0, rotationDegrees);
    update();
}

void Knob::setUnits(const QString& units)
{
    units_ = units;
    update();
}

void Knob::setStyle(Style s)
{
    style_ = s;
    update();
}

void Knob::setIndicatorColours(const QColor& active, const QColor& inactive)
{
    indicatorActive_ = active;
    indicatorInactive_ = inactive;
    update();
}

void Knob::setTextColour(const QColor& c)
{
    text_ = c;
    update();
}

double Knob::angleAt(const QPointF& p) const
{
    const QPointF c(width() / 2.0, height() / 2.0);
    // y is negated so angles grow counter-clockwise: 3 o'clock gives 0, 12 o'clock 90, and the
    // sign flips at 9 o'clock.
    return std::atan2(-(p.y() - c.y()), p.x() - c.x()) * 180.0 / std::numbers::pi;
}

void Knob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = side / 2.0 - 3;

    QRadialGradient body(c - QPointF(r * 0.3, r * 0.3), r * 1.4);
    body.setColorAt(0, QColor(200, 200, 200));
    body.setColorAt(1, QColor(70, 70, 70));
    if (style_ == Style::RaisedEdge) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(c, r, r);
        p.setBrush(body);
        p.drawEllipse(c, r * 0.88, r * 0.88);
    } else {
        p.setPen(QPen(QColor(30, 30, 30), 1));
        p.setBrush(body);
        p.drawEllipse(c, r * 0.94, r * 0.94);
    }

    // Indicator: the position's angle, clockwise from the start angle.
    const double turn = double(position_ - min_) / double(max_ - min_) * rotation_;
    // By default 120 steps share 1800 degrees, 15 each. Position 0 has turned 900 from 270, giving
    // -630, which is the top; position 1 lies 15 degrees clockwise of it.
    const double a = (start_ - turn) * std::numbers::pi / 180.0;
    const QPointF mark(c.x() + r * 0.7 * std::cos(a), c.y() - r * 0.7 * std::sin(a));
    p.setPen(Qt::NoPen);
    p.setBrush(held_ ? indicatorActive_ : indicatorInactive_);
    p.drawEllipse(mark, r * 0.1, r * 0.1);

    QFont f = font();
    f.setPixelSize(std::max(9, int(r * 0.35)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(text_);
    p.drawText(QRectF(c.x() - r, c.y() - r * 0.3, 2 * r, r * 0.6), Qt::AlignCenter,
               QString::number(position_) + units_);
}

void Knob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    held_ = true;
    dragAngle_ = angleAt(e->position());
    // Drops the part step left from an earlier drag, so each drag starts from nothing.
    dragResidue_ = 0;
    update();
    emit pressed();
}

void Knob::mouseMoveEvent(QMouseEvent* e)
{
    if (!held_) return;
    const double a = angleAt(e->position());
    // Crossing 9 o'clock makes the raw difference jump by a full turn, which the loops below undo:
    // from 179 to -179 gives 358, corrected to -2.
    double d = dragAngle_ - a;  // clockwise turn is positive
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    dragAngle_ = a;
    dragResidue_ += d;
    const double perStep = rotation_ / double(max_ - min_);
    // The cast cuts towards zero, so both directions behave alike: at 15 degrees per step, 40
    // gives 2 steps and leaves 10, and -40 gives -2 and leaves -10.
    const int steps = int(dragResidue_ / perStep);
    if (steps != 0) {
        // Taken off even if setPosition clamps at an end, so turning back does not first have to
        // unwind the excess.
        dragResidue_ -= steps * perStep;
        step(steps);
    }
}

void Knob::mouseReleaseEvent(QMouseEvent* e)
{
    // Without a hold there is nothing to end, so released() only follows a pressed().
    if (e->button() != Qt::LeftButton || !held_) return;
    held_ = false;
    update();
    emit released();
}

void Knob::wheelEvent(QWheelEvent* e)
{
    // Qt reports 120 per notch of a common wheel, so 240 moves the position by two wheel steps.
    const int notches = e->angleDelta().y() / 120;
    if (notches != 0) step(notches * wheelStep_);
    e->accept();
}

}  // namespace instruments
