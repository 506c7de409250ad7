// The "Maritime calculations" window: distance and bearing between two
// positions (rhumb line and great circle), the position reached by bearing
// and distance, departure and arrival times, and positions in other
// geodetic datums.  The positions and the distance and bearing are kept in
// full precision; a box is read back only after the officer typed into it.
#pragma once

#include "catalogue/marine_calc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QWidget>

#include <optional>

namespace catalogue {

class ICalculatorHost {
public:
    virtual ~ICalculatorHost() = default;
    virtual LatLon ownPosition() const = 0;  // WGS 84
    virtual double ownSpeed() const = 0;     // knots over ground
    // Auto-follow off, the main chart centred on the position (WGS 84)
    // and the own ship's out-of-view count started afresh; true when the
    // chart moved.
    virtual bool panTo(const LatLon& position) = 0;
    virtual LatLon chartCentre() const = 0;
    // The bridge keyboard's mode (1 while the calculator is open).
    virtual void setKeyboardMode(int mode) = 0;
    virtual void releaseCalculatorButton() = 0;
    virtual int mainWindowHeight() const = 0;
};

class MarineCalculator final : public QWidget {
    Q_OBJECT
public:
    MarineCalculator(ICalculatorHost& host, QWidget* parent = nullptr);
    ~MarineCalculator() override;

    void btnCalcDistClick();
    void btnCalcToClick();
    void btnShowClick(bool to);
    // Where the last "Pan" took the chart (WGS 84); the chart marks it while
    // the calculator shows.
    std::optional<LatLon> markedPosition() const { return marked_; }
    void btnCenterClick(bool to);
    void edSpeedChange();

    LatLon fromWgs84() const { return fromWgs_; }
    LatLon toWgs84() const { return toWgs_; }
    double distance() const { return distance_; }
    double bearing() const { return bearing_; }

    // Named children.
    QLineEdit& fromLat() { return *edFromLat_; }
    QLineEdit& fromLon() { return *edFromLon_; }
    QLineEdit& toLat() { return *edToLat_; }
    QLineEdit& toLon() { return *edToLon_; }
    QLineEdit& loxDistance() { return *edLoxDst_; }
    QLineEdit& loxBearing() { return *edLoxBrg_; }
    QLineEdit& gcDistance() { return *edGcDst_; }
    QLineEdit& gcBearing() { return *edGcBrg_; }
    QLineEdit& returnBearing() { return *edRetBrg_; }
    QLineEdit& speed() { return *edSpeed_; }
    QLineEdit& passageTime() { return *edDistTime_; }
    QRadioButton& greatCircle() { return *rbGC_; }
    QCheckBox& metres() { return *ckMeter_; }
    QComboBox& fromDatum() { return *cbFromDatum_; }
    QComboBox& toDatum() { return *cbToDatum_; }
    QDateEdit& fromDate() { return *dtFromD_; }
    QTimeEdit& fromTime() { return *dtFromH_; }
    QDateEdit& toDate() { return *dtToD_; }
    QTimeEdit& toTime() { return *dtToH_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool readPositions();
    bool readSide(bool to);
    bool readDistanceBearing();
    void writeSide(bool to);
    void methodChanged();
    // Moves the other pickers after an edit of one side (fromSide: the From pickers).
    void pickersChanged(bool fromSide);
    double pickerDays(bool to) const;
    void setPickers(bool to, double days);
    Method method() const;

    ICalculatorHost& host_;
    DatumConverter datums_;
    LatLon fromWgs_, toWgs_;
    std::optional<LatLon> marked_;
    double distance_ = 0, bearing_ = 0;
    bool fromTyped_ = false, toTyped_ = false, distanceTyped_ = false;
    bool settingPickers_ = false;

    QLineEdit *edFromLat_, *edFromLon_, *edToLat_, *edToLon_;
    QLineEdit *edLoxDst_, *edLoxBrg_, *edGcDst_, *edGcBrg_, *edRetBrg_;
    QLineEdit *edSpeed_, *edDistTime_;
    QRadioButton *rbRL_, *rbGC_;
    QCheckBox* ckMeter_;
    QLabel *label5_, *label6_;
    QDateEdit *dtFromD_, *dtToD_;
    QTimeEdit *dtFromH_, *dtToH_;
    QComboBox *cbFromDatum_, *cbToDatum_;
};

}  // namespace catalogue
