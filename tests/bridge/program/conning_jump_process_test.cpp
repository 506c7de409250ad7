// The conning panel of the real skarn3 in its window, on a private X
// display with openbox, opened with the tool bar's "Conning" as a navigator
// opens it, while a heading sensor on a pseudo terminal gives the heading
// each second, and the conning link read as a conning display reads it (a
// client on the link's port of the loopback): when the heading jumps half
// round from one second to the next (a gyro switched over, a glitch), the
// speeds split by the heading and the rate of turn computed across the jump
// show as lost values do, never as live figures (the panel's pixels where
// they stand, against the panel's own picture of them lost), and "$PQVRC"
// sends them as null fields; they come back once the jump is behind them,
// with the figures the scene computes from the course, speed and heading it
// fed.  A heading that was never given, or that falls silent, leaves them
// lost on the panel and null on the link alike.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/loopback_port.h"
#include "tests/common/nmea_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTcpSocket>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The panel's displays (inside its 280-pixel wide skin): the heading, the
// speed along the ship and its ahead arrow, the sideways speeds at the bow
// and the stern, the rate of turn and its gauge.
const QRect kHeading{80, 16, 172, 46};
const QRect kAlong{70, 80, 180, 52};
const QRect kAhead{30, 82, 22, 22};
const QRect kBow{60, 152, 160, 52};
const QRect kStern{60, 224, 160, 52};
const QRect kRot{88, 414, 104, 28};
const QRect kGauge{70, 293, 140, 114};

// The ship makes 10 kn over the ground on 090.
constexpr double kCog = 90.0, kSog = 10.0;
constexpr double kPi = 3.14159265358979323846;

std::string shipFix()
{
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12227.6000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,090.0,T,,M,10.0,N,18.5,K,A");
}

// "$PQVRC" as the conning display reads it: colour scheme, conning flags,
// water speed, depth, water temperature, true wind direction and speed,
// rate of turn, draught, rudder starboard and port, speed athwartships and
// two autopilot values.
enum Field { Flags = 2, WaterSpeed = 3, Depth = 4, WindDir = 6, WindSpeed = 7, Rot = 8, Athwart = 12, Count = 15 };
using Fields = std::vector<std::string>;
// The flags' direction bits: ahead, astern, bow and stern to starboard and
// to port.
constexpr int kAheadBit = 0x004, kAsternBit = 0x008, kBowStbd = 0x010, kBowPort = 0x020, kSternStbd = 0x040,
              kSternPort = 0x080, kDirectionBits = 0x0FC;

// Every complete "$PQVRC" of `text` from `from` on whose checksum is
// right, as its fields.
std::vector<Fields> sentencesFrom(const std::string& text, std::size_t from)
{
    std::vector<Fields> all;
    for (std::size_t at = text.find("$PQVRC,", from); at != std::string::npos; at = text.find("$PQVRC,", at + 1)) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end - at);
        const std::size_t star = line.find('*');
        if (star == std::string::npos || voldra_test::withChecksum(line.substr(0, star)) != line + "\r\n") continue;
        Fields f;
        std::size_t start = 0;
        const std::string body = line.substr(0, star);
        for (std::size_t comma; (comma = body.find(',', start)) != std::string::npos; start = comma + 1)
            f.push_back(body.substr(start, comma - start));
        f.push_back(body.substr(start));
        all.push_back(f);
    }
    return all;
}

double number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }
bool isNumber(const std::string& field)
{
    char* end = nullptr;
    std::strtod(field.c_str(), &end);
    return !field.empty() && end == field.c_str() + field.size();
}

std::string text(const Fields& f)
{
    std::string s;
    for (const std::string& x : f) s += (s.empty() ? "" : ",") + x;
    return s;
}

// "" when the sentence sends the lost values as null fields (the heading
// lost: the rate of turn, the speed athwartships and every direction bit;
// no log, no depth sounder, no wind sensor: their values), else why not.
std::string headingLostSent(const Fields& f)
{
    if (f.size() != Count) return "fields: " + std::to_string(f.size());
    for (const int i : {WaterSpeed, Depth, WindDir, WindSpeed, Rot, Athwart})
        if (!f[std::size_t(i)].empty()) return "field " + std::to_string(i) + " not null";
    if (std::atoi(f[Flags].c_str()) & kDirectionBits) return "direction bits set";
    return {};
}

// "" when the sentence sends the figures of a steady heading: the speed
// athwartships SOG sin(COG - HDG), no turn, the bits of the speed along the
// ship SOG cos(COG - HDG) and of the sideways motion.
std::string steadySent(const Fields& f, double heading)
{
    if (f.size() != Count) return "fields: " + std::to_string(f.size());
    const double a = (kCog - heading) * kPi / 180.0;
    const double along = kSog * std::cos(a), across = kSog * std::sin(a);
    if (!isNumber(f[Athwart]) || std::fabs(number(f[Athwart]) - across) > 0.051)
        return "speed athwartships \"" + f[Athwart] + "\", computed " + std::to_string(across);
    if (!isNumber(f[Rot]) || std::fabs(number(f[Rot])) > 0.051) return "rate of turn \"" + f[Rot] + "\", computed 0";
    int bits = along >= 0.1 ? kAheadBit : along <= -0.1 ? kAsternBit : 0;
    if (across >= 0.1) bits |= kBowStbd | kSternStbd;
    if (across <= -0.1) bits |= kBowPort | kSternPort;
    if ((std::atoi(f[Flags].c_str()) & kDirectionBits) != bits)
        return "flags " + f[Flags] + ", direction bits computed " + std::to_string(bits);
    return {};
}

struct Bridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Pty gyro;                     // the heading sensor on COM2
    double heading = -1;          // sent each second; none while negative
    QElapsedTimer sent;
    // The conning display's side: a client on the link's port.
    QTcpSocket client;
    quint16 conning = 0;
    std::string link;

    std::string start()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!gyro.open()) return "no pseudo terminal for the heading";
        // The conning link on a port of the loopback, its broadcast to the
        // loopback's; the station link's ports there too.
        conning = voldra_test::loopbackPort();
        const quint16 command = voldra_test::loopbackPort(), ftp = voldra_test::loopbackPort();
        error = writeSensors(rig.root(), "COM2=" + gyro.device + "\n",
                             "port_active_2=1\nport_baud_2=1\nsensor_port_5=2\nsensor_id_5=20\n"
                             "conning_ip=1\nconning_broadcast_ip=127.255.255.255\n",
                             "[StationLink]\ncommand_port=" + std::to_string(command) + "\nftp_port=" +
                                 std::to_string(ftp) + "\nconning_port=" + std::to_string(conning) + "\n");
        if (!error.empty()) return error;
        fix = shipFix();
        sent.start();
        serve = [this] {
            if (client.state() == QAbstractSocket::UnconnectedState)
                client.connectToHost(QHostAddress::LocalHost, conning);
            link += client.readAll().toStdString();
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
    // The last "$PQVRC" the link gave (none: empty).
    Fields last() const
    {
        const auto all = sentencesFrom(link, link.size() > 4000 ? link.size() - 4000 : 0);
        return all.empty() ? Fields{} : all.back();
    }
    std::string ended() { return WindowedBridge::ended(QStringLiteral("conning_jump.png")); }
};

}  // namespace

// No heading at first, then the heading steady at 060 (30 degrees off the
// course over ground), then 240 from one second to the next and steady
// there, then silent.  Before the first heading the derived displays show
// lost and the link sends them null.  With the heading steady every display
// shows a figure and the link sends the figures of the split.  After the
// jump the sideways speeds at the bow and the stern, the speed along the
// ship and the rate of turn each show as they showed before the first
// heading came (lost: the same pixels), the ahead arrow dark, the gauge
// without its turn; the link sends the same values null, never the hundreds
// of knots and degrees a minute computed across the jump; the sideways
// speeds are figures again with the next second's steady heading, the rate
// of turn once the jump has left its last five seconds.  With the heading
// silent they are lost and null again.
TEST(Skarn3ConningJump, ValuesComputedAcrossAHeadingJumpShowLostAndGoOutNullNeverLive)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    ASSERT_TRUE(b.wait([&] { return b.link.find("Welcome to TcpSrv") != std::string::npos; }, 30000))
        << "the conning link does not answer: " << b.ended();

    // The navigator opens the conning panel; no heading has come yet.
    b.desk.click(b.main, kConningButton);
    const Window panel = b.standing(QStringLiteral("Docking conning"), 20000);
    ASSERT_NE(panel, 0u) << "no conning panel: " << b.ended();
    b.pause(1500);
    // The panel as it shows now, in one picture (where it stands now: the
    // window manager may still move it).
    QImage now;
    const auto look = [&] {
        const QRect frame = b.desk.geometry(panel);
        now = b.desk.grab(QRect(frame.topLeft(), QSize(280, 553)));
    };
    struct Display {
        const char* name;
        QRect place;
        QImage lost;  // as it shows with no heading
    };
    enum { BowShown, SternShown, RotShown, GaugeShown, AlongShown, AheadShown, HeadingShown };
    Display shown[] = {{"the bow's sideways speed", kBow, {}},
                       {"the stern's sideways speed", kStern, {}},
                       {"the rate of turn", kRot, {}},
                       {"the rate-of-turn gauge", kGauge, {}},
                       {"the speed along the ship", kAlong, {}},
                       {"the ahead arrow", kAhead, {}},
                       {"the heading", kHeading, {}}};
    look();
    for (Display& d : shown) d.lost = now.copy(d.place);
    const auto live = [&](int i) { return now.copy(shown[i].place) != shown[i].lost; };
    b.desk.grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/conning_jump_lost.png"));

    // The link with no heading: the derived values null, as every lost one.
    std::string why = "no \"$PQVRC\" came";
    EXPECT_TRUE(b.wait(
        [&] {
            const Fields f = b.last();
            if (!f.empty()) why = headingLostSent(f) + ": " + text(f);
            return !f.empty() && headingLostSent(f).empty();
        },
        20000))
        << "with no heading the conning link sends " << why;

    // The heading steady at 060: every display shows a figure, the link the
    // figures of the split.
    b.heading = 60.0;
    ASSERT_TRUE(b.wait(
        [&] {
            look();
            return live(BowShown) && live(SternShown) && live(RotShown) && steadySent(b.last(), 60.0).empty();
        },
        30000))
        << "the conning displays show no figures with the heading, or the link sends " << steadySent(b.last(), 60.0)
        << ": " << text(b.last()) << b.ended();
    b.pause(6000);
    look();
    for (const int i : {BowShown, SternShown, RotShown, AlongShown, AheadShown})
        EXPECT_TRUE(live(i)) << shown[i].name << " with the heading steady";
    EXPECT_EQ(steadySent(b.last(), 60.0), "") << text(b.last());
    b.desk.grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/conning_jump_steady.png"));

    // The jump.  Each derived display shows lost in a second or two; while
    // the sideways speeds show lost, so does the speed along the ship, its
    // ahead arrow dark (split by the heading before the jump it said ahead
    // beside a heading that says the ship moves stern first).
    const std::size_t jumpAt = b.link.size();
    b.heading = 240.0;
    bool seen[3] = {false, false, false};
    bool gaugeAtRest = false;
    int alongLiveBesideLost = 0, aheadBesideLost = 0;
    const bool allSeen = b.wait(
        [&] {
            look();
            for (int i = 0; i < 3; ++i)
                if (!live(i)) {
                    seen[i] = true;
                    if (i == RotShown && !live(GaugeShown)) gaugeAtRest = true;
                }
            if (!live(BowShown) && !live(SternShown)) {
                if (live(AlongShown)) ++alongLiveBesideLost;
                if (live(AheadShown)) ++aheadBesideLost;
            }
            return seen[0] && seen[1] && seen[2];
        },
        10000);
    b.desk.grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/conning_jump_after.png"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(seen[i]) << shown[i].name << " computed across the jump never showed lost (conning_jump_after.png)";
    ASSERT_TRUE(allSeen) << b.ended();
    EXPECT_TRUE(gaugeAtRest) << "the gauge showed a turn while the rate of turn was lost";
    EXPECT_EQ(alongLiveBesideLost, 0) << "the speed along the ship split across the jump showed live";
    EXPECT_EQ(aheadBesideLost, 0) << "the ahead arrow lit across the jump to a heading astern of the course";

    // After the jump: the sideways speeds are figures again, the rate of
    // turn once five steady seconds lie behind it; the link sends the
    // figures of the new heading.
    EXPECT_TRUE(b.wait(
        [&] {
            look();
            return live(BowShown) && live(SternShown);
        },
        10000))
        << "the sideways speeds never came back";
    EXPECT_TRUE(b.wait(
        [&] {
            look();
            return live(RotShown) && steadySent(b.last(), 240.0).empty();
        },
        20000))
        << "the rate of turn never came back, or the link sends " << steadySent(b.last(), 240.0) << ": "
        << text(b.last());
    look();
    EXPECT_TRUE(live(AlongShown)) << "the speed along the ship after the jump";
    EXPECT_FALSE(live(AheadShown)) << "the ahead arrow lit with the ship moving stern first";

    // What the link sent from the jump on: never a sideways speed beyond the
    // speed over ground nor a rate of turn beyond a ship's; the values
    // computed across the jump null, the speed along the ship's bits with
    // them.
    const std::vector<Fields> across = sentencesFrom(b.link, jumpAt);
    int athwartNull = 0, rotNull = 0;
    for (const Fields& f : across) {
        ASSERT_EQ(f.size(), std::size_t(Count)) << text(f);
        if (isNumber(f[Athwart])) { EXPECT_LE(std::fabs(number(f[Athwart])), kSog + 0.05) << text(f); }
        if (isNumber(f[Rot])) { EXPECT_LE(std::fabs(number(f[Rot])), 360.0) << text(f); }
        EXPECT_TRUE(f[Athwart].empty() || isNumber(f[Athwart])) << text(f);
        EXPECT_TRUE(f[Rot].empty() || isNumber(f[Rot])) << text(f);
        if (f[Rot].empty()) ++rotNull;
        if (!f[Athwart].empty()) continue;
        ++athwartNull;
        EXPECT_EQ(std::atoi(f[Flags].c_str()) & kDirectionBits, 0)
            << "direction bits of speeds split across the jump: " << text(f);
    }
    EXPECT_GE(athwartNull, 1) << "the speed athwartships computed across the jump was never sent null";
    EXPECT_GE(rotNull, 2) << "the rate of turn computed across the jump was not sent null while it held the jump";

    // The heading falls silent: the panel shows it lost, and with it the
    // values derived from it; the link sends them null.
    b.heading = -1;
    EXPECT_TRUE(b.wait(
        [&] {
            look();
            return !live(HeadingShown);
        },
        40000))
        << "the silent heading never showed lost";
    why = "no \"$PQVRC\" came";
    EXPECT_TRUE(b.wait(
        [&] {
            const Fields f = b.last();
            if (!f.empty()) why = headingLostSent(f) + ": " + text(f);
            return !f.empty() && headingLostSent(f).empty();
        },
        10000))
        << "with the heading silent the conning link sends " << why;
    look();
    for (const int i : {BowShown, SternShown, RotShown, AlongShown, AheadShown})
        EXPECT_FALSE(live(i)) << shown[i].name << " with the heading silent";
    b.p.process.kill();
    b.p.process.waitForFinished(10000);
}
