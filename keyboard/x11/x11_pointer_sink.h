// Pointer input on an X11 desktop through the XTest extension.
#pragma once

#include "keyboard/pointer_sink.h"

#include <memory>

struct _XDisplay;

namespace keyboard {

class X11PointerSink final : public IPointerSink {
public:
    // A sink on the display of $DISPLAY; nothing when there is no display
    // or it lacks the XTest extension.
    static std::unique_ptr<X11PointerSink> open();
    ~X11PointerSink() override;
    X11PointerSink(const X11PointerSink&) = delete;
    X11PointerSink& operator=(const X11PointerSink&) = delete;

    PointerPos position() override;
    void moveTo(PointerPos pos) override;
    void button(PointerButton which, bool down) override;
    void wheel(int amount) override;
    DesktopRect desktop() override;
    bool injects() const override { return true; }

private:
    explicit X11PointerSink(_XDisplay* display) : display_(display) {}
    _XDisplay* display_;
    PointerPos last_;
};

// The pointer sink of the program: the X11 one when `onX11` and a display
// with XTest is there, otherwise a sink that injects nothing on
// `fallbackDesktop`.
std::unique_ptr<IPointerSink> makeDesktopPointerSink(bool onX11, DesktopRect fallbackDesktop);

}  // namespace keyboard
