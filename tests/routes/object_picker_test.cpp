// The "Select by name/id" picker over a real record database: list lines,
// sorting, and what OK and Retour do to the current route, the selected
// tracks and the line being edited.  A '#' in a name never picks another
// object.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "routes/object_picker.h"

namespace routes {
namespace {

// Each test gets a fresh database with three routes, one track and one line, and builds its own
// picker over it and the shared RouteSet. Calling open() with a kind fills entries(), and choose()
// then takes an index into that sorted list, so open() has to come before each choice. Depending
// on the kind, the result shows up in routes.Route1, in the database's track selection or in the
// returned outcome.
class ObjectPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        std::string error;
        db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock, nullptr, &error);
        ASSERT_TRUE(db) << error;
        addHeader(records::KindRoute, 2001, "Harbour approach", 123, 2);
        addHeader(records::KindRoute, 2002, "#42 decoy", 50, 2);
        // Subtype 30 changes how length is read: 7 is listed as 7.0 NM, while 123 with subtype 2
        // is in tenths and is listed as 12.3 NM.
        addHeader(records::KindRoute, 2003, "", 7, 30);  // whole miles
        addHeader(records::KindTrack, 1001, "Monday", 10, 1);
        addHeader(records::KindLine, 3001, "Fairway", 20, 1);
    }

    void addHeader(std::uint16_t kind, std::int32_t id, const std::string& name, std::uint16_t length,
                   std::uint16_t subtype)
    {
        records::DbObjectHeader h{};
        h.kind = kind;
        h.id = id;
        h.startLat = id;  // unique start positions
        h.length = length;
        h.subtype = subtype;
        records::setHeaderName(h, name);
        // A failed ASSERT leaves only this helper, so SetUp goes on to the next header, though the
        // test is already marked as failed.
        ASSERT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
    }

    // Members are destroyed in reverse order, so db goes before the clock, the setup record and
    // the directory that holds its files.
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    RouteSet routes;
};

TEST_F(ObjectPickerTest, ListsTheKindSortedWithNameLengthAndId)
{
    ObjectPicker picker(routes, *db);
    picker.open(records::KindRoute);
    EXPECT_EQ(picker.DbSelectMode, 102);
    ASSERT_EQ(picker.entries().size(), 3u);
    // A route without a name shows its id in the name column instead. The space after its '#'
    // sorts before the '4' of "#42 decoy".
    EXPECT_EQ(picker.entries()[0].text, "#     2003                        7.0 NM");
    EXPECT_EQ(picker.entries()[1].text, "#42 decoy                         5.0 NM #   2002");
    EXPECT_EQ(picker.entries()[2].text, "Harbour approach                 12.3 NM #   2001");
    picker.open(records::KindTrack);
    ASSERT_EQ(picker.entries().size(), 1u);
    EXPECT_EQ(picker.entries()[0].id, 1001);
}

TEST_F(ObjectPickerTest, RouteChosenWithOkOrRetour)
{
    ObjectPicker picker(routes, *db);
    picker.open(records::KindRoute);
    auto outcome = picker.choose(1, false);  // the name that starts with '#'
    EXPECT_TRUE(outcome.routeChosen);
    EXPECT_TRUE(outcome.wpPanelDirty);
    EXPECT_EQ(routes.Route1.Id, 2002);
    EXPECT_EQ(routes.Route1.name(), "#42 decoy");
    EXPECT_EQ(routes.Route1.LoadPending, 1);
    EXPECT_EQ(routes.Route1.Joining, 0);
    EXPECT_EQ(routes.RouteInStoredOrder, 1);
    EXPECT_EQ(picker.DbSelectMode, 0);

    // A second route joined, read backwards: its name goes to Name2.
    routes.Route1.Count = 3;
    picker.open(records::KindRoute);
    outcome = picker.choose(2, true);
    // Id follows the route just joined, while name() keeps that of the first one.
    EXPECT_EQ(routes.Route1.Id, 2001);
    EXPECT_EQ(routes.Route1.name(), "#42 decoy");
    EXPECT_STREQ(routes.Route1.Name2, "Harbour approach(<--)");
    EXPECT_EQ(routes.Route1.Joining, 1);
    EXPECT_EQ(routes.RouteInStoredOrder, 0);
}

TEST_F(ObjectPickerTest, TracksLinesAndNoChoice)
{
    ObjectPicker picker(routes, *db);
    picker.open(records::KindTrack);
    picker.choose(0, false);
    // A chosen track is marked in the database, whereas a chosen line is only handed back through
    // selectedDbId.
    EXPECT_TRUE(db->IsTrackSelected(1001));

    picker.open(records::KindLine);
    EXPECT_EQ(picker.choose(0, false).selectedDbId, 3001);

    picker.open(records::KindRoute);
    routes.Route1.LoadPending = 1;
    // Index -1 means nothing was picked; the third argument is the route id to fall back to, and 0
    // leaves no route at all.
    const auto outcome = picker.choose(-1, false, 2003);
    EXPECT_TRUE(outcome.resetRouteEditState);
    EXPECT_EQ(routes.Route1.Id, 2003);
    EXPECT_EQ(routes.Route1.State, RouteLoaded);
    EXPECT_EQ(routes.Route1.LoadPending, 0);
    picker.open(records::KindRoute);
    picker.choose(-1, false, 0);
    EXPECT_EQ(routes.Route1.State, RouteNone);
}

}  // namespace
}  // namespace routes
