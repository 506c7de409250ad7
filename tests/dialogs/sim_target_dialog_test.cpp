// The "Simulated target" window offscreen: a new target at the chart centre,
// the target dialog's simulated target shown, changed and deleted, and the
// speed box's steps.
#include "mainwindow/dialogs/sim_target_dialog.h"

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"
#include "support/dialog_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

using namespace sensors;

// Binds the dialog to a target table through callbacks that capture this, so a test steers it by
// setting shown and reads the results from storedSlot, deletedCount and error. targets refers to
// nmea and hooks, and nmea to rec, sink, window and clock, so those must stay declared before
// their users. dialog comes last and is destroyed first, while the members its callbacks use still
// exist.
struct SimDialogTest : ::testing::Test {
    SimDialogTest() : rec(core::ClearedSetupRec()), nmea(rec, sink, window, clock), targets(nmea, hooks)
    {
        dialogs_test::ensureApplication();
        // The slots are marked free first, since the tests expect a new target to land in slot 0.
        for (int i = 0; i < kTargetSlots; ++i) targets.slot(i).id = kFreeSlot;
        dialogs::SimTargetDialog::Host host;
        host.targets = [this] { return &targets; };
        host.shownTarget = [this] { return shown; };
        host.chartCentre = [] { return core::geoPointFromDegrees(59.5, 10.5); };
        // A fixed time lets the test compare the start time exactly.
        host.nowUtc = [] { return std::int32_t(1'700'000'000); };
        host.stored = [this](int slot) { storedSlot = slot; };
        host.deleted = [this] { ++deletedCount; };
        host.showError = [this](const QString& text) { error = text; };
        dialog = std::make_unique<dialogs::SimTargetDialog>(std::move(host));
    }

    core::SetupRec rec;
    platform::FakeClock clock;
    NullAlarmSink sink;
    NullMainWindowHooks window;
    NullTargetWindowHooks hooks;
    NmeaContext nmea;
    TargetContext targets;
    // -1 stands for a target dialog that shows no target.
    int shown = -1;
    int storedSlot = -1;
    int deletedCount = 0;
    QString error;
    std::unique_ptr<dialogs::SimTargetDialog> dialog;
};

TEST_F(SimDialogTest, NewTargetThenShownChangedAndDeletedFromTheTargetDialog)
{
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Simulated target"));
    EXPECT_EQ(dialog->top().text(), QStringLiteral("From chart centre"));
    EXPECT_EQ(dialog->cancelButton().text(), QStringLiteral("Cancel"));
    dialog->course().setValue(135);
    dialog->speed().setValue(8.4);
    dialog->hours().setValue(2);
    dialog->minutes().setValue(15);
    dialogs_test::grabToPng(*dialog, QStringLiteral("sim_target_dialog"));
    dialog->OKBtnClick();
    // If nothing was stored, the text given to showError is printed with the failure.
    ASSERT_EQ(storedSlot, 0) << error.toStdString();
    EXPECT_FALSE(dialog->isVisible());
    const TargetRecord& t = targets.slot(0);
    EXPECT_EQ(t.type, KindSimulated);
    EXPECT_FLOAT_EQ(t.course, 135.0f);
    EXPECT_NEAR(t.speed, 8.4, 1e-5);
    // The hours and minutes count back from now: 2 h 15 min is 8100 s, so the start is 1699991900.
    EXPECT_EQ(t.simStartTime, 1'700'000'000 - 2 * 3600 - 15 * 60);
    EXPECT_NEAR(core::nrm2deg(t.simStart.lat), 59.5, 1e-6);

    // Opened beside the target dialog showing it: its values, "Delete".
    shown = 0;
    // The dialog was hidden by OK, so this show() is what reads the new value of shown and
    // switches from creating a target to editing slot 0.
    dialog->show();
    EXPECT_EQ(dialog->editSlot(), 0);
    EXPECT_EQ(dialog->top().text(), QStringLiteral("From start"));
    EXPECT_EQ(dialog->cancelButton().text(), QStringLiteral("Delete"));
    EXPECT_EQ(dialog->course().value(), 135);
    EXPECT_EQ(dialog->hours().value(), 2);
    EXPECT_EQ(dialog->minutes().value(), 15);
    dialog->speed().stepBy(1);  // 8.4 -> 8.6 above 4.9 kn
    EXPECT_NEAR(dialog->speed().value(), 8.6, 1e-9);
    dialog->OKBtnClick();
    EXPECT_NEAR(targets.slot(0).speed, 8.6, 1e-5);
    EXPECT_EQ(targets.slot(1).id, kFreeSlot);  // changed in place

    dialog->show();
    // With a simulated target loaded the same button deletes it: the slot is freed and the deleted
    // callback runs.
    dialog->CancelBtnClick();
    EXPECT_EQ(deletedCount, 1);
    EXPECT_EQ(targets.slot(0).id, kFreeSlot);

    // A target dialog showing some other kind of target: a new one again.
    targets.slot(5).id = 105;
    targets.slot(5).type = KindRadar;
    shown = 5;
    dialog->show();
    EXPECT_EQ(dialog->editSlot(), -1);
    // With editSlot() at -1 the button only cancels: the count stays at 1 and the radar target
    // keeps its slot.
    dialog->CancelBtnClick();
    EXPECT_EQ(deletedCount, 1);
    EXPECT_EQ(targets.slot(5).id, 105);
}

// The step grows with the value: 0.1 near zero, 1 at 99 and 10 at 100. Results are compared with a
// tolerance because tenths have no exact binary form.
TEST_F(SimDialogTest, SpeedBoxStepsAndLimits)
{
    dialogs::SimSpeedBox& box = dialog->speed();
    box.setValue(0.0);
    box.stepBy(3);
    EXPECT_NEAR(box.value(), 0.3, 1e-9);
    box.setValue(99.0);
    box.stepBy(1);
    EXPECT_NEAR(box.value(), 100.0, 1e-9);
    box.stepBy(1);
    EXPECT_NEAR(box.value(), 110.0, 1e-9);
    box.setValue(499.0);
    // 499 is the upper limit, so a step up leaves the value there.
    box.stepBy(1);
    EXPECT_NEAR(box.value(), 499.0, 1e-9);
    box.setValue(0.1);
    box.stepBy(-1);
    EXPECT_NEAR(box.value(), 0.0, 1e-9);
    // Zero is the lower limit; a further step down does not go negative.
    box.stepBy(-1);
    EXPECT_NEAR(box.value(), 0.0, 1e-9);
}

}  // namespace
