/*
 * Drives the AIS database dialog against a real three-vessel ISAM file in a temporary folder and
 * reads the outcome from its edit fields and a recording host. The fixture fixes the clock, stores
 * the vessels, then builds the dialog on the same file handle, clock, frame and host. One test
 * steps through records by key and by typed prefix; the other moves the active key between fields
 * and uses Return first to step, then to start the replay.
 */
#include "mainwindow/dialogs/ais_database_dialog.h"

#include "records/record_files.h"
#include "support/dialog_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace dialogs;

namespace {

struct Host final : IAisDatabaseHost {
    void setReplayFocusMmsi(std::int32_t mmsi) override { focus = mmsi; }
    void startReplayAt(double t) override { replayAt.push_back(t); }
    void releaseAisDbButton() override { ++released; }
    std::int32_t focus = -1;
    std::vector<double> replayAt;
    int released = 0;
};

class AisDatabaseTest : public ::testing::Test {
protected:
    AisDatabaseTest()
    {
        dialogs_test::ensureApplication();
        folder = std::filesystem::temp_directory_path() / ("ais-db-dialog-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would bring its records along, so
        // it goes before the open.
        std::filesystem::remove_all(folder);
        db = records::IsamDatabase::open(folder, records::aisFileSets(), records::IsamDatabase::Durability::Full);
        file = db->file(records::kAisFile);
        // The clock is set before the records go in because add counts the age back from it:
        // ALPHA, aged 3600 s, is stored as 11:00 UTC.
        clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 6 / 14} + std::chrono::hours{12});
        add(244000001, 9000001, "PBAA", "ALPHA", 3600);
        add(211000002, 9000002, "DBBB", "BRAVO", 7200);
        add(257000003, 9000003, "LACC", "CHARLIE", 86400);
        dialog = std::make_unique<AisDatabaseDialog>(file, clock, frame, host);
    }
    ~AisDatabaseTest() override
    {
        // The dialog works on file, which comes from db, so it goes first; the folder is removed
        // once the database is closed.
        dialog.reset();
        db.reset();
        std::filesystem::remove_all(folder);
    }
    // Copies the fields to fixed offsets in a zeroed record, so the bytes after a short text stay
    // zero. The call sign has 8 bytes, 10 to 17, before the name starts at 18, and callers must
    // keep within that.
    void add(std::int32_t mmsi, std::int32_t imo, const char* call, const char* name, int ageSeconds)
    {
        records::Bytes r(records::kAisInfoSize, 0);
        std::memcpy(r.data() + 2, &mmsi, 4);
        std::memcpy(r.data() + 6, &imo, 4);
        std::memcpy(r.data() + 10, call, std::strlen(call));
        std::memcpy(r.data() + 18, name, std::strlen(name));
        const auto now = clock.nowUtc();
        const std::int32_t stored =
            std::int32_t(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()) - ageSeconds;
        std::memcpy(r.data() + 74, &stored, 4);
        ASSERT_EQ(file->add(r), records::IsamOk);
    }

    std::filesystem::path folder;
    std::unique_ptr<records::IsamDatabase> db;
    records::IsamFile* file = nullptr;
    platform::FakeClock clock;
    FakeMainFrame frame;
    Host host;
    std::unique_ptr<AisDatabaseDialog> dialog;
};

}  // namespace

TEST_F(AisDatabaseTest, StepsByKeyAndKeepsItsOwnRecordAtTheEnds)
{
    dialog->show();
    // First Up with nothing typed: the smallest MMSI above 0.
    dialog->searchStep(1);
    EXPECT_EQ(dialog->mmsiEdit().text(), "211000002");
    EXPECT_EQ(dialog->nameEdit().text(), "BRAVO");
    EXPECT_EQ(dialog->imoEdit().text(), "009000002");
    EXPECT_EQ(host.focus, 211000002);
    // Not typed: next record in name order (active key name).
    dialog->searchStep(1);
    // This tells the two orders apart: after BRAVO comes CHARLIE by name, but ALPHA (244000001) by
    // MMSI.
    EXPECT_EQ(dialog->nameEdit().text(), "CHARLIE");
    dialog->searchStep(1);  // past the end: the dialog keeps its own record
    EXPECT_EQ(dialog->nameEdit().text(), "CHARLIE");
    // Another vessel read elsewhere in the file never shows here.
    records::Bytes other;
    // Lands on BRAVO, the smallest MMSI, through the same file object the dialog uses; the next
    // step must still start from CHARLIE.
    ASSERT_EQ(file->first(records::key::AisMmsi, other), records::IsamOk);
    dialog->searchStep(1);
    EXPECT_EQ(dialog->nameEdit().text(), "CHARLIE");

    // A typed name prefix: Up the first after it, Down the last before it.
    dialog->nameEdit().setText("B");
    // setText sends no key event, so a Shift press supplies one without changing the "B".
    QTest::keyClick(&dialog->nameEdit(), Qt::Key_Shift);  // typing sets the flag
    EXPECT_TRUE(dialog->typed());
    dialog->searchStep(1);
    EXPECT_EQ(dialog->nameEdit().text(), "BRAVO");
    EXPECT_FALSE(dialog->typed());
    dialog->nameEdit().setText("B");
    // The previous step cleared the typed flag, so it has to be raised again for the prefix to
    // count.
    QTest::keyClick(&dialog->nameEdit(), Qt::Key_Shift);
    dialog->searchStep(2);
    EXPECT_EQ(dialog->nameEdit().text(), "ALPHA");
    dialogs_test::grabToPng(*dialog, "ais_database");

    // The record time is the local time the record was stored (an hour ago).
    EXPECT_NEAR(dialog->recordTime(), localDateTimeDays(clock.nowUtc()) - 1.0 / 24.0, 1e-6);
}

TEST_F(AisDatabaseTest, KeyRingAndShow)
{
    dialog->show();
    dialog->callEdit().setFocus();
    dialog->selectKeyField(1);
    EXPECT_EQ(dialog->activeKey(), records::key::AisName);
    dialog->nameEdit().setFocus();
    dialog->selectKeyField(-1);
    EXPECT_EQ(dialog->activeKey(), records::key::AisCallSign);

    // Enter with an empty MMSI steps up; with an MMSI shown starts the replay.
    QTest::keyClick(&dialog->callEdit(), Qt::Key_Return);
    EXPECT_FALSE(dialog->mmsiEdit().text().isEmpty());
    EXPECT_TRUE(host.replayAt.empty());
    // The first Return filled in the MMSI, so this one starts the replay, hides the dialog and
    // releases the button.
    QTest::keyClick(&dialog->callEdit(), Qt::Key_Return);
    ASSERT_EQ(host.replayAt.size(), 1u);
    EXPECT_DOUBLE_EQ(host.replayAt[0], dialog->recordTime());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(host.released, 1);
}
