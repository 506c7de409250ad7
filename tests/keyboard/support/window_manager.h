// A private X display with a window manager (openbox) for the tests that
// must see windows as the window manager frames them: a window's frame is
// where the navigator sees the window, and off screen no window has one.
// The scenes run as a child of the test program on the xcb platform; without
// Xvfb or openbox they are skipped.
#pragma once

#include "keyboard/support/xvfb_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QThread>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace keyboardtest {

inline constexpr const char* kOpenbox = "/usr/bin/openbox";

// True once a window manager has announced itself on the display.
inline bool windowManagerRunning(const char* display)
{
    Display* d = XOpenDisplay(display);
    if (!d) return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                               &data) == Success) {
            found = items > 0;
            if (data) XFree(data);
        }
    }
    XCloseDisplay(d);
    return found;
}

// The window manager's frame window of a top-level widget: its outermost
// window below the root.
inline Window frameWindow(Display* d, const QWidget& w)
{
    Window top = Window(w.winId()), root = 0, parent = 0;
    for (;;) {
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, top, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    return top;
}

// Each widget's place in the X server's stacking order of the frames, bottom
// first (-1 when it is not there).
inline std::vector<int> stackingOf(const std::vector<const QWidget*>& widgets)
{
    std::vector<int> out(widgets.size(), -1);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(d, False);
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            const Window frame = frameWindow(d, *widgets[i]);
            for (unsigned int k = 0; k < count; ++k)
                if (children[k] == frame) out[i] = int(k);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return out;
}

// The rectangle of a window on the screen as the window manager framed it.
inline QRect frameOnScreen(const QWidget& w)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    const Window top = frameWindow(d, w);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    QRect r;
    if (XGetWindowAttributes(d, top, &a) && XTranslateCoordinates(d, top, root, 0, 0, &x, &y, &child))
        r = QRect(x, y, a.width, a.height);
    XCloseDisplay(d);
    return r;
}

// Real time passes with the window system's events handled.
inline void pauseWithEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Runs the child scenes of `filter` (the test program run again with
// `childEnv` set) on a private Xvfb screen of the size given, with openbox
// framing the windows.
inline void runUnderOpenbox(int width, int height, const char* filter, const char* childEnv)
{
    if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    if (::access(kOpenbox, X_OK) != 0) GTEST_SKIP() << "openbox not installed";
    XvfbServer server(width, height);
    ASSERT_FALSE(server.display().empty()) << server.failure();
    const pid_t wm = fork();
    ASSERT_GE(wm, 0) << "openbox: cannot start a process for it";
    if (wm == 0) {
        ::setenv("DISPLAY", server.display().c_str(), 1);
        execl(kOpenbox, "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    // As long as a loaded machine needs (see setup_wait.h), unless openbox
    // ends first.
    QElapsedTimer t;
    t.start();
    bool managed = false;
    int status = 0;
    bool ended = false;
    while (!(managed = windowManagerRunning(server.display().c_str())) && t.elapsed() < voldra_test::kSetupWaitMs) {
        if (waitpid(wm, &status, WNOHANG) == wm) {
            ended = true;
            break;
        }
        QThread::msleep(50);
    }
    const qint64 waited = t.elapsed();
    const bool passed = managed && runSelfOnDisplay(server.display(), filter, childEnv);
    if (!ended) {
        kill(wm, SIGTERM);
        waitpid(wm, nullptr, 0);
    }
    ASSERT_TRUE(managed) << (ended ? "openbox ended before it managed " + server.display() + " (" +
                                     (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                        : "signal " + std::to_string(WTERMSIG(status))) +
                                     ")"
                                   : "openbox did not manage " + server.display() + " within " +
                                     std::to_string(waited) + " ms");
    EXPECT_TRUE(passed) << "the scenes on the X display failed";
}

}  // namespace keyboardtest
