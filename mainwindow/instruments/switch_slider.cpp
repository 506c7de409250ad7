/*
 * Holds an integer position within a range and maps it to and from pixels along a horizontal
 * track. Mouse and key handlers both change it through setPosition, which clamps, repaints and
 * emits positionChanged. The flag moved_ links the steps of one gesture: cleared when it starts,
 * set by setPosition on a real change, and read at its end to decide whether
 * positionChangeFinished is due.
 */
#include "mainwindow/instruments/switch_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace instruments {

SwitchSlider::SwitchSlider(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

bool SwitchSlider::setRange(int minimum, int maximum)
{
    // An empty or reversed range is refused because xOf and the tick drawing divide by max_ -
    // min_.
    if (maximum <= minimum) return false;
    min_ = minimum;
    max_ = maximum;
    // Pulls the position into the new range: 80 becomes 50 when the range shrinks to 0..50, and
    // positionChanged tells listeners.
    setPosition(position_);
    return true;
}

void SwitchSlider::setPosition(int position)
{
    position = std::clamp(position, min_, max_);
    if (position == position_) return;
    position_ = position;
    moved_ = true;
    update();
    emit positionChanged(position_);
}

void SwitchSlider::setSteps(int arrowStep, int pageStep)
{
    arrowStep_ = std::max(1, arrowStep);
    pageStep_ = std::max(1, pageStep);
}

void SwitchSlider::setTicks(int major, int minorBetween)
{
    major_ = std::max(2, major);
    minor_ = std::max(0, minorBetween);
    update();
}

void SwitchSlider::setTickLabelColour(const QColor& c)
{
    tickLabel_ = c;
    update();
}

void SwitchSlider::setThumbColour(const QColor& c)
{
    thumb_ = c;
    update();
}

int SwitchSlider::xOf(int position) const
{
    const double f = double(std::clamp(position, min_, max_) - min_) / double(max_ - min_);
    return trackLeft() + int(std::lround(f * (trackRight() - trackLeft())));
}

int SwitchSlider::positionAt(double x) const
{
    // A widget 20 pixels wide or less has no track left; the floor of 1 avoids dividing by zero.
    const double span = std::max(1, trackRight() - trackLeft());
    const double f = std::clamp((x - trackLeft()) / span, 0.0, 1.0);
    return min_ + int(std::lround(f * (max_ - min_)));
}

void SwitchSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int y = height() / 3;
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.drawLine(trackLeft(), y, trackRight(), y);

    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(tickLabel_);
    const int step = minor_ + 1;
    // With 5 majors and 1 minor between, step is 2 and divisions 8, so i = 0, 2, 4, 6, 8 get
    // labels.
    const int divisions = (major_ - 1) * step;
    for (int i = 0; i <= divisions; ++i) {
        const double v = min_ + double(max_ - min_) * i / divisions;
        const int x = trackLeft() + int(std::lround((v - min_) / double(max_ - min_) * (trackRight() - trackLeft())));
        if (i % step != 0) {
            p.drawLine(x, y + 5, x, y + 7);
            continue;
        }
        p.drawLine(x, y + 5, x, y + 9);
        p.drawText(QRect(x - 15, y + 10, 30, 12), Qt::AlignCenter, QString::number(int(std::lround(v))));
    }
    const int x = xOf(position_);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(thumb_);
    p.drawRoundedRect(QRectF(x - 5, y - 8, 10, 16), 2, 2);
}

void SwitchSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    held_ = true;
    moved_ = false;
    emit pressed();
    const double x = e->position().x();
    // The thumb is drawn 5 pixels to either side of its centre; 6 gives one pixel of margin.
    // Beside it, the press makes one page step and starts no drag.
    if (std::abs(x - xOf(position_)) <= 6) {
        dragging_ = true;
    } else {
        setPosition(position_ + (x < xOf(position_) ? -pageStep_ : pageStep_));
    }
}

void SwitchSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_) setPosition(positionAt(e->position().x()));
}

void SwitchSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !held_) return;
    // Cleared before the signals go out, so a slot asking isHeld() already gets false.
    held_ = false;
    dragging_ = false;
    emit released();
    if (moved_) emit positionChangeFinished(position_);
    moved_ = false;
}

void SwitchSlider::keyPressEvent(QKeyEvent* e)
{
    int to = position_;
    switch (e->key()) {
    case Qt::Key_Left: to -= arrowStep_; break;
    case Qt::Key_Right: to += arrowStep_; break;
    case Qt::Key_PageDown: to -= pageStep_; break;
    case Qt::Key_PageUp: to += pageStep_; break;
    default: QWidget::keyPressEvent(e); return;
    }
    moved_ = false;
    setPosition(to);
    // A key pressed at the end of the range changes nothing after clamping, so nothing is emitted.
    if (moved_) emit positionChangeFinished(position_);
    moved_ = false;
}

}  // namespace instruments
