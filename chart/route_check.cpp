/*
 * Lays polygons along a route and searches them for dangers on a worker thread.
 * BuildRouteCheckLegs gives each leg a corridor and, where two legs of some length meet, a turn
 * area. AddRouteLeg queues areas and StartRouteCheck wakes the worker, which takes the whole queue
 * at once, appends its findings leg by leg and then posts the owner callback; GetRouteCheckResults
 * hands the lists over and empties them. Queue and results have a lock each, so legs can be added
 * while a check runs.
 */
#include "chart/route_check.h"

#include "chart/map_view.h"

#include "chartengine/safety_check.h"

#include "core/geodesy.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>

namespace chart {

namespace {

constexpr double kMetresPerNm = 1852.0;
// Below this a leg counts as no leg (metres).
constexpr double kLeastLegMetres = 0.5;
// The least half-width of an area (metres): an area never shrinks to a line.
constexpr double kLeastLaneMetres = 1.0;

struct LatLon {
    double lat = 0, lon = 0;
};

LatLon toDegrees(const GeoPoint& p) { return {core::nrm2deg(p.lat), core::nrm2deg(p.lon)}; }

GeoPoint direct(const LatLon& from, double azimuth, double metres)
{
    double lat = 0, lon = 0;
    GeographicLib::Geodesic::WGS84().Direct(from.lat, from.lon, azimuth, metres, lat, lon);
    return core::geoPointFromDegrees(lat, lon);
}

// Distance (metres) and the azimuths at both ends.
double inverse(const LatLon& a, const LatLon& b, double& azi1, double& azi2)
{
    double s12 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s12, azi1, azi2);
    return s12;
}

// Folds into (-180, 180]: 340 becomes -20, -190 becomes 170 and -180 becomes 180.
double fold180(double deg)
{
    deg = std::fmod(deg, 360.0);
    if (deg > 180.0) deg -= 360.0;
    if (deg <= -180.0) deg += 360.0;
    return deg;
}

// A lane of 0.1 gives 185.2 m; zero or a negative lane gives the least width.
double laneMetres(double laneNm) { return std::max(laneNm * kMetresPerNm, kLeastLaneMetres); }

TRouteCheckLeg makeArea(std::int32_t leg, std::uint8_t flag, std::initializer_list<GeoPoint> points)
{
    TRouteCheckLeg a;
    a.LegId = leg;
    a.LegFlag = flag;
    for (const GeoPoint& p : points) {
        if (a.PointCount >= static_cast<std::int32_t>(a.Points.size())) break;
        a.Points[static_cast<std::size_t>(a.PointCount++)] = p;
    }
    return a;
}

// The ends of one leg's corridor and its azimuths there.
struct Corridor {
    LatLon start, end;
    double aziStart = 0, aziEnd = 0;
    bool point = false;  // no length
};

// Needs a waypoint after n. The corridor runs from the end of the turn at n to the start of the
// turn at n + 1, except that the first leg starts and the last leg ends at the waypoint itself.
Corridor corridorOf(std::span<const RouteCheckWaypoint> wps, std::size_t n)
{
    Corridor c;
    const GeoPoint a = n == 0 ? wps[n].position : wps[n].turnEnd;
    const GeoPoint b = n + 2 == wps.size() ? wps[n + 1].position : wps[n + 1].turnStart;
    c.start = toDegrees(a);
    c.end = toDegrees(b);
    if (inverse(c.start, c.end, c.aziStart, c.aziEnd) >= kLeastLegMetres) return c;
    // The turns take the whole leg: the leg between the waypoints.
    c.start = toDegrees(wps[n].position);
    c.end = toDegrees(wps[n + 1].position);
    if (inverse(c.start, c.end, c.aziStart, c.aziEnd) >= kLeastLegMetres) return c;
    c.point = true;
    return c;
}

}  // namespace

// The turn area at waypoint n comes right before the corridor of leg n and carries the same LegId,
// with LegFlag 1 where the corridor has 0. The lane stored at waypoint n belongs to the leg that
// leaves it. Fewer than two waypoints give an empty list.
std::vector<TRouteCheckLeg> BuildRouteCheckLegs(std::span<const RouteCheckWaypoint> wps)
{
    std::vector<TRouteCheckLeg> out;
    if (wps.size() < 2) return out;
    std::vector<Corridor> corridors;
    for (std::size_t n = 0; n + 1 < wps.size(); ++n) corridors.push_back(corridorOf(wps, n));
    for (std::size_t n = 0; n + 1 < wps.size(); ++n) {
        const auto leg = static_cast<std::int32_t>(n);
        const Corridor& c = corridors[n];
        const double lane = laneMetres(wps[n].laneNm);
        // The turn at waypoint n, between the previous corridor's end and
        // this one's start.
        if (n >= 1 && !c.point && !corridors[n - 1].point) {
            const Corridor& p = corridors[n - 1];
            const double prevLane = laneMetres(wps[n - 1].laneNm);
            // Arriving at 80 and leaving at 120 gives a turn of 40 to starboard, so the outer side
            // is port and the outer corners lie at azimuths -10 and 30.
            const double turn = fold180(c.aziStart - p.aziEnd);  // > 0: to starboard
            const double outerSide = turn > 0 ? -90.0 : 90.0;
            const GeoPoint prevOuter = direct(p.end, p.aziEnd + outerSide, prevLane);
            const GeoPoint thisOuter = direct(c.start, c.aziStart + outerSide, lane);
            const bool arc = wps[n].turnStart != wps[n].turnEnd;
            const LatLon pivot = toDegrees(arc ? wps[n].turnCentre : wps[n].position);
            double a0 = 0, a1 = 0, back = 0;
            const double r0 = inverse(pivot, toDegrees(prevOuter), a0, back);
            const double r1 = inverse(pivot, toDegrees(thisOuter), a1, back);
            const double sweep = std::clamp(fold180(a1 - a0), -180.0, 180.0);
            // Two points outside the outer arc: where the tangents at its
            // ends meet the tangent at its middle.
            const double outer = std::max(r0, r1) / std::cos(std::abs(sweep) / 4.0 * M_PI / 180.0);
            // A sweep of 40 puts the two points 10 and 30 degrees on from a0, at 1000 / cos(10) =
            // 1015.4 m for an outer radius of 1000 m. The sweep is at most 180 either way, so the
            // divisor does not fall below cos(45).
            const GeoPoint m1 = direct(pivot, a0 + sweep / 4.0, outer);
            const GeoPoint m2 = direct(pivot, a0 + sweep * 3.0 / 4.0, outer);
            // The inner corners stay on the near side of the turn centre only while the radius
            // exceeds both lanes; otherwise the area is a fan from the pivot.
            if (arc && wps[n].radiusNm * kMetresPerNm > std::max(lane, prevLane)) {
                const GeoPoint prevInner = direct(p.end, p.aziEnd - outerSide, prevLane);
                const GeoPoint thisInner = direct(c.start, c.aziStart - outerSide, lane);
                out.push_back(makeArea(leg, 1, {prevInner, prevOuter, m1, m2, thisOuter, thisInner, prevInner}));
            } else {
                const GeoPoint centre = core::geoPointFromDegrees(pivot.lat, pivot.lon);
                out.push_back(makeArea(leg, 1, {centre, prevOuter, m1, m2, thisOuter, centre}));
            }
        }
        if (c.point) {
            // A leg of no length: the lane all round the waypoint.
            const double d = lane * std::sqrt(2.0);
            // The corners lie on the diagonals: for a lane of 100 m they are 141.4 m away, which
            // keeps the sides at 100 m.
            const GeoPoint ne = direct(c.start, 45, d), se = direct(c.start, 135, d), sw = direct(c.start, 225, d),
                           nw = direct(c.start, 315, d);
            out.push_back(makeArea(leg, 0, {nw, ne, se, sw, nw}));
            continue;
        }
        const GeoPoint portStart = direct(c.start, c.aziStart - 90, lane);
        const GeoPoint portEnd = direct(c.end, c.aziEnd - 90, lane);
        const GeoPoint stbdEnd = direct(c.end, c.aziEnd + 90, lane);
        const GeoPoint stbdStart = direct(c.start, c.aziStart + 90, lane);
        out.push_back(makeArea(leg, 0, {portStart, portEnd, stbdEnd, stbdStart, portStart}));
    }
    return out;
}

// ---- MapView: queue, start, results ----

void MapView::ClearRouteLegs()
{
    std::lock_guard lock(safety_->RouteLegLock);
    safety_->RouteLegs.clear();
}

void MapView::AddRouteLeg(const TRouteCheckLeg* leg)
{
    if (!Initialised || !leg) return;
    TRouteCheckLeg copy = *leg;
    // The worker slices Points by this count, so it is brought into the array's range before the
    // leg is queued.
    copy.PointCount = std::clamp(copy.PointCount, 0, static_cast<std::int32_t>(copy.Points.size()));
    std::lock_guard lock(safety_->RouteLegLock);
    safety_->RouteLegs.push_back(copy);
}

// Returns 1 before initialisation, otherwise the result of Start, or 0 if there is a thread
// already. Legs have to be queued before the call, as a wake with an empty queue leads to no check
// and no callback.
std::int32_t MapView::StartRouteCheck()
{
    if (!Initialised) return 1;
    std::int32_t result = 0;
    if (!RouteWorker.hasThread()) result = RouteWorker.Start(&SafetyWorkers::RouteCheckThreadProc, this, "routecheck");
    RouteWorker.Wake();
    return result;
}

// Swapping leaves the stored lists empty, so each result is handed out once. Results not fetched
// stay and the next check adds to them; a call during a check gets the legs done so far.
HRESULT MapView::GetRouteCheckResults(std::vector<TDangerObject>* dangers, std::vector<TDangerObject>* areas)
{
    if (!Initialised || !dangers || !areas) return E_POINTER;
    std::lock_guard lock(safety_->RouteResultLock);
    dangers->clear();
    areas->clear();
    dangers->swap(safety_->RouteDangerList);
    areas->swap(safety_->RouteAreaList);
    return S_OK;
}

// ---- the worker ----

void SafetyWorkers::RouteCheckThreadProc(MapView* view, CThreadData& data)
{
    SafetyState& st = view->safety();
    chartengine::SafetyCheckSearch search;
    auto filter = std::make_shared<chartengine::SafetyCheckFilter>();
    while (data.Running()) {
        data.Wait(-1);
        if (!data.Running()) break;
        std::vector<TRouteCheckLeg> legs;
        {
            std::lock_guard lock(st.RouteLegLock);
            legs.swap(st.RouteLegs);
        }
        if (legs.empty()) continue;
        // One deadline covers the whole batch of legs, not each leg.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(st.RouteCheckTimeLimitMs.load());
        bool timedOut = false;
        for (const auto& leg : legs) {
            const std::vector<GeoPoint> polygon(leg.Points.begin(), leg.Points.begin() + leg.PointCount);
            const double now = nowDateTime();
            AreaResult r;
            if (timedOut || std::chrono::steady_clock::now() > deadline) {
                // Every leg is reported: one not searched in time is incomplete.
                timedOut = true;
                r.impossible.push_back(kReasonTimeOut);
            } else {
                r = SearchArea(*view, data, search, filter, polygon, nullptr, &deadline);
                // This leg's results are dropped and no callback is posted; the entries of legs
                // finished before stay in the lists.
                if (r.abandoned) return;
            }
            auto dangers = Records(r.dangers, 1, now);
            auto areas = Records(r.areas, 0, now);
            std::lock_guard lock(st.RouteResultLock);
            const auto tag = [&](TDangerObject& d) {
                d.LegId = leg.LegId;
                d.LegFlag = leg.LegFlag == 1 ? 1 : 0;
            };
            for (auto& d : dangers) {
                if (d.Ended) continue;
                tag(d);
                st.RouteDangerList.push_back(std::move(d));
            }
            // Each reason why a search could not be completed, such as the timeout above, becomes
            // an entry of its own in the area list.
            for (const auto& reason : r.impossible) {
                TDangerObject d;
                d.ClassCode = kCheckImpossibleClass;
                d.Reason = reason;
                d.FoundTime = now;
                tag(d);
                st.RouteAreaList.push_back(std::move(d));
            }
            for (auto& d : areas) {
                if (d.Ended) continue;
                tag(d);
                st.RouteAreaList.push_back(std::move(d));
            }
        }
        search.reset();
        std::int32_t dangerCount = 0, areaCount = 0;
        {
            // These count the whole lists: results of earlier checks not fetched yet are included,
            // those already fetched are not.
            std::lock_guard lock(st.RouteResultLock);
            dangerCount = static_cast<std::int32_t>(st.RouteDangerList.size());
            areaCount = static_cast<std::int32_t>(st.RouteAreaList.size());
        }
        ++st.RouteChecksDone;
        view->postOwnerCallback(5, dangerCount, areaCount, 0);
    }
}

}  // namespace chart
