// The "Ais data" dialog: browses the AIS database (one record per vessel
// heard) by name, MMSI, IMO number or call sign, and with "Show" starts the
// replay of the recorded situation at the time the record was stored.
//
// The dialog reads into a record buffer of its own: a search that finds
// nothing keeps showing the dialog's last record, never one that the AIS
// input stored meanwhile.
#pragma once

#include "mainwindow/dialogs/main_frame.h"
#include "platform/clock.h"
#include "records/isam.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <cstdint>

namespace dialogs {

class IAisDatabaseHost {
public:
    virtual ~IAisDatabaseHost() = default;
    // `ReplayFocusMmsi`: the replay centres the chart on this vessel.
    virtual void setReplayFocusMmsi(std::int32_t mmsi) = 0;
    // Replay mode on, then the replay started at a local date-time (days).
    virtual void startReplayAt(double localDateTime) = 0;
    // The main window's "Query ais database" button comes up.
    virtual void releaseAisDbButton() = 0;
};

class AisDatabaseDialog final : public QWidget {
    Q_OBJECT
public:
    // Keys of the AIS file: 11 name, 12 MMSI, 13 IMO, 14 call sign.
    AisDatabaseDialog(records::IsamFile* aisFile, platform::IClock& clock, IMainFrame& frame, IAisDatabaseHost& host,
                      QWidget* parent = nullptr);

    // One search step: 1 up (first greater), 2 down (last less).
    void searchStep(int direction);
    // Moves the active key round name, MMSI, IMO, call sign.
    void selectKeyField(int direction);
    void btnShowClick();
    void setActiveKey(int key);

    int activeKey() const { return activeKey_; }
    bool typed() const { return typed_; }
    double recordTime() const { return recordTime_; }
    QLineEdit& nameEdit() { return *edName_; }
    QLineEdit& mmsiEdit() { return *edMmsi_; }
    QLineEdit& imoEdit() { return *edImo_; }
    QLineEdit& callEdit() { return *edCall_; }
    QPushButton& showButton() { return *btnShow_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* fieldOfKey(int key) const;
    void highlightKeyField();
    void showRecord();
    // A key-preview press: true when the dialog handled it.
    void previewKey(int key);

    records::IsamFile* file_;
    platform::IClock& clock_;
    IMainFrame& frame_;
    IAisDatabaseHost& host_;
    records::Bytes record_;  // the dialog's own record buffer
    int activeKey_ = 11;
    bool typed_ = false;
    double recordTime_ = 0;
    QLineEdit* edName_;
    QLineEdit* edMmsi_;
    QLineEdit* edImo_;
    QLineEdit* edCall_;
    QPushButton* btnShow_;
    QToolButton* up_;
    QToolButton* down_;
};

// Local date-time in days (since 30 December 1899) of a UTC time point.
double localDateTimeDays(std::chrono::system_clock::time_point utc);

}  // namespace dialogs
