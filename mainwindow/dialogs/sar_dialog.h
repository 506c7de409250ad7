// The "S. A. R." window: pattern type, start (own position or chart centre),
// start course, leg distance, iterations and field width; "Route" and "Line"
// build the pattern's points and hand them to the main window; "QRS" shows
// the search grid of 11 x 16 cells over the chart while its button is down.
#pragma once

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <optional>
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

    // The search grid: shown while "QRS" is down, from the start point kept
    // when it was pressed, along the start course, cells of the distance.
    struct Grid {
        core::GeoPoint origin;
        double courseDeg = 180;
        double cellNm = 1.0;
    };
    std::optional<Grid> grid() const;
    void btnQrsClick();

    QSpinBox& course() { return *udCourse_; }
    QDoubleSpinBox& distance() { return *udDistanse_; }
    QSpinBox& iterations() { return *udIterations_; }
    QDoubleSpinBox& width() { return *udWidth_; }

signals:
    void routeBuilt(const std::vector<core::GeoPoint>& points);
    void lineBuilt(const std::vector<core::GeoPoint>& points);
    void cancelled();
    // The grid was shown, moved or taken away.
    void gridChanged();

private:
    void typeChanged();
    bool qrs() const;
    void releaseQrs();

    std::function<core::GeoPoint(bool)> start_;
    QButtonGroup* rgType_;
    QButtonGroup* rgStart_;
    QSpinBox* udCourse_;
    QDoubleSpinBox* udDistanse_;
    QSpinBox* udIterations_;
    QDoubleSpinBox* udWidth_;
    QPushButton* btnRoute_;
    QPushButton* btnLine_;
    QPushButton* btnQrs_;
    Grid grid_;
};

}  // namespace dialogs
