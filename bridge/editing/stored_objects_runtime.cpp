/*
 * Keeps the drawn picture of the stored objects in step with the record database and the program's
 * state. Each chart repaint gathers a draw context from settings, tools and route slots, composes
 * a fresh scene from it and announces it with sceneChanged. The scene, the danger check and the
 * query data reach the database through objects(), which rebuilds its helpers when the program's
 * database pointer changes, so objectsDb_ may be used only after that call has returned an object.
 * Two scheduler ticks pass the tools' redraw requests to the main loop and pace the danger check.
 */
#include "bridge/editing/stored_objects_runtime.h"

#include "bridge/presentation/toolbar_actions.h"

#include "alarms/alarm_table.h"
#include "bridge/program/main_program.h"
#include "bridge/traffic/targets_runtime.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"

#include <QDateTime>

#include <chrono>
#include <cstdlib>

namespace bridge {

namespace {

std::int64_t unixNow(platform::IClock& clock)
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock.nowUtc().time_since_epoch()).count();
}

// The offset is taken at the given instant, not today's, so daylight saving follows the time
// passed in; it is positive east of Greenwich.
int localOffsetSeconds(std::int64_t unix) { return QDateTime::fromSecsSinceEpoch(unix).offsetFromUtc(); }

}  // namespace

StoredObjectsRuntime::StoredObjectsRuntime(MainProgram& program) : QObject(&program), program_(program)
{
    MarinerToolHost host;
    // Every time stamp of the stored objects is the program's clock.
    host.nowUnix = [this] { return unixNow(program_.clock()); };
    host.releaseSymbolButton = [this] { program_.toolbar().setButtonChecked(ToolButton::Symbol, false); };
    // Local time as a day number with the time of day as its fraction: with no offset, Unix time
    // 43200 gives 25569.5.
    host.nowDateTime = [this] {
        const std::int64_t now = unixNow(program_.clock());
        return double(now + localOffsetSeconds(now)) / 86400.0 + 25569.0;
    };
    // False when the database is closed, the id is not found, the record is no line or the write
    // fails. rewriteCurrent gets no key, so the record it replaces is the one readExact has just
    // found: put no other header access between the two.
    host.rewriteLineHeader = [this](std::int32_t id, std::uint16_t subtype, std::uint32_t time) {
        records::ObjectDatabase* db = program_.database();
        if (!db) return false;
        records::DbObjectHeader key{};
        key.id = id;
        records::Bytes cur;
        if (db->headers().readExact(records::key::Id, records::toBytes(key), cur) != records::IsamOk) return false;
        auto h = records::fromBytes<records::DbObjectHeader>(cur);
        if (h.kind != records::KindLine) return false;
        h.subtype = subtype;
        // Subtype, length and time are replaced; the other header fields go back as they were
        // read.
        h.length = 0;
        h.time = time;
        return db->headers().rewriteCurrent(records::toBytes(h)) == records::IsamOk;
    };
    host.deleteLine = [this](std::int32_t id) {
        if (records::ObjectDatabase* db = program_.database()) db->DeleteObject(records::KindLine, id);
    };
    // Appends a point to a stored line and stamps it with the program's clock.
    host.addClosingPoint = [this](std::int32_t id, const core::GeoPoint& pos) {
        StoredObjects* objects = this->objects();
        if (!objects) return;
        const auto read = objects->ReadPoints(id);
        if (!read.complete) return;  // the number of the next point is not known
        records::DbPoint p{};
        p.objectId = id;
        int last = 0;
        // The highest number counts, not the number of points, because numbers may have gaps:
        // points 1, 2 and 5 give 6, and a line without points starts at 1.
        for (const auto& q : read.points) last = std::max<int>(last, q.number);
        p.number = static_cast<std::uint16_t>(last + 1);
        p.lat = records::toTenThousandthMinutes(pos.lat);
        p.lon = records::toTenThousandthMinutes(pos.lon);
        p.time = static_cast<std::uint32_t>(unixNow(program_.clock()));
        // The new point takes over the kind-specific bytes of the line's first point; without
        // points they stay zero.
        if (!read.points.empty()) std::memcpy(p.byKind, read.points.front().byKind, sizeof p.byKind);
        program_.database()->WritePoint(p);
    };
    // The tools must exist before the handlers below are registered, because both ticks and the
    // repaint use tools_ without a null check.
    tools_ = std::make_unique<MarinerTools>(program_.settings(), std::move(host));

    program_.scheduler().addHandler(Tick::Ms100, "stored objects", [this] { tick100(); });
    program_.scheduler().addHandler(Tick::S1, "stored objects redraw countdown", [this] { tick1s(); });
    // The objects are read again at every repaint of the chart, also when
    // the chart picture stays (a symbol placed asks for a repaint only).
    connect(&program_, &MainProgram::chartRepainted, this, [this] { recompose(); });
}

StoredObjectsRuntime::~StoredObjectsRuntime() = default;

// A pointer returned earlier dangles once the database has changed, so callers ask again for each
// use instead of keeping it.
StoredObjects* StoredObjectsRuntime::objects()
{
    // The database closes at the switch-off: never keep an object on a closed one.
    records::ObjectDatabase* db = program_.database();
    // Comparing pointers covers opening, closing and replacing alike. Both helpers are dropped
    // before new ones are built, and they stay null while no database is open.
    if (db != objectsDb_) {
        objects_.reset();
        query_.reset();
        objectsDb_ = db;
        if (db) {
            objects_ = std::make_unique<StoredObjects>(*db, program_.settings());
            query_ = std::make_unique<ObjectQuery>(
                *db, program_.settings(), [this] { return unixNow(program_.clock()); },
                [this] { return localOffsetSeconds(unixNow(program_.clock())); });
            query_->currentRoute = [this] { return &program_.routes().set().CurRoute(); };
        }
    }
    return objects_.get();
}

ObjectQuery* StoredObjectsRuntime::query()
{
    // Called for its side effect: it brings query_ in line with the current database before the
    // pointer is handed out.
    objects();
    return query_.get();
}

void StoredObjectsRuntime::querySaved(const QuerySaveResult& result)
{
    // An error is only logged; the redraw and reload flags are still honoured after it.
    if (!result.error.empty())
        emit program_.logLine(QStringLiteral("<QueryDlg::SaveObject> %1").arg(result.error.c_str()));
    if (result.chartRedrawReq) program_.requests().ChartRedrawReq = true;
    if (result.reloadRoute) {
        // The stored route changed under the slot that holds it: read it again.
        for (int slot : {1, 2}) {
            // Both slots are tested because the same route may be loaded in each. query_ is used
            // unchecked here, so a result that asks for a reload needs its query still alive.
            routes::R_typ& r = slot == 1 ? program_.routes().route1() : program_.routes().route2();
            if (r.State > routes::RouteNone && r.Id == query_->header().id) {
                if (!program_.routes().loadRoute(slot, r.Id, program_.routes().set().RouteInStoredOrder != 0))
                    emit program_.logLine(
                        QStringLiteral("<QueryDlg::SaveObject> route %1 could not be read again").arg(r.Id));
                // The redraw is requested also when the reload failed.
                program_.requests().ChartRedrawReq = true;
            }
        }
    }
}

ObjectDrawContext StoredObjectsRuntime::context()
{
    const core::SetupRec& s = program_.settings();
    ObjectDrawContext ctx;
    ctx.currentScale = program_.CurrentScale();
    ctx.zoomStep = program_.ZoomStep();
    ctx.trackButton = trackButton;
    ctx.symbolButton = tools_->symbolButton;
    ctx.symbShow = s.symb_show != 0;
    ctx.lineShow = s.line_show != 0;
    ctx.trackNames = s.trk_show_name != 0;
    ctx.selectedDbId = tools_->modes().SelectedDbId;
    ctx.routeMode = tools_->modes().RouteMode;
    ctx.ownTrackId = s.track_id;
    // Routes loaded in the two slots are drawn from memory by the route overlay.
    for (int i = 0; i < 2; ++i) {
        const routes::R_typ& r = i == 0 ? program_.routes().route1() : program_.routes().route2();
        // An empty slot leaves its entry at the default value.
        if (r.State > routes::RouteNone) ctx.routesInMemory[std::size_t(i)] = r.Id;
    }
    ctx.filter = ObjectFilterFromSettings(s, trackFilter);
    // Whole minutes: an offset of 19800 seconds gives 330.
    ctx.utcOffsetMinutes = localOffsetSeconds(unixNow(program_.clock())) / 60;
    if (const chart::MapView* view = program_.mainView(); view && view->ready()) {
        // The visible area widened by half a picture on every side.
        const QImage& pic = program_.chartPicture();
        // Without a chart picture yet, a fixed size stands in so that an area can still be
        // computed.
        const QSizeF size = pic.isNull() ? QSizeF(1272, 948) : QSizeF(pic.size());
        core::GeoRect rect;
        // A picture of 1000 by 800 gives the rectangle from (-500, -400) to (1500, 1200). If the
        // conversion fails, ctx.visible keeps its default.
        if (view->ScreenRectToGeo(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size * 2), rect) == 0)
            ctx.visible = rect;
    }
    return ctx;
}

void StoredObjectsRuntime::recompose()
{
    StoredObjects* objects = this->objects();
    if (!objects) return;
    const ObjectDrawContext ctx = context();
    // The count before the read is compared with the count after it; equal values mean that no
    // lock was met in between and the scene is complete.
    const std::uint64_t locks = objectsDb_->locksMet();
    StoredScene fresh =
        objects->ComposeScene(ctx, tools_->modes().DrawObjectType == 3, tools_->modes().DrawObjectType == 2);
    // Another program holds the database locked: the chart keeps the
    // objects as last read rather than losing them from the picture.
    if (objectsDb_->locksMet() == locks) scene_ = std::move(fresh);
    // The lines are handed over and then cleared, or each repaint would log them again.
    for (const std::string& line : objects->log()) program_.logLine(QString::fromStdString(line));
    objects->log().clear();
    // Sent also when the old scene was kept.
    emit sceneChanged();
}

int StoredObjectsRuntime::queryRingAt(const core::ScreenPoint& at)
{
    const chart::MapView* view = program_.mainView();
    if (!view || !view->ready()) return -1;
    ChartViewProjection projection;
    projection.view = view;
    const core::SetupRec& s = program_.settings();
    // The search starts at ring_index; a stored value outside the ring falls back to 0.
    const int next = s.ring_index >= 0 && s.ring_index < core::kTrackRingSize ? s.ring_index : 0;
    for (int k = 0; k < core::kTrackRingSize; ++k) {
        // The modulo wraps the walk: starting at the last entry, the second step looks at entry 0.
        const int index = (next + k) % core::kTrackRingSize;
        const core::TrackRingEntry& e = s.SecondaryTrackRing[index];
        // A latitude of 0 is taken as an unused entry.
        if (e.lat == 0) continue;
        core::ScreenPoint p;
        if (!projection.geoToScreen(core::GeoPoint{e.lon, e.lat}, p)) continue;
        if (std::abs(p.x - at.x) > StoredObjects::kPickTolerance ||
            std::abs(p.y - at.y) > StoredObjects::kPickTolerance)
            continue;
        // The first entry within the tolerance wins, even if a later one lies nearer to the mouse.
        openRingQuery(index);
        return index;
    }
    return -1;
}

bool StoredObjectsRuntime::dangerCheck()
{
    StoredObjects* objects = this->objects();
    if (!objects || !program_.requests().OwnPosKnown) return false;
    const core::SetupRec& s = program_.settings();
    const sensors::OwnShip& own = program_.nmea().own;
    const core::GeoPoint c = program_.OwnPosNrm();
    // The look-ahead is a time in seconds and the speed is per hour, hence 3600: 720 seconds at
    // speed 10 give a distance of 2.0.
    const double d = double(s.safe_fwd_sel) * double(own.OwnSog) / 3600.0;
    const double cog = core::deg2rad(own.OwnCog), w = core::deg2rad(s.safe_sector_sel);
    // Three points at distance d, to the left of the course, on it and to the right, form the
    // look-ahead area together with the own position c. Course 90 with a sector of 10 uses
    // bearings 80, 90 and 100.
    const core::GeoPoint a = core::DirPosComputation(c, cog - w, d);
    const core::GeoPoint b = core::DirPosComputation(c, cog, d);
    const core::GeoPoint e = core::DirPosComputation(c, cog + w, d);
    const std::uint64_t locks = objectsDb_->locksMet();
    const bool found = objects->DangerObjectInArea(a, b, c, e);
    // Unread under another program's lock: the alarm stays as it was.
    if (objectsDb_->locksMet() != locks) return dangerRaised_;
    // The alarm manager is called only when the result changes, so a danger that stays in the area
    // does not raise the alarm again at every check.
    if (found && !dangerRaised_)
        program_.alarmManager().RaiseAlarm(1, alarms::code::DangerObject, "Mariners danger object");
    else if (!found && dangerRaised_)
        program_.alarmManager().ClearAlarm(1, alarms::code::DangerObject);
    dangerRaised_ = found;
    return found;
}

void StoredObjectsRuntime::tick100()
{
    if (!program_.flags().StartupDone) return;
    MarinerTools& t = *tools_;
    // The tools' request is cleared as it is passed on, so one request leads to one redraw.
    if (t.ChartRedrawReq) {
        t.ChartRedrawReq = false;
        program_.requests().ChartRedrawReq = true;
    }
    // The danger check follows the look-ahead about once a second.
    if (++ticks_ >= 10) {
        ticks_ = 0;
        dangerCheck();
    }
}

void StoredObjectsRuntime::tick1s()
{
    MarinerTools& t = *tools_;
    // Fires once, on the step from 1 to 0: a countdown of 3 redraws at the third tick, and 0 stays
    // idle.
    if (t.WpRedrawCountdown > 0 && --t.WpRedrawCountdown == 0) program_.requests().ChartRedrawReq = true;
}

}  // namespace bridge
