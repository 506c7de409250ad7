// Empty, void and impossible readings: for every handler of a measured
// value, an empty field, a value out of range and "nan" leave the value and
// its freshness counters as they were; a valid value is taken.  Then the
// position fields (degrees by value, time fields) and a void RMC after a
// valid fix, read back from the real output thread on pseudo-terminals.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

#include <QTemporaryDir>

#include "core/init_system.h"
#include "platform/paths.h"
#include "sensors/com_ports.h"
#include "sensors/start_values.h"
#include "sensors/target_table.h"
#include "sensors/output_sentences.h"
#include "support/sensor_fixture.h"

namespace sensors::test {
namespace {

using namespace std::chrono;

// The channel index counts from 0 and the port number from 1, so channel 2 and port 3 mean the
// same line. rig.slot takes the port; rig.sentence and rig.feed take the channel.
constexpr int kCh = 2;  // COM3
constexpr int kPort = 3;

// One row holds all the loop in the test needs. The bad sentences differ from a usable one only in
// the field under test, so a refusal can be laid to that field.
struct HandlerRow {
    const char* name;
    int slot;  // -1: taken from any channel
    int choice;
    const char* empty;
    const char* outOfRange;
    const char* notANumber;
    const char* valid;
    float expected;
    // Reads the value from the context passed in, since every row runs in a SensorRig of its own.
    std::function<float(const NmeaContext&)> value;
    // The freshness counters of the value (SensorTimeout and own-ship ones).
    std::function<std::array<int, 2>(const NmeaContext&)> fresh;
};

// Pairs the slot's timeout counter with the value's own-ship counter so that both are compared at
// once. Rows without an own-ship counter pass 0, which leaves the timeout as the only one that can
// differ.
std::array<int, 2> counters(const NmeaContext& c, int t, std::int8_t v) { return {c.SensorTimeout[std::size_t(t)], v}; }

// Some bad sentences carry a good value beside the bad one, such as VTG with an empty course and
// 12.5 knots. The sentence as a whole must then be refused, with no counter reloaded. The
// notANumber column holds "inf" in some rows in place of "nan".
const HandlerRow kRows[] = {
    {"HDT", SlotHeading1, ChoiceHdgHdt, "$HEHDT,,T", "$HEHDT,361.0,T", "$HEHDT,nan,T", "$HEHDT,123.4,T", 123.4f,
     [](const NmeaContext& c) { return c.own.OwnHdg; },
     [](const NmeaContext& c) { return counters(c, CounterHeading1, c.own.HdgValid); }},
    {"VHW heading", SlotHeading1, ChoiceHdgVhw, "$VWVHW,,T,,M,,N,,K", "$VWVHW,400.0,T,,M,,N,,K",
     "$VWVHW,inf,T,,M,,N,,K", "$VWVHW,231.3,T,229.9,M,6.6,N,12.3,K", 231.3f,
     [](const NmeaContext& c) { return c.own.OwnHdg; },
     [](const NmeaContext& c) { return counters(c, CounterHeading1, c.own.HdgValid); }},
    {"VHW log", SlotSpeedLog, ChoiceLogVhw, "$VWVHW,,T,,M,,N,,K", "$VWVHW,,T,,M,400.0,N,,K", "$VWVHW,,T,,M,nan,N,,K",
     "$VWVHW,,T,,M,6.6,N,12.3,K", 6.6f, [](const NmeaContext& c) { return c.own.OwnStw; },
     [](const NmeaContext& c) { return counters(c, CounterSpeedLog, c.own.StwValid); }},
    {"OSD heading", SlotHeading1, ChoiceHdgOsd, "$RAOSD,,A,,B,,W,,,N", "$RAOSD,361.0,A,,B,,W,,,N",
     "$RAOSD,nan,A,,B,,W,,,N", "$RAOSD,35.1,A,,B,,W,,,N", 35.1f, [](const NmeaContext& c) { return c.own.OwnHdg; },
     [](const NmeaContext& c) { return counters(c, CounterHeading1, c.own.HdgValid); }},
    {"OSD course", SlotCogSog1, ChoiceCogOsd, "$RAOSD,,A,,B,10.0,W,,,N", "$RAOSD,,A,400.0,B,10.0,W,,,N",
     "$RAOSD,,A,nan,B,10.0,W,,,N", "$RAOSD,,A,36.0,B,10.0,W,,,N", 36.0f,
     [](const NmeaContext& c) { return c.own.OwnCog; },
     [](const NmeaContext& c) { return counters(c, CounterCogSog1, 0); }},
    {"OSD log", SlotSpeedLog, ChoiceLogOsd, "$RAOSD,,A,,B,,W,,,N", "$RAOSD,,A,,B,-1.0,W,,,N", "$RAOSD,,A,,B,inf,W,,,N",
     "$RAOSD,,A,,B,10.5,W,,,N", 10.5f, [](const NmeaContext& c) { return c.own.OwnStw; },
     [](const NmeaContext& c) { return counters(c, CounterSpeedLog, c.own.StwValid); }},
    {"VTG course", SlotCogSog1, ChoiceCogVtg, "$GPVTG,,T,,M,12.5,N,,K,A", "$GPVTG,360.5,T,,M,12.5,N,,K,A",
     "$GPVTG,nan,T,,M,12.5,N,,K,A", "$GPVTG,45.0,T,44.0,M,12.5,N,23.1,K,A", 45.0f,
     [](const NmeaContext& c) { return c.own.OwnCog; },
     [](const NmeaContext& c) { return counters(c, CounterCogSog1, 0); }},
    {"VTG speed", SlotCogSog1, ChoiceCogVtg, "$GPVTG,45.0,T,,M,,N,,K,A", "$GPVTG,45.0,T,,M,-0.5,N,,K,A",
     "$GPVTG,45.0,T,,M,inf,N,,K,A", "$GPVTG,45.0,T,44.0,M,12.5,N,23.1,K,A", 12.5f,
     [](const NmeaContext& c) { return c.own.OwnSog; },
     [](const NmeaContext& c) { return counters(c, CounterCogSog1, 0); }},
    {"RMC course", SlotCogSog1, ChoiceCogRmc, "$GPRMC,103012,A,5012.790,N,00806.880,W,,,150624,,",
     "$GPRMC,103012,A,5012.790,N,00806.880,W,5.0,361.0,150624,,",
     "$GPRMC,103012,A,5012.790,N,00806.880,W,nan,90.0,150624,,",
     "$GPRMC,103012,A,5012.790,N,00806.880,W,5.0,90.0,150624,,", 90.0f,
     [](const NmeaContext& c) { return c.own.OwnCog; },
     [](const NmeaContext& c) { return counters(c, CounterCogSog1, 0); }},
    {"DPT", SlotDepth, ChoiceDepthDpt, "$SDDPT,,0.5", "$SDDPT,-3.0,0.5", "$SDDPT,nan,0.5", "$SDDPT,12.5,0.5", 12.5f,
     [](const NmeaContext& c) { return c.own.OwnDepth; },
     [](const NmeaContext& c) { return counters(c, CounterDepth, c.own.DepthValid); }},
    {"DBT", SlotDepth, ChoiceDepthDbt, "$SDDBT,,f,,M,,F", "$SDDBT,,f,-5.0,M,,F", "$SDDBT,,f,inf,M,,F",
     "$SDDBT,,f,12.3,M,,F", 12.3f, [](const NmeaContext& c) { return c.own.OwnDepth; },
     [](const NmeaContext& c) { return counters(c, CounterDepth, c.own.DepthValid); }},
    {"MTW", SlotRoute, 0, "$YXMTW,,C", "$YXMTW,99.0,C", "$YXMTW,nan,C", "$YXMTW,17.5,C", 17.5f,
     [](const NmeaContext& c) { return c.own.OwnWaterTemp; },
     [](const NmeaContext& c) { return counters(c, CounterRoute, 0); }},
    {"MWV", SlotWind, 0, "$WIMWV,,T,,M,A", "$WIMWV,400.0,T,10.0,M,A", "$WIMWV,45.0,T,nan,M,A", "$WIMWV,45.0,T,10.0,M,A",
     45.0f, [](const NmeaContext& c) { return c.own.WindDirTrue; },
     [](const NmeaContext& c) { return counters(c, CounterWind, 0); }},
    {"ROT", -1, 0, "$TIROT,,A", "$TIROT,99999.0,A", "$TIROT,nan,A", "$TIROT,-12.5,A", -12.5f,
     [](const NmeaContext& c) { return c.own.OwnRot; },
     [](const NmeaContext& c) { return counters(c, CounterHeading1, c.own.RotValid); }},
    {"RSA", -1, 0, "$AGRSA,,A,,V", "$AGRSA,120.0,A,,V", "$AGRSA,nan,A,,V", "$AGRSA,-5.5,A,,V", -5.5f,
     [](const NmeaContext& c) { return c.own.RudderStbd; },
     [](const NmeaContext& c) { return counters(c, CounterHeading1, c.own.RudderValid); }},
    {"VBW", SlotSpeedLog, ChoiceLogVbw, "$VDVBW,,,A,,,V,,V,,V", "$VDVBW,500.0,0.1,A,,,V,,V,,V",
     "$VDVBW,nan,0.1,A,,,V,,V,,V", "$VDVBW,6.2,0.1,A,,,V,,V,,V", 6.2f,
     [](const NmeaContext& c) { return c.own.OwnStw; },
     [](const NmeaContext& c) { return counters(c, CounterSpeedLog, c.own.StwValid); }},
};

// Each row goes through valid, three bad sentences, then valid again. The first valid one sets a
// known non-zero value, so a handler that wrote 0 for an empty field would show.
TEST(SoundReadings, EmptyImpossibleAndNanFieldsChangeNothing)
{
    for (const HandlerRow& row : kRows) {
        SCOPED_TRACE(row.name);
        SensorRig rig;
        // Rows with slot -1 (ROT and RSA) run with no slot assigned and must still be taken.
        if (row.slot >= 0) rig.slot(row.slot, kPort, row.choice);
        rig.ctx.own.FixQuality = 1;  // the positioning system's course needs a fix
        rig.sentence(kCh, row.valid);
        EXPECT_FLOAT_EQ(row.value(rig.ctx), row.expected);
        // Counters part-way down: a bad sentence must not reload them.
        rig.ctx.SensorTimeout.fill(3);
        // A counter at its full value would hide a reload. At 3 it shows: a depth that is taken
        // sets DepthValid to 30, for example.
        OwnShip& o = rig.ctx.own;
        o.HdgValid = o.StwValid = o.DepthValid = o.RotValid = o.SpeedFwdValid = o.RudderValid = 3;
        // Taken after the counters are set, so it is {3, 3}, or {3, 0} for rows without an
        // own-ship counter.
        const auto freshBefore = row.fresh(rig.ctx);
        for (const char* bad : {row.empty, row.outOfRange, row.notANumber}) {
            SCOPED_TRACE(bad);
            // A result of 0 says that the sentence brought no event such as ParseNewHeading or
            // ParseFixApplied.
            EXPECT_EQ(rig.sentence(kCh, bad), 0u);
            EXPECT_FLOAT_EQ(row.value(rig.ctx), row.expected);
            EXPECT_EQ(row.fresh(rig.ctx), freshBefore);
        }
        rig.sentence(kCh, row.valid);
        // The counter-check: a valid sentence does move at least one of the two counters, so their
        // standing still above means refusal and not a handler that leaves them alone.
        EXPECT_NE(row.fresh(rig.ctx), freshBefore);
    }
}

// An empty field and a measured zero must stay apart in the handlers even though the stored text
// shows both as 0.
TEST(SoundReadings, EmptyFieldsAreToldFromZero)
{
    SensorRig rig;
    rig.slot(SlotDepth, kPort, ChoiceDepthDpt);
    rig.sentence(kCh, "$SDDPT,0.0,");  // a real 0.0 m is a depth
    EXPECT_EQ(rig.ctx.own.DepthValid, 30);
    EXPECT_EQ(rig.ctx.own.OwnDepth, 0.0f);
    // The text still reads "0" where a field was empty.
    rig.sentence(kCh, "$SDDPT,,0.5");
    // The kept text has spaces for commas and "0" for the empty field. The 12 characters compared
    // are exactly "$SDDPT 0 0.5"; what follows them is left out.
    EXPECT_EQ(std::string(rig.ctx.text(kCh)).substr(0, 12), "$SDDPT 0 0.5");
    // Empty fields in a sentence cut into single bytes are marked alike.
    rig.ctx.own.DepthValid = 0;
    // feed takes raw bytes, so the checksum and line end are added here.
    const std::string s = WithChecksum("$SDDPT,,0.5") + "\r\n";
    // The mark for an empty field has to last from one call to the next, as the two commas come in
    // separate calls. DepthValid was set to 0 just before, so a depth taken by mistake would raise
    // it.
    for (char c : s) rig.feed(kCh, std::string(1, c));
    EXPECT_EQ(rig.ctx.own.DepthValid, 0);
    // A DBT with empty metres takes the feet.
    rig.slot(SlotDepth, kPort, ChoiceDepthDbt);
    // 10.0 ft x 0.3048 = 3.048 m.
    rig.sentence(kCh, "$SDDBT,10.0,f,,M,,F");
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnDepth, 3.048f);
}

// The upper bound of a heading is inclusive: 361.0 is refused, while 360.0 is taken and kept as
// 360, not turned into 0.
TEST(SoundReadings, OneHeadingRuleAndVoidWind)
{
    SensorRig rig;
    rig.slot(SlotHeading1, kPort, ChoiceHdgOsd);
    EXPECT_EQ(rig.sentence(kCh, "$RAOSD,361.0,A,,B,,W,,,N"), 0u);  // as HDT and VHW refuse it
    EXPECT_EQ(rig.sentence(kCh, "$RAOSD,360.0,A,,B,,W,,,N"), ParseNewHeading);
    EXPECT_EQ(rig.ctx.own.OwnHdgInUse, 360.0f);
    rig.slot(SlotWind, kPort);
    rig.sentence(kCh, "$WIMWV,45.0,T,10.0,M,V");  // the sensor says void
    // -1 is the state before any wind was taken. The same reading with status A is the valid MWV
    // row of the table, so here the V alone causes the refusal.
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterWind], -1);
}

// GGA with a position and time of choice.
std::string Gga(const char* time, const char* lat, const char* lon, const char* ew = "E")
{
    // The fields are pasted in as they come, so malformed text reaches the parser unchanged. The
    // latitude is always north and the fix quality always 1.
    return std::string("$GPGGA,") + time + "," + lat + ",N," + lon + "," + ew + ",1,08,0.9,12.0,M,45.0,M,,";
}

// Good positions come first, to leave a known state; then each bad time or coordinate must leave
// that state as it was.
TEST(SoundReadings, PositionDegreesByValueAndTimeFields)
{
    SensorRig rig;
    rig.slot(SlotPosition1, 1, ChoicePosGga);
    rig.sentence(0, Gga("103012", "5012.7908", "1142.5722"));  // first fix: waits
    EXPECT_EQ(rig.sentence(0, Gga("103013", "5012.7908", "1142.5722")), ParseFixApplied);
    // The two digits before the point are minutes and whatever stands before them is degrees:
    // 1142.5722 is 11 degrees 42.5722 minutes, about 11.7095. Cutting off a fixed three digits
    // would read 114 degrees.
    EXPECT_NEAR(rig.ctx.own.OwnLon, 11 + 42.5722 / 60, 1e-6);  // not 114 E
    EXPECT_EQ(rig.sentence(0, Gga("103014", "5012.7908", "01142.5722")), ParseFixApplied);
    EXPECT_NEAR(rig.ctx.own.OwnLon, 11 + 42.5722 / 60, 1e-6);
    EXPECT_EQ(rig.sentence(0, Gga("103015", "5012.7908", "12342.5", "W")), ParseFixApplied);
    // West is negative: 123 + 42.5 / 60 gives about -123.7083.
    EXPECT_NEAR(rig.ctx.own.OwnLon, -(123 + 42.5 / 60), 1e-6);
    // The text keeps degrees and minutes with three decimals, so 12.7908 becomes 12.791 and 42.5
    // becomes 42.500.
    EXPECT_STREQ(rig.ctx.FixPosText, "5012.791,N,12342.500,W");

    const double lon = rig.ctx.own.OwnLon;
    const int second = rig.ctx.FixUtcTime.second;
    rig.ctx.SensorTimeout[CounterPosition1] = 3;
    // In turn: an exponent, letters, too few digits, an empty field, hour 25, minute 60, an
    // exponent after the fraction, and a sign. A plain text-to-number conversion would let several
    // of these through.
    for (const char* time : {"12001e39", "1200nan", "1200", "", "250000", "126000", "120000.5e3", "-12000"}) {
        SCOPED_TRACE(time);
        // The longitude sent is 1 degree 42.5 minutes east, far from the one held, so a fix taken
        // despite its bad time would show in OwnLon.
        EXPECT_EQ(rig.sentence(0, Gga(time, "5012.7908", "00142.5")), 0u);
        EXPECT_EQ(rig.ctx.own.OwnLon, lon);
        EXPECT_EQ(rig.ctx.FixUtcTime.second, second);
        EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition1], 3);
    }
    // Here the time and longitude are good and only the latitude is bad; that is enough to refuse
    // the whole fix.
    for (const char* coordinate : {"", "1e5", "nan", "12.3.4", "-5012.1"}) {
        SCOPED_TRACE(coordinate);
        EXPECT_EQ(rig.sentence(0, Gga("103016", coordinate, "00142.5")), 0u);
        EXPECT_EQ(rig.ctx.own.OwnLon, lon);
    }
    // ZDA: an impossible time is refused and does not count as fresh.
    rig.sentence(0, "$GPZDA,1200nan,15,06,2024,00,00");
    // Still -1 after all the GGA sentences above: their times set FixUtcTime but do not load the
    // UTC counter.
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterUtcTime], -1);
    rig.sentence(0, "$GPZDA,120000.00,15,06,2024,00,00");
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterUtcTime], 10);
    EXPECT_EQ(rig.ctx.FixUtcTime.hour, 12);
}

// Reads from fd until nothing more comes for `quietMs`.
std::string ReadUntilQuiet(int fd, int quietMs)
{
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // quietMs is the longest gap allowed between two reads, not a limit on the whole: each
        // read starts it anew. A timeout gives 0 and a failure a negative result, and both end the
        // loop.
        if (::poll(&p, 1, quietMs) <= 0) break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    return got;
}

// What a port sends until a whole line starting with head has come (or
// 10 s have passed), and then until it is quiet.  The writer runs on a
// thread of its own, so a loaded machine may hold a pass back well beyond
// any fixed quiet time.
std::string ReadUntilLine(int fd, const std::string& head, int quietMs)
{
    std::string got;
    const auto complete = [&] {
        // The comma after head stops a longer sentence name from matching, and the line end must
        // come after the match, so a line cut off between two reads is not yet complete.
        const std::size_t at = got.find(head + ",");
        return at != std::string::npos && got.find('\n', at) != std::string::npos;
    };
    // At most 200 turns, each waiting up to 50 ms. If the line does not come, the text so far is
    // returned and the caller's checks fail with it printed.
    for (int waited = 0; !complete() && waited < 10000; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    // Reading on until quiet also drains the rest of the pass, which would otherwise turn up in
    // the text of the next one.
    return got + ReadUntilQuiet(fd, quietMs);
}

// The status letter of the first line that starts with head.
char StatusOf(const std::string& text, const std::string& head)
{
    // Gives the first character after "head,", so it suits sentences whose first field is the
    // status. '?' stands for a missing sentence and matches neither 'A' nor 'V'.
    const std::size_t at = text.find(head + ",");
    if (at == std::string::npos) return '?';
    return text[at + head.size() + 1];
}

// Runs two output passes through the same ports and composer, one with a valid fix and one after a
// void RMC, and compares the status letters that come out.
TEST(SoundReadings, VoidRmcAfterAValidFixMakesEveryOutputVoid)
{
    SensorRig rig;
    rig.clock.setNow(sys_days{2024y / 6 / 15} + 10h + 30min + 12s);
    rig.slot(SlotPosition1, 1, ChoicePosRmc);
    rig.slot(SlotCogSog1, 1, ChoiceCogRmc);
    rig.sentence(0, "$GPRMC,103012,A,5012.790,N,00806.880,W,5.0,90.0,150624,,");
    EXPECT_EQ(rig.ctx.own.FixQuality, 0);  // taken, position waits
    rig.sentence(0, "$GPRMC,103013,A,5012.790,N,00806.880,W,5.0,90.0,150624,,");
    ASSERT_EQ(rig.ctx.own.FixQuality, 1);

    int navMaster = -1, navSlave = -1, apMaster = -1, apSlave = -1;
    char navName[128] = {}, apName[128] = {};
    // The test reads the master end; the port table opens the slave by its name, so the slave
    // descriptor got here is not needed and is closed.
    ASSERT_EQ(::openpty(&navMaster, &navSlave, navName, nullptr, nullptr), 0);
    ASSERT_EQ(::openpty(&apMaster, &apSlave, apName, nullptr, nullptr), 0);
    ::close(navSlave);
    ::close(apSlave);
    core::SetupRec rec = core::ClearedSetupRec();
    rec.port_alarm = 255;
    ComPortTable ports(rec);
    // COM3 leads to the navigation terminal and COM5 to the autopilot's. Any other number gets a
    // path that cannot be opened, which keeps the test off real serial ports.
    ports.setDeviceResolver([&](int com) {
        return com == 3 ? std::string(navName) : com == 5 ? std::string(apName) : std::string("/nonexistent");
    });
    // OpenComPort and PortOpenFlags count from 0: 2 and 4 are COM3 and COM5.
    ASSERT_TRUE(ports.OpenComPort(2));
    ASSERT_TRUE(ports.OpenComPort(4));
    ports.PortOpenFlags[2] = ports.PortOpenFlags[4] = 1;
    OutputComposer composer(ports, nullptr);
    // The thread calls the composer through a reference, so the composer must exist before this
    // and until StopComOut.
    ASSERT_TRUE(ports.StartComOut([&] { composer.ComposeAndSendOutput(); }));

    // One output pass. The inputs are published before the thread is signalled, so that the pass
    // it wakes for works on them.
    const auto passWith = [&](const NmeaContext& ctx) {
        OutputInputs in;
        FillSensorInputs(ctx, in);
        in.startupDone = true;
        in.nowUtc = 1718447412;  // 2024-06-15 10:30:12 UTC
        // The mask is indexed from 0 (2 is COM3), while autopilotPort holds the COM number itself.
        in.outputMask[2] = MaskRmc | MaskRmb | MaskApb;
        in.autopilotPort = 5;
        routes::R_typ r;
        r.Id = 77;
        r.State = routes::RouteLoaded;
        r.Count = 3;
        // Three waypoints at 50.3, 50.4 and 50.5 north, 8 west; the ship lies south-west of them
        // at about 50.213 north, 8.115 west.
        for (int k = 0; k < 3; ++k) r.Wp[std::size_t(k)].Pos = core::geoPointFromDegrees(50.3 + 0.1 * k, -8.0);
        in.route1 = r;
        in.curRoute = r;
        in.activeWp = 1;
        in.wpPanelShown = true;
        composer.Publish(in);
        ports.SignalComOut();
        // The last sentences of a pass: APB on the navigation port, XTD
        // (and, from a valid fix, GGA after it) on the autopilot's.
        const bool valid = ctx.own.FixQuality > 0;
        std::string nav = ReadUntilLine(navMaster, "$GPAPB", 300);
        // A void pass sends no GGA, so waiting for one there would use up the whole time limit.
        std::string pilot = ReadUntilLine(apMaster, valid ? "$GPGGA" : "$PANZXTD", 300);
        return std::pair(nav, pilot);
    };

    const auto [nav, pilot] = passWith(rig.ctx);
    // RMC carries its time before the status, so the status is looked for together with 103013,
    // the time of the applied fix.
    EXPECT_EQ(StatusOf(nav, "$GPRMC") == 'A' || nav.find("$GPRMC,103013,A,") != std::string::npos, true) << nav;
    EXPECT_EQ(StatusOf(nav, "$GPRMB"), 'A') << nav;
    EXPECT_EQ(StatusOf(nav, "$GPAPB"), 'A') << nav;
    EXPECT_EQ(StatusOf(pilot, "$PANZXTD"), 'A') << pilot;
    EXPECT_NE(pilot.find("$GPGGA,"), std::string::npos) << pilot;

    // The receiver loses its fix: a void RMC.
    const std::array<std::int32_t, kSensorCounters> countersBefore = rig.ctx.SensorTimeout;
    const double lat = rig.ctx.own.OwnLat;
    // Time, latitude, speed and course all differ from the last valid sentence, so the unchanged
    // values below prove that none was taken. Only the fix quality drops.
    EXPECT_EQ(rig.sentence(0, "$GPRMC,103014,V,5013.000,N,00806.880,W,7.0,95.0,150624,,"), 0u);
    EXPECT_EQ(rig.ctx.own.FixQuality, 0);
    EXPECT_EQ(rig.ctx.own.OwnLat, lat);
    EXPECT_EQ(rig.ctx.own.OwnSog, 5.0f);
    EXPECT_EQ(rig.ctx.SensorTimeout, countersBefore);

    const auto [navVoid, pilotVoid] = passWith(rig.ctx);
    // The time is still that of the last valid fix, not 103014; the status alone has changed.
    EXPECT_NE(navVoid.find("$GPRMC,103013,V,"), std::string::npos) << navVoid;
    EXPECT_EQ(StatusOf(navVoid, "$GPRMB"), 'V') << navVoid;
    EXPECT_EQ(StatusOf(navVoid, "$GPAPB"), 'V') << navVoid;
    EXPECT_EQ(StatusOf(pilotVoid, "$GPAPB"), 'V') << pilotVoid;
    EXPECT_EQ(StatusOf(pilotVoid, "$PANZXTD"), 'V') << pilotVoid;
    EXPECT_EQ(pilotVoid.find("$GPGGA"), std::string::npos) << pilotVoid;  // no GGA from a frozen position

    // The writer thread is stopped before its ports are closed and before the composer goes out of
    // scope.
    ports.StopComOut();
    ports.CloseComPorts();
    ::close(navMaster);
    ::close(apMaster);
}

TEST(SoundReadings, FailingHandlersAreCounted)
{
    SensorRig rig;
    // Stands in for the DPT handler. The exception must not leave rig.sentence, and the second
    // sentence shows that parsing goes on after the first failure.
    rig.ctx.setHandler(SidDPT, [](NmeaContext&, int) -> std::uint32_t { throw std::runtime_error("disk gone"); });
    rig.sentence(0, "$SDDPT,1.0,");
    rig.sentence(0, "$SDDPT,1.0,");
    EXPECT_EQ(rig.ctx.failedSentences.count(), 2u);
    EXPECT_EQ(rig.ctx.failedSentences.last(), "sentence handler: disk gone");
}

// Sets values that differ from the start values, runs the start-up step and checks that the hook
// put the start values back.
TEST(SoundReadings, StartValuesFromTheStartUpStep)
{
    SensorRig rig;
    EXPECT_EQ(rig.ctx.own.WindSpeedTrue, -1.0f);  // already at construction
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterStreamer], 1);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterStreamerPositions], 1);
    NullTargetWindowHooks window;
    TargetContext targets(rig.ctx, window);
    targets.slot(5).id = 77;
    targets.slot(kOwnAisSlot).id = 4242;
    rig.ctx.own.OwnCog = rig.ctx.own.OwnSog = rig.ctx.own.OwnHdg = rig.ctx.own.OwnDepth = 3.0f;
    rig.ctx.own.WindSpeedTrue = 9.0f;
    rig.ctx.SensorTimeout.fill(-1);

    QTemporaryDir dir;
    platform::ProgramFolder folder(dir.path());
    core::InitSystemHooks hooks;
    // The hook is handed the context and the target table, and InitSystem runs it. The empty
    // address list keeps the result independent of the machine's network.
    hooks.resetSensorState = SensorStartValuesHook(rig.ctx, &targets);
    hooks.hostAddresses = [] { return std::vector<std::string>{}; };
    core::SystemInit init;
    init.InitSystem(rig.rec, folder, hooks, 1234);
    const OwnShip& o = rig.ctx.own;
    EXPECT_EQ(o.OwnCog, 0.0f);
    EXPECT_EQ(o.OwnSog, 0.0f);
    EXPECT_EQ(o.OwnHdg, 0.0f);
    EXPECT_EQ(o.OwnDepth, 0.0f);
    EXPECT_EQ(o.WindSpeedTrue, -1.0f);
    // All counters were set to -1 above, so the two at 1 were written by the hook, while the
    // position counter stays at -1.
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterStreamer], 1);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterStreamerPositions], 1);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterPosition1], -1);
    EXPECT_EQ(targets.slot(5).id, kFreeSlot);
    EXPECT_EQ(targets.slot(kOwnAisSlot).id, 4242);  // the own AIS record is untouched
}

}  // namespace
}  // namespace sensors::test
