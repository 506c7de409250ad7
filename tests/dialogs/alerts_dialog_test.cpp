/*
 * Checks the alerts dialog in its two modes, using a host that supplies routes and check results
 * and records what the dialog asks of it. In look-ahead mode the test fills the dialog's own lists
 * and then shows it; in route-check mode FormLoad pulls the results from the host and writes check
 * marks into the route's waypoints. Row clicks come back to the host as inspector, highlight or
 * waypoint calls, which the tests read from its vectors and counters.
 */
#include "mainwindow/dialogs/antigrounding_alerts_dialog.h"

#include "support/dialog_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace dialogs;
using alarms::TDangerObject;

namespace {

struct AlertsHost final : IAlertsHost {
    std::string className(std::int32_t c) const override
    {
        return c == 42 ? "Depth area" : c == 86 ? "Obstruction" : "Unknown object";
    }
    std::string caption(bool routeCheck) const override
    {
        return routeCheck ? "Route check alerts" : "Look-ahead alerts";
    }
    // Number 1 gives route1 and any other number gives route2.
    routes::R_typ& route(int n) override { return n == 1 ? *route1 : *route2; }
    routes::R_typ& currentRoute() override { return *route1; }
    bool lineEditMode() const override { return true; }
    // Swapping hands the results over and leaves the host with whatever the caller's vectors held,
    // so a test that reloads must set or clear both lists first.
    void takeRouteCheckResults(std::vector<TDangerObject>& d, std::vector<TDangerObject>& c) override
    {
        d.swap(viewDangers);
        c.swap(viewCautions);
    }
    void inspect(const TDangerObject& o, bool lookAhead) override { inspected.emplace_back(o.ClassCode, lookAhead); }
    void hideInspector() override { ++hidden; }
    void setInspectorHeight(int) override {}
    // A null key, meaning no highlight, is recorded as -1; otherwise the first id byte is kept,
    // which is the key given to object().
    void highlightObject(const alarms::ObjectKey* key) override { highlighted.push_back(key ? (*key)[0] : -1); }
    void setDangerHighlight(bool on) override { dangerHighlight.push_back(on); }
    bool alertButtonDown() const override { return alertDown; }
    void releaseAlertButton() override { alertDown = false; }
    void releaseRouteDangerButton() override { ++routeButtonReleased; }
    void bringWaypointIntoView(const routes::WP_typ& wp) override { broughtIntoView.push_back(wp.PointNo); }

    std::unique_ptr<routes::R_typ> route1 = std::make_unique<routes::R_typ>();
    std::unique_ptr<routes::R_typ> route2 = std::make_unique<routes::R_typ>();
    std::vector<TDangerObject> viewDangers, viewCautions;
    std::vector<std::pair<int, bool>> inspected;
    int hidden = 0;
    std::vector<int> highlighted;
    std::vector<bool> dangerHighlight;
    // Starts pressed, so hiding the dialog is expected to switch the danger highlight back on.
    bool alertDown = true;
    int routeButtonReleased = 0;
    std::vector<int> broughtIntoView;
};

// The key goes into one id byte, so it must stay within 0 to 255 to be recognised later in
// highlighted.
TDangerObject object(int cls, int key, int leg = -1, bool part = false)
{
    TDangerObject d;
    d.ClassCode = cls;
    d.ObjectId[0] = std::uint8_t(key);
    d.LegId = leg;
    d.LegFlag = part;
    d.DepthText = "4.5";
    d.DatabaseName = "NO5F1714";
    return d;
}

}  // namespace

TEST(AlertsDialog, LookAheadCautionsYellowDangersRed)
{
    dialogs_test::ensureApplication();
    FakeMainFrame frame;
    AlertsHost host;
    AntigroundingAlertsDialog dialog(frame, host);
    // Cautions take the first rows and dangers follow: rows 0 and 1 are keys 1 and 2, rows 2 to 4
    // are keys 3 to 5.
    dialog.lookAheadCautions() = {object(86, 1), object(42, 2)};
    dialog.lookAheadDangers() = {object(42, 3), object(alarms::kCheckImpossibleClass, 4), object(86, 5)};
    dialog.setMode(0);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Look-ahead alerts");
    ASSERT_EQ(dialog.grid().rowCount(), 5);
    EXPECT_EQ(dialog.grid().item(0, 0)->background().color(), QColor(255, 255, 0));
    EXPECT_EQ(dialog.grid().item(2, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(dialog.grid().item(3, 0)->text(), alarms::kLookAheadInvalidText);
    ASSERT_FALSE(host.dangerHighlight.empty());
    EXPECT_FALSE(host.dangerHighlight.back());  // switched off while shown
    // Row 1 shown on opening: a caution in the inspector from the overview view.
    ASSERT_EQ(host.inspected.size(), 1u);
    EXPECT_EQ(host.inspected[0], std::make_pair(86, true));
    dialogs_test::grabToPng(dialog, "antigrounding_alerts");

    // A danger row: highlight only.
    dialog.clickRow(2);
    EXPECT_EQ(host.inspected.size(), 1u);
    EXPECT_EQ(host.highlighted.back(), 3);
    // The lists replaced while open: a row whose entry is gone hides the inspector.
    dialog.lookAheadDangers().clear();
    // The grid still has its five rows, but row 4 now points at danger 2 of an empty list. The
    // count is compared with its earlier value because hideInspector may already have been called.
    const int hiddenBefore = host.hidden;
    dialog.clickRow(4);
    EXPECT_EQ(host.hidden, hiddenBefore + 1);

    dialog.hide();
    EXPECT_TRUE(host.dangerHighlight.back());  // the "Show" button was down
    EXPECT_EQ(host.highlighted.back(), -1);
    EXPECT_EQ(host.routeButtonReleased, 1);
}

TEST(AlertsDialog, RouteCheckRowsMarksAndWaypoint)
{
    dialogs_test::ensureApplication();
    FakeMainFrame frame;
    AlertsHost host;
    host.route1->Count = 5;
    for (int i = 0; i < 5; ++i) {
        host.route1->Wp[std::size_t(i)].Pos = {100 + i, 200 + i};
        host.route1->Wp[std::size_t(i)].PointNo = std::uint16_t(i + 1);
    }
    // The leg id indexes Wp directly: leg 1 marks Wp[1], leg 2 marks Wp[2] and leg 3 marks Wp[3].
    // The last argument says whether only part is meant, which turns the danger's mark into
    // DangerPart and its row sign into "+".
    host.viewDangers = {object(42, 7, 1, true)};
    host.viewCautions = {object(alarms::kCheckImpossibleClass, 8, 2, false), object(86, 9, 3, false)};
    AntigroundingAlertsDialog dialog(frame, host);
    dialog.setMode(1);
    dialog.FormLoad(true);
    EXPECT_EQ(dialog.routeResultRows(1), 3);
    QTableWidget& g = dialog.grid();
    EXPECT_EQ(g.item(0, 0)->text(), QString("4 =  ") + alarms::kInvalidCheckText);
    // The row for a check that could not be made keeps the button colour in its first column; the
    // caution yellow appears in the second.
    EXPECT_EQ(g.item(0, 0)->background().color(), dialog.palette().color(QPalette::Button));
    EXPECT_EQ(g.item(0, 1)->background().color(), QColor(255, 255, 0));
    EXPECT_EQ(g.item(2, 0)->text(), "2 +  Depth area");
    EXPECT_EQ(g.item(2, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(host.route1->Wp[1].CheckMarks, alarms::mark::DangerPart);
    EXPECT_EQ(host.route1->Wp[2].CheckMarks, alarms::mark::Unchecked);
    EXPECT_EQ(host.route1->Wp[3].CheckMarks, alarms::mark::Caution);

    // A click brings the leg's waypoint (the row's number) into view.
    dialog.clickRow(2);
    ASSERT_EQ(host.broughtIntoView.size(), 1u);
    // Row 2 reads "2 +", which is Wp[1] with PointNo 2.
    EXPECT_EQ(host.broughtIntoView[0], 2);

    // No results: one empty row, result rows 0.
    host.viewDangers.clear();
    host.viewCautions.clear();
    dialog.FormLoad(true);
    EXPECT_EQ(g.rowCount(), 1);
    EXPECT_EQ(dialog.routeResultRows(1), 0);
    // Reloading also wipes the marks of the previous check: Wp[1] held DangerPart before.
    EXPECT_EQ(host.route1->Wp[1].CheckMarks, 0);
}
