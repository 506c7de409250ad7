/*
 * Keeps the alarm list on screen in step with the alarm manager. Refresh copies the manager's list
 * into copy_, turns each entry into text and a style with alarmListRow, colours the rows and fits
 * the window's height and position to the row count. Rows and copy_ share one index, so clickRow
 * finds the entry behind a row without asking the manager again. rowStyles_ keeps the styles
 * shown, so that a palette change can recolour the rows without a new copy.
 */
#include "mainwindow/dialogs/alarm_list_window.h"

#include "mainwindow/dialogs/grid_cells.h"

#include <QHeaderView>
#include <QResizeEvent>

#include <cmath>
#include <cstdio>

namespace dialogs {

using alarms::TAlarm;

// The fraction of the day is scaled to whole seconds: 45000.75 leaves 0.75, that is 64800 seconds,
// shown as 18:00:00.
std::string timeOfDayText(double dateTime)
{
    double day = std::floor(dateTime);
    long seconds = std::lround((dateTime - day) * 86400.0);
    // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which has to read
    // 00:00:00 and not 24:00:00.
    if (seconds >= 86400) seconds -= 86400;
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

AlarmListRow alarmListRow(const TAlarm& entry)
{
    AlarmListRow row;
    row.time = timeOfDayText(entry.raiseTime);
    row.text = entry.text;
    // An active entry shows "Active" even if it is an event too; "New" is left for events that are
    // no longer active.
    row.status = entry.active ? "Active" : entry.isEvent ? "New" : "";
    // The code decides between alarm and warning. An acknowledged warning matches neither branch
    // and keeps the default Plain style.
    if (alarms::isAlarmCode(entry.code))
        row.style = entry.acknowledged ? AlarmRowStyle::AlarmAcknowledged : AlarmRowStyle::AlarmUnacknowledged;
    else if (alarms::isWarningCode(entry.code) && !entry.acknowledged)
        row.style = AlarmRowStyle::WarningUnacknowledged;
    return row;
}

// The count includes the header, and an empty list still gets one blank data row: 0 and 1 entries
// both give 2, 5 entries give 6.
int alarmListGridRows(std::size_t entries) { return std::max(int(entries) + 1, 2); }

// The two cases meet without a jump: 7 rows would give 7 x 25 + 37 = 212 as well, and 8 rows give
// 237.
int alarmListHeight(int gridRows) { return gridRows < 8 ? 212 : gridRows * 25 + 37; }

AlarmListWindow::AlarmListWindow(alarms::AlarmManager& manager, IMainFrame& frame, IAlarmListHost& host,
                                 QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint),
      manager_(manager),
      frame_(frame),
      host_(host),
      grid_(new QTableWidget(this))
{
    setObjectName(QStringLiteral("AlarmList"));
    setWindowTitle(QStringLiteral("Alarm list"));
    setFont(dialogFont());
    resize(kWidth, kMinHeight);
    grid_->setObjectName(QStringLiteral("Grid"));
    setUpStringGrid(*grid_, {69, 296, 91}, 24, true);
    grid_->setItemDelegate(new GridCellDelegate(QPalette::Dark, false, grid_));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Alarm type"), QStringLiteral("Status")});
    grid_->setRowCount(1);
    connect(grid_, &QTableWidget::cellPressed, this, [this](int row, int) { clickRow(row); });
}

void AlarmListWindow::colourRow(int row, AlarmRowStyle style)
{
    // Each row in the scheme's colours that read: a standing alarm in the
    // alarm colours, an acknowledged one in its red (or what reads) on the
    // list's background, a warning in the warning colours.
    const QPalette& pal = palette();
    const bridge::OverlayColourTable colours = overlayColours(frame_);
    QColor background = pal.color(QPalette::Base);
    QColor text = pal.color(QPalette::Text);
    bridge::ColourPair pair;
    switch (style) {
    case AlarmRowStyle::AlarmUnacknowledged: pair = bridge::alarmColours(colours); break;
    case AlarmRowStyle::AlarmAcknowledged:
        pair = bridge::acknowledgedAlarmColours(colours, bridge::toColorRef(background));
        break;
    case AlarmRowStyle::WarningUnacknowledged: pair = bridge::warningColours(colours); break;
    case AlarmRowStyle::Plain: break;
    }
    // Plain leaves the pair unset, so the palette colours chosen above stay.
    if (style != AlarmRowStyle::Plain) {
        background = bridge::fromColorRef(pair.background);
        text = bridge::fromColorRef(pair.text);
    }
    // The row's items must exist already; Refresh creates them with setCellText before it calls
    // this.
    for (int c = 0; c < grid_->columnCount(); ++c) {
        QTableWidgetItem* item = grid_->item(row, c);
        item->setBackground(background);
        item->setForeground(text);
    }
}

void AlarmListWindow::changeEvent(QEvent* event)
{
    // Before the first Refresh the grid has one row without items, but rowStyles_ is empty, so the
    // loop below does not touch it.
    QWidget::changeEvent(event);
    // A new scheme recolours the rows shown at once, not at the next change
    // of the alarms.
    if (event->type() == QEvent::PaletteChange && grid_)
        for (int r = 0; r < grid_->rowCount() && std::size_t(r) < rowStyles_.size(); ++r)
            colourRow(r, rowStyles_[std::size_t(r)]);
}

void AlarmListWindow::Refresh()
{
    copy_.clear();
    manager_.CopyAlarms(copy_);
    const int gridRows = alarmListGridRows(copy_.size());
    // The table widget does not count its header as a row.
    const int dataRows = gridRows - 1;
    grid_->setRowCount(dataRows);
    rowStyles_.clear();
    for (int r = 0; r < dataRows; ++r) {
        AlarmListRow row;
        // With an empty list, row 0 has no entry and is filled from the default row: no text,
        // Plain style.
        if (std::size_t(r) < copy_.size()) row = alarmListRow(copy_[std::size_t(r)]);
        setCellText(*grid_, r, 0, QString::fromStdString(row.time));
        setCellText(*grid_, r, 1, QString::fromStdString(row.text));
        setCellText(*grid_, r, 2, QString::fromStdString(row.status));
        colourRow(r, row.style);
        rowStyles_.push_back(row.style);
    }
    if (grid_->currentRow() >= dataRows) grid_->setCurrentCell(dataRows - 1, grid_->currentColumn());
    resize(kWidth, alarmListHeight(gridRows));
    // Comes after the resize because the top edge is worked out from the new height; x() keeps the
    // left edge where it was.
    placeOnBottom(*this, frame_.geometry(), x());
}

void AlarmListWindow::onAlarmChange()
{
    // A hidden window can skip the change, since showEvent refreshes anyway.
    if (isVisible()) Refresh();
}

void AlarmListWindow::clickRow(int row)
{
    // Catches a click on the blank row of an empty list.
    if (row < 0 || std::size_t(row) >= copy_.size()) return;
    const TAlarm& entry = copy_[std::size_t(row)];
    switch (entry.code) {
    case alarms::code::Antigrounding:
    case alarms::code::PossibleDanger: host_.showLookAheadAlerts(); break;
    case alarms::code::Caution: host_.inspectChartObject(entry); break;
    case alarms::code::Cpa:
    case alarms::code::CpaWarning: host_.showTarget(entry.source); break;
    default: break;
    }
}

void AlarmListWindow::showEvent(QShowEvent* event)
{
    // Every data cell is cleared before the refresh fills it again.
    grid_->clearContents();
    const MainFrameGeometry g = frame_.geometry();
    // Aligns the right edge with the chart panel's, for example 1000 - 452 = 548. The height is
    // settled by Refresh, which keeps this x, so the move has to come first.
    move(g.chartPanelWidth - width(), y());
    Refresh();
    host_.setInspectorHeight(kMinHeight);
    QWidget::showEvent(event);
}

void AlarmListWindow::hideEvent(QHideEvent* event)
{
    host_.hideInspector();
    host_.releaseAlertButton();
    QWidget::hideEvent(event);
}

void AlarmListWindow::resizeEvent(QResizeEvent* event)
{
    grid_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace dialogs
