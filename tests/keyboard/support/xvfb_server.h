// A private X server (Xvfb) for the tests that need an X11 desktop; tests
// skip when Xvfb is not installed.
#pragma once

#include "tests/common/setup_wait.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyboardtest {

class XvfbServer {
public:
    static constexpr const char* kPath = "/usr/bin/Xvfb";

    static bool installed() { return ::access(kPath, X_OK) == 0; }

    // Starts a server of the given size on a display number it picks;
    // display() is empty when it did not come up within the time, and
    // failure() says why.  The time is a loaded machine's (see setup_wait.h):
    // the server is ready in a fraction of a second on an idle one.
    XvfbServer(int width, int height, int timeoutMs = voldra_test::kSetupWaitMs)
    {
        int fds[2];
        if (!installed()) {
            failure_ = std::string("Xvfb: ") + kPath + " is not installed";
            return;
        }
        if (::pipe(fds) != 0) {
            failure_ = "Xvfb: no pipe for its display number";
            return;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            // -noreset: by default the server starts afresh each time its
            // last client leaves and refuses connections meanwhile, so a
            // client coming just as another went (a test looking for the
            // window manager while it connects) would find no display.
            execl(kPath, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            failure_ = "Xvfb: cannot start a process for it";
            ::close(fds[0]);
            return;
        }
        std::string number;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(timeoutMs);
        bool ended = false;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            const ssize_t n = ::read(fds[0], &c, 1);
            if (n <= 0) {
                ended = true;
                break;
            }
            if (c == '\n') {
                display_ = ":" + number;
                break;
            }
            number.push_back(c);
        }
        ::close(fds[0]);
        if (!display_.empty()) return;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        int status = 0;
        if (ended && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            failure_ = "Xvfb ended after " + std::to_string(waited) + " ms before it told its display (" +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                ")";
        } else {
            failure_ = "Xvfb told no display within " + std::to_string(waited) + " ms";
        }
    }
    ~XvfbServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", empty when the server is not running.
    const std::string& display() const { return display_; }
    // Why there is no display: empty while there is one.
    const std::string& failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

// Runs this test program again as a child on `display` (the xcb platform),
// with only the tests of `filter` and `childEnv` set to "1", so that a test
// can take the role of the program on the X display; true when the child
// passed.
inline bool runSelfOnDisplay(const std::string& display, const char* filter, const char* childEnv)
{
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setenv(childEnv, "1", 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        const std::string option = std::string("--gtest_filter=") + filter;
        const char* argv[] = {"/proc/self/exe", option.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace keyboardtest
