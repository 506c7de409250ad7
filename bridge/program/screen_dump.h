// The screen dump: Ctrl+Print Screen, also while another program has the
// focus, writes a picture of the whole primary screen as
// "Screens/<yymmddhhmmss>.jpg" (local time of the press) in the program
// folder, baseline JPEG of quality 90.  The file is written under a
// temporary name and renamed, so a half-written picture never carries the
// final name; a failure (no picture, no folder, a full disk) is logged and
// writes nothing.
//
// The window system's parts are interfaces: the screen grab and the global
// hot key (X11 on a display, fakes without one; mainwindow/input/key_screen_dump.h).
#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>

namespace bridge {

class IScreenGrabber {
public:
    virtual ~IScreenGrabber() = default;
    // The primary screen's pixels at its full size; a null image when the
    // screen cannot be read.
    virtual QImage grabScreen() = 0;
};

class IHotKey {
public:
    virtual ~IHotKey() = default;
    // Registers Ctrl+Print Screen for the whole desktop; `pressed` runs on
    // the main thread at each press.  False when the key cannot be had.
    virtual bool registerHotKey(std::function<void()> pressed) = 0;
    virtual void unregisterHotKey() = 0;
};

inline constexpr int kScreenDumpQuality = 90;

struct ScreenDumpResult {
    bool written = false;
    QString path;   // the final file name
    QString error;  // why nothing was written
};

class ScreenDump {
public:
    // `programFolder`: the real program folder; `log` takes one line per
    // failure ("<ScreenDump> ...").
    ScreenDump(QString programFolder, IScreenGrabber& grabber, const platform::IClock& clock,
               std::function<void(const QString&)> log = {});

    // The file name of a press at local time `t`: "yymmddhhmmss.jpg".
    static QString fileName(const QDateTime& local);

    // `SaveScreenshot`: takes the picture and writes the file.
    ScreenDumpResult SaveScreenshot();

    // The program's offset from UTC in minutes for the file name (the
    // program's time-zone setting); without it the PC's zone.
    std::function<int()> zoneMinutes;

private:
    QString folder_;
    IScreenGrabber& grabber_;
    const platform::IClock& clock_;
    std::function<void(const QString&)> log_;
};

}  // namespace bridge
