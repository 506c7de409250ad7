// The chart lights of the main chart: the light table of the visible chart
// (refilled with every new chart picture), which sector holds the reference
// point (the own ship, or the mouse while a route is edited), the light
// animation in the rhythm of each light's character, picking a light to show
// its sector limits and range circle, and the lights' labels.
//
// No widgets here: the table and its state are plain data, positions are
// geographic and turned into pixels through a converter the caller gives
// (the main view, or a fake in tests).  mainwindow/lights_overlay draws it.
#pragma once

#include "chart/lights.h"
#include "core/geodesy.h"

#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace chart {
class MapView;
}

namespace bridge {

class Scheduler;

// One light sector of the table.
struct ChartLightRecord {
    std::uint8_t inSector = 0;     // the reference point lies in this sector
    std::uint8_t lit = 0;          // drawn lit at present
    std::uint8_t periodClass = 9;  // 0..8 animated with BlinkCounter[n]; 9 never
    std::uint8_t colourClass = 0;  // 1 red, 3 green, 4 white
    std::uint8_t rhythm = 0;       // one bit: the column of the rhythm table
    // Tenths of a nautical mile (20 when the chart gives none); 16 bits so
    // that a light of 25.6 NM or more keeps its range.
    std::uint16_t nominalRange = 20;
    std::uint8_t period = 255;          // whole seconds, 255 none
    std::uint8_t characteristic = 255;  // LITCHR, 255 none
    std::uint8_t signalGroup = 255;     // 255 none
    std::int16_t height = 30;           // tenths of a metre
    // Tenths of a degree, the bearing from the light towards the sea,
    // 1..3600; both 1800 for an all-round light.
    std::int32_t sectorStart = 1800, sectorEnd = 1800;
    std::int32_t x = 0, y = 0;  // pixels on the main chart
    core::GeoPoint position;

    bool allRound() const { return sectorStart == sectorEnd; }
    // At most 20 degrees wide.
    bool narrow() const;
};

ChartLightRecord lightRecordOf(const chart::TMapLightItem& item);

inline constexpr int kMaxChartLights = 750;
inline constexpr int kPickedLightSlots = 3;
inline constexpr int kPickedLightCopies = 20;
// The periods of the nine animation classes in 200 ms steps (2, 3, 4, 5, 6,
// 8, 10, 12 and 15 s).
inline constexpr std::array<int, 9> kBlinkSteps = {10, 15, 20, 25, 30, 40, 50, 60, 75};
// Whether a light of animation class n with rhythm bit `rhythm` is lit at
// step `step` of its cycle (false for a class above 8 or a step out of range).
bool rhythmLit(int periodClass, int step, std::uint8_t rhythm);

// The abbreviation of a light characteristic ("" for codes without one).
QString characteristicAbbreviation(int characteristic, bool hasPeriod);
// The label of a light: "Fl(2) W 10s" and the like.
QString lightLabel(const ChartLightRecord& light);

// True when the bearing (tenths of a degree) lies in the sector [start,
// end), a sector over north included.
bool bearingInSector(std::int32_t bearingTenths, std::int32_t start, std::int32_t end);

// The geographic range of a light in nautical miles for an eye height and a
// light height in metres: 2.08 x (sqrt(eye) + sqrt(light)).
double lightGeographicRangeNm(double eyeHeightM, double lightHeightM);

// The look-ahead sector half-angle choice: one item per entry of the value
// table (all 11), "±1" .. "±45" in degrees.
QStringList sectorChoiceItems();

// A picked light: its sectors copied at the pick.
struct PickedLightSlot {
    bool active = false;
    bool mode = false;        // false: left click (white sectors), true: right click (all)
    std::int32_t height = 0;  // tenths of a metre
    core::GeoPoint position;
    std::int32_t x = 0, y = 0;
    std::array<ChartLightRecord, kPickedLightCopies> copies{};  // lit = 1 marks a used copy
};

// One dashed sector limit as drawn: a black line from the light to the end
// of the limit at the nominal range, and a line in the light's colour beside
// it, moved by `offset` pixels to the sector's side.
struct SectorLimitLine {
    QPointF from, to;
    QPointF offset;
    std::uint8_t colourClass = 0;
};
struct RangeCircle {
    QPointF centre;
    double radius = 0;  // pixels
};
struct SelectionDrawing {
    std::vector<SectorLimitLine> limits;
    std::vector<RangeCircle> circles;
};

// Geographic position to pixels of the main chart.
using LightToScreen = std::function<bool(const core::GeoPoint&, QPointF&)>;

// The pixel offset of the coloured line of a limit at a screen bearing
// (degrees clockwise from the window's up).
QPointF sectorLimitOffset(double screenBearingDeg);

class ChartLights {
public:
    // ---- the table ----
    // Replaces the table from a collection of the main view (at most 750
    // lights and names; more are cut).
    void setTable(const std::vector<chart::TMapLightItem>& items, const std::vector<std::string>& names,
                  const std::vector<core::GeoPoint>& namePositions);
    void clearTable();
    // Refills the table from the view (factor 2.0); a failure empties it.
    bool refill(chart::MapView& view);
    // Recomputes each light's pixels (the chart moved without a refill).
    void reproject(const LightToScreen& toScreen);
    const std::vector<ChartLightRecord>& table() const { return table_; }
    std::vector<ChartLightRecord>& table() { return table_; }
    const std::vector<QString>& names() const { return names_; }
    const std::vector<core::GeoPoint>& namePositions() const { return namePositions_; }
    // The descriptions at the light's position.
    QStringList descriptionsOf(int index) const;

    // ---- layers of the chart page ----
    // 11 lights, 12 light descriptions, 13 light animation, 14 own-ship
    // sector lights.
    void setLayer(int item, bool on);
    bool layer(int item) const;
    bool anyLightLayer() const { return layer(11) || layer(12) || layer(13) || layer(14); }

    // ---- the blink counters (200 ms tick) ----
    void advanceBlink();
    const std::array<std::uint8_t, 9>& blinkCounters() const { return blink_; }

    // ---- sectors and animation ----
    // The in-sector byte of every light for a reference point in pixels
    // (null point: kept); true when a redraw is due (a narrow white sector
    // holding the reference point was entered or left, layer 14 on).
    bool UpdateLightSectors(QPointF reference, double drawnRotation, const QRect& mapRect);
    // One animation pass: each animated light's lit byte follows its rhythm
    // (steady with layer 13 off); a light is lit only in its sector or when
    // all-round.  Returns the number of lights whose lit byte changed.
    int AnimateLights();
    bool LightsAnimated = false;

    // ---- picking ----
    // Picks or drops the light within 20 pixels of (x, y); true when the
    // click was taken.  bandZoomStep above 12 or the bearing tool on: false.
    bool PickLight(bool mode, int x, int y, int bandZoomStep, bool bearingToolOn);
    const std::array<PickedLightSlot, kPickedLightSlots>& picked() const { return picked_; }
    // The usage band changed: no light stays picked.
    void dropPicks();

    // ---- selection lines ----
    // The limits and range circles of the picked lights (positions
    // recomputed through toScreen), then with layer 14 the limits of the
    // narrow white sectors holding the reference point.
    SelectionDrawing DrawSelectionLines(const LightToScreen& toScreen, double drawnRotation, double pixelsPerNm,
                                        double eyeHeightM, QPointF reference, const QRect& mapRect);
    // One limit: bearing in tenths of a degree, side +1 / -1, range in
    // tenths of a nautical mile.  False when the end cannot be placed.
    static bool DrawDashedItem(SectorLimitLine& out, std::int32_t bearingTenths, int side, std::uint8_t colourClass,
                               std::int32_t rangeTenths, QPointF at, const core::GeoPoint& position,
                               const LightToScreen& toScreen, double drawnRotation);

    // The light under the mouse (-1 none): the last in-sector light within
    // 20 pixels, else the first within reach.
    int hoverAt(QPointF mouse) const;

private:
    std::vector<ChartLightRecord> table_;
    std::vector<QString> names_;
    std::vector<core::GeoPoint> namePositions_;
    std::array<PickedLightSlot, kPickedLightSlots> picked_{};
    std::array<std::uint8_t, 9> blink_{};
    std::array<bool, 4> layers_{true, true, true, true};  // items 11..14
};

}  // namespace bridge
