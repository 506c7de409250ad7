// Stored mariner objects on the chart: which objects of the record database
// are shown (by kind, date filters, view and buttons), their geographic
// outlines and labels for the overlay to project at paint time, picking by
// point and by segment under the mouse, the upkeep of the stored length and
// point count, the point list of a line as a text file, and the test of
// stored danger lines and areas against the look-ahead area.
//
// Points of an object are read in batches of 500 until the object has none
// left; an object is only ever deleted for too few points after every batch
// was read without error.  No screen position is kept here: picks convert
// through the view they are given at the moment of the pick.
#pragma once

#include "core/geodesy.h"
#include "core/navgeometry.h"
#include "records/object_database.h"
#include "records/records.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

// A selector packs the object kind with a purpose.
enum class ObjectPurpose : int {
    Draw = 0,          // kind alone
    Filtered = 100,    // drawing by the dialogs' date filters
    Hover = 200,       // the object under the mouse, for its name
    DeletePick = 300,  // the object under the mouse is deleted
    SelectPick = 400,  // the object or vertex under the mouse is selected
    RouteLoad = 500,   // 502: a route read from the database to be loaded
};

struct DecodedSelector {
    int kind = 0;
    ObjectPurpose purpose = ObjectPurpose::Draw;
};

// Strips 500 (route load), 400, 300, 200 and 100, in that order.
DecodedSelector DecodeSelector(int selector);

// UNIX-second limits of the two dialogs' date selections.
struct ObjectFilterTimes {
    std::int64_t objFrom = 315529201, objTo = 315529201, objAfter = 315529201;  // symbols, lines, areas
    std::int64_t trkFrom = 315529201, trkTo = 315529201, trkAfter = 315529201;  // tracks
};

// The symbol dialog's selection from the settings: `obj_sel_from`, `_to`,
// `_after` while `obj_sel_fixed` is set, else a date that selects all.  The
// track limits stay those given (the past-track dialog fills them).
ObjectFilterTimes ObjectFilterFromSettings(const core::SetupRec& setup, ObjectFilterTimes base = {});

// What the drawing pass needs to know of the main window and the tools.
struct ObjectDrawContext {
    std::int32_t currentScale = 0;  // 0: nothing is drawn
    int zoomStep = 0;
    bool trackButton = false;   // `TrackBtn` down: tracks are drawn
    bool symbolButton = false;  // `SymbolBtn` down: mariner objects are drawn
    bool symbShow = true;       // `symb_show`
    bool lineShow = true;       // `line_show`
    bool trackNames = false;    // `trk_show_name`
    std::int32_t selectedDbId = 0;
    int routeMode = 0;            // points of a new object being placed
    std::int32_t ownTrackId = 0;  // the past track being recorded
    // Routes held in memory (Route1, Route2): the route overlay draws them.
    std::array<std::int32_t, 2> routesInMemory{};
    std::optional<core::GeoRect> visible;  // `ViewRectNrm`; none: everything counts
    ObjectFilterTimes filter;
    int utcOffsetMinutes = 0;  // the program's time zone, for track dates
};

// One stored object as the overlay draws it.
struct StoredShape {
    std::uint16_t kind = 0;
    std::int32_t id = 0;
    std::uint16_t subtype = 0;  // less 100
    int colourCode = 0;         // 1..6 (code c is overlay entry c - 1), 0 background
    int colourEntry = -1;       // fixed overlay entry (tracks, routes), -1: by code
    int symbolCode = 0;         // symbols
    std::uint32_t time = 0;
    std::int16_t value10 = 0;            // bearing, setting or strength x 10 of kinds 8..10
    bool closed = false;                 // polygon (9999 in the first point)
    bool hatched = false;                // filled polygon
    bool danger = false;                 // danger line or area: red marks
    bool selected = false;               // the line being edited
    std::vector<core::GeoPoint> points;  // vertices; symbols one, areas start and end
    std::string label;
};

struct StoredScene {
    std::vector<StoredShape> shapes;
    int objectsRead = 0;
};

// A pick's result (`ObjectDrawn`, `WpHit`, `HitWpIndex`, `ObjHitPart`, ...).
struct ObjectPickResult {
    bool found = false;                // `ObjectDrawn`
    records::DbObjectHeader header{};  // `DbHdrKey`
    int hitIndex = -1;                 // point index over all points read (batch index + 500 x batch)
    int hitPointNumber = 0;            // the stored point number of that point
    bool legHit = false;               // the segment from hitIndex to hitIndex + 1 was hit
    bool deleted = false;              // a delete-pick removed the object
    bool refused = false;              // a delete-pick met a young own track
    std::optional<core::GeoPoint> at;  // the chart position under the mouse
};

// Whether a stored subtype marks a danger (red) line or area.
bool IsDangerLine(std::uint16_t subtype);
bool IsDangerArea(std::uint16_t kind, std::uint16_t subtype);
// The colour code of a line's subtype (closed polygons lose 10 or 20), clamped to 0..6.
int LineColourCode(std::uint16_t subtype);

class StoredObjects {
public:
    static constexpr int kBatch = 500;
    static constexpr int kPickTolerance = 10;  // pixels, both axes

    StoredObjects(records::ObjectDatabase& db, const core::SetupRec& setup) : db_(db), setup_(setup) {}

    struct PointRead {
        std::vector<records::DbPoint> points;  // key order: 1..n, then 501..549
        bool complete = false;                 // every batch read without error
    };
    // All points of an object, every batch.
    PointRead ReadPoints(std::int32_t id);

    // The objects of the selector's kind for drawing (selectors 1..10 and
    // 101..110), with the header upkeep of kinds 1..3.
    void DrawObjects(int selector, const ObjectDrawContext& ctx, StoredScene& scene);
    // The static overlay's stored objects in their order: areas (106..110),
    // lines (103, or 3 while the line list is being chosen), tracks (101),
    // stored routes other than the current one (2, only while a route is
    // edited or the route list chooses), symbols (105).
    StoredScene ComposeScene(const ObjectDrawContext& ctx, bool allLines = false, bool allRoutes = false);
    // The header upkeep of the drawing for every stored object of a kind
    // (tracks, routes, lines), wherever it lies and whether or not it is
    // loaded: what a list of the kind reads is then up to date.
    void UpkeepHeaders(std::uint16_t kind, const ObjectDrawContext& ctx);

    // Hover (2xx), delete (3xx) and select (4xx) picks at the mouse.
    ObjectPickResult Pick(int selector, const ObjectDrawContext& ctx, const core::ScreenPoint& mouse,
                          const core::IScreenConverter& view);

    // The object label: name, date for unnamed tracks, " (!)" for a note.
    std::string ObjectLabel(const records::DbObjectHeader& header, const ObjectDrawContext& ctx);
    bool HasNote(std::int32_t id);

    // Writes the point list of a line to `file`; false (nothing written) when
    // the object has no points or the file cannot be made.
    bool PrintLine(std::int32_t id, const std::filesystem::path& file, std::int64_t nowUnix, int utcOffsetMinutes);

    // True when a stored danger line, circle or rectangle reaches the
    // look-ahead area of own ship `c` and the three far points a, b, d.
    bool DangerObjectInArea(const core::GeoPoint& a, const core::GeoPoint& b, const core::GeoPoint& c,
                            const core::GeoPoint& d);

    // Log lines of the last pass (skipped upkeep and the like).
    std::vector<std::string>& log() { return log_; }

private:
    struct Considered {
        records::DbObjectHeader header;
        int drawSelector;
    };
    std::vector<Considered> considered(int selector, const ObjectDrawContext& ctx);
    // The stored headers from the first of a kind on, in id order (the
    // caller stops at the first of another kind).
    std::vector<records::DbObjectHeader> headersOfKind(std::uint16_t kind);
    void shapeOfObject(const records::DbObjectHeader& h, int drawSelector, const ObjectDrawContext& ctx,
                       const PointRead& read, StoredScene& scene);
    void upkeep(records::DbObjectHeader h, const ObjectDrawContext& ctx, const PointRead& read);

    records::ObjectDatabase& db_;
    const core::SetupRec& setup_;
    std::vector<std::string> log_;
};

// Length of a point list in NM: great-circle legs (leg type 1 of a route) by
// the geodesic, the others along the rhumb line.
double PointListLength(const std::vector<records::DbPoint>& points, bool route);

// Position of a stored point or header field in engine units.
core::GeoPoint GeoOfStored(std::int32_t lat, std::int32_t lon);

}  // namespace bridge
