/*
 * Edits the course, speed and age of a simulated target, either one already in the target table or
 * a new one. FormShow runs at each showing and settles the mode in editSlot_: a slot number means
 * that target is changed, -1 that a new one is made, and the two buttons act by that value. The
 * rest of the program is reached through the Host callbacks, which are tested before use, and the
 * target table is fetched anew for each action instead of being kept.
 */
#include "mainwindow/dialogs/sim_target_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dialogs {

SimSpeedBox::SimSpeedBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    setDecimals(1);
    // A step up from just below the top may pass it by one step.
    setRange(0.0, bridge::kSimSpeedMax + 10.0);
    setSuffix(QStringLiteral(" kn"));
}

// Steps are taken one by one because the size of a step depends on the speed reached so far. The
// box is set once at the end, and setValue then holds the result within the range.
void SimSpeedBox::stepBy(int steps)
{
    double v = value();
    for (; steps > 0; --steps) v = bridge::simSpeedStepUp(v);
    for (; steps < 0; ++steps) v = bridge::simSpeedStepDown(v);
    setValue(v);
}

// The range reaches 10 above kSimSpeedMax, so a value in that margin can be typed or reached by
// the last step. There the up arrow is off while the down arrow still leads back.
QAbstractSpinBox::StepEnabled SimSpeedBox::stepEnabled() const
{
    StepEnabled e = StepNone;
    if (value() < bridge::kSimSpeedMax) e |= StepUpEnabled;
    if (value() > bridge::kSimSpeedMin) e |= StepDownEnabled;
    return e;
}

SimTargetDialog::SimTargetDialog(Host host, QWidget* parent) : QWidget(parent), host_(std::move(host))
{
    setObjectName(QStringLiteral("SimDlg"));
    setWindowTitle(QStringLiteral("Simulated target"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);

    txTop_ = new QLabel(QStringLiteral("From chart centre"), this);
    txTop_->setObjectName(QStringLiteral("txTop"));
    edCourse_ = new QSpinBox(this);
    edCourse_->setObjectName(QStringLiteral("edCourse"));
    edCourse_->setRange(0, 359);
    edCourse_->setWrapping(true);
    edCourse_->setSuffix(QStringLiteral(" \u00B0"));
    edSpeed_ = new SimSpeedBox(this);
    edSpeed_->setObjectName(QStringLiteral("edSpeed"));
    edHour_ = new QSpinBox(this);
    edHour_->setObjectName(QStringLiteral("edHour"));
    edHour_->setRange(0, bridge::kSimHoursMax);
    edHour_->setSuffix(QStringLiteral(" h"));
    edMin_ = new QSpinBox(this);
    edMin_->setObjectName(QStringLiteral("edMin"));
    edMin_->setRange(0, 59);
    // A step up from 59 gives 0 and leaves the hours as they are.
    edMin_->setWrapping(true);
    edMin_->setSuffix(QStringLiteral(" m"));

    auto* age = new QHBoxLayout;
    age->addWidget(edHour_);
    age->addWidget(edMin_);
    auto* form = new QFormLayout;
    const auto caption = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    form->addRow(caption("txCourse", "Course"), edCourse_);
    form->addRow(caption("txSpeed", "Speed"), edSpeed_);
    form->addRow(caption("txAge", "Age"), age);

    OKBtn_ = new QPushButton(QStringLiteral("OK"), this);
    OKBtn_->setObjectName(QStringLiteral("OKBtn"));
    OKBtn_->setDefault(true);
    CancelBtn_ = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn_);
    buttons->addWidget(CancelBtn_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txTop_);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(OKBtn_, &QPushButton::clicked, this, &SimTargetDialog::OKBtnClick);
    connect(CancelBtn_, &QPushButton::clicked, this, &SimTargetDialog::CancelBtnClick);
}

void SimTargetDialog::showEvent(QShowEvent* event)
{
    // Done before the base class call, so the fields and button captions are right when the window
    // appears.
    FormShow();
    QWidget::showEvent(event);
}

// Editing is chosen only if simulatedTargetEntry accepts the shown slot; otherwise editSlot_ stays
// -1 and the captions are those of a new target. Without a target table the fields take the
// defaults of a fresh SimTargetEntry.
void SimTargetDialog::FormShow()
{
    editSlot_ = -1;
    bridge::SimTargetEntry entry;
    sensors::TargetContext* targets = host_.targets ? host_.targets() : nullptr;
    const int shown = host_.shownTarget ? host_.shownTarget() : -1;
    const std::int32_t now = host_.nowUtc ? host_.nowUtc() : 0;
    if (targets && bridge::simulatedTargetEntry(*targets, shown, now, entry)) editSlot_ = shown;
    edCourse_->setValue(entry.course);
    edSpeed_->setValue(entry.speed);
    edHour_->setValue(entry.hours);
    edMin_->setValue(entry.minutes);
    txTop_->setText(editSlot_ >= 0 ? QStringLiteral("From start") : QStringLiteral("From chart centre"));
    CancelBtn_->setText(editSlot_ >= 0 ? QStringLiteral("Delete") : QStringLiteral("Cancel"));
}

void SimTargetDialog::OKBtnClick()
{
    sensors::TargetContext* targets = host_.targets ? host_.targets() : nullptr;
    if (!targets) {
        hide();
        return;
    }
    bridge::SimTargetEntry entry;
    entry.course = edCourse_->value();
    entry.speed = edSpeed_->value();
    entry.hours = edHour_->value();
    entry.minutes = edMin_->value();
    const core::GeoPoint centre = host_.chartCentre ? host_.chartCentre() : core::GeoPoint{};
    const bridge::SimTargetResult r =
        bridge::storeSimulatedTarget(*targets, editSlot_, entry, centre, host_.nowUtc ? host_.nowUtc() : 0);
    // A negative slot means nothing was stored. The window stays open with the entries, so the
    // user can correct them or give up.
    if (r.slot < 0) {
        if (host_.showError) host_.showError(QString::fromStdString(r.error));
        return;
    }
    if (host_.stored) host_.stored(r.slot);
    hide();
}

// In edit mode this button reads "Delete" and removes the target, and the host is told only if the
// removal succeeded. For a new target it just closes the window.
void SimTargetDialog::CancelBtnClick()
{
    sensors::TargetContext* targets = host_.targets ? host_.targets() : nullptr;
    if (targets && editSlot_ >= 0 && bridge::deleteSimulatedTarget(*targets, editSlot_)) {
        if (host_.deleted) host_.deleted();
    }
    // Forgets the slot at once, so a later call cannot act on a target that is no longer being
    // edited; the next FormShow chooses again.
    editSlot_ = -1;
    hide();
}

}  // namespace dialogs
