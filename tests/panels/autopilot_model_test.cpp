/*
 * Plays knob, step button, slider and received-value calls into the autopilot model without a
 * window and checks the sentences that come out. Time passes through explicit calls to sendTick,
 * each standing for 100 ms, so the delay before a send is counted exactly. The tests of sending
 * build a Rig, whose pilot state feeds the model and whose sender records the result. The last
 * test checks the slider scale on its own.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "mainwindow/panels/autopilot_model.h"
#include "sensors/monitor_outputs.h"

using namespace panels;

namespace {

// Formats each request with the program's own sentence function, so tests can compare complete
// sentences in the order they were sent.
class RecordingSender final : public IAutopilotSender {
public:
    void SendAutopilotSentence(int kind, char mode, float value) override
    {
        sent.push_back(sensors::AutopilotSentence(kind, mode, value));
    }
    std::vector<std::string> sent;
};

// The pilot state and the sender are declared before the model because members are built in that
// order and the model is constructed from both. The panel is marked as shown because a hidden one
// makes no periodic resend.
struct Rig {
    Rig() : model(pilot, sender) { model.panelShown(true); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) model.sendTick();
    }
    sensors::AutopilotState pilot;
    RecordingSender sender;
    AutopilotModel model;
};

std::string hsc(const char* value)
{
    return sensors::AutopilotSentence(sensors::PilotSetCourse, ' ', std::stof(value));
}

}  // namespace

TEST(AutopilotModel, KnobTurnedTenAtCourse355SendsFiveAfterTheDelay)
{
    Rig r;
    r.pilot.PilotCourseIn = 355;
    // Ten steps from 355 make 365, which wraps past north to 5.
    for (int i = 0; i < 10; ++i) r.model.turnKnob(1);
    EXPECT_DOUBLE_EQ(r.model.setCourseShown(), 5.0);
    EXPECT_TRUE(r.model.setCourseActive());
    r.ticks(6);
    EXPECT_TRUE(r.sender.sent.empty());
    r.ticks(1);  // 700 ms after the last change
    ASSERT_EQ(r.sender.sent.size(), 1u);
    EXPECT_EQ(r.sender.sent[0].substr(0, 15), "$IIHSC,005.0,T*");
    EXPECT_EQ(r.sender.sent[0], hsc("5"));
    EXPECT_EQ(r.model.knobPosition(), 0);  // back to 0 without another send
    EXPECT_FALSE(r.model.setCourseActive());
    // Setting the knob back to 0 must not start a new countdown, so twenty more ticks add no
    // sentence.
    r.ticks(20);
    EXPECT_EQ(r.sender.sent.size(), 1u);
    EXPECT_FALSE(r.model.CourseChanged);
}

TEST(AutopilotModel, ASingleStepFromIdleIsSent)
{
    Rig r;
    r.pilot.PilotCourseIn = 120;
    r.model.turnKnob(-1);
    r.ticks(7);
    ASSERT_EQ(r.sender.sent.size(), 1u);
    EXPECT_EQ(r.sender.sent[0], hsc("119"));
}

TEST(AutopilotModel, HeldStepButtonRepeatsAndSendsAfterRelease)
{
    Rig r;
    r.pilot.PilotCourseIn = 10;
    r.model.stepPressed(1);
    EXPECT_EQ(r.model.knobPosition(), 1);
    EXPECT_EQ(r.model.knobInactiveColour(), QColor(0, 128, 0));
    // The press gives position 1 and three repeats bring it to 4. The twelve ticks in between
    // exceed the seven that would send, so it is the held button that stops the countdown.
    for (int i = 0; i < 3; ++i) {
        r.ticks(4);  // 400 ms of send ticks do nothing while held
        r.model.stepRepeatTick();
    }
    EXPECT_EQ(r.model.knobPosition(), 4);
    EXPECT_TRUE(r.sender.sent.empty());
    r.model.stepReleased();
    r.ticks(6);
    EXPECT_TRUE(r.sender.sent.empty());
    r.ticks(1);
    ASSERT_EQ(r.sender.sent.size(), 1u);
    EXPECT_EQ(r.sender.sent[0], hsc("14"));
    EXPECT_EQ(r.model.knobInactiveColour(), QColor(255, 0, 0));
}

TEST(AutopilotModel, SliderSendsTheRateAtReleaseAndHoldsTheCourse)
{
    Rig r;
    r.pilot.PilotCourseIn = 200;
    // The set course becomes 200 + 5 = 205, and three ticks of its delay pass before the slider is
    // taken.
    r.model.turnKnob(5);
    r.ticks(3);
    r.model.holdStarted();  // the mouse takes the slider
    r.model.sliderPositionChanged(30);
    r.model.sliderPositionChanged(42);
    EXPECT_TRUE(r.model.setRotActive());
    r.ticks(20);  // the countdown waits while the button is held
    EXPECT_TRUE(r.sender.sent.empty());
    r.model.holdEnded();
    r.model.sliderPositionChangeFinished();
    // The rate goes out at the release without waiting for a tick, and with the last position, 42,
    // alone. The course still needs seven full ticks afterwards, so the three from before the hold
    // no longer count.
    ASSERT_EQ(r.sender.sent.size(), 1u);
    EXPECT_EQ(r.sender.sent[0], sensors::AutopilotSentence(sensors::PilotRateSetting, ' ', 42));
    r.ticks(6);
    EXPECT_EQ(r.sender.sent.size(), 1u);
    r.ticks(1);
    ASSERT_EQ(r.sender.sent.size(), 2u);
    EXPECT_EQ(r.sender.sent[1], hsc("205"));
}

TEST(AutopilotModel, ReceivedValuesAndThePeriodicResend)
{
    Rig r;
    r.model.periodicResend();  // no set course yet
    EXPECT_TRUE(r.sender.sent.empty());
    r.model.showReceivedRot(17);
    EXPECT_EQ(r.model.setRotShown(), 17);
    EXPECT_FALSE(r.model.rotChanging());
    EXPECT_FALSE(r.model.setRotActive());
    // The resend takes its course from PilotCourse, not from the PilotCourseIn that the knob tests
    // start from.
    r.pilot.PilotCourse = 90;
    r.model.periodicResend();
    ASSERT_EQ(r.sender.sent.size(), 1u);
    EXPECT_EQ(r.sender.sent[0], hsc("90"));
    r.model.panelShown(false);
    r.model.periodicResend();
    EXPECT_EQ(r.sender.sent.size(), 1u);
}

TEST(AutopilotModel, TheRateSliderFollowsTheSettingsScale)
{
    struct Case {
        int v, maximum, majors, minors;
    };
    // The maximum is ten times the setting, limited to 100: 7 gives 70, while 10 and 25 both give
    // 100.
    for (const Case c : {Case{2, 20, 3, 1}, Case{3, 30, 4, 1}, Case{4, 40, 5, 1}, Case{5, 50, 6, 1}, Case{7, 70, 3, 2},
                         Case{8, 80, 5, 1}, Case{9, 90, 4, 2}, Case{10, 100, 3, 4}, Case{25, 100, 3, 4}}) {
        const panels::RateSliderScale s = panels::RateSliderScaleFor(c.v);
        EXPECT_EQ(s.maximum, c.maximum) << c.v;
        EXPECT_EQ(s.majorTicks, c.majors) << c.v;
        EXPECT_EQ(s.minorTicks, c.minors) << c.v;
    }
}
