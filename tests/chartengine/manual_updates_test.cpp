// Manual updates through the engine on a chart set made from US5WA22M: apply,
// list, draw, reject, a process killed between the steps, a new edition.
#include "chartengine/chart_library.h"
#include "chartengine/manual_updates.h"
#include "chartengine/packed_metrics.h"
#include "chartengine/store.h"
#include "support/chart_fixture.h"
#include "test_paths.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace chartengine;
using namespace chartengine::testing;
namespace fs = std::filesystem;

namespace {

// One position serves the picture and the updates: render() centres its view here, and most tests
// put their buoy here, so the buoy lies at the middle of the picture and inside the area of
// US5WA22M.
constexpr double kLat = 47.27, kLon = -122.42;  // open water in Commencement Bay

// Equal chart states, or the first line where they differ.
::testing::AssertionResult sameState(const std::string& a, const std::string& b)
{
    if (a == b) return ::testing::AssertionSuccess();
    // i ends at the first differing character, or at the end of the shorter text when one is the
    // beginning of the other.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // The search for the line start begins one before the difference, so that a newline which is
    // itself the difference does not count as the start. With "x,1\ny,2\n" against "x,1\ny,3\n", i
    // is 6, the newline is found at 3 and both sides are printed from 4: "y,2" and "y,3".
    const std::size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    // A row can hold a whole geometry in hex, so each side is cut to 200 characters to keep the
    // failure readable.
    return ::testing::AssertionFailure() << "first difference:\n  "
                                         << a.substr(from, std::min<std::size_t>(200, a.size() - from)) << "\n  "
                                         << b.substr(from, std::min<std::size_t>(200, b.size() - from));
}

// Replaces the value of the first entry with this code, whatever type it held, and leaves its
// place in the list alone; without such an entry one is appended. So a code that was there once
// stays there once.
void setText(AttributeList& list, std::int32_t code, const std::string& text)
{
    for (auto& a : list)
        if (a.code == code) {
            a.value = text;
            return;
        }
    Attribute a;
    a.code = code;
    a.value = text;
    list.push_back(std::move(a));
}

// The imported cell, copied into a fresh program folder for each test.
class ManualUpdates : public ::testing::Test {
protected:
    // The copy has to be in place before attachManualUpdates(), which opens the set "Test" inside
    // it. Tests change only their own copy, so the shared imported cell stays as it was for the
    // others. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        const ImportedCell& cell = importedCell();
        ASSERT_TRUE(Succeeded(cell.result)) << cell.events.errors();
        library_ = ChartLibrary::forProgramFolder(folder_.path(), "Test");
        fs::copy(cell.library.databasesFolder, library_.databasesFolder, fs::copy_options::recursive);
        ASSERT_EQ(attachManualUpdates(library_, "Test", mu_), S_OK);
        dict_ = mu_->dictionary();
        ASSERT_TRUE(dict_);
    }
    // The hook is set through a free function and not held by the fixture, so it is cleared here
    // to keep it from reaching the next test.
    void TearDown() override { setManualUpdateStepHook({}); }

    std::string file() const { return library_.chartSetFile("Test"); }

    // Everything a reader or the picture depends on, as one text.
    std::string chartState() const
    {
        // A connection opened for this one call reads what is committed in the file, not what mu_
        // still has pending. The table mu_updates is not part of the text, so tests check the
        // history separately, through updates() or updatedDatasets().
        store::Connection c(file(), store::Connection::Mode::ReadOnly);
        std::string out;
        // Each query has a fixed order, so equal rows give equal text. The oid is included, which
        // means that a reject must bring an object back under its old row number too. Binary
        // columns go through hex() to become printable.
        for (const char* sql :
             {"SELECT oid, hex(id), dsid, class, kind, min_lon, min_lat, max_lon, max_lat, hex(geometry),"
              " hex(attributes) FROM objects ORDER BY oid",
              "SELECT oid, min_lon, max_lon, min_lat, max_lat FROM object_boxes ORDER BY oid",
              "SELECT dsid, min_lon, min_lat, max_lon, max_lat, hex(boxes) FROM dataset_boxes ORDER BY dsid",
              "SELECT parent, child, kind FROM relations ORDER BY parent, child, kind",
              "SELECT name, min_lon, min_lat, max_lon, max_lat FROM datasets ORDER BY name"}) {
            auto s = c.prepare(sql);
            const int n = sqlite3_column_count(s.handle());
            while (s.step()) {
                // One row becomes one line, which is what lets sameState() show the first
                // differing row.
                for (int i = 0; i < n; ++i) out += s.text(i) + ",";
                out += "\n";
            }
        }
        return out;
    }

    std::int32_t cls(const char* acronym) const { return dict_->classCode(acronym); }
    std::int32_t attr(const char* acronym) const { return dict_->attributeCode(acronym); }

    // Takes latitude first, as the tests write positions, while the point is filled longitude
    // first; swapping the two here would put the object somewhere else. The result is the packed
    // form that applyObject() expects.
    static std::vector<std::uint8_t> pointAt(double lat, double lon)
    {
        Geometry g;
        g.kind = GeometryKind::Point;
        g.points = {{core::deg2nrm(lon), core::deg2nrm(lat)}};
        return packMetrics(g);
    }

    // A red port-hand can buoy with a red flashing light, as one update.
    void addBuoyWithLight(double lat, double lon, ObjectId& buoy, ObjectId& light, const ObjectId* dataset = nullptr)
    {
        // The buoy and the light share the same packed point, so the light stands exactly on the
        // buoy.
        const auto metrics = pointAt(lat, lon);
        const AttributeList buoyAttrs = {{attr("BOYSHP"), std::int32_t{2}},
                                         {attr("CATLAM"), std::int32_t{1}},
                                         {attr("COLOUR"), std::vector<std::int32_t>{3}},
                                         {attr("OBJNAM"), std::string("Mariner 1")},
                                         {kAttrUpdateInformation, std::string("Lateral buoy")},
                                         {kAttrUpdateUser, std::string("Second Officer")}};
        // The empty object id belongs to an add: the engine makes the id and hands it back in
        // buoy. With a null dataset the engine also picks the dataset from the position, US5WA22M
        // at kLat, kLon and the scale-independent one at 10, 10.
        ASSERT_EQ(mu_->applyObject(dataset, {}, UpdateKind::Add, cls("BOYLAT"), buoyAttrs, GeometryKind::Point,
                                   &metrics, buoy),
                  S_OK);
        const AttributeList lightAttrs = {{attr("COLOUR"), std::vector<std::int32_t>{3}},
                                          {attr("LITCHR"), std::int32_t{2}},
                                          {attr("SIGPER"), 4.0},
                                          {kAttrUpdateUser, std::string("Second Officer")}};
        ASSERT_EQ(mu_->applyObject(dataset, {}, UpdateKind::Add, cls("LIGHTS"), lightAttrs, GeometryKind::Point,
                                   &metrics, light),
                  S_OK);
        // Needs the ids from both adds and comes before the commit, so that objects and relation
        // are stored as one update. The order of the arguments matters: the first is the master,
        // the second its component, and rejecting the buoy later takes the light with it.
        ASSERT_EQ(mu_->relate(dataset, buoy, light), S_OK);
        ASSERT_EQ(mu_->commit(dataset), S_OK);
    }

    // Runs the renderer as a process of its own on the test's folder, so the picture shows what is
    // stored in the chart set and nothing held in this process's memory. The name keeps the
    // pictures of one test apart.
    QImage render(const std::string& name) const
    {
        const QString out = QString::fromStdString((fs::path(folder_.path()) / (name + ".png")).string());
        QProcess p;
        p.start(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/chartrender",
                {"--root", QString::fromStdString(folder_.path()), "--set", "Test", "--centre",
                 QString::number(kLat, 'f', 6) + "," + QString::number(kLon, 'f', 6), "--scale", "12000", "--size",
                 "400x300", "-o", out});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // Both pictures get the same pixel format, so that comparing pixels or whole images
        // compares colours only. If no picture was written the result is a null image, which the
        // caller has to check for.
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }

    // Both pictures must contain the area. QRect's bottom() and right() are the last row and
    // column inside it, hence <=: QRect(180, 120, 40, 50) covers rows 120 to 169 and columns 180
    // to 219, 2000 pixels.
    static int changedPixels(const QImage& a, const QImage& b, const QRect& area)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return n;
    }

    // Declared first and therefore destroyed last: the dictionary, the updates and the library are
    // gone before the folder they work in.
    TempFolder folder_;
    ChartLibrary library_;
    ManualUpdatePtr mu_;
    DictionaryPtr dict_;
};

}  // namespace

TEST_F(ManualUpdates, BuoyWithLightIsListedDrawnAndRejectedExactly)
{
    // Both the stored state and the picture are taken before the first update; the end of the test
    // compares with them to show that the reject leaves no trace.
    const std::string original = chartState();
    const QImage before = render("before");
    ASSERT_FALSE(before.isNull());

    ObjectId buoy, light;
    addBuoyWithLight(kLat, kLon, buoy, light);
    EXPECT_EQ(buoy.datasetName(), "US5WA22M") << "the covering chart receives the add";
    EXPECT_EQ(buoy.agency(), kMarinerObjectAgency);

    // History: both objects, the light as a component of the buoy, who made it.
    std::vector<ObjectId> datasets;
    ASSERT_EQ(mu_->updatedDatasets(datasets), S_OK);
    ASSERT_EQ(datasets, std::vector<ObjectId>{ObjectId::forDataset("US5WA22M")});
    std::vector<ManualUpdateRecord> list;
    ASSERT_EQ(mu_->updates(datasets[0], list), S_OK);
    // Two records although there was one commit: each object has its own, in the order of the
    // applyObject() calls, buoy first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].objectId, buoy);
    EXPECT_EQ(list[0].flags, kUpdateAdded);
    EXPECT_EQ(list[0].user, "Second Officer");
    EXPECT_TRUE(list[0].masterObjectId.isNull());
    EXPECT_EQ(list[1].objectId, light);
    EXPECT_EQ(list[1].masterObjectId, buoy);
    EXPECT_GT(list[0].date, 40000.0);
    EXPECT_EQ(mu_->objectFlags(buoy), kObjectManuallyUpdated | kUpdateAdded);
    // Flags belong to the updated objects. The dataset's own id has none, even though the dataset
    // now holds updates.
    EXPECT_EQ(mu_->objectFlags(ObjectId::forDataset("US5WA22M")), 0u);

    // Readers see the objects, without the update's own attributes, related.
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(library_, "Test", db), S_OK);
    GeoObjectPtr o;
    ASSERT_EQ(db->object(buoy, o), S_OK);
    EXPECT_EQ(o->classCode(), cls("BOYLAT"));
    // The user was handed over in the same attribute list as OBJNAM, but it belongs to the
    // update's history; only OBJNAM and the like may show up on the chart object.
    EXPECT_FALSE(o->hasAttribute(kAttrUpdateUser));
    AttributeValue name;
    ASSERT_EQ(o->attribute(attr("OBJNAM"), name), S_OK);
    EXPECT_EQ(name, AttributeValue(std::string("Mariner 1")));
    ASSERT_EQ(o->relations().size(), 1u);
    EXPECT_EQ(o->relations()[0].other, light);
    std::string text;
    ASSERT_EQ(mu_->inspectorText(buoy, text), S_OK);
    EXPECT_NE(text.find("Mariner 1"), std::string::npos) << text;
    // The same call takes two kinds of id: above, the id of the object, here the id of the update
    // record, which gives the text about the update and its user.
    ASSERT_EQ(mu_->inspectorText(list[0].id, text), S_OK);
    EXPECT_NE(text.find("Class code:45004 \rSecond Officer"), std::string::npos) << text;

    // Drawn: the picture changes at the buoy and nowhere far from it.
    const QImage with = render("with");
    // The view is 400 by 300 pixels and centred on the buoy, so the buoy is at 200, 150. The
    // rectangle spans columns 180 to 219 and rows 120 to 169, reaching further up than down.
    const QRect centre(200 - 20, 150 - 30, 40, 50);
    EXPECT_GT(changedPixels(before, with, centre), 20);
    // The leftmost 100 columns end 100 pixels short of the buoy; a change there would mean that
    // the update touched more than its own objects.
    EXPECT_EQ(changedPixels(before, with, QRect(0, 0, 100, 300)), 0);

    // Listed by chartadmin.
    QProcess admin;
    admin.start(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/chartadmin",
                {"--root", QString::fromStdString(folder_.path()), "objects", "Test", QString::number(kLat, 'f', 6),
                 QString::number(kLon, 'f', 6)});
    admin.waitForFinished(60000);
    const std::string listing = admin.readAllStandardOutput().toStdString();
    EXPECT_NE(listing.find("BOYLAT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("LIGHTS"), std::string::npos) << listing;

    QProcess updates;
    updates.start(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/chartadmin",
                  {"--root", QString::fromStdString(folder_.path()), "updates", "Test"});
    updates.waitForFinished(60000);
    const std::string history = updates.readAllStandardOutput().toStdString();
    // The history is printed with tabs between its fields. Searching with the tabs and the
    // object's id ties the action, the class and the id to the same line, which the words alone
    // would not.
    EXPECT_NE(history.find("\tadded\tBOYLAT\t" + buoy.guidText()), std::string::npos) << history;
    EXPECT_NE(history.find("Second Officer\tLateral buoy"), std::string::npos) << history;
    EXPECT_NE(history.find("\tadded\tLIGHTS\t" + light.guidText()), std::string::npos) << history;
    EXPECT_NE(history.find("component of " + buoy.guidText()), std::string::npos) << history;

    // Rejecting the buoy's update takes the light with it and restores all.
    ASSERT_EQ(mu_->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &buoy), S_OK);
    // Only the buoy was named in the reject. The state can equal the original only if the light,
    // the relation and the index entries of both are gone as well.
    EXPECT_TRUE(sameState(chartState(), original));
    ASSERT_EQ(mu_->updatedDatasets(datasets), S_OK);
    EXPECT_TRUE(datasets.empty());
    // This handle was opened before the reject and has already handed out the buoy, so the answer
    // also shows that it does not go on serving the removed object.
    EXPECT_EQ(db->object(buoy, o), E_INVALIDARG);
    const QImage after = render("after");
    EXPECT_EQ(after, before) << "the picture is restored exactly";
}

TEST_F(ManualUpdates, RejectTakesLaterUpdatesOfTheObjectAndRestoresDeletes)
{
    const std::string original = chartState();
    // An existing object with relations: a lateral buoy of the chart with its light.
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(library_, "Test", db), S_OK);
    GeoObjectPtr master;
    for (const auto& key : db->datasetKeys()) {
        GeoDataSetPtr ds;
        ASSERT_EQ(db->dataset(key, ds), S_OK);
        auto objects = ds->objects();
        // The test on !master keeps the first match; the loops run on but change nothing more.
        for (GeoObjectPtr o; objects->next(o) == S_OK;)
            if (!o->relations().empty() && o->geometryKind() == GeometryKind::Point && !master) master = o;
    }
    ASSERT_TRUE(master);
    const ObjectId id = master->id();

    // 1: new attributes; 2: moved; 3: another object changed meanwhile.
    AttributeList attrs = master->attributes();
    // ModifyAttributes takes the object's whole attribute list, not a difference. That is why the
    // list starts as a copy of the present one: an attribute left out would count as removed by
    // the mariner.
    setText(attrs, attr("OBJNAM"), "Renamed");
    ObjectId out;
    ASSERT_EQ(mu_->applyObject(nullptr, id, UpdateKind::ModifyAttributes, master->classCode(), attrs,
                               GeometryKind::None, nullptr, out),
              S_OK);
    EXPECT_EQ(out, id);
    ASSERT_EQ(mu_->commit(nullptr), S_OK);
    // The state with the rename alone, kept to compare with once the move and the buoy have been
    // rejected again.
    const std::string afterFirst = chartState();
    const auto moved = pointAt(kLat + 0.001, kLon);
    ASSERT_EQ(mu_->applyObject(nullptr, id, UpdateKind::ModifyMetrics, master->classCode(), {}, GeometryKind::Point,
                               &moved, out),
              S_OK);
    ASSERT_EQ(mu_->commit(nullptr), S_OK);
    // The flags of an object gather what all its updates did: modified from the first commit,
    // moved from the second.
    EXPECT_EQ(mu_->objectFlags(id), kObjectManuallyUpdated | kUpdateModified | kUpdateMoved);
    ObjectId buoy, light;
    addBuoyWithLight(kLat, kLon, buoy, light);

    std::vector<ManualUpdateRecord> list;
    ASSERT_EQ(mu_->updates(ObjectId::forDataset("US5WA22M"), list), S_OK);
    // Four records, oldest first: the rename, the move, the buoy and the light. So list[1] below
    // is the move.
    ASSERT_EQ(list.size(), 4u);
    // Rejecting the second update keeps the first; rejecting the first the rest.
    ASSERT_EQ(mu_->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &list[1].id), S_OK);
    // Here an object's id is passed where the line above passed the id of an update; kRejectUpdate
    // accepts either. Once both rejects are done, only the rename is left.
    ASSERT_EQ(mu_->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &buoy), S_OK);
    EXPECT_TRUE(sameState(chartState(), afterFirst));
    ASSERT_EQ(mu_->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &id), S_OK);
    EXPECT_TRUE(sameState(chartState(), original));
    // A reject that finds no update is no error: S_FALSE tells it apart from S_OK, and the state
    // stays as it is.
    EXPECT_EQ(mu_->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &id), S_FALSE) << "nothing left";

    // A delete takes the object, its box and its relations; the reject brings them back.
    ASSERT_EQ(
        mu_->applyObject(nullptr, id, UpdateKind::Delete, master->classCode(), {}, GeometryKind::None, nullptr, out),
        S_OK);
    // A set, so that an object related more than once is deleted only once.
    std::set<ObjectId> related;
    for (const auto& r : master->relations()) related.insert(r.other);
    // The related objects are deleted in the same commit as the master, so the reject has to
    // restore objects and the relations between them together.
    for (const auto& other : related)
        ASSERT_EQ(mu_->applyObject(nullptr, other, UpdateKind::Delete, 0, {}, GeometryKind::None, nullptr, out), S_OK);
    ASSERT_EQ(mu_->commit(nullptr), S_OK);
    GeoObjectPtr gone;
    EXPECT_EQ(db->object(id, gone), E_INVALIDARG);
    EXPECT_EQ(mu_->objectFlags(id), kObjectManuallyUpdated | kUpdateDeleted);
    // With kRejectDataset no object is named: everything the mariner did in the dataset is undone
    // at once, here the deletes of the master and of its related objects.
    ASSERT_EQ(mu_->reject(kRejectDataset, ObjectId::forDataset("US5WA22M"), nullptr), S_OK);
    EXPECT_TRUE(sameState(chartState(), original));
}

TEST_F(ManualUpdates, BadRequestsChangeNothing)
{
    const std::string original = chartState();
    ObjectId out;
    const auto metrics = pointAt(kLat, kLon);
    const std::vector<std::uint8_t> broken = {0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    // Each request is wrong in one respect: here the class code, then geometry bytes that do not
    // make a line, a missing position, an object id the dataset does not hold, and a dataset the
    // chart set does not have. All are refused with E_INVALIDARG.
    EXPECT_EQ(mu_->applyObject(nullptr, {}, UpdateKind::Add, -1, {}, GeometryKind::Point, &metrics, out), E_INVALIDARG);
    EXPECT_EQ(mu_->applyObject(nullptr, {}, UpdateKind::Add, cls("BOYLAT"), {}, GeometryKind::Line, &broken, out),
              E_INVALIDARG);
    EXPECT_EQ(mu_->applyObject(nullptr, {}, UpdateKind::Add, cls("BOYLAT"), {}, GeometryKind::Point, nullptr, out),
              E_INVALIDARG)
        << "an add needs a position";
    const ObjectId unknown = ObjectId::fromLongName(1, 2, 3, "US5WA22M");
    EXPECT_EQ(mu_->applyObject(nullptr, unknown, UpdateKind::Delete, 0, {}, GeometryKind::None, nullptr, out),
              E_INVALIDARG);
    const ObjectId noSuchSet = ObjectId::forDataset("XX000000");
    EXPECT_EQ(mu_->applyObject(&noSuchSet, {}, UpdateKind::Add, cls("BOYLAT"), {}, GeometryKind::Point, &metrics, out),
              E_INVALIDARG);
    EXPECT_EQ(mu_->relate(nullptr, unknown, unknown), E_INVALIDARG);
    // S_FALSE shows that the refused requests above left nothing behind that a later commit would
    // store along with a good update.
    EXPECT_EQ(mu_->commit(nullptr), S_FALSE) << "nothing pending";
    // An id without updates is merely nothing to do, S_FALSE, whereas an unknown kind of reject,
    // on the next line, is an invalid argument.
    EXPECT_EQ(mu_->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &unknown), S_FALSE);
    EXPECT_EQ(mu_->reject(5, ObjectId::forDataset("US5WA22M"), nullptr), E_INVALIDARG);
    std::string text;
    EXPECT_EQ(mu_->inspectorText(unknown, text), E_INVALIDARG);
    EXPECT_TRUE(sameState(chartState(), original));
}

TEST_F(ManualUpdates, AddOutsideEveryChartGoesToTheScaleIndependentDataset)
{
    const std::string original = chartState();
    ObjectId buoy, light;
    // No dataset is given, and no chart of the set covers 10, 10, so the engine has to find a home
    // for the objects itself.
    addBuoyWithLight(10.0, 10.0, buoy, light);
    EXPECT_EQ(buoy.datasetName(), kScaleIndependentDataset);
    EXPECT_EQ(light.datasetName(), kScaleIndependentDataset);
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(library_, "Test", db), S_OK);
    DatasetInfo info;
    ASSERT_EQ(db->datasetInfo(ObjectId::forDataset(kScaleIndependentDataset), info), S_OK);
    GeoQueryPtr q;
    ASSERT_EQ(db->newQuery(q), S_OK);
    const GeoPoint p{core::deg2nrm(10.0), core::deg2nrm(10.0)};
    // One scale far larger and one far smaller than the 1:20,000 of a harbour view, to show that
    // the dataset is not left out at either end.
    for (std::uint32_t scale : {5000u, 3000000u}) {
        q->setArea({{p.lon - 1000, p.lat - 1000}, {p.lon + 1000, p.lat + 1000}}, scale);
        ASSERT_EQ(q->run(), S_OK);
        int n = 0;
        auto objects = q->objects();
        for (GeoObjectPtr o; objects->next(o) == S_OK;) ++n;
        EXPECT_EQ(n, 2) << "shown at every scale: " << scale;
    }
    ASSERT_EQ(mu_->reject(kRejectDataset, ObjectId::forDataset(kScaleIndependentDataset), nullptr), S_OK);
    // The state includes the datasets and dataset_boxes tables, so a dataset row left behind empty
    // would show up here as a difference.
    EXPECT_TRUE(sameState(chartState(), original)) << "the dataset made for the add goes with it";
}

// An object of the imported cell moved, deleted and restored is found by
// area queries where it is, once, and nowhere else.
TEST_F(ManualUpdates, AreaQueriesFollowMovedDeletedAndRestoredChartObjects)
{
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(library_, "Test", db), S_OK);
    // Counts the hits instead of answering yes or no, because an object left in the index at two
    // places would be found twice. The area reaches 1000 units to each side of the point. EXPECT
    // is used since ASSERT cannot return from a lambda that yields a value.
    auto timesFound = [&](const ObjectId& id, const GeoPoint& p) {
        GeoQueryPtr q;
        EXPECT_EQ(db->newQuery(q), S_OK);
        q->setArea({{p.lon - 1000, p.lat - 1000}, {p.lon + 1000, p.lat + 1000}}, 1000);
        EXPECT_EQ(q->run(), S_OK);
        int n = 0;
        auto objects = q->objects();
        for (GeoObjectPtr o; objects->next(o) == S_OK;) n += o->id() == id ? 1 : 0;
        return n;
    };
    GeoObjectPtr chosen;
    GeoDataSetPtr ds;
    ASSERT_EQ(db->dataset(ObjectId::forDataset("US5WA22M"), ds), S_OK);
    auto all = ds->objects();
    for (GeoObjectPtr o; all->next(o) == S_OK && !chosen;)
        if (o->geometryKind() == GeometryKind::Point && o->classCode() == cls("BOYLAT")) chosen = o;
    ASSERT_TRUE(chosen);
    const ObjectId id = chosen->id();
    const GeoPoint before = chosen->bounds().min;
    // The new place has to lie more than 1000 units away, or one area would take in both places;
    // the two ASSERTs below confirm this before anything is moved.
    const GeoPoint after{before.lon, before.lat + core::deg2nrm(0.01)};
    ASSERT_EQ(timesFound(id, before), 1);
    ASSERT_EQ(timesFound(id, after), 0);

    // Moved a little: the old box and the new one both meet the area.
    const auto nudged = pointAt(core::nrm2deg(before.lat + 300), core::nrm2deg(before.lon));
    ObjectId out;
    ASSERT_EQ(mu_->applyObject(nullptr, id, UpdateKind::ModifyMetrics, chosen->classCode(), {}, GeometryKind::Point,
                               &nudged, out),
              S_OK);
    ASSERT_EQ(mu_->commit(nullptr), S_OK);
    // The move of 300 units stays within the 1000 around the old place, so the object must still
    // be found there. A count of 2 would mean that the old box was kept beside the new one.
    EXPECT_EQ(timesFound(id, before), 1);

    const auto moved = pointAt(core::nrm2deg(after.lat), core::nrm2deg(after.lon));
    ASSERT_EQ(mu_->applyObject(nullptr, id, UpdateKind::ModifyMetrics, chosen->classCode(), {}, GeometryKind::Point,
                               &moved, out),
              S_OK);
    ASSERT_EQ(mu_->commit(nullptr), S_OK);
    EXPECT_EQ(timesFound(id, before), 0) << "not at its old place";
    EXPECT_EQ(timesFound(id, after), 1);

    ASSERT_EQ(
        mu_->applyObject(nullptr, id, UpdateKind::Delete, chosen->classCode(), {}, GeometryKind::None, nullptr, out),
        S_OK);
    ASSERT_EQ(mu_->commit(nullptr), S_OK);
    EXPECT_EQ(timesFound(id, before), 0);
    EXPECT_EQ(timesFound(id, after), 0);

    // Undoes three commits in one call, the nudge, the move and the delete, and must end at the
    // imported position, not at one of the places in between.
    ASSERT_EQ(mu_->reject(kRejectDataset, ObjectId::forDataset("US5WA22M"), nullptr), S_OK);
    EXPECT_EQ(timesFound(id, before), 1) << "back at its place, once";
    EXPECT_EQ(timesFound(id, after), 0);
}

// A process killed between the steps of an apply or a reject leaves the
// chart set as it was before the operation.
TEST_F(ManualUpdates, KilledBetweenStepsLeavesTheSetUnchanged)
{
    const std::string original = chartState();
    const std::string root = folder_.path();
    // Runs one apply or reject in a child process that kills itself at the given step, and returns
    // true only if the child really died that way. The parent then looks at what is left in the
    // file.
    auto runKilledAt = [&](int killStep, bool rejecting) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child attaches for itself and leaves the inherited mu_ alone: an SQLite
            // connection must not be used across a fork.
            ChartLibrary lib = library_;
            ManualUpdatePtr mu;
            if (attachManualUpdates(lib, "Test", mu) != S_OK) _exit(3);
            // SIGKILL cannot be caught, so no destructor or rollback runs in the child. What
            // protects the chart set then is only what the file itself holds.
            setManualUpdateStepHook([killStep](int stepNo) {
                if (stepNo == killStep) raise(SIGKILL);
            });
            if (rejecting) {
                mu->reject(kRejectDataset, ObjectId::forDataset("US5WA22M"), nullptr);
                // Reached only if the step never came. _exit() ends the child without running the
                // destructors of the fixture it inherited, which would otherwise act on the
                // parent's folder.
                _exit(4);
            }
            const auto metrics = pointAt(kLat, kLon);
            ObjectId a, b, c;
            mu->applyObject(nullptr, {}, UpdateKind::Add, cls("BOYLAT"), {}, GeometryKind::Point, &metrics, a);
            mu->applyObject(nullptr, {}, UpdateKind::Add, cls("LIGHTS"), {}, GeometryKind::Point, &metrics, b);
            mu->applyObject(nullptr, {}, UpdateKind::Add, cls("TOPMAR"), {}, GeometryKind::Point, &metrics, c);
            mu->relate(nullptr, a, b);
            mu->relate(nullptr, a, c);
            mu->commit(nullptr);
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that ended by _exit(3) or _exit(4) gives false, so a step number that is never
        // reached fails the caller's ASSERT instead of passing unnoticed.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    for (int killStep = 1; killStep <= 5; ++killStep) {
        ASSERT_TRUE(runKilledAt(killStep, false)) << "killed at step " << killStep;
        EXPECT_TRUE(sameState(chartState(), original)) << "apply killed at step " << killStep;
    }
    ObjectId buoy, light;
    // The same set, after five killed applies, must still take a normal update. Its state is what
    // each killed reject below has to leave in place.
    addBuoyWithLight(kLat, kLon, buoy, light);
    const std::string applied = chartState();
    for (int killStep = 1; killStep <= 3; ++killStep) {
        ASSERT_TRUE(runKilledAt(killStep, true)) << "killed at step " << killStep;
        EXPECT_TRUE(sameState(chartState(), applied)) << "reject killed at step " << killStep;
    }
    std::vector<ManualUpdateRecord> list;
    ASSERT_EQ(mu_->updates(ObjectId::forDataset("US5WA22M"), list), S_OK);
    // chartState() does not cover the update history, so this checks separately that the killed
    // rejects took neither record out of it.
    EXPECT_EQ(list.size(), 2u);
    (void)root;
}

// A new edition of the dataset keeps the mariner's updates whose objects it
// still holds, and logs the others.
TEST_F(ManualUpdates, NewEditionReappliesSurvivingUpdates)
{
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(library_, "Test", db), S_OK);
    ObjectId buoy, light;
    addBuoyWithLight(kLat, kLon, buoy, light);
    // A rename of a chart object, and one of an object the new edition lacks.
    GeoDataSetPtr ds;
    ASSERT_EQ(db->dataset(ObjectId::forDataset("US5WA22M"), ds), S_OK);
    auto objects = ds->objects();
    GeoObjectPtr first, second;
    objects->next(first);
    objects->next(second);
    ObjectId out;
    // Each rename is committed by itself, which makes four updates in all together with the buoy
    // and the light.
    for (const auto& o : {first, second}) {
        AttributeList attrs = o->attributes();
        setText(attrs, attr("OBJNAM"), "Renamed");
        ASSERT_EQ(mu_->applyObject(nullptr, o->id(), UpdateKind::ModifyAttributes, o->classCode(), attrs,
                                   GeometryKind::None, nullptr, out),
                  S_OK);
        ASSERT_EQ(mu_->commit(nullptr), S_OK);
    }
    const ObjectId lost = ObjectId::fromLongName(9999, 1, 1, "US5WA22M");
    {
        // Rewrites the stored update of the second object so that it names an id the cell does not
        // hold, which stands for an object dropped by a new edition. The block closes statement
        // and connection before the import writes to the same file.
        store::Connection c(file(), store::Connection::Mode::ReadWrite);
        auto s = c.prepare("UPDATE mu_updates SET object_id = ? WHERE object_id = ?");
        s.bindBlob(1, lost.bytes.data(), 16).bindBlob(2, second->id().bytes.data(), 16);
        s.step();
    }

    RecordingEvents events;
    CatalogueManager manager(library_);
    manager.setEvents(&events);
    ASSERT_EQ(manager.setTargetDatabase("Test"), S_OK);
    ASSERT_TRUE(Succeeded(manager.import(cellFile()))) << events.errors();

    GeoObjectPtr o;
    ASSERT_EQ(db->object(buoy, o), S_OK) << "the added buoy is back";
    EXPECT_EQ(o->relations().size(), 1u);
    ASSERT_EQ(db->object(first->id(), o), S_OK);
    AttributeValue v;
    ASSERT_EQ(o->attribute(attr("OBJNAM"), v), S_OK);
    EXPECT_EQ(v, AttributeValue(std::string("Renamed")));
    std::vector<ManualUpdateRecord> list;
    ASSERT_EQ(mu_->updates(ObjectId::forDataset("US5WA22M"), list), S_OK);
    // Four updates less the one of the lost object: buoy, light and the rename of the first
    // object.
    EXPECT_EQ(list.size(), 3u) << "the update of the lost object is dropped";
    bool logged = false;
    for (const auto& e : events.events) logged |= e.text.find("not in the new edition") != std::string::npos;
    EXPECT_TRUE(logged);
    // Rejected after the new edition, the object is as the edition has it.
    const ObjectId firstId = first->id();
    ASSERT_EQ(mu_->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &firstId), S_OK);
    ASSERT_EQ(db->object(first->id(), o), S_OK);
    // The object first was read before the rename and still holds the attributes of that time, so
    // it serves as the record of what the edition itself says.
    EXPECT_EQ(o->attributes(), first->attributes());
}

// Removing a dataset from the chart set forgets its manual updates; those of
// other datasets stay.
TEST_F(ManualUpdates, RemovingADatasetForgetsItsUpdates)
{
    ObjectId buoy, light, farBuoy, farLight;
    // One pair in US5WA22M and one in the scale-independent dataset, so that removing the first
    // can be seen to spare the second.
    addBuoyWithLight(kLat, kLon, buoy, light);
    addBuoyWithLight(10.0, 10.0, farBuoy, farLight);
    CatalogueManager manager(library_);
    ASSERT_EQ(manager.setTargetDatabase("Test"), S_OK);
    ASSERT_EQ(manager.removeDataset("US5WA22M"), S_OK);
    std::vector<ObjectId> datasets;
    ASSERT_EQ(mu_->updatedDatasets(datasets), S_OK);
    EXPECT_EQ(datasets, std::vector<ObjectId>{ObjectId::forDataset(kScaleIndependentDataset)});
    EXPECT_EQ(mu_->objectFlags(buoy), 0u);
    EXPECT_EQ(mu_->objectFlags(farBuoy), kObjectManuallyUpdated | kUpdateAdded);
}

// The mariner's attribute changes made on the base edition, then the
// official updates .001 and .002 imported: they change the beacon's and the
// buoy's source date and indication (and the beacon's information).  What the
// official updates changed keeps their value, with a note in the log and in
// the update's history; every other change of the mariner stays, also through
// a further import; rejected, the objects are exactly as the official data
// has them.
TEST(ManualUpdatesAfterOfficialUpdates, OfficialValuesWinAndTheMarinersOtherChangesStay)
{
    TempFolder program, media;
    // The base cell is copied alone into a folder of its own, so that the first import finds no
    // update files next to it. Importing cellFile() later brings the official updates in.
    fs::copy_file(cellFile(), fs::path(media.path()) / "US5WA22M.000");
    const ChartLibrary library = ChartLibrary::forProgramFolder(program.path(), "Test");
    ASSERT_TRUE(Succeeded(library.create("Test")));
    RecordingEvents baseEvents;
    CatalogueManager manager(library);
    manager.setEvents(&baseEvents);
    ASSERT_EQ(manager.setTargetDatabase("Test"), S_OK);
    ASSERT_TRUE(Succeeded(manager.import((fs::path(media.path()) / "US5WA22M.000").string()))) << baseEvents.errors();

    ManualUpdatePtr mu;
    ASSERT_EQ(attachManualUpdates(library, "Test", mu), S_OK);
    GeoDatabasePtr db = mu->database();
    const DictionaryPtr dict = mu->dictionary();
    auto code = [&](const char* acronym) { return dict->attributeCode(acronym); };
    const ObjectId beacon = ObjectId::fromLongName(550, 106482, 1, "US5WA22M");
    // The object number is written as a signed value; the cast turns -1573207481 into 2721759815,
    // the unsigned 32-bit number with the same bits.
    const ObjectId buoy = ObjectId::fromLongName(550, static_cast<std::uint32_t>(-1573207481), 12345, "US5WA22M");
    // Returns an empty value if the object or the attribute is missing, which is how the removal
    // of SCAMIN is checked further down. It reads through db each time, so it follows every
    // import.
    auto value = [&](const ObjectId& id, const char* acronym) {
        GeoObjectPtr o;
        AttributeValue v;
        if (db->object(id, o) != S_OK || o->attribute(code(acronym), v) != S_OK) return AttributeValue{};
        return v;
    };
    // If the official updates were already in at this point, the later import would change nothing
    // and the test would prove nothing.
    ASSERT_EQ(value(beacon, "SORDAT"), AttributeValue(std::string("20110208"))) << "the base edition's beacon";
    ASSERT_EQ(value(buoy, "SORDAT"), AttributeValue(std::string("19900925"))) << "the base edition's buoy";

    // Starts from the object's present attributes, lets the caller change them and commits them as
    // one update. The information and user entries can simply be appended, because attributes read
    // from an object do not include those of earlier updates.
    auto modify = [&](const ObjectId& id, const std::function<void(AttributeList&)>& change) {
        GeoObjectPtr o;
        ASSERT_EQ(db->object(id, o), S_OK);
        AttributeList attrs = o->attributes();
        change(attrs);
        attrs.push_back({kAttrUpdateInformation, std::string("Notice 12/20")});
        attrs.push_back({kAttrUpdateUser, std::string("Second Officer")});
        ObjectId out;
        ASSERT_EQ(mu->applyObject(nullptr, id, UpdateKind::ModifyAttributes, o->classCode(), attrs, GeometryKind::None,
                                  nullptr, out),
                  S_OK);
        ASSERT_EQ(mu->commit(nullptr), S_OK);
    };
    auto set = [&](AttributeList& list, const char* acronym, AttributeValue v) {
        for (auto& a : list)
            if (a.code == code(acronym)) {
                a.value = std::move(v);
                return;
            }
        list.push_back({code(acronym), std::move(v)});
    };
    // The beacon: a source date the official update changes too, a new name
    // and no minimum scale, which it leaves alone.
    modify(beacon, [&](AttributeList& a) {
        set(a, "SORDAT", std::string("20150101"));
        set(a, "OBJNAM", std::string("Mariner beacon"));
        // Leaving the attribute out of the list is how a mariner's removal is expressed.
        std::erase_if(a, [&](const Attribute& x) { return x.code == code("SCAMIN"); });
    });
    // The buoy: a source indication the official update changes too, and a
    // colour it leaves alone.
    modify(buoy, [&](AttributeList& a) {
        set(a, "SORIND", std::string("own survey"));
        set(a, "COLOUR", std::vector<std::int32_t>{3});
    });

    // A fresh recorder, so that the search for messages below sees only those of the import that
    // brings the official updates.
    RecordingEvents events;
    manager.setEvents(&events);
    ASSERT_TRUE(Succeeded(manager.import(cellFile()))) << events.errors();

    // The official updates' values.
    EXPECT_EQ(value(beacon, "SORDAT"), AttributeValue(std::string("20191224")));
    EXPECT_EQ(value(beacon, "SORIND"), AttributeValue(std::string("US,US,reprt,13thCGD,LNM 52/19")));
    EXPECT_EQ(value(beacon, "INFORM"), AttributeValue(std::string("On floating breakwater")));
    EXPECT_EQ(value(buoy, "SORDAT"), AttributeValue(std::string("20200107")));
    EXPECT_EQ(value(buoy, "SORIND"), AttributeValue(std::string("US,US,reprt,13thCGD,LNM 01/20")));
    // The mariner's other changes.
    EXPECT_EQ(value(beacon, "OBJNAM"), AttributeValue(std::string("Mariner beacon")));
    EXPECT_EQ(value(beacon, "SCAMIN"), AttributeValue{}) << "the mariner's removal stays";
    EXPECT_EQ(value(buoy, "COLOUR"), AttributeValue(std::vector<std::int32_t>{3}));
    EXPECT_EQ(value(buoy, "OBJNAM"), AttributeValue(std::string("Commencement Bay Shoal Lighted Buoy A")));

    // The navigator is told: in the import's log and in each update's history.
    auto told = [&](const ObjectId& id, const std::string& acronym) {
        // Object, attribute and the words about the official value must stand in one and the same
        // message; spread over several they would not tell the navigator which change was
        // overruled.
        for (const auto& e : events.events)
            if (e.text.find(id.guidText()) != std::string::npos && e.text.find(acronym) != std::string::npos &&
                e.text.find("official value") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(told(beacon, "SORDAT"));
    EXPECT_TRUE(told(buoy, "SORIND"));
    EXPECT_FALSE(told(beacon, "OBJNAM"));
    std::vector<ManualUpdateRecord> list;
    ASSERT_EQ(mu->updates(ObjectId::forDataset("US5WA22M"), list), S_OK);
    ASSERT_EQ(list.size(), 2u);
    std::map<ObjectId, std::string> information;
    for (const auto& r : list)
        for (const auto& a : r.history)
            if (a.code == kAttrUpdateInformation) information[r.objectId] = std::get<std::string>(a.value);
    // The note is added to the mariner's own text after a "|", so the notice number stays
    // readable. OBJNAM and SCAMIN are not named, since the official updates left both alone.
    EXPECT_EQ(information[beacon], "Notice 12/20|Official value kept: SORDAT");
    EXPECT_EQ(information[buoy], "Notice 12/20|Official value kept: SORIND");

    // Imported once more: nothing new is overruled and nothing goes back.
    RecordingEvents again;
    manager.setEvents(&again);
    ASSERT_TRUE(Succeeded(manager.import(cellFile()))) << again.errors();
    // The official SORDAT is now the same before and after the import. An update still holding
    // 20150101 would therefore pass for a change by the mariner alone and come back; the checks
    // below expect 20191224 to stay.
    for (const auto& e : again.events) EXPECT_EQ(e.text.find("official value"), std::string::npos) << e.text;
    EXPECT_EQ(value(beacon, "SORDAT"), AttributeValue(std::string("20191224")));
    EXPECT_EQ(value(beacon, "OBJNAM"), AttributeValue(std::string("Mariner beacon")));
    EXPECT_EQ(value(buoy, "COLOUR"), AttributeValue(std::vector<std::int32_t>{3}));

    // Rejected, both are as the official data has them.
    const GeoDatabasePtr official = importedCell().database;
    ASSERT_TRUE(official);
    for (const ObjectId& id : {beacon, buoy}) {
        ASSERT_EQ(mu->reject(kRejectUpdate, ObjectId::forDataset("US5WA22M"), &id), S_OK);
        GeoObjectPtr mine, theirs;
        ASSERT_EQ(db->object(id, mine), S_OK);
        ASSERT_EQ(official->object(id, theirs), S_OK);
        EXPECT_EQ(mine->attributes(), theirs->attributes()) << id.guidText();
    }
}

// The merge itself, case by case: (official now, official before, mariner's).
TEST(ManualUpdatesAfterOfficialUpdates, MergeKeepsOnlyTheMarinersChanges)
{
    const auto text = [](std::int32_t code, const char* v) { return Attribute{code, std::string(v)}; };
    // The rule behind the table: an attribute the mariner left as before takes the official value,
    // and one only the mariner changed keeps his. If both changed it differently, the official one
    // wins and its code is reported: new, old, mine gives new and {1}. A missing attribute counts
    // as a value too, so a removal is a change like any other.
    const struct {
        const char* what;
        AttributeList official, before, mariner, expected;
        std::vector<std::int32_t> overruled;
    } cases[] = {
        {"untouched by the mariner", {text(1, "new")}, {text(1, "old")}, {text(1, "old")}, {text(1, "new")}, {}},
        {"changed by the mariner only", {text(1, "old")}, {text(1, "old")}, {text(1, "mine")}, {text(1, "mine")}, {}},
        {"changed by both", {text(1, "new")}, {text(1, "old")}, {text(1, "mine")}, {text(1, "new")}, {1}},
        {"added by the mariner",
         {text(1, "a")},
         {text(1, "a")},
         {text(1, "a"), text(2, "b")},
         {text(1, "a"), text(2, "b")},
         {}},
        {"added by both", {text(2, "theirs")}, {}, {text(2, "mine")}, {text(2, "theirs")}, {2}},
        {"removed by the mariner",
         {text(1, "a"), text(2, "b")},
         {text(1, "a"), text(2, "b")},
         {text(1, "a")},
         {text(1, "a")},
         {}},
        {"removed by the mariner, changed officially", {text(2, "new")}, {text(2, "old")}, {}, {text(2, "new")}, {2}},
        {"changed by the mariner, removed officially", {}, {text(2, "old")}, {text(2, "mine")}, {}, {2}},
        {"the mariner's change made officially",
         {text(1, "mine")},
         {text(1, "old")},
         {text(1, "mine")},
         {text(1, "mine")},
         {}},
        {"removed by both", {}, {text(2, "old")}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // Empty for each case, so that codes reported by one case cannot turn up in the next.
        std::vector<std::int32_t> overruled;
        EXPECT_EQ(manual_updates::mergeMarinerChanges(c.official, c.before, c.mariner, overruled), c.expected)
            << c.what;
        EXPECT_EQ(overruled, c.overruled) << c.what;
    }
}
