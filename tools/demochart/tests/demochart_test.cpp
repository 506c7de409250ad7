// The demo cell goes through the real import path and keeps what the demo
// relies on: the dataset record, the classes, depths that agree with the
// depth areas, lights and buoys where the harbour has them.
#include "chartengine/chart_library.h"
#include "chartengine/geometry_ops.h"
#include "chartengine/s57_import.h"
#include "chartengine/store.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace chartengine;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for as long as the object lives, so tests cannot see each other's files.
class TempFolder {
public:
    TempFolder()
    {
        std::string templ = (fs::temp_directory_path() / "demochart-test-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, which is why it gets writable
        // data. On failure path_ stays empty, and the destructor then removes nothing.
        if (mkdtemp(templ.data())) path_ = templ;
    }
    ~TempFolder()
    {
        // With an error code the removal reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads in binary so that the comparison is of the bytes on disk. A file that cannot be opened
// gives an empty string, so callers check the size as well.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the path even when writing failed; the failure is recorded by the EXPECT and the calling
// test goes on.
std::string writeDemo(const fs::path& folder)
{
    std::string error;
    EXPECT_TRUE(demochart::writeCell(demochart::buildHarbour(), folder.string(), demochart::CellOptions{}, error))
        << error;
    return (folder / "VD5DEMO1.000").string();
}

// Imports the demo cell into chart set "DEMO" of a program folder once for
// every test of the suite.
class DemoCellImport : public ::testing::Test {
protected:
    // The chart set has to exist before it can be the import target, and it is opened for reading
    // only after the import. The import's outcome is stored rather than asserted, so that one test
    // reports it by name.
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder;
        const std::string cell = writeDemo(folder_->path() / "cells");
        const ChartLibrary lib = ChartLibrary::forProgramFolder((folder_->path() / "program").string());
        std::string error;
        ASSERT_FALSE(Failed(lib.create("DEMO", &error))) << error;
        CatalogueManager manager(lib);
        ASSERT_EQ(manager.setTargetDatabase("DEMO"), S_OK);
        importResult_ = manager.import(cell);
        imported_ = manager.summary().datasetsImported;
        ASSERT_FALSE(Failed(openChartSet(lib, "DEMO", db_)));
    }
    static void TearDownTestSuite()
    {
        // Lets go of the database before its folder is deleted, so that the files are not removed
        // under an open chart set.
        db_.reset();
        delete folder_;
        folder_ = nullptr;
    }

    // Every object of the chart set with its class acronym.
    static std::vector<std::pair<std::string, GeoObjectPtr>> objects()
    {
        std::vector<std::pair<std::string, GeoObjectPtr>> out;
        const auto dict = db_->dictionary();
        for (const auto& key : db_->datasetKeys()) {
            GeoDataSetPtr ds;
            // A dataset that fails to open is skipped here; its objects are then missing from the
            // class counts, where the exact comparison shows it.
            if (Failed(db_->dataset(key, ds))) continue;
            auto it = ds->objects();
            for (GeoObjectPtr o; it->next(o) == S_OK;) out.emplace_back(dict->classAcronym(o->classCode()), o);
        }
        return out;
    }
    // Accepts a real or an integer value and gives -1 when the attribute is absent or holds
    // something else. The values read through it are not negative in this chart, so a test such as
    // SECTR1 >= 0 asks whether the attribute is there.
    static double number(const IGeoObject& o, const char* acronym)
    {
        AttributeValue v;
        if (o.attribute(db_->dictionary()->attributeCode(acronym), v) != S_OK) return -1;
        if (const auto* d = std::get_if<double>(&v)) return *d;
        if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
        return -1;
    }
    // An absent attribute and one that is not text both come back as an empty string.
    static std::string text(const IGeoObject& o, const char* acronym)
    {
        AttributeValue v;
        if (o.attribute(db_->dictionary()->attributeCode(acronym), v) != S_OK) return {};
        const auto* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
    }

    // Static because the import runs once and the tests share its result; they only read from it.
    static TempFolder* folder_;
    static HRESULT importResult_;
    static int imported_;
    static GeoDatabasePtr db_;
};

TempFolder* DemoCellImport::folder_ = nullptr;
// Starts as a failure, so that a setup that stops before the import cannot pass for a good one.
HRESULT DemoCellImport::importResult_ = E_FAIL;
int DemoCellImport::imported_ = 0;
GeoDatabasePtr DemoCellImport::db_;

TEST_F(DemoCellImport, ImportsCleanlyWithItsDatasetRecord)
{
    EXPECT_EQ(importResult_, S_OK);  // no errors and no warnings
    EXPECT_EQ(imported_, 1);
    const auto keys = db_->datasetKeys();
    ASSERT_EQ(keys.size(), 1u);
    DatasetInfo info;
    ASSERT_EQ(db_->datasetInfo(keys[0], info), S_OK);
    EXPECT_EQ(info.name, "VD5DEMO1");
    EXPECT_EQ(info.edition, "1");
    EXPECT_EQ(info.updateNumber, "0");
    EXPECT_EQ(info.issueDate, "20261201");
    EXPECT_EQ(info.compilationScale, 20000u);
    EXPECT_EQ(info.intendedUsage, 5);
    EXPECT_EQ(info.horizontalDatum, 2);  // WGS 84
    EXPECT_EQ(info.depthUnits, 1);       // metres
    ASSERT_EQ(info.coverage.size(), 1u);
    // The inside position is in the middle of the cell's latitudes; the outside one lies 0.01
    // degrees north of its limit at 47.690.
    const GeoPoint inside = core::geoPointFromDegrees(47.665, -122.405);
    const GeoPoint outside = core::geoPointFromDegrees(47.700, -122.405);
    Geometry cover;
    cover.kind = GeometryKind::Area;
    // Rebuilds the coverage as one face so that pointInArea can be used on it. Each part start is
    // the number of points gathered so far: 0 for the first ring, and that ring's length for a
    // second.
    cover.faceStarts = {0};
    for (const auto& ring : info.coverage[0]) {
        cover.partStarts.push_back(static_cast<std::uint32_t>(cover.points.size()));
        cover.points.insert(cover.points.end(), ring.begin(), ring.end());
    }
    EXPECT_TRUE(geo::pointInArea(inside, cover));
    EXPECT_FALSE(geo::pointInArea(outside, cover));
}

TEST_F(DemoCellImport, HoldsEveryClassOfTheHarbour)
{
    // Comparing whole maps catches an unexpected class as well as a missing one. The five lights
    // are two on buoys and three sectors; the three contours count the 5 m line once although it
    // is in two pieces.
    std::map<std::string, int> counts;
    for (const auto& [acronym, o] : objects()) ++counts[acronym];
    const std::map<std::string, int> expected = {{"ACHARE", 1}, {"BCNSPP", 1}, {"BOYLAT", 3}, {"BOYSAW", 1},
                                                 {"COALNE", 1}, {"DEPARE", 4}, {"DEPCNT", 3}, {"DRGARE", 1},
                                                 {"LIGHTS", 5}, {"LNDARE", 1}, {"M_COVR", 1}, {"OBSTRN", 1},
                                                 {"RESARE", 1}, {"SOUNDG", 1}, {"WRECKS", 1}};
    EXPECT_EQ(counts, expected);
}

// The depth areas tile the water without gaps or overlaps, and every
// sounding lies in exactly one of them with a depth inside its range.
TEST_F(DemoCellImport, SoundingsAgreeWithTheDepthAreas)
{
    std::vector<GeoObjectPtr> depthAreas;
    GeoObjectPtr soundings;
    for (const auto& [acronym, o] : objects()) {
        if (acronym == "DEPARE" || acronym == "DRGARE") depthAreas.push_back(o);
        if (acronym == "SOUNDG") soundings = o;
    }
    ASSERT_TRUE(soundings);
    const Geometry& g = soundings->geometry();
    // The whole sounding pattern is one object, with depths held beside the points under the same
    // index.
    ASSERT_EQ(g.kind, GeometryKind::PointSet);
    ASSERT_EQ(g.depths.size(), g.points.size());
    // Keeps the loop below from passing on an empty or nearly empty set.
    EXPECT_GE(g.points.size(), 50u);
    for (std::size_t i = 0; i < g.points.size(); ++i) {
        int containing = 0;
        for (const auto& area : depthAreas) {
            if (!geo::pointInArea(g.points[i], area->geometry())) continue;
            ++containing;
            // Both limits are inclusive, because a sounding rounded to exactly 10.0 may lie on
            // either side of the 10 m contour.
            EXPECT_GE(g.depths[i], number(*area, "DRVAL1")) << "sounding " << i;
            EXPECT_LE(g.depths[i], number(*area, "DRVAL2")) << "sounding " << i;
        }
        // Zero would mean a gap or a sounding on land, two an overlap, for instance if the basin
        // were not cut out of the 0 to 5 m area.
        EXPECT_EQ(containing, 1) << "sounding " << i << " depth " << g.depths[i];
    }
}

// Depth areas, the dredged basin and the land tile the cell: every position
// of a fine grid lies in exactly one of them.
TEST_F(DemoCellImport, SkinOfTheEarthCoversTheCellOnce)
{
    std::vector<GeoObjectPtr> skin;
    for (const auto& [acronym, o] : objects())
        if (acronym == "DEPARE" || acronym == "DRGARE" || acronym == "LNDARE") skin.push_back(o);
    // Four depth areas, the basin and the land.
    ASSERT_EQ(skin.size(), 6u);
    for (int row = 0; row < 40; ++row) {
        for (int col = 0; col < 40; ++col) {
            // The uneven offsets keep the grid off the cell's own border, where being inside is
            // ambiguous: the first row lies at 47.6404625, not at 47.640. The 1600 positions are
            // about 0.00125 degrees of latitude and 0.00175 of longitude apart.
            const double lat = demochart::kSouth + (row + 0.37) * (demochart::kNorth - demochart::kSouth) / 40;
            const double lon = demochart::kWest + (col + 0.41) * (demochart::kEast - demochart::kWest) / 40;
            int containing = 0;
            for (const auto& o : skin)
                containing += geo::pointInArea(core::geoPointFromDegrees(lat, lon), o->geometry());
            EXPECT_EQ(containing, 1) << lat << "," << lon;
        }
    }
}

TEST_F(DemoCellImport, AidsToNavigationSitWhereTheHarbourHasThem)
{
    GeoObjectPtr land;
    std::vector<GeoObjectPtr> water;
    for (const auto& [acronym, o] : objects()) {
        if (acronym == "LNDARE") land = o;
        if (acronym == "DEPARE" || acronym == "DRGARE") water.push_back(o);
    }
    ASSERT_TRUE(land);
    // The dredged basin counts as water too, since the depth areas leave it out.
    auto inWater = [&](const GeoPoint& p) {
        for (const auto& w : water)
            if (geo::pointInArea(p, w->geometry())) return true;
        return false;
    };
    int sectors = 0, buoysWithLights = 0;
    for (const auto& [acronym, o] : objects()) {
        // Areas, lines and the sounding set have no single position, so they are passed over
        // before the first point is read.
        if (o->geometry().kind != GeometryKind::Point) continue;
        const GeoPoint p = o->geometry().points.at(0);
        if (acronym == "BOYLAT" || acronym == "BOYSAW" || acronym == "OBSTRN" || acronym == "WRECKS") {
            EXPECT_TRUE(inWater(p)) << acronym << " " << text(*o, "OBJNAM");
            EXPECT_FALSE(geo::pointInArea(p, land->geometry())) << acronym;
        }
        if (acronym == "BCNSPP") { EXPECT_TRUE(geo::pointInArea(p, land->geometry())); }
        // Only the sector light has SECTR1; for the two buoy lights number gives -1, so they are
        // not expected on land.
        if (acronym == "LIGHTS" && number(*o, "SECTR1") >= 0) {
            ++sectors;
            EXPECT_TRUE(geo::pointInArea(p, land->geometry()));
            EXPECT_EQ(text(*o, "OBJNAM"), "Karsholm Point Light");
            EXPECT_GT(number(*o, "VALNMR"), 0);
        }
        // The link is read from the master's side: the buoy names its light as slave. The third
        // lateral buoy has no light, hence two and not three below.
        if (acronym == "BOYLAT" && !o->relations().empty()) {
            ++buoysWithLights;
            EXPECT_EQ(o->relations()[0].kind, RelationKind::Slave);
        }
        if (acronym == "OBSTRN") { EXPECT_DOUBLE_EQ(number(*o, "VALSOU"), 3.2); }
        if (acronym == "WRECKS") { EXPECT_DOUBLE_EQ(number(*o, "VALSOU"), 8.5); }
    }
    EXPECT_EQ(sectors, 3);
    EXPECT_EQ(buoysWithLights, 2);
}

// Area queries over the harbour answer as they do from a chart set whose
// boxes all live in the R*Tree (as chart sets were written before the
// packed dataset index).
TEST_F(DemoCellImport, AreaQueriesAnswerAsFromTheRTreeAlone)
{
    const ChartLibrary lib = ChartLibrary::forProgramFolder((folder_->path() / "program").string());
    // Creating the set makes its name known to the library; the file that comes with it is removed
    // again, because VACUUM INTO refuses a target that already has content. Leftover -wal and -shm
    // files must go too, or they could be taken for the new copy's own.
    ASSERT_FALSE(Failed(lib.create("RTREE")));
    const std::string copy = lib.chartSetFile("RTREE");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        fs::remove(copy + suffix, ec);
    }
    {
        store::Connection c(lib.chartSetFile("DEMO"), store::Connection::Mode::ReadWrite);
        c.exec("VACUUM INTO '" + copy + "'");
        store::Connection old(copy, store::Connection::Mode::ReadWrite);
        // Fills the R*Tree from the box columns of the objects, then drops the other table, so
        // that queries on the copy have nothing else to answer from. The enclosing block closes
        // both connections before the copy is opened as a chart set.
        old.exec(
            "INSERT INTO object_boxes(oid, min_lon, max_lon, min_lat, max_lat)"
            " SELECT oid, min_lon, max_lon, min_lat, max_lat FROM objects WHERE kind != 0");
        old.exec("DROP TABLE dataset_boxes");
    }
    GeoDatabasePtr before;
    ASSERT_FALSE(Failed(openChartSet(lib, "RTREE", before)));
    // Returns the ids in the order the query yields them, so the comparison below also requires
    // both sets to answer in the same order.
    auto ids = [](IGeoDatabase& db, const GeoRect& area) {
        GeoQueryPtr q;
        EXPECT_EQ(db.newQuery(q), S_OK);
        q->setArea(area, 10000);
        EXPECT_EQ(q->run(), S_OK);
        std::vector<ObjectId> out;
        auto e = q->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;) out.push_back(o->id());
        return out;
    };
    // Counts the hits over all windows, repeats included; without it two sets that both find
    // nothing would agree.
    std::size_t found = 0;
    // The small window is narrower than the steps and often falls inside one area, while the large
    // one overlaps its neighbours. The walk starts 0.01 degrees outside the cell, so windows
    // beyond and across its border are tried as well.
    for (double size : {0.003, 0.02})
        for (double lat = demochart::kSouth - 0.01; lat < demochart::kNorth; lat += 0.007)
            for (double lon = demochart::kWest - 0.01; lon < demochart::kEast; lon += 0.009) {
                const GeoRect area{core::geoPointFromDegrees(lat, lon),
                                   core::geoPointFromDegrees(lat + size, lon + size)};
                const auto want = ids(*before, area);
                EXPECT_EQ(ids(*db_, area), want) << lat << "," << lon << " " << size;
                found += want.size();
            }
    EXPECT_GT(found, 100u);
}

TEST(DemoCellWriter, WritesTheSameBytesEveryTime)
{
    // Two separate folders and two freshly built charts, so that equal bytes cannot come from a
    // file left in place.
    TempFolder a, b;
    const std::string first = readAll(writeDemo(a.path()));
    const std::string second = readAll(writeDemo(b.path()));
    // Rules out two unreadable files, which would compare equal as empty strings.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, second);
    // Writing again over an existing cell replaces it and leaves nothing else behind.
    writeDemo(a.path());
    // A single entry shows that the file written beside the cell during the replacement is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(a.path()), fs::directory_iterator()), 1);
}

TEST(DemoCellWriter, RefusesABrokenChartWithoutLeavingAFile)
{
    TempFolder folder;
    // Each case damages one thing in a good chart and names a piece of the message expected for
    // it; the lambdas capture nothing, so they fit a plain function pointer.
    struct Case {
        const char* what;
        void (*spoil)(demochart::Chart&);
        const char* message;
    };
    const Case cases[] = {
        {"unknown attribute",
         [](demochart::Chart& c) {
             // The last feature of the harbour is the wreck, so this adds an unknown attribute to
             // otherwise valid ones.
             c.features.back().attributes.push_back({"NOSUCH", "1"});
         },
         "no attribute NOSUCH"},
        {"unknown class", [](demochart::Chart& c) { c.features.back().acronym = "NOSUCH"; }, "no layer NOSUCH"},
        {"missing edge", [](demochart::Chart& c) { c.features[1].rings[0][0].edge = 999; }, "missing edge"},
        {"short name", [](demochart::Chart& c) { c.name = "DEMO"; }, "8 characters"},
    };
    for (const auto& k : cases) {
        // Built anew for each case so that damage does not add up. The folder is shared, and has
        // to be empty after every single refusal.
        demochart::Chart chart = demochart::buildHarbour();
        k.spoil(chart);
        std::string error;
        EXPECT_FALSE(demochart::writeCell(chart, folder.path().string(), demochart::CellOptions{}, error)) << k.what;
        EXPECT_NE(error.find(k.message), std::string::npos) << k.what << ": " << error;
        EXPECT_TRUE(fs::is_empty(folder.path())) << k.what;
    }
}

TEST(DemoCellModel, DepthFollowsTheBands)
{
    // West edge deep, contours at their depths, land negative, basin dredged.
    EXPECT_NEAR(demochart::modelDepth(demochart::kWest, 47.665), 42.0, 1e-9);
    // Latitude 47.663 is a point of the 10 m table, so the line's longitude there is -122.404
    // itself; the tolerance covers the interpolation's rounding.
    EXPECT_NEAR(demochart::modelDepth(-122.404, 47.663), 10.0, 1e-9);  // on the 10 m contour
    EXPECT_LT(demochart::modelDepth(-122.375, 47.665), 0);             // ashore
    // Needs no tolerance of its own, because the basin depth is returned as a constant; the band
    // formula would give about 3.1 here.
    EXPECT_DOUBLE_EQ(demochart::modelDepth(-122.390, 47.663), 6.0);    // in the basin
}

}  // namespace
