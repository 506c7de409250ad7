// The "Replace ?" question of a restore: a stored object is newer than the
// one being restored.  Yes / Yes to all / No / No to all; the answer stays
// in the form between the questions of one run.
#pragma once

#include "routes/backup_restore.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace dialogs {

class ReplaceDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ReplaceDialog(int timeZoneOffsetMinutes = 0, QWidget* parent = nullptr);

    // Fills the form for the question (the answer is reset) without showing it.
    void prepare(const routes::ReplaceQuestion& question);
    // Fills and shows it and returns at once: `answered` gets the
    // answer when the form closes (None when closed without one).  Modal
    // for no window: the window side makes it hold the input as a question
    // does, and asks one question at a time.
    void askLater(const routes::ReplaceQuestion& question, std::function<void(routes::ReplaceAnswer)> answered);
    routes::ReplaceAnswer answer() const { return answer_; }
    // The local time of the dates shown (minutes east of UTC).
    void setTimeZone(int offsetMinutes) { tz_ = offsetMinutes; }

    QLabel& nameLabel() { return *text_; }
    QLabel& datedLabel() { return *dated_; }
    QLabel& olderLabel() { return *older_; }
    QPushButton& button(routes::ReplaceAnswer which);

private:
    int tz_;
    routes::ReplaceAnswer answer_ = routes::ReplaceAnswer::None;
    std::function<void(routes::ReplaceAnswer)> later_;
    QLabel* text_;
    QLabel* dated_;
    QLabel* older_;
    QPushButton* yes_;
    QPushButton* yesAll_;
    QPushButton* no_;
    QPushButton* noAll_;
};

}  // namespace dialogs
