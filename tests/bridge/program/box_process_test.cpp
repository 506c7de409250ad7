// The boxes of the real skarn3 in its window, on a private X display with
// openbox, as a navigator sees and answers them: a box that a command of the
// station link opened is answered after the connection that brought the
// command has gone, and the program lives on; each box stands in front of
// every window of the program (the X server's stacking order), over an
// older box too; and the setup program started while the main program runs
// shows its refusal in front of the main program's windows.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/nmea_text.h"
#include "tests/common/loopback_port.h"

#include "core/settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/x_desk.h"

using bridge_test::binary;
using bridge_test::Desk;
using bridge_test::Process;
using bridge_test::startWindowed;
using bridge_test::waitUntil;

namespace {

int argc = 1;
char name[] = "box_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

void startStation(Process& p, const Desk& desk, const QString& root)
{
    startWindowed(p, desk, binary("skarn3"), {QStringLiteral("--root"), root, QStringLiteral("/nosplash")});
}

// A station's folder: the demo chart set, the station link on free ports,
// the second station at 127.0.0.1 (when `second`), route replication on;
// `moreIni`: sections of its own before the common ones.
bool makeStation(const QString& root, quint16 command, quint16 ftp, quint16 peerCommand, quint16 peerFtp,
                 int installation, bool second, std::string& error, const std::string& moreIni = {})
{
    if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) return false;
    bridge_test::writeIni(root,
                          moreIni + "[ShipData]\nname=TEST SHIP\nmmsi=257999007\n[MenuSetup]\nchartset_1=1\n" +
                              "[Program]\nInstallationNumber=" + std::to_string(installation) +
                              "\n[StationLink]\ncommand_port=" + std::to_string(command) + "\nftp_port=" +
                              std::to_string(ftp) + "\nconning_port=" + std::to_string(voldra_test::loopbackPort()) +
                              "\npeer_command_port=" + std::to_string(peerCommand) +
                              "\npeer_ftp_port=" + std::to_string(peerFtp) + "\npeers=127.0.0.1\n");
    if (second) return bridge_test::writeLoopbackTransfer(root, error);
    QFile marker(root + QStringLiteral("/SetRtReplicateActive.txt"));
    if (!marker.open(QIODevice::WriteOnly)) {
        error = "cannot write the replication marker";
        return false;
    }
    return true;
}

// The program answers on its command port: a screen dump comes back whole.
bool answers(quint16 commandPort)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, commandPort);
    if (!s.waitForConnected(5000)) return false;
    s.write("$PQVRQ,1\r\n");
    QByteArray dump;
    waitUntil(
        [&] {
            dump += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    dump += s.readAll();
    return dump.startsWith("$SCDMP,");
}

// The established connections to a local port, by the remote end's port
// (/proc/net/tcp).
std::vector<int> connectionsTo(quint16 port)
{
    std::vector<int> out;
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    f.readLine();
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        if (fields.size() < 4 || fields[3] != "01") continue;
        const QList<QByteArray> local = fields[1].split(':'), remote = fields[2].split(':');
        if (local.size() == 2 && remote.size() == 2 && local[1].toInt(nullptr, 16) == port)
            out.push_back(remote[1].toInt(nullptr, 16));
    }
    return out;
}

// Waits until none of the connections `told` (by their remote ports) to
// the local port stands any more; false at the time-out.
bool allDropped(quint16 port, const std::vector<int>& told, int ms)
{
    return waitUntil(
        [&] {
            const std::vector<int> now = connectionsTo(port);
            for (int remote : told)
                if (std::find(now.begin(), now.end(), remote) != now.end()) return false;
            return true;
        },
        ms);
}

}  // namespace

// A connection from the second station's address says that station numbers
// its routes from this station's base (a report of a transfer would be
// dropped: this station sent none) and stays open past the command server's
// time-out, which drops it while the box it opened stands.  The navigator
// answers the box after that: the program lives and answers on.  The box
// stood in front of every window of the program.
TEST(Skarn3Boxes, ABoxOfACommandAnsweredAfterItsConnectionWasDroppedLeavesTheProgramRunning)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Desk desk(1920, 1080);
    ASSERT_TRUE(desk.ready()) << desk.failure();
    bridge_test::ProgramRig rig;  // its folder only
    const quint16 command = voldra_test::loopbackPort(), ftp = voldra_test::loopbackPort();
    ASSERT_TRUE(command && ftp);
    std::string error;
    // No second station: the test's connections are the only ones allowed.
    ASSERT_TRUE(makeStation(rig.root(), command, ftp, voldra_test::loopbackPort(), voldra_test::loopbackPort(), 1,
                            false, error))
        << error;
    Process station;
    startStation(station, desk, rig.root());
    ASSERT_TRUE(station.process.waitForStarted(10000));
    const qint64 pid = station.process.processId();
    ASSERT_TRUE(waitUntil([&] { return !station.running() || !desk.shownOf(pid).empty(); }, 90000))
        << "no window of the program";
    QTcpSocket peer;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (peer.state() == QAbstractSocket::ConnectedState) return true;
            if (peer.state() == QAbstractSocket::UnconnectedState) peer.connectToHost(QHostAddress::LocalHost, command);
            return false;
        },
        60000))
        << "the command server does not listen";
    // Installation number 1: routes numbered from 500010000.
    peer.write("$PQVRZ,9,500010000\r\n");
    const QString caption = QStringLiteral("Installation number");
    Window box = 0;
    ASSERT_TRUE(waitUntil([&] { return (box = desk.shown(pid, caption)) != 0; }, 30000)) << "no box of the command";
    // In front of every window of the program.
    ASSERT_TRUE(waitUntil([&] { return desk.above(pid, box).isEmpty(); }, 5000))
        << "the box stands under: " << desk.above(pid, box).join(QStringLiteral(", ")).toStdString();
    // The command server's time-out drops the connection while the box is open.
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, 30000))
        << "the connection was not dropped";
    ASSERT_TRUE(station.running());
    desk.pressEnter(box);
    ASSERT_TRUE(waitUntil([&] { return !station.running() || !desk.viewable(box); }, 10000)) << "the box stayed";
    EXPECT_TRUE(answers(command)) << "the program no longer answers";
    ASSERT_TRUE(station.running()) << "the program ended:\n"
                                   << QString::fromLocal8Bit(station.process.readAll()).toStdString();
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(station.process.waitForFinished(30000));
    EXPECT_EQ(station.process.exitStatus(), QProcess::NormalExit);
}

// Two stations cloned with one installation number: each tells its
// navigator in a box, in front of every window of the program.  The
// connection that told it is dropped by the command server's time-out while
// the box is open; the navigator answers it after that: the program lives
// and answers on.
TEST(Skarn3Boxes, TheInstallationNumberBoxAnsweredAfterItsConnectionWasDroppedLeavesTheProgramRunning)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Desk desk(1280, 1024);
    ASSERT_TRUE(desk.ready()) << desk.failure();
    bridge_test::ProgramRig rigA, rigB;  // their folders only
    const quint16 cA = voldra_test::loopbackPort(), fA = voldra_test::loopbackPort();
    const quint16 cB = voldra_test::loopbackPort(), fB = voldra_test::loopbackPort();
    ASSERT_TRUE(cA && fA && cB && fB);
    std::string error;
    ASSERT_TRUE(makeStation(rigA.root(), cA, fA, cB, fB, 7, true, error)) << error;
    ASSERT_TRUE(makeStation(rigB.root(), cB, fB, cA, fA, 7, true, error)) << error;
    Process a, b;
    startStation(a, desk, rigA.root());
    startStation(b, desk, rigB.root());
    ASSERT_TRUE(a.process.waitForStarted(10000) && b.process.waitForStarted(10000));
    const qint64 pid = a.process.processId();
    Window box = 0;
    ASSERT_TRUE(waitUntil(
        [&] { return !a.running() || (box = desk.shown(pid, QStringLiteral("Installation number"))) != 0; }, 120000))
        << "no box of the installation number on station A";
    ASSERT_TRUE(a.running());
    ASSERT_TRUE(waitUntil([&] { return desk.above(pid, box).isEmpty(); }, 5000))
        << "the box stands under: " << desk.above(pid, box).join(QStringLiteral(", ")).toStdString();
    // B's connection that told A its base, dropped by A's time-out.
    const std::vector<int> told = connectionsTo(cA);
    ASSERT_FALSE(told.empty()) << "no connection of B to A";
    ASSERT_TRUE(allDropped(cA, told, 60000)) << "B's connection to A stays";
    desk.pressEnter(box);
    ASSERT_TRUE(waitUntil([&] { return !a.running() || !desk.viewable(box); }, 10000)) << "the box stayed";
    EXPECT_TRUE(answers(cA)) << "station A no longer answers";
    ASSERT_TRUE(a.running()) << "station A ended";
    for (Process* s : {&a, &b}) ::kill(pid_t(s->process.processId()), SIGTERM);
    for (Process* s : {&a, &b}) EXPECT_TRUE(s->process.waitForFinished(30000));
    EXPECT_EQ(a.process.exitStatus(), QProcess::NormalExit);
}

// Station A's alarm cannot be heard (its alarm file is cut short) and its
// "Alarm sound" box stands when station B, cloned with A's installation
// number, starts: A's "Installation number" box comes in front of it.  The
// connection that told A is dropped while both boxes stand; the navigator
// answers the newer box and then the older one: the program lives and
// answers on.
TEST(Skarn3Boxes, TheInstallationNumberBoxOverTheAlarmSoundBoxLeavesTheProgramRunningWhenBothAreAnswered)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Desk desk(1280, 1024);
    ASSERT_TRUE(desk.ready()) << desk.failure();
    bridge_test::ProgramRig rigA, rigB;  // their folders only
    const quint16 cA = voldra_test::loopbackPort(), fA = voldra_test::loopbackPort();
    const quint16 cB = voldra_test::loopbackPort(), fB = voldra_test::loopbackPort();
    ASSERT_TRUE(cA && fA && cB && fB);
    // A's position sensor on COM1; its alarm file cut short after 100 bytes.
    Pty com1;
    ASSERT_TRUE(com1.open());
    {
        QFile ports(rigA.root() + QStringLiteral("/ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(("[Ports]\nCOM1=" + com1.device + "\n").c_str());
        QFile wav(rigA.root() + QStringLiteral("/alarm.wav"));
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write(QByteArray("RIFF") + QByteArray(96, 0));
    }
    std::string error;
    ASSERT_TRUE(makeStation(rigA.root(), cA, fA, cB, fB, 7, true, error,
                            "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                            "port_alarm=255\n"))
        << error;
    ASSERT_TRUE(makeStation(rigB.root(), cB, fB, cA, fA, 7, true, error)) << error;
    Process a, b;
    startStation(a, desk, rigA.root());
    ASSERT_TRUE(a.process.waitForStarted(10000));
    const qint64 pid = a.process.processId();
    ASSERT_TRUE(waitUntil([&] { return !a.running() || !desk.shownOf(pid).empty(); }, 90000))
        << "no window of station A";
    // A fix or two, then silence: the position sensor's loss alarm sounds.
    const std::string gga = voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.6000,W,1,08,0.9,10.0,M,,M,,");
    for (int i = 0; i < 10; ++i) {
        com1.write(gga);
        waitUntil([] { return false; }, 300);
    }
    Window alarm = 0;
    ASSERT_TRUE(
        waitUntil([&] { return !a.running() || (alarm = desk.shown(pid, QStringLiteral("Alarm sound"))) != 0; }, 90000))
        << "no box of the alarm sound on station A";
    startStation(b, desk, rigB.root());
    ASSERT_TRUE(b.process.waitForStarted(10000));
    Window number = 0;
    ASSERT_TRUE(waitUntil(
        [&] { return !a.running() || (number = desk.shown(pid, QStringLiteral("Installation number"))) != 0; }, 120000))
        << "no box of the installation number on station A";
    ASSERT_TRUE(a.running());
    ASSERT_TRUE(desk.viewable(alarm)) << "the alarm sound's box went";
    ASSERT_TRUE(waitUntil([&] { return desk.above(pid, number).isEmpty(); }, 5000))
        << "the installation number's box stands under: "
        << desk.above(pid, number).join(QStringLiteral(", ")).toStdString();
    // B's connection that told A its base, dropped by A's time-out.
    const std::vector<int> told = connectionsTo(cA);
    ASSERT_FALSE(told.empty()) << "no connection of B to A";
    ASSERT_TRUE(allDropped(cA, told, 60000)) << "B's connection to A stays";
    for (const Window box : {number, alarm}) {
        desk.pressEnter(box);
        ASSERT_TRUE(waitUntil([&] { return !a.running() || !desk.viewable(box); }, 10000))
            << "the box " << desk.titleOf(box).toStdString() << " stayed";
        EXPECT_TRUE(answers(cA)) << "station A no longer answers";
        ASSERT_TRUE(a.running()) << "station A ended";
    }
    for (Process* s : {&a, &b}) ::kill(pid_t(s->process.processId()), SIGTERM);
    for (Process* s : {&a, &b}) EXPECT_TRUE(s->process.waitForFinished(30000));
    EXPECT_EQ(a.process.exitStatus(), QProcess::NormalExit);
}

// The setup program started beside the main program (on a folder of its
// own, so that it runs): its window opens in front of the main program's
// windows, the tools window that stays on top among them, on a 1280 x 1024
// and on a 1920 x 1080 screen; once the navigator turns back to the main
// program, the tools window comes over it again.
TEST(Skarn3Boxes, TheSetupWindowOpenedBesideTheMainProgramStandsInFront)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    for (const QSize size : {QSize(1280, 1024), QSize(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        Desk desk(size.width(), size.height());
        ASSERT_TRUE(desk.ready()) << desk.failure();
        bridge_test::ProgramRig rig;       // the main program's folder
        bridge_test::ProgramRig setupRig;  // the setup program's
        std::string error;
        const quint16 command = voldra_test::loopbackPort();
        ASSERT_TRUE(command);
        ASSERT_TRUE(makeStation(rig.root(), command, voldra_test::loopbackPort(), voldra_test::loopbackPort(),
                                voldra_test::loopbackPort(), 1, false, error))
            << error;
        Process station;
        startStation(station, desk, rig.root());
        ASSERT_TRUE(station.process.waitForStarted(10000));
        const qint64 pid = station.process.processId();
        ASSERT_TRUE(waitUntil([&] { return !station.running() || !desk.shownOf(pid).empty(); }, 90000))
            << "no window of the program";
        ASSERT_TRUE(waitUntil([&] { return answers(command); }, 60000)) << "the program does not answer";
        if (const Window sound = desk.shown(pid, QStringLiteral("Alarm sound"))) {
            desk.pressEnter(sound);
            waitUntil([&] { return !desk.viewable(sound); }, 10000);
        }
        const std::size_t windows = desk.shownOf(pid).size();
        const Window main = desk.shown(pid, QStringLiteral("VOLDRA"));
        ASSERT_NE(main, 0u) << "no main window";
        desk.press(main, XK_F5);
        ASSERT_TRUE(waitUntil([&] { return desk.shownOf(pid).size() > windows; }, 10000))
            << "F5 opened no tools window";
        Process setup;
        startWindowed(setup, desk, binary("setup"), {QStringLiteral("--root"), setupRig.root()});
        ASSERT_TRUE(setup.process.waitForStarted(10000));
        const qint64 setupPid = setup.process.processId();
        Window form = 0;
        // Its title names the station and ends with the program's name.
        const auto setupWindow = [&] {
            for (Window w : desk.shownOf(setupPid))
                if (desk.titleOf(w).endsWith(QStringLiteral("VOLDRA Setup"))) return w;
            return Window(0);
        };
        ASSERT_TRUE(waitUntil([&] { return (form = setupWindow()) != 0; }, 30000)) << "no window of the setup program";
        EXPECT_TRUE(waitUntil([&] { return desk.above(pid, form).isEmpty(); }, 5000))
            << "the setup window opens under: " << desk.above(pid, form).join(QStringLiteral(", ")).toStdString();
        // The navigator turns back to the main program: its tools window,
        // on top of other windows, stands over the setup window again.
        desk.press(main, XK_Shift_L);
        EXPECT_TRUE(waitUntil([&] { return !desk.above(pid, form).isEmpty(); }, 5000))
            << "the setup window stays in front of the main program's tools window";
        ::kill(pid_t(setupPid), SIGTERM);
        EXPECT_TRUE(setup.process.waitForFinished(10000));
        ::kill(pid_t(pid), SIGTERM);
        EXPECT_TRUE(station.process.waitForFinished(30000));
    }
}

// The setup program started while the main program runs: its refusal stands
// in front of every window of the main program, its tools window that stays
// on top too, and it ends once answered.
TEST(Skarn3Boxes, TheSetupProgramStartedBesideTheMainProgramStandsInFront)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Desk desk(1280, 1024);
    ASSERT_TRUE(desk.ready()) << desk.failure();
    bridge_test::ProgramRig rig;  // its folder only
    std::string error;
    const quint16 command = voldra_test::loopbackPort();
    ASSERT_TRUE(command);
    ASSERT_TRUE(makeStation(rig.root(), command, voldra_test::loopbackPort(), voldra_test::loopbackPort(),
                            voldra_test::loopbackPort(), 1, false, error))
        << error;
    Process station;
    startStation(station, desk, rig.root());
    ASSERT_TRUE(station.process.waitForStarted(10000));
    const qint64 pid = station.process.processId();
    ASSERT_TRUE(waitUntil([&] { return !station.running() || !desk.shownOf(pid).empty(); }, 90000))
        << "no window of the program";
    ASSERT_TRUE(waitUntil([&] { return answers(command); }, 60000)) << "the program does not answer";
    // The navigator is at the main program (its alarm sound's box answered),
    // its tools window open (F5): a window that stays on top of the others.
    if (const Window sound = desk.shown(pid, QStringLiteral("Alarm sound"))) {
        desk.pressEnter(sound);
        waitUntil([&] { return !desk.viewable(sound); }, 10000);
    }
    const std::size_t windows = desk.shownOf(pid).size();
    const Window main = desk.shown(pid, QStringLiteral("VOLDRA"));
    ASSERT_NE(main, 0u) << "no main window";
    desk.press(main, XK_F5);
    ASSERT_TRUE(waitUntil([&] { return desk.shownOf(pid).size() > windows; }, 10000)) << "F5 opened no tools window";
    Process setup;
    startWindowed(setup, desk, binary("setup"), {QStringLiteral("--root"), rig.root()});
    ASSERT_TRUE(setup.process.waitForStarted(10000));
    const qint64 setupPid = setup.process.processId();
    Window refusal = 0;
    ASSERT_TRUE(waitUntil([&] { return (refusal = desk.shown(setupPid, QStringLiteral("Error !"))) != 0; }, 30000))
        << "no refusal of the setup program";
    const auto under = [&] {
        QStringList out;
        const int at = desk.stackIndex(refusal);
        for (Window w : desk.shownOf(pid))
            if (desk.stackIndex(w) > at) out << desk.titleOf(w);
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return under().isEmpty(); }, 5000))
        << "the setup program stands under: " << under().join(QStringLiteral(", ")).toStdString();
    desk.pressEnter(refusal);
    EXPECT_TRUE(setup.process.waitForFinished(10000));
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(station.process.waitForFinished(30000));
}
