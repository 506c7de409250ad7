/*
 * Connects the dialog's buttons, radio buttons and date pickers to bridge::MarinerTools. User
 * actions call the matching tool method and, apart from the print button, then emit toolsChanged
 * so that the owner can react. In the other direction refresh, run at each showing, loads the
 * controls from the setup record, with filling_ set so that the pickers do not report these values
 * as changes. Dates pass between pickers and settings as day counts with a fraction for the time
 * of day.
 */
#include "mainwindow/dialogs/symbol_dialog.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeZone>

#include <cmath>

namespace dialogs {

namespace {

const QDateTime& epoch()
{
    static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    return e;
}

}  // namespace

// The whole part counts days and the fraction is the time of day: 2.75 gives 1 January 1900,
// 18:00, as 0.75 times 86400000 is 64800000 ms. Values that are not finite, negative or above
// 100000 become day 0. The isfinite test is needed because NaN would pass both comparisons.
QDateTime dateTimeFromDays(double days)
{
    if (!std::isfinite(days) || days < 0 || days > 100000) days = 0;
    const double whole = std::floor(days);
    // Rounding instead of cutting keeps a fraction that is stored slightly too low from losing a
    // millisecond. A result of a full 86400000 ms simply moves on to the next day.
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    return QDateTime(epoch().date().addDays(qint64(whole)), QTime(0, 0), Qt::LocalTime).addMSecs(ms);
}

// The reverse of dateTimeFromDays, taken from the calendar date and the clock time separately: 1
// January 1900, 18:00 gives 2 + 0.75. A date before the epoch gives a negative count, which
// dateTimeFromDays would read back as day 0.
double daysFromDateTime(const QDateTime& t)
{
    const qint64 days = epoch().date().daysTo(t.date());
    return double(days) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

SymbolDialog::SymbolDialog(bridge::MarinerTools& tools, core::SetupRec& setup, QWidget* parent)
    : QDialog(parent), tools_(tools), setup_(setup)
{
    setObjectName(QStringLiteral("SymbDlg"));
    setWindowTitle(QStringLiteral("Mariner Objects"));
    auto* grid = new QGridLayout(this);
    btnShow = new QPushButton(QStringLiteral("Show"), this);
    btnHide = new QPushButton(QStringLiteral("Hide"), this);
    btnEditSymb = new QPushButton(QStringLiteral("Edit Symbol"), this);
    btnEditLine = new QPushButton(QStringLiteral("Edit Line/Area"), this);
    btnSelect = new QPushButton(QStringLiteral("Select important line"), this);
    btnPrint = new QPushButton(QStringLiteral("Make, edit and print line pos. list"), this);
    int row = 0;
    // After the loop row is 6, and the selection box further down uses it as its own row.
    for (QPushButton* b : {btnShow, btnHide, btnEditSymb, btnEditLine, btnSelect, btnPrint})
        grid->addWidget(b, row++, 0, 1, 2);
    btnShow->setObjectName(QStringLiteral("btnShow"));
    btnHide->setObjectName(QStringLiteral("btnHide"));
    btnEditSymb->setObjectName(QStringLiteral("btnEditSymb"));
    btnEditLine->setObjectName(QStringLiteral("btnEditLine"));
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnPrint->setObjectName(QStringLiteral("btnPrint"));

    // The layouts below move both radio buttons into the group box. As children of one parent they
    // exclude each other, which is why no button group is needed.
    rbSpan = new QRadioButton(this);
    rbSpan->setObjectName(QStringLiteral("rbSpan"));
    rbLast = new QRadioButton(this);
    rbLast->setObjectName(QStringLiteral("rbLast"));
    lbAll_ = new QLabel(QStringLiteral("All"), this);
    lbFrom_ = new QLabel(QStringLiteral("From:"), this);
    lbTo_ = new QLabel(QStringLiteral("To:"), this);
    lbAfter_ = new QLabel(QStringLiteral("After:"), this);
    TimeFrom = new QDateTimeEdit(this);
    TimeTo = new QDateTimeEdit(this);
    TimeAfter = new QDateTimeEdit(this);
    TimeFrom->setObjectName(QStringLiteral("TimeFrom"));
    TimeTo->setObjectName(QStringLiteral("TimeTo"));
    TimeAfter->setObjectName(QStringLiteral("TimeAfter"));
    for (QDateTimeEdit* e : {TimeFrom, TimeTo, TimeAfter}) e->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    lbAll_->setObjectName(QStringLiteral("txAll"));
    lbFrom_->setObjectName(QStringLiteral("txFrom"));
    lbTo_->setObjectName(QStringLiteral("txTo"));
    lbAfter_->setObjectName(QStringLiteral("txAfter"));
    // The objects shown: those of a span ("Select" from, to, after) or all.
    auto* selection = new QGroupBox(QStringLiteral("Selection"), this);
    selection->setObjectName(QStringLiteral("gbSelection"));
    auto* sg = new QGridLayout(selection);
    auto* txSelect = new QLabel(QStringLiteral("Select"), selection);
    txSelect->setObjectName(QStringLiteral("txSelect"));
    auto* spanRow = new QHBoxLayout();
    spanRow->addWidget(rbSpan);
    spanRow->addWidget(txSelect);
    sg->addLayout(spanRow, 0, 0);
    sg->addWidget(lbFrom_, 0, 1);
    sg->addWidget(TimeFrom, 0, 2);
    sg->addWidget(lbTo_, 1, 1);
    sg->addWidget(TimeTo, 1, 2);
    sg->addWidget(lbAfter_, 2, 1);
    sg->addWidget(TimeAfter, 2, 2);
    auto* allRow = new QHBoxLayout();
    allRow->addWidget(rbLast);
    allRow->addWidget(lbAll_);
    sg->addLayout(allRow, 3, 0);
    grid->addWidget(selection, row, 0, 1, 2);

    // dateTimeChanged also comes when refresh sets the picker, so without the filling_ test
    // opening the dialog would count as a change by the user. The other two pickers need the same
    // guard.
    connect(TimeFrom, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
        if (filling_) return;
        tools_.TimeFromChange(daysFromDateTime(t));
        emit toolsChanged();
    });
    connect(TimeTo, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
        if (filling_) return;
        tools_.TimeToChange(daysFromDateTime(t));
        emit toolsChanged();
    });
    connect(TimeAfter, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
        if (filling_) return;
        tools_.TimeAfterChange(daysFromDateTime(t));
        emit toolsChanged();
    });
    connect(rbSpan, &QRadioButton::clicked, this, [this] {
        tools_.rbSpanClick();
        enablePickers(true);
        emit toolsChanged();
    });
    connect(rbLast, &QRadioButton::clicked, this, [this] {
        tools_.rbLastClick();
        enablePickers(false);
        emit toolsChanged();
    });
    // In the handlers that close the dialog toolsChanged comes last, so its receivers find the
    // tool's state updated and this window already hidden.
    connect(btnShow, &QPushButton::clicked, this, [this] {
        hide();
        tools_.btnShowClick();
        emit toolsChanged();
    });
    connect(btnHide, &QPushButton::clicked, this, [this] {
        tools_.btnHideClick();
        hide();
        emit toolsChanged();
    });
    connect(btnEditSymb, &QPushButton::clicked, this, [this] {
        tools_.btnEditSymbClick();
        hide();
        emit toolsChanged();
    });
    connect(btnEditLine, &QPushButton::clicked, this, [this] {
        tools_.btnEditLineClick();
        hide();
        emit toolsChanged();
    });
    connect(btnSelect, &QPushButton::clicked, this, [this] {
        tools_.btnSelectClick();
        hide();
        emit toolsChanged();
    });
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        // The selection is tested again here because btnPrint is enabled or disabled only in
        // refresh and may be out of date by now. An id of 0 means no line is selected, and
        // printLine may be unset.
        if (printLine && tools_.modes().SelectedDbId != 0) printLine(tools_.modes().SelectedDbId);
    });
}

// The pickers and their captions belong to the span choice and the "All" label to the other, so
// the two sets are enabled in opposition.
void SymbolDialog::enablePickers(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{TimeFrom, TimeTo, TimeAfter, lbFrom_, lbTo_, lbAfter_})
        w->setEnabled(on);
    lbAll_->setEnabled(!on);
}

void SymbolDialog::refresh()
{
    filling_ = true;
    TimeFrom->setDateTime(dateTimeFromDays(setup_.obj_sel_from));
    TimeTo->setDateTime(dateTimeFromDays(setup_.obj_sel_to));
    TimeAfter->setDateTime(dateTimeFromDays(setup_.obj_sel_after));
    const bool fixed = setup_.obj_sel_fixed != 0;
    // One of the two calls passes true, and that one unchecks the other button. Qt ignores
    // setChecked(false) on the checked button of an exclusive pair, so passing false alone would
    // not switch the choice.
    rbSpan->setChecked(fixed);
    rbLast->setChecked(!fixed);
    enablePickers(fixed);
    btnPrint->setEnabled(tools_.modes().SelectedDbId != 0);
    filling_ = false;
    tools_.ChartRedrawReq = true;
}

void SymbolDialog::showEvent(QShowEvent* event)
{
    refresh();
    QDialog::showEvent(event);
}

}  // namespace dialogs
