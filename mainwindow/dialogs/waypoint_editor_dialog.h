// The waypoint table window docked along the bottom of the chart: the rows of
// the route in work, the route defaults, the ETA zone, " Edit wayp.", "Lane"
// and "Info", and an on-screen keyboard.  The window shows what the
// WaypointTable model publishes and forwards typing, clicks and keys to it.
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>

#include <functional>

#include "mainwindow/dialogs/on_screen_keyboard.h"
#include "routes/waypoint_table.h"

namespace dialogs {

class WaypointEditorDialog final : public QWidget {
    Q_OBJECT
public:
    WaypointEditorDialog(routes::WaypointTable& table, std::function<routes::WaypointTableContext()> context,
                         QWidget* parent = nullptr);

    // Rebuilds the grid from the model (the one-second tick calls it while no
    // edit is under way).
    void refresh();

    // Direct handlers (buttons and keys call these; tests too).
    bool applyCell(int row, int column, const QString& text);  // row 1 = waypoint 1
    bool insertAtRow(int row);
    bool deleteRow(int row);
    bool toggleLeg(int row);
    // The mouse wheel on the table: the current cell's value one step up or
    // down; false when that cell is not stepped.
    bool stepCurrentCell(bool up);
    void btnKbdClick(bool norwegian);
    void btnXClick();

    QTableWidget& grid() { return *grid_; }
    // A cell's editor is open, or a default is being typed (the dialog is
    // then not refilled under it).
    bool cellEditing() const;
    QCheckBox& editWaypoints() { return *ckEditWp_; }
    QCheckBox& showLanes() { return *ckShowLanes_; }
    QCheckBox& showInfo() { return *ckShowInfo_; }
    QDoubleSpinBox& defaultSpeed() { return *edSpd_; }
    QDoubleSpinBox& defaultLane() { return *edIdx_; }
    QDoubleSpinBox& defaultTurn() { return *edTurn_; }
    QSpinBox& zone() { return *edEta_; }
    QLabel& message() { return *message_; }
    OnScreenKeyboard* visibleKeyboard();

signals:
    void routeChanged();      // redraw the chart
    void routeListChanged();  // export the route list again
    void turnWarning();       // a loaded route got a turn that cannot be sailed
    void editModeToggled(bool on);
    void showLanesChanged(bool on);
    void showInfoChanged(bool on);
    void zoneChanged(int hours);

protected:
    // Opened, it shows the route as it is now.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    routes::WaypointTableContext ctx() const;
    void report(const routes::EditResult& r);
    void applyDefaults();
    void typeIntoGrid(const QString& text, int key);

    routes::WaypointTable& table_;
    std::function<routes::WaypointTableContext()> context_;
    QTableWidget* grid_;
    QCheckBox* ckEditWp_;
    QCheckBox* ckShowLanes_;
    QCheckBox* ckShowInfo_;
    QDoubleSpinBox* edSpd_;
    QDoubleSpinBox* edIdx_;
    QDoubleSpinBox* edTurn_;
    QSpinBox* edEta_;
    QPushButton* btnKbd_;
    QPushButton* btnX_;
    QLabel* message_;
    OnScreenKeyboard* keyboard1_;
    OnScreenKeyboard* keyboard2_;
    bool filling_ = false;
};

}  // namespace dialogs
