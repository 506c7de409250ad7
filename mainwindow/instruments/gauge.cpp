/*
 * Draws a round gauge whose sections, ticks and pointer all get their place from angleOf, which
 * turns a value into an angle on the scale arc. Setters correct their input and request a repaint;
 * paintEvent then rebuilds the picture from the stored fields, sized by the shorter side of the
 * widget. Set the range before the sections, because section ends are cut to the range in force at
 * that moment.
 */
#include "mainwindow/instruments/gauge.h"

#include <QPainter>
#include <QPainterPath>

#include <numbers>
#include <algorithm>
#include <cmath>

namespace instruments {

namespace {
// Turns a radius and a counter-clockwise angle about c into a widget point. The sine is subtracted
// because y grows downwards: c (100, 100), radius 50 and 90 degrees give (100, 50), straight up.
QPointF polar(const QPointF& c, double r, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {c.x() + r * std::cos(a), c.y() - r * std::sin(a)};
}
}  // namespace

AngularGauge::AngularGauge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // All three ends sit at the maximum, so the first section covers the arc and the other two
    // have no length and are not painted.
    sections_ = {Section{max_, Qt::black}, Section{max_, Qt::green}, Section{max_, Qt::black}};
}

bool AngularGauge::setRange(double minimum, double maximum)
{
    // Written as a negated "greater than" so that NaN is refused too. A refused call leaves the
    // old range, and the range width that angleOf divides by stays above zero.
    if (!(maximum > minimum) || !std::isfinite(minimum) || !std::isfinite(maximum)) return false;
    min_ = minimum;
    max_ = maximum;
    // Cuts the stored ends to the new range. Ends lowered by a narrower range do not return when
    // it widens: 100 cut to 50 stays 50 until setSections is called again.
    setSections(sections_);
    return true;
}

void AngularGauge::setArc(double startDegrees, double lengthDegrees)
{
    arcStart_ = startDegrees;
    arcLength_ = std::clamp(lengthDegrees, 1.0, 360.0);
    update();
}

void AngularGauge::setLabel(const QString& label)
{
    label_ = label;
    update();
}

void AngularGauge::setLabelColour(const QColor& c)
{
    labelColour_ = c;
    update();
}

void AngularGauge::setTicks(int major, int minorBetween)
{
    // Two majors at least keep the number of divisions in paintEvent at 1 or more, which it
    // divides by.
    major_ = std::max(2, major);
    minor_ = std::max(0, minorBetween);
    update();
}

void AngularGauge::setTickColour(const QColor& c)
{
    tickColour_ = c;
    update();
}

void AngularGauge::setTickLabelColour(const QColor& c)
{
    tickLabelColour_ = c;
    update();
}

void AngularGauge::setSections(const std::array<Section, 3>& sections)
{
    sections_ = sections;
    double lo = min_;
    for (auto& s : sections_) {
        // A non-finite end collapses its section to zero length. In a range of 0 to 100, ends 60,
        // 40, 120 become 60, 60, 100.
        if (!std::isfinite(s.end)) s.end = lo;
        s.end = std::clamp(s.end, lo, max_);
        lo = s.end;
    }
    update();
}

void AngularGauge::setValue(double value)
{
    if (!std::isfinite(value)) value = 0;
    // Stored without clamping, so value() returns what was set; only the pointer is held at the
    // scale's ends, by angleOf.
    value_ = value;
    update();
}

double AngularGauge::angleOf(double value) const
{
    const double v = std::clamp(value, min_, max_);
    // Subtracting makes the scale run clockwise. With the default range and arc, 0 lies at 225
    // degrees, 50 at 90 (the top) and 100 at -45.
    return arcStart_ - (v - min_) / (max_ - min_) * arcLength_;
}

void AngularGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = side / 2.0 - 4;
    // The pen straddles its path, so the rectangle below is inset by half the band to keep the
    // outer edge at radius r.
    const double band = std::max(4.0, r * 0.12);

    // Sections as thick arcs on the outer rim.
    const QRectF arcRect(c.x() - r + band / 2, c.y() - r + band / 2, 2 * r - band, 2 * r - band);
    double from = min_;
    for (const auto& s : sections_) {
        if (s.end > from) {
            const double a0 = angleOf(from), a1 = angleOf(s.end);
            p.setPen(QPen(s.colour, band, Qt::SolidLine, Qt::FlatCap));
            // drawArc counts in sixteenths of a degree, and a negative span runs clockwise: values
            // 0 to 50 on the default arc start at 3600 and span -2160.
            p.drawArc(arcRect, int(std::lround(a0 * 16)), int(std::lround((a1 - a0) * 16)));
        }
        from = std::max(from, s.end);
    }

    // Ticks: the labelled majors and the minors between them.
    const int step = minor_ + 1;
    // With 9 majors and 3 minors between them, step is 4 and there are 32 divisions; each fourth
    // tick, both ends included, is a labelled major.
    const int divisions = (major_ - 1) * step;
    QFont f = font();
    f.setPixelSize(std::max(8, int(r * 0.11)));
    p.setFont(f);
    for (int i = 0; i <= divisions; ++i) {
        const double v = min_ + (max_ - min_) * i / divisions;
        const double a = angleOf(v);
        const bool isMajor = i % step == 0;
        p.setPen(QPen(tickColour_, isMajor ? 2.0 : 1.0));
        p.drawLine(polar(c, r - band, a), polar(c, r - band - (isMajor ? r * 0.12 : r * 0.06), a));
        if (isMajor) {
            p.setPen(tickLabelColour_);
            const QPointF at = polar(c, r - band - r * 0.25, a);
            const QRectF box(at.x() - 20, at.y() - 8, 40, 16);
            p.drawText(box, Qt::AlignCenter, QString::number(v, 'f', 0));
        }
    }

    // Label under the centre.
    p.setPen(labelColour_);
    f.setPixelSize(std::max(9, int(r * 0.15)));
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(c.x() - r, c.y() + r * 0.25, 2 * r, r * 0.3), Qt::AlignCenter, label_);

    // Pointer.
    const double a = angleOf(value_);
    QPainterPath needle;
    // A thin triangle: the tip stops just inside the coloured band, and the base points lie at
    // right angles to it on either side of the centre, where the hub drawn last covers the join.
    needle.moveTo(polar(c, r - band - 2, a));
    needle.lineTo(polar(c, r * 0.06, a + 90));
    needle.lineTo(polar(c, r * 0.06, a - 90));
    needle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(tickColour_);
    p.drawPath(needle);
    p.drawEllipse(c, r * 0.07, r * 0.07);
}

}  // namespace instruments
