// An LED of the instrument kit: a round lamp or an arrow that lights in its
// active colour.  Pressing it with the mouse emits `pressed` and `released`,
// so an arrow LED also serves as a step button.
#pragma once

#include <QColor>
#include <QWidget>

namespace instruments {

class Led : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Round, ArrowUp, ArrowDown, ArrowLeft, ArrowRight };

    explicit Led(Shape shape = Shape::Round, QWidget* parent = nullptr);

    void setActive(bool on);
    bool isActive() const { return active_; }
    void setActiveColour(const QColor& c);
    void setInactiveColour(const QColor& c);
    QColor activeColour() const { return activeColour_; }
    QColor inactiveColour() const { return inactiveColour_; }
    // The colour shown now.
    QColor shownColour() const { return active_ ? activeColour_ : inactiveColour_; }
    Shape shape() const { return shape_; }

    QSize sizeHint() const override { return {24, 24}; }

signals:
    void pressed();
    void released();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Shape shape_;
    bool active_ = false;
    bool down_ = false;
    QColor activeColour_ = Qt::green;
    QColor inactiveColour_ = Qt::darkGray;
};

}  // namespace instruments
