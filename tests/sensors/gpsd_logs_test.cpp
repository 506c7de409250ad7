// Real receiver logs fed through a pseudo terminal, byte by byte and in
// random chunks: after every checksummed sentence of the kinds the sensor
// table names, the own ship's position, course, speed, depth and heading
// agree with what gpsd reported for the same sentence.

#include <gtest/gtest.h>

#include <QJsonValue>

#include <cmath>
#include <map>

#include "support/log_feed.h"

namespace sensors::test {
namespace {

// One knot is 1852 m an hour, and 1852 / 3600 gives this factor.
constexpr double kKnotsToMps = 0.514444444;

// Selects which sentence kind feeds the position, the course and speed, and the depth. Heading is
// not listed because runLog takes it from HDT in every configuration.
struct Config {
    const char* name;
    int pos;
    int cog;
    int depth;
};
const Config kConfigs[] = {
    {"GGA-VTG-DPT", ChoicePosGga, ChoiceCogVtg, ChoiceDepthDpt},
    {"GLL-RMC-DBT", ChoicePosGll, ChoiceCogRmc, ChoiceDepthDbt},
    {"RMC-RMC-DPT", ChoicePosRmc, ChoiceCogRmc, ChoiceDepthDpt},
};

// Skips the dollar sign and the two-letter talker, so $GPGGA gives GGA. Shorter text, or a line
// that starts otherwise, gives an empty string, which matches no kind.
std::string kindOf(const std::string& s) { return s.size() >= 6 && s[0] == '$' ? s.substr(3, 3) : std::string(); }

// XORs the characters between the first one and the star and compares with the two hex digits
// after it. For $AB*03 that is 0x41 ^ 0x42 = 0x03, a match. A missing star or fewer than two
// digits counts as wrong.
bool checksumOk(const std::string& s)
{
    const auto star = s.find('*');
    if (star == std::string::npos || star + 3 > s.size() || s.empty()) return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i) sum ^= std::uint8_t(s[i]);
    return std::strtoul(s.substr(star + 1, 2).c_str(), nullptr, 16) == sum;
}

// Splits at commas and drops the checksum. Empty fields are kept, so positions stay fixed:
// $HEHDT,,T gives three fields with the middle one empty. Field 0 is the address.
std::vector<std::string> fields(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s.substr(0, s.find('*'))) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

const char* posKind(int choice)
{
    switch (choice) {
    case ChoicePosGga: return "GGA";
    case ChoicePosGll: return "GLL";
    case ChoicePosRmc: return "RMC";
    default: return "GNS";
    }
}

// Counts the comparisons really made, so that a run which skipped everything cannot pass
// unnoticed.
struct Tally {
    int positions = 0, courses = 0, depths = 0, headings = 0, sentences = 0;
};

enum class Feed { Bytewise, Random };

// Feeds one log through a fresh sensor rig and, after each sentence listed in the check file,
// compares the own ship with the reports for it. Lines missing from the check file are still sent,
// since they may change the state.
Tally runLog(const std::string& log, const Config& cfg, Feed feed, unsigned seed)
{
    Tally tally;
    const std::string dir = std::string(VOLDRA_SHARED_DATA) + "/nmea/gpsd/";
    const std::string logText = ReadDataFile(dir + log);
    std::string chkText = ReadDataFile(dir + log + ".chk");
    if (chkText.empty()) chkText = ReadDataFile(dir + log + ".chk.gz");
    EXPECT_FALSE(logText.empty()) << log;
    EXPECT_FALSE(chkText.empty()) << log;
    const auto lines = LogLines(logText);
    const auto checked = ReadCheckFile(chkText);

    SensorRig rig;
    rig.slot(SlotPosition1, 1, cfg.pos);
    rig.slot(SlotCogSog1, 1, cfg.cog);
    rig.slot(SlotDepth, 1, cfg.depth);
    rig.slot(SlotHeading1, 1, ChoiceHdgHdt);
    PtyLine line(rig);
    EXPECT_TRUE(line.ok());
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so the early end is written out.
    if (!line.ok()) return tally;
    // The seed is fixed, so a failure with random chunks can be repeated with the same chunk
    // sizes.
    std::mt19937 rng(seed);
    // A reference, not a copy: the comparisons below see the state as it is after the latest
    // bytes.
    const OwnShip& own = rig.ctx.own;

    std::size_t next = 0;
    for (const auto& raw : lines) {
        // '|' marks a write boundary of the recording: the pieces go out
        // separately; the sentence itself is the text without them.
        std::string sentence;
        // Starts with one empty piece so that back() is valid from the first character. A raw line
        // $GP|GLL is sent as $GP and then GLL with the line end, while the sentence for the lookup
        // is $GPGLL.
        std::vector<std::string> pieces(1);
        for (char c : raw) {
            if (c == '|') {
                pieces.emplace_back();
                continue;
            }
            sentence += c;
            pieces.back() += c;
        }
        pieces.back() += "\r\n";
        // Read before the sentence goes out, because a position is compared only if a fix already
        // held at that moment.
        const int fqBefore = own.FixQuality;
        for (const auto& piece : pieces) {
            if (feed == Feed::Bytewise)
                line.send(piece, 1);
            else
                line.sendRandom(piece, rng, 48);
        }
        // Log and check file are walked in step. A line that is not the next checked sentence is
        // passed over without moving the index, so a check entry that never turns up stops the
        // index and the count at the end fails.
        if (next >= checked.size() || checked[next].sentence != sentence) continue;
        const auto& reports = checked[next++].reports;
        // Comes after the index has moved on: a sentence with a bad checksum uses up its check
        // entry but is not compared.
        if (!checksumOk(sentence)) continue;
        ++tally.sentences;
        const std::string kind = kindOf(sentence);
        const auto f = fields(sentence);
        for (const QJsonObject& r : reports) {
            const std::string where = log + " " + cfg.name + " after " + sentence;
            if (r.value("class").toString() == "TPV") {
                if (kind == posKind(cfg.pos) && r.contains("lat") && r.contains("lon")) {
                    bool valid = fqBefore > 0;
                    // GLL carries its status in field 7 and RMC in field 2. Without an accepted
                    // status the sentence is not expected to set the position.
                    if (kind == "GLL") valid = valid && f.size() > 7 && (f[7] == "A" || f[7] == "D");
                    if (kind == "RMC") valid = valid && f.size() > 2 && f[2] == "A";
                    if (valid) {
                        EXPECT_NEAR(own.OwnLat, r.value("lat").toDouble(), 1e-6) << where;
                        EXPECT_NEAR(own.OwnLon, r.value("lon").toDouble(), 1e-6) << where;
                        ++tally.positions;
                    }
                }
                const bool courseKind = (cfg.cog == ChoiceCogVtg && kind == "VTG") ||
                    (cfg.cog == ChoiceCogRmc && kind == "RMC" && f.size() > 2 && f[2] == "A");
                if (courseKind && own.FixQuality > 0 && r.contains("track") && r.contains("speed")) {
                    EXPECT_NEAR(own.OwnCog, r.value("track").toDouble(), 1e-3) << where;
                    // The own ship holds its speed in knots and the report gives metres a second,
                    // so 10 knots are compared as about 5.144.
                    EXPECT_NEAR(own.OwnSog * kKnotsToMps, r.value("speed").toDouble(), 1e-3) << where;
                    ++tally.courses;
                }
                const bool depthKind =
                    (cfg.depth == ChoiceDepthDpt && kind == "DPT") || (cfg.depth == ChoiceDepthDbt && kind == "DBT");
                if (depthKind && r.contains("depth")) {
                    EXPECT_NEAR(own.OwnDepth, r.value("depth").toDouble(), 5e-4) << where;
                    ++tally.depths;
                }
            } else if (r.value("class").toString() == "ATT" && kind == "HDT" && sentence.compare(1, 2, "HE") == 0 &&
                       r.contains("heading")) {
                EXPECT_NEAR(own.OwnHdg, r.value("heading").toDouble(), 1e-3) << where;
                ++tally.headings;
            }
        }
    }
    EXPECT_EQ(next, checked.size()) << log << ": the check file and the log went apart";

    // Whatever came before, the next good sentence is taken.
    std::string probe = "$HEHDT,321.5,T";
    AppendNmeaChecksum(probe);
    line.send(probe, 0);
    EXPECT_FLOAT_EQ(own.OwnHdg, 321.5f) << log << " " << cfg.name;
    return tally;
}

// The minima apply to the sum over the three configurations, separately for each way of feeding.
// Zero demands no comparison, but those that do occur are still checked.
struct LogCase {
    const char* log;
    int minPositions;  // comparisons expected over all configurations
    int minCourses;
    int minDepths;
};

class GpsdLogs : public ::testing::TestWithParam<LogCase> {};

TEST_P(GpsdLogs, OwnShipAgreesWithGpsd)
{
    const LogCase& c = GetParam();
    // The total starts afresh for each way of feeding, so comparisons made byte by byte cannot
    // cover for too few with random chunks.
    for (Feed feed : {Feed::Bytewise, Feed::Random}) {
        Tally total;
        for (const auto& cfg : kConfigs) {
            const Tally t = runLog(c.log, cfg, feed, 1234u);
            total.positions += t.positions;
            total.courses += t.courses;
            total.depths += t.depths;
            total.headings += t.headings;
            total.sentences += t.sentences;
        }
        EXPECT_GE(total.positions, c.minPositions) << c.log;
        EXPECT_GE(total.courses, c.minCourses) << c.log;
        EXPECT_GE(total.depths, c.minDepths) << c.log;
        std::printf("%s %s: %d sentences, %d positions, %d courses, %d depths, %d headings compared\n", c.log,
                    feed == Feed::Bytewise ? "bytewise" : "random", total.sentences, total.positions, total.courses,
                    total.depths, total.headings);
    }
}

INSTANTIATE_TEST_SUITE_P(Receivers, GpsdLogs,
                         ::testing::Values(LogCase{"sounder.log", 1, 0, 0}, LogCase{"saab-r4.log", 1, 0, 0},
                                           LogCase{"hemi.log", 0, 0, 0}, LogCase{"humminbird-M37.log", 1, 1, 0},
                                           LogCase{"bundg_zeus_9.log", 1, 1, 0},
                                           LogCase{"nmea-fuzzy-cases.log", 1, 1, 0},
                                           LogCase{"tcp-torture.log", 0, 0, 0}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // saab-r4.log becomes saab_r4_log. The cast is needed because isalnum
                             // is undefined for negative char values.
                             std::string n = info.param.log;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace sensors::test
