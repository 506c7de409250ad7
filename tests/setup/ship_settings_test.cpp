// Ship page and track control page rules: marker places of the hull outline,
// values that never divide by zero, names, MMSI, the turn radius bound.
#include "setup/ship_settings.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace setup;

namespace {

// Every field starts as zero, so a test sets just the ones it is about. Both sizes are narrowed to
// 16 bits and may be negative.
core::SetupRec Ship(int length, int beam)
{
    core::SetupRec rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    rec.boat_length = std::int16_t(length);
    rec.boat_width = std::int16_t(beam);
    return rec;
}

}  // namespace

TEST(ShipSettings, MarkerPlaces)
{
    core::SetupRec rec = Ship(100, 20);
    rec.conn_bow = 25;
    rec.gps_bow1 = 50;
    rec.gps_stbd1 = -10;
    rec.gps_bow2 = 50;
    rec.gps_stbd2 = 10;
    rec.dpt_bow = 40;
    rec.radar_bow1 = 30;
    rec.radar_stbd1 = 3;
    auto places = MarkerPlaces(rec);
    ASSERT_TRUE(places);
    EXPECT_EQ((*places)[kMarkerConning].y, 36);  // 25 x 145 / 100 = 36.25
    // No sideways offset was set, so the marker falls on the centre line, half of the 58 wide hull
    // picture.
    EXPECT_EQ((*places)[kMarkerConning].x, 29);
    // -10 x 58 / 20 + 29 = 0, and +10 gives 58: a sensor right on the ship's side lands on the
    // picture's edge and still counts as on board.
    EXPECT_EQ((*places)[kMarkerSensor1].x, 0);
    EXPECT_EQ((*places)[kMarkerSensor2].x, 58);
    EXPECT_FALSE((*places)[kMarkerSensor1].outsideHull);
    EXPECT_EQ((*places)[kMarkerTransducer].x, 29);
    EXPECT_EQ((*places)[kMarkerTransducer].y, 58);
    EXPECT_EQ((*places)[kMarkerAntenna1].x, 3 * 58 / 20 + 29);
    // Truncation toward zero on the port side: -3 x 58 / 20 = -8.7 -> -8.
    rec.radar_stbd1 = -3;
    // -8 + 29 = 21; rounding down to -9 would give 20.
    EXPECT_EQ((*MarkerPlaces(rec))[kMarkerAntenna1].x, 21);
}

TEST(ShipSettings, NoMarkersWithoutLengthOrBeamAndOutsideMarked)
{
    // Length and beam are divisors, so zero or less in either gives no places at all.
    EXPECT_FALSE(MarkerPlaces(Ship(0, 20)));
    EXPECT_FALSE(MarkerPlaces(Ship(100, 0)));
    EXPECT_FALSE(MarkerPlaces(Ship(-5, 20)));

    core::SetupRec rec = Ship(50, 10);
    rec.gps_bow1 = 80;    // beyond the stern
    rec.gps_stbd2 = -30;  // far outside to port
    rec.radar_bow1 = 50;  // at the stern: on board
    rec.radar_stbd1 = 5;  // at the starboard side: on board
    auto places = MarkerPlaces(rec);
    ASSERT_TRUE(places);
    EXPECT_TRUE((*places)[kMarkerSensor1].outsideHull);
    // 80 of 50 lengthwise lies past the stern, so the place is held at the hull's end and the flag
    // carries the fact.
    EXPECT_EQ((*places)[kMarkerSensor1].y, kHullHeight);
    EXPECT_TRUE((*places)[kMarkerSensor2].outsideHull);
    // -30 x 58 / 10 + 29 = -145, held at the port edge.
    EXPECT_EQ((*places)[kMarkerSensor2].x, 0);
    EXPECT_FALSE((*places)[kMarkerAntenna1].outsideHull);
    EXPECT_FALSE((*places)[kMarkerConning].outsideHull);
}

TEST(ShipSettings, NameAndMmsi)
{
    EXPECT_EQ(ShipNameText("nordic star"), "NORDIC STAR");
    // Cut after 21 characters, here at a word's end.
    EXPECT_EQ(ShipNameText("a very long ship name indeed"), "A VERY LONG SHIP NAME");
    EXPECT_EQ(MmsiFromText("211  "), 211);
    EXPECT_EQ(MmsiFromText("         "), 0);
    EXPECT_EQ(MmsiFromText("244123456"), 244123456);
    // Ten digits in, nine out: the result stays within the nine digits of an MMSI.
    EXPECT_EQ(MmsiFromText("9999999999"), 999999999);
}

TEST(ShipSettings, TrackControlRules)
{
    const struct {
        int radius, bound;
    } cases[] = {{1, 1}, {5, 1}, {10, 1}, {11, 2}, {15, 2}, {25, 3}, {100, 10}};
    // The bound is a tenth of the radius rounded up: 10 gives 1, 11 gives 2.
    for (const auto& c : cases) EXPECT_EQ(TurnRadiusLowerBound(c.radius), c.bound) << c.radius;
    EXPECT_EQ(RateOfTurnText(24).toStdString(), "240 \u00b0/min.");
    EXPECT_EQ(WaypointWarningItems()[1], std::string(" Warning 2 min,  Alarm 30 sec."));

    core::SetupRec rec = Ship(10, 10);
    WriteByte(rec, kTcMaxWol, 77);
    EXPECT_EQ(rec.wol_limit, 77);
    WriteByte(rec, kTcCourseDelta, 12);
    EXPECT_EQ(rec.track_control[0], 12);
    // A negative value must keep its sign through the write and read by byte offset.
    WriteInt16(rec, offsetof(core::SetupRec, gps_stbd2), -12);
    EXPECT_EQ(ReadInt16(rec, offsetof(core::SetupRec, gps_stbd2)), -12);
}

TEST(ShipSettings, EraseSecondaryTrack)
{
    core::SetupRec rec = Ship(10, 10);
    rec.ring_index = 300;
    rec.SecondaryTrackRing[5].lat = 77;
    rec.SecondaryTrackRing[719].time = 5;
    rec.ring_marks[3] = 1;
    EraseSecondaryTrack(rec);
    EXPECT_EQ(+rec.ring_index, 0);
    // The unary plus passes a copy of the value: EXPECT_EQ takes references, which a packed field
    // could not give.
    EXPECT_EQ(+rec.SecondaryTrackRing[5].lat, 0);
    EXPECT_EQ(+rec.SecondaryTrackRing[719].time, 0);
    EXPECT_EQ(rec.ring_marks[3], 1);
}
