/*
 * Draws a small lamp, round or arrow-shaped, that also works as a push button. The lit state and
 * the colours come from the setters and decide only the painting; the mouse handlers emit
 * pressed() and released() without touching active_, so a lamp changes only when its owner calls
 * setActive.
 */
#include "mainwindow/instruments/led.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

namespace instruments {

Led::Led(Shape shape, QWidget* parent) : QWidget(parent), shape_(shape) { setAttribute(Qt::WA_TranslucentBackground); }

void Led::setActive(bool on)
{
    if (on == active_) return;
    active_ = on;
    update();
}

void Led::setActiveColour(const QColor& c)
{
    activeColour_ = c;
    update();
}

void Led::setInactiveColour(const QColor& c)
{
    inactiveColour_ = c;
    update();
}

void Led::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline, which the pen draws half outside the shape's edge.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(shownColour().darker(160), 1.0));
    p.setBrush(shownColour());
    if (shape_ == Shape::Round) {
        p.drawEllipse(r);
        return;
    }
    // Each arrow is a triangle filling r. In a 23 by 23 widget r runs from 1.5 to 21.5, so ArrowUp
    // has its tip at (11.5, 1.5) and its base along y = 21.5.
    QPolygonF tri;
    switch (shape_) {
    case Shape::ArrowUp: tri << QPointF(r.center().x(), r.top()) << r.bottomRight() << r.bottomLeft(); break;
    case Shape::ArrowDown: tri << r.topLeft() << r.topRight() << QPointF(r.center().x(), r.bottom()); break;
    case Shape::ArrowLeft: tri << QPointF(r.left(), r.center().y()) << r.topRight() << r.bottomRight(); break;
    case Shape::ArrowRight: tri << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft(); break;
    case Shape::Round: break;
    }
    p.drawPolygon(tri);
}

void Led::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    down_ = true;
    emit pressed();
}

void Led::mouseReleaseEvent(QMouseEvent* e)
{
    // down_ pairs each released() with an earlier pressed(). There is no position test, so letting
    // go off the lamp still ends the press.
    if (e->button() != Qt::LeftButton || !down_) return;
    down_ = false;
    emit released();
}

}  // namespace instruments
