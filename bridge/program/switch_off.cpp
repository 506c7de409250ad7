/*
 * Drives the program's switch-off as a chain of timed stages, and can end the process by force if
 * it overruns. ExitExecute asks its questions and commits, then hands over to afterMonitor,
 * afterOutputPass and finish, carrying the cause along; waits between them go through delay_
 * instead of blocking. Work on the rest of the program goes through host_ callbacks, and
 * serviceMode_, read once before committing, decides what the later stages leave out. The
 * SwitchOff object must outlive the pending delays, which hold a bare pointer to it.
 */
#include "bridge/program/switch_off.h"

#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace bridge {

// Returns at once; fn runs later from the calling thread's event loop, which must therefore still
// be running.
void QtDelay::after(int milliseconds, std::function<void()> fn) { QTimer::singleShot(milliseconds, std::move(fn)); }

namespace {
// Lets a host leave callbacks unset: a void one is skipped, another yields its type's empty value.
// An unset bool question thus counts as "no".
template <class F, class... A>
auto call(const F& f, A&&... a)
{
    if constexpr (std::is_void_v<decltype(f(std::forward<A>(a)...))>) {
        if (f) f(std::forward<A>(a)...);
    } else {
        using R = decltype(f(std::forward<A>(a)...));
        return f ? f(std::forward<A>(a)...) : R{};
    }
}
}  // namespace

namespace {

// A small file of /proc, read with the system's calls alone (the program's
// own objects may be going meanwhile).
std::string procText(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[256];
    // One read of at most 256 bytes: longer text is cut, and a failed read gives an empty string,
    // like a failed open.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.assign(buf, std::size_t(n));
    ::close(fd);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\0')) out.pop_back();
    return out;
}

// Each thread of the process but the calling one: its name and what it
// waits in.
std::string otherThreads()
{
    std::string out;
    const std::string self = std::to_string(::gettid());
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            const std::string id = e->d_name;
            if (id == "." || id == ".." || id == self) continue;
            const std::string base = "/proc/self/task/" + id;
            // A thread that ends between the listing and these reads shows empty quotes and no
            // wait place.
            out += "\n  thread " + id + " \"" + procText(base + "/comm") + "\" waits in " + procText(base + "/wchan");
        }
        ::closedir(d);
    }
    return out;
}

}  // namespace

// Returns at once. If the process ends in time, the detached thread goes with it and prints
// nothing; otherwise _exit skips destructors and exit handlers, which could themselves be what
// hangs.
void EndProcessWithin(std::chrono::milliseconds within, int exitCode)
{
    std::thread([within, exitCode] {
        std::this_thread::sleep_for(within);
        const std::string text = "skarn3: the program did not end within " + std::to_string(within.count()) +
            " ms of its switch-off; ending it now. Threads still running:" + otherThreads() + "\n";
        (void)!::write(STDERR_FILENO, text.data(), text.size());
        ::_exit(exitCode);
    }).detach();
}

void SwitchOff::step(const char* name)
{
    steps_.emplace_back(name);
    if (host_.log) host_.log(QStringLiteral("<SwitchOff> %1").arg(QString::fromLatin1(name)));
}

// True means the switch-off has begun, not that it is complete; false means it was already under
// way, the name base was busy or the user declined.
bool SwitchOff::ExitExecute(SwitchOffCause cause)
{
    if (inProgress_) return false;
    if (call(host_.nameBaseBusy)) return false;
    const bool ask = cause == SwitchOffCause::ExitButton;
    if (ask) {
        call(host_.movePointerForQuestion);
        if (!call(host_.askYes, QStringLiteral("Switch off ?"), true)) return false;
    }
    serviceMode_ = call(host_.checkServiceMode);
    // The exit button asks twice normally and once in service mode; other causes ask nothing.
    if (ask && !serviceMode_) {
        call(host_.movePointerForQuestion);
        if (!call(host_.askYes, QStringLiteral("Do you really want to switch off VOLDRA computer ?"), false))
            return false;
    }
    // From here on the program is switching off.
    inProgress_ = true;
    step("ticks off");
    call(host_.stopTicks);
    step("monitor buzzer off");
    call(host_.sendMonitorCommand, 1);
    delay_.after(100, [this, cause] { afterMonitor(cause); });
    return true;
}

void SwitchOff::afterMonitor(SwitchOffCause cause)
{
    step("monitor day brightness");
    call(host_.sendMonitorCommand, 2);
    if (call(host_.keyboardOn)) {
        step("keyboard dimmer");
        call(host_.kbdPutString, std::string("A01,010"));
    }
    // The last pass must follow the reset and precede the output thread's stop. The extra wait
    // makes the delays add up to 1100 ms (100 + 500 + 500) instead of 600 ms.
    if (call(host_.routeMonitored)) {
        step("route reset and last output pass");
        call(host_.resetMonitoredRoute);
        call(host_.lastOutputPass);
        delay_.after(500, [this, cause] { afterOutputPass(cause); });
        return;
    }
    afterOutputPass(cause);
}

void SwitchOff::afterOutputPass(SwitchOffCause cause)
{
    step("heartbeat 0");
    call(host_.heartbeatZero);
    step("past track ended");
    call(host_.endPastTrack);
    step("servers closed");
    call(host_.closeServers);
    step("settings saved");
    call(host_.saveSettings);
    step("AIS store flushed");
    call(host_.flushAisStore);
    step("output thread stopped");
    call(host_.stopOutputThread);
    if (!serviceMode_) {
        // In service mode the ports and the database are left to the teardown.
        step("ports and database closed");
        call(host_.closePortsAndDatabase);
    }
    delay_.after(500, [this, cause] { finish(cause); });
}

void SwitchOff::finish(SwitchOffCause cause)
{
    if (serviceMode_) {
        step("Volstart closed");
        call(host_.closeVolstart);
    }
    finished_ = true;
    step("quit");
    call(host_.quit);
    // Reached only after quit was requested; a false result from powerOff is logged as none
    // configured.
    if (cause == SwitchOffCause::ExitButton && !serviceMode_) {
        poweredOff_ = call(host_.powerOff);
        step(poweredOff_ ? "power-off started" : "no power-off configured");
    }
}

}  // namespace bridge
