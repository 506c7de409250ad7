// Tide predictions against the reference predictions of three stations
// (made from the same harmonic constants by another implementation).
#include "chartengine/tides.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace chartengine;

namespace {

// Checks a tide database and the ports it hands out against CSV tables and against fixed edge
// cases. Three tests share one database, opened once for the suite, and skip themselves when it
// holds no ports; they find a station's port by position and name, then compare its heights, high
// and low waters and day table. The last two tests do without that database. One opens a temporary
// folder, first empty and then with a broken file, and the other compares two bit readers looked
// up at run time.
std::string tidesDir() { return std::string(VOLDRA_SHARED_DATA) + "/tides/"; }

// Seconds since 1970. The closing Z makes Qt read the text as UTC; a text without a zone would be
// taken as local time and shift with the machine.
std::int64_t utcOf(const std::string& iso)
{
    return QDateTime::fromString(QString::fromStdString(iso), Qt::ISODate).toSecsSinceEpoch();
}

struct Row {
    std::int64_t time = 0;
    // Stays empty for rows of a two-column file.
    std::string type;
    double height = 0;
};

// Splits at the first and the last comma, so one reader serves both layouts: "time,height" has a
// single comma (c1 equals c2), while "time,type,height" leaves the type between the two. A file
// that can't be opened gives no rows and no error, so callers must notice an empty result.
std::vector<Row> readCsv(const std::string& path)
{
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto c1 = line.find(',');
        const auto c2 = line.rfind(',');
        Row r;
        r.time = utcOf(line.substr(0, c1));
        if (c2 != c1) r.type = line.substr(c1 + 1, c2 - c1 - 1);
        r.height = std::stod(line.substr(c2 + 1));
        rows.push_back(r);
    }
    return rows;
}

struct Station {
    // Start of the station's CSV file names, to which the tests add endings such as
    // ".heights.csv".
    const char* prefix;
    // Compared character for character with the database's port name.
    const char* name;
    double lat, lon;
};
// The order matters: the day test takes the first entry as the port inside its Puget Sound
// rectangle.
const Station kStations[] = {
    {"seattle", "Seattle, Puget Sound, Washington", 47.602640, -122.339310},
    {"annapolis", "Annapolis (US Naval Academy), Severn River, Maryland", 38.983280, -76.481560},
    {"apra_harbor_guam", "Apra Harbor, Guam", 13.443390, 144.656360},
};

class Tides : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = createTidesDatabase();
        // The folder doesn't exist and opening must still succeed, so ports found by the tests
        // come from elsewhere.
        ASSERT_EQ(db_->open("/nonexistent/TIDES/"), S_OK);
    }
    static void TearDownTestSuite() { db_.reset(); }

    // The position only narrows the search; the exact name decides among neighbouring ports. Gives
    // null when no name matches or the port can't be had, so callers assert on the result before
    // using it.
    static TidesPortPtr portOf(const Station& s)
    {
        const auto near = db_->portsNear(s.lat, s.lon, 0.5);
        for (auto i : near) {
            double lat = 0, lon = 0;
            std::string name;
            db_->portInfo(i, lat, lon, name);
            if (name == s.name) {
                TidesPortPtr p;
                if (db_->port(i, p) == S_OK) return p;
            }
        }
        return nullptr;
    }

    static TidesDatabasePtr db_;
};
TidesDatabasePtr Tides::db_;

}  // namespace

TEST_F(Tides, HeightsAndExtremesAgreeWithTheLibtcdMethod)
{
    std::int32_t n = 0;
    db_->count(n);
    if (n == 0) GTEST_SKIP() << "no harmonic constants installed";
    for (const auto& s : kStations) {
        SCOPED_TRACE(s.prefix);
        auto port = portOf(s);
        ASSERT_TRUE(port);
        EXPECT_EQ(port->portName(), s.name);
        EXPECT_NEAR(port->latitude(), s.lat, 1e-6);
        EXPECT_NEAR(port->longitude(), s.lon, 1e-6);

        const auto heights = readCsv(tidesDir() + s.prefix + ".heights.formula.csv");
        // Also catches a missing file, which would leave the worst difference at 0 and pass.
        ASSERT_EQ(heights.size(), 337u);
        double worst = 0;
        for (const auto& r : heights) {
            double h = 0;
            ASSERT_EQ(port->heightAt(r.time, h), S_OK);
            worst = std::max(worst, std::abs(h - r.height));
        }
        EXPECT_LE(worst, 0.005);

        const auto want = readCsv(tidesDir() + s.prefix + ".extremes.formula.csv");
        std::vector<TideExtreme> got;
        ASSERT_EQ(port->extremes(utcOf("2026-12-01T00:00:00Z"), utcOf("2026-12-08T00:00:00Z"), got), S_OK);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].high, want[i].type == "high") << i;
            EXPECT_LE(std::abs(got[i].time - want[i].time), 60) << i;
            EXPECT_NEAR(got[i].height, want[i].height, 0.005) << i;
        }

        // The next high and low water after a time are the first of each kind.
        TideExtreme high, low;
        ASSERT_EQ(port->nextHighLow(utcOf("2026-12-03T12:00:00Z"), high, low), S_OK);
        const Row* nextHigh = nullptr;
        const Row* nextLow = nullptr;
        for (const auto& w : want) {
            // Strictly after: a water at exactly noon doesn't count as the next one. Keeping the
            // first match of each kind relies on the rows being in time order.
            if (w.time <= utcOf("2026-12-03T12:00:00Z")) continue;
            if (w.type == "high" && !nextHigh) nextHigh = &w;
            if (w.type == "low" && !nextLow) nextLow = &w;
        }
        ASSERT_TRUE(nextHigh && nextLow);
        EXPECT_LE(std::abs(high.time - nextHigh->time), 60);
        EXPECT_LE(std::abs(low.time - nextLow->time), 60);
        EXPECT_TRUE(high.high);
        EXPECT_FALSE(low.high);
    }
}

TEST_F(Tides, AgreeWithTheIndependentPredictorWithinItsTolerance)
{
    std::int32_t n = 0;
    db_->count(n);
    if (n == 0) GTEST_SKIP() << "no harmonic constants installed";
    for (const auto& s : kStations) {
        SCOPED_TRACE(s.prefix);
        auto port = portOf(s);
        ASSERT_TRUE(port);
        const auto heights = readCsv(tidesDir() + s.prefix + ".heights.csv");
        double worst = 0, sum2 = 0;
        for (const auto& r : heights) {
            double h = 0;
            ASSERT_EQ(port->heightAt(r.time, h), S_OK);
            worst = std::max(worst, std::abs(h - r.height));
            sum2 += (h - r.height) * (h - r.height);
        }
        EXPECT_LE(worst, 0.10);
        // Root mean square difference. With no rows this is 0/0, not a number, and the comparison
        // fails, whereas the check of the worst difference would pass.
        EXPECT_LE(std::sqrt(sum2 / static_cast<double>(heights.size())), 0.05);
        const auto want = readCsv(tidesDir() + s.prefix + ".extremes.csv");
        std::vector<TideExtreme> got;
        port->extremes(utcOf("2026-12-01T00:00:00Z"), utcOf("2026-12-08T00:00:00Z"), got);
        for (const auto& w : want) {
            // Pairs each reference water with the predicted one nearest in time, so the two lists
            // may differ in length. An empty prediction gives end(), hence the assertion before
            // the iterator is used.
            const auto it = std::min_element(got.begin(), got.end(), [&](const TideExtreme& a, const TideExtreme& b) {
                return std::abs(a.time - w.time) < std::abs(b.time - w.time);
            });
            ASSERT_NE(it, got.end());
            EXPECT_EQ(it->high, w.type == "high");
            EXPECT_LE(std::abs(it->time - w.time), 600);
            EXPECT_NEAR(it->height, w.height, 0.10);
        }
    }
}

TEST_F(Tides, DayHeightsRunFromThePortsMidnight)
{
    std::int32_t n = 0;
    db_->count(n);
    if (n == 0) GTEST_SKIP() << "no harmonic constants installed";
    auto port = portOf(kStations[0]);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->computeDay(0.5, QDate(2026, 12, 2)), S_OK);
    // A step of 0.5 hours gives 24 / 0.5 = 48 heights, numbered 0 to 47.
    ASSERT_EQ(port->dayHeightCount(), 48);
    // Local midnight as UTC seconds: with a zone of -8 hours, subtracting -28800 gives 08:00 UTC.
    const std::int64_t midnight = utcOf("2026-12-02T00:00:00Z") - std::llround(port->timeZoneHours() * 3600);
    for (int i : {0, 1, 17, 47}) {
        double day = 0, direct = 0;
        ASSERT_EQ(port->dayHeight(i, day), S_OK);
        // Entry i lies i half hours after midnight, so entry 47 is at 23:30.
        port->heightAt(midnight + i * 1800, direct);
        EXPECT_DOUBLE_EQ(day, direct) << i;
    }
    double h = 0;
    EXPECT_EQ(port->dayHeight(48, h), E_INVALIDARG);
    EXPECT_EQ(port->dayHeight(-1, h), E_INVALIDARG);
    EXPECT_EQ(port->computeDay(0, QDate(2026, 12, 2)), E_INVALIDARG);
    EXPECT_EQ(port->heightAt(utcOf("1650-01-01T00:00:00Z"), h), E_INVALIDARG);

    // Ports in a rectangle and near a position.
    const GeoRect puget{core::geoPointFromDegrees(47.5, -122.5), core::geoPointFromDegrees(47.7, -122.2)};
    bool seattle = false;
    for (auto i : db_->portsIn(puget)) {
        double lat = 0, lon = 0;
        std::string name;
        ASSERT_EQ(db_->portInfo(i, lat, lon, name), S_OK);
        EXPECT_TRUE(lat >= 47.5 && lat <= 47.7 && lon >= -122.5 && lon <= -122.2) << name;
        seattle = seattle || name == kStations[0].name;
    }
    EXPECT_TRUE(seattle);
    const auto near = db_->portsNear(47.6, -122.34, 30);
    ASSERT_FALSE(near.empty());
    std::string first;
    double lat = 0, lon = 0;
    db_->portInfo(near.front(), lat, lon, first);
    // Holds only if portsNear lists the nearest port first.
    EXPECT_EQ(first, kStations[0].name);
    // Valid indexes end at n - 1, so the count itself is the first one refused.
    EXPECT_EQ(db_->portInfo(n, lat, lon, first), E_INVALIDARG);
    TidesPortPtr none;
    EXPECT_EQ(db_->port(-1, none), E_INVALIDARG);
}

TEST(TidesData, AbsentDataLeavesTidesOffAndABadFileFails)
{
    QTemporaryDir dir;
    auto db = createTidesDatabase("");
    ASSERT_EQ(db->open(dir.path().toStdString()), S_OK);
    std::int32_t n = -1;
    db->count(n);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(db->portsNear(47.6, -122.3, 1000).empty());

    QFile bad(dir.filePath("broken.tcd"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(4096, 'x'));
    // Closing writes out the buffered bytes before the database reads the file.
    bad.close();
    EXPECT_EQ(db->open(dir.path().toStdString()), E_FAIL);
    db->count(n);
    EXPECT_EQ(n, 0);
}

// libtcd reads every bit field of a harmonics file through its exported
// `bit_unpack`, which reads one byte past the bytes that hold the field:
// past the end of libtcd's buffer when a field ends on its last byte (the
// sanitizer build stopped on it, reading the system harmonics file).  The
// program's own `bit_unpack` comes first in the lookup, gives what
// libtcd's gives, and reads no byte past the field.
TEST(TidesData, LibtcdReadsItsBitFieldsThroughTheProgramsOwnReaderThatStaysInsideTheBuffer)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so nothing is
    // loaded just for the test.
    void* libtcd = dlopen("libtcd.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!libtcd) GTEST_SKIP() << "built without libtcd";
    using Unpack = std::uint32_t (*)(unsigned char*, std::uint32_t, std::uint32_t);
    const auto theirs = reinterpret_cast<Unpack>(dlsym(libtcd, "bit_unpack"));
    // Searches in the default order, starting with the program itself, whereas the lookup above
    // starts at libtcd.
    const auto found = reinterpret_cast<Unpack>(dlsym(RTLD_DEFAULT, "bit_unpack"));
    // Drops only the reference taken above; the library stays loaded and `theirs` stays callable.
    dlclose(libtcd);
    ASSERT_TRUE(theirs && found);
    ASSERT_NE(found, theirs) << "libtcd's calls reach its own reader";

    // The same value for every start and width, on bytes with room after them.
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(64);
    for (int round = 0; round < 20000; ++round) {
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        // The furthest field covers bits 319 to 350 and ends in byte 43, so even a read of one
        // byte more stays within the 64.
        const std::uint32_t width = 1 + random() % 32, start = random() % (8 * 40);
        ASSERT_EQ(found(bytes.data(), start, width), theirs(bytes.data(), start, width))
            << "start " << start << ", " << width << " bits";
    }

    // Fields that end on the last byte before a page no one may read.
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<unsigned char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // From here a read past the first page kills the process instead of returning a wrong value.
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    unsigned char* last = pages + page - 4;  // four bytes before the guard
    last[0] = 0x12, last[1] = 0x34, last[2] = 0x56, last[3] = 0x78;
    EXPECT_EQ(found(last, 0, 32), 0x12345678u);
    EXPECT_EQ(found(last, 24, 8), 0x78u);
    EXPECT_EQ(found(last, 28, 4), 0x8u);
    // Bits count from the top of the first byte: skipping 4 bits of 0x1234 and taking 12 leaves
    // 0x234.
    EXPECT_EQ(found(last, 4, 12), 0x234u);
    munmap(pages, 2 * page);
}
