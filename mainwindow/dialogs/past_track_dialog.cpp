/*
 * Lays out the controls for the primary and secondary tracks and ties them to a settings record
 * and a PastTrackChoices object, both held by reference. Simple edits go straight into the record
 * as they are made, without an apply step, while operations on the tracks go through the choices
 * object. In the other direction load() copies the record into the controls, once at construction
 * and again at each show. The loading_ flag keeps that copying from being taken for edits. Hiding
 * the window tells the choices object that it was closed.
 */
#include "mainwindow/dialogs/past_track_dialog.h"

#include "bridge/voyage/past_track_choices.h"
#include "core/setup_rec.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

// Makes a widget and gives it the object name by which part() finds it. The parent goes in as the
// last constructor argument, after the caption or other arguments, so W needs a constructor of
// that shape.
template <class W, class... A>
W* named(QWidget* parent, const char* name, A&&... args)
{
    auto* w = new W(std::forward<A>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The record holds times as day numbers and the edit fields take QDateTime; this and toDays()
// convert between them by way of whole Unix seconds, so a fraction of a second is not kept.
QDateTime fromDays(double days)
{
    return QDateTime::fromSecsSinceEpoch(bridge::PastTrackChoices::unixOfDateTime(days), Qt::UTC);
}
double toDays(const QDateTime& t) { return bridge::PastTrackChoices::dateTimeOfUnix(t.toSecsSinceEpoch()); }

}  // namespace

// The settings and choices are kept as references and must outlive the dialog. The database is a
// function, so that it is asked for only when needed.
PastTrackDialog::PastTrackDialog(core::SetupRec& settings, bridge::PastTrackChoices& choices,
                                 std::function<records::ObjectDatabase*()> database, QWidget* parent)
    : QWidget(parent, Qt::Tool), s_(settings), choices_(choices), database_(std::move(database))
{
    setObjectName(QStringLiteral("TrackDlg"));
    setWindowTitle(QStringLiteral("Past Tracks"));

    auto* primary = named<QGroupBox>(this, "gbPrimary", QStringLiteral("Primary"));
    auto* pg = new QGridLayout(primary);
    span_ = named<QRadioButton>(primary, "rbSpan", QString());
    last_ = named<QRadioButton>(primary, "rbLast", QString());
    // The group makes the two buttons exclude each other; load() relies on this when it switches
    // between them.
    auto* spanGroup = new QButtonGroup(primary);
    spanGroup->addButton(span_);
    spanGroup->addButton(last_);
    fromLabel_ = named<QLabel>(primary, "txFrom", QStringLiteral("From:"));
    toLabel_ = named<QLabel>(primary, "txTo", QStringLiteral("To:"));
    afterLabel_ = named<QLabel>(primary, "txAfter", QStringLiteral("After:"));
    from_ = named<QDateTimeEdit>(primary, "TimeFrom");
    to_ = named<QDateTimeEdit>(primary, "TimeTo");
    after_ = named<QDateTimeEdit>(primary, "TimeAfter");
    for (QDateTimeEdit* e : {from_, to_, after_}) {
        // The fields show and take UTC, in line with fromDays(); with local time the operator
        // would read shifted hours.
        e->setTimeSpec(Qt::UTC);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    }
    timeLast_ = named<QComboBox>(primary, "cbTimeLast");
    timeLast_->addItems(bridge::PastTrackChoices::lastPeriodItems());
    showName_ = named<QCheckBox>(primary, "ckShowName", QStringLiteral("Name / date"));
    showMark_ = named<QCheckBox>(primary, "ckShowMark", QStringLiteral("Timemark"));
    mark1_ = named<QComboBox>(primary, "cbMark1");
    mark1_->addItems(bridge::PastTrackChoices::markItems());
    auto* btnShow = named<QPushButton>(primary, "btnShow", QStringLiteral("Show"));
    auto* btnHide = named<QPushButton>(primary, "btnHide", QStringLiteral("Hide"));
    auto* btnSelect = named<QPushButton>(primary, "btnSelect", QStringLiteral("Select"));
    auto* btnCut = named<QPushButton>(primary, "btnCut", QStringLiteral("Cut"));
    auto* btnDel = named<QPushButton>(primary, "btnDel", QStringLiteral("Delete"));
    // "Show" the tracks of a span ("Select" from, to, after) or of the last
    // period chosen.
    pg->addWidget(named<QLabel>(primary, "txShow", QStringLiteral("Show")), 0, 0, 1, 3);
    auto* spanRow = new QHBoxLayout();
    spanRow->addWidget(span_);
    spanRow->addWidget(named<QLabel>(primary, "txSelect", QStringLiteral("Select")));
    pg->addLayout(spanRow, 1, 0);
    pg->addWidget(fromLabel_, 1, 1);
    pg->addWidget(from_, 1, 2);
    pg->addWidget(toLabel_, 2, 1);
    pg->addWidget(to_, 2, 2);
    pg->addWidget(afterLabel_, 3, 1);
    pg->addWidget(after_, 3, 2);
    pg->addWidget(last_, 4, 0);
    pg->addWidget(timeLast_, 4, 1, 1, 2);
    pg->addWidget(showName_, 5, 0, 1, 2);
    pg->addWidget(showMark_, 6, 0, 1, 2);
    pg->addWidget(mark1_, 6, 2);
    auto* buttons = new QHBoxLayout();
    for (QPushButton* b : {btnShow, btnHide, btnSelect, btnCut, btnDel}) buttons->addWidget(b);
    pg->addLayout(buttons, 7, 0, 1, 3);

    auto* secondary = named<QGroupBox>(this, "gbSecondary", QStringLiteral("Secondary"));
    auto* sg = new QGridLayout(secondary);
    visible2_ = named<QCheckBox>(secondary, "ckVisible2", QStringLiteral("Visible"));
    h1_ = named<QRadioButton>(secondary, "rb1h", QStringLiteral("1 h."));
    h12_ = named<QRadioButton>(secondary, "rb12h", QStringLiteral("12 h."));
    auto* lengthGroup = new QButtonGroup(secondary);
    lengthGroup->addButton(h1_);
    lengthGroup->addButton(h12_);
    mark2Box_ = named<QCheckBox>(secondary, "ckMark2", QStringLiteral("Timemark"));
    mark2_ = named<QComboBox>(secondary, "cbMark2");
    mark2_->addItems(bridge::PastTrackChoices::markItems());
    auto* clear = named<QPushButton>(secondary, "btnTrkClear", QStringLiteral("Delete"));
    sg->addWidget(visible2_, 0, 0);
    sg->addWidget(named<QLabel>(secondary, "txShow2", QStringLiteral("Show")), 0, 1);
    sg->addWidget(h1_, 0, 2);
    sg->addWidget(h12_, 0, 3);
    sg->addWidget(mark2Box_, 1, 0);
    sg->addWidget(mark2_, 1, 1, 1, 2);
    sg->addWidget(clear, 1, 3);

    auto* column = new QVBoxLayout(this);
    column->addWidget(primary);
    column->addWidget(secondary);

    // Wraps a handler so that it does nothing while load() runs, and drops the arguments of the
    // signal. It is needed for dateTimeChanged and currentIndexChanged, which are also emitted
    // when code sets the value. Without it load() would write back what it shows, such as a
    // clamped list index in place of the stored one. The check boxes and radio buttons use
    // clicked, which setChecked() does not emit, so they need no guard.
    auto guarded = [this](auto fn) {
        return [this, fn](auto&&...) {
            if (!loading_) fn();
        };
    };
    // The connections are made after the lists are filled. Adding items to an empty combo box
    // moves its index from -1 to 0, and loading_ is still false then, so an earlier connection
    // would store 0 over the setting.
    connect(from_, &QDateTimeEdit::dateTimeChanged, this,
            guarded([this] { s_.trk_sel_from = toDays(from_->dateTime()); }));
    connect(to_, &QDateTimeEdit::dateTimeChanged, this, guarded([this] { s_.trk_sel_to = toDays(to_->dateTime()); }));
    connect(after_, &QDateTimeEdit::dateTimeChanged, this,
            guarded([this] { s_.trk_sel_after = toDays(after_->dateTime()); }));
    // The choice is passed on before enableSpan(), which reads trk_span from the record and not
    // from the buttons.
    connect(span_, &QRadioButton::clicked, this, [this] {
        choices_.setSpan(true);
        enableSpan();
    });
    connect(last_, &QRadioButton::clicked, this, [this] {
        choices_.setSpan(false);
        enableSpan();
    });
    connect(timeLast_, &QComboBox::currentIndexChanged, this,
            guarded([this] { s_.trk_time_last = std::int16_t(timeLast_->currentIndex()); }));
    connect(showName_, &QCheckBox::clicked, this, [this](bool on) { s_.trk_show_name = on ? 1 : 0; });
    connect(showMark_, &QCheckBox::clicked, this, [this](bool on) { s_.trk_show_mark = on ? 1 : 0; });
    connect(mark1_, &QComboBox::currentIndexChanged, this,
            guarded([this] { s_.trk_mark1 = std::int16_t(mark1_->currentIndex()); }));
    connect(visible2_, &QCheckBox::clicked, this, [this](bool on) { choices_.setSecondaryVisible(on); });
    connect(h1_, &QRadioButton::clicked, this, [this] { s_.trk_12h = 0; });
    connect(h12_, &QRadioButton::clicked, this, [this] { s_.trk_12h = 1; });
    connect(mark2Box_, &QCheckBox::clicked, this, [this](bool on) { s_.trk_show_mark2 = on ? 1 : 0; });
    connect(mark2_, &QComboBox::currentIndexChanged, this,
            guarded([this] { s_.trk_mark2 = std::int16_t(mark2_->currentIndex()); }));
    // Each of the five primary buttons runs its operation first and then hides the window, so
    // closed(), called from hideEvent(), comes after the operation. The unqualified hide() is the
    // widget's own, not the one of the choices.
    connect(btnShow, &QPushButton::clicked, this, [this] {
        choices_.show();
        hide();
    });
    connect(btnHide, &QPushButton::clicked, this, [this] {
        choices_.hide();
        hide();
    });
    connect(btnSelect, &QPushButton::clicked, this, [this] {
        choices_.select();
        hide();
    });
    connect(btnCut, &QPushButton::clicked, this, [this] {
        choices_.cut();
        hide();
    });
    connect(btnDel, &QPushButton::clicked, this, [this] {
        choices_.deletePrimary();
        hide();
    });
    // The database is fetched at the click, and null is passed when no function was given. Unlike
    // the primary buttons, this one leaves the window open.
    connect(clear, &QPushButton::clicked, this,
            [this] { choices_.clearRecordedTrack(database_ ? database_() : nullptr); });
    load();
}

// Copies the whole record into the controls. The flag is set around all of it, so a control added
// here with a change signal needs a guarded handler too.
void PastTrackDialog::load()
{
    loading_ = true;
    from_->setDateTime(fromDays(s_.trk_sel_from));
    to_->setDateTime(fromDays(s_.trk_sel_to));
    after_->setDateTime(fromDays(s_.trk_sel_after));
    // Both buttons are set because a group ignores unchecking its checked button. When trk_span
    // goes from 1 to 0, the first call has no effect and checking last_ then releases span_.
    span_->setChecked(s_.trk_span != 0);
    last_->setChecked(s_.trk_span == 0);
    // A stored index outside the list shows the nearest item: with five items, 9 selects index 4
    // and -1 selects index 0. The record keeps its value until the operator picks another item.
    timeLast_->setCurrentIndex(std::clamp<int>(s_.trk_time_last, 0, timeLast_->count() - 1));
    showName_->setChecked(s_.trk_show_name != 0);
    showMark_->setChecked(s_.trk_show_mark != 0);
    mark1_->setCurrentIndex(std::clamp<int>(s_.trk_mark1, 0, mark1_->count() - 1));
    visible2_->setChecked(s_.trk_visible2 != 0);
    h12_->setChecked(s_.trk_12h != 0);
    h1_->setChecked(s_.trk_12h == 0);
    mark2Box_->setChecked(s_.trk_show_mark2 != 0);
    mark2_->setCurrentIndex(std::clamp<int>(s_.trk_mark2, 0, mark2_->count() - 1));
    enableSpan();
    loading_ = false;
}

// Only the inputs of the chosen way are enabled: the three dates with their labels for a span, the
// period list otherwise.
void PastTrackDialog::enableSpan()
{
    const bool span = s_.trk_span != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{from_, to_, after_, fromLabel_, toLabel_, afterLabel_})
        w->setEnabled(span);
    timeLast_->setEnabled(!span);
}

// Fills the controls before the window appears, since the record may have changed while it was
// hidden.
void PastTrackDialog::showEvent(QShowEvent* event)
{
    load();
    QWidget::showEvent(event);
}

void PastTrackDialog::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    choices_.closed();
}

}  // namespace mainwindow
