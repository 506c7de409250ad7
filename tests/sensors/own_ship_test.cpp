// Position, time and datum sentences and the application of fixes.

#include <gtest/gtest.h>

#include <chrono>

#include "sensors/sentence_handlers.h"
#include "support/sensor_fixture.h"

namespace sensors::test {
namespace {

using namespace std::chrono;

// Channels count from 0 while the slots and port tables name COM ports from 1, so kCom1 = 0 goes
// with slot number 1 and kCom2 = 1 with slot number 2.
constexpr int kCom1 = 0;  // channel of COM1
constexpr int kCom2 = 1;

// Gives each test a fresh rig with both position sensors set to GGA; a test of another sentence
// type calls rig.slot again before it sends anything. Many tests set own.FixQuality to 1 first,
// because from quality 0 the first good fix is taken without writing the position, and that would
// hide the rule under test.
class OwnShipTest : public ::testing::Test {
protected:
    OwnShipTest()
    {
        rig.slot(SlotPosition1, 1, ChoicePosGga);
        rig.slot(SlotPosition2, 2, ChoicePosGga);
        // This is the same 10:30:12 that gga() sends by default, so a fix with the default time
        // shows no offset to the PC clock. Tests of the clock rule move one of the two.
        rig.clock.setNow(sys_days{2024y / 6 / 15} + 10h + 30min + 12s);
        // The clock rule with its setting on (off by default).
        rig.ctx.SetPcClock = true;
    }
    // Builds a GGA body from position fields in degrees and minutes and hands it to the given
    // channel. The result is the parser's return value: non-zero when the fix was written as own
    // position, 0 when it was refused, only noted or kept apart.
    std::uint32_t gga(int ch, const char* lat, const char* ns, const char* lon, const char* ew, int q = 1,
                      const char* time = "103012")
    {
        return rig.sentence(ch,
                            std::string("$GPGGA,") + time + "," + lat + "," + ns + "," + lon + "," + ew + "," +
                                std::to_string(q) + ",08,0.9,12.0,M,45.0,M,,");
    }
    SensorRig rig;
};

TEST_F(OwnShipTest, FirstGoodFixIsTakenButPositionWrittenFromTheNext)
{
    // The first fix with quality is taken, but its position is not written:
    // until it is, the quality stays 0 and no fix is reported.
    EXPECT_EQ(gga(kCom1, "5012.7908", "N", "00806.8796", "W"), 0u);
    EXPECT_EQ(rig.ctx.own.FixQuality, 0);
    EXPECT_EQ(rig.ctx.own.OwnLat, 0.0);
    // The counter restarts at 10 and the alarm call is made although no position was written, so
    // the sensor already counts as alive after its first fix.
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition1], 10);
    EXPECT_EQ(rig.alarms.count('C', AlarmPosition1), 1);
    EXPECT_EQ(gga(kCom1, "5012.7914", "N", "00806.8796", "W", 2), ParseFixApplied);
    // The field 5012.7914 is 50 degrees and 12.7914 minutes, which gives 50.21319. West is stored
    // as negative, so 00806.8796 W becomes -8.11466.
    EXPECT_NEAR(rig.ctx.own.OwnLat, 50 + 12.7914 / 60, 1e-6);
    EXPECT_NEAR(rig.ctx.own.OwnLon, -(8 + 6.8796 / 60), 1e-6);
    EXPECT_EQ(rig.ctx.own.FixQuality, 2);
    EXPECT_EQ(rig.ctx.own.PosSatellites, 8);
    EXPECT_EQ(rig.ctx.own.PosSourceTalker, 1);
    // The text form rounds the minutes to three decimals: 12.7914 becomes 12.791 and 6.8796
    // becomes 6.880.
    EXPECT_STREQ(rig.ctx.FixPosText, "5012.791,N,00806.880,W");
    // The fix time is held as a fraction of a day: 10:30:12 is 37812 seconds, divided by 86400
    // about 0.43764.
    EXPECT_NEAR(rig.ctx.own.FixTimeOfDay, (10 * 3600 + 30 * 60 + 12) / 86400.0, 1e-9);
}

TEST_F(OwnShipTest, NoFixReportOfSensor1)
{
    // Starts from a good quality so that both outcomes can be told apart: staying at 1 means the
    // report was ignored, falling to 0 means it was taken.
    rig.ctx.own.FixQuality = 1;
    rig.ctx.SensorTimeout[CounterPosition2] = 5;  // sensor 2 fresh: ignored
    EXPECT_EQ(gga(kCom1, "5012.7908", "N", "00806.8796", "W", 0), 0u);
    EXPECT_EQ(rig.ctx.own.FixQuality, 1);
    // A report without a fix drops the sensor's own counter to -1 at once, even where it does not
    // touch the shared quality.
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition1], -1);
    // Sensor 2 silent: the report is taken as "no fix", and its position,
    // which the receiver does not vouch for, does not move the ship.
    rig.ctx.SensorTimeout[CounterPosition2] = -1;
    EXPECT_EQ(gga(kCom1, "5012.7908", "N", "00806.8796", "W", 0), 0u);
    EXPECT_EQ(rig.ctx.own.FixQuality, 0);
    EXPECT_EQ(rig.ctx.own.OwnLat, 0.0);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition1], -1);
}

TEST_F(OwnShipTest, PositionLimits)
{
    // With quality 1 an accepted fix is written straight away, so each 0 below comes from the
    // limit under test and not from the first-fix rule. The accepted line after a refused one also
    // shows that a refusal does not bring that wait back.
    rig.ctx.own.FixQuality = 1;
    EXPECT_EQ(gga(kCom1, "0000.000", "N", "00000.000", "E"), 0u);  // both minutes 0
    // A latitude of 0.001 minutes is enough to count as a position; only zero minutes in both
    // fields is refused in GGA.
    EXPECT_EQ(gga(kCom1, "0000.001", "N", "00000.000", "E"), 1u);
    EXPECT_EQ(gga(kCom1, "8500.100", "N", "00000.500", "E"), 0u);  // beyond 85°
    // The limit itself is allowed: 85 degrees exactly passes, while 0.1 minutes more, about
    // 85.0017, was refused above. The same bound holds for south.
    EXPECT_EQ(gga(kCom1, "8500.000", "S", "00000.500", "E"), 1u);
    EXPECT_EQ(gga(kCom1, "5000.000", "N", "18100.500", "E"), 0u);  // whole part above 180
    EXPECT_EQ(gga(kCom1, "5000.000", "N", "00012.500", "E"), 1u);  // latitude minutes 0 in GGA
    EXPECT_EQ(gga(kCom1, "5000.000", "X", "00012.500", "E"), 0u);  // letters checked
    EXPECT_EQ(gga(kCom1, "5000.000", "N", "00012.500", "Q"), 0u);
}

// GLL and RMC accept zero minutes in both fields as long as the position is not 0 N 0 E, unlike
// GGA, where two zero minute values are refused whatever the degrees are.
TEST_F(OwnShipTest, WholeDegreeMinutesAreTakenInGllAndRmc)
{
    rig.slot(SlotPosition1, 1, ChoicePosGll);
    rig.ctx.own.FixQuality = 1;
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,5000.000,N,00012.500,E,103012,A,A"), 1u);
    EXPECT_NEAR(rig.ctx.own.OwnLat, 50.0, 1e-9);
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,5100.000,N,00100.000,E,103013,A,A"), 1u);
    EXPECT_NEAR(rig.ctx.own.OwnLon, 1.0, 1e-9);
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,0000.000,N,00000.000,E,103013,A,A"), 0u);  // 0° N 0° E
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,,,,,103013,A,A"), 0u);                     // empty fields
    // The longitude is still that of the last accepted sentence, so neither the 0 N 0 E report nor
    // the empty fields overwrote it with zero.
    EXPECT_NEAR(rig.ctx.own.OwnLon, 1.0, 1e-9);
    // Only the sentence type of the slot changes. The quality is still good from the GLL reports,
    // so the first RMC is written at once.
    rig.slot(SlotPosition1, 1, ChoicePosRmc);
    EXPECT_EQ(rig.sentence(kCom1, "$GPRMC,103014,A,5200.000,N,00200.000,E,1.0,10.0,150624,,"), 1u);
    EXPECT_NEAR(rig.ctx.own.OwnLat, 52.0, 1e-9);
    EXPECT_NEAR(rig.ctx.own.OwnLon, 2.0, 1e-9);
}

// A GLL report counts only with a mode letter after its status. A missing letter or N makes the
// sentence pass without effect on the position, while D yields quality 2.
TEST_F(OwnShipTest, GllNeedsTheModeLetter)
{
    rig.slot(SlotPosition1, 1, ChoicePosGll);
    rig.ctx.own.FixQuality = 1;
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,5012.790,N,00806.880,W,130711,A"), 0u);
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,5012.790,N,00806.880,W,130711,A,N"), 0u);
    EXPECT_EQ(rig.ctx.own.OwnLat, 0.0);
    // This fix is applied at once, so the two refused sentences before it did not bring back the
    // first-fix wait.
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,5012.790,N,00806.880,W,130711,A,D"), 1u);
    EXPECT_EQ(rig.ctx.own.FixQuality, 2);
    // Status V is treated differently from a missing mode: it is a statement that there is no fix,
    // and the quality falls to 0.
    EXPECT_EQ(rig.sentence(kCom1, "$GPGLL,5012.790,N,00806.880,W,130711,V,A"), 0u);  // no fix
    EXPECT_EQ(rig.ctx.own.FixQuality, 0);
}

TEST_F(OwnShipTest, RmcWithWarningStatusIsNotAFix)
{
    rig.slot(SlotPosition1, 1, ChoicePosRmc);
    // The same RMC feeds position as well as course and speed, so the test can check that a
    // warning status holds back all three.
    rig.slot(SlotCogSog1, 1, ChoiceCogRmc);
    rig.ctx.own.FixQuality = 1;
    EXPECT_EQ(rig.sentence(kCom1, "$GPRMC,103012,V,5012.790,N,00806.880,W,5.0,90.0,150624,,"), 0u);
    EXPECT_EQ(rig.ctx.own.OwnLat, 0.0);
    EXPECT_EQ(rig.ctx.own.OwnSog, 0.0f);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition1], -1);
    EXPECT_EQ(rig.ctx.FixDate.day, 15);  // the date still counts
    EXPECT_EQ(rig.ctx.own.FixQuality, 0);
    // The first valid report after it is taken; its position is written
    // from the next on.
    EXPECT_EQ(rig.sentence(kCom1, "$GPRMC,103013,A,5012.790,N,00806.880,W,5.0,90.0,150624,,"), 0u);
    EXPECT_EQ(rig.ctx.own.OwnLat, 0.0);
    // The third sentence is the second valid one, so the position, speed and course are all in
    // place after it.
    EXPECT_EQ(rig.sentence(kCom1, "$GPRMC,103014,A,5012.790,N,00806.880,W,5.0,90.0,150624,,"), 1u);
    EXPECT_NEAR(rig.ctx.own.OwnLat, 50 + 12.79 / 60, 1e-6);
    EXPECT_EQ(rig.ctx.own.OwnSog, 5.0f);
    EXPECT_EQ(rig.ctx.own.OwnCog, 90.0f);
    EXPECT_EQ(rig.ctx.own.CogRef, 'P');
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition1], 10);
}

TEST_F(OwnShipTest, SecondSensorIsKeptApartWhileTheFirstIsFresh)
{
    rig.ctx.own.FixQuality = 1;
    // Any running count marks sensor 1 as fresh; what matters below is 7 against the -1 of a
    // silent sensor.
    rig.ctx.SensorTimeout[CounterPosition1] = 7;
    EXPECT_EQ(gga(kCom2, "5012.7908", "N", "00806.8796", "W"), 0u);
    EXPECT_EQ(rig.ctx.own.OwnLat, 0.0);
    // The fix of sensor 2 goes to the separate second position: 50 + 12.7908 / 60 = 50.21318. Its
    // counter and alarm are handled as for a sensor in use, so it is known to be alive when it has
    // to take over.
    EXPECT_NEAR(rig.ctx.own.Pos2Lat, 50.21318, 1e-6);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition2], 10);
    EXPECT_EQ(rig.alarms.count('C', AlarmPosition2), 1);
    // With sensor 1 silent, the next fix of sensor 2 becomes the own position. The degrees change
    // from 50 to 51 so that the new value cannot be mistaken for the old one.
    rig.ctx.SensorTimeout[CounterPosition1] = -1;
    EXPECT_EQ(gga(kCom2, "5112.7908", "N", "00806.8796", "W"), 1u);
    EXPECT_NEAR(rig.ctx.own.OwnLat, 51.21318, 1e-6);
}

TEST_F(OwnShipTest, PositionSwap)
{
    rig.rec.ship_pos_swap = 1;
    rig.ctx.own.FixQuality = 1;
    // Both sensors are fresh, so the choice between them rests on the swap setting alone and not
    // on one having fallen silent.
    rig.ctx.SensorTimeout[CounterPosition1] = 5;
    rig.ctx.SensorTimeout[CounterPosition2] = 5;
    EXPECT_EQ(gga(kCom2, "5112.0000", "N", "00806.8796", "W"), 1u);  // sensor 2 is the own position
    EXPECT_NEAR(rig.ctx.own.OwnLat, 51.2, 1e-6);
    EXPECT_EQ(gga(kCom1, "5012.0000", "N", "00806.8796", "W"), 0u);  // sensor 1 kept apart
    EXPECT_NEAR(rig.ctx.own.Pos2Lat, 50.2, 1e-6);
    // This flag outweighs the swap: ship_pos_swap is still 1, yet sensor 1 writes the own position
    // again.
    rig.ctx.Pos1InUse = true;
    EXPECT_EQ(gga(kCom1, "5012.0000", "N", "00806.8796", "W"), 1u);
    EXPECT_NEAR(rig.ctx.own.OwnLat, 50.2, 1e-6);
}

// The table shows how two mode letters combine. A D in either place gives 2, even beside N as in
// ND. Otherwise an N gives 0, as in NA, MN and SN, and the remaining pairs AA and RR give 1.
TEST_F(OwnShipTest, GnsModeLetters)
{
    rig.slot(SlotPosition1, 1, ChoicePosGns);
    struct Case {
        const char* mode;
        int quality;
    } cases[] = {{"AA", 1}, {"DA", 2}, {"ND", 2}, {"NA", 0}, {"MN", 0}, {"SN", 0}, {"RR", 1}};
    for (const auto& c : cases) {
        // The quality is set back for every case, since the 0 left by NA, MN or SN would turn the
        // next report into a first fix and falsify its result.
        rig.ctx.own.FixQuality = 1;
        rig.sentence(kCom1, std::string("$GNGNS,103012,5012.79,N,00806.88,W,") + c.mode + ",10,0.9,12,45,,");
        EXPECT_EQ(rig.ctx.own.FixQuality, c.quality) << c.mode;
    }
}

TEST_F(OwnShipTest, GgaQualityOutsideTheTableIsNoFix)
{
    // Starting at 1 makes the fall to 0 visible; quality 6 is not passed on as a number.
    rig.ctx.own.FixQuality = 1;
    gga(kCom1, "5012.7908", "N", "00806.8796", "W", 6);
    EXPECT_EQ(rig.ctx.own.FixQuality, 0);
}

TEST_F(OwnShipTest, ClockIsSetAtFullHoursWhenSixSecondsOff)
{
    // With the date already set, the rule for the first date stays out of this test and only the
    // hourly rule can set the clock.
    rig.ctx.DateSet = true;
    rig.ctx.own.FixQuality = 1;
    // The clock shows 14:00:07 and the fix says 14:00:00. Seven seconds are enough to set it,
    // whereas the four seconds further down are not.
    rig.clock.setNow(sys_days{2024y / 6 / 15} + 14h + 7s);
    gga(kCom1, "5012.79", "N", "00806.88", "W", 1, "140000");
    ASSERT_EQ(rig.clock.setCount(), 1);
    EXPECT_EQ(rig.clock.lastSet(), sys_days{2024y / 6 / 15} + 14h);

    rig.clock.setNow(sys_days{2024y / 6 / 15} + 14h + 4s);
    // Three fixes that must leave the clock alone: 4 seconds off at a full hour, a full hour that
    // is nine hours away, and a time one second past the hour.
    gga(kCom1, "5012.79", "N", "00806.88", "W", 1, "140000");
    gga(kCom1, "5012.79", "N", "00806.88", "W", 1, "230000");
    gga(kCom1, "5012.79", "N", "00806.88", "W", 1, "140001");
    EXPECT_EQ(rig.clock.setCount(), 1);

    // A fresh ZDA's time stands in for the fix time.
    rig.clock.setNow(sys_days{2024y / 6 / 15} + 15h + 20s);
    rig.sentence(kCom1, "$GPZDA,150000.00,15,06,2024,00,00");
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterUtcTime], 10);
    // The fix says 15:00:02 but the clock ends at 15:00:00, which is the time the ZDA brought.
    gga(kCom1, "5012.79", "N", "00806.88", "W", 1, "150002");
    ASSERT_EQ(rig.clock.setCount(), 2);
    EXPECT_EQ(rig.clock.lastSet(), sys_days{2024y / 6 / 15} + 15h);
}

TEST_F(OwnShipTest, FirstDateSetsDateAndTime)
{
    rig.slot(SlotPosition1, 1, ChoicePosRmc);
    rig.ctx.own.FixQuality = 1;
    // The clock is ten seconds behind the fix as well as years off. Both parts are corrected in a
    // single set: 150624 is 15 June 2024 and the time is 10:30:12.
    rig.clock.setNow(sys_days{2020y / 1 / 1} + 10h + 30min + 2s);
    rig.sentence(kCom1, "$GPRMC,103012,A,5012.79,N,00806.88,W,0.5,3.0,150624,,");
    ASSERT_EQ(rig.clock.setCount(), 1);
    EXPECT_EQ(rig.clock.lastSet(), sys_days{2024y / 6 / 15} + 10h + 30min + 12s);
    EXPECT_TRUE(rig.ctx.DateSet);
}

TEST_F(OwnShipTest, DateWithinFiveSecondsIsNotTakenLater)
{
    rig.slot(SlotPosition1, 1, ChoicePosRmc);
    rig.ctx.own.FixQuality = 1;
    // The clock is only 2 seconds from the fix time, so it is not set although its date is in
    // 2020; DateSet becomes true all the same. The second RMC then finds a gap of 4 minutes 48
    // seconds, but the first-date rule is already used up.
    rig.clock.setNow(sys_days{2020y / 1 / 1} + 10h + 30min + 14s);
    rig.sentence(kCom1, "$GPRMC,103012,A,5012.79,N,00806.88,W,0.5,3.0,150624,,");
    rig.clock.setNow(sys_days{2020y / 1 / 1} + 10h + 35min);
    rig.sentence(kCom1, "$GPRMC,103012,A,5012.79,N,00806.88,W,0.5,3.0,150624,,");
    EXPECT_EQ(rig.clock.setCount(), 0);
    EXPECT_TRUE(rig.ctx.DateSet);
}

TEST_F(OwnShipTest, ImpossibleDateIsNotSet)
{
    rig.slot(SlotPosition1, 1, ChoicePosRmc);
    rig.ctx.own.FixQuality = 1;
    rig.sentence(kCom1, "$GPRMC,103012,A,5012.79,N,00806.88,W,0.5,3.0,451324,,");
    EXPECT_EQ(rig.clock.setCount(), 0);
}

TEST_F(OwnShipTest, DatumAlarms)
{
    rig.ctx.SensorTimeout[CounterPosition1] = 5;
    rig.sentence(kCom1, "$GPDTM,W84,,0.0,N,0.0,E,0.0,W84");
    // The first good datum makes no alarm call, because the state was already good. Calls come on
    // a change: 'R' when the datum becomes wrong, 'C' when it is right again.
    EXPECT_TRUE(rig.alarms.calls.empty());
    rig.sentence(kCom1, "$GPDTM,999,,0.0,N,0.0,E,0.0,W84");
    EXPECT_FALSE(rig.ctx.DatumOk1);
    EXPECT_EQ(rig.alarms.count('R', AlarmWrongDatum1), 1);
    rig.sentence(kCom1, "$GPDTM,W84,,0.0,N,0.0,E,0.0,W84");
    EXPECT_TRUE(rig.ctx.DatumOk1);
    EXPECT_EQ(rig.alarms.count('C', AlarmWrongDatum1), 1);
    // A counter of 0 no longer counts as fresh, so the wrong datum W72 changes nothing.
    rig.ctx.SensorTimeout[CounterPosition1] = 0;
    rig.sentence(kCom1, "$GPDTM,W72,,0.0,N,0.0,E,0.0,W84");
    EXPECT_TRUE(rig.ctx.DatumOk1);  // only while the sensor is fresh
    rig.ctx.SensorTimeout[CounterPosition2] = 5;
    rig.sentence(kCom2, "$GPDTM,W72,,0.0,N,0.0,E,0.0,W84");
    EXPECT_EQ(rig.alarms.count('R', AlarmWrongDatum2), 1);
}

TEST_F(OwnShipTest, ZdaFromTheSecondSensorOnlyWhileTheFirstIsSilent)
{
    rig.ctx.SensorTimeout[CounterPosition1] = 5;
    rig.sentence(kCom2, "$GPZDA,130711,01,06,2011,00,00");
    // Day 0 means that no date has been written yet, so the ZDA on the second channel was ignored
    // as a whole.
    EXPECT_EQ(rig.ctx.FixDate.day, 0);
    rig.ctx.SensorTimeout[CounterPosition1] = -1;
    rig.sentence(kCom2, "$GPZDA,130711,01,06,2011,00,00");
    EXPECT_EQ(rig.ctx.FixDate.year, 2011);
    // The time field 130711 is split in pairs into 13:07:11, while the ZDA date comes in separate
    // fields with a four-digit year.
    EXPECT_EQ(rig.ctx.FixUtcTime.hour, 13);
    EXPECT_EQ(rig.ctx.FixUtcTime.minute, 7);
    EXPECT_EQ(rig.ctx.FixUtcTime.second, 11);
}

TEST_F(OwnShipTest, RepeatedPositionIsFlagged)
{
    rig.ctx.own.FixQuality = 1;
    gga(kCom1, "5012.79", "N", "00806.88", "W");
    EXPECT_FALSE(rig.ctx.PosRepeated);
    // The flag compares with the previous fix, so the same coordinates have to arrive twice before
    // it is raised.
    gga(kCom1, "5012.79", "N", "00806.88", "W");
    EXPECT_TRUE(rig.ctx.PosRepeated);
}

TEST_F(OwnShipTest, ConvertKeepsEngineUnitsForLaterSets)
{
    // The parts are listed longitude first: 8 degrees 30 minutes W gives -8.5 and 50 degrees 15
    // minutes N gives 50.25.
    rig.ctx.ParsedPositionParts[2] = ParsedPosition{8, 30.0f, 50, 15.0f, 'W', 'N'};
    double lon = 0, lat = 0;
    ASSERT_TRUE(ConvertParsedPosition(rig.ctx, 2, lon, lat));
    EXPECT_DOUBLE_EQ(lon, -8.5);
    EXPECT_DOUBLE_EQ(lat, 50.25);
    // The result is also stored in engine units under the same index. Mind the order of arguments:
    // geoPointFromDegrees takes latitude first, ConvertParsedPosition returns longitude first.
    EXPECT_EQ(rig.ctx.ParsedPoints[2], core::geoPointFromDegrees(50.25, -8.5));
    rig.ctx.ParsedPositionParts[3] = ParsedPosition{8, 361.0f, 50, 15.0f, 'W', 'N'};
    EXPECT_FALSE(ConvertParsedPosition(rig.ctx, 3, lon, lat));
}

}  // namespace
}  // namespace sensors::test
