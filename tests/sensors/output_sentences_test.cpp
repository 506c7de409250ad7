// The output pass: exact sentence texts and checksums on ports chosen by
// their masks, the route batches, the conning texts, the target answer, the
// UTC date of the RMC and a stalled port.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "core/setup_rec.h"
#include "sensors/output_sum.h"
#include "platform/clock.h"
#include "sensors/com_ports.h"
#include "sensors/output_sentences.h"

namespace sensors {
namespace {

using test::Sum;

// Splits after each line ending and keeps it on the line, so entries compare directly with Sum().
// A last piece without an ending becomes an entry of its own and shows up as a mismatch; an empty
// text gives an empty list.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    return out;
}

// 2026-12-12 12:35:00 UTC.
constexpr std::int64_t kNow = 1797078900;

// Each call adds one entry, so the tests check the order and also how the output is divided into
// separate sends.
class RecordingNetwork final : public IOutputNetwork {
public:
    void SendToConningClients(const std::string& text) override { conning.push_back(text); }
    void Broadcast(const std::string& text) override { broadcast.push_back(text); }
    std::vector<std::string> conning;
    std::vector<std::string> broadcast;
};

// A port whose output queue never has room; counts the write attempts.
class StalledPort final : public platform::ISerialPort {
public:
    bool open(const std::string&, const platform::LineSettings&) override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    std::string device() const override { return "stalled"; }
    int bytesWaiting() override { return 0; }
    int read(char*, int) override { return 0; }
    int write(const char*, int, std::chrono::milliseconds) override
    {
        // The counter belongs to the fixture, so it can be read while the port table owns the
        // port; `attempts` must be set before the first write.
        ++*attempts;
        return 0;
    }
    using ISerialPort::write;
    bool purge(platform::Purge) override { return true; }
    bool setDtr(bool) override { return false; }
    bool setBreak(bool) override { return false; }
    platform::LineErrors takeLineErrors() override { return {}; }
    int* attempts = nullptr;
};

// Passes run on the test's own thread: pass() publishes the inputs and composes directly, while
// the callback given to StartComOut does nothing. Expected texts can therefore be checked right
// after pass(), with no waiting.
class OutputPassTest : public ::testing::Test {
protected:
    OutputPassTest() : rec(core::ClearedSetupRec()), ports(rec), composer(ports, &net)
    {
        rec.port_alarm = 255;
        ports.setPortFactory([this](int com) -> std::unique_ptr<platform::ISerialPort> {
            // Compared when a port is made, so a test sets stalledCom before it calls open().
            if (com == stalledCom) {
                auto p = std::make_unique<StalledPort>();
                p->attempts = &stalledAttempts;
                return p;
            }
            auto p = std::make_unique<platform::FakeSerialPort>();
            // Ownership goes to the port table; the plain pointer kept here is good only as long
            // as the table holds the port.
            fakes[com] = p.get();
            return p;
        });
        ports.StartComOut([] {});  // creates ComOutLock; the passes run here
        in.startupDone = true;
        in.nowUtc = kNow;
        in.fixUtcTime = {12, 34, 56};
        in.fixPosText = "5912.345,N,01030.500,E";
        in.fixQuality = 1;
        in.posSatellites = 8;
        in.own.OwnSog = 5.2f;
        in.own.OwnCog = 123.4f;
        in.own.OwnHdg = 120.0f;
        in.own.OwnHdgInUse = 120.0f;
    }

    // com is the COM number, the tables count from 0: open(3, 15) opens index 2 and sets
    // outputMask[2].
    void open(int com, std::int32_t mask)
    {
        ASSERT_TRUE(ports.OpenComPort(com - 1));
        ports.PortOpenFlags[std::size_t(com - 1)] = 1;
        in.outputMask[std::size_t(com - 1)] = mask;
    }

    // Route1 of n waypoints at 59.5 N + 0.1 k, 10.5 E + 0.2 k, monitored
    // with ActiveWp = active.
    void route(int n, int active)
    {
        routes::R_typ r;
        // Not 0: the temporary route test sets this Id to 0 to have no monitored route.
        r.Id = 77;
        r.State = routes::RouteLoaded;
        r.Count = n;
        r.DefSpeed10 = 120;
        r.DefLane100 = 20;
        r.DefTurn100 = 50;
        for (int k = 0; k < n; ++k) {
            auto& wp = r.Wp[std::size_t(k)];
            wp.Pos = core::geoPointFromDegrees(59.5 + 0.1 * k, 10.5 + 0.2 * k);
            // Length and course differ from leg to leg, so a value taken from the wrong waypoint
            // shows in the text: Wp[0] has 7.5 and 40, Wp[1] has 8.5 and 41.
            wp.LegLength = 7.5f + k;
            wp.LegCourse = 40.0f + k;
        }
        r.Wp[0].Speed10 = 105;  // 10.5 kn on the first leg
        r.Wp[1].Lane100 = 35;
        r.Wp[1].Turn100 = 80;
        in.route1 = r;
        in.curRoute = r;
        in.activeWp = active;
        in.wpPanelShown = true;
        in.bearingToWp = 41.25f;
        in.distToWp = 3.456f;
        // Negative is left of the track: RMB and APB send it as "0.042,L", while $PQVRW keeps the
        // sign, -0.042.
        in.crossTrack = -0.0421f;
    }

    // Runs one complete output pass. The sentences are collected through out() and net; the
    // returned string is empty.
    std::string pass()
    {
        composer.Publish(in);
        composer.ComposeAndSendOutput();
        return {};
    }
    // Takes the text and clears it, so each call gives only what was written since the one before.
    // A port with no fake behind it gives an empty text.
    std::string out(int com)
    {
        auto* p = fakes[com];
        if (!p) return {};
        std::string w = p->written();
        p->clearWritten();
        return w;
    }

    // The order matters: ports is built from rec, and composer from ports and net, so each must be
    // declared after what it uses.
    core::SetupRec rec;
    ComPortTable ports;
    RecordingNetwork net;
    OutputComposer composer;
    OutputInputs in;
    std::map<int, platform::FakeSerialPort*> fakes;
    int stalledCom = -1;
    int stalledAttempts = 0;
};

TEST_F(OutputPassTest, RmcOnlyOnMaskFourWithStatusCourseAndDate)
{
    open(1, MaskRmc);
    // A route is active here, yet no route sentence may appear: the mask alone decides for this
    // port.
    route(3, 1);
    pass();
    EXPECT_EQ(out(1), Sum("$GPRMC,123456,A,5912.345,N,01030.500,E,5.2,123.4,121226,,,A"));

    // No fix quality: "V", and mode "N" (not valid); below 1 kn the heading
    // in use is the course.
    in.fixQuality = 0;
    in.own.OwnSog = 0.5f;
    pass();
    EXPECT_EQ(out(1), Sum("$GPRMC,123456,V,5912.345,N,01030.500,E,0.5,120.0,121226,,,N"));
    // The limit itself counts as moving: at exactly 1.0 kn the course 123.4 is back in place of
    // the heading.
    in.own.OwnSog = 1.0f;
    pass();
    EXPECT_EQ(out(1), Sum("$GPRMC,123456,V,5912.345,N,01030.500,E,1.0,123.4,121226,,,N"));
}

// The fix has only a time of day, so the date is that of the day which puts it nearest the clock.
// At 00:00:02 on the 13th a fix of 23:59:59 belongs to the 12th; at 23:59:58 on the 12th a fix of
// 00:00:01 belongs to the 13th.
TEST_F(OutputPassTest, RmcDateBelongsToTheFixTimeAcrossMidnight)
{
    struct Case {
        std::int64_t now;
        UtcTimeParts fix;
        const char* date;
    } cases[] = {
        {kNow, {12, 34, 56}, "121226"},
        {1797120002, {23, 59, 59}, "121226"},      // 2026-12-13 00:00:02, fix just before midnight
        {1797119998, {0, 0, 1}, "131226"},         // clock 2 s behind a fix after midnight
        {1798761600 + 5, {23, 59, 58}, "311226"},  // new year
    };
    open(2, MaskRmc);
    for (const auto& c : cases) {
        in.nowUtc = c.now;
        in.fixUtcTime = c.fix;
        pass();
        const std::string rmc = out(2);
        // The commas, mode and star around the date tie the match to the date field, so the same
        // digits elsewhere would not do.
        EXPECT_NE(rmc.find(std::string(",") + c.date + ",,,A*"), std::string::npos) << rmc;
    }
}

TEST_F(OutputPassTest, FullMaskGetsRouteSentencesInOrder)
{
    open(3, 15);
    open(4, MaskRmb);
    route(4, 2);
    in.arrivalCircle = true;
    pass();
    const auto lines = Lines(out(3));
    // Waypoints are numbered from 1 in the sentences, so ActiveWp 2 is sent as number 3, reached
    // from number 2. In $PAESW the radius is the waypoint's own but the lane is that of the leg
    // leading to it: Wp[1] has radius 0.80 and lane 0.35, so number 2 shows 0.80 with 0.20 and
    // number 3 shows 0.50 with 0.35. Slots left over up to six are sent empty with "V".
    const std::vector<std::string> expected = {
        Sum("$GPRMC,123456,A,5912.345,N,01030.500,E,5.2,123.4,121226,,,A"),
        Sum("$GPRMB,A,0.042,L,2,3,5942.000,N,01054.000,E,3.46,41.2,12.0,A,A"),
        Sum("$GPAPB,A,A,0.042,L,N,A,V,041.0,T,3,041.2,T"),
        // The batch from waypoint ActiveWp - 1.
        Sum("$GPWPL,5936.000,N,01042.000,E,2"),
        Sum("$GPWPL,5942.000,N,01054.000,E,3"),
        Sum("$GPWPL,5948.000,N,01106.000,E,4"),
        Sum("$GPRTE,1,1,w,Rt,2,3,4,"),
        Sum("$PAESW,5936.000,N,01042.000,E,2,1,0.80,0.20,A"),
        Sum("$PAESW,5942.000,N,01054.000,E,3,2,0.50,0.35,A"),
        Sum("$PAESW,5948.000,N,01106.000,E,4,3,0.50,0.20,L"),
        Sum("$PAESW,,,,,,4,,,V"),
        Sum("$PAESW,,,,,,5,,,V"),
        Sum("$PAESW,,,,,,6,,,V"),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Lines(out(4)), std::vector<std::string>{expected[1]});
    // From index 7 on these are the $PAESW sentences; they alone are broadcast, each in a send of
    // its own.
    EXPECT_EQ(net.broadcast, std::vector<std::string>(expected.begin() + 7, expected.end()));
    EXPECT_EQ(composer.RouteOutputState.load(), 60);
    EXPECT_FLOAT_EQ(composer.LastWpCourse.load(), 41.25f);

    // Within the minute the batch is not repeated; counted down by the
    // seconds, it goes again after the minute.
    pass();
    // The three left are RMC, RMB and APB, which go out at every pass.
    EXPECT_EQ(Lines(out(3)).size(), 3u);
    // 59 steps bring the state from 60 to 1, which still holds the batch back; the sixtieth brings
    // 0, and the next pass sends it.
    for (int s = 1; s < 60; ++s) composer.CountRouteOutputDown();
    pass();
    EXPECT_EQ(Lines(out(3)).size(), 3u) << "a batch before the minute is out";
    composer.CountRouteOutputDown();
    EXPECT_EQ(composer.RouteOutputState.load(), 0);
    pass();
    EXPECT_EQ(Lines(out(3)), expected);
}

TEST_F(OutputPassTest, BatchHoldsAtMostTenWaypointsAndWaitsDuringATurn)
{
    open(1, MaskRoute);
    route(20, 1);
    // A turn only puts the batch off: the state stays 0, so it is still due and goes out with the
    // first pass after the turn.
    in.inTurn = true;
    pass();
    EXPECT_EQ(out(1), "");
    EXPECT_EQ(composer.RouteOutputState.load(), 0);
    in.inTurn = false;
    pass();
    const auto lines = Lines(out(1));
    int wpl = 0;
    for (const auto& l : lines) wpl += l.rfind("$GPWPL", 0) == 0;
    EXPECT_EQ(wpl, 10);
    // The batch starts at ActiveWp - 1 = 0, so numbers 1 to 10 of the 20 are sent; the ten $GPWPL
    // lines put the $GPRTE at index 10.
    EXPECT_EQ(lines[10], Sum("$GPRTE,1,1,w,Rt,1,2,3,4,5,6,7,8,9,10,"));
}

TEST_F(OutputPassTest, EmptyRouteBatchIsSentOnce)
{
    open(1, MaskRoute);
    pass();
    std::vector<std::string> expected = {Sum("$GPRTE,1,1,w,,")};
    for (int n = 1; n <= 6; ++n) expected.push_back(Sum("$PAESW,,,,,,") + "");
    // Replaces the placeholders from the loop above with the six empty slots, numbered 1 to 6.
    // With the $GPRTE before and the $PAESC after them the batch has 8 sentences.
    for (int n = 1; n <= 6; ++n) expected[std::size_t(n)] = Sum("$PAESW,,,,,," + std::to_string(n) + ",,,V");
    expected.push_back(Sum("$PAESC,,,,,,,,,N"));
    EXPECT_EQ(Lines(out(1)), expected);
    // -1 stands for "empty batch sent". Unlike the 60 after a real batch it is not counted down,
    // so the batch does not come due again with time.
    EXPECT_EQ(composer.RouteOutputState.load(), -1);
    // The seconds leave the sent empty batch alone.
    composer.CountRouteOutputDown();
    EXPECT_EQ(composer.RouteOutputState.load(), -1);
    pass();
    EXPECT_EQ(out(1), "");
    // Route monitoring asks again.
    composer.RouteOutputState = 0;
    pass();
    EXPECT_EQ(Lines(out(1)).size(), 8u);
}

TEST_F(OutputPassTest, AutopilotPortGetsApbXtdTurnRateAndGga)
{
    // The mask is 0: what arrives on this port comes from its being the autopilot port.
    open(5, 0);
    in.autopilotPort = 5;
    route(3, 1);
    in.inTurn = true;
    in.own.OwnSog = 10.0f;
    pass();
    // Radius of waypoint ActiveWp - 1 = 0 falls back to the default 0.50 NM:
    // 10 * 57.29577951308232 / 0.5 / 60 = 19.1 deg/min.
    const auto lines = Lines(out(5));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("$GPAPB,A,A,0.042,L,N,V,V,040.0,T,2,041.2,T*", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], Sum("$PANZXTD,A,0.042,L,N"));
    EXPECT_EQ(lines[2], Sum("$PANZPSR,0.0,V,19.1,A"));
    EXPECT_EQ(lines[3], Sum("$GPGGA,123456,5912.345,N,01030.500,E,1,8"));

    in.fixQuality = 0;
    in.conningSendCount = 0;
    in.inTurn = false;
    pass();
    const auto v = Lines(out(5));
    // What remains is APB and XTD. The turn rate went with the turn, the GGA with the fix quality,
    // and XTD now has status "V".
    ASSERT_EQ(v.size(), 2u);  // no GGA without a fix
    EXPECT_EQ(v[1], Sum("$PANZXTD,V,0.042,L,N"));
}

TEST_F(OutputPassTest, ConningTexts)
{
    in.conningLinkOn = true;
    in.colorScheme = 2;
    in.conningFlags = 5;
    // As a float 9.95 lies just below 9.95, so it is printed as 9.9 and not 10.0.
    in.own.OwnStw = 9.95f;
    in.own.OwnDepth = 23.4f;
    in.own.WindDirTrue = 270.0f;
    in.own.WindSpeedTrue = 7.5f;
    in.draught = 6;
    in.pilotCourseIn = 87.5f;
    in.steeringModeChar = 'T';
    in.alarmOutState = 3;
    in.alarmBoxFontSize = 14;
    in.alarmBoxText = "Off track";
    route(3, 2);  // active waypoint is the last one
    in.nextLegCourse = -1;
    in.timeToGoHours = 0.3456;
    in.laneNm = 0.2f;
    in.courseDeviation = -1.5f;
    in.distToEnd = 3.456f;
    pass();
    // No COM port is open; the texts reach the conning clients through net, in the order RMC,
    // $PQVRC, $PQVRW, $PQVRX.
    ASSERT_EQ(net.conning.size(), 4u);
    EXPECT_EQ(net.conning[0], Sum("$GPRMC,123456,A,5912.345,N,01030.500,E,5.2,123.4,121226,,,A"));
    EXPECT_EQ(net.conning[1], Sum("$PQVRC,2,5,9.9,23.4,0.0,270.0,7.5,0.0,6,0.0,0.0,0.0,0.0,0.0"));
    // On the last waypoint there is no leg to follow, so the leg length is -1.0 and the number 3.
    EXPECT_EQ(net.conning[2], Sum("$PQVRW,41.2,-1.0,3.46,0.345600,-0.042,N,0.20,-1.5,-1.0,3.5,3"));
    EXPECT_EQ(net.conning[3], Sum("$PQVRX,1,87.5,0.0,12.0,0.50,T,3,14,Off track"));

    // In the turn at waypoint 2: next leg of waypoint 1, number 2, radius of
    // waypoint 1 (0.80).
    net.conning.clear();
    in.inTurn = true;
    pass();
    // 8.5 is the leg length of Wp[1], 7.5 + 1; it and number 2 take the place of -1.0 and 3.
    EXPECT_EQ(net.conning[2], Sum("$PQVRW,41.2,-1.0,3.46,0.345600,-0.042,N,0.20,-1.5,8.5,3.5,2"));
    EXPECT_EQ(net.conning[3], Sum("$PQVRX,1,87.5,0.0,12.0,0.80,T,3,14,Off track"));

    // Panel hidden: no "$PQVRW", speed and radius -1.
    net.conning.clear();
    in.wpPanelShown = false;
    pass();
    ASSERT_EQ(net.conning.size(), 3u);
    EXPECT_EQ(net.conning[2], Sum("$PQVRX,1,87.5,0.0,-1.0,-1.00,T,3,14,Off track"));
}

// A conning value that is not valid (lost with its sensor, or derived across
// a jump of the heading) goes out as a null field in its place, and the
// direction bits of a speed not valid are cleared; all valid, the sentence
// is as it always was.
TEST(OutputFormat, ConningValuesNotValidAreNullFieldsInTheirPlaces)
{
    OutputInputs in;
    in.colorScheme = 1;
    // The bits add up to 3 + 4 + 32 + 128 + 256 = 423, the second field of the sentence. The cases
    // below subtract from it.
    in.conningFlags = 0x3 | 0x004 | 0x020 | 0x080 | 0x100;  // ahead, bow and stern to port, route
    in.own.OwnStw = 7.3f;
    in.own.OwnDepth = 17.7f;
    in.own.OwnWaterTemp = 12.4f;
    in.own.WindDirTrue = 213.4f;
    in.own.WindSpeedTrue = 6.25f;
    in.own.OwnRot = 2120.0f;
    in.draught = 5;
    in.own.RudderStbd = 7.5f;
    in.own.RudderPort = -3.0f;
    in.own.OwnSpeedAthwart = -610.68f;
    in.own.RsaExtra1 = 1.5f;
    in.own.RsaExtra2 = 2.5f;
    EXPECT_EQ(FormatPqvrc(in), "$PQVRC,1,423,7.3,17.7,12.4,213.4,6.2,2120.0,5,7.5,-3.0,-610.7,1.5,2.5");

    struct Case {
        const char* name;
        // A pointer to member lets each row name the one flag that the loop clears.
        bool ConningValidity::*value;
        const char* text;
    };
    // One flag can empty two fields, as the true wind does. For the speeds along and across the
    // bits change: 423 - 4 = 419, 423 - 32 = 391, 423 - 128 = 295. The speed across at the bow
    // also loses its field, while the other two clear only their bit.
    const Case cases[] = {
        {"water speed", &ConningValidity::waterSpeed,
         "$PQVRC,1,423,,17.7,12.4,213.4,6.2,2120.0,5,7.5,-3.0,-610.7,1.5,2.5"},
        {"depth", &ConningValidity::depth, "$PQVRC,1,423,7.3,,12.4,213.4,6.2,2120.0,5,7.5,-3.0,-610.7,1.5,2.5"},
        {"true wind", &ConningValidity::trueWind, "$PQVRC,1,423,7.3,17.7,12.4,,,2120.0,5,7.5,-3.0,-610.7,1.5,2.5"},
        {"rate of turn", &ConningValidity::rateOfTurn,
         "$PQVRC,1,423,7.3,17.7,12.4,213.4,6.2,,5,7.5,-3.0,-610.7,1.5,2.5"},
        {"speed along", &ConningValidity::speedAlong,
         "$PQVRC,1,419,7.3,17.7,12.4,213.4,6.2,2120.0,5,7.5,-3.0,-610.7,1.5,2.5"},
        {"speed across at the bow", &ConningValidity::speedAcrossBow,
         "$PQVRC,1,391,7.3,17.7,12.4,213.4,6.2,2120.0,5,7.5,-3.0,,1.5,2.5"},
        {"speed across at the stern", &ConningValidity::speedAcrossStern,
         "$PQVRC,1,295,7.3,17.7,12.4,213.4,6.2,2120.0,5,7.5,-3.0,-610.7,1.5,2.5"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that only one value is invalid at a time.
        OutputInputs one = in;
        one.conningValid.*c.value = false;
        EXPECT_EQ(FormatPqvrc(one), c.text) << c.name;
    }
    // The heading lost: everything derived from it at once; 14 fields still.
    OutputInputs lost = in;
    // Only water speed and depth stay valid. All three direction bits go: 423 - 4 - 32 - 128 =
    // 259.
    lost.conningValid = {true, true, false, false, false, false, false};
    EXPECT_EQ(FormatPqvrc(lost), "$PQVRC,1,259,7.3,17.7,12.4,,,,5,7.5,-3.0,,1.5,2.5");
    // A value that is no number is no value either.
    OutputInputs nan = in;
    // The validity flags are left as they were, so the number itself must cause the null field.
    nan.own.RudderStbd = std::numeric_limits<float>::quiet_NaN();
    nan.own.OwnDepth = std::numeric_limits<float>::infinity();
    EXPECT_EQ(FormatPqvrc(nan), "$PQVRC,1,423,7.3,,12.4,213.4,6.2,2120.0,5,,-3.0,-610.7,1.5,2.5");
}

// Mask, autopilot port, conning link, route and transponder port are all set up to send, so the
// silence is due to replayRunning alone.
TEST_F(OutputPassTest, ReplaySendsNothing)
{
    open(1, 15);
    in.autopilotPort = 1;
    in.conningLinkOn = true;
    in.replayRunning = true;
    route(3, 1);
    ports.AisPortIndex = 0;
    pass();
    EXPECT_EQ(out(1), "");
    EXPECT_TRUE(net.conning.empty());
    EXPECT_TRUE(net.broadcast.empty());
}

TEST_F(OutputPassTest, TargetAnswerAndTransponderHeading)
{
    open(6, 0);
    open(7, 0);
    ports.AisPortIndex = 6;  // COM7
    in.own.OwnHdg = 5.25f;
    TargetQuery q;
    // An index from 0, unlike autopilotPort, which holds a COM number: 5 is COM6.
    q.replyPort = 5;  // COM6
    q.bearing = 100.0f;
    q.requestNo = 7;
    // The target exactly on the bearing has -1 in its second field and is passed over, and the one
    // at 95 is a full 5 degrees off. Those at 97 and 103 are both 3 degrees off; the one at 103 is
    // the answer.
    q.targets = {
        {3, 11, 97.0f, 257000003, "LA3", "THREE", "BERGEN", 1.25f},
        {1, 12, 103.0f, 257000001, "LA1", "ONE", "HAMBURG VIA KIEL CANAL", 2.5f},
        {2, -1, 100.0f, 257000002, "LA2", "FREE", "X", 1.0f},
        {4, 14, 95.0f, 257000004, "LA4", "FIVE OFF", "Y", 1.0f},
    };
    composer.RequestTargetAnswer(q);
    pass();
    // The request number is padded to two places and the destination cut to 15 characters.
    EXPECT_EQ(out(6), Sum("$POAIS, 7,M,257000001,LA1,ONE,HAMBURG VIA KIE,2.5"));
    // The transponder port gets the heading with a mask of 0.
    EXPECT_EQ(out(7), Sum("$HEHDT,005.2"));
    // Answered once.
    pass();
    EXPECT_EQ(out(6), "");

    // Across north, and nothing at 5 degrees or more.
    q.bearing = 358.0f;
    // From 358 to 2 is 4 degrees across north, so this target qualifies; 353 is exactly 5 away and
    // does not.
    q.targets = {{9, 1, 2.0f, 1, "A", "NORTH", "", 1.0f}, {8, 1, 353.0f, 2, "B", "FIVE", "", 1.0f}};
    composer.RequestTargetAnswer(q);
    pass();
    EXPECT_EQ(out(6), Sum("$POAIS, 7,M,1,A,NORTH,,1.0"));
    q.targets = {{8, 1, 353.0f, 2, "B", "FIVE", "", 1.0f}};
    composer.RequestTargetAnswer(q);
    pass();
    // With no target near enough nothing is sent, not even an answer with empty fields.
    EXPECT_EQ(out(6), "");
}

TEST_F(OutputPassTest, OutsideTextsCannotBreakTheSentence)
{
    open(6, 0);
    in.conningLinkOn = true;
    // A comma would shift the fields, a star start the checksum, a "$" or "!" begin a new sentence
    // and a line end close this one. Each is replaced by one space, so the text keeps its length.
    in.alarmBoxText = "CPA 0.2,*X$\r\n";
    TargetQuery q;
    q.replyPort = 5;
    q.bearing = 10.0f;
    q.requestNo = 12;
    q.targets = {{0, 1, 10.0f, 257000000, "LA,1", "EVIL*NAME$!", "PORT\r\nX", 0.5f}};
    composer.RequestTargetAnswer(q);
    pass();
    EXPECT_EQ(out(6), Sum("$POAIS,12,M,257000000,LA 1,EVIL NAME  ,PORT  X,0.5"));
    // Three and not four, because the waypoint panel is not shown and $PQVRW is left out.
    ASSERT_EQ(net.conning.size(), 3u);
    EXPECT_EQ(net.conning[2], Sum("$PQVRX,1,0.0,0.0,-1.0,-1.00,-,0,0,CPA 0.2  X   "));
}

TEST_F(OutputPassTest, TrackControlButtonAndGgaLimits)
{
    open(5, 0);
    in.autopilotPort = 5;
    route(3, 1);
    // Each pass takes one off the count. The two passes that bring it to 0 raise no request; the
    // third, finding 0 with steering mode 'C', does.
    composer.RouteRefreshCount = 2;
    in.steeringModeChar = 'C';
    in.conningSendCount = 2;  // track control ran two minutes with a sensor lost: no GGA
    pass();
    EXPECT_EQ(composer.RouteRefreshCount.load(), 1);
    EXPECT_EQ(Lines(out(5)).size(), 2u);
    pass();
    EXPECT_EQ(composer.RouteRefreshCount.load(), 0);
    EXPECT_FALSE(composer.TrackControlEnableRequest.load());
    pass();
    // Reading with exchange also clears the request, so the loop below starts from false and would
    // notice any other mode raising it.
    EXPECT_TRUE(composer.TrackControlEnableRequest.exchange(false));
    for (char mode : {'V', 'T', 'H', 'E', '-'}) {
        in.steeringModeChar = mode;
        pass();
        EXPECT_FALSE(composer.TrackControlEnableRequest.load()) << mode;
    }
    // The route block waits for the start countdown and a clean panel.
    out(5);
    in.routeStartCountdown = 3;
    pass();
    EXPECT_EQ(out(5), "");
    in.routeStartCountdown = 0;
    in.wpPanelDirty = true;
    pass();
    EXPECT_EQ(out(5), "");
}

TEST_F(OutputPassTest, TemporaryRouteSendsSteeringCommand)
{
    open(1, MaskRoute);
    route(3, 1);
    in.route1.Id = 0;
    in.curRoute.Id = routes::kTemporaryRouteId;
    in.curRoute.State = routes::RouteEditing;
    // A count still running does not hold back the empty batch once no route is monitored; the
    // batch sets the state to -1, which is why the second pass sends only the steering command.
    composer.RouteOutputState = 30;
    pass();
    const auto lines = Lines(out(1));
    ASSERT_EQ(lines.size(), 9u);  // with the empty-route batch: no route is monitored
    // Course 40.0 and length 7.50 are those of Wp[0]; radius 0.80 and the next course 41.0 are
    // those of Wp[1].
    EXPECT_EQ(lines[0], Sum("$PAESC,5912.345,N,01030.500,E,40.0,0.80,7.50,41.0,L"));
    // While it is edited it goes out at every pass.
    pass();
    EXPECT_EQ(Lines(out(1)), std::vector<std::string>{lines[0]});
}

TEST_F(OutputPassTest, StalledPortCostsOneWaitPerPassAndOthersGetEverything)
{
    stalledCom = 2;
    open(1, 15);
    open(2, 15);
    route(4, 1);
    pass();
    // One write that takes nothing ends the output to this port for the pass, though many
    // sentences were due; the next pass tries again.
    EXPECT_EQ(stalledAttempts, 1);
    // RMC, RMB and APB, then four waypoints, the $GPRTE and six $PAESW slots: 3 + 4 + 1 + 6 = 14.
    EXPECT_EQ(Lines(out(1)).size(), 14u);
    pass();
    EXPECT_EQ(stalledAttempts, 2);
}

TEST(OutputFormat, SensorInputsFromTheInputSide)
{
    core::SetupRec rec = core::ClearedSetupRec();
    rec.port_xmit[3] = 15;
    // The autopilot port is read from entry 28 of the sensor table; the output mask comes from
    // port_xmit at the same index.
    rec.sensor_table.sensor_port[28] = 4;
    rec.draught = 7;
    platform::FakeClock clock;
    NullAlarmSink alarms;
    NullMainWindowHooks window;
    NmeaContext ctx(rec, alarms, window, clock);
    ctx.own.OwnSog = 3.5f;
    ctx.own.FixQuality = 2;
    ctx.own.PosSatellites = 9;
    ctx.FixUtcTime = {1, 2, 3};
    std::strcpy(ctx.FixPosText, "5912.345,N,01030.500,E");
    OutputInputs in;
    FillSensorInputs(ctx, in);
    EXPECT_EQ(in.own.OwnSog, 3.5f);
    EXPECT_EQ(in.fixQuality, 2);
    EXPECT_EQ(in.posSatellites, 9);
    EXPECT_EQ(in.fixUtcTime.second, 3);
    EXPECT_EQ(in.fixPosText, "5912.345,N,01030.500,E");
    EXPECT_EQ(in.outputMask[3], 15);
    EXPECT_EQ(in.autopilotPort, 4);
    EXPECT_EQ(in.draught, 7);
}

TEST(OutputFormat, CoordinatesCarryRoundedMinutes)
{
    EXPECT_EQ(FormatNmeaCoordinate(59.5, false), "5930.000,N");
    EXPECT_EQ(FormatNmeaCoordinate(-33.25, false), "3315.000,S");
    EXPECT_EQ(FormatNmeaCoordinate(-70.1, true), "07006.000,W");
    // 0.9999999 degrees is 59.999994 minutes, which rounds to 60.000; it must carry into the
    // degrees, since "01060.000" is no coordinate.
    EXPECT_EQ(FormatNmeaCoordinate(10.9999999, true), "01100.000,E");
    EXPECT_EQ(FormatNmeaCoordinate(0.0, true), "00000.000,E");
}

}  // namespace
}  // namespace sensors
