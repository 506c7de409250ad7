/*
 * Runs the look-ahead of a chart view: a worker thread turns the ship's last position, course and
 * speed into a sector, searches it for dangers and leaves the results for the main thread.
 * SetOwnShip writes the ship fields and the worker copies them at its next wake-up; both sides
 * meet only in SafetyState, under DangerLock. After a search the worker turns object references
 * into records, merges them into the lists and posts code 4. The owner then calls
 * TakeLookAheadResults, which empties the lists and hands highlights and sector to a second view.
 * Locks are released before the view or the owner is called.
 */
#include "chart/look_ahead.h"

#include "chart/map_view.h"

#include "chartengine/safety_check.h"

#include "core/geodesy.h"
#include "core/navgeometry.h"

#include <GeographicLib/Geodesic.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chart {

namespace {

// Serialises the collection of found objects across every view and worker.
std::mutex& dangerCollectLock()
{
    // A function-local static is built on first use, and the language makes that thread-safe, so
    // workers of several views may arrive here together.
    static std::mutex lock;
    return lock;
}

// S-57 attributes read for the records.
constexpr std::int32_t kDATEND = 85, kDATSTA = 86, kDRVAL1 = 87, kDRVAL2 = 88, kPEREND = 118, kPERSTA = 119,
                       kVALDCO = 174, kVALSOU = 179, kVERCLR = 181, kVERCCL = 182, kVERCOP = 183, kVERCSA = 184;

// The pattern may use one number or both; printf ignores an argument the pattern doesn't ask for.
// Three significant digits turn 12.34 into "12.3".
std::string format3g(const char* pattern, double a, double b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The first of the attributes present decides: its value (or nothing when
// it cannot be read as a number).
std::optional<double> firstDate(const chartengine::IGeoObject& o, std::int32_t first, std::int32_t second)
{
    // The || stops at the first attribute present, so v holds that one's value. A present but
    // unreadable first attribute gives nothing, even when the second could be read.
    chartengine::AttributeValue v;
    if (o.attribute(first, v) == S_OK || o.attribute(second, v) == S_OK) return chartengine::attributeDate(v);
    return std::nullopt;
}

}  // namespace

MapObjectRecord MapObjectRecord::errorMarker()
{
    MapObjectRecord r;
    r.id.bytes.fill(0x09);
    return r;
}

// Both conditions are needed: a record with a database is a real object whatever its id, and a
// default record has no database but an id of zeros.
bool MapObjectRecord::isErrorMarker() const
{
    return !database && std::all_of(id.bytes.begin(), id.bytes.end(), [](std::uint8_t b) { return b == 0x09; });
}

double nowDateTime()
{
    // Whole days plus the fraction of the day, in local time: noon on 1 January 1900 gives 2 +
    // 43200000 / 86400000 = 2.5. One second is 1/86400, the unit the ageing of the lists relies
    // on.
    const QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

// Tries the sounding-type attributes first, then the depth range, then the clearances. The first
// one present settles the text, so an unreadable value gives an empty text and not the next
// attribute's value.
std::string DepthTextOf(const chartengine::IGeoObject& o)
{
    chartengine::AttributeValue v;
    // Two levels of optional keep two cases apart: the outer one is empty when the attribute is
    // absent, the inner one when it is present but no number.
    const auto value = [&](std::int32_t code) -> std::optional<std::optional<double>> {
        if (o.attribute(code, v) != S_OK) return std::nullopt;  // absent: try the next
        return chartengine::numericValue(v);                    // present: decides
    };
    for (std::int32_t code : {kVALSOU, kVALDCO}) {
        if (auto d = value(code)) return *d ? format3g("%.3g", **d) : std::string();
    }
    // A range needs both ends: 5 and 10 give "5 to 10", while 5 with an absent or unreadable upper
    // end gives just "5".
    if (auto d1 = value(kDRVAL1)) {
        if (!*d1) return {};
        if (auto d2 = value(kDRVAL2); d2 && *d2) return format3g("%.3g to %.3g", **d1, **d2);
        return format3g("%.3g", **d1);
    }
    // The minus sign marks a clearance above the water as opposed to a depth: 12.5 is written
    // "-12.5".
    for (std::int32_t code : {kVERCSA, kVERCLR, kVERCCL, kVERCOP}) {
        if (auto d = value(code)) return *d ? format3g("-%.3g", **d) : std::string();
    }
    return {};
}

void FillDangerObject(TDangerObject& record, const MapObjectRecord& object, double now)
{
    // Id and database name are set before the fetch, so a record whose object can't be fetched can
    // still be identified.
    record.ObjectId = object.id;
    record.DatabaseName = object.database ? object.database->name() : std::string();
    chartengine::GeoObjectPtr o;
    if (!object.database || object.database->object(object.id, o) != S_OK || !o) return;
    record.ClassCode = o->classCode();
    record.IsArea = o->geometryKind() == chartengine::GeometryKind::Area ? 1 : 0;
    record.DepthText = DepthTextOf(*o);
    // A missing date sets no flag. The comparisons are strict, so an object starting or ending
    // exactly at now counts as current.
    const auto start = firstDate(*o, kDATSTA, kPERSTA);
    const auto end = firstDate(*o, kDATEND, kPEREND);
    record.NotStarted = start && *start > now ? 1 : 0;
    record.Ended = end && *end < now ? 1 : 0;
}

// ---- MapView: the main thread's side ----

void MapView::postOwnerCallback(std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c)
{
    // A window bound to the view's signals gets them as queued calls.
    emit signals_.notified(code, a, b, c, QString());
    auto* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue to, so the callback runs at
    // once on the calling thread.
    if (!app) {
        if (OwnerCallback) OwnerCallback(code, a, b, c, {});
        return;
    }
    // The owner hears of it on the main thread; a view gone meanwhile is
    // not called.
    std::weak_ptr<int> alive = safety_->life;
    QMetaObject::invokeMethod(
        app,
        [alive, view = this, code, a, b, c] {
            // Tested when the queued call runs, not when it was posted: the view may have gone or
            // its callback been cleared in between. The weak pointer must be tested first, as the
            // view pointer may be dangling by then.
            if (alive.expired() || !view->OwnerCallback) return;
            view->OwnerCallback(code, a, b, c, {});
        },
        Qt::QueuedConnection);
}

// Drops the highlights and runs an update on the view only if there were any. The inner scope
// frees DangerLock before BeginUpdate.
void MapView::releaseHighlights()
{
    bool held = false;
    {
        std::lock_guard lock(safety_->DangerLock);
        held = !safety_->HighlightList.empty();
        safety_->HighlightList.clear();
    }
    if (held) {
        BeginUpdate();
        EndUpdate();
    }
}

void MapView::StartLookAheadWorker()
{
    if (!ready()) return;
    LookAheadWorker.Start(&SafetyWorkers::LookAheadThreadProc, this, "lookahead");
}

// Stores the whole ship state under one lock, so the worker can't combine a new position with an
// old course. Nothing is searched here; the worker picks the values up after its wait.
HRESULT MapView::SetOwnShip(std::int32_t lon, std::int32_t lat, double course, double speed, std::uint8_t autoFollow)
{
    if (!Initialised) return 1;
    SafetyState& st = *safety_;
    std::lock_guard lock(st.DangerLock);
    // The position is kept twice: in chart units for the polygon and the "has it moved" test, and
    // in degrees for the geodesic calculation.
    st.ShipPos = GeoPoint{lon, lat};
    st.ShipLonDeg = core::nrm2deg(lon);
    st.ShipLatDeg = core::nrm2deg(lat);
    st.ShipCourse = course;
    st.ShipSpeed = speed;
    st.AutoFollow = autoFollow;
    st.ShipGiven = 1;
    return S_OK;
}

HRESULT MapView::StartLookAhead(std::int32_t intervalMs)
{
    if (!Initialised) return 1;
    // The options are set in this order and the first result other than S_OK ends the loop;
    // options set before it stay set.
    for (auto [code, value] : {std::pair{21, 0}, std::pair{9, intervalMs}, std::pair{7, 1}}) {
        const HRESULT hr = SetOption(code, value);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT MapView::StopLookAhead()
{
    if (!Initialised) return 1;
    // Sets the interval option to -1. The worker thread isn't ended by this: an interval of -1
    // only keeps it from searching.
    return SetOption(9, -1);
}

HRESULT MapView::SetLookAhead(std::int32_t shipHeight, std::int32_t lookAheadSeconds, double sectorHalfAngle,
                              std::int32_t keepSeconds, double minSpeed, std::uint8_t skipNonEnc)
{
    if (!Initialised) return 1;
    // The ends of the range have their own meaning in the worker: 0 empties the lists at each
    // store, 60 switches ageing off. A request for 75 therefore becomes 60 and entries don't
    // expire.
    KeepSeconds = std::clamp(keepSeconds, 0, 60);
    safety_->MinSpeed = minSpeed;
    safety_->SkipNonEnc = skipNonEnc != 0;
    HRESULT hr = SetOption(8, lookAheadSeconds);
    if (hr == S_OK) hr = SetOption(46, shipHeight);
    // The cast drops the fraction, so 22.7 degrees is passed on as 22.
    if (hr == S_OK) hr = SetOption(47, static_cast<std::int32_t>(sectorHalfAngle));
    return hr;
}

HRESULT MapView::GetDangerLists(std::vector<TDangerObject>* dangers, std::vector<TDangerObject>* areas)
{
    std::lock_guard lock(safety_->DangerLock);
    if (!dangers) return E_FAIL;
    // Cleared before the swap, so that the caller's old entries don't end up in the view's list.
    // The view's list is empty afterwards; each result is handed over once.
    dangers->clear();
    dangers->swap(safety_->DangerList);
    if (!areas) return E_FAIL;
    areas->clear();
    areas->swap(safety_->AreaList);
    return S_OK;
}

bool TakeLookAheadResults(MapView& lookAheadView, MapView* otherView, std::vector<TDangerObject>& dangers,
                          std::vector<TDangerObject>& areas)
{
    // Taken before the call below replaces the caller's list. With two old dangers and none now
    // the answer is still true, so that the old ones are wiped from the chart.
    const bool before = !dangers.empty();
    if (lookAheadView.GetDangerLists(&dangers, &areas) != S_OK) return false;
    if (otherView) {
        const auto highlights = lookAheadView.DangerObjects();
        otherView->SetDangerObjects(&highlights);
        otherView->SetCheckArea(lookAheadView.GetCheckArea());
    }
    return before || !dangers.empty();
}

// ---- the workers ----

std::vector<TDangerObject> SafetyWorkers::Records(const std::vector<MapObjectRecord>& refs, std::uint8_t isDanger,
                                                  double now)
{
    std::vector<TDangerObject> out;
    out.reserve(refs.size());
    for (const auto& r : refs) {
        TDangerObject d;
        d.IsDanger = isDanger;
        d.FoundTime = now;
        FillDangerObject(d, r, now);
        out.push_back(std::move(d));
    }
    return out;
}

// Sets up the filter and the polygon, runs the search on one database after another and merges
// what they find and which sample points they cover. Whatever prevented a full check is added to
// impossible, so an empty danger list means "clear" only when impossible is empty too and the
// search wasn't abandoned.
SafetyWorkers::AreaResult SafetyWorkers::SearchArea(MapView& view, CThreadData& data,
                                                    chartengine::SafetyCheckSearch& search,
                                                    const std::shared_ptr<chartengine::SafetyCheckFilter>& filter,
                                                    const std::vector<GeoPoint>& polygon, const GeoPoint* position,
                                                    const std::chrono::steady_clock::time_point* deadline)
{
    AreaResult r;
    // The mariner's contours of this view; the ship's height.
    const double contour = view.displayParameter(1);
    // A safety depth of zero or less counts as not set and is passed on as an empty optional.
    const double safetyDepth = view.displayParameter(7);
    if (filter->setSafetyContour(contour) != S_OK || filter->setShipHeight(view.ShipHeight) != S_OK ||
        filter->setSafetyDepth(safetyDepth > 0 ? std::optional<float>(float(safetyDepth)) : std::nullopt) != S_OK ||
        search.setFilter(filter) != S_OK) {
        r.impossible.push_back(kReasonFailed);
        return r;
    }
    const HRESULT areaResult = search.setArea(std::span<const GeoPoint>(polygon));
    if (areaResult != S_OK) {
        r.impossible.push_back(areaResult == chartengine::E_CHECK_AREA_TOO_LARGE ? kReasonAreaTooLarge : kReasonFailed);
        return r;
    }
    if (position) search.setPosition(*position);

    const bool skipNonEnc = view.safety().SkipNonEnc.load();
    bool charted = false;  // some database has a chart in the area
    bool failed = false;
    // One flag for each sample point of the area, joined over the databases: if one covers only
    // the first of two points and another only the second, the area is fully covered.
    std::vector<bool> covered(search.coverageSamples().size(), false);
    for (const auto& entry : view.databases()) {
        // Tested before each database, so a stopped worker starts no further search. The caller
        // must drop an abandoned result, as it covers only some of the databases.
        if (!data.Running()) {
            r.abandoned = true;
            return r;
        }
        if (!entry.database) continue;
        if (skipNonEnc && (entry.name == "World" || entry.name == "Professional+")) continue;
        // The deadline is tested between databases and doesn't interrupt a running search. What
        // was found so far is kept and returned along with the time-out reason.
        if (deadline && std::chrono::steady_clock::now() > *deadline) {
            r.impossible.push_back(kReasonTimeOut);
            return r;
        }
        search.setDatabase(entry.database);
        std::vector<chartengine::SafetyFinding> findings;
        const HRESULT hr = search.execute(findings);
        search.setDatabase(nullptr);
        if (hr == chartengine::E_NOINTERFACE) continue;  // nothing of this database here
        // One failing database doesn't end the check: the reason is noted and the others are still
        // searched. The failed flag later holds back "no chart", which would be the wrong
        // explanation.
        if (hr != S_OK) {
            failed = true;
            r.impossible.push_back(kReasonFailed);
            continue;
        }
        charted = true;
        const auto& here = search.covered();
        for (std::size_t i = 0; i < covered.size() && i < here.size(); ++i) covered[i] = covered[i] || here[i];
        // Held to the end of this database's pass, so views and workers collect their findings one
        // at a time.
        std::lock_guard collect(dangerCollectLock());
        for (const auto& f : findings) {
            if (!f.object) continue;
            MapObjectRecord ref{entry.database, f.object->id()};
            // Areas are appended and everything else goes to the front: findings A1, P1, P2 end up
            // as P2, P1, A1, so points and lines come in reverse order of finding.
            auto& list = f.caution() ? r.areas : r.dangers;
            // Points and lines before areas.
            if (f.object->geometryKind() == chartengine::GeometryKind::Area)
                list.push_back(std::move(ref));
            else
                list.insert(list.begin(), std::move(ref));
        }
    }
    // The stop may have come during the last database, after the test at the top of the loop.
    if (!data.Running()) {
        r.abandoned = true;
        return r;
    }
    // No chart anywhere in the area: nothing was checked; a part of it
    // without a chart: that part was not.
    if (!charted && !failed)
        r.impossible.push_back(kReasonNoChart);
    else if (charted && std::find(covered.begin(), covered.end(), false) != covered.end())
        r.impossible.push_back(kReasonPartlyNoChart);
    return r;
}

namespace {

// An entry that stands for no object: its id stays all zero and IsDanger 0, and the look-ahead
// puts it in the area list.
TDangerObject checkImpossible(const std::string& reason, double now, std::int32_t legId, std::uint8_t legFlag)
{
    TDangerObject d;
    d.ClassCode = kCheckImpossibleClass;
    d.Reason = reason;
    d.FoundTime = now;
    d.LegId = legId;
    d.LegFlag = legFlag;
    return d;
}

// Adds the records of one search to a list by the look-ahead's rules: with
// keep 0 the list was emptied; an entry found again is refreshed (its found
// time only for dangers); ended or not yet started objects are not added.
void merge(std::vector<TDangerObject>& list, std::vector<TDangerObject>& found, std::int32_t keep, bool refreshTime)
{
    // Objects are matched by id. With keep 30, a list holding A and a search finding A and B, A
    // gets the new found time (in the danger list) and B is appended.
    for (auto& rec : found) {
        if ((!list.empty() && keep != 0) || rec.Ended || rec.NotStarted) {
            auto same = std::find_if(list.begin(), list.end(),
                                     [&](const TDangerObject& d) { return d.ObjectId == rec.ObjectId; });
            if (same != list.end()) {
                if (refreshTime) same->FoundTime = rec.FoundTime;
                continue;
            }
            // Reached only when the object isn't listed yet. One that is already listed stays
            // until it ages out, even if it has ended since.
            if (rec.Ended || rec.NotStarted) continue;
        }
        list.push_back(std::move(rec));
    }
}

}  // namespace

// Sleeps for the interval, copies the ship state and searches only if the ship has moved and is
// fast enough. Search and filter objects are created once and reused for the life of the thread.
void SafetyWorkers::LookAheadThreadProc(MapView* view, CThreadData& data)
{
    SafetyState& st = view->safety();
    auto search = std::make_shared<chartengine::SafetyCheckSearch>();
    auto filter = std::make_shared<chartengine::SafetyCheckFilter>();
    // No position searched yet: the first wake-up with a ship given
    // searches, also when the ship was given before the worker started.
    GeoPoint lastSearchPos{INT32_MIN, INT32_MIN};

    // Stores a search's results (or an empty one), publishes the area and
    // reports.
    const auto store = [&](const AreaResult& r, std::vector<GeoPoint> area) {
        const double now = nowDateTime();
        // The records are made before DangerLock is taken, because they fetch objects from the
        // databases and the main thread would have to wait for the lock.
        auto dangers = Records(r.dangers, 1, now);
        auto areas = Records(r.areas, 0, now);
        const std::int32_t keep = view->KeepSeconds;
        std::int32_t dangerCount = 0, areaCount = 0;
        {
            std::lock_guard lock(st.DangerLock);
            // Highlights are replaced at each store and don't age: they show the latest search,
            // while the lists may hold older finds.
            st.HighlightList = r.dangers;
            if (keep == 0) {
                st.DangerList.clear();
                st.AreaList.clear();
            }
            merge(st.DangerList, dangers, keep, true);
            // Pushed directly and not through merge: these entries all have an id of zeros, so
            // merge would take two different reasons for the same object.
            for (const auto& reason : r.impossible) st.AreaList.push_back(checkImpossible(reason, now, -1, 0));
            merge(st.AreaList, areas, keep, false);
            // Found times are in days, so 30 seconds is 30 / 86400, about 0.00035. Keep 0 needs no
            // ageing since the lists were just emptied.
            if (keep > 0 && keep < 60) {
                const double limit = keep / 86400.0;
                const auto old = [&](const TDangerObject& d) { return now - d.FoundTime >= limit; };
                std::erase_if(st.DangerList, old);
                std::erase_if(st.AreaList, old);
            }
            st.CheckArea = std::move(area);
            // Counted under the lock, since the main thread may swap the lists away as soon as it
            // is released.
            dangerCount = static_cast<std::int32_t>(st.DangerList.size());
            areaCount = static_cast<std::int32_t>(st.AreaList.size());
        }
        view->BeginUpdate();
        view->EndUpdate();
        view->postOwnerCallback(4, dangerCount, areaCount, 0);
    };

    while (data.Running()) {
        data.Wait(data.IntervalMs.load());
        // The stop may have ended the wait, so it is tested again before any work.
        if (!data.Running()) break;
        GeoPoint pos;
        double lat = 0, lon = 0, course = 0, speed = 0;
        bool given = false;
        {
            std::lock_guard lock(st.DangerLock);
            pos = st.ShipPos;
            lat = st.ShipLatDeg;
            lon = st.ShipLonDeg;
            course = st.ShipCourse;
            speed = st.ShipSpeed;
            given = st.ShipGiven != 0;
        }
        const bool moved = given && pos != lastSearchPos;
        // An interval of -1 means suspended. The position isn't marked as searched then, so the
        // first wake-up after resuming can still search it.
        if (data.IntervalMs.load() != -1 && moved && speed >= st.MinSpeed.load()) {
            lastSearchPos = pos;
            // The sector: own ship, then course - h, course, course + h at the
            // reach, own ship again.
            const double reachNm = speed * data.LookAheadTime.load() / 3600.0;
            const std::uint32_t widthM = data.SectorWidthM.load();
            // A width in metres takes precedence over the fixed half angle: 1000 m is 0.54 NM,
            // half of it over a reach of 2 NM gives an atan of about 7.7 degrees. Without a width,
            // or with no reach to divide by, the view's half angle is used.
            const double halfDeg = widthM != 0 && reachNm > 0
                ? std::atan(widthM * core::kNmPerMetre * 0.5 / reachNm) * 180.0 / M_PI
                : double(view->SectorHalfAngle);
            std::vector<GeoPoint> area{pos};
            const auto& wgs = GeographicLib::Geodesic::WGS84();
            for (double az : {course - halfDeg, course, course + halfDeg}) {
                double lat2 = 0, lon2 = 0;
                // Direct wants metres, hence the factor 1852. It accepts azimuths below zero, such
                // as course 3 less 10 degrees.
                wgs.Direct(lat, lon, az, reachNm * 1852.0, lat2, lon2);
                area.push_back(core::geoPointFromDegrees(lat2, lon2));
            }
            area.push_back(pos);
            AreaResult r = SearchArea(*view, data, *search, filter, area, &pos, nullptr);
            // Abandoned means that the worker is being stopped: leave the loop without storing a
            // partial result.
            if (r.abandoned) break;
            ++st.Searches;
            if (data.IntervalMs.load() == -1) r = AreaResult{};  // suspended meanwhile: publish nothing found
            store(r, std::move(area));
        } else if (moved && speed < st.MinSpeed.load()) {
            // Slowed down: one clearing store.
            lastSearchPos = pos;
            // Empties highlights and check area. With a keep time other than 0 the listed entries
            // stay and go on ageing.
            store(AreaResult{}, {});
        }
        // Done on every pass, searched or not, so the search object carries nothing into the next
        // wait.
        search->reset();
    }
}

}  // namespace chart
