/*
 * Starts the virtual pointer at the middle of its desktop, (512, 384) by default.
 */
#include "keyboard/pointer_sink.h"

namespace keyboard {

VirtualPointerSink::VirtualPointerSink(DesktopRect desktop)
    : desktop_(desktop), pos_{desktop.left + desktop.width / 2, desktop.top + desktop.height / 2}
{}

}  // namespace keyboard
