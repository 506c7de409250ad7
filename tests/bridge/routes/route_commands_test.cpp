// The route bar's commands over a real record database: swapping asks while
// a route is monitored, stored copies move aside on a start clash and carry
// the setting defaults in their first point, OK deletes a route of one
// waypoint, keeps the temporary route unstored and copies an edited
// monitored route back only when every turn can be sailed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QTemporaryDir>

#include "bridge/routes/route_commands.h"
#include "routes/route_loading.h"

namespace bridge {
namespace {

class RouteCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock);
        ASSERT_TRUE(db);
        // Questions are answered later, as a navigator answers them.
        host.ask = [this](int key, const std::string&, bool, std::function<void(bool)> answered) {
            asked.push_back(key);
            pending.push_back(std::move(answered));
        };
        host.monitoring = [this] { return monitoring; };
        host.trackSteering = [this] { return track; };
        host.activateRoute = [this] { ++activations; };
        host.nowUtc = [] { return 1'700'000'000u; };
        commands = std::make_unique<RouteCommands>(routes, *db, host);
    }

    void fill(routes::R_typ& r, std::int32_t id, int count, double lat0)
    {
        r.clear();
        r.Id = id;
        r.State = routes::RouteLoaded;
        r.Count = count;
        r.DefTurn100 = 50;
        for (int k = 0; k < count; ++k) {
            r.Wp[std::size_t(k)].Pos = core::geoPointFromDegrees(lat0 + 0.1 * k, 10.0);
            r.Wp[std::size_t(k)].WarnMode = 1;
            r.Wp[std::size_t(k)].WarnAmount = 7;
        }
    }

    records::DbPoint point(std::int32_t id, int number)
    {
        records::DbPoint probe{};
        probe.objectId = id;
        probe.number = static_cast<std::uint16_t>(number);
        records::Bytes rec;
        EXPECT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
        return records::fromBytes<records::DbPoint>(rec);
    }

    records::DbObjectHeader header(std::int32_t id)
    {
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = id;
        records::Bytes rec;
        EXPECT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(probe), rec), records::IsamOk);
        return records::fromBytes<records::DbObjectHeader>(rec);
    }

    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    routes::RouteSet routes;
    RouteCommandHost host;
    std::unique_ptr<RouteCommands> commands;
    std::vector<int> asked;
    bool answer = false;
    std::vector<std::function<void(bool)>> pending;  // questions standing
    // Answers every question standing with `answer`; how many.
    int answerPending()
    {
        std::vector<std::function<void(bool)>> now;
        now.swap(pending);
        for (auto& a : now) a(answer);
        return int(now.size());
    }
    // The id a copy stored once its question was answered.
    std::int32_t copy(const RouteDefaults& defaults)
    {
        auto id = std::make_shared<std::int32_t>(-1);
        commands->RtCopyExecute(defaults, false, [id](std::int32_t got) { *id = got; });
        EXPECT_EQ(*id, -1);  // not before the answer
        EXPECT_EQ(answerPending(), 1);
        return *id;
    }
    bool monitoring = false;
    bool track = false;
    int activations = 0;
};

TEST_F(RouteCommandsTest, SwapAsksWhileMonitoring)
{
    fill(routes.Route1, 11, 3, 59.0);
    fill(routes.Route2, 22, 4, 60.0);
    monitoring = true;
    auto swapped = std::make_shared<std::optional<bool>>();
    commands->RtSwapExecute([swapped](bool s) { *swapped = s; });
    EXPECT_EQ(answerPending(), 1);
    EXPECT_EQ(*swapped, std::optional<bool>(false));
    EXPECT_EQ(routes.Route1.Id, 11);
    EXPECT_EQ(activations, 0);
    answer = true;
    commands->Rt2Execute();
    commands->RtSwapExecute([swapped](bool s) { *swapped = s; });
    EXPECT_EQ(routes.Route1.Id, 11);  // the question stands
    EXPECT_EQ(answerPending(), 1);
    EXPECT_EQ(*swapped, std::optional<bool>(true));
    EXPECT_FALSE(routes.CurRouteIsSecond());
    EXPECT_EQ(routes.Route1.Id, 22);
    EXPECT_EQ(routes.Route1.Count, 4);
    EXPECT_EQ(routes.Route2.Id, 11);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(commands->RouteCheckTimer, 60);
    EXPECT_EQ(asked, (std::vector<int>{17, 17}));
}

TEST_F(RouteCommandsTest, CopiesMoveAsideAndCarryTheDefaults)
{
    fill(routes.Route1, 0, 3, 59.0);
    answer = true;
    const std::int32_t first = copy({25, 110});
    ASSERT_NE(first, 0);
    const std::int32_t second = copy({25, 110});
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(header(second).startLon, header(first).startLon + 1);
    EXPECT_EQ(header(first).count, 3);
    EXPECT_EQ(records::getU16(point(first, 1), routes::route_point::kWarnMode), 25);
    EXPECT_EQ(records::getU16(point(first, 1), routes::route_point::kWarnAmount), 110);
    EXPECT_EQ(records::getU16(point(first, 2), routes::route_point::kWarnAmount), 7);
    EXPECT_EQ(routes.Route1.Id, second);
    answer = false;
    EXPECT_EQ(copy({}), 0);
}

TEST_F(RouteCommandsTest, OkFinishesDrawingAndEditing)
{
    // A drawn route of one waypoint is deleted.
    fill(routes.Route1, 0, 1, 59.0);
    answer = true;
    const std::int32_t id = copy({});
    routes.Route1.State = routes::RouteDrawing;
    commands->RouteMode = 1;
    commands->RtOkExecute();
    EXPECT_EQ(routes.Route1.Id, 0);
    EXPECT_EQ(routes.Route1.State, routes::RouteNone);
    records::DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    records::Bytes rec;
    EXPECT_NE(db->headers().readExact(records::key::KindId, records::toBytes(probe), rec), records::IsamOk);

    // The temporary route only becomes loaded.
    fill(routes.Route1, routes::kTemporaryRouteId, 3, 59.0);
    commands->RtEditExecute();
    EXPECT_EQ(routes.Route1.State, routes::RouteEditing);
    EXPECT_EQ(routes.Route1.Count, 3);
    commands->RtOkExecute();
    EXPECT_EQ(routes.Route1.State, routes::RouteLoaded);
    EXPECT_EQ(db->headers().count(), 0);
}

TEST_F(RouteCommandsTest, MonitoredTrackRouteIsEditedAsACopy)
{
    fill(routes.Route1, routes::kTemporaryRouteId, 3, 59.0);
    monitoring = true;
    track = true;
    commands->RtEditExecute();
    EXPECT_TRUE(routes.CurRouteIsSecond());
    EXPECT_EQ(commands->RouteEditMode, 1);
    routes.Route2.Wp[1].Pos = core::geoPointFromDegrees(59.2, 10.5);
    routes.Route2.Wp[2].NoArc = 1;
    commands->RtOkExecute();
    // A turn that cannot be sailed keeps the copy apart.
    EXPECT_NE(routes.Route1.Wp[1].Pos, routes.Route2.Wp[1].Pos);
    EXPECT_EQ(commands->RouteEditMode, 0);
    commands->Rt1Execute();
    commands->RtEditExecute();
    routes.Route2.Wp[1].Pos = core::geoPointFromDegrees(59.2, 10.5);
    commands->RtOkExecute();
    EXPECT_FALSE(routes.CurRouteIsSecond());
    EXPECT_EQ(routes.Route1.Wp[1].Pos, core::geoPointFromDegrees(59.2, 10.5));
    EXPECT_EQ(routes.Route2.Id, 0);
}

// Delete with no route: the list opens without its reverse button; each route
// chosen is offered for deletion and the list opens again; OK ends the mode.
// Select and Add open the list with the modes the chart pick reads.
TEST_F(RouteCommandsTest, DeleteModeOffersEachChosenRouteAndListsAgain)
{
    std::vector<bool> lists;  // reverse button enabled, per opening
    host.openRouteList = [&lists](bool reverse) { lists.push_back(reverse); };
    ObjectEditModes modes;
    commands = std::make_unique<RouteCommands>(routes, *db, host, &modes);
    fill(routes.Route2, 0, 3, 59.0);
    routes.SelectRoute2();
    answer = true;
    const std::int32_t id = copy({});
    ASSERT_GT(id, 0);
    asked.clear();

    routes.Route2.clear();
    commands->RtDelExecute();
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(modes.RouteEditState, 2);
    EXPECT_EQ(modes.DrawObjectType, 2);
    EXPECT_EQ(modes.DbSelectMode, 2);
    ASSERT_EQ(lists, std::vector<bool>{false});
    EXPECT_EQ(routes.Route2.LoadPending, 0);
    EXPECT_TRUE(asked.empty());

    // The list (or a pick on the chart) chose the stored route.
    routes.Route2.Id = id;
    routes.Route2.setName("North");
    auto deleted = std::make_shared<std::optional<bool>>();
    commands->RtDelExecute([deleted](bool d) { *deleted = d; });
    EXPECT_EQ(asked, std::vector<int>{9});
    EXPECT_EQ(routes.Route2.Id, id);  // the question stands
    EXPECT_EQ(answerPending(), 1);
    EXPECT_EQ(*deleted, std::optional<bool>(true));
    records::DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    records::Bytes rec;
    EXPECT_NE(db->headers().readExact(records::key::KindId, records::toBytes(probe), rec), records::IsamOk);
    EXPECT_EQ(lists.size(), 2u);  // open again for the next one
    EXPECT_EQ(routes.Route2.Id, 0);

    commands->RtOkExecute();
    EXPECT_EQ(modes.RouteEditState, 0);
    EXPECT_EQ(modes.DrawObjectType, 0);
    EXPECT_EQ(commands->ObjectEditMode, 0);

    // Add keeps the waypoints and remembers the id to fall back to.
    fill(routes.Route2, 4711, 2, 60.0);
    commands->RtAddExecute();
    EXPECT_EQ(commands->PendingDbId, 4711);
    EXPECT_EQ(routes.Route2.Id, 0);
    EXPECT_EQ(routes.Route2.Count, 2);
    EXPECT_EQ(routes.Route2.Joining, 1);
    EXPECT_EQ(lists.back(), true);
    EXPECT_EQ(modes.DrawObjectType, 2);
}

// A deletion answered after another route took the slot's place deletes
// nothing: the answer was about the route it named.
TEST_F(RouteCommandsTest, ADeletionAnsweredAfterTheRouteWasReplacedDeletesNothing)
{
    fill(routes.Route1, 0, 3, 59.0);
    answer = true;
    const std::int32_t first = copy({});
    fill(routes.Route1, 0, 3, 61.0);
    const std::int32_t second = copy({});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    routes.Route1.Id = first;
    auto deleted = std::make_shared<std::optional<bool>>();
    commands->RtDelExecute([deleted](bool d) { *deleted = d; });
    routes.Route1.Id = second;  // another route loaded while the question stands
    EXPECT_EQ(answerPending(), 1);
    EXPECT_EQ(*deleted, std::optional<bool>(false));
    EXPECT_EQ(routes.Route1.Id, second);
    for (const std::int32_t id : {first, second}) {
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = id;
        records::Bytes rec;
        EXPECT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(probe), rec), records::IsamOk) << id;
    }
}

}  // namespace
}  // namespace bridge
