#include "mainwindow/dialogs/alarm_list_window.h"

#include "support/dialog_test_support.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace dialogs;
using alarms::AlarmManager;
namespace code = alarms::code;

namespace {

class AlarmListTest : public ::testing::Test {
protected:
    void SetUp() override { dialogs_test::ensureApplication(); }

    double clock = 46000.0 + 10.0 / 24.0;  // 10:00:00
    AlarmManager manager{[this] { return clock; }, nullptr};
    FakeMainFrame frame;
    RecordingAlarmListHost host;
};

QColor cellBackground(QTableWidget& g, int r) { return g.item(r, 0)->background().color(); }
QColor cellText(QTableWidget& g, int r) { return g.item(r, 0)->foreground().color(); }

}  // namespace

TEST_F(AlarmListTest, ThreeAlarmsShowNewestFirstWithTheirColoursAndACpaClickOpensTheTarget)
{
    manager.RaiseAlarm(1, code::Offtrack, "");
    clock += 60.0 / 86400.0;
    manager.RaiseAlarm(17, code::Cpa, "CPA alarm target 17");
    clock += 60.0 / 86400.0;
    manager.RaiseAlarm(1, code::Depth, "");

    AlarmListWindow window(manager, frame, host);
    manager.setChangeCallback([&](int, int, int, int, const std::string&) {
        window.onAlarmChange();
        return 0;
    });
    window.show();
    ASSERT_EQ(window.grid().rowCount(), 3);
    QTableWidget& g = window.grid();
    EXPECT_EQ(g.item(0, 0)->text(), "10:02:00");
    EXPECT_EQ(g.item(1, 0)->text(), "10:01:00");
    EXPECT_EQ(g.item(2, 0)->text(), "10:00:00");
    EXPECT_EQ(g.item(1, 1)->text(), "CPA alarm target 17");
    // Depth warning unacknowledged: black on yellow; alarms on red, in
    // black (yellow on red, 3.7:1, is too faint).
    EXPECT_EQ(cellBackground(g, 0), QColor(255, 255, 0));
    EXPECT_EQ(cellText(g, 0), QColor(Qt::black));
    EXPECT_EQ(cellBackground(g, 1), QColor(255, 0, 0));
    EXPECT_EQ(cellText(g, 1), QColor(Qt::black));
    EXPECT_EQ(window.height(), 212);
    EXPECT_EQ(window.y(), frame.geo.mainHeight - 212);
    EXPECT_EQ(window.x(), frame.geo.chartPanelWidth - AlarmListWindow::kWidth);

    // Acknowledged alarm: window background, red text (the dark red: the
    // bright one is too faint on white).  The list refreshes itself.
    manager.Acknowledge(1, code::Offtrack);
    EXPECT_EQ(cellBackground(g, 2), window.palette().color(QPalette::Base));
    EXPECT_EQ(cellText(g, 2), QColor(128, 0, 0));

    // A click on the CPA row opens that target; the click acknowledges nothing.
    const QRect cell = g.visualItemRect(g.item(1, 1));
    QTest::mousePress(g.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(host.targets.size(), 1u);
    EXPECT_EQ(host.targets[0], 17);
    EXPECT_TRUE(manager.IsUnacknowledged(code::Cpa));
    dialogs_test::grabToPng(window, "alarm_list");
}

TEST_F(AlarmListTest, StatusTextsHeightsAndClicksThatDoNothing)
{
    AlarmListWindow window(manager, frame, host);
    window.show();
    // Empty list: one empty data row, 212 pixels.
    EXPECT_EQ(window.grid().rowCount(), 1);
    EXPECT_EQ(window.height(), 212);
    window.clickRow(0);
    window.clickRow(-1);

    manager.RaiseAlarm(1, code::Position1, "");      // condition: Active
    manager.RaiseAlarm(1, code::WpAlarm, "");        // event: New
    manager.RaiseAlarm(1, code::Antigrounding, "");  // opens the look-ahead alerts
    manager.RaiseAlarm(1, code::Caution, "", {});    // opens the inspector
    manager.ClearAlarm(1, code::Position1);          // cause gone, still unacknowledged
    window.Refresh();
    std::map<std::string, std::string> status;
    for (int r = 0; r < window.grid().rowCount(); ++r)
        status[window.entries()[std::size_t(r)].text] = window.grid().item(r, 2)->text().toStdString();
    for (const auto& e : window.entries()) {
        if (e.code == code::Position1) { EXPECT_EQ(status[e.text], ""); }
        if (e.code == code::WpAlarm) { EXPECT_EQ(status[e.text], "New"); }
        if (e.code == code::Antigrounding) { EXPECT_EQ(status[e.text], "Active"); }
    }
    for (int r = 0; r < window.grid().rowCount(); ++r) window.clickRow(r);
    EXPECT_EQ(host.lookAheadShown, 1);
    EXPECT_EQ(host.inspected.size(), 1u);
    EXPECT_TRUE(host.targets.empty());  // the sensor-loss row does nothing
    std::int32_t alarmsCount = 0, warnings = 0, unack = 0;
    manager.Count(alarmsCount, warnings, &unack);
    EXPECT_EQ(unack, 4);

    // Heights by row count: ten entries -> 11 rows, 312 pixels.
    EXPECT_EQ(alarmListHeight(alarmListGridRows(10)), 312);
    EXPECT_EQ(alarmListHeight(alarmListGridRows(6)), 212);
    EXPECT_EQ(alarmListHeight(alarmListGridRows(7)), 8 * 25 + 37);

    window.hide();
    EXPECT_EQ(host.inspectorHidden, 1);
    EXPECT_EQ(host.alertButtonReleased, 1);
}
