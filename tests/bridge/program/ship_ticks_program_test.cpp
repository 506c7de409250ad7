// The own ship's ticks in the running program on the demo chart, driven by
// sentences into its sensor input and the scheduler's ticks, checked by
// what the navigator sees: readouts, stored records, alarms and their times.
// - a heading, water speed or depth that stops shows as lost ("---") and its
//   last value is no longer used;
// - "GPS missing" does not blink while fixes come once a second;
// - a two-minute run stores the own past track in the record database, and
//   a new track starts when the day changes in the program's time zone;
// - alarm times are in the program's time zone;
// - "Surpress CPA alarm" turns the CPA alarm into the CPA warning;
// - caution entries of the look-ahead carry their object's class name;
// - the own position is led for the fix's latency and taken at the conning
//   position;
// - the overview turns course up with the ship below its middle;
// - targets shown by a stopped replay do not age;
// - a position that is lost goes out void: RMC with status "V" and mode "N".
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/nmea_text.h"

#include "bridge/program/housekeeping.h"
#include "bridge/traffic/targets_model.h"
#include "core/geodesy_lib.h"
#include "records/object_database.h"
#include "sensors/sensor_settings.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QTimeZone>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>

using bridge_test::ProgramRig;
using voldra_test::withChecksum;
using F = bridge::NavigationReadouts;

namespace {

// The application lives until the process ends (it is never destroyed, so
// no window system object outlives it at exit).
[[maybe_unused]] const bool appMadeForShipTicksProgramTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "ship_ticks_program_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

// The settings of the demo folder, with more lines for each section.
std::string ini(const std::string& menuSetup = "", const std::string& shipData = "", const std::string& more = "")
{
    return "[MenuSetup]\nchartset_1=1\n" + menuSetup + "[ShipData]\nmmsi=257999044\n" + shipData + more;
}

// 12 December 2026, 21:58:00 UTC.
std::chrono::system_clock::time_point startTime() { return std::chrono::system_clock::from_time_t(1797112680); }

// The clock's time of day and date as RMC writes them ("hhmmss", "ddmmyy").
std::pair<std::string, std::string> utcFields(const platform::IClock& clock)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.nowUtc());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char date[32], hms[32];
    std::snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    std::snprintf(hms, sizeof hms, "%02d%02d%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    return {hms, date};
}

// An RMC fix at a position in degrees (north and east) at the clock's time.
std::string ticksRmc(const platform::IClock& clock, double lat, double lon, double cog, double sog)
{
    const auto [hms, date] = utcFields(clock);
    const int latDeg = int(lat), lonDeg = int(lon);
    char body[128];
    std::snprintf(body, sizeof body, "$GPRMC,%s,A,%02d%07.4f,N,%03d%07.4f,E,%.1f,%.1f,%s,,,A", hms.c_str(), latDeg,
                  (lat - latDeg) * 60.0, lonDeg, (lon - lonDeg) * 60.0, sog, cog, date.c_str());
    return withChecksum(body);
}

// The demo harbour's water.
constexpr double kLat = 58.9001333, kLon = 10.6617167;

// The running program on the demo chart with its sensors on the first port:
// position and COG/SOG from RMC, heading from HDT, water speed from VHW,
// depth from DPT, wind from MWV and AIS.
struct ShipProgram : ::testing::Test {
    ProgramRig rig;
    bridge::MainProgram* p = nullptr;
    double lat = kLat, lon = kLon;

    void start(const std::string& settings = ini())
    {
        rig.clock.setNow(startTime());
        std::string error;
        p = rig.startOnDemo(settings, error);
        ASSERT_NE(p, nullptr) << error;
        ASSERT_TRUE(rig.tickUntilPicture());
        core::SetupRec& rec = p->settings();
        auto slot = [&](int s, int choice) {
            rec.sensor_table.sensor_port[s] = 1;
            rec.sensor_table.sensor_id[s] = std::int16_t(choice);
        };
        slot(sensors::SlotPosition1, sensors::ChoicePosRmc);
        slot(sensors::SlotCogSog1, sensors::ChoiceCogRmc);
        slot(sensors::SlotHeading1, sensors::ChoiceHdgHdt);
        slot(sensors::SlotSpeedLog, sensors::ChoiceLogVhw);
        slot(sensors::SlotDepth, sensors::ChoiceDepthDpt);
        slot(sensors::SlotWind, 0);
        rec.sensor_table.sensor_port[sensors::SlotAisTransponder] = 1;
        rec.port_alarm = 255;
    }
    void feed(const std::string& text)
    {
        sensors::ActOnParseResult(p->nmea(), sensors::ParseNmeaStream(p->nmea(), 0, text));
    }
    // A fix of the own ship, moved on by one second at the speed.
    void fix(double cog = 90.0, double sog = 10.0)
    {
        const core::GeoPoint next =
            core::DirPosComputation(core::geoPointFromDegrees(lat, lon), core::deg2rad(cog), sog / 3600.0);
        lat = core::nrm2deg(next.lat);
        lon = core::nrm2deg(next.lon);
        feed(ticksRmc(rig.clock, lat, lon, cog, sog));
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) p->scheduler().fire(bridge::Tick::Ms100);
    }
    // One second as the scheduler runs it: ten 100 ms ticks, the one-second
    // tick, and the 10 s tick on every tenth second.
    void second()
    {
        ticks(10);
        rig.clock.advance(std::chrono::seconds(1));
        p->scheduler().fire(bridge::Tick::S1);
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(rig.clock.nowUtc().time_since_epoch());
        if (secs.count() % 10 == 0) p->scheduler().fire(bridge::Tick::S10);
    }
    QString readout(F::Field f) const { return p->readouts().text(f); }
    int activeAlarms(int code) const
    {
        int n = 0;
        for (const auto& a : p->alarmManager().entries())
            if (a.code == code && a.active) ++n;
        return n;
    }
    // The stored points of the own past track being recorded.
    int storedTrackPoints(std::int32_t trackId)
    {
        records::ObjectDatabase& db = *p->database();
        records::DbPoint from{};
        from.objectId = trackId;
        records::Bytes r;
        int n = 0;
        for (int rc = db.points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(from), r);
             rc == records::IsamOk && records::fromBytes<records::DbPoint>(r).objectId == trackId;
             rc = db.points().next(records::key::PointOfObject, r))
            ++n;
        return n;
    }
    bool trackHeaderStored(std::int32_t trackId)
    {
        records::DbObjectHeader probe{};
        probe.kind = records::KindTrack;
        probe.id = trackId;
        records::Bytes r;
        return p->database()->headers().readExact(records::key::KindId, records::toBytes(probe), r) == records::IsamOk;
    }
};

}  // namespace

TEST_F(ShipProgram, LostHeadingWaterSpeedAndDepthShowAsLostAndTheirValuesAreDropped)
{
    start();
    for (int i = 0; i < 3; ++i) {
        fix(80.0, 10.0);
        feed(withChecksum("$HEHDT,090.0,T"));
        feed(withChecksum("$VWVHW,090.0,T,,M,6.5,N,12.0,K"));
        feed(withChecksum("$SDDPT,12.5,0.0"));
        second();
    }
    EXPECT_EQ(readout(F::Hdt), QStringLiteral("090.0 ") + QChar(0xB0));
    EXPECT_EQ(readout(F::Stw), QStringLiteral("6.5"));
    EXPECT_EQ(readout(F::Dpt), QStringLiteral("12.5"));

    // Only the position goes on: after 10 s heading and water speed are
    // lost, and the heading no longer steers the ship's drawing.
    for (int i = 0; i < 11; ++i) {
        fix(80.0, 10.0);
        second();
    }
    EXPECT_EQ(readout(F::Hdt), QStringLiteral("---    "));
    EXPECT_EQ(readout(F::Stw), QStringLiteral("---"));
    EXPECT_EQ(p->nmea().own.OwnStw, 0.0f);
    EXPECT_FLOAT_EQ(p->nmea().own.OwnHdgInUse, 80.0f);
    EXPECT_EQ(readout(F::Dpt), QStringLiteral("12.5"));  // depth lasts 30 s
    for (int i = 0; i < 20; ++i) {
        fix(80.0, 10.0);
        second();
    }
    EXPECT_EQ(readout(F::Dpt), QStringLiteral("---"));
    EXPECT_EQ(p->nmea().own.OwnDepth, 0.0f);
}

TEST_F(ShipProgram, GpsStatusDoesNotBlinkMissingWhileFixesComeOnceASecond)
{
    start();
    fix();
    fix();
    ticks(10);
    // The one-second tick comes just before each fix (the worst phase).
    QStringList shown;
    for (int s = 0; s < 6; ++s) {
        rig.clock.advance(std::chrono::seconds(1));
        p->scheduler().fire(bridge::Tick::S1);
        for (int i = 0; i < 10; ++i) {
            if (i == 5) fix();
            ticks(1);
            shown << readout(F::Sats);
        }
    }
    EXPECT_FALSE(shown.contains(QStringLiteral("missing"))) << shown.join(QLatin1Char('|')).toStdString();
    // A feed that really stops shows it in the second after next.
    for (int s = 0; s < 3; ++s) second();
    EXPECT_EQ(readout(F::Sats), QStringLiteral("missing"));
}

TEST_F(ShipProgram, TwoMinutesUnderWayStoreThePastTrackAndANewTrackStartsAtTheDayChange)
{
    // The program's time zone two hours ahead of UTC: its midnight is at
    // 22:00 UTC, two minutes after the start.
    start(ini("time_zone=12\n"));
    ASSERT_EQ(p->settings().time_zone, 12);
    for (int s = 0; s < 100; ++s) {
        fix();
        second();
    }
    const std::int32_t first = p->settings().track_id;
    ASSERT_NE(first, 0) << "no past track was started";
    EXPECT_TRUE(trackHeaderStored(first));
    const int before = storedTrackPoints(first);
    EXPECT_GE(before, 2);
    // Only a point due before the first 10 s tick started the track was refused.
    EXPECT_LE(p->targets().trackPointsRefused(), 1);
    // Past the program's midnight: the first track is closed and a new one
    // records on.
    for (int s = 0; s < 50; ++s) {
        fix();
        second();
    }
    const std::int32_t next = p->settings().track_id;
    EXPECT_NE(next, first);
    EXPECT_TRUE(trackHeaderStored(next));
    EXPECT_GE(storedTrackPoints(first), before + 1);
    EXPECT_GE(storedTrackPoints(next), 1);
    EXPECT_EQ(p->settings().track_timer, QDate(2026, 12, 13).dayOfYear() - 1);

    // The position alarm of a feed that stops is stamped in the program's time.
    for (int s = 0; s < 12 && activeAlarms(alarms::code::Position1) == 0; ++s) second();
    bool stamped = false;
    for (const auto& a : p->alarmManager().entries())
        if (a.code == alarms::code::Position1) {
            const double utcDays =
                double(std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.nowUtc().time_since_epoch())
                           .count()) /
                    86400000.0 +
                25569.0;
            EXPECT_NEAR(a.raiseTime, utcDays + 2.0 / 24.0, 2.0 / 86400.0);
            stamped = true;
        }
    EXPECT_TRUE(stamped);
}

TEST_F(ShipProgram, SuppressedCpaAlarmRaisesTheCpaWarningInstead)
{
    start();
    core::SetupRec& rec = p->settings();
    rec.cpa_dist = 6;
    rec.cpa_time = 8;
    rec.ais_range_sel = 20;
    p->settingsHandlers().ckNoCpaAlarmClick(true);
    for (int i = 0; i < 2; ++i) {
        fix();
        second();
    }
    // A target half a mile ahead, head-on.
    sensors::TargetRecord& t = p->targets().targets().slot(5);
    t = sensors::TargetRecord{};
    t.id = 257000555;
    t.type = sensors::KindAisPosition;
    t.status = 'T';
    t.pos = core::DirPosComputation(core::geoPointFromDegrees(lat, lon), core::deg2rad(90.0), 0.5);
    t.reportedPos = t.pos;
    t.course = 270.0f;
    t.speed = 10.0f;
    for (int i = 0; i < 2; ++i) {
        fix();
        second();
    }
    int warning = 0, alarm = 0;
    for (const auto& a : p->alarmManager().entries()) {
        if (a.source != 5) continue;
        if (a.code == bridge::AlarmCpaSuppressed) ++warning;
        if (a.code == bridge::AlarmCpa) ++alarm;
    }
    EXPECT_EQ(warning, 1);
    EXPECT_EQ(alarm, 0);
}

TEST_F(ShipProgram, CautionEntriesOfTheLookAheadCarryTheirObjectsName)
{
    start();
    bridge::NoLookAhead lookAhead;
    alarms::TDangerObject area;
    area.ObjectId[0] = 7;
    area.DatabaseName = "DEMO";
    area.ClassCode = 112;
    lookAhead.cautions = {area};
    p->setLookAhead(&lookAhead);
    p->viewFlags().MiniViewEvent = true;
    ticks(1);
    p->setLookAhead(nullptr);
    int found = 0;
    for (const auto& a : p->alarmManager().entries())
        if (a.code == alarms::code::Caution) {
            ++found;
            EXPECT_EQ(a.text, "Restricted area");
        }
    EXPECT_EQ(found, 1);
}

TEST_F(ShipProgram, OwnPositionIsLedForTheFixLatencyAndTakenAtTheConningPosition)
{
    // The antenna 10 m from the bow, the conning position 50 m from the bow
    // on the centreline: 40 m astern of the antenna.
    start(ini("", "boat_length=100\nboat_width=20\ngps_bow1=10\nconn_bow=50\n"));
    ASSERT_EQ(p->settings().conn_bow, 50);
    for (int i = 0; i < 3; ++i) {
        fix(0.0, 12.0);
        feed(withChecksum("$HEHDT,000.0,T"));
        second();
    }
    // Heading north at 12 kn: led 0.5 s (0.00167 NM) north, then 40 m
    // (0.0216 NM) south.
    double range = 0, bearing = 0;
    core::RangeBearing(range, bearing, p->OwnPosNrm(), core::geoPointFromDegrees(lat, lon));
    EXPECT_NEAR(range, 40 * 0.00054 - 12.0 * 0.5 / 3600.0, 0.0005);
    EXPECT_NEAR(bearing, 180.0, 1.0);
    core::RangeBearing(range, bearing, p->DrPosNrm(), core::geoPointFromDegrees(lat, lon));
    EXPECT_NEAR(range, 12.0 * 0.5 / 3600.0, 0.0002);
    EXPECT_LT(bridge::angleDifference(bearing, 0.0), 1.0);
}

// The radar antenna 70 m ahead of the position antenna and 12 m to port
// of it, the conning position at the position antenna: the radar's targets
// and its cursor are ranged from the antenna, the own ship drawn at the
// conning position.
TEST_F(ShipProgram, TheRadarAntennaIsPlacedFromTheLedPositionAtItsOffset)
{
    start(ini("",
              "boat_length=100\nboat_width=30\ngps_bow1=80\ngps_stbd1=5\nconn_bow=80\nconn_stbd=5\n"
              "radar_bow1=10\nradar_stbd1=-7\n"));
    for (int i = 0; i < 3; ++i) {
        fix(0.0, 12.0);
        feed(withChecksum("$HEHDT,090.0,T"));
        second();
    }
    const sensors::TargetContext& targets = p->targets().targets();
    double range = 0, bearing = 0;
    core::RangeBearing(range, bearing, targets.TargetOriginNrm, p->DrPosNrm());
    EXPECT_NEAR(range * 1852.0, std::hypot(70.0, 12.0), 0.5);
    // Heading east: ahead is east, port is north.
    EXPECT_NEAR(bearing, 90.0 - std::atan2(12.0, 70.0) * 180.0 / M_PI, 0.2);
    // The own ship stays at the conning position, the position antenna.
    core::RangeBearing(range, bearing, p->OwnPosNrm(), p->DrPosNrm());
    EXPECT_LT(range * 1852.0, 0.5);
}

TEST_F(ShipProgram, TheOverviewTurnsCourseUpWithTheShipBelowItsCentre)
{
    start();
    chart::MapView* mini = p->overviewView();
    const QSize size = p->overviewSize();
    const int k = int(std::lround(0.4347826 * size.height()));
    auto shipInOverview = [&] {
        QPointF at;
        EXPECT_TRUE(mini->GeoToScreen(p->OwnPosNrm(), at));
        return at;
    };
    for (const double cog : {45.0, 120.0}) {
        for (int s = 0; s < 3; ++s) {
            fix(cog, 10.0);
            second();
        }
        EXPECT_FLOAT_EQ(p->shipHousekeeping().overviewRotation(), float(cog));
        // The ship k pixels below the middle, the course pointing up.
        const QPointF at = shipInOverview();
        EXPECT_NEAR(at.x(), size.width() / 2.0, 3.0) << cog;
        EXPECT_NEAR(at.y(), size.height() / 2.0 + k, 12.0) << cog;
        QPointF ahead;
        ASSERT_TRUE(mini->GeoToScreen(core::DirPosComputation(p->OwnPosNrm(), core::deg2rad(cog), 0.5), ahead));
        EXPECT_NEAR(ahead.x(), at.x(), 2.0) << cog;
        EXPECT_LT(ahead.y(), at.y()) << cog;
    }
}

TEST_F(ShipProgram, TargetsShownByAStoppedReplayDoNotAge)
{
    start();
    p->voyage().setReplayMode(true);  // the replay button down, nothing playing
    sensors::TargetRecord& t = p->targets().targets().slot(3);
    t = sensors::TargetRecord{};
    t.id = 257000333;
    t.type = sensors::KindAisPosition;
    t.status = 'T';
    t.pos = core::geoPointFromDegrees(kLat + 0.01, kLon);
    t.reportedPos = t.pos;
    t.speed = 8.0f;
    for (int s = 0; s < 200; ++s) second();
    EXPECT_EQ(t.id, 257000333);
    EXPECT_EQ(t.status, 'T');
    EXPECT_EQ(t.age, 0);
    // Out of replay the same target ages and is lost.
    p->voyage().setReplayMode(false);
    t.id = 257000333;
    for (int s = 0; s < 130; ++s) second();
    EXPECT_EQ(t.status, 'L');
}

TEST_F(ShipProgram, ALostPositionGoesOutVoidWithModeNotValid)
{
    Pty pty;
    if (!pty.open()) GTEST_SKIP() << "no pseudo terminals";
    {
        QFile ports(rig.root() + QStringLiteral("/ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(("[Ports]\nCOM1=" + pty.device + "\n").c_str());
    }
    // COM1 sends RMC (output mask 4).
    start(ini("", "", "[NmeaPort]\nport_active_1=1\nport_baud_1=2\nport_xmit_1=4\n"));
    for (int i = 0; i < 3; ++i) {
        fix();
        second();
    }
    ASSERT_TRUE(ProgramRig::waitFor([&] { return pty.read().find("$GPRMC") != std::string::npos; }, 5000));
    // The fixes stop: dead reckoning takes over, and what goes out is void.
    for (int i = 0; i < 12; ++i) second();
    std::string sent;
    ASSERT_TRUE(ProgramRig::waitFor(
        [&] {
            ticks(8);
            sent += pty.read();
            return sent.find(",V,") != std::string::npos && sent.find('\n', sent.rfind(",V,")) != std::string::npos;
        },
        5000));
    const std::size_t at = sent.rfind("$GPRMC");
    ASSERT_NE(at, std::string::npos);
    const std::string line = sent.substr(at, sent.find('\r', at) - at);
    EXPECT_NE(line.find(",V,"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 5, 2), ",N") << line;
}

// On the system clock, a fix with a date sets the machine's time when
// [Program] SetClockFromFix says so, and never without it.  The call that
// would set the machine's time is replaced at the program's edge: it only
// records what it was given.
TEST(ShipProgramClock, TheSystemClockIsSetFromAFixOnlyWithTheSetting)
{
    for (const bool on : {true, false}) {
        ProgramRig fresh;
        std::vector<std::int64_t> sets;
        fresh.systemClockSetter = [&](const timespec& t) {
            sets.push_back(std::int64_t(t.tv_sec));
            return 0;
        };
        std::string error;
        bridge::MainProgram* program = fresh.startOnDemo(
            ini("", "", on ? "[Program]\nSetClockFromFix=1\n" : "[Program]\nSetClockFromFix=0\n"), error);
        ASSERT_NE(program, nullptr) << error;
        core::SetupRec& rec = program->settings();
        rec.sensor_table.sensor_port[sensors::SlotPosition1] = 1;
        rec.sensor_table.sensor_id[sensors::SlotPosition1] = std::int16_t(sensors::ChoicePosRmc);
        // 15 December 2026 at half past an hour six hours from now: far from
        // the machine's time whatever it is.
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        const int hour = (utc.tm_hour + 6) % 24;
        char body[128];
        std::snprintf(body, sizeof body, "$GPRMC,%02d3000,A,5854.0080,N,01039.7030,E,10.0,90.0,151226,,,A", hour);
        sensors::ActOnParseResult(program->nmea(), sensors::ParseNmeaStream(program->nmea(), 0, withChecksum(body)));
        if (on) {
            ASSERT_EQ(sets.size(), 1u) << "the clock was not set from the fix";
            EXPECT_EQ(sets[0], std::int64_t(1797292800) + hour * 3600 + 30 * 60);
        } else {
            EXPECT_TRUE(sets.empty()) << "the clock was set with the setting off";
        }
        EXPECT_EQ(program->clock().nowUtc() > std::chrono::system_clock::from_time_t(now - 60), true);
    }
}
