// The "Past Tracks" choices: which stored own tracks are drawn (by a span of
// dates or the last period before the last fix), their labels and time
// marks, the secondary ring's visibility, length and marks, and the track
// operations started on the chart (select, cut, delete).  It sets settings
// and asks the chart mouse for its modes; drawing and picking are elsewhere.
#pragma once

#include "core/setup_rec.h"

#include <QStringList>

#include <cstdint>
#include <functional>

namespace records {
class ObjectDatabase;
}

namespace bridge {

// The stored tracks to draw, as UNIX seconds.
struct TrackTimeSelection {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t after = 0;
};

// UNIX time of the fixed early date the last-period choice uses for the span.
inline constexpr std::int64_t kEarlyTrackDate = 315529201;

class PastTrackChoices {
public:
    // The items of the last-period list and the time-mark lists.
    static const QStringList& lastPeriodItems();
    static const QStringList& markItems();
    // Days before the day of the last fix for a last-period item (0..7).
    static int lastPeriodDays(int item);

    // What the settings select; `lastFixUtc` is the UNIX time of the last
    // position fix and `zoneMinutes` the program's time-zone offset (the
    // "day" of the last fix is a local day).
    static TrackTimeSelection selection(const core::SetupRec& settings, std::int64_t lastFixUtc, int zoneMinutes);

    // Date-time values of the date pickers (days since 30 December 1899) and
    // UNIX seconds.
    static std::int64_t unixOfDateTime(double days);
    static double dateTimeOfUnix(std::int64_t seconds);

    struct Hooks {
        // The tool bar's "Track" button down or up.
        std::function<void(bool)> trackButton;
        // The object list chooses tracks (the chart fills it).
        std::function<void()> selectTracks;
        // The selected-track list is emptied.
        std::function<void()> clearSelectedTracks;
        // The next click cuts the selected track at the clicked point.
        std::function<void()> cutMode;
        // The next pick on a drawn track deletes it.
        std::function<void()> deleteMode;
        // The dialog closed: redraw soon, refresh the data-copy choices.
        std::function<void()> closed;
        // A warning for the user (a young track is kept).
        std::function<void(const QString&)> warn;
    };

    PastTrackChoices(core::SetupRec& settings, Hooks hooks) : s_(settings), hooks_(std::move(hooks)) {}

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    void setSpan(bool bySpan);
    void setSecondaryVisible(bool on);
    void show();  // "Show"
    void hide();  // "Hide"
    void select();
    void cut();
    void deletePrimary();
    // "Delete" of the recorded track: the ring is emptied whatever the
    // database answers; the recorded track object is deleted unless the
    // database refuses a young track.
    void clearRecordedTrack(records::ObjectDatabase* database);
    void closed();

    // Empties the secondary ring.
    static void clearRing(core::SetupRec& settings);

private:
    core::SetupRec& s_;
    Hooks hooks_;
};

}  // namespace bridge
