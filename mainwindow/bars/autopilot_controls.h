// The autopilot's controls in the main window: the mode panel `pnApMode`
// with the "Track" and "Heading" buttons in the main panel, and the skinned
// autopilot panel (`APForm`) over the chart, bound to the program's
// autopilot so that its input side, its one-second resend and the bridge
// keyboard's course-step keys reach the panel.
#pragma once

#include <QObject>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bridge {
class MainProgram;
}

namespace panels {
class AutopilotModel;
class AutopilotPanel;
class IAutopilotSender;
}  // namespace panels

namespace mainwindow {

class MainWindow;

class AutopilotControls final : public QObject {
    Q_OBJECT
public:
    AutopilotControls(MainWindow& window, bridge::MainProgram& program);
    ~AutopilotControls() override;

    panels::AutopilotPanel* panel() { return panel_; }
    panels::AutopilotModel& model() { return *model_; }
    QLabel* modeLabel() { return mode_; }
    QPushButton* trackButton() { return track_; }
    QPushButton* headingButton() { return heading_; }
    // The settings' rate-of-turn scale v: the set rate starts at v and the
    // rate slider reaches min(10 v, 100).  Applied when the controls are set
    // up at start-up.
    void applyTrackControlLimits();

protected:
    // A new colour scheme colours the mode box again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMode();

    MainWindow& window_;
    bridge::MainProgram& program_;
    std::unique_ptr<panels::IAutopilotSender> sender_;
    std::unique_ptr<panels::AutopilotModel> model_;
    panels::AutopilotPanel* panel_ = nullptr;
    QLabel* mode_ = nullptr;
    QPushButton* track_ = nullptr;
    QPushButton* heading_ = nullptr;
};

}  // namespace mainwindow
