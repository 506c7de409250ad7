// The "S. A. R." window: pattern type, start (own position or chart centre),
// start course, leg distance, iterations and field width; "Route" and "Line"
// build the pattern's points and hand them to the main window.
#pragma once

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <vector>

#include "routes/search_pattern.h"

namespace dialogs {

class SarDialog final : public QWidget {
    Q_OBJECT
public:
    // `start(ownPosition)` gives the own position or the main view's centre.
    explicit SarDialog(std::function<core::GeoPoint(bool ownPosition)> start, QWidget* parent = nullptr);

    // The pattern the controls describe.
    routes::SearchPatternInput input() const;
    void setType(routes::SearchPattern type);
    void btnRouteClick();
    void btnLineClick();

    QSpinBox& course() { return *udCourse_; }
    QDoubleSpinBox& distance() { return *udDistanse_; }
    QSpinBox& iterations() { return *udIterations_; }
    QDoubleSpinBox& width() { return *udWidth_; }

signals:
    void routeBuilt(const std::vector<core::GeoPoint>& points);
    void lineBuilt(const std::vector<core::GeoPoint>& points);
    void cancelled();

private:
    void typeChanged();

    std::function<core::GeoPoint(bool)> start_;
    QButtonGroup* rgType_;
    QButtonGroup* rgStart_;
    QSpinBox* udCourse_;
    QDoubleSpinBox* udDistanse_;
    QSpinBox* udIterations_;
    QDoubleSpinBox* udWidth_;
};

}  // namespace dialogs
