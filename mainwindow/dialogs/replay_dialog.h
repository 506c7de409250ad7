// The replay dialog ("Replay"): a date and a time, "Show positions", the
// speed button and track bar, "Use DR".  A view of bridge::VoyageRecords;
// hiding it leaves replay mode.
#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimeEdit;

namespace bridge {
class LanguageEngine;
class VoyageRecords;
}  // namespace bridge

namespace mainwindow {

class ReplayDialog final : public QWidget {
    Q_OBJECT
public:
    // `language` may be null (the speed button keeps "Start"/"Stop").
    ReplayDialog(bridge::VoyageRecords& voyage, const bridge::LanguageEngine* language, QWidget* parent = nullptr);

    // Shown and hidden by the replay button.
    std::function<void()> shown;
    std::function<void()> hidden;

    void btnStartClick();
    void btnSpdClick();

    QDateEdit* dateEdit() const { return dtDate_; }
    QTimeEdit* timeEdit() const { return dtTime_; }
    QPushButton* startButton() const { return btnStart_; }
    QPushButton* speedButton() const { return btnSpd_; }
    QSlider* speedBar() const { return tbSpd_; }
    QCheckBox* deadReckoningBox() const { return ckDR_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    bridge::VoyageRecords& voyage_;
    const bridge::LanguageEngine* language_;
    QDateEdit* dtDate_ = nullptr;
    QTimeEdit* dtTime_ = nullptr;
    QPushButton* btnStart_ = nullptr;
    QPushButton* btnSpd_ = nullptr;
    QSlider* tbSpd_ = nullptr;
    QLineEdit* edSpd_ = nullptr;
    QCheckBox* ckDR_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace mainwindow
