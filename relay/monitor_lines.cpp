/*
 * Assigns an arriving text to a line by its leading characters; a line keeps its key until
 * clear().
 */
#include "relay/monitor_lines.h"

namespace relay {

int MonitorLines::show(const std::string& text, MonitorColour colour)
{
    const std::string key = text.substr(0, kKeyLength);
    int target = kLines - 1;
    // Lines fill from the front, so the first empty key proves that no later line holds this type.
    for (int i = 0; i < kLines - 1; ++i) {
        const std::string& lineKey = lines_[static_cast<size_t>(i)].key;
        if (lineKey.empty() || lineKey == key) {
            target = i;
            break;
        }
    }
    Line& line = lines_[static_cast<size_t>(target)];
    line.key = key;
    line.text = text;
    line.colour = colour;
    return target;
}

void MonitorLines::clear()
{
    for (Line& line : lines_) line = Line{};
}

}  // namespace relay
