// Real AIS receiver logs through the whole input path: sentences on the AIS
// port fill the target table and the AIS database as gpsd's reports of the
// same logs say.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "records/isam.h"
#include "records/record_files.h"
#include "records/records.h"
#include "sensors/ais_decoder.h"
#include "support/sensor_fixture.h"

namespace sensors {
namespace {

const std::string kGpsd = std::string(VOLDRA_SHARED_DATA) + "/nmea/gpsd/";

// Scratch folder for one fixture. The process id separates test processes running at once, the
// counter the fixtures within one process; the destructor removes the folder with its contents.
struct TempFolder {
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() /
            ("ais-logs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
    // Inline, so that the one shared counter is defined here in the class.
    static inline int counter = 0;
};

// What the table and the database should hold for one MMSI, in the raw units of the message:
// positions in 1/600000 degree, speed and course in tenths. Later reports overwrite earlier ones,
// except for the stored fields, which keep the first static report.
struct Expected {
    bool positioned = false;
    std::int32_t lon = 0, lat = 0;
    int speed = 0, course = 0, heading = 0;
    int type = 0;
    std::string name, callSign;
    int toBow = -1, toStern = -1, toPort = -1, toStarboard = -1;
    bool stored = false;  // static data reached the database
    std::string storedName, storedCallSign;
    int storedBow = -1;
};

// Wires a sensor rig, a target table and a fresh AIS database together. A test calls run() to feed
// a log and collect the expectation, then check() to compare; storedCount is valid after check()
// has run to its end.
class AisLogs : public ::testing::Test {
protected:
    AisLogs() : targets(rig.ctx, window)
    {
        rig.slot(SlotAisTransponder, 1);  // COM1: channel 0
        rig.rec.mmsi = 1;
        rig.rec.ais_range_sel = 9999;
        db = records::IsamDatabase::open(folder.path, records::aisFileSets(), records::IsamDatabase::Durability::Fast);
        // A constructor cannot use ASSERT_TRUE, because the fatal assertions return from the
        // function with a value-less return statement.
        EXPECT_TRUE(db);
        targets.aisInfo = db->file(records::kAisFile);
        InstallTargetHandlers(rig.ctx, targets);
    }

    // Feeds the log line by line and builds the expectation from gpsd's
    // reports in the .chk file.
    std::map<std::int32_t, Expected> run(const std::string& log, double ownLat, double ownLon)
    {
        // Own position is set before the first sentence is fed, so that the targets are processed
        // with the ship near the area of the log.
        rig.ctx.own.OwnLat = ownLat;
        rig.ctx.own.OwnLon = ownLon;
        std::ifstream in(kGpsd + log);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // getline has removed the newline, and the input path gets sentences with their full
            // line end.
            line += "\r\n";
            rig.feed(0, line);
        }
        std::map<std::int32_t, Expected> expected;
        std::ifstream chk(kGpsd + log + ".chk");
        while (std::getline(chk, line)) {
            // The .chk file also holds lines that are not JSON reports; only those starting with a
            // brace are parsed.
            if (line.rfind("{", 0) != 0) continue;
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (o["class"].toString() != "AIS") continue;
            const int type = o["type"].toInt();
            const std::int32_t mmsi = o["mmsi"].toInt();
            // This creates an entry for the MMSI of any AIS report, whatever its type. An entry
            // that never gets a position later makes check() demand that no target exists.
            Expected& e = expected[mmsi];
            if (type <= 3 || type == 18 || type == 21) {
                const std::int32_t lon = o["lon"].toInt(), lat = o["lat"].toInt();
                // These values are 181 and 91 degrees times 600000, the AIS codes for position not
                // available. Such a report leaves the expectation as it was, including its speed
                // and course.
                if (lon == 108600000 || lat == 54600000) continue;
                e.positioned = true;
                e.type = type;
                e.lon = lon;
                e.lat = lat;
                if (type != 21) {
                    e.speed = o["speed"].toInt();
                    e.course = o["course"].toInt();
                    e.heading = o["heading"].toInt();
                } else {
                    // The message has 20 characters for the name itself; gpsd appends the name
                    // extension, which is cut off here.
                    e.name = o["name"].toString().toStdString().substr(0, 20);
                }
            } else if ((type == 5 || type == 24) && e.positioned) {
                // Static data counts only after a position, since the target it belongs to has to
                // exist first. A static report earlier in the log leaves no expectation.
                e.name = o["shipname"].toString().toStdString();
                e.callSign = o["callsign"].toString().toStdString();
                e.toBow = o["to_bow"].toInt();
                e.toStern = o["to_stern"].toInt();
                e.toPort = o["to_port"].toInt();
                e.toStarboard = o["to_starboard"].toInt();
                // Frozen at the first static report after a position, while the fields above go on
                // following later reports.
                if (!e.stored) {
                    e.stored = true;
                    e.storedName = e.name;
                    e.storedCallSign = e.callSign;
                    e.storedBow = e.toBow;
                }
            }
        }
        return expected;
    }

    // Compares each expected MMSI with its slot, then with its database record. A failed ASSERT
    // leaves this function early, and storedCount then keeps its old value.
    void check(const std::map<std::int32_t, Expected>& expected, int minTargets)
    {
        int targetsSeen = 0, stored = 0;
        for (const auto& [mmsi, e] : expected) {
            const int s = targets.FindSlot(KindAisPosition, mmsi);
            if (!e.positioned) {
                EXPECT_LT(s, 0) << "target without a position report: " << mmsi;
                continue;
            }
            ASSERT_GE(s, 0) << mmsi;
            ++targetsSeen;
            const TargetRecord& t = targets.slot(s);
            const AisDynamic d = t.ais;
            const AisStatic st = t.aisStatic;
            EXPECT_EQ(t.id, mmsi);
            EXPECT_EQ(d.mmsi, mmsi);
            EXPECT_EQ(d.Lon, e.lon) << mmsi;
            EXPECT_EQ(d.Lat, e.lat) << mmsi;
            EXPECT_EQ(t.type, e.type == 21 ? KindAidToNavigation : KindAisPosition) << mmsi;
            EXPECT_EQ(t.status, 'T');
            // A raw speed of 1023 means not available and is shown as 0; otherwise 123 becomes
            // 12.3 knots.
            EXPECT_NEAR(t.speed, e.speed < 1023 ? e.speed * 0.1 : 0.0, 1e-3) << mmsi;
            if (e.type != 21) {
                EXPECT_EQ(d.Sog, e.speed) << mmsi;
                EXPECT_EQ(d.Cog, e.course) << mmsi;
                EXPECT_EQ(d.Hdg, e.heading) << mmsi;
            }
            // An empty name gives nothing to compare. For an aid to navigation the name is checked
            // only in the info text, not in the static block.
            if (!e.name.empty()) {
                if (e.type != 21) { EXPECT_EQ(std::string(st.name), e.name) << mmsi; }
                EXPECT_EQ(std::string(t.info), e.name) << mmsi;
            }
            // The dimensions are compared only together with a call sign, as both come from the
            // same static data.
            if (!e.callSign.empty()) {
                EXPECT_EQ(std::string(st.callSign), e.callSign) << mmsi;
                EXPECT_EQ(int(st.toBow), e.toBow) << mmsi;
                EXPECT_EQ(int(st.toStern), e.toStern) << mmsi;
                EXPECT_EQ(int(st.toPort), e.toPort) << mmsi;
                EXPECT_EQ(int(st.toStarboard), e.toStarboard) << mmsi;
            }
            // The database holds the first static report of each target.
            records::AisInfoRecord key{};
            // The MMSI is the first four bytes of the static block, so a zeroed record with just
            // these bytes set is enough as a search key.
            std::memcpy(key.staticBlock, &mmsi, 4);
            records::Bytes out;
            const int r = targets.aisInfo->readExact(records::key::AisMmsi, records::toBytes(key), out);
            if (!e.stored) continue;  // gpsd shows no static report to compare with
            ++stored;
            ASSERT_EQ(r, records::IsamOk) << mmsi;
            const auto rec = records::fromBytes<records::AisInfoRecord>(out);
            AisStatic sb;
            // Copied out rather than cast, because the block is a byte array with no promise of
            // the struct's alignment.
            std::memcpy(&sb, rec.staticBlock, sizeof sb);
            EXPECT_EQ(sb.fixDevice, 'c');
            // With a call sign but no name in the first report, the stored name is not compared,
            // though the target still counts as stored.
            if (!e.storedCallSign.empty() && e.storedName.empty()) continue;
            EXPECT_EQ(std::string(sb.name), e.storedName) << mmsi;
        }
        EXPECT_GE(targetsSeen, minTargets);
        storedCount = stored;
    }

    // The order of these members matters. The target context is built from rig and window, so both
    // come before it. Destruction runs backwards: the database closes first and the folder,
    // declared first, is deleted last.
    TempFolder folder;
    test::SensorRig rig;
    RecordingTargetWindowHooks window;
    TargetContext targets;
    std::unique_ptr<records::IsamDatabase> db;
    int storedCount = 0;
};

TEST_F(AisLogs, ClassBLogFillsTheTargetTable)
{
    const auto expected = run("ais-18-27.log", 60.1, 24.9);
    check(expected, 5);
}

TEST_F(AisLogs, MixedLogFillsTargetsAndTheAisDatabase)
{
    const auto expected = run("ais-raw-messages.log", 37.9, 23.6);
    check(expected, 30);
    // Without this the database comparison could pass by having compared no record at all.
    EXPECT_GE(storedCount, 1);
    // Class B static data, part A and part B, reached the target.
    const int s = targets.FindSlot(KindAisPosition, 368256470);
    if (s >= 0) {
        const AisStatic st = targets.slot(s).aisStatic;
        EXPECT_STREQ(st.callSign, "WDM9849");
    }
}

}  // namespace
}  // namespace sensors
