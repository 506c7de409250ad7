// The "Alarm list" window: every alarm and warning that stands, newest
// first, with its raise time, text and state, coloured by kind and
// acknowledgement.  A click on a row opens that alarm's detail (the
// anti-grounding alerts, the chart object inspector or the target dialog);
// the window never acknowledges anything.
#pragma once

#include "alarms/alarm_manager.h"
#include "mainwindow/dialogs/main_frame.h"

#include <QTableWidget>
#include <QWidget>

#include <string>
#include <vector>

namespace dialogs {

// How a row is coloured.
enum class AlarmRowStyle {
    AlarmUnacknowledged,    // overlay colour 0 behind overlay colour 29
    AlarmAcknowledged,      // window background, overlay colour 0 text
    WarningUnacknowledged,  // overlay colour 29 behind black text
    Plain,                  // window colours
};

struct AlarmListRow {
    std::string time;  // time of day of the raise
    std::string text;
    std::string status;  // "Active", "New" or empty
    AlarmRowStyle style = AlarmRowStyle::Plain;
};

AlarmListRow alarmListRow(const alarms::TAlarm& entry);
// Time of day "hh:mm:ss" of a date-time in days.
std::string timeOfDayText(double dateTime);
// Grid rows with the header: entries + 1, at least 2.
int alarmListGridRows(std::size_t entries);
// Window height for a grid row count: 212 below 8 rows, else rows x 25 + 37.
int alarmListHeight(int gridRows);

// What a click in the list opens.
class IAlarmListHost {
public:
    virtual ~IAlarmListHost() = default;
    // Anti-grounding alerts dialog in look-ahead mode, shown.
    virtual void showLookAheadAlerts() = 0;
    // The chart object inspector with the object of a caution entry (its
    // object id and the chart database named by the extra text).
    virtual void inspectChartObject(const alarms::TAlarm& entry) = 0;
    // `SelectedTarget` = slot, then the target dialog shows it.
    virtual void showTarget(int slot) = 0;
    virtual void setInspectorHeight(int height) = 0;
    virtual void hideInspector() = 0;
    // The main window's "Show" button `btnAlert` comes up.
    virtual void releaseAlertButton() = 0;
};

class AlarmListWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 452;
    static constexpr int kMinHeight = 212;

    AlarmListWindow(alarms::AlarmManager& manager, IMainFrame& frame, IAlarmListHost& host, QWidget* parent = nullptr);

    // Rebuilds the grid from a fresh copy of the alarm list.
    void Refresh();
    // The alarm manager's change notification: refreshes while visible.
    void onAlarmChange();
    // A click on data row `row` (0 = first entry).
    void clickRow(int row);

    const std::vector<alarms::TAlarm>& entries() const { return copy_; }
    QTableWidget& grid() { return *grid_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void colourRow(int row, AlarmRowStyle style);

    alarms::AlarmManager& manager_;
    IMainFrame& frame_;
    IAlarmListHost& host_;
    QTableWidget* grid_;
    std::vector<alarms::TAlarm> copy_;
    std::vector<AlarmRowStyle> rowStyles_;  // of the rows shown
};

// Keeps what the list asked for, for tests and until the main window exists.
class RecordingAlarmListHost final : public IAlarmListHost {
public:
    void showLookAheadAlerts() override { ++lookAheadShown; }
    void inspectChartObject(const alarms::TAlarm& entry) override { inspected.push_back(entry.code); }
    void showTarget(int slot) override { targets.push_back(slot); }
    void setInspectorHeight(int height) override { inspectorHeight = height; }
    void hideInspector() override { ++inspectorHidden; }
    void releaseAlertButton() override { ++alertButtonReleased; }

    int lookAheadShown = 0;
    std::vector<int> inspected;
    std::vector<int> targets;
    int inspectorHeight = 0;
    int inspectorHidden = 0;
    int alertButtonReleased = 0;
};

}  // namespace dialogs
