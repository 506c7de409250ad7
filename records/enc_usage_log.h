// The ENC usage log: which official chart cell was in use in each minute of
// the last 12 hours.  A ring of 720 slots of 22 bytes ("log/ENCused.dat"
// under the program folder), slot (local hour mod 12) x 60 + local minute,
// the slot after the one written last carrying the end mark 999999 in its
// agency field.  Archiving copies the ring with its CRC-32 into a read-only
// "log/YYMMDDHH.enc" file beside the ring.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

inline constexpr int kEncSlots = 720;
inline constexpr int kEncSlotSize = 22;
inline constexpr int kEncRingBytes = kEncSlots * kEncSlotSize;  // 15,840
inline constexpr std::int32_t kEncEndMark = 999999;

#pragma pack(push, 1)
struct EncUsageSlot {
    std::uint8_t afterNoon;
    std::uint8_t official;
    std::int32_t agency;  // 0: no cell in use; kEncEndMark: after the last written slot
    char name[8];         // not terminated when 8 long
    std::int16_t edition;
    std::uint16_t editionDay;  // days since 1899-12-30
    std::int16_t update;
    std::uint16_t updateDay;
};
#pragma pack(pop)
static_assert(sizeof(EncUsageSlot) == kEncSlotSize);

// One data set of the chart legend's list.
struct EncDataset {
    std::string name;
    bool official = false;
    bool inUse = false;
    std::int32_t agency = 0;
    int edition = 0;
    double editionDate = 0;  // days since 1899-12-30
    int update = 0;
    double updateDate = 0;
};

using EncRing = std::array<EncUsageSlot, kEncSlots>;

class EncUsageLog {
public:
    // `programFolder` holds "log/"; local time is UTC plus the offset.
    EncUsageLog(QString programFolder, int timeZoneOffsetMinutes = 0)
        : folder_(std::move(programFolder)), tzMinutes_(timeZoneOffsetMinutes)
    {}
    void setTimeZoneOffset(int minutes) { tzMinutes_ = minutes; }

    QString ringPath() const;
    // The ring as stored; a missing or short file reads as zeros where it ends.
    EncRing readRing() const;
    static int slotOf(std::int64_t utcSeconds, int tzMinutes);

    // Once a minute: the first data set in use fills the minute's slot, the
    // next slot gets the end mark.  The ring is replaced as a whole (a
    // temporary file renamed over it).  False when it could not be written.
    bool UpdateEncUsed(std::int64_t utcSeconds, const std::vector<EncDataset>& datasets);

    // Writes the ring and its CRC-32 to a new read-only, hidden archive named
    // after the local date and hour ("yyMMddHH.enc"), listed in the log
    // folder's ".hidden".  One an hour: an archive of that name is kept and
    // no second is made.  The path written, nothing when the ring is missing
    // or the archive was not made.
    std::optional<QString> ArchiveEncUsageLog(std::int64_t utcSeconds);

    // True when an archive's CRC-32 matches its ring bytes.
    static bool VerifyArchive(const QString& path);

private:
    QString folder_;
    int tzMinutes_;
};

}  // namespace records
