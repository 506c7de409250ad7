// The "Select by name/id" picker's logic: one line per stored track, route
// or line, and what choosing a line does (a route to load, in stored order
// or reversed, joined to the waypoints the current route has; a track to
// draw; a line to edit).  Each line keeps its object id beside its text, so
// no name can make another object chosen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/object_database.h"
#include "records/records.h"
#include "routes/route_record.h"

namespace routes {

struct PickerEntry {
    std::string text;  // the list line
    std::string name;  // the stored name ("" for none)
    std::int32_t id = 0;
};

// "%-30s%7.1f NM #%7d" with name, length and id, or "#%9d" + blanks +
// "%7.1f NM" without a name; a route of subtype 30 keeps whole miles.
std::string PickerLine(const records::DbObjectHeader& header);

// The stored objects of a kind (1 tracks, 2 routes, 3 lines), sorted by line.
std::vector<PickerEntry> PickerEntries(records::ObjectDatabase& db, std::uint16_t kind);

// What the main window does after a choice.
struct PickerOutcome {
    bool routeChosen = false;          // release the route tool buttons, clear the edit mode
    bool wpPanelDirty = false;         // a route was chosen: the waypoint panel is refreshed
    bool resetRouteEditState = false;  // no line chosen: the route edit state goes back to 0
    std::int32_t selectedDbId = 0;     // a line chosen for editing
    bool chartRedrawReq = true;
};

class ObjectPicker {
public:
    ObjectPicker(RouteSet& routes, records::ObjectDatabase& db) : routes_(routes), db_(db) {}

    // Fills the list for a kind (1, 2 or 3); the mode becomes 100 + kind.
    void open(std::uint16_t kind);
    // The form hides: mode 0.
    void close() { DbSelectMode = 0; }
    const std::vector<PickerEntry>& entries() const { return entries_; }

    // OK (retour = false) or Retour with the chosen row (-1: none).
    // `pendingDbId` is the route id to fall back to when no row is chosen.
    PickerOutcome choose(int row, bool retour, std::int32_t pendingDbId = 0);

    int DbSelectMode = 0;
    // Brings the stored headers of a kind up to date (point count and
    // length from the points) before `open` lists them: a route just drawn
    // or edited is listed with its length, not with the 0 it was stored with.
    std::function<void(std::uint16_t kind)> beforeListing;

private:
    RouteSet& routes_;
    records::ObjectDatabase& db_;
    std::vector<PickerEntry> entries_;
};

}  // namespace routes
