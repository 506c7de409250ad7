/*
 * Checks the recorder of the own ship's past track, which stores points in two places: a database
 * point at a change of minute or on a mark request, and ring points spaced by pixels on the
 * screen. Each pass reads the input the test has prepared and updates the settings record, where
 * the last minute, the track length and the ring index are kept. Passes therefore build on one
 * another, and a test must change minute, position or course to get a new point.
 */
#include "bridge/voyage/past_track.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace bridge;

namespace {

// This store accepts every point and keeps a copy, so the tests can count the points and look into
// them.
struct Store final : ITrackPointStore {
    bool AddTrackPoint(const records::OwnShipSample& own) override
    {
        points.push_back(own);
        return true;
    }
    std::vector<records::OwnShipSample> points;
};

// A north-up view at 1 pixel per 1/1000 degree, around 60 N 5 E.
struct View final : core::IScreenConverter {
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        // Rounding matters here: cutting off the fraction could turn 159.99 pixels into 159 and
        // spoil the exact step tests. Below, latitude is subtracted from 60 because screen y grows
        // downwards.
        s.x = int(std::lround((core::nrm2deg(g.lon) - 5.0) * 1000.0));
        s.y = int(std::lround((60.0 - core::nrm2deg(g.lat)) * 1000.0));
        return true;
    }
    bool screenToGeo(const core::ScreenPoint&, core::GeoPoint&) const override { return false; }
};

class PastTrackTest : public ::testing::Test {
protected:
    PastTrackTest() : setup(std::make_unique<core::SetupRec>())
    {
        in.own = core::geoPointFromDegrees(60.0, 5.0);
        in.ownKnown = true;
        in.cog = 90;
        in.sog = 12;
        in.minute = 10;
        in.nowUtc = 1'800'000'000;
        // Equal to the input's minute, so a first pass sees no change of minute.
        setup->track_step = 10;
        setup->ring_index = 0;
    }
    TrackPassResult pass() { return recorder.fullPass(in, *setup, store, &view); }

    std::unique_ptr<core::SetupRec> setup;
    Store store;
    View view;
    PastTrackRecorder recorder;
    TrackPassInput in;
};

TEST(RingStep, ByCourseChange)
{
    // Each bound belongs to the finer step: a change of 3.99 degrees still gives 160 pixels, 4
    // gives 80. Sharper turns thus get closer points.
    const std::pair<double, int> table[] = {{0, 160},   {3.99, 160}, {4, 80},    {5.99, 80}, {6, 40}, {9, 20},
                                            {13.4, 20}, {13.5, 10},  {19.9, 10}, {20, 5},    {180, 5}};
    for (const auto& [change, step] : table) EXPECT_EQ(ringStepPixels(change), step) << change;
}

TEST_F(PastTrackTest, ADatabasePointAtAMinuteChangeWhileMovingFasterThanHalfAKnot)
{
    pass();  // same minute: nothing
    EXPECT_TRUE(store.points.empty());

    in.minute = 11;
    in.sog = 0.5f;
    EXPECT_FALSE(pass().databasePoint);
    // The minute counts as dealt with even though 0.5 kn is too slow for a point.
    EXPECT_EQ(setup->track_step, 11);

    in.minute = 12;
    in.sog = 0.6f;
    setup->trk_show_mark = 1;
    const auto r = pass();
    EXPECT_TRUE(r.databasePoint);
    ASSERT_EQ(store.points.size(), 1u);
    EXPECT_EQ(store.points[0].lat, in.own.lat);
    ASSERT_TRUE(r.label.has_value());
    EXPECT_EQ(r.label->kind, 1);

    // The track grows by the distance from the last point, a jump of 10 NM or more does not count.
    const float before = setup->track_last;
    in.minute = 13;
    in.own = core::geoPointFromDegrees(60.0 + 1.0 / 60.0, 5.0);  // 1 NM north
    pass();
    EXPECT_NEAR(setup->track_last - before, 1.0, 0.01);
    in.minute = 14;
    // This is 59 NM from the last point. The length stays as it was, but the point itself is still
    // stored, as the third one.
    in.own = core::geoPointFromDegrees(61.0, 5.0);
    pass();
    EXPECT_NEAR(setup->track_last - before, 1.0, 0.01);
    EXPECT_EQ(store.points.size(), 3u);

    // Replay or no fix: no database point.
    in.minute = 15;
    in.replay = true;
    EXPECT_FALSE(pass().databasePoint);
}

TEST_F(PastTrackTest, AMarkRequestStoresAMarkedPointAndIsCleared)
{
    // The minute is unchanged, so the request alone causes this point. Its label is of kind 3,
    // against kind 1 for the minute mark above.
    recorder.TrackMarkRequest = true;
    const auto r = pass();
    ASSERT_EQ(store.points.size(), 1u);
    EXPECT_TRUE(store.points[0].markRequest);
    EXPECT_EQ(r.label->kind, 3);
    EXPECT_TRUE(r.ringPoint);
    EXPECT_EQ(setup->ring_marks[0], 1);
    EXPECT_FALSE(recorder.TrackMarkRequest);
}

TEST_F(PastTrackTest, RingPointsFollowTheScreenStepAndTheIndexWraps)
{
    EXPECT_TRUE(pass().ringPoint);  // the first point starts the ring
    EXPECT_EQ(setup->ring_index, 1);
    // Course and speed are kept in tenths: 90 degrees as 900, 12 kn as 120.
    EXPECT_EQ(setup->SecondaryTrackRing[0].cog, 900);
    EXPECT_EQ(setup->SecondaryTrackRing[0].sog, 120);
    // Straight on: a point every 160 pixels.
    in.own = core::geoPointFromDegrees(60.0, 5.159);
    // In this view 5.159 E is 159 pixels from the first point, one short of the step.
    EXPECT_FALSE(pass().ringPoint);
    in.own = core::geoPointFromDegrees(60.0, 5.160);
    EXPECT_TRUE(pass().ringPoint);
    // A course change of 20 degrees: 5 pixels.
    in.cog = 110;
    // The distance counts from the last ring point at 5.160 E, so this is exactly 5 pixels on.
    in.own = core::geoPointFromDegrees(60.0, 5.165);
    EXPECT_TRUE(pass().ringPoint);
    EXPECT_EQ(setup->SecondaryTrackRing[2].time, in.nowUtc);

    // 719 is the last index of the ring, so the point stored there sends the index back to 0.
    setup->ring_index = 719;
    in.own = core::geoPointFromDegrees(60.0, 5.5);
    EXPECT_TRUE(pass().ringPoint);
    EXPECT_EQ(setup->ring_index, 0);
    setup->ring_index = 5000;  // a damaged index starts again at 0
    in.own = core::geoPointFromDegrees(60.0, 5.9);
    EXPECT_TRUE(pass().ringPoint);
    EXPECT_EQ(setup->ring_index, 1);
}

TEST_F(PastTrackTest, TheSecondShipVariantTakesItsPositionAndFreshSensor)
{
    in.secondShipTrack = true;
    in.pos2 = core::geoPointFromDegrees(60.001, 5.001);
    in.cogSog2Fresh = true;
    in.cog2 = 95;
    in.sog2 = 11;
    // The ring is empty, so this point needs no distance. The values below must come from the
    // second ship: the own ship's course and speed would give 900 and 120.
    EXPECT_TRUE(pass().ringPoint);
    const core::TrackRingEntry& e = setup->SecondaryTrackRing[0];
    EXPECT_EQ(e.lat, in.pos2.lat);
    EXPECT_EQ(e.cog, 950);
    EXPECT_EQ(e.sog, 110);
    EXPECT_EQ(recorder.lastRingPos(), in.pos2);
}

}  // namespace
