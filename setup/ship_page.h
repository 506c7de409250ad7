// The ship page: ship dimensions and the places of sensors,
// antennas and conning position on board (with a top view of the hull that
// follows every change), display and alarm switches, name, MMSI, the data
// export address with the station's installation number (and the route-id
// base it gives) and the buttons for the default values and the secondary
// past track.
#pragma once

#include "core/setup_rec.h"
#include "setup/ship_settings.h"

#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace setup {

// The hull picture with the six markers.
class HullView : public QWidget {
    Q_OBJECT
public:
    explicit HullView(const core::SetupRec& rec, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const core::SetupRec& rec_;
};

class ShipPage : public QWidget {
    Q_OBJECT
public:
    explicit ShipPage(core::SetupRec& rec, QWidget* parent = nullptr);

    void LoadFromRecord();
    void Commit();
    // Redraws the outline.
    void DrawShipOutline();
    // The "Data export Ip:" text, taken into the record at close.
    QString transferAddress() const;
    QCheckBox* hdtAlarmBox() const { return ckHDTalarm_; }
    // The installation number (1..65535) shown beside the export address,
    // with the route-id base it gives.
    void setInstallationNumber(int number);
    int installationNumber() const;

signals:
    void saveDefaultsClicked();
    void readDefaultsClicked();
    void eraseTrackClicked();
    void exportAddressEdited();

private:
    core::SetupRec& rec_;
    bool loading_ = false;
    HullView* hull_ = nullptr;
    std::array<QSpinBox*, kShipValues> values_{};
    QCheckBox* ckBackward_ = nullptr;
    QCheckBox* ckTrueRadar_ = nullptr;
    QCheckBox* ckRadarAtConning_ = nullptr;
    QCheckBox* ckHDTalarm_ = nullptr;
    QCheckBox* ckShiphandle_ = nullptr;
    QButtonGroup* alarmType_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* mmsi_ = nullptr;
    QLineEdit* exportIp_ = nullptr;
    QSpinBox* installation_ = nullptr;
    QLabel* routeIdBase_ = nullptr;
    void showRouteIdBase();
};

}  // namespace setup
