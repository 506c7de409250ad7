// A pseudo-terminal pair for scenes that run the built skarn3: the program
// opens the slave as a serial port, the scene writes sentences to the
// master and reads what the program sends.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

struct Pty {
    int master = -1, slave = -1;
    std::string device;

    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty()
    {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }

    // Raw mode on the slave, a non-blocking master.
    bool open()
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        device = ttyname(slave);
        return true;
    }
    void write(const std::string& s) const
    {
        const ssize_t n = ::write(master, s.data(), s.size());
        (void)n;
    }
    // What the program has sent since the last read.
    std::string read() const
    {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
        return out;
    }
    void drain() const { (void)read(); }
};
