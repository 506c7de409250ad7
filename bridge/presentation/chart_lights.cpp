/*
 * Keeps the table of lights, works out which sectors hold a reference point, blinks the lights and
 * builds the geometry for picked ones. A table fill resets the sector and lit state, so
 * UpdateLightSectors has to run before AnimateLights can light a sector light. The blink counters
 * advance separately and select the step in the rhythm table. Picks hold their own copies of the
 * sectors and therefore outlive a refill, while DrawSelectionLines reads both the picks and the
 * current table.
 */
#include "bridge/presentation/chart_lights.h"

#include "bridge/presentation/chart_presentation.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"

#include <algorithm>
#include <cmath>

namespace bridge {

namespace {

// One byte per 200 ms step of each class's cycle; a light is lit at a step
// when the byte AND its rhythm bit is not zero.
const std::array<std::vector<std::uint8_t>, 9> kRhythmTable = {{
    {0, 8, 4, 142, 2, 203, 15, 239, 31, 255},
    {0, 0, 12, 14, 2, 2, 14, 15, 199, 39, 175, 79, 143, 63, 255},
    {0, 0, 8, 12, 4, 6, 10, 10, 2, 6, 143, 15, 15, 239, 47, 15, 207, 31, 63, 255},
    {0, 0, 8, 12, 4, 6, 10, 10, 2, 6, 14, 14, 15, 15, 15, 143, 15, 15, 239, 47, 31, 223, 31, 63, 255},
    {0, 0, 0, 8, 12, 12, 6, 6, 2, 10, 10, 10, 6, 6, 6, 15, 15, 15, 15, 15, 143, 79, 47, 175, 47, 95, 159, 31, 63, 255},
    {0,   0,   0,  8,  8,  12, 4,   4,   6,  14, 10, 10, 2,   2,   2,  14, 14, 14, 14,  14,
     143, 143, 15, 47, 47, 47, 239, 239, 47, 15, 15, 15, 207, 223, 31, 63, 63, 63, 255, 255},
    {0,   0,  0,   0,   8,  12,  12,  12,  4,   6,   2,   2,   10,  10,  10,  14, 6,
     6,   6,  6,   14,  14, 142, 14,  14,  143, 14,  14,  143, 14,  14,  143, 14, 14,
     175, 46, 110, 239, 46, 14,  143, 142, 222, 223, 158, 190, 191, 190, 254, 255},
    {0,   0,   0,  0,  0,  0,  0,   0,   0,  0,  8,  8,  12,  12,  14, 6,   6,   6,   2,   2,
     10,  10,  10, 10, 14, 6,  6,   6,   6,  6,  46, 46, 46,  46,  46, 111, 110, 110, 111, 110,
     142, 143, 14, 14, 15, 78, 206, 207, 78, 78, 63, 62, 190, 191, 62, 126, 127, 126, 254, 255},
    {48,  48,  41, 38, 38, 41,  48,  16,  31, 22, 16, 57,  48,  6,   7,  0,  0,   9,   2,   2,   9,  0,  4,  15,  2,
     128, 137, 4,  6,  67, 64,  128, 141, 6,  2,  73, 64,  176, 187, 34, 32, 109, 100, 178, 147, 16, 20, 93, 114, 178,
     137, 4,   4,  75, 66, 128, 137, 0,   2,  67, 68, 132, 137, 2,   2,  77, 68,  192, 203, 66,  68, 77, 64, 194, 195},
}};

// The offsets of the coloured line of a limit by the screen bearing's
// 22.5-degree sector.
constexpr int kOffsetX[17] = {2, 2, 2, 0, 0, 0, -1, -2, -2, -2, -2, 0, 0, 0, 1, 2, 2};
// Entry 16 repeats entry 0 in both arrays, for a bearing that rounds up to exactly 360.
constexpr int kOffsetY[17] = {0, 0, 1, 2, 2, 2, 2, 0, 0, 0, -1, -2, -2, -2, -2, 0, 0};

// The reach is a square and its edge is excluded: 19 pixels off on both axes still hits, 20 on
// either one misses.
constexpr int kPickReach = 20;

bool within(const ChartLightRecord& l, double x, double y)
{
    return std::abs(l.x - x) < kPickReach && std::abs(l.y - y) < kPickReach;
}

}  // namespace

// The order of the limits is ignored, so a sector over north passes by the second test: 3500 to
// 100 differs by 3400. Equal limits give 0 and pass too, which is why callers treat all-round
// lights separately.
bool ChartLightRecord::narrow() const
{
    const std::int32_t width = std::abs(sectorStart - sectorEnd);
    return width <= 200 || width >= 3400;
}

ChartLightRecord lightRecordOf(const chart::TMapLightItem& item)
{
    ChartLightRecord r;
    r.periodClass = item.rhythm;
    r.colourClass = item.colourClass;
    r.rhythm = item.pattern;
    r.nominalRange = item.rangeTenths;
    r.period = item.period;
    r.characteristic = item.character;
    r.signalGroup = item.group;
    // Capped before narrowing to 16 bits; 40000 tenths becomes 32767 instead of turning negative.
    r.height = static_cast<std::int16_t>(std::min<int>(item.heightTenths, 32767));
    r.sectorStart = item.sector1;
    r.sectorEnd = item.sector2;
    r.x = item.x;
    r.y = item.y;
    r.position = item.position;
    return r;
}

// The step indexes the class's row directly, so each row needs as many entries as `kBlinkSteps`
// gives for that class; steps past the end of a row count as dark.
bool rhythmLit(int periodClass, int step, std::uint8_t rhythm)
{
    if (periodClass < 0 || periodClass > 8) return false;
    const auto& row = kRhythmTable[std::size_t(periodClass)];
    if (step < 0 || step >= int(row.size())) return false;
    return (row[std::size_t(step)] & rhythm) != 0;
}

QString characteristicAbbreviation(int characteristic, bool hasPeriod)
{
    switch (characteristic) {
    case 1: return QStringLiteral("F");
    case 2: return QStringLiteral("Fl");
    case 3: return QStringLiteral("LFl");
    case 4: return QStringLiteral("Q");
    case 5: return QStringLiteral("VQ");
    case 6: return QStringLiteral("UQ");
    case 7: return QStringLiteral("Iso");
    case 8: return QStringLiteral("Oc");
    case 9: return QStringLiteral("IQ");
    case 10: return QStringLiteral("IVQ");
    case 11: return QStringLiteral("IUQ");
    // The only code for which `hasPeriod` matters.
    case 12: return hasPeriod ? QStringLiteral("Mo(A)") : QStringLiteral("Mo(U)");
    case 13: return QStringLiteral("FFl");
    case 19: return QStringLiteral("2AIFl");
    case 21: return QStringLiteral("2FV");
    case 22: return QStringLiteral("2FH");
    case 23: return QStringLiteral("3FV");
    case 24: return QStringLiteral("3FH");
    case 25: return QStringLiteral("Q(6)");
    case 26: return QStringLiteral("VQ(6)");
    case 27: return QStringLiteral("UQ(6)");
    default: return {};
    }
}

// Codes from 25 up, 255 included, get neither group nor colour, since the "(6)" is already part of
// their abbreviation: code 25 with period 15 gives "Q(6)15s". Code 2 with group 2, white and
// period 10 builds "Fl", "(2)", " W ", "10s".
QString lightLabel(const ChartLightRecord& light)
{
    QString label = characteristicAbbreviation(light.characteristic, light.period != 255);
    if (light.signalGroup > 1 && light.signalGroup != 255 && light.characteristic < 25)
        label += QStringLiteral("(%1)").arg(light.signalGroup);
    if (light.characteristic < 25) {
        if (light.colourClass == 1)
            label += QStringLiteral(" R ");
        else if (light.colourClass == 3)
            label += QStringLiteral(" G ");
        else if (light.colourClass == 4)
            label += QStringLiteral(" W ");
    }
    if (light.period != 255) label += QStringLiteral("%1s").arg(light.period);
    return label;
}

// The end is excluded, so a bearing on the limit shared by two adjoining sectors belongs to one of
// them only. For 3500 to 100 the end becomes 3700: bearing 50 becomes 3650 and is inside, 100
// becomes 3700 and is outside. Equal limits hold no bearing, so all-round lights must be handled
// by the caller.
bool bearingInSector(std::int32_t b, std::int32_t s, std::int32_t e)
{
    if (e < s) {
        // The sector crosses north.
        e += 3600;
        if (b < s) b += 3600;
    }
    return s <= b && b < e;
}

// Negative heights count as zero, which keeps the square roots defined. An eye at 4 m and a light
// at 25 m give 2.08 x (2 + 5) = 14.56.
double lightGeographicRangeNm(double eyeHeightM, double lightHeightM)
{
    return 2.08 * (std::sqrt(std::max(0.0, eyeHeightM)) + std::sqrt(std::max(0.0, lightHeightM)));
}

QStringList sectorChoiceItems()
{
    QStringList items;
    for (const int degrees : kSectorHalfAngles) items << QStringLiteral("±%1").arg(degrees);
    return items;
}

// The offset points to the clockwise side of the line. A bearing of 95 falls in sector 4 and gives
// (0, 2), two pixels below a line running right. Callers negate it for the other side.
QPointF sectorLimitOffset(double screenBearingDeg)
{
    double b = std::fmod(screenBearingDeg, 360.0);
    if (b < 0) b += 360.0;
    const int k = std::clamp(static_cast<int>(b / 22.5), 0, 16);
    return QPointF(kOffsetX[k], kOffsetY[k]);
}

// ---- the table ----

void ChartLights::setTable(const std::vector<chart::TMapLightItem>& items, const std::vector<std::string>& names,
                           const std::vector<core::GeoPoint>& namePositions)
{
    table_.clear();
    const std::size_t n = std::min(items.size(), std::size_t(kMaxChartLights));
    table_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) table_.push_back(lightRecordOf(items[i]));
    names_.clear();
    namePositions_.clear();
    // Cut to the shorter list so that index i means the same entry in both; descriptionsOf depends
    // on this pairing.
    const std::size_t m = std::min({names.size(), namePositions.size(), std::size_t(kMaxChartLights)});
    for (std::size_t i = 0; i < m; ++i) {
        names_.push_back(QString::fromStdString(names[i]));
        namePositions_.push_back(namePositions[i]);
    }
}

void ChartLights::clearTable()
{
    table_.clear();
    names_.clear();
    namePositions_.clear();
}

bool ChartLights::refill(chart::MapView& view)
{
    std::vector<chart::TMapLightItem> items;
    std::vector<std::string> names;
    std::vector<core::GeoPoint> positions;
    if (!view.GetLights(items, names, positions, 2.0f)) {
        // Emptied on failure so that lights of the previous picture are not drawn or picked on the
        // new one.
        clearTable();
        return false;
    }
    setTable(items, names, positions);
    return true;
}

void ChartLights::reproject(const LightToScreen& toScreen)
{
    if (!toScreen) return;
    for (auto& l : table_) {
        QPointF p;
        // A light that cannot be converted keeps its earlier pixels.
        if (toScreen(l.position, p)) {
            l.x = static_cast<std::int32_t>(p.x());
            l.y = static_cast<std::int32_t>(p.y());
        }
    }
}

// Names are matched by position and not by table index, so sectors sharing one position return the
// same descriptions, and a light without a match returns an empty list.
QStringList ChartLights::descriptionsOf(int index) const
{
    QStringList out;
    if (index < 0 || index >= int(table_.size())) return out;
    const core::GeoPoint at = table_[std::size_t(index)].position;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (namePositions_[i] == at) out << names_[i];
    return out;
}

void ChartLights::setLayer(int item, bool on)
{
    // Items 11 to 14 map to entries 0 to 3; other numbers are ignored here and read as off in
    // layer().
    if (item >= 11 && item <= 14) layers_[std::size_t(item - 11)] = on;
}

bool ChartLights::layer(int item) const { return item >= 11 && item <= 14 && layers_[std::size_t(item - 11)]; }

// Each counter stays between 0 and its class's step count minus one: class 0 goes from 9 back to
// 0. The counters know nothing of the layers, so a cycle keeps its phase while animation is
// switched off, provided the tick goes on.
void ChartLights::advanceBlink()
{
    for (std::size_t n = 0; n < blink_.size(); ++n) {
        ++blink_[n];
        if (blink_[n] >= kBlinkSteps[n]) blink_[n] = 0;
    }
}

// ---- sectors and animation ----

bool ChartLights::UpdateLightSectors(QPointF reference, double drawnRotation, const QRect& mapRect)
{
    bool redraw = false;
    const bool referenceShown = mapRect.contains(reference.toPoint());
    for (auto& l : table_) {
        if (l.sectorStart == l.sectorEnd) {
            // All-round lights never count as in a sector; AnimateLights admits them through
            // allRound().
            l.inSector = 0;
            continue;
        }
        // A reference on the light's own pixel has no direction, so the previous in-sector state
        // is kept, as it is for a null point.
        if (reference.isNull() || (std::lround(reference.x()) == l.x && std::lround(reference.y()) == l.y)) continue;
        // Screen y grows downwards, hence the swapped y difference; the angle runs clockwise from
        // up, and the rotation turns it into a chart bearing. A reference straight to the right
        // with rotation 30 gives 90 + 30 = 120, or 1200 tenths. The single correction each way is
        // enough for rotations from 0 to 360.
        double bearing = std::atan2(reference.x() - l.x, l.y - reference.y()) * 180.0 / M_PI + drawnRotation;
        if (bearing < 0) bearing += 360.0;
        if (bearing >= 360.0) bearing -= 360.0;
        const auto b = static_cast<std::int32_t>(bearing * 10);
        const bool inside = bearingInSector(b, l.sectorStart, l.sectorEnd);
        const bool old = l.inSector != 0;
        // These are the conditions under which DrawSelectionLines adds limits for a light that is
        // not picked; keep the two in step, or limits will appear or vanish without a redraw.
        if ((old || inside) && layer(14) && inside != old && referenceShown && l.colourClass == 4 && l.narrow())
            redraw = true;
        l.inSector = inside ? 1 : 0;
        // Put out at once instead of at the next dark step. AnimateLights then finds the light
        // already dark and does not count this change.
        if (!inside) l.lit = 0;
    }
    return redraw;
}

int ChartLights::AnimateLights()
{
    int changed = 0;
    const bool animated = layer(13);
    for (auto& l : table_) {
        // Also guards the index into `blink_`, which has entries for classes 0 to 8 only. The lit
        // byte of a skipped light is left as it was.
        if (l.periodClass > 8) continue;
        const bool on = !animated || rhythmLit(l.periodClass, blink_[l.periodClass], l.rhythm);
        if (on == (l.lit != 0)) continue;
        if (on) {
            // A light due to be lit but seen from outside its sector stays dark and is not counted
            // as changed.
            if (l.inSector || l.allRound()) {
                l.lit = 1;
                ++changed;
            }
        } else {
            l.lit = 0;
            ++changed;
        }
    }
    LightsAnimated = true;
    return changed;
}

// ---- picking ----

bool ChartLights::PickLight(bool mode, int x, int y, int bandZoomStep, bool bearingToolOn)
{
    if (bandZoomStep > 12 || table_.empty() || bearingToolOn) return false;
    std::size_t hit = table_.size();
    // The first light in table order wins, not the nearest one.
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (within(table_[i], x, y)) {
            hit = i;
            break;
        }
    if (hit == table_.size()) return false;
    const ChartLightRecord& light = table_[hit];
    // A second click on a picked light drops it if the mode is the same and otherwise only
    // switches the mode. Slots are compared by geographic position, because their pixels change as
    // the chart moves.
    for (std::size_t s = 0; s < picked_.size(); ++s) {
        PickedLightSlot& slot = picked_[s];
        if (!slot.active || !(slot.position == light.position)) continue;
        if (slot.mode != mode) {
            slot.mode = mode;
        } else {
            // Dropped: the older slots move up one place towards the newest.
            for (std::size_t k = s; k > 0; --k) picked_[k] = picked_[k - 1];
            // Slot 0 holds the oldest pick and the last slot the newest, with free slots gathered
            // at the front. Dropping B from A, B, C leaves empty, A, C.
            picked_[0] = PickedLightSlot{};
        }
        return true;
    }
    // The front slot is given up, so with A, B, C picked a new light D leaves B, C, D.
    for (std::size_t k = 0; k + 1 < picked_.size(); ++k) picked_[k] = picked_[k + 1];
    PickedLightSlot& slot = picked_.back();
    slot = PickedLightSlot{};
    slot.active = true;
    slot.mode = mode;
    slot.height = light.height;
    slot.position = light.position;
    slot.x = light.x;
    slot.y = light.y;
    std::size_t copies = 0;
    // Starting at the hit misses nothing: an earlier record on the same pixel would have been the
    // hit itself. Records beyond the 20 copies are left out.
    for (std::size_t i = hit; i < table_.size() && copies < slot.copies.size(); ++i) {
        if (table_[i].x != light.x || table_[i].y != light.y) continue;
        slot.copies[copies] = table_[i];
        // Set whatever the blink state of the light was, because in a copy this byte means that
        // the entry is in use.
        slot.copies[copies].lit = 1;
        ++copies;
    }
    return true;
}

void ChartLights::dropPicks() { picked_ = {}; }

int ChartLights::hoverAt(QPointF mouse) const
{
    int hovered = -1;
    // The first light in reach is taken, and later ones replace it only when they hold the
    // reference point. Where several sectors share a position, this favours the one that is
    // visible from there.
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (within(table_[i], mouse.x(), mouse.y()) && (hovered == -1 || table_[i].inSector)) hovered = int(i);
    return hovered;
}

// ---- selection lines ----

bool ChartLights::DrawDashedItem(SectorLimitLine& out, std::int32_t bearingTenths, int side, std::uint8_t colourClass,
                                 std::int32_t rangeTenths, QPointF at, const core::GeoPoint& position,
                                 const LightToScreen& toScreen, double drawnRotation)
{
    const double d = bearingTenths / 10.0;
    const double range = rangeTenths / 10.0;
    // The end is computed on the earth and then projected, so the line's length and direction
    // follow the chart's own projection and rotation.
    const core::GeoPoint end = core::DirPosComputation(position, core::deg2rad(d), range);
    QPointF e;
    if (!toScreen || !toScreen(end, e)) return false;
    // The offset depends on the direction as seen in the window: a limit at 90 on a chart drawn
    // with rotation 30 runs at 60.
    double screenBearing = d - drawnRotation;
    if (screenBearing < 0) screenBearing += 360.0;
    out.from = at;
    out.to = e;
    out.offset = sectorLimitOffset(screenBearing) * side;
    out.colourClass = colourClass;
    return true;
}

SelectionDrawing ChartLights::DrawSelectionLines(const LightToScreen& toScreen, double drawnRotation,
                                                 double pixelsPerNm, double eyeHeightM, QPointF reference,
                                                 const QRect& mapRect)
{
    SelectionDrawing drawing;
    // The start limit takes the clockwise side and the end limit the other, so both coloured lines
    // lie inside the sector.
    const auto limits = [&](const ChartLightRecord& l, std::int32_t range, QPointF at) {
        SectorLimitLine line;
        if (DrawDashedItem(line, l.sectorStart, +1, l.colourClass, range, at, l.position, toScreen, drawnRotation))
            drawing.limits.push_back(line);
        if (DrawDashedItem(line, l.sectorEnd, -1, l.colourClass, range, at, l.position, toScreen, drawnRotation))
            drawing.limits.push_back(line);
    };
    for (PickedLightSlot& slot : picked_) {
        if (!slot.active) continue;
        QPointF at;
        // If the conversion fails, the slot's last pixels are used.
        if (toScreen && toScreen(slot.position, at)) {
            slot.x = static_cast<std::int32_t>(at.x());
            slot.y = static_cast<std::int32_t>(at.y());
        }
        at = QPointF(slot.x, slot.y);
        std::int32_t smallest = -1;
        for (const ChartLightRecord& copy : slot.copies) {
            if (copy.lit != 1 || copy.sectorStart == copy.sectorEnd) continue;
            // A left-click pick shows white sectors only; a right-click pick shows all colours.
            if (copy.colourClass != 4 && !slot.mode) continue;
            std::int32_t range = copy.nominalRange;
            if (slot.mode) {
                // In right-click mode a limit is no longer than the shortest range met so far in
                // the slot: ranges 150, 90, 120 are drawn as 150, 90, 90.
                if (smallest < 0 || range < smallest) smallest = range;
                range = smallest;
            }
            limits(copy, range, at);
        }
        // The geographic range: eye and light heights each give their own
        // horizon distance; the ranges add.
        const double nm = lightGeographicRangeNm(eyeHeightM, slot.height / 10.0);
        // Added for every active slot, even when none of its copies has a limit to draw. The
        // radius is cut to whole pixels: 14.56 miles at 10 pixels each give 145.
        drawing.circles.push_back({at, std::trunc(pixelsPerNm * nm)});
    }
    // Uses the in-sector bytes and table pixels as they stand, so after a chart move reproject and
    // UpdateLightSectors have to run first.
    if (layer(14) && mapRect.contains(reference.toPoint()))
        for (const ChartLightRecord& l : table_)
            if (l.inSector && l.colourClass == 4 && l.narrow() && l.sectorStart != l.sectorEnd)
                limits(l, l.nominalRange, QPointF(l.x, l.y));
    return drawing;
}

}  // namespace bridge
