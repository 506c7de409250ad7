// Where the relay's pointer moves, clicks and wheel notches go.  The
// program uses the X11 sink (keyboard/x11) on an X11 desktop and the
// virtual sink elsewhere; tests use a recording fake.
#pragma once

#include "keyboard/trackball.h"

namespace keyboard {

enum class PointerButton { Left, Right, Middle };

class IPointerSink {
public:
    virtual ~IPointerSink() = default;

    // The pointer's current position.
    virtual PointerPos position() = 0;
    virtual void moveTo(PointerPos pos) = 0;
    virtual void button(PointerButton which, bool down) = 0;
    // Wheel turn in Windows units: 120 per notch, above 0 away from the user.
    virtual void wheel(int amount) = 0;
    // The virtual desktop the pointer stays on.
    virtual DesktopRect desktop() = 0;
    // True when the moves and clicks reach a real desktop.
    virtual bool injects() const = 0;
};

// Injects nothing: keeps the position it was moved to, on a desktop given
// by the owner.  Used where there is no X11 display (offscreen, Wayland).
class VirtualPointerSink final : public IPointerSink {
public:
    explicit VirtualPointerSink(DesktopRect desktop = {0, 0, 1024, 768});

    PointerPos position() override { return pos_; }
    void moveTo(PointerPos pos) override { pos_ = pos; }
    void button(PointerButton, bool) override {}
    void wheel(int) override {}
    DesktopRect desktop() override { return desktop_; }
    bool injects() const override { return false; }

private:
    DesktopRect desktop_;
    PointerPos pos_;
};

}  // namespace keyboard
