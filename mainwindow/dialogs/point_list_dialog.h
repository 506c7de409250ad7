// The point list (`ListDlg`): the points of the line or route being drawn or
// edited as rows of number, latitude and longitude.  A typed row is stored as
// a point of the object (the object made at its first point), and the list is
// filled again from the record database.
#pragma once

#include "routes/point_list.h"

#include <QWidget>

#include <functional>

class QTableWidget;
class QTableWidgetItem;

namespace dialogs {

class PointListDialog final : public QWidget {
    Q_OBJECT
public:
    struct Host {
        std::function<records::ObjectDatabase*()> database;
        // What the list works on now (the route in work or the line).
        std::function<routes::PointListTarget()> target;
        // A row was stored: the caller counts the point, takes a new id and
        // has the object named, reloads the route and redraws.
        std::function<void(const routes::PointListApply&)> applied;
        std::function<void(const QString&)> showError;
    };

    explicit PointListDialog(Host host, QWidget* parent = nullptr);

    // `FormShow`: headings ("WP" while a route or simple line is drawn, else
    // "Pt.") and the rows of the stored points plus two for new ones.
    void FormShow();
    // Stores row `row` (1-based, the point number) as typed; the outcome.
    routes::PointListApply ApplyRow(int row);
    // Types a cell (1 latitude, 2 longitude) and applies its row, as Enter does.
    routes::PointListApply typeCell(int row, int column, const QString& text);

    QTableWidget& grid() { return *grid_; }
    // `GridGetEditMask`: the latitude (1) and longitude (2) masks, as the
    // cells are filled: " 59° 12.345' N", "010° 30.000' E".
    static QString editMask(int column);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void cellEdited(QTableWidgetItem* item);

    Host host_;
    QTableWidget* grid_;
    bool filling_ = false;
};

}  // namespace dialogs
