// Route list files (".lst"): text lines of "$PQVR" records that carry one
// route, or symbols, lines, areas and tracks written by other route
// programs.  The program writes its primary and secondary routes as route
// lists for the second station and other equipment, and reads route lists
// on a restore.  The bytes are Windows-1252, as the record database keeps
// its texts.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/records.h"
#include "routes/route_record.h"

namespace routes {

// The settings' route defaults written into the list's type-8 line.
struct RouteListDefaults {
    int lane100 = 0;  // "wp_index_std"
    int turn100 = 0;  // "wp_turn_std"
    int speed10 = 0;  // "wp_spd_std"
};

// The route list of `route` as text.  Points generated along great-circle
// legs are left out; names and notes lose the characters that would start
// or end a record at the other end (',', CR, LF, '$', '*').
std::string RouteListText(const R_typ& route, const RouteListDefaults& defaults);

// Writes route 1 to "Data/PrimaryRoute.lst" or route 2 to
// "Data/SecondaryRoute.lst" under the program folder, replacing the file
// as a whole.  False with `error` when it could not be written.
bool ExportRouteList(int which, const RouteSet& routes, const QString& programFolder, const RouteListDefaults& defaults,
                     QString* error = nullptr);

// A position and the value after it, read from a point line.
struct LstPosition {
    int type = 0;          // the number after the line tag
    std::int32_t lat = 0;  // 1/10000 minute
    std::int32_t lon = 0;
    double value = 0;               // the field after the position
    std::vector<std::string> rest;  // the fields after that value
};
// Reads "$PQVRx,type,DDmm.mmm,N,DDDmm.mmm,E,value,..." within bounds;
// false for a line that does not hold such a position.
bool ParseLstPosition(std::string_view line, LstPosition& out);

// One object read from a route list, ready to be stored: its header (kind,
// subtype, time, name, positions, length, count; no id yet), its points and
// the notes of its points (sub-number, text).
struct ListObject {
    records::DbObjectHeader header{};
    std::vector<records::DbPoint> points;
    std::vector<std::pair<std::uint16_t, std::string>> notes;
    bool addMode = false;  // "$PQVRAD" seen: a taken start position moves north and the add is repeated
};

struct RouteListContent {
    std::vector<ListObject> objects;
    int errors = 0;  // points beyond the limits, lines that could not be read
};

struct RouteListReadOptions {
    std::uint32_t fileTime = 0;     // the list file's modification time (UNIX seconds)
    int timeZoneOffsetMinutes = 0;  // the program's local time offset from UTC
    bool routeReplication = false;  // routes get subtype 27 instead of 2
};

// Reads the objects of a route list.  Lines that belong to no object are
// skipped; a header is made only for a start position that is not 0/0 and
// lies south of 85 N.
RouteListContent ReadRouteList(std::string_view bytes, const RouteListReadOptions& options);

// Colour code of the program (1 red .. 6 black) for a list colour index.
int ListColourCode(int index);
// Stored symbol code for a "$PQVRS" type.
int ListSymbolCode(int type);

}  // namespace routes
