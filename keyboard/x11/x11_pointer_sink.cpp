/*
 * Drives the X11 pointer with XTest events over a display connection that the sink owns and
 * closes. open() returns a sink only when both the display and the extension are there, and
 * makeDesktopPointerSink() otherwise falls back to the virtual sink. Each method that sends events
 * ends with a flush, since Xlib may otherwise hold them in its buffer.
 */
#include "keyboard/x11/x11_pointer_sink.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace keyboard {

std::unique_ptr<X11PointerSink> X11PointerSink::open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        // No sink exists yet whose destructor would close the connection.
        XCloseDisplay(display);
        return nullptr;
    }
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<X11PointerSink>(new X11PointerSink(display));
}

X11PointerSink::~X11PointerSink() { XCloseDisplay(display_); }

PointerPos X11PointerSink::position()
{
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // The query fails when the pointer is on another screen; the last known position is then
    // returned.
    if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        last_ = {rootX, rootY};
    return last_;
}

void X11PointerSink::moveTo(PointerPos pos)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), pos.x, pos.y, CurrentTime);
    XFlush(display_);
    last_ = pos;
}

void X11PointerSink::button(PointerButton which, bool down)
{
    // X numbers the buttons left 1, middle 2, right 3, unlike the order of the enum.
    const unsigned number = which == PointerButton::Left ? 1u : which == PointerButton::Middle ? 2u : 3u;
    XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
    XFlush(display_);
}

void X11PointerSink::wheel(int amount)
{
    // Buttons 4 and 5 are one notch up (away from the user) and down.
    const unsigned number = amount > 0 ? 4u : 5u;
    // 240 gives two notches, and amounts below 120 still give one. Each notch is a press and a
    // release.
    int notches = (amount < 0 ? -amount : amount) / 120;
    if (notches < 1) notches = 1;
    for (int i = 0; i < notches; ++i) {
        XTestFakeButtonEvent(display_, number, True, CurrentTime);
        XTestFakeButtonEvent(display_, number, False, CurrentTime);
    }
    XFlush(display_);
}

DesktopRect X11PointerSink::desktop()
{
    // The root window spans every monitor of the screen.
    const int screen = DefaultScreen(display_);
    return {0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

std::unique_ptr<IPointerSink> makeDesktopPointerSink(bool onX11, DesktopRect fallbackDesktop)
{
    if (onX11)
        if (auto sink = X11PointerSink::open()) return sink;
    return std::make_unique<VirtualPointerSink>(fallbackDesktop);
}

}  // namespace keyboard
