/*
 * Drives the object query end to end on a real object database in a temporary folder: a header or
 * point is written straight into the tables, opened through the query, saved with edits and read
 * back from the tables. Reading the records rather than the query's own answer shows what a save
 * really stored. The query's clock is fixed, so captions and save times can be compared exactly.
 * The picture path test needs no query, just files laid out in the same folder.
 */
#include "bridge/stored_objects_query.h"

#include "core/geodesy_lib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace bridge;
using records::DbObjectHeader;

namespace {

// Positions are stored in ten-thousandths of a minute, so this is one degree: 60 * 10000.
// Multiplying degrees by it gives the stored value, e.g. 60 N is 36000000.
constexpr std::int32_t kMin = 600000;

struct QueryTest : ::testing::Test {
    std::filesystem::path dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    std::unique_ptr<ObjectQuery> query;

    void SetUp() override
    {
        // The process number and the test's name keep test programs running side by side out of
        // each other's databases.
        dir = std::filesystem::temp_directory_path() /
            ("object-query-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        db = records::ObjectDatabase::OpenDatabase(dir, setup, clock);
        ASSERT_TRUE(db);
        query = std::make_unique<ObjectQuery>(
            *db, setup, [] { return std::int64_t(1'700'000'000); }, [] { return 0; });
    }
    void TearDown() override
    {
        // The query was built on *db, so it goes first, and the folder is deleted once the
        // database is closed.
        query.reset();
        db.reset();
        std::filesystem::remove_all(dir);
    }
    // The non-zero count and length are there so that a save that resets them can be seen. The
    // time lies 10000 s before the query's clock, so a new time stamp shows too.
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
        h.count = 7;
        h.length = 33;
        h.time = 1'699'990'000;
        EXPECT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
        return h;
    }
    // The header passed in serves as the search key. It still finds the record after a save has
    // changed the subtype, name or time.
    DbObjectHeader stored(const DbObjectHeader& h)
    {
        records::Bytes out;
        EXPECT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(h), out), records::IsamOk);
        return records::fromBytes<DbObjectHeader>(out);
    }
};

TEST_F(QueryTest, AZoneOfOneMileShowsItsRadiusAndArea)
{
    // The rim 1 NM north of the centre along the geodesic.
    const core::GeodesicDirect rim = core::geodesicDirectDeg(60.0, 10.0, 0.0, core::kMetresPerNm);
    // The end position is a point on the rim, due north of the centre. Rounding to stored units
    // moves it by less than 0.1 m, too little to show in two decimals of a mile.
    const DbObjectHeader h =
        add(records::KindZone, 30001, 3, 60 * kMin, 10 * kMin, std::int32_t(std::lround(rim.latDeg * kMin)), 10 * kMin);
    QueryView view;
    ASSERT_TRUE(query->open(h, -1, 0, view));
    // The time is the stored 1'699'990'000, which is 19:26:40 UTC, not the query's clock.
    EXPECT_EQ(view.caption, "Mariner object: ZONE  (id: 30001)  14 / 11 - 2023  19:26");
    // With a radius of 1 NM the area is pi * 1 * 1 = 3.14, and in kilometres pi * 1.852 * 1.852 =
    // 10.78.
    EXPECT_EQ(view.data, " Rad.: 1.00 Nm (1.85 km.)\r\n Area: 3.14 Nm (10.78 km.)");
    EXPECT_TRUE(view.showFill);
    EXPECT_TRUE(view.fillChecked);
}

TEST_F(QueryTest, FillTogglesTheStoredSubtype)
{
    struct Case {
        std::uint16_t kind, subtype;
        bool fill;
        std::uint16_t expected;
    };
    std::int32_t id = 10000;
    // In the line cases the tens digit carries the fill, 1 filled and 2 not, and a hundred in
    // front survives (112 becomes 122). In the zone and field cases an unfilled object has 20
    // added (1 becomes 21, 23 goes back to 3). The last case asks for the fill it already has and
    // must stay at 4.
    for (const Case& c : {Case{records::KindLine, 12, false, 22}, Case{records::KindLine, 22, true, 12},
                          Case{records::KindLine, 112, false, 122}, Case{records::KindZone, 1, false, 21},
                          Case{records::KindField, 23, true, 3}, Case{records::KindZone, 4, true, 4}}) {
        ++id;
        const DbObjectHeader h = add(c.kind, id, c.subtype, 60 * kMin + id);
        QueryView view;
        ASSERT_TRUE(query->open(h, -1, 0, view));
        QueryEdits e;
        e.dataChanged = true;
        e.fill = c.fill;
        const QuerySaveResult r = query->save(e);
        EXPECT_TRUE(r.chartRedrawReq);
        // The unary plus makes a plain integer value, so the macro does not bind a reference to
        // the record's field.
        EXPECT_EQ(+stored(h).subtype, c.expected) << c.kind << " " << c.subtype;
        EXPECT_EQ(+stored(h).time, 1'700'000'000u);
    }
}

// For a symbol "@5" means a depth: the @ becomes a space, the length takes tenths (5 * 10 = 50)
// and the subtype goes from 2 to 6. The same edits saved on a line keep the text and the subtype.
TEST_F(QueryTest, TheDepthNameRuleAppliesToSymbolsOnly)
{
    const DbObjectHeader sym = add(records::KindSymbol, 20001, 2);
    QueryView view;
    ASSERT_TRUE(query->open(sym, -1, 0, view));
    QueryEdits e;
    e.nameModified = true;
    e.name = "@5";
    query->save(e);
    DbObjectHeader s = stored(sym);
    EXPECT_EQ(records::headerName(s), " 5");
    EXPECT_EQ(+s.length, 50);
    EXPECT_EQ(+s.subtype, 6);
    EXPECT_EQ(+s.count, 0);

    const DbObjectHeader line = add(records::KindLine, 10001, 2, 61 * kMin);
    ASSERT_TRUE(query->open(line, -1, 0, view));
    query->save(e);
    s = stored(line);
    EXPECT_EQ(records::headerName(s), "@5");
    EXPECT_EQ(+s.subtype, 2);
    EXPECT_EQ(+s.length, 0);  // recounted at the next drawing
    EXPECT_EQ(+s.count, 0);

    // A long name keeps 29 characters; a huge number is bounded.
    ASSERT_TRUE(query->open(sym, -1, 0, view));
    e.name = "@999999999999";
    query->save(e);
    // 65530 is the largest multiple of ten that fits in 16 bits, so the number is held there
    // instead of wrapping round.
    EXPECT_EQ(+stored(sym).length, 65530);
    e.name = std::string(40, 'x');
    ASSERT_TRUE(query->open(sym, -1, 0, view));
    query->save(e);
    EXPECT_EQ(records::headerName(stored(sym)), std::string(29, 'x'));
}

// One open serves all three saves, so the query must stay on its object after a save.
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
    EXPECT_EQ(query->readNote(20001, 0), "Wreck\r\nleft alone");
    e.note = std::string(6000, 'n');
    query->save(e);
    EXPECT_EQ(query->readNote(20001, 0).size(), ObjectQuery::kNoteLimit);
    e.note.clear();
    query->save(e);
    records::Bytes out;
    // An empty text could not tell a removed record from a blank one, so the table itself is
    // searched.
    EXPECT_NE(db->infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(20001, 0, {}), out),
              records::IsamOk);
}

TEST_F(QueryTest, WaypointWarningsAndTheFirstPointsDefaults)
{
    const DbObjectHeader route = add(records::KindRoute, 5, 2);
    for (std::uint16_t n : {1, 2}) {
        records::DbPoint p{};
        p.objectId = 5;
        p.number = n;
        p.lat = 60 * kMin + n * 10000;
        p.lon = 10 * kMin;
        // Bytes 34 and 36 have two meanings: the route's defaults in point 1, the warning's mode
        // and amount in later points. Saving a warning on point 1 would therefore overwrite the
        // defaults.
        records::putU16(p, 34, n == 1 ? 25 : 0);  // point 1: the default lane
        records::putU16(p, 36, n == 1 ? 120 : 0);
        ASSERT_TRUE(db->WritePoint(p));
    }
    QueryView view;
    // The point is given by its index from 0 and its number from 1, so 1, 2 is the second point.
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
    // The edits still carry mode 2 and amount 15, yet point 1 must come out with 25 and 120.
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
    // This file exists, so the paths leading to it are refused for where they point, not because
    // nothing is there.
    std::ofstream(dir / "outside.jpg") << "x";
    struct Case {
        std::string path;
        bool allowed;
    };
    for (const Case& c :
         {Case{"wrecks/a.jpg", true}, Case{(info / "wrecks" / "a.jpg").string(), true}, Case{"../outside.jpg", false},
          Case{(dir / "outside.jpg").string(), false}, Case{"wrecks/../../outside.jpg", false},
          Case{"/etc/passwd", false}, Case{"", false}, Case{".", false}}) {
        EXPECT_EQ(PictureUnderInfoFolder(c.path, info).has_value(), c.allowed) << c.path;
    }
    // The picture's path counts only in angle brackets at the very start of the note, and it may
    // not be empty.
    EXPECT_EQ(NotePicturePath("<wrecks/a.jpg>\r\nWreck"), "wrecks/a.jpg");
    EXPECT_FALSE(NotePicturePath("Wreck <a.jpg>"));
    EXPECT_FALSE(NotePicturePath("<>"));
}

}  // namespace
