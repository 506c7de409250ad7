/*
 * Checks the object database on real files in a temporary directory, with a fake clock and a setup
 * record that the database updates as tracks start and grow. The tests act through the database's
 * own operations and then read the headers, points and notes sets directly to see what was stored.
 * They cover the choice of ids and point numbers, the life of the own track, deletion by age, and
 * the saving of target tracks. The last test locks the files from a second SQLite connection and
 * follows queued writes through the heartbeat, a close and the next start.
 */
#include "records/object_database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <set>

using namespace records;

namespace {

struct Db : ::testing::Test {
    std::filesystem::path dir;
    // The database keeps its track id and point count here, and the tests read them back. It is a
    // fixture member so that it survives closing the database and can be handed to the next open.
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<ObjectDatabase> db;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
            ("objdb-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        // The fixed time makes track ages exact, whenever the test runs.
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        std::vector<OpenReport> reports;
        std::string error;
        db = ObjectDatabase::OpenDatabase(dir, setup, clock, &reports, &error);
        ASSERT_TRUE(db) << error;
        ASSERT_EQ(reports.size(), 4u);  // every set was missing and is created usable
        for (const auto& r : reports) EXPECT_EQ(r.outcome, OpenReport::Outcome::Created);
    }
    void TearDown() override
    {
        // The database has to be closed before its files are removed.
        db.reset();
        std::filesystem::remove_all(dir);
    }
    void addHeader(std::uint16_t kind, std::int32_t id, std::uint32_t time = 0, std::uint16_t count = 0)
    {
        DbObjectHeader h{};
        h.kind = kind;
        h.id = id;
        // Kind and start position together form a unique key, so headers of one kind with equal
        // starts would be refused as duplicates.
        h.startLat = id;  // distinct start positions
        h.time = time;
        h.count = count;
        ASSERT_EQ(db->headers().add(toBytes(h)), IsamOk);
    }
    // Needs no header for the object, which the deletion test uses to leave points without an
    // owner.
    void addPoint(std::int32_t object, std::uint16_t number)
    {
        DbPoint p{};
        p.objectId = object;
        p.number = number;
        ASSERT_TRUE(db->WritePoint(p));
    }
    // Reads the fake clock, so ages counted back from it agree with the time the database sees.
    std::uint32_t now() const
    {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(clock.nowUtc().time_since_epoch()).count());
    }
    OwnShipSample own(double lat, double lon) const
    {
        OwnShipSample s;
        s.lat = core::deg2nrm(lat);
        s.lon = core::deg2nrm(lon);
        s.sog = 12.3;
        s.cog = 45.6;
        s.depth = 20.5;
        return s;
    }
};

}  // namespace

TEST_F(Db, NewObjectIds)
{
    EXPECT_EQ(db->NewObjectId(1), 1001);
    addHeader(KindTrack, 1001);
    addHeader(KindTrack, 1002);
    // Asking for an id reserves nothing by itself; the number moves on here because headers 1001
    // and 1002 were stored.
    EXPECT_EQ(db->NewObjectId(1), 1003);
    EXPECT_EQ(db->NewObjectId(3), 10001);
    db->setRouteReplication(true, 512340000);
    // With replication on, ids are built on the station's base: routes start at base + 1 and
    // tracks at base + 5001.
    EXPECT_EQ(db->NewObjectId(2), 512340001);
    EXPECT_EQ(db->NewObjectId(1), 512345001);  // a replicating station's tracks apart from the other's
    // A route's id given out here marks the route as made here, whatever
    // base the station takes later; the mark goes with the route.
    EXPECT_TRUE(db->RouteMadeHere(512340001));
    EXPECT_FALSE(db->RouteMadeHere(512345001));
    addHeader(KindRoute, 512340001);
    db->setRouteReplication(true, 512350000);
    EXPECT_TRUE(db->RouteMadeHere(512340001));
    EXPECT_EQ(db->DeleteObject(KindRoute, 512340001), ObjectDatabase::DeleteResult::Deleted);
    // Deleting the route removes the mark as well, so the id no longer counts as made here.
    EXPECT_FALSE(db->RouteMadeHere(512340001));

    std::set<std::int32_t> seen;
    for (int i = 0; i < 30; ++i) {
        const auto id = db->NewObjectId(9);
        EXPECT_GT(id, 100000);
        EXPECT_TRUE(seen.insert(id).second);
        // Storing each id makes it taken, so the next request has to avoid it.
        addHeader(KindLine, id);
    }
}

TEST_F(Db, FreeSubNumber)
{
    addHeader(KindRoute, 5);
    EXPECT_EQ(db->FreeSubNumber(5), 501);
    addPoint(5, 501);
    addPoint(5, 503);
    // The lowest gap is used, not the number after the highest: with 501 and 503 taken the answer
    // is 502.
    EXPECT_EQ(db->FreeSubNumber(5), 502);
    for (int n = 502; n <= 548; ++n)
        if (n != 503) addPoint(5, static_cast<std::uint16_t>(n));
    EXPECT_EQ(db->FreeSubNumber(5), 549);  // the last number is still given
    addPoint(5, 549);
    // The range 501 to 549 holds 49 numbers; when all are taken the result is -1.
    EXPECT_EQ(db->FreeSubNumber(5), -1);
}

TEST_F(Db, OwnTrackLifecycle)
{
    EXPECT_FALSE(db->AddTrackPoint(own(0, 0)));  // 0 N 0 E is no position
    // No track being recorded: the point is not stored, and says so.
    EXPECT_FALSE(db->AddTrackPoint(own(47.4, -122.2)));
    EXPECT_EQ(setup.track_points, 0);
    ASSERT_TRUE(db->StartTrack(own(47.5, -122.25)));
    EXPECT_EQ(setup.track_id, 1001);
    // Starting a track stores its first point, so the count is 1 before any point is added.
    EXPECT_EQ(setup.track_points, 1);
    EXPECT_TRUE(db->AddTrackPoint(own(47.6, -122.3)));
    EXPECT_EQ(setup.track_points, 2);

    DbPoint probe{};
    probe.objectId = 1001;
    probe.number = 2;
    Bytes rec;
    ASSERT_EQ(db->points().readExact(key::PointOfObject, toBytes(probe), rec), IsamOk);
    const auto p = fromBytes<DbPoint>(rec);
    // Positions are stored in ten-thousandths of a minute: 47.6 degrees x 60 x 10000 = 28560000,
    // and -122.3 gives -73380000. Speed, course and depth are kept in tenths, so 12.3 becomes 123.
    EXPECT_EQ(p.lat, 28560000);
    EXPECT_EQ(p.lon, -73380000);
    EXPECT_EQ(getU16(p, 20), 123);
    EXPECT_EQ(getU16(p, 22), 456);
    EXPECT_EQ(getU16(p, 26), 205);

    db->UpdateTrackEnd(own(47.7, -122.4));
    DbObjectHeader hp{};
    hp.kind = KindTrack;
    hp.id = 1001;
    ASSERT_EQ(db->headers().readExact(key::KindId, toBytes(hp), rec), IsamOk);
    EXPECT_EQ(fromBytes<DbObjectHeader>(rec).endLat, 28620000);
    // Updating the end changes the header and also stores a point, which takes the count from 2 to
    // 3.
    EXPECT_EQ(setup.track_points, 3);

    // A new track the next day; the old one becomes the previous.
    ASSERT_TRUE(db->StartTrack(own(48, -123)));
    EXPECT_EQ(setup.track_start, 1001);
    EXPECT_EQ(setup.track_id, 1002);
    EXPECT_TRUE(db->IsTrackSelected(1002));
    EXPECT_FALSE(db->IsTrackSelected(1001));
    db->SelectTrack(1001);
    EXPECT_TRUE(db->IsTrackSelected(1001));
}

TEST_F(Db, DeleteKeepsYoungTracksAndRemovesOldOnesWhole)
{
    int warnings = 0;
    db->onYoungTrackRefused = [&] { ++warnings; };
    addHeader(KindTrack, 1001, now() - 30 * 86400, 5);
    addPoint(1001, 1);
    db->DeleteConfirmed = true;
    // The track is 30 days old, and even a confirmed deletion is refused. The second attempt
    // belongs to the same command, so the callback does not run again.
    EXPECT_EQ(db->DeleteObject(KindTrack, 1001), ObjectDatabase::DeleteResult::RefusedYoungTrack);
    EXPECT_EQ(db->DeleteObject(KindTrack, 1001), ObjectDatabase::DeleteResult::RefusedYoungTrack);
    EXPECT_EQ(warnings, 1);  // once per deletion command
    EXPECT_EQ(db->headers().count(), 1);

    // At 94 days the track is old enough to go, together with its points and notes.
    addHeader(KindTrack, 1002, now() - 94 * 86400, 2);
    addPoint(1002, 1);
    addPoint(1002, 2);
    // The neighbour's point shows that the removal stops at the end of the object's own range.
    addPoint(1003, 1);  // another object's point right after
    ASSERT_EQ(db->infos().add(makeInfoRecord(1002, 0, "note")), IsamOk);
    ASSERT_EQ(db->infos().add(makeInfoRecord(1002, 2, "point note")), IsamOk);
    ASSERT_EQ(db->infos().add(makeInfoRecord(1003, 0, "other")), IsamOk);
    EXPECT_EQ(db->DeleteObject(KindTrack, 1002), ObjectDatabase::DeleteResult::Deleted);
    EXPECT_EQ(db->headers().count(), 1);
    EXPECT_EQ(db->points().count(), 2);  // 1001/1 and 1003/1
    EXPECT_EQ(db->infos().count(), 1);
    Bytes rec;
    ASSERT_EQ(db->infos().first(key::InfoOfOwner, rec), IsamOk);
    EXPECT_EQ(infoText(rec), "other");

    // Points and notes go even without a header.
    EXPECT_EQ(db->DeleteObject(KindLine, 1003), ObjectDatabase::DeleteResult::NoHeader);
    // Only point 1 of track 1001 is left; the result NoHeader does not mean that nothing was
    // removed.
    EXPECT_EQ(db->points().count(), 1);
    EXPECT_EQ(db->infos().count(), 0);
}

TEST_F(Db, SaveTargetTrack)
{
    TargetTrack t;
    t.id = 7;
    for (int i = 0; i < 5; ++i) {
        TargetHistoryPoint p;
        p.lat = core::deg2nrm(10.0 + i * 0.01);
        p.lon = core::deg2nrm(20.0);
        p.time = 1000 + static_cast<std::uint32_t>(i);
        p.speed10 = 100;
        t.history.push_back(p);
    }
    ASSERT_TRUE(db->SaveTargetTrack(t));
    // A successful save trims the history to its newest point, here the one with time 1004.
    ASSERT_EQ(t.history.size(), 1u);
    EXPECT_EQ(t.history[0].time, 1004u);
    Bytes rec;
    DbObjectHeader hp{};
    hp.id = 9001;
    ASSERT_EQ(db->headers().readExact(key::Id, toBytes(hp), rec), IsamOk);
    const auto h = fromBytes<DbObjectHeader>(rec);
    EXPECT_EQ(h.subtype, 3);
    EXPECT_EQ(h.count, 5);
    EXPECT_EQ(headerName(h), "ARPA");
    // The header's start is the newest of the five points: 10.0 + 4 x 0.01 = 10.04 degrees.
    EXPECT_EQ(h.startLat, toTenThousandthMinutes(core::deg2nrm(10.04)));
    EXPECT_EQ(db->points().count(), 5);

    TargetTrack shortOne;
    // Four points are one fewer than the track saved above, and too few to be stored.
    shortOne.id = 8;
    shortOne.history.resize(4);
    EXPECT_FALSE(db->SaveTargetTrack(shortOne));
    // The id keeps its default, which marks an unused slot; ten points do not make up for that.
    TargetTrack freeSlot;
    freeSlot.history.resize(10);
    EXPECT_FALSE(db->SaveTargetTrack(freeSlot));
}

namespace {

// Another program's connection holding the objects' and points' files
// exclusively, until released.
struct ForeignLock {
    sqlite3* db = nullptr;
    explicit ForeignLock(const std::filesystem::path& dir)
    {
        sqlite3_open_v2((dir / "Data_A/id.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        // The second file is attached before the transaction begins, so that one BEGIN EXCLUSIVE
        // takes both files.
        const std::string attach = "ATTACH DATABASE '" + (dir / "Data_A/point.db").string() + "' AS p";
        sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
        // Becomes true only if the whole chain of statements succeeded, so the tests assert it
        // before relying on the lock.
        held = sqlite3_exec(db,
                            "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master; "
                            "SELECT count(*) FROM p.sqlite_master;",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // May be called twice: the handle is cleared after closing, and a null handle makes the
    // destructor's call do nothing.
    void release()
    {
        if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~ForeignLock() { release(); }
    bool held = false;
};

// Starts at the object's lowest point number and walks until another object's point or the end.
// This moves the current record of the points set.
int pointsOf(ObjectDatabase& db, std::int32_t id)
{
    DbPoint from{};
    from.objectId = id;
    Bytes r;
    int n = 0;
    for (int rc = db.points().firstGreaterOrEqual(key::PointOfObject, toBytes(from), r);
         rc == IsamOk && fromBytes<DbPoint>(r).objectId == id; rc = db.points().next(key::PointOfObject, r))
        ++n;
    return n;
}

}  // namespace

// The own track's points under another program's lock: kept in memory in
// their order, never waited for at each one; written once the lock is gone
// (the each-second heartbeat), or, when it stays over the close, kept in a
// file beside the database and written at the next start.
TEST_F(Db, TrackPointsUnderAForeignLockAreKeptAndWrittenLater)
{
    db->setRunning();
    ASSERT_TRUE(db->StartTrack(own(59.0, 10.0)));
    const std::int32_t track = setup.track_id;
    ASSERT_EQ(pointsOf(*db, track), 1);

    // Released while the program runs: written by the heartbeat.
    {
        ForeignLock lock(dir);
        ASSERT_TRUE(lock.held);
        // The result is true although nothing reaches the file yet; the point counts as accepted
        // once it is queued.
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(db->AddTrackPoint(own(59.0 + i * 0.01, 10.0)));
        db->UpdateTrackEnd(own(59.05, 10.0));
        EXPECT_EQ(db->pendingWrites(), 5u);  // three points, the end, its point
        EXPECT_TRUE(db->locked());
        // The heartbeat returns how many queued writes it stored; under the lock that is none, and
        // the queue stays whole.
        EXPECT_EQ(db->heartbeat(), 0);
        EXPECT_EQ(db->pendingWrites(), 5u);
        EXPECT_FALSE(std::filesystem::exists(dir / ObjectDatabase::kUnstoredFile));
        lock.release();
        EXPECT_EQ(db->heartbeat(), 5);
        EXPECT_FALSE(db->locked());
    }
    EXPECT_EQ(db->pendingWrites(), 0u);
    // Five writes, but only four of them points: the first point, three added ones and the one at
    // the end make 5.
    EXPECT_EQ(pointsOf(*db, track), 5);

    // Held over the close: kept in the file, written at the next start.
    {
        ForeignLock lock(dir);
        ASSERT_TRUE(lock.held);
        EXPECT_TRUE(db->AddTrackPoint(own(59.2, 10.0)));
        EXPECT_TRUE(db->AddTrackPoint(own(59.3, 10.0)));
        EXPECT_EQ(db->pendingWrites(), 2u);
        // Closed while the lock is still held, so the two queued points can only go to the file
        // beside the database.
        db.reset();
        EXPECT_TRUE(std::filesystem::exists(dir / ObjectDatabase::kUnstoredFile));
    }
    std::string error;
    db = ObjectDatabase::OpenDatabase(dir, setup, clock, nullptr, &error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->pendingWrites(), 0u);
    EXPECT_EQ(pointsOf(*db, track), 7);
    // The file is gone once its points are stored, so a later start does not find them again.
    EXPECT_FALSE(std::filesystem::exists(dir / ObjectDatabase::kUnstoredFile));
}
