// The navigator's watch, the start-up: a program started on a fresh
// install does what the settings and their repairs say.  The zoom buttons
// step from the scale Auto chose and the band buttons agree with it; a
// route drawn on the chart is monitored with the route defaults; a placed
// mariner symbol is drawn; the date pickers start in 1980 or later; the
// settings of the last switch-off are in force after a restart; switching
// off while a route is monitored resets it and sends the last output.
#include "mainwindow/watch/watch.h"

#include "alarms/alarm_table.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/routes/route_runtime.h"
#include "records/object_database.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// The usage band button that is down, -1 none.
int bandDown(Watch& w)
{
    for (int b = 0; b < bridge::kUsageBands; ++b)
        if (QAbstractButton* button = w.button(QString::fromLatin1(bridge::UsageBandTable[b].button));
            button && button->isChecked())
            return b;
    return -1;
}

// Waits for the main view to show a new scale.
bool scaleChanges(Watch& w, double from)
{
    return w.waitUntil([&] { return std::fabs(w.scale() - from) > 1.0; }, 5000);
}

// How many pixels of a square around a point differ between two pictures,
// the point lying at `atA` in the one and at `atB` in the other.
int differing(const QImage& a, QPoint atA, const QImage& b, QPoint atB, int half)
{
    int n = 0;
    const QPoint shift = atB - atA;
    for (int y = atA.y() - half; y <= atA.y() + half; ++y)
        for (int x = atA.x() - half; x <= atA.x() + half; ++x)
            if (a.valid(x, y) && b.valid(x + shift.x(), y + shift.y()) &&
                a.pixel(x, y) != b.pixel(x + shift.x(), y + shift.y()))
                ++n;
    return n;
}

}  // namespace

TEST_F(WatchTest, TheZoomButtonsStepFromTheScaleAutoChoseAndTheBandAgrees)
{
    ASSERT_EQ(watch.start(), "");
    // Auto chose the scale of the best chart at the ship: the demo's
    // harbour cell (intended usage 5) of 1:20,000.
    const double chosen = watch.scale();
    ASSERT_GT(chosen, 5000.0);
    ASSERT_LT(chosen, 50000.0);
    EXPECT_DOUBLE_EQ(chosen, 20000.0) << "not the harbour cell's compilation scale";
    // The band buttons follow once the chosen chart's picture is shown.
    EXPECT_TRUE(watch.waitUntil([&] { return bandDown(watch) == 6; }, 5000))
        << "the band buttons do not show the harbour band at 1:" << chosen << " (band " << bandDown(watch) << " down)";

    // One step out is the next scale of the zoom steps, not the world.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomOutBtn")));
    ASSERT_TRUE(scaleChanges(watch, chosen));
    const double out = watch.scale();
    EXPECT_GT(out, chosen);
    EXPECT_LE(out, chosen * 2.5) << "one ZoomOut from 1:" << chosen << " went to 1:" << out;

    // Two steps in are finer than Auto's scale.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomInBtn")));
    ASSERT_TRUE(scaleChanges(watch, out));
    const double back = watch.scale();
    EXPECT_LT(back, out);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ZoomInBtn")));
    ASSERT_TRUE(scaleChanges(watch, back));
    EXPECT_LT(watch.scale(), chosen) << "ZoomIn did not zoom in";
}

TEST_F(WatchTest, ARouteDrawnOnAFreshInstallIsMonitored)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4300, 90.0, 8.0, 90.0, 12.0};
    watch.sail(2);

    // The route button, "Draw", three points ahead of the ship, OK; the
    // question whether to monitor it is answered Yes.
    ASSERT_TRUE(watch.drawMonitoredRoute({{47.6630, -122.4260}, {47.6630, -122.4180}, {47.6610, -122.4120}}));
    watch.sail(3);

    // Monitored: the waypoint panel shows its values, the ship on the
    // route's lane raises no off-track alarm, and the route keeps the
    // defaults of a new route (10 kn, lane 0.10 NM, turn radius 0.20 NM).
    auto* panel = watch.window().findChild<QWidget*>(QStringLiteral("WpPanel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(p.routes().monitoring());
    const routes::R_typ& route = p.routes().route1();
    ASSERT_EQ(route.Count, 3);
    EXPECT_NEAR(route.speedKn(0), 10.0, 0.01);
    EXPECT_NEAR(route.laneNm(0), 0.10, 0.001);
    EXPECT_NEAR(route.turnRadiusNm(1), 0.20, 0.001);
    EXPECT_EQ(watch.active(alarms::code::Offtrack), 0);
    const QString ttg = watch.readout(QStringLiteral("txTTG"));
    EXPECT_FALSE(ttg.isEmpty() || ttg.contains(QStringLiteral("---"))) << ttg.toStdString();
}

// The symbol dialog, "Edit Symbol", "New symbol", a click on the chart,
// "Finish": the symbol is drawn where it was placed.
TEST_F(WatchTest, APlacedMarinerSymbolIsDrawn)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    ASSERT_TRUE(watch.armSymbolTool());
    // Clear of the ship, on open water.
    const double lat = watch.ship.lat + 0.004, lon = watch.ship.lon;
    QPoint at;
    ASSERT_TRUE(watch.chartPoint(lat, lon, at));
    const QImage before = watch.chartPicture();
    ASSERT_TRUE(watch.clickChart(lat, lon));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnSyOk")));
    watch.sail(2);
    ASSERT_TRUE(watch.waitUntil([&] { return !p.viewFlags().MainViewDrawn; }));
    mainwindow_test::settle();
    // Stored, and drawn where it was placed.
    // The chart may have moved meanwhile (the symbol bar came and went):
    // the same place, where the chart shows it now.
    QPoint now;
    ASSERT_TRUE(watch.chartPoint(lat, lon, now));
    EXPECT_GT(differing(before, at, watch.chartPicture(), now, 8), 10) << "the placed symbol is not drawn";
}

TEST_F(WatchTest, TheDatePickersOfAFreshInstallStartIn1980OrLater)
{
    ASSERT_EQ(watch.start(), "");
    for (const char* button : {"SymbolBtn", "TrackBtn"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(watch.clickButton(QString::fromLatin1(button)));
        mainwindow_test::settle();
        int seen = 0;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* edit = qobject_cast<QDateTimeEdit*>(widget);
            if (!edit || !edit->isVisible()) continue;
            ++seen;
            EXPECT_GE(edit->date().year(), 1980)
                << edit->objectName().toStdString() << " shows " << edit->text().toStdString();
        }
        EXPECT_GT(seen, 0);
        watch.clickButton(QString::fromLatin1(button));
    }
}

TEST_F(WatchTest, TheSettingsOfTheLastSwitchOffAreInForceAfterARestart)
{
    // The chart's scale and the zoom step as the splash closes over the
    // maximised window at the end of each start, before any position came in.
    struct FirstPicture {
        double scale;
        int zoomStep;
    };
    auto shown = std::make_shared<std::vector<FirstPicture>>();
    watch_test::WatchOptions options;
    options.atConstruction = [shown](bridge::MainProgram& p) {
        auto taken = std::make_shared<bool>(false);
        QObject::connect(&p, &bridge::MainProgram::closeSplash, &p, [shown, taken, &p] {
            if (*taken || p.stage() != bridge::Stage::Maximised) return;
            *taken = true;
            shown->push_back({p.mainView() ? p.mainView()->GetScale() : 0.0, p.ZoomStep()});
        });
    };
    ASSERT_EQ(watch.start(options), "");
    ASSERT_FALSE(shown->empty());
    // A fresh install has no last position: the world at the start scale.
    EXPECT_GT(shown->front().scale, 1000000.0);
    const double autoScale = watch.scale();
    const int autoStep = watch.program().ZoomStep();
    // A new installation's limits, in force and shown: a look-ahead of six
    // minutes, the TCPA limit 10 min and the CPA limit 0.5 NM.
    EXPECT_EQ(watch.program().settings().safe_fwd_sel, 360);
    for (const auto& [name, text] :
         {std::pair{"cbFwd", QStringLiteral("6 min.")}, std::pair{"cbCpaTime", QStringLiteral("10 min.")},
          std::pair{"cbCpaDist", QStringLiteral("0.5 NM")}}) {
        auto* box = watch.window().findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_TRUE(box) << name;
        EXPECT_EQ(box->currentText(), text) << name;
    }
    // Look-ahead ten minutes, CPA limit 1.0 NM, chosen on the tools' pages.
    const std::pair<const char*, int> choices[] = {{"cbFwd", 9}, {"cbCpaDist", 7}, {"cmbAisRange", 3}};
    for (const auto& [name, item] : choices) {
        auto* box = watch.window().findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_TRUE(box) << name;
        box->setCurrentIndex(item);
        emit box->activated(item);
    }
    watch.sail(1);
    const double lat = watch.ship.lat, lon = watch.ship.lon;

    ASSERT_EQ(watch.restart(), "");
    for (const auto& [name, item] : choices) {
        auto* box = watch.window().findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_TRUE(box) << name;
        EXPECT_EQ(box->currentIndex(), item) << name;
    }
    // In force: the look-ahead of ten minutes, and the chart at the ship.
    EXPECT_EQ(watch.program().settings().safe_fwd_sel, 600);
    QPoint at;
    EXPECT_TRUE(watch.chartPoint(lat, lon, at));
    // Before the first position the chart showed the last position at the
    // overview scale of its charts (the demo's harbour cell, the scale Auto
    // takes too), the zoom buttons stepping from there.
    ASSERT_EQ(shown->size(), 2u);
    EXPECT_NEAR(shown->back().scale, autoScale, autoScale * 0.1);
    EXPECT_EQ(shown->back().zoomStep, autoStep);
}

TEST_F(WatchTest, SwitchingOffWhileARouteIsMonitoredResetsItAndSendsTheLastOutput)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4300, 90.0, 8.0, 90.0, 12.0};
    ASSERT_TRUE(p.routes().monitorAtStartup(QStringLiteral("Watch route=47.6630,-122.4260;47.6630,-122.4180")));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring(); }, 5));
    watch.sail(3);

    watch.lines[2]->clearSent();
    ASSERT_TRUE(watch.switchOff());
    // The route's end is told to the equipment: the empty route batch.
    const std::string last = watch.sent();
    EXPECT_NE(last.find("$GPRTE,1,1,w,,"), std::string::npos) << last;
    EXPECT_NE(last.find("$PAESC,,,,,,,,,N"), std::string::npos) << last;
}
