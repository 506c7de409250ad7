// Helpers of the setup tests: the widget application, event-loop waits,
// widget lookup by object name and a pseudo-terminal pair.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

namespace setuptest {

void ensureApp();
bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000);
void pump(int ms);

template <typename T>
T* child(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// A pseudo terminal: the test writes to the master, the program opens the
// slave device as a serial port.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    bool ok() const { return master_ >= 0; }
    const std::string& device() const { return device_; }
    bool write(const std::string& bytes);

private:
    int master_ = -1;
    std::string device_;
};

// The files of a whole colour calibration set (library tables and monitor
// descriptions of day, dusk and night for a standard sRGB monitor, and
// "Monitor.cfg" naming `monitor`), by file name.
std::map<std::string, std::string> wholeColourSet(const std::string& monitor = "sRGB test monitor");
// Writes them into `folder` (made when missing); false when it cannot.
bool writeWholeColourSet(const QString& folder, const std::string& monitor = "sRGB test monitor");

// Saves a widget's picture when SETUP_GRAB_DIR is set (for looking at it).
void grab(QWidget* widget, const QString& name);

}  // namespace setuptest
