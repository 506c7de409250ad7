// The chart sets in use, watched from the start on: each file's pages and
// indexes are checked once on a thread of their own (a large set takes a
// while, and the ticks never wait for it), and a set that fails the check is
// told to the navigator, who decides what to do with it (nothing is
// repaired or taken away here).  A set another program holds locked is
// asked once a second, without waiting: a lock that lasts 3 s is told once,
// and its end too, upon which the chart is drawn again from what is stored now and the
// set is checked again.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bridge {

struct ChartSetFile {
    std::string name;
    std::string path;
};

class ChartSetWatch {
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        // One box per set (its key), updated while open; `error`: an error
        // box, else a warning (or a note when `note`).
        std::function<void(const QString& key, const QString& text, bool error, bool note)> tell;
        std::function<void()> redraw;
    };
    ChartSetWatch(std::vector<ChartSetFile> sets, Hooks hooks);
    ~ChartSetWatch();
    ChartSetWatch(const ChartSetWatch&) = delete;
    ChartSetWatch& operator=(const ChartSetWatch&) = delete;

    // The one-second tick: locks asked, finished checks told.
    void second();

    static QString damagedText(const std::string& name, const std::string& fault);
    static QString lockedText(const std::string& name);
    static QString freeText(const std::string& name);

private:
    struct Set;
    std::vector<std::unique_ptr<Set>> sets_;
    Hooks hooks_;
};

}  // namespace bridge
