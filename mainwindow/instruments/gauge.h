// An angular gauge: a scale arc with ticks and labels, up to three coloured
// sections along the arc and a pointer.  Angles follow the usual drawing
// convention: degrees counter-clockwise from the 3 o'clock direction; the
// scale runs clockwise from `arcStart` over `arcLength` degrees.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>

namespace instruments {

class AngularGauge : public QWidget {
    Q_OBJECT
public:
    struct Section {
        double end = 0;  // value where the section ends (the first begins at the minimum)
        QColor colour;
    };

    explicit AngularGauge(QWidget* parent = nullptr);

    // A range whose maximum is not above its minimum is refused.
    bool setRange(double minimum, double maximum);
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    void setArc(double startDegrees, double lengthDegrees);
    // Labelled major ticks (the two ends included; at least 2) and unlabelled
    // minor ticks between two majors.
    void setTicks(int major, int minorBetween);
    int majorTicks() const { return major_; }
    int minorTicks() const { return minor_; }
    void setLabel(const QString& label);
    const QString& label() const { return label_; }
    void setLabelColour(const QColor& c);
    void setTickColour(const QColor& c);
    void setTickLabelColour(const QColor& c);
    QColor labelColour() const { return labelColour_; }
    // Section ends are kept in the range and in ascending order.
    void setSections(const std::array<Section, 3>& sections);
    const std::array<Section, 3>& sections() const { return sections_; }
    void setValue(double value);
    double value() const { return value_; }

    // Drawing angle (degrees, counter-clockwise from 3 o'clock) of a value;
    // values outside the range are held at its ends.
    double angleOf(double value) const;

    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double min_ = 0, max_ = 100;
    double arcStart_ = 225, arcLength_ = 270;
    int major_ = 9, minor_ = 3;
    QString label_;
    QColor labelColour_ = Qt::black, tickColour_ = Qt::black, tickLabelColour_ = Qt::black;
    std::array<Section, 3> sections_{};
    double value_ = 0;
};

}  // namespace instruments
