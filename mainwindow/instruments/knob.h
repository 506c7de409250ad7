// A rotary knob: an integer position within a range, turned by dragging
// round its centre, by the mouse wheel or by `step`.  The position shows
// as a number in the middle and as an indicator mark on the rim; the range
// is spread over `rotationDegrees` of turn.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace instruments {

class Knob : public QWidget {
    Q_OBJECT
public:
    enum class Style { Raised, RaisedEdge };

    explicit Knob(QWidget* parent = nullptr);

    bool setRange(int minimum, int maximum);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    // Sets the position (held in the range); emits positionChanged when it
    // changes.
    void setPosition(int position);
    int position() const { return position_; }
    // Moves the position by n (the wheel and the bridge keys).
    void step(int n) { setPosition(position_ + n); }
    void setRotation(double startDegrees, double rotationDegrees);
    void setUnits(const QString& units);
    void setWheelStep(int step) { wheelStep_ = step; }
    void setStyle(Style s);
    Style style() const { return style_; }
    void setIndicatorColours(const QColor& active, const QColor& inactive);
    QColor indicatorActiveColour() const { return indicatorActive_; }
    QColor indicatorInactiveColour() const { return indicatorInactive_; }
    void setTextColour(const QColor& c);
    // Whether the mouse holds the knob.
    bool isHeld() const { return held_; }

    QSize sizeHint() const override { return {100, 100}; }

signals:
    void positionChanged(int position);
    void pressed();
    void released();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    double angleAt(const QPointF& p) const;

    int min_ = -60, max_ = 60;
    int position_ = 0;
    double start_ = 270, rotation_ = 1800;
    QString units_;
    int wheelStep_ = 1;
    Style style_ = Style::RaisedEdge;
    QColor indicatorActive_ = Qt::green, indicatorInactive_ = Qt::red, text_ = Qt::black;
    bool held_ = false;
    double dragAngle_ = 0;    // angle of the pointer when the drag began or last stepped
    double dragResidue_ = 0;  // turn not yet worth a whole step
};

}  // namespace instruments
