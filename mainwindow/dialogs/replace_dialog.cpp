/*
 * Asks whether a stored object may be replaced and keeps the reply in answer_. prepare fills the
 * labels and resets the answer, a button stores its own answer and closes the form, and the
 * finished signal then hands the result to the callback left by askLater. Callers that use prepare
 * without a callback read answer() instead.
 */
#include "mainwindow/dialogs/replace_dialog.h"

#include "platform/cp1252.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace dialogs {

ReplaceDialog::ReplaceDialog(int timeZoneOffsetMinutes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), tz_(timeZoneOffsetMinutes)
{
    setWindowTitle(QStringLiteral("Replace ?"));
    text_ = new QLabel(this);
    dated_ = new QLabel(this);
    older_ = new QLabel(this);
    yes_ = new QPushButton(QStringLiteral("Yes"), this);
    yesAll_ = new QPushButton(QStringLiteral("Yes to all"), this);
    no_ = new QPushButton(QStringLiteral("No"), this);
    noAll_ = new QPushButton(QStringLiteral("No to all"), this);
    auto* grid = new QGridLayout;
    grid->addWidget(text_, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("dated"), this), 1, 0);
    grid->addWidget(dated_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("with older"), this), 2, 0);
    grid->addWidget(older_, 2, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {yes_, yesAll_, no_, noAll_}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    auto bind = [this](QPushButton* b, routes::ReplaceAnswer a) {
        // The answer is stored before accept() because accept() emits finished, whose handler
        // passes answer_ on.
        connect(b, &QPushButton::clicked, this, [this, a] {
            answer_ = a;
            accept();
        });
    };
    bind(yes_, routes::ReplaceAnswer::Yes);
    bind(yesAll_, routes::ReplaceAnswer::YesToAll);
    bind(no_, routes::ReplaceAnswer::No);
    bind(noAll_, routes::ReplaceAnswer::NoToAll);
    // Also runs when the form is closed without a button, and then reports the None set by
    // prepare. later_ is emptied before the call, so each callback runs once and may itself ask
    // the next question through askLater.
    connect(this, &QDialog::finished, this, [this] {
        if (auto answered = std::exchange(later_, {})) answered(answer_);
    });
}

QPushButton& ReplaceDialog::button(routes::ReplaceAnswer which)
{
    switch (which) {
    case routes::ReplaceAnswer::YesToAll: return *yesAll_;
    case routes::ReplaceAnswer::No: return *no_;
    case routes::ReplaceAnswer::NoToAll: return *noAll_;
    // Yes and None both end up at the Yes button.
    default: return *yes_;
    }
}

// Both times are turned into text with the offset held now, so setTimeZone has to come before this
// call; it does not change labels already filled.
void ReplaceDialog::prepare(const routes::ReplaceQuestion& q)
{
    setWindowTitle(QString::fromStdString(routes::ReplaceCaption(q.kind, q.id)));
    text_->setText(platform::fromCp1252(q.storedName));
    dated_->setText(QString::fromStdString(routes::ReplaceTimeText(q.storedTime, tz_)));
    older_->setText(QString::fromStdString(routes::ReplaceTimeText(q.importTime, tz_)));
    answer_ = routes::ReplaceAnswer::None;
}

void ReplaceDialog::askLater(const routes::ReplaceQuestion& q, std::function<void(routes::ReplaceAnswer)> answered)
{
    prepare(q);
    // There is room for one callback: asking again while a question is open would drop the earlier
    // one unanswered.
    later_ = std::move(answered);
    setWindowModality(Qt::NonModal);
    show();
    raise();
    activateWindow();
}

}  // namespace dialogs
