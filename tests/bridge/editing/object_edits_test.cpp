/*
 * Runs ObjectEdits against a real object database in a temporary directory and compares what is
 * stored with the route held in memory. An edit has to keep several things in step: the header,
 * the numbered points, the notes tied to a point number, the critical points that refer to a
 * waypoint, and the legs of CurRoute. The position of a new point comes from the cursor in the
 * shared state, so tests set it before each call. Results are read back through the database
 * indexes rather than from ObjectEdits itself.
 */
#include "bridge/editing/object_edits.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "routes/route_loading.h"

using namespace bridge;
using records::Bytes;
using records::DbObjectHeader;
using records::DbPoint;
using records::fromBytes;
using records::IsamOk;
using records::toBytes;

namespace {

struct Edits : ::testing::Test {
    std::filesystem::path dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    routes::RouteSet routes;
    // Must be declared before state, which is built from a reference to it.
    ObjectEditModes modes;
    ObjectEditState state{modes};
    std::unique_ptr<ObjectEdits> edits;

    void SetUp() override
    {
        // Process id and test name keep the directories of tests running at the same time apart.
        dir = std::filesystem::temp_directory_path() /
            ("objedits-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        std::string error;
        db = records::ObjectDatabase::OpenDatabase(dir, setup, clock, nullptr, &error);
        ASSERT_TRUE(db) << error;
        edits = std::make_unique<ObjectEdits>(*db, routes, state, [] { return 1'700'000'000u; });
    }
    void TearDown() override
    {
        // The edits refer to the database, so they go first; the database is closed before its
        // directory is removed.
        edits.reset();
        db.reset();
        std::filesystem::remove_all(dir);
    }

    static core::GeoPoint at(double lat, double lon) { return core::geoPointFromDegrees(lat, lon); }

    // Draws a route of `n` waypoints with the chart's first-point path.
    std::int32_t drawRoute(int n)
    {
        // RouteMode carries the number of the point being placed, and 1 starts a new object.
        // Waypoint n lies at latitude 59 + n/10 on one meridian, which makes each leg 6 NM due
        // north. Tests rely on these positions to tell which waypoint is which after renumbering.
        routes.CurRoute().clear();
        routes.CurRoute().State = routes::RouteDrawing;
        for (int k = 1; k <= n; ++k) {
            state.modes.RouteMode = k;
            state.CursorGeo = at(59.0 + 0.1 * k, 10.0);
            EXPECT_TRUE(edits->StartObject(state.CursorGeo, records::KindRoute, false, {}));
        }
        routes.CurRoute().State = routes::RouteEditing;
        return routes.CurRoute().Id;
    }
    std::vector<int> numbers(std::int32_t id)
    {
        std::vector<int> out;
        // Number 0 sorts before every stored point of the object, so the search lands on its first
        // one. The index orders by object and then number, and the walk ends at the first point of
        // another object. Critical points are listed too, after the waypoints.
        DbPoint from{};
        from.objectId = id;
        Bytes r;
        for (int rc = db->points().firstGreaterOrEqual(records::key::PointOfObject, toBytes(from), r);
             rc == IsamOk && fromBytes<DbPoint>(r).objectId == id;
             rc = db->points().next(records::key::PointOfObject, r)) {
            out.push_back(fromBytes<DbPoint>(r).number);
        }
        return out;
    }
    DbPoint point(std::int32_t id, int number)
    {
        DbPoint p{};
        p.objectId = id;
        p.number = static_cast<std::uint16_t>(number);
        Bytes r;
        EXPECT_EQ(db->points().readExact(records::key::PointOfObject, toBytes(p), r), IsamOk) << number;
        return fromBytes<DbPoint>(r);
    }
    std::string note(std::int32_t id, int number)
    {
        Bytes r;
        if (db->infos().readExact(records::key::InfoOfOwner,
                                  records::makeInfoRecord(id, static_cast<std::uint16_t>(number), ""), r) != IsamOk) {
            // A text of its own, so that a missing note can be told from an empty one.
            return "<none>";
        }
        return records::infoText(r);
    }
    void addNote(std::int32_t id, int number, const std::string& text)
    {
        ASSERT_EQ(db->infos().add(records::makeInfoRecord(id, static_cast<std::uint16_t>(number), text)), IsamOk);
    }
    // The slot is the point's own number, from 501 in these tests. The reference is the index of
    // its waypoint counted from 0, so reference 1 means waypoint 2.
    void addCritical(std::int32_t id, int slot, int reference)
    {
        DbPoint p{};
        p.objectId = id;
        p.number = static_cast<std::uint16_t>(slot);
        records::putU16(p, routes::route_point::kReference, static_cast<std::uint16_t>(reference));
        ASSERT_TRUE(db->WritePoint(p));
    }
};

TEST_F(Edits, RouteDrawnPointByPointStoresHeaderPointsAndLegs)
{
    const std::int32_t id = drawRoute(3);
    ASSERT_GT(id, 0);
    EXPECT_EQ(numbers(id), (std::vector<int>{1, 2, 3}));
    const auto& r = routes.CurRoute();
    EXPECT_EQ(r.Count, 3);
    // North is given as 360, not 0. A leg is kept with the waypoint it leaves, so Wp[0] holds the
    // one from waypoint 1 to 2.
    EXPECT_NEAR(r.Wp[0].LegCourse, 360.0, 0.01);  // due north
    EXPECT_NEAR(r.Wp[0].LegLength, 6.0, 0.05);
    // The header is read from the store because its count has to follow every added point, not
    // just the count in memory.
    DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    Bytes h;
    ASSERT_EQ(db->headers().readExact(records::key::KindId, toBytes(probe), h), IsamOk);
    EXPECT_EQ(+fromBytes<DbObjectHeader>(h).count, 3);
    EXPECT_EQ(+fromBytes<DbObjectHeader>(h).subtype, 2);
    EXPECT_EQ(+point(id, 2).lat, 35'520'000);  // 59.2 degrees in 1/10000 minute
}

TEST_F(Edits, NewObjectsAtOnePositionAreMovedEastOneUnit)
{
    state.CursorGeo = at(60.0, 5.0);
    state.modes.RouteMode = 1;
    ASSERT_TRUE(edits->StartObject(state.CursorGeo, records::KindLine, false, {}));
    const std::int32_t first = state.modes.SelectedDbId;
    // Back to 1 so that the call begins another object instead of adding a point to the line just
    // started.
    state.modes.RouteMode = 1;
    ASSERT_TRUE(edits->StartObject(state.CursorGeo, records::KindLine, false, {}));
    const std::int32_t second = state.modes.SelectedDbId;
    ASSERT_NE(first, second);
    auto startLon = [&](std::int32_t id) {
        DbObjectHeader probe{};
        probe.id = id;
        Bytes h;
        EXPECT_EQ(db->headers().readExact(records::key::Id, toBytes(probe), h), IsamOk);
        return fromBytes<DbObjectHeader>(h).startLon;
    };
    EXPECT_EQ(startLon(second) - startLon(first), 1);
    // With the insert flag a clash is refused instead.
    state.modes.RouteMode = 1;
    EXPECT_FALSE(edits->StartObject(state.CursorGeo, records::KindLine, true, {}));
    // The refusal leaves the selection alone; it still names the second line.
    EXPECT_EQ(state.modes.SelectedDbId, second);
}

TEST_F(Edits, SymbolsAtTheCursor)
{
    state.CursorGeo = at(58.5, 11.0);
    const auto mob = edits->AddSymbolAtCursor(50, 1);
    ASSERT_GT(mob.id, 0);
    EXPECT_FALSE(mob.askName);
    EXPECT_EQ(records::headerName(mob.header), "MOB");
    EXPECT_EQ(+mob.header.kind, records::KindSymbol);
    // For a symbol the header's count field holds the symbol code, not a number of points.
    EXPECT_EQ(+mob.header.count, 50);
    const auto other = edits->AddSymbolAtCursor(12, 3);  // same place: moved, not lost
    ASSERT_GT(other.id, 0);
    // Code 50 got its name by itself, while this one leaves the name to be asked for.
    EXPECT_TRUE(other.askName);
    EXPECT_EQ(+other.header.startLon, +mob.header.startLon + 1);
}

TEST_F(Edits, RemovingAWaypointRenumbersPointsNotesAndCriticalPoints)
{
    const std::int32_t id = drawRoute(5);
    for (int n = 1; n <= 5; ++n) { addNote(id, n, "note " + std::to_string(n)); }
    addCritical(id, 501, 1);  // on waypoint 2
    addCritical(id, 502, 2);  // on waypoint 3: goes with it
    addCritical(id, 503, 3);  // waypoint 4 -> 3
    addCritical(id, 504, 4);  // waypoint 5 -> 4
    addNote(id, 502, "critical");

    std::string error;
    ASSERT_TRUE(edits->StoreObjectPoints(3, false, &error)) << error;
    // Waypoints close the gap, 4 becoming 3 and 5 becoming 4, but critical points keep their own
    // numbers. 502 is missing because its waypoint was removed, and its note went with it.
    EXPECT_EQ(numbers(id), (std::vector<int>{1, 2, 3, 4, 501, 503, 504}));
    EXPECT_EQ(note(id, 3), "note 4");
    EXPECT_EQ(note(id, 4), "note 5");
    EXPECT_EQ(note(id, 5), "<none>");
    EXPECT_EQ(note(id, 502), "<none>");
    // Waypoint 3 has index 2. Reference 1 lies before it and stays; 3 and 4 lie behind it and drop
    // by one to 2 and 3.
    EXPECT_EQ(records::getU16(point(id, 501), routes::route_point::kReference), 1);
    EXPECT_EQ(records::getU16(point(id, 503), routes::route_point::kReference), 2);
    EXPECT_EQ(records::getU16(point(id, 504), routes::route_point::kReference), 3);
    const auto& r = routes.CurRoute();
    EXPECT_EQ(r.Count, 4);
    // Index 2 now holds the former waypoint 4, whose latitude is 59.4.
    EXPECT_NEAR(core::nrm2deg(r.Wp[2].Pos.lat), 59.4, 1e-6);
    EXPECT_NEAR(r.Wp[1].LegLength, 12.0, 0.1);  // 59.2 -> 59.4 after the removal
}

TEST_F(Edits, InsertingRenumbersAndAppendsAndAFullRouteRefuses)
{
    const std::int32_t id = drawRoute(3);
    addNote(id, 3, "last");
    state.CursorGeo = at(59.15, 10.05);
    // The number names the waypoint to insert after. The new point becomes 2, the old 2 and 3
    // become 3 and 4, and the note of the last point moves along from 3 to 4.
    ASSERT_TRUE(edits->StoreObjectPoints(1, true));
    EXPECT_EQ(numbers(id), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(note(id, 4), "last");
    EXPECT_NEAR(core::nrm2deg(routes.CurRoute().Wp[1].Pos.lat), 59.15, 1e-6);
    EXPECT_EQ(routes.CurRoute().Count, 4);
    // After the last point nothing moves.
    state.CursorGeo = at(59.5, 10.0);
    ASSERT_TRUE(edits->StoreObjectPoints(4, true));
    EXPECT_EQ(numbers(id), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(note(id, 4), "last");

    // The limit is reached in memory alone, while the store holds five points. The refusal
    // therefore rests on the route's count, and the store must stay untouched.
    routes.CurRoute().Count = routes::kMaxWaypoints;
    std::string error;
    EXPECT_FALSE(edits->StoreObjectPoints(2, true, &error));
    EXPECT_EQ(error, ObjectEdits::fullRouteText());
    EXPECT_EQ(numbers(id).size(), 5u);
}

TEST_F(Edits, AFailedRenumberingLeavesStoreAndRouteAsTheyWere)
{
    const std::int32_t id = drawRoute(3);
    addNote(id, 3, "three");
    addNote(id, 4, "stray");  // a note without its point: relinking 3 to 4 clashes
    const auto before = routes.CurRoute().Count;
    state.CursorGeo = at(59.15, 10.05);
    std::string error;
    // Inserting after waypoint 2 needs number 3 free, so point 3 and its note have to move to 4.
    // The stray note already has that key, and the failure must also undo any point already
    // renumbered.
    EXPECT_FALSE(edits->StoreObjectPoints(2, true, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(numbers(id), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(note(id, 3), "three");
    EXPECT_EQ(routes.CurRoute().Count, before);
    EXPECT_NEAR(core::nrm2deg(routes.CurRoute().Wp[2].Pos.lat), 59.3, 1e-6);
}

TEST_F(Edits, CuttingATrack)
{
    DbObjectHeader h{};
    h.kind = records::KindTrack;
    h.id = 1001;
    ASSERT_EQ(db->headers().add(toBytes(h)), IsamOk);
    for (int n = 1; n <= 5; ++n) {
        DbPoint p{};
        p.objectId = 1001;
        p.number = static_cast<std::uint16_t>(n);
        // The latitude records the original number, so a point can still be recognised after it
        // has moved to another track.
        p.lat = n * 1000;
        ASSERT_TRUE(db->WritePoint(p));
    }
    // A point that is not there aborts: nothing moves.
    EXPECT_EQ(edits->CutTrackAtPoint(1001, 9), 0);
    // A return of 0 means that no track was made, here because the object has no such point.
    EXPECT_EQ(edits->CutTrackAtPoint(4242, 1), 0);
    EXPECT_EQ(numbers(1001).size(), 5u);

    // The index counts from 0, so 2 is point 3, which stays as the end of the old track. Points 4
    // and 5 move to the new one as 1 and 2, which is why its first latitude is 4000. The old
    // header's end moves back to 3000.
    const std::int32_t cut = edits->CutTrackAtPoint(1001, 2);  // after point 3
    ASSERT_GT(cut, 0);
    EXPECT_EQ(numbers(1001), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(numbers(cut), (std::vector<int>{1, 2}));
    EXPECT_EQ(+point(cut, 1).lat, 4000);
    DbObjectHeader probe{};
    probe.id = 1001;
    Bytes r;
    ASSERT_EQ(db->headers().readExact(records::key::Id, toBytes(probe), r), IsamOk);
    EXPECT_EQ(+fromBytes<DbObjectHeader>(r).endLat, 3000);

    // At the last point the new track is empty and starts there.
    const std::int32_t empty = edits->CutTrackAtPoint(1001, 2);
    // Nothing follows point 3 any more, yet a header is still created and its id returned.
    ASSERT_GT(empty, 0);
    EXPECT_TRUE(numbers(empty).empty());
    probe.id = empty;
    ASSERT_EQ(db->headers().readExact(records::key::Id, toBytes(probe), r), IsamOk);
    EXPECT_EQ(+fromBytes<DbObjectHeader>(r).startLat, 3000);
}

TEST_F(Edits, RepairNumbersWaypointsOnlyNeverCriticalPoints)
{
    // The gaps are closed in order: 1 and 2 stay, 5 becomes 3 and 7 becomes 4. The note on 7 has
    // to follow to 4, while 501 must not be taken for the fifth waypoint.
    for (int n : {1, 2, 5, 7}) {
        DbPoint p{};
        p.objectId = 77;
        p.number = static_cast<std::uint16_t>(n);
        ASSERT_TRUE(db->WritePoint(p));
    }
    addCritical(77, 501, 1);
    addNote(77, 7, "seven");
    EXPECT_EQ(edits->RepairRoutePoints(77), 3);
    EXPECT_EQ(numbers(77), (std::vector<int>{1, 2, 3, 4, 501}));
    EXPECT_EQ(note(77, 4), "seven");
    // A second run finds the numbers without gaps and reports 0.
    EXPECT_EQ(edits->RepairRoutePoints(77), 0);
}

}  // namespace
