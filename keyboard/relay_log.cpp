/*
 * Keeps visible log lines in arrival order and drops the oldest in blocks.
 */
#include "keyboard/relay_log.h"

namespace keyboard {

bool RelayLog::add(std::string_view line)
{
    if (!enabled_) return false;
    bool blank = true;
    for (char c : line)
        if (static_cast<unsigned char>(c) > ' ') blank = false;
    if (blank) return false;
    // Checked before adding: the deque can reach 201 lines, and the next add cuts it to 101 and
    // ends at 102.
    if (lines_.size() > kMaxLines) lines_.erase(lines_.begin(), lines_.begin() + kTrimLines);
    lines_.emplace_back(line);
    return true;
}

std::string RelayLog::text() const
{
    std::string out;
    for (const auto& l : lines_) {
        if (!out.empty()) out += '\n';
        out += l;
    }
    return out;
}

}  // namespace keyboard
