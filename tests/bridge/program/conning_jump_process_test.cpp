// The conning panel of the real skarn3 in its window, on a private X
// display with openbox, opened with the tool bar's "Conning" as a navigator
// opens it, while a heading sensor on a pseudo terminal gives the heading
// each second: when the heading jumps half round from one second to the
// next (a gyro switched over, a glitch), the sideways speeds and the rate
// of turn computed across the jump show as lost values do, never as live
// figures (the panel's pixels where they stand, against the panel's own
// picture of them lost), and come back once the jump is behind them.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/nmea_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <string>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/windowed_bridge.h"

using bridge_test::binary;

namespace {

int argc = 1;
char name[] = "conning_jump_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// Where the navigator clicks inside the main window (1280 x 1005 under
// openbox's frame): the tool bar's "Conning".
const QPoint kConningButton{340, 15};

// The panel's displays (inside its 280-pixel wide skin): the sideways
// speeds at the bow and the stern, the rate of turn and its gauge.
const QRect kBow{60, 152, 160, 52};
const QRect kStern{60, 224, 160, 52};
const QRect kRot{88, 414, 104, 28};
const QRect kGauge{70, 293, 140, 114};

std::string shipFix()
{
    // 10 kn east.
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12227.6000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,090.0,T,,M,10.0,N,18.5,K,A");
}

struct Bridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Pty gyro;                     // the heading sensor on COM2
    double heading = -1;          // sent each second; none while negative
    QElapsedTimer sent;

    std::string start()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!gyro.open()) return "no pseudo terminal for the heading";
        error = writeSensors(rig.root(), "COM2=" + gyro.device + "\n",
                             "port_active_2=1\nport_baud_2=1\nsensor_port_5=2\nsensor_id_5=20\n");
        if (!error.empty()) return error;
        fix = shipFix();
        sent.start();
        serve = [this] {
            if (heading < 0 || sent.elapsed() < 1000) return;
            sent.restart();
            char body[32];
            std::snprintf(body, sizeof body, "$HEHDT,%05.1f,T", heading);
            gyro.write(voldra_test::withChecksum(body));
            gyro.read();
        };
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash")});
        if (!error.empty()) return error;
        if (!wait([&] { return desk.geometry(main).width() == 1280 && desk.shown(pid, QStringLiteral("Alarm sound")); },
                  60000))
            return "the start did not end: " + p.output.toStdString();
        return {};
    }
    std::string ended() { return WindowedBridge::ended(QStringLiteral("conning_jump.png")); }
};

}  // namespace

// The heading steady at 090 with the course over ground, then 270 from one
// second to the next and steady there.  Before the jump every display shows
// a figure; after it the sideways speeds at the bow and the stern and the
// rate of turn each show as they showed before the first heading came (lost:
// the same pixels), the gauge without its turn; the sideways speeds are
// figures again with the next second's steady heading, the rate of turn once
// the jump has left its last five seconds.
TEST(Skarn3ConningJump, ValuesComputedAcrossAHeadingJumpShowLostNeverLive)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();

    // The navigator opens the conning panel; no heading has come yet.
    b.desk.click(b.main, kConningButton);
    const Window panel = b.standing(QStringLiteral("Docking conning"), 20000);
    ASSERT_NE(panel, 0u) << "no conning panel: " << b.ended();
    b.pause(1500);
    // (Where the panel stands now: the window manager may still move it.)
    const auto grab = [&](const QRect& place) {
        return b.desk.grab(place.translated(b.desk.geometry(panel).topLeft()));
    };
    struct Display {
        const char* name;
        QRect place;
        QImage lost;  // as it shows with no heading
    };
    Display shown[] = {{"the bow's sideways speed", kBow, {}},
                       {"the stern's sideways speed", kStern, {}},
                       {"the rate of turn", kRot, {}},
                       {"the rate-of-turn gauge", kGauge, {}}};
    for (Display& d : shown) d.lost = grab(d.place);
    const auto live = [&](int i) { return grab(shown[i].place) != shown[i].lost; };
    b.desk.grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/conning_jump_lost.png"));

    // The heading steady at 090: every display shows a figure.
    b.heading = 90.0;
    ASSERT_TRUE(b.wait([&] { return live(0) && live(1) && live(2); }, 30000))
        << "the conning displays show no figures with the heading: " << b.ended();
    b.pause(6000);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(live(i)) << shown[i].name << " with the heading steady";
    b.desk.grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/conning_jump_steady.png"));

    // The jump.  Each derived display shows lost in a second or two.
    b.heading = 270.0;
    bool seen[3] = {false, false, false};
    bool gaugeAtRest = false;
    const bool allSeen = b.wait(
        [&] {
            for (int i = 0; i < 3; ++i)
                if (!live(i)) {
                    seen[i] = true;
                    if (i == 2 && !live(3)) gaugeAtRest = true;
                }
            return seen[0] && seen[1] && seen[2];
        },
        10000);
    b.desk.grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/conning_jump_after.png"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(seen[i]) << shown[i].name << " computed across the jump never showed lost (conning_jump_after.png)";
    ASSERT_TRUE(allSeen) << b.ended();
    EXPECT_TRUE(gaugeAtRest) << "the gauge showed a turn while the rate of turn was lost";

    // After the jump: the sideways speeds are figures again, the rate of
    // turn once five steady seconds lie behind it.
    EXPECT_TRUE(b.wait([&] { return live(0) && live(1); }, 10000)) << "the sideways speeds never came back";
    EXPECT_TRUE(b.wait([&] { return live(2); }, 20000)) << "the rate of turn never came back";
    b.p.process.kill();
    b.p.process.waitForFinished(10000);
}
