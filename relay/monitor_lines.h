// The 15 monitor lines of the relay window: each sentence type of the
// monitored port keeps its own line (keyed by the first six characters),
// in the order the types first arrived; line 15 takes every type that
// found no line of its own.
#pragma once

#include <array>
#include <string>

namespace relay {

enum class MonitorColour { Passed, NotPassed, Error };

class MonitorLines {
public:
    static constexpr int kLines = 15;
    static constexpr size_t kKeyLength = 6;

    struct Line {
        std::string key;
        std::string text;
        MonitorColour colour = MonitorColour::NotPassed;
    };

    // Puts the text on its line and returns the line's index (0..14).
    int show(const std::string& text, MonitorColour colour);
    void clear();
    const Line& line(int index) const { return lines_[static_cast<size_t>(index)]; }

private:
    std::array<Line, kLines> lines_;
};

}  // namespace relay
