// The alarm vocabulary: one row per alarm code, and the record kept for
// every alarm or warning that stands.
//
// Codes with bit 0x100 are alarms (alarm colour, alarm counter, sound by
// default); codes with bit 0x200 are warnings (warning colour, silent by
// default).  Code 0 is the fallback row and is never raised.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace alarms {

using AlarmCode = std::int16_t;
using ObjectKey = std::array<std::uint8_t, 16>;

inline constexpr AlarmCode kAlarmBit = 0x100;
inline constexpr AlarmCode kWarningBit = 0x200;

// Codes the rest of the program raises by name.
namespace code {
inline constexpr AlarmCode Antigrounding = 0x101;
inline constexpr AlarmCode LostCpa = 0x102;
inline constexpr AlarmCode Cpa = 0x103;
inline constexpr AlarmCode CriticalPoint = 0x104;
inline constexpr AlarmCode Offtrack = 0x105;
inline constexpr AlarmCode WpAlarm = 0x106;
inline constexpr AlarmCode Position1 = 0x107;
inline constexpr AlarmCode Position2 = 0x108;
inline constexpr AlarmCode WrongDatum1 = 0x109;
inline constexpr AlarmCode WrongDatum2 = 0x10a;
inline constexpr AlarmCode DangerObject = 0x10b;
inline constexpr AlarmCode GyroDiff = 0x10c;
inline constexpr AlarmCode AutopilotLost = 0x10e;
inline constexpr AlarmCode RouteEnd = 0x10f;
inline constexpr AlarmCode PositionDiff = 0x110;
inline constexpr AlarmCode Monitor = 0x111;
inline constexpr AlarmCode Heading1 = 0x112;
inline constexpr AlarmCode Heading2 = 0x113;
inline constexpr AlarmCode WaterSpeed = 0x114;
inline constexpr AlarmCode LowSpeed = 0x115;
inline constexpr AlarmCode Caution = 0x20c;
inline constexpr AlarmCode CogSog1 = 0x20d;
inline constexpr AlarmCode CogSog2 = 0x20e;
inline constexpr AlarmCode Ais = 0x216;
inline constexpr AlarmCode Depth = 0x217;
inline constexpr AlarmCode Wind = 0x218;
inline constexpr AlarmCode PossibleDanger = 0x21a;
inline constexpr AlarmCode BackupComm = 0x21b;
inline constexpr AlarmCode WpWarning = 0x21c;
inline constexpr AlarmCode WpWarning2 = 0x21d;
inline constexpr AlarmCode CpaWarning = 0x21e;
inline constexpr AlarmCode Network = 0x21f;
}  // namespace code

inline bool isAlarmCode(AlarmCode c) { return (c & kAlarmBit) != 0; }
inline bool isWarningCode(AlarmCode c) { return (c & kWarningBit) != 0; }

// One row of the alarm table.
struct TAlarmBoxMsg {
    AlarmCode code;
    const char* name;
    std::uint8_t persistent;  // 1 condition, 0 event
    std::int32_t boxFontSize;
    const char* boxText;  // may hold one "\n"
};

// The 44 rows in table order.
std::span<const TAlarmBoxMsg> alarmTableRows();

// The row of a code, or nullopt for a code without a row.
std::optional<TAlarmBoxMsg> findAlarmRow(AlarmCode code);

// One alarm or warning in the alarm list.
struct TAlarm {
    std::int32_t source = 1;
    AlarmCode code = 0;
    double raiseTime = 0.0;  // days since 1899-12-30, local time
    std::string boxText;
    std::int32_t boxFontSize = 0;
    std::string text;
    std::int32_t position[2] = {0, 0};
    std::uint8_t hasPosition = 0;
    std::uint8_t isAlarm = 0;
    std::uint8_t isEvent = 0;
    std::uint8_t active = 0;
    std::uint8_t acknowledged = 0;
    std::uint8_t sounding = 0;
    ObjectKey objectId{};
    std::string extraText;

    // Ordered by raise time only.
    bool operator<(const TAlarm& other) const { return raiseTime < other.raiseTime; }
};

// What a raiser hands over besides source and code.
struct RaiseOptions {
    std::optional<bool> sound;
    std::optional<std::array<std::int32_t, 2>> position;
    std::optional<ObjectKey> objectId;
    std::string extraText;
};

// Builds a new entry from the table as a raise does.
TAlarm makeAlarmEntry(std::int32_t source, AlarmCode code, const std::string& text, double now,
                      const RaiseOptions& options = {});

}  // namespace alarms
