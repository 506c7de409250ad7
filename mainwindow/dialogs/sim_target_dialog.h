// The "Simulated target" window (`SimDlg`): course, speed and age of a
// simulated target.  Opened beside the target dialog it changes (or, with
// "Delete", removes) the simulated target shown there; opened alone it
// starts a new one at the chart centre.
#pragma once

#include "bridge/traffic/simulated_target.h"

#include <QDoubleSpinBox>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace dialogs {

// The speed box: its arrows and the wheel take the finer low-speed steps.
class SimSpeedBox final : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit SimSpeedBox(QWidget* parent = nullptr);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

class SimTargetDialog final : public QWidget {
    Q_OBJECT
public:
    struct Host {
        std::function<sensors::TargetContext*()> targets;
        // The slot the target dialog shows, -1 while it is hidden.
        std::function<int()> shownTarget;
        std::function<core::GeoPoint()> chartCentre;
        std::function<std::int32_t()> nowUtc;
        // A target was stored (the ARPA button shows, the overlay is redrawn).
        std::function<void(int slot)> stored;
        // The simulated target of the target dialog was deleted: it closes.
        std::function<void()> deleted;
        std::function<void(const QString&)> showError;
    };

    explicit SimTargetDialog(Host host, QWidget* parent = nullptr);

    // `FormShow`: the target dialog's simulated target, or a fresh entry.
    void FormShow();
    void OKBtnClick();
    void CancelBtnClick();

    QSpinBox& course() { return *edCourse_; }
    SimSpeedBox& speed() { return *edSpeed_; }
    QSpinBox& hours() { return *edHour_; }
    QSpinBox& minutes() { return *edMin_; }
    QLabel& top() { return *txTop_; }
    QPushButton& cancelButton() { return *CancelBtn_; }
    // The slot being edited, -1 for a new target.
    int editSlot() const { return editSlot_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Host host_;
    QLabel* txTop_;
    QSpinBox* edCourse_;
    SimSpeedBox* edSpeed_;
    QSpinBox* edHour_;
    QSpinBox* edMin_;
    QPushButton* OKBtn_;
    QPushButton* CancelBtn_;
    int editSlot_ = -1;
};

}  // namespace dialogs
