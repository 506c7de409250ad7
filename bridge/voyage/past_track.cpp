/*
 * Decides at each full pass whether the own track gets a database point, a ring point, both or
 * neither, and returns what was done with the labels to draw. The two decisions are separate but
 * share the minute change and the mark request, which are therefore read at the start and reset
 * only at the end. The ring, its index and the last minute live in the settings record, while the
 * last positions and course live in the recorder.
 */
#include "bridge/voyage/past_track.h"

#include "core/geodesy_lib.h"

#include <cmath>
#include <cstdlib>

namespace bridge {

namespace {

// Turns a difference of two courses into the smaller angle between them, 0 to 180: 350 against 10
// gives 340, then 20.
double foldAngle(double d)
{
    d = std::fmod(std::fabs(d), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// One decimal in 16 bits: 359.9 is stored as 3599. Values up to 3276.7 fit.
std::int16_t tenths(float v) { return static_cast<std::int16_t>(std::lround(double(v) * 10.0)); }

}  // namespace

// The sharper the turn, the closer the points, so that curves keep their shape. A limit belongs to
// the next band: 3.9 degrees gives 160 pixels, 4.0 gives 80.
int ringStepPixels(double change)
{
    if (change < 4.0) return 160;
    if (change < 6.0) return 80;
    if (change < 9.0) return 40;
    if (change < 13.5) return 20;
    if (change < 20.0) return 10;
    return 5;
}

TrackPassResult PastTrackRecorder::fullPass(const TrackPassInput& in, core::SetupRec& setup, ITrackPointStore& store,
                                            const core::IScreenConverter* view)
{
    TrackPassResult result;
    const bool minuteChanged = in.minute != setup.track_step;
    const bool mark = TrackMarkRequest;
    const bool hasFix = in.own.lat != 0 && in.own.lon != 0;

    // Database point.
    if ((minuteChanged || mark) && in.sog > 0.5f && hasFix && !in.replay) {
        if (in.trackDisplay && !in.secondShipTrack) {
            const int kind = mark ? 3 : (setup.trk_show_mark ? 1 : 0);
            if (kind) result.label = TrackLabel{kind, in.own, tenths(in.cog), in.nowUtc};
        }
        double distance = 0;
        core::InvPosComputation(lastTrackPos_, in.own, distance);
        if (std::isfinite(distance) && distance < 10.0) setup.track_last += float(distance);
        records::OwnShipSample sample;
        sample.lat = in.own.lat;
        sample.lon = in.own.lon;
        sample.sog = in.sog;
        sample.cog = in.cog;
        sample.waterTemp = in.waterTemp;
        sample.depth = in.depth;
        sample.markRequest = mark;
        result.databasePoint = store.AddTrackPoint(sample);
        result.databasePointFailed = !result.databasePoint;
        lastTrackPos_ = in.own;
    }

    // Ring point.  After a restart the ring goes on from its last entry.
    if (!ringStarted_ && setup.ring_index >= 0 && setup.ring_index < core::kTrackRingSize) {
        // ring_index is the slot to be written next, so the last entry lies one before it, or at
        // the end of the ring when the index is 0. A latitude of 0 marks an unused entry.
        const core::TrackRingEntry& last =
            setup.SecondaryTrackRing[setup.ring_index == 0 ? core::kTrackRingSize - 1 : setup.ring_index - 1];
        if (last.lat != 0) {
            lastRingPos_ = {last.lon, last.lat};
            lastRingCourse_ = float(last.cog) / 10.0f;
            ringStarted_ = true;
        }
    }
    if (in.ownKnown) {
        const int step = ringStepPixels(foldAngle(double(lastRingCourse_) - double(in.cog)));
        const core::GeoPoint reference = in.secondShipTrack ? in.pos2 : in.own;
        // Before the first entry a point is always due. Later, without a projection, only a mark
        // or a minute change with time marks on brings one.
        bool far = !ringStarted_;
        core::ScreenPoint a, b;
        // Either axis reaching the step is enough. The subtraction is done in 64 bits so that
        // far-off pixel values cannot overflow.
        if (ringStarted_ && view && view->geoToScreen(lastRingPos_, a) && view->geoToScreen(reference, b))
            far = std::abs(std::int64_t(a.x) - b.x) >= step || std::abs(std::int64_t(a.y) - b.y) >= step;
        if (far || (minuteChanged && setup.trk_show_mark) || mark) {
            if (setup.ring_index < 0 || setup.ring_index >= core::kTrackRingSize) setup.ring_index = 0;
            const int index = setup.ring_index;
            core::TrackRingEntry& e = setup.SecondaryTrackRing[index];
            e.sog = tenths(in.sog);
            e.cog = tenths(in.cog);
            setup.ring_marks[index] = mark ? 1 : 0;
            if (in.secondShipTrack) {
                if (in.trackDisplay && index > 0 && setup.trk_show_mark2)
                    result.ringLabel = TrackLabel{mark ? 3 : 2, in.pos2, tenths(in.cog2), in.nowUtc};
                lastRingPos_ = in.pos2;
                e.lon = in.pos2.lon;
                e.lat = in.pos2.lat;
                // Without fresh data from the second sensor the entry keeps the own ship's speed
                // and course beside the second position.
                if (in.cogSog2Fresh) {
                    e.sog = tenths(in.sog2);
                    e.cog = tenths(in.cog2);
                }
            } else {
                if (in.trackDisplay && (mark || setup.trk_show_mark))
                    result.ringLabel = TrackLabel{mark ? 3 : 1, in.own, tenths(in.cog), in.nowUtc};
                lastRingPos_ = in.own;
                e.lon = in.own.lon;
                e.lat = in.own.lat;
            }
            lastRingCourse_ = in.cog;
            ringStarted_ = true;
            e.time = in.nowUtc;
            // After the last slot the index returns to 0, and the oldest entries are overwritten.
            setup.ring_index = index + 1 >= core::kTrackRingSize ? 0 : index + 1;
            result.ringPoint = true;
        }
    }

    // Noted even if no point was taken, so a minute that changed while the ship lay still is not
    // recorded later.
    setup.track_step = static_cast<std::int16_t>(in.minute);
    TrackMarkRequest = false;
    return result;
}

}  // namespace bridge
