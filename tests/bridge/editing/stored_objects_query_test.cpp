/*
 * Runs the object query against a real database in a temporary folder. A test adds a header, and
 * points where it needs them, opens the object to fill a view, passes a set of edits to save, and
 * reads the records back to see what was written. The save takes no object argument and works on
 * whatever was opened last, so the open has to come first. Route tests also keep a loaded route in
 * memory that the query reaches through a callback, and check that captions and edits agree with
 * it. Track ring points come from the setup record instead of the database.
 */
#include "bridge/editing/stored_objects.h"
#include "bridge/editing/stored_objects_query.h"

#include "core/geodesy_lib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace bridge;
using records::DbObjectHeader;

namespace {

// One degree in stored units, 60 minutes of 10000 parts each, so 60 * kMin = 36000000 is 60 N and
// 10000 is one minute.
constexpr std::int32_t kMin = 600000;

// The query is built on references to the database and setup, so both must outlive it.
struct QueryTest : ::testing::Test {
    std::filesystem::path dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    std::unique_ptr<ObjectQuery> query;

    void SetUp() override
    {
        // The process id and test name keep the folders of tests running side by side apart.
        dir = std::filesystem::temp_directory_path() /
            ("object-query-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        db = records::ObjectDatabase::OpenDatabase(dir, setup, clock);
        // A failed open has to stop here, because the next statement dereferences the pointer.
        ASSERT_TRUE(db);
        // The fixed time is what a save stamps on a header, which lets tests compare it exactly.
        query = std::make_unique<ObjectQuery>(
            *db, setup, [] { return std::int64_t(1'700'000'000); }, [] { return 0; });
    }
    void TearDown() override
    {
        // The query goes first since it refers to the database, and the folder is deleted after
        // the database has been released.
        query.reset();
        db.reset();
        std::filesystem::remove_all(dir);
    }
    DbObjectHeader add(std::uint16_t kind, std::int32_t id, std::uint16_t subtype, std::int32_t lat = 60 * kMin,
                       std::int32_t lon = 10 * kMin, std::int32_t endLat = 60 * kMin, std::int32_t endLon = 10 * kMin)
    {
        DbObjectHeader h{};
        h.kind = kind;
        h.id = id;
        h.subtype = subtype;
        h.startLat = lat;
        h.startLon = lon;
        h.endLat = endLat;
        h.endLon = endLon;
        // Count and length start nonzero so that a test can tell a save that resets them from one
        // that leaves them alone.
        h.count = 7;
        h.length = 33;
        // This is 10000 seconds before the query's clock, so a new time stamp after a save is
        // visible.
        h.time = 1'699'990'000;
        EXPECT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
        return h;
    }
    DbObjectHeader stored(const DbObjectHeader& h)
    {
        records::Bytes out;
        // The lookup goes by kind and id, so the header as first added still finds its record
        // after a save has changed the other fields.
        EXPECT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(h), out), records::IsamOk);
        return records::fromBytes<DbObjectHeader>(out);
    }
};

TEST_F(QueryTest, AZoneOfOneMileShowsItsRadiusAndArea)
{
    // The rim 1 NM north of the centre along the geodesic.
    const core::GeodesicDirect rim = core::geodesicDirectDeg(60.0, 10.0, 0.0, core::kMetresPerNm);
    // A zone keeps its centre as the start position and a point on its rim as the end position.
    // The radius is the distance between them.
    const DbObjectHeader h =
        add(records::KindZone, 30001, 3, 60 * kMin, 10 * kMin, std::int32_t(std::lround(rim.latDeg * kMin)), 10 * kMin);
    QueryView view;
    ASSERT_TRUE(query->open(h, -1, 0, view));
    // The header time 1699990000 is 19:26:40 UTC on 14 November 2023, and the caption drops the
    // seconds.
    EXPECT_EQ(view.caption, "Mariner object: ZONE  (id: 30001)  14 / 11 - 2023  19:26");
    // With a radius of 1 NM the area is pi = 3.14 square miles, or pi * 1.852 * 1.852 = 10.78
    // square kilometres.
    EXPECT_EQ(view.data, " Rad.: 1.00 Nm (1.85 km.)\r\n Area: 3.14 Nm (10.78 km.)");
    EXPECT_TRUE(view.showFill);
    EXPECT_TRUE(view.fillChecked);
}

// Fill is coded in the subtype together with the colour. Removing it adds 10 to a line's subtype
// (12 to 22, 112 to 122) but 20 to that of a zone (1 to 21), and setting it takes the same amount
// off again (22 to 12 for a line, 23 to 3 for a field). A zone of subtype 4 is filled already and
// stays 4.
TEST_F(QueryTest, FillTogglesTheStoredSubtype)
{
    struct Case {
        std::uint16_t kind, subtype;
        bool fill;
        std::uint16_t expected;
    };
    std::int32_t id = 10000;
    for (const Case& c : {Case{records::KindLine, 12, false, 22}, Case{records::KindLine, 22, true, 12},
                          Case{records::KindLine, 112, false, 122}, Case{records::KindZone, 1, false, 21},
                          Case{records::KindField, 23, true, 3}, Case{records::KindZone, 4, true, 4}}) {
        // A new id and a latitude shifted by it keep the six records distinct.
        ++id;
        const DbObjectHeader h = add(c.kind, id, c.subtype, 60 * kMin + id);
        QueryView view;
        ASSERT_TRUE(query->open(h, -1, 0, view));
        QueryEdits e;
        e.dataChanged = true;
        e.fill = c.fill;
        const QuerySaveResult r = query->save(e);
        // The redraw is requested in the last case too, where the subtype comes out unchanged.
        EXPECT_TRUE(r.chartRedrawReq);
        // The unary plus yields a plain integer, so the macro binds its reference to a temporary
        // and not to the field in the record.
        EXPECT_EQ(+stored(h).subtype, c.expected) << c.kind << " " << c.subtype;
        EXPECT_EQ(+stored(h).time, 1'700'000'000u);
    }
}

// A name that starts with an at sign and a number is a command as well as a name. "@5" is stored
// as " 5" with subtype 6 and count 0, and the length becomes ten times the number, 50, except for
// lines and routes, where it becomes 0.
TEST_F(QueryTest, TheAtSignNameRuleAppliesToEveryKind)
{
    struct Case {
        std::uint16_t kind;
        std::int32_t id;
        int length;  // lines and routes are recounted at the next drawing
    };
    const Case cases[] = {
        {records::KindSymbol, 20001, 50}, {records::KindLine, 10001, 0},   {records::KindRoute, 30001, 0},
        {records::KindZone, 40001, 50},   {records::KindField, 50001, 50}, {records::KindPositionLine, 60001, 50},
    };
    QueryView view;
    QueryEdits e;
    e.nameModified = true;
    e.name = "@5";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const DbObjectHeader h = add(c.kind, c.id, 2, ++n * 61 * kMin);
        // This open selects the record that the following save writes. Without it the save would
        // go to the object of the previous pass.
        ASSERT_TRUE(query->open(h, -1, 0, view));
        query->save(e);
        const DbObjectHeader s = stored(h);
        EXPECT_EQ(records::headerName(s), " 5");
        EXPECT_EQ(+s.length, c.length);
        EXPECT_EQ(+s.subtype, 6);
        EXPECT_EQ(+s.count, 0);
    }
    // Any other name leaves the subtype alone.
    const DbObjectHeader line = add(records::KindLine, 10002, 2, 99 * kMin);
    ASSERT_TRUE(query->open(line, -1, 0, view));
    // Here the at sign comes last, so the name is stored as typed.
    e.name = "Cable 5@";
    query->save(e);
    EXPECT_EQ(records::headerName(stored(line)), "Cable 5@");
    EXPECT_EQ(+stored(line).subtype, 2);

    const DbObjectHeader sym = add(records::KindSymbol, 20002, 2, 98 * kMin);
    // A long name keeps 29 characters; a huge number is bounded.
    ASSERT_TRUE(query->open(sym, -1, 0, view));
    e.name = "@999999999999";
    query->save(e);
    // 65530 is the largest multiple of ten that fits in 16 bits, so the bound also keeps the
    // number from wrapping to a small length.
    EXPECT_EQ(+stored(sym).length, 65530);
    e.name = std::string(40, 'x');
    ASSERT_TRUE(query->open(sym, -1, 0, view));
    query->save(e);
    EXPECT_EQ(records::headerName(stored(sym)), std::string(29, 'x'));
}

// One opened object takes three saves in a row: store, replace by a longer text, remove. No new
// open is needed between them.
TEST_F(QueryTest, NotesAreStoredRewrittenCutAndRemoved)
{
    const DbObjectHeader sym = add(records::KindSymbol, 20001, 2);
    QueryView view;
    ASSERT_TRUE(query->open(sym, -1, 0, view));
    EXPECT_EQ(view.note, "");
    QueryEdits e;
    e.noteModified = true;
    e.note = "Wreck\r\nleft alone";
    query->save(e);
    // The second argument is the sub-number of the note, 0 for the object as a whole.
    EXPECT_EQ(query->readNote(20001, 0), "Wreck\r\nleft alone");
    e.note = std::string(6000, 'n');
    query->save(e);
    EXPECT_EQ(query->readNote(20001, 0).size(), ObjectQuery::kNoteLimit);
    // An emptied note deletes its record instead of storing an empty text, so the read by owner
    // below must fail.
    e.note.clear();
    query->save(e);
    records::Bytes out;
    EXPECT_NE(db->infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(20001, 0, {}), out),
              records::IsamOk);
}

TEST_F(QueryTest, WaypointWarningsAndTheFirstPointsDefaults)
{
    const DbObjectHeader route = add(records::KindRoute, 5, 2);
    // Offsets 34 and 36 hold the warning mode and amount of a waypoint, as the values read back at
    // the end show. In point 1 the same two places hold the route's defaults, 25 and 120, which a
    // warning must not overwrite.
    for (std::uint16_t n : {1, 2}) {
        records::DbPoint p{};
        p.objectId = 5;
        p.number = n;
        p.lat = 60 * kMin + n * 10000;
        p.lon = 10 * kMin;
        records::putU16(p, 34, n == 1 ? 25 : 0);  // point 1: the default lane
        records::putU16(p, 36, n == 1 ? 120 : 0);
        ASSERT_TRUE(db->WritePoint(p));
    }
    QueryView view;
    // The index counts from 0 and the stored number from 1, so index 1 goes with number 2.
    ASSERT_TRUE(query->open(route, 1, 2, view));
    EXPECT_TRUE(view.showWarning);
    EXPECT_EQ(view.caption.substr(0, 8), "ROUTE WP");
    QueryEdits e;
    e.dataChanged = true;
    e.warnMode = 2;
    e.warnAmount = 15;
    query->save(e);
    // The first point shows no warning and keeps its defaults.
    ASSERT_TRUE(query->open(route, 0, 1, view));
    EXPECT_FALSE(view.showWarning);
    // The same edits are saved with the first point open. They still ask for warning 2 and 15, yet
    // point 1 must read back as 25 and 120.
    query->save(e);
    records::DbPoint key{};
    key.objectId = 5;
    records::Bytes out;
    for (std::uint16_t n : {1, 2}) {
        key.number = n;
        ASSERT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(key), out), records::IsamOk);
        const auto p = records::fromBytes<records::DbPoint>(out);
        EXPECT_EQ(records::getU16(p, 34), n == 1 ? 25 : 2);
        EXPECT_EQ(records::getU16(p, 36), n == 1 ? 120 : 15);
    }
}

TEST_F(QueryTest, PicturesOnlyFromTheInfoFolder)
{
    const auto info = dir / "info";
    std::filesystem::create_directories(info / "wrecks");
    std::ofstream(info / "wrecks" / "a.jpg") << "x";
    // The file outside the folder really exists, so its refusal follows from where it lies and not
    // from its absence.
    std::ofstream(dir / "outside.jpg") << "x";
    struct Case {
        std::string path;
        bool allowed;
    };
    for (const Case& c :
         {Case{"wrecks/a.jpg", true}, Case{(info / "wrecks" / "a.jpg").string(), true}, Case{"../outside.jpg", false},
          Case{(dir / "outside.jpg").string(), false}, Case{"wrecks/../../outside.jpg", false},
          Case{"/etc/passwd", false}, Case{"", false}, Case{".", false}}) {
        // The resolved location decides. A relative path starts at the info folder, an absolute
        // one is accepted when it ends up inside, and steps upwards that leave the folder are
        // refused. An empty path and the folder itself are no picture either.
        EXPECT_EQ(PictureUnderInfoFolder(c.path, info).has_value(), c.allowed) << c.path;
    }
    // The path counts when its angle brackets open the note. Brackets after other text or with
    // nothing between them give no path.
    EXPECT_EQ(NotePicturePath("<wrecks/a.jpg>\r\nWreck"), "wrecks/a.jpg");
    EXPECT_FALSE(NotePicturePath("Wreck <a.jpg>"));
    EXPECT_FALSE(NotePicturePath("<>"));
}

}  // namespace

namespace {

// A stored route of waypoints 1..n along the meridian of 10 E, 10 minutes
// apart, and its loaded copy in stored (or reversed) order.
struct RouteQueryTest : QueryTest {
    routes::R_typ loaded;

    // Writes the same waypoints twice, as database points numbered from 1 and as entries of the
    // loaded route indexed from 0. Both copies must agree, because the query opens the stored
    // route and takes the sailing order and legs from the loaded one.
    DbObjectHeader storeRoute(std::int32_t id, int n, bool storedOrder = true)
    {
        DbObjectHeader h = add(records::KindRoute, id, 2);
        loaded.clear();
        loaded.Id = id;
        loaded.State = routes::RouteLoaded;
        for (int k = 0; k < n; ++k) {
            records::DbPoint p{};
            p.objectId = id;
            p.number = static_cast<std::uint16_t>(k + 1);
            // 100000 units are 10 minutes of latitude, about 10 NM, which matches the leg length
            // given below.
            p.lat = 60 * kMin + k * 100000;
            p.lon = 10 * kMin;
            records::putU16(p, 34, k == 0 ? 25 : 1);
            records::putU16(p, 36, k == 0 ? 120 : 6);
            EXPECT_TRUE(db->WritePoint(p));
            routes::WP_typ& wp = loaded.Wp[std::size_t(k)];
            wp.Pos = GeoOfStored(p.lat, p.lon);
            wp.PointNo = static_cast<std::uint16_t>(k);
            wp.StoredOrder = storedOrder ? 1 : 0;
            // A leg belongs to the waypoint it starts from, so the last waypoint has none.
            wp.LegLength = k + 1 < n ? 10.0f : 0.0f;
            wp.WarnMode = 1;
            wp.WarnAmount = 6;
        }
        loaded.Count = n;
        // The callback returns the fixture's own route, so a test can change it after this call
        // and the query sees the change.
        query->currentRoute = [this] { return &loaded; };
        return h;
    }
};

TEST_F(RouteQueryTest, CaptionsTellWaypointLegCriticalPointRetourAndExtended)
{
    const DbObjectHeader route = storeRoute(7, 3);
    struct Case {
        int index, number;
        bool leg, retour, joining;
        const char* caption;
    };
    const Case cases[] = {
        {1, 2, false, false, false, "ROUTE WP  (id: 7)"},
        {1, 2, true, false, false, "ROUTE LEG  (id: 7)"},
        {1, 2, false, true, false, "ROUTE WP (retour)  (id: 7)"},
        {1, 2, false, true, true, "ROUTE WP (extended)  (id: 7)"},
        {501, 501, false, false, false, "ROUTE Critical Point  (id: 7)"},
    };
    for (const Case& c : cases) {
        // A stored order of 0 marks the route as sailed in reverse. Together with the joining flag
        // the caption says extended instead of retour.
        for (int k = 0; k < 3; ++k) loaded.Wp[std::size_t(k)].StoredOrder = c.retour ? 0 : 1;
        loaded.Joining = c.joining ? 1 : 0;
        QueryView view;
        ASSERT_TRUE(query->open(route, c.index, c.number, view, c.leg));
        EXPECT_EQ(view.caption.substr(0, std::string(c.caption).size()), c.caption) << view.caption;
        // The joined route shows its total first: two legs of 10 NM over three points.
        if (c.joining) { EXPECT_EQ(view.data.substr(0, 29), "Length: 20.0 Nm.  3 points\r\n "); }
    }
    // Another route in work: no suffix.
    loaded.Id = 99;
    // The loaded route now has another id than the opened one, so its joining flag must not reach
    // the caption of route 7.
    loaded.Joining = 1;
    QueryView view;
    ASSERT_TRUE(query->open(route, 1, 2, view));
    EXPECT_EQ(view.caption.substr(0, 17), "ROUTE WP  (id: 7)");
}

TEST_F(RouteQueryTest, AWarningTickedOnALegAddsACriticalPointWhereItWasClicked)
{
    const DbObjectHeader route = storeRoute(8, 3);
    // Clicked 4 NM along the leg from waypoint 2 to 3.
    const core::GeoPoint at = GeoOfStored(60 * kMin + 100000 + 40000, 10 * kMin);
    // The click has to be known before the save, which puts the new point there. It lies at 60
    // 14', between waypoint 2 at 60 10' and waypoint 3 at 60 20'.
    query->setClickedPosition(at);
    QueryView view;
    ASSERT_TRUE(query->open(route, 1, 2, view, true));
    EXPECT_TRUE(view.showWarning);
    // Waypoint 2 has a stored warning, but a leg opens unticked, since ticking it creates a new
    // point and does not edit the waypoint.
    EXPECT_FALSE(view.warningChecked);
    EXPECT_EQ(view.warnAmount, 6);  // the waypoint's own warning, offered
    EXPECT_EQ(query->noteSubNumber(), 0);
    QueryEdits e;
    e.dataChanged = true;
    e.warnMode = 2;
    e.warnAmount = 3;
    const QuerySaveResult r = query->save(e);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.reloadRoute);
    EXPECT_EQ(r.addedCriticalPoint, 501);
    records::DbPoint key{};
    key.objectId = 8;
    key.number = 501;
    records::Bytes out;
    ASSERT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(key), out), records::IsamOk);
    const auto cp = records::fromBytes<records::DbPoint>(out);
    // The distance is kept in hundredths of a mile.
    EXPECT_NEAR(records::getU16(cp, 20), 400, 2);  // 4.00 NM from its waypoint
    EXPECT_EQ(records::getU16(cp, 22), 1);         // the stored index of waypoint 2
    EXPECT_EQ(records::getU16(cp, 34), 2);
    EXPECT_EQ(records::getU16(cp, 36), 3);
    EXPECT_NEAR(cp.lat, 60 * kMin + 140000, 1);
    // The waypoints themselves are unchanged.
    key.number = 2;
    ASSERT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(key), out), records::IsamOk);
    EXPECT_EQ(records::getU16(records::fromBytes<records::DbPoint>(out), 34), 1);

    // A leg without a tick adds nothing; a route full of critical points refuses with a message.
    ASSERT_TRUE(query->open(route, 0, 1, view, true));
    QueryEdits untouched;
    untouched.dataChanged = true;
    EXPECT_FALSE(query->save(untouched).reloadRoute);
    // Together with 501 this occupies every number up to 549, so the next tick finds no free one.
    for (std::uint16_t n = 502; n <= 549; ++n) {
        records::DbPoint p = cp;
        p.number = n;
        ASSERT_TRUE(db->WritePoint(p));
    }
    ASSERT_TRUE(query->open(route, 0, 1, view, true));
    const QuerySaveResult full = query->save(e);
    EXPECT_FALSE(full.reloadRoute);
    EXPECT_NE(full.error.find("no free critical point"), std::string::npos);
}

TEST_F(RouteQueryTest, EditsOfAWaypointReachTheLoadedRoute)
{
    const DbObjectHeader route = storeRoute(9, 3);
    // The save is expected to clear this mark on the edited waypoint.
    loaded.Wp[1].Passed = 1;
    QueryView view;
    ASSERT_TRUE(query->open(route, 1, 2, view));
    QueryEdits e;
    e.dataChanged = true;
    e.warnMode = 2;
    e.warnAmount = 12;
    e.noteModified = true;
    e.note = "Pilot boards here";
    e.nameModified = true;
    e.name = "Inner lead";
    // One save carries three kinds of edit: the warning and note go to the waypoint, the name to
    // the route as a whole.
    ASSERT_TRUE(query->save(e).stored);
    EXPECT_EQ(loaded.Wp[1].WarnMode, 2);
    EXPECT_EQ(loaded.Wp[1].WarnAmount, 12);
    EXPECT_EQ(loaded.Wp[1].Passed, 0);
    EXPECT_EQ(loaded.Wp[1].Note, "Pilot boards here");
    EXPECT_EQ(loaded.name(), "Inner lead");
    EXPECT_EQ(loaded.Wp[2].WarnMode, 1);  // the others untouched
}

TEST_F(QueryTest, APointOfThePastTrackRingIsShownAndNothingStored)
{
    // Just entry 41 is filled. The zeroed entry 40 counts as empty and is refused, as are 720 and
    // -1, which fall outside the ring.
    core::TrackRingEntry& e = setup.SecondaryTrackRing[41];
    e.lat = core::deg2nrm(60.5);
    e.lon = core::deg2nrm(5.25);
    // Course and speed are stored in tenths, so 1234 is shown as 123.4 and 87 as 8.7.
    e.cog = 1234;
    e.sog = 87;
    e.time = 1'700'000'000;  // 14 Nov 2023 22:13 UTC
    QueryView view;
    EXPECT_FALSE(query->openRing(40, view));  // an empty entry
    EXPECT_FALSE(query->openRing(720, view));
    EXPECT_FALSE(query->openRing(-1, view));
    ASSERT_TRUE(query->openRing(41, view));
    EXPECT_TRUE(view.ringMode);
    EXPECT_EQ(view.caption, "Past Track");
    // The shown point number is the index plus one, so entry 41 is point 42.
    const std::string head =
        " Point: 42        Date: 14/11-2023    Time: 22:13\r\n 60\xB0 30.000' N  005\xB0 15.000' E\r\n";
    EXPECT_EQ(view.data.substr(0, head.size()), head);
    EXPECT_NE(view.data.find(" Course: 123.4 \xB0\r\n Speed:  8.7 kts.\r\n"), std::string::npos) << view.data;
    EXPECT_EQ(query->ringIndex(), 41);
    setup.ship_pos2_show = 1;
    setup.trk_visible2 = 1;
    // The caption is composed on opening, so the ring point is opened again after the two settings
    // change.
    ASSERT_TRUE(query->openRing(41, view));
    EXPECT_EQ(view.caption, "Secondary Past Track");

    // Hiding stores nothing and leaves ring mode.
    QueryEdits edits;
    edits.nameModified = edits.noteModified = edits.dataChanged = true;
    edits.note = "x";
    // All three edit flags are set, yet a ring point has no record to write to, so the save stores
    // nothing and resets the ring index to -1.
    EXPECT_FALSE(query->save(edits).stored);
    EXPECT_EQ(query->ringIndex(), -1);
}

}  // namespace
