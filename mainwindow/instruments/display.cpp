/*
 * Three see-through widgets draw a number, a caption and a turned picture. Their setters store
 * state and ask for a repaint with update(), so paintEvent later draws whatever was stored last,
 * and several setter calls in a row can share one repaint. A left-button release inside the widget
 * emits clicked().
 */
#include "mainwindow/instruments/display.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace instruments {

ValueDisplay::ValueDisplay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(20);
    setFont(f);
}

void ValueDisplay::setValue(double value)
{
    // NaN and infinities become 0. A NaN let through would also never equal the stored value, so
    // the test below would repaint on each call.
    if (!std::isfinite(value)) value = 0;
    // known_ belongs in the test: after setNoValue the same number must still repaint to replace
    // the dashes.
    if (value == value_ && known_) return;
    value_ = value;
    known_ = true;
    update();
}

void ValueDisplay::setNoValue()
{
    // value_ is left alone, so value() still returns the last number while dashes show.
    if (!known_) return;
    known_ = false;
    update();
}

void ValueDisplay::setPrecision(int decimals)
{
    decimals = std::clamp(decimals, 0, 6);
    if (decimals == precision_) return;
    precision_ = decimals;
    update();
}

void ValueDisplay::setUnits(const QString& units)
{
    units_ = units;
    update();
}

void ValueDisplay::setTextColour(const QColor& c)
{
    colour_ = c;
    update();
}

void ValueDisplay::setAlignment(Qt::Alignment a)
{
    alignment_ = a;
    update();
}

QString ValueDisplay::text() const
{
    // With one decimal and units "m", 12.34 gives "12.3m"; no space is put between the two.
    return (known_ ? QString::number(value_, 'f', precision_) : QStringLiteral("---")) + units_;
}

void ValueDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(colour_);
    p.drawText(rect().adjusted(2, 0, -2, 0), int(alignment_), text());
}

void ValueDisplay::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt sends the release to the widget that got the press, so the position can lie outside;
    // dragging off before letting go cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

Label::Label(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
}

void Label::setText(const QString& text)
{
    text_ = text;
    update();
}

void Label::setTextColour(const QColor& c)
{
    colour_ = c;
    update();
}

void Label::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(colour_);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

void Label::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

RotationDisplay::RotationDisplay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void RotationDisplay::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void RotationDisplay::setRotation(double degrees)
{
    if (!std::isfinite(degrees)) degrees = 0;
    // fmod keeps the sign, hence the correction below: 725 gives 5, while -90 stays -90 and
    // becomes 270.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) degrees += 360.0;
    rotation_ = degrees;
    update();
}

void RotationDisplay::paintEvent(QPaintEvent*)
{
    if (picture_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the widget's centre before the turn, and the picture is drawn from minus
    // half its size, so it turns about its own middle. It is not scaled to the widget.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(rotation_);
    p.drawImage(QPointF(-picture_.width() / 2.0, -picture_.height() / 2.0), picture_);
}

void RotationDisplay::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

}  // namespace instruments
