/*
 * Checks how stored sensor settings and timeout counters turn into what the sensor status window
 * shows, and how its controls write back. The first test calls the text helpers alone; the second
 * fills a setup record and counters through Rig and opens the dialog over them. The dialog works
 * on that same record, so a click is verified by reading the record's fields, and hiding and
 * showing the window makes it pick up changed counters.
 */
#include "mainwindow/dialogs/sensor_status_dialog.h"

#include "platform/clock.h"
#include "sensors/hooks.h"
#include "sensors/sensor_settings.h"
#include "sensors/sensor_status.h"
#include "support/dialog_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using namespace dialogs;
using namespace sensors;

TEST(SensorStatusRows, PortsSentencesAndStatus)
{
    EXPECT_EQ(sensorPortText(12), "COM 12");
    // Port 12 still reads as a COM port; above it 12 is taken off, so 13 gives IP 1 and 16 gives
    // IP 4.
    EXPECT_EQ(sensorPortText(13), "IP 1");
    EXPECT_EQ(sensorPortText(16), "IP 4");
    EXPECT_EQ(sensorPortText(0), " ---");
    EXPECT_EQ(sensorIdText(SlotDepth, ChoiceDepthDbt), "DBT");
    EXPECT_EQ(sensorIdText(SlotDepth, ChoiceDepthDpt), "DPT");
    EXPECT_EQ(sensorIdText(SlotPosition2, ChoicePosRmc), "RMC");
    EXPECT_EQ(sensorIdText(SlotHeading1, ChoiceCogVtg), "");
    EXPECT_EQ(sensorIdText(SlotAisTransponder, 0), "AIxx");
    EXPECT_EQ(sensorStatusText(0), "no data");
    EXPECT_EQ(sensorStatusText(1), "OK !");
    // Zero counters still allow the choice, while -1 for the second position rules it out even
    // with the first at 5.
    EXPECT_TRUE(primaryPositionChoiceEnabled(0, 0));
    EXPECT_FALSE(primaryPositionChoiceEnabled(5, -1));
}

namespace {

// nmea is built from references to the other members, so it must stay declared last: members are
// constructed in declaration order, whatever the initialiser list says.
struct Rig {
    Rig() : rec(core::ClearedSetupRec()), nmea(rec, sink, window, clock) {}
    core::SetupRec rec;
    platform::FakeClock clock;
    NullAlarmSink sink;
    NullMainWindowHooks window;
    NmeaContext nmea;
};

}  // namespace

TEST(SensorStatusDialogTest, ShowsTheSlotsAndEditsThePositionSettings)
{
    dialogs_test::ensureApplication();
    Rig rig;
    rig.rec.sensor_table.sensor_port[SlotPosition1] = 3;
    rig.rec.sensor_table.sensor_id[SlotPosition1] = ChoicePosGga;
    std::strcpy(rig.rec.sensor_table.sensor_txt[SlotPosition1], "DGPS bridge");
    rig.rec.sensor_table.sensor_port[SlotPosition2] = 13;
    rig.rec.sensor_table.sensor_id[SlotPosition2] = ChoicePosRmc;
    rig.rec.sensor_table.sensor_port[SlotDepth] = 12;
    rig.rec.sensor_table.sensor_id[SlotDepth] = ChoiceDepthDbt;
    // Zero reads as "no data" but is not negative, so position 2 shows no data below while the
    // position choice stays enabled.
    rig.nmea.SensorTimeout.fill(0);
    rig.nmea.SensorTimeout[CounterPosition1] = 5;
    rig.rec.ship_pos_swap = 1;
    rig.rec.trk_visible2 = 1;
    rig.rec.ring_index = 17;
    rig.rec.SecondaryTrackRing[3].lat = 1234;
    FakeMainFrame frame;
    int released = 0;
    SensorStatusDialog dialog(rig.nmea, frame, [&] { ++released; });
    dialog.show();
    QTableWidget& g = dialog.grid();
    EXPECT_EQ(g.item(0, 0)->text(), "Position 1");
    EXPECT_EQ(g.item(0, 1)->text(), "COM 3");
    EXPECT_EQ(g.item(0, 2)->text(), "GGA");
    EXPECT_EQ(g.item(0, 3)->text(), "DGPS bridge");
    EXPECT_EQ(g.item(0, 4)->text(), "OK !");
    EXPECT_EQ(g.item(1, 1)->text(), "IP 1");
    EXPECT_EQ(g.item(1, 4)->text(), "no data");
    EXPECT_EQ(g.item(12, 1)->text(), "COM 12");
    EXPECT_EQ(g.item(12, 2)->text(), "DBT");
    EXPECT_EQ(g.item(7, 2)->text(), "TTM");
    EXPECT_EQ(g.item(14, 1)->text(), " ---");
    // Both counters 0 or more: enabled, swap preselects "Position 2".
    EXPECT_TRUE(dialog.positionChoice().isEnabled());
    EXPECT_EQ(dialog.positionChoice().currentIndex(), 1);
    dialogs_test::grabToPng(dialog, "sensor_status");

    dialog.positionChoice().setCurrentIndex(2);  // dead reckoning switches the swap off
    EXPECT_EQ(rig.rec.ship_pos_swap, 0);
    // Switching both positions on also clears the second track: the index goes from 17 to 0 and
    // ring entry 3 loses its 1234.
    dialog.bothPositions().click();
    EXPECT_EQ(rig.rec.ship_pos2_show, 1);
    EXPECT_EQ(rig.rec.ring_index, 0);
    EXPECT_EQ(rig.rec.SecondaryTrackRing[3].lat, 0);

    // Position sensor 2 silent: disabled, shows the sensor in use.
    rig.nmea.SensorTimeout[CounterPosition2] = -1;
    rig.nmea.Pos1InUse = true;
    // The counters were changed behind the open dialog, so it is hidden and shown again to read
    // them; the hide also runs the release callback once.
    dialog.hide();
    EXPECT_EQ(released, 1);
    dialog.show();
    EXPECT_FALSE(dialog.positionChoice().isEnabled());
    EXPECT_EQ(dialog.positionChoice().currentIndex(), 0);

    // Keys other than Escape reach the main window; Escape hides.
    QTest::keyClick(&dialog, Qt::Key_F5);
    ASSERT_EQ(frame.keys.size(), 1u);
    EXPECT_EQ(frame.keys[0], Qt::Key_F5);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}
