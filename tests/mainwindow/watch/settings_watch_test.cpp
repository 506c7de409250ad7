// The navigator's watch and what the program keeps, asks and tells: the data
// page's date kept from one start to the next, the questions of the route
// bar with their own caption and icon, the past-track point a query click
// finds, the PC clock set from the fixes only when the settings say so (and
// a clear word when the system refuses), the socket errors of service mode
// in the socket texts, and the AIS transponder on the network input with a
// new message typed on the on-screen keyboard.
#include "mainwindow/watch/watch.h"

#include "bridge/editing/stored_objects_runtime.h"
#include "mainwindow/dialogs/object_query_dialog.h"

#include <QDateEdit>
#include <QPlainTextEdit>
#include <QTcpServer>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

std::string settingsLine(const std::string& body) { return voldra_test::withChecksum(body); }

// An AIS safety broadcast (type 14): type, repeat, MMSI, two spare bits and
// the text in six-bit characters, armoured as a transponder sends it.
sensors::AisPayload safetyBroadcast(std::int32_t mmsi, const std::string& text)
{
    std::vector<bool> bits;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(((v >> i) & 1u) != 0);
    };
    put(14, 6);
    put(0, 2);
    put(std::uint32_t(mmsi), 30);
    put(0, 2);
    for (const char c : text) put(std::uint32_t(c >= 64 ? c - 64 : c), 6);
    sensors::AisPayload p;
    p.fillBits = int((6 - bits.size() % 6) % 6);
    bits.resize(bits.size() + std::size_t(p.fillBits), false);
    for (std::size_t i = 0; i < bits.size(); i += 6) {
        int v = 0;
        for (std::size_t b = 0; b < 6; ++b) v = v * 2 + (bits[i + b] ? 1 : 0);
        p.text += char(v < 40 ? v + 48 : v + 56);
    }
    return p;
}
std::string vdmLines(const sensors::AisPayload& payload)
{
    std::string out;
    for (const std::string& s : sensors::aisSentences(payload)) out += settingsLine(s.substr(0, s.find('*')));
    return out;
}

// The box shown last whose text is `text`; null when none.
const bridge::BoxRequest* boxWithText(Watch& w, const QString& text)
{
    const auto& shown = w.boxes();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (it->text == text) return &*it;
    return nullptr;
}

int boxesWithCaption(Watch& w, const QString& caption)
{
    int n = 0;
    for (const bridge::BoxRequest& b : w.boxes()) n += b.caption == caption ? 1 : 0;
    return n;
}

std::int64_t clockSeconds(Watch& w)
{
    return std::chrono::duration_cast<std::chrono::seconds>(w.rig.clock.nowUtc().time_since_epoch()).count();
}

// A position fix of the ship at a time of day ("hhmmss.ss").
std::string ggaAt(Watch& w, const char* time)
{
    const auto [lat, lon] = w.ownDegrees();
    return settingsLine(std::string("$GPGGA,") + time + "," + Watch::latLonFields(lat, lon) +
                        ",1,08,0.9,10.0,M,0.0,M,,");
}

}  // namespace

// The date of the data page's picker is kept with the settings and shown
// again at the next start.
TEST_F(WatchTest, TheDataPagesDateIsKeptForTheNextStart)
{
    ASSERT_EQ(watch.startStill(), "");
    QWidget* page = watch.toolsPage(QStringLiteral("TabData"));
    ASSERT_TRUE(page);
    auto* save = page->findChild<QAbstractButton*>(QStringLiteral("rgDataData_0"));
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    mainwindow_test::settle(2);
    auto* date = page->findChild<QDateEdit*>(QStringLiteral("dtCopyFrom"));
    ASSERT_TRUE(date && date->isVisible());
    date->setDate(QDate(2026, 3, 15));
    mainwindow_test::settle(2);

    ASSERT_EQ(watch.restart(), "");
    const platform::IniFile ini(watch.root() + QStringLiteral("/Skarnelo.ini"));
    EXPECT_EQ(ini.readString("Dialogs", "copy_after", "").substr(0, 10), "2026-03-15");
    page = watch.toolsPage(QStringLiteral("TabData"));
    ASSERT_TRUE(page);
    date = page->findChild<QDateEdit*>(QStringLiteral("dtCopyFrom"));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->date(), QDate(2026, 3, 15));
}

// Every start begins with the safety contour at 30 m, whatever the last run
// chose on the Safety page (the navigator sets it for the voyage).
TEST_F(WatchTest, EveryStartBeginsWithTheSafetyContourAt30m)
{
    watch_test::WatchOptions options;
    options.voyageSafetyContour.clear();
    ASSERT_EQ(watch.startStill(options), "");
    QWidget* page = watch.toolsPage(QStringLiteral("TabSafety"));
    ASSERT_TRUE(page);
    auto* safety = page->findChild<QComboBox*>(QStringLiteral("cbSafety"));
    ASSERT_TRUE(safety && safety->isVisible());
    EXPECT_EQ(safety->currentText(), QStringLiteral("30 m"));
    ASSERT_TRUE(watch.chooseItem(QStringLiteral("cbSafety"), 6));
    EXPECT_EQ(+watch.program().settings().safety_depth, 12);

    ASSERT_EQ(watch.restart(), "");
    EXPECT_EQ(+watch.program().settings().safety_depth, 30);
    EXPECT_EQ(+watch.program().settings().safety_sel, 10);
    page = watch.toolsPage(QStringLiteral("TabSafety"));
    ASSERT_TRUE(page);
    safety = page->findChild<QComboBox*>(QStringLiteral("cbSafety"));
    ASSERT_TRUE(safety);
    EXPECT_EQ(safety->currentText(), QStringLiteral("30 m"));
}

// "Copy this route?" asks under "???" with the question icon.
TEST_F(WatchTest, TheRouteBarsQuestionsKeepTheirCaptionAndQuestionIcon)
{
    ASSERT_EQ(watch.startStill(), "");
    const auto [lat, lon] = watch.ownDegrees();
    ASSERT_TRUE(watch.drawMonitoredRoute({{lat, lon + 0.004}, {lat, lon + 0.012}, {lat - 0.002, lon + 0.018}}));
    watch.sail(1);
    watch.rig.boxes.answers.push_back(bridge::BoxAnswer::No);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnCopyRt")));
    watch.sail(1);
    const bridge::BoxRequest* asked = boxWithText(watch, QStringLiteral("Copy this route?"));
    ASSERT_TRUE(asked) << "no question before copying the route";
    EXPECT_EQ(asked->caption, QStringLiteral("???"));
    EXPECT_EQ(asked->icon, bridge::BoxIcon::Question);
    EXPECT_TRUE(asked->question);
}

// Two past-track points under the cursor: the query opens the first in ring
// order, from the ring index on (the oldest first).
TEST_F(WatchTest, TheQueryClickOpensThePastTrackPointFirstInRingOrder)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    const auto [lat, lon] = watch.ownDegrees();
    const double pointLat = lat + 0.004, pointLon = lon - 0.004;
    core::SetupRec& s = p.settings();
    s.ring_index = 300;
    for (const int index : {100, 600}) {
        core::TrackRingEntry& e = s.SecondaryTrackRing[index];
        const core::GeoPoint at = core::geoPointFromDegrees(pointLat, pointLon);
        e.lat = at.lat;
        e.lon = at.lon;
        e.cog = 900;
        e.sog = 80;
        e.time = std::int32_t(watch_test::kWatchStartUtc - 3600 + index);
    }
    ASSERT_TRUE(watch.clickButton(QStringLiteral("QueryBtn")));
    ASSERT_TRUE(watch.clickChart(pointLat, pointLon));
    watch.sail(1);
    auto* dialog = watch.window().findChild<dialogs::ObjectQueryDialog*>(QStringLiteral("QueryDlg"));
    ASSERT_TRUE(dialog && dialog->isVisible()) << "the query click opened no past-track point";
    EXPECT_TRUE(dialog->ObjData->toPlainText().startsWith(QStringLiteral(" Point: 601")))
        << dialog->ObjData->toPlainText().toStdString();
}

// The transponder reports on the network input: a new message typed on the
// on-screen keyboard goes back on that connection.
TEST_F(WatchTest, TheTransponderOnTheNetworkInputTakesAMessageTypedOnTheOnScreenKeyboard)
{
    ASSERT_EQ(watch.startStill(), "");
    sensors::AisPositionReport own;
    own.mmsi = 257999001;
    const auto [lat, lon] = watch.ownDegrees();
    own.lat = lat;
    own.lon = lon;
    std::string vdo;
    for (std::string s : sensors::aisSentences(sensors::encodeAisPosition(own))) {
        s = s.substr(0, s.find('*'));
        s.replace(s.find("VDM"), 3, "VDO");
        vdo += settingsLine(s);
    }
    ASSERT_TRUE(watch.feed(vdo));
    watch.sail(1);
    // A safety broadcast (type 14) from a station not among the targets
    // opens the target dialog on the own AIS record with its message panel.
    ASSERT_TRUE(watch.feed(vdmLines(safetyBroadcast(2579999, "SECURITE NAV WARNING"))));
    watch.sail(1);
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ArpaDlg"));
    ASSERT_TRUE(form);
    mainwindow_test::settle(2);
    QWidget* dialog = form->widget();
    ASSERT_TRUE(dialog && dialog->isVisible()) << "the transponder's alarm opened no target dialog";
    const auto child = [&](const char* name) { return dialog->findChild<QAbstractButton*>(QString::fromLatin1(name)); };
    const auto click = [&](const char* name) {
        QAbstractButton* b = child(name);
        if (!b || !b->isVisible() || !b->isEnabled()) return false;
        QTest::mouseClick(b, Qt::LeftButton);
        mainwindow_test::settle(2);
        return true;
    };

    ASSERT_TRUE(child("btnMess") && child("btnMess")->isChecked()) << "the message panel is not shown";
    ASSERT_TRUE(click("btnNew"));
    QWidget* keyboard = dialog->findChild<QWidget*>(QStringLiteral("iKeyBoardMemo"));
    ASSERT_TRUE(keyboard && keyboard->isVisible()) << "no on-screen keyboard with a new message";
    const auto key = [&](const QString& caption) {
        for (auto* b : keyboard->findChildren<QPushButton*>())
            if (b->text() == caption) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    };
    for (const QChar c : QStringLiteral("FOG AHEAX"))
        ASSERT_TRUE(key(c == QLatin1Char(' ') ? QStringLiteral("Space") : QString(c)));
    ASSERT_TRUE(key(QString::fromUtf8("\u2190")));
    ASSERT_TRUE(key(QStringLiteral("D")));
    auto* memo = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memoTxt"));
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("FOG AHEAD"));
    ASSERT_TRUE(click("btnSend")) << "typing on the keyboard did not make the message ready to send";
    ASSERT_TRUE(watch.waitUntil([&] { return watch.networkReplies().find("!AIBBM,1,1,") != std::string::npos; }, 5000))
        << "no message on the network input: " << watch.networkReplies();
    EXPECT_FALSE(keyboard->isVisible());
}

// In service mode a network input that cannot connect shows the socket's
// error message as the caption and its WinSock text.
TEST_F(WatchTest, InServiceModeASocketErrorShowsTheSocketTexts)
{
    // The service marker on drive C:.
    ASSERT_TRUE(QDir(watch.root()).mkpath(QStringLiteral("driveC")));
    QFile marker(watch.root() + QStringLiteral("/driveC/VoldraService.txt"));
    QFile drives(watch.root() + QStringLiteral("/drives.ini"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly) && drives.open(QIODevice::WriteOnly));
    drives.write("[Drives]\nC=driveC\n");
    drives.close();
    // Network input 2 on a port nobody listens on.
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nport_active_14=1\ntcp_adr_2=127.0.0.1\ntcp_port_2=" + std::to_string(closed) + "\n";
    ASSERT_EQ(watch.startStill(options), "");
    ASSERT_TRUE(watch.program().serviceMode());
    ASSERT_TRUE(watch.sailUntil(
        [&] { return boxWithText(watch, QStringLiteral("#10061 Connection refused.")) != nullptr; }, 10))
        << "no box of the refused connection";
    const bridge::BoxRequest* box = boxWithText(watch, QStringLiteral("#10061 Connection refused."));
    EXPECT_EQ(box->caption, QStringLiteral("Connection refused"));
    EXPECT_EQ(box->icon, bridge::BoxIcon::Warning);
}

// Outside service mode the same error is only logged.
TEST_F(WatchTest, OutsideServiceModeASocketErrorShowsNoBox)
{
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nport_active_14=1\ntcp_adr_2=127.0.0.1\ntcp_port_2=" + std::to_string(closed) + "\n";
    ASSERT_EQ(watch.startStill(options), "");
    ASSERT_FALSE(watch.program().serviceMode());
    watch.sail(3);
    EXPECT_EQ(boxWithText(watch, QStringLiteral("#10061 Connection refused.")), nullptr);
}

// The PC clock is left to the system unless the settings say otherwise.
TEST_F(WatchTest, ThePcClockIsNotSetFromTheFixesByDefault)
{
    ASSERT_EQ(watch.startStill(), "");
    const std::int64_t before = clockSeconds(watch);
    ASSERT_TRUE(watch.feed(ggaAt(watch, "130000.00")));
    watch.sail(1);
    EXPECT_LT(clockSeconds(watch) - before, 60) << "the clock was set with the setting off";
    EXPECT_EQ(boxesWithCaption(watch, QStringLiteral("PC clock")), 0);
}

// With the setting on, a full hour's fix 6 s or more off sets the clock; a
// refusal of the system is told once, with its reason.
TEST_F(WatchTest, ThePcClockIsSetFromAFullHoursFixWhenTheSettingIsOnAndARefusalIsTold)
{
    watch_test::WatchOptions options;
    options.ini = "[Program]\nSetClockFromFix=1\n";
    ASSERT_EQ(watch.startStill(options), "");
    ASSERT_TRUE(watch.feed(ggaAt(watch, "130000.00")));
    // 1 December 2026 13:00:00 UTC, and on from there.
    ASSERT_TRUE(watch.sailUntil([&] { return clockSeconds(watch) >= watch_test::kWatchStartUtc + 3600; }, 5))
        << "the clock was not set from the fix";
    EXPECT_LT(clockSeconds(watch), watch_test::kWatchStartUtc + 3600 + 10);
    EXPECT_EQ(boxesWithCaption(watch, QStringLiteral("PC clock")), 0);

    // The system refuses the next set: the navigator is told why, once.
    watch.rig.clock.setAcceptSet(false, "Operation not permitted");
    for (const char* time : {"140000.00", "150000.00"}) {
        ASSERT_TRUE(watch.feed(ggaAt(watch, time)));
        watch.sail(1);
    }
    EXPECT_LT(clockSeconds(watch), watch_test::kWatchStartUtc + 3600 + 60);
    ASSERT_EQ(boxesWithCaption(watch, QStringLiteral("PC clock")), 1);
    for (const bridge::BoxRequest& b : watch.boxes()) {
        if (b.caption != QStringLiteral("PC clock")) continue;
        EXPECT_TRUE(b.text.contains(QStringLiteral("Operation not permitted"))) << b.text.toStdString();
        EXPECT_TRUE(b.text.contains(QStringLiteral("SetClockFromFix"))) << b.text.toStdString();
    }
}
