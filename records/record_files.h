// The file sets of the record database and the AIS database: record layouts
// and keys.
#pragma once

#include "records/isam.h"

namespace records {

inline constexpr int kObjectHeaderSize = 64;  // DbObjectHeader
inline constexpr int kPointSize = 38;         // DbPoint
inline constexpr int kInfoFixedSize = 8;      // DbInfoRecord fixed part
inline constexpr int kInfoMaxText = 4800;
inline constexpr int kAisInfoSize = 84;  // AisInfoRecord

// Key numbers.
namespace key {
inline constexpr int KindId = 1;         // kind, id
inline constexpr int KindStart = 2;      // kind, start latitude, start longitude
inline constexpr int Id = 3;             // id
inline constexpr int PointOfObject = 5;  // object id, point number
inline constexpr int InfoOfOwner = 7;    // owner, sub-number
inline constexpr int AisName = 11;       // name (first 12 bytes), duplicates
inline constexpr int AisMmsi = 12;       // MMSI, unique
inline constexpr int AisImo = 13;        // IMO number, duplicates
inline constexpr int AisCallSign = 14;   // call sign, duplicates
}  // namespace key

// Data file numbers.
inline constexpr int kIdFile = 0;
inline constexpr int kPointFile = 4;
inline constexpr int kInfoFile = 6;
inline constexpr int kAisFile = 10;

// "\Data_A\id", "\Data_A\point", "\Data_A\info", in that order.
std::vector<FileSetDef> objectFileSets();
// "\Replay\aisinfo".
std::vector<FileSetDef> aisFileSets();

}  // namespace records
