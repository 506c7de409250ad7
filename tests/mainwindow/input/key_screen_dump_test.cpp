// The screen dump on a real X11 display (a private Xvfb): Ctrl+Print Screen
// typed through the XTest extension reaches the hot key grabbed on the root
// window, and the grab of the whole screen is written as a JPEG of the
// screen's size that shows what the screen showed.  The test re-runs itself
// as a child on the xcb platform; without Xvfb it is skipped.
#include "mainwindow/input/key_screen_dump.h"

#include "keyboard/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kChildEnv[] = "VOLDRA_SCREEN_DUMP_CHILD";

// Ctrl+Print Screen as a user types it, from another X client.
bool typeCtrlPrint(const char* display)
{
    Display* d = XOpenDisplay(display);
    if (!d) return false;
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode print = XKeysymToKeycode(d, XK_Print);
    if (!ctrl || !print) {
        XCloseDisplay(d);
        return false;
    }
    XTestFakeKeyEvent(d, ctrl, True, 0);
    XTestFakeKeyEvent(d, print, True, 0);
    XTestFakeKeyEvent(d, print, False, 0);
    XTestFakeKeyEvent(d, ctrl, False, 0);
    XFlush(d);
    XCloseDisplay(d);
    return true;
}

}  // namespace

TEST(ScreenDumpOnX11, HotKeyAndGrabOnARealDisplay)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    keyboardtest::XvfbServer server(640, 480);
    ASSERT_FALSE(server.display().empty());
    EXPECT_TRUE(keyboardtest::runSelfOnDisplay(server.display(), "ScreenDumpOnX11.ChildRole", kChildEnv))
        << "the child on the X display failed";
}

TEST(ScreenDumpOnX11, ChildRole)
{
    if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs as the child of HotKeyAndGrabOnARealDisplay";
    static int argc = 1;
    static char name[] = "key_screen_dump_test";
    static char* argv[] = {name};
    QApplication app(argc, argv);
    ASSERT_TRUE(mainwindow::X11HotKey::available());

    // A red square in the top-left corner of the screen.
    QWidget square;
    square.setWindowFlags(Qt::FramelessWindowHint);
    square.setStyleSheet(QStringLiteral("background: rgb(255, 0, 0);"));
    square.setGeometry(0, 0, 200, 200);
    square.show();

    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Screens")));
    platform::SystemClock clock;
    mainwindow::ScreenGrabber grabber;
    bridge::ScreenDump dump(dir.path(), grabber, clock);
    bridge::ScreenDumpResult last;
    mainwindow::X11HotKey hotKey;
    ASSERT_TRUE(hotKey.registerHotKey([&] { last = dump.SaveScreenshot(); }));

    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500) {
        app.processEvents();
        QThread::msleep(10);
    }
    ASSERT_TRUE(typeCtrlPrint(std::getenv("DISPLAY")));
    t.restart();
    while (!last.written && t.elapsed() < 5000) {
        app.processEvents();
        QThread::msleep(10);
    }
    ASSERT_TRUE(last.written) << last.error.toStdString();
    QImage picture(last.path, "JPEG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(640, 480));
    const QColor inside = picture.pixelColor(100, 100);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    const QColor outside = picture.pixelColor(500, 400);
    EXPECT_LT(outside.red(), 200);  // the bare root window
    hotKey.unregisterHotKey();
}
