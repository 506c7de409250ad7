// A private X display with openbox framing the windows, and the programs
// started in their windows on it: the scenes that run the built programs as
// a navigator sees them, read the X server's stacking order, press keys and
// click (XTest).
#pragma once

#include "keyboard/support/xvfb_server.h"
#include "tests/common/setup_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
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

namespace bridge_test {

inline QString binary(const char* program) { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/") + program; }

// Waits for `done` with the test's own sockets served; false at the time-out.
inline bool waitUntil(const std::function<bool()>& done, int ms)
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

inline int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// A private X display of the size given with openbox framing the windows.
class Desk {
public:
    // Without `windowManager` the display has no window manager until
    // startWindowManager() (a session whose programs start before it).
    Desk(int width, int height, bool windowManager = true) : server_(width, height)
    {
        if (server_.display().empty() || ::access("/usr/bin/openbox", X_OK) != 0) return;
        display_ = XOpenDisplay(server_.display().c_str());
        if (display_) XSetErrorHandler(ignoreXErrors);
        windowManager_ = windowManager;
        if (windowManager) startWindowManager();
    }
    // openbox started on the display; true once it manages it.
    bool startWindowManager()
    {
        if (!display_ || wm_ > 0) return false;
        wm_ = fork();
        if (wm_ == 0) {
            ::setenv("DISPLAY", server_.display().c_str(), 1);
            execl("/usr/bin/openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        managed_ = waitUntil([&] { return managed(); }, voldra_test::kSetupWaitMs);
        return managed_;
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

    bool ready() const { return display_ && (managed_ || !windowManager_); }
    // Which step of the set-up failed (empty once ready).
    std::string failure() const
    {
        if (ready()) return {};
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
    // The top-left corner of a window's inside on the screen.
    QPoint origin(Window w)
    {
        int x = 0, y = 0;
        Window child = 0;
        XSync(display_, False);
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // The navigator clicks with a button (1 left, 2 middle, 3 right) at
    // `at` inside window `w`.
    void click(Window w, QPoint at, unsigned int button = 1)
    {
        const QPoint p = origin(w) + at;
        XTestFakeMotionEvent(display_, -1, p.x(), p.y(), CurrentTime);
        XSync(display_, False);
        QThread::msleep(150);
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
        QThread::msleep(200);
    }
    // The pointer moved onto `at` inside window `w`, no button pressed.
    void move(Window w, QPoint at)
    {
        const QPoint p = origin(w) + at;
        XTestFakeMotionEvent(display_, -1, p.x(), p.y(), CurrentTime);
        XSync(display_, False);
    }
    // A click of the left button at a point of the screen.
    void click(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
        QThread::msleep(50);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    // The navigator drags with the left button from one point of the
    // screen to another (a window by its title bar), in steps.
    void drag(QPoint from, QPoint to)
    {
        XTestFakeMotionEvent(display_, -1, from.x(), from.y(), CurrentTime);
        XSync(display_, False);
        QThread::msleep(150);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XSync(display_, False);
        constexpr int kSteps = 10;
        for (int k = 1; k <= kSteps; ++k) {
            QThread::msleep(40);
            const QPoint p = from + (to - from) * k / kSteps;
            XTestFakeMotionEvent(display_, -1, p.x(), p.y(), CurrentTime);
            XSync(display_, False);
        }
        QThread::msleep(150);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    // Where a window stands on the screen (its inside, without the frame).
    QRect geometry(Window w)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, w, &a)) return {};
        const QPoint at = origin(w);
        return {at.x(), at.y(), a.width, a.height};
    }
    // Where a window's frame (its title bar and borders) stands on the
    // screen; its inside where the window manager gave it none.
    QRect frame(Window w)
    {
        const Window top = frameOf(w);
        XWindowAttributes a{};
        XSync(display_, False);
        if (!XGetWindowAttributes(display_, top, &a)) return {};
        return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    }
    // The whole screen.
    QRect screen()
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, DefaultRootWindow(display_), &a)) return {};
        return {0, 0, a.width, a.height};
    }
    // The window manager has the window maximised both ways.
    bool maximised(Window w)
    {
        const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
        const Atom vert = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        const Atom horz = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool v = false, h = false;
        XSync(display_, False);
        if (XGetWindowProperty(display_, w, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long k = 0; k < items; ++k) {
                v = v || atoms[k] == vert;
                h = h || atoms[k] == horz;
            }
            XFree(data);
        }
        return v && h;
    }
    // The least size the program asks for its window (0 x 0: none asked).
    QSize minimumSize(Window w)
    {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return {0, 0};
        return {hints.min_width, hints.min_height};
    }
    // The screen as it stands now.
    QImage grab()
    {
        XSync(display_, False);
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, root, &a)) return {};
        return grab(QRect(0, 0, a.width, a.height));
    }
    // A part of the screen.
    QImage grab(const QRect& r)
    {
        XSync(display_, False);
        const Window root = DefaultRootWindow(display_);
        XImage* x =
            XGetImage(display_, root, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap);
        if (!x) return {};
        QImage out(r.width(), r.height(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y)
            for (int c = 0; c < r.width(); ++c) out.setPixel(c, y, 0xff000000u | QRgb(XGetPixel(x, c, y)));
        XDestroyImage(x);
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
    bool windowManager_ = true;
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
// the alarm sound plays on the sound server `pulseServer` when one is
// named, else it has none to play on.
inline void startWindowed(Process& p, const Desk& desk, const QString& program, const QStringList& arguments,
                          const QString& pulseServer = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(desk.name()));
    env.insert(QStringLiteral("PULSE_SERVER"),
               pulseServer.isEmpty() ? QStringLiteral("unix:/nonexistent/pulse") : pulseServer);
    // Freed memory is overwritten at once, none kept aside unwritten: a use
    // after free fails at once (the sanitizer build sees it in any case).
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
    p.process.setProcessEnvironment(env);
    p.process.setProcessChannelMode(QProcess::MergedChannels);
    p.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.process.start(program, arguments);
}

}  // namespace bridge_test
