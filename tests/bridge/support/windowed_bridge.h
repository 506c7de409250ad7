// skarn3 in its window on a private X display with openbox, driven as a
// navigator drives it: while the scene waits, the test's side is served
// (the position sensor fed twice a second, whatever else `serve` does), and
// the boxes are answered after a pause with the key on the box.
//
// Include it last: the X11 headers' macros clash with names of other
// headers.
#pragma once

#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "bridge/support/x_desk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace bridge_test {

struct WindowedBridge {
    // On a screen of that size; without `windowManager` until the scene
    // starts one (desk.startWindowManager()).
    explicit WindowedBridge(int width = 1280, int height = 1024, bool windowManager = true)
        : desk(width, height, windowManager)
    {}
    Desk desk;
    Process p;
    qint64 pid = 0;
    Window main = 0;
    // The position sensor (opened by the scene) and the sentences it is
    // fed twice a second; nothing is fed while `fix` is empty.
    Pty gps;
    std::string fix;
    // More of the test's side, done on each look while the scene waits.
    std::function<void()> serve;
    // The sound server the program's alarm sound plays on (none when empty).
    QString pulseServer;
    // Where a click on the main window acknowledges the alarms (the alarm
    // box of the main panel at 1280 x 1024).
    QPoint alarmBox{1149, 506};

    // The program folder's sensors and alarm sound: the position sensor on
    // COM1 (its pseudo terminal opened here), `morePorts` ("COMn=..." lines)
    // and `moreNmea` ("[NmeaPort]" lines) beside it, the ship's name and
    // `moreShip` ("[ShipData]" lines), and the first chart set; the reason
    // when a step fails.
    std::string writeSensors(const QString& root, const std::string& morePorts = {}, const std::string& moreNmea = {},
                             const std::string& moreShip = {})
    {
        if (!gps.open()) return "no pseudo terminals";
        QFile ports(root + QStringLiteral("/ports.ini"));
        const std::string text = "[Ports]\nCOM1=" + gps.device + "\n" + morePorts;
        if (!ports.open(QIODevice::WriteOnly) || ports.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return "cannot write ports.ini";
        writeIni(root,
                 "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                 "sensor_port_3=1\nsensor_id_3=10\n" +
                     moreNmea +
                     "port_alarm=255\n"
                     "[ShipData]\nname=TEST SHIP\nmmsi=257999007\n" +
                     moreShip + "[MenuSetup]\nchartset_1=1\nsafe_fwd=0\n");
        // The alarm sound, as the build puts it into a program folder.
        if (!QFile::copy(binary("alarm.wav"), root + QStringLiteral("/alarm.wav"))) return "no alarm.wav";
        return {};
    }
    // What a failed scene tells: while the program runs, `more` and the
    // screen's picture (left beside the test programs as `picture`); else
    // its end and its output.
    std::string ended(const QString& picture, const std::string& more = {})
    {
        p.output += QString::fromLocal8Bit(p.process.readAll());
        if (p.running()) {
            desk.grab().save(QString(VOLDRA_BINARY_DIR) + QLatin1Char('/') + picture);
            return more + "(the screen: " + picture.toStdString() + ")";
        }
        return "skarn3 ended (exit " + std::to_string(p.process.exitCode()) + "):\n" + p.output.toStdString();
    }
    // skarn3 started in its window with `arguments`, up to its main window;
    // the reason when not.
    std::string launch(const QStringList& arguments)
    {
        startWindowed(p, desk, binary("skarn3"), arguments, pulseServer);
        if (!p.process.waitForStarted(10000)) return "skarn3 did not start";
        pid = p.process.processId();
        fed_.start();
        if (!wait([&] { return (main = desk.shown(pid, QStringLiteral("VOLDRA"))) != 0; }, 90000))
            return "no main window";
        return {};
    }
    // Serves the test's side until `done` or the time-out; false then, or
    // when the program ended.
    bool wait(const std::function<bool()>& done, int ms)
    {
        return waitUntil(
                   [&] {
                       if (!fix.empty() && fed_.elapsed() >= 500) {
                           fed_.restart();
                           gps.write(fix);
                           gps.read();
                       }
                       if (serve) serve();
                       p.output += QString::fromLocal8Bit(p.process.readAll());
                       return !p.running() || done();
                   },
                   ms) &&
            p.running();
    }
    // A pause of the navigator's, the program served meanwhile.
    void pause(int ms)
    {
        wait([] { return false; }, ms);
    }
    // The navigator reads what the start told: the alarm sound's box is
    // answered and the alarms are acknowledged on the alarm box, until
    // nothing more comes for two seconds.
    bool settle()
    {
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 2000) {
            if (!p.running()) return false;
            if (const Window sound = desk.shown(pid, QStringLiteral("Alarm sound"))) {
                desk.pressEnter(sound);
                wait([&] { return !desk.viewable(sound); }, 5000);
                quiet.restart();
            }
            desk.click(main, alarmBox);
            pause(300);
        }
        return p.running();
    }
    // The alarm's red on the screen.
    static bool red(QRgb c) { return qRed(c) > 160 && qGreen(c) < 80 && qBlue(c) < 80; }
    // The alarm box in its red phase: the tallest block of rows of the main
    // panel's column (the main window's right-hand 262 pixels) each holding
    // a long run of the alarm's red; empty in its other phase.
    QRect redBlock()
    {
        const QRect inside = desk.geometry(main);
        const QRect column(inside.right() - 262, inside.top(), 263, inside.height());
        const QImage screen = desk.grab(column);
        QRect best, block;
        for (int y = 0; y <= screen.height(); ++y) {
            QRect row;
            for (int x = 0, run = 0; y < screen.height() && x < screen.width(); ++x) {
                run = red(screen.pixel(x, y)) ? run + 1 : 0;
                if (run >= 60) row |= QRect(x - run + 1, y, run, 1);
            }
            if (row.isEmpty()) {
                if (block.height() > best.height()) best = block;
                block = {};
            } else {
                block |= row;
            }
        }
        return best.height() >= 20 ? best.translated(column.topLeft()) : QRect();
    }
    // The program's window of that title once it stands (0 when none came).
    Window standing(const QString& title, int ms = 30000)
    {
        Window w = 0;
        wait([&] { return (w = desk.shown(pid, title)) != 0; }, ms);
        return w;
    }
    // The navigator answers the box of that title after a pause, Yes with
    // Enter and No with Escape; false when no box came or it stayed.
    bool answer(bool yes, const QString& title = QStringLiteral("???"))
    {
        const Window box = standing(title);
        if (!box) return false;
        pause(700);
        desk.press(box, yes ? XK_Return : XK_Escape);
        return wait([&] { return !desk.viewable(box); }, 10000);
    }

    // The navigator asks for a file of routes to load: Tools, its Data
    // page, "Load data" with "Routes" ticked (clicked when no dark check mark
    // stands in its box), Execute.  The file dialog ("Open"), or 0 when none
    // came; `tools` takes the Tools window.  When the Tools window did not
    // come up or no file dialog came (on a loaded machine the page may be
    // read before it is painted), the navigator goes through it once more.
    Window loadRoutesFile(Window* tools = nullptr)
    {
        // In the main window (1280 x 1005 under openbox's frame) the tool
        // bar's "Tools"; in the Tools window its "Data" page, "Load data",
        // the tick of "Routes" and "Execute".
        const QPoint toolsButton{1218, 15}, dataPage{331, 12}, loadData{30, 99}, routesTick{22, 349}, execute{191, 423};
        for (int round = 0; round < 2; ++round) {
            Window form = standing(QStringLiteral("Tools"), 1000);
            if (!form) {
                desk.click(main, toolsButton);
                form = standing(QStringLiteral("Tools"), 10000);
            }
            if (tools) *tools = form;
            if (!form) continue;
            pause(500);
            desk.click(form, dataPage);
            pause(300);
            desk.click(form, loadData);
            pause(300);
            const QPoint box = desk.geometry(form).topLeft() + routesTick;
            const QImage inside = desk.grab(QRect(box - QPoint(4, 4), QSize(9, 9)));
            int dark = 0;
            for (int y = 0; y < inside.height(); ++y)
                for (int x = 0; x < inside.width(); ++x) dark += qGray(inside.pixel(x, y)) < 100;
            if (dark < 4) {
                desk.click(form, routesTick);
                pause(300);
            }
            desk.click(form, execute);
            if (const Window open = standing(QStringLiteral("Open"), 10000)) return open;
        }
        return 0;
    }

private:
    QElapsedTimer fed_;
};

}  // namespace bridge_test
