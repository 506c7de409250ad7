// The keys on the window side: the main window previews every key before its
// focused control and hands it to the PC keyboard handler (bridge/input/pc_keys.h);
// the key strokes the bridge keyboard synthesises (pad characters, function
// keys, Enter, Escape, Tab, Backspace, Caps Lock) go to the focused widget as
// Qt key events; and the key runtime's window commands and window state are
// bound to the window's widgets by their object names (a button or action
// toggled and its handler run by its click, a panel shown or hidden, a
// combo box dropped down).  Widgets that do not exist yet are skipped.
//
// While a text field of the main window has the focus, only the function
// keys, Escape and Page Up/Down act as keys of the window; every other key
// types into the field.  Space on a box (or on a window that holds the
// input as a question) acknowledges the alarm and never presses the box's
// button.
#pragma once

#include <functional>

#include <QObject>
#include <QPoint>

class QKeyEvent;
class QTabWidget;
class QWidget;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class ChartCanvas;
class FormRegistry;
class VoyageForms;

class KeyInput final : public QObject {
    Q_OBJECT
public:
    // Lives as long as the window; `canvas`, `forms` and `voyage` are the
    // window's chart, its auxiliary forms and its voyage forms.
    KeyInput(QWidget& window, ChartCanvas& canvas, FormRegistry& forms, VoyageForms& voyage,
             bridge::MainProgram& program);
    ~KeyInput() override;

    // The key event as the form's key handlers see it (tests call this).
    bool formKey(QKeyEvent& event);
    // A synthesised key stroke (virtual-key code) to the focused widget.
    void synthesise(int virtualKey);
    bool capsLock() const { return capsLock_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindCommands();
    void bindStates();
    QObject* named(const char* name) const;
    bool shown(const char* name) const;
    bool down(const char* name) const;
    // A key's press on a button, as the navigator's click on it: run from
    // the event loop after the handler that took the key has returned (a
    // question it opens never runs under the keyboard's tick), and dropped
    // when a modal box or form stands in front of the button.
    void click(const char* name) const;
    void setDown(const char* name, bool on) const;
    void clickNow(const char* name) const;
    void later(std::function<void()> press) const;
    QTabWidget* toolPages() const;
    void dialogShown(QWidget* dialog, bool shown);
    static int waypointColumnEntryMode(int column);
    void clickChart(QPoint at, Qt::MouseButton button);

    QWidget& window_;
    ChartCanvas& canvas_;
    FormRegistry& forms_;
    VoyageForms& voyage_;
    bridge::MainProgram& program_;
    bool capsLock_ = false;
    int queryModeBefore_ = 0;
};

}  // namespace mainwindow
