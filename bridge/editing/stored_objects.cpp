/*
 * Selects stored objects from the record database, turns them into shapes for the chart, finds the
 * one under the mouse and tests for dangers ahead. Drawing and picking both decode a selector into
 * purpose and kind and let considered() choose the headers; points are then read per object.
 * Drawing is not read-only: DrawObjects passes tracks, routes and lines through upkeep(), which
 * may rewrite a header or delete the object. DangerObjectInArea reads the headers directly, so the
 * display buttons and date filters have no effect on it.
 */
#include "bridge/editing/stored_objects.h"

#include "core/formatting.h"
#include "core/geodesy_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace bridge {

using records::DbObjectHeader;
using records::DbPoint;

namespace {

constexpr std::uint16_t kClosedMark = 9999;  // point offset 36 of every point of a closed polygon
constexpr double kRouteWholeMiles = 6500.0;
constexpr std::uint16_t kRouteLongSubtype = 30;

// Subtypes from 100 up are folded once onto the lower range, so 121 is judged as 21.
std::uint16_t reduced(std::uint16_t subtype) { return subtype >= 100 ? std::uint16_t(subtype - 100) : subtype; }

// Passes a time inside the closed window or at or after the open-ended limit; either one is
// enough.
bool inDates(std::int64_t time, std::int64_t from, std::int64_t to, std::int64_t after)
{
    return (time >= from && time <= to) || time >= after;
}

bool pointNumberIsCritical(const DbPoint& p) { return p.number >= 500; }

}  // namespace

DecodedSelector DecodeSelector(int selector)
{
    DecodedSelector d;
    // Taken out before the loop, so that it is not split into a purpose base and a kind.
    if (selector == 502) return {2, ObjectPurpose::RouteLoad};
    for (ObjectPurpose p :
         {ObjectPurpose::SelectPick, ObjectPurpose::DeletePick, ObjectPurpose::Hover, ObjectPurpose::Filtered}) {
        // The first base below the selector wins, so the list has to run from the largest base to
        // the smallest. What is left after the subtraction is the kind; a selector above none of
        // the bases is itself the kind and keeps the default purpose.
        if (selector > static_cast<int>(p)) {
            d.purpose = p;
            selector -= static_cast<int>(p);
            break;
        }
    }
    d.kind = selector;
    return d;
}

ObjectFilterTimes ObjectFilterFromSettings(const core::SetupRec& setup, ObjectFilterTimes base)
{
    if (!setup.obj_sel_fixed) {
        // With all three limits equal, inDates comes down to one lower bound: 315529200 fails,
        // 315529201 and everything later passes. The track limits in `base` stay untouched.
        base.objFrom = base.objTo = base.objAfter = 315529201;
        return base;
    }
    double from = setup.obj_sel_from, to = setup.obj_sel_to, after = setup.obj_sel_after;
    base.objFrom = core::DateTimeToTime(from);
    base.objTo = core::DateTimeToTime(to);
    base.objAfter = core::DateTimeToTime(after);
    return base;
}

bool IsDangerLine(std::uint16_t subtype)
{
    const std::uint16_t s = reduced(subtype);
    return s == 1 || s == 11 || s == 21;
}

bool IsDangerArea(std::uint16_t kind, std::uint16_t subtype)
{
    if (kind != records::KindZone && kind != records::KindField) return false;
    // Red in either fill state; 31 is the form the record layout names.
    const std::uint16_t s = reduced(subtype);
    return s == 1 || s == 21 || s == 31;
}

// Strips the form from the subtype and leaves the colour: 126 becomes 26, then 6; 35 becomes 15,
// then 5. A remainder above 6 falls back to 0, as with subtype 10 or 20, which neither subtraction
// touches.
int LineColourCode(std::uint16_t subtype)
{
    int s = reduced(subtype);
    if (s > 20) s -= 20;
    if (s > 10) s -= 10;
    return s >= 0 && s <= 6 ? s : 0;
}

// The arguments come latitude first, but GeoPoint is filled longitude first. A stored 32400000 is
// 54 degrees.
core::GeoPoint GeoOfStored(std::int32_t lat, std::int32_t lon)
{
    return {core::deg2nrm(lon / 600000.0), core::deg2nrm(lat / 600000.0)};
}

double PointListLength(const std::vector<DbPoint>& points, bool route)
{
    double total = 0;
    const DbPoint* prev = nullptr;
    for (const DbPoint& p : points) {
        // The skip comes before `prev` is moved on, so a critical point neither adds a leg nor
        // breaks the one between its neighbours.
        if (route && pointNumberIsCritical(p)) continue;
        if (prev) {
            const double lat1 = prev->lat / 600000.0, lon1 = prev->lon / 600000.0;
            const double lat2 = p.lat / 600000.0, lon2 = p.lon / 600000.0;
            // The leg type of a route lives in the leg's first point.
            const bool greatCircle = route && prev->byKind[32 - 20] == 1;
            const core::GeodesicInverse inv = greatCircle ? core::geodesicInverseDeg(lat1, lon1, lat2, lon2)
                                                          : core::rhumbInverseDeg(lat1, lon1, lat2, lon2);
            if (std::isfinite(inv.metres)) total += inv.metres / core::kMetresPerNm;
        }
        prev = &p;
    }
    return total;
}

// Separates "has no points" from "could not be read": an unknown object comes back empty and
// complete, while a short record or a failed batch comes back with the points so far and
// `complete` false. upkeep() deletes objects on the strength of this flag, so a new error path
// must leave it false.
StoredObjects::PointRead StoredObjects::ReadPoints(std::int32_t id)
{
    PointRead read;
    DbPoint key{};
    key.objectId = id;
    records::IsamFile& file = db_.points();
    std::vector<records::BatchEntry> batch;
    int rc = file.batchStart(records::key::PointOfObject, records::toBytes(key), 4, batch, kBatch);
    if (rc == records::IsamNotFound) {
        read.complete = true;  // an object without points
        return read;
    }
    while (rc == records::IsamOk) {
        for (const records::BatchEntry& e : batch) {
            if (e.record.size() < sizeof(DbPoint)) {
                log_.push_back("<StoredObjects> short point record of object " + std::to_string(id));
                file.batchEnd();
                return read;  // incomplete
            }
            read.points.push_back(records::fromBytes<DbPoint>(e.record));
        }
        rc = file.batchMore(batch);
    }
    file.batchEnd();
    // The end of the list is the only good way out of the loop; any other code means that points
    // may be lacking.
    read.complete = rc == records::IsamNothingMore;
    if (!read.complete) log_.push_back("<StoredObjects> point read of object " + std::to_string(id) + " failed");
    return read;
}

// Gathers the whole list and ends the batch before returning, so that callers can rewrite or
// delete headers of the same file while they walk through it. The 2 key bytes compared are the
// kind.
std::vector<DbObjectHeader> StoredObjects::headersOfKind(std::uint16_t kind)
{
    DbObjectHeader key{};
    key.kind = kind;
    std::vector<records::BatchEntry> batch;
    records::IsamFile& file = db_.headers();
    std::vector<DbObjectHeader> headers;
    int rc = file.batchStart(records::key::KindId, records::toBytes(key), 2, batch, 1000);
    while (rc == records::IsamOk) {
        for (const records::BatchEntry& e : batch)
            if (e.record.size() >= sizeof(DbObjectHeader))
                headers.push_back(records::fromBytes<DbObjectHeader>(e.record));
        rc = file.batchMore(batch);
    }
    file.batchEnd();
    return headers;
}

// Applies the buttons, the view and the date filter, and pairs each header that passes with the
// selector it is to be drawn by. No points are read here, so the view test knows the start point
// alone.
std::vector<StoredObjects::Considered> StoredObjects::considered(int selector, const ObjectDrawContext& ctx)
{
    std::vector<Considered> out;
    const DecodedSelector sel = DecodeSelector(selector);
    if (ctx.currentScale == 0) return out;
    if (sel.kind == records::KindTrack && !ctx.trackButton) return out;
    if (sel.kind == records::KindLine && !ctx.lineShow) return out;

    const std::vector<DbObjectHeader> headers = headersOfKind(static_cast<std::uint16_t>(sel.kind));

    // Plain drawing and hovering ignore the dates; the other purposes apply them.
    const bool filtered = sel.purpose != ObjectPurpose::Draw && sel.purpose != ObjectPurpose::Hover;
    const int base = static_cast<int>(sel.purpose);
    for (const DbObjectHeader& h : headers) {
        if (h.kind != sel.kind) continue;
        const core::GeoPoint start = GeoOfStored(h.startLat, h.startLon);
        const bool inView = !ctx.visible || core::geoRectContains(*ctx.visible, start);
        const std::uint16_t sub = reduced(h.subtype);
        // A `break` in the cases below leaves the switch and so drops this header; the loop goes
        // on with the next one.
        switch (h.kind) {
        case records::KindTrack: {
            const bool selected = db_.IsTrackSelected(h.id);
            // Up to zoom step 16 a track that starts outside the view is dropped, even if later
            // points lie inside; a selected track is kept.
            if (!selected && ctx.zoomStep <= 16 && !inView) break;
            if (filtered) {
                const bool shown =
                    selected || inDates(h.time, ctx.filter.trkFrom, ctx.filter.trkTo, ctx.filter.trkAfter);
                if (!shown) break;
                out.push_back({h, sel.purpose == ObjectPurpose::Filtered ? 1 : selector});
            } else {
                out.push_back({h, selector});
            }
            break;
        }
        case records::KindRoute:
            // Routes held in memory are left out for purposes with a base below 200, but not when
            // a route is being loaded. Id 0 is not compared, so a slot holding 0 excludes nothing.
            if (sel.purpose != ObjectPurpose::RouteLoad && base < 200 && h.id != 0 &&
                (h.id == ctx.routesInMemory[0] || h.id == ctx.routesInMemory[1]))
                break;
            out.push_back({h, selector});
            break;
        case records::KindLine: {
            const bool selected = h.id == ctx.selectedDbId;
            const bool danger = IsDangerLine(h.subtype);
            if (!filtered) {
                if (sel.purpose == ObjectPurpose::Draw && !ctx.symbolButton && !danger && !selected) break;
                out.push_back({h, selector});
                break;
            }
            if (!selected && !danger && !inDates(h.time, ctx.filter.objFrom, ctx.filter.objTo, ctx.filter.objAfter))
                break;
            int drawSel = selector;
            // An unselected line under the filter is handed on with the plain line selector, which
            // makes it subject to the button test below and lets shapeOfObject set its danger
            // mark. A selected line keeps its selector and passes without the button.
            if (sel.purpose == ObjectPurpose::Filtered && !selected) drawSel = records::KindLine;
            // A line drawn plainly needs the symbol button, unless it marks a danger.
            if (drawSel == records::KindLine && !ctx.symbolButton && !danger) break;
            out.push_back({h, drawSel});
            break;
        }
        default: {
            if (h.kind < records::KindSymbol || h.kind > records::KindActualCurrent) break;
            if (h.kind == records::KindSymbol && ctx.zoomStep <= 16 && !inView) break;
            const bool dangerArea = IsDangerArea(h.kind, h.subtype);
            // A danger area passes without the symbol button and whatever its date, but for the
            // drawing purposes it still needs lineShow.
            if (!ctx.symbolButton && !dangerArea) break;
            if (filtered && !dangerArea && !inDates(h.time, ctx.filter.objFrom, ctx.filter.objTo, ctx.filter.objAfter))
                break;
            if (sel.purpose == ObjectPurpose::Draw || sel.purpose == ObjectPurpose::Filtered) {
                if (h.kind == records::KindSymbol && !ctx.symbShow) break;
                if (h.kind != records::KindSymbol && !ctx.lineShow) break;
            }
            (void)sub;
            out.push_back({h, selector});
            break;
        }
        }
    }
    return out;
}

std::string StoredObjects::ObjectLabel(const DbObjectHeader& h, const ObjectDrawContext& ctx)
{
    if (ctx.zoomStep > 13 || h.kind == records::KindRoute) return {};
    std::string text;
    if (h.kind == records::KindTrack) {
        if (!ctx.trackNames) return {};
        text = records::headerName(h);
        if (text.empty()) {
            // Shifting the time first and then splitting it as UTC gives the date at the given
            // offset, independent of the computer's time zone. A track of 5 March 2024 is labelled
            // "05/03-24".
            const std::time_t t = static_cast<std::time_t>(h.time) + std::time_t(ctx.utcOffsetMinutes) * 60;
            std::tm tm{};
            gmtime_r(&t, &tm);
            char buf[48];
            std::snprintf(buf, sizeof buf, "%02d/%02d-%02d", tm.tm_mday % 100, (tm.tm_mon + 1) % 100, tm.tm_year % 100);
            text = buf;
        }
    } else {
        text = records::headerName(h);
    }
    // The cast is needed because a plain char may be signed, and 0xA4 would then be negative and
    // never match.
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xA4) text = "(!)";
    if (HasNote(h.id)) text = text.empty() ? "(!)" : text + " (!)";
    return text;
}

bool StoredObjects::HasNote(std::int32_t id)
{
    return db_.infos().keyExists(records::key::InfoOfOwner, records::makeInfoRecord(id, 0, {}));
}

// Brings count, length and start of a header into line with the stored points, and deletes an
// object left with fewer than two. It keeps away from the own track and from everything while a
// route mode is active, when a low point count is no sign of a broken object.
void StoredObjects::upkeep(DbObjectHeader h, const ObjectDrawContext& ctx, const PointRead& read)
{
    if (h.kind < records::KindTrack || h.kind > records::KindLine) return;
    if (h.kind == records::KindTrack && h.id == ctx.ownTrackId) return;
    if (ctx.routeMode != 0) return;
    if (!read.complete) return;  // never judged on a partial read

    const bool route = h.kind == records::KindRoute;
    std::size_t count = 0;
    for (const DbPoint& p : read.points)
        if (!route || !pointNumberIsCritical(p)) ++count;

    DbObjectHeader updated = h;
    if (h.startLat == 0 && h.startLon == 0 && !read.points.empty()) {
        updated.startLat = read.points.front().lat;
        updated.startLon = read.points.front().lon;
    }
    // The count is compared after clipping to the 16-bit field; otherwise an object with 70000
    // points, stored as 65535, would look wrong at each pass. A zero count or length also forces
    // the recalculation.
    const bool countWrong = h.count != std::min<std::size_t>(count, 0xFFFF) || h.count == 0 || h.length == 0;
    if (countWrong) {
        if (count < 2) {
            log_.push_back("<StoredObjects> object " + std::to_string(h.id) + " of kind " + std::to_string(h.kind) +
                           " with " + std::to_string(count) + " point(s) deleted");
            db_.DeleteObject(h.kind, h.id);
            return;
        }
        updated.count = static_cast<std::uint16_t>(std::min<std::size_t>(count, 0xFFFF));
        const double length = PointListLength(read.points, route);
        // Lengths are kept in tenths of a mile, and 16 bits end at 6553.5. A route above 6500 is
        // therefore stored in whole miles and marked by its subtype: 6400.5 is written as 64005,
        // but 7200 as 7200 with subtype 30. Tracks and lines have no such form and are clipped at
        // 65535.
        if (route && length > kRouteWholeMiles) {
            updated.length = static_cast<std::uint16_t>(std::min(length, 65535.0));
            updated.subtype = kRouteLongSubtype;
        } else if (length > 0) {
            updated.length = static_cast<std::uint16_t>(std::min(length * 10.0, 65535.0));
            // A route no longer over the whole-mile limit keeps tenths again.
            if (route && h.subtype == kRouteLongSubtype) updated.subtype = records::KindRoute;
        }
    }
    if (std::memcmp(&updated, &h, sizeof h) == 0) return;
    records::Bytes cur;
    records::IsamFile& file = db_.headers();
    // The header has to be read by its key first, since rewriteCurrent works on the record last
    // read.
    if (file.readExact(records::key::KindId, records::toBytes(h), cur) != records::IsamOk) return;
    int rc = file.rewriteCurrent(records::toBytes(updated));
    if (rc == records::IsamDuplicateKey) {
        // Another object of the kind starts there: keep the start as it was.
        updated.startLat = h.startLat;
        updated.startLon = h.startLon;
        // If the start was the only difference, nothing is left to write. The duplicate code then
        // stays in `rc`, and the check below does not log it.
        if (std::memcmp(&updated, &h, sizeof h) != 0) rc = file.rewriteCurrent(records::toBytes(updated));
    }
    if (rc != records::IsamOk && rc != records::IsamDuplicateKey)
        log_.push_back("<StoredObjects> header of object " + std::to_string(h.id) +
                       " not rewritten: " + std::to_string(rc));
}

// Builds one shape from the header and, for tracks, routes and lines, the points read before.
// Header fields change their meaning with the kind: `count` is the symbol code of a symbol,
// `length` a signed value of an area.
void StoredObjects::shapeOfObject(const DbObjectHeader& h, int drawSelector, const ObjectDrawContext& ctx,
                                  const PointRead& read, StoredScene& scene)
{
    StoredShape s;
    s.kind = h.kind;
    s.id = h.id;
    s.subtype = reduced(h.subtype);
    s.time = h.time;
    s.label = ObjectLabel(h, ctx);
    s.selected = h.id == ctx.selectedDbId && h.kind == records::KindLine;
    switch (h.kind) {
    case records::KindTrack: s.colourEntry = s.subtype == 3 ? 24 : 22; break;
    case records::KindRoute: s.colourEntry = 27; break;
    case records::KindLine:
        // The selected line shows the colour now set for the line tool instead of its stored one.
        s.colourCode = s.selected ? std::clamp<int>(setup_.line_colour, 0, 6) : LineColourCode(h.subtype);
        s.danger = drawSelector == records::KindLine && IsDangerLine(h.subtype);
        break;
    case records::KindSymbol:
        s.colourCode = std::clamp<int>(s.subtype, 0, 6);
        s.symbolCode = h.count;
        break;
    default:
        s.colourCode = s.subtype;  // the area's fill form is drawn from the subtype
        // The unsigned field is read back as signed, so 65531 means -5.
        s.value10 = static_cast<std::int16_t>(h.length);
        s.danger = IsDangerArea(h.kind, h.subtype);
        break;
    }
    // Symbols and areas have their positions in the header, one for a symbol and start and end for
    // an area, so the caller reads no points for them.
    if (h.kind >= records::KindSymbol) {
        s.points.push_back(GeoOfStored(h.startLat, h.startLon));
        if (h.kind != records::KindSymbol) s.points.push_back(GeoOfStored(h.endLat, h.endLon));
    } else {
        s.points.reserve(read.points.size());
        for (const DbPoint& p : read.points) {
            if (h.kind == records::KindRoute && pointNumberIsCritical(p)) continue;
            s.points.push_back(GeoOfStored(p.lat, p.lon));
        }
        // The first point stands for all, since a closed polygon has the mark on every point.
        if (h.kind == records::KindLine && !read.points.empty() &&
            records::getU16(read.points.front(), 36) == kClosedMark) {
            s.closed = true;
            s.hatched = s.subtype >= 11 && s.subtype <= 19;
        }
        if (s.points.empty()) return;
    }
    scene.shapes.push_back(std::move(s));
}

// The count in objectsRead includes objects that are skipped afterwards. The shape is made from
// the header as it was before the upkeep, so a corrected header takes effect at the next read.
void StoredObjects::DrawObjects(int selector, const ObjectDrawContext& ctx, StoredScene& scene)
{
    const DecodedSelector sel = DecodeSelector(selector);
    for (const Considered& c : considered(selector, ctx)) {
        ++scene.objectsRead;
        PointRead read;
        if (c.header.kind <= records::KindLine) {
            read = ReadPoints(c.header.id);
            // Purposes with a base of 200 or more leave the stored records alone.
            if (static_cast<int>(sel.purpose) < 200) upkeep(c.header, ctx, read);
            // An object removed by the upkeep is not drawn.
            if (read.complete && c.header.kind != records::KindRoute && read.points.size() < 2 &&
                c.header.id != ctx.ownTrackId && ctx.routeMode == 0)
                continue;
        }
        shapeOfObject(c.header, c.drawSelector, ctx, read, scene);
    }
}

void StoredObjects::UpkeepHeaders(std::uint16_t kind, const ObjectDrawContext& ctx)
{
    if (kind < records::KindTrack || kind > records::KindLine) return;
    for (const DbObjectHeader& h : headersOfKind(kind))
        if (h.kind == kind) upkeep(h, ctx, ReadPoints(h.id));
}

// Shapes are appended in the order of these calls: areas, lines, routes, tracks and symbols. A
// plain kind as selector, as for allLines and allRoutes, leaves the date filter aside.
StoredScene StoredObjects::ComposeScene(const ObjectDrawContext& ctx, bool allLines, bool allRoutes)
{
    StoredScene scene;
    if (ctx.currentScale == 0) return scene;
    for (int kind = records::KindZone; kind <= records::KindActualCurrent; ++kind) DrawObjects(100 + kind, ctx, scene);
    DrawObjects(allLines ? records::KindLine : 100 + records::KindLine, ctx, scene);
    if (allRoutes) DrawObjects(records::KindRoute, ctx, scene);
    DrawObjects(100 + records::KindTrack, ctx, scene);
    DrawObjects(100 + records::KindSymbol, ctx, scene);
    return scene;
}

namespace {

double pixelSpan(const core::ScreenPoint& a, const core::ScreenPoint& b)
{
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

// The mouse lies within `tolerance` of the segment's line, nearer to its
// first end than the segment is long, in nearly the segment's direction.
bool segmentHit(const core::ScreenPoint& a, const core::ScreenPoint& b, const core::ScreenPoint& m, int tolerance)
{
    const double len = pixelSpan(a, b);
    // Guards the division by the length below; a segment this short has no usable direction
    // either.
    if (len < 1) return false;
    const double dm = pixelSpan(a, m);
    if (dm >= len) return false;
    // The cross product over the length is the distance from the infinite line. For a (0,0), b
    // (100,0) and the mouse at (40,3) it is 300 / 100 = 3 pixels.
    const double cross = double(b.x - a.x) * double(m.y - a.y) - double(b.y - a.y) * double(m.x - a.x);
    if (std::abs(cross) / len > tolerance) return false;
    if (dm < 1) return true;
    double diff = std::atan2(double(m.y - a.y), double(m.x - a.x)) - std::atan2(double(b.y - a.y), double(b.x - a.x));
    while (diff > M_PI) diff -= 2 * M_PI;
    while (diff < -M_PI) diff += 2 * M_PI;
    // The angle test rejects a mouse behind the first end, which the distance tests let through:
    // at (-5,0) the directions differ by pi.
    return std::abs(diff) < 0.4;
}

}  // namespace

// Takes the first object in the order of considered() that is hit, not the nearest of all. Within
// that object the nearest point wins, and legs are tried when no point is close enough. Purposes
// other than hovering, selecting and deleting return just the mouse position.
ObjectPickResult StoredObjects::Pick(int selector, const ObjectDrawContext& ctx, const core::ScreenPoint& mouse,
                                     const core::IScreenConverter& view)
{
    ObjectPickResult result;
    if (core::GeoPoint g; view.screenToGeo(mouse, g)) result.at = g;
    const DecodedSelector sel = DecodeSelector(selector);
    if (sel.purpose != ObjectPurpose::Hover && sel.purpose != ObjectPurpose::DeletePick &&
        sel.purpose != ObjectPurpose::SelectPick)
        return result;
    for (const Considered& c : considered(selector, ctx)) {
        const DbObjectHeader& h = c.header;
        if (h.kind >= records::KindSymbol) {
            core::ScreenPoint p;
            if (!view.geoToScreen(GeoOfStored(h.startLat, h.startLon), p)) continue;
            if (std::abs(p.x - mouse.x) > kPickTolerance || std::abs(p.y - mouse.y) > kPickTolerance) continue;
            result.found = true;
            result.header = h;
            break;
        }
        const PointRead read = ReadPoints(h.id);
        std::vector<core::ScreenPoint> screen(read.points.size());
        // Marks the points that have a screen position; skipped or unprojected ones must not serve
        // as ends of a leg.
        std::vector<char> valid(read.points.size(), 0);
        int best = -1;
        // Starting one above the tolerance lets a point exactly at the tolerance count. Between
        // equal distances the earlier point is kept.
        int bestDist = kPickTolerance + 1;
        for (std::size_t i = 0; i < read.points.size(); ++i) {
            const DbPoint& p = read.points[i];
            if (h.kind == records::KindRoute && pointNumberIsCritical(p) && sel.purpose == ObjectPurpose::Hover)
                continue;
            if (!view.geoToScreen(GeoOfStored(p.lat, p.lon), screen[i])) continue;
            valid[i] = 1;
            const int d = std::max(std::abs(screen[i].x - mouse.x), std::abs(screen[i].y - mouse.y));
            if (d < bestDist) {
                bestDist = d;
                best = static_cast<int>(i);
            }
        }
        bool leg = false;
        if (best < 0) {
            for (std::size_t i = 0; i + 1 < read.points.size(); ++i) {
                if (!valid[i] || !valid[i + 1]) continue;
                // The legs end at the first critical point, so none is tried towards it or after
                // it.
                if (h.kind == records::KindRoute && pointNumberIsCritical(read.points[i + 1])) break;
                if (segmentHit(screen[i], screen[i + 1], mouse, kPickTolerance)) {
                    best = static_cast<int>(i);
                    leg = true;
                    break;
                }
            }
        }
        if (best < 0) continue;
        result.found = true;
        result.header = h;
        result.hitIndex = best;
        result.hitPointNumber = read.points[std::size_t(best)].number;
        result.legHit = leg;
        // Hovering has a lasting effect: the track becomes selected in the database, and
        // considered() then lets it past the view and date tests.
        if (h.kind == records::KindTrack && sel.purpose == ObjectPurpose::Hover) db_.SelectTrack(h.id);
        break;
    }
    if (result.found && sel.purpose == ObjectPurpose::DeletePick) {
        const auto r = db_.DeleteObject(result.header.kind, result.header.id);
        result.deleted = r == records::ObjectDatabase::DeleteResult::Deleted;
        result.refused = r == records::ObjectDatabase::DeleteResult::RefusedYoungTrack;
    }
    return result;
}

// Returns before the file is opened when there is nothing complete to print, so an existing file
// is not emptied. Rows are numbered by position from 001, not by the stored point numbers.
bool StoredObjects::PrintLine(std::int32_t id, const std::filesystem::path& file, std::int64_t nowUnix,
                              int utcOffsetMinutes)
{
    if (id == 0) return false;
    const PointRead read = ReadPoints(id);
    if (!read.complete || read.points.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::time_t t = static_cast<std::time_t>(nowUnix) + std::time_t(utcOffsetMinutes) * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char head[64];
    std::strftime(head, sizeof head, "%d.%m.%Y  %H:%M:%S", &tm);
    out << head << "\n\nWP    Lat.          Lon.\n";
    int n = 0;
    for (const DbPoint& p : read.points) {
        char row[16];
        std::snprintf(row, sizeof row, "%03d: ", ++n);
        out << row << core::FormatLatLon(p.lat, false) << "  " << core::FormatLatLon(p.lon, true) << "\n";
    }
    // The flush comes before the test, so that a write failing late still gives false.
    return static_cast<bool>(out.flush());
}

// ---- danger objects in the look-ahead area ---------------------------------

namespace {

struct Planar {
    double x = 0, y = 0;  // NM east and north of the own ship
};

// Azimuthal equidistant plane around the own ship (geodesic distance and
// azimuth), so that the test is in true distances whatever the view.
class LocalPlane {
public:
    explicit LocalPlane(const core::GeoPoint& centre) : lat_(core::nrm2deg(centre.lat)), lon_(core::nrm2deg(centre.lon))
    {}
    Planar operator()(const core::GeoPoint& p) const
    {
        const core::GeodesicInverse inv =
            core::geodesicInverseDeg(lat_, lon_, core::nrm2deg(p.lat), core::nrm2deg(p.lon));
        const double d = inv.metres / core::kMetresPerNm;
        const double a = core::deg2rad(inv.azimuth1Deg);
        // The azimuth counts from north, so the sine gives east and the cosine north: 2 miles at
        // 90 degrees is (2, 0).
        return {d * std::sin(a), d * std::cos(a)};
    }

private:
    double lat_, lon_;
};

// Positive when `b` lies left of the direction from `o` to `a`, negative on the right, 0 when the
// three are in line.
double crossZ(const Planar& o, const Planar& a, const Planar& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Checks the bounding box alone, so it is valid only for a point already known to be on the
// segment's line.
bool onSegment(const Planar& a, const Planar& b, const Planar& p)
{
    return std::min(a.x, b.x) - 1e-9 <= p.x && p.x <= std::max(a.x, b.x) + 1e-9 && std::min(a.y, b.y) - 1e-9 <= p.y &&
        p.y <= std::max(a.y, b.y) + 1e-9;
}

bool segmentsCross(const Planar& p1, const Planar& p2, const Planar& p3, const Planar& p4)
{
    const double d1 = crossZ(p3, p4, p1), d2 = crossZ(p3, p4, p2), d3 = crossZ(p1, p2, p3), d4 = crossZ(p1, p2, p4);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // Touching counts too: an end lying on the other segment, or two overlapping segments in line.
    return (d1 == 0 && onSegment(p3, p4, p1)) || (d2 == 0 && onSegment(p3, p4, p2)) ||
        (d3 == 0 && onSegment(p1, p2, p3)) || (d4 == 0 && onSegment(p1, p2, p4));
}

double distanceToSegment(const Planar& a, const Planar& b, const Planar& p)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    // Clamping keeps the nearest point on the segment. From (0,0) to (4,0) the point (6,0) gives t
    // = 1.5, cut to 1, and so distance 2.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

bool insidePolygon(const std::vector<Planar>& poly, const Planar& p)
{
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Planar& a = poly[i];
        const Planar& b = poly[j];
        // Each side crossed by a ray towards larger x flips the result. The first condition also
        // rules out a side with equal y values, which would divide by zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

struct LookAheadArea {
    std::vector<Planar> outline;  // own ship, then the far points by bearing
    std::vector<std::pair<Planar, Planar>> edges;

    bool segmentReaches(const Planar& a, const Planar& b) const
    {
        for (const auto& e : edges)
            if (segmentsCross(a, b, e.first, e.second)) return true;
        // A segment wholly inside the area crosses no edge, so its ends are tested as well.
        return insidePolygon(outline, a) || insidePolygon(outline, b);
    }
};

}  // namespace

// The own ship is `c`, the origin of the plane; the other three are the far points. The answer is
// true at the first danger line, zone or field that reaches the area.
bool StoredObjects::DangerObjectInArea(const core::GeoPoint& a, const core::GeoPoint& b, const core::GeoPoint& c,
                                       const core::GeoPoint& d)
{
    const LocalPlane plane(c);
    LookAheadArea area;
    const Planar own{0, 0};
    std::vector<Planar> far = {plane(a), plane(b), plane(d)};
    // The far points in order of bearing around the own ship, the sector opening
    // on the side away from the widest gap.
    std::sort(far.begin(), far.end(),
              [](const Planar& l, const Planar& r) { return std::atan2(l.x, l.y) < std::atan2(r.x, r.y); });
    std::size_t startAt = 0;
    double widest = -1;
    for (std::size_t i = 0; i < far.size(); ++i) {
        const Planar& p = far[i];
        const Planar& q = far[(i + far.size() - 1) % far.size()];
        double gap = std::atan2(p.x, p.y) - std::atan2(q.x, q.y);
        // Closes the circle behind the last bearing. Points at 170, 180 and -170 degrees sort as
        // -170, 170, 180; the gap before 170 is the widest with 340, so the outline runs 170, 180,
        // -170 and does not cross itself.
        if (gap <= 0) gap += 2 * M_PI;
        if (gap > widest) {
            widest = gap;
            startAt = i;
        }
    }
    area.outline.push_back(own);
    for (std::size_t i = 0; i < far.size(); ++i) area.outline.push_back(far[(startAt + i) % far.size()]);
    for (const Planar& p : far) area.edges.push_back({own, p});
    // Starts at 1 because outline[0] is the own ship, whose edges to the far points are already in
    // the list.
    for (std::size_t i = 1; i + 1 < area.outline.size(); ++i)
        area.edges.push_back({area.outline[i], area.outline[i + 1]});

    // Danger lines.
    {
        DbObjectHeader key{};
        key.kind = records::KindLine;
        std::vector<records::BatchEntry> batch;
        std::vector<DbObjectHeader> lines;
        records::IsamFile& file = db_.headers();
        int rc = file.batchStart(records::key::KindId, records::toBytes(key), 2, batch, 1000);
        while (rc == records::IsamOk) {
            for (const auto& e : batch) {
                const auto h = records::fromBytes<DbObjectHeader>(e.record);
                if (h.kind == records::KindLine && IsDangerLine(h.subtype)) lines.push_back(h);
            }
            rc = file.batchMore(batch);
        }
        file.batchEnd();
        for (const DbObjectHeader& h : lines) {
            const PointRead read = ReadPoints(h.id);
            std::vector<Planar> pts;
            pts.reserve(read.points.size());
            for (const DbPoint& p : read.points) pts.push_back(plane(GeoOfStored(p.lat, p.lon)));
            // A line with one stored point has no legs and is tested as a segment of zero length.
            if (pts.size() == 1 && area.segmentReaches(pts[0], pts[0])) return true;
            for (std::size_t i = 0; i + 1 < pts.size(); ++i)
                if (area.segmentReaches(pts[i], pts[i + 1])) return true;
        }
    }
    // Danger zones and fields.
    for (std::uint16_t kind : {std::uint16_t(records::KindZone), std::uint16_t(records::KindField)}) {
        DbObjectHeader key{};
        key.kind = kind;
        std::vector<records::BatchEntry> batch;
        std::vector<DbObjectHeader> areas;
        records::IsamFile& file = db_.headers();
        int rc = file.batchStart(records::key::KindId, records::toBytes(key), 2, batch, 1000);
        while (rc == records::IsamOk) {
            for (const auto& e : batch) {
                const auto h = records::fromBytes<DbObjectHeader>(e.record);
                if (h.kind == kind && IsDangerArea(h.kind, h.subtype)) areas.push_back(h);
            }
            rc = file.batchMore(batch);
        }
        file.batchEnd();
        for (const DbObjectHeader& h : areas) {
            const core::GeoPoint s = GeoOfStored(h.startLat, h.startLon);
            const core::GeoPoint e = GeoOfStored(h.endLat, h.endLon);
            // A zone is a circle with its centre at the start and a point of its rim at the end.
            // It reaches the area when the centre is inside or an edge passes closer than the
            // radius; as edges begin at the own ship, a ship inside the circle is found too.
            if (kind == records::KindZone) {
                const core::GeodesicInverse r = core::rhumbInverseDeg(core::nrm2deg(s.lat), core::nrm2deg(s.lon),
                                                                      core::nrm2deg(e.lat), core::nrm2deg(e.lon));
                const double radius = r.metres / core::kMetresPerNm;
                const Planar centre = plane(s);
                if (insidePolygon(area.outline, centre)) return true;
                for (const auto& edge : area.edges)
                    if (distanceToSegment(edge.first, edge.second, centre) < radius) return true;
            } else {
                // The field's corners along its meridians and parallels.
                const core::GeoPoint c2{e.lon, s.lat}, c4{s.lon, e.lat};
                const std::vector<Planar> rect = {plane(s), plane(c2), plane(e), plane(c4)};
                for (std::size_t i = 0; i < rect.size(); ++i)
                    if (area.segmentReaches(rect[i], rect[(i + 1) % rect.size()])) return true;
                // Needed when the field surrounds the whole area: then no side crosses an edge and
                // no corner lies inside.
                if (insidePolygon(rect, own)) return true;
            }
        }
    }
    return false;
}

}  // namespace bridge
