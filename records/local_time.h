// The local time of a UTC instant as the records store it: a date and time
// shifted by the time zone's minutes, kept as UTC so that no zone rule of
// the machine applies.
#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>

namespace records {

inline QDateTime localTime(std::int64_t utcSeconds, int tzMinutes)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds + std::int64_t{tzMinutes} * 60, Qt::UTC);
}

}  // namespace records
