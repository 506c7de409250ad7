// Fonts of the program's forms.  The forms were laid out for the narrow
// display face "Haettenschweiler"; where it is not installed a condensed face
// of a smaller size keeps the texts inside the same column widths.
#pragma once

#include <QFont>

namespace platform {

// The narrow form face at 20 px, or a condensed stand-in at `fallbackPixelSize`.
QFont narrowFormFont(int fallbackPixelSize);

}  // namespace platform
