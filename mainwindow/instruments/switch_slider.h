// A horizontal slider of the instrument kit: an integer position within a
// range, moved by dragging the thumb, by the arrow keys (`arrowStep`) or by
// clicking beside the thumb (`pageStep`).  `positionChangeFinished` is
// emitted when a movement ends (mouse released, or after a key step).
#pragma once

#include <QColor>
#include <QWidget>

namespace instruments {

class SwitchSlider : public QWidget {
    Q_OBJECT
public:
    explicit SwitchSlider(QWidget* parent = nullptr);

    bool setRange(int minimum, int maximum);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    void setPosition(int position);
    int position() const { return position_; }
    void setSteps(int arrowStep, int pageStep);
    // Labelled major ticks (the two ends included; at least 2) and unlabelled
    // minor ticks between two majors.
    void setTicks(int major, int minorBetween);
    int majorTicks() const { return major_; }
    int minorTicks() const { return minor_; }
    void setTickLabelColour(const QColor& c);
    QColor tickLabelColour() const { return tickLabel_; }
    void setThumbColour(const QColor& c);
    bool isHeld() const { return held_; }

    // Pixel x of a position's thumb centre (for tests and drawing).
    int xOf(int position) const;

    QSize sizeHint() const override { return {120, 40}; }

signals:
    void positionChanged(int position);
    void positionChangeFinished(int position);
    void pressed();
    void released();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    int positionAt(double x) const;
    int trackLeft() const { return 10; }
    int trackRight() const { return width() - 10; }

    int min_ = 0, max_ = 100;
    int position_ = 0;
    int arrowStep_ = 1, pageStep_ = 10;
    int major_ = 5, minor_ = 0;
    QColor tickLabel_ = Qt::black, thumb_ = QColor(90, 90, 90);
    bool held_ = false;
    bool dragging_ = false;
    bool moved_ = false;
};

}  // namespace instruments
