// The buttons that show a form come up when the form closes by itself (its
// title bar's close box, Escape, its own button): the calculator's and the
// tools' tool bar buttons, the conning panel's, and the main panel's
// position, legend, NMEA status, AIS database, alarm list and waypoint
// table buttons.  Nothing runs again: the form is already closed.
#pragma once

#include <QObject>

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class IForm;
class MainWindow;

class FormButtons final : public QObject {
    Q_OBJECT
public:
    FormButtons(MainWindow& window, bridge::MainProgram& program);
    void watch(IForm& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void released(const QString& form);

    MainWindow& window_;
    bridge::MainProgram& program_;
};

}  // namespace mainwindow
