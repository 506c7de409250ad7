// The keys in the running program: the main program and its window on a
// program folder with the demo chart and a private keyboard mailbox.  The
// test stands for the keyboard relay and puts command words through the
// mailbox library; the PC keys go to the window as key events; the screen
// dump's hot key is the fake of an offscreen run; a language file re-captions
// the window.
#include "mainwindow/input/key_input.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/input/key_screen_dump.h"
#include "mainwindow/main_window.h"
#include "mainwindow/outside_widgets.h"
#include "mainwindow/pages/settings_pages.h"
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/traffic/targets_runtime.h"
#include "sensors/keyboard_commands.h"
#include "core/geodesy.h"
#include "bridge/support/program_rig.h"
#include "platform/optional_library.h"
#include "radar/radar_manager.h"
#include "bridge/presentation/radar_runtime.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace mainwindow;
using bridge_test::ProgramRig;

using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForKeyInputTest = mainwindow_test::makeApplication("key_input_test");

QString libraryFile() { return QString::fromUtf8(VOLDRA_BINARY_DIR) + "/bin/libkelvo.so"; }

// The keyboard relay's side of the mailbox.
struct Relay {
    explicit Relay(const QString& file) : lib(file.toStdString())
    {
        putCmd = lib.function<int (*)(int)>("KELVOPutCmd");
        putStat = lib.function<int (*)(int)>("KELVOPutStat");
        getString = lib.function<int (*)(char*, int)>("KELVOGetString");
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        char buffer[128];
        for (int n; (n = getString(buffer, sizeof buffer - 1)) > 0;) out.emplace_back(buffer, std::size_t(n));
        return out;
    }
    platform::OptionalLibrary lib;
    int (*putCmd)(int) = nullptr;
    int (*putStat)(int) = nullptr;
    int (*getString)(char*, int) = nullptr;
};

class KeysInProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(libraryFile())) GTEST_SKIP() << "mailbox library not built";
        // A mailbox of its own for each test: a mailbox library an earlier
        // test loaded can stay in the process with its segment open.
        static int tests = 0;
        mailboxName_ = "/kelvo-keys-test-" + std::to_string(::getpid()) + "-" + std::to_string(++tests);
        ::setenv("KELVO_MAILBOX", mailboxName_.c_str(), 1);
        std::string error;
        ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
        ASSERT_TRUE(QFile::copy(libraryFile(), rig.root() + "/libkelvo.so"));
        // The keyboard's sensor slot names a port: the keyboard is expected.
        bridge_test::writeIni(rig.root(),
                              "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999004\n"
                              "[NmeaPort]\nsensor_port_28=3\n");
        writeLanguage("english.lng", "Exit program");
        writeLanguage("norsk.lng", "Avslutt");
        relay = std::make_unique<Relay>(rig.root() + "/libkelvo.so");
        ASSERT_TRUE(relay->putCmd && relay->putStat && relay->getString);
        relay->putStat(2);
        rig.clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));

        program = &rig.make();
        window = std::make_unique<MainWindow>(*program, nullptr);
        window->resize(1200, 900);
        window->show();
        settle();
        program->formsCreated();
        ASSERT_TRUE(rig.runTo(bridge::Stage::Maximised));
        ASSERT_TRUE(rig.tickUntilPicture());
        ASSERT_TRUE(program->flags().KeyboardPresent);
        // The test drives the 25 ms tick itself.
        program->scheduler().stop(bridge::Tick::Ms25);
        relay->texts();
        settle();
    }
    void TearDown() override
    {
        window.reset();
        if (rig.program) rig.program->teardown();
        relay.reset();
        if (!mailboxName_.empty()) {
            ::shm_unlink(mailboxName_.c_str());
            ::unlink(("/dev/shm" + mailboxName_ + ".lock").c_str());
        }
    }
    void writeLanguage(const char* name, const char* exitHint)
    {
        QFile f(rig.root() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[ToolBar]\nh1=") + exitHint + "\nh11=Automatic\n");
    }
    // A key of the bridge keyboard through the mailbox, then `pause` ticks.
    void bridgeKey(int code, int pause = 20)
    {
        relay->putCmd(code << 16);
        for (int i = 0; i < 1 + pause; ++i) program->scheduler().fire(bridge::Tick::Ms25);
        settle();
    }
    void pcKey(Qt::Key key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key);
        settle();
    }

    ProgramRig rig;
    bridge::MainProgram* program = nullptr;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Relay> relay;
    std::string mailboxName_;
};

}  // namespace

TEST_F(KeysInProgram, BridgeKeyboardSchemeZoomAndTextEntry)
{
    // No timer pass between a key and its check: the one-second tick takes
    // the scheme-change request.
    program->scheduler().stopWindowTimers();
    // The scheme key: both views, the keyboard's lighting, the program's scheme.
    bridgeKey(19);
    EXPECT_EQ(program->colours().scheme(), 1);
    EXPECT_EQ(program->mainView()->ColourScheme, 1);
    EXPECT_EQ(program->overviewView()->ColourScheme, 1);
    EXPECT_TRUE(program->requests().SchemeChangeReq);
    bridgeKey(19);
    EXPECT_EQ(program->mainView()->ColourScheme, 2);
    const std::vector<std::string> texts = relay->texts();
    EXPECT_EQ(texts, (std::vector<std::string>{"A01,200", "A01,100"}));
    bridgeKey(19);
    EXPECT_EQ(program->colours().scheme(), 0);

    // The zoom keys step the main view's scale.
    const int step = program->ZoomStep();
    ASSERT_GT(step, 0);
    bridgeKey(36);
    EXPECT_EQ(program->ZoomStep(), step - 1);
    EXPECT_NEAR(program->mainView()->GetScale(), double(bridge::ZoomScaleTable[step - 1]), 1.0);
    bridgeKey(35);
    EXPECT_EQ(program->ZoomStep(), step);
    EXPECT_NEAR(program->mainView()->GetScale(), double(bridge::ZoomScaleTable[step]), 1.0);

    // Text entry: key 19 four times types "2", then replaces it by "A", "B", "C".
    auto* field = new QLineEdit(window.get());
    field->setObjectName(QStringLiteral("edTest"));
    field->show();
    window->activateWindow();
    field->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    program->keys().bridgeKeys().setEntryMode(2);
    const char* expected[] = {"2", "A", "B", "C"};
    for (const char* e : expected) {
        bridgeKey(19);
        EXPECT_EQ(field->text().toStdString(), e);
    }
    bridgeKey(27);  // Backspace
    EXPECT_EQ(field->text(), QString());
    // The scheme key typed and did not change the scheme.
    EXPECT_EQ(program->colours().scheme(), 0);
}

TEST_F(KeysInProgram, TrackMarkKeyTwiceInAMinuteStoresOneMarkedPoint)
{
    // The test runs the display passes itself: a timer's pass in between
    // would take the mark request first.
    program->scheduler().stopWindowTimers();
    bridge::TargetsRuntime& targets = program->targets();
    program->nmea().own.OwnLat = 47.6630;
    program->nmea().own.OwnLon = -122.4100;
    program->nmea().own.OwnSog = 8;
    program->nmea().own.OwnCog = 90;
    program->scheduler().fire(bridge::Tick::S10);  // the day's past track starts
    ASSERT_NE(program->settings().track_id, 0);
    targets.displayPass(true);  // the minute's point
    ASSERT_FALSE(targets.pastTrack().TrackMarkRequest);

    pcKey(Qt::Key_F9);
    EXPECT_TRUE(targets.pastTrack().TrackMarkRequest);
    targets.displayPass(true);
    ASSERT_TRUE(targets.lastTrackPass().databasePoint);
    ASSERT_TRUE(targets.lastTrackPass().label.has_value());
    EXPECT_EQ(targets.lastTrackPass().label->kind, 3);  // a marked point

    rig.clock.setNow(rig.clock.nowUtc() + std::chrono::seconds(30));
    pcKey(Qt::Key_F9);
    EXPECT_FALSE(targets.pastTrack().TrackMarkRequest);
    targets.displayPass(true);
    EXPECT_FALSE(targets.lastTrackPass().databasePoint);
}

TEST_F(KeysInProgram, PcKeysReachTheProgramButNotATextField)
{
    // No timer pass between a key and its check (the own-ship pass would
    // change the position state the dead-reckoning key set).
    program->scheduler().stopWindowTimers();
    window->activateWindow();
    window->setFocus();
    settle();
    const int step = program->ZoomStep();
    pcKey(Qt::Key_PageDown);
    EXPECT_EQ(program->ZoomStep(), step - 1);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), '<');
    settle();
    EXPECT_EQ(program->colours().scheme(), 1);

    auto* field = new QLineEdit(window.get());
    field->show();
    window->activateWindow();
    field->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    pcKey(Qt::Key_A);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    pcKey(Qt::Key_PageUp);  // Page Up still zooms
    EXPECT_EQ(program->ZoomStep(), step);

    // S without a position fix: dead reckoning from the chart's centre, and off.
    window->setFocus();
    settle();
    program->nmea().PosFixSeen = false;
    pcKey(Qt::Key_S);
    ASSERT_TRUE(program->keys().deadReckoningOn());
    EXPECT_TRUE(program->requests().OwnPosKnown);
    EXPECT_EQ(program->nmea().own.PosSourceTalker, 11);
    core::GeoPoint centre{};
    ASSERT_TRUE(program->mainView()->ScreenToGeo(
        QPointF(program->mainViewSize().width() / 2.0, program->mainViewSize().height() / 2.0), centre));
    EXPECT_NEAR(program->nmea().own.OwnLat, core::nrm2deg(centre.lat), 1e-6);
    pcKey(Qt::Key_S);
    EXPECT_FALSE(program->keys().deadReckoningOn());
    EXPECT_FALSE(program->requests().OwnPosKnown);
}

TEST_F(KeysInProgram, LanguageFileRecaptionsTheWindow)
{
    auto* exit = window->findChild<QWidget*>(QStringLiteral("ExitBtn"));
    auto* autoBtn = window->findChild<QWidget*>(QStringLiteral("AutoBtn"));
    ASSERT_TRUE(exit && autoBtn);
    EXPECT_EQ(exit->toolTip(), QStringLiteral("Exit program"));
    EXPECT_EQ(autoBtn->toolTip(), QStringLiteral("Automatic"));
    program->selectLanguage(1);
    EXPECT_EQ(exit->toolTip(), QStringLiteral("Avslutt"));
    EXPECT_EQ(program->settings().language, 1);
}

TEST_F(KeysInProgram, HotKeyWritesAJpegOfTheScreen)
{
    ScreenDumpBinder* dump = window->screenDump();
    ASSERT_TRUE(dump && dump->registered());
    auto* fake = dynamic_cast<FakeHotKey*>(&dump->hotKey());
    ASSERT_NE(fake, nullptr);  // offscreen
    fake->press();
    ASSERT_TRUE(dump->lastResult().written) << dump->lastResult().error.toStdString();
    const QStringList files = QDir(rig.root() + "/Screens").entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{12}\\.jpg$")).match(files[0]).hasMatch());
    QImage picture(rig.root() + "/Screens/" + files[0], "JPEG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->geometry().size());
    picture.save(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/screen_dump_offscreen.png");
}

TEST_F(KeysInProgram, PlaceNameProgramIsASetting)
{
    window->activateWindow();
    window->setFocus();
    settle();
    const QString started = rig.root() + "/started.txt";
    pcKey(Qt::Key_F3);  // no program set: nothing starts
    QFile ini(rig.root() + "/Skarnelo.ini");
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("\n[PlaceNames]\nprogram=/usr/bin/touch\narguments=started.txt\n");
    ini.close();
    EXPECT_FALSE(QFile::exists(started));
    pcKey(Qt::Key_F3);
    EXPECT_TRUE(ProgramRig::waitFor([&] { return QFile::exists(started); }, 5000));
}

TEST_F(KeysInProgram, ScreenTestModeCentresOnTheTestPositions)
{
    window->activateWindow();
    window->setFocus();
    settle();
    chart::MapView* view = program->mainView();
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    settle();
    ASSERT_TRUE(program->keys().pcKeys().ScreenTestMode);
    EXPECT_FALSE(program->autoOn());
    EXPECT_NEAR(view->GetScale(), 9000.0, 1.0);
    QPointF at;
    const QPointF middle(program->mainViewSize().width() / 2.0, program->mainViewSize().height() / 2.0);
    ASSERT_TRUE(view->GeoToScreen(core::GeoPoint{bridge::kScreenTestCentre.lon, bridge::kScreenTestCentre.lat}, at));
    EXPECT_NEAR(at.x(), middle.x(), 1.5);
    EXPECT_NEAR(at.y(), middle.y(), 1.5);
    pcKey(Qt::Key_5);
    const bridge::TestPosition five = bridge::screenTestPosition(5);
    ASSERT_TRUE(view->GeoToScreen(core::GeoPoint{five.lon, five.lat}, at));
    EXPECT_NEAR(at.x(), middle.x(), 1.5);
    EXPECT_NEAR(at.y(), middle.y(), 1.5);
    ASSERT_FALSE(program->autoOn());
    pcKey(Qt::Key_Escape);
    EXPECT_FALSE(program->keys().pcKeys().ScreenTestMode);
    // Leaving the test mode gives the view back to the ship on the next tick.
    EXPECT_TRUE(ProgramRig::waitFor([&] { return program->autoOn(); }, 5000));
}

TEST_F(KeysInProgram, NextToolPageAndTheDialogsEntryModes)
{
    // F1 set to "Next menu Page": the tools' pages step on and come back to
    // the first after page 5.
    program->settings().f1f2_mode = 16;
    QTabWidget* tools = window->voyageForms().toolPages();
    ASSERT_GE(tools->count(), 6);
    tools->setCurrentIndex(4);
    bridgeKey(12);
    EXPECT_EQ(tools->currentIndex(), 5);
    bridgeKey(12);
    EXPECT_EQ(tools->currentIndex(), 0);

    // A dialog that takes text holds entry mode 2 while it is shown and
    // gives back the mode it found.
    bridge::BridgeKeys& keys = program->keys().bridgeKeys();
    keys.setEntryMode(1);
    QWidget query(window.get(), Qt::Tool);
    query.setObjectName(QStringLiteral("QueryDlg"));
    query.show();
    settle();
    EXPECT_EQ(keys.entryMode(), 2);
    query.hide();
    settle();
    EXPECT_EQ(keys.entryMode(), 1);
    // The position dialog takes digits until it closes.
    QWidget position(window.get(), Qt::Tool);
    position.setObjectName(QStringLiteral("TPositionDlg"));
    position.show();
    settle();
    EXPECT_EQ(keys.entryMode(), 1);
    position.hide();
    settle();
    EXPECT_EQ(keys.entryMode(), 0);
    // The position offset's fields take digits when clicked, and the keys
    // act again once an offset is entered.
    auto* north = window->findChild<QLineEdit*>(QStringLiteral("mePosOffsN"));
    ASSERT_TRUE(north);
    window->findChild<QPushButton*>(QStringLiteral("btnPosOffset"))->click();
    ASSERT_TRUE(north->isVisible());
    QTest::mouseClick(north, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(keys.entryMode(), 1);
    north->setCursorPosition(0);
    QTest::keyClicks(north, QStringLiteral("1500S"));
    EXPECT_EQ(keys.entryMode(), 0);
    EXPECT_NEAR(program->settingsHandlers().posOffsetLat(), -0.025, 1e-9);
}

namespace {

std::vector<int> heartbeats;
void recordHeartbeat(int count) { heartbeats.push_back(count); }

}  // namespace

TEST_F(KeysInProgram, HeartbeatEverySecondUnlessHeldBackByTheServiceKey)
{
    program->scheduler().stop(bridge::Tick::S1);
    program->scheduler().stop(bridge::Tick::Ms100);
    core::SystemInit& system = program->system();
    system.HeartbeatActive = true;
    system.HeartbeatProc = &recordHeartbeat;
    heartbeats.clear();
    for (int i = 0; i < 3; ++i) {
        program->requests().TickAlive = true;
        program->scheduler().fire(bridge::Tick::S1);
    }
    ASSERT_EQ(heartbeats.size(), 3u);
    EXPECT_EQ(heartbeats[1], heartbeats[0] + 1);
    // A 100 ms tick that did not run since the last second: no heartbeat.
    program->scheduler().fire(bridge::Tick::S1);
    EXPECT_EQ(heartbeats.size(), 3u);
    // Held back by the service key: none either.
    program->keys().pcKeys().HeartbeatStopped = true;
    program->requests().TickAlive = true;
    program->scheduler().fire(bridge::Tick::S1);
    EXPECT_EQ(heartbeats.size(), 3u);
    program->keys().pcKeys().HeartbeatStopped = false;
    program->requests().TickAlive = true;
    program->scheduler().fire(bridge::Tick::S1);
    EXPECT_EQ(heartbeats.size(), 4u);
    system.HeartbeatActive = false;
    system.HeartbeatProc = nullptr;
}

TEST_F(KeysInProgram, RadarKeyStartsTheOverlayOnTheMainView)
{
    radar::RadarManager3* radar = program->radarManager();
    ASSERT_TRUE(radar);
    // The simulator's stream where nothing listens: the overlay starts, and
    // the refused connection stops it.
    bridge::RadarRuntime* runtime = program->radarRuntime();
    ASSERT_TRUE(runtime);
    runtime->settings().simulatorAddress = "127.0.0.1";
    runtime->settings().port = 26999;
    runtime->dialogModel().simulatorClicked(true);
    program->keys().run(bridge::KeyCommand::RadarToggle);
    EXPECT_TRUE(program->toolbar().checked(bridge::ToolButton::Radar));
    EXPECT_TRUE(radar->running());
    EXPECT_TRUE(program->mainView()->radarOverlay());
    // The radar's stop reaches the button.
    settle();
    EXPECT_TRUE(ProgramRig::waitFor([&] { return !program->toolbar().checked(bridge::ToolButton::Radar); }));
    EXPECT_FALSE(radar->running());
}

// The range markers on the chart: EBL 1 switched on by its key is drawn from
// the own ship; key 21 moves its origin to the chart position under the
// mouse, where the overlay then starts the line (a dot marks the origin);
// key 21 again puts it back on the own ship.
TEST_F(KeysInProgram, MovedMarkerOriginIsWhereTheBearingLineStarts)
{
    chart::MapView* view = program->mainView();
    ASSERT_TRUE(view && view->ready());
    bridge::ChartEditing& editing = program->editing();
    bridgeKey(11);  // EBL 1 on: it takes the knob
    program->keyboardCommands().Ebl1Bearing = 45;
    program->scheduler().fire(bridge::Tick::Ms100);
    EXPECT_TRUE(editing.ebl[0].shown);
    EXPECT_EQ(editing.ebl[0].value, 45.0);
    EXPECT_FALSE(editing.ebl[0].offset);

    ChartCanvas* canvas = window->canvas();
    const QPoint mouse(canvas->width() / 3, canvas->height() / 3);
    QCursor::setPos(canvas->mapToGlobal(mouse));
    settle();
    const QPoint atCanvas = canvas->mapFromGlobal(QCursor::pos());
    core::GeoPoint expected{};
    ASSERT_TRUE(view->ScreenToGeo(QPointF(atCanvas), expected));
    bridgeKey(21);
    ASSERT_TRUE(editing.ebl[0].offset);
    EXPECT_EQ(editing.ebl[0].origin.lat, expected.lat);
    EXPECT_EQ(editing.ebl[0].origin.lon, expected.lon);

    // What the overlay draws: the origin's dot and the line from it.
    bridge::ChartViewProjection projection;
    projection.view = view;
    const bridge::ToolDrawing drawing = editing.tools(projection);
    bool dot = false, line = false;
    for (const bridge::ToolPrimitive& item : drawing.items) {
        const bool atOrigin = std::abs(item.a.x - atCanvas.x()) <= 1 && std::abs(item.a.y - atCanvas.y()) <= 1;
        if (item.kind == bridge::ToolPrimitive::Kind::Dot && atOrigin) dot = true;
        if (item.kind == bridge::ToolPrimitive::Kind::Line && item.style == bridge::ToolPrimitive::Style::Dot &&
            atOrigin)
            line = true;
    }
    EXPECT_TRUE(dot);
    EXPECT_TRUE(line);
    window->canvas()->refreshOverlays();
    settle();
    window->grabPicture().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/marker_origin.png"));

    bridgeKey(21);
    EXPECT_FALSE(editing.ebl[0].offset);
}

// A key of the bridge keyboard that presses a button of the window does it
// as the navigator's click would: after the keyboard's tick has returned
// (whatever the button's handler opens, a question too, never holds the
// tick), and not while a modal box or the program's question stands in
// front of the window.
TEST_F(KeysInProgram, AKeysButtonIsPressedAfterTheKeyboardTickAndNeverBehindAModalBox)
{
    auto* button = window->findChild<QAbstractButton*>(QStringLiteral("btnNmeaData"));
    ASSERT_TRUE(button);
    int clicks = 0;
    bool underTheTick = false;
    QObject::connect(button, &QAbstractButton::clicked, [&] {
        ++clicks;
        underTheTick = underTheTick || program->scheduler().running(bridge::Tick::Ms25);
    });
    bridgeKey(27);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(underTheTick) << "the button's handler ran inside the keyboard's tick";

    // A modal box in front: the key's press goes nowhere, as a click would.
    QMessageBox box(QMessageBox::Question, QStringLiteral("???"), QStringLiteral("Copy this route?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    settle();
    bridgeKey(27);
    EXPECT_EQ(clicks, 1) << "the key pressed a button behind the modal box";
    box.done(QMessageBox::No);
    settle();
    bridgeKey(27);
    EXPECT_EQ(clicks, 2);

    // The program's own question (modal for no window) holds the key's
    // press as it holds the navigator's click.
    mainwindow::WidgetMessageBoxes boxes;
    QTimer::singleShot(50, [&] {
        bridgeKey(27);
        for (QMessageBox* question : boxes.shown()) question->done(QMessageBox::No);
    });
    boxes.show({QStringLiteral("???"), QStringLiteral("Copy this route?"), bridge::BoxIcon::Question, true});
    EXPECT_EQ(clicks, 2) << "the key pressed a button behind the program's question";
    bridgeKey(27);
    EXPECT_EQ(clicks, 3);
}
