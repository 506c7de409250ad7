// What the mariner places on or edits in the chart, stored in the record
// database: a symbol at the cursor, the first and later points of a new route,
// line or area, a point inserted into or removed from the route or line in
// work, and the cut of a past track at a picked point.
//
// Every operation that touches several records runs as one record-database
// transaction and changes the route in memory only after the transaction
// committed: a failure leaves both the stored object and the route as they
// were.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "bridge/editing/mariner_tools.h"
#include "core/navgeometry.h"
#include "records/object_database.h"
#include "routes/route_record.h"

namespace bridge {

// Pointer and drawing state shared with the chart mouse.  The object being
// drawn or edited (`RouteMode`, `LineKind`, `SelectedDbId`, `NewObjectStart`)
// lives in the tool bars' one mode record, which the chart mouse, the edits
// and the bars' "Finish" buttons all read and write.
struct ObjectEditState {
    explicit ObjectEditState(ObjectEditModes& m) : modes(m) {}
    ObjectEditModes& modes;
    core::GeoPoint CursorGeo;  // chart position under the mouse
    core::ScreenPoint CursorChartPos;
    core::GeoPoint AnchorGeo;  // the last point placed
    core::ScreenPoint AnchorPos;
    // Screen points of the line or area in work, one per point (sized to the object).
    std::vector<core::ScreenPoint> ObjScreenPts;
};

// The tool and track-control settings a new object takes.
struct ObjectToolSettings {
    std::uint16_t lineColour = 1;  // "line_colour"
    int lineTool = 0;              // "line_tool"
    bool routeAsLine = false;      // a route drawn as a line object
    bool routeReplication = false;
    // The route defaults of the settings ("wp_spd_std", "wp_index_std",
    // "wp_turn_std"): a route drawn anew whose own defaults were cleared takes them.
    std::int16_t defaultSpeed10 = 0;
    std::int16_t defaultLane100 = 0;
    std::int16_t defaultTurn100 = 0;
    bool trackControl = false;  // track control available: route defaults from it
    std::int16_t tcSpeed10 = 0;
    std::int16_t tcLane100 = 0;
    std::int16_t tcTurn100 = 0;
    std::int16_t tcWarning = 0;
    bool tcFlagOn = true;
    std::string presetName;  // kinds 11..20
    bool received = false;   // a new object is marked as received from another system
};

class ObjectEdits {
public:
    static constexpr int kStartClashTries = 100;

    ObjectEdits(records::ObjectDatabase& db, routes::RouteSet& routes, ObjectEditState& state,
                std::function<std::uint32_t()> now)
        : db_(db), routes_(routes), state_(state), now_(std::move(now))
    {}

    struct SymbolPlaced {
        std::int32_t id = 0;   // 0: nothing stored
        bool askName = false;  // the query dialog takes the text
        records::DbObjectHeader header{};
    };
    // A new symbol of `code` and colour `colour` at the cursor.
    SymbolPlaced AddSymbolAtCursor(std::uint16_t code, std::uint16_t colour);

    // Point `modes.RouteMode` of a new object of `kind` (1..10, 11..20 with the
    // preset name) at `p`.  The first point makes the header too; both go
    // in one transaction.  False when nothing was stored.  `askName` is set
    // when the new header is to be named.
    bool StartObject(const core::GeoPoint& p, int kind, bool insert, const ObjectToolSettings& tools,
                     bool* askName = nullptr, std::string* error = nullptr);

    // Inserts a point after stored point `index` (`insert`), or removes point
    // `index` (1-based in the order shown; a reversed route counts from its
    // end).  The object is the line or area in work (`LineKind` 3) or the
    // current route.  False, with `error`, when refused or when the store
    // failed; the object is then as it was.
    bool StoreObjectPoints(int index, bool insert, std::string* error = nullptr);

    // Cuts the track `trackId` after its point `pointIndex` (0-based): the
    // following points form a new track.  The new track's id, 0 when the track
    // or the point is not there or the store failed (nothing changed).
    std::int32_t CutTrackAtPoint(std::int32_t trackId, int pointIndex);

    // Numbers the route's points 1..500 by their order again (never the
    // critical points 501..549).  The first number that changed, 0 when none
    // did or the store failed.
    int RepairRoutePoints(std::int32_t routeId);

    // Moves stored point `number` of object `id` to `p`; false when the point
    // is not stored or the rewrite failed.
    bool MovePoint(std::int32_t id, int number, const core::GeoPoint& p);
    // Moves a stored symbol (or shape) to `p` with the tool's colour and, for
    // a symbol, its code; false when it is not stored or the rewrite failed.
    bool MoveSymbol(std::int32_t id, const core::GeoPoint& p, std::uint16_t colour, std::uint16_t code);
    // A two-point shape (line tool kinds) from `a` to `b`; its id, 0 when
    // nothing was stored.
    std::int32_t AddShape(int kind, const core::GeoPoint& a, const core::GeoPoint& b, std::uint16_t colour);

    // Text of the message when a full route refuses another waypoint.
    static const char* fullRouteText() { return "The route holds 500 waypoints; no more can be inserted."; }

private:
    // Inside a transaction.
    bool RelinkObjectInfo(std::int32_t id, int number, int newNumber);
    bool RenumberCriticalPoints(std::int32_t routeId, int storedIndex, bool inserted, int criticalCount);
    bool insertStored(std::int32_t id, int n, bool route, int* moved);
    bool removeStored(std::int32_t id, int n, bool route, bool* found);
    bool addHeader(records::DbObjectHeader& h, bool insert);

    records::ObjectDatabase& db_;
    routes::RouteSet& routes_;
    ObjectEditState& state_;
    std::function<std::uint32_t()> now_;
};

// Degrees x 600000 (1/10000 minute) from engine units and back.
std::int32_t toRecordUnits(core::EngineUnits v);

}  // namespace bridge
