// The navigator's watch and the seismic streamer system: the bearing line it
// reports ("$POBLN") is drawn from the own ship until a report without a
// line hides it; its strings of geometry points ("$PRTNS" P and C) and its
// position outlines ("$DNCN") are drawn in the streamer colour while their
// inputs are fresh and the presentation shows them; a target request
// ("$POLOP") on a serial line is answered with the AIS target on that
// bearing ("$POAIS") on the same line.  Bad input is dropped and never
// shown.  The radar's cursor ("$RARSD") is drawn while the radar reports
// it and taken off when the radar falls silent; with two position sensors
// the second ship is drawn at its conning position, and when the first
// sensor falls silent the own position comes from the second without a jump.
#include "mainwindow/watch/watch.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/colour_scheme.h"
#include "core/geodesy_lib.h"
#include "records/object_database.h"
#include "sensors/ais_encoder.h"
#include "sensors/received_routes.h"

#include <QImage>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

std::string line(const std::string& body) { return voldra_test::withChecksum(body); }

// A position as the chart shows it, also outside the window.
QPointF screenOf(Watch& w, double lat, double lon)
{
    QPointF p(-1e6, -1e6);
    if (const chart::MapView* v = w.program().mainView()) v->GeoToScreen(core::geoPointFromDegrees(lat, lon), p);
    return p;
}

QColor overlayColour(Watch& w, int n) { return w.program().colours().table().colour(n); }

// True when a pixel within `radius` of `at` has the colour.
bool colourNear(const QImage& picture, QPointF at, const QColor& colour, int radius)
{
    const QPoint c = at.toPoint();
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(c.x() + dx, c.y() + dy);
            if (picture.rect().contains(p) && QColor(picture.pixel(p)).rgb() == colour.rgb()) return true;
        }
    return false;
}

// Samples along a ray from the own ship (degrees true) that show the colour.
int rayHits(Watch& w, const QImage& picture, double bearing, const QColor& colour)
{
    const core::GeoPoint own = w.program().OwnPosNrm();
    const double lat = core::nrm2deg(own.lat), lon = core::nrm2deg(own.lon);
    const QPointF from = screenOf(w, lat, lon);
    const auto [lat2, lon2] = Watch::offset(lat, lon, bearing, 0.05);
    QPointF dir = screenOf(w, lat2, lon2) - from;
    const double length = std::hypot(dir.x(), dir.y());
    if (length <= 0) return 0;
    dir /= length;
    int hits = 0;
    for (int d = 40; d < 400; d += 2)
        if (colourNear(picture, from + dir * d, colour, 1)) ++hits;
    return hits;
}

// The stored line objects: their subtype (colour code) by id.
std::map<std::int32_t, int> storedLines(Watch& w)
{
    std::map<std::int32_t, int> out;
    for (const records::DbObjectHeader& h : w.storedHeaders())
        if (h.kind == records::KindLine) out[h.id] = h.subtype;
    return out;
}

}  // namespace

TEST_F(WatchTest, TheStreamerBearingLineIsDrawnFromTheOwnShipUntilAReportWithoutALine)
{
    ASSERT_EQ(watch.startStill(), "");
    // A tool's line over the chart: in the colours standing out from it.
    const QColor colour0 = watch.program().colours().symbols().colour(0);
    // 45 degrees to starboard of the heading 090: the line runs 135.
    const int before = rayHits(watch, watch.chartPicture(), 135, colour0);
    ASSERT_TRUE(watch.feed(line("$POBLN,E,A,1.0,X,2.0,X,45.0")));
    watch.sail(1);
    const int shown = rayHits(watch, watch.chartPicture(), 135, colour0);
    EXPECT_GE(shown, before + 60) << "no bearing line at 135 (before " << before << ", now " << shown << ")";
    // Only one way: nothing on the reciprocal.
    EXPECT_LT(rayHits(watch, watch.chartPicture(), 315, colour0), 60);

    // It stays while nothing else is reported, and it turns with the heading.
    watch.ship.heading = 45;
    watch.sail(3);
    EXPECT_GE(rayHits(watch, watch.chartPicture(), 90, colour0), before + 60) << "the line does not follow the heading";

    // A report whose angle is no number is dropped: the line stays where it was.
    ASSERT_TRUE(watch.feed(line("$POBLN,E,A,1.0,X,2.0,X,nan") + line("$POBLN,E,A,1.0,X,2.0")));
    watch.sail(1);
    EXPECT_GE(rayHits(watch, watch.chartPicture(), 90, colour0), before + 60) << "a bad report moved the line";

    // A report with another status hides it.
    ASSERT_TRUE(watch.feed(line("$POBLN,V,A,1.0,X,2.0,X,45.0")));
    watch.sail(1);
    EXPECT_LE(rayHits(watch, watch.chartPicture(), 90, colour0), before + 10) << "the line is still drawn";
}

TEST_F(WatchTest, StreamerPointsAreDrawnInTheStreamerColourWhileFreshAndShownByThePresentation)
{
    ASSERT_EQ(watch.startStill(), "");
    const QColor streamer = overlayColour(watch, 4);
    // The reference 0.1 NM south of the ship, heading 030; one string of
    // points 100 m apart straight astern of the reference (x 0, y -100 ... ).
    const auto [lat, lon] = watch.ownDegrees();
    const auto [refLat, refLon] = Watch::offset(lat, lon, 180.0, 0.1);
    char reference[96];
    std::snprintf(reference, sizeof reference, "$PRTNS,P,%.6f,%.6f,30.0", refLat, refLon);
    std::string geometry = "$PRTNS,C,1,0";
    std::vector<QPointF> expected;
    for (int i = 1; i <= 9; ++i) {
        // x to starboard, y ahead of the reference heading.
        const double x = 40.0 * i, y = -60.0 * i;
        geometry += "," + std::to_string(int(x)) + "," + std::to_string(int(y));
        const double bearing = std::fmod(std::atan2(x, y) * 180.0 / M_PI + 30.0 + 360.0, 360.0);
        const auto [pLat, pLon] = Watch::offset(refLat, refLon, bearing, std::hypot(x, y) * 0.00054);
        expected.push_back(screenOf(watch, pLat, pLon));
    }
    const auto drawnPoints = [&] {
        const QImage picture = watch.chartPicture();
        int n = 0;
        for (const QPointF& p : expected)
            if (picture.rect().contains(p.toPoint()) && colourNear(picture, p, streamer, 2)) ++n;
        return n;
    };
    int onChart = 0;
    for (const QPointF& p : expected)
        onChart += QRect(QPoint(0, 0), watch.window().canvas()->size()).contains(p.toPoint());
    ASSERT_GE(onChart, 6) << "the string does not lie on the chart";
    const int before = drawnPoints();

    ASSERT_TRUE(watch.feed(line(reference) + line(geometry)));
    watch.sail(1);
    // The standard presentation leaves them out.
    EXPECT_LE(drawnPoints(), before) << "drawn in the standard presentation";
    ASSERT_TRUE(watch.clickButton(QStringLiteral("UserBtn")));
    watch.sail(1);
    EXPECT_GE(drawnPoints(), std::max(before + 1, onChart - 1)) << "the string's points are not drawn";

    // A set beyond the point table and a sentence of nothing but numbers are
    // dropped: the string stays as it was.
    ASSERT_TRUE(watch.feed(line("$PRTNS,C,12,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1") +
                           line("$PRTNS,C,99999999999999999999,0,5,5") + line("$PRTNS,C")));
    watch.sail(1);
    EXPECT_GE(drawnPoints(), std::max(before + 1, onChart - 1));

    // Two minutes without geometry: the string is gone.
    watch.sail(120);
    EXPECT_LE(drawnPoints(), before) << "the string outlives its input";
}

TEST_F(WatchTest, StreamerPositionOutlinesAreDrawnWhileFreshWithTheUserPresentation)
{
    ASSERT_EQ(watch.startStill(), "");
    const QColor streamer = overlayColour(watch, 4);
    const auto [lat, lon] = watch.ownDegrees();
    // Outline 3: five positions on a line from 0.1 NM to 0.3 NM south-west of the ship.
    std::string dncn = "$DNCN,3";
    std::vector<QPointF> corners;
    for (int k = 0; k < 5; ++k) {
        const auto [pLat, pLon] = Watch::offset(lat, lon, 225.0, 0.1 + 0.05 * k);
        dncn += "," + Watch::latLonFields(pLat, pLon);
        corners.push_back(screenOf(watch, pLat, pLon));
    }
    dncn += ",0";
    const auto drawnMidpoints = [&] {
        const QImage picture = watch.chartPicture();
        int n = 0;
        for (std::size_t k = 0; k + 1 < corners.size(); ++k)
            if (colourNear(picture, (corners[k] + corners[k + 1]) / 2.0, streamer, 1)) ++n;
        return n;
    };
    ASSERT_TRUE(watch.clickButton(QStringLiteral("UserBtn")));
    watch.sail(1);
    const int before = drawnMidpoints();
    ASSERT_TRUE(watch.feed(line(dncn)));
    watch.sail(1);
    EXPECT_EQ(drawnMidpoints(), 4) << "the outline's four lines are not drawn (before: " << before << ")";

    // Set numbers outside 1..20 are dropped; the outline stays.
    ASSERT_TRUE(watch.feed(line("$DNCN,21,0000.000,N,00000.000,E,0") + line("$DNCN,-1,garbage")));
    watch.sail(1);
    EXPECT_EQ(drawnMidpoints(), 4);

    // The standard presentation hides it.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("StdBtn")));
    watch.sail(1);
    EXPECT_LE(drawnMidpoints(), before) << "drawn in the standard presentation";
    ASSERT_TRUE(watch.clickButton(QStringLiteral("UserBtn")));
    watch.sail(1);
    EXPECT_EQ(drawnMidpoints(), 4);
    // A minute without positions: gone.
    watch.sail(60);
    EXPECT_LE(drawnMidpoints(), before) << "the outline outlives its input";
}

TEST_F(WatchTest, ATargetRequestOnASerialLineIsAnsweredWithTheAisTargetOnThatBearing)
{
    ASSERT_EQ(watch.startStill(), "");
    // A ship 0.5 NM away on bearing 030, with its name and destination known.
    sensors::AisStaticReport data;
    data.mmsi = 257000123;
    data.callSign = "LA1234";
    data.name = "SEISMIC TENDER";
    data.destination = "BERGEN VIA STAVANGER";
    const std::string statics = watch.stillTarget(data, 30.0, 0.5);
    watch.sail(3);
    ASSERT_TRUE(watch.feed(statics));
    watch.sail(2);
    const std::shared_ptr<watch_test::LineEnd> com2 = watch.lines[2];
    ASSERT_TRUE(com2);

    struct Case {
        const char* what;
        std::string request;
        bool answered;
    };
    // The heading is 090: relative 300 is 030 true.
    const Case cases[] = {
        {"the target's bearing", line("$POLOP,7,X,D,TXT,1.0,X,2.0,X,300.0"), true},
        {"4 degrees off", line("$POLOP,8,X,D,TXT,1.0,X,2.0,X,304.0"), true},
        {"no target within 5 degrees", line("$POLOP,9,X,D,TXT,1.0,X,2.0,X,310.0"), false},
        {"not a request for an answer", line("$POLOP,10,X,Q,TXT,1.0,X,2.0,X,300.0"), false},
        {"no bearing", line("$POLOP,11,X,D,TXT,1.0,X,2.0,X,"), false},
        {"a bearing that is no number", line("$POLOP,12,X,D,TXT,1.0,X,2.0,X,nan"), false},
        {"an over-long sentence", "$POLOP,13,X,D," + std::string(5000, 'A') + ",1.0,X,2.0,X,300.0\r\n", false},
    };
    // The answers go out from the output thread: the watch waits for them in real time.
    const auto answerKey = [](int number) {
        char key[16];
        std::snprintf(key, sizeof key, "$POAIS,%2d,", number);
        return std::string(key);
    };
    const auto answered = [&](int number) { return com2->sent().find(answerKey(number)) != std::string::npos; };
    int probe = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int number = std::atoi(c.request.c_str() + 7);
        com2->clearSent();
        com2->receive(c.request);
        watch.sail(2);
        if (!c.answered) {
            // A good request behind it: once that is answered, the line has
            // had every answer it was going to get.
            ++probe;
            com2->receive(line("$POLOP," + std::to_string(probe) + ",X,D,TXT,1.0,X,2.0,X,300.0"));
            watch.sail(2);
            ASSERT_TRUE(watch.waitUntil([&] { return answered(probe); }, 10000)) << "no answer to the good request";
            EXPECT_FALSE(answered(number)) << com2->sent();
            continue;
        }
        ASSERT_TRUE(watch.waitUntil([&] { return answered(number); }, 10000)) << "no answer on the line";
        std::string sent = com2->sent();
        const std::size_t at = sent.find(answerKey(number));
        const std::string answer = sent.substr(at, sent.find('\r', at) - at);
        EXPECT_EQ(answer.substr(0, answer.find('*')),
                  answerKey(number) + "M,257000123,LA1234,SEISMIC TENDER,BERGEN VIA STAV,0.5");
        // The answer is sent once.
        watch.sail(3);
        sent = com2->sent();
        EXPECT_EQ(sent.find("$POAIS", at + 1), std::string::npos) << sent;
    }
}

TEST_F(WatchTest, AStreamerLineIsStoredAsALineObjectInColour4AndLeavesTheNavigatorsLineAlone)
{
    ASSERT_EQ(watch.startStill(), "");
    const auto [lat, lon] = watch.ownDegrees();
    const auto [aLat, aLon] = Watch::offset(lat, lon, 200.0, 0.15);
    const auto [bLat, bLon] = Watch::offset(lat, lon, 160.0, 0.15);
    char text[128];
    std::snprintf(text, sizeof text, "$PRTNS,L,1,%.6f,%.6f,%.6f,%.6f", aLat, aLon, bLat, bLon);
    const std::map<std::int32_t, int> before = storedLines(watch);
    // A quarter of the way along (the middle lies under the own ship's beam line).
    const QPointF middle = screenOf(watch, aLat, aLon) * 0.75 + screenOf(watch, bLat, bLon) * 0.25;
    // Colour code 4 is yellow, drawn in its dusk form outside the presentation mode.
    const bridge::OverlayColourTable& table = watch.program().colours().table();
    const auto yellow = [&](const QImage& picture) {
        return colourNear(picture, middle, bridge::fromColorRef(table.byCode(4)), 1) ||
            colourNear(picture, middle, bridge::fromColorRef(table.byCode(21)), 1);
    };
    const bool colouredBefore = yellow(watch.chartPicture());

    // The navigator has a line in work: its own colour and its next point.
    bridge::ObjectEditModes& modes = watch.program().editing().state().modes;
    const int navigatorMode = modes.RouteMode = 3;
    const std::int32_t navigatorLine = modes.SelectedDbId = 4242;
    const std::uint8_t navigatorColour = watch.program().settings().line_colour;

    ASSERT_TRUE(watch.feed(line(text)));
    watch.sail(2);
    std::map<std::int32_t, int> after = storedLines(watch);
    ASSERT_EQ(after.size(), before.size() + 1) << "no line stored";
    std::int32_t id = 0;
    for (const auto& [k, subtype] : after)
        if (!before.count(k)) id = k;
    EXPECT_EQ(after[id], 4);
    // Two points, at the two ends.
    records::ObjectDatabase& db = *watch.program().database();
    int points = 0;
    for (int n = 1; n <= 3; ++n) {
        records::DbPoint key{};
        key.objectId = id;
        key.number = std::uint16_t(n);
        records::Bytes rec;
        if (db.points().readExact(records::key::PointOfObject, records::toBytes(key), rec) == records::IsamOk) ++points;
    }
    EXPECT_EQ(points, 2);
    // It is drawn between its ends.
    EXPECT_TRUE(yellow(watch.chartPicture())) << "not drawn (yellow there before: " << colouredBefore << ")";
    // The navigator's line in work is as it was.
    EXPECT_EQ(modes.RouteMode, navigatorMode);
    EXPECT_EQ(modes.SelectedDbId, navigatorLine);
    EXPECT_EQ(watch.program().settings().line_colour, navigatorColour);

    // The same line sent again (as the system repeats it) is not stored twice.
    ASSERT_TRUE(watch.feed(line(text)));
    watch.sail(1);
    EXPECT_EQ(storedLines(watch).size(), after.size()) << "a repeated line was stored again";
    // Ends that are not positions are dropped.
    ASSERT_TRUE(watch.feed(line("$PRTNS,L,2,95.0,10.0,59.0,10.0") + line("$PRTNS,L,3,nan,10.0,59.0,10.0") +
                           line("$PRTNS,L,4,59.0")));
    watch.sail(1);
    EXPECT_EQ(storedLines(watch).size(), after.size());
}

// The streamer system sends on for a whole run: the lines it sends stay
// bounded in the record database.  A line sent again and again is stored
// once; of many distinct lines at most 100 are kept (the oldest deleted as
// more come); lines whose ends are no positions store nothing.
TEST_F(WatchTest, TheStreamerLinesStoredStayBoundedOverARun)
{
    ASSERT_EQ(watch.startStill(), "");
    const auto [lat, lon] = watch.ownDegrees();
    const std::map<std::int32_t, int> navigators = storedLines(watch);
    const auto received = [&] { return storedLines(watch).size() - navigators.size(); };
    // A distinct short line for each number, around the own ship.
    const auto distinct = [&](int i) {
        const auto [aLat, aLon] = Watch::offset(lat, lon, i * 2.0, 0.2 + (i % 7) * 0.01);
        const auto [bLat, bLon] = Watch::offset(aLat, aLon, 90.0, 0.05);
        char text[128];
        std::snprintf(text, sizeof text, "$PRTNS,L,%d,%.6f,%.6f,%.6f,%.6f", i + 1, aLat, aLon, bLat, bLon);
        return line(text);
    };
    constexpr std::size_t kLimit = bridge::ChartEditing::kReceivedObjectLimit;
    struct Case {
        const char* name;
        int sentences;
        std::function<std::string(int)> sentence;
        std::size_t most;   // received lines stored at any time
        std::size_t after;  // and at the end
    };
    const std::vector<Case> cases = {
        {"one line again and again", 40, [&](int) { return distinct(1000); }, 1, 1},
        {"many distinct lines", 130, distinct, kLimit, kLimit},
        {"ends that are no positions", 40,
         [](int i) { return line("$PRTNS,L," + std::to_string(i) + ",95.0,10.0,59.0,10.0"); }, kLimit, kLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t most = 0;
        for (int i = 0; i < c.sentences;) {
            std::string chunk;
            for (int k = 0; k < 40 && i < c.sentences; ++k, ++i) chunk += c.sentence(i);
            ASSERT_TRUE(watch.feed(chunk)) << "sentence " << i;
            watch.sail(1);
            most = std::max(most, received());
            ASSERT_LE(most, c.most) << "after " << i << " sentences";
        }
        EXPECT_EQ(received(), c.after);
    }
    // The navigator's own lines are all there.
    const std::map<std::int32_t, int> lines = storedLines(watch);
    for (const auto& [id, colour] : navigators) EXPECT_EQ(lines.count(id), 1u) << id;
}

// The lines of earlier runs count towards the bound: 70 lines, a restart,
// 70 more keep 100 received lines, the first run's oldest gone, and the
// navigator's own lines stay.
TEST_F(WatchTest, TheStreamerLinesOfEarlierRunsCountTowardsTheBound)
{
    ASSERT_EQ(watch.startStill(), "");
    const auto [lat, lon] = watch.ownDegrees();
    const std::map<std::int32_t, int> navigators = storedLines(watch);
    const auto distinct = [&](int i) {
        const auto [aLat, aLon] = Watch::offset(lat, lon, i * 2.0, 0.2 + (i % 7) * 0.01);
        const auto [bLat, bLon] = Watch::offset(aLat, aLon, 90.0, 0.05);
        char text[128];
        std::snprintf(text, sizeof text, "$PRTNS,L,%d,%.6f,%.6f,%.6f,%.6f", i + 1, aLat, aLon, bLat, bLon);
        return line(text);
    };
    const auto feedLines = [&](int from, int to) {
        for (int i = from; i < to;) {
            std::string chunk;
            for (int k = 0; k < 35 && i < to; ++k, ++i) chunk += distinct(i);
            if (!watch.feed(chunk)) return false;
            watch.sail(1);
        }
        return true;
    };
    constexpr std::size_t kLimit = bridge::ChartEditing::kReceivedObjectLimit;
    ASSERT_TRUE(feedLines(0, 70));
    const std::map<std::int32_t, int> firstRun = storedLines(watch);
    ASSERT_EQ(firstRun.size() - navigators.size(), 70u);

    ASSERT_EQ(watch.restart(), "");
    ASSERT_EQ(storedLines(watch).size(), firstRun.size());
    ASSERT_TRUE(feedLines(70, 140));
    const std::map<std::int32_t, int> lines = storedLines(watch);
    EXPECT_EQ(lines.size() - navigators.size(), kLimit) << "received lines kept over two runs";
    // Of the first run's 70, the 40 oldest went (told by where they start:
    // ids are taken again once freed).
    const auto startsAt = [&](int i) {
        const auto [aLat, aLon] = Watch::offset(lat, lon, i * 2.0, 0.2 + (i % 7) * 0.01);
        const std::int32_t wantLat = bridge::toRecordUnits(core::geoPointFromDegrees(aLat, aLon).lat);
        const std::int32_t wantLon = bridge::toRecordUnits(core::geoPointFromDegrees(aLat, aLon).lon);
        records::ObjectDatabase* db = watch.program().database();
        records::Bytes rec;
        for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
             rc = db->headers().next(records::key::KindId, rec)) {
            const auto h = records::fromBytes<records::DbObjectHeader>(rec);
            if (h.kind == records::KindLine && std::abs(h.startLat - wantLat) < 50 &&
                std::abs(h.startLon - wantLon) < 50)
                return true;
        }
        return false;
    };
    int kept = 0;
    for (int i = 0; i < 70; ++i) kept += startsAt(i);
    EXPECT_EQ(kept, 30) << "lines of the first run still stored";
    EXPECT_FALSE(startsAt(0)) << "the oldest line of the first run is still stored";
    EXPECT_TRUE(startsAt(69)) << "the newest line of the first run is gone";
    EXPECT_TRUE(startsAt(139)) << "the newest line is not stored";
    for (const auto& [id, colour] : navigators) EXPECT_EQ(lines.count(id), 1u) << id;
}

// The radar's cursor 0.5 NM on 045 is drawn as a cross in overlay colour
// 24 while the radar reports it; when the radar falls silent the cursor
// goes (its input's freshness, ten seconds, or the cursor's own counter).
TEST_F(WatchTest, TheRadarCursorIsDrawnWhileTheRadarReportsItAndGoesWhenTheRadarFallsSilent)
{
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nsensor_port_10=13\n";  // "Rd. curs.1" on the network input
    ASSERT_EQ(watch.startStill(options), "");
    const std::string rsd = line("$RARSD,,,,,,,,,0.50,045.0,1.5,N,N");
    const auto cursorShown = [&] {
        // From the radar antenna, at the ship until a pass placed it.
        core::GeoPoint origin = watch.program().targets().targets().TargetOriginNrm;
        if (origin == core::GeoPoint{}) origin = watch.program().OwnPosNrm();
        const core::GeoPoint at = core::DirPosComputation(origin, 45.0 * M_PI / 180.0, 0.5);
        QPointF p;
        if (!watch.program().mainView()->GeoToScreen(at, p)) return false;
        const QImage picture = watch.chartPicture();
        const QColor colour = overlayColour(watch, 24);
        int arms = 0;
        for (const QPointF d : {QPointF(-15, 0), QPointF(15, 0), QPointF(0, -15), QPointF(0, 15)})
            if (colourNear(picture, p + d, colour, 2)) ++arms;
        return arms == 4;
    };
    ASSERT_FALSE(cursorShown()) << "a cursor before the radar reported one";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(watch.feed(rsd));
        watch.sail(1);
    }
    ASSERT_TRUE(cursorShown()) << "the radar's cursor is not drawn (range "
                               << watch.program().targets().targets().RsdRange << ")";
    // Silent: still shown for a while, then gone.
    watch.sail(5);
    EXPECT_TRUE(cursorShown()) << "the cursor went at once";
    EXPECT_TRUE(watch.sailUntil([&] { return !cursorShown(); }, 25)) << "the cursor stays after the radar fell silent";
}

// Two position sensors on one ship: sensor 1 (GGA) 20 m before the
// conning position, sensor 2 (GLL) 100 m behind it.  The second ship is
// drawn at its conning position, on the own ship, not at its antenna; when
// sensor 1 falls silent the own position comes from sensor 2 ("sens2") and
// stays where it was.
TEST_F(WatchTest, TheSecondPositionSensorIsDrawnAtItsConningPositionAndTakesOverWithoutAJump)
{
    watch_test::WatchOptions options;
    options.ini =
        "[NmeaPort]\nsensor_port_2=13\nsensor_id_2=2\n"
        "[ShipData]\nboat_length=150\nboat_width=20\nconn_bow=40\nconn_stbd=10\n"
        "gps_bow1=20\ngps_stbd1=10\ngps_bow2=140\ngps_stbd2=10\n"
        "[MenuSetup]\nshipsign=1\n[Dialogs]\nship_pos2_show=1\n";
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    // The conning position and the two antennas, heading east.
    const double cLat = 47.6630, cLon = -122.4300;
    const auto [lat1, lon1] = Watch::offset(cLat, cLon, 90.0, 20.0 / 1852.0);
    const auto [lat2, lon2] = Watch::offset(cLat, cLon, 270.0, 100.0 / 1852.0);
    watch.ship.lat = lat1;
    watch.ship.lon = lon1;
    const auto gll = [&, lat2 = lat2, lon2 = lon2] {
        char body[160];
        std::snprintf(body, sizeof body, "$GPGLL,%s,%s,A,A", Watch::latLonFields(lat2, lon2).c_str(),
                      watch.clockText().c_str());
        return line(body);
    };
    const auto metresFrom = [&](double lat, double lon) {
        const auto [oLat, oLon] = watch.ownDegrees();
        return std::hypot((oLat - lat) * 60.0, (oLon - lon) * 60.0 * std::cos(lat * M_PI / 180.0)) * 1852.0;
    };
    // The second ship's inner circle (overlay colour 23, 13 px) around a point.
    const auto ringAt = [&](const QImage& picture, QPointF centre) {
        int hits = 0;
        for (int a = 0; a < 360; a += 15) {
            const double r = a * M_PI / 180.0;
            if (colourNear(picture, centre + QPointF(std::cos(r), std::sin(r)) * 13.0,
                           watch.program().colours().symbols().colour(23), 1))
                ++hits;
        }
        return hits;
    };
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(watch.feed(gll()));
        watch.sail(1);
    }
    EXPECT_LT(metresFrom(cLat, cLon), 5.0) << "the own ship is not at the conning position";
    EXPECT_TRUE(watch.readout(QStringLiteral("txSats")).contains(QStringLiteral("sats")))
        << watch.readout(QStringLiteral("txSats")).toStdString();
    const QImage both = watch.chartPicture();
    const QPointF conning = screenOf(watch, cLat, cLon), antenna2 = screenOf(watch, lat2, lon2);
    ASSERT_GT(std::hypot(conning.x() - antenna2.x(), conning.y() - antenna2.y()), 8.0);
    EXPECT_GE(ringAt(both, conning), 18) << "the second ship is not drawn at its conning position";
    EXPECT_LE(ringAt(both, antenna2), 8) << "the second ship is drawn at its antenna";

    // Sensor 1 falls silent; heading and course still come.
    watch.ship.sending = false;
    const std::string others = Watch::vtg(90.0, 0.0) + Watch::hdt(90.0);
    ASSERT_TRUE(watch.sailUntil(
        [&] {
            watch.feed(others + gll());
            return watch.readout(QStringLiteral("txSats")) == QStringLiteral("sens2");
        },
        20))
        << watch.readout(QStringLiteral("txSats")).toStdString();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(watch.feed(others + gll()));
        watch.sail(1);
    }
    EXPECT_LT(metresFrom(cLat, cLon), 5.0) << "the own position jumped when sensor 2 took over";
    EXPECT_EQ(p.nmea().own.ConningFlags & 0xC00, 0x400) << "the conning output is not told of the second sensor";
}
