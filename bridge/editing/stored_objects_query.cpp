/*
 * Turns a stored chart object, or one point of a track or route, into the text and control states
 * of a query dialog, and writes the operator's edits back. open() reads the header afresh and
 * keeps it with the hit point, note number and day start as members; save() works from those, so
 * open() has to come first. save() makes its database changes inside one transaction, and after
 * that brings the route held in memory into line. openRing() fills the same view from the
 * past-track ring in the setup record, and save() then writes nothing.
 */
#include "bridge/editing/stored_objects_query.h"

#include "bridge/editing/stored_objects.h"

#include "core/formatting.h"
#include "core/geodesy.h"
#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "records/object_database.h"
#include "routes/route_loading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

namespace bridge {

using records::DbObjectHeader;
using records::DbPoint;

namespace {

// Byte offsets into a DbPoint, read and written with getU16 and putU16. On point 1 of a route the
// word at kWarnModeOffset is the route's default lane instead of a warning mode, so every user of
// these offsets has to look at the point number first.
constexpr int kWarnModeOffset = 34;
constexpr int kWarnAmountOffset = 36;
// The lane is in hundredths of a nautical mile. The same offset holds the speed on a track point,
// so the object's kind decides how the word is read.
constexpr int kLaneOffset = 20;

// The arguments go to snprintf unchecked, so each must match its conversion exactly; that is why
// callers cast to int or long first.
template <class... Args>
std::string format(const char* fmt, Args... args)
{
    char buf[256];
    // Text beyond 255 characters is cut off, still terminated. Object names and notes, which may
    // be longer, are therefore joined as strings and not passed through here.
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string latLon(std::int32_t lat, std::int32_t lon)
{
    return core::FormatLatLon(lat, false) + "  " + core::FormatLatLon(lon, true);
}

// Looks a header up by kind and id together. A read error and a missing record both give an empty
// result, so callers can't tell them apart.
std::optional<DbObjectHeader> readHeader(records::ObjectDatabase& db, std::uint16_t kind, std::int32_t id)
{
    DbObjectHeader key{};
    key.kind = kind;
    key.id = id;
    records::Bytes out;
    if (db.headers().readExact(records::key::KindId, records::toBytes(key), out) != records::IsamOk)
        return std::nullopt;
    return records::fromBytes<DbObjectHeader>(out);
}

// Point numbers count from 1 and are stored in 16 bits; other numbers are refused before the cast
// could wrap them onto a different point. Callers use this freely with "number + 1" and take the
// empty result as the end of the route.
std::optional<DbPoint> readPoint(records::ObjectDatabase& db, std::int32_t id, int number)
{
    if (number <= 0 || number > 0xFFFF) return std::nullopt;
    DbPoint key{};
    key.objectId = id;
    key.number = static_cast<std::uint16_t>(number);
    records::Bytes out;
    if (db.points().readExact(records::key::PointOfObject, records::toBytes(key), out) != records::IsamOk ||
        out.size() < sizeof(DbPoint))
        return std::nullopt;
    return records::fromBytes<DbPoint>(out);
}

// A stored track's length in NM, along its points in their order.
double trackLength(records::ObjectDatabase& db, std::int32_t id, int count)
{
    double total = 0;
    std::optional<core::GeoPoint> last;
    for (int n = 1; n <= count; ++n) {
        const auto p = readPoint(db, id, n);
        // A missing point number is passed over and the next leg runs from the last point found:
        // with points 1, 2 and 4 stored, the sum is 1-2 plus 2-4.
        if (!p) continue;
        // Stored positions are in ten-thousandths of a minute, 600000 to the degree: 32700000 is
        // 54.5 degrees.
        const core::GeoPoint here = core::geoPointFromDegrees(p->lat / 600000.0, p->lon / 600000.0);
        if (last) {
            double leg = 0;
            core::InvPosComputation(*last, here, leg);
            // One leg without a finite length would spoil the whole sum, so it is left out; the
            // track still continues from its end point.
            if (std::isfinite(leg)) total += leg;
        }
        last = here;
    }
    return total;
}

// Both subtypes count as replicated, but save() writes a changed route back as 27, whichever of
// the two it was.
bool replicated(const DbObjectHeader& h)
{
    return h.kind == records::KindRoute && (h.subtype == 27 || h.subtype == 28);
}

const char* kindName(std::uint16_t kind)
{
    switch (kind) {
    case records::KindTrack: return "PAST TRACK";
    case records::KindRoute: return "ROUTE";
    case records::KindLine: return "LINE";
    case records::KindSymbol: return "SYMBOL";
    case records::KindZone: return "ZONE";
    case records::KindField: return "FIELD";
    case records::KindPositionLine: return "POSITION LINE";
    case records::KindPredictedCurrent: return "PREDICTED CURRENT";
    case records::KindActualCurrent: return "ACTUAL CURRENT";
    default: return "OBJECT";
    }
}

}  // namespace

// The shortest note accepted is "<a>", which gives "a". The search starts at the third character,
// so the path is never empty, and text after the closing bracket is ignored.
std::optional<std::string> NotePicturePath(const std::string& note)
{
    if (note.size() < 3 || note[0] != '<') return std::nullopt;
    const std::size_t end = note.find('>', 2);
    if (end == std::string::npos) return std::nullopt;
    return note.substr(1, end - 1);
}

// Both paths are made canonical before they are compared, so that ".." parts and symbolic links
// are resolved first: "../x.bmp" leaves the folder and gives no result. The comparison goes part
// by part and not by characters, otherwise a folder "info" would also accept "info2/x.bmp".
std::optional<std::filesystem::path> PictureUnderInfoFolder(const std::string& path,
                                                            const std::filesystem::path& infoFolder)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(infoFolder, ec);
    if (ec || path.empty()) return std::nullopt;
    std::filesystem::path p(path);
    if (p.is_relative()) p = infoFolder / p;
    // The weak form also takes a path whose last parts don't exist, so a result does not mean that
    // the file is there.
    const std::filesystem::path file = std::filesystem::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    // Every part of the folder must begin the file's path.
    auto f = folder.begin();
    auto q = file.begin();
    for (; f != folder.end(); ++f, ++q) {
        if (f->empty()) continue;
        if (q == file.end() || *f != *q) return std::nullopt;
    }
    // The path names the folder itself and no file in it.
    if (q == file.end()) return std::nullopt;
    return file;
}

// Digits are read after the at-sign and optional blanks, and reading stops at the first other
// character. "@12 wreck" gives the name " 12 wreck" and length 120; "@wreck" has no digits and
// leaves the header as it was.
bool ApplyDepthName(DbObjectHeader& header, const std::string& name)
{
    if (name.empty() || name[0] != '@') return false;
    long n = 0;
    std::size_t i = 1;
    while (i < name.size() && name[i] == ' ') ++i;
    const std::size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && n <= 6553) n = n * 10 + (name[i++] - '0');
    if (i == digits) return false;
    // The length field has 16 bits, and 6553 x 10 = 65530 is the largest multiple of ten that
    // fits. For "@99999" the loop stops once n is 9999, and the length becomes 65530.
    n = std::min<long>(n, 6553);
    std::string blanked = name;
    blanked[0] = ' ';
    records::setHeaderName(header, blanked.substr(0, 29));
    header.length = static_cast<std::uint16_t>(n * 10);
    header.subtype = 6;
    header.count = 0;
    return true;
}

// The offset is added first and the sum is then broken down as UTC, so the result follows the
// offset function and not the time zone of the process. Without an offset function the text is in
// UTC.
std::string ObjectQuery::timeText(std::uint32_t time) const
{
    const std::time_t t = std::time_t(time) + (utcOffsetSeconds_ ? utcOffsetSeconds_() : 0);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return format("  %02d / %02d - %d  %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
}

std::string ObjectQuery::dateTimeLine(std::uint32_t time) const
{
    const std::time_t t = std::time_t(time) + (utcOffsetSeconds_ ? utcOffsetSeconds_() : 0);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return format("        Date: %02d/%02d-%4d    Time: %02d:%02d\r\n", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min);
}

// Compares with header_, so it is only meaningful once open() has set that. Null is the normal
// answer for other kinds, for another route and for an empty route slot; callers then fall back on
// the stored data.
routes::R_typ* ObjectQuery::queriedRoute() const
{
    routes::R_typ* r = currentRoute ? currentRoute() : nullptr;
    if (!r || header_.kind != records::KindRoute || r->Id != header_.id || r->State == routes::RouteNone)
        return nullptr;
    return r;
}

namespace {

// The waypoint slot of a stored point number in a loaded route (generated
// great-circle points are not waypoints of their own); -1 when none.
int slotOfPoint(const routes::R_typ& r, int pointNumber)
{
    for (int k = 0; k < r.Count && k < routes::kMaxWaypoints; ++k) {
        const routes::WP_typ& wp = r.Wp[std::size_t(k)];
        // PointNo counts from 0 and stored numbers from 1: PointNo 4 is stored point 5.
        if (wp.LegType != 2 && int(wp.PointNo) + 1 == pointNumber) return k;
    }
    return -1;
}

}  // namespace

// A missing note and a failed read both give an empty string. The limit counts bytes, not
// characters.
std::string ObjectQuery::readNote(std::int32_t owner, std::uint16_t sub)
{
    records::Bytes out;
    if (db_.infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(owner, sub, {}), out) !=
        records::IsamOk)
        return {};
    std::string text = records::infoText(out);
    if (text.size() > kNoteLimit) text.resize(kNoteLimit);
    return text;
}

// The lookup comes first because it makes the found record the current one, which deleteCurrent
// and rewriteCurrent then act on. An empty text with no stored note is a success, so callers may
// clear a note without checking that there is one.
bool ObjectQuery::writeNote(std::int32_t owner, std::uint16_t sub, const std::string& text)
{
    records::IsamFile& file = db_.infos();
    const records::Bytes record = records::makeInfoRecord(owner, sub, text.substr(0, kNoteLimit));
    records::Bytes out;
    const int found = file.readExact(records::key::InfoOfOwner, record, out);
    if (found == records::IsamOk)
        return text.empty() ? file.deleteCurrent() == records::IsamOk : file.rewriteCurrent(record) == records::IsamOk;
    // Only a clear "not found" may lead to an add; after any other read error the note might exist
    // already, and a second record could be made.
    if (found != records::IsamNotFound) return false;
    return text.empty() || file.add(record) == records::IsamOk;
}

// Builds the read-only text from header_ and from points read on the spot. Lengths come first for
// tracks, routes and lines, then the lines of the hit point or of the object's shape. The range
// tests on kind rely on the numeric order of the Kind constants.
std::string ObjectQuery::dataLines(int hitIndex, int hitPointNumber)
{
    const DbObjectHeader& h = header_;
    std::string d;
    const bool critical = h.kind == records::KindRoute && hitPointNumber >= 500;
    const routes::R_typ* loaded = queriedRoute();
    if (h.kind >= records::KindTrack && h.kind <= records::KindLine && !critical) {
        // A route being extended is longer in memory than in its stored header, so the legs are
        // summed from the loaded slots. Count points have Count - 1 legs, which is where the loop
        // ends.
        if (loaded && loaded->Joining) {
            double total = 0;
            for (int k = 0; k + 1 < loaded->Count && k < routes::kMaxWaypoints; ++k)
                total += loaded->Wp[std::size_t(k)].LegLength;
            d += format("Length: %.1f Nm.  %d points\r\n", total, int(loaded->Count));
        } else if (h.kind == records::KindTrack) {
            // Measured along the stored points: the header's length is not
            // kept while the track grows.
            const int count = h.id == setup_.track_id ? int(setup_.track_points) : int(h.count);
            d += format(" Length: %.1f Nm.  %d points\r\n", trackLength(db_, h.id, count), count);
        } else if (h.kind == records::KindRoute && h.subtype == 30)
            d += format(" Length: %d Nm.  %d points\r\n", int(h.length), int(h.count));
        else
            d += format(" Length: %.1f Nm.  %d points\r\n", h.length * 0.1, int(h.count));
    }
    if (h.kind == records::KindTrack && hitIndex >= 0) {
        d += format(" Point: %d", hitPointNumber);
        if (const auto p = readPoint(db_, h.id, hitPointNumber)) {
            d += dateTimeLine(p->time);
            d += latLon(p->lat, p->lon) + "\r\n";
            d += format(" Course: %05.1f \xB0\r\n Speed:  %.1f kts.\r\n", records::getU16(*p, 22) * 0.1,
                        records::getU16(*p, 20) * 0.1);
            // The second depth word selects the unit of the first. A depth word of 1250 reads as
            // 125.0 m when the second is above zero, otherwise as 12.5 m. A zero depth prints no
            // line.
            const std::uint16_t depth2 = records::getU16(*p, 28), depth = records::getU16(*p, 26);
            if (depth != 0) d += format(" Depth:   %.1f mtr.\r\n", depth2 > 0 ? depth * 0.1 : depth * 0.01);
            // The word is read unsigned, so the cast is needed for temperatures below zero: 65436
            // becomes -100, shown as -1.0. Exactly zero counts as no reading.
            const auto temp = static_cast<std::int16_t>(records::getU16(*p, 24));
            if (temp != 0) d += format(" Temp:    %.1f \xB0 ", temp * 0.01);
        }
    } else if (h.kind == records::KindRoute && hitIndex >= 0) {
        const auto p = readPoint(db_, h.id, hitPointNumber);
        d += critical ? format(" Cp %d: ", hitPointNumber - 500) : format(" Wp %d: ", hitPointNumber);
        if (p) {
            d += latLon(p->lat, p->lon);
            // Critical points are numbered from 500 up, apart from the waypoints, so the next
            // number is not the next point of the route and no leg is worked out for them.
            const auto next = critical ? std::nullopt : readPoint(db_, h.id, hitPointNumber + 1);
            if (next) {
                const core::GeodesicInverse leg = core::rhumbInverseDeg(p->lat / 600000.0, p->lon / 600000.0,
                                                                        next->lat / 600000.0, next->lon / 600000.0);
                const double dist = leg.metres / core::kMetresPerNm;
                // Two points at the same place have no course between them, so the course and
                // distance lines are dropped.
                if (dist > 0) {
                    double course = leg.azimuth1Deg < 0 ? leg.azimuth1Deg + 360.0 : leg.azimuth1Deg;
                    d += format("\r\n Course: %05.1f \xB0  (%05.1f \xB0)", course,
                                course >= 360.0 ? course - 360.0 : course);
                    d += format("   Dist.: %.1f Nm.\r\n", dist);
                }
            }
            if (!critical) {
                const auto lane = static_cast<std::int16_t>(records::getU16(*p, kLaneOffset));
                // A waypoint without a lane of its own shows the route's default, kept in the
                // warning mode word of point 1 and marked "(std)". A value of 25 is 0.25 Nm.
                if (lane > 0) {
                    d += format(" Lane: %.2f Nm.", lane * 0.01);
                } else if (const auto first = readPoint(db_, h.id, 1)) {
                    d += format(" Lane: %.2f Nm.", records::getU16(*first, kWarnModeOffset) * 0.01) + " (std)";
                }
            }
        }
    } else if (h.kind == records::KindSymbol) {
        d += latLon(h.startLat, h.startLon);
        if (h.count == 51) d += "\r\n Time:";
        if (h.length != 0)
            d += format(" Depth: %.1f mtr.\r\n", h.startLat == h.endLat ? h.length * 0.01 : h.length * 0.1);
    } else if (h.kind >= records::KindZone) {
        // For these kinds the start and end positions span the shape: centre to edge for a zone,
        // corner to opposite corner for a field. Position lines and currents don't use the
        // distance; their direction is in the length field.
        const core::GeodesicInverse inv = core::geodesicInverseDeg(h.startLat / 600000.0, h.startLon / 600000.0,
                                                                   h.endLat / 600000.0, h.endLon / 600000.0);
        const double r = inv.metres / core::kMetresPerNm;
        const double dir = core::deg2rad(inv.azimuth1Deg);
        constexpr double km = 1.852;
        switch (h.kind) {
        case records::KindZone:
            d += format(" Rad.: %.2f Nm (%.2f km.)\r\n", r, r * km);
            // Square kilometres need the factor twice: a radius of 2 Nm gives 12.57 and 43.10.
            d += format(" Area: %.2f Nm (%.2f km.)", r * r * 3.1416, r * r * 3.1416 * km * km);
            break;
        case records::KindField: {
            // The diagonal is split into its two sides by its direction, and the absolute values
            // make it irrelevant which corner was stored first. A diagonal of 10 Nm at 30 degrees
            // gives 5.00 W-E and 8.66 N-S.
            const double we = std::abs(r * std::sin(dir)), ns = std::abs(r * std::cos(dir));
            d += format(" W-E: %.2f Nm (%.2f km.)\r\n", we, we * km);
            d += format(" N-S:  %.2f Nm (%.2f km.)\r\n", ns, ns * km);
            d += format(" Area: %.2f Nm (%.2f km.)\r\n", we * ns, we * ns * km * km);
            break;
        }
        case records::KindPositionLine: {
            // Stored in tenths of a degree: 2700 is a bearing of 270.0, with 450 - 360 = 90.0 as
            // its reverse.
            const double b = h.length * 0.1;
            double back = b + 180.0;
            while (back >= 360.0) back -= 360.0;
            d += format(" Bearing: %05.1f \xB0  (%05.1f \xB0)\r\n Time:", b, back);
            break;
        }
        default: d += format(" Setting: %05.1f \xB0\r\n Time:\r\n Strength:", h.length * 0.1); break;
        }
    }
    return d;
}

// Only the kind and id of the picked header are used; everything shown comes from the stored
// record. When that is gone, the function returns before it changes the members or the view.
bool ObjectQuery::open(const DbObjectHeader& picked, int hitIndex, int hitPointNumber, QueryView& view, bool legHit)
{
    const auto stored = readHeader(db_, picked.kind, picked.id);
    if (!stored) return false;
    // Has to be set before queriedRoute() and dataLines() are called, as both read it.
    header_ = *stored;
    ringIndex_ = -1;
    // A leg hit is kept apart from a vertex hit: hitIndex_ becomes -1, so that save() does not put
    // the leg's warning on the waypoint, while hitPointNumber_ still names the point where the leg
    // starts.
    legHit_ = legHit && hitIndex >= 0 && hitPointNumber > 0;
    hitIndex_ = legHit_ ? -1 : hitIndex;
    hitPointNumber_ = hitPointNumber;
    const DbObjectHeader& h = header_;
    view = {};
    view.name = records::headerName(h);
    const bool vertex = hitIndex_ >= 0 && hitPointNumber > 0;
    const bool critical = h.kind == records::KindRoute && vertex && hitPointNumber >= 500;
    routes::R_typ* loaded = queriedRoute();

    view.caption = h.kind > records::KindRoute ? "Mariner object: " : "";
    view.caption += kindName(h.kind);
    if (h.kind == records::KindRoute) view.caption += critical ? " Critical Point" : vertex ? " WP" : " LEG";
    if (h.kind == records::KindRoute && vertex && !critical && h.count > 0 && loaded) {
        // A route being extended, or a waypoint shown in the reversed order.
        const int slot = slotOfPoint(*loaded, hitPointNumber);
        if (loaded->Joining)
            view.caption += " (extended)";
        else if (slot >= 0 && loaded->Wp[std::size_t(slot)].StoredOrder == 0)
            view.caption += " (retour)";
    }
    view.caption += format("  (id: %ld)", long(h.id)) + timeText(h.time);

    view.showTime = (h.kind >= records::KindPositionLine && h.kind <= records::KindActualCurrent) ||
        (h.kind == records::KindSymbol && h.count == 51);
    view.showSpeed = h.kind == records::KindPredictedCurrent || h.kind == records::KindActualCurrent;
    const int offset = utcOffsetSeconds_ ? utcOffsetSeconds_() : 0;
    const std::int64_t local = std::int64_t(h.time) + offset;
    // Gives the UNIX time of local midnight. With time 90000 and offset 7200, local is 97200,
    // 10800 seconds into its day, so dayStart_ is 86400 - 7200 = 79200 and the view shows 03:00.
    // The doubled remainder keeps the second of the day from going negative when local is below
    // zero.
    dayStart_ = local - ((local % 86400) + 86400) % 86400 - offset;
    const std::int64_t secondOfDay = std::int64_t(h.time) - dayStart_;
    view.hour = int(secondOfDay / 3600);
    view.minute = int(secondOfDay / 60 % 60);
    // Currents keep their strength in the header's count field; for other kinds the value has no
    // meaning and showSpeed stays false.
    view.speed10 = h.count;

    if (h.kind == records::KindRoute) {
        view.showWpButton = true;
        // The first point's warning fields hold the route's default lane and
        // speed: it has no warning of its own.
        if (vertex && hitPointNumber != 1) {
            if (const auto p = readPoint(db_, h.id, hitPointNumber)) {
                // Mode 0 is no warning, 1 counts in minutes and 2 in nautical miles, so the one
                // word fills both the tick and the unit.
                const int mode = records::getU16(*p, kWarnModeOffset);
                view.warningChecked = mode > 0;
                view.warningNm = mode == 2;
                view.warnAmount = records::getU16(*p, kWarnAmountOffset);
            }
            view.showWarning = true;
        } else if (legHit_) {
            // A warning ticked on a leg adds a critical point where the leg was clicked.
            view.showWarning = true;
            view.warningChecked = false;
            if (loaded) {
                // The unit and amount of the waypoint at the start of the leg are offered as a
                // first value. The tick stays off, since save() adds a point only for a mode above
                // 0.
                const int slot = slotOfPoint(*loaded, hitPointNumber);
                if (slot >= 0) {
                    view.warningNm = loaded->Wp[std::size_t(slot)].WarnMode == 2;
                    view.warnAmount = std::max<int>(0, loaded->Wp[std::size_t(slot)].WarnAmount);
                }
            }
        }
    }
    // Subtypes from 100 up carry the same style with 100 added: 112 is judged as 12. save() takes
    // the hundred off in the same way and puts it back.
    const std::uint16_t sub = h.subtype >= 100 ? std::uint16_t(h.subtype - 100) : h.subtype;
    view.showFill =
        (h.kind == records::KindLine && sub > 10) || h.kind == records::KindZone || h.kind == records::KindField;
    view.fillChecked = sub < 20;
    // The caller's own index is passed for a leg, because hitIndex_ is -1 by now and the lines of
    // the starting point would be left out.
    view.data = dataLines(legHit_ ? hitIndex : hitIndex_, hitPointNumber);

    // Sub-number 0 is the note of the whole object. Only a hit waypoint or critical point has a
    // note of its own, under its point number; track points and legs show the object's note.
    noteSub_ = 0;
    if (h.kind == records::KindRoute && vertex && !legHit_) noteSub_ = static_cast<std::uint16_t>(hitPointNumber);
    view.note = readNote(h.id, noteSub_);
    // Kept for save(), which changes the fill of a line only if the control was offered.
    shown_ = view;
    return true;
}

bool ObjectQuery::openRing(int ringIndex, QueryView& view)
{
    if (ringIndex < 0 || ringIndex >= core::kTrackRingSize) return false;
    const core::TrackRingEntry& e = setup_.SecondaryTrackRing[ringIndex];
    // A latitude of exactly zero marks an entry that was not filled.
    if (e.lat == 0) return false;
    // From here on save() sees ring mode and writes nothing, even though header_ may still hold an
    // object opened earlier.
    ringIndex_ = ringIndex;
    legHit_ = false;
    view = {};
    view.ringMode = true;
    view.caption = setup_.ship_pos2_show && setup_.trk_visible2 ? "Secondary Past Track" : "Past Track";
    view.data = format(" Point: %d", ringIndex + 1);
    view.data += dateTimeLine(static_cast<std::uint32_t>(e.time));
    view.data += latLon(records::toTenThousandthMinutes(e.lat), records::toTenThousandthMinutes(e.lon)) + "\r\n";
    view.data += format(" Course: %05.1f \xB0\r\n Speed:  %.1f kts.\r\n", e.cog * 0.1, e.sog * 0.1);
    shown_ = view;
    return true;
}

// Runs inside the transaction of save(). True lets the other edits go on, even when no point was
// added and result.error says why; false is kept for a failed write and gives up the whole save.
bool ObjectQuery::addCriticalPointOnLeg(const QueryEdits& edits, QuerySaveResult& result)
{
    using namespace routes::route_point;
    if (!clicked_) {
        result.error = "the clicked position of the leg is not known; no critical point was added";
        return true;
    }
    const auto from = readPoint(db_, header_.id, hitPointNumber_);
    if (!from) return true;  // the leg is gone meanwhile
    const int number = db_.FreeSubNumber(header_.id);
    // Critical points start above 500, so a lower answer means that no number is free.
    if (number <= 500) {
        result.error = "the route has no free critical point number left; no critical point was added";
        return true;
    }
    double range = 0, bearing = 0;
    core::RangeBearing(range, bearing, *clicked_, GeoOfStored(from->lat, from->lon));
    DbPoint cp{};
    cp.objectId = header_.id;
    cp.number = static_cast<std::uint16_t>(number);
    cp.lat = records::toTenThousandthMinutes(clicked_->lat);
    cp.lon = records::toTenThousandthMinutes(clicked_->lon);
    cp.time = static_cast<std::uint32_t>(nowUnix_ ? nowUnix_() : 0);
    // Its distance from the waypoint the leg starts at, and that waypoint's
    // stored index (the route load places it from these).
    records::putU16(cp, kLane, static_cast<std::uint16_t>(std::clamp(std::lround(range * 100.0), 0L, 65535L)));
    records::putU16(cp, kReference, static_cast<std::uint16_t>(hitPointNumber_ - 1));
    records::putU16(cp, kWarnMode, static_cast<std::uint16_t>(std::clamp(edits.warnMode, 0, 2)));
    records::putU16(cp, kWarnAmount, static_cast<std::uint16_t>(std::clamp(edits.warnAmount, 0, 0xFFFF)));
    if (db_.points().add(records::toBytes(cp)) != records::IsamOk) return false;
    result.stored = result.chartRedrawReq = result.reloadRoute = true;
    result.addedCriticalPoint = number;
    return true;
}

// The order is point or leg warning, header data, note, name. Each header step reads the record
// again, so that the name step builds on what the data step has just written. With no change
// flagged, the database is not touched.
QuerySaveResult ObjectQuery::save(const QueryEdits& edits)
{
    QuerySaveResult result;
    if (ringIndex_ >= 0) {
        // A point of the past-track ring: shown only, nothing to store.
        ringIndex_ = -1;
        return result;
    }
    if (!edits.dataChanged && !edits.nameModified && !edits.noteModified) return result;
    const std::int32_t id = header_.id;
    const std::uint16_t kind = header_.kind;
    const bool vertex = hitIndex_ >= 0 && hitPointNumber_ > 0;
    const std::uint32_t now = static_cast<std::uint32_t>(nowUnix_ ? nowUnix_() : 0);

    // False from the body means failure of the whole save, so each failed write returns at once.
    // True with an object that has vanished is not an error.
    const bool ok = db_.objects().transaction([&] {
        records::IsamFile& headers = db_.headers();
        // Route waypoint or critical point warnings.
        if (edits.dataChanged && kind == records::KindRoute && vertex && hitPointNumber_ != 1) {
            DbPoint key{};
            key.objectId = id;
            key.number = static_cast<std::uint16_t>(hitPointNumber_);
            records::Bytes out;
            if (db_.points().readExact(records::key::PointOfObject, records::toBytes(key), out) == records::IsamOk) {
                auto p = records::fromBytes<DbPoint>(out);
                // A critical point exists for its warning, so mode 0 deletes the point together
                // with its note. An ordinary waypoint stays and only has its mode set to 0.
                if (hitPointNumber_ >= 500 && edits.warnMode == 0) {
                    if (db_.points().deleteCurrent() != records::IsamOk) return false;
                    if (!writeNote(id, static_cast<std::uint16_t>(hitPointNumber_), {})) return false;
                    result.reloadRoute = true;
                } else {
                    records::putU16(p, kWarnModeOffset, static_cast<std::uint16_t>(std::clamp(edits.warnMode, 0, 2)));
                    records::putU16(p, kWarnAmountOffset,
                                    static_cast<std::uint16_t>(std::clamp(edits.warnAmount, 0, 0xFFFF)));
                    if (db_.points().rewriteCurrent(records::toBytes(p)) != records::IsamOk) return false;
                }
                result.stored = true;
            }
        }
        // A warning ticked on a leg: a critical point where it was clicked.
        if (edits.dataChanged && kind == records::KindRoute && legHit_ && edits.warnMode > 0 &&
            !addCriticalPointOnLeg(edits, result))
            return false;
        // The header's own data.
        if (edits.dataChanged && (kind != records::KindRoute || replicated(header_))) {
            auto h = readHeader(db_, kind, id);
            if (!h) return true;  // gone meanwhile: nothing to change
            if (kind == records::KindRoute) {
                h->subtype = 27;
                result.replicationCountdown = true;
            }
            h->time = now;
            std::uint16_t base = h->subtype >= 100 ? 100 : 0;
            std::uint16_t sub = std::uint16_t(h->subtype - base);
            if (kind == records::KindLine && shown_.showFill) {
                if (edits.fill && sub > 20) sub = std::uint16_t(sub - 10);
                if (!edits.fill && sub < 20) sub = std::uint16_t(sub + 10);
            } else if (kind == records::KindZone || kind == records::KindField) {
                if (edits.fill && sub > 20) sub = std::uint16_t(sub - 20);
                if (!edits.fill && sub < 20) sub = std::uint16_t(sub + 20);
            }
            h->subtype = std::uint16_t(base + sub);
            if (kind >= records::KindPositionLine && kind <= records::KindActualCurrent) {
                const int hour = std::clamp(edits.hour, 0, 23), minute = std::clamp(edits.minute, 0, 59);
                // Replaces the time of the edit set above, because for these kinds the header time
                // is the observation itself. dayStart_ is local midnight in UNIX time, so local
                // hours can be added directly: 79200 + 3 x 3600 = 90000. The date can't be changed
                // here.
                h->time = static_cast<std::uint32_t>(dayStart_ + hour * 3600 + minute * 60);
            }
            if (kind == records::KindPredictedCurrent || kind == records::KindActualCurrent)
                h->count = static_cast<std::uint16_t>(std::clamp(edits.speed10, 0, 0xFFFF));
            records::Bytes cur;
            // The record read is not used; the read makes this header the current one, which
            // rewriteCurrent then replaces.
            if (headers.readExact(records::key::KindId, records::toBytes(*h), cur) != records::IsamOk ||
                headers.rewriteCurrent(records::toBytes(*h)) != records::IsamOk)
                return false;
            result.stored = result.chartRedrawReq = true;
        }
        // The note.
        if (edits.noteModified) {
            if (!writeNote(id, noteSub_, edits.note)) return false;
            result.stored = result.chartRedrawReq = true;
            // A note lies outside the header, so a note change alone would not show there. The
            // flag leads into the name step below, which stamps the header with the new time and
            // subtype 27.
            if (replicated(header_)) result.replicationCountdown = true;
        }
        // The name.
        if (edits.nameModified || (result.replicationCountdown && kind == records::KindRoute)) {
            // Read again and not taken from header_, which still holds the values from open() and
            // would undo the fill, time or strength just written.
            auto h = readHeader(db_, kind, id);
            if (!h) return true;
            // The at-sign rule is tried first; when it does not apply, the name is stored as
            // typed, up to 29 characters.
            if (edits.nameModified && !ApplyDepthName(*h, edits.name))
                records::setHeaderName(*h, edits.name.substr(0, 29));
            if (kind < records::KindSymbol) {
                h->length = 0;
                h->count = 0;
            }
            h->time = now;
            if (replicated(*h) || (kind == records::KindRoute && result.replicationCountdown)) {
                h->subtype = 27;
                if (edits.nameModified) result.replicationCountdown = true;
            }
            records::Bytes cur;
            if (headers.readExact(records::key::KindId, records::toBytes(*h), cur) != records::IsamOk ||
                headers.rewriteCurrent(records::toBytes(*h)) != records::IsamOk)
                return false;
            result.stored = result.chartRedrawReq = true;
        }
        return true;
    });
    // Flags raised by steps before the failure are dropped too, so the caller does not redraw or
    // reload for changes that were not kept.
    if (!ok) {
        result = {};
        result.error = "the object " + std::to_string(id) + " could not be stored; nothing was changed";
        return result;
    }
    // The loaded route follows what was stored: the waypoint's warning and
    // note (route monitoring reads them from memory) and the route's name.
    if (routes::R_typ* r = queriedRoute()) {
        const int slot =
            hitIndex_ >= 0 && hitPointNumber_ > 0 && hitPointNumber_ < 500 ? slotOfPoint(*r, hitPointNumber_) : -1;
        // Legs, critical points and waypoints without a slot in the loaded route give -1 and leave
        // its waypoints alone.
        if (slot >= 0) {
            routes::WP_typ& wp = r->Wp[std::size_t(slot)];
            if (edits.dataChanged && hitPointNumber_ != 1) {
                wp.WarnMode = static_cast<std::int16_t>(std::clamp(edits.warnMode, 0, 2));
                // The field in memory is signed, so its limit is lower than that of the stored
                // word: an amount of 40000 is stored as such but held here as 32767.
                wp.WarnAmount = static_cast<std::int16_t>(std::clamp(edits.warnAmount, 0, 0x7FFF));
                wp.Passed = 0;
            }
            if (edits.noteModified) wp.Note = edits.note.substr(0, kNoteLimit);
        }
        if (edits.nameModified) r->setName(edits.name);
    }
    return result;
}

}  // namespace bridge
