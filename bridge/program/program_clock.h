// The program's one clock: UTC from the program's clock, and its local time
// by the program's own time-zone setting (`time_zone`, 10-minute units), the
// same for route ETAs, alarm times, screen-dump names, reports, replay files
// and the per-minute and per-day work of the ticks.  The PC's own zone is
// never read for them.
#pragma once

#include "core/setup_rec.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <cstdint>

namespace bridge {

// The program's offset from UTC in minutes.
inline int ProgramZoneMinutes(const core::SetupRec& settings) { return int(settings.time_zone) * 10; }

// UNIX seconds of the program's clock.
inline std::int64_t ProgramNowUtc(const platform::IClock& clock)
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock.nowUtc().time_since_epoch()).count();
}

// A UTC moment as the program's local wall time (the result's fields are
// the local date and time; its time spec carries the program's offset).
inline QDateTime ProgramLocalTime(std::int64_t utcSeconds, const core::SetupRec& settings)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone(ProgramZoneMinutes(settings) * 60));
}

inline QDateTime ProgramLocalNow(const platform::IClock& clock, const core::SetupRec& settings)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.nowUtc().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(ProgramZoneMinutes(settings) * 60));
}

// The program's local time in days since 1899-12-30 (the alarm list's stamps).
inline double ProgramLocalDays(const platform::IClock& clock, const core::SetupRec& settings)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.nowUtc().time_since_epoch()).count();
    return (double(ms) / 1000.0 + double(ProgramZoneMinutes(settings)) * 60.0) / 86400.0 + 25569.0;
}

}  // namespace bridge
