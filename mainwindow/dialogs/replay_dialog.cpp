/*
 * Lets the user pick a date and time, show the positions for it and run the replay at a chosen
 * speed. User input is written into the shared VoyageRecords, which calls its changed hook, and
 * refresh then copies the state back into the widgets. Blocked signals and the refreshing_ flag
 * keep that copy from being written back as new input. Showing and hiding the window also call the
 * hooks shown and hidden, and hiding ends replay mode.
 */
#include "mainwindow/dialogs/replay_dialog.h"

#include "bridge/settings/language.h"
#include "bridge/voyage/voyage_records.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimeEdit>

namespace mainwindow {

// voyage and language are kept by reference and pointer, so both must outlive the dialog.
ReplayDialog::ReplayDialog(bridge::VoyageRecords& voyage, const bridge::LanguageEngine* language, QWidget* parent)
    : QWidget(parent, Qt::Tool), voyage_(voyage), language_(language)
{
    setObjectName(QStringLiteral("ReplayDlg"));
    setWindowTitle(QStringLiteral("Replay"));

    dtDate_ = new QDateEdit(this);
    dtDate_->setObjectName(QStringLiteral("dtDate"));
    dtDate_->setDisplayFormat(QStringLiteral("dddd d MMMM yyyy"));
    dtDate_->setCalendarPopup(true);
    dtTime_ = new QTimeEdit(this);
    dtTime_->setObjectName(QStringLiteral("dtTime"));
    dtTime_->setDisplayFormat(QStringLiteral("HH:mm"));
    btnStart_ = new QPushButton(QStringLiteral("Show positions"), this);
    btnStart_->setObjectName(QStringLiteral("btnStart"));
    btnSpd_ = new QPushButton(QStringLiteral("Start"), this);
    btnSpd_->setObjectName(QStringLiteral("btnSpd"));
    btnSpd_->setCheckable(true);
    tbSpd_ = new QSlider(Qt::Horizontal, this);
    tbSpd_->setObjectName(QStringLiteral("tbSpd"));
    tbSpd_->setRange(0, 10);
    tbSpd_->setPageStep(1);
    tbSpd_->setTickPosition(QSlider::TicksBelow);
    edSpd_ = new QLineEdit(this);
    edSpd_->setObjectName(QStringLiteral("edSpd"));
    edSpd_->setReadOnly(true);
    edSpd_->setMaximumWidth(60);
    ckDR_ = new QCheckBox(QStringLiteral("Use DR"), this);
    ckDR_->setObjectName(QStringLiteral("ckDR"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(dtDate_, 0, 0, 1, 2);
    grid->addWidget(dtTime_, 0, 2);
    grid->addWidget(btnStart_, 0, 3);
    grid->addWidget(btnSpd_, 1, 0);
    grid->addWidget(tbSpd_, 1, 1, 1, 2);
    grid->addWidget(edSpd_, 1, 3);
    grid->addWidget(ckDR_, 2, 0, 1, 2);

    connect(btnStart_, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnSpd_, &QPushButton::clicked, this, [this] { btnSpdClick(); });
    connect(tbSpd_, &QSlider::valueChanged, this, [this](int v) {
        if (!refreshing_) voyage_.setSpeedPosition(v);
    });
    // The time is stored first so that timeEdited() finds the new value. A changed date is only
    // stored.
    connect(dtTime_, &QTimeEdit::timeChanged, this, [this](QTime t) {
        if (refreshing_) return;
        voyage_.time = t;
        voyage_.timeEdited();
    });
    connect(dtDate_, &QDateEdit::dateChanged, this, [this](QDate d) {
        if (!refreshing_) voyage_.date = d;
    });
    // Needs no refreshing_ test, as refresh() blocks this box's signals while setting it.
    connect(ckDR_, &QCheckBox::toggled, this, [this](bool on) { voyage_.useDeadReckoning = on; });

    // Takes over the voyage's changed hook, replacing one set earlier. The first refresh() comes
    // after the widgets and connections exist, since it touches nearly all of them.
    voyage_.changed = [this] { refresh(); };
    refresh();
}

// Copies both editors once more so that the positions belong to what is displayed, even if an
// editor has never emitted a change.
void ReplayDialog::btnStartClick()
{
    voyage_.date = dtDate_->date();
    voyage_.time = dtTime_->time();
    voyage_.showPositions();
}

// A checkable button flips before clicked is emitted, so isChecked() is already the state the user
// wants.
void ReplayDialog::btnSpdClick() { voyage_.setRunning(btnSpd_->isChecked()); }

void ReplayDialog::refresh()
{
    refreshing_ = true;
    const bool running = voyage_.running();
    {
        // The blockers last to the end of this inner block. Without them, setting the date could
        // fire its handler while the time editor still shows the old value.
        const QSignalBlocker b1(dtDate_), b2(dtTime_), b3(tbSpd_), b4(btnSpd_), b5(ckDR_);
        dtDate_->setDate(voyage_.date);
        dtTime_->setTime(voyage_.time);
        tbSpd_->setValue(voyage_.speedPosition());
        btnSpd_->setChecked(running);
        ckDR_->setChecked(voyage_.useDeadReckoning);
    }
    edSpd_->setText(voyage_.speedText().trimmed());
    btnSpd_->setEnabled(voyage_.speedButtonEnabled());
    // Text 19 is used while running and 18 while stopped; a missing language engine or an empty
    // text falls back to the English words.
    QString caption = language_ ? language_->globalText("AuxText", running ? "19" : "18") : QString();
    if (caption.isEmpty()) caption = running ? QStringLiteral("Stop") : QStringLiteral("Start");
    btnSpd_->setText(caption);
    btnStart_->setEnabled(!running);
    dtDate_->setEnabled(!running);
    dtTime_->setEnabled(!running);
    refreshing_ = false;
}

// Sets the starting state by hand, with the speed button off. The shown hook comes last, so a
// refresh() it sets off has the final say on what is enabled.
void ReplayDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    btnSpd_->setEnabled(false);
    btnStart_->setEnabled(true);
    dtDate_->setEnabled(true);
    dtTime_->setEnabled(true);
    if (shown) shown();
}

void ReplayDialog::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Replay mode is left before the hidden hook runs, so the hook finds the voyage already
    // switched.
    voyage_.setReplayMode(false);
    if (hidden) hidden();
}

// Return and Space act only while their button is enabled, so Return does nothing here during a
// running replay; other keys go to the base class.
void ReplayDialog::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && btnStart_->isEnabled()) {
        btnStartClick();
        return;
    }
    if (event->key() == Qt::Key_Space && btnSpd_->isEnabled()) {
        // toggle() does not emit clicked, so the click handler is called by hand, after the flip
        // because it reads the checked state.
        btnSpd_->toggle();
        btnSpdClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace mainwindow
