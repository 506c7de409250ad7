#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "mainwindow/instruments/display.h"
#include "mainwindow/instruments/gauge.h"
#include "mainwindow/instruments/knob.h"
#include "mainwindow/instruments/led.h"
#include "mainwindow/instruments/switch_slider.h"

using namespace instruments;

namespace {
// Left to the end of the process: Qt tears its own parts down at exit.
const bool appMadeForInstrumentsTest = [] {
    static int argc = 1;
    static char name[] = "instruments_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}();
}  // namespace

TEST(ValueDisplay, TextHasTheDecimalsAndUnits)
{
    ValueDisplay d;
    d.setUnits(QStringLiteral("°"));
    d.setPrecision(1);
    d.setValue(9.99);
    EXPECT_EQ(d.text(), QStringLiteral("10.0°"));
    d.setPrecision(0);
    d.setValue(-12.4);
    EXPECT_EQ(d.text(), QStringLiteral("-12°"));
    d.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(d.text(), QStringLiteral("0°"));
}

TEST(AngularGauge, ScaleRunsClockwiseFromItsStart)
{
    AngularGauge g;
    ASSERT_TRUE(g.setRange(-320, 320));
    g.setArc(230, 280);
    EXPECT_DOUBLE_EQ(g.angleOf(-320), 230);
    EXPECT_DOUBLE_EQ(g.angleOf(0), 90);  // straight up
    EXPECT_DOUBLE_EQ(g.angleOf(320), -50);
    EXPECT_DOUBLE_EQ(g.angleOf(1000), -50);  // held at the end
    EXPECT_FALSE(g.setRange(5, 5));
    // Sections are kept inside the range and in order.
    g.setSections({AngularGauge::Section{-400, Qt::black}, AngularGauge::Section{-500, Qt::red},
                   AngularGauge::Section{900, Qt::black}});
    EXPECT_EQ(g.sections()[0].end, -320);
    EXPECT_EQ(g.sections()[1].end, -320);
    EXPECT_EQ(g.sections()[2].end, 320);
}

TEST(Knob, PositionStaysInRangeAndSignalsChanges)
{
    Knob k;
    k.resize(100, 100);
    QSignalSpy changed(&k, &Knob::positionChanged);
    k.setPosition(10);
    k.setPosition(10);
    k.step(100);
    EXPECT_EQ(k.position(), 60);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 60);

    // Dragging clockwise by a quarter turn: 1800 degrees span 120 steps,
    // 15 degrees a step, so 90 degrees are six steps.
    k.setPosition(0);
    QSignalSpy pressed(&k, &Knob::pressed), released(&k, &Knob::released);
    QTest::mousePress(&k, Qt::LeftButton, {}, QPoint(50, 10));  // top
    EXPECT_TRUE(k.isHeld());
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 50), QPointF(90, 50), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&k, &move);  // to the right: clockwise
    QTest::mouseRelease(&k, Qt::LeftButton, {}, QPoint(90, 50));
    EXPECT_EQ(k.position(), 6);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);
    EXPECT_FALSE(k.isHeld());
}

TEST(SwitchSlider, FinishedOnlyWhenAMovementEnds)
{
    SwitchSlider s;
    s.resize(120, 40);
    QSignalSpy changed(&s, &SwitchSlider::positionChanged), finished(&s, &SwitchSlider::positionChangeFinished);
    // A click beside the thumb moves a page, the release finishes it.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(100, 13));
    EXPECT_EQ(s.position(), 10);
    EXPECT_EQ(finished.count(), 0);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(100, 13));
    EXPECT_EQ(finished.count(), 1);
    // Dragging the thumb to the right end.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.xOf(10), 13));
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 13), QPointF(200, 13), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&s, &move);
    EXPECT_EQ(s.position(), 100);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(200, 13));
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(1).at(0).toInt(), 100);
    // An arrow key at the end moves nothing and finishes nothing.
    QTest::keyClick(&s, Qt::Key_Right);
    EXPECT_EQ(finished.count(), 2);
    QTest::keyClick(&s, Qt::Key_Left);
    EXPECT_EQ(s.position(), 99);
    EXPECT_EQ(finished.count(), 3);
}

TEST(Led, ShowsItsColourAndReportsPresses)
{
    Led led(Led::Shape::ArrowRight);
    led.resize(24, 24);
    led.setActiveColour(Qt::green);
    led.setInactiveColour(Qt::gray);
    EXPECT_EQ(led.shownColour(), QColor(Qt::gray));
    led.setActive(true);
    EXPECT_EQ(led.shownColour(), QColor(Qt::green));
    QSignalSpy pressed(&led, &Led::pressed), released(&led, &Led::released);
    QTest::mousePress(&led, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseRelease(&led, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);
    // The lit arrow is drawn: its centre pixel has the active colour.
    const QImage img = led.grab().toImage();
    EXPECT_EQ(img.pixelColor(12, 12).rgb(), QColor(Qt::green).rgb());
}
