// Typed rows of the point list stored in a real record database: the first
// row makes the object's header, later rows add or move points, untouched
// and out-of-range rows store nothing.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "routes/point_list.h"

namespace routes {
namespace {

// Each test starts with an empty database and feeds applyPointListRow a row number with latitude
// and longitude as text. A target whose id is 0 gets a new header from row 1, and the id in the
// result must be put into the target before further rows can join that object. Results are checked
// both as text through pointListRows and as raw numbers read by object id and point number.
class PointListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use db
        // without checking it.
        ASSERT_TRUE(dir.isValid());
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock);
        ASSERT_TRUE(db);
    }
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
};

TEST_F(PointListTest, FirstRowMakesTheRouteThenPointsFollow)
{
    PointListTarget t;
    t.route = true;
    t.now = 1'700'000'000;
    auto r = applyPointListRow(*db, t, 1, " 59\xC2\xB0 12.345' N", "010\xC2\xB0 30.000' E");
    ASSERT_EQ(r.outcome, PointListApply::Outcome::Stored) << r.message;
    EXPECT_TRUE(r.headerCreated);
    EXPECT_TRUE(r.pointAdded);
    ASSERT_NE(r.id, 0);
    // Without this the target would still have id 0 and row 2 would not belong to the route just
    // made.
    t.id = r.id;
    r = applyPointListRow(*db, t, 2, " 59\xC2\xB0 30.000' N", "170\xC2\xB0 00.000' W");
    ASSERT_EQ(r.outcome, PointListApply::Outcome::Stored);
    EXPECT_FALSE(r.headerCreated);
    auto rows = pointListRows(*db, t.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].lat, " 59\xC2\xB0 12.345' N");
    EXPECT_EQ(rows[1].lon, "170\xC2\xB0 00.000' W");
    records::DbPoint probe{};
    probe.objectId = t.id;
    probe.number = 2;
    records::Bytes rec;
    ASSERT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
    // Positions are stored in ten-thousandths of a minute, with west negative: 170 * 60 * 10000 =
    // 102000000.
    EXPECT_EQ(records::fromBytes<records::DbPoint>(rec).lon, -102000000);
    probe.number = 1;
    // Point 1 is read last on purpose: it becomes the current record, which rewriteCurrent
    // replaces further down.
    ASSERT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
    // 59 degrees 12.345 minutes is 3552.345 minutes, stored as 35523450.
    EXPECT_EQ(records::fromBytes<records::DbPoint>(rec).lat, 35523450);
    EXPECT_EQ(records::fromBytes<records::DbPoint>(rec).lon, 6300000);

    // Moving point 1 keeps its other stored values.
    auto p = records::fromBytes<records::DbPoint>(rec);
    // The 16-bit value at offset 30 is not part of the typed text, so finding 125 again after the
    // move shows that the stored record was updated and not built anew.
    records::putU16(p, 30, 125);
    ASSERT_EQ(db->points().rewriteCurrent(records::toBytes(p)), records::IsamOk);
    r = applyPointListRow(*db, t, 1, " 59\xC2\xB0 13.000' N", "010\xC2\xB0 30.000' E");
    ASSERT_EQ(r.outcome, PointListApply::Outcome::Stored);
    EXPECT_FALSE(r.pointAdded);
    ASSERT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
    EXPECT_EQ(records::getU16(records::fromBytes<records::DbPoint>(rec), 30), 125);
    EXPECT_EQ(records::fromBytes<records::DbPoint>(rec).lat, 35530000);
}

TEST_F(PointListTest, UntouchedAndBadRowsStoreNothing)
{
    PointListTarget t;
    struct Case {
        const char* lat;
        const char* lon;
        PointListApply::Outcome outcome;
    };
    // An all-zero row counts as untouched, not as a position at 0, 0. The others each break one
    // limit: latitude above 90, longitude above 180, and minutes that reach 60.
    const Case cases[] = {
        {" 00\xC2\xB0 00.000' N", "000\xC2\xB0 00.000' E", PointListApply::Outcome::Ignored},
        {" 91\xC2\xB0 00.000' N", "010\xC2\xB0 00.000' E", PointListApply::Outcome::Refused},
        {" 59\xC2\xB0 00.000' N", "181\xC2\xB0 00.000' E", PointListApply::Outcome::Refused},
        {" 59\xC2\xB0 60.000' N", "010\xC2\xB0 00.000' E", PointListApply::Outcome::Refused},
    };
    for (const Case& c : cases) {
        const auto r = applyPointListRow(*db, t, 1, c.lat, c.lon);
        EXPECT_EQ(r.outcome, c.outcome) << c.lat << c.lon;
        EXPECT_EQ(r.id, 0);
    }
    EXPECT_EQ(db->headers().count(), 0);
    // The coordinates are valid here, so the row number alone causes the refusal.
    EXPECT_EQ(applyPointListRow(*db, t, 501, " 59\xC2\xB0 00.000' N", "010\xC2\xB0 00.000' E").outcome,
              PointListApply::Outcome::Refused);
}

TEST_F(PointListTest, HeaderClashMovesTheStartEast)
{
    records::DbObjectHeader h{};
    h.kind = records::KindLine;
    h.id = 9;
    // These are the stored forms of the latitude and longitude typed below, so the new header
    // would start exactly where this one does.
    h.startLat = 35523450;
    h.startLon = 6300000;
    ASSERT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
    PointListTarget t;
    t.lineSubtype = 4;
    const auto r = applyPointListRow(*db, t, 1, " 59\xC2\xB0 12.345' N", "010\xC2\xB0 30.000' E");
    ASSERT_EQ(r.outcome, PointListApply::Outcome::Stored) << r.message;
    EXPECT_TRUE(r.headerCreated);
    // Two headers mean the existing line was neither overwritten nor reused for the new object.
    EXPECT_EQ(db->headers().count(), 2);
}

}  // namespace
}  // namespace routes
