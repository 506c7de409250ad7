// The route bar while a route is monitored: its OK hides it with the Route
// button left down (the route is held), and the Route button then opens the
// bar again without asking to leave the route; only closing a shown bar
// asks.  The monitored route's batch to the equipment, and an edit of it in
// the waypoint editor.
#include "mainwindow/watch/watch.h"

#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "routes/waypoint_table.h"

#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

using watch_test::WatchTest;

namespace {

int questions(watch_test::Watch& watch)
{
    int n = 0;
    for (const bridge::BoxRequest& b : watch.boxes()) n += b.question ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(WatchTest, TheRouteBarReopensDuringMonitoringWithoutAskingToLeaveTheRoute)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4300, 90.0, 8.0, 90.0, 12.0};
    watch.sail(2);
    auto* bar = watch.window().findChild<QWidget*>(QStringLiteral("RouteBar"));
    ASSERT_TRUE(bar);

    // A route drawn and monitored (the question answered Yes).
    ASSERT_TRUE(watch.drawMonitoredRoute({{47.6630, -122.4260}, {47.6630, -122.4180}, {47.6610, -122.4120}}));
    watch.sail(2);
    ASSERT_TRUE(p.routes().monitoring());

    // OK with no route work: the bar goes, the route stays monitored.
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnRtOk")));
    watch.sail(1);
    EXPECT_FALSE(bar->isVisible());
    ASSERT_TRUE(p.routes().monitoring());

    // Each press of Route reopens it, with no question; the route stays.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int asked = questions(watch);
        ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
        watch.sail(1);
        EXPECT_EQ(questions(watch), asked) << "reopening the bar asked a question";
        EXPECT_TRUE(bar->isVisible()) << "the bar did not open";
        EXPECT_TRUE(p.routes().monitoring());
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnRtOk")));
        watch.sail(1);
        EXPECT_FALSE(bar->isVisible());
    }

    // Closing the shown bar with Route asks whether to leave the route;
    // "No" keeps the route and the bar.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    ASSERT_TRUE(bar->isVisible());
    const int asked = questions(watch);
    watch.rig.boxes.answers.push_back(bridge::BoxAnswer::No);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    EXPECT_EQ(questions(watch), asked + 1);
    EXPECT_TRUE(p.routes().monitoring());
}

namespace {

// The fields of the whole "$PAESW" lines (those read to their end) of one
// route batch's text.
std::vector<std::vector<std::string>> steeringLines(const std::string& batch)
{
    std::vector<std::vector<std::string>> lines;
    for (std::size_t at = batch.find("$PAESW,"); at != std::string::npos; at = batch.find("$PAESW,", at + 1)) {
        const std::size_t end = batch.find('\r', at);
        if (end == std::string::npos) break;
        const std::string line = batch.substr(at, end - at);
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t comma = line.find(',', from);
            fields.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

// The route batches sent whole, each given from its "$GPRTE" on. The
// output thread sends a batch's route and then its six steering lines one
// by one ("$PAESW", the slot in the sixth field): a batch read before its
// sixth slot has come is not counted yet.
std::vector<std::string> wholeRouteBatches(const std::string& sent)
{
    static const std::string route = "$GPRTE,1,1,w,Rt,";
    std::vector<std::string> batches;
    for (std::size_t at = sent.find(route); at != std::string::npos;) {
        const std::size_t next = sent.find(route, at + 1);
        const std::string batch = sent.substr(at, next == std::string::npos ? std::string::npos : next - at);
        for (const auto& fields : steeringLines(batch))
            if (fields.size() > 6 && fields[6] == "6") {
                batches.push_back(batch);
                break;
            }
        at = next;
    }
    return batches;
}

int routeBatches(const std::string& sent) { return int(wholeRouteBatches(sent).size()); }

// The turn radius the last whole route batch gives waypoint `number`
// ("$PAESW"'s seventh field); empty when it names none.
std::string batchTurnRadius(const std::string& sent, int number)
{
    const std::vector<std::string> batches = wholeRouteBatches(sent);
    if (batches.empty()) return {};
    for (const auto& fields : steeringLines(batches.back()))
        if (fields.size() > 7 && fields[5] == std::to_string(number)) return fields[7];
    return {};
}

// The watch's seconds until `done` holds, the output thread (which sends
// on its own) given up to `ms` of real time after each to write what the
// second asked for; the seconds it took, or -1 after `limit` of them.
int secondsUntil(watch_test::Watch& watch, const std::function<bool()>& done, int limit, int ms = 300)
{
    for (int s = 0; s < limit; ++s) {
        if (done()) return s;
        watch.second();
        if (bridge_test::ProgramRig::waitFor(done, ms)) return s + 1;
    }
    return bridge_test::ProgramRig::waitFor(done, 5000) ? limit : -1;
}

}  // namespace

// The monitored route goes to the equipment on the output port as a route
// batch once it is taken up and again each minute.  The navigator types a new
// turn radius for its second waypoint into the waypoint editor: the batch
// with it goes out when the table's hold-off ends, the next second, not when
// the minute is out; after a route default the hold-off is two seconds.
TEST_F(WatchTest, AnEditOfTheMonitoredRouteGoesToTheEquipmentWhenTheTablesHoldOffEnds)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    // The ship lies still before the route's first waypoint, which stays the
    // one steered to.
    watch.ship = {47.6630, -122.4300, 90.0, 0.0, 90.0, 12.0};
    watch.sail(1);
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Watch hold-off"),
                                 {{47.6630, -122.4250}, {47.6630, -122.4150}, {47.6600, -122.4050}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_GE(secondsUntil(
                  watch, [&] { return routeBatches(watch.sent()) >= 1; }, 10),
              0)
        << watch.sent();
    EXPECT_EQ(batchTurnRadius(watch.sent(), 2), "0.20") << watch.sent();
    // Each minute again, not before.
    const int seconds = secondsUntil(
        watch, [&] { return routeBatches(watch.sent()) >= 2; }, 70, 0);
    ASSERT_GE(seconds, 0) << "the batch did not come again";
    EXPECT_GE(seconds, 58) << "the batch came again before the minute was out";

    // The waypoint editor on the route; waypoint 2's turn radius typed.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnCalcRt")));
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("WpDlg"));
    ASSERT_TRUE(form && form->formVisible());
    auto* editor = qobject_cast<dialogs::WaypointEditorDialog*>(form->widget());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->grid().rowCount(), 3);
    watch.sail(2);
    const int before = routeBatches(watch.sent());
    QTableWidgetItem* cell = editor->grid().item(1, routes::ColTurn);
    ASSERT_TRUE(cell);
    cell->setText(QStringLiteral("0.45"));
    mainwindow_test::settle(2);
    ASSERT_NEAR(p.routes().route1().turnRadiusNm(1), 0.45, 1e-9);
    ASSERT_GE(secondsUntil(
                  watch, [&] { return routeBatches(watch.sent()) > before; }, 3),
              0)
        << "the edited route did not go out after the hold-off";
    EXPECT_EQ(batchTurnRadius(watch.sent(), 2), "0.45") << watch.sent();

    // A route default changed holds the table two seconds: the route goes
    // out after them.
    const int edited = routeBatches(watch.sent());
    editor->defaultTurn().setValue(0.30);
    mainwindow_test::settle(2);
    ASSERT_NEAR(p.routes().route1().turnRadiusNm(2), 0.30, 1e-9);
    watch.sail(1);
    EXPECT_EQ(routeBatches(watch.sent()), edited) << "the route went out within the hold-off";
    ASSERT_GE(secondsUntil(
                  watch, [&] { return routeBatches(watch.sent()) > edited; }, 3),
              0)
        << "the route with the new default did not go out after the hold-off";
    EXPECT_EQ(batchTurnRadius(watch.sent(), 3), "0.30") << watch.sent();
}

// "Select" on the route bar opens the list of stored routes across the chart
// just below the bar: none of the tool bar's, the route bar's or the main
// panel's buttons and readouts is under it.  Its OK takes the route and
// releases "Select".
TEST_F(WatchTest, TheRouteListOpensBelowTheRouteBarClearOfTheButtons)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Listed"), {{47.6630, -122.4260}, {47.6630, -122.4180}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnPickRt")));
    watch.sail(1);
    auto* list = watch.window().findChild<QWidget*>(QStringLiteral("RouteList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->isVisible());
    const auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    const QRect shown = list->frameGeometry();
    for (const char* name : {"ToolBar1", "RouteBar", "MainPanel"}) {
        auto* w = watch.window().findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(w && w->isVisible()) << name;
        EXPECT_FALSE(shown.intersects(global(w))) << "the list lies over " << name;
    }
    const QRect chart = global(watch.window().findChild<QWidget*>(QStringLiteral("MapPanel")));
    EXPECT_TRUE(chart.contains(shown.topLeft())) << "the list is not on the chart";

    ASSERT_TRUE(watch.button(QStringLiteral("btnPickRt"))->isChecked());
    QPushButton* ok = nullptr;
    for (QPushButton* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("OK")) ok = b;
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    watch.sail(1);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(p.routes().route1().Id, id);
    EXPECT_FALSE(watch.button(QStringLiteral("btnPickRt"))->isChecked()) << "\"Select\" stayed down";
}
