// A navigator's watch on the running program: the main program and its main
// window on a program folder made like the demo's (the demo chart set, the
// language file when the build has one, the demo's sensor settings), with a
// simulated ship and AIS targets sending their sentences through the first
// network input, as Sentrel serves them in the demo.  The watch answers the
// questions, presses the tool-bar buttons and keys, clicks the chart and
// reads back what the navigator sees: the readouts, the scale, the chart's
// pixels, the alarm box, the records stored, the sentences sent on the
// output port and the forms open.
//
// Time is the watch's: the program's clock is a fake one and the ticks run
// when the watch lets a second pass (ten 100 ms passes, five 200 ms passes,
// then the one-second tick; the 5 s and 10 s ticks on their seconds), so a
// scene reads the same on a loaded machine.  The chart views draw and look
// ahead on their own threads in real time; the helpers wait for them.
//
// Adding a scene: a TEST_F on WatchTest (or a fixture derived from it) in a
// *_test.cpp of this folder; start() with the options the scene needs, then
// sail(), press(), clickChart(), ... and EXPECTs on what is shown.
#pragma once

#include "mainwindow/dialogs/symbol_dialog.h"
#include "mainwindow/main_window.h"
#include "mainwindow/support/window_app.h"

#include "alarms/volume_manager.h"

#include "bridge/presentation/colour_scheme.h"
#include "bridge/program/main_program.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/support/program_rig.h"
#include "core/geodesy.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "platform/sound.h"
#include "records/object_database.h"
#include "records/records.h"
#include "tests/common/ais_text.h"
#include "tests/common/nmea_text.h"
#include "tools/demochart/chart_model.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace watch_test {

// The alarm sound as the loudspeaker hears it.
class RecordingSound final : public platform::ISoundPlayer {
public:
    bool playFile(const QString& path) override
    {
        ++plays;
        last = path;
        played.append(path);
        return failWith.isEmpty();
    }
    QString failure() const override { return failWith; }
    platform::SoundCheck check() override { return verdict; }
    int plays = 0;
    QString last;
    QStringList played;  // every file, in order
    QString failWith;    // set: no sound comes out, for this reason
    // The sound server's verdict on what was played: heard, unless a scene
    // stops the server taking it.
    platform::SoundCheck verdict{platform::SoundHeard::Heard, {}};
};

// The sound card's mixer: the master and wave output volumes last set
// (control range 0..1000; -1: never set).
struct MixerLevels {
    std::atomic<long> master{-1};
    std::atomic<long> wave{-1};
};

// The contrast of the text drawn in a picture: the background is the
// colour most of its pixels have, the text the pixel that stands out most
// from it (anti-aliased strokes still reach their full colour in the middle).
inline double textContrast(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
    if (counts.empty()) return 0;
    const QRgb back =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    double best = 1.0;
    for (const auto& [px, n] : counts)
        best = std::max(best, bridge::contrastRatio(bridge::toColorRef(QColor(px)), bridge::toColorRef(QColor(back))));
    return best;
}

// A cell of open water 20-50 m deep covering the box (degrees), to be
// written and imported by a scene.
inline demochart::Chart openWaterCell(const char* name, double west, double south, double east, double north)
{
    demochart::Chart chart;
    chart.name = name;
    const int outline = chart.addEdge({{west, south}, {east, south}, {east, north}, {west, north}, {west, south}});
    const auto area = [&](const char* acronym, demochart::AttributeValues attributes) {
        demochart::Feature f;
        f.acronym = acronym;
        f.primitive = demochart::Primitive::Area;
        f.attributes = std::move(attributes);
        f.rings = {{{outline, false}}};
        chart.add(std::move(f));
    };
    area("M_COVR", {{"CATCOV", "1"}});
    area("DEPARE", {{"DRVAL1", "20"}, {"DRVAL2", "50"}});
    return chart;
}

class WatchMixer final : public alarms::IMixer {
public:
    explicit WatchMixer(std::shared_ptr<MixerLevels> levels) : levels_(std::move(levels)) {}
    bool open(std::string&) override { return true; }
    void close() override {}
    std::optional<Control> findControl(const std::string& element) override
    {
        master_ = element == "Master";
        return Control{element, 0, 1000, 2, true};
    }
    std::optional<long> volume() override { return level().load(); }
    bool setVolume(long value, std::string&) override
    {
        level() = value;
        return true;
    }
    std::vector<int> pollDescriptors() override { return {}; }
    bool handleEvents() override { return false; }

private:
    std::atomic<long>& level() { return master_ ? levels_->master : levels_->wave; }
    std::shared_ptr<MixerLevels> levels_;
    bool master_ = true;
};

// A serial line as the equipment on its far end sees it: the bytes sent and
// the DTR and break lines (the alarm relays).  It outlives the program's
// port object, which the switch-off destroys; the output thread writes from
// its own thread.
class LineEnd {
public:
    std::string sent() const
    {
        std::lock_guard g(m_);
        return tx_;
    }
    void clearSent()
    {
        std::lock_guard g(m_);
        tx_.clear();
    }
    bool dtr() const
    {
        std::lock_guard g(m_);
        return dtr_;
    }
    int dtrPulses() const
    {
        std::lock_guard g(m_);
        return dtrPulses_;
    }
    bool breakOn() const
    {
        std::lock_guard g(m_);
        return break_;
    }
    // Bytes the equipment sends to the program on this line.
    void receive(const std::string& bytes)
    {
        std::lock_guard g(m_);
        rx_ += bytes;
    }

private:
    friend class WatchedLine;
    mutable std::mutex m_;
    std::string rx_;
    std::string tx_;
    bool dtr_ = false;
    bool break_ = false;
    int dtrPulses_ = 0;
};

// The program's side of such a line.
class WatchedLine final : public platform::ISerialPort {
public:
    explicit WatchedLine(std::shared_ptr<LineEnd> end) : end_(std::move(end)) {}
    bool open(const std::string& device, const platform::LineSettings&) override
    {
        device_ = device;
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::string device() const override { return device_; }
    int bytesWaiting() override
    {
        std::lock_guard g(end_->m_);
        return open_ ? int(end_->rx_.size()) : 0;
    }
    int read(char* data, int length) override
    {
        if (!open_) return -1;
        std::lock_guard g(end_->m_);
        const int n = std::min(length, int(end_->rx_.size()));
        end_->rx_.copy(data, std::size_t(n));
        end_->rx_.erase(0, std::size_t(n));
        return n;
    }
    int write(const char* data, int length, std::chrono::milliseconds) override
    {
        if (!open_) return -1;
        std::lock_guard g(end_->m_);
        end_->tx_.append(data, std::size_t(length));
        return length;
    }
    using ISerialPort::write;
    bool purge(platform::Purge which) override
    {
        std::lock_guard g(end_->m_);
        if (which != platform::Purge::Tx) end_->rx_.clear();
        return true;
    }
    bool setDtr(bool on) override
    {
        std::lock_guard g(end_->m_);
        if (on && !end_->dtr_) ++end_->dtrPulses_;
        end_->dtr_ = on;
        return true;
    }
    bool setBreak(bool on) override
    {
        std::lock_guard g(end_->m_);
        end_->break_ = on;
        return true;
    }
    platform::LineErrors takeLineErrors() override { return {}; }

private:
    std::shared_ptr<LineEnd> end_;
    std::string device_;
    std::atomic<bool> open_{false};
};

// The simulated own ship: where it is and what its sensors say.  Negative
// depth or heading: that sensor sends nothing.
struct Ship {
    double lat = 47.6630;
    double lon = -122.4300;
    double cog = 90.0;
    double sog = 8.0;
    double heading = 90.0;
    double depth = 9.5;
    bool sending = true;
};

// An AIS target on a set course.
struct AisTarget {
    std::int32_t mmsi = 0;
    double lat = 0, lon = 0, cog = 0, sog = 0;
};

struct WatchOptions {
    // More "Skarnelo.ini" lines (section headers included), merged into the
    // demo's: a key of a section the demo has is set in that section (the
    // program reads only the first section of a name).
    std::string ini;
    // The output port COM2 sends these sentence groups ("port_xmit_2": APB,
    // RMB, RMC and the route's sentences).
    int outputMask = 15;
    // The alarm port: COM3 ("port_alarm" 2).
    bool alarmPort = true;
    // Copy the build's language file into the folder when there is one.
    bool languageFile = true;
    QSize window{1280, 960};
    // Run on the new program before its window and its start-up stages, as
    // skarn3's command-line options do.
    std::function<void(bridge::MainProgram&)> atConstruction;
    // The safety contour the navigator sets for the voyage on the Safety
    // page once the program runs ("10 m"): every start begins at 30 m,
    // which makes the demo harbour's shores and shallows dangers all round.
    // Empty: the start's own.
    QString voyageSafetyContour = QStringLiteral("10 m");
};

// UTC time of the watch's start: 1 December 2026 12:00:00.
// The setup program's "Track Control" page with the route defaults the
// drawing scenes check (12 kn, lane 25, turn radius 4, waypoint warning
// choice 3), written into the program folder before the program reads it.
inline void writeRouteDefaults(bridge::MainProgram& p)
{
    core::SetupRec rec = core::DefaultSetupRec();
    rec.track_control[core::kTcRouteSpeed] = 12;
    rec.track_control[core::kTcRouteLane] = 25;
    rec.track_control[core::kTcRouteTurnRadius] = 4;
    rec.track_control[core::kTcWaypointWarnTime] = 3;
    ASSERT_TRUE(core::WriteSetupRecFile(p.folder().root() + QStringLiteral("/dta4.res"), rec));
}

inline constexpr std::int64_t kWatchStartUtc = 1796126400;

// The one application of a watch test program.
inline const bool kWatchApplication = mainwindow_test::makeApplication("watch_test");

class Watch {
public:
    Watch() = default;
    ~Watch() { stop(); }

    QString root() const { return rig.root(); }
    bridge::MainProgram& program() { return *rig.program; }
    mainwindow::MainWindow& window() { return *window_; }
    bridge_test::ProgramRig rig;
    Ship ship;
    std::vector<AisTarget> targets;
    RecordingSound sound;
    std::shared_ptr<MixerLevels> mixer = std::make_shared<MixerLevels>();
    // Lines by COM number (2 output, 3 alarm), as the program opened them.
    std::map<int, std::shared_ptr<LineEnd>> lines;

    // The folder made once: the demo chart set, the language file, the
    // settings; then the program started.  Empty when the program shows its
    // first chart picture with the ship on it, else what failed.
    // The ship lying still, heading east, so that what is drawn stays put.
    std::string startStill(const WatchOptions& options = {})
    {
        ship.sog = 0;
        ship.cog = 90;
        ship.heading = 90;
        return start(options);
    }
    // The own position in degrees.
    std::pair<double, double> ownDegrees()
    {
        const core::GeoPoint own = program().OwnPosNrm();
        return {core::nrm2deg(own.lat), core::nrm2deg(own.lon)};
    }
    // A still AIS vessel `nm` from the own ship on `bearing`; the sentences
    // of its static data, to feed when the scene wants them heard.
    std::string stillTarget(const sensors::AisStaticReport& data, double bearing, double nm)
    {
        const auto [lat, lon] = ownDegrees();
        const auto [tLat, tLon] = offset(lat, lon, bearing, nm);
        targets.push_back({data.mmsi, tLat, tLon, 0.0, 0.0});
        std::string statics;
        for (const auto& s : sensors::aisSentences(sensors::encodeAisStatic(data))) statics += s;
        return statics;
    }
    std::string start(const WatchOptions& options = {})
    {
        options_ = options;
        std::string error;
        if (!bridge_test::makeDemoChartSet(root(), "DEMO", error)) return "demo chart set: " + error;
        if (options.languageFile) copyLanguageFile();
        // The skin pack the build writes beside the programs, as the demo
        // and the setup program put it into the program folder.
        QFile::copy(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/osv2.dat"),
                    root() + QStringLiteral("/osv2.dat"));
        if (!server_.listen(QHostAddress::LocalHost, 0)) return "no listening socket for the network input";
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                client_ = s;
                QObject::connect(s, &QTcpSocket::readyRead, s,
                                 [this, s] { fromProgram_ += s->readAll().toStdString(); });
            }
        });
        bridge_test::writeIni(root(), mergedIni(demoIni(), options.ini));
        rig.clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(kWatchStartUtc)));
        return startProgram();
    }

    // Switches the program off as closing the window does (no questions)
    // and starts it again on the same folder; empty when the new start shows
    // its chart with the ship again.
    std::string restart()
    {
        switchOff();
        rig.program->teardown();
        window_.reset();
        rig.program.reset();
        client_ = nullptr;
        lines.clear();
        return startProgram();
    }

    // The window closed: the switch-off without questions.  True when it ran
    // to its end.
    bool switchOff()
    {
        if (!rig.program->ExitExecute(bridge::SwitchOffCause::WindowClose)) return false;
        // Its pauses (for the output thread and the lines) are real ones.
        return bridge_test::ProgramRig::waitFor([&] { return rig.program->switchOff().finished(); }, 5000);
    }

    // The main window goes while the program stays, as at the program's
    // end (the window first, then the program).
    void closeWindow() { window_.reset(); }

    void stop()
    {
        if (window_) window_.reset();
        if (rig.program) rig.program->teardown();
    }

    // ---- the ship and the targets ----

    // The ship's sentences of one second as the demo's simulator writes
    // them (GGA, VTG, HDT, DPT), then one position report per target.
    std::string shipSentences() const
    {
        std::string out;
        out += gga(ship.lat, ship.lon);
        out += vtg(ship.cog, ship.sog);
        if (ship.heading >= 0) out += hdt(ship.heading);
        if (ship.depth >= 0) out += dpt(ship.depth);
        for (const AisTarget& t : targets)
            out += voldra_test::aisPositionText(t.mmsi, t.lat, t.lon, t.cog, t.sog, int(t.cog));
        return out;
    }

    // Sends bytes through the network input and waits until the program
    // has taken them in; false when they did not arrive.
    bool feed(const std::string& bytes)
    {
        if (!waitForClient()) return false;
        client_->write(bytes.data(), qint64(bytes.size()));
        client_->flush();
        const std::string tail = bytes.size() > 12 ? bytes.substr(bytes.size() - 12) : bytes;
        return bridge_test::ProgramRig::waitFor(
            [&] {
                const std::string& text = program().nmea().NetInputText[0];
                return text.find(tail) != std::string::npos;
            },
            5000);
    }

    // One second of the watch: the ship's sentences (while it sends), the
    // ship and the targets move on, the clock goes on, and the ticks run as
    // the scheduler runs them.
    void second()
    {
        if (ship.sending) feed(shipSentences());
        for (int i = 0; i < 10; ++i) {
            program().scheduler().fire(bridge::Tick::Ms100);
            if (i % 2 == 1) program().scheduler().fire(bridge::Tick::Ms200);
        }
        move(ship.lat, ship.lon, ship.cog, ship.sog, 1.0);
        for (AisTarget& t : targets) move(t.lat, t.lon, t.cog, t.sog, 1.0);
        rig.clock.advance(std::chrono::seconds(1));
        ++seconds_;
        program().scheduler().fire(bridge::Tick::S1);
        if (seconds_ % 5 == 0) program().scheduler().fire(bridge::Tick::S5);
        if (seconds_ % 10 == 0) program().scheduler().fire(bridge::Tick::S10);
        mainwindow_test::settle(2);
    }
    void sail(int seconds)
    {
        for (int i = 0; i < seconds; ++i) second();
    }
    // Seconds pass until done() holds; false after `limit` seconds.
    bool sailUntil(const std::function<bool()>& done, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            second();
        }
        return done();
    }
    // Real time passes (for the views' threads) with the 100 ms passes
    // running, until done() holds; false after ms.
    bool waitUntil(const std::function<bool()>& done, int ms = 10000)
    {
        return bridge_test::ProgramRig::waitFor(
            [&] {
                program().scheduler().fire(bridge::Tick::Ms100);
                return done();
            },
            ms);
    }

    // The main view's scene is current and the window shows it: the
    // program took the scene (its full redraw after the scene's report).
    bool sceneShown(int ms = 10000)
    {
        return waitUntil([&] { return bridge_test::ProgramRig::chartTaken(program()); }, ms);
    }
    // The same for both views, the main view's and the overview's.
    bool viewsShown(int ms = 10000)
    {
        return waitUntil(
            [&] {
                return bridge_test::ProgramRig::chartTaken(program()) &&
                    bridge_test::ProgramRig::overviewTaken(program());
            },
            ms);
    }

    // The watch sails on, giving the overview's look-ahead worker real time
    // (it wakes every 2 s) after each second, until it has searched twice
    // more (so the second search started from the ship as it sails now)
    // and its report was handed over; false after `limit` seconds.
    bool lookAhead(int limit = 30)
    {
        chart::MapView* view = program().overviewView();
        if (!view) return false;
        const std::int32_t target = view->safety().Searches.load() + 2;
        for (int i = 0; i < limit; ++i) {
            second();
            if (!waitUntil([&] { return view->safety().Searches.load() >= target; }, 500)) continue;
            // The report reaches the main thread as a queued call; a pass takes it.
            for (int k = 0; k < 3; ++k) {
                mainwindow_test::settle(2);
                program().scheduler().fire(bridge::Tick::Ms100);
            }
            return true;
        }
        return false;
    }

    // ---- the navigator's hands ----

    // A key on the PC keyboard, to the window that has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_->canvas();
        QTest::keyClick(target, key, modifiers);
        mainwindow_test::settle(2);
    }
    // A key of the bridge keyboard as its relay reports it.
    void bridgeKey(int code)
    {
        program().keyboardHost().HandleKeyboardKey(code, 0);
        // The key's hold counter runs out before the same key counts again.
        for (int i = 0; i < 20; ++i) program().scheduler().fire(bridge::Tick::Ms25);
        mainwindow_test::settle(2);
    }
    // A list of the tool bar ("DispMode", "Daylight") set to an item as the
    // navigator picks it; false without the list.
    bool chooseItem(const QString& list, int item)
    {
        auto* box = window_->findChild<QComboBox*>(list);
        if (!box) return false;
        box->setCurrentIndex(item);
        emit box->activated(item);
        mainwindow_test::settle(2);
        return true;
    }
    // The colour scheme (bridge::SchemeDay, ...) chosen on the tool bar's
    // selector, and both charts drawn again in it.
    ::testing::AssertionResult chooseScheme(int scheme)
    {
        if (!chooseItem(QStringLiteral("Daylight"), scheme))
            return ::testing::AssertionFailure() << "no scheme selector";
        sail(1);
        if (!viewsShown(30000)) return ::testing::AssertionFailure() << "the charts were not drawn again";
        program().scheduler().fire(bridge::Tick::Ms100);
        mainwindow_test::settle();
        if (program().colours().scheme() != scheme)
            return ::testing::AssertionFailure()
                << "the scheme is " << program().colours().scheme() << ", not " << scheme;
        return ::testing::AssertionSuccess();
    }
    // The safety contour chosen on the Safety page ("10 m"), as the
    // navigator sets it for the voyage: every start begins at 30 m.
    bool chooseSafetyContour(const QString& text)
    {
        auto* box = window_->findChild<QComboBox*>(QStringLiteral("cbSafety"));
        return box && box->findText(text) >= 0 && chooseItem(QStringLiteral("cbSafety"), box->findText(text));
    }
    // The Tools window opened by its tool-bar button on its page `name`
    // ("TabSetup"); null when it cannot be.
    QWidget* toolsPage(const QString& name)
    {
        auto* tools = window_->findChild<QTabWidget*>(QStringLiteral("ToolDlg"));
        if (!tools || !clickButton(QStringLiteral("ToolBtn"))) return nullptr;
        QWidget* page = tools->findChild<QWidget*>(name);
        if (!page) return nullptr;
        tools->setCurrentWidget(page);
        mainwindow_test::settle(2);
        return page;
    }
    // A route drawn with the route bar ("Route", "Draw", a click per point,
    // "OK") and the question whether to monitor it answered Yes.
    bool drawMonitoredRoute(const std::vector<std::pair<double, double>>& points)
    {
        if (!clickButton(QStringLiteral("RouteBtn")) || !clickButton(QStringLiteral("btnDrawRt"))) return false;
        for (const auto& [lat, lon] : points)
            if (!clickChart(lat, lon)) return false;
        rig.boxes.answers.push_back(bridge::BoxAnswer::Yes);
        return clickButton(QStringLiteral("btnRtOk"));
    }
    // The stored objects' headers of one kind, in id order.
    std::vector<records::DbObjectHeader> storedHeaders(std::uint16_t kind)
    {
        std::vector<records::DbObjectHeader> out;
        records::IsamFile& headers = program().database()->headers();
        records::Bytes bytes;
        for (int r = headers.first(records::key::Id, bytes); r == records::IsamOk;
             r = headers.next(records::key::Id, bytes))
            if (const auto h = records::fromBytes<records::DbObjectHeader>(bytes); h.kind == kind) out.push_back(h);
        return out;
    }

    // A tool-bar button (by its name, "ZoomInBtn") clicked with the mouse.
    bool clickButton(const QString& name)
    {
        auto* b = window_->findChild<QAbstractButton*>(name);
        if (!b || !b->isVisible() || !b->isEnabled()) return false;
        QTest::mouseClick(b, Qt::LeftButton);
        mainwindow_test::settle(2);
        return true;
    }
    QAbstractButton* button(const QString& name) { return window_->findChild<QAbstractButton*>(name); }
    // The symbol tool ready to place a new symbol: the symbol dialog,
    // "Edit Symbol", "New symbol".
    bool armSymbolTool()
    {
        if (!clickButton(QStringLiteral("SymbolBtn"))) return false;
        mainwindow::IForm* form = window_->forms().existing(QStringLiteral("SymbDlg"));
        auto* dialog = form ? qobject_cast<dialogs::SymbolDialog*>(form->widget()) : nullptr;
        if (!dialog) return false;
        dialog->btnEditSymb->click();
        mainwindow_test::settle();
        return clickButton(QStringLiteral("btnSyDraw"));
    }
    // The chart clicked at a position (degrees); false when it is not on the chart.
    bool clickChart(double lat, double lon, Qt::MouseButton b = Qt::LeftButton)
    {
        QPoint at;
        if (!chartPoint(lat, lon, at)) return false;
        QTest::mouseMove(window_->canvas(), at);
        QTest::mouseClick(window_->canvas(), b, Qt::NoModifier, at);
        mainwindow_test::settle(2);
        return true;
    }
    bool chartPoint(double lat, double lon, QPoint& at)
    {
        const chart::MapView* view = program().mainView();
        QPointF p;
        if (!view || !view->GeoToScreen(core::geoPointFromDegrees(lat, lon), p)) return false;
        at = p.toPoint();
        return QRect(QPoint(0, 0), window_->canvas()->size()).contains(at);
    }

    // ---- what the navigator sees ----

    QString readout(const QString& name) const
    {
        if (QLabel* l = window_->readout(name)) return l->text();
        if (auto* l = window_->findChild<QLabel*>(name)) return l->text();
        return QStringLiteral("<no %1>").arg(name);
    }
    // The chart window as it is on the screen now.
    QImage chartPicture()
    {
        window_->canvas()->repaint();
        return window_->canvas()->grab().toImage();
    }
    // The alarm box's background as shown.
    QColor noticeColour() const { return window_->notice()->palette().color(QPalette::Window); }
    QString noticeText() const { return window_->notice()->text(); }
    // The scale the main view shows.
    double scale() { return program().mainView() ? program().mainView()->GetScale() : 0.0; }
    // Active alarms of a code.
    int active(int code) const
    {
        int n = 0;
        for (const auto& a : rig.program->alarmManager().entries())
            if (a.active && a.code == code) ++n;
        return n;
    }
    // Unacknowledged entries of a code in the alarm list (events included).
    int listed(int code) const
    {
        int n = 0;
        for (const auto& a : rig.program->alarmManager().entries())
            if (!a.acknowledged && a.code == code) ++n;
        return n;
    }
    // The sentences sent on the output port since the last clearSent().
    std::string sent() const
    {
        auto it = lines.find(2);
        return it == lines.end() ? std::string() : it->second->sent();
    }
    LineEnd* alarmLine() const
    {
        auto it = lines.find(3);
        return it == lines.end() ? nullptr : it->second.get();
    }
    // What the program wrote back on the network input so far.
    const std::string& networkReplies() const { return fromProgram_; }
    // The headers of the objects stored in the record database, by kind and id.
    std::vector<records::DbObjectHeader> storedHeaders()
    {
        std::vector<records::DbObjectHeader> out;
        records::ObjectDatabase* db = program().database();
        if (!db) return out;
        records::Bytes rec;
        for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
             rc = db->headers().next(records::key::KindId, rec))
            out.push_back(records::fromBytes<records::DbObjectHeader>(rec));
        return out;
    }
    // The questions and message boxes shown so far.
    const std::vector<bridge::BoxRequest>& boxes() const { return rig.boxes.shown; }

    // ---- sentences ----

    std::string clockText() const
    {
        const std::time_t t = std::chrono::system_clock::to_time_t(rig.clock.nowUtc());
        std::tm utc{};
        gmtime_r(&t, &utc);
        char s[16];
        std::snprintf(s, sizeof s, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
        return s;
    }
    std::string gga(double lat, double lon) const
    {
        char body[160];
        std::snprintf(body, sizeof body, "$GPGGA,%s,%s,1,08,0.9,10.0,M,0.0,M,,", clockText().c_str(),
                      latLonFields(lat, lon).c_str());
        return voldra_test::withChecksum(body);
    }
    static std::string vtg(double cog, double sog)
    {
        char body[96];
        std::snprintf(body, sizeof body, "$GPVTG,%.1f,T,,M,%.1f,N,%.1f,K,A", cog, sog, sog * 1.852);
        return voldra_test::withChecksum(body);
    }
    static std::string hdt(double heading)
    {
        char body[48];
        std::snprintf(body, sizeof body, "$HEHDT,%.1f,T", heading);
        return voldra_test::withChecksum(body);
    }
    static std::string dpt(double depth)
    {
        char body[48];
        std::snprintf(body, sizeof body, "$SDDPT,%.1f,0.0", depth);
        return voldra_test::withChecksum(body);
    }
    static std::string latLonFields(double lat, double lon)
    {
        const double alat = std::fabs(lat), alon = std::fabs(lon);
        const int latDeg = int(alat), lonDeg = int(alon);
        char s[64];
        std::snprintf(s, sizeof s, "%02d%07.4f,%c,%03d%07.4f,%c", latDeg, (alat - latDeg) * 60.0, lat < 0 ? 'S' : 'N',
                      lonDeg, (alon - lonDeg) * 60.0, lon < 0 ? 'W' : 'E');
        return s;
    }
    // Moves a position along a course for a time at a speed (flat earth,
    // enough for the harbour).
    static void move(double& lat, double& lon, double cog, double sog, double seconds)
    {
        const double nm = sog * seconds / 3600.0;
        const double rad = cog * M_PI / 180.0;
        lat += nm * std::cos(rad) / 60.0;
        lon += nm * std::sin(rad) / (60.0 * std::cos(lat * M_PI / 180.0));
    }
    // The position at a distance (NM) and bearing from another.
    static std::pair<double, double> offset(double lat, double lon, double bearing, double nm)
    {
        move(lat, lon, bearing, nm * 3600.0, 1.0);
        return {lat, lon};
    }

    // The demo's ini text with the lines of `more` set into it.
    static std::string mergedIni(const std::string& demo, const std::string& more)
    {
        platform::IniFile ini;
        ini.loadFromBytes(demo);
        std::string section;
        std::size_t at = 0;
        while (at < more.size()) {
            std::size_t end = more.find('\n', at);
            if (end == std::string::npos) end = more.size();
            const std::string line = more.substr(at, end - at);
            at = end + 1;
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                section = line.substr(1, line.size() - 2);
            } else if (const std::size_t eq = line.find('='); eq != std::string::npos && !section.empty()) {
                ini.writeString(section, line.substr(0, eq), line.substr(eq + 1));
            }
        }
        return ini.toBytes();
    }

private:
    std::string demoIni() const
    {
        const quint16 port = server_.serverPort();
        std::string ini =
            "[NmeaPort]\n"
            "port_active_13=1\n"
            "tcp_adr_1=127.0.0.1\n"
            "tcp_port_1=" +
            std::to_string(port) +
            "\n"
            "sensor_port_1=13\nsensor_id_1=1\n"
            "sensor_port_3=13\nsensor_id_3=10\n"
            "sensor_port_5=13\nsensor_id_5=20\n"
            "sensor_port_13=13\nsensor_id_13=30\n"
            "sensor_port_12=13\n";
        if (options_.outputMask) ini += "port_xmit_2=" + std::to_string(options_.outputMask) + "\n";
        if (options_.alarmPort)
            ini += "port_active_3=1\nport_alarm=2\n";
        else
            ini += "port_alarm=255\n";
        ini += "[ShipData]\nname=KARSHOLM DEMO\nmmsi=257999001\n[MenuSetup]\nchartset_1=1\n";
        return ini;
    }

    void copyLanguageFile()
    {
        for (const QString& candidate :
             {QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/english.lng"),
              QString::fromUtf8(VOLDRA_SOURCE_DIR) + QStringLiteral("/apps/skarn3/english.lng")}) {
            if (QFile::exists(candidate)) {
                QFile::copy(candidate, root() + QStringLiteral("/english.lng"));
                return;
            }
        }
    }

    std::string startProgram()
    {
        bridge::ProgramServices services;
        services.boxes = &rig.boxes;
        services.pointer = &rig.pointer;
        services.powerOff = &rig.power;
        // The switch-off's pauses are real: the output thread sends its
        // last pass in them.
        services.clock = &rig.clock;
        services.sound = &sound;
        services.mixer = [levels = mixer] { return std::make_unique<WatchMixer>(levels); };
        services.screen = QSize(1280, 1024);
        rig.program = std::make_unique<bridge::MainProgram>(platform::ProgramFolder(root()), services);
        bridge::MainProgram& p = *rig.program;
        if (options_.atConstruction) options_.atConstruction(p);
        p.ports().setPortFactory([this](int com) -> std::unique_ptr<platform::ISerialPort> {
            auto end = std::make_shared<LineEnd>();
            lines[com] = end;
            return std::make_unique<WatchedLine>(end);
        });
        window_ = std::make_unique<mainwindow::MainWindow>(p, nullptr);
        window_->resize(options_.window);
        window_->show();
        mainwindow_test::settle();
        p.formsCreated();
        if (!rig.runTo(bridge::Stage::Maximised)) return "the program did not reach its maximised window";
        // The watch runs the ticks itself from here on.
        p.scheduler().stopAll();
        // The voyage's safety contour set before the ship's first position
        // (before the look-ahead can find anything against the start's).
        if (!options_.voyageSafetyContour.isEmpty() && !chooseSafetyContour(options_.voyageSafetyContour))
            return "no safety contour " + options_.voyageSafetyContour.toStdString() + " on the Safety page";
        if (!rig.tickUntilPicture()) return "no chart picture";
        mainwindow_test::settle();
        // The ship is seen and the chart follows it.
        if (!waitForClient()) return "the program did not connect to the ship's network input";
        second();
        second();
        if (!p.requests().OwnPosKnown) return "the ship's position was not taken";
        if (!sceneShown()) return "the chart did not settle on the ship";
        mainwindow_test::settle();
        return {};
    }

    bool waitForClient()
    {
        if (client_ && client_->state() == QAbstractSocket::ConnectedState) return true;
        return bridge_test::ProgramRig::waitFor(
            [&] { return client_ && client_->state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    WatchOptions options_;
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    std::string fromProgram_;
    std::unique_ptr<mainwindow::MainWindow> window_;
    int seconds_ = 0;
};

// East along the channel, then a turn to the south-east: the wheel-over
// point of the second waypoint lies about 0.35 NM ahead of the ship, which
// sails on it at 12 kn while the route is monitored.
inline ::testing::AssertionResult monitorTurnAhead(Watch& w)
{
    bridge::MainProgram& p = w.program();
    w.ship = {47.6630, -122.4300, 90.0, 12.0, 90.0, 12.0};
    w.sail(1);
    const std::int32_t id = p.routes().storeNewRoute(
        QStringLiteral("Watch turn"), {{47.6630, -122.4290}, {47.6630, -122.4180}, {47.6560, -122.4080}}, 10, 120, 10);
    if (id <= 0) return ::testing::AssertionFailure() << "route not stored";
    if (!p.routes().monitorStoredRoute(id)) return ::testing::AssertionFailure() << "route not monitored";
    if (!w.sailUntil([&] { return p.routes().monitoring(); }, 5))
        return ::testing::AssertionFailure() << "monitoring did not start";
    return ::testing::AssertionSuccess();
}

// A scene's fixture: one watch per test.
class WatchTest : public ::testing::Test {
protected:
    Watch watch;
};

}  // namespace watch_test
