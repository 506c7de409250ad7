// Record layouts of the record database: object headers, points, notes and
// the AIS vessel records.  Packed, little-endian, as stored.
#pragma once

#include "records/record_files.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace records {

#pragma pack(push, 1)
struct DbObjectHeader {
    std::uint16_t origin;  // 0 drawn or loaded here (as in every file before); kOriginReceived
    std::uint16_t kind;
    std::int32_t id;
    std::int32_t startLat;  // 1/10000 minute
    std::int32_t startLon;
    std::int32_t endLat;
    std::int32_t endLon;
    std::uint32_t time;  // UNIX seconds
    std::uint16_t subtype;
    std::uint16_t length;  // 0.1 NM (whole NM for a route of subtype 30)
    std::uint16_t count;   // points; for a symbol its symbol code
    char name[30];         // NUL-padded, not terminated when full
};

struct DbPoint {
    std::uint16_t reserved;
    std::int32_t objectId;
    std::uint16_t number;  // 1..n vertices; 501..549 critical points
    std::int32_t lat;
    std::int32_t lon;
    std::uint32_t time;
    std::uint8_t byKind[18];  // offsets 20..37, by the object's kind
};

struct AisInfoRecord {
    std::uint16_t reserved;
    std::uint8_t staticBlock[78];  // bytes 2..79: MMSI, IMO, call sign, name, ...
    std::uint8_t navStatus;        // 80
    std::uint8_t spare;            // 81
    std::uint8_t imoLow[2];        // 82..83
};
#pragma pack(pop)

static_assert(sizeof(DbObjectHeader) == kObjectHeaderSize);
static_assert(sizeof(DbPoint) == kPointSize);
static_assert(sizeof(AisInfoRecord) == kAisInfoSize);

// `DbObjectHeader::origin` of an object stored from another system's
// sentences (the streamer system's lines); any other value: the object is
// the navigator's.
inline constexpr std::uint16_t kOriginReceived = 1;

// Object kinds.
enum ObjectKind : std::uint16_t {
    KindTrack = 1,
    KindRoute = 2,
    KindLine = 3,
    KindSymbol = 5,
    KindZone = 6,
    KindField = 7,
    KindPositionLine = 8,
    KindPredictedCurrent = 9,
    KindActualCurrent = 10,
};

template <class T>
Bytes toBytes(const T& rec)
{
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &rec, sizeof(T));
    return b;
}

template <class T>
T fromBytes(const Bytes& b)
{
    T rec{};
    std::memcpy(&rec, b.data(), std::min(b.size(), sizeof(T)));
    return rec;
}

// 16-bit and 32-bit fields inside a point's by-kind bytes (offset from the record start).
inline void putU16(DbPoint& p, int offset, std::uint16_t v) { std::memcpy(p.byKind + offset - 20, &v, 2); }
inline std::uint16_t getU16(const DbPoint& p, int offset)
{
    std::uint16_t v;
    std::memcpy(&v, p.byKind + offset - 20, 2);
    return v;
}

// A note: owner, sub-number and up to 4800 bytes of text.
Bytes makeInfoRecord(std::int32_t owner, std::uint16_t subNumber, const std::string& text);
std::string infoText(const Bytes& record);

// The name field as text (cut at the first NUL, at most 30 bytes).
std::string headerName(const DbObjectHeader& h);
void setHeaderName(DbObjectHeader& h, const std::string& name);

}  // namespace records
