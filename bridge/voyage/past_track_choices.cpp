/*
 * Turns the stored settings into the three times that decide which past tracks are drawn, and
 * passes the dialog's buttons on to the chart through hooks. selection() either converts the
 * stored picker dates or counts whole local days back from the last fix. The setters write
 * straight into the shared settings record, while showing, hiding, selecting and cutting work
 * through whichever hooks are set.
 */
#include "bridge/voyage/past_track_choices.h"

#include "records/object_database.h"

#include <array>
#include <cmath>

namespace bridge {

namespace {

// Runs parallel to lastPeriodItems(): entry 4, 7 days, belongs to " 1 week", so both lists must
// change together. A month counts as 30 days.
constexpr std::array<int, 8> kLastPeriodDays{0, 1, 2, 3, 7, 14, 30, 90};
constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970 as a date-time value

}  // namespace

const QStringList& PastTrackChoices::lastPeriodItems()
{
    static const QStringList items{QStringLiteral(" today."),  QStringLiteral(" 1 day"),   QStringLiteral(" 2 days"),
                                   QStringLiteral(" 3 days"),  QStringLiteral(" 1 week"),  QStringLiteral(" 2 weeks"),
                                   QStringLiteral(" 1 month"), QStringLiteral(" 3 months")};
    return items;
}

const QStringList& PastTrackChoices::markItems()
{
    static const QStringList items{QStringLiteral("6 m."),  QStringLiteral("10 m."), QStringLiteral("15 m."),
                                   QStringLiteral("30 m."), QStringLiteral("1 h."),  QStringLiteral("2 h."),
                                   QStringLiteral("4 h.")};
    return items;
}

int PastTrackChoices::lastPeriodDays(int item)
{
    if (item < 0 || item >= int(kLastPeriodDays.size())) return 0;
    return kLastPeriodDays[std::size_t(item)];
}

std::int64_t PastTrackChoices::unixOfDateTime(double days)
{
    // Rounding a NaN or an infinity to an integer has no defined result, so such values become 0.
    if (!std::isfinite(days)) return 0;
    return std::int64_t(std::llround((days - kUnixEpochDays) * 86400.0));
}

double PastTrackChoices::dateTimeOfUnix(std::int64_t seconds) { return kUnixEpochDays + double(seconds) / 86400.0; }

TrackTimeSelection PastTrackChoices::selection(const core::SetupRec& s, std::int64_t lastFixUtc, int zoneMinutes)
{
    TrackTimeSelection out;
    if (s.trk_span != 0) {
        out.from = unixOfDateTime(s.trk_sel_from);
        out.to = unixOfDateTime(s.trk_sel_to);
        out.after = unixOfDateTime(s.trk_sel_after);
        return out;
    }
    out.from = kEarlyTrackDate;
    out.to = kEarlyTrackDate;
    // Midnight (local) of the day of the last fix, less the period's days.
    const std::int64_t zone = std::int64_t(zoneMinutes) * 60;
    const std::int64_t local = lastFixUtc + zone;
    // Integer division rounds towards zero, so times before 1970 need the shift to land on the
    // earlier day: local = -1 gives -86400 / 86400 = -1, not 0.
    const std::int64_t day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    // With a zone of 60 minutes, a fix at 90000 is 93600 local, which is day 1; the " today." item
    // then gives 86400 - 3600 = 82800, local midnight as UTC.
    out.after = (day - lastPeriodDays(s.trk_time_last)) * 86400 - zone;
    return out;
}

void PastTrackChoices::clearRing(core::SetupRec& s)
{
    s.ring_index = 0;
    for (core::TrackRingEntry& e : s.SecondaryTrackRing) e.lat = 0;
}

void PastTrackChoices::setSpan(bool bySpan) { s_.trk_span = bySpan ? 1 : 0; }

void PastTrackChoices::setSecondaryVisible(bool on)
{
    s_.trk_visible2 = on ? 1 : 0;
    if (s_.ship_pos2_show) clearRing(s_);
}

void PastTrackChoices::show()
{
    if (hooks_.trackButton) hooks_.trackButton(true);
}

void PastTrackChoices::hide()
{
    if (hooks_.clearSelectedTracks) hooks_.clearSelectedTracks();
    if (hooks_.trackButton) hooks_.trackButton(false);
}

void PastTrackChoices::select()
{
    if (hooks_.selectTracks) hooks_.selectTracks();
    if (hooks_.trackButton) hooks_.trackButton(true);
}

void PastTrackChoices::cut()
{
    if (hooks_.cutMode) hooks_.cutMode();
    if (hooks_.trackButton) hooks_.trackButton(true);
}

void PastTrackChoices::deletePrimary()
{
    if (hooks_.deleteMode) hooks_.deleteMode();
    if (hooks_.trackButton) hooks_.trackButton(true);
}

void PastTrackChoices::clearRecordedTrack(records::ObjectDatabase* database)
{
    clearRing(s_);
    if (!database) return;
    using R = records::ObjectDatabase::DeleteResult;
    // The deletion runs whether or not a warning hook is set, because it stands first in the
    // condition.
    if (database->DeleteObject(1, s_.track_id) == R::RefusedYoungTrack && hooks_.warn)
        hooks_.warn(QStringLiteral("A track younger than 93 days is kept."));
}

void PastTrackChoices::closed()
{
    if (hooks_.closed) hooks_.closed();
}

}  // namespace bridge
