// The real outside effects that need widgets: message and question boxes,
// file dialogs and the pointer.
//
// Every box passes `WidgetMessageBoxes`, and one rule holds for all of
// them: a box that takes the input stands in front of every other window of
// the program, also of one shown or raised after it, until it is answered.
// No box is modal in the window system's sense, and none ever keeps the
// navigator from the alarm box: a box that only tells news holds nothing,
// every box standing takes its own answer, and while a question (or a fatal
// message) stands the navigator's input goes to the boxes and to the alarm
// box only (`heldByBox`), the other windows staying as they are.  The same
// holds for the program's other dialogs: one shown modally (a dialog's
// `exec`) is made modal for no window and holds the input as a question.
// Space, the alarm's acknowledge key, never presses a box's button (the key
// handling of the main window acknowledges the alarm with it), and a newer
// question is placed clear of the buttons of the boxes already standing.
// A message box never holds its caller once the program's event loop runs:
// it is shown and the caller goes on, so no handler of a socket, port or
// timer runs a loop under itself for it.  A question asked with `ask` is
// shown the same way and its answer comes later; one asked with `show`
// runs its own loop until it is answered, which only a handler of the
// navigator's own input (a click, a key) may do.  A fatal message, and a
// box before the event loop runs (a start that ends at once), is waited
// for.
#pragma once

#include "bridge/program/outside_effects.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>
#include <vector>

class QDialog;
class QMessageBox;
class QWidget;

namespace mainwindow {

// The widget (and what it holds) takes the navigator's clicks whatever box
// stands: the alarm box, so that a sounding alarm is acknowledged at once.
void keepReachableUnderBoxes(QWidget* widget);
// The window, while it is shown, holds the navigator's input as a standing
// question does (a question form of its own, not a box).
void holdInputWhileShown(QWidget* window, bool on = true);
// Whether a standing question holds the navigator's input away from
// `target`: true for every widget of the program but the boxes, the
// question windows and the widgets kept reachable, while one stands.
bool heldByBox(const QWidget* target);
// Whether `target` belongs to a box or to a window that holds the input as
// a question (the widgets that answer a question).
bool answersQuestions(const QWidget* target);
// Shows the dialog modal for no window, holding the navigator's input as a
// standing question does (the boxes and the alarm box stay reachable), and
// waits for its answer in a loop of its own: for a handler of the
// navigator's own input (a click, a key), never a socket's, port's or
// timer's.  The dialog's result (Rejected when it goes without one).
int waitForAnswer(QDialog& dialog);
// A file or folder chosen in the program's own file dialog, asked as
// `waitForAnswer` asks; empty when cancelled.  `filter` in the file
// dialog's form ("Pictures (*.jpg);;Texts (*.txt)").  The save dialog asks
// before a file that exists is chosen, unless `confirmOverwrite` is off (the
// caller asks its own question before it writes).  The dialog stands over
// the form it is opened for (`parent`'s window when that is a form kept on
// top, else the form the navigator works in), in that form's layer of the
// window manager, so that no form covers it; it is placed clear of the
// program's other windows and of the alarm box where the screen leaves
// room, and comes in front again when the navigator clicks elsewhere.
QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter = {});
QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter = {},
                       bool confirmOverwrite = true);
QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder);

class WidgetMessageBoxes final : public QObject, public bridge::IMessageBoxes {
public:
    WidgetMessageBoxes();
    ~WidgetMessageBoxes() override;
    bridge::BoxAnswer show(const bridge::BoxRequest& box) override;
    void ask(const bridge::BoxRequest& box, QObject* context, std::function<void(bridge::BoxAnswer)> answered) override;
    void close(const QString& key) override;

    // The boxes on the screen now, oldest first.
    std::vector<QMessageBox*> shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The navigator's input to a window that a standing question holds is
    // dropped (true), and the boxes come to the front.
    bool dropHeldInput(QObject* watched, QEvent* event);
    static constexpr int kFrontRoundMs = 150;
    static constexpr int kFrontRounds = 14;  // about 2 s
    void toFront();
    void raiseBoxes(bool activate);
    void forget(QMessageBox* box);
    // A new box for the request, or null when the open box of its key took
    // the request's text.
    QMessageBox* makeBox(const bridge::BoxRequest& r);

    std::map<QString, QPointer<QMessageBox>> open_;  // keyed boxes now shown
    std::vector<QPointer<QMessageBox>> boxes_;       // every box now shown
    bool frontQueued_ = false;
    QTimer keepFront_;
    int frontRounds_ = 0;
};

class CursorPointer final : public bridge::IPointer {
public:
    QPoint position() const override;
    void moveTo(QPoint screen) override;
};

}  // namespace mainwindow
