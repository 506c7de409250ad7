// The relay's log lines, as shown in its debug view: at most about 200
// lines, trimmed by the hundred.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace keyboard {

class RelayLog {
public:
    static constexpr std::size_t kMaxLines = 200;
    static constexpr std::size_t kTrimLines = 100;

    // Lines are kept only while enabled (the form is on screen).
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    // Adds a line unless disabled or blank; with more than kMaxLines lines
    // the first kTrimLines go first.  True when the lines changed.
    bool add(std::string_view line);
    const std::deque<std::string>& lines() const { return lines_; }
    // The lines joined with line breaks.
    std::string text() const;

private:
    bool enabled_ = false;
    std::deque<std::string> lines_;
};

}  // namespace keyboard
