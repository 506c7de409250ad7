/*
 * Pins the exact texts that raw target and AIS values turn into, calling the formatting functions
 * directly with no fixture. Values are in AIS coding, such as tenths of a knot or special numbers
 * meaning "not available", and the tests check both the scaling and the placeholder shown for a
 * missing value. The degree sign is expected as the single byte 0xB0, not UTF-8. Several tests
 * change one record step by step, so later expectations depend on earlier assignments.
 */
#include "sensors/target_format.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sensors;

TEST(TargetFormat, RateOfTurnHeadingAndStatus)
{
    // AIS codes the rate as 4.733 times the square root of degrees per minute: (20 / 4.733)
    // squared is 17.86, shown as 18, and 10 gives 4.46, shown as 4.5.
    EXPECT_EQ(rateOfTurnText(20), "18 \xB0/m.");
    EXPECT_EQ(rateOfTurnText(10), "4.5 \xB0/m.");
    EXPECT_EQ(rateOfTurnText(-20), "-18 \xB0/m.");
    EXPECT_EQ(rateOfTurnText(-128), "---");
    EXPECT_EQ(rateOfTurnText(0), "-- 0 --");
    EXPECT_EQ(rateOfTurnText(127), "---->");
    EXPECT_EQ(rateOfTurnText(-127), "<----");
    EXPECT_EQ(headingText(359), "359 \xB0");
    EXPECT_EQ(headingText(511), "---");
    EXPECT_EQ(navStatusText(15), "---");
    EXPECT_EQ(navStatusText(1), "At anchor");
}

TEST(TargetFormat, ShipTypeAndCargoEntries)
{
    // The tens digit picks the ship type and the last digit the cargo category, so 71 becomes
    // entry 70 with category A. Codes such as 36, 52 and 58 have entries of their own and carry no
    // cargo.
    struct Case {
        int type;
        const char* typeText;
        const char* cargoText;
    } cases[] = {
        {36, "36  Sailing", "---"},
        {71, "70  Cargo ship", "Hazard or pollutant cat. A"},
        {99, "90  Other type of ship", "---"},
        {10, "---", "---"},
        {24, "20  Wing-In-Ground", "Hazard or pollutant cat. D"},
        {52, "52  Tug", "---"},
        {58, "58  Medical transport", "---"},
        {38, "---", "---"},
    };
    for (const Case& c : cases) {
        const ShipTypeChoice choice = shipTypeChoice(c.type);
        EXPECT_STREQ(kShipTypeItems[std::size_t(choice.typeIndex)], c.typeText) << c.type;
        EXPECT_STREQ(kCargoItems[std::size_t(choice.cargoIndex)], c.cargoText) << c.type;
    }
    EXPECT_EQ(shipTypeCode(19, 1), 71);
    EXPECT_EQ(shipTypeCode(22, 3), 0);
}

TEST(TargetFormat, EtaAndSize)
{
    EXPECT_EQ(etaText(0, 0, 24, 60), "--/-- --:--");
    EXPECT_EQ(etaText(0, 0, 0, 0), "---");
    EXPECT_EQ(etaText(7, 4, 13, 5), "04/07 13:05");
    AisStatic s{};
    EXPECT_EQ(sizeText(s), "---");
    // Draught alone gives no text, and 255 counts as no value: it is still set when the first
    // length and breadth text appears without a draught part.
    s.draught = 255;
    EXPECT_EQ(sizeText(s), "---");
    s.toBow = 100;
    s.toStern = 20;
    s.toPort = 8;
    s.toStarboard = 10;
    EXPECT_EQ(sizeText(s), "len:120  brd:18 m.");
    s.draught = 73;
    EXPECT_EQ(sizeText(s), "len:120  brd:18  drg:7.3 m.");
    EXPECT_EQ(imoText(9), "---");
    EXPECT_EQ(imoText(9074729), "009074729");
}

TEST(TargetFormat, IdentityByTypeAndOwnAisFields)
{
    auto target = std::make_unique<TargetRecord>(TargetRecord{});
    TargetRecord& t = *target;
    t.type = KindRadar;
    t.id = 12;
    t.bearing = 45.25f;
    t.cpa = 0.5f;
    TargetTexts x = targetTexts(t);
    EXPECT_EQ(x.arpaId, "12");
    EXPECT_EQ(x.captionKey, "1b");
    // 45.25 is exact in binary, so the tie rounds to the even digit, 045.2; 3.25 likewise gives
    // 3.2 below.
    EXPECT_EQ(x.bearing, "045.2 \xB0");
    EXPECT_EQ(x.cpa, "0.50 NM");
    t.distance = 3.25f;
    t.speed = 12.0f;
    t.tcpa = 7.5f;
    x = targetTexts(t);
    EXPECT_EQ(x.distance, "3.2 NM");
    EXPECT_EQ(x.speed, "12.0 kn");
    EXPECT_EQ(x.tcpa, "7.5 min");
    EXPECT_FALSE(x.showAisButtons);

    t.type = KindSimulated;
    x = targetTexts(t);
    EXPECT_EQ(x.arpaId, "s12");
    EXPECT_EQ(x.caption, "Simulated target");
    // The record still holds a CPA of 0.5; the kind alone suppresses it.
    EXPECT_TRUE(x.cpa.empty());

    t.type = KindAisPosition;
    std::strcpy(t.aisStatic.callSign, "LAB");
    x = targetTexts(t);
    EXPECT_EQ(x.id, "  LAB");
    EXPECT_EQ(x.captionKey, "1c");
    EXPECT_TRUE(x.showAisButtons);

    t.type = KindStreamer;
    x = targetTexts(t);
    EXPECT_FALSE(x.aisButtonsEnabled);
    EXPECT_EQ(x.ownAisText, "Seismic streamer");

    t.type = KindOwnAis;
    t.ais.mmsi = 257000000;
    // Positions are in 1/10000 minute, 600000 to a degree, so the longitude is 10 degrees 30
    // minutes.
    t.ais.Lat = 59 * 600000;
    t.ais.Lon = 10 * 600000 + 300000;
    t.ais.Cog = 1234;
    t.ais.Sog = 105;
    // Replaces the id 12 and fills the course from the raw AIS block, so it has to run before the
    // texts are made.
    deriveOwnAisFields(t);
    x = targetTexts(t);
    EXPECT_EQ(t.id, 257000000);
    EXPECT_FLOAT_EQ(t.course, 123.4f);
    EXPECT_FALSE(x.showTrackAndCpa);
    EXPECT_TRUE(x.showOwnButton);
    EXPECT_EQ(x.lat, " 59\xB0 00.000' N");
    EXPECT_EQ(x.lon, "010\xB0 30.000' E");
}

TEST(TargetFormat, AtonReportLeavesOutAbsentValues)
{
    AisMetHydroReport m;
    // All-ones fields read as absent, so only the values set below can produce rows.
    std::memset(&m, 0xFF, sizeof m);
    m.day = 12;
    m.hour = 8;
    m.minute = 5;
    m.windSpeed = 127;
    m.airTemperature = 2047;
    m.pressureTendency = 1;
    // Tenths of a metre with a 10 m offset: 150 / 10 - 10 = 5.0.
    m.waterLevel = 150;
    m.salinity = 350;
    auto rows = atonReportRows(m);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], std::make_pair(std::string("Date and time UTC"), std::string("12. 08:05")));
    EXPECT_EQ(rows[1].second, " decreasing");
    EXPECT_EQ(rows[2].second, "5.0 m");
    EXPECT_EQ(rows[3].second, "35.0 \xB0/oo");
    m.airTemperature = 750;
    rows = atonReportRows(m);
    // The temperature row slips in after the date: 750 / 10 - 60 = 15.0. The literal is split
    // because C is a hex digit and would join the \xB0 escape.
    EXPECT_EQ(rows[1],
              std::make_pair(std::string("Air temperature"),
                             std::string("15.0 \xB0"
                                         "C")));
}
