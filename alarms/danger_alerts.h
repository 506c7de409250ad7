// The rows of the anti-grounding alerts: the caution and danger objects of
// the look-ahead, or the route-check results of one route leg by leg, with
// the route-check marks they leave on the route's waypoints.  Pure logic;
// the alerts dialog shows the rows.
#pragma once

#include "alarms/alarm_manager.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace alarms {

inline constexpr const char* kInvalidCheckText = "! Invalid check! ( leg too long ) !";
inline constexpr const char* kLookAheadInvalidText = "! Invalid check! ( area not checked ) !";

// Waypoint mark bits a route check leaves.
namespace mark {
inline constexpr std::uint8_t Danger = 0x01;
inline constexpr std::uint8_t DangerPart = 0x02;
inline constexpr std::uint8_t Unchecked = 0x04;
inline constexpr std::uint8_t UncheckedPart = 0x08;
inline constexpr std::uint8_t Caution = 0x10;
inline constexpr std::uint8_t CautionPart = 0x20;
}  // namespace mark

struct AlertRow {
    std::string object;         // column 0
    std::string depth;          // column 1
    std::string chart;          // column 2
    bool danger = false;        // second group
    bool invalidCheck = false;  // the engine could not check here
    std::size_t listIndex = 0;  // the entry of its list (cautions or dangers)
};

struct AlertRows {
    std::vector<AlertRow> rows;
    std::size_t firstGroupRows = 0;  // caution rows, before the dangers
};

using ClassNameFn = std::function<std::string(std::int32_t)>;

// A route's results: cautions first, then dangers; results whose leg index
// is above waypoints - 2 are left out.  Each row starts with the leg's
// number ("L+1 +  " for a part of the leg, "L+2 =  " otherwise).  marks
// holds one byte per waypoint of the route and receives the mark bits.
AlertRows routeAlertRows(const std::vector<TDangerObject>& cautions, const std::vector<TDangerObject>& dangers,
                         int waypoints, bool lineEditMode, const ClassNameFn& className, std::span<std::uint8_t> marks);
// The look-ahead's cautions, then its dangers.
AlertRows lookAheadAlertRows(const std::vector<TDangerObject>& cautions, const std::vector<TDangerObject>& dangers,
                             const ClassNameFn& className);
// The leading decimal number of a row's text (the leg's waypoint), 0 when none.
int leadingNumber(const std::string& text);

}  // namespace alarms
