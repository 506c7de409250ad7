// The "Antigrounding alerts" dialog: the chart objects that endanger the
// ship, either from the look-ahead along the own ship's course (mode 0) or
// from the last route check of route 1 or 2 (modes 1, 2), leg by leg.  It
// holds the look-ahead lists themselves; a row shows its object in the
// chart object inspector and highlights it on the main chart.
#pragma once

#include "alarms/danger_alerts.h"
#include "mainwindow/dialogs/main_frame.h"
#include "routes/route_record.h"

#include <QTableWidget>
#include <QWidget>

#include <vector>

namespace dialogs {

// What the dialog needs of the chart views and the main window.
class IAlertsHost {
public:
    virtual ~IAlertsHost() = default;
    virtual std::string className(std::int32_t classCode) const = 0;
    // The language file's caption for route-check or look-ahead alerts.
    virtual std::string caption(bool routeCheck) const = 0;
    virtual routes::R_typ& route(int number) = 0;  // 1 or 2
    virtual routes::R_typ& currentRoute() = 0;     // `CurRoute`
    virtual bool lineEditMode() const = 0;
    // `MapView::GetRouteCheckResults` of the main view: swaps its lists in.
    virtual void takeRouteCheckResults(std::vector<alarms::TDangerObject>& dangers,
                                       std::vector<alarms::TDangerObject>& cautions) = 0;
    // The chart object inspector: an object's info (from the overview view
    // in look-ahead mode, else the main view), hidden, its height.
    virtual void inspect(const alarms::TDangerObject& object, bool lookAhead) = 0;
    virtual void hideInspector() = 0;
    virtual void setInspectorHeight(int height) = 0;
    // The main view's highlighted object; null clears it.
    virtual void highlightObject(const alarms::ObjectKey* key) = 0;
    // The main view's general danger highlight.
    virtual void setDangerHighlight(bool on) = 0;
    virtual bool alertButtonDown() const = 0;
    virtual void releaseAlertButton() = 0;
    virtual void releaseRouteDangerButton() = 0;
    // Brings a waypoint into view unless auto-follow is on, it is on the
    // chart already or a waypoint row is selected.
    virtual void bringWaypointIntoView(const routes::WP_typ& waypoint) = 0;
};

class AntigroundingAlertsDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 452;
    static constexpr int kHeight = 212;

    AntigroundingAlertsDialog(IMainFrame& frame, IAlertsHost& host, QWidget* parent = nullptr);

    // 0 look-ahead, 1 route 1, 2 route 2; set before showing or loading.
    void setMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    // The look-ahead report's handler swaps the overview view's fresh lists in.
    std::vector<alarms::TDangerObject>& lookAheadDangers() { return lookDangers_; }
    std::vector<alarms::TDangerObject>& lookAheadCautions() { return lookCautions_; }

    // Opened on the dangers ahead (the alarm list's anti-grounding and
    // possible-danger rows): look-ahead mode with these lists, shown.
    void showLookAhead(std::vector<alarms::TDangerObject> dangers, std::vector<alarms::TDangerObject> cautions);
    // Fills the grid for the mode; reload takes fresh route-check results.
    void FormLoad(bool reload);
    void ShowRowObject(int row);  // grid row: 0 header, 1.. data
    void clickRow(int row);       // data row 0..
    int routeResultRows(int route) const { return route == 1 ? route1Rows_ : route2Rows_; }
    void clearRouteResultRows(int route) { (route == 1 ? route1Rows_ : route2Rows_) = 0; }
    const alarms::AlertRows& rows() const { return rows_; }
    QTableWidget& grid() { return *grid_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A new colour scheme colours the rows again.
    void changeEvent(QEvent* event) override;

private:
    void paintRows();
    const std::vector<alarms::TDangerObject>& listOf(bool dangers) const;

    IMainFrame& frame_;
    IAlertsHost& host_;
    QTableWidget* grid_ = nullptr;
    int mode_ = 0;
    std::vector<alarms::TDangerObject> route1Dangers_, route1Cautions_, route2Dangers_, route2Cautions_;
    std::vector<alarms::TDangerObject> lookDangers_, lookCautions_;
    alarms::AlertRows rows_;
    int route1Rows_ = 0, route2Rows_ = 0;
    bool highlightOff_ = false;  // the look-ahead mode switched the danger highlight off
};

}  // namespace dialogs
