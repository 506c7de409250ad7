// The keyboard relay's work, without its window: the 25 ms receive tick
// (texts from the mailbox out as frames, frames in as pointer input or
// mailbox command words) and the 100 ms port tick (the keyboard port is
// opened when the mailbox asks for it).  Everything runs on the caller's
// thread; the mailbox is the kelvo library.
#pragma once

#include "keyboard/dorvik_settings.h"
#include "keyboard/keyboard_frame.h"
#include "keyboard/pointer_sink.h"
#include "platform/serial_port.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keyboard {

// Command numbers the relay acts on itself.
enum RelayCommand : int {
    kTrackballX = 50,
    kTrackballY = 51,
    kLeftButton = 52,
    kRightButton = 53,
    kMiddleButton = 54,
    kWheel = 55,
};

// Mailbox status values.
enum MailboxStatus : int { kNoRelay = 0, kRelayRunning = 1, kKeyboardPresent = 2 };
// Mailbox error after a port open.
inline constexpr int kPortOpened = 0;
inline constexpr int kPortNotAvailable = -99;

inline constexpr int kKeyboardBaud = 19200;
// Characters read from the port per receive tick.
inline constexpr int kMaxReadPerTick = 120;
// Receive ticks without frames before a held key may repeat.
inline constexpr int kHoldTicks = 6;

// True when a repeat of this command is suppressed while it is held.
bool isSuppressedRepeat(int command, int lastCommand);

class RelayEngine {
public:
    // Device path of a COM port number; empty when there is none.
    using DeviceLookup = std::function<std::string(int port)>;

    RelayEngine(platform::ISerialPort& port, IPointerSink& pointer, DeviceLookup devices, DorvikSettings settings);
    RelayEngine(const RelayEngine&) = delete;
    RelayEngine& operator=(const RelayEngine&) = delete;

    // Log lines (the debug view's memo).
    std::function<void(const std::string&)> onLog;

    // Start: false when another relay runs (the program then ends).
    // Otherwise reports the relay running and asks for the stored port,
    // which the next port tick opens.
    bool start();
    // The 25 ms tick; does nothing while the port is closed.
    void receiveTick();
    // The 100 ms tick: opens the port the mailbox asks for.
    void portTick();
    // Asks the keyboard whether it is there ("T-KB?").
    void queryPresence();
    // Asks for a port through the mailbox ("Open"); the next port tick
    // opens it.
    void requestPort(int port);
    // A text for the keyboard, through the mailbox.
    void putText(std::string_view text);
    // Closes the port and reports no relay ("E&xit").
    void exit();

    bool portOpen() const { return portOpen_; }
    int portNumber() const { return portNumber_; }
    int storedPort() const { return storedPort_; }
    // False when no port is stored or the port could not be opened.
    bool portAvailable() const { return portAvailable_; }
    // The status last put into the mailbox.
    int status() const { return status_; }
    int lastCommand() const { return lastCommand_; }
    int holdCounter() const { return holdCounter_; }
    PointerPos pointer() const { return pos_; }
    // Texts of the debug view: "X/Y" and "command/value".
    const std::string& mousePositionText() const { return mousePositionText_; }
    const std::string& commandValueText() const { return commandValueText_; }

private:
    void log(const std::string& line);
    void putStatus(int status);
    void openPort(int requested);
    void act(const KeyCommand& key, const std::string& payload);
    void movePointer();

    platform::ISerialPort& port_;
    IPointerSink& pointer_;
    DeviceLookup devices_;
    DorvikSettings settings_;
    FrameParser parser_;
    std::vector<ReceivedFrame> frames_;

    bool portOpen_ = false;
    bool portAvailable_ = true;
    int portNumber_ = 0;
    int storedPort_ = 0;
    int status_ = kNoRelay;
    bool inTick_ = false;

    PointerPos pos_;
    bool movePending_ = false;
    int moveCommand_ = 0;
    int moveValue_ = 0;
    int lastCommand_ = 0;
    int holdCounter_ = 0;
    std::string mousePositionText_;
    std::string commandValueText_;
};

}  // namespace keyboard
