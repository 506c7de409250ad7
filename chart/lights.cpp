// Light sectors: the lights the view's lights queries find around the
// visible chart, turned into light items and names.
#include "chart/lights.h"

#include "chart/map_view.h"

#include "chartengine/portrayal/s57_codes.h"
#include "core/geodesy_lib.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chart {

std::uint8_t LightColourClass(std::int32_t colour)
{
    static constexpr std::uint8_t kClasses[12] = {4, 4, 1, 1, 3, 3, 4, 4, 4, 4, 7, 7};
    // The range test also catches the 9999 that marks an absent colour. Colour 3 gives class 1; 12
    // or -1 gives 0.
    return colour >= 0 && colour < 12 ? kClasses[colour] : 0;
}

std::int32_t LightSectorLimit(double degrees)
{
    // Works in tenths of a degree and adds half a turn: 45.5 becomes 455 + 1800 = 2255. An absent
    // limit (9999) counts as 0 and gives 1800.
    std::int32_t v = (degrees == 9999 ? 0 : static_cast<std::int32_t>(degrees * 10)) + 1800;
    // Brings the sum back into one turn: 270 degrees gives 4500 and then 900. Exactly 3600 is left
    // as it is, so 180 degrees yields 3600 and not 0.
    if (v > 3600) v -= 3600;
    return v;
}

namespace {

std::uint8_t periodClass(double p)
{
    // The upper bounds are exclusive, so 2.6 falls into class 1 and 10 into class 6. Class 9
    // covers both ends, below 1 and from 15 up, and is also what LightRhythm uses when there is no
    // period.
    if (p < 1.0) return 9;
    if (p < 2.6) return 0;
    if (p < 3.6) return 1;
    if (p < 4.6) return 2;
    if (p < 5.6) return 3;
    if (p < 7) return 4;
    if (p < 9) return 5;
    if (p < 11) return 6;
    if (p < 15) return 7;
    return 9;
}

std::uint8_t groupPattern(std::int32_t group, std::uint8_t other)
{
    switch (group) {
    case 2: return 0x20;
    case 3: return 0x40;
    case 4: return 0x80;
    // Groups other than 2, 3 and 4 take the pattern the caller chose for its kind of light.
    default: return other;
    }
}

}  // namespace

void LightRhythm(std::int32_t character, std::int32_t group, double period, std::uint8_t& rhythm, std::uint8_t& pattern)
{
    const bool hasPeriod = period != 9999;
    const std::uint8_t pc = hasPeriod ? periodClass(period) : 9;
    // These values remain for a character the switch below does not list, such as the 9999 of a
    // light without one.
    rhythm = 9;
    pattern = 0;
    // Quick lights: the class of a group, with the stated replacements.
    const auto quick = [&](std::uint8_t noPeriod3) {
        // Called after the caller has set rhythm, and overrides it for groups 2 to 4 only. Q(4)
        // with 10 seconds has class 6, which is replaced by 5; Q(3) without a period gets 6, but
        // VQ(3) without one gets 3.
        switch (group) {
        case 2: rhythm = hasPeriod ? (pc == 7 ? 6 : pc) : 9; break;
        case 3: rhythm = hasPeriod ? (pc == 7 ? 6 : pc) : noPeriod3; break;
        case 4: rhythm = hasPeriod ? (pc == 6 ? 5 : pc) : 9; break;
        default: break;
        }
    };
    switch (character) {
    case 2:  // Fl
    case 3:  // LFl
        pattern = groupPattern(group, 0x10);
        // Needs both a period and a group from 1 to 4. Fl(2) with 10 seconds gives pattern 0x20
        // and rhythm 6; with no group the rhythm is 9.
        rhythm = hasPeriod && group >= 1 && group <= 4 ? pc : 9;
        break;
    case 4:  // Q
        pattern = group == 9 ? 0x80 : groupPattern(group, 0x02);
        rhythm = 8;
        quick(6);
        break;
    case 5:  // VQ
    case 6:  // UQ
        pattern = group == 9 ? 0x01 : groupPattern(group, 0x01);
        // Group 9 gets its rhythm here, as quick leaves it untouched; for groups 2 to 4 the 8 is
        // replaced on the next line.
        rhythm = group == 9 ? 6 : 8;
        quick(3);
        break;
    case 7:  // Iso
        pattern = 0x01;
        // Capped at class 5, which takes in class 9 too: periods of 12 and of 20 seconds both end
        // as 5.
        rhythm = hasPeriod ? std::min<std::uint8_t>(pc, 5) : 9;
        break;
    case 8:  // Oc
        pattern = group == 2 ? 0x04 : group == 3 ? 0x08 : 0x02;
        rhythm = hasPeriod && group <= 3 ? pc : 9;
        break;
    case 9: pattern = 0x04, rhythm = 8; break;                      // IQ
    case 10:                                                        // IVQ
    case 11: pattern = 0x08, rhythm = 8; break;                     // IUQ
    case 12: pattern = hasPeriod ? 0x10 : 0x20, rhythm = 8; break;  // Mo
    case 25: pattern = 0x40, rhythm = 8; break;                     // Q+LFl
    case 26:                                                        // VQ+LFl
    case 27: pattern = 0x80, rhythm = 6; break;                     // UQ+LFl
    default: break;
    }
}

TMapLightItem MakeLightItem(const TMapLightSector& l)
{
    // The value 9999 in a sector record means that the attribute is absent. Each field turns it
    // into its own substitute before narrowing, since a clamped 9999 would look like a real value.
    TMapLightItem item;
    LightRhythm(l.character, l.group, l.period, item.rhythm, item.pattern);
    item.colourClass = l.colour == 9999 ? 0 : LightColourClass(l.colour);
    // Kept in tenths and cut off, not rounded: 15.5 becomes 155. An absent range counts as 2.0.
    // The clamp keeps the conversion to 16 bits within range.
    item.rangeTenths =
        l.range == 9999 ? 20 : static_cast<std::uint16_t>(std::clamp(std::trunc(l.range * 10), 0.0, 65535.0));
    // Clamped to 254 so that 255 stays free to mean absent; character and group follow the same
    // rule.
    item.period = l.period == 9999 ? 255 : static_cast<std::uint8_t>(std::clamp(std::trunc(l.period), 0.0, 254.0));
    item.character = l.character == 9999 ? 255 : static_cast<std::uint8_t>(std::clamp(l.character, 0, 254));
    item.group = l.group == 9999 ? 255 : static_cast<std::uint8_t>(std::clamp(l.group, 0, 254));
    item.heightTenths =
        l.height == 9999 ? 30 : static_cast<std::uint16_t>(std::clamp(std::trunc(l.height * 10), 0.0, 65535.0));
    item.sector1 = LightSectorLimit(l.sector1);
    item.sector2 = LightSectorLimit(l.sector2);
    item.x = l.x;
    item.y = l.y;
    item.position = l.position;
    return item;
}

namespace {

double numberOr(const IGeoObject& o, std::int32_t code, double absent)
{
    AttributeValue v;
    if (o.attribute(code, v) != S_OK) return absent;
    // An attribute that is present but not numeric also yields the caller's substitute.
    const auto n = numericValue(v);
    return n ? *n : absent;
}

std::string textOf(const IGeoObject& o, std::int32_t code)
{
    AttributeValue v;
    if (o.attribute(code, v) != S_OK) return {};
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// The name of a light, or of the structure that carries it.
std::string lightName(const IGeoObject& light)
{
    std::string name = textOf(light, s57::OBJNAM);
    if (!name.empty()) return name;
    GeoDataSetPtr ds;
    if (Failed(light.dataset(ds)) || !ds) return {};
    const GeoDatabasePtr db = ds->database();
    if (!db) return {};
    // Reached only if the light has no name of its own. The first parent that has one supplies it;
    // a parent that cannot be read is passed over.
    for (const Relation& r : light.relations()) {
        if (r.otherIsChild) continue;  // the other points at this light: its parent
        GeoObjectPtr parent;
        if (db->object(r.other, parent) == S_OK && parent) {
            name = textOf(*parent, s57::OBJNAM);
            if (!name.empty()) return name;
        }
    }
    return {};
}

}  // namespace

bool MapView::GetLights(std::vector<TMapLightItem>& items, std::vector<std::string>& names,
                        std::vector<GeoPoint>& positions, float extent)
{
    names.clear();
    positions.clear();
    std::vector<TMapLightSector> records;
    records.reserve(kMaxLightItems);
    GeoRect visible;
    // With an extent of exactly 1, or if the visible area cannot be had, no test is made and each
    // light counts as inside.
    const bool visibleTest = extent != 1.0f && GetVisibleGeoRect(visible);

    TMapDrawContext context;
    auto projection = std::make_shared<MercatorProjection>();
    auto viewport = std::make_shared<MapViewport>();
    QSize size;
    TGeoProjectionInit ps;
    double rotation = 0;
    {
        // Size, projection and rotation are copied under one lock, so they belong to the same
        // drawing.
        std::lock_guard lock(stateMutex_);
        size = drawnClient_;
        ps = drawnProjection_;
        rotation = drawnRotation_;
    }
    // A false return here or from createQueries leaves items as the caller passed it, while names
    // and positions are already empty.
    if (!drawingSymbolization() || size.isEmpty() || Failed(projection->putState(ps))) return false;
    viewport->putState({rotation, size.width(), size.height()});
    // The working rectangle: the client area, grown by the extent around
    // the view when the own ship is known.
    double width = size.width(), height = size.height();
    bool shipGiven = false;
    {
        std::lock_guard lock(safety().DangerLock);
        shipGiven = safety().ShipGiven != 0;
    }
    if (extent != 1.0f && shipGiven) {
        GeoPoint a, b;
        // a is the lower right corner of the client area and b the upper left one.
        if (ScreenToGeo(QPointF(size.width(), size.height()), a) && ScreenToGeo(QPointF(0, 0), b)) {
            const auto& wgs = GeographicLib::Geodesic::WGS84();
            const double alat = core::nrm2deg(a.lat), alon = core::nrm2deg(a.lon);
            const double blat = core::nrm2deg(b.lat), blon = core::nrm2deg(b.lon);
            double d = 0, azBA = 0, azAB = 0, az2 = 0;
            wgs.Inverse(blat, blon, alat, alon, d, azBA, az2);
            wgs.Inverse(alat, alon, blat, blon, d, azAB, az2);
            // Half of the added diagonal goes to each end: with a diagonal of 20000 m and an
            // extent of 1.5, each corner moves out by 5000 m. The size stays that of the client
            // area if a moved corner cannot be turned back into screen coordinates.
            const double e = (d * extent - d) * 0.5;
            double lat = 0, lon = 0;
            QPointF pa, pb;
            wgs.Direct(alat, alon, azBA, e, lat, lon);
            const bool okA = GeoToScreen(core::geoPointFromDegrees(lat, lon), pa);
            wgs.Direct(blat, blon, azAB, e, lat, lon);
            const bool okB = GeoToScreen(core::geoPointFromDegrees(lat, lon), pb);
            if (okA && okB) {
                width = std::abs(pa.x() - pb.x());
                height = std::abs(pa.y() - pb.y());
            }
        }
    }
    context.projection = projection;
    context.viewport = viewport;
    context.origin = QPoint((size.width() + 1) / 2, size.height() / 2);
    // The rectangle is centred on zero, as the context's origin already lies in the middle of the
    // client area: 1000 by 800 gives -500, -400 to 500, 400.
    const double hw = std::trunc(width / 2), hh = std::trunc(height / 2);
    const PlaneRect rect{-hw, -hh, hw, hh};
    context.drawRect = rect;
    TMapViewQueries cache;
    if (Failed(createQueries(cache, rect, context, kQueryLights, nullptr))) return false;
    prepareSymbolizations();
    std::size_t taken = 0;
    GeoPoint lastNamed{0, 0};
    bool anyNamed = false;
    forEachVisibleObject(cache, context, "GetLights", [&](const GeoObjectPtr& o) {
        // Counts the objects visited, lights or not, and so bounds the work on a dense chart.
        if (++taken > 10000) return false;
        const std::size_t n = records.size();
        // At the first full batch the room is doubled; at the second the walk ends, so records
        // never exceeds twice kMaxLightItems.
        if (n > 0 && n % kMaxLightItems == 0) {
            if (n >= 2 * kMaxLightItems) return false;
            records.reserve(n + kMaxLightItems);
        }
        if (!o || o->classCode() != s57::LIGHTS) return true;
        TMapLightSector l;
        if (o->geometryKind() == GeometryKind::Point && !o->geometry().points.empty())
            l.position = o->geometry().points.front();
        l.inside = !visibleTest || core::geoRectContains(visible, l.position);
        QPointF at;
        if (GeoToScreen(l.position, at)) {
            l.x = static_cast<std::int32_t>(at.x());
            l.y = static_cast<std::int32_t>(at.y());
        }
        // The name, once per position.
        if (names.size() < std::size_t(kMaxLightItems) &&
            (!anyNamed || (l.position.lon != lastNamed.lon && l.position.lat != lastNamed.lat))) {
            const std::string name = lightName(*o);
            if (!name.empty()) {
                // Moved on only when a name was found, so a nameless light does not keep the next
                // one at the same position from supplying it.
                lastNamed = l.position;
                anyNamed = true;
                if (l.inside) {
                    // Position and name are added together, so the same index in both lists
                    // belongs to one light.
                    positions.push_back(l.position);
                    names.push_back(name);
                }
            }
        }
        AttributeValue v;
        if (o->attribute(s57::COLOUR, v) == S_OK) {
            if (const auto* list = std::get_if<std::vector<std::int32_t>>(&v)) {
                // The last non-zero colour of a list wins: 1, 3 gives 3.
                for (const auto c : *list)
                    if (c != 0) l.colour = c;
            } else if (const auto* one = std::get_if<std::int32_t>(&v); one && *one != 0) {
                l.colour = *one;
            }
        }
        l.character = static_cast<std::int32_t>(numberOr(*o, s57::LITCHR, 9999));
        if (o->attribute(s57::CATLIT, v) == S_OK) {
            const auto* list = std::get_if<std::vector<std::int32_t>>(&v);
            const auto* one = std::get_if<std::int32_t>(&v);
            // Marks lights whose first category is 8 with a character of their own; the final loop
            // drops them by it. Must follow the LITCHR line, which would overwrite it.
            if ((list && !list->empty() && list->front() == 8) || (one && *one == 8)) l.character = 301;
        }
        l.sector1 = numberOr(*o, s57::SECTR1, 9999);
        l.sector2 = numberOr(*o, s57::SECTR2, 9999);
        const std::string group = textOf(*o, s57::SIGGRP);
        // Only a single digit in brackets is taken: (3) gives 3, while (2+1) leaves the group at
        // its initial value.
        if (group.size() == 3 && group[0] == '(' && group[2] == ')' && group[1] >= '1' && group[1] <= '9')
            l.group = group[1] - '0';
        l.period = numberOr(*o, s57::SIGPER, 9999);
        l.range = numberOr(*o, s57::VALNMR, 9999);
        l.height = numberOr(*o, s57::HEIGHT, 9999);
        // The first batch takes lights from outside the view as well; beyond it only those inside
        // are added.
        if (n < std::size_t(kMaxLightItems) || l.inside) records.push_back(l);
        return true;
    });
    ReleaseQueries(cache);
    items.clear();
    const bool crowded = records.size() >= std::size_t(kMaxLightItems);
    for (const auto& l : records) {
        if (items.size() >= std::size_t(kMaxLightItems)) break;
        // Once the first batch is full, lights outside the view give way to those inside.
        if ((crowded && !l.inside) || l.character == 301) continue;
        items.push_back(MakeLightItem(l));
    }
    // Reaching the limit empties the list, so the caller gets fewer than kMaxLightItems items or
    // none, and the result is still true. Names are treated alike, with positions cleared
    // alongside to stay in step.
    if (items.size() >= std::size_t(kMaxLightItems)) items.clear();
    if (names.size() >= std::size_t(kMaxLightItems)) {
        names.clear();
        positions.clear();
    }
    return true;
}

}  // namespace chart
