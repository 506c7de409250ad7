// The main program's twelve serial ports (COM1..COM12, port index 0..11):
// one port object and one lock per opened port, the open flags that the
// ticks and the output thread test, the checksum suffix of every sent
// sentence, and `ComOutThread`, the output thread that runs one pass of
// output sentences per wake-up.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sensors/failure_count.h"
#include "platform/port_map.h"
#include "platform/serial_port.h"
#include "platform/worker_thread.h"

namespace core {
struct SetupRec;
}

namespace sensors {

class ComOutThread;

class ComPortTable {
public:
    static constexpr int kPorts = 12;

    // Makes the port object for a COM number; the default makes termios ports.
    using PortFactory = std::function<std::unique_ptr<platform::ISerialPort>(int comNumber)>;
    // The device of a COM number; the default is /dev/ttyS{n-1}.
    using DeviceResolver = std::function<std::string(int comNumber)>;

    explicit ComPortTable(core::SetupRec& settings);
    ~ComPortTable();
    ComPortTable(const ComPortTable&) = delete;
    ComPortTable& operator=(const ComPortTable&) = delete;

    void setPortFactory(PortFactory f) { factory_ = std::move(f); }
    void setDeviceResolver(DeviceResolver r) { resolver_ = std::move(r); }
    // Resolves COM numbers through "ports.ini" of the program folder.
    void usePortMap(platform::PortMap map);

    // Opens COM index+1 with "COM%d:%s,N,8,1" from its baud code (an
    // invalid code becomes 1 = 4800 in the settings record), drops DTR on
    // the alarm port and creates the port's lock.  False for an index
    // outside 0..11 or when the port cannot be opened (entries stay empty).
    bool OpenComPort(int index);
    // The start-up's opening of the ports: for each index 0..11 the open
    // flag is cleared; a port whose "port_active_%d" switch or one of the four
    // low bits of its "port_xmit_%d" mask is set is opened (onOpening shows
    // "Open Comport %d" with the COM number) and the result kept in
    // PortOpenFlags; onFailure reports "Error open port: %d".  The bridge
    // keyboard's port (sensor slot 27) belongs to the keyboard relay and is
    // never opened.  Returns the number of ports opened.
    int OpenStartupPorts(const std::function<void(int comNumber)>& onOpening,
                         const std::function<void(int comNumber)>& onFailure);
    // Discards pending data and closes every port, destroys the locks and
    // `ComOutLock`, and resets `AisPortIndex`.  Harmless when repeated.
    void CloseComPorts();

    // Creates `ComOutLock` and starts the output thread (false when it
    // exists already or cannot start).  `pass` composes and sends one pass.
    bool StartComOut(std::function<void()> pass);
    // Wakes the output thread for one pass; nothing while there is none.
    void SignalComOut();
    // Stops the output thread (switch-off of tools and tests).
    void StopComOut();
    ComOutThread* ComOut() const { return comOut_.get(); }

    // Port i's object and lock; null while the port is closed.
    platform::ISerialPort* ComPortHandle(int index) const;
    std::recursive_mutex* ComPortLock(int index) const;
    std::recursive_mutex* ComOutLock() const { return comOutLock_.get(); }

    // Writes one sentence (or block) whole under the port's lock, waiting at
    // most maxWait for room.  Bytes taken; -1 when the port is not open.
    int WriteToPort(int index, const char* data, int length,
                    std::chrono::milliseconds maxWait = platform::ISerialPort::kDefaultWriteWait);

    // 1 = the start-up opened this port; tested by the ticks and the output.
    std::array<std::atomic<std::uint8_t>, kPorts> PortOpenFlags{};
    // Channel of the own AIS transponder, -1 none (reset when ports close).
    std::atomic<int> AisPortIndex{-1};
    // The line definition each opened port was set up with.
    std::array<platform::LineDefinition, kPorts> LineDefinitions{};

private:
    core::SetupRec& settings_;
    PortFactory factory_;
    DeviceResolver resolver_;
    std::array<std::unique_ptr<platform::ISerialPort>, kPorts> handles_{};
    std::array<std::unique_ptr<std::recursive_mutex>, kPorts> locks_{};
    std::unique_ptr<std::recursive_mutex> comOutLock_;
    std::unique_ptr<ComOutThread> comOut_;
};

// The output thread: lowest priority, wakes on its ready event, runs one
// pass per wake-up (wake-ups during a pass merge into one more pass) and
// then sleeps 10 ms.  An exception inside a pass is dropped.
class ComOutThread {
public:
    explicit ComOutThread(std::function<void()> pass);
    ~ComOutThread();
    ComOutThread(const ComOutThread&) = delete;
    ComOutThread& operator=(const ComOutThread&) = delete;

    bool Start();
    // Sets `ReadyEvent`.
    void Signal() { worker_.wake(); }
    void Stop();
    // Passes run so far.
    long passes() const { return passes_.load(); }
    // Passes that failed (the pass is dropped, the next wake-up runs anew).
    FailureCount failedPasses;

private:
    void Execute(platform::WorkerThread& self);

    std::function<void()> pass_;
    platform::WorkerThread worker_;  // its wake event is `ReadyEvent`
    std::atomic<long> passes_{0};
};

// Appends "*hh\r\n" (the XOR of every character after the first, two
// upper-case hexadecimal digits) to the NUL-terminated sentence in text and
// returns the new length.  text needs room for 5 more characters and the NUL.
int AppendNmeaChecksum(char* text);
// The same for a sentence held in a string.
void AppendNmeaChecksum(std::string& text);

// Baud text of a baud code ("4800", "9600", "38400", "19200"); null for a
// code outside 1..4.
const char* BaudText(int code);

}  // namespace sensors
