/*
 * Checks how stored objects are read, drawn, filtered, picked, labelled and tested for danger,
 * using a real database in a temporary folder. Helpers write headers and points, and a plane with
 * 1000 pixels to the degree converts between pixels and stored positions, so that tests can place
 * objects and clicks in pixels. Drawing is more than output: it also brings the count and length
 * in the header up to date and removes objects left with one point, so several tests draw first
 * and then read the header back. The danger tests build a sector ahead of the ship and ask whether
 * an object touches it.
 */
#include "bridge/editing/stored_objects.h"

#include "core/geodesy_lib.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

using namespace bridge;
using records::DbObjectHeader;
using records::DbPoint;

namespace {

constexpr std::int32_t kStoredMin = 600000;  // one degree in 1/10000 minute

// A north-up plane: 1000 pixels per degree from 10 E, 60 N.
struct PlaneView final : core::IScreenConverter {
    double pxPerDeg = 1000;
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        // Screen y grows downwards while latitude grows upwards, so the two subtractions run in
        // opposite directions: 59.9 N is y 100 and 10.1 E is x 100.
        s.x = int(std::lround((core::nrm2deg(g.lon) - 10.0) * pxPerDeg));
        s.y = int(std::lround((60.0 - core::nrm2deg(g.lat)) * pxPerDeg));
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& s, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(60.0 - s.y / pxPerDeg, 10.0 + s.x / pxPerDeg);
        return true;
    }
};

// Pixel (x, y) of PlaneView in 1/10000 minute.
std::int32_t latAt(int y) { return std::int32_t(std::lround((60.0 - y / 1000.0) * kStoredMin)); }
// Column 100 is 10.1 degrees, stored as 6060000.
std::int32_t lonAt(int x) { return std::int32_t(std::lround((10.0 + x / 1000.0) * kStoredMin)); }

struct StoredObjectsTest : ::testing::Test {
    std::filesystem::path dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    std::unique_ptr<StoredObjects> objects;
    ObjectDrawContext ctx;
    PlaneView view;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
            ("stored-objects-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an aborted run would bring old records into the test.
        std::filesystem::remove_all(dir);
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        db = records::ObjectDatabase::OpenDatabase(dir, setup, clock);
        ASSERT_TRUE(db);
        objects = std::make_unique<StoredObjects>(*db, setup);
        // These defaults let objects through: both buttons are down and zoom step 8 still shows
        // labels.
        ctx.currentScale = 20000;
        ctx.zoomStep = 8;
        ctx.symbolButton = true;
        ctx.trackButton = true;
    }
    void TearDown() override
    {
        // The objects refer to the database, so they are released before it, and the folder is
        // removed last.
        objects.reset();
        db.reset();
        std::filesystem::remove_all(dir);
    }

    // Start and end get the same position. Count and length default to 0, which leaves them for
    // the first drawing to work out.
    DbObjectHeader addHeader(std::uint16_t kind, std::int32_t id, std::uint16_t subtype, std::int32_t lat,
                             std::int32_t lon, std::uint16_t count = 0, std::uint16_t length = 0,
                             std::uint32_t time = 1'700'000'000)
    {
        DbObjectHeader h{};
        h.kind = kind;
        h.id = id;
        h.subtype = subtype;
        h.startLat = h.endLat = lat;
        h.startLon = h.endLon = lon;
        h.count = count;
        h.length = length;
        h.time = time;
        EXPECT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
        return h;
    }
    void addPoint(std::int32_t id, std::uint16_t number, std::int32_t lat, std::int32_t lon, bool closed = false)
    {
        DbPoint p{};
        p.objectId = id;
        p.number = number;
        p.lat = lat;
        p.lon = lon;
        if (closed) records::putU16(p, 36, 9999);
        EXPECT_TRUE(db->WritePoint(p));
    }
    std::optional<DbObjectHeader> header(std::uint16_t kind, std::int32_t id)
    {
        // Kind and id are enough for this key, so the rest of the record stays zero. An empty
        // result means that the read did not succeed, which the tests use to see a deletion.
        DbObjectHeader key{};
        key.kind = kind;
        key.id = id;
        records::Bytes out;
        if (db->headers().readExact(records::key::KindId, records::toBytes(key), out) != records::IsamOk)
            return std::nullopt;
        return records::fromBytes<DbObjectHeader>(out);
    }
    // A line along a parallel from (x0, y) every `step` pixels.
    void addLine(std::int32_t id, int points, int x0, int y, int step, std::uint16_t subtype = 2)
    {
        addHeader(records::KindLine, id, subtype, latAt(y), lonAt(x0));
        // One transaction around the loop spares a commit for each point, which counts with over a
        // thousand of them.
        db->objects().transaction([&] {
            for (int i = 0; i < points; ++i) addPoint(id, std::uint16_t(i + 1), latAt(y), lonAt(x0 + i * step));
            return true;
        });
    }
    StoredScene draw(int selector)
    {
        // A fresh scene for each call matters because drawing appends to the scene it is given.
        StoredScene scene;
        objects->DrawObjects(selector, ctx, scene);
        return scene;
    }
};

// A selector is the purpose times 100 plus the kind. 410 is purpose 4, picking for selection, with
// kind 10, and a bare 3 draws kind 3.
TEST_F(StoredObjectsTest, SelectorsDecodeKindAndPurpose)
{
    struct Case {
        int selector, kind;
        ObjectPurpose purpose;
    };
    for (const Case& c : {Case{3, 3, ObjectPurpose::Draw}, Case{105, 5, ObjectPurpose::Filtered},
                          Case{201, 1, ObjectPurpose::Hover}, Case{303, 3, ObjectPurpose::DeletePick},
                          Case{410, 10, ObjectPurpose::SelectPick}, Case{502, 2, ObjectPurpose::RouteLoad}}) {
        const DecodedSelector d = DecodeSelector(c.selector);
        EXPECT_EQ(d.kind, c.kind) << c.selector;
        EXPECT_EQ(d.purpose, c.purpose) << c.selector;
    }
}

TEST_F(StoredObjectsTest, EveryBatchIsReadAndALongLineKeepsAllItsPoints)
{
    addLine(10001, 1234, 0, 100, 1);
    const auto read = objects->ReadPoints(10001);
    // The flag tells a full read from one that broke off. The number of points alone would not
    // show the difference.
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.points.size(), 1234u);
    EXPECT_EQ(read.points.back().number, 1234);

    const StoredScene scene = draw(3);
    ASSERT_EQ(scene.shapes.size(), 1u);
    EXPECT_EQ(scene.shapes[0].points.size(), 1234u);
    // The header now carries the count and a length.
    const auto h = header(records::KindLine, 10001);
    ASSERT_TRUE(h);
    // The header was added with a count of 0, so 1234 can only come from the drawing.
    EXPECT_EQ(+h->count, 1234);
    EXPECT_GT(+h->length, 0);
}

TEST_F(StoredObjectsTest, ARouteOfMoreThan450WaypointsKeepsEveryCriticalPoint)
{
    const std::int32_t id = 7;
    addHeader(records::KindRoute, id, 2, latAt(0), lonAt(0));
    db->objects().transaction([&] {
        for (int i = 0; i < 480; ++i) addPoint(id, std::uint16_t(i + 1), latAt(0), lonAt(i));
        // Critical points share the table with waypoints and are told apart by their numbers,
        // which start at 501.
        for (int k = 0; k < 12; ++k) addPoint(id, std::uint16_t(501 + k), latAt(5), lonAt(k * 10));
        return true;
    });
    const auto read = objects->ReadPoints(id);
    ASSERT_TRUE(read.complete);
    ASSERT_EQ(read.points.size(), 492u);
    // Points come back in the order of their numbers, so the first critical point directly follows
    // the 480 waypoints at index 480.
    EXPECT_EQ(read.points[480].number, 501);
    EXPECT_EQ(read.points.back().number, 512);

    const StoredScene scene = draw(2);
    ASSERT_EQ(scene.shapes.size(), 1u);
    EXPECT_EQ(scene.shapes[0].points.size(), 480u);  // critical points are not legs
    EXPECT_EQ(+header(records::KindRoute, id)->count, 480);
}

TEST_F(StoredObjectsTest, RoutesHeldInMemoryAreLeftToTheRouteOverlay)
{
    for (std::int32_t id : {1, 2}) {
        addHeader(records::KindRoute, id, 2, latAt(id * 10), lonAt(0), 2, 10);
        addPoint(id, 1, latAt(id * 10), lonAt(0));
        addPoint(id, 2, latAt(id * 10), lonAt(50));
    }
    // Route 1 is now held in memory and is skipped by the drawing, while route 2 still appears.
    // The pick below hits the middle of route 1, which shows that the skip applies to drawing
    // alone.
    ctx.routesInMemory = {1, 0};
    StoredScene scene = draw(2);
    ASSERT_EQ(scene.shapes.size(), 1u);
    EXPECT_EQ(scene.shapes[0].id, 2);
    // A pick still finds it (the stored record is what is picked).
    EXPECT_TRUE(objects->Pick(402, ctx, {25, 10}, view).found);
}

TEST_F(StoredObjectsTest, HeaderUpkeepCountsLengthsAndRemovesObjectsOfOnePoint)
{
    // A line of one point goes at its first drawing.
    addHeader(records::KindLine, 10001, 2, latAt(0), lonAt(0));
    addPoint(10001, 1, latAt(0), lonAt(0));
    // A route of 100 NM: length 1000 (tenths).
    addHeader(records::KindRoute, 1, 2, 0, 0);
    addPoint(1, 1, 60 * kStoredMin, 10 * kStoredMin);
    addPoint(1, 2, 60 * kStoredMin + 100 * 10000, 10 * kStoredMin);  // 100' north along the meridian
    // A route of about 7000 NM: whole miles and subtype 30.
    addHeader(records::KindRoute, 2, 2, 1 * kStoredMin, 1 * kStoredMin);
    addPoint(2, 1, 0, 0);
    // 116.45 degrees along the equator is 6987 minutes, or close to 7000 NM. In tenths that would
    // be 70000, more than the 16-bit length can hold, so whole miles are stored and subtype 30
    // marks the change of unit.
    addPoint(2, 2, 0, std::int32_t(116.45 * kStoredMin));

    draw(3);
    EXPECT_FALSE(header(records::KindLine, 10001));
    // The removal takes the points along with the header, so no orphans stay behind under the id.
    EXPECT_TRUE(objects->ReadPoints(10001).points.empty());

    draw(2);
    const auto r1 = header(records::KindRoute, 1);
    ASSERT_TRUE(r1);
    EXPECT_NEAR(+r1->length, 1000, 2);
    EXPECT_EQ(+r1->count, 2);
    // The start position taken from the first point when it was 0.
    EXPECT_EQ(+r1->startLat, 60 * kStoredMin);
    const auto r2 = header(records::KindRoute, 2);
    ASSERT_TRUE(r2);
    EXPECT_EQ(+r2->subtype, 30);
    EXPECT_NEAR(+r2->length, 7000, 5);
}

TEST_F(StoredObjectsTest, AFailedPointReadNeverDeletesOrRewritesTheObject)
{
    // Count 3 and length 55 are what must survive. 55 is an arbitrary value that a recount would
    // replace.
    addHeader(records::KindLine, 10002, 2, latAt(0), lonAt(0), 3, 55);
    for (int i = 0; i < 3; ++i) addPoint(10002, std::uint16_t(i + 1), latAt(0), lonAt(i * 50));
    // The store holds a damaged (short) second point.
    char* err = nullptr;
    // Cuts the second point record to 10 bytes directly in the attached store, so the read fails
    // in the middle of the line.
    ASSERT_EQ(sqlite3_exec(db->objects().handle(),
                           "UPDATE s4.records SET data = substr(data, 1, 10) WHERE pos = "
                           "(SELECT pos FROM s4.records ORDER BY pos LIMIT 1 OFFSET 1)",
                           nullptr, nullptr, &err),
              SQLITE_OK)
        << (err ? err : "");
    const auto read = objects->ReadPoints(10002);
    EXPECT_FALSE(read.complete);

    // An ordinary drawing would rewrite the header or remove a line of one point. After an
    // incomplete read neither may happen, because the points found say nothing about how many
    // there are.
    draw(3);
    const auto h = header(records::KindLine, 10002);
    ASSERT_TRUE(h);
    EXPECT_EQ(+h->count, 3);
    EXPECT_EQ(+h->length, 55);
}

TEST_F(StoredObjectsTest, FiltersByDateButtonAndDanger)
{
    // The symbol at 1600050000 lies inside the from-to window and is drawn although it is older
    // than the third limit, so the window alone is enough. 1650000000 meets neither condition.
    ctx.filter.objFrom = 1'600'000'000;
    ctx.filter.objTo = 1'600'100'000;
    ctx.filter.objAfter = 1'700'500'000;
    DbObjectHeader s1 = addHeader(records::KindSymbol, 20001, 2, latAt(10), lonAt(10), 7, 0, 1'600'050'000);
    addHeader(records::KindSymbol, 20002, 2, latAt(20), lonAt(20), 7, 0, 1'650'000'000);  // outside
    addHeader(records::KindZone, 30001, 1, latAt(30), lonAt(30), 0, 0, 1'650'000'000);    // danger: always
    addHeader(records::KindZone, 30002, 3, latAt(40), lonAt(40), 0, 0, 1'650'000'000);    // outside
    // Subtype 21 counts as danger just as 1 does, so the line is drawn although its time,
    // 1700000000, is before the third limit and after the window.
    addLine(10001, 3, 0, 200, 20, 21);  // a red (danger) line, time now: outside the dates

    StoredScene scene;
    // The shapes of the three calls collect in one scene, so the expected ids follow the order of
    // the selectors: symbols, zones, lines.
    for (int k : {105, 106, 103}) objects->DrawObjects(k, ctx, scene);
    std::vector<std::int32_t> ids;
    for (const auto& s : scene.shapes) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{s1.id, 30001, 10001}));

    // The symbol button up: only the dangers stay.
    ctx.symbolButton = false;
    // The scene is emptied because drawing adds to it, and the earlier shapes would otherwise be
    // counted again.
    scene = {};
    for (int k : {105, 106, 103}) objects->DrawObjects(k, ctx, scene);
    ids.clear();
    for (const auto& s : scene.shapes) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{30001, 10001}));
    for (const auto& s : scene.shapes) EXPECT_TRUE(s.danger);
}

TEST_F(StoredObjectsTest, SymbolCodesAndColoursOutsideTheTablesAreClamped)
{
    // Subtype 250 and count 999 are meant to lie beyond the tables, as is subtype 99 on the line
    // below. Both objects must still be drawn, with a colour from 0 to 6.
    addHeader(records::KindSymbol, 20001, 250, latAt(10), lonAt(10), 999);
    addHeader(records::KindLine, 10001, 99, latAt(50), lonAt(0));
    addPoint(10001, 1, latAt(50), lonAt(0));
    addPoint(10001, 2, latAt(50), lonAt(40));
    const StoredScene scene = objects->ComposeScene(ctx, true);
    ASSERT_EQ(scene.shapes.size(), 2u);
    for (const auto& s : scene.shapes) {
        EXPECT_GE(s.colourCode, 0);
        EXPECT_LE(s.colourCode, 6);
    }
}

TEST_F(StoredObjectsTest, PicksSymbolsWithinTenPixels)
{
    addHeader(records::KindSymbol, 20001, 2, latAt(100), lonAt(100), 7);
    struct Case {
        int dx, dy;
        bool hit;
    };
    // The reach is a square and not a circle: (-10, 10) is about 14 pixels away and still hits,
    // while 11 pixels along one axis misses.
    for (const Case& c : {Case{10, 0, true}, Case{-10, 10, true}, Case{11, 0, false}, Case{0, -11, false}}) {
        const auto r = objects->Pick(405, ctx, {100 + c.dx, 100 + c.dy}, view);
        EXPECT_EQ(r.found, c.hit) << c.dx << "," << c.dy;
        if (r.found) { EXPECT_EQ(+r.header.id, 20001); }
    }
}

TEST_F(StoredObjectsTest, PicksLinesByVertexAndBySegmentAndDeletes)
{
    addLine(10001, 3, 0, 300, 100);  // vertices at x 0, 100, 200 on y 300
    // The click is 3 and 5 pixels from the vertex at x 100 and also close to the legs that meet
    // there. The vertex wins, so no leg hit is reported.
    auto r = objects->Pick(403, ctx, {103, 305}, view);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.hitIndex, 1);
    EXPECT_FALSE(r.legHit);

    r = objects->Pick(403, ctx, {150, 306}, view);  // the middle of the second leg
    ASSERT_TRUE(r.found);
    // For a leg the index names the vertex where it starts, so the leg from x 100 to x 200 is 1.
    EXPECT_EQ(r.hitIndex, 1);
    EXPECT_TRUE(r.legHit);

    EXPECT_FALSE(objects->Pick(403, ctx, {150, 320}, view).found);  // 20 px beside the leg

    // The same geometry under a delete selector removes the object it hits, here through the
    // middle of the first leg.
    r = objects->Pick(303, ctx, {50, 300}, view);
    EXPECT_TRUE(r.deleted);
    EXPECT_FALSE(header(records::KindLine, 10001));
}

TEST_F(StoredObjectsTest, DangerObjectsInTheLookAheadArea)
{
    // Own ship at 60 N 10 E heading north; the sector reaches 6 NM at +-20 degrees.
    const core::GeoPoint own = core::geoPointFromDegrees(60.0, 10.0);
    // The corners lie 20 degrees to either side of the heading and straight ahead, with the ship
    // as third argument. At 3 NM ahead the sector is 3 * tan 20 = 1.09 NM wide on each side.
    const double w = core::deg2rad(20.0);
    const core::GeoPoint a = core::DirPosComputation(own, -w, 6.0);
    const core::GeoPoint b = core::DirPosComputation(own, 0.0, 6.0);
    const core::GeoPoint d = core::DirPosComputation(own, w, 6.0);
    auto stored = [](const core::GeoPoint& g, std::int32_t& lat, std::int32_t& lon) {
        lat = std::int32_t(std::lround(core::nrm2deg(g.lat) * kStoredMin));
        lon = std::int32_t(std::lround(core::nrm2deg(g.lon) * kStoredMin));
    };
    // Places the centre by going north and then east from the ship, and the rim straight north of
    // the centre, so the distance between the two stored positions is the radius.
    auto zone = [&](std::int32_t id, double eastNm, double northNm, double radiusNm, std::uint16_t subtype) {
        const core::GeoPoint c =
            core::DirPosComputation(core::DirPosComputation(own, 0.0, northNm), std::numbers::pi / 2, eastNm);
        const core::GeoPoint rim = core::DirPosComputation(c, 0.0, radiusNm);
        DbObjectHeader h{};
        h.kind = records::KindZone;
        h.id = id;
        h.subtype = subtype;
        stored(c, h.startLat, h.startLon);
        stored(rim, h.endLat, h.endLon);
        ASSERT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
    };
    // With no objects stored the answer must be no.
    EXPECT_FALSE(objects->DangerObjectInArea(a, b, own, d));

    // A zone 1 NM east of the heading line at 3 NM: the ship's line lies within its radius.
    zone(30001, 3.0, 3.0, 0.5, 1);  // 3 NM east of the line, outside the sector (half-width ~1.1 NM)
    EXPECT_FALSE(objects->DangerObjectInArea(a, b, own, d));
    // This zone does reach the sector: its centre is 2.6 * cos 20 - 3 * sin 20 = 1.42 NM from the
    // side and its radius is 1.5 NM. Subtype 3 alone keeps it from counting.
    zone(30003, 2.6, 3.0, 1.5, 3);  // not a danger colour
    EXPECT_FALSE(objects->DangerObjectInArea(a, b, own, d));
    // Nearly the same place and the same radius as before, so the changed answer comes from the
    // subtype. 21 is a danger colour, like 1.
    zone(30004, 2.6, 3.01, 1.5, 21);  // the red unfilled zone reaches the sector's side
    EXPECT_TRUE(objects->DangerObjectInArea(a, b, own, d));
}

TEST_F(StoredObjectsTest, ADangerLineWhollyInsideTheSectorIsFound)
{
    // The sector is 8 NM long and 30 degrees to each side, while the lines run from 4 to 4.2 NM
    // about 3 degrees off the heading. They cross no side, so a test for crossings alone would
    // miss them.
    const core::GeoPoint own = core::geoPointFromDegrees(60.0, 10.0);
    const double w = core::deg2rad(30.0);
    const core::GeoPoint a = core::DirPosComputation(own, -w, 8.0);
    const core::GeoPoint b = core::DirPosComputation(own, 0.0, 8.0);
    const core::GeoPoint d = core::DirPosComputation(own, w, 8.0);
    auto addGeoLine = [&](std::int32_t id, std::uint16_t subtype, std::vector<core::GeoPoint> pts) {
        addHeader(records::KindLine, id, subtype, std::int32_t(std::lround(core::nrm2deg(pts[0].lat) * kStoredMin)),
                  std::int32_t(std::lround(core::nrm2deg(pts[0].lon) * kStoredMin)));
        // Point numbers start at 1, as in the other stored lines.
        std::uint16_t n = 1;
        for (const auto& g : pts)
            addPoint(id, n++, std::int32_t(std::lround(core::nrm2deg(g.lat) * kStoredMin)),
                     std::int32_t(std::lround(core::nrm2deg(g.lon) * kStoredMin)));
    };
    // A short blue line inside the sector is no danger; the same in red is.
    const core::GeoPoint p1 = core::DirPosComputation(own, 0.05, 4.0);
    const core::GeoPoint p2 = core::DirPosComputation(own, -0.05, 4.2);
    addGeoLine(10001, 2, {p2, p1});
    EXPECT_FALSE(objects->DangerObjectInArea(a, b, own, d));
    // The same two points in reverse order and with subtype 1: the colour makes the difference,
    // not the direction of the line.
    addGeoLine(10002, 1, {p1, p2});
    EXPECT_TRUE(objects->DangerObjectInArea(a, b, own, d));
    // Its order of far points does not matter.
    EXPECT_TRUE(objects->DangerObjectInArea(d, a, own, b));
}

TEST_F(StoredObjectsTest, ADangerFieldAroundTheShipIsFound)
{
    const core::GeoPoint own = core::geoPointFromDegrees(60.0, 10.0);
    const core::GeoPoint a = core::DirPosComputation(own, -0.3, 1.0);
    const core::GeoPoint b = core::DirPosComputation(own, 0.0, 1.0);
    const core::GeoPoint d = core::DirPosComputation(own, 0.3, 1.0);
    // The field reaches half a degree each way, 30 NM north and about 15 NM east at this latitude,
    // while the sector is 1 NM long. No sides cross, so the field is found because the sector lies
    // inside it.
    DbObjectHeader h{};
    h.kind = records::KindField;
    h.id = 40001;
    h.subtype = 31;
    // The start is the south-west corner and the end the north-east one.
    h.startLat = std::int32_t((60.0 - 0.5) * kStoredMin);
    h.startLon = std::int32_t((10.0 - 0.5) * kStoredMin);
    h.endLat = std::int32_t((60.0 + 0.5) * kStoredMin);
    h.endLon = std::int32_t((10.0 + 0.5) * kStoredMin);
    ASSERT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
    EXPECT_TRUE(objects->DangerObjectInArea(a, b, own, d));
}

TEST_F(StoredObjectsTest, LabelsNameNotesAndTrackDates)
{
    DbObjectHeader h = addHeader(records::KindSymbol, 20001, 2, latAt(1), lonAt(1), 7);
    // The name is set on the local copy and not stored. The label takes it from the header passed
    // in, while the mark for a note is looked up in the database.
    records::setHeaderName(h, "Buoy");
    EXPECT_EQ(objects->ObjectLabel(h, ctx), "Buoy");
    ASSERT_EQ(db->infos().add(records::makeInfoRecord(20001, 0, "note")), records::IsamOk);
    EXPECT_EQ(objects->ObjectLabel(h, ctx), "Buoy (!)");
    // At this zoom step the label is suppressed altogether, even with a name and a note.
    ctx.zoomStep = 14;
    EXPECT_EQ(objects->ObjectLabel(h, ctx), "");
    ctx.zoomStep = 8;

    DbObjectHeader t{};
    t.kind = records::KindTrack;
    t.id = 1001;
    t.time = 1'700'000'000;  // 14 Nov 2023 22:13 UTC
    EXPECT_EQ(objects->ObjectLabel(t, ctx), "");
    // A track is labelled with its date, and just when track names are switched on.
    ctx.trackNames = true;
    EXPECT_EQ(objects->ObjectLabel(t, ctx), "14/11-23");
    // Two hours added to 22:13 UTC pass midnight, so the date moves on to the 15th.
    ctx.utcOffsetMinutes = 120;
    EXPECT_EQ(objects->ObjectLabel(t, ctx), "15/11-23");
}

TEST_F(StoredObjectsTest, PrintLineWritesThePointList)
{
    addHeader(records::KindLine, 10001, 2, 0, 0);
    // 123450 units are 12.345 minutes and 5000 are half a minute, printed with three decimals and
    // leading zeros.
    addPoint(10001, 1, 59 * kStoredMin + 123450, 10 * kStoredMin + 5000);
    // Negative positions print as magnitudes with S and W.
    addPoint(10001, 2, -(1 * kStoredMin), -(2 * kStoredMin));
    const auto file = dir / "log" / "line.txt";
    ASSERT_TRUE(objects->PrintLine(10001, file, 1'700'000'000, 0));
    // Binary mode keeps line ends as written, so the comparison below is exact on each platform.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(),
              "14.11.2023  22:13:20\n\nWP    Lat.          Lon.\n"
              "001:  59\xB0 12.345' N  010\xB0 00.500' E\n"
              "002:  01\xB0 00.000' S  002\xB0 00.000' W\n");
    // An unknown id is refused before a file is created, so no empty list is left behind.
    EXPECT_FALSE(objects->PrintLine(424242, dir / "log" / "none.txt", 0, 0));
    EXPECT_FALSE(std::filesystem::exists(dir / "log" / "none.txt"));
}

}  // namespace
