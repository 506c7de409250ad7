/*
 * Builds the tools' page for log reports and turns its buttons into calls on VoyageReports and on
 * the callbacks in Actions. A report button has VoyageReports write a file; only when a path comes
 * back does showReport open it, so a report that was not written leaves the viewer alone. Every
 * callback is tested before use and may be left empty. The three reports tied to the chosen date
 * can be pressed only while that date has log data, which is asked again at construction, on a
 * date change and after a deletion.
 */
#include "mainwindow/pages/log_page.h"

#include "bridge/voyage/voyage_reports.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

// The parent owns the button, so the constructor can keep a plain pointer, or none for a button it
// never touches again.
QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// The reports object is held by reference and must outlive the page; the actions are moved in and
// belong to it.
LogPage::LogPage(bridge::VoyageReports& reports, Actions actions, QWidget* parent)
    : QWidget(parent), reports_(reports), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("TabLog"));

    auto* file = new QGroupBox(QStringLiteral("Log file"), this);
    file->setObjectName(QStringLiteral("gbLogFile"));
    date_ = new QDateEdit(reports_.today(), file);
    date_->setObjectName(QStringLiteral("dtLogDate"));
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    hour_ = new QComboBox(file);
    hour_->setObjectName(QStringLiteral("cbLogHr"));
    // Items are added in hour order, so the index is the hour: "07:00" is item 7.
    // btnLogDetailClick passes the index on as the hour, so an extra item in front would shift
    // every report.
    for (int h = 0; h < 24; ++h) hour_->addItem(QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
    auto* data = new QGroupBox(QStringLiteral("Log data"), file);
    data->setObjectName(QStringLiteral("gbLogData"));
    log20_ = button(data, "btnLogLog", QStringLiteral("20 min."));
    detail_ = button(data, "btnLogDetail", QStringLiteral("Details"));
    noon_ = button(data, "btnLogNoon", QStringLiteral("Noon"));
    auto* enc = button(data, "btn12hENC", QStringLiteral("12 h. ENC use"));
    auto* dataGrid = new QGridLayout(data);
    dataGrid->addWidget(log20_, 0, 0);
    dataGrid->addWidget(noon_, 0, 1);
    dataGrid->addWidget(detail_, 1, 0);
    dataGrid->addWidget(hour_, 1, 1);
    dataGrid->addWidget(enc, 2, 0, 1, 2);
    auto* fileGrid = new QVBoxLayout(file);
    fileGrid->addWidget(date_);
    fileGrid->addWidget(data);

    auto* history = new QGroupBox(QStringLiteral("History"), this);
    history->setObjectName(QStringLiteral("gbHistory"));
    replay_ = button(history, "btnReplay", QStringLiteral("Replay situation"));
    replay_->setCheckable(true);
    (new QVBoxLayout(history))->addWidget(replay_);

    auto* ais = new QGroupBox(QStringLiteral("AIS data"), this);
    ais->setObjectName(QStringLiteral("gbAisData"));
    auto* aisDb = button(ais, "btnAisDb", QStringLiteral("AIS database"));
    (new QVBoxLayout(ais))->addWidget(aisDb);

    auto* remove = button(this, "btnLogDelete", QStringLiteral("Delete old log data"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(file);
    column->addWidget(history);
    column->addWidget(ais);
    column->addWidget(remove);
    column->addStretch(1);

    connect(date_, &QDateEdit::dateChanged, this, [this] { dtLogDateChange(); });
    connect(log20_, &QPushButton::clicked, this, [this] { btnLogLogClick(); });
    connect(noon_, &QPushButton::clicked, this, [this] { btnLogNoonClick(); });
    connect(detail_, &QPushButton::clicked, this, [this] { btnLogDetailClick(); });
    connect(enc, &QPushButton::clicked, this, [this] { btn12hENCClick(); });
    connect(remove, &QPushButton::clicked, this, [this] { btnLogDeleteClick(); });
    // toggled also fires when code changes the button, which is why setReplayDown blocks it.
    connect(replay_, &QPushButton::toggled, this, [this](bool on) {
        if (actions_.replay) actions_.replay(on);
    });
    // The AIS database shows while the button is down.
    aisDb->setCheckable(true);
    // clicked comes only from a press, not from setChecked.
    connect(aisDb, &QPushButton::clicked, this, [this](bool down) {
        if (actions_.aisDatabase) actions_.aisDatabase(down);
    });
    // The date was set before its signal was connected, so the first enabling is done by hand.
    dtLogDateChange();
}

void LogPage::dtLogDateChange()
{
    const bool available = reports_.logAvailable(date_->date());
    log20_->setEnabled(available);
    noon_->setEnabled(available);
    detail_->setEnabled(available);
}

void LogPage::btnLogLogClick()
{
    // The report is written first and the viewer callback tested afterwards, so the file is made
    // even when no viewer is set.
    if (const auto path = reports_.write20MinLog(date_->date()); path && actions_.showReport)
        actions_.showReport(*path, false);
}

void LogPage::btnLogNoonClick()
{
    if (const auto path = reports_.writeNoonReport(date_->date()); path && actions_.showReport)
        actions_.showReport(*path, false);
}

void LogPage::btnLogDetailClick()
{
    if (const auto path = reports_.writeLogbook(date_->date(), hour_->currentIndex()); path && actions_.showReport)
        actions_.showReport(*path, false);
}

void LogPage::btn12hENCClick()
{
    // This report takes no date, so its button stays enabled on days without log data; true marks
    // the file as the ENC log for the viewer.
    if (const auto path = reports_.writeEncLog(); path && actions_.showReport) actions_.showReport(*path, true);
}

void LogPage::btnLogDeleteClick()
{
    // A "No" ends here, before anything is removed.
    if (actions_.confirmDelete && !actions_.confirmDelete()) return;
    reports_.deleteOldLogData();
    // The chosen date may just have lost its log, so its buttons are checked again.
    dtLogDateChange();
}

void LogPage::setReplayDown(bool down)
{
    // Without the blocker the toggled signal would call the replay action again, although replay
    // mode has already changed.
    const QSignalBlocker block(replay_);
    replay_->setChecked(down);
}

}  // namespace mainwindow
