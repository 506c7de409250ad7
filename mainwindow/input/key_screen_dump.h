// The screen dump's window-system parts: the screen grab and the global hot
// key Ctrl+Print Screen.  On an X11 display the root window is grabbed and
// the key is grabbed on the root window (it works while another program
// has the focus); without one (offscreen) the grab paints the program's own
// top-level windows into a picture of the screen's size and the hot key is
// a fake that tests press.
#pragma once

#include "bridge/program/screen_dump.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <memory>

namespace bridge {
class MainProgram;
}

namespace mainwindow {

// The primary screen: the real screen on X11, else the program's windows.
class ScreenGrabber final : public bridge::IScreenGrabber {
public:
    QImage grabScreen() override;
};

// Pressed by tests (and by nothing else).
class FakeHotKey final : public bridge::IHotKey {
public:
    bool registerHotKey(std::function<void()> pressed) override
    {
        pressed_ = std::move(pressed);
        return true;
    }
    void unregisterHotKey() override { pressed_ = nullptr; }
    bool registered() const { return bool(pressed_); }
    void press()
    {
        if (pressed_) pressed_();
    }

private:
    std::function<void()> pressed_;
};

// Ctrl+Print Screen grabbed on the X11 root window (any Num Lock or Caps
// Lock state); the key presses arrive through Qt's native event filter.
class X11HotKey final : public bridge::IHotKey, public QAbstractNativeEventFilter {
public:
    // True when the application runs on an X11 display.
    static bool available();
    ~X11HotKey() override;
    bool registerHotKey(std::function<void()> pressed) override;
    void unregisterHotKey() override;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    std::function<void()> pressed_;
    unsigned keycode_ = 0;
    bool grabbed_ = false;
};

// The screen dump of the running program: registers the hot key at
// construction, unregisters it when it goes; each press writes one file.
class ScreenDumpBinder final : public QObject {
    Q_OBJECT
public:
    // `hotKey` null: X11 when available, else a fake.
    ScreenDumpBinder(bridge::MainProgram& program, QObject* parent, std::unique_ptr<bridge::IHotKey> hotKey = {},
                     std::unique_ptr<bridge::IScreenGrabber> grabber = {});
    ~ScreenDumpBinder() override;

    bridge::IHotKey& hotKey() { return *hotKey_; }
    bool registered() const { return registered_; }
    const bridge::ScreenDumpResult& lastResult() const { return last_; }

private:
    bridge::MainProgram& program_;
    std::unique_ptr<bridge::IHotKey> hotKey_;
    std::unique_ptr<bridge::IScreenGrabber> grabber_;
    std::unique_ptr<bridge::ScreenDump> dump_;
    bridge::ScreenDumpResult last_;
    bool registered_ = false;
};

}  // namespace mainwindow
