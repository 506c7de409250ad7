// The waypoint table window offscreen: rows from the route, a typed speed
// reaches the store, the on-screen keyboard types into the current cell,
// Insert and Delete on the grid add and remove a waypoint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "routes/route_rules.h"

namespace dialogs {
namespace {

class CountingStore : public routes::WaypointStore {
public:
    bool storeWaypoint(const routes::R_typ&, int index, bool) override
    {
        writes.push_back(index);
        return true;
    }
    bool storeNote(const routes::R_typ&, int) override { return true; }
    bool storeAllPoints(const routes::R_typ& r) override
    {
        counts.push_back(r.Count);
        return true;
    }
    std::vector<int> writes;
    std::vector<int> counts;
};

TEST(WaypointEditorDialog, ShowsEditsAndTypesWithTheKeyboard)
{
    int argc = 0;
    QApplication app(argc, nullptr);
    routes::RouteSet set;
    routes::R_typ& r = set.CurRoute();
    r.Id = 77;
    r.State = routes::RouteEditing;
    r.setName("Oslofjord");
    r.Count = 3;
    r.DefSpeed10 = 120;
    r.DefLane100 = 20;
    r.DefTurn100 = 40;
    r.Wp[0].Pos = core::geoPointFromDegrees(59.0, 10.6);
    r.Wp[1].Pos = core::geoPointFromDegrees(59.4, 10.6);
    r.Wp[2].Pos = core::geoPointFromDegrees(59.8, 10.7);
    r.Wp[1].Note = "Pilot";
    routes::recomputeLegs(r);
    CountingStore store;
    routes::WaypointTable table(set, store);
    WaypointEditorDialog dlg(table, [] {
        routes::WaypointTableContext c;
        c.now = 1700000000;
        return c;
    });
    dlg.editWaypoints().setChecked(true);
    dlg.refresh();
    dlg.show();
    ASSERT_EQ(dlg.grid().rowCount(), 3);
    EXPECT_EQ(dlg.grid().item(0, routes::ColCourse)->text(), "000.0");
    EXPECT_EQ(dlg.grid().item(1, routes::ColNote)->text(), "Pilot");
    EXPECT_TRUE(dlg.windowTitle().startsWith("Oslofjord    3 wp"));

    // Typing into a cell (the grid's edit ends in cellChanged).
    dlg.grid().item(0, routes::ColSpeed)->setText("9.5");
    EXPECT_EQ(r.Wp[0].Speed10, 95);
    EXPECT_EQ(store.writes, std::vector<int>{0});
    EXPECT_EQ(dlg.grid().item(0, routes::ColSpeed)->text(), "9.5 kt");
    // A refused value leaves the cell as it was and says why.
    dlg.grid().item(1, routes::ColRot)->setText("0");
    EXPECT_FALSE(dlg.message().text().isEmpty());
    EXPECT_EQ(r.Wp[1].Rot10, routes::Rot10FromTurn(12.0, 0.4));

    // The on-screen keyboard types into the current cell.
    dlg.btnKbdClick(false);
    ASSERT_NE(dlg.visibleKeyboard(), nullptr);
    dlg.grid().setCurrentCell(1, routes::ColDelay);
    for (const char* k : {"1", "5", "Enter"}) { ASSERT_TRUE(dlg.visibleKeyboard()->press(k)); }
    EXPECT_EQ(r.Wp[1].Delay, 15);
    EXPECT_EQ(dlg.grid().item(1, routes::ColDelay)->text(), "15 m.");

    dlg.resize(1000, 420);
    QApplication::processEvents();
    const char* out = std::getenv("WAYPOINT_EDITOR_PNG");
    if (out != nullptr) { dlg.grab().save(out); }

    dlg.btnXClick();
    EXPECT_EQ(dlg.visibleKeyboard(), nullptr);

    // Insert and Delete keys on the grid.
    dlg.grid().setFocus();
    dlg.grid().setCurrentCell(1, routes::ColLat);
    QTest::keyClick(&dlg.grid(), Qt::Key_Insert);
    EXPECT_EQ(r.Count, 4);
    EXPECT_EQ(dlg.grid().rowCount(), 4);
    dlg.grid().setCurrentCell(1, routes::ColLat);
    QTest::keyClick(&dlg.grid(), Qt::Key_Delete);
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(store.counts, (std::vector<int>{4, 3}));
    EXPECT_EQ(dlg.grid().item(1, routes::ColNote)->text(), "Pilot");

    // A change reported for a cell without an item has nothing to apply.
    delete dlg.grid().takeItem(2, routes::ColNote);
    emit dlg.grid().cellChanged(2, routes::ColNote);
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(store.counts, (std::vector<int>{4, 3}));
}

}  // namespace
}  // namespace dialogs
