// The navigator's watch and the tools: the route bar's button that starts the
// sibling route program, target requests from the streamer system on a
// network input, the bound on the lines that system stores, and the symbol,
// line and point-list tools of the mariner objects; the own voyage data
// typed on the target dialog's on-screen keyboard.
#include "mainwindow/watch/watch.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/voyage/voyage_records.h"
#include "mainwindow/dialogs/ais_database_dialog.h"
#include "mainwindow/dialogs/point_list_dialog.h"
#include "mainwindow/dialogs/replay_dialog.h"
#include "mainwindow/pages/voyage_forms.h"
#include "core/settings.h"
#include "records/object_database.h"
#include "routes/route_loading.h"
#include "sensors/ais_encoder.h"
#include "tests/common/loopback_port.h"
#include "tests/common/target_ring.h"

#include <GeographicLib/Geodesic.hpp>

#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <QListWidget>
#include <QTcpServer>
#include <QRadioButton>
#include <QPushButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRubberBand>
#include <QSlider>
#include <QTableWidget>
#include <QTabWidget>

#include <set>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

std::string toolsLine(const std::string& body) { return voldra_test::withChecksum(body); }

struct ToolsStoredLine {
    std::int32_t id = 0;
    std::int32_t startLat = 0, startLon = 0;
    int subtype = 0;
};

// The stored line objects by id.
std::map<std::int32_t, ToolsStoredLine> toolsStoredLines(Watch& w)
{
    std::map<std::int32_t, ToolsStoredLine> out;
    for (const records::DbObjectHeader& h : w.storedHeaders())
        if (h.kind == records::KindLine) out[h.id] = {h.id, h.startLat, h.startLon, h.subtype};
    return out;
}

QString fileText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST_F(WatchTest, TheRouteBarStartsTheRouteProgramOnceAndNeverASecondCopy)
{
    watch_test::WatchOptions options;
    options.ini = "[StationLink]\nroute_program=sh -c \"echo $0 >> started && sleep 4\"\nroute_program_shift=5\n";
    ASSERT_EQ(watch.startStill(options), "");
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    const QString started = watch.root() + QStringLiteral("/started");
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnSR"))) << "no route program button on the route bar";
    ASSERT_TRUE(watch.waitUntil([&] { return fileText(started).contains(QLatin1Char('\n')); }, 10000))
        << "the route program did not start in the program folder";
    // Its launch argument: the tick count's eight hexadecimal digits, each
    // shifted by the configured amount.
    const QString argument = fileText(started).trimmed();
    ASSERT_EQ(argument.size(), 8) << argument.toStdString();
    for (const QChar c : argument) {
        const QChar d(c.unicode() - 5);
        EXPECT_TRUE((d >= QLatin1Char('0') && d <= QLatin1Char('9')) ||
                    (d >= QLatin1Char('A') && d <= QLatin1Char('F')))
            << argument.toStdString();
    }
    // Clicked again while it runs: it is brought forward, not started twice.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnSR")));
    watch.sail(1);
    EXPECT_EQ(fileText(started).count(QLatin1Char('\n')), 1) << fileText(started).toStdString();
}

TEST_F(WatchTest, ATargetRequestOnTheNetworkInputIsAnsweredOnThatConnection)
{
    ASSERT_EQ(watch.startStill(), "");
    sensors::AisStaticReport data;
    data.mmsi = 257000123;
    data.callSign = "LA1234";
    data.name = "SEISMIC TENDER";
    data.destination = "BERGEN";
    const std::string statics = watch.stillTarget(data, 30.0, 0.5);
    watch.sail(3);
    ASSERT_TRUE(watch.feed(statics));
    watch.sail(2);

    // Heading 090: relative 300 is 030 true, where the target lies; 200 is 290, where none is.
    ASSERT_TRUE(
        watch.feed(toolsLine("$POLOP,8,X,D,TXT,1.0,X,2.0,X,200.0") + toolsLine("$POLOP,7,X,D,TXT,1.0,X,2.0,X,300.0")));
    watch.sail(1);
    const auto answer = [&](const std::string& key) {
        const std::string& r = watch.networkReplies();
        const std::size_t at = r.find(key);
        return at == std::string::npos ? std::string() : r.substr(at, r.find('\r', at) - at);
    };
    ASSERT_TRUE(watch.waitUntil([&] { return !answer("$POAIS, 7,").empty(); }, 10000))
        << "no answer on the network input: " << watch.networkReplies();
    const std::string a = answer("$POAIS, 7,");
    EXPECT_EQ(a.substr(0, a.find('*')), "$POAIS, 7,M,257000123,LA1234,SEISMIC TENDER,BERGEN,0.5");
    // The checksum is the sentence's.
    EXPECT_EQ(a + "\r\n", toolsLine(a.substr(0, a.find('*'))));
    // The request for an empty bearing gets no answer; nothing goes to the serial output.
    watch.sail(2);
    EXPECT_EQ(answer("$POAIS, 8,"), "");
    EXPECT_EQ(watch.sent().find("$POAIS"), std::string::npos);
}

TEST_F(WatchTest, ReceivedStreamerLinesAreKeptUpToTheirBoundAndTheNavigatorsLinesStay)
{
    ASSERT_EQ(watch.startStill(), "");
    const auto [lat, lon] = watch.ownDegrees();
    // The navigator's own line, in the streamer colour.
    watch.program().settings().line_colour = 4;
    ASSERT_TRUE(watch.program().editing().storePattern(
        {core::geoPointFromDegrees(lat + 0.01, lon), core::geoPointFromDegrees(lat + 0.01, lon + 0.01)}, false));
    const std::map<std::int32_t, ToolsStoredLine> before = toolsStoredLines(watch);
    ASSERT_FALSE(before.empty());

    // More distinct lines than are kept, a few sentences a second.
    const int limit = int(bridge::ChartEditing::kReceivedObjectLimit);
    const int total = limit + 7;
    std::vector<std::int32_t> startLats;
    for (int n = 0; n < total;) {
        std::string batch;
        for (int k = 0; k < 12 && n < total; ++k, ++n) {
            const double a = lat - 0.002 - 0.0005 * n;
            char text[128];
            std::snprintf(text, sizeof text, "$PRTNS,L,%d,%.6f,%.6f,%.6f,%.6f", n, a, lon - 0.002, a, lon + 0.002);
            batch += toolsLine(text);
            startLats.push_back(bridge::toRecordUnits(core::geoPointFromDegrees(a, lon).lat));
        }
        ASSERT_TRUE(watch.feed(batch));
        watch.sail(1);
    }
    watch.sail(1);
    const std::map<std::int32_t, ToolsStoredLine> after = toolsStoredLines(watch);
    // The received lines kept, by their number (the sentences carry single
    // precision: the start within a few units of where it was sent).
    std::set<int> received;
    for (const auto& [id, l] : after) {
        if (before.count(id)) continue;
        for (int n = 0; n < total; ++n)
            if (std::abs(l.startLat - startLats[std::size_t(n)]) < 50) received.insert(n);
    }
    EXPECT_EQ(int(after.size() - before.size()), limit) << "received lines kept";
    // The oldest went, the newest stayed.
    for (int n = 0; n < total; ++n) EXPECT_EQ(received.count(n), n < total - limit ? 0u : 1u) << "line " << n;
    // The navigator's line is still there.
    for (const auto& [id, l] : before) EXPECT_TRUE(after.count(id)) << "the navigator's line " << id << " was deleted";
}

namespace {

int storedOfKind(Watch& w, int kind)
{
    records::ObjectDatabase* db = w.program().database();
    if (!db) return -1;
    int n = 0;
    records::Bytes rec;
    for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
         rc = db->headers().next(records::key::KindId, rec))
        n += records::fromBytes<records::DbObjectHeader>(rec).kind == kind;
    return n;
}

// The line bar open: the mariner objects dialog, "Edit Line/Area".
bool openLineBar(Watch& w)
{
    if (!w.clickButton(QStringLiteral("SymbolBtn"))) return false;
    mainwindow::IForm* form = w.window().forms().existing(QStringLiteral("SymbDlg"));
    auto* dialog = form ? qobject_cast<dialogs::SymbolDialog*>(form->widget()) : nullptr;
    if (!dialog) return false;
    dialog->btnEditLine->click();
    mainwindow_test::settle();
    return true;
}

// The line bar ready to draw a new line: the line bar open, "Draw new".
bool armLineTool(Watch& w) { return openLineBar(w) && w.clickButton(QStringLiteral("btnLiDraw")); }

// The stored points of an object, in point-number order.
std::vector<records::DbPoint> storedPoints(Watch& w, std::int32_t id)
{
    std::vector<records::DbPoint> out;
    records::ObjectDatabase* db = w.program().database();
    if (!db) return out;
    records::DbPoint probe{};
    probe.objectId = id;
    records::Bytes rec;
    for (int rc = db->points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(probe), rec);
         rc == records::IsamOk; rc = db->points().next(records::key::PointOfObject, rec)) {
        const auto p = records::fromBytes<records::DbPoint>(rec);
        if (p.objectId != id) break;
        out.push_back(p);
    }
    return out;
}

// The naming dialog of a new object answered with OK, when it is open.
void answerQuery(Watch& w)
{
    mainwindow::IForm* query = w.window().forms().existing(QStringLiteral("QueryDlg"));
    if (!query || !query->widget() || !query->widget()->isVisible()) return;
    if (auto* ok = query->widget()->findChild<QAbstractButton*>(QStringLiteral("OKBtn"))) {
        QTest::mouseClick(ok, Qt::LeftButton);
        mainwindow_test::settle(2);
    }
}

}  // namespace

TEST_F(WatchTest, ClosingTheSymbolOrLineBarDisarmsItsTool)
{
    ASSERT_EQ(watch.startStill(), "");
    const auto [lat, lon] = watch.ownDegrees();
    struct Case {
        const char* what;
        bool line;
        bool escape;  // else the bar's "Finish" button, twice
    };
    const Case cases[] = {
        {"symbol bar, Escape", false, true},
        {"symbol bar, Finish", false, false},
        {"line bar, Escape", true, true},
        {"line bar, Finish", true, false},
    };
    double north = 0.0015;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        north += 0.0008;
        const int kind = c.line ? records::KindLine : records::KindSymbol;
        ASSERT_TRUE(c.line ? armLineTool(watch) : watch.armSymbolTool());
        const QString bar = QString::fromLatin1(c.line ? "LineBar" : "SymbBar");
        QWidget* barWidget = watch.window().findChild<QWidget*>(bar);
        ASSERT_TRUE(barWidget && barWidget->isVisible());
        // Armed: a click places (a symbol; the first point of a line).
        const int before = storedOfKind(watch, kind);
        ASSERT_TRUE(watch.clickChart(lat + north, lon));
        watch.sail(1);
        ASSERT_EQ(storedOfKind(watch, kind), before + 1) << "the armed tool placed nothing";
        if (c.line) {
            ASSERT_TRUE(watch.clickChart(lat + north, lon + 0.002));
            watch.sail(1);
        }
        // The new object's naming dialog answered.
        if (mainwindow::IForm* query = watch.window().forms().existing(QStringLiteral("QueryDlg"));
            query && query->widget() && query->widget()->isVisible()) {
            auto* ok = query->widget()->findChild<QAbstractButton*>(QStringLiteral("OKBtn"));
            ASSERT_TRUE(ok);
            QTest::mouseClick(ok, Qt::LeftButton);
            mainwindow_test::settle(2);
        }
        // Closed: Escape ends the work and the bar; Finish twice does the same.
        if (c.escape) {
            watch.press(Qt::Key_Escape);
            watch.press(Qt::Key_Escape);
        } else {
            const QString finish = QString::fromLatin1(c.line ? "btnLiOk" : "btnSyOk");
            ASSERT_TRUE(watch.clickButton(finish));
            ASSERT_TRUE(watch.clickButton(finish));
        }
        watch.sail(1);
        EXPECT_FALSE(barWidget->isVisible()) << "the bar is still open";
        const int placed = storedOfKind(watch, kind);
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(watch.clickChart(lat + north + 0.001, lon + 0.001 * k));
            watch.sail(1);
        }
        EXPECT_EQ(storedOfKind(watch, kind), placed) << "a click after closing the bar placed an object";
    }
}

// What a drawing with the mouse stores under the settings.  A polyline
// drawn anew with the line bar is a closed area: its colour plus 10 and the
// closed mark (9999 in the last field) in every point, the closing point
// too; a plain line keeps its colour and no mark.  A route's first point
// takes the track-control page's route defaults and its waypoint warning
// choice, with track control on.
TEST_F(WatchTest, ADrawnAreaIsStoredClosedAndARoutesFirstPointTakesTheTrackControlSettings)
{
    watch_test::WatchOptions options;
    // The track-control autopilot on COM4, as the setup program's "Track Control" page sets it.
    options.ini = "[NmeaPort]\nport_active_4=1\nsensor_port_29=4\n";
    options.atConstruction = watch_test::writeRouteDefaults;
    ASSERT_EQ(watch.startStill(options), "");
    const auto [lat, lon] = watch.ownDegrees();

    struct Case {
        const char* tool;
        int points;  // stored: the clicks, and the closing point of an area
        int subtype;
        std::uint16_t mark;
    };
    // The line bar's colour 2 (blue).
    const Case cases[] = {{"btnLine", 3, 2, 0}, {"btnPoly", 4, 12, 9999}};
    double north = 0.002;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        north += 0.002;
        ASSERT_TRUE(armLineTool(watch));
        ASSERT_TRUE(watch.clickButton(QString::fromLatin1(c.tool)));
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiBlue")));
        const std::map<std::int32_t, ToolsStoredLine> before = toolsStoredLines(watch);
        // The naming dialog opens at the first point and goes out of the
        // way (with its keyboard) at the second.
        QWidget* naming = nullptr;
        int clicks = 0;
        for (const auto& [dLat, dLon] : {std::pair{0.0, 0.0}, std::pair{0.0, 0.002}, std::pair{0.001, 0.001}}) {
            ASSERT_TRUE(watch.clickChart(lat + north + dLat, lon + dLon));
            ++clicks;
            if (clicks == 1) {
                mainwindow::IForm* query = watch.window().forms().existing(QStringLiteral("QueryDlg"));
                naming = query ? query->widget() : nullptr;
                ASSERT_TRUE(naming && naming->isVisible()) << "no naming dialog at the first point";
            } else {
                EXPECT_FALSE(naming->isVisible()) << "the naming dialog stays over the chart at point " << clicks;
            }
            watch.sail(1);
        }
        answerQuery(watch);
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiOk")));
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiOk")));
        watch.sail(1);
        std::map<std::int32_t, ToolsStoredLine> after = toolsStoredLines(watch);
        for (const auto& [id, l] : before) after.erase(id);
        ASSERT_EQ(after.size(), 1u);
        const ToolsStoredLine& drawn = after.begin()->second;
        EXPECT_EQ(drawn.subtype, c.subtype);
        const std::vector<records::DbPoint> points = storedPoints(watch, drawn.id);
        ASSERT_EQ(int(points.size()), c.points);
        // Every point, the closing one too, stamped with the program's clock.
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(watch.rig.clock.nowUtc().time_since_epoch()).count();
        for (const records::DbPoint& p : points) {
            EXPECT_EQ(records::getU16(p, 36), c.mark) << p.number;
            EXPECT_GE(std::int64_t(p.time), watch_test::kWatchStartUtc) << p.number;
            EXPECT_LE(std::int64_t(p.time), now) << "point " << p.number << " not stamped with the program's clock";
        }
    }

    // The first point of a route, as its click stores it (the route check,
    // once done, stamps the field with the safety depth it checked at).
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnDrawRt")));
    ASSERT_TRUE(watch.clickChart(lat - 0.003, lon));
    const std::int32_t route = watch.program().routes().current().Id;
    ASSERT_NE(route, 0);
    const std::vector<records::DbPoint> points = storedPoints(watch, route);
    ASSERT_EQ(points.size(), 1u);
    mainwindow::IForm* query = watch.window().forms().existing(QStringLiteral("QueryDlg"));
    ASSERT_TRUE(query && query->widget() && query->widget()->isVisible()) << "the route is not named";
    namespace rp = routes::route_point;
    EXPECT_EQ(records::getU16(points[0], rp::kWarnAmount), 120);  // speed x 10
    EXPECT_EQ(records::getU16(points[0], rp::kWarnMode), 25);     // lane
    EXPECT_EQ(records::getU16(points[0], rp::kTurn), 40);         // turn radius x 10
    EXPECT_EQ(records::getU16(points[0], rp::kReference), 3);     // the waypoint warning choice
    // The second point: the naming dialog goes out of the way.
    ASSERT_TRUE(watch.clickChart(lat - 0.003, lon + 0.003));
    EXPECT_FALSE(query->widget()->isVisible()) << "the naming dialog stays over the chart at the second point";
    EXPECT_EQ(storedPoints(watch, route).size(), 2u);
}

// The bound on the streamer system's lines deletes only lines that still
// stand as received.  The navigator deletes a received line with the line
// bar and draws "MINE", which takes the freed id; of the 101 streamer lines
// that follow (a restart between, or not) the oldest received one goes and
// "MINE" stays.
TEST(WatchTools, TheBoundOnStreamerLinesNeverDeletesALineDrawnHereThatTookAReceivedLinesId)
{
    constexpr int kLimit = int(bridge::ChartEditing::kReceivedObjectLimit);
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "a restart before the streamer lines" : "one run");
        Watch watch;
        ASSERT_EQ(watch.startStill(), "");
        const auto [lat, lon] = watch.ownDegrees();
        // Streamer line n: a short east-west line, south of the ship.
        const auto streamerLine = [&, lat = lat, lon = lon](int n) {
            const double a = lat - 0.002 - 0.0005 * n;
            char text[128];
            std::snprintf(text, sizeof text, "$PRTNS,L,%d,%.6f,%.6f,%.6f,%.6f", n, a, lon - 0.002, a, lon + 0.002);
            return toolsLine(text);
        };
        const auto startsAt = [&](int n) {
            return bridge::toRecordUnits(core::geoPointFromDegrees(lat - 0.002 - 0.0005 * n, lon).lat);
        };
        const auto newLine = [&](const std::map<std::int32_t, ToolsStoredLine>& before) {
            for (const auto& [id, l] : toolsStoredLines(watch))
                if (!before.count(id)) return id;
            return std::int32_t(0);
        };
        // One received line.
        std::map<std::int32_t, ToolsStoredLine> before = toolsStoredLines(watch);
        ASSERT_TRUE(watch.feed(streamerLine(0)));
        watch.sail(1);
        const std::int32_t received = newLine(before);
        ASSERT_NE(received, 0) << "the streamer line was not stored";

        // The navigator deletes it with the line bar's "Delete" ...
        ASSERT_TRUE(openLineBar(watch));
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiDel")));
        ASSERT_TRUE(watch.clickChart(lat - 0.002, lon + 0.001));
        watch.sail(1);
        ASSERT_EQ(toolsStoredLines(watch).count(received), 0u) << "the received line was not deleted";

        // ... and draws "MINE", which takes the freed id.
        before = toolsStoredLines(watch);
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiDraw")));
        ASSERT_TRUE(watch.clickChart(lat + 0.002, lon));
        watch.sail(1);
        if (mainwindow::IForm* query = watch.window().forms().existing(QStringLiteral("QueryDlg"));
            query && query->widget() && query->widget()->isVisible()) {
            if (auto* name = query->widget()->findChild<QLineEdit*>(QStringLiteral("Text"))) name->setText("MINE");
            answerQuery(watch);
        }
        ASSERT_TRUE(watch.clickChart(lat + 0.002, lon + 0.002));
        watch.sail(1);
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiOk")));
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiOk")));
        watch.sail(1);
        const std::int32_t mine = newLine(before);
        ASSERT_EQ(mine, received) << "the line drawn here did not take the freed id";
        ASSERT_EQ(storedPoints(watch, mine).size(), 2u);
        // "MINE" is told by its id, its start and its name.
        const std::int32_t mineStart = toolsStoredLines(watch).at(mine).startLat;
        const auto mineStands = [&] {
            for (const records::DbObjectHeader& h : watch.storedHeaders(records::KindLine))
                if (h.id == mine && h.startLat == mineStart && records::headerName(h) == "MINE") return true;
            return false;
        };
        ASSERT_TRUE(mineStands());

        if (restart) { ASSERT_EQ(watch.restart(), ""); }

        // 101 streamer lines: the bound keeps 100 of them.
        before = toolsStoredLines(watch);
        for (int n = 1; n <= kLimit + 1;) {
            std::string batch;
            for (int k = 0; k < 35 && n <= kLimit + 1; ++k, ++n) batch += streamerLine(n);
            ASSERT_TRUE(watch.feed(batch));
            watch.sail(1);
        }
        watch.sail(1);
        const std::map<std::int32_t, ToolsStoredLine> after = toolsStoredLines(watch);
        EXPECT_TRUE(mineStands()) << "the line drawn here was deleted";
        EXPECT_EQ(storedPoints(watch, mine).size(), 2u);
        std::set<int> kept;
        for (const auto& [id, l] : after)
            for (int n = 1; n <= kLimit + 1; ++n)
                if (!before.count(id) && std::abs(l.startLat - startsAt(n)) < 50) kept.insert(n);
        EXPECT_EQ(int(after.size() - before.size()), kLimit) << "received lines kept";
        EXPECT_EQ(kept.count(1), 0u) << "the oldest received line is still stored";
        EXPECT_EQ(kept.count(kLimit + 1), 1u) << "the newest received line is not stored";
    }
}

TEST_F(WatchTest, TheWaveVolumeStartsInTheMiddleAndTheAlarmVolumeSliderSetsTheMasterVolume)
{
    ASSERT_EQ(watch.start(), "");
    // Set once at the start: the middle of the wave output's range.
    EXPECT_EQ(watch.mixer->wave.load(), 500);

    QWidget* page = watch.toolsPage(QStringLiteral("TabSetup"));
    ASSERT_TRUE(page);
    auto* slider = page->findChild<QSlider*>(QStringLiteral("tbAlarmVolume"));
    ASSERT_TRUE(slider && slider->isVisible() && slider->isEnabled());
    const auto masterOf = [](int position) { return std::lround(position * 1000.0 / 65535.0); };
    // A new installation (no volume stored) starts loud enough to be heard:
    // three quarters up the slider's 10000..50000, and the master output
    // set to it at the start.
    EXPECT_EQ(slider->value(), 40000);
    EXPECT_EQ(watch.mixer->master.load(), masterOf(40000));
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_PageUp}) {
        const int before = slider->value();
        QTest::keyClick(slider, key);
        mainwindow_test::settle(2);
        ASSERT_NE(slider->value(), before) << "the slider did not move";
        EXPECT_EQ(watch.mixer->master.load(), masterOf(slider->value())) << "slider at " << slider->value();
        // A copy: the settings record is packed, its field not aligned for a reference.
        const int stored = watch.program().settings().alarm_volume;
        EXPECT_EQ(stored, slider->value());
    }
    // The wave output is left as the start put it.
    EXPECT_EQ(watch.mixer->wave.load(), 500);
}

TEST_F(WatchTest, ThePointListTakesPositionsThroughItsMasksAndAppliesARowOnEnterUpRightOrDown)
{
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(armLineTool(watch));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnLiList")));
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ListDlg"));
    auto* list = form ? qobject_cast<dialogs::PointListDialog*>(form->widget()) : nullptr;
    ASSERT_TRUE(list);
    ASSERT_TRUE(watch.waitUntil([&] { return list->isVisible(); }, 5000)) << "the point list is not shown";
    QTableWidget& grid = list->grid();

    // A cell opened for typing, as a double click opens it.
    const auto edit = [&](int row, int column) -> QLineEdit* {
        grid.setCurrentCell(row - 1, column);
        grid.editItem(grid.item(row - 1, column));
        mainwindow_test::settle(2);
        // The open editor (a closed one may wait for its deletion).
        for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    };
    const std::map<std::int32_t, ToolsStoredLine> before = toolsStoredLines(watch);

    QLineEdit* lat = edit(1, 1);
    ASSERT_TRUE(lat);
    EXPECT_EQ(lat->inputMask(), QStringLiteral(" 09\u00B0 09.000' >A"));
    // The digits fill their places between the mask's signs; the hemisphere comes in capitals.
    QTest::keyClicks(lat, QStringLiteral("5912345n"));
    EXPECT_EQ(lat->displayText(), QStringLiteral(" 59\u00B0 12.345' N"));
    // Right after typing applies the row: without its longitude nothing is stored yet.
    QTest::keyClick(lat, Qt::Key_Right);
    mainwindow_test::settle(2);
    EXPECT_EQ(grid.item(0, 1)->text(), QStringLiteral(" 59\u00B0 12.345' N"));
    EXPECT_EQ(toolsStoredLines(watch).size(), before.size());

    QLineEdit* lon = edit(1, 2);
    ASSERT_TRUE(lon);
    QTest::keyClicks(lon, QStringLiteral("01030000w"));
    EXPECT_EQ(lon->displayText(), QStringLiteral("010\u00B0 30.000' W"));
    // Left moves in the text and applies nothing.
    QTest::keyClick(lon, Qt::Key_Left);
    mainwindow_test::settle(2);
    EXPECT_EQ(toolsStoredLines(watch).size(), before.size()) << "Left applied the row";
    // Down applies it: a new line whose first point is the typed position.
    QTest::keyClick(lon, Qt::Key_Down);
    mainwindow_test::settle(2);
    const std::map<std::int32_t, ToolsStoredLine> after = toolsStoredLines(watch);
    ASSERT_EQ(after.size(), before.size() + 1) << "Down did not store the row";
    std::int32_t id = 0;
    for (const auto& [k, l] : after)
        if (!before.count(k)) id = k;
    records::DbPoint key{};
    key.objectId = id;
    key.number = 1;
    records::Bytes rec;
    ASSERT_EQ(watch.program().database()->points().readExact(records::key::PointOfObject, records::toBytes(key), rec),
              records::IsamOk);
    const auto point = records::fromBytes<records::DbPoint>(rec);
    EXPECT_EQ(point.lat, 35'523'450);
    EXPECT_EQ(point.lon, -6'300'000);
}

TEST_F(WatchTest, ShowInTheAisDatabaseReplaysTheRecordsTimeCentredOnItsVessel)
{
    ASSERT_EQ(watch.startStill(), "");
    // A vessel lying 1.5 NM north-east, its name known; recorded for a few minutes.
    sensors::AisStaticReport data;
    data.mmsi = 257000456;
    data.callSign = "LB5678";
    data.name = "REPLAYED VESSEL";
    const std::string statics = watch.stillTarget(data, 45.0, 1.5);
    const double tLat = watch.targets.back().lat, tLon = watch.targets.back().lon;
    // Its static data first heard a minute later, when the replay file has it.
    watch.sail(70);
    ASSERT_TRUE(watch.feed(statics));
    watch.sail(60);

    // The AIS database from the log page.
    auto* tools = watch.window().findChild<QTabWidget*>(QStringLiteral("ToolDlg"));
    ASSERT_TRUE(tools);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ToolBtn")));
    QWidget* page = tools->findChild<QWidget*>(QStringLiteral("TabLog"));
    ASSERT_TRUE(page);
    tools->setCurrentWidget(page);
    mainwindow_test::settle(2);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAisDb")));
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("AisDbDlg"));
    auto* dialog = form ? qobject_cast<dialogs::AisDatabaseDialog*>(form->widget()) : nullptr;
    ASSERT_TRUE(dialog && dialog->isVisible());
    ASSERT_TRUE(watch.button(QStringLiteral("btnAisDb"))->isChecked());
    // The first vessel up the MMSI order is ours.
    QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("udSeekUp")), Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_EQ(dialog->mmsiEdit().text(), QStringLiteral("257000456"));

    // Show: the replay of that time, with the chart on the vessel (1.5 NM off the ship it follows now).
    QTest::mouseClick(&dialog->showButton(), Qt::LeftButton);
    mainwindow_test::settle(2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(watch.button(QStringLiteral("btnAisDb"))->isChecked()) << "the AIS database button stays down";
    EXPECT_TRUE(watch.program().voyage().replayMode()) << "no replay";
    EXPECT_TRUE(watch.button(QStringLiteral("btnReplay"))->isChecked());
    // Replayed from the minute the record was stored: 12:01 of the watch's first day (UTC+0).
    EXPECT_EQ(watch.program().voyage().date, QDate(2026, 12, 1));
    EXPECT_EQ(watch.program().voyage().time, QTime(12, 1));
    EXPECT_TRUE(watch.program().voyage().speedButtonEnabled()) << "nothing replayed at that time";
    // The vessel met in the replay: the chart centred on it, no longer following the ship.
    EXPECT_FALSE(watch.program().toolbar().checked(bridge::ToolButton::Auto));
    ASSERT_TRUE(watch.waitUntil(
        [&] {
            const chart::MapView* v = watch.program().mainView();
            return v && v->frontSceneCurrent();
        },
        10000));
    QPoint at;
    ASSERT_TRUE(watch.chartPoint(tLat, tLon, at)) << "the vessel is not on the chart";
    const QPoint centre(watch.window().canvas()->width() / 2, watch.window().canvas()->height() / 2);
    EXPECT_LE((at - centre).manhattanLength(), 6) << "the chart is not centred on the vessel";
    EXPECT_EQ(watch.program().voyage().player().findMmsi, -1);
}

namespace replay_radar {

using voldra_test::findRing;
using voldra_test::Ring;

struct Degrees {
    double lat = 0, lon = 0;
};

// The point `metres` from `from` on the initial bearing `azimuth` (WGS84).
Degrees direct(Degrees from, double azimuthDeg, double metres)
{
    Degrees to;
    GeographicLib::Geodesic::WGS84().Direct(from.lat, from.lon, azimuthDeg, metres, to.lat, to.lon);
    return to;
}

}  // namespace replay_radar

// A voyage with a radar target is recorded and replayed as the navigator
// replays it: the Tools window's Log page, "Replay situation", the day and
// the minute on the replay dialog, "Show positions".  The ship lies still
// heading east with her radar antenna 270 m ahead and 30 m to port of the
// position antenna (the conning position at the position antenna); radar 1
// reports its target 0.45 NM on 030 (TTM, range and bearing from the
// antenna).  In the replay, long after radar 1 fell silent, the A1 button
// is still down and the target's ring stands on the chart where the test
// puts it with GeographicLib: the fix, the antenna offset on the heading,
// then the target's bearing and range; placed from the position antenna it
// would stand some 40 pixels off.  With the radar set to report from the
// conning position ("conning_radar") the target stands at its bearing and
// range from the conning position instead, the antenna 40 pixels off.
void replayedRadarTarget(Watch& watch, bool fromConning)
{
    using namespace replay_radar;
    watch_test::WatchOptions options;
    options.ini =
        "[NmeaPort]\nsensor_port_8=13\n"
        "[ShipData]\nboat_length=300\nboat_width=40\ngps_bow1=280\ngps_stbd1=15\nconn_bow=280\nconn_stbd=15\n"
        "radar_bow1=10\nradar_stbd1=-15\n";
    if (fromConning) options.ini += "[Setup]\nconning_radar=1\n";
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();

    const Degrees fix{watch.ship.lat, watch.ship.lon};
    // Heading 090: 270 m ahead and 30 m to port.
    const Degrees antenna = direct(fix, 90.0 - std::atan2(30.0, 270.0) * 180.0 / M_PI, std::hypot(270.0, 30.0));
    const double rangeNm = 0.45, bearing = 30.0;
    // The conning position is the position antenna's.
    const Degrees fromAntenna = direct(antenna, bearing, rangeNm * 1852.0);
    const Degrees fromFix = direct(fix, bearing, rangeNm * 1852.0);
    const Degrees target = fromConning ? fromFix : fromAntenna;
    const Degrees other = fromConning ? fromAntenna : fromFix;
    const std::string ttm = voldra_test::withChecksum("$RATTM,05,0.450,030.0,T,0.0,0.0,T,0.45,0.0,N,TGT5,T,,,A");

    // Radar 1's target heard and shown (A1 down) while a minute goes into
    // the replay file; its report comes after the second's fix has been
    // taken (the program takes radar targets only once it has a fix).
    watch.ship.sending = false;
    const auto second = [&] {
        ASSERT_TRUE(watch.feed(watch.shipSentences()));
        p.scheduler().fire(bridge::Tick::Ms100);
        ASSERT_TRUE(watch.feed(ttm));
        watch.second();
    };
    second();
    ASSERT_TRUE(watch.button(QStringLiteral("Arpa1Btn")) && watch.button(QStringLiteral("Arpa1Btn"))->isVisible())
        << "no A1 button with radar 1 on the network input";
    if (!p.toolbar().checked(bridge::ToolButton::Arpa1)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("Arpa1Btn"))); }
    for (int s = 0; s < 70; ++s) second();
    watch.ship.sending = true;
    ASSERT_TRUE(p.toolbar().checked(bridge::ToolButton::Arpa1));

    // The replay of 12:01 of the watch's day (UTC+0).
    ASSERT_TRUE(watch.toolsPage(QStringLiteral("TabLog")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnReplay")));
    mainwindow::ReplayDialog* dialog = watch.window().voyageForms().replayDialog();
    ASSERT_TRUE(dialog && dialog->isVisible()) << "the replay dialog did not open";
    ASSERT_TRUE(p.voyage().replayMode());
    dialog->dateEdit()->setDate(QDate(2026, 12, 1));
    dialog->timeEdit()->setTime(QTime(12, 1));
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_TRUE(p.voyage().speedButtonEnabled()) << "nothing replayed at 12:01";
    // Pressed again a second later, once the replayed own ship has been
    // placed (and the radar antenna with her): the same minute shows again.
    watch.sail(1);
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_TRUE(p.voyage().speedButtonEnabled()) << "nothing replayed at 12:01 the second time";
    // Radar 1 is silent (the replay takes no sentences): its input runs out
    // and the target buttons are looked at again (every ten seconds).
    ASSERT_TRUE(watch.sailUntil([&] { return p.nmea().SensorTimeout[sensors::CounterArpa1] < 0; }, 20));
    watch.sail(11);

    const auto picture = [&] {
        watch.sail(1);
        EXPECT_TRUE(watch.sceneShown());
        return watch.chartPicture().convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_TRUE(p.toolbar().checked(bridge::ToolButton::Arpa1)) << "the A1 button went up in the replay";
    const QImage with = picture();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("Arpa1Btn")));
    ASSERT_FALSE(p.toolbar().checked(bridge::ToolButton::Arpa1));
    const QImage without = picture();

    QPoint expected, wrong;
    ASSERT_TRUE(watch.chartPoint(target.lat, target.lon, expected)) << "the target's place is off the chart";
    ASSERT_TRUE(watch.chartPoint(other.lat, other.lon, wrong));
    // The scene tells the antenna from the position antenna.
    ASSERT_GT((expected - wrong).manhattanLength(), 30);
    const Ring ring = findRing(without, with, expected, 40);
    EXPECT_GE(ring.score, 28) << "no radar target's ring drawn near (" << expected.x() << ", " << expected.y() << ")";
    EXPECT_LE(std::hypot(ring.centre.x() - expected.x(), ring.centre.y() - expected.y()), 3.0)
        << "the replayed target is drawn at (" << ring.centre.x() << ", " << ring.centre.y() << "), its place is ("
        << expected.x() << ", " << expected.y() << ")";
}

TEST_F(WatchTest, AReplayedRadarTargetIsDrawnWhereItsRadarReportedIt) { replayedRadarTarget(watch, false); }

TEST_F(WatchTest, AReplayedTargetOfARadarReportingFromTheConningPositionIsDrawnWhereItReportedIt)
{
    replayedRadarTarget(watch, true);
}

namespace {

// An AIS payload written field by field (six-bit text, armoured).
class AisBits {
public:
    AisBits& put(std::uint32_t v, int width)
    {
        for (int b = width - 1; b >= 0; --b) bits_.push_back(((v >> b) & 1u) != 0);
        return *this;
    }
    AisBits& text(const std::string& s)
    {
        for (const char c : s) put(std::uint32_t(c >= 64 ? c - 64 : c), 6);
        return *this;
    }
    sensors::AisPayload payload() const
    {
        sensors::AisPayload p;
        for (std::size_t i = 0; i < bits_.size(); i += 6) {
            unsigned v = 0;
            for (std::size_t k = 0; k < 6; ++k) v = (v << 1) | ((i + k < bits_.size() && bits_[i + k]) ? 1u : 0u);
            p.text.push_back(char(v < 40 ? v + 48 : v + 56));
        }
        p.fillBits = int((6 - bits_.size() % 6) % 6);
        return p;
    }

private:
    std::vector<bool> bits_;
};

}  // namespace

TEST_F(WatchTest, SafetyMessagesAndTransponderAlarmsReachTheTargetDialog)
{
    // The AIS transponder on COM4.
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nport_active_4=1\nsensor_port_12=4\n";
    ASSERT_EQ(watch.startStill(options), "");
    const std::shared_ptr<watch_test::LineEnd> transponder = watch.lines[4];
    ASSERT_TRUE(transponder);
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ArpaDlg"));
    QWidget* dialog = form ? form->widget() : nullptr;
    ASSERT_TRUE(dialog);
    ASSERT_FALSE(dialog->isVisible());
    const auto memo = [&] { return dialog->findChild<QPlainTextEdit*>(QStringLiteral("memoTxt"))->toPlainText(); };
    const auto header = [&] { return dialog->findChild<QComboBox*>(QStringLiteral("cmbMess"))->currentText(); };

    // A safety broadcast from another ship.
    AisBits safety;
    safety.put(14, 6).put(0, 2).put(257000789, 30).put(0, 2).text("SECURITE GALE");
    std::string vdm;
    for (const auto& s : sensors::aisSentences(safety.payload())) vdm += s;
    transponder->receive(vdm);
    watch.sail(1);
    ASSERT_TRUE(dialog->isVisible()) << "the safety message did not open the target dialog";
    EXPECT_EQ(memo(), QStringLiteral("SECURITE GALE"));
    // The target's values carry their units.
    const std::pair<const char*, const char*> units[] = {
        {"txArpaDst", " NM"}, {"txArpaSog", " kn"}, {"txArpaCpa", " NM"}, {"txArpaTcpa", " min"}};
    for (const auto& [name, unit] : units) {
        auto* value = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(value) << name;
        EXPECT_TRUE(value->text().endsWith(QString::fromLatin1(unit))) << name << ": " << value->text().toStdString();
    }
    EXPECT_TRUE(header().contains(QStringLiteral("257000789  Bd.Safe"))) << header().toStdString();
    auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("btnOK"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_FALSE(dialog->isVisible());

    // The transponder's alarm: the own AIS record with the alarm to acknowledge.
    transponder->clearSent();
    transponder->receive(toolsLine("$AIALR,120000.00,006,A,V,AIS:_Tx_malfunction"));
    watch.sail(1);
    ASSERT_TRUE(dialog->isVisible()) << "the transponder alarm did not open the target dialog";
    EXPECT_EQ(header(), QStringLiteral("ALARM -- ALARM -- ALARM -- ALARM"));
    EXPECT_EQ(memo(), QStringLiteral("AIS:_Tx_malfunction"));
    auto* confirm = dialog->findChild<QAbstractButton*>(QStringLiteral("btnConfirm"));
    ASSERT_TRUE(confirm && confirm->isEnabled() && confirm->isVisible());
    EXPECT_EQ(watch.program().targets().selectedTarget, sensors::kOwnAisSlot);
}

// The own voyage data typed with the trackball alone: the transponder's
// alarm opens the own AIS record, "Change" shows the voyage data with the
// on-screen keyboard, whose keys type into the field last clicked; "Set"
// sends what was typed to the transponder.
TEST_F(WatchTest, TheOwnVoyageDataAreTypedOnTheOnScreenKeyboardAndSentToTheTransponder)
{
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nport_active_4=1\nsensor_port_12=4\n";
    ASSERT_EQ(watch.startStill(options), "");
    const std::shared_ptr<watch_test::LineEnd> transponder = watch.lines[4];
    ASSERT_TRUE(transponder);
    // The transponder reports the own ship (VDO), then its alarm.
    sensors::AisPositionReport own;
    own.mmsi = 257999001;
    const auto [lat, lon] = watch.ownDegrees();
    own.lat = lat;
    own.lon = lon;
    for (std::string s : sensors::aisSentences(sensors::encodeAisPosition(own))) {
        s = s.substr(0, s.find('*'));
        s.replace(s.find("VDM"), 3, "VDO");
        transponder->receive(toolsLine(s));
    }
    watch.sail(1);
    transponder->receive(toolsLine("$AIALR,120000.00,006,A,V,AIS:_Tx_malfunction"));
    watch.sail(1);
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ArpaDlg"));
    QWidget* dialog = form ? form->widget() : nullptr;
    ASSERT_TRUE(dialog && dialog->isVisible()) << "the transponder alarm did not open the target dialog";
    const auto child = [&](const char* name) { return dialog->findChild<QWidget*>(QString::fromLatin1(name)); };
    QWidget* change = child("btnOwn");
    ASSERT_TRUE(change && change->isVisible()) << "no \"Change\" for the own AIS record";
    QTest::mouseClick(change, Qt::LeftButton);
    mainwindow_test::settle(2);
    QWidget* keyboard = child("iKeyBoard1");
    ASSERT_TRUE(keyboard && keyboard->isVisible()) << "no on-screen keyboard with the own voyage data";
    auto* destination = dialog->findChild<QComboBox*>(QStringLiteral("cmbDest"));
    auto* persons = dialog->findChild<QLineEdit*>(QStringLiteral("edPersons"));
    ASSERT_TRUE(destination && persons);
    const auto key = [&](const QString& caption) {
        for (auto* b : keyboard->findChildren<QPushButton*>())
            if (b->text() == caption) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    };
    const auto type = [&](const QString& text) {
        for (const QChar c : text)
            if (!key(QString(c))) return false;
        return true;
    };

    // The keys go to the destination first.
    const QString backspace = QString::fromUtf8("\u2190");
    for (qsizetype i = destination->currentText().size(); i > 0; --i) ASSERT_TRUE(key(backspace));
    ASSERT_TRUE(type(QStringLiteral("GRIMSBX")));
    ASSERT_TRUE(key(backspace));
    ASSERT_TRUE(type(QStringLiteral("Y")));
    EXPECT_EQ(destination->currentText(), QStringLiteral("GRIMSBY"));
    // A click on the persons field takes the keys there.
    QTest::mouseClick(persons, Qt::LeftButton, Qt::NoModifier, QPoint(persons->width() - 4, persons->height() / 2));
    mainwindow_test::settle(2);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(key(backspace));
    ASSERT_TRUE(type(QStringLiteral("23")));
    EXPECT_EQ(persons->text().trimmed(), QStringLiteral("23"));
    EXPECT_EQ(destination->currentText(), QStringLiteral("GRIMSBY"));
    // Back to the destination by a click at its start: the caret goes to
    // the end of its text before the key acts.
    QTest::mouseClick(destination->lineEdit(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(2, destination->lineEdit()->height() / 2));
    mainwindow_test::settle(2);
    ASSERT_TRUE(key(backspace));
    ASSERT_TRUE(type(QStringLiteral("Y")));
    EXPECT_EQ(destination->currentText(), QStringLiteral("GRIMSBY"));
    EXPECT_EQ(persons->text().trimmed(), QStringLiteral("23"));

    // "Set": the voyage data typed go to the transponder.
    QWidget* set = child("btnSet");
    ASSERT_TRUE(set && set->isEnabled()) << "typing on the keyboard did not count as a change";
    transponder->clearSent();
    QTest::mouseClick(set, Qt::LeftButton);
    watch.sail(1);
    ASSERT_TRUE(watch.waitUntil([&] { return transponder->sent().find("$AIVSD,") != std::string::npos; }, 5000));
    const std::string sent = transponder->sent();
    EXPECT_NE(sent.find(",23,GRIMSBY,"), std::string::npos) << sent;
}

TEST_F(WatchTest, TheConningPanelHandsEveryKeyToTheWindowAndShowsItsOutlineWhileDragged)
{
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ConningBtn")));
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("DockingForm"));
    QWidget* panel = form ? form->widget() : nullptr;
    ASSERT_TRUE(panel && panel->isVisible()) << "no conning panel";

    // Keys typed on the panel act as keys of the window: Page Down zooms in,
    // Page Up zooms out; F4 closes the panel.
    struct Case {
        Qt::Key key;
        int direction;  // of the scale: -1 smaller (zoomed in), +1 larger
    };
    for (const Case c : {Case{Qt::Key_PageDown, -1}, Case{Qt::Key_PageUp, +1}}) {
        const double before = watch.scale();
        QTest::keyClick(panel, c.key);
        watch.sail(1);
        ASSERT_TRUE(watch.waitUntil([&] { return watch.scale() != before; }, 5000))
            << "the key on the panel did not reach the window (" << c.key << ")";
        EXPECT_EQ(watch.scale() < before ? -1 : 1, c.direction);
    }

    // Dragged: the outline shows on the chart where the panel would go,
    // and the panel goes there when the button is let go (right and down:
    // a form is kept whole on the screen).
    const QPoint start = panel->pos();
    const QPoint grip(panel->width() / 2, 20);
    QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(60, 40)), panel->mapToGlobal(QPointF(grip)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    mainwindow_test::settle(2);
    QRubberBand* outline = watch.window().dragOutline();
    ASSERT_TRUE(outline && outline->isVisible()) << "no outline while dragging";
    // About the panel's size, about where it would go (the outline hugs the skin).
    const QPoint expected = watch.window().canvas()->mapFromGlobal(panel->mapToGlobal(QPoint(60, 40)));
    EXPECT_LE(std::abs(outline->geometry().left() - expected.x()), 40) << outline->geometry().left();
    EXPECT_LE(std::abs(outline->geometry().top() - expected.y()), 40) << outline->geometry().top();
    EXPECT_LE(std::abs(outline->width() - panel->width()), 60);
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, grip + QPoint(60, 40));
    mainwindow_test::settle(2);
    EXPECT_FALSE(outline->isVisible()) << "the outline stays after the drag";
    EXPECT_EQ(panel->pos(), start + QPoint(60, 40));

    QTest::keyClick(panel, Qt::Key_F4);
    mainwindow_test::settle(2);
    EXPECT_FALSE(panel->isVisible());
}

// "To second ECDIS" on the Data page: offered as soon as the second station's
// address is in the settings (the page is made before they are loaded), and
// its box tells what happened once the upload has ended.  The second station
// not answering, the navigator reads that nothing was sent, never a
// "Transfered" box before anything left.
TEST_F(WatchTest, ToSecondEcdisIsOfferedWithTheAddressAndTellsWhetherItWasSent)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string dead = std::to_string(probe.serverPort());
    probe.close();
    watch_test::WatchOptions options;
    options.ini = "[StationLink]\npeer_ftp_port=" + dead + "\npeer_command_port=" + dead + "\n";
    options.atConstruction = [](bridge::MainProgram& p) {
        core::SetupRec rec = core::DefaultSetupRec();
        std::memcpy(rec.transfer_ip, "127.0.0.1", 10);
        ASSERT_TRUE(core::WriteSetupRecFile(p.folder().root() + QStringLiteral("/dta4.res"), rec));
    };
    ASSERT_EQ(watch.startStill(options), "");

    auto* tools = watch.window().findChild<QTabWidget*>(QStringLiteral("ToolDlg"));
    ASSERT_TRUE(tools);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ToolBtn")));
    QWidget* page = tools->findChild<QWidget*>(QStringLiteral("TabData"));
    ASSERT_TRUE(page);
    tools->setCurrentWidget(page);
    mainwindow_test::settle(2);
    auto* send = page->findChild<QRadioButton*>(QStringLiteral("rgDataData_2"));
    ASSERT_TRUE(send && send->isVisible());
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->text(), QStringLiteral("To second ECDIS"));
    send->click();
    auto* area = page->findChild<QCheckBox*>(QStringLiteral("ckDataArea"));
    ASSERT_TRUE(area);
    if (area->isChecked()) area->click();
    const std::size_t before = watch.boxes().size();
    page->findChild<QPushButton*>(QStringLiteral("btnDataExecute"))->click();
    const auto told = [&] {
        for (std::size_t i = before; i < watch.boxes().size(); ++i)
            if (watch.boxes()[i].caption == QStringLiteral("To second ECDIS")) return true;
        return false;
    };
    ASSERT_TRUE(watch.waitUntil(told, 20000));
    for (std::size_t i = before; i < watch.boxes().size(); ++i) {
        const bridge::BoxRequest& box = watch.boxes()[i];
        EXPECT_NE(box.caption, QStringLiteral("Transfered")) << box.text.toStdString();
        if (box.caption == QStringLiteral("To second ECDIS")) {
            EXPECT_TRUE(box.text.startsWith(QStringLiteral("Not sent to the second station")))
                << box.text.toStdString();
        }
    }
}

// Both stations record the same ship's track from one place.  The
// navigator of station A sends its tracks with "To second ECDIS" on the
// Data page to station B, which runs: B keeps its own track and stores A's
// beside it (its start one unit north), both with all their points, and
// A's navigator reads that the tracks were sent.
TEST_F(WatchTest, TracksSentToTheSecondStationAreKeptBesideItsOwnTrack)
{
    const quint16 aCommand = voldra_test::loopbackPort(), aFtp = voldra_test::loopbackPort();
    const quint16 bCommand = voldra_test::loopbackPort(), bFtp = voldra_test::loopbackPort();
    ASSERT_TRUE(aCommand && aFtp && bCommand && bFtp);
    const auto link = [](quint16 command, quint16 ftp, quint16 peerCommand, quint16 peerFtp) {
        return "[StationLink]\ncommand_port=" + std::to_string(command) + "\nftp_port=" + std::to_string(ftp) +
            "\npeer_command_port=" + std::to_string(peerCommand) + "\npeer_ftp_port=" + std::to_string(peerFtp) + "\n";
    };
    const auto withPeerAddress = [](const QString& folder) {
        core::SetupRec rec = core::DefaultSetupRec();
        std::memcpy(rec.transfer_ip, "127.0.0.1", 10);
        return core::WriteSetupRecFile(folder + QStringLiteral("/dta4.res"), rec);
    };

    // Station B, started ten minutes earlier by its clock.
    bridge_test::ProgramRig b;
    b.clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(watch_test::kWatchStartUtc - 600)));
    ASSERT_TRUE(withPeerAddress(b.root()));
    std::string error;
    bridge::MainProgram* pb =
        b.startOnDemo("[MenuSetup]\nchartset_1=1\n" + link(bCommand, bFtp, aCommand, aFtp), error);
    ASSERT_TRUE(pb) << error;

    watch_test::WatchOptions options;
    options.ini = link(aCommand, aFtp, bCommand, bFtp);
    options.atConstruction = [&](bridge::MainProgram& p) { ASSERT_TRUE(withPeerAddress(p.folder().root())); };
    ASSERT_EQ(watch.startStill(options), "");
    // A's track takes a point a minute while the ship makes way.
    watch.ship.sog = 6;
    const auto trackOfA = [&] {
        const std::vector<records::DbObjectHeader> tracks = watch.storedHeaders(records::KindTrack);
        return tracks.empty() ? records::DbObjectHeader{} : tracks.front();
    };
    ASSERT_TRUE(watch.sailUntil([&] { return storedPoints(watch, trackOfA().id).size() >= 3; }, 240));
    const records::DbObjectHeader trackA = trackOfA();
    const int pointsA = int(storedPoints(watch, trackA.id).size());

    // B's own track starts where A's does.
    pb->nmea().own.OwnLat = trackA.startLat / 600000.0;
    pb->nmea().own.OwnLon = trackA.startLon / 600000.0;
    pb->scheduler().fire(bridge::Tick::S10);
    const auto tracksOfB = [&] {
        std::vector<records::DbObjectHeader> out;
        records::Bytes rec;
        for (int rc = pb->database()->headers().first(records::key::KindId, rec); rc == records::IsamOk;
             rc = pb->database()->headers().next(records::key::KindId, rec))
            if (const auto h = records::fromBytes<records::DbObjectHeader>(rec); h.kind == records::KindTrack)
                out.push_back(h);
        return out;
    };
    ASSERT_EQ(tracksOfB().size(), 1u);
    const records::DbObjectHeader trackB = tracksOfB().front();
    ASSERT_EQ(trackB.startLat, trackA.startLat);
    ASSERT_EQ(trackB.startLon, trackA.startLon);
    const auto pointsOf = [&](std::int32_t id) {
        records::DbPoint probe{};
        probe.objectId = id;
        records::Bytes rec;
        int n = 0;
        for (int rc = pb->database()->points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(probe),
                                                                   rec);
             rc == records::IsamOk && records::fromBytes<records::DbPoint>(rec).objectId == id;
             rc = pb->database()->points().next(records::key::PointOfObject, rec))
            ++n;
        return n;
    };
    const int pointsB = pointsOf(trackB.id);
    ASSERT_GE(pointsB, 1);

    // "To second ECDIS", all tracks.
    QWidget* page = watch.toolsPage(QStringLiteral("TabData"));
    ASSERT_TRUE(page);
    auto* send = page->findChild<QRadioButton*>(QStringLiteral("rgDataData_2"));
    ASSERT_TRUE(send && send->isEnabled());
    send->click();
    auto* all = page->findChild<QRadioButton*>(QStringLiteral("rbDataAll"));
    ASSERT_TRUE(all);
    all->click();
    auto* area = page->findChild<QCheckBox*>(QStringLiteral("ckDataArea"));
    ASSERT_TRUE(area);
    if (area->isChecked()) area->click();
    auto* kinds = page->findChild<QListWidget*>(QStringLiteral("cklDataCopy"));
    ASSERT_TRUE(kinds && kinds->item(0)->text() == QStringLiteral("Past tracks"));
    kinds->item(0)->setCheckState(Qt::Checked);
    ASSERT_EQ(kinds->item(0)->checkState(), Qt::Checked);
    const std::size_t before = watch.boxes().size();
    page->findChild<QPushButton*>(QStringLiteral("btnDataExecute"))->click();

    const auto told = [&]() -> const bridge::BoxRequest* {
        for (std::size_t i = before; i < watch.boxes().size(); ++i)
            if (watch.boxes()[i].caption == QStringLiteral("To second ECDIS")) return &watch.boxes()[i];
        return nullptr;
    };
    const auto done = [&] { return told() && tracksOfB().size() == 2; };
    for (int i = 0; i < 120 && !done(); ++i) {
        watch.second();
        watch.waitUntil(done, 500);
    }
    ASSERT_TRUE(told());
    EXPECT_TRUE(told()->text.startsWith(QStringLiteral("Sent to the second station: tracks:1 ")))
        << told()->text.toStdString();
    const std::vector<records::DbObjectHeader> kept = tracksOfB();
    ASSERT_EQ(kept.size(), 2u);
    for (const records::DbObjectHeader& h : kept) {
        if (h.id == trackB.id) {
            EXPECT_EQ(h.time, trackB.time);
            EXPECT_EQ(h.startLat, trackB.startLat);
            EXPECT_GE(pointsOf(h.id), pointsB);
        } else {
            EXPECT_EQ(h.time, trackA.time);
            EXPECT_EQ(h.startLat, trackA.startLat + 1);
            EXPECT_EQ(h.startLon, trackA.startLon);
            EXPECT_EQ(pointsOf(h.id), pointsA);
        }
    }
    pb->teardown();
}
