// The main panel's small buttons bound to the program's `MainPanelButtons`:
// "Relative COG vectors" on the own-ship page, the cursor distance unit
// buttons, the bearing-line and range-marker panels over the chart with the
// range markers' unit buttons, the alarm list's "Show" button with the alarm
// list window, the ETA part of the waypoint panel and the tide button with
// the tide window.
#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/panels/tide_marks.h"
#include "core/navgeometry.h"

class QCheckBox;
class QFrame;
class QLabel;
class QToolButton;

namespace bridge {
class MainProgram;
}

namespace dialogs {
class AlarmListWindow;
}

namespace catalogue {
class TideWindow;
}

namespace panels {
class SkinnedPanel;
}

namespace mainwindow {

class MainWindow;

class MainPanelButtonsBinder final : public QObject {
    Q_OBJECT
public:
    MainPanelButtonsBinder(MainWindow& window, bridge::MainProgram& program);
    ~MainPanelButtonsBinder() override;

    QCheckBox* relativeVectors() { return relCrs_; }
    QToolButton* alertButton() { return alert_; }
    QToolButton* tideButton() { return tide_; }
    // 0 EBL 1, 1 EBL 2, 2 VRM 1, 3 VRM 2.
    QFrame* markerPanel(int i) { return markers_[std::size_t(i)]; }
    QToolButton* vrmButton(int n) { return vrmUnit_[std::size_t(n == 2 ? 1 : 0)]; }
    dialogs::AlarmListWindow* alarmList() { return alarmList_; }
    catalogue::TideWindow* tideWindow() { return tideWindow_; }
    // The tide ports marked on the chart now.
    const std::vector<bridge::TideMark>& tideMarks() const { return tideMarks_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeMarkerPanels();
    void placeMarkerPanels();
    void showMarkers();
    void showButtons();
    void makeAlarmList();
    void makeTideWindow();
    // The tide ports marked on the chart, redrawn when they changed; the
    // tide window showing the port of a number (false: no such port).
    void showTideMarks(std::vector<bridge::TideMark> marks);
    bool showTidePort(std::int32_t number);
    void bindEtaPanel();
    void makePositionButtons();

    class Frame;
    class ListHost;
    class TideHost;

    MainWindow& window_;
    bridge::MainProgram& program_;
    QCheckBox* relCrs_ = nullptr;
    QToolButton* alert_ = nullptr;
    QToolButton* tide_ = nullptr;
    std::array<QFrame*, 4> markers_{};
    std::array<QLabel*, 4> markerText_{};
    std::array<QWidget*, 4> markerLed_{};
    std::array<QToolButton*, 2> vrmUnit_{};
    std::unique_ptr<Frame> frame_;
    std::unique_ptr<ListHost> listHost_;
    dialogs::AlarmListWindow* alarmList_ = nullptr;
    std::unique_ptr<TideHost> tideHost_;
    catalogue::TideWindow* tideWindow_ = nullptr;
    std::vector<bridge::TideMark> tideMarks_;
    // The chart's plain click as the program binds it, before the marks.
    std::function<bool(const core::ScreenPoint&, bool)> plainClickBefore_;
    QObject* etaBox_ = nullptr;
    QPointer<panels::SkinnedPanel> autopilot_;
};

}  // namespace mainwindow
