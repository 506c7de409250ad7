// Nothing stands between the navigator and a sounding alarm: the built
// skarn3 in its window on a private X display with openbox, its boxes its
// own, its alarm played on a PulseAudio server of the test's own whose sink
// is recorded and listened to by frequency.  While a question or a box of
// news stands, a click on the alarm box acknowledges the alarm and the sound
// stops within a cycle; every box standing takes its own answer, the older
// one too; a box of news holds no window.  With the bridge keyboard (the
// keyboard relay Dorvik on a pseudo terminal standing for the keyboard), its
// acknowledge key silences the alarm while a question stands, and the
// keyboard's buzzer sounds while any alarm waits.  Space acknowledges the
// alarm and never answers a question, and a newer question leaves the older
// one's buttons free.
#include "bridge/support/sound_scene.h"
#include "keyboard/keyboard_frame.h"
#include "tests/common/loopback_port.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/prctl.h>

// Last: it brings the X11 headers, whose macros clash with names of the
// headers above.
#include "bridge/support/x_desk.h"

namespace {

int argc = 1;
char name[] = "alarm_box_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

using bridge_test::Desk;
using bridge_test::waitUntil;

QString binary(const char* program) { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/") + program; }

// The route monitored from the start: its first leg about a mile west of
// where the ship steams north, so the navigator is asked to rejoin it.
const QString kRoute = QStringLiteral("Approach=47.6500,-122.4320;47.6630,-122.4200;47.6630,-122.4000");

// An RMC fix east of the route, north at 8 kn, at the time of now.
std::string fix(int second)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double lat = 47.65 + second * 8.0 / 3600.0 / 60.0;
    const int latDeg = int(lat);
    char body[128];
    std::snprintf(body, sizeof body, "$GPRMC,%s,A,%02d%07.4f,N,12224.0000,W,8.0,0.0,%s,,,A",
                  now.toString(QStringLiteral("HHmmss")).toLatin1().constData(), latDeg, (lat - latDeg) * 60.0,
                  now.toString(QStringLiteral("ddMMyy")).toLatin1().constData());
    return voldra_test::withChecksum(body);
}

// The program folder: the demo chart, the position sensor on COM1, the
// program's own English texts and alarm sound; `ini`: more lines.
std::string makeFolder(const QString& root, const Pty& com1, const std::string& ini)
{
    std::string error;
    if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) return error;
    QFile ports(root + QStringLiteral("/ports.ini"));
    if (!ports.open(QIODevice::WriteOnly)) return "ports.ini cannot be written";
    ports.write(("[Ports]\nCOM1=" + com1.device + "\n").c_str());
    ports.close();
    bridge_test::writeIni(root,
                          "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=3\n"
                          "port_alarm=255\n" +
                              ini + "[ShipData]\nname=TEST SHIP\nmmsi=257999011\n[MenuSetup]\nchartset_1=1\n");
    for (const char* file : {"alarm.wav", "english.lng"})
        if (!QFile::copy(binary(file), root + QLatin1Char('/') + QLatin1String(file)))
            return std::string(file) + " was not built";
    return {};
}

// The built skarn3 in its window on `desk`, its boxes its own.
void startWindowed(sound_scene::Running& run, const Desk& desk, const QString& root, const QString& pulseServer,
                   const QProcessEnvironment& more = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(desk.name()));
    env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
    env.insert(more);
    run.program.setProcessEnvironment(env);
    run.program.setProcessChannelMode(QProcess::MergedChannels);
    run.program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    run.program.start(
        binary("skarn3"),
        {QStringLiteral("--root"), root, QStringLiteral("/nosplash"), QStringLiteral("--monitor-route"), kRoute});
}

// The ship: a fix every second, east of the route (`feed`), with the
// sentences of `more` in the same write, while the scene waits with the
// program's output gathered.
struct Ship {
    Pty& port;
    sound_scene::Running& run;
    bool feed = true;
    std::string more;
    int second = 0;
    QElapsedTimer clock;

    bool waitFor(const std::function<bool()>& done, int ms)
    {
        return waitUntil(
                   [&] {
                       if (feed && (!clock.isValid() || clock.elapsed() >= 1000)) {
                           clock.start();
                           port.write(fix(second++) + more);
                       }
                       run.pump(0);
                       return run.program.state() != QProcess::Running || done();
                   },
                   ms) &&
            run.program.state() == QProcess::Running;
    }
};

// The scene's folder stays for a reader of a failure (its screen pictures).
struct KeptOnFailure {
    QTemporaryDir& folder;
    ~KeptOnFailure()
    {
        if (::testing::Test::HasFailure()) folder.setAutoRemove(false);
    }
};

// The titles of the program's windows on the screen, and a picture of the
// screen kept in `folder`, for a failure's message.
std::string onScreen(Desk& desk, qint64 pid, const QString& folder)
{
    QStringList titles;
    for (Window w : desk.shownOf(pid)) titles << desk.titleOf(w);
    const QString picture = folder + QStringLiteral("/screen.png");
    desk.grab().save(picture);
    return "windows: " + titles.join(QStringLiteral(", ")).toStdString() + "; the screen: " + picture.toStdString();
}

// The alarm box on the screen in its red phase: the tallest block of rows of the program's
// main window each holding a long run of the alarm's red (a route's red
// lines on the chart are a few pixels thick).
QRect alarmBox(const QImage& screen, const QRect& window)
{
    const auto red = [&](int x, int y) {
        const QRgb c = screen.pixel(x, y);
        return qRed(c) > 160 && qGreen(c) < 80 && qBlue(c) < 80;
    };
    const QRect area = window & screen.rect();
    QRect best, block;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        QRect row;
        for (int x = area.left(), run = 0; y <= area.bottom() && x <= area.right(); ++x) {
            run = red(x, y) ? run + 1 : 0;
            if (run >= 40) row |= QRect(x - run + 1, y, run, 1);
        }
        if (row.isEmpty()) {
            if (block.height() > best.height()) best = block;
            block = {};
        } else {
            block |= row;
        }
    }
    return best.height() >= 20 ? best : QRect();
}

}  // namespace

// A question stands (the route monitor's "Rejoin the route") and the
// alarm of the ship off its route sounds: one click on the alarm box
// silences it within a cycle.  A box of news comes in front of the question
// (the station link's word that the second station numbers its routes from
// this station's base): the question takes its answer, a click on its
// button.  The position sensor falls silent and its loss alarm sounds
// with the news standing: one click on the alarm box silences it.  The news
// holds no window: a key in the main window opens the tools window.
TEST(AlarmUnderBoxes, AClickOnTheAlarmBoxSilencesItWhateverBoxStandsAndEveryBoxTakesItsAnswer)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    if (!sound_scene::soundServerInstalled()) GTEST_SKIP() << "pulseaudio and parec are not installed";
    Desk desk(1280, 1024);
    ASSERT_TRUE(desk.ready()) << desk.failure();
    bridge_test::ProgramRig rig;  // its folder only
    QTemporaryDir soundFolder;
    ASSERT_TRUE(soundFolder.isValid());
    const QString folder = soundFolder.path();
    KeptOnFailure kept{soundFolder};
    sound_scene::PrivateSoundServer server(folder);
    ASSERT_TRUE(server.start()) << server.serverLog().toStdString();
    Pty com1;
    ASSERT_TRUE(com1.open());
    // The station link listening, replication on, no second station;
    // installation number 1: routes numbered from 500010000.
    const quint16 command = voldra_test::loopbackPort();
    ASSERT_TRUE(command);
    ASSERT_EQ(makeFolder(rig.root(), com1,
                         "[Program]\nInstallationNumber=1\n[StationLink]\ncommand_port=" + std::to_string(command) +
                             "\nftp_port=" + std::to_string(voldra_test::loopbackPort()) +
                             "\nconning_port=" + std::to_string(voldra_test::loopbackPort()) +
                             "\npeer_command_port=" + std::to_string(voldra_test::loopbackPort()) +
                             "\npeer_ftp_port=" + std::to_string(voldra_test::loopbackPort()) + "\npeers=127.0.0.1\n"),
              "");
    {
        QFile marker(rig.root() + QStringLiteral("/SetRtReplicateActive.txt"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    sound_scene::Running run;
    startWindowed(run, desk, rig.root(), server.address());
    ASSERT_TRUE(run.program.waitForStarted(10000));
    const qint64 pid = run.program.processId();
    Ship ship{com1, run};
    Window main = 0;
    ASSERT_TRUE(ship.waitFor([&] { return (main = desk.shown(pid, QStringLiteral("VOLDRA"))) != 0; }, 90000))
        << "no main window: " << run.output.toStdString();

    // Off the route: the question, and the alarm sounds.
    ASSERT_TRUE(server.record(soundFolder.filePath(QStringLiteral("alarm.raw"))));
    Window rejoin = 0;
    ASSERT_TRUE(
        ship.waitFor([&] { return (rejoin = desk.shown(pid, QStringLiteral("Rejoin the route"))) != 0; }, 90000))
        << "no question to rejoin the route; " << onScreen(desk, pid, folder);
    const auto heard = [&] {
        const double from = server.recordedSeconds();
        return ship.waitFor([&] { return alarmlisten::lastToneS(server.tones()) > from; }, 60000);
    };
    ASSERT_TRUE(heard()) << "no alarm heard; " << onScreen(desk, pid, folder);
    // Found in its red phase (it blinks).
    QRect box;
    ship.waitFor([&] { return !(box = alarmBox(desk.grab(), desk.geometry(main))).isEmpty(); }, 5000);
    ASSERT_FALSE(box.isEmpty()) << "no alarm box in the alarm's colour; " << onScreen(desk, pid, folder);
    const auto silencedByAClick = [&](const char* standing) {
        const double clickedAt = server.recordedSeconds();
        desk.click(box.center().x(), box.center().y());
        ship.waitFor([&] { return server.recordedSeconds() > clickedAt + 2 * alarmlisten::kCycleSeconds; }, 20000);
        const double last = alarmlisten::lastToneS(server.tones());
        EXPECT_LT(last, clickedAt + alarmlisten::kCycleSeconds)
            << "with " << standing << " standing, a tone " << last - clickedAt << " s after the click; "
            << onScreen(desk, pid, folder);
    };
    silencedByAClick("the question");
    ASSERT_TRUE(desk.viewable(rejoin)) << "the click answered the question";

    // News of the station link comes in front of the question: the question
    // takes the click on its "No" (its right-hand button).
    QTcpSocket peer;
    ASSERT_TRUE(ship.waitFor(
        [&] {
            if (peer.state() == QAbstractSocket::ConnectedState) return true;
            if (peer.state() == QAbstractSocket::UnconnectedState) peer.connectToHost(QHostAddress::LocalHost, command);
            return false;
        },
        30000))
        << "the command server does not listen";
    peer.write("$PQVRZ,9,500010000\r\n");
    Window news = 0;
    ASSERT_TRUE(
        ship.waitFor([&] { return (news = desk.shown(pid, QStringLiteral("Installation number"))) != 0; }, 30000))
        << "no news of the station link; " << onScreen(desk, pid, folder);
    ASSERT_TRUE(ship.waitFor([&] { return desk.above(pid, news).isEmpty(); }, 5000))
        << "the news stands under: " << desk.above(pid, news).join(QStringLiteral(", ")).toStdString();
    const QRect question = desk.geometry(rejoin);
    desk.click(question.right() - 52, question.bottom() - 24);
    EXPECT_TRUE(ship.waitFor([&] { return !desk.viewable(rejoin); }, 5000))
        << "the question behind the news took no click; " << onScreen(desk, pid, folder);
    ASSERT_TRUE(desk.viewable(news));

    // The position falls silent: its alarm sounds with the news standing.
    ship.feed = false;
    ASSERT_TRUE(heard()) << "no alarm of the lost position heard; " << onScreen(desk, pid, folder);
    silencedByAClick("a box of news");
    ASSERT_TRUE(desk.viewable(news)) << "the click answered the news";

    // The news holds no window: F5 in the main window opens the tools.
    const std::size_t windows = desk.shownOf(pid).size();
    desk.press(main, XK_F5);
    EXPECT_TRUE(ship.waitFor([&] { return desk.shownOf(pid).size() > windows; }, 10000))
        << "F5 opened no tools window with the news standing; " << onScreen(desk, pid, folder);
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(run.program.waitForFinished(30000));
}

// With the bridge keyboard (the keyboard relay beside the program, a
// pseudo terminal standing for the keyboard on COM4): the question stands,
// the alarm of the ship off its route sounds on the keyboard's buzzer and
// the alarm box blinks.  The keyboard's acknowledge key (command 14): the
// buzzer is switched off and the alarm box stops blinking.  The buzzer
// sounds while any alarm waits for acknowledgement: the gyro and the log
// fall silent together and both losses are raised at once (buzzer on); the
// key acknowledges one and the buzzer is told on again, never off, and the
// box blinks on; the key again: off.  The gyro comes back and falls silent
// once more: a new alarm after the acknowledgements, buzzer on; the key:
// off, and it stays off.
TEST(AlarmUnderBoxes, TheBridgeKeyboardsAcknowledgeKeySilencesTheAlarmWhileAQuestionStands)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Desk desk(1280, 1024);
    ASSERT_TRUE(desk.ready()) << desk.failure();
    bridge_test::ProgramRig rig;  // its folder only
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.path();
    KeptOnFailure kept{scratch};
    Pty com1, keyboard;
    ASSERT_TRUE(com1.open() && keyboard.open());
    // The gyro (HDT) and the log (VHW) on the position sensor's port.
    ASSERT_EQ(makeFolder(rig.root(), com1,
                         "sensor_port_28=4\nsensor_port_5=1\nsensor_id_5=20\n"
                         "sensor_port_7=1\nsensor_id_7=40\n"),
              "");
    {
        QFile ports(rig.root() + QStringLiteral("/ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::Append));
        ports.write(("COM4=" + keyboard.device + "\n").c_str());
        QFile relayIni(rig.root() + QStringLiteral("/Dorvik.ini"));
        ASSERT_TRUE(relayIni.open(QIODevice::WriteOnly));
        relayIni.write("[DATA]\r\nPort=4\r\n");
    }
    // A mailbox of the scene's own between the relay and the program.
    const QString mailbox = QStringLiteral("kelvo-alarm-box-test-%1").arg(::getpid());
    struct MailboxGone {
        QString name;
        ~MailboxGone()
        {
            ::shm_unlink(("/" + name).toLocal8Bit().constData());
            ::unlink(("/dev/shm/" + name + ".lock").toLocal8Bit().constData());
        }
    } gone{mailbox};
    QProcessEnvironment env;
    env.insert(QStringLiteral("KELVO_MAILBOX"), mailbox);

    // The relay takes the keyboard's port and asks for the keyboard, which
    // answers.
    QProcess relay;
    QProcessEnvironment relayEnv = QProcessEnvironment::systemEnvironment();
    relayEnv.insert(env);
    relayEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    relayEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    relay.setProcessEnvironment(relayEnv);
    relay.setProcessChannelMode(QProcess::MergedChannels);
    relay.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    relay.start(binary("Dorvik"), {QStringLiteral("--root"), rig.root()});
    ASSERT_TRUE(relay.waitForStarted(10000));
    std::string heard;
    const std::string hello = keyboard::frameText("A00");
    ASSERT_TRUE(waitUntil(
        [&] {
            heard += keyboard.read();
            return heard.find(hello) != std::string::npos;
        },
        30000))
        << "the relay did not ask for the keyboard: " << relay.readAll().toStdString();
    keyboard.write(hello);

    sound_scene::Running run;
    startWindowed(run, desk, rig.root(), QStringLiteral("unix:/nonexistent/pulse"), env);
    ASSERT_TRUE(run.program.waitForStarted(10000));
    const qint64 pid = run.program.processId();
    Ship ship{com1, run};
    const std::string gyro = voldra_test::withChecksum("$HEHDT,0.0,T");
    const std::string log = voldra_test::withChecksum("$VWVHW,,T,,M,8.0,N,14.8,K");
    ship.more = gyro + log;
    Window main = 0;
    ASSERT_TRUE(ship.waitFor([&] { return (main = desk.shown(pid, QStringLiteral("VOLDRA"))) != 0; }, 90000))
        << "no main window: " << run.output.toStdString();
    heard.clear();
    const std::string buzzerOn = keyboard::frameText("A02,57"), buzzerOff = keyboard::frameText("A02,60");
    Window rejoin = 0;
    ASSERT_TRUE(ship.waitFor(
        [&] {
            heard += keyboard.read();
            return (rejoin = desk.shown(pid, QStringLiteral("Rejoin the route"))) != 0 &&
                heard.find(buzzerOn) != std::string::npos;
        },
        90000))
        << "no question with the keyboard's buzzer on; the keyboard heard \"" << heard << "\"; "
        << onScreen(desk, pid, folder);
    // The alarm box blinks: in its red phase now and then, not always.
    const auto redPhases = [&](int samples) {
        int red = 0;
        for (int i = 0; i < samples; ++i) {
            if (!alarmBox(desk.grab(), desk.geometry(main)).isEmpty()) ++red;
            ship.waitFor([] { return false; }, 200);
        }
        return red;
    };
    const int blinking = redPhases(15);
    ASSERT_GT(blinking, 0) << "no alarm box in the alarm's colour; " << onScreen(desk, pid, folder);
    ASSERT_LT(blinking, 15) << "the alarm box does not blink while the alarm sounds";

    heard.clear();
    keyboard.write(keyboard::frameText("14,0"));
    EXPECT_TRUE(ship.waitFor(
        [&] {
            heard += keyboard.read();
            return heard.find(buzzerOff) != std::string::npos;
        },
        10000))
        << "the keyboard's buzzer was not switched off: \"" << heard << "\"";
    // Steady once the blinking's last phase has run out.
    ship.waitFor([] { return false; }, 2500);
    const int after = redPhases(15);
    EXPECT_TRUE(after == 0 || after == 15)
        << "the alarm box still blinks after the acknowledge key; " << onScreen(desk, pid, folder);
    heard += keyboard.read();
    EXPECT_EQ(heard.find(buzzerOn), std::string::npos) << "the buzzer came on again: \"" << heard << "\"";
    EXPECT_TRUE(desk.viewable(rejoin)) << "the key answered the question";

    const auto key14 = [&] {
        heard += keyboard.read();
        heard.clear();
        keyboard.write(keyboard::frameText("14,0"));
    };
    const auto comes = [&](const std::string& text, int ms) {
        return ship.waitFor(
            [&] {
                heard += keyboard.read();
                return heard.find(text) != std::string::npos;
            },
            ms);
    };
    const auto told = [&] { return "the keyboard heard \"" + heard + "\"; " + onScreen(desk, pid, folder); };
    // Two alarms at once: the gyro and the log fall silent in one write.
    heard.clear();
    ship.more.clear();
    ASSERT_TRUE(comes(buzzerOn, 60000)) << "no buzzer for the lost gyro and log; " << told();
    ship.waitFor([] { return false; }, 2500);  // the navigator's pause
    key14();
    EXPECT_TRUE(comes(buzzerOn, 10000)) << "the buzzer was not told on again with an alarm waiting; " << told();
    ship.waitFor([] { return false; }, 1500);
    heard += keyboard.read();
    EXPECT_EQ(heard.find(buzzerOff), std::string::npos) << "the buzzer went off with an alarm waiting; " << told();
    const int waiting = redPhases(15);
    EXPECT_TRUE(waiting > 0 && waiting < 15) << "the alarm box does not blink with an alarm waiting; " << told();
    key14();
    EXPECT_TRUE(comes(buzzerOff, 10000)) << "the buzzer stayed on with nothing to acknowledge; " << told();
    // The gyro back for a while, then silent again: a new alarm.
    ship.more = gyro;
    ship.waitFor([] { return false; }, 3000);
    heard += keyboard.read();
    heard.clear();
    ship.more.clear();
    EXPECT_TRUE(comes(buzzerOn, 60000)) << "no buzzer for a new alarm after the acknowledgements; " << told();
    ship.waitFor([] { return false; }, 1500);
    key14();
    EXPECT_TRUE(comes(buzzerOff, 10000)) << "the buzzer stayed on with nothing to acknowledge; " << told();
    ship.waitFor([] { return false; }, 5000);
    heard += keyboard.read();
    EXPECT_EQ(heard.find(buzzerOn), std::string::npos) << "the buzzer came on with nothing waiting; " << told();
    EXPECT_TRUE(desk.viewable(rejoin)) << "the key answered the question";
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(run.program.waitForFinished(30000));
    relay.terminate();
    relay.waitForFinished(10000);
}

// Space is the acknowledge key and never answers a question; a newer
// question leaves the older one's buttons free.  The navigator asks to
// switch off ("Switch off ?" stands); the ship's position comes, off its
// route: "Rejoin the route" comes over the standing question, clear of its
// buttons, and the alarm of the ship off its route sounds.  Space on the
// main window, which the questions hold: the alarm is acknowledged (its
// sound stops within a cycle) and both questions still stand.  Each takes its answer by a click
// on its own buttons: "Yes" on the older brings the switch-off's next
// question (switching the computer off), itself clear of the rejoin
// question's buttons; "No" on the rejoin question closes it.  The position
// falls silent and its alarm sounds: Space on the computer's question
// silences it and leaves the question standing; Escape after a pause
// answers No and the program runs on.
TEST(AlarmUnderBoxes, SpaceAcknowledgesTheAlarmOverAQuestionAndANewerQuestionLeavesTheOldersButtonsFree)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    if (!sound_scene::soundServerInstalled()) GTEST_SKIP() << "pulseaudio and parec are not installed";
    Desk desk(1280, 1024);
    ASSERT_TRUE(desk.ready()) << desk.failure();
    bridge_test::ProgramRig rig;  // its folder only
    QTemporaryDir soundFolder;
    ASSERT_TRUE(soundFolder.isValid());
    const QString folder = soundFolder.path();
    KeptOnFailure kept{soundFolder};
    sound_scene::PrivateSoundServer server(folder);
    ASSERT_TRUE(server.start()) << server.serverLog().toStdString();
    Pty com1;
    ASSERT_TRUE(com1.open());
    ASSERT_EQ(makeFolder(rig.root(), com1, ""), "");
    sound_scene::Running run;
    startWindowed(run, desk, rig.root(), server.address());
    ASSERT_TRUE(run.program.waitForStarted(10000));
    const qint64 pid = run.program.processId();
    Ship ship{com1, run};
    ship.feed = false;  // no position yet: no question to rejoin
    Window main = 0;
    ASSERT_TRUE(ship.waitFor([&] { return (main = desk.shown(pid, QStringLiteral("VOLDRA"))) != 0; }, 90000))
        << "no main window: " << run.output.toStdString();
    // A question box of the switch-off (captioned as the main window), not `except`.
    const auto switchOffBox = [&](Window except) {
        for (Window w : desk.shownOf(pid))
            if (w != main && w != except && desk.titleOf(w).startsWith(QStringLiteral("VOLDRA"))) return w;
        return Window(0);
    };
    // A question's buttons: the strip along the bottom of its inside.
    const auto buttonsOf = [&](Window w) {
        const QRect g = desk.geometry(w);
        return QRect(g.left(), g.bottom() - 50, g.width(), 51);
    };
    // Its "No" (the right-hand button) and "Yes" (left of it), inside it.
    const auto noOf = [&](Window w) {
        const QRect g = desk.geometry(w);
        return QPoint(g.width() - 52, g.height() - 24);
    };
    const auto yesOf = [&](Window w) { return noOf(w) - QPoint(86, 0); };
    const auto clear = [&](Window newer, Window older) { return !desk.frame(newer).intersects(buttonsOf(older)); };
    ship.waitFor([] { return false; }, 2000);  // the navigator looks at the chart
    // "Exit", pressed again when nothing came (a loaded machine may still be
    // starting the program when the first press comes).
    Window switchOff = 0;
    for (int press = 0; press < 6 && !switchOff; ++press) {
        desk.click(main, QPoint(23, 15));
        ship.waitFor([&] { return (switchOff = switchOffBox(0)) != 0; }, 5000);
    }
    ASSERT_NE(switchOff, Window(0)) << "no question to switch off; " << onScreen(desk, pid, folder);

    // The position comes, off the route: the newer question and the alarm.
    ASSERT_TRUE(server.record(soundFolder.filePath(QStringLiteral("alarm.raw"))));
    ship.feed = true;
    Window rejoin = 0;
    ASSERT_TRUE(
        ship.waitFor([&] { return (rejoin = desk.shown(pid, QStringLiteral("Rejoin the route"))) != 0; }, 90000))
        << "no question to rejoin the route; " << onScreen(desk, pid, folder);
    const auto heard = [&] {
        const double from = server.recordedSeconds();
        return ship.waitFor([&] { return alarmlisten::lastToneS(server.tones()) > from; }, 60000);
    };
    ASSERT_TRUE(heard()) << "no alarm heard; " << onScreen(desk, pid, folder);
    EXPECT_TRUE(desk.viewable(switchOff));
    EXPECT_TRUE(clear(rejoin, switchOff))
        << "the newer question lies over the older one's buttons: " << desk.frame(rejoin).x() << ","
        << desk.frame(rejoin).y() << " over " << buttonsOf(switchOff).y() << "; " << onScreen(desk, pid, folder);

    // Space on a question: the alarm, not the question.
    const auto spaceSilences = [&](Window box) {
        const double pressedAt = server.recordedSeconds();
        desk.press(box, XK_space);
        ship.waitFor([&] { return server.recordedSeconds() > pressedAt + 2 * alarmlisten::kCycleSeconds; }, 20000);
        const double last = alarmlisten::lastToneS(server.tones());
        EXPECT_LT(last, pressedAt + alarmlisten::kCycleSeconds)
            << "a tone " << last - pressedAt << " s after Space; " << onScreen(desk, pid, folder);
    };
    // On the main window, which the questions hold.
    spaceSilences(main);
    ASSERT_TRUE(desk.viewable(rejoin)) << "Space answered the question to rejoin";
    ASSERT_TRUE(desk.viewable(switchOff)) << "Space answered the question to switch off";
    ASSERT_EQ(run.program.state(), QProcess::Running);

    // Each takes its own answer by a click: "Yes" on the older.
    ship.waitFor([] { return false; }, 700);
    desk.click(switchOff, yesOf(switchOff));
    Window computer = 0;
    ASSERT_TRUE(
        ship.waitFor([&] { return !desk.viewable(switchOff) && (computer = switchOffBox(switchOff)) != 0; }, 10000))
        << "the older question's Yes did not bring the switch-off's next question; " << onScreen(desk, pid, folder);
    ASSERT_TRUE(desk.viewable(rejoin)) << "the click answered the newer question";
    EXPECT_TRUE(clear(computer, rejoin)) << "the newest question lies over the rejoin question's buttons; "
                                         << onScreen(desk, pid, folder);
    ship.waitFor([] { return false; }, 700);
    desk.click(rejoin, noOf(rejoin));
    EXPECT_TRUE(ship.waitFor([&] { return !desk.viewable(rejoin); }, 10000))
        << "the rejoin question took no click; " << onScreen(desk, pid, folder);
    ASSERT_TRUE(desk.viewable(computer)) << "the click answered the computer's question";

    // The position falls silent: its alarm sounds with the computer's
    // question standing, and Space silences it.
    ship.feed = false;
    ASSERT_TRUE(heard()) << "no alarm of the lost position heard; " << onScreen(desk, pid, folder);
    spaceSilences(computer);
    ASSERT_TRUE(desk.viewable(computer)) << "Space answered the computer's question";
    ASSERT_EQ(run.program.state(), QProcess::Running) << "Space switched the program off";
    // Escape after a pause: No, and the program runs on.
    ship.waitFor([] { return false; }, 700);
    desk.press(computer, XK_Escape);
    EXPECT_TRUE(ship.waitFor([&] { return !desk.viewable(computer); }, 10000))
        << "Escape did not answer the computer's question; " << onScreen(desk, pid, folder);
    ship.waitFor([] { return false; }, 3000);
    EXPECT_EQ(run.program.state(), QProcess::Running) << "the program ended after No: " << run.output.toStdString();
    EXPECT_EQ(switchOffBox(0), Window(0)) << "a question after No; " << onScreen(desk, pid, folder);
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(run.program.waitForFinished(30000));
}
