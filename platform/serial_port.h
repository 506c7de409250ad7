// Serial ports: an interface the sensor, relay and keyboard code use (so a
// test can put a fake in place of a port), the termios implementation, and
// the parser of the "COM3:4800,N,8,1" line definitions.
//
// Threading: one port object is used by several threads (reads on the main
// thread, writes on the output thread) only under the owner's port lock;
// the objects themselves hold no lock.  A write waits at most the given
// time for room in the output queue, so one stalled line cannot hold up the
// writer (and with it the other ports) for long.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct termios;

namespace platform {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OnePointFive, Two };

struct LineSettings {
    int baud = 4800;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    bool operator==(const LineSettings&) const = default;
};

// One parsed line definition.  port is the COM number (0 when the text had
// no "COMn:" head).
struct LineDefinition {
    int port = 0;
    LineSettings settings;

    bool operator==(const LineDefinition&) const = default;
};

// Parses "COMn:baud,parity,data,stop" (e.g. "COM3:4800,N,8,1"; the head is
// optional, letters in any case, blanks around fields allowed).  Baud is one
// of the standard rates (or its two-digit short form such as "96"), parity
// N, O, E, M or S, data bits 5..8, stop bits 1, 1.5 or 2.  On bad text the
// result is empty and *error (when given) says why.
std::optional<LineDefinition> parseLineDefinition(std::string_view text, std::string* error = nullptr);

// True for a baud rate the ports can be set to.
bool isStandardBaudRate(int baud);

// Turns a termios record into the raw line of the settings (no echo, no
// line editing, no flow control, reads never wait).  False (record
// untouched) for a baud rate or data bits the ports do not support.
bool buildTermios(const LineSettings& line, termios& tio, std::string* error = nullptr);

// Receive errors counted by the line since the previous takeLineErrors().
struct LineErrors {
    int rxOverflow = 0;  // receive queue overflow (bytes lost in the driver)
    int overrun = 0;     // hardware overrun
    int parity = 0;
    int framing = 0;
    int breaks = 0;

    // The error flags in the Windows order: 0x01 receive overflow,
    // 0x02 overrun, 0x04 parity, 0x08 framing, 0x10 break.
    unsigned flags() const;
    bool any() const { return flags() != 0; }
};

enum class Purge { Rx, Tx, Both };

class ISerialPort {
public:
    // Bound of one write when the caller has no better figure.
    static constexpr std::chrono::milliseconds kDefaultWriteWait{200};

    virtual ~ISerialPort() = default;

    // Opens the device with the given line.  False (and closed) on failure;
    // an already open port is closed first.
    virtual bool open(const std::string& device, const LineSettings& line) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual std::string device() const = 0;

    // Bytes in the receive queue; 0 when closed or unknown.
    virtual int bytesWaiting() = 0;
    // Reads what is there, at most maxBytes, never waits.  Bytes read, 0 when
    // nothing waits, -1 when the port is closed or failed.
    virtual int read(char* buffer, int maxBytes) = 0;
    // Writes the bytes, waiting at most maxWait for room.  Returns the number
    // of bytes taken (fewer than length when the wait ran out), -1 when the
    // port is closed or failed before anything was written.
    virtual int write(const char* data, int length, std::chrono::milliseconds maxWait) = 0;
    int write(std::string_view data) { return write(data.data(), static_cast<int>(data.size()), kDefaultWriteWait); }

    // Discards queued input and/or output.
    virtual bool purge(Purge what) = 0;
    // Modem and break lines (alarm relays).  False when the line cannot be
    // switched (e.g. a pseudo terminal); the port stays usable.
    virtual bool setDtr(bool on) = 0;
    virtual bool setBreak(bool on) = 0;
    // Errors counted since the last call (all zero where the driver keeps
    // no counts).
    virtual LineErrors takeLineErrors() = 0;
};

// A port on a termios device (serial adapter, built-in UART or pseudo
// terminal), raw mode, no flow control, opened exclusively.
class SerialPort final : public ISerialPort {
public:
    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool open(const std::string& device, const LineSettings& line) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    std::string device() const override { return device_; }

    int bytesWaiting() override;
    int read(char* buffer, int maxBytes) override;
    int write(const char* data, int length, std::chrono::milliseconds maxWait) override;
    using ISerialPort::write;

    bool purge(Purge what) override;
    bool setDtr(bool on) override;
    bool setBreak(bool on) override;
    LineErrors takeLineErrors() override;

    // Why the last open failed (empty after success).
    const std::string& lastError() const { return lastError_; }
    int fd() const { return fd_; }

private:
    bool readCounters(LineErrors& out) const;

    int fd_ = -1;
    std::string device_;
    std::string lastError_;
    bool exclusive_ = false;
    bool countersKnown_ = false;
    LineErrors counterBase_;
};

// A port for tests: records what is written and the line states, hands out
// bytes given to it, and can be made to fail or stall.
class FakeSerialPort final : public ISerialPort {
public:
    bool open(const std::string& device, const LineSettings& line) override;
    void close() override;
    bool isOpen() const override { return open_; }
    std::string device() const override { return device_; }

    int bytesWaiting() override;
    int read(char* buffer, int maxBytes) override;
    int write(const char* data, int length, std::chrono::milliseconds maxWait) override;
    using ISerialPort::write;

    bool purge(Purge what) override;
    bool setDtr(bool on) override;
    bool setBreak(bool on) override;
    LineErrors takeLineErrors() override;

    // Test controls.
    void feed(std::string_view bytes) { rx_.insert(rx_.end(), bytes.begin(), bytes.end()); }
    void addErrors(const LineErrors& e);
    void setFailOpen(bool fail) { failOpen_ = fail; }
    // Room left in the output queue; -1 = unlimited.  Writes beyond it are cut.
    void setTxRoom(int room) { txRoom_ = room; }
    std::string written() const { return tx_; }
    void clearWritten() { tx_.clear(); }
    LineSettings line() const { return line_; }
    bool dtr() const { return dtr_; }
    bool breakOn() const { return break_; }
    int openCount() const { return openCount_; }
    int purgeRxCount() const { return purgeRx_; }
    int purgeTxCount() const { return purgeTx_; }

private:
    bool open_ = false;
    bool failOpen_ = false;
    std::string device_;
    LineSettings line_;
    std::deque<char> rx_;
    std::string tx_;
    int txRoom_ = -1;
    bool dtr_ = false;
    bool break_ = false;
    LineErrors errors_;
    int openCount_ = 0;
    int purgeRx_ = 0;
    int purgeTx_ = 0;
};

}  // namespace platform
