// The splash window of the start-up: a picture, the version, the progress
// text of each start-up step and the disclaimer.  Borderless, on top of all
// windows, centred on the screen.
#pragma once

#include <QWidget>

class QLabel;

namespace mainwindow {

class Splash final : public QWidget {
    Q_OBJECT
public:
    explicit Splash(QWidget* parent = nullptr);
    // `TfrmSplash::SetInfo`: the progress text, repainted at once.
    void SetInfo(const QString& text);
    QString info() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* txVer_;
    QLabel* txInfo_;
};

}  // namespace mainwindow
