/*
 * Checks backup, move, restore and the transfer between two stations against a real object
 * database in a temporary folder. A test stores objects directly, runs the BackupRestore under
 * test, and then compares the database, its counts and what the fake host recorded. Archives come
 * either from a run or from objects assembled by hand, which allows damaged and conflicting input.
 * The database, setup, clock and host are shared with the BackupRestore by reference, so a test
 * can change the setup or the host's answers after construction, and the BackupRestore must be
 * destroyed before the database.
 */
#include "routes/backup_restore.h"

#include "core/crc32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

using namespace routes;
using records::Bytes;
using records::DbObjectHeader;
using records::DbPoint;

namespace {

struct Box {
    BoxKind kind;
    std::string text;
    std::string caption;
};

// Stands in for the operator and the link to the other station: answers come from fields the test
// sets beforehand, and questions, boxes, lines and uploads are recorded in order. The hooks run
// while the caller is still inside its call, so a test can look at the database at that very
// moment.
struct FakeHost : IBackupHost {
    std::vector<Box> boxes;
    std::vector<ReplaceQuestion> questions;
    std::vector<std::string> sent;
    std::vector<QString> uploads;
    ReplaceAnswer answer = ReplaceAnswer::Yes;
    bool overwrite = true;
    int countdown = 0;
    // Called after the box has been recorded and onTold has run; a test uses it to start a second
    // run from inside the first.
    std::function<void()> onBox;
    // Called at each question, box and line to the other station.
    std::function<void()> onTold;
    bool confirmOverwrite(const QString&, const std::string&) override { return overwrite; }
    // The waiting form of the question: the answer is returned at once. Because it records the
    // question too, an empty list proves that neither form was used successfully.
    ReplaceAnswer askReplace(const ReplaceQuestion& q) override
    {
        questions.push_back(q);
        if (onTold) onTold();
        return answer;
    }
    // A received transfer's questions, answered later by the test
    // (answerLater); a host without them when false.
    bool asksLater = true;
    // Each entry delivers one answer to its asker. They stay here until the test calls
    // answerLater, so an import can go on through further batches while a question is open.
    std::vector<std::function<void(ReplaceAnswer)>> unanswered;
    bool askReplaceLater(const ReplaceQuestion& q, std::weak_ptr<void> alive,
                         std::function<void(ReplaceAnswer)> answered) override
    {
        // Returning false tells the caller that this host cannot ask without waiting. The question
        // is then not recorded, and the callback is neither kept nor called.
        if (!asksLater) return false;
        questions.push_back(q);
        if (onTold) onTold();
        // The weak pointer tells whether the asker still exists when the answer comes. If it has
        // gone, the answer is dropped, since the callback may refer to it.
        unanswered.push_back([alive = std::move(alive), answered = std::move(answered)](ReplaceAnswer a) {
            if (!alive.expired()) answered(a);
        });
        return true;
    }
    void answerLater()
    {
        // The list is emptied before the first answer is given. A question raised by an answer
        // therefore goes into the new list for the next call, instead of growing the list being
        // walked.
        for (auto& give : std::exchange(unanswered, {})) give(answer);
    }
    void showBox(BoxKind kind, const std::string& text, const std::string& caption) override
    {
        boxes.push_back({kind, text, caption});
        if (onTold) onTold();
        if (onBox) onBox();
    }
    std::string auxText(int n) override { return "aux" + std::to_string(n); }
    void sendToStation(const std::string& line) override
    {
        sent.push_back(line);
        if (onTold) onTold();
    }
    void setReplicationCountdown(int s) override { countdown = s; }
    int routeSlotOf(std::int32_t) override { return 0; }
    void startDataUpload(const QString& path) override { uploads.push_back(path); }
    bool hasCaption(const std::string& c) const
    {
        // The caption must match as a whole, while hasText below is content with a part of the
        // text.
        return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.caption == c; });
    }
    bool hasText(const std::string& part) const
    {
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const Box& b) { return b.text.find(part) != std::string::npos; });
    }
};

// An object as the store holds it, without its id.
struct Snapshot {
    // The id is set to 0 here and in the points, because a restore may store the object under
    // another one.
    DbObjectHeader header{};
    std::vector<DbPoint> points;
    std::map<std::uint16_t, std::string> notes;
};

// Every test gets a fresh folder, database and fake host, with the clock standing still at kNow
// unless the test moves it.
struct Backup : ::testing::Test {
    std::filesystem::path dir;
    QString folder;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    FakeHost host;
    std::unique_ptr<BackupRestore> br;
    static constexpr std::uint32_t kNow = 1'700'000'000;
    // 200 days before kNow, that is 1,682,720,000. A track of this age is deleted by a move, while
    // one a day old is archived but kept.
    static constexpr std::uint32_t kOld = kNow - 200 * 86400;

    void SetUp() override
    {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders. A folder left by an earlier process with the same id is removed first.
        dir = std::filesystem::temp_directory_path() /
            ("backup-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        folder = QString::fromStdString(dir.string());
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(kNow)));
        std::string error;
        db = records::ObjectDatabase::OpenDatabase(dir, setup, clock, nullptr, &error);
        ASSERT_TRUE(db) << error;
        br = std::make_unique<BackupRestore>(*db, setup, clock, host, BackupConfig{folder, 60, false});
    }
    void TearDown() override
    {
        // The BackupRestore refers to the database and goes first; the database is then closed
        // before its files are deleted.
        br.reset();
        db.reset();
        std::filesystem::remove_all(dir);
    }

    std::int32_t addObject(std::uint16_t kind, std::int32_t id, std::uint32_t time, int points,
                           const std::string& note = {}, std::uint16_t subtype = 2)
    {
        // Writes the header, points and note straight into the store, without the code under test.
        // The start is derived from the id, so different ids start at different places, which
        // snapshot needs for its keys: id 1001 starts at 35007007, 5996997.
        DbObjectHeader h{};
        h.kind = kind;
        h.id = id;
        h.startLat = 35000000 + id * 7;
        h.startLon = 6000000 - id * 3;
        h.time = time;
        h.subtype = subtype;
        // A symbol's count is not a number of points: it gets 17 here although no points are
        // stored for it, and a restore has to bring that value back as it was.
        h.count = static_cast<std::uint16_t>(kind == records::KindSymbol ? 17 : points);
        records::setHeaderName(h, "obj " + std::to_string(id));
        EXPECT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
        // Points are numbered from 1. Kinds from 5 up get no point records here, even though their
        // header's count still holds the number asked for.
        for (int n = 1; kind < 5 && n <= points; ++n) {
            DbPoint p{};
            p.objectId = id;
            p.number = static_cast<std::uint16_t>(n);
            p.lat = h.startLat + n * 100;
            p.lon = h.startLon - n * 50;
            p.time = time + n;
            // A different value in each point, so that a restore that loses or mixes up these
            // bytes fails the bytewise comparison. It fits a byte for up to 255 points.
            p.byKind[3] = static_cast<std::uint8_t>(n);
            db->WritePoint(p);
        }
        if (!note.empty()) { EXPECT_EQ(db->infos().add(records::makeInfoRecord(id, 0, note)), records::IsamOk); }
        return id;
    }

    // Every object keyed by kind and start position (ids may change on a restore).
    std::map<std::tuple<int, int, int>, Snapshot> snapshot()
    {
        // Walks the headers in key order and gathers each object's points and notes. Two objects
        // of one kind with the same start would share a key and the later would hide the earlier,
        // so tests that may store such objects also check the number of headers.
        std::map<std::tuple<int, int, int>, Snapshot> out;
        Bytes rec;
        for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
             rc = db->headers().next(records::key::KindId, rec)) {
            Snapshot s;
            s.header = records::fromBytes<DbObjectHeader>(rec);
            const std::int32_t id = s.header.id;
            s.header.id = 0;
            DbPoint probe{};
            probe.objectId = id;
            Bytes pr;
            // The probe's number is 0 and points count from 1, so the search lands on the object's
            // first point. The walk ends at the first point of another object or at the end of the
            // table.
            for (int r = db->points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(probe), pr);
                 r == records::IsamOk && records::fromBytes<DbPoint>(pr).objectId == id;
                 r = db->points().next(records::key::PointOfObject, pr)) {
                auto p = records::fromBytes<DbPoint>(pr);
                p.objectId = 0;
                s.points.push_back(p);
            }
            // Note 0 belongs to the object itself, and a point's note is filed under the point's
            // number. Notes 0 to 2 are compared here; a note of a third point has to be read
            // separately.
            for (std::uint16_t sub = 0; sub < 3; ++sub) {
                Bytes ir;
                if (db->infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(id, sub, ""), ir) ==
                    records::IsamOk) {
                    s.notes[sub] = records::infoText(ir);
                }
            }
            out[{s.header.kind, s.header.startLat, s.header.startLon}] = s;
        }
        return out;
    }
    static BackupFlags all()
    {
        // Selects all four groups but sets neither write nor move, so a run with these flags
        // restores. Zones have no flag of their own here: they go with the lines and are counted
        // there.
        BackupFlags f;
        f.tracks = f.routes = f.symbols = f.lines = true;
        return f;
    }
    QString path(const char* name) const { return folder + "/" + name; }
    // Track 1001 as a backup object, read back from the store.
    BackupObject collect1001()
    {
        BackupObject o;
        Bytes rec;
        DbObjectHeader probe{};
        probe.kind = records::KindTrack;
        probe.id = 1001;
        EXPECT_EQ(db->headers().readExact(records::key::KindId, records::toBytes(probe), rec), records::IsamOk);
        o.header = records::fromBytes<DbObjectHeader>(rec);
        // Points are fetched one by one by object and number, up to the header's count. A missing
        // number is skipped, so the result may hold fewer points than the count says.
        for (int n = 1; n <= o.header.count; ++n) {
            DbPoint p{};
            p.objectId = 1001;
            p.number = static_cast<std::uint16_t>(n);
            if (db->points().readExact(records::key::PointOfObject, records::toBytes(p), rec) == records::IsamOk)
                o.points.push_back(records::fromBytes<DbPoint>(rec));
        }
        return o;
    }
    std::int64_t headerCount() { return db->headers().count(); }
};

bool sameSnapshots(const std::map<std::tuple<int, int, int>, Snapshot>& a,
                   const std::map<std::tuple<int, int, int>, Snapshot>& b)
{
    // With equal sizes, finding every key of one map in the other proves that both hold the same
    // keys.
    if (a.size() != b.size()) return false;
    for (const auto& [k, s] : a) {
        auto it = b.find(k);
        if (it == b.end()) return false;
        // Headers and points are compared as raw bytes, so a change in any field counts, including
        // fields no test names. The ids were set to 0 when the snapshots were taken.
        if (std::memcmp(&s.header, &it->second.header, sizeof s.header) != 0) return false;
        if (s.points.size() != it->second.points.size()) return false;
        for (std::size_t i = 0; i < s.points.size(); ++i)
            if (std::memcmp(&s.points[i], &it->second.points[i], sizeof(DbPoint)) != 0) return false;
        if (s.notes != it->second.notes) return false;
    }
    return true;
}

TEST_F(Backup, BackupMoveAndRestoreGiveBackTheSameRecords)
{
    addObject(records::KindTrack, 1001, kOld, 40, "old track");
    addObject(records::KindRoute, 12, kOld + 5, 8, "route note");
    addObject(records::KindSymbol, 20001, kOld + 9, 0, "wreck seen");
    addObject(records::KindLine, 10001, kOld + 11, 3);
    addObject(records::KindZone, 10002, kOld + 12, 4, "keep out");
    // Taken before the first run, so the restore at the end is measured against the objects as
    // added, not against what an archive says of them.
    const auto original = snapshot();

    BackupFlags f = all();
    f.write = true;
    ASSERT_EQ(br->run(path("backup.zip"), f, {}), 1);
    EXPECT_TRUE(QFileInfo::exists(path("backup.zip")));
    // The summary is written beside the archive, under the same name with the ending txt. The line
    // and the zone together make its "2 lines", and it ends with a zero byte.
    QFile summary(path("backup.txt"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QByteArray text = summary.readAll();
    EXPECT_TRUE(text.startsWith("VOLDRA backup ")) << text.toStdString();
    EXPECT_TRUE(text.contains("1 tracks, ")) << text.toStdString();
    EXPECT_TRUE(text.contains("1 routes\n"));
    EXPECT_TRUE(text.contains("1 symbols, "));
    EXPECT_TRUE(text.contains("2 lines, "));
    EXPECT_TRUE(text.endsWith('\0'));
    EXPECT_EQ(host.boxes.back().text, "tracks:1 routes:1 symbols:1 lines:2 error:0");
    EXPECT_EQ(headerCount(), 5);  // a backup keeps the objects

    // Two moves: the second archive never overwrites the first.
    f.write = false;
    // A move chooses its own archive name and does not use the path it is given, so the test asks
    // lastMoveArchive for it and keeps the first name before moving again.
    f.move = true;
    ASSERT_EQ(br->run(path("ignored.zip"), f, {}), 1);
    const QString firstMove = br->lastMoveArchive();
    EXPECT_EQ(headerCount(), 0);
    EXPECT_EQ(host.boxes.back().caption, "Deleted: (file: deleted)");
    // The first move emptied the store, so the second needs an object of its own to archive.
    addObject(records::KindSymbol, 20002, kOld, 0, "second");
    clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(kNow + 5)));
    ASSERT_EQ(br->run(path("ignored.zip"), f, {}), 1);
    EXPECT_NE(br->lastMoveArchive(), firstMove);
    EXPECT_TRUE(QFileInfo::exists(firstMove));

    // Neither write nor move is set, so this run reads the archive. The store is empty after the
    // two moves, and everything compared below must come from the first move's archive.
    BackupFlags r = all();
    ASSERT_EQ(br->run(firstMove, r, {}), 1);
    EXPECT_TRUE(sameSnapshots(snapshot(), original));
    // A second restore adds nothing: every object is already stored.
    ASSERT_EQ(br->run(path("backup.zip"), r, {}), 1);
    // An object that is already stored unchanged is not a conflict: it counts as nothing, is no
    // error and raises no question.
    EXPECT_EQ(host.boxes.back().text, "tracks:0 routes:0 symbols:0 lines:0 error:0");
    EXPECT_TRUE(sameSnapshots(snapshot(), original));
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(Backup, YoungTracksAreArchivedButKeptOnAMove)
{
    // One day old against 200 days for the other. Both end up in the archive, which the reader
    // below confirms with 2 objects, but one is deleted and the count of tracks is 1.
    addObject(records::KindTrack, 1001, kNow - 86400, 5);
    addObject(records::KindTrack, 1002, kOld, 5);
    BackupFlags f;
    f.move = f.tracks = true;
    ASSERT_EQ(br->run(path("x.zip"), f, {}), 1);
    EXPECT_EQ(headerCount(), 1);
    EXPECT_EQ(br->counts().tracks, 1);
    const auto stream = ReadBackupArchive(br->lastMoveArchive());
    ASSERT_TRUE(stream);
    BackupStreamReader reader(*stream);
    int n = 0;
    while (reader.next()) ++n;
    EXPECT_EQ(n, 2);
}

TEST_F(Backup, UnknownKindsAreSkippedAndCountedNeverDeleted)
{
    // Kind 4 is known to neither backup nor restore. A move must not delete what it could not
    // archive, so the object stays and is counted both as an unknown kind and as an error, while
    // the symbol beside it is moved.
    addObject(4, 5001, kOld, 2);
    addObject(records::KindSymbol, 20001, kOld, 0);
    BackupFlags f = all();
    f.move = true;
    ASSERT_EQ(br->run(path("x.zip"), f, {}), 1);
    EXPECT_EQ(br->counts().unknownKinds, 1);
    EXPECT_EQ(br->counts().errors, 1);
    EXPECT_EQ(headerCount(), 1);  // the kind-4 object stays

    // In an archive, kind 4 is skipped and counted; the objects after it are read.
    std::string stream;
    BackupObject unknown;
    unknown.header.kind = 4;
    unknown.header.subtype = 1;
    unknown.header.count = 1;
    // The unknown object has a body on purpose: the reader must step over its point as well as its
    // header, or it would look for the symbol at the wrong place in the stream.
    unknown.points.resize(1);
    AppendBackupObject(stream, unknown);
    BackupObject sym;
    sym.header.kind = records::KindSymbol;
    sym.header.subtype = 3;
    sym.header.startLat = 123;
    sym.header.time = kOld;
    AppendBackupObject(stream, sym);
    ASSERT_TRUE(WriteBackupArchive(path("in.zip"), stream));
    ASSERT_EQ(br->run(path("in.zip"), all(), {}), 1);
    EXPECT_EQ(br->counts().unknownKinds, 1);
    EXPECT_EQ(br->counts().symbols, 1);
}

TEST_F(Backup, ReplicatedRoutesAreCheckedWhateverTheyCameBy)
{
    setup.transfer_ip[0] = 0;
    std::strcpy(setup.transfer_ip, "10.0.0.2");
    BackupObject route;
    route.header.kind = records::KindRoute;
    route.header.id = 99123;
    // Subtype 27 marks a replicated route on its way to the other station. It is stored there as
    // 28, which the checks further down expect.
    route.header.subtype = 27;
    route.header.time = kOld;
    route.header.count = 3;
    for (int n = 1; n <= 3; ++n) {
        DbPoint p{};
        p.objectId = 99123;
        p.number = static_cast<std::uint16_t>(n);
        p.lat = n * 1000;
        route.points.push_back(p);
    }
    route.pointNotes = {"a", "", "c"};
    std::string good;
    AppendBackupObject(good, route);
    std::string bad = good;
    bad[64 + 10] ^= 1;  // a point's latitude changed after the check value was taken
    ASSERT_TRUE(WriteBackupArchive(path("good.zip"), good));
    ASSERT_TRUE(WriteBackupArchive(path("bad.zip"), bad));

    // The check applies to a local file just as to a received one. The run itself still returns 1;
    // the refusal shows in refusedChecks, in the empty store and in the missing acknowledgement.
    for (auto source : {TransferSource::Local, TransferSource::Ftp, TransferSource::TcpLink}) {
        ASSERT_EQ(br->run(path("bad.zip"), all(), {}, source), 1);
        EXPECT_EQ(br->counts().refusedChecks, 1);
        EXPECT_EQ(headerCount(), 0);
    }
    EXPECT_TRUE(host.sent.empty());

    // Only the configured peer may deliver.
    EXPECT_EQ(br->restoreReceived(path("good.zip"), TransferSource::Ftp, "10.0.0.3"), 0);
    // The sender's address differs from transfer_ip, so the call returned 0 before anything was
    // stored. The same archive from the configured address is accepted next.
    EXPECT_EQ(headerCount(), 0);
    ASSERT_EQ(br->restoreReceived(path("good.zip"), TransferSource::Ftp, "10.0.0.2"), 1);
    ASSERT_EQ(headerCount(), 1);
    const auto s = snapshot().begin()->second;
    EXPECT_EQ(s.header.subtype, 28);
    EXPECT_EQ(s.points.size(), 3u);
    Bytes note;
    // The second note is empty, yet the third keeps its own number: "c" must be found under 3, not
    // moved up to 2.
    EXPECT_EQ(db->infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(99123, 3, ""), note),
              records::IsamOk);
    EXPECT_EQ(records::infoText(note), "c");
    ASSERT_EQ(host.sent.size(), 1u);
    // The acknowledgement names the route by its id, and exactly one is sent for the one route
    // stored.
    EXPECT_EQ(host.sent[0], "$PQVRZ,8,99123\r\n");
}

// A replicated route received from the other station takes the place of the
// stored route of its id only when that is the other station's copy of it
// (28) or the same route unchanged, and never a route made on this station
// (numbered from its base), acknowledged or not; any other route of this
// station with the id is kept, and the received one is stored beside it
// under a new id (its start moved east where a route starts at the same
// place).  A route made here and sent back unchanged is held as it is.
// Each is acknowledged.
TEST_F(Backup, AReceivedRouteNeverReplacesAnotherRouteOfItsId)
{
    std::strcpy(setup.transfer_ip, "10.0.0.2");
    constexpr std::int32_t kId = 99200;
    // The route received: three points, sent as subtype 27.
    const auto received = [&](std::int32_t startLatShift) {
        BackupObject r;
        r.header.kind = records::KindRoute;
        r.header.id = kId;
        r.header.subtype = 27;
        r.header.time = kOld + 5;
        r.header.count = 3;
        // The start is worked out as addObject does for the same id, 35694400, 5702400 with no
        // shift, so both routes begin at the same place. The newer time, the name and the three
        // points against four tell them apart afterwards.
        r.header.startLat = 35000000 + kId * 7 + startLatShift;
        r.header.startLon = 6000000 - kId * 3;
        records::setHeaderName(r.header, "RECEIVED");
        for (int n = 1; n <= 3; ++n) {
            DbPoint p{};
            p.objectId = kId;
            p.number = static_cast<std::uint16_t>(n);
            p.lat = r.header.startLat + n * 100;
            r.points.push_back(p);
        }
        r.pointNotes.resize(3);
        return r;
    };
    // Replaced means the received route takes the stored one's place, KeptApart that both are
    // stored, and Held that the stored route stays because the received one is the same.
    enum class Outcome { Replaced, KeptApart, Held };
    struct Case {
        const char* what;
        std::uint16_t storedSubtype;
        bool storedIsTheReceivedRoute;  // the stored route is the received one, unchanged
        std::int32_t ownBase;           // this station's route-id base
        Outcome outcome;
        bool changedHere = false;  // the navigator changed the stored route since it was received
    };
    constexpr std::int32_t kOwnBase = 90000;  // numbers kId
    // The subtype alone does not decide: 28 is replaced with base 0 but kept with base 90000,
    // because 99200 then counts as made here. A local change also protects a 28, and an unchanged
    // route made here is held instead of replaced.
    const Case cases[] = {
        {"an ordinary route of this station", 2, false, 0, Outcome::KeptApart},
        {"this station's own unacknowledged change", 27, false, 0, Outcome::KeptApart},
        {"the other station's copy", 28, false, 0, Outcome::Replaced},
        {"the other station's copy, changed here and acknowledged", 28, false, 0, Outcome::KeptApart, true},
        {"the other station's copy, changed here, not yet acknowledged", 27, false, 0, Outcome::KeptApart, true},
        {"the same route, unchanged", 27, true, 0, Outcome::Replaced},
        {"a route made here, acknowledged by the other station", 28, false, kOwnBase, Outcome::KeptApart},
        {"a route made here, not yet acknowledged", 27, false, kOwnBase, Outcome::KeptApart},
        {"a route made here, sent back unchanged", 28, true, kOwnBase, Outcome::Held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty database, since the routes of an earlier case would be
        // conflicts too. The old BackupRestore goes before the database it refers to. The fake
        // host lives on, so its boxes are cleared and sent lines are counted from sentBefore.
        br.reset();
        db.reset();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string error;
        db = records::ObjectDatabase::OpenDatabase(dir, setup, clock, nullptr, &error);
        ASSERT_TRUE(db) << error;
        br = std::make_unique<BackupRestore>(*db, setup, clock, host, BackupConfig{folder, 60, true, c.ownBase});
        host.boxes.clear();
        if (c.storedIsTheReceivedRoute) {
            BackupObject r = received(0);
            // The subtype is the one difference from the received route. It must not make an
            // otherwise unchanged route count as another one.
            r.header.subtype = c.storedSubtype;
            ASSERT_EQ(db->headers().add(records::toBytes(r.header)), records::IsamOk);
            for (const DbPoint& p : r.points) db->WritePoint(p);
        } else {
            addObject(records::KindRoute, kId, kOld, 4, {}, c.storedSubtype);  // same start as the received one
        }
        // The mark is kept apart from the subtype, so it can be tested with an acknowledged route,
        // 28, and with an unacknowledged one, 27.
        if (c.changedHere) { ASSERT_TRUE(db->MarkRouteChangedHere(kId)); }
        std::string stream;
        AppendBackupObject(stream, received(0));
        ASSERT_TRUE(WriteBackupArchive(path("in.zip"), stream));
        const std::size_t sentBefore = host.sent.size();
        ASSERT_EQ(br->restoreReceived(path("in.zip"), TransferSource::Ftp, "10.0.0.2"), 1);

        // Collected by id, so that a second route can be found whatever new id it was given.
        std::map<std::int32_t, DbObjectHeader> routes;
        Bytes rec;
        for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
             rc = db->headers().next(records::key::KindId, rec)) {
            const auto h = records::fromBytes<DbObjectHeader>(rec);
            routes[h.id] = h;
        }
        if (c.outcome != Outcome::KeptApart) {
            ASSERT_EQ(routes.size(), 1u);
            EXPECT_EQ(records::headerName(routes[kId]), "RECEIVED");
            // For the unchanged route stored as 27 this shows that the received copy was really
            // written: the subtype has become 28.
            EXPECT_EQ(routes[kId].subtype, c.outcome == Outcome::Held ? c.storedSubtype : 28);
            EXPECT_EQ(br->counts().keptApart, 0);
            EXPECT_EQ(host.sent.size(), sentBefore + 1) << "acknowledged";
            EXPECT_FALSE(db->RouteChangedHere(kId));
            continue;
        }
        ASSERT_EQ(routes.size(), 2u);
        EXPECT_EQ(routes[kId].subtype, c.storedSubtype);
        EXPECT_EQ(records::headerName(routes[kId]), "obj " + std::to_string(kId));
        // The stored route has four points and the received one three, so a mixture of the two or
        // points filed under the wrong id would show in these numbers.
        EXPECT_EQ(br->CountObjectPoints(kId), 4);
        const auto other = std::find_if(routes.begin(), routes.end(), [](const auto& e) { return e.first != kId; });
        EXPECT_EQ(records::headerName(other->second), "RECEIVED");
        EXPECT_EQ(other->second.subtype, 28);
        // The starts were equal before the import. The copy stored beside the other has moved, so
        // the two can be told apart by position.
        EXPECT_NE(other->second.startLon, routes[kId].startLon);
        EXPECT_EQ(br->CountObjectPoints(other->first), 3);
        EXPECT_EQ(br->counts().keptApart, 1);
        EXPECT_TRUE(host.hasCaption("Route received"));
        if (c.changedHere) {
            EXPECT_TRUE(db->RouteChangedHere(kId)) << "a later version is kept apart too";
            EXPECT_TRUE(host.hasText("was changed here and on the second station"));
        }
    }
}

// The other station's track of the same ship starts where this station's
// does, a few seconds apart: both are kept, whichever is newer; the very same
// track (same start, same time) is stored once.
TEST_F(Backup, ATrackFromTheOtherStationIsKeptBesideThisStationsTrack)
{
    std::strcpy(setup.transfer_ip, "10.0.0.2");
    addObject(records::KindTrack, 1001, kOld, 5);
    // The third time repeats the first. The original at kOld and the two new times make three
    // tracks, and the repeated one must add nothing.
    for (const std::uint32_t time : {kOld + 3, kOld - 3, kOld + 3}) {
        // Read from the store on each round, which also shows that track 1001 is still there under
        // its id. Since just the header's time is changed, start and points stay the same.
        BackupObject track = collect1001();
        track.header.time = time;
        std::string stream;
        AppendBackupObject(stream, track);
        ASSERT_TRUE(WriteBackupArchive(path("in.zip"), stream));
        ASSERT_EQ(br->restoreReceived(path("in.zip"), TransferSource::Ftp, "10.0.0.2"), 1);
    }
    EXPECT_TRUE(host.questions.empty());
    std::set<std::uint32_t> times;
    Bytes rec;
    for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
         rc = db->headers().next(records::key::KindId, rec))
        times.insert(records::fromBytes<DbObjectHeader>(rec).time);
    // A set would hide a track stored twice, so the number of headers is checked as well.
    EXPECT_EQ(times, (std::set<std::uint32_t>{kOld - 3, kOld, kOld + 3}));
    EXPECT_EQ(headerCount(), 3);
}

// A transfer from the other station imported a batch at a time: each batch
// bounded, every object stored in the end; the question of a replace, the
// boxes and the acknowledgements come between the batches with no
// transaction open, an acknowledgement once its route is stored.
TEST_F(Backup, AReceivedTransferIsImportedABatchAtATime)
{
    std::strcpy(setup.transfer_ip, "10.0.0.2");
    br = std::make_unique<BackupRestore>(*db, setup, clock, host, BackupConfig{folder, 60, true});
    // This station's route 500, newer than its copy in the transfer.
    addObject(records::KindRoute, 500, kOld + 1000, 3);
    // Same id and start as the stored route 500 but 1000 seconds older, so the import has to ask
    // before replacing it. The host's answer is Yes unless a test changes it.
    BackupObject older;
    older.header.kind = records::KindRoute;
    older.header.id = 500;
    older.header.subtype = 2;
    older.header.time = kOld;
    older.header.count = 2;
    older.header.startLat = 35000000 + 500 * 7;
    older.header.startLon = 6000000 - 500 * 3;
    records::setHeaderName(older.header, "OLDER");
    // A replicated route, acknowledged once stored.
    constexpr std::int32_t kReplicated = 99300;
    BackupObject replicated;
    replicated.header.kind = records::KindRoute;
    replicated.header.id = kReplicated;
    replicated.header.subtype = 27;
    replicated.header.time = kOld;
    replicated.header.count = 2;
    replicated.header.startLat = 34000000;
    replicated.header.startLon = 5000000;
    records::setHeaderName(replicated.header, "REPLICATED");
    for (BackupObject* route : {&older, &replicated})
        for (int n = 1; n <= 2; ++n) {
            DbPoint p{};
            p.objectId = route->header.id;
            p.number = static_cast<std::uint16_t>(n);
            p.lat = route->header.startLat + n * 100;
            p.lon = route->header.startLon + n * 100;
            route->points.push_back(p);
        }
    replicated.pointNotes.resize(2);
    // Taken when the points are complete, since it is computed from the header and the points; a
    // point changed after this would no longer match it.
    replicated.check = ReplicationCheck(replicated.header, replicated.points);
    constexpr int kSymbols = 250;
    std::string stream;
    for (int n = 0; n < kSymbols; ++n) {
        // The two routes follow the first 120 symbols, so with batches of 100 they fall into the
        // second. The first batch raises no question, and its result can be checked exactly.
        if (n == 120) {
            AppendBackupObject(stream, older);
            AppendBackupObject(stream, replicated);
        }
        BackupObject symbol;
        symbol.header.kind = records::KindSymbol;
        symbol.header.id = 100000 + n;
        symbol.header.subtype = 1;
        symbol.header.time = kOld;
        symbol.header.count = 1;
        // Each symbol starts 10 further on, so none is taken for one that is already stored.
        symbol.header.startLat = 33000000 + n * 10;
        symbol.header.startLon = 4000000;
        AppendBackupObject(stream, symbol);
    }
    ASSERT_TRUE(WriteBackupArchive(path("in.zip"), stream));

    int toldInTransaction = 0;
    bool acknowledgedStored = false;
    host.onTold = [&] {
        // SQLite returns 0 here while a transaction is open. The count must stay 0: a question,
        // box or line given to the host inside a batch's transaction would raise it.
        if (!sqlite3_get_autocommit(db->objects().handle())) ++toldInTransaction;
        // Once a line has been sent, the route it acknowledges is looked up in the database. The
        // lookup runs during the call to the host, not after the import, when it would prove
        // nothing about the order.
        if (!host.sent.empty() && !acknowledgedStored) {
            DbObjectHeader probe{};
            probe.kind = records::KindRoute;
            probe.id = kReplicated;
            Bytes rec;
            acknowledgedStored =
                db->headers().readExact(records::key::KindId, records::toBytes(probe), rec) == records::IsamOk;
        }
    };
    ASSERT_TRUE(br->beginReceived(path("in.zip"), TransferSource::Ftp, "10.0.0.2"));
    // Opening the transfer stores nothing yet: the one header is this station's route 500.
    EXPECT_EQ(headerCount(), 1);
    ASSERT_TRUE(br->importBatch(100, 5000));
    // The first argument bounds the objects of a batch, so exactly 100 symbols have been added to
    // the one route.
    EXPECT_EQ(headerCount(), 1 + 100);
    int batches = 1;
    while (br->importBatch(100, 5000)) {
        // Stops the test if the import never comes to an end. 252 objects in batches of 100 need
        // at least three.
        ASSERT_LT(++batches, 20);
        // The answer comes between two batches, as from an operator while the import runs. Without
        // it the question about route 500 would stay open.
        host.answerLater();
    }
    EXPECT_GE(batches, 3);
    EXPECT_FALSE(br->receiving());
    EXPECT_EQ(br->counts().symbols, kSymbols);
    EXPECT_EQ(br->counts().routes, 2);
    // Route 500 is replaced under its own id, so its header is not a new one: the two routes and
    // 250 symbols make 252.
    EXPECT_EQ(headerCount(), 2 + kSymbols);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].id, 500);
    // Route 500 has subtype 2 and is imported without an acknowledgement; the replicated route is
    // the one that gets a line.
    EXPECT_EQ(host.sent, std::vector<std::string>{"$PQVRZ,8," + std::to_string(kReplicated) + "\r\n"});
    EXPECT_TRUE(acknowledgedStored);
    EXPECT_EQ(host.countdown, 60);
    EXPECT_EQ(toldInTransaction, 0);
    // The two routes' points (a symbol has none): the replaced route's gone.
    EXPECT_EQ(db->points().count(), 2 + 2);
}

// A received transfer is imported on a tick: with nobody to ask it without
// waiting, its older route never waits for an answer and the stored one stays.
TEST_F(Backup, AReceivedTransferNeverWaitsForAnAnswer)
{
    std::strcpy(setup.transfer_ip, "10.0.0.2");
    br = std::make_unique<BackupRestore>(*db, setup, clock, host, BackupConfig{folder, 60, true});
    // The host now turns down the question that needs no waiting. Its answer is still Yes, so an
    // import that fell back on the waiting form would replace the route and be noticed.
    host.asksLater = false;
    addObject(records::KindRoute, 500, kOld + 1000, 3);
    BackupObject older;
    older.header.kind = records::KindRoute;
    older.header.id = 500;
    older.header.subtype = 2;
    older.header.time = kOld;
    older.header.count = 1;
    older.header.startLat = 35000000 + 500 * 7;
    older.header.startLon = 6000000 - 500 * 3;
    DbPoint p{};
    p.objectId = 500;
    p.number = 1;
    older.points.push_back(p);
    std::string stream;
    AppendBackupObject(stream, older);
    ASSERT_TRUE(WriteBackupArchive(path("in.zip"), stream));
    ASSERT_TRUE(br->beginReceived(path("in.zip"), TransferSource::Ftp, "10.0.0.2"));
    int batches = 0;
    while (br->importBatch(100, 5000)) ASSERT_LT(++batches, 5);
    EXPECT_TRUE(host.questions.empty()) << "asked, waiting for the answer";
    EXPECT_EQ(br->counts().routes, 0);
    EXPECT_EQ(headerCount(), 1);
    // The stored route has three points and the older one has one, so 3 shows that nothing of the
    // stored route was deleted or added to.
    EXPECT_EQ(db->points().count(), 3);
}

TEST_F(Backup, TransferDataSendsTheReplicatedRoutes)
{
    // Of the two routes the one with subtype 27 is to be sent; the ordinary one, subtype 2, must
    // stay out of the upload.
    addObject(records::KindRoute, 99001, kOld, 4, {}, 27);
    addObject(records::KindRoute, 99002, kOld, 4, {}, 2);
    EXPECT_FALSE(br->TransferData(false, {}));  // no second station configured
    // The same BackupRestore now succeeds, because it reads the address from the shared setup at
    // the time of the call.
    std::strcpy(setup.transfer_ip, "10.0.0.2");
    ASSERT_TRUE(br->TransferData(false, {}));
    ASSERT_EQ(host.uploads.size(), 1u);
    const auto stream = ReadBackupArchive(host.uploads[0]);
    ASSERT_TRUE(stream);
    BackupStreamReader reader(*stream);
    auto o = reader.next();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->header.id, 99001);
    EXPECT_EQ(o->check, ReplicationCheck(o->header, o->points));
    // No further object can mean the end or a damaged stream, so error is checked as well to tell
    // the two apart.
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.error());
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Backup, BadArchivesAreRefusedAndLoseNothing)
{
    addObject(records::KindSymbol, 20001, kOld, 0, "kept");
    const auto before = snapshot();
    // Not a zip, a zip without the member, a zip of another name.
    QFile junk(path("junk.zip"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The junk begins with the signature of a zip entry, so a look at the first bytes is not
    // enough to refuse it. The second name in the loop below is a file that does not exist.
    junk.write("PK\x03\x04 this is no archive");
    junk.close();
    for (const char* name : {"junk.zip", "missing.zip"}) {
        host.boxes.clear();
        // The run returns 1 although nothing could be read: the failure is reported through the
        // boxes, not through the return value.
        ASSERT_EQ(br->run(path(name), all(), {}), 1);
        EXPECT_TRUE(host.hasCaption("SKARNV.DAT")) << name;
        EXPECT_TRUE(host.hasCaption("Skarnelo backup diskette")) << name;
    }
    // Short records: the complete objects before the cut are stored, the rest refused.
    std::string stream;
    BackupObject a;
    a.header.kind = records::KindSymbol;
    a.header.subtype = 1;
    a.header.startLat = 1;
    a.header.time = kOld;
    a.note = "first";
    AppendBackupObject(stream, a);
    // A line with five points, written after the complete symbol. Its note is copied from the
    // symbol too.
    BackupObject b = a;
    b.header.kind = records::KindLine;
    b.header.count = 5;
    b.points.resize(5);
    AppendBackupObject(stream, b);
    // The cut takes the last 20 bytes, which belong to the line, so the symbol before it stays
    // whole. The symbol is stored and the line is not stored in part.
    stream.resize(stream.size() - 20);
    ASSERT_TRUE(WriteBackupArchive(path("short.zip"), stream));
    host.boxes.clear();
    ASSERT_EQ(br->run(path("short.zip"), all(), {}), 1);
    EXPECT_TRUE(host.hasCaption("Check file !"));
    EXPECT_EQ(br->counts().symbols, 1);
    EXPECT_EQ(br->counts().lines, 0);
    EXPECT_EQ(headerCount(), 2);
    // A kind above 10 ends the reading.
    std::string odd;
    BackupObject c = a;
    // Unlike kind 4, which is stepped over, this kind is treated as a damaged stream: the reader
    // reports it and goes no further.
    c.header.kind = 11;
    AppendBackupObject(odd, c);
    ASSERT_TRUE(WriteBackupArchive(path("odd.zip"), odd));
    host.boxes.clear();
    ASSERT_EQ(br->run(path("odd.zip"), all(), {}), 1);
    EXPECT_TRUE(host.hasCaption("Check file !"));
    EXPECT_EQ(headerCount(), 2);
}

TEST_F(Backup, AFailedAddLeavesTheStoredObject)
{
    addObject(records::KindRoute, 99007, kOld, 2, "stored route", 27);
    const auto before = snapshot();
    // A newer copy whose two points carry the same number: its second note
    // clashes and the whole import must roll back, the stored route kept.
    BackupObject o;
    o.header = before.begin()->second.header;
    // The header comes from a snapshot, where the id was set to 0, so it has to be put back for
    // the import to meet the stored route.
    o.header.id = 99007;
    o.header.time = kOld + 100;
    o.header.count = 2;
    DbPoint p{};
    p.number = 1;
    // Both points have number 1 and would file their notes under the same key. The clash comes
    // late in the import, when the route has already been partly written, so the rollback has real
    // work to undo.
    o.points = {p, p};
    o.pointNotes = {"x", "y"};
    std::string stream;
    AppendBackupObject(stream, o);
    ASSERT_TRUE(WriteBackupArchive(path("clash.zip"), stream));
    ASSERT_EQ(br->run(path("clash.zip"), all(), {}), 1);
    EXPECT_TRUE(sameSnapshots(snapshot(), before));
}

TEST_F(Backup, OlderImportsAskAndNoToAllKeepsEveryLaterConflict)
{
    for (int id : {10001, 10002, 10003}) addObject(records::KindLine, id, kOld + 1000, 2);
    BackupFlags f;
    f.write = f.lines = true;
    ASSERT_EQ(br->run(path("old.zip"), f, {}), 1);
    // Make the stored copies newer than the archive.
    Bytes rec;
    for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
         rc = db->headers().next(records::key::KindId, rec)) {
        auto h = records::fromBytes<DbObjectHeader>(rec);
        // The archive holds the times as they were, kOld + 1000, against kOld + 1500 in the store
        // now, so each line in it is older than its stored copy. Kind and id stay the same, so the
        // walk over that key is not disturbed.
        h.time += 500;
        ASSERT_EQ(db->headers().rewriteCurrent(records::toBytes(h)), records::IsamOk);
    }
    const auto before = snapshot();
    host.answer = ReplaceAnswer::NoToAll;
    BackupFlags r;
    r.lines = true;
    ASSERT_EQ(br->run(path("old.zip"), r, {}), 1);
    // Three lines are in conflict but one question is asked: the first answer covers the other
    // two.
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(ReplaceCaption(host.questions[0].kind, host.questions[0].id), "Replace line 10001");
    EXPECT_TRUE(sameSnapshots(snapshot(), before));
    // "Yes to all" replaces every one after one question.
    host.questions.clear();
    host.answer = ReplaceAnswer::YesToAll;
    // The same archive is asked about again, so the earlier "no to all" lasted for its own run
    // alone.
    ASSERT_EQ(br->run(path("old.zip"), r, {}), 1);
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(br->counts().lines, 3);
    // An offset of 60 shows the same text as a time 3600 seconds later with offset 0, so the
    // second argument counts minutes.
    EXPECT_EQ(ReplaceTimeText(kOld + 1000, 60), ReplaceTimeText(kOld + 1000 + 3600, 0));
}

TEST_F(Backup, NothingSelectedOrARunningRunDoesNothing)
{
    addObject(records::KindSymbol, 20001, kOld, 0);
    // With no group and no direction chosen there is nothing to do, and 0 says that no run took
    // place.
    EXPECT_EQ(br->run(path("a.zip"), BackupFlags{}, {}), 0);
    BackupFlags f;
    f.write = f.tracks = true;
    EXPECT_EQ(br->run(path("a.lst"), f, {}), 0);  // writing needs an archive
    f.symbols = true;
    // Starts at -1 so that the test also fails if no box is shown and the second run is never
    // tried.
    int inner = -1;
    // The box appears while the outer run is still going on. The inner call must be turned away
    // with 0 and leave no b.zip behind.
    host.onBox = [&] { inner = br->run(path("b.zip"), f, {}); };
    ASSERT_EQ(br->run(path("a.zip"), f, {}), 1);
    EXPECT_EQ(inner, 0);
    EXPECT_FALSE(QFileInfo::exists(path("b.zip")));
    // Removed before the next runs, as their boxes would otherwise start a run to b.zip again.
    host.onBox = nullptr;
    // Overwrite refused.
    f.confirmOverwrite = true;
    host.overwrite = false;
    EXPECT_EQ(br->run(path("a.zip"), f, {}), 0);
    // Only tracks after a date later than every track: an empty but valid archive.
    BackupFlags t;
    t.write = t.tracks = true;
    BackupSelection sel;
    // The track added next is 200 days older than this date and is left out, although tracks are
    // selected.
    sel.selectionDate = kNow;
    addObject(records::KindTrack, 1001, kOld, 3);
    ASSERT_EQ(br->run(path("empty.zip"), t, sel), 1);
    const auto stream = ReadBackupArchive(path("empty.zip"));
    // An archive without objects still reads as a stream, an empty one, and is thereby told apart
    // from a file that cannot be read.
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->empty());
    QFile summary(path("empty.txt"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    EXPECT_TRUE(summary.readAll().contains("0 tracks, "));
}

}  // namespace
