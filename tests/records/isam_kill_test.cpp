// A writer killed at random moments in the middle of transactions over
// several file sets: after each kill the sets are in step (a transaction is
// all or nothing, in the fast durability too), the next add succeeds, and
// no super-journal is left behind.  Also the largest variable record.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "records/isam.h"
#include "records/record_files.h"

using namespace records;

namespace {

// The process number keeps parallel runs apart, and leftovers under the same name are cleared
// first.
std::filesystem::path TempFolder(const char* name)
{
    auto p = std::filesystem::temp_directory_path() / ("isam-kill-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// A header record that is zero but for its kind and the id, which is repeated at offsets 4, 8 and
// 12.
Bytes Header(std::int32_t id)
{
    Bytes r(kObjectHeaderSize, 0);
    const std::int16_t kind = 2;
    std::memcpy(r.data() + 2, &kind, 2);
    std::memcpy(r.data() + 4, &id, 4);
    std::memcpy(r.data() + 8, &id, 4);
    std::memcpy(r.data() + 12, &id, 4);
    return r;
}

Bytes Point(std::int32_t id)
{
    Bytes r(kPointSize, 0);
    std::memcpy(r.data() + 2, &id, 4);
    return r;
}

// One object: its header and its point in one transaction.
bool AddObject(IsamDatabase& db, std::int32_t id)
{
    // The second add runs only if the first succeeded, and a false result tells the transaction
    // that the object is not complete.
    return db.transaction(
        [&] { return db.file(kIdFile)->add(Header(id)) == IsamOk && db.file(kPointFile)->add(Point(id)) == IsamOk; });
}

// Counts the files with "-mj" in their names, in subfolders too; each match adds 1.
std::size_t SuperJournals(const std::filesystem::path& folder)
{
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        n += e.path().filename().string().find("-mj") != std::string::npos;
    return n;
}

class KilledWriter : public ::testing::TestWithParam<IsamDatabase::Durability> {};

TEST_P(KilledWriter, SetsStayInStepAndNoSuperJournalIsLeft)
{
    const auto folder = TempFolder(GetParam() == IsamDatabase::Durability::Fast ? "fast" : "full");
    std::mt19937 rng(15);
    // Creates the file sets and closes them at once, so no open database is carried into the first
    // fork.
    ASSERT_TRUE(IsamDatabase::open(folder, objectFileSets(), GetParam()));
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto db = IsamDatabase::open(folder, objectFileSets(), GetParam());
            // The child leaves by _exit, which skips the exit handlers and buffers it inherited
            // from the test process.
            if (!db) ::_exit(2);
            // Ids run from 1 without gaps, so the count of stored headers gives the next free one.
            std::int32_t id = std::int32_t(db->file(kIdFile)->count()) + 1;
            for (;; ++id) {
                if (!AddObject(*db, id)) ::_exit(3);
            }
        }
        // The kill comes 20 to 79 ms after the fork, while the child adds objects without pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 60));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child ends by itself only with 2, when it cannot open, or 3, when an add fails; both
        // mean the round proved nothing about a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);

        std::vector<OpenReport> reports;
        auto db = IsamDatabase::open(folder, objectFileSets(), GetParam(), &reports);
        ASSERT_TRUE(db);
        for (const auto& r : reports)
            EXPECT_EQ(r.outcome, OpenReport::Outcome::Opened)
                << r.stem << ": " << r.detail << " (round " << round << ")";
        // Each object adds one record to both files, so unequal counts mean that half a
        // transaction survived.
        const std::int64_t headers = db->file(kIdFile)->count();
        ASSERT_EQ(headers, db->file(kPointFile)->count()) << "round " << round;
        ASSERT_EQ(SuperJournals(folder), 0u) << "round " << round;
        // Recovery must leave the sets writable. This db closes at the end of the round, before
        // the next fork.
        ASSERT_TRUE(AddObject(*db, std::int32_t(headers) + 1)) << "round " << round;
    }
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Durabilities, KilledWriter,
                         ::testing::Values(IsamDatabase::Durability::Fast, IsamDatabase::Durability::Full));

TEST(IsamLimits, LargestVariableRecordAndOneMore)
{
    const auto folder = TempFolder("limits");
    {
        auto db = IsamDatabase::open(folder, objectFileSets(), IsamDatabase::Durability::Full);
        ASSERT_TRUE(db);
        IsamFile& info = *db->file(kInfoFile);
        // The longest record is the fixed part plus the largest variable part; one byte more must
        // be refused.
        const int longest = info.definition().recordLength + info.definition().maxLength;
        Bytes r(std::size_t(longest), 'x');
        std::memset(r.data(), 0, kInfoFixedSize);
        const std::int32_t owner = 7;
        std::memcpy(r.data() + 2, &owner, 4);
        EXPECT_EQ(info.add(r), IsamOk);
        Bytes back;
        ASSERT_EQ(info.readExact(key::InfoOfOwner, r, back), IsamOk);
        EXPECT_EQ(back, r);
        r.push_back('y');
        const std::int16_t sub = 1;
        // A new sub number sets this record apart from the stored one, leaving its length as the
        // reason for the refusal.
        std::memcpy(r.data() + 6, &sub, 2);
        EXPECT_EQ(info.add(r), IsamBadRecord);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
