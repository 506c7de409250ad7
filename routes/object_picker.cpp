/*
 * Turns stored object headers into sorted list lines and carries out what choosing one of them
 * means. PickerEntries walks the headers of one kind and formats each with PickerLine; open()
 * keeps the result in entries_ and records the kind in DbSelectMode. choose() reads both, so
 * open() has to come first, and then changes the current route, the selected track or the id in
 * the outcome before it closes the picker.
 */
#include "routes/object_picker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "routes/route_rules.h"

namespace routes {

std::string PickerLine(const records::DbObjectHeader& header)
{
    // Other lengths count tenths of a mile: a stored 123 shows as 12.3 NM, but as 123.0 NM for a
    // route of subtype 30.
    const bool wholeMiles = header.kind == records::KindRoute && header.subtype == 30;
    const double length = wholeMiles ? double(header.length) : header.length * 0.1;
    const std::string name = records::headerName(header);
    char line[96];
    if (name.empty()) {
        std::snprintf(line, sizeof line, "#%9d                    %7.1f NM", int(header.id), length);
    } else {
        std::snprintf(line, sizeof line, "%-30s%7.1f NM #%7d", name.c_str(), length, int(header.id));
    }
    return line;
}

std::vector<PickerEntry> PickerEntries(records::ObjectDatabase& db, std::uint16_t kind)
{
    std::vector<PickerEntry> out;
    records::DbObjectHeader probe{};
    probe.kind = kind;
    // The smallest id, so the search starts at the first header of the kind even when ids are
    // negative.
    probe.id = INT32_MIN;
    records::IsamFile& headers = db.headers();
    records::Bytes record;
    int rc = headers.firstGreaterOrEqual(records::key::KindId, records::toBytes(probe), record);
    while (rc == records::IsamOk) {
        const auto h = records::fromBytes<records::DbObjectHeader>(record);
        // The key order runs on into the next kind, so the first foreign header ends the walk.
        if (h.kind != kind) { break; }
        out.push_back({PickerLine(h), records::headerName(h), h.id});
        rc = headers.next(records::key::KindId, record);
    }
    // Named lines sort by name because it comes first in the text; unnamed ones start with '#',
    // which sorts before digits and letters.
    std::stable_sort(out.begin(), out.end(),
                     [](const PickerEntry& a, const PickerEntry& b) { return a.text < b.text; });
    return out;
}

void ObjectPicker::open(std::uint16_t kind)
{
    if (beforeListing) beforeListing(kind);
    entries_ = PickerEntries(db_, kind);
    DbSelectMode = 100 + kind;
}

PickerOutcome ObjectPicker::choose(int row, bool retour, std::int32_t pendingDbId)
{
    PickerOutcome outcome;
    R_typ& route = routes_.CurRoute();
    // A row past the end counts as no choice, just like -1.
    const bool haveRow = row >= 0 && row < int(entries_.size());
    if (haveRow) {
        const PickerEntry& entry = entries_[std::size_t(row)];
        std::string name = entry.name.substr(0, std::min<std::size_t>(30, entry.name.size()));
        // Trailing blanks go before the mark is added, so "Oslo  " becomes "Oslo(<--)".
        while (!name.empty() && name.back() == ' ') { name.pop_back(); }
        switch (DbSelectMode) {
        case 102: {
            if (retour) { name += "(<--)"; }
            // An empty route takes the stored name as its own; one with points keeps its name and
            // gets the stored one as second name.
            if (route.Count == 0) {
                route.setName(name);
                std::memset(route.Name2, 0, sizeof route.Name2);
            } else {
                std::memset(route.Name2, 0, sizeof route.Name2);
                // Copying at most size - 1 bytes leaves the last zero from memset as the
                // terminator.
                std::memcpy(route.Name2, name.data(), std::min(name.size(), sizeof route.Name2 - 1));
            }
            outcome.routeChosen = true;
            selectStoredRoute(route, entry.id);
            routes_.RouteInStoredOrder = retour ? 0 : 1;
            outcome.wpPanelDirty = true;
            break;
        }
        case 101: db_.SelectTrack(entry.id); break;
        case 103: outcome.selectedDbId = entry.id; break;
        default: break;
        }
    } else {
        route.LoadPending = 0;
        route.Id = pendingDbId;
        route.State = pendingDbId != 0 ? RouteLoaded : RouteNone;
        outcome.resetRouteEditState = true;
    }
    // Must stay after the switch, since it resets the mode the switch reads.
    close();
    return outcome;
}

}  // namespace routes
