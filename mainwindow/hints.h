// The program's hints (tool tips): written in the hint face at 14 points
// and shown for eight seconds, whatever the length of their text.
#pragma once

#include <QFont>
#include <QObject>

namespace mainwindow {

class Hints final : public QObject {
    Q_OBJECT
public:
    // How long a hint stays up.
    static constexpr int kHidePauseMs = 8000;

    // Installed on the application for the lifetime of `owner`.
    explicit Hints(QObject* owner);
    ~Hints() override;

    // "Haettenschweiler" 14, or a condensed face where it is not installed.
    static QFont hintFont();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace mainwindow
