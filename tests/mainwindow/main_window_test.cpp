// The main window bound to the program's models on a program folder with the
// demo chart: the chart picture fills the canvas, the own ship is drawn where
// the view puts its position, the readouts follow the model, closing the
// window switches off without questions; the form registry's names.
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/presentation/chart_presentation_runtime.h"
#include "bridge/support/program_rig.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>

#include <vector>

using namespace mainwindow;
using bridge_test::ProgramRig;

using mainwindow_test::settle;

namespace {

// The application lives until the process ends (it is never destroyed, so
// no window system object outlives it at exit).
[[maybe_unused]] const bool appMadeForMainWindowTest = mainwindow_test::makeApplication("main_window_test");

}  // namespace

TEST(MainWindow, ShowsTheChartTheOwnShipAndTheReadouts)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    ProgramRig& rig = demo.rig;
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;

    // The own ship in the demo harbour's approach.
    p.nmea().own.OwnLat = 47.6630;
    p.nmea().own.OwnLon = -122.4100;
    p.nmea().own.OwnCog = 90;
    p.nmea().own.OwnSog = 8;
    p.nmea().SensorTimeout[sensors::CounterCogSog1] = 10;
    p.nmea().NewSensorData = true;
    p.scheduler().fire(bridge::Tick::Ms100);
    // The view moved to the ship: wait for its new scene to be painted.
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();
    ASSERT_TRUE(p.autoOn());
    ASSERT_FALSE(p.chartPicture().isNull());
    EXPECT_EQ(p.chartPicture().size(), w.canvas()->size());

    EXPECT_EQ(w.readout(QStringLiteral("txLat"))->text(), p.readouts().text(bridge::NavigationReadouts::Lat));
    EXPECT_EQ(w.readout(QStringLiteral("txLon"))->text(), QString::fromLatin1("122\xB0 24.600' W"));
    EXPECT_EQ(w.readout(QStringLiteral("txCOG"))->text(), QString::fromLatin1("090.0 \xB0"));

    const QImage shot = w.grabPicture();
    // Chart colours fill the canvas.
    const QRect canvas(w.canvas()->mapTo(&w, QPoint(0, 0)), w.canvas()->size());
    int coloured = 0, samples = 0;
    for (int y = canvas.top() + 5; y < canvas.bottom(); y += 12)
        for (int x = canvas.left() + 5; x < canvas.right(); x += 12, ++samples)
            if (shot.pixelColor(x, y).saturation() > 40) ++coloured;
    EXPECT_GT(coloured, samples / 2) << coloured << " of " << samples;
    // The own ship: its inner ring 13 px around the position the view gives.
    QPointF at;
    ASSERT_TRUE(p.mainView()->GeoToScreen(p.OwnPosNrm(), at));
    const QPoint ring = w.canvas()->mapTo(&w, (at + QPointF(13, 0)).toPoint());
    EXPECT_LT(shot.pixelColor(ring).lightness(), 80) << ring.x() << "," << ring.y();
    shot.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/main_window_test.png"));

    // The 5 s tick brings an auxiliary window back into the chart area.
    IForm* legend = w.forms().existing(QStringLiteral("Legend"));
    ASSERT_TRUE(legend);
    legend->setFormVisible(true);
    legend->setFormGeometry(QRect(5000, 4000, 200, 100));
    settle();
    p.scheduler().fire(bridge::Tick::S5);
    const QRect area(w.canvas()->mapToGlobal(QPoint(0, 0)), w.canvas()->size());
    EXPECT_TRUE(area.contains(legend->formGeometry()))
        << legend->formGeometry().x() << "," << legend->formGeometry().y();

    // Closing the window switches off without questions.
    w.close();
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.quits, 1);
    EXPECT_EQ(rig.power.calls, 0);
}

TEST(MainWindow, DialogsAreMovedClearOfTheChartBannerAndTheMainPanel)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    // The presentation mode shows its banner over the chart's top.
    p.settings().pres_mode = 1;
    p.presentation().UpdateUsageBands();
    ASSERT_GT(p.presentation().chartStatusCode(), 0);

    const QPoint origin = w.mapToGlobal(QPoint(0, 0));
    const QWidget* mainPanel = w.findChild<QWidget*>(QStringLiteral("MainPanel"));
    ASSERT_TRUE(mainPanel && mainPanel->isVisible());
    const int panelLeft = mainPanel->mapToGlobal(QPoint(0, 0)).x();
    const QRect chart(w.canvas()->mapToGlobal(QPoint(0, 0)), w.canvas()->size());
    // A dialog over the banner and reaching into the main panel.
    IForm* track = w.forms().existing(QStringLiteral("TrackDlg"));
    ASSERT_TRUE(track);
    track->setFormVisible(true);
    track->setFormGeometry(QRect(panelLeft - 100, origin.y() + 5, 300, 200));
    settle();
    const QSize size = track->formGeometry().size();  // the form may keep a larger minimum
    p.scheduler().fire(bridge::Tick::S5);
    settle();
    const QRect r = track->formGeometry();
    EXPECT_GE(r.top(), origin.y() + 70) << r.y();
    EXPECT_GE(r.top(), chart.top() + 30) << r.y() << " chart at " << chart.top();
    EXPECT_EQ(r.right(), panelLeft - 1) << r.x();
    EXPECT_EQ(r.size(), size);

    // Without a banner a dialog only keeps below the chart's top.
    p.settings().pres_mode = 0;
    p.presentation().UpdateUsageBands();
    if (p.presentation().chartStatusCode() == 0) {
        track->setFormGeometry(QRect(chart.left() + 10, origin.y(), 300, 200));
        settle();
        p.scheduler().fire(bridge::Tick::S5);
        EXPECT_EQ(track->formGeometry().top(), chart.top());
    }
}

TEST(FormRegistry, ANameGivesNothingUntilItsFormIsRegisteredAndALaterFormTakesItOver)
{
    QWidget owner;
    FormRegistry forms;
    std::vector<QString> placed;
    forms.registered = [&placed](IForm& f) { placed.push_back(f.formName()); };
    EXPECT_EQ(forms.existing(QStringLiteral("NoSuchForm")), nullptr);
    EXPECT_EQ(forms.existing(QStringLiteral("Legend")), nullptr);
    EXPECT_TRUE(forms.isKnown(QStringLiteral("Legend")));

    auto* first = new QWidget(&owner, Qt::Tool);
    forms.replace(QStringLiteral("Legend"), std::make_unique<WidgetForm>(QStringLiteral("Legend"), first));
    auto* real = new QWidget(&owner, Qt::Tool);
    auto* close = new QPushButton(QStringLiteral("x"), real);
    close->setObjectName(QStringLiteral("m_btnClose"));
    forms.replace(QStringLiteral("Legend"), std::make_unique<WidgetForm>(QStringLiteral("Legend"), real));
    IForm* now = forms.existing(QStringLiteral("Legend"));
    ASSERT_TRUE(now);
    EXPECT_EQ(now, forms.existing(QStringLiteral("Legend")));
    EXPECT_EQ(now->widget(), real);
    now->setCaption(QStringLiteral("Chart legend"));
    EXPECT_EQ(real->windowTitle(), QStringLiteral("Chart legend"));
    EXPECT_TRUE(now->setChildCaption(QStringLiteral("m_btnClose"), QStringLiteral("Close")));
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_FALSE(now->setChildCaption(QStringLiteral("missing"), QStringLiteral("?")));
    EXPECT_EQ(placed, (std::vector<QString>{QStringLiteral("Legend"), QStringLiteral("Legend")}));
    EXPECT_EQ(FormRegistry::knownNames().size(), 33);
}

// A hint shown over a tool-bar button is written in the hint face at 14
// points and stays up eight seconds, even where the text is so long that a
// plain hint would stay more than twenty.
TEST(MainWindow, AHintStaysUpEightSecondsInTheHintFont)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    auto* exit = demo.window->findChild<QWidget*>(QStringLiteral("ExitBtn"));
    ASSERT_TRUE(exit && exit->isVisible());
    exit->setToolTip(QString(400, QLatin1Char('x')));
    const QPoint at = exit->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, exit->mapToGlobal(at));
    QElapsedTimer shown;
    shown.start();
    QApplication::sendEvent(exit, &hover);
    settle();
    // The hint deletes itself once hidden, possibly in the same round of
    // events that hides it: it is watched through a guarded pointer.
    QPointer<QWidget> hint;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible()) hint = w;
    ASSERT_TRUE(hint) << "no hint shown";
    EXPECT_EQ(hint->font().pointSize(), 14);
    EXPECT_EQ(hint->font().families().value(0), QStringLiteral("Haettenschweiler"));
    const auto gone = [&] { return !hint || !hint->isVisible(); };
    // Up until the pause has passed ...
    EXPECT_FALSE(ProgramRig::waitFor(gone, 6000)) << "the hint went early";
    // ... and gone well before a plain hint of this length would go.
    EXPECT_TRUE(ProgramRig::waitFor(gone, 14000)) << "the hint stays up";
    // (the hint's timer is a coarse one: it may fire up to 5 % early).
    EXPECT_GE(shown.elapsed(), 7600);
}
