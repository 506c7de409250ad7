// A mariner's symbol (subtype 1, size 12) stored at one position in the
// program's record database, for tests that query or pick stored objects.
#pragma once

#include "bridge/editing/stored_objects.h"
#include "core/geodesy.h"
#include "records/object_database.h"

#include <cstdint>

namespace mainwindow_test {

inline records::DbObjectHeader storedSymbolHeader(std::uint32_t id, const core::GeoPoint& at)
{
    records::DbObjectHeader symbol{};
    symbol.kind = records::KindSymbol;
    symbol.id = id;
    symbol.subtype = 1;
    symbol.count = 12;
    symbol.startLat = symbol.endLat = records::toTenThousandthMinutes(at.lat);
    symbol.startLon = symbol.endLon = records::toTenThousandthMinutes(at.lon);
    return symbol;
}

// The pick of that symbol as the chart mouse finds it.
inline bridge::ObjectPickResult storedSymbolPick(const records::DbObjectHeader& symbol, const core::GeoPoint& at)
{
    bridge::ObjectPickResult pick;
    pick.found = true;
    pick.header = symbol;
    pick.at = at;
    return pick;
}

}  // namespace mainwindow_test
