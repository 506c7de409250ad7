/*
 * Setters only mark the readouts dirty, so a tick that writes several fields reaches the bound
 * panel as one changed() at flush().
 */
#include "bridge/panels/navigation_model.h"

namespace bridge {

bool NavigationReadouts::setText(Field f, const QString& text)
{
    if (texts_[f] == text) return false;
    texts_[f] = text;
    dirty_ = true;
    return true;
}

void NavigationReadouts::setEnabled(Field f, bool on)
{
    if (enabled_[f] == on) return;
    enabled_[f] = on;
    dirty_ = true;
}

void NavigationReadouts::flush()
{
    if (!dirty_) return;
    dirty_ = false;
    emit changed();
}

const char* NavigationReadouts::name(Field f)
{
    // The entries must stay in the order of Field, which indexes them without a range check.
    static const char* const names[FieldCount] = {"txLat", "txLon", "txCOG", "txSOG",  "txCOGref", "txSOGref",
                                                  "txHDT", "txSTW", "txDpt", "txSats", "txGPS",    "TimeLabel"};
    return names[f];
}

}  // namespace bridge
