// The "Nmea data inputs" dialog: which port and sentence feed each of the
// first 15 sensor slots, their descriptions and whether data arrive, and
// the two position display settings the officer may change while sailing.
#pragma once

#include "mainwindow/dialogs/main_frame.h"
#include "sensors/nmea_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include <functional>

namespace dialogs {

class SensorStatusDialog final : public QWidget {
    Q_OBJECT
public:
    // releaseButton: the main window's "Nmea input status" button comes up.
    SensorStatusDialog(sensors::NmeaContext& nmea, IMainFrame& frame, std::function<void()> releaseButton,
                       QWidget* parent = nullptr);

    // Refreshes the status column and the enabling of the position choice
    // (the main window's 1 s tick calls it while the dialog is visible).
    void Update();
    // Caption and texts of the language file ("SetupPort" keys 1..4) and
    // the station's own address.
    void setTexts(const QString& caption, const QString& ownIp, const QString& use, const QString& asPrimary,
                  const QString& both);

    QTableWidget& grid() { return *grid_; }
    QComboBox& positionChoice() { return *cbPos_; }
    QCheckBox& bothPositions() { return *ckBoth_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillGrid();

    sensors::NmeaContext& nmea_;
    IMainFrame& frame_;
    std::function<void()> releaseButton_;
    QTableWidget* grid_;
    QComboBox* cbPos_;
    QCheckBox* ckBoth_;
    QPushButton* button1_;
    QLabel* tx1_;
    QLabel* tx2_;
    bool filling_ = false;
};

}  // namespace dialogs
