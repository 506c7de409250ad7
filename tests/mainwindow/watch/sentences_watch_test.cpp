// The sentences of the own ship's sensors, each with a value the watch
// chooses, read where the navigator reads them: the main panel's readouts
// (position, course and speed over ground, heading, water speed, depth, the
// position's source, the clock) and the conning panel (heading, rate of
// turn, true wind, the speeds along and across the ship); a received AIS
// vessel (class A and B), an aid to navigation and the streamer system's
// target drawn at their places on the chart; another datum than WGS 84 in the
// alarm list.  The second sensor of each pair is read first, alone, as the
// own ship's; then the first sensors beside it; and the first stays the
// own ship's when the second falls silent.
#include "mainwindow/watch/watch.h"

#include "mainwindow/panels/conning_panel.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using watch_test::WatchTest;

namespace sentences_watch {

std::string line(const std::string& body) { return voldra_test::withChecksum(body); }

// The number a readout shows (its first figure), NaN when it shows none.
double figure(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).toDouble() : std::nan("");
}

struct Row {
    const char* sentence;
    std::string text;
    // "" when what the navigator reads is right, else what it reads.
    std::function<std::string()> check;
};

// What the navigator reads, and the feeding of rows until it reads right.
struct Checks {
    watch_test::Watch& watch;

    std::string readoutIs(const char* name, double expected, double tolerance) const
    {
        const QString text = watch.readout(QString::fromLatin1(name));
        const double v = figure(text);
        if (std::isnan(v) || std::abs(v - expected) > tolerance)
            return std::string(name) + " reads \"" + text.toStdString() + "\", expected " + std::to_string(expected);
        return {};
    }
    // A latitude or longitude readout ("dd° mm.mmm' N") at the place, to
    // 0.0045' (the ship moves on by dead reckoning between its fixes: up
    // to 0.0028' of longitude in a second at 9.2 kn here).
    std::string readoutAt(const char* name, int degrees, double minutes, char hemisphere) const
    {
        const QString text = watch.readout(QString::fromLatin1(name));
        static const QRegularExpression place(QStringLiteral("([0-9]+)\\D+([0-9]+\\.[0-9]+)' ([NSEW])"));
        const QRegularExpressionMatch m = place.match(text);
        if (!m.hasMatch() || m.captured(1).toInt() != degrees ||
            std::abs(m.captured(2).toDouble() - minutes) > 0.0045 || m.captured(3) != QChar::fromLatin1(hemisphere)) {
            char want[48];
            std::snprintf(want, sizeof want, "%d %.3f' %c", degrees, minutes, hemisphere);
            return std::string(name) + " reads \"" + text.toStdString() + "\", expected " + want;
        }
        return {};
    }
    std::string readoutHas(const char* name, const QString& part) const
    {
        const QString text = watch.readout(QString::fromLatin1(name));
        if (!text.contains(part))
            return std::string(name) + " reads \"" + text.toStdString() + "\", expected \"" + part.toStdString() +
                "\" in it";
        return {};
    }
    // The rows' sentences each second until each reads right (15 s at
    // most), and on for 3 s while they keep coming: then each is checked.
    void run(const std::vector<Row>& rows, const char* phase) const
    {
        const auto failures = [&] {
            std::string all;
            for (const Row& r : rows)
                if (const std::string e = r.check(); !e.empty()) all += e;
            return all;
        };
        std::string feed;
        for (const Row& r : rows) feed += r.text;
        for (int s = 0; s < 15 && !failures().empty(); ++s) {
            ASSERT_TRUE(watch.feed(feed));
            watch.sail(1);
        }
        for (int s = 0; s < 3; ++s) {
            ASSERT_TRUE(watch.feed(feed));
            watch.sail(1);
        }
        for (const Row& r : rows) EXPECT_EQ(r.check(), "") << phase << ", " << r.sentence << ": " << r.text;
    }
};

}  // namespace sentences_watch

TEST_F(WatchTest, EachSensorSentenceShowsOnTheReadoutsAndTheConningPanel)
{
    using sentences_watch::Checks;
    using sentences_watch::line;
    using sentences_watch::Row;
    watch_test::WatchOptions options;
    // Besides the demo's sensors (GGA, VTG, HDT, DPT on the network input):
    // the second position (GLL), course (RMC) and heading (OSD) sensors,
    // the speed log (VHW), the wind and the route port there too.
    options.ini =
        "[NmeaPort]\nsensor_port_2=13\nsensor_id_2=2\nsensor_port_4=13\nsensor_id_4=11\n"
        "sensor_port_6=13\nsensor_id_6=21\nsensor_port_7=13\nsensor_id_7=40\n"
        "sensor_port_14=13\nsensor_port_15=13\n";
    ASSERT_EQ(watch.start(options), "");
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ConningBtn")));
    auto* conning = watch.window().findChild<panels::ConningPanel*>();
    ASSERT_TRUE(conning);
    const auto view = [&]() -> const panels::ConningModel::View& { return conning->model().view(); };
    // The demo's sensors fall silent.
    watch.ship.sending = false;
    bridge::MainProgram& p = watch.program();
    ASSERT_TRUE(watch.sailUntil([&] { return p.nmea().SensorTimeout[sensors::CounterPosition1] < 0; }, 30));

    const Checks c{watch};

    const std::vector<Row> second = {
        {"GLL", line("$GPGLL,4739.5000,N,12225.0000,W,120001.00,A,A"),
         [&] {
             std::string e = c.readoutAt("txLat", 47, 39.5, 'N');
             if (e.empty()) e = c.readoutAt("txLon", 122, 25.0, 'W');
             if (e.empty()) e = c.readoutHas("txGPS", QStringLiteral("GPS"));
             return e;
         }},
        {"RMC", line("$GPRMC,120001.00,A,4739.5000,N,12225.0000,W,6.5,123.4,011226,,,A"),
         [&] {
             std::string e = c.readoutIs("txSOG", 6.5, 0.01);
             if (e.empty()) e = c.readoutIs("txCOG", 123.4, 0.01);
             return e;
         }},
        {"OSD", line("$INOSD,130.5,A,123.4,P,6.5,P,,,N"),
         [&] {
             std::string e = c.readoutIs("txHDT", 130.5, 0.01);
             if (e.empty() && (view().headingLost || std::abs(view().heading - 130.5) > 0.01))
                 e = "the conning panel's heading is " +
                     (view().headingLost ? std::string("lost") : std::to_string(view().heading));
             return e;
         }},
    };
    c.run(second, "the second sensors alone");

    // The relative wind from 045 at 10 kn as the ship heads 051.3 at
    // 9.2 kn: the true wind is the wind felt less the ship's own motion.
    const double heading = 51.3, sog = 9.2;
    const double pi = std::acos(-1.0);
    const double feltFrom = (45.0 + heading) * pi / 180, h = heading * pi / 180;
    const double wx = std::cos(feltFrom) * 10 * 0.5144 - std::cos(h) * sog * 0.5144;
    const double wy = std::sin(feltFrom) * 10 * 0.5144 - std::sin(h) * sog * 0.5144;
    const double trueWindMs = std::hypot(wx, wy);
    const std::vector<Row> first = {
        {"GGA", line("$GPGGA,120010.00,4740.2500,N,12223.7500,W,2,07,0.9,10.0,M,,M,,"),
         [&] {
             std::string e = c.readoutAt("txLat", 47, 40.25, 'N');
             if (e.empty()) e = c.readoutAt("txLon", 122, 23.75, 'W');
             // Fix quality 2: differential.
             if (e.empty()) e = c.readoutHas("txGPS", QStringLiteral("DGPS"));
             return e;
         }},
        {"VTG", line("$GPVTG,047.5,T,,M,9.2,N,17.0,K,A"),
         [&] {
             std::string e = c.readoutIs("txSOG", sog, 0.01);
             if (e.empty()) e = c.readoutIs("txCOG", 47.5, 0.01);
             return e;
         }},
        {"HDT", line("$HEHDT,051.3,T"),
         [&] {
             std::string e = c.readoutIs("txHDT", heading, 0.01);
             if (e.empty() && (view().headingLost || std::abs(view().heading - heading) > 0.01))
                 e = "the conning panel's heading is " +
                     (view().headingLost ? std::string("lost") : std::to_string(view().heading));
             return e;
         }},
        {"VHW", line("$VWVHW,,T,,M,7.3,N,13.5,K"), [&] { return c.readoutIs("txSTW", 7.3, 0.01); }},
        // Depth below the transducer less its keel offset; the demo ship's
        // transducer and draught are 0.
        {"DPT", line("$SDDPT,11.2,-0.8"), [&] { return c.readoutIs("txDpt", 10.4, 0.01); }},
        {"ROT", line("$TIROT,-12.5,A"),
         [&] {
             if (view().rotLost || std::abs(view().rot - -12.5) > 0.01)
                 return "the conning panel's rate of turn is " +
                     (view().rotLost ? std::string("lost") : std::to_string(view().rot));
             return std::string();
         }},
        {"MWV", line("$WIMWV,045.0,R,10.0,N,A"),
         [&] {
             // The panel shows the true wind in m/s unless told otherwise.
             if (!view().windKnown || view().windRelative || std::abs(view().wind - trueWindMs) > 0.051)
                 return "the conning panel's wind is " +
                     (view().windKnown ? std::to_string(view().wind) + view().windUnits : std::string("unknown")) +
                     (view().windRelative ? " (relative)" : "") + ", expected " + std::to_string(trueWindMs) + " m/s";
             return std::string();
         }},
    };
    c.run(first, "the first sensors");

    // The second position sensor falls silent: the own position still
    // comes from the first, fix after fix; nothing turns to dead reckoning.
    std::string feed;
    for (const Row& r : first) feed += r.text;
    for (int s = 0; s < 15 && p.nmea().SensorTimeout[sensors::CounterPosition2] >= 0; ++s) {
        ASSERT_TRUE(watch.feed(feed));
        watch.sail(1);
        EXPECT_EQ(watch.readout(QStringLiteral("txGPS")).toStdString(), "DGPS") << "second " << s;
        EXPECT_FALSE(p.sensorWindow().DeadReckoningPanelVisible()) << "second " << s;
        EXPECT_EQ(c.readoutAt("txLat", 47, 40.25, 'N'), "") << "second " << s;
    }
    EXPECT_LT(p.nmea().SensorTimeout[sensors::CounterPosition2], 0) << "the second position sensor never fell silent";

    // Targets 0.6 NM from the own ship (on the ellipsoid, as the watch
    // places them), each on its own bearing: an AIS vessel (class A, class
    // B and class B extended), an aid to navigation and the streamer
    // system's target, each drawn at its place on the chart, where the
    // navigator sees it, with the AIS targets shown.
    const double ownLat = 47 + 40.25 / 60, ownLon = -(122 + 23.75 / 60);
    const auto [tLat, tLon] = watch_test::Watch::offset(ownLat, ownLon, 100.0, 0.6);
    const auto [bLat, bLon] = watch_test::Watch::offset(ownLat, ownLon, 160.0, 0.6);
    const auto [xLat, xLon] = watch_test::Watch::offset(ownLat, ownLon, 220.0, 0.6);
    const auto [aLat, aLon] = watch_test::Watch::offset(ownLat, ownLon, 280.0, 0.6);
    const auto [sLat, sLon] = watch_test::Watch::offset(ownLat, ownLon, 340.0, 0.6);
    std::vector<Row> withTarget = first;
    // The chart as it is without the targets (the ship lies still at its
    // fix): where a target comes, its symbol changes the picture.
    const QImage without = watch.chartPicture().convertToFormat(QImage::Format_RGB32);
    const auto drawnAt = [&](double lat, double lon) {
        QPoint at;
        if (!watch.chartPoint(lat, lon, at)) return std::string("the target's place is off the chart");
        if (!p.toolbar().checked(bridge::ToolButton::Ais)) return std::string("AIS targets not shown");
        const QImage now = watch.chartPicture().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = at.y() - 12; y <= at.y() + 12; ++y)
            for (int x = at.x() - 12; x <= at.x() + 12; ++x)
                if (now.valid(x, y) && without.valid(x, y) && now.pixel(x, y) != without.pixel(x, y)) ++n;
        return n > 20 ? std::string() : "no target drawn at its place (" + std::to_string(n) + " pixels changed there)";
    };
    char streamer[96];
    std::snprintf(streamer, sizeof streamer, "$PRTNS,T,T,3,%.6f,%.6f,0.0,0.0,TAIL3", sLat, sLon);
    withTarget.push_back({"VDM 1", voldra_test::aisPositionText(257000402, tLat, tLon, 0.0, 0.0, 0),
                          [&, tLat = tLat, tLon = tLon] { return drawnAt(tLat, tLon); }});
    withTarget.push_back({"VDM 18", voldra_test::aisClassBText(257000418, bLat, bLon, 0.0, 0.0),
                          [&, bLat = bLat, bLon = bLon] { return drawnAt(bLat, bLon); }});
    withTarget.push_back({"VDM 19", voldra_test::aisClassBText(257000419, xLat, xLon, 0.0, 0.0, true, "SKERRY"),
                          [&, xLat = xLat, xLon = xLon] { return drawnAt(xLat, xLon); }});
    withTarget.push_back({"VDM 21", voldra_test::aisAidToNavigationText(992576021, "WEST BUOY", aLat, aLon),
                          [&, aLat = aLat, aLon = aLon] { return drawnAt(aLat, aLon); }});
    withTarget.push_back({"PRTNS T", line(streamer), [&, sLat = sLat, sLon = sLon] { return drawnAt(sLat, sLon); }});
    // The position sensor reports another datum than WGS 84: the alarm
    // list has it.
    withTarget.push_back({"DTM", line("$GPDTM,999,,0.08,N,0.07,E,-47.7,W84"), [&] {
                              return watch.active(0x109) > 0 ? std::string()
                                                             : std::string("no \"Wrong Datum 1\" alarm");
                          }});
    ASSERT_TRUE(watch.feed(voldra_test::aisPositionText(257000402, tLat, tLon, 0.0, 0.0, 0)));
    watch.sail(2);
    if (!p.toolbar().checked(bridge::ToolButton::Ais)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AisBtn"))); }
    c.run(withTarget, "the targets");
}

namespace sentences_watch {

// The own station's report from the AIS transponder ("!AIVDO").
std::string ownAisReport(std::int32_t mmsi, double cog, double sog, int heading, double lat = 47.66,
                         double lon = -122.41)
{
    sensors::AisPositionReport r;
    r.mmsi = mmsi;
    r.lat = lat;
    r.lon = lon;
    r.cogDeg = cog;
    r.sogKn = sog;
    r.headingDeg = heading;
    std::string text;
    for (std::string s : sensors::aisSentences(sensors::encodeAisPosition(r))) {
        s = s.substr(0, s.find('*'));
        s.replace(s.find("VDM"), 3, "VDO");
        text += line(s);
    }
    return text;
}

}  // namespace sentences_watch

// The other sentence of each sensor: position from GNS, course and speed
// from the own AIS report and OSD, heading from the own AIS report and VHW,
// the speed log's VBW (water speed, and the speeds along and across the
// ship on the conning panel), the depth's DBT.  The ship is found at the
// start by the demo's GGA, here the second position sensor's sentence.
TEST_F(WatchTest, EachOtherSensorSentenceShowsOnTheReadoutsAndTheConningPanel)
{
    using sentences_watch::Checks;
    using sentences_watch::line;
    using sentences_watch::ownAisReport;
    using sentences_watch::Row;
    watch_test::WatchOptions options;
    options.ini =
        "[NmeaPort]\nsensor_id_1=0\nsensor_port_2=13\nsensor_id_2=1\nsensor_id_3=12\n"
        "sensor_port_4=13\nsensor_id_4=13\nsensor_id_5=22\nsensor_port_6=13\nsensor_id_6=23\n"
        "sensor_port_7=13\nsensor_id_7=42\nsensor_id_13=31\n";
    ASSERT_EQ(watch.start(options), "");
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ConningBtn")));
    auto* conning = watch.window().findChild<panels::ConningPanel*>();
    ASSERT_TRUE(conning);
    const auto view = [&]() -> const panels::ConningModel::View& { return conning->model().view(); };
    watch.ship.sending = false;
    const Checks c{watch};

    // The own AIS report alone gives course, speed and heading (its
    // position is the second sensor's, not taken).
    const std::vector<Row> second = {
        {"VDO", ownAisReport(257999001, 200.5, 7.7, 205),
         [&] {
             std::string e = c.readoutIs("txSOG", 7.7, 0.01);
             if (e.empty()) e = c.readoutIs("txCOG", 200.5, 0.01);
             if (e.empty()) e = c.readoutIs("txHDT", 205.0, 0.01);
             if (e.empty() && (view().headingLost || std::abs(view().heading - 205.0) > 0.01))
                 e = "the conning panel's heading is " +
                     (view().headingLost ? std::string("lost") : std::to_string(view().heading));
             return e;
         }},
    };
    c.run(second, "the second sensors alone");

    const std::vector<Row> first = {
        {"GNS", line("$GNGNS,120010.00,4740.2500,N,12223.7500,W,DA,09,0.9,10.0,,,"),
         [&] {
             std::string e = c.readoutAt("txLat", 47, 40.25, 'N');
             if (e.empty()) e = c.readoutAt("txLon", 122, 23.75, 'W');
             // Talker GN, mode D: differential GNSS.
             if (e.empty()) e = c.readoutHas("txGPS", QStringLiteral("GNSS"));
             return e;
         }},
        {"OSD", line("$INOSD,0.0,V,033.3,P,5.4,P,,,N"),
         [&] {
             std::string e = c.readoutIs("txSOG", 5.4, 0.01);
             if (e.empty()) e = c.readoutIs("txCOG", 33.3, 0.01);
             return e;
         }},
        {"VHW", line("$VWVHW,077.7,T,,M,0.0,N,0.0,K"),
         [&] {
             std::string e = c.readoutIs("txHDT", 77.7, 0.01);
             if (e.empty() && (view().headingLost || std::abs(view().heading - 77.7) > 0.01))
                 e = "the conning panel's heading is " +
                     (view().headingLost ? std::string("lost") : std::to_string(view().heading));
             return e;
         }},
        {"VBW", line("$VMVBW,6.6,0.4,A,6.9,0.5,A,0.2,A,0.3,A"),
         [&] {
             std::string e = c.readoutIs("txSTW", 6.6, 0.01);
             const auto& v = view();
             if (e.empty() && (v.sogLost || std::abs(v.sog - 6.9) > 0.01 || !v.ahead))
                 e = "the conning panel's speed along the ship is " + std::to_string(v.sog) + (v.ahead ? " ahead" : "");
             if (e.empty() && (v.bowLost || std::abs(v.bow - 0.5) > 0.01 || !v.bowStbd))
                 e = "the conning panel's speed across the bow is " + std::to_string(v.bow);
             if (e.empty() && (v.sternLost || std::abs(v.stern - 0.3) > 0.01 || !v.sternStbd))
                 e = "the conning panel's speed across the stern is " + std::to_string(v.stern);
             return e;
         }},
        {"DBT", line("$SDDBT,0.0,f,14.7,M,0.0,F"), [&] { return c.readoutIs("txDpt", 14.7, 0.01); }},
    };
    c.run(first, "the first sensors");
}

// The own AIS report as the position sensor and OSD as the speed log: the
// report's position is the own ship's, its source shown as "AIS", and the
// log's speed through the water.  The ship is found at the start by the
// demo's GGA, the second position sensor's sentence here.
TEST_F(WatchTest, TheOwnAisPositionAndTheOsdLogShowOnTheReadouts)
{
    using sentences_watch::Checks;
    using sentences_watch::line;
    using sentences_watch::ownAisReport;
    using sentences_watch::Row;
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nsensor_id_1=4\nsensor_port_2=13\nsensor_id_2=1\nsensor_port_7=13\nsensor_id_7=41\n";
    ASSERT_EQ(watch.start(options), "");
    watch.ship.sending = false;
    const Checks c{watch};
    const std::vector<Row> rows = {
        {"VDO", ownAisReport(257999001, 200.5, 7.7, 205, 47 + 39.9 / 60, -(122 + 24.6 / 60)),
         [&] {
             std::string e = c.readoutAt("txLat", 47, 39.9, 'N');
             if (e.empty()) e = c.readoutAt("txLon", 122, 24.6, 'W');
             if (e.empty()) e = c.readoutHas("txGPS", QStringLiteral("AIS"));
             return e;
         }},
        {"OSD", line("$INOSD,0.0,V,0.0,P,6.1,W,,,N"), [&] { return c.readoutIs("txSTW", 6.1, 0.01); }},
    };
    c.run(rows, "the own AIS report and the log");
}

// The time sentence sets the clock the navigator reads when the program
// keeps the PC clock from the fixes: its date at the first fix, and its
// time (not the fix's) while it is fresh.
TEST_F(WatchTest, TheTimeSentenceSetsTheClockShown)
{
    using sentences_watch::Checks;
    using sentences_watch::line;
    using sentences_watch::Row;
    watch_test::WatchOptions options;
    options.ini = "[Program]\nSetClockFromFix=1\n";
    ASSERT_EQ(watch.start(options), "");
    watch.ship.sending = false;
    const Checks c{watch};
    const std::vector<Row> rows = {
        {"ZDA", line("$GPZDA,143000.00,15,06,2027,00,00"),
         [&] { return c.readoutHas("TimeLabel", QStringLiteral("15.06.27  14:3")); }},
        {"GGA", line("$GPGGA,120010.00,4739.7800,N,12225.8000,W,1,07,0.9,10.0,M,,M,,"), [] { return std::string(); }},
    };
    c.run(rows, "the time sentence");
}
