// The in-memory form of a route: `R_typ`, a header and 551 point slots of
// `WP_typ` (waypoints 1..500 in slots 0..499, the provisional point while a
// route is drawn in slot 500, critical points in slots 501..550), and the two
// live routes `Route1` (monitored) and `Route2` with the pointer `CurRoute`.
// The record database stores routes as object header plus points; no file
// holds an `R_typ` as such.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/geodesy.h"

namespace routes {

// The longest note a point keeps (longer ones are cut).
inline constexpr std::size_t kMaxNoteBytes = 4800;

inline constexpr int kRouteSlots = 551;
inline constexpr int kMaxWaypoints = 500;
inline constexpr int kProvisionalSlot = 500;
inline constexpr int kFirstCriticalSlot = 501;
inline constexpr int kMaxCriticalPoints = 50;
inline constexpr std::int32_t kTemporaryRouteId = 65535;
inline constexpr int kRouteNameSize = 40;

// `CheckMarks` bits of a point.
enum CheckMark : std::uint8_t {
    CheckSecondLeg = 1,
    CheckSecondTurn = 2,
    CheckLegTooLong = 4,
    CheckTurnTooLong = 8,
    CheckFirstLeg = 16,
    CheckFirstTurn = 32,
};

// `R_typ::State`.
enum RouteState : std::int32_t {
    RouteNone = 0,
    RouteLoaded = 1,
    RouteDrawing = 2,
    RouteEditing = 3,
};

struct WP_typ {
    core::GeoPoint Pos;        // (0, 0) = no position
    std::int32_t ScreenX = 0;  // pixel in the main chart view, refreshed by drawing
    std::int32_t ScreenY = 0;
    core::GeoPoint TurnStart;  // wheel-over point on the arriving leg
    core::GeoPoint TurnEnd;    // end of the turn on the leaving leg
    core::GeoPoint TurnCentre;
    float LegLength = 0;        // NM, to the next waypoint
    float LegCourse = 0;        // degrees true, of that leg
    std::uint16_t Speed10 = 0;  // 0.1 kn; 0 = route default
    std::uint16_t Lane100 = 0;  // 0.01 NM; 0 = route default (critical point: distance)
    std::uint16_t Turn100 = 0;  // 0.01 NM; 0 = route default
    std::int16_t Delay = 0;     // minutes of stop; 1 or more = no turn arc
    std::int16_t WarnMode = 0;  // 0 none, 1 minutes, 2 NM
    std::int16_t WarnAmount = 0;
    std::uint8_t LegType = 0;  // 0 rhumb line, 1 great circle, 2 generated on a great circle
    std::uint8_t CheckMarks = 0;
    std::uint8_t StoredOrder = 0;
    std::uint8_t Recompute = 0;
    std::uint8_t Passed = 0;
    std::uint8_t NoArc = 0;
    std::int32_t Rot10 = 0;  // 0.1 degree per minute
    std::int32_t DbId = 0;
    std::uint16_t PointNo = 0;
    std::string Note;
};

struct R_typ {
    std::array<WP_typ, kRouteSlots> Wp{};
    std::int32_t Id = 0;  // 0 none, kTemporaryRouteId a temporary route
    char Name[kRouteNameSize] = {};
    char Name2[kRouteNameSize] = {};
    std::uint8_t LoadPending = 0;
    std::uint8_t RecheckPending = 0;
    std::uint8_t Joining = 0;
    std::int32_t Count = 0;  // waypoints, 0..500
    std::int32_t State = RouteNone;
    std::int32_t CheckCountdown = 0;
    std::int16_t DefSpeed10 = 0;
    std::int16_t DefLane100 = 0;
    std::int16_t DefTurn100 = 0;
    std::int16_t CpCount = 0;
    std::int16_t DrawZoomStep = 0;

    bool isTemporary() const { return Id == kTemporaryRouteId; }
    // True for a waypoint index 0..Count-1 (never beyond the waypoint slots).
    bool validWaypoint(int k) const { return k >= 0 && k < Count && k < kMaxWaypoints; }
    // Clears every point (notes emptied) and every header field.
    void clear();
    // Sets the name, cut to 39 characters.
    void setName(const std::string& name);
    std::string name() const;

    // Values of waypoint k with the route default in place of 0.
    double speedKn(int k) const;       // knots
    double laneNm(int k) const;        // NM
    double turnRadiusNm(int k) const;  // NM
};

// 1 or 2 when the route of that id is in use as route 1 or route 2 (loaded,
// monitored or being edited there), else 0.
inline int SlotInUse(const R_typ& route1, const R_typ& route2, std::int32_t id)
{
    if (id == 0) return 0;
    if (route1.Id == id && route1.State != RouteNone) return 1;
    if (route2.Id == id && route2.State != RouteNone) return 2;
    return 0;
}

// The two live routes and the pointer to the one shown and edited.  The
// pointer never points at anything but Route1 or Route2.
class RouteSet {
public:
    RouteSet() = default;
    RouteSet(const RouteSet&) = delete;
    RouteSet& operator=(const RouteSet&) = delete;

    R_typ Route1;
    R_typ Route2;
    // 1 when the route in work is in its stored order, 0 when reversed.
    std::uint8_t RouteInStoredOrder = 1;

    R_typ& CurRoute() { return second_ ? Route2 : Route1; }
    const R_typ& CurRoute() const { return second_ ? Route2 : Route1; }
    bool CurRouteIsSecond() const { return second_; }
    void SelectRoute1() { second_ = false; }
    void SelectRoute2() { second_ = true; }

private:
    bool second_ = false;
};

}  // namespace routes
