// A question box opened by a tick never stops the ship: while the route
// monitor's rejoin question stands open (its own event loop runs the ticks),
// sentences keep arriving through the network input, the position follows
// them and no sensor is reported lost.
#include "bridge/support/program_rig.h"
#include "tests/common/nmea_text.h"

#include "bridge/routes/route_runtime.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <ctime>

using namespace bridge;
using bridge_test::ProgramRig;

namespace {

[[maybe_unused]] const bool appMadeForOpenBoxTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "open_box_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

// An RMC fix (north, west) at the rig clock's time.
std::string rmc(const platform::IClock& clock, double lat, double lonWest, double cog, double sog)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.nowUtc());
    std::tm utc{};
    gmtime_r(&t, &utc);
    const int latDeg = int(lat), lonDeg = int(lonWest);
    char body[128];
    std::snprintf(body, sizeof body, "$GPRMC,%02d%02d%02d,A,%02d%07.4f,N,%03d%07.4f,W,%.1f,%.1f,%02d%02d%02d,,,A",
                  utc.tm_hour, utc.tm_min, utc.tm_sec, latDeg, (lat - latDeg) * 60.0, lonDeg, (lonWest - lonDeg) * 60.0,
                  sog, cog, utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    return voldra_test::withChecksum(body);
}

bool standing(MainProgram& p, int code)
{
    const auto& e = p.alarmManager().entries();
    return std::any_of(e.begin(), e.end(), [&](const alarms::TAlarm& a) { return a.code == code && a.active; });
}

constexpr int kLostPosition1 = 0x107;

}  // namespace

TEST(OpenBox, TheRejoinQuestionHeldOpenStopsNeitherSensorsNorPositionNorAlarms)
{
    ProgramRig rig;
    // The sensors come through the first network input, as on board.
    QTcpServer sensors;
    ASSERT_TRUE(sensors.listen(QHostAddress::LocalHost, 0));
    const std::string ini =
        "[NmeaPort]\nport_active_13=1\ntcp_adr_1=127.0.0.1\ntcp_port_1=" + std::to_string(sensors.serverPort()) +
        "\nsensor_port_1=13\nsensor_id_1=3\nsensor_port_3=13\nsensor_id_3=11\nport_alarm=255\n"
        "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999001\n";
    // The program's own English texts.
    ASSERT_TRUE(QFile::copy(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/english.lng"),
                            rig.root() + QStringLiteral("/english.lng")));
    std::string error;
    MainProgram* p = rig.startOnDemo(ini, error);
    ASSERT_TRUE(p) << error;
    // The test runs the ticks itself, a box's event loop included.
    p->scheduler().stopAll();
    QTcpSocket* link = nullptr;
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        if (!sensors.hasPendingConnections()) p->scheduler().fire(Tick::S1);
        link = sensors.hasPendingConnections() ? sensors.nextPendingConnection() : link;
        return link != nullptr;
    }));

    // The ship steams north at 8 kn, well east of the route's first leg.
    double lat = 47.6500;
    const double lonWest = 122.4000;
    auto second = [&] {
        link->write(rmc(rig.clock, lat, lonWest, 0.0, 8.0).c_str());
        link->flush();
        lat += 8.0 / 3600.0 / 60.0;
        // Into the input's text, as the socket's reader leaves it for the main loop.
        ProgramRig::waitFor(
            [&] {
                const auto& texts = p->nmea().NetInputText;
                return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); });
            },
            1000);
        for (int i = 0; i < 10; ++i) p->scheduler().fire(Tick::Ms100);
        rig.clock.advance(std::chrono::seconds(1));
        p->scheduler().fire(Tick::S1);
    };
    for (int i = 0; i < 4; ++i) second();
    ASSERT_TRUE(p->requests().OwnPosKnown);
    ASSERT_NEAR(p->nmea().own.OwnLat, lat, 0.001);

    // While the question stands, its event loop runs the ticks for 20 s.
    double latAtQuestion = 0, latAtAnswer = 0;
    bool lostWhileOpen = false;
    int questions = 0;
    rig.boxes.onShow = [&](const BoxRequest& box) {
        if (!box.question || questions++ > 0) return;
        latAtQuestion = p->nmea().own.OwnLat;
        for (int s = 0; s < 20; ++s) {
            second();
            lostWhileOpen = lostWhileOpen || standing(*p, kLostPosition1);
        }
        latAtAnswer = p->nmea().own.OwnLat;
    };
    rig.boxes.answers = {BoxAnswer::Cancel};

    // The demo route, its first leg about a mile west of the ship.
    ASSERT_TRUE(
        p->routes().monitorAtStartup(QStringLiteral("Approach=47.6500,-122.4320;47.6630,-122.4200;47.6630,-122.4000")));
    for (int i = 0; i < 10 && questions == 0; ++i) second();
    ASSERT_EQ(questions, 1);
    // The question in the language file's words: "AuxText" 21 under 20.
    const auto asked =
        std::find_if(rig.boxes.shown.begin(), rig.boxes.shown.end(), [](const BoxRequest& b) { return b.question; });
    ASSERT_NE(asked, rig.boxes.shown.end());
    EXPECT_EQ(asked->caption, QStringLiteral("Rejoin the route"));
    EXPECT_EQ(asked->text, p->language().globalText("AuxText", "21"));
    EXPECT_TRUE(asked->text.contains(QStringLiteral("first leg")));

    // 20 s at 8 kn: about 0.044 NM north, every fix taken while the box stood.
    EXPECT_GT(latAtAnswer - latAtQuestion, 0.0006);
    EXPECT_FALSE(lostWhileOpen);
    EXPECT_FALSE(standing(*p, kLostPosition1));
}
