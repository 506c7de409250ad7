// Helpers of the keyboard relay tests: a private mailbox, a pseudo-terminal
// standing for the keyboard, and a pointer sink that records what it gets.
#pragma once

#include "keyboard/kelvo/kelvo.h"
#include "keyboard/keyboard_frame.h"
#include "keyboard/pointer_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace keyboardtest {

// Polls `done` every few milliseconds until it holds or the time is up.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A mailbox of the test's own, removed at the end.
class PrivateMailbox {
public:
    explicit PrivateMailbox(const std::string& tag) : name_("kelvo-test-" + std::to_string(getpid()) + "-" + tag)
    {
        setenv("KELVO_MAILBOX", name_.c_str(), 1);
    }
    ~PrivateMailbox()
    {
        KELVOPutStat(0);
        shm_unlink(("/" + name_).c_str());
        unlink(("/dev/shm/" + name_ + ".lock").c_str());
    }
    const std::string& name() const { return name_; }

    // Every queued command word.
    static std::vector<int> takeCommands()
    {
        std::vector<int> words;
        for (int w = KELVOGetCmd(); w != 0; w = KELVOGetCmd()) words.push_back(w);
        return words;
    }

private:
    std::string name_;
};

// A pseudo-terminal pair: the slave is the keyboard port the relay opens by
// path, the test talks to the master.
class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        device_ = name;
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& device() const { return device_; }
    int slave() const { return slave_; }

    bool write(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 50);
                continue;
            }
            if (n < 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Bytes the relay wrote, read until `count` bytes came or the time is up.
    std::string read(std::size_t count, int timeoutMs = 3000)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Bytes waiting for the relay on the slave side.
    int waiting() const
    {
        int n = 0;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

inline std::string frame(const std::string& text) { return keyboard::frameText(text); }

// Records every call in order.
class FakePointerSink final : public keyboard::IPointerSink {
public:
    struct Event {
        enum Kind { Move, Down, Up, Wheel } kind;
        int a = 0;
        int b = 0;
        bool operator==(const Event&) const = default;
    };

    keyboard::PointerPos position() override { return pos; }
    void moveTo(keyboard::PointerPos p) override
    {
        pos = p;
        events.push_back({Event::Move, p.x, p.y});
    }
    void button(keyboard::PointerButton which, bool down) override
    {
        events.push_back({down ? Event::Down : Event::Up, static_cast<int>(which), 0});
    }
    void wheel(int amount) override { events.push_back({Event::Wheel, amount, 0}); }
    keyboard::DesktopRect desktop() override { return area; }
    bool injects() const override { return false; }

    int clicks(keyboard::PointerButton which) const
    {
        int n = 0;
        for (const auto& e : events)
            if (e.kind == Event::Up && e.a == static_cast<int>(which)) ++n;
        return n;
    }

    keyboard::PointerPos pos{500, 400};
    keyboard::DesktopRect area{0, 0, 1920, 1080};
    std::vector<Event> events;
};

}  // namespace keyboardtest
