// Light sectors of a chart view: the lights around the visible chart as
// compact items (position, sector limits, colour class, rhythm class and
// phase pattern for blinking, range, height), and the lights' names with
// their positions.  The main window draws the sectors and animates the
// light symbols from them.
#pragma once

#include "chartengine/types.h"

#include <cstdint>

namespace chart {

// The most lights (and names) one collection delivers; at this many none
// are delivered (too many lights to show).
inline constexpr int kMaxLightItems = 750;

// The working record of one light; absent values are 9999.
struct TMapLightSector {
    double sector1 = 9999, sector2 = 9999;  // SECTR1, SECTR2 (degrees)
    double period = 9999;                   // SIGPER (s)
    std::int32_t colour = 9999;             // the last non-zero COLOUR code
    std::int32_t character = 9999;          // LITCHR; 301 for a flood light
    std::int32_t group = 9999;              // flashes in the group (SIGGRP)
    std::int32_t x = 9999, y = 9999;        // client pixels
    chartengine::GeoPoint position;         // (0, 0) without a point
    double range = 9999;                    // VALNMR (NM)
    double height = 9999;                   // HEIGHT (m)
    bool inside = true;
};

// One delivered light.
struct TMapLightItem {
    std::uint8_t state[2] = {0, 0};  // kept by the main window
    std::uint8_t rhythm = 9;         // rhythm class 0..9; 9 never blinks
    std::uint8_t colourClass = 0;    // 0 no colour; 1, 3, 4, 7
    std::uint8_t pattern = 0;        // phase pattern bits
    // Nominal range in tenths of a nautical mile (20 when absent).  Wide
    // enough for every range: a light of 25.6 NM or more keeps its range.
    std::uint16_t rangeTenths = 20;
    std::uint8_t period = 255;        // whole seconds; 255 absent
    std::uint8_t character = 255;     // LITCHR; 255 absent
    std::uint8_t group = 255;         // flashes; 255 absent
    std::uint16_t heightTenths = 30;  // tenths of a metre; 30 absent
    // Sector limits in tenths of a degree turned by 180 degrees (1800 for
    // none): the bearing from the light, as the sector is drawn.
    std::int32_t sector1 = 1800, sector2 = 1800;
    std::int32_t x = 9999, y = 9999;  // client pixels
    chartengine::GeoPoint position;
};

// The colour class of an S-57 COLOUR code (0 for codes without one).
std::uint8_t LightColourClass(std::int32_t colour);
// A sector limit in tenths of a degree, turned by 180 (absent: 0 + 1800).
std::int32_t LightSectorLimit(double degrees);
// Rhythm class and phase pattern of a light character, group and period
// (9999 absent).
void LightRhythm(std::int32_t character, std::int32_t group, double period, std::uint8_t& rhythm,
                 std::uint8_t& pattern);
TMapLightItem MakeLightItem(const TMapLightSector& light);

}  // namespace chart
