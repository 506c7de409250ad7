// Readouts that tell the truth: "Course up" with the ship followed and no
// radar range reported keeps the chart at its zoom table scale (with a range
// the chart spans the radar's picture, as the chart scenes show); the past
// track's query measures the track.
#include "mainwindow/watch/watch.h"

#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/presentation/chart_presentation.h"
#include "mainwindow/dialogs/object_query_dialog.h"
#include "records/object_database.h"
#include "records/records.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <algorithm>

using watch_test::WatchTest;

namespace {

bool inZoomTable(double scale)
{
    return std::any_of(std::begin(bridge::ZoomScaleTable), std::end(bridge::ZoomScaleTable),
                       [&](std::uint32_t s) { return std::abs(double(s) - scale) < 1.0; });
}

}  // namespace

TEST_F(WatchTest, CourseUpWithoutARadarRangeKeepsTheZoomTableScale)
{
    ASSERT_EQ(watch.start(), "");
    watch.sail(2);
    ASSERT_TRUE(watch.program().autoOn());
    // A step of the zoom table, as the zoom buttons leave it.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    watch.sail(2);
    const double before = watch.scale();
    ASSERT_TRUE(inZoomTable(before)) << before;
    const auto choose = [&](int item) {
        ASSERT_TRUE(watch.chooseItem(QStringLiteral("DispMode"), item));
        watch.sail(2);
    };
    // No radar reports a range: "Course up" and its radar-cursor form turn
    // the chart but keep its scale.
    for (const int item : {3, 4}) {
        choose(item);
        EXPECT_EQ(watch.scale(), before) << "item " << item << " changed the scale to 1:" << watch.scale();
        choose(0);
    }
}

// The past track's query gives its length as sailed: four minutes at 8 kn
// along a straight course store five points 0.53 NM apart end to end.
TEST_F(WatchTest, ThePastTrackQueryGivesTheLengthSailed)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    ASSERT_TRUE(watch.sailUntil([&] { return p.settings().track_points >= 5; }, 360))
        << "no past track stored (" << p.settings().track_points << " points)";
    const std::int32_t trackId = p.settings().track_id;
    const int points = p.settings().track_points;
    records::DbObjectHeader key{};
    key.kind = records::KindTrack;
    key.id = trackId;
    records::Bytes bytes;
    ASSERT_EQ(p.database()->headers().readExact(records::key::KindId, records::toBytes(key), bytes), records::IsamOk);
    bridge::ObjectPickResult pick;
    pick.found = true;
    pick.header = records::fromBytes<records::DbObjectHeader>(bytes);
    p.storedObjects().openQuery(pick);
    mainwindow_test::settle(2);
    auto* dialog = watch.window().findChild<dialogs::ObjectQueryDialog*>(QStringLiteral("QueryDlg"));
    ASSERT_TRUE(dialog && dialog->isVisible());
    const QString data = dialog->ObjData->toPlainText();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Length: ([0-9.]+) Nm")).match(data);
    ASSERT_TRUE(m.hasMatch()) << data.toStdString();
    // 8 kn for one minute between points.
    const double expected = (points - 1) * 8.0 / 60.0;
    EXPECT_NEAR(m.captured(1).toDouble(), expected, 0.11) << data.toStdString();
}

// After a replay the position sensor's readout follows the fixes again: the
// replay takes no live sentence, so the sensor counts as lost and the
// readout says "missing"; once the replay ends and the fixes come in again,
// it shows their satellites within a few seconds, not "missing" on.
TEST_F(WatchTest, AfterAReplayTheGpsReadoutShowsTheFixesAgain)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    ASSERT_TRUE(watch.sailUntil([&] { return watch.readout(QStringLiteral("txSats")) == QStringLiteral("8 sats"); }, 5))
        << watch.readout(QStringLiteral("txSats")).toStdString();
    auto* replay = watch.window().findChild<QAbstractButton*>(QStringLiteral("btnReplay"));
    ASSERT_TRUE(replay);
    replay->click();
    ASSERT_TRUE(p.sensorWindow().ReplayRunning());
    // Long enough for the position sensor to count as lost.
    ASSERT_TRUE(watch.sailUntil([&] { return p.nmea().SensorTimeout[sensors::CounterPosition1] < 0; }, 120));
    watch.sail(2);
    EXPECT_EQ(watch.readout(QStringLiteral("txSats")), QStringLiteral("missing"));
    replay->click();
    ASSERT_FALSE(p.sensorWindow().ReplayRunning());
    EXPECT_TRUE(
        watch.sailUntil([&] { return watch.readout(QStringLiteral("txSats")) == QStringLiteral("8 sats"); }, 10))
        << "the readout says \"" << watch.readout(QStringLiteral("txSats")).toStdString()
        << "\" while the fixes come in";
}
