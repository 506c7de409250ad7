// What the navigator sees by day, dusk and night, measured on the pixels of
// the windows on a real X display with a window manager (a private Xvfb
// with openbox; the test runs itself again as a child on the xcb platform,
// and is skipped without them):
// - every AIS target state (sleeping, active, selected, dangerous, its
//   alarm acknowledged, lost), the own ship with its vector and the bearing
//   tool's line and range circle, the monitored route's legs, turns and
//   wheel-over line and a second route's legs stand out from the chart
//   under them at 3:1;
// - the north arrow (drawn into the chart's picture in one colour) stands
//   out at 3:1 from the chart around it;
// - a target's name label reads at 4.5:1 on its backing, and by dusk and
//   night the backing is no lighter than the chart it lies on (no light
//   patch on the dark chart), nor its text brighter by night than by dusk;
// - both phases of the alarm box's blink read at 4.5:1 and show the alarm's
//   red, never the warning's yellow box;
// - the conning, autopilot and main panels: every text reads at 4.5:1 on
//   what lies under it, and the brightest text of each panel is dimmer by
//   night than by dusk (and, on the instrument panels, by dusk than by day);
// - the tide window's curve takes the scheme's window colours and its
//   figures read on them.
// A table of what was measured is printed.
#include "tests/mainwindow/watch/watch.h"

#include "keyboard/support/window_manager.h"
#include "mainwindow/support/picture_contrast.h"

#include "alarms/alarm_table.h"
#include "bridge/panels/alarm_box_model.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/instruments/display.h"

#include <QCheckBox>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace watch_test {
namespace {

using mainwindow_test::contrastOf;
using mainwindow_test::luminanceOf;
using mainwindow_test::PlainText;

const char kChildEnv[] = "VOLDRA_SCHEME_COLOURS_CHILD";
const char* const kSchemeNames[] = {"day", "dusk", "night"};

// The AIS targets of the scene, one for each state.
constexpr std::int32_t kLost = 257000501, kSleeping = 257000502, kActive = 257000503, kSelected = 257000504,
                       kAcknowledged = 257000505, kDangerous = 257000506;

// A symbol drawn into the chart's own picture in one colour (no smoothing),
// against the pixels around it: those within two pixels of its own that
// are not of its colour.
struct Surrounded {
    int pixels = 0;
    QRgb around = 0;   // the colour most of the surrounding pixels have
    double ratio = 0;  // the ink against that colour
    int ring = 0, standing = 0;
    double share() const { return ring ? double(standing) / double(ring) : 0.0; }
};

Surrounded surrounded(const QImage& picture, const QRect& box, const QColor& ink, double needed)
{
    const QImage a = picture.convertToFormat(QImage::Format_RGB32);
    const QRect area = box.intersected(a.rect());
    const QRgb want = ink.rgb() | 0xFF000000u;
    const auto isInk = [&](int x, int y) { return (a.pixel(x, y) | 0xFF000000u) == want; };
    Surrounded out;
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isInk(x, y)) {
                ++out.pixels;
                continue;
            }
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx) near = area.contains(x + dx, y + dy) && isInk(x + dx, y + dy);
            if (!near) continue;
            const QRgb c = a.pixel(x, y) | 0xFF000000u;
            ++counts[c];
            ++out.ring;
            if (contrastOf(want, c) >= needed) ++out.standing;
        }
    if (!counts.empty()) {
        out.around =
            std::max_element(counts.begin(), counts.end(), [](auto& l, auto& r) { return l.second < r.second; })->first;
        out.ratio = contrastOf(want, out.around);
    }
    return out;
}

// Inside a label box drawn over the chart: the colour most pixels of
// `shown` have there is its backing, the one standing out most from it its
// text; what lies under it is the colour most of `beneath` has there, and
// `pixels` counts those that differ from it.
struct LabelBox {
    int pixels = 0;
    QRgb backing = 0, text = 0, under = 0;
    double ratio() const { return contrastOf(text, backing); }
};

LabelBox labelBox(const QImage& shown, const QImage& beneath, const QRect& inside)
{
    const QImage a = shown.convertToFormat(QImage::Format_RGB32), b = beneath.convertToFormat(QImage::Format_RGB32);
    const QRect area = inside.intersected(a.rect()).intersected(b.rect());
    std::map<QRgb, int> drawn, under;
    LabelBox out;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb s = a.pixel(x, y) | 0xFF000000u, g = b.pixel(x, y) | 0xFF000000u;
            ++drawn[s];
            ++under[g];
            if (s != g) ++out.pixels;
        }
    if (drawn.empty()) return out;
    const auto most = [](const std::map<QRgb, int>& m) {
        return std::max_element(m.begin(), m.end(), [](auto& l, auto& r) { return l.second < r.second; })->first;
    };
    out.backing = most(drawn);
    out.under = most(under);
    out.text = out.backing;
    for (const auto& [c, n] : drawn)
        if (contrastOf(c, out.backing) > contrastOf(out.text, out.backing)) out.text = c;
    return out;
}

bool reddish(const QColor& c) { return c.red() > 2 * c.green() && c.red() > 2 * c.blue() && c.red() >= 64; }

// One panel's texts in one scheme: the worst contrast and the brightest text.
struct PanelTexts {
    int texts = 0;
    double worst = 21.0;
    QString worstText;
    double brightest = 0.0;
    QString brightestText;
    void add(const QString& text, const QColor& colour, double ratio)
    {
        ++texts;
        if (ratio < worst) {
            worst = ratio;
            worstText = text;
        }
        if (luminanceOf(colour) > brightest) {
            brightest = luminanceOf(colour);
            brightestText = text;
        }
    }
};

// The instrument texts of a skinned panel: each grabbed from the panel with
// its text and with the text's colour cleared (the skin under it).
PanelTexts instrumentTexts(QWidget* panel)
{
    PanelTexts out;
    const auto measure = [&](QWidget* w, const QString& text, const QColor& colour,
                             const std::function<void(const QColor&)>& setColour) {
        if (!w->isVisible() || text.trimmed().isEmpty()) return;
        const PlainText plain(w);
        const QRect at(w->mapTo(panel, QPoint(0, 0)), w->size());
        const QImage with = panel->grab(at).toImage();
        setColour(QColor(0, 0, 0, 0));
        const QImage without = panel->grab(at).toImage();
        setColour(colour);
        const double ratio = mainwindow_test::strokeContrast(with, without, colour);
        if (ratio > 0) out.add(w->objectName() + QStringLiteral(" \"") + text + u'"', colour, ratio);
    };
    for (auto* d : panel->findChildren<instruments::ValueDisplay*>())
        measure(d, d->text(), d->textColour(), [d](const QColor& c) { d->setTextColour(c); });
    for (auto* l : panel->findChildren<instruments::Label*>())
        measure(l, l->text(), l->textColour(), [l](const QColor& c) { l->setTextColour(c); });
    return out;
}

// The texts of the main panel: each label grabbed with its text and without.
PanelTexts labelTexts(QWidget* panel)
{
    PanelTexts out;
    for (QLabel* l : panel->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().trimmed().isEmpty() || !l->pixmap().isNull()) continue;
        if (l->objectName() == QLatin1String("Notice")) continue;  // the alarm box, measured on its own
        const QString text = l->text();
        const QColor colour =
            l->palette().color(l->isEnabled() ? QPalette::Active : QPalette::Disabled, l->foregroundRole());
        const PlainText plain(l);
        const QImage with = l->grab().toImage();
        l->setText(QString());
        const QImage without = l->grab().toImage();
        l->setText(text);
        const double ratio = mainwindow_test::strokeContrast(with, without, colour);
        if (ratio > 0) out.add(l->objectName() + QStringLiteral(" \"") + text + u'"', colour, ratio);
    }
    return out;
}

}  // namespace

TEST(SchemeColoursUnderAWindowManager, SymbolsAlarmBoxPanelsAndTideWindowByDayDuskAndNight)
{
    keyboardtest::runUnderOpenbox(1280, 1024, "SchemeColoursChild.*", kChildEnv);
}

class SchemeColoursChild : public WatchTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs as the child of SchemeColoursUnderAWindowManager";
    }
    int slotOf(std::int32_t mmsi)
    {
        for (int slot = 0; slot < sensors::kTargetSlots; ++slot)
            if (watch.program().targets().targets().slot(slot).id == mmsi) return slot;
        return -1;
    }
    QPoint onScreen(const core::GeoPoint& p)
    {
        QPointF at;
        if (!watch.program().mainView()->GeoToScreen(p, at)) return {-1000, -1000};
        return at.toPoint();
    }
    void addTarget(std::int32_t mmsi, double bearing, double nm, double cog, double sog)
    {
        const auto [lat, lon] = watch.ownDegrees();
        const auto [tLat, tLon] = Watch::offset(lat, lon, bearing, nm);
        watch.targets.push_back({mmsi, tLat, tLon, cog, sog});
    }
};

TEST_F(SchemeColoursChild, Watch)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    mainwindow::ChartCanvas* canvas = watch.window().canvas();
    watch.ship.sog = 4.0;
    watch.sail(2);

    // Vessels astern making away: one sleeping, one to be activated, one
    // to be selected; one north of the ship, to fall silent later.
    addTarget(kSleeping, 250.0, 0.4, 250.0, 3.0);
    addTarget(kActive, 290.0, 0.4, 290.0, 3.0);
    addTarget(kSelected, 200.0, 0.4, 200.0, 3.0);
    addTarget(kLost, 0.0, 0.35, 0.0, 2.0);
    ASSERT_TRUE(watch.sailUntil(
        [&] { return slotOf(kSleeping) >= 0 && slotOf(kActive) >= 0 && slotOf(kSelected) >= 0 && slotOf(kLost) >= 0; },
        10))
        << "the vessels are not heard";
    if (!p.toolbar().checked(bridge::ToolButton::Ais)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AisBtn"))); }

    // One activated in its dialog, another's dialog left open (selected).
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ArpaDlg"));
    QWidget* dialog = form ? form->widget() : nullptr;
    ASSERT_TRUE(dialog);
    const auto openDialog = [&](std::int32_t mmsi) {
        const int slot = slotOf(mmsi);
        const QPoint at = onScreen(p.targets().targets().slot(slot).pos);
        QTest::mouseMove(canvas, at);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
        mainwindow_test::settle(2);
        return watch.waitUntil([&] { return dialog->isVisible() && p.targets().selectedTarget == slot; }, 5000);
    };
    ASSERT_TRUE(openDialog(kActive)) << "the click did not open the target's dialog";
    auto* activate = dialog->findChild<QCheckBox*>(QStringLiteral("ckActive"));
    auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("btnOK"));
    ASSERT_TRUE(activate && close);
    QTest::mouseClick(activate, Qt::LeftButton, Qt::NoModifier, QPoint(activate->height() / 2, activate->height() / 2));
    mainwindow_test::settle(2);
    QTest::mouseClick(close, Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_TRUE(p.targets().activated(slotOf(kActive)));
    ASSERT_TRUE(openDialog(kSelected));

    // One lying still ahead whose alarm is acknowledged, then one lying
    // still ahead whose alarm stands.
    addTarget(kAcknowledged, 75.0, 0.7, 0.0, 0.0);
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::Cpa) > 0; }, 20)) << "no CPA alarm";
    watch.press(Qt::Key_Space);
    ASSERT_EQ(watch.listed(alarms::code::Cpa), 0) << "the CPA alarm is not acknowledged";
    // The one north falls silent for over two minutes: lost (after the
    // acknowledgement, which takes lost vessels off the chart).
    watch.targets.erase(
        std::remove_if(watch.targets.begin(), watch.targets.end(), [](const AisTarget& t) { return t.mmsi == kLost; }),
        watch.targets.end());
    const int lost = slotOf(kLost);
    ASSERT_TRUE(watch.sailUntil([&] { return p.targets().targets().slot(lost).status == 'L'; }, 150))
        << "the silent vessel is never lost";
    addTarget(kDangerous, 100.0, 0.5, 0.0, 0.0);
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::Cpa) > 0; }, 20)) << "no second CPA alarm";
    for (std::int32_t mmsi : {kSleeping, kActive, kSelected, kAcknowledged, kDangerous})
        ASSERT_GE(slotOf(mmsi), 0) << mmsi << " not heard";

    // The bearing tool following the pointer south of the ship: its line
    // and its range circle.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("BearingBtn")));
    const auto pointer = [&] {
        const auto [lat, lon] = watch.ownDegrees();
        const auto [pLat, pLon] = Watch::offset(lat, lon, 160.0, 0.25);
        QPoint at;
        watch.chartPoint(pLat, pLon, at);
        return at;
    };

    // A monitored route north of the ship, clear of the vessels (its turn
    // ahead: the wheel-over line), and a second route beyond it.
    const auto [oLat, oLon] = watch.ownDegrees();
    const auto northEast = [&, oLat = oLat, oLon = oLon](double north, double east) {
        const auto [lat, lon] = Watch::offset(oLat, oLon, 0.0, north);
        return Watch::offset(lat, lon, 90.0, east);
    };
    const std::int32_t monitored = p.routes().storeNewRoute(
        QStringLiteral("Night leads"), {northEast(0.55, -0.7), northEast(0.55, 0.3), northEast(0.8, 0.8)}, 5, 80, 10);
    const std::int32_t second = p.routes().storeNewRoute(
        QStringLiteral("Night leads B"), {northEast(0.95, -0.7), northEast(0.95, 0.2), northEast(1.1, 0.6)}, 5, 80, 10);
    ASSERT_GT(monitored, 0);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(monitored));
    ASSERT_TRUE(p.routes().loadRoute(2, second));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring() && p.routes().wheelOverLine().valid; }, 5))
        << "the route is not monitored";

    // The panels and the tide window open.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ConningBtn")));
    std::map<QString, QWidget*> panels;
    for (const char* name : {"DockingForm", "APForm"}) {
        mainwindow::IForm* f = watch.window().forms().existing(QString::fromLatin1(name));
        ASSERT_TRUE(f && f->widget()) << name;
        f->setFormVisible(true);
        panels[QString::fromLatin1(name)] = f->widget();
    }
    mainwindow::IForm* tide = watch.window().forms().existing(QStringLiteral("TideWin"));
    ASSERT_TRUE(tide && tide->widget());
    tide->setFormVisible(true);
    QWidget* curve = tide->widget()->findChild<QWidget*>(QStringLiteral("m_axTide"));
    ASSERT_TRUE(curve);
    QWidget* mainPanel = watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"));
    ASSERT_TRUE(mainPanel);
    mainwindow_test::settle(2);

    std::map<QString, std::array<PanelTexts, 3>> texts;
    std::array<double, 3> tideBack{};
    std::array<LabelBox, 3> labels{};
    std::array<QRgb, 3> brightestDrawn{};  // the brightest pixel drawn over the chart
    std::printf("%-6s %-22s %7s %9s %7s %7s\n", "scheme", "drawn", "pixels", "beneath", "ratio", "share");
    for (int scheme : {bridge::SchemeDay, bridge::SchemeDusk, bridge::SchemeNight}) {
        SCOPED_TRACE(kSchemeNames[scheme]);
        ASSERT_TRUE(watch.chooseScheme(scheme));
        // The pointer's move as the chart gets it (on the screen the forms
        // opened may lie over that place).
        const QPoint at = pointer();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(canvas->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        mainwindow_test::settle(2);
        ASSERT_TRUE(watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }, 30000));
        ASSERT_EQ(p.targets().targets().slot(lost).status, 'L') << "the lost vessel is no longer lost";

        // ---- the symbols over the chart, against the chart under them ----
        canvas->refreshOverlays();
        const QImage shown = watch.chartPicture();
        const QImage beneath = canvas->picture();
        const bridge::OverlayColourTable& ink = p.colours().symbols();
        const auto check = [&](const char* what, const QRect& box, int entry, int least) {
            const mainwindow_test::InkContrast c =
                mainwindow_test::inkContrast(shown, beneath, box, ink.colour(entry), bridge::kSymbolContrast);
            std::printf("%-6s %-22s %7d   #%06x %7.2f %7.2f%s\n", kSchemeNames[scheme], what, c.pixels,
                        unsigned(c.beneath & 0xFFFFFF), c.ratio, c.share(),
                        c.ratio < bridge::kSymbolContrast ? " !" : "");
            EXPECT_GE(c.pixels, least) << what << " is not drawn in entry " << entry;
            EXPECT_GE(c.ratio, bridge::kSymbolContrast) << what << " on #" << std::hex << (c.beneath & 0xFFFFFF);
            EXPECT_GE(c.share(), 0.8) << what << ": too few of its pixels stand out from the pixel under them";
        };
        const auto around = [&](std::int32_t mmsi, int reach) {
            const QPoint at = onScreen(p.targets().targets().slot(slotOf(mmsi)).pos);
            return QRect(at - QPoint(reach, reach), at + QPoint(reach, reach));
        };
        check("sleeping target", around(kSleeping, 22), 24, 20);
        check("active target", around(kActive, 40), 24, 40);
        check("selected target", around(kSelected, 24), 5, 20);
        check("acknowledged danger", around(kAcknowledged, 24), 28, 20);
        check("dangerous target", around(kDangerous, 24), 28, 20);
        check("lost target", around(kLost, 18), 5, 20);
        check("lost target's symbol", around(kLost, 22), 24, 10);
        const QPoint own = onScreen(p.OwnPosNrm());
        check("own ship and vector", QRect(own - QPoint(40, 40), QSize(200, 80)), 21, 40);
        check("bearing line and ring", QRect(QPoint(0, 0), canvas->size()), 25, 100);
        // The routes' legs, turns and waypoints, and the wheel-over line.
        const auto routeBox = [&](const routes::R_typ& r) {
            QRect box;
            for (int i = 0; i < r.Count; ++i) box |= QRect(onScreen(r.Wp[std::size_t(i)].Pos), QSize(1, 1));
            return box.adjusted(-12, -12, 12, 12);
        };
        check("monitored route", routeBox(p.routes().route1()), 26, 200);
        const bridge::WheelOverLine& wheelOver = p.routes().wheelOverLine();
        check("wheel-over line",
              QRect(onScreen(wheelOver.end1), onScreen(wheelOver.end2)).normalized().adjusted(-3, -3, 3, 3), 26, 20);
        // (Dotted a pixel wide: most of its pixels are blends of the smoothing.)
        check("second route", routeBox(p.routes().route2()), 27, 10);

        // Everything drawn over the chart: its brightest pixel.
        {
            const QImage a = shown.convertToFormat(QImage::Format_RGB32),
                         b = beneath.convertToFormat(QImage::Format_RGB32);
            QRgb& top = brightestDrawn[std::size_t(scheme)];
            for (int y = 0; y < a.height() && y < b.height(); ++y)
                for (int x = 0; x < a.width() && x < b.width(); ++x) {
                    const QRgb s = a.pixel(x, y) | 0xFF000000u;
                    if (s != (b.pixel(x, y) | 0xFF000000u) && luminanceOf(QColor(s)) > luminanceOf(QColor(top)))
                        top = s;
                }
            std::printf("%-6s %-22s           #%06x %7.3f\n", kSchemeNames[scheme], "brightest drawn",
                        unsigned(top & 0xFFFFFF), luminanceOf(QColor(top)));
        }

        // The north arrow in the chart's top-left corner, drawn into the
        // chart's picture: against the chart around it.
        {
            // (Its shaft runs through (50, 50) at every rotation of the view.)
            const QColor arrow = beneath.pixelColor(50, 50);
            const Surrounded c = surrounded(beneath, QRect(0, 0, 110, 110), arrow, bridge::kSymbolContrast);
            std::printf("%-6s %-22s %7d   #%06x %7.2f %7.2f%s\n", kSchemeNames[scheme], "north arrow", c.pixels,
                        unsigned(c.around & 0xFFFFFF), c.ratio, c.share(),
                        c.ratio < bridge::kSymbolContrast ? " !" : "");
            EXPECT_GE(c.pixels, 100) << "the north arrow is not drawn in #" << std::hex << (arrow.rgb() & 0xFFFFFF);
            EXPECT_GE(c.ratio, bridge::kSymbolContrast) << "the north arrow on #" << std::hex << (c.around & 0xFFFFFF);
            EXPECT_GE(c.share(), 0.8) << "the north arrow: too much of the chart around it is as light or as dark";
        }

        // ---- a target's name label, the pointer on the selected target ----
        {
            const QPoint target = onScreen(p.targets().targets().slot(slotOf(kSelected)).pos);
            // (The label goes with the real pointer over the chart; the tide
            // window, where it stands there, is put away meanwhile.)
            QWidget* over = QApplication::widgetAt(canvas->mapToGlobal(target));
            const bool tideAway = over && over->window() == tide->widget()->window();
            if (tideAway) tide->setFormVisible(false);
            mainwindow_test::settle(2);
            QTest::mouseMove(canvas, target);
            ASSERT_TRUE(watch.waitUntil([&] { return canvas->underMouse(); }, 5000))
                << "the pointer is not over the chart at the target: "
                << (QApplication::widgetAt(canvas->mapToGlobal(target))
                        ? QApplication::widgetAt(canvas->mapToGlobal(target))->window()->objectName().toStdString()
                        : std::string("nothing"));
            mainwindow_test::settle(2);
            canvas->refreshOverlays();
            const QImage labelled = watch.chartPicture();
            LabelBox& l = labels[std::size_t(scheme)];
            // (Inside the label's box, which starts 6 pixels right of and
            // below the target with the height of a line: a name of nine
            // figures is wider than 40 pixels.)
            l = labelBox(labelled, canvas->picture(), QRect(target + QPoint(8, 8), QSize(40, 9)));
            std::printf("%-6s %-22s %7d   #%06x on #%06x over #%06x %7.2f%s\n", kSchemeNames[scheme], "target label",
                        l.pixels, unsigned(l.text & 0xFFFFFF), unsigned(l.backing & 0xFFFFFF),
                        unsigned(l.under & 0xFFFFFF), l.ratio(), l.ratio() < bridge::kReadableContrast ? " !" : "");
            EXPECT_GE(l.pixels, 20) << "no label beside the target under the pointer";
            EXPECT_GE(l.ratio(), bridge::kReadableContrast) << "the target's label on its backing";
            if (scheme != bridge::SchemeDay) {
                EXPECT_LE(luminanceOf(QColor(l.backing)), luminanceOf(QColor(l.under)) + 0.01)
                    << "the label's backing #" << std::hex << (l.backing & 0xFFFFFF) << " glares on the chart's #"
                    << (l.under & 0xFFFFFF);
            }
            QTest::mouseMove(canvas, at);
            if (tideAway) tide->setFormVisible(true);
            mainwindow_test::settle(2);
        }

        // ---- the alarm box in both phases of its blink ----
        ASSERT_EQ(p.alarmBox().background(), alarms::BoxColour::Alarm) << "the box shows no alarm";
        const bridge::NoticeColours warning = bridge::noticeColours(
            alarms::BoxColour::Warning, alarms::BoxColour::Black, p.colours().table(), QApplication::palette());
        std::set<std::pair<QRgb, QRgb>> phases;
        for (int i = 0; i < 14; ++i) {
            p.scheduler().fire(bridge::Tick::Ms200);
            mainwindow_test::settle(2);
            const QColor back = watch.noticeColour();
            const QColor text = watch.window().notice()->palette().color(QPalette::WindowText);
            if (!phases.insert({back.rgb(), text.rgb()}).second) continue;
            std::printf("%-6s alarm box phase        #%06x on #%06x %7.2f\n", kSchemeNames[scheme],
                        unsigned(text.rgb() & 0xFFFFFF), unsigned(back.rgb() & 0xFFFFFF),
                        contrastOf(text.rgb(), back.rgb()));
            EXPECT_GE(contrastOf(text.rgb(), back.rgb()), bridge::kReadableContrast) << "a phase of the alarm box";
            EXPECT_NE(back, warning.background) << "a phase of the alarm box is the warning's box";
            EXPECT_TRUE(reddish(back) || reddish(text)) << "a phase of the alarm box shows no red";
        }
        EXPECT_EQ(phases.size(), 2u) << "the alarm box does not blink";

        // ---- the panels' texts ----
        for (const auto& [name, panel] : panels) texts[name][std::size_t(scheme)] = instrumentTexts(panel);
        texts[QStringLiteral("MainPanel")][std::size_t(scheme)] = labelTexts(mainPanel);

        // ---- the tide window ----
        const QImage tidePicture = curve->grab().toImage();
        const QColor back = QColor(mainwindow_test::commonColour(tidePicture));
        tideBack[std::size_t(scheme)] = luminanceOf(back);
        std::printf("%-6s tide curve on #%06x, figures %.2f\n", kSchemeNames[scheme], unsigned(back.rgb() & 0xFFFFFF),
                    textContrast(tidePicture));
        EXPECT_EQ(back, curve->palette().color(QPalette::Base)) << "the tide curve is not on the window colour";
        EXPECT_GE(textContrast(tidePicture), bridge::kReadableContrast) << "the tide curve's figures";
    }
    EXPECT_LE(tideBack[bridge::SchemeNight], tideBack[bridge::SchemeDusk]) << "the tide curve glares by night";
    EXPECT_LE(luminanceOf(QColor(brightestDrawn[bridge::SchemeNight])),
              luminanceOf(QColor(brightestDrawn[bridge::SchemeDusk])) * 1.05 + 0.005)
        << "something drawn over the chart shines brighter by night than by dusk: #" << std::hex
        << (brightestDrawn[bridge::SchemeNight] & 0xFFFFFF);
    for (const auto& [what, colour] : {std::pair{"text", &LabelBox::text}, std::pair{"backing", &LabelBox::backing}})
        EXPECT_LE(luminanceOf(QColor(labels[bridge::SchemeNight].*colour)),
                  luminanceOf(QColor(labels[bridge::SchemeDusk].*colour)) * 1.05 + 0.005)
            << "the target label's " << what << " is brighter by night than by dusk";

    // Every text reads; each panel's brightest text dimmer by night than by
    // dusk, and the instrument panels' by dusk than by day.
    std::printf("%-12s %-6s %5s %7s %-34s %9s %s\n", "panel", "scheme", "texts", "worst", "", "brightest", "");
    for (const auto& [name, schemes] : texts) {
        SCOPED_TRACE(name.toStdString());
        for (int scheme = 0; scheme < 3; ++scheme) {
            const PanelTexts& t = schemes[std::size_t(scheme)];
            std::printf("%-12s %-6s %5d %7.2f %-34s %9.3f %s\n", qPrintable(name), kSchemeNames[scheme], t.texts,
                        t.worst, qPrintable(t.worstText.left(34)), t.brightest, qPrintable(t.brightestText));
            EXPECT_GT(t.texts, 2) << kSchemeNames[scheme];
            EXPECT_GE(t.worst, bridge::kReadableContrast) << kSchemeNames[scheme] << ": " << t.worstText.toStdString();
        }
        EXPECT_LT(schemes[bridge::SchemeNight].brightest, schemes[bridge::SchemeDusk].brightest)
            << "brighter by night than by dusk: " << schemes[bridge::SchemeNight].brightestText.toStdString();
        if (name != QLatin1String("MainPanel")) {
            EXPECT_LT(schemes[bridge::SchemeDusk].brightest, schemes[bridge::SchemeDay].brightest)
                << "brighter by dusk than by day: " << schemes[bridge::SchemeDusk].brightestText.toStdString();
        }
    }
    std::fflush(stdout);
}

}  // namespace watch_test
