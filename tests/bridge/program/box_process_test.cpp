// The boxes of the real skarn3 in its window, on a private X display with
// openbox, as a navigator sees and answers them: a box that a command of the
// station link opened is answered after the connection that brought the
// command has gone, and the program lives on; each box stands in front of
// every window of the program (the X server's stacking order), over an
// older box too; and the setup program started while the main program runs
// shows its refusal in front of the main program's windows.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "keyboard/support/xvfb_server.h"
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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

int argc = 1;
char name[] = "box_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

QString binary(const char* program) { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/") + program; }

// Waits for `done` with the test's own sockets served; false at the time-out.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        QThread::msleep(20);
    }
    return done();
}

// ---- the X display ---------------------------------------------------------

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// A private X display of the size given with openbox framing the windows.
class Desk {
public:
    Desk(int width, int height) : server_(width, height)
    {
        if (server_.display().empty() || ::access("/usr/bin/openbox", X_OK) != 0) return;
        wm_ = fork();
        if (wm_ == 0) {
            ::setenv("DISPLAY", server_.display().c_str(), 1);
            execl("/usr/bin/openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        display_ = XOpenDisplay(server_.display().c_str());
        if (display_) XSetErrorHandler(ignoreXErrors);
        managed_ = display_ && waitUntil([&] { return managed(); }, voldra_test::kSetupWaitMs);
    }
    ~Desk()
    {
        if (display_) XCloseDisplay(display_);
        if (wm_ > 0) {
            kill(wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
        }
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    bool ready() const { return managed_; }
    // Which step of the set-up failed (empty once ready).
    std::string failure() const
    {
        if (managed_) return {};
        if (server_.display().empty()) return server_.failure();
        if (::access("/usr/bin/openbox", X_OK) != 0) return "openbox is not installed";
        if (!display_) return "no connection to the X display " + server_.display();
        return "openbox did not manage the X display " + server_.display() + " within " +
            std::to_string(voldra_test::kSetupWaitMs) + " ms";
    }
    const std::string& name() const { return server_.display(); }

    // A window of the program `pid` with this title (the window system adds
    // the program's name after a dash), shown on the screen (0 when none).
    Window shown(qint64 pid, const QString& title)
    {
        for (Window w : clients()) {
            if (pidOf(w) != pid || !viewable(w)) continue;
            const QString t = titleOf(w);
            if (t == title || t.startsWith(title + QStringLiteral(" \u2014 "))) return w;
        }
        return 0;
    }
    // The shown windows of the program `pid`.
    std::vector<Window> shownOf(qint64 pid)
    {
        std::vector<Window> out;
        for (Window w : clients())
            if (pidOf(w) == pid && viewable(w)) out.push_back(w);
        return out;
    }
    // The place of a window in the X server's stacking order: its frame's
    // index among the root's children, bottom first (-1: not found).
    int stackIndex(Window w)
    {
        const Window frame = frameOf(w);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        int index = -1;
        XSync(display_, False);
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            for (unsigned int k = 0; k < count; ++k)
                if (children[k] == frame) index = int(k);
            if (children) XFree(children);
        }
        return index;
    }
    // The titles of the windows of `pid` that stand above window `w`.
    QStringList above(qint64 pid, Window w)
    {
        QStringList out;
        const int at = stackIndex(w);
        for (Window other : shownOf(pid))
            if (other != w && frameOf(other) != frameOf(w) && stackIndex(other) > at) out << titleOf(other);
        return out;
    }
    // The navigator presses Enter on the box: the key goes to the window.
    void pressEnter(Window w) { press(w, XK_Return); }
    // A key pressed in the window.
    void press(Window w, KeySym key)
    {
        XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        QThread::msleep(100);
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }
    bool viewable(Window w)
    {
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
    }
    QString titleOf(Window w)
    {
        QString title;
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
            XFree(data);
        }
        return title;
    }

private:
    bool managed()
    {
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &items, &after, &data) == Success &&
            items > 0;
        if (data) XFree(data);
        return found;
    }
    // The program windows: the children of the root and of the frames.
    std::vector<Window> clients()
    {
        std::vector<Window> out;
        XSync(display_, False);
        const std::function<void(Window, int)> walk = [&](Window w, int depth) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return;
            for (unsigned int k = 0; k < count; ++k) {
                out.push_back(children[k]);
                if (depth < 3) walk(children[k], depth + 1);
            }
            if (children) XFree(children);
        };
        walk(DefaultRootWindow(display_), 0);
        return out;
    }
    qint64 pidOf(Window w)
    {
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(display_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data && items == 1)
            pid = qint64(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }
    Window frameOf(Window w)
    {
        Window top = w;
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, top, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == root || parent == 0) break;
            top = parent;
        }
        return top;
    }

    keyboardtest::XvfbServer server_;
    pid_t wm_ = -1;
    Display* display_ = nullptr;
    bool managed_ = false;
};

// ---- the programs ------------------------------------------------------------

struct Process {
    QProcess process;
    QString output;
    ~Process()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool running() const { return process.state() == QProcess::Running; }
};

// A program in its window on `desk`, its boxes its own (no --unattended);
// the alarm sound has no sound server to play on.
void startWindowed(Process& p, const Desk& desk, const QString& program, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(desk.name()));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/pulse"));
    // Freed memory is overwritten at once, none kept aside unwritten: a use
    // after free fails at once (the sanitizer build sees it in any case).
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
    p.process.setProcessEnvironment(env);
    p.process.setProcessChannelMode(QProcess::MergedChannels);
    p.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.process.start(program, arguments);
}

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

// A connection of the second station sends what it stored of a transfer and
// stays open past the command server's time-out, which drops it while the
// box of the report is open.  The navigator answers the box after that: the
// program lives and answers on.  The box stood in front of every window of
// the program.
TEST(Skarn3Boxes, AReportAnsweredAfterItsConnectionWasDroppedLeavesTheProgramRunning)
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
    peer.write("$PQVRZ,7,6,6\r\n");
    const QString caption = QStringLiteral("Transfer to the second station");
    Window box = 0;
    ASSERT_TRUE(waitUntil([&] { return (box = desk.shown(pid, caption)) != 0; }, 30000)) << "no box of the report";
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
