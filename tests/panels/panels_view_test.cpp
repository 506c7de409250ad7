// The panels as a user sees them: built on a pack of the program's own
// skins, grabbed offscreen and written to PNG beside the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/setup_rec.h"
#include "mainwindow/panels/autopilot_panel.h"
#include "mainwindow/panels/conning_panel.h"
#include "mainwindow/panels/skin_art.h"
#include "mainwindow/panels/skin_pack.h"
#include "sensors/monitor_outputs.h"

using namespace panels;

namespace {

// Widgets need an application object, so it is made during static initialisation, before the tests
// run. Qt keeps references to argc and argv for as long as the application lives, which is why
// they are static.
const bool appMadeForPanelsViewTest = [] {
    static int argc = 1;
    static char name[] = "panels_view_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}();

// Packs the program's default pictures as bitmaps under the name the panels expect. The returned
// path is good only while dir lives, since the temporary folder is removed with it. A failed write
// is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
QString writePack(const QTemporaryDir& dir)
{
    std::vector<std::pair<std::string, QByteArray>> entries;
    for (const auto& [name, picture] : DefaultSkinPictures()) entries.emplace_back(name, BmpBytes(picture));
    const QString path = dir.filePath(QString::fromLatin1(kSkinPackFile));
    EXPECT_TRUE(WriteSkinPack(path, entries));
    return path;
}

// The pictures go to the build folder rather than a temporary one, so they can still be looked at
// after the run. Creating the folder again when it exists does no harm.
QString outPath(const char* name)
{
    QDir().mkpath(QString::fromLatin1(VOLDRA_BINARY_DIR) + "/panels-pictures");
    return QString::fromLatin1(VOLDRA_BINARY_DIR) + "/panels-pictures/" + name;
}

// The unnamed namespace keeps this class and ConningRig apart from the types of the same names in
// other tests.
class RecordingSender final : public IAutopilotSender {
public:
    void SendAutopilotSentence(int kind, char mode, float value) override
    {
        sent.push_back(sensors::AutopilotSentence(kind, mode, value));
    }
    std::vector<std::string> sent;
};

// The order of the members matters: the context is built from the record, the alarms, the window
// and the clock, the freshness from the context, and the model from all of these and the flags.
// Moving the model up would hand it objects not yet constructed.
struct ConningRig {
    ConningRig()
        : rec(core::ClearedSetupRec()),
          ctx(rec, alarms, window, clock),
          freshness(ctx),
          model(ctx, flags, clock, freshness)
    {
        rec.boat_length = 120;
        // Heading, course and speed, and wind are coming in.
        ctx.own.HdgValid = 10;
        ctx.SensorTimeout[sensors::CounterCogSog1] = 10;
        ctx.SensorTimeout[sensors::CounterWind] = 30;
    }
    core::SetupRec rec;
    platform::FakeClock clock;
    sensors::NullAlarmSink alarms;
    sensors::NullMainWindowHooks window;
    sensors::NmeaContext ctx;
    std::int32_t flags = 0;
    bridge::ValueFreshness freshness;
    ConningModel model;
};

}  // namespace

TEST(PanelsView, ConningPanelShowsTheShipsData)
{
    QTemporaryDir dir;
    const QString pack = writePack(dir);
    ConningRig r;
    ConningPanel panel(r.model, pack);
    EXPECT_TRUE(panel.shaped());
    EXPECT_FALSE(panel.skin().isNull());
    r.ctx.own.OwnHdg = r.ctx.own.OwnHdgInUse = 87.4f;
    panel.show();
    r.ctx.own.OwnCog = 80;
    r.ctx.own.OwnSog = 6.2f;
    r.ctx.own.WindSpeedTrue = 11.3f;
    r.ctx.own.WindDirTrue = 200;
    // The clock moves before each update because the rate of turn is worked out over the measured
    // time. Three steps of 2 degrees take the heading from 87.4 to 93.4, a turn to starboard, so
    // the gauge reads above zero.
    for (int i = 0; i < 3; ++i) {
        r.clock.advance(std::chrono::milliseconds(1000));
        r.ctx.own.OwnHdg = r.ctx.own.OwnHdgInUse = 87.4f + 2.0f * float(i + 1);
        r.model.Update();
    }
    EXPECT_EQ(panel.iHdt->text(), QStringLiteral("93.4°"));
    // The course of 80 lies less than 14 degrees off the heading, so about 6 of the 6.2 knots
    // point ahead.
    EXPECT_TRUE(panel.iLedForward->isActive());
    EXPECT_FALSE(panel.iLedBackward->isActive());
    EXPECT_GT(panel.sRot->value(), 0);
    // Wind of 10 or more is shown without decimals, so 11.3 reads 11.
    EXPECT_EQ(panel.iWind->text(), QStringLiteral("11 m/s"));
    // The mask leaves out a border of 2 pixels on each side, hence 4 less in width and height.
    EXPECT_EQ(panel.mask().boundingRect(), QRect(2, 2, kConningWidth - 4, kConningHeight - 4));

    QImage day = panel.grab().toImage();
    EXPECT_TRUE(day.save(outPath("conning-day.png")));
    // Night: the dark skin and dimmer colours.
    r.model.setColorScheme(2);
    // The model has the new scheme already; the panel takes it over here, before the second
    // picture is grabbed.
    panel.UpdatePalette();
    const QImage night = panel.grab().toImage();
    EXPECT_TRUE(night.save(outPath("conning-night.png")));
    // The same point of the skin is compared in both pictures, so the test asks for a darker night
    // skin without fixing its colours.
    EXPECT_LT(qGray(night.pixel(140, 4)), qGray(day.pixel(140, 4)));
    EXPECT_EQ(panel.iHdt->textColour(), QColor(153, 144, 0));  // the night figures, dimmer than dusk's

    // F4 hides the panel; other keys go to the main window.
    QSignalSpy keys(&panel, &SkinnedPanel::keyForMainWindow), hidden(&panel, &SkinnedPanel::hidden);
    QTest::keyClick(&panel, Qt::Key_F2);
    EXPECT_EQ(keys.count(), 1);
    QTest::keyClick(&panel, Qt::Key_F4);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_FALSE(panel.isVisible());
}

TEST(PanelsView, AutopilotPanelKnobAndDrag)
{
    QTemporaryDir dir;
    const QString pack = writePack(dir);
    sensors::AutopilotState pilot;
    RecordingSender sender;
    AutopilotModel model(pilot, sender);
    AutopilotPanel panel(model, pack);
    // A running timer would add ticks in real time and upset the count of seven below.
    panel.timer1.stop();  // the test drives the ticks
    panel.show();
    EXPECT_TRUE(model.panelVisible());
    pilot.PilotCourseIn = 355;
    panel.showHeading(354.6f);
    // The set course counts from PilotCourseIn, 355, and not from the heading shown: 355 + 10
    // wraps to 5.
    panel.iKnob->step(10);
    EXPECT_EQ(panel.iSetCourse->text(), QStringLiteral("5°"));
    EXPECT_EQ(panel.iSetCourse->textColour(), model.colours().stbd);
    EXPECT_TRUE(panel.grab().toImage().save(outPath("autopilot-day.png")));
    for (int i = 0; i < 7; ++i) model.sendTick();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].substr(0, 14), "$IIHSC,005.0,T");
    EXPECT_EQ(panel.iKnob->position(), 0);

    // The step buttons turn the knob.
    QTest::mousePress(panel.iLedStbd, Qt::LeftButton);
    EXPECT_EQ(panel.iKnob->position(), 1);
    // The press itself makes the first step; the timer makes the further ones while the button is
    // held, so the release has to stop it.
    EXPECT_TRUE(panel.repeat.isActive());
    QTest::mouseRelease(panel.iLedStbd, Qt::LeftButton);
    EXPECT_FALSE(panel.repeat.isActive());

    // Dragging the skin moves the panel by the pointer's way.
    const QPoint before = panel.pos();
    QSignalSpy outline(&panel, &SkinnedPanel::dragOutline);
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(60, 170));
    // A move has no button of its own, so the held left button is passed in the button state. From
    // the press at (60, 170) to (80, 150) the pointer goes 20 right and 20 up.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 150), QPointF(80, 150), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&panel, &move);
    ASSERT_EQ(outline.count(), 1);
    // The outline is reported 34 pixels above the place the panel will take; after the release the
    // panel itself has moved by (20, -20) only.
    EXPECT_EQ(outline.at(0).at(0).toRect().topLeft(), before + QPoint(20, -20 - 34));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(80, 150));
    EXPECT_EQ(panel.pos(), before + QPoint(20, -20));

    model.setColorScheme(1);
    panel.UpdatePalette();
    EXPECT_TRUE(panel.grab().toImage().save(outPath("autopilot-dusk.png")));
    EXPECT_EQ(panel.iKnob->style(), instruments::Knob::Style::Raised);
}

// A missing pack must not keep the panel from being built: it has no skin, and its empty mask
// leaves the whole rectangle visible.
TEST(PanelsView, WithoutAPackThePanelsStayRectangular)
{
    QTemporaryDir dir;
    ConningRig r;
    ConningPanel panel(r.model, dir.filePath("missing.dat"));
    EXPECT_FALSE(panel.shaped());
    EXPECT_TRUE(panel.mask().isEmpty());
    EXPECT_TRUE(panel.skin().isNull());
}

TEST(PanelsView, ReceivedRateOfTurnMovesTheSliderWithoutSending)
{
    QTemporaryDir dir;
    sensors::AutopilotState pilot;
    RecordingSender sender;
    AutopilotModel model(pilot, sender);
    AutopilotPanel panel(model, writePack(dir));
    panel.timer1.stop();
    panel.show();
    // A recognisable countdown value shows whether the received rate restarts the countdown. It
    // must still be -5 afterwards, or the value just received would be sent back to the pilot.
    model.SendCountdown = -5;
    model.showReceivedRot(33);
    EXPECT_EQ(panel.iSlider1->position(), 33);
    EXPECT_EQ(panel.iSetRot->text(), QStringLiteral("33°/m"));
    EXPECT_FALSE(model.rotChanging());
    EXPECT_EQ(model.SendCountdown, -5);
    // Twenty ticks are well beyond the seven after which a user's change is sent.
    for (int i = 0; i < 20; ++i) model.sendTick();
    EXPECT_TRUE(sender.sent.empty());
    // The user's own slider movement is sent at the release.
    QTest::keyClick(panel.iSlider1, Qt::Key_Right);
    // One key step takes the slider from 33 to 34 and counts as a finished movement, so the
    // sentence is there without any tick.
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0], sensors::AutopilotSentence(sensors::PilotRateSetting, ' ', 34));
}
