/*
 * Shows the results of the look-ahead or of a route check as rows and ties each row to its chart
 * object. FormLoad builds rows_ from the danger and caution lists of the current mode, and
 * paintRows writes them into the grid. A row holds only a list index and a danger flag, from which
 * ShowRowObject finds the object again through listOf. The mode has to be set before the dialog is
 * shown or loaded, because the choice of lists depends on it. Showing in look-ahead mode switches
 * the general danger highlight off, and hiding switches it on again.
 */
#include "mainwindow/dialogs/antigrounding_alerts_dialog.h"

#include "mainwindow/dialogs/grid_cells.h"
#include "platform/cp1252.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QResizeEvent>

namespace dialogs {

using alarms::AlertRows;

AntigroundingAlertsDialog::AntigroundingAlertsDialog(IMainFrame& frame, IAlertsHost& host, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint),
      frame_(frame),
      host_(host),
      grid_(new QTableWidget(this))
{
    setObjectName(QStringLiteral("AlarmDlg"));
    setWindowTitle(QStringLiteral("Antigrounding alerts"));
    setFont(dialogFont());
    resize(kWidth, kHeight);
    grid_->setObjectName(QStringLiteral("Grid"));
    setUpStringGrid(*grid_, {283, 66, 96}, 24, true);
    grid_->setItemDelegate(new GridCellDelegate(QPalette::Dark, true, grid_));
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Alert object type"), QStringLiteral("Depth"), QStringLiteral("Chart")});
    grid_->setRowCount(1);
    connect(grid_, &QTableWidget::cellPressed, this, [this](int row, int) { clickRow(row); });
    // The arrow keys walk through the objects.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // A move between columns of one row changes nothing here. The focus test keeps out cell
        // changes made by code while the grid does not have the keyboard focus. ShowRowObject
        // counts the header, hence row + 1.
        if (row != previous && QApplication::focusWidget() == grid_) ShowRowObject(row + 1);
    });
}

// Route modes and look-ahead differ only in where rows_ comes from; both end in paintRows. The
// route branch also updates the CheckMarks of the waypoints.
void AntigroundingAlertsDialog::FormLoad(bool reload)
{
    auto className = [this](std::int32_t c) { return host_.className(c); };
    if (mode_ == 1 || mode_ == 2) {
        routes::R_typ& current = host_.currentRoute();
        for (auto& wp : current.Wp) wp.CheckMarks = 0;
        routes::R_typ& route = host_.route(mode_);
        auto& dangers = mode_ == 1 ? route1Dangers_ : route2Dangers_;
        auto& cautions = mode_ == 1 ? route1Cautions_ : route2Cautions_;
        // Without reload the lists taken last are used again, so the rows can be rebuilt without a
        // new route check.
        if (reload) host_.takeRouteCheckResults(dangers, cautions);
        // Count is held within the size of Wp, so the loops below stay inside the array even if
        // Count is negative or too large.
        const int n = std::clamp(route.Count, 0, int(route.Wp.size()));
        // The marks travel through a plain vector: copied out of the waypoints, handed to
        // routeAlertRows, then written back with the values it leaves in them.
        std::vector<std::uint8_t> marks(std::size_t(n), 0);
        for (int i = 0; i < n; ++i) marks[std::size_t(i)] = route.Wp[std::size_t(i)].CheckMarks;
        rows_ = alarms::routeAlertRows(cautions, dangers, n, host_.lineEditMode(), className, marks);
        for (int i = 0; i < n; ++i) route.Wp[std::size_t(i)].CheckMarks = marks[std::size_t(i)];
        (mode_ == 1 ? route1Rows_ : route2Rows_) = int(rows_.rows.size());
    } else {
        rows_ = alarms::lookAheadAlertRows(lookCautions_, lookDangers_, className);
    }
    paintRows();
}

void AntigroundingAlertsDialog::showLookAhead(std::vector<alarms::TDangerObject> dangers,
                                              std::vector<alarms::TDangerObject> cautions)
{
    lookDangers_ = std::move(dangers);
    lookCautions_ = std::move(cautions);
    // Already showing other results: the dangers ahead replace them.
    const bool shown = isVisible();
    // Set before show(), because showEvent reads the mode to choose the caption, the rows and the
    // highlight.
    mode_ = 0;
    // show() on a visible window raises no showEvent, so the steps that depend on the mode are
    // done here by hand. A hidden window gets them from showEvent.
    if (shown) {
        setWindowTitle(platform::fromCp1252(host_.caption(false)));
        FormLoad(false);
        host_.setDangerHighlight(false);
        highlightOff_ = true;
        ShowRowObject(1);
    } else {
        show();
    }
    raise();
}

void AntigroundingAlertsDialog::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The rows themselves are unchanged, so painting them again from rows_ is enough.
    if (event->type() == QEvent::PaletteChange && grid_) paintRows();
}

void AntigroundingAlertsDialog::paintRows()
{
    // An empty result still gets one blank row, painted in the window colours because present is
    // false for it.
    const int dataRows = std::max<int>(int(rows_.rows.size()), 1);
    grid_->setRowCount(dataRows);
    const QPalette& pal = palette();
    // Dangers in the alarm colours, cautions in the warning colours, each
    // the scheme's pair that reads.
    const bridge::OverlayColourTable colours = overlayColours(frame_);
    const bridge::ColourPair danger = bridge::alarmColours(colours), caution = bridge::warningColours(colours);
    const bridge::ColourPair unchecked =
        bridge::readablePair({bridge::toColorRef(pal.color(QPalette::Button))},
                             {caution.text, bridge::toColorRef(pal.color(QPalette::ButtonText))});
    for (int r = 0; r < dataRows; ++r) {
        alarms::AlertRow row;
        if (std::size_t(r) < rows_.rows.size()) row = rows_.rows[std::size_t(r)];
        const bool present = std::size_t(r) < rows_.rows.size();
        setCellText(*grid_, r, 0, platform::fromCp1252(row.object));
        setCellText(*grid_, r, 1, platform::fromCp1252(row.depth));
        setCellText(*grid_, r, 2, platform::fromCp1252(row.chart));
        for (int c = 0; c < 3; ++c) {
            QColor background = pal.color(QPalette::Base), text = pal.color(QPalette::Text);
            // A row whose chart reads "---" takes the danger colours even when it is not a danger.
            if (present && (row.danger || row.chart == "---")) {
                background = bridge::fromColorRef(danger.background);
                text = bridge::fromColorRef(danger.text);
            } else if (present) {
                // Only the first column shows the invalid check; depth and chart keep the caution
                // colours.
                const bridge::ColourPair& pair = c == 0 && row.invalidCheck ? unchecked : caution;
                background = bridge::fromColorRef(pair.background);
                text = bridge::fromColorRef(pair.text);
            }
            grid_->item(r, c)->setBackground(background);
            grid_->item(r, c)->setForeground(text);
        }
    }
    if (grid_->currentRow() >= dataRows) grid_->setCurrentCell(dataRows - 1, 0);
}

// Has to pick the same lists as FormLoad does for a mode, otherwise a row's listIndex would lead
// to the wrong object.
const std::vector<alarms::TDangerObject>& AntigroundingAlertsDialog::listOf(bool dangers) const
{
    switch (mode_) {
    case 1: return dangers ? route1Dangers_ : route1Cautions_;
    case 2: return dangers ? route2Dangers_ : route2Cautions_;
    default: return dangers ? lookDangers_ : lookCautions_;
    }
}

void AntigroundingAlertsDialog::ShowRowObject(int row)
{
    // Grid row 1 is the first entry, rows_.rows[0].
    const int index = row - 1;
    // Row 0, and a row whose entry is gone (the lists were replaced).
    if (row <= 0 || index >= int(rows_.rows.size())) {
        host_.hideInspector();
        return;
    }
    const alarms::AlertRow& r = rows_.rows[std::size_t(index)];
    const std::vector<alarms::TDangerObject>& list = listOf(r.danger);
    // The look-ahead lists can be swapped through their accessors without rebuilding rows_, so an
    // index may lie past the end of a shorter list.
    if (r.listIndex >= list.size()) {
        host_.hideInspector();
        return;
    }
    const alarms::TDangerObject& object = list[r.listIndex];
    // Only cautions open the inspector; for a danger it is hidden and the object is just
    // highlighted on the chart.
    if (!r.danger)
        host_.inspect(object, mode_ == 0);
    else
        host_.hideInspector();
    host_.highlightObject(&object.ObjectId);
    frame_.requestChartRedraw();
}

void AntigroundingAlertsDialog::clickRow(int row)
{
    ShowRowObject(row + 1);
    // Look-ahead rows belong to no waypoint, and the blank row has no entry.
    if (mode_ == 0 || row < 0 || std::size_t(row) >= rows_.rows.size()) return;
    // The number in the row's object text counts waypoints from 1, so 3 leads to Wp[2].
    const int n = alarms::leadingNumber(rows_.rows[std::size_t(row)].object);
    routes::R_typ& current = host_.currentRoute();
    if (n >= 1 && current.validWaypoint(n - 1)) {
        const routes::WP_typ& wp = current.Wp[std::size_t(n - 1)];
        // A position with a zero longitude or latitude is not brought into view.
        if (wp.Pos.lon != 0 && wp.Pos.lat != 0) host_.bringWaypointIntoView(wp);
    }
}

void AntigroundingAlertsDialog::showEvent(QShowEvent* event)
{
    grid_->clearContents();
    const MainFrameGeometry g = frame_.geometry();
    // Puts the window in the bottom right corner of the chart panel: with a panel 1000 wide and a
    // main window 1024 high, at 1000 - 452 = 548 and 1024 - 212 = 812.
    move(g.chartPanelWidth - width(), g.mainHeight - height());
    setWindowTitle(platform::fromCp1252(host_.caption(mode_ != 0)));
    FormLoad(false);
    if (mode_ != 0)
        grid_->setCurrentCell(0, 0);
    else {
        host_.setDangerHighlight(false);
        // Remembered for hideEvent, which would otherwise not know that the highlight has to come
        // back.
        highlightOff_ = true;
    }
    // Starts with the first entry; if there are no rows, this hides the inspector.
    ShowRowObject(1);
    host_.setInspectorHeight(kHeight);
    QWidget::showEvent(event);
}

void AntigroundingAlertsDialog::hideEvent(QHideEvent* event)
{
    host_.hideInspector();
    host_.highlightObject(nullptr);
    // The dangers ahead are highlighted again: after the alarm list's "Show"
    // button, and whenever this dialog switched them off, however it was
    // opened (else they would stay off for the rest of the watch).
    const bool buttonDown = host_.alertButtonDown();
    // The button's state was read before this call, since the release changes it and the next line
    // still needs it.
    if (buttonDown) host_.releaseAlertButton();
    if (buttonDown || highlightOff_) host_.setDangerHighlight(true);
    // Cleared so that a later route-check session does not switch the highlight on when it closes.
    highlightOff_ = false;
    host_.releaseRouteDangerButton();
    frame_.requestChartRedraw();
    QWidget::hideEvent(event);
}

void AntigroundingAlertsDialog::resizeEvent(QResizeEvent* event)
{
    grid_->setGeometry(0, 0, width(), height());
    QWidget::resizeEvent(event);
}

}  // namespace dialogs
