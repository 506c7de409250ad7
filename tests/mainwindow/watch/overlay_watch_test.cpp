// The navigator's watch, the chart window's frames: own-ship and target
// passes over a chart that stays put repaint the window without drawing
// its static overlay again, and what the window shows is what a new
// composition of the same chart would show.  A target activated in its
// dialog, or by "All targets active", shows its vector and its track
// behind it until it is put to sleep again.  The "CPA" box of a target's
// dialog draws its closest approach.
#include "mainwindow/watch/watch.h"

#include "bridge/presentation/colour_scheme.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/traffic/targets_model.h"
#include "mainwindow/chart_canvas.h"

#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>

using watch_test::Watch;
using watch_test::WatchTest;

TEST_F(WatchTest, OwnShipAndTargetPassesOverAStillChartKeepTheComposedOverlay)
{
    ASSERT_EQ(watch.start(), "");
    // The ship lies still (its sentences keep coming), two ships pass by.
    watch.ship.sog = 0.0;
    const auto [lat, lon] = std::pair{watch.ship.lat, watch.ship.lon};
    const auto [aLat, aLon] = Watch::offset(lat, lon, 45.0, 0.4);
    const auto [bLat, bLon] = Watch::offset(lat, lon, 200.0, 0.6);
    watch.targets.push_back({257000301, aLat, aLon, 270.0, 12.0});
    watch.targets.push_back({257000302, bLat, bLon, 10.0, 9.0});
    watch.sail(5);
    const auto known = [&] {
        int n = 0;
        for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
            const auto id = watch.program().targets().targets().slot(slot).id;
            n += id == 257000301 || id == 257000302 ? 1 : 0;
        }
        return n;
    };
    ASSERT_EQ(known(), 2);

    mainwindow::ChartCanvas& canvas = *watch.window().canvas();
    int pictures = 0;
    const auto counter =
        QObject::connect(&watch.program(), &bridge::MainProgram::chartPictureChanged, [&pictures] { ++pictures; });
    watch.chartPicture();
    const int paints = canvas.paints(), compositions = canvas.compositions();
    for (int second = 0; second < 20; ++second) {
        watch.sail(1);
        watch.chartPicture();
    }
    QObject::disconnect(counter);
    EXPECT_GE(canvas.paints() - paints, 20);
    EXPECT_LE(canvas.compositions() - compositions, pictures)
        << "the static overlay was drawn again without a new chart picture";

    // The kept composition has the pixels of a new one.
    const QImage kept = canvas.composed().copy();
    QImage out(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&out);
        canvas.render(painter, true);
    }
    EXPECT_EQ(canvas.composed(), kept);
}

namespace {

// Pixels of one colour in a rectangle of a picture.
int inked(const QImage& picture, const QColor& colour, const QRect& r)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb want = colour.rgb() | 0xFF000000u;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.valid(x, y) && (img.pixel(x, y) | 0xFF000000u) == want) ++n;
    return n;
}

int slotOf(Watch& w, std::int32_t mmsi)
{
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot)
        if (w.program().targets().targets().slot(slot).id == mmsi) return slot;
    return -1;
}

QPoint onScreen(Watch& w, const core::GeoPoint& p)
{
    QPointF at;
    if (!w.program().mainView()->GeoToScreen(p, at)) return {-1000, -1000};
    return at.toPoint();
}

// An item of a list of the tools window chosen, as the navigator chooses it.
bool choose(Watch& w, const char* list, int item)
{
    auto* box = w.window().findChild<QComboBox*>(QString::fromLatin1(list));
    if (!box) return false;
    box->setCurrentIndex(item);
    emit box->activated(item);
    mainwindow_test::settle(2);
    return true;
}

}  // namespace

// The navigator activates an AIS target in its dialog ("Activate"): with
// the dialog closed and the mouse elsewhere, the target shows its vector
// and the dots of its track behind it; a sleeping target shows only its
// symbol.  Unticked again, both go.  "All targets active" on the tools
// window does the same for every target, the ones that come later too.
TEST_F(WatchTest, AnActivatedTargetShowsItsVectorAndTrackUntilItSleepsAgain)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    // Six points of each target's track, six minutes of vector.
    ASSERT_TRUE(choose(watch, "cmbAisTrack", 1));
    ASSERT_TRUE(choose(watch, "cbBoatVector", 2));
    ASSERT_EQ(p.settings().ais_track_sel, 6);
    const int vectorMinutes = p.settings().boat_vector_sel;
    ASSERT_GE(vectorMinutes, 3);

    // A ship heading north at 20 kn, east of the own ship.
    constexpr std::int32_t kMmsi = 257000401;
    const auto [lat, lon] = watch.ownDegrees();
    const auto [tLat, tLon] = Watch::offset(lat, lon, 100.0, 0.5);
    watch.targets.push_back({kMmsi, tLat, tLon, 0.0, 20.0});
    // Its history takes a point at each new minute.
    int slot = -1;
    ASSERT_TRUE(watch.sailUntil(
        [&] {
            slot = slotOf(watch, kMmsi);
            return slot >= 0 && p.targets().targets().slot(slot).trackCount >= 2;
        },
        150))
        << "no second track point";
    const sensors::TargetRecord& target = p.targets().targets().slot(slot);
    EXPECT_FALSE(p.targets().activated(slot)) << "a new target is activated";
    const QColor ink = p.colours().symbols().colour(24);
    QWidget* canvas = watch.window().canvas();
    const QPoint away(10, canvas->height() - 10);

    // Where the vector runs (north of the symbol) and where the oldest
    // track point lies (south of it), as the picture is taken.
    const auto vectorArea = [&] {
        const QPoint at = onScreen(watch, target.pos);
        const auto [eLat, eLon] = Watch::offset(core::nrm2deg(target.pos.lat), core::nrm2deg(target.pos.lon), 0.0,
                                                20.0 * vectorMinutes / 60.0);
        const QPoint end = onScreen(watch, core::geoPointFromDegrees(eLat, eLon));
        // Clear of the symbol (its apex 17 pixels ahead), on the chart.
        return QRect(QPoint(at.x() - 3, end.y() + 2), QPoint(at.x() + 3, at.y() - 30))
            .intersected(QRect(QPoint(0, 0), canvas->size()));
    };
    const auto trackArea = [&] {
        const QPoint dot = onScreen(watch, target.trackPos[0]);
        return QRect(dot - QPoint(4, 4), dot + QPoint(4, 4));
    };
    const auto vectorInk = [&] { return inked(watch.chartPicture(), ink, vectorArea()); };
    const auto trackInk = [&] { return inked(watch.chartPicture(), ink, trackArea()); };
    ASSERT_GT(vectorArea().height(), 30) << "the vector is too short to see at this scale";
    ASSERT_GT(trackArea().top() - onScreen(watch, target.pos).y(), 20) << "the track lies under the symbol";

    // The AIS targets shown (the AIS button down, usable once the AIS input is heard).
    ASSERT_TRUE(p.toolbar().enabled(bridge::ToolButton::Ais));
    if (!p.toolbar().checked(bridge::ToolButton::Ais)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AisBtn"))); }
    ASSERT_TRUE(p.toolbar().checked(bridge::ToolButton::Ais));

    // Sleeping: the symbol alone.
    QTest::mouseMove(canvas, away);
    watch.sail(1);
    const QPoint symbol = onScreen(watch, target.pos);
    EXPECT_GT(inked(watch.chartPicture(), ink, QRect(symbol - QPoint(20, 20), symbol + QPoint(20, 20))), 20)
        << "the target is not drawn";
    EXPECT_LT(vectorInk(), 5);
    EXPECT_LT(trackInk(), 5);

    // Clicked: the dialog; "Activate" ticked, the dialog closed, the mouse away.
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ArpaDlg"));
    QWidget* dialog = form ? form->widget() : nullptr;
    ASSERT_TRUE(dialog);
    auto* activate = dialog->findChild<QCheckBox*>(QStringLiteral("ckActive"));
    auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("btnOK"));
    ASSERT_TRUE(activate && close);
    const auto openDialog = [&] {
        const QPoint at = onScreen(watch, target.pos);
        QTest::mouseMove(canvas, at);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
        mainwindow_test::settle(2);
        return watch.waitUntil([&] { return dialog->isVisible(); }, 5000) && p.targets().selectedTarget == slot;
    };
    const auto tick = [&](bool on) {
        ASSERT_TRUE(activate->isVisible());
        ASSERT_NE(activate->isChecked(), on);
        QTest::mouseClick(activate, Qt::LeftButton, Qt::NoModifier,
                          QPoint(activate->height() / 2, activate->height() / 2));
        mainwindow_test::settle(2);
        ASSERT_EQ(activate->isChecked(), on);
        QTest::mouseClick(close, Qt::LeftButton);
        mainwindow_test::settle(2);
        ASSERT_FALSE(dialog->isVisible());
        QTest::mouseMove(canvas, away);
        watch.sail(1);
    };
    ASSERT_TRUE(openDialog()) << "the click did not open the target's dialog";
    tick(true);
    EXPECT_TRUE(p.targets().activated(slot));
    EXPECT_TRUE(watch.waitUntil([&] { return vectorInk() > 30; })) << "no vector: " << vectorInk();
    EXPECT_TRUE(watch.waitUntil([&] { return trackInk() > 9; })) << "no track: " << trackInk();
    watch.chartPicture().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/watch_activated_target.png"));

    // Asleep again.
    ASSERT_TRUE(openDialog());
    tick(false);
    EXPECT_FALSE(p.targets().activated(slot));
    EXPECT_TRUE(watch.waitUntil([&] { return vectorInk() < 5 && trackInk() < 5; }))
        << "vector " << vectorInk() << ", track " << trackInk();

    // "All targets active": this target, and one that comes later.
    auto* all = watch.window().findChild<QCheckBox*>(QStringLiteral("ckAisActive"));
    ASSERT_TRUE(all && all->isEnabled());
    all->click();
    mainwindow_test::settle(2);
    ASSERT_TRUE(all->isChecked());
    watch.sail(1);
    EXPECT_TRUE(p.targets().activated(slot));
    EXPECT_TRUE(watch.waitUntil([&] { return vectorInk() > 30 && trackInk() > 9; }))
        << "vector " << vectorInk() << ", track " << trackInk();
    constexpr std::int32_t kLater = 257000402;
    const auto [lLat, lLon] = Watch::offset(lat, lon, 250.0, 0.5);
    watch.targets.push_back({kLater, lLat, lLon, 180.0, 15.0});
    int later = -1;
    ASSERT_TRUE(watch.sailUntil([&] { return (later = slotOf(watch, kLater)) >= 0; }, 5));
    EXPECT_TRUE(p.targets().activated(later));
    all->click();
    mainwindow_test::settle(2);
    ASSERT_FALSE(all->isChecked());
    watch.sail(1);
    EXPECT_FALSE(p.targets().activated(slot));
    EXPECT_FALSE(p.targets().activated(later));
    EXPECT_TRUE(watch.waitUntil([&] { return vectorInk() < 5 && trackInk() < 5; }))
        << "vector " << vectorInk() << ", track " << trackInk();
}

namespace {

// What the window's backing store holds of the chart window (the offscreen
// platform keeps it as an image), and a new drawing of the chart window:
// the pixels in which they differ, those under the canvas's own visible
// child widgets left out.
int shownDiffersFromNewDrawing(mainwindow::ChartCanvas& canvas)
{
    QBackingStore* store = canvas.backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return -1;
    const QPoint origin = canvas.mapTo(canvas.window(), QPoint(0, 0));
    const QImage shown =
        static_cast<QImage*>(device)->copy(QRect(origin, canvas.size())).convertToFormat(QImage::Format_RGB32);
    const QImage drawn = canvas.drawAnew().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != drawn.size()) return -1;
    QRegion covered;
    for (const QWidget* child : canvas.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) covered += child->geometry();
    int n = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != drawn.pixel(x, y) && !covered.contains(QPoint(x, y))) ++n;
    return n;
}

}  // namespace

// As the ship sails and the targets pass, one of them leaving the picture
// over its edge, the window after each second shows what a new drawing of
// the chart window shows: no symbol left behind where a target or the ship
// was, no piece missing where they are.
TEST_F(WatchTest, AfterEachPassTheWindowShowsWhatANewDrawingShows)
{
    ASSERT_EQ(watch.start(), "");
    const auto [lat, lon] = watch.ownDegrees();
    // The picture's right edge east of the ship.
    double edge = 0;
    QPoint at;
    for (double nm = 0.05; nm < 60; nm += 0.05) {
        const auto [eLat, eLon] = Watch::offset(lat, lon, 90.0, nm);
        if (!watch.chartPoint(eLat, eLon, at)) break;
        edge = nm;
    }
    ASSERT_GT(edge, 0.2);
    const auto [aLat, aLon] = Watch::offset(lat, lon, 90.0, edge * 0.9);
    const auto [bLat, bLon] = Watch::offset(lat, lon, 300.0, edge * 0.3);
    watch.targets.push_back({257000311, aLat, aLon, 90.0, 20.0});
    watch.targets.push_back({257000312, bLat, bLon, 135.0, 15.0});
    mainwindow::ChartCanvas& canvas = *watch.window().canvas();
    const auto sameAsNew = [&] { return shownDiffersFromNewDrawing(canvas) == 0; };
    for (int second = 0; second < 8; ++second) {
        SCOPED_TRACE(second);
        if (second == 4) {
            // The first target's next report puts it just past the edge.
            const auto [oLat, oLon] = Watch::offset(lat, lon, 90.0, edge * 1.02);
            watch.targets[0].lat = oLat;
            watch.targets[0].lon = oLon;
        }
        watch.sail(1);
        EXPECT_TRUE(bridge_test::ProgramRig::waitFor(sameAsNew, 5000))
            << shownDiffersFromNewDrawing(canvas) << " pixels differ from a new drawing";
    }
}

// The navigator ticks "CPA" in a target's dialog: where the own ship and
// the target will be at the closest approach is drawn (a circle at the own
// ship's point, a square at the target's, dotted lines to them), also after
// the dialog is closed while the approach is still ahead; unticked, the
// marks go.  "Show dangerous CPA" is off, so only the box draws them.
TEST_F(WatchTest, TheTargetDialogsCpaBoxDrawsTheClosestApproachOfItsTarget)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nais_show_cpa=0\n";
    ASSERT_EQ(watch.start(options), "");
    bridge::MainProgram& p = watch.program();
    // The own ship east at 10 kn; a ship 0.5 NM off on 060 heading south
    // at 10 kn: the closest approach about two minutes ahead.
    watch.ship.cog = 90.0;
    watch.ship.heading = 90.0;
    watch.ship.sog = 10.0;
    watch.sail(2);
    constexpr std::int32_t kMmsi = 257000501;
    const auto [lat, lon] = watch.ownDegrees();
    const auto [tLat, tLon] = Watch::offset(lat, lon, 60.0, 0.5);
    watch.targets.push_back({kMmsi, tLat, tLon, 180.0, 10.0});
    int slot = -1;
    ASSERT_TRUE(watch.sailUntil(
        [&] {
            slot = slotOf(watch, kMmsi);
            return slot >= 0 && p.targets().targets().slot(slot).tcpa > 0.5f;
        },
        10))
        << "the target or its approach is not known";
    const sensors::TargetRecord& target = p.targets().targets().slot(slot);
    ASSERT_TRUE(p.toolbar().enabled(bridge::ToolButton::Ais));
    if (!p.toolbar().checked(bridge::ToolButton::Ais)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AisBtn"))); }
    // The approach lies within the CPA limits: its alarm stands, and a click
    // on the chart would only acknowledge it.  The navigator acknowledges it
    // at the alarm box first.
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(bridge::AlarmCpa) > 0; }, 10)) << "no CPA alarm";
    ASSERT_TRUE(watch.waitUntil([&] { return p.alarmBox().alarms() > 0; }, 5000))
        << "the alarm box does not count the CPA alarm";
    QTest::mouseClick(watch.window().notice(), Qt::LeftButton);
    ASSERT_TRUE(watch.waitUntil([&] { return watch.listed(bridge::AlarmCpa) == 0; }, 5000))
        << "the click on the alarm box did not acknowledge";
    const QColor ink = p.colours().symbols().colour(24);
    QWidget* canvas = watch.window().canvas();
    const QPoint away(10, canvas->height() - 10);

    // The closest-approach points as the program has them now.
    const auto ahead = [](const core::GeoPoint& from, double course, double knots, double minutes) {
        const auto [aLat, aLon] =
            Watch::offset(core::nrm2deg(from.lat), core::nrm2deg(from.lon), course, knots * minutes / 60.0);
        return core::geoPointFromDegrees(aLat, aLon);
    };
    const auto marks = [&] {
        const QImage picture = watch.chartPicture();
        const double tcpa = double(target.tcpa);
        const sensors::OwnShip& own = p.nmea().own;
        const QPoint ownCpa = onScreen(watch, ahead(p.OwnPosNrm(), double(own.OwnCog), double(own.OwnSog), tcpa));
        const QPoint targetCpa = onScreen(watch, ahead(target.pos, double(target.course), double(target.speed), tcpa));
        return std::pair{inked(picture, ink, QRect(ownCpa - QPoint(8, 8), ownCpa + QPoint(8, 8))),
                         inked(picture, ink, QRect(targetCpa - QPoint(7, 7), targetCpa + QPoint(7, 7)))};
    };
    QTest::mouseMove(canvas, away);
    watch.sail(1);
    const auto [ownBefore, targetBefore] = marks();

    // The target clicked: its dialog, "CPA" ticked.
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ArpaDlg"));
    QWidget* dialog = form ? form->widget() : nullptr;
    ASSERT_TRUE(dialog);
    auto* cpa = dialog->findChild<QCheckBox*>(QStringLiteral("ckCPA"));
    auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("btnOK"));
    ASSERT_TRUE(cpa && close);
    const QPoint at = onScreen(watch, target.pos);
    QTest::mouseMove(canvas, at);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
    mainwindow_test::settle(2);
    ASSERT_TRUE(watch.waitUntil([&] { return dialog->isVisible(); }, 5000) && p.targets().selectedTarget == slot)
        << "the click did not open the target's dialog";
    ASSERT_TRUE(cpa->isVisible());
    ASSERT_FALSE(cpa->isChecked());
    QTest::mouseClick(cpa, Qt::LeftButton, Qt::NoModifier, QPoint(cpa->height() / 2, cpa->height() / 2));
    mainwindow_test::settle(2);
    ASSERT_TRUE(cpa->isChecked());
    QTest::mouseMove(canvas, away);
    watch.sail(1);
    const auto drawn = [&] {
        const auto [ownNow, targetNow] = marks();
        return ownNow >= ownBefore + 20 && targetNow >= targetBefore + 20;
    };
    EXPECT_TRUE(watch.waitUntil(drawn)) << "no CPA points: own " << marks().first << " (" << ownBefore
                                        << " before), target " << marks().second << " (" << targetBefore << ")";

    // The dialog closed, the approach still ahead: the points stay.
    QTest::mouseClick(close, Qt::LeftButton);
    mainwindow_test::settle(2);
    ASSERT_FALSE(dialog->isVisible());
    watch.sail(1);
    ASSERT_GT(target.tcpa, 0.0f);
    EXPECT_TRUE(watch.waitUntil(drawn)) << "the CPA points went with the dialog";

    // Unticked: they go.
    ASSERT_TRUE(watch.clickChart(core::nrm2deg(target.pos.lat), core::nrm2deg(target.pos.lon)));
    ASSERT_TRUE(watch.waitUntil([&] { return dialog->isVisible(); }, 5000));
    ASSERT_TRUE(cpa->isChecked());
    QTest::mouseClick(cpa, Qt::LeftButton, Qt::NoModifier, QPoint(cpa->height() / 2, cpa->height() / 2));
    mainwindow_test::settle(2);
    ASSERT_FALSE(cpa->isChecked());
    QTest::mouseMove(canvas, away);
    watch.sail(1);
    EXPECT_TRUE(watch.waitUntil([&] {
        const auto [ownNow, targetNow] = marks();
        return ownNow < ownBefore + 10 && targetNow < targetBefore + 10;
    })) << "the CPA points stay after the box was unticked";
}

// The own ship on its own past track: sailing east, the track behind it is
// a line of the ship's own colour on the same course as its heading line.
// At every scale the ship keeps a mark of its own off that line (a circle
// round it, on a rim of the contrasting colour), not only the heading and
// beam lines lying on the track.
TEST_F(WatchTest, TheOwnShipIsMarkedAboveItsPastTrackAtEveryScale)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    ASSERT_TRUE(p.toolbar().checked(bridge::ToolButton::Track));
    watch.ship.sog = 12.0;
    watch.sail(90);
    const QRgb ink = p.colours().symbols().colour(21).rgb() | 0xFF000000u;
    // The ship's colour round the ship at the mark's radius, away from the
    // lines through it (track and heading line along the row, beam line
    // along the column).
    const auto markInk = [&] {
        QPointF at;
        if (!p.mainView()->GeoToScreen(p.OwnPosNrm(), at)) return -1;
        const QImage shown = watch.chartPicture().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int dy = -16; dy <= 16; ++dy)
            for (int dx = -16; dx <= 16; ++dx) {
                const double r = std::hypot(double(dx), double(dy));
                if (r < 11.0 || r > 15.0 || std::abs(dx) <= 3 || std::abs(dy) <= 3) continue;
                const int x = int(std::lround(at.x())) + dx, y = int(std::lround(at.y())) + dy;
                if (shown.valid(x, y) && (shown.pixel(x, y) | 0xFF000000u) == ink) ++n;
            }
        return n;
    };
    // From about 1:22,000 out to 1:100,000, a step at a time.
    const auto zoomTo = [&](int step) {
        for (int i = 0; i < 20 && p.ZoomStep() != step; ++i) {
            const double from = watch.scale();
            if (!watch.clickButton(QString::fromLatin1(p.ZoomStep() > step ? "ZoomInBtn" : "ZoomOutBtn"))) return false;
            if (!watch.waitUntil([&] { return std::fabs(watch.scale() - from) > 1.0; }, 5000)) return false;
        }
        watch.sail(2);
        return watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }, 30000);
    };
    for (int step : {6, 5, 8, 10}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(zoomTo(step)) << "zoom step " << p.ZoomStep();
        watch.sail(1);
        EXPECT_GE(markInk(), 40) << "1:" << p.CurrentScale();
    }
}
