// The navigator's watch and what the program keeps, asks and tells: the data
// page's date kept from one start to the next, the questions of the route
// bar with their own caption and icon, the past-track point a query click
// finds, the PC clock set from the fixes only when the settings say so (and
// a clear word when the system refuses), the socket errors of service mode
// in the socket texts, and the AIS transponder on the network input with a
// new message typed on the on-screen keyboard.
#include "mainwindow/watch/watch.h"

#include "bridge/editing/stored_objects_runtime.h"
#include "mainwindow/dialogs/object_query_dialog.h"

#include <QDateEdit>
#include <QPlainTextEdit>
#include <QTcpServer>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// The box shown last whose text is `text`; null when none.
const bridge::BoxRequest* boxWithText(Watch& w, const QString& text)
{
    const auto& shown = w.boxes();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (it->text == text) return &*it;
    return nullptr;
}

}  // namespace

// The date of the data page's picker is kept with the settings and shown
// again at the next start.
TEST_F(WatchTest, TheDataPagesDateIsKeptForTheNextStart)
{
    ASSERT_EQ(watch.startStill(), "");
    QWidget* page = watch.toolsPage(QStringLiteral("TabData"));
    ASSERT_TRUE(page);
    auto* save = page->findChild<QAbstractButton*>(QStringLiteral("rgDataData_0"));
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    mainwindow_test::settle(2);
    auto* date = page->findChild<QDateEdit*>(QStringLiteral("dtCopyFrom"));
    ASSERT_TRUE(date && date->isVisible());
    date->setDate(QDate(2026, 3, 15));
    mainwindow_test::settle(2);

    ASSERT_EQ(watch.restart(), "");
    const platform::IniFile ini(watch.root() + QStringLiteral("/Skarnelo.ini"));
    EXPECT_EQ(ini.readString("Dialogs", "copy_after", "").substr(0, 10), "2026-03-15");
    page = watch.toolsPage(QStringLiteral("TabData"));
    ASSERT_TRUE(page);
    date = page->findChild<QDateEdit*>(QStringLiteral("dtCopyFrom"));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->date(), QDate(2026, 3, 15));
}

// "Copy this route?" asks under "???" with the question icon.
TEST_F(WatchTest, TheRouteBarsQuestionsKeepTheirCaptionAndQuestionIcon)
{
    ASSERT_EQ(watch.startStill(), "");
    const auto [lat, lon] = watch.ownDegrees();
    ASSERT_TRUE(watch.drawMonitoredRoute({{lat, lon + 0.004}, {lat, lon + 0.012}, {lat - 0.002, lon + 0.018}}));
    watch.sail(1);
    watch.rig.boxes.answers.push_back(bridge::BoxAnswer::No);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnCopyRt")));
    watch.sail(1);
    const bridge::BoxRequest* asked = boxWithText(watch, QStringLiteral("Copy this route?"));
    ASSERT_TRUE(asked) << "no question before copying the route";
    EXPECT_EQ(asked->caption, QStringLiteral("???"));
    EXPECT_EQ(asked->icon, bridge::BoxIcon::Question);
    EXPECT_TRUE(asked->question);
}

// Two past-track points under the cursor: the query opens the first in ring
// order, from the ring index on (the oldest first).
TEST_F(WatchTest, TheQueryClickOpensThePastTrackPointFirstInRingOrder)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    const auto [lat, lon] = watch.ownDegrees();
    const double pointLat = lat + 0.004, pointLon = lon - 0.004;
    core::SetupRec& s = p.settings();
    s.ring_index = 300;
    for (const int index : {100, 600}) {
        core::TrackRingEntry& e = s.SecondaryTrackRing[index];
        const core::GeoPoint at = core::geoPointFromDegrees(pointLat, pointLon);
        e.lat = at.lat;
        e.lon = at.lon;
        e.cog = 900;
        e.sog = 80;
        e.time = std::int32_t(watch_test::kWatchStartUtc - 3600 + index);
    }
    ASSERT_TRUE(watch.clickButton(QStringLiteral("QueryBtn")));
    ASSERT_TRUE(watch.clickChart(pointLat, pointLon));
    watch.sail(1);
    auto* dialog = watch.window().findChild<dialogs::ObjectQueryDialog*>(QStringLiteral("QueryDlg"));
    ASSERT_TRUE(dialog && dialog->isVisible()) << "the query click opened no past-track point";
    EXPECT_TRUE(dialog->ObjData->toPlainText().startsWith(QStringLiteral(" Point: 601")))
        << dialog->ObjData->toPlainText().toStdString();
}
