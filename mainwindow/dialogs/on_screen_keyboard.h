// A small on-screen keyboard for typing into the waypoint table on a touch
// screen: digits, the letters of a position text, the degree sign and the
// editing keys, in an English or a Norwegian layout (the latter with Æ Ø Å).
// Every key press goes to the receiver as text or as a key code.
#pragma once

#include <QWidget>

#include <functional>

namespace dialogs {

class OnScreenKeyboard final : public QWidget {
    Q_OBJECT
public:
    enum class Layout { English, Norwegian };
    explicit OnScreenKeyboard(Layout layout, QWidget* parent = nullptr);

    Layout layout() const { return layout_; }
    // Where the keys go: typed text, or a key code (Backspace, Enter, Left, Right).
    void setReceiver(std::function<void(const QString& text, int key)> receiver) { receiver_ = std::move(receiver); }
    // Presses a key by its caption (as a click on it does).
    bool press(const QString& caption);

private:
    Layout layout_;
    std::function<void(const QString&, int)> receiver_;
};

}  // namespace dialogs
