// The packed index of an imported dataset: its search against a plain scan,
// damaged stored forms, and area queries on the real cell that return the
// same objects as a chart set whose boxes all live in the R*Tree (the form
// chart sets had before the packed index).
#include "chartengine/box_index.h"
#include "chartengine/store.h"
#include "support/chart_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

using namespace chartengine;
using namespace chartengine::testing;
namespace fs = std::filesystem;

namespace {

// The reference answer: each box is tested in turn with boxesTouch, so it owes nothing to the
// packed layout. Returning a set makes the comparison with search() independent of the order in
// which ids are found.
std::set<std::int64_t> scan(const std::vector<IndexedBox>& boxes, const GeoRect& area)
{
    std::set<std::int64_t> out;
    for (const auto& b : boxes)
        if (boxesTouch(b.box, area)) out.insert(b.oid);
    return out;
}

// Runs the packed search and turns its ids into a set for comparison with scan(). The set would
// hide an id reported twice, so its size is checked against the raw result first.
std::set<std::int64_t> search(const PackedBoxIndex& index, const GeoRect& area)
{
    std::vector<std::int64_t> found;
    index.search(area, found);
    std::set<std::int64_t> out(found.begin(), found.end());
    EXPECT_EQ(out.size(), found.size()) << "each oid once";
    return out;
}

}  // namespace

TEST(PackedBoxIndex, FindsWhatAScanFindsEdgesIncluded)
{
    // A fixed seed gives the same boxes and areas on every run with the same standard library, so
    // a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> at(-2'000'000'000, 2'000'000'000);
    std::uniform_int_distribution<std::int32_t> size(0, 50'000'000);
    std::vector<IndexedBox> boxes;
    for (std::int64_t oid = 1; oid <= 1000; ++oid) {
        const std::int32_t x = at(random), y = at(random);
        // Every fifth box has no width and every seventh no height, so the set holds lines as well
        // as rectangles; oid 35 and its multiples get neither and are points.
        const std::int32_t w = oid % 5 == 0 ? 0 : size(random), h = oid % 7 == 0 ? 0 : size(random);  // points too
        // Stored ids are multiples of three (3, 6, ... 3000), so they differ from the positions in
        // the vector and leave gaps. The check with id 2 at the end relies on such a gap.
        boxes.push_back({oid * 3,
                         {{x, y},
                          {static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + w, INT32_MAX)),
                           static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + h, INT32_MAX))}}});
    }
    PackedBoxIndex index;
    // The index is filled only through its stored form, so everything below tests encode and
    // decode as well as the search.
    ASSERT_TRUE(index.decode(PackedBoxIndex::encode(boxes)));
    ASSERT_EQ(index.size(), boxes.size());

    std::vector<GeoRect> areas = {
        {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}},  // everything
        {{0, 0}, {0, 0}},                                  // a point
        {{100, 100}, {-100, -100}},                        // inverted: nothing
    };
    for (int i = 0; i < 200; ++i) {
        const std::int32_t x = at(random), y = at(random);
        // Sides reach 200,000,000, so an area starting at 2,000,000,000 would end at
        // 2,200,000,000, past INT32_MAX. The sum is therefore taken in 64 bits and clamped before
        // it is narrowed.
        const std::int32_t w = size(random) * 4, h = size(random) * 4;
        areas.push_back({{x, y},
                         {static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + w, INT32_MAX)),
                          static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + h, INT32_MAX))}});
    }
    // Areas that only touch a box at its edge or corner.
    for (std::size_t i = 0; i < 20; ++i) {
        // The highest position used is 19 * 37 = 703, inside the 1000 boxes.
        const GeoRect& b = boxes[i * 37].box;
        areas.push_back({{b.max.lon, b.max.lat}, {b.max.lon, b.max.lat}});
        // A strip ten units wide whose east edge is exactly the box's west edge: they share a line
        // and no surface, which has to count as touching.
        areas.push_back({{b.min.lon - 10, b.min.lat}, {b.min.lon, b.max.lat}});
    }
    for (const auto& area : areas) EXPECT_EQ(search(index, area), scan(boxes, area));
    for (const auto& b : boxes) EXPECT_TRUE(index.holds(b.oid, b.box));
    // Both the id and the box must match: first a known id with another object's box, then a known
    // box with an id that was never stored.
    EXPECT_FALSE(index.holds(boxes[0].oid, boxes[1].box));
    EXPECT_FALSE(index.holds(2, boxes[0].box));
}

TEST(PackedBoxIndex, DamagedFormsAreRefused)
{
    const std::string good = PackedBoxIndex::encode({{5, {{1, 2}, {3, 4}}}, {6, {{-4, -3}, {-2, -1}}}});
    PackedBoxIndex index;
    ASSERT_TRUE(index.decode(good));
    EXPECT_EQ(index.size(), 2u);
    // Zero boxes is a valid form, distinct from a damaged one: decode succeeds, and the two boxes
    // read before are replaced by none.
    EXPECT_TRUE(index.decode(PackedBoxIndex::encode({}))) << "a dataset without boxes";
    EXPECT_TRUE(index.empty());

    std::string inverted = PackedBoxIndex::encode({{5, {{1, 2}, {3, 4}}}});
    // The first record starts at byte 8 with its eight-byte id, so byte 16 is the low byte of the
    // west edge. West goes from 1 to 9 while east stays 3.
    inverted[8 + 8] = 9;  // the box's west beyond its east
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string moreDeclared = good;
    // Byte 4 holds the low byte of the box count: three boxes are declared, but the bytes of only
    // two follow.
    moreDeclared[4] = 3;
    for (const std::string& blob : {std::string(), good.substr(0, 7), good.substr(0, good.size() - 1), good + "x",
                                    inverted, badMagic, moreDeclared}) {
        PackedBoxIndex damaged;
        // A good form is loaded first, so the checks below show that a refused decode also clears
        // what the index held before.
        ASSERT_TRUE(damaged.decode(good));
        EXPECT_FALSE(damaged.decode(blob)) << blob.size();
        EXPECT_TRUE(damaged.empty()) << "nothing of a damaged form is kept";
        std::vector<std::int64_t> found;
        damaged.search({{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}}, found);
        EXPECT_TRUE(found.empty());
    }
}

namespace {

// Copies of the imported cell's chart set: as imported, and as a chart set
// written before the packed index (every box in the R*Tree, no packed table).
class PackedIndexQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ImportedCell& cell = importedCell();
        ASSERT_TRUE(Succeeded(cell.result)) << cell.events.errors();
        library_ = ChartLibrary::forProgramFolder(folder_.path(), "Test");
        // The tests change their chart sets, so they work on a copy in their own folder and leave
        // the imported cell's files alone.
        fs::copy(cell.library.databasesFolder, library_.databasesFolder, fs::copy_options::recursive);
        copySet("Test", "Old");
        store::Connection c(library_.chartSetFile("Old"), store::Connection::Mode::ReadWrite);
        // Objects of kind 0 are left out because they have no box; the same condition gives the
        // expected size of the packed index in the import test.
        c.exec(
            "INSERT INTO object_boxes(oid, min_lon, max_lon, min_lat, max_lat)"
            " SELECT oid, min_lon, max_lon, min_lat, max_lat FROM objects WHERE kind != 0");
        c.exec("DROP TABLE dataset_boxes");
    }

    // A new chart set `to` holding what `from` holds.
    void copySet(const std::string& from, const std::string& to)
    {
        ASSERT_EQ(library_.create(to), S_OK);
        const std::string file = library_.chartSetFile(to);
        // VACUUM INTO refuses a target file that already has content, so the file made by create()
        // goes first, along with any journal companions that belonged to it. The error code keeps
        // a failed removal from throwing.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::error_code ec;
            fs::remove(file + suffix, ec);
        }
        store::Connection c(library_.chartSetFile(from), store::Connection::Mode::ReadWrite);
        c.exec("VACUUM INTO '" + file + "'");
    }

    // The first column of the first row, or -1 without a row, so that an empty result can't pass
    // for a count of zero.
    static std::int64_t count(const std::string& file, const char* sql)
    {
        store::Connection c(file, store::Connection::Mode::ReadOnly);
        auto s = c.prepare(sql);
        return s.step() ? s.integer(0) : -1;
    }

    // The ids an area query returns, in its order.
    static std::vector<ObjectId> query(IGeoDatabase& db, const GeoRect& area, std::uint32_t scale)
    {
        // The ids stay in a vector in the order delivered, so comparing two results also compares
        // their order.
        GeoQueryPtr q;
        EXPECT_EQ(db.newQuery(q), S_OK);
        q->setArea(area, scale);
        EXPECT_EQ(q->run(), S_OK);
        std::vector<ObjectId> out;
        auto e = q->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;) out.push_back(o->id());
        return out;
    }

    // Areas over and around the cell: a grid of small and large windows,
    // the whole world, and the exact boxes of some objects (edges).
    static std::vector<GeoRect> areas(IGeoDatabase& db)
    {
        std::vector<GeoRect> out{{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}}};
        // Six latitudes by eight longitudes at three sizes give 144 windows.
        for (double size : {0.002, 0.01, 0.05})
            for (double lat = 47.18; lat < 47.40; lat += 0.037)
                for (double lon = -122.60; lon < -122.30; lon += 0.041)
                    out.push_back(
                        {core::geoPointFromDegrees(lat, lon), core::geoPointFromDegrees(lat + size, lon + size)});
        GeoDataSetPtr ds;
        EXPECT_EQ(db.dataset(ObjectId::forDataset("US5WA22M"), ds), S_OK);
        auto all = ds->objects();
        int n = 0;
        // The counter advances only for objects with geometry, because the kind is tested first;
        // the 1st, 98th, 195th and so on are taken.
        for (GeoObjectPtr o; all->next(o) == S_OK;)
            if (o->geometryKind() != GeometryKind::None && n++ % 97 == 0) {
                const GeoRect b = o->bounds();
                out.push_back(b);
                out.push_back({b.max, b.max});
            }
        return out;
    }

    // Runs the same areas at two scales on both sets, with the old set's answer as the expected
    // one. The total at the end keeps the test from passing on queries that find nothing.
    void expectSameAnswers(const std::string& newSet, const std::string& oldSet)
    {
        GeoDatabasePtr now, before;
        ASSERT_EQ(openChartSet(library_, newSet, now), S_OK);
        ASSERT_EQ(openChartSet(library_, oldSet, before), S_OK);
        std::size_t found = 0;
        for (const auto& area : areas(*before))
            for (std::uint32_t scale : {5000u, 200000u}) {
                const auto want = query(*before, area, scale);
                EXPECT_EQ(query(*now, area, scale), want);
                found += want.size();
            }
        EXPECT_GT(found, 10000u);
    }

    TempFolder folder_;
    ChartLibrary library_;
};

}  // namespace

TEST_F(PackedIndexQueries, ImportWritesThePackedIndexAndQueriesAnswerAsBefore)
{
    const std::string file = library_.chartSetFile("Test");
    EXPECT_EQ(count(file, "SELECT count(*) FROM object_boxes"), 0) << "the import fills no R*Tree";
    EXPECT_EQ(count(file, "SELECT count(*) FROM dataset_boxes"), 1);
    store::Connection c(file, store::Connection::Mode::ReadOnly);
    auto s = c.prepare("SELECT boxes FROM dataset_boxes");
    ASSERT_TRUE(s.step());
    PackedBoxIndex index;
    ASSERT_TRUE(index.decode(s.blob(0)));
    EXPECT_EQ(static_cast<std::int64_t>(index.size()), count(file, "SELECT count(*) FROM objects WHERE kind != 0"));
    expectSameAnswers("Test", "Old");
}

TEST_F(PackedIndexQueries, ADamagedPackedIndexFallsBackToTheObjectRows)
{
    {
        // The inner block closes this connection before the chart set is opened for the queries.
        store::Connection c(library_.chartSetFile("Test"), store::Connection::Mode::ReadWrite);
        c.exec("UPDATE dataset_boxes SET boxes = x'56425831ffff'");
    }
    // The rows in objects still carry each box's edges, so the answers must stay the same without
    // a readable packed form.
    expectSameAnswers("Test", "Old");
}

TEST_F(PackedIndexQueries, AnOldChartSetTakesAnImportAndARemoval)
{
    // Imported again into the old form: its boxes leave the R*Tree for the
    // packed index, and the answers stay.
    copySet("Old", "Again");
    const std::string file = library_.chartSetFile("Again");
    CatalogueManager m(library_);
    RecordingEvents events;
    m.setEvents(&events);
    ASSERT_EQ(m.setTargetDatabase("Again"), S_OK);
    m.setImportDate("2026-01-01");

    // An import that fails at its end leaves the old form as it was, without
    // the packed table.
    {
        store::Connection c(file, store::Connection::Mode::ReadWrite);
        // The trigger aborts any update of datasets with its own message. Finding that message in
        // the events shows that the import failed here and not for some other reason.
        c.exec("CREATE TRIGGER refuse BEFORE UPDATE ON datasets BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    const std::int64_t boxes = count(file, "SELECT count(*) FROM object_boxes");
    EXPECT_TRUE(Failed(m.import(cellFile())));
    EXPECT_NE(events.errors().find("refused"), std::string::npos) << events.errors();
    // The table's existence is looked up in sqlite_master, since selecting from a table that isn't
    // there would be an error rather than a count of zero.
    EXPECT_EQ(count(file, "SELECT count(*) FROM sqlite_master WHERE name = 'dataset_boxes'"), 0);
    EXPECT_EQ(count(file, "SELECT count(*) FROM object_boxes"), boxes);
    {
        store::Connection c(file, store::Connection::Mode::ReadWrite);
        c.exec("DROP TRIGGER refuse");
    }
    expectSameAnswers("Again", "Old");

    ASSERT_TRUE(Succeeded(m.import(cellFile()))) << events.errors();
    // The boxes must have moved, not been copied: the R*Tree is empty and one packed row stands
    // for the dataset.
    EXPECT_EQ(count(file, "SELECT count(*) FROM object_boxes"), 0);
    EXPECT_EQ(count(file, "SELECT count(*) FROM dataset_boxes"), 1);
    expectSameAnswers("Again", "Old");

    ASSERT_EQ(m.removeDataset("US5WA22M"), S_OK);
    // Removal takes the dataset's packed row along with its objects, while the table itself stays
    // and can still be counted.
    EXPECT_EQ(count(file, "SELECT count(*) FROM dataset_boxes"), 0);
    EXPECT_EQ(count(file, "SELECT count(*) FROM objects"), 0);
    // The set Old never had an import after its packed table was dropped, so here removal has to
    // clear the boxes from the R*Tree instead.
    ASSERT_EQ(m.setTargetDatabase("Old"), S_OK);
    ASSERT_EQ(m.removeDataset("US5WA22M"), S_OK) << "a set without the packed table";
    EXPECT_EQ(count(library_.chartSetFile("Old"), "SELECT count(*) FROM object_boxes"), 0);
}
