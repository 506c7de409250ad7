// The own past track as the display passes record it: a point in the record
// database at every minute change (or on a mark request) while the ship
// moves, and a point in the secondary track ring of the settings record
// whenever the ship has moved far enough on the screen for the course change
// since the last ring point.  Positions are geographic; the view is asked
// for screen distances only when a pass decides.
#pragma once

#include "core/geodesy.h"
#include "core/navgeometry.h"
#include "core/setup_rec.h"
#include "records/object_database.h"

#include <cstdint>
#include <optional>

namespace bridge {

// Where database track points go (`TDbObj::AddTrackPoint`).
class ITrackPointStore {
public:
    virtual ~ITrackPointStore() = default;
    virtual bool AddTrackPoint(const records::OwnShipSample& own) = 0;
};

// The record database as the store.
class DatabaseTrackStore final : public ITrackPointStore {
public:
    explicit DatabaseTrackStore(records::ObjectDatabase& db) : db_(db) {}
    bool AddTrackPoint(const records::OwnShipSample& own) override { return db_.AddTrackPoint(own); }

private:
    records::ObjectDatabase& db_;
};

struct TrackPassInput {
    core::GeoPoint own;
    bool ownKnown = false;
    float cog = 0;  // degrees
    float sog = 0;  // knots
    float waterTemp = 0;
    float depth = 0;
    int minute = 0;            // minute of the local clock
    std::int32_t nowUtc = 0;   // UNIX seconds
    bool replay = false;       // replay running: no database points
    bool trackDisplay = true;  // the "Track" tool button is down
    // The second ship's track is shown (`ship_pos2_show` and `trk_visible2`).
    bool secondShipTrack = false;
    core::GeoPoint pos2;
    bool cogSog2Fresh = false;  // the second COG/SOG sensor has data
    float cog2 = 0;             // RsdValue: course of the second sensor
    float sog2 = 0;             // RsdValue2: speed of the second sensor
};

// A time label the overlay writes at a recorded point (kinds 1 time mark,
// 2 secondary mark, 3 marked point).
struct TrackLabel {
    int kind = 0;
    core::GeoPoint at;
    int course10 = 0;
    std::int32_t time = 0;
};

struct TrackPassResult {
    bool databasePoint = false;        // a point went into the record database
    bool databasePointFailed = false;  // a point was due but the store refused it
    bool ringPoint = false;
    std::optional<TrackLabel> label;      // with the database point
    std::optional<TrackLabel> ringLabel;  // with the ring point
};

// Screen step (pixels) between ring points for a course change in degrees.
int ringStepPixels(double courseChangeDeg);

class PastTrackRecorder {
public:
    // The recording of a full pass.  `view` projects positions for the ring's
    // screen step; without a projection the step test is skipped.
    TrackPassResult fullPass(const TrackPassInput& in, core::SetupRec& setup, ITrackPointStore& store,
                             const core::IScreenConverter* view);

    // The display segment of every pass: the track from `lastTrackPos()` to
    // the own ship; afterwards the own position is its start.
    void passSegment(const core::GeoPoint& own) { lastTrackPos_ = own; }

    // Set by the F9 key (at most once in 60 s); cleared after a full pass.
    bool TrackMarkRequest = false;

    core::GeoPoint lastTrackPos() const { return lastTrackPos_; }
    void setLastTrackPos(const core::GeoPoint& p) { lastTrackPos_ = p; }
    core::GeoPoint lastRingPos() const { return lastRingPos_; }
    float lastRingCourse() const { return lastRingCourse_; }

private:
    core::GeoPoint lastTrackPos_{};
    core::GeoPoint lastRingPos_{};
    float lastRingCourse_ = 0;
    bool ringStarted_ = false;
};

}  // namespace bridge
