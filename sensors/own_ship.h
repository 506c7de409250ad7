// The own-ship block: the own ship's state as the sensor sentences leave it.
// Written on the main thread by the sentence handlers; read by the output
// thread, the panels and the chart views.
#pragma once

#include <cstdint>

namespace sensors {

struct OwnShip {
    double OwnLon = 0;  // degrees, east positive; 0 = no position
    double OwnLat = 0;  // degrees, north positive; 0 = no position
    float OwnCog = 0;   // degrees
    float OwnSog = 0;   // knots
    float OwnHdg = 0;   // degrees
    float OwnHdg2 = 0;  // degrees, heading sensor 2
    float OwnStw = 0;   // knots through the water
    float OwnRot = 0;   // degrees per minute
    float OwnSpeedFwd = 0;
    float OwnSpeedAthwart = 0;
    float OwnSpeedAthwartStern = 0;
    float RudderStbd = 0;
    float RudderPort = 0;
    float RsaExtra1 = 0;
    float RsaExtra2 = 0;
    float OwnDepth = 0;       // metres below the waterline
    float OwnWaterTemp = 0;   // as received
    float WindDirTrue = 0;    // degrees
    float WindSpeedTrue = 0;  // m/s
    float WindAngleRel = 0;   // degrees
    float WindSpeedRel = 0;   // m/s
    float OwnHdgInUse = 0;    // heading for drawing: OwnHdg while fresh, else OwnCog
    double LastFixTime = 0;
    double FixTimeOfDay = 0;  // UTC of the last applied fix, fraction of a day
    std::int16_t PosSourceTalker = 0;
    std::int8_t PosSatellites = 0;
    std::int8_t FixQuality = 0;
    std::int8_t HdgValid = 0;
    std::int8_t StwValid = 0;
    std::int8_t DepthValid = 0;
    std::int8_t RotValid = 0;
    std::int8_t SpeedFwdValid = 0;
    std::int8_t SpeedSternValid = 0;
    std::int8_t RudderValid = 0;
    char SogRef = 0;
    char CogRef = 0;
    double Pos2Lon = 0;
    double Pos2Lat = 0;
    float Cog2 = 0;
    float Sog2 = 0;
    // `ConningFlags`: bits 0 and 1 the mariner's (kept in the settings as
    // "conning"), 0x004..0x200 the conning panel's, 0x400 second position
    // sensor in use, 0x800 no valid fix.
    std::int32_t ConningFlags = 0;
};

}  // namespace sensors
