// Date-time values of the settings record and their text in "Skarnelo.ini".
//
// A date-time is a float64 count of days since 1899-12-30 00:00; the
// fraction is the time of day. Before that day the whole part counts days
// back and the fraction is still the (positive) time of day, so -1.25 is
// 1899-12-29 06:00.
//
// The ini text is written in one fixed form, "yyyy-mm-dd hh:mm:ss". Older ini
// files hold the Windows short date and long time of the machine that wrote
// them; those forms are read too:
//   "30.12.1899", "30.12.1899 06:00:00", "30.12.99 6.00.00" (day.month.year),
//   "2024-05-06 17:03:10", "2024/05/06" (year first),
//   "06-05-2024 17:03" (day-month-year),
//   "5/6/2024 5:03:10 PM" (month/day/year with AM/PM),
//   "30/12/2023 17:03:10" (day/month/year without AM/PM, unless the day
//   cannot be first).
// Two-digit years 00..49 are 2000..2049, 50..99 are 1950..1999.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The ini text of a date-time, to the second; empty when the value is not a
// finite date between the years 1 and 9999.
std::string FormatSettingsDateTime(double days);

// The date-time of an ini text in the fixed form or one of the older forms;
// nothing when the text does not convert.
std::optional<double> ParseSettingsDateTime(std::string_view text);

}  // namespace core
