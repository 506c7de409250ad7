// The indexed store against an ordered in-memory model, plus its damage and
// batch behaviour.
#include "records/isam.h"
#include "records/record_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

using namespace records;

namespace {

// Gives each test its own directory: the process id and the test name keep parallel runs apart,
// and leftovers of an earlier run with the same name are wiped first. Every test declares it
// before opening a database, so it is destroyed last and the files are closed by the time the tree
// is removed.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        path = std::filesystem::temp_directory_path() /
            ("isam-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// The fields are copied with memcpy because their offsets need not be aligned. Nothing checks the
// bounds: the caller keeps off plus the field width within the record.
void put32(Bytes& r, int off, std::int32_t v) { std::memcpy(r.data() + off, &v, 4); }
void put16(Bytes& r, int off, std::int16_t v) { std::memcpy(r.data() + off, &v, 2); }
std::int32_t get32(const Bytes& r, int off)
{
    std::int32_t v;
    std::memcpy(&v, r.data() + off, 4);
    return v;
}

// Builds a zero-filled record with the two numbers at offsets 2 and 6 and the texts at 10 and 18.
// Text longer than its 8 or 21 bytes is cut without a terminator, and shorter text leaves zeros
// behind it, so equal texts give equal bytes.
Bytes aisRecord(std::int32_t mmsi, std::int32_t imo, const std::string& call, const std::string& name)
{
    Bytes r(kAisInfoSize, 0);
    put32(r, 2, mmsi);
    put32(r, 6, imo);
    std::memcpy(r.data() + 10, call.data(), std::min<std::size_t>(call.size(), 8));
    std::memcpy(r.data() + 18, name.data(), std::min<std::size_t>(name.size(), 21));
    return r;
}

// The ordered model: every record with its position, ordered per key.
struct Model {
    // Keyed by the position the file itself reports, so a model row and a stored record can be
    // matched one to one.
    std::map<std::int64_t, Bytes> rows;
    const IsamFile* file;
    // The keys are a copy taken when the record became current. They outlive a rewrite or a delete
    // of that record, which is what lets step() go on from the old place.
    struct Cur {
        std::int64_t pos;
        std::map<int, Bytes> keys;
    };
    std::optional<Cur> current;

    // Sorts by key and then by position, so records with equal keys come out in position order.
    // The key bytes come from the file's own indexForm, so the model tests ordering and
    // navigation, not the key encoding.
    std::vector<std::pair<Bytes, std::int64_t>> ordered(int key) const
    {
        std::vector<std::pair<Bytes, std::int64_t>> v;
        for (const auto& [pos, rec] : rows) v.emplace_back(file->indexForm(key, rec), pos);
        std::sort(v.begin(), v.end());
        return v;
    }
    // The row must already be in the model, since rows.at throws for an unknown position. Every
    // index is captured, because the next step may walk by a different key than the one that found
    // the record.
    void setCurrent(std::int64_t pos)
    {
        Cur c{pos, {}};
        for (const auto& k : file->definition().keys) c.keys[k.number] = file->indexForm(k.number, rows.at(pos));
        current = c;
    }
    // Expected position of a search, or nullopt.
    std::optional<std::int64_t> search(int key, const Bytes& rec, const std::string& op) const
    {
        // Among equal keys the upward searches give the lowest position and the downward ones the
        // highest. With keys 5, 5, 8 at positions 1, 2, 3, ">=" 5 gives 1, "<=" 5 gives 2 and "<"
        // 8 gives 2.
        const Bytes value = file->indexForm(key, rec);
        const auto v = ordered(key);
        if (op == "=" || op == ">=" || op == ">") {
            for (const auto& [k, pos] : v) {
                if ((op == "=" && k == value) || (op == ">=" && k >= value) || (op == ">" && k > value)) return pos;
                // The list is sorted, so no equal key can follow a greater one.
                if (op == "=" && k > value) break;
            }
        } else {
            for (auto it = v.rbegin(); it != v.rend(); ++it)
                if ((op == "<=" && it->first <= value) || (op == "<" && it->first < value)) return it->second;
        }
        return std::nullopt;
    }
    std::optional<std::int64_t> step(int key, bool forward) const
    {
        const auto v = ordered(key);
        // With no current record a forward step starts at the first entry and a backward step at
        // the last.
        if (!current) {
            if (v.empty()) return std::nullopt;
            return forward ? v.front().second : v.back().second;
        }
        // The comparison is strict on key and position together. The saved pair need not be in the
        // list any more, so a walk also continues from a record that was deleted or given another
        // key.
        const std::pair<Bytes, std::int64_t> from{current->keys.at(key), current->pos};
        if (forward) {
            for (const auto& e : v)
                if (e > from) return e.second;
        } else {
            for (auto it = v.rbegin(); it != v.rend(); ++it)
                if (*it < from) return it->second;
        }
        return std::nullopt;
    }
};

}  // namespace

TEST(Isam, MatchesOrderedModelUnderRandomOperations)
{
    TempDir dir;
    auto db = IsamDatabase::open(dir.path, aisFileSets(), IsamDatabase::Durability::Fast);
    ASSERT_TRUE(db);
    IsamFile& f = *db->file(kAisFile);
    Model model{{}, &f, {}};
    // The fixed seed makes a failure repeat on the next run of the same build.
    std::mt19937 rng(12345);
    // Spellings that differ only in case are here because text keys compare upper-cased, so they
    // must land among each other's duplicates.
    const std::vector<std::string> names = {"ALPHA", "alpha", "BRAVO", "Charlie", "delta", "ECHO", ""};
    const std::vector<std::string> calls = {"ABCD", "abcd", "XY12", "ZZZ", ""};
    const int keys[] = {key::AisName, key::AisMmsi, key::AisImo, key::AisCallSign};
    auto randomRecord = [&] {
        // The small ranges force collisions: the unique number runs from -10 to 49, so adds soon
        // clash, and the second from -2 to 2, which gives long runs of duplicates. The cast comes
        // before the subtraction because the generator is unsigned and would wrap instead of going
        // negative.
        return aisRecord(static_cast<std::int32_t>(rng() % 60) - 10, static_cast<std::int32_t>(rng() % 5) - 2,
                         calls[rng() % calls.size()], names[rng() % names.size()]);
    };
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
        // Of the nine values 0 and 1 add, 2 rewrites, 3 deletes, 4 and 5 step and the rest search.
        // A 2 or 3 drawn without a live current record falls through to the search branch.
        const int op = static_cast<int>(rng() % 9);
        const int key = keys[rng() % 4];
        Bytes out;
        if (op == 0 || op == 1) {
            const Bytes rec = randomRecord();
            // The expectation is taken from the model before the file is touched. After a refused
            // add the model stays as it was, so later steps also check that the file kept its
            // place.
            const bool clash = model.search(key::AisMmsi, rec, "=").has_value();
            const int rc = f.add(rec);
            if (clash) {
                ASSERT_EQ(rc, IsamDuplicateKey);
                EXPECT_EQ(f.lastClashKey(), key::AisMmsi);
            } else {
                ASSERT_EQ(rc, IsamOk);
                // Reading back by the unique key yields the position of the new record and makes
                // it current in the file, and setCurrent then does the same in the model. The row
                // has to be stored first.
                Bytes probe;
                ASSERT_EQ(f.readExact(key::AisMmsi, rec, probe), IsamOk);
                model.rows[*f.currentPosition()] = rec;
                model.setCurrent(*f.currentPosition());
            }
        } else if (op == 2 && model.current && model.rows.count(model.current->pos)) {
            // Rewrite the current record, often with another key.
            Bytes rec = randomRecord();
            // Finding the number on the current record itself is no clash, as a rewrite may keep
            // its own key.
            const bool clash = [&] {
                const auto hit = model.search(key::AisMmsi, rec, "=");
                return hit && *hit != model.current->pos;
            }();
            const int rc = f.rewriteCurrent(rec);
            if (clash) {
                ASSERT_EQ(rc, IsamDuplicateKey);
            } else {
                ASSERT_EQ(rc, IsamOk);
                // The saved keys are left alone on purpose. If number 5 is rewritten to 40, the
                // next step by that key still looks for the first entry above 5 and may meet the
                // same record again at 40.
                model.rows[model.current->pos] = rec;  // the walk position stays
            }
        } else if (op == 3 && model.current && model.rows.count(model.current->pos)) {
            ASSERT_EQ(f.deleteCurrent(), IsamOk);
            // The model's current entry now points at a missing row. That bars another rewrite or
            // delete until a record is made current again, while steps still start from the saved
            // keys.
            model.rows.erase(model.current->pos);
        } else if (op == 4 || op == 5) {
            const bool forward = op == 4;
            const auto expect = model.step(key, forward);
            const int rc = forward ? f.next(key, out) : f.previous(key, out);
            if (expect) {
                ASSERT_EQ(rc, IsamOk) << "step " << i;
                ASSERT_EQ(*f.currentPosition(), *expect);
                ASSERT_EQ(out, model.rows.at(*expect));
                model.setCurrent(*expect);
            } else {
                // Any failure code will do here; the exact code at the ends is checked in the next
                // test. The model's place does not move, so the file's must not either.
                ASSERT_NE(rc, IsamOk) << "step " << i;
            }
            ++checked;
        } else {
            static const char* ops[] = {"=", ">=", ">", "<=", "<"};
            const std::string o = ops[rng() % 5];
            const Bytes probe = randomRecord();
            const auto expect = model.search(key, probe, o);
            int rc;
            if (o == "=")
                rc = f.readExact(key, probe, out);
            else if (o == ">=")
                rc = f.firstGreaterOrEqual(key, probe, out);
            else if (o == ">")
                rc = f.firstGreater(key, probe, out);
            else if (o == "<=")
                rc = f.lastLessOrEqual(key, probe, out);
            else
                rc = f.lastLess(key, probe, out);
            if (expect) {
                ASSERT_EQ(rc, IsamOk) << o;
                ASSERT_EQ(*f.currentPosition(), *expect) << o;
                model.setCurrent(*expect);
            } else {
                // A failed search leaves the model's current record unchanged, and later steps
                // would show it if the file had moved.
                ASSERT_EQ(rc, IsamNotFound) << o;
            }
            ++checked;
        }
    }
    // Guards against a mix that hardly tests anything: steps and searches take at least five draws
    // in nine, about 2200 of 4000.
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(f.count(), static_cast<std::int64_t>(model.rows.size()));
}

TEST(Isam, WalksAtBothEndsAndDuplicatesInInsertionOrder)
{
    TempDir dir;
    auto db = IsamDatabase::open(dir.path, aisFileSets(), IsamDatabase::Durability::Fast);
    ASSERT_TRUE(db);
    IsamFile& f = *db->file(kAisFile);
    // The numbers go in as 3, 1, 2 so that insertion order differs from numeric order; a walk by
    // name that sorted its duplicates by number would give 1 first.
    ASSERT_EQ(f.add(aisRecord(3, 0, "C", "same")), IsamOk);
    ASSERT_EQ(f.add(aisRecord(1, 0, "A", "SAME")), IsamOk);
    ASSERT_EQ(f.add(aisRecord(2, 0, "B", "Same")), IsamOk);
    Bytes out;
    // Text keys compare upper-cased; duplicates keep insertion order.
    ASSERT_EQ(f.first(key::AisName, out), IsamOk);
    EXPECT_EQ(get32(out, 2), 3);
    ASSERT_EQ(f.next(key::AisName, out), IsamOk);
    EXPECT_EQ(get32(out, 2), 1);
    ASSERT_EQ(f.next(key::AisName, out), IsamOk);
    EXPECT_EQ(get32(out, 2), 2);
    EXPECT_EQ(f.next(key::AisName, out), IsamNothingMore);
    ASSERT_EQ(f.last(key::AisMmsi, out), IsamOk);
    EXPECT_EQ(get32(out, 2), 3);
    EXPECT_EQ(f.next(key::AisMmsi, out), IsamNothingMore);
    ASSERT_EQ(f.first(key::AisMmsi, out), IsamOk);
    EXPECT_EQ(f.previous(key::AisMmsi, out), IsamNothingMore);

    // Negative values order below positive ones.
    ASSERT_EQ(f.add(aisRecord(-5, 0, "D", "x")), IsamOk);
    ASSERT_EQ(f.first(key::AisMmsi, out), IsamOk);
    EXPECT_EQ(get32(out, 2), -5);

    // Deleting the current record during a walk: the walk goes on.
    ASSERT_EQ(f.readExact(key::AisMmsi, aisRecord(1, 0, "", ""), out), IsamOk);
    ASSERT_EQ(f.deleteCurrent(), IsamOk);
    ASSERT_EQ(f.next(key::AisMmsi, out), IsamOk);
    EXPECT_EQ(get32(out, 2), 2);

    // Unique key clash names the key; a bad length is refused.
    EXPECT_EQ(f.add(aisRecord(2, 9, "Q", "other")), IsamDuplicateKey);
    EXPECT_EQ(f.lastClashKey(), key::AisMmsi);
    EXPECT_EQ(f.add(Bytes(10, 0)), IsamBadRecord);
}

TEST(Isam, ObjectSetsClashPerKeyAndCommitTogether)
{
    TempDir dir;
    std::vector<OpenReport> reports;
    auto db = IsamDatabase::open(dir.path, objectFileSets(), IsamDatabase::Durability::Full, &reports);
    ASSERT_TRUE(db);
    ASSERT_EQ(reports.size(), 3u);
    for (const auto& r : reports) EXPECT_EQ(r.outcome, OpenReport::Outcome::Created);
    IsamFile& hdr = *db->file(kIdFile);
    // Only the fields needed by the unique keys are filled: kind at 2, id at 4 and the start
    // position at 8 and 12.
    auto header = [](int kind, int id, int lat, int lon) {
        Bytes r(kObjectHeaderSize, 0);
        put16(r, 2, static_cast<std::int16_t>(kind));
        put32(r, 4, id);
        put32(r, 8, lat);
        put32(r, 12, lon);
        return r;
    };
    ASSERT_EQ(hdr.add(header(2, 10, 100, 200)), IsamOk);
    EXPECT_EQ(hdr.add(header(1, 10, 5, 5)), IsamDuplicateKey);  // id is unique across kinds
    EXPECT_EQ(hdr.lastClashKey(), key::Id);
    EXPECT_EQ(hdr.add(header(2, 11, 100, 200)), IsamDuplicateKey);  // same start within the kind
    EXPECT_EQ(hdr.lastClashKey(), key::KindStart);
    // Id 11 is still free because the refused add left nothing behind, and the same start is
    // allowed under another kind.
    EXPECT_EQ(hdr.add(header(3, 11, 100, 200)), IsamOk);

    // A transaction over several sets is all or nothing.
    IsamFile& pts = *db->file(kPointFile);
    Bytes p(kPointSize, 0);
    put32(p, 2, 10);
    // The callback's result decides: false undoes the adds to both sets, although each of them
    // succeeded on its own.
    const bool committed = db->transaction([&] {
        put16(p, 6, 1);
        EXPECT_EQ(pts.add(p), IsamOk);
        EXPECT_EQ(hdr.add(header(5, 12, 1, 1)), IsamOk);
        return false;  // give up
    });
    EXPECT_FALSE(committed);
    EXPECT_EQ(pts.count(), 0);
    EXPECT_EQ(hdr.count(), 2);

    // Inside a transaction, a nested one that gives up leaves nothing of
    // itself; the enclosing one commits the rest.
    const bool batch = db->transaction([&] {
        EXPECT_TRUE(db->transaction([&] { return hdr.add(header(5, 20, 2, 2)) == IsamOk; }));
        EXPECT_FALSE(db->transaction([&] {
            put16(p, 6, 2);
            EXPECT_EQ(pts.add(p), IsamOk);
            EXPECT_EQ(hdr.add(header(5, 21, 3, 3)), IsamOk);
            return false;  // half an object: undone
        }));
        return true;
    });
    EXPECT_TRUE(batch);
    EXPECT_EQ(pts.count(), 0);
    // The two headers from before the batch plus id 20; id 21 went with the inner transaction that
    // gave up.
    EXPECT_EQ(hdr.count(), 3);
}

TEST(Isam, BatchReadByPartialKeyAt500And501)
{
    TempDir dir;
    auto db = IsamDatabase::open(dir.path, objectFileSets(), IsamDatabase::Durability::Full);
    ASSERT_TRUE(db);
    IsamFile& pts = *db->file(kPointFile);
    auto addPoints = [&](int object, int n) {
        db->transaction([&] {
            for (int i = 1; i <= n; ++i) {
                Bytes p(kPointSize, 0);
                put32(p, 2, object);
                put16(p, 6, static_cast<std::int16_t>(i));
                // A failed add abandons the whole object, which the totals below would then show.
                if (pts.add(p) != IsamOk) return false;
            }
            return true;
        });
    };
    addPoints(7, 500);
    addPoints(8, 501);
    addPoints(9, 3);
    // The cases are exactly one full batch, one record more, a short batch after other objects'
    // points, and an object without points.
    for (const auto& [object, expected] : std::vector<std::pair<int, int>>{{7, 500}, {8, 501}, {9, 3}, {6, 0}}) {
        Bytes probe(kPointSize, 0);
        put32(probe, 2, object);
        std::vector<BatchEntry> batch;
        int total = 0, calls = 0, lastNumber = 0;
        // The length 4 covers the 32-bit object number alone, so the point number in the probe
        // does not narrow the match.
        int rc = pts.batchStart(key::PointOfObject, probe, 4, batch);
        while (rc == IsamOk) {
            ++calls;
            EXPECT_LE(batch.size(), 500u);
            for (const auto& e : batch) {
                EXPECT_EQ(get32(e.record, 2), object);
                std::int16_t n;
                std::memcpy(&n, e.record.data() + 6, 2);
                // lastNumber carries over from batch to batch, so a point lost or repeated at the
                // 500 boundary breaks the sequence.
                EXPECT_EQ(n, lastNumber + 1);
                lastNumber = n;
            }
            total += static_cast<int>(batch.size());
            rc = pts.batchMore(batch);
        }
        pts.batchEnd();
        EXPECT_EQ(total, expected) << object;
        // Rounds up to whole batches: 500 gives 1, 501 gives 2, 3 gives 1 and 0 gives 0. So a full
        // last batch must not be followed by an empty successful one, and an object without points
        // must not start successfully.
        EXPECT_EQ(calls, (expected + 499) / 500) << object;
    }
}

TEST(Isam, DamagedFileIsMovedAsideNotReplacedInPlace)
{
    TempDir dir;
    {
        // The inner scope closes the database before its file is overwritten.
        auto db = IsamDatabase::open(dir.path, aisFileSets(), IsamDatabase::Durability::Fast);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->file(kAisFile)->add(aisRecord(1, 0, "A", "ONE")), IsamOk);
    }
    const auto file = dir.path / "Replay/aisinfo.db";
    {
        std::ofstream garbage(file, std::ios::binary | std::ios::trunc);
        garbage << std::string(4096, '\x5a');
    }
    std::vector<OpenReport> reports;
    auto db = IsamDatabase::open(dir.path, aisFileSets(), IsamDatabase::Durability::Fast, &reports);
    ASSERT_TRUE(db);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].outcome, OpenReport::Outcome::Opened);
    ASSERT_FALSE(reports[0].movedTo.empty());
    EXPECT_TRUE(std::filesystem::exists(reports[0].movedTo));
    // The size matches the garbage written above, which shows that the damaged file itself was
    // kept. The set in its place starts empty and takes records again.
    EXPECT_EQ(std::filesystem::file_size(reports[0].movedTo), 4096u);
    EXPECT_EQ(db->file(kAisFile)->count(), 0);
    EXPECT_EQ(db->file(kAisFile)->add(aisRecord(1, 0, "A", "ONE")), IsamOk);
}

TEST(Isam, RecordsSurviveReopen)
{
    TempDir dir;
    {
        auto db = IsamDatabase::open(dir.path, aisFileSets(), IsamDatabase::Durability::Fast);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(db->file(kAisFile)->add(aisRecord(i, i, "C", "N")), IsamOk);
    }
    std::vector<OpenReport> reports;
    auto db = IsamDatabase::open(dir.path, aisFileSets(), IsamDatabase::Durability::Fast, &reports);
    ASSERT_TRUE(db);
    // Opened, as opposed to Created, shows that the existing file was used; the count then shows
    // that its records are still there.
    EXPECT_EQ(reports[0].outcome, OpenReport::Outcome::Opened);
    EXPECT_EQ(db->file(kAisFile)->count(), 50);
}
