// Edits of the waypoint table stored in a real record database: a speed edit
// rewrites its point record, inserting and deleting rewrite the route with
// its notes and critical points renumbered, and the route loads back as it
// was edited.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

#include "routes/route_loading.h"
#include "routes/route_rules.h"
#include "routes/route_store.h"
#include "routes/waypoint_table.h"

namespace routes {
namespace {

// Opens a database in a temporary directory and puts one route into it under kId: a header, three
// points, two notes and a critical point with its own note. The same route is the current one in
// memory, so edits made through the table and the store can be compared with what loadBack reads
// from the records.
class RouteStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A fixed clock keeps time stamps independent of when the test runs.
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        std::string error;
        db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock, nullptr, &error);
        ASSERT_TRUE(db) << error;
        records::DbObjectHeader h{};
        h.kind = records::KindRoute;
        h.id = kId;
        h.count = 3;
        records::setHeaderName(h, "Fjord");
        ASSERT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
        R_typ& r = routes.CurRoute();
        r.Id = kId;
        r.State = RouteEditing;
        r.Count = 3;
        r.DefSpeed10 = 100;
        r.DefLane100 = 30;
        r.DefTurn100 = 50;
        r.Wp[0].Pos = core::geoPointFromDegrees(59.0, 10.0);
        r.Wp[1].Pos = core::geoPointFromDegrees(59.5, 10.5);
        r.Wp[2].Pos = core::geoPointFromDegrees(60.0, 10.5);
        r.Wp[1].Note = "pilot";
        r.Wp[2].Note = "berth";
        r.CpCount = 1;
        // Zero-based: the critical point belongs to the third waypoint, "berth".
        r.Wp[kFirstCriticalSlot].PointNo = 2;
        r.Wp[kFirstCriticalSlot].Lane100 = 100;
        r.Wp[kFirstCriticalSlot].Note = "call VTS";
        recomputeLegs(r);
        store = std::make_unique<RouteRecordStore>(*db, routes);
        ASSERT_TRUE(store->storeAllPoints(r));
    }

    // The stored route as the loader reads it.
    R_typ loadBack()
    {
        R_typ out;
        out.Id = kId;
        // Default settings are passed so that the route defaults seen by the tests must come from
        // the stored first point, not from here.
        RouteLoader loader(out, RouteLoadSettings{}, RouteLoadOptions{});
        // With the number left at zero, the search lands on the first point of this object.
        records::DbPoint from{};
        from.objectId = kId;
        records::Bytes rec;
        // Walks the index in point order until the object id changes or the read fails. The return
        // code is tested first, so a record is decoded only after a successful read.
        for (int rc = db->points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(from), rec);
             rc == records::IsamOk && records::fromBytes<records::DbPoint>(rec).objectId == kId;
             rc = db->points().next(records::key::PointOfObject, rec)) {
            const auto p = records::fromBytes<records::DbPoint>(rec);
            records::Bytes note;
            std::string text;
            // Notes are separate records keyed by route id and point number. A waypoint without
            // one is normal and loads with empty text.
            if (db->infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(kId, p.number, ""), note) ==
                records::IsamOk) {
                text = records::infoText(note);
            }
            loader.addPoint(p, text);
        }
        // The route is complete only after this call, so it must come before the return.
        loader.finish();
        return out;
    }

    // The header stores the number of waypoints apart from the point records, so an insert or
    // delete has to keep both in step. This reads the header's figure alone.
    int headerCount()
    {
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = kId;
        records::Bytes rec;
        EXPECT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(probe), rec), records::IsamOk);
        return records::fromBytes<records::DbObjectHeader>(rec).count;
    }

    static constexpr std::int32_t kId = 2042;
    // Members are destroyed in reverse order: the store goes before the routes and the database it
    // was built on, and the database is closed before its directory is removed.
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    RouteSet routes;
    std::unique_ptr<RouteRecordStore> store;
};

TEST_F(RouteStoreTest, TableEditsReachThePointRecords)
{
    WaypointTable table(routes, *store);
    WaypointTableContext ctx;
    ctx.editWaypoints = true;
    ASSERT_TRUE(table.LoadRoute(true, ctx));
    ASSERT_TRUE(table.ApplyCellEdit(1, ColSpeed, "12.5", ctx).ok());
    ASSERT_TRUE(table.ApplyCellEdit(2, ColNote, "quay 3", ctx).ok());
    // Reading from the database instead of the current route proves that the edits were stored and
    // not merely made in memory. "12.5" knots is stored as 125.
    R_typ back = loadBack();
    ASSERT_EQ(back.Count, 3);
    EXPECT_EQ(back.Wp[1].Speed10, 125);
    EXPECT_EQ(back.Wp[2].Note, "quay 3");
    EXPECT_EQ(back.DefLane100, 30);
    EXPECT_EQ(back.DefSpeed10, 100);

    // Insert before waypoint 2: the notes and the critical point move along.
    ASSERT_TRUE(table.InsertWaypoint(1, ctx).ok());
    back = loadBack();
    ASSERT_EQ(back.Count, 4);
    EXPECT_EQ(headerCount(), 4);
    EXPECT_EQ(back.Wp[2].Note, "pilot");
    EXPECT_EQ(back.Wp[3].Note, "quay 3");
    EXPECT_EQ(back.Wp[2].Speed10, 125);
    ASSERT_EQ(back.CpCount, 1);
    // The waypoint moved from index 2 to 3, and the reference must follow it, or the critical
    // point would jump to the "pilot" waypoint.
    EXPECT_EQ(back.Wp[kFirstCriticalSlot].PointNo, 3);
    EXPECT_EQ(back.Wp[kFirstCriticalSlot].Note, "call VTS");
    // The new waypoint lies halfway between its neighbours: (59.0 + 59.5) / 2 = 59.25.
    EXPECT_NEAR(core::nrm2deg(back.Wp[1].Pos.lat), 59.25, 1e-4);

    // Delete it again: the stored route is the edited three-point route.
    ASSERT_TRUE(table.DeleteWaypoint(1, ctx).ok());
    back = loadBack();
    ASSERT_EQ(back.Count, 3);
    EXPECT_EQ(headerCount(), 3);
    EXPECT_EQ(back.Wp[1].Note, "pilot");
    EXPECT_EQ(back.Wp[kFirstCriticalSlot].PointNo, 2);
    for (int k = 0; k < 3; ++k) {
        const auto& a = back.Wp[std::size_t(k)].Pos;
        const auto& b = routes.CurRoute().Wp[std::size_t(k)].Pos;
        // One stored unit is 1/600000 degree, so rounding to the nearest costs at most about
        // 0.83e-6 degrees, just within the tolerance.
        EXPECT_NEAR(core::nrm2deg(a.lat), core::nrm2deg(b.lat), 1e-6) << k;
        EXPECT_NEAR(core::nrm2deg(a.lon), core::nrm2deg(b.lon), 1e-6) << k;
    }
}

// Every kind of edit of the table (a typed value, a wheel step, a note, the
// defaults, with " Edit wayp." checked or not; an insert, a delete) of a
// route replicated to the other station is stored, marks the route for
// sending again and as changed here, and says so; a route that is not
// replicated keeps its mark.
TEST_F(RouteStoreTest, EveryTableEditOfAReplicatedRouteMarksItForSendingAndChangedHere)
{
    using Edit = std::function<EditResult(WaypointTable&, const WaypointTableContext&)>;
    struct Case {
        const char* what;
        bool editMode;  // " Edit wayp." checked
        Edit edit;
    };
    // The edits run one after another on the same route, which is not reset between passes. Insert
    // and delete both work at index 1, so the delete removes the waypoint just inserted and the
    // next round starts with three again. In later rounds some edits repeat a value already
    // stored, such as "quay 3", and must still mark the route.
    const Case edits[] = {
        {"typed speed", false, [](WaypointTable& t, const auto& c) { return t.ApplyCellEdit(1, ColSpeed, "12.5", c); }},
        {"wheel step", false, [](WaypointTable& t, const auto& c) { return t.StepCell(1, ColLane, true, c); }},
        {"note", false, [](WaypointTable& t, const auto& c) { return t.ApplyCellEdit(2, ColNote, "quay 3", c); }},
        {"defaults", false, [](WaypointTable& t, const auto& c) { return t.SetDefaults(110, 30, 50, c); }},
        {"typed speed in edit mode", true,
         [](WaypointTable& t, const auto& c) { return t.ApplyCellEdit(1, ColSpeed, "13.5", c); }},
        {"insert", true, [](WaypointTable& t, const auto& c) { return t.InsertWaypoint(1, c); }},
        {"delete", true, [](WaypointTable& t, const auto& c) { return t.DeleteWaypoint(1, c); }},
    };
    // The exact read comes first because rewriteCurrent replaces the record the file is positioned
    // on. A failed ASSERT leaves only this lambda, not the test.
    const auto setSubtype = [&](std::uint16_t subtype) {
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = kId;
        records::Bytes rec;
        ASSERT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(probe), rec), records::IsamOk);
        auto h = records::fromBytes<records::DbObjectHeader>(rec);
        h.subtype = subtype;
        ASSERT_EQ(db->headers().rewriteCurrent(records::toBytes(h)), records::IsamOk);
    };
    const auto subtype = [&] {
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = kId;
        records::Bytes rec;
        db->headers().readExact(records::key::KindId, records::toBytes(probe), rec);
        return records::fromBytes<records::DbObjectHeader>(rec).subtype;
    };
    // 28 and 27 are the subtypes of a replicated route, and after an edit both must read 27, the
    // mark for sending again. Subtype 2 stands for a route that is not replicated and must stay 2.
    for (const std::uint16_t before : {std::uint16_t(28), std::uint16_t(27), std::uint16_t(2)}) {
        for (const auto& [what, editMode, edit] : edits) {
            SCOPED_TRACE(std::string(what) + ", subtype " + std::to_string(before));
            setSubtype(before);
            // The mark outlives a pass, so it is cleared here; otherwise an edit that fails to set
            // it would go unnoticed.
            ASSERT_TRUE(db->ClearRouteChangedHere(kId));
            std::vector<std::int32_t> told;
            // Replaced in each pass, so told holds only the ids reported during this edit.
            store->replicatedRouteChanged = [&](std::int32_t id) { told.push_back(id); };
            WaypointTable table(routes, *store);
            WaypointTableContext ctx;
            ctx.editWaypoints = editMode;
            ASSERT_TRUE(table.LoadRoute(true, ctx));
            ASSERT_TRUE(edit(table, ctx).ok());
            if (std::string(what) == "typed speed") { EXPECT_EQ(loadBack().Wp[1].Speed10, 125); }
            const bool replicated = before != 2;
            EXPECT_EQ(subtype(), replicated ? 27 : 2);
            EXPECT_EQ(db->RouteChangedHere(kId), replicated);
            // One edit may report the route more than once, so the checks ask for at least one
            // report, and none for a route that is not replicated.
            EXPECT_FALSE(told.empty() && replicated);
            for (const std::int32_t id : told) EXPECT_EQ(id, kId);
            EXPECT_TRUE(told.empty() || replicated);
        }
    }
    // Gone with the route.
    ASSERT_TRUE(db->MarkRouteChangedHere(kId));
    // The last pass used subtype 2 and left the route unmarked, so the mark was set by hand above.
    // Without that, the check below would hold even if deleting left marks behind.
    ASSERT_EQ(db->DeleteObject(records::KindRoute, kId), records::ObjectDatabase::DeleteResult::Deleted);
    EXPECT_FALSE(db->RouteChangedHere(kId));
}

}  // namespace
}  // namespace routes
