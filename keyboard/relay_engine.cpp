/*
 * Passes data between the keyboard's serial port, the mailbox and the pointer. After start(),
 * portTick() opens the requested port, and receiveTick() then sends a waiting text and turns
 * received frames into pointer actions or command words. The engine's own port requests and texts
 * also go through the mailbox, so they take effect in a later tick, not at the call. pos_,
 * lastCommand_ and holdCounter_ carry the pointer and held-key state from one receive tick to the
 * next.
 */
#include "keyboard/relay_engine.h"

#include "keyboard/kelvo/kelvo.h"

#include <array>

namespace keyboard {

bool isSuppressedRepeat(int command, int lastCommand)
{
    if (command != lastCommand) return false;
    // Buttons and keys below 40 repeat only after a pause; the trackball,
    // the wheel and keys 40 and above always act.
    return (command >= kLeftButton && command <= kMiddleButton) || command < 40;
}

RelayEngine::RelayEngine(platform::ISerialPort& port, IPointerSink& pointer, DeviceLookup devices,
                         DorvikSettings settings)
    : port_(port), pointer_(pointer), devices_(std::move(devices)), settings_(std::move(settings))
{}

void RelayEngine::log(const std::string& line)
{
    if (onLog) onLog(line);
}

void RelayEngine::putStatus(int status)
{
    KELVOPutStat(status);
    status_ = status;
}

bool RelayEngine::start()
{
    // This test must come before putStatus(), which itself puts a status above 0.
    if (KELVOGetStat() > 0) return false;
    putStatus(kRelayRunning);
    storedPort_ = settings_.port();
    if (storedPort_ < 1)
        portAvailable_ = false;
    else
        KELVOPutSPort(storedPort_);
    return true;
}

void RelayEngine::queryPresence()
{
    putStatus(kRelayRunning);
    putText(kPresenceText);
}

void RelayEngine::requestPort(int port) { KELVOPutSPort(port); }

void RelayEngine::putText(std::string_view text) { KELVOPutString(std::string(text).c_str()); }

void RelayEngine::exit()
{
    if (port_.isOpen()) port_.close();
    portOpen_ = false;
    putStatus(kNoRelay);
}

void RelayEngine::portTick()
{
    const int requested = KELVOGetSPort();
    if (requested > 0) openPort(requested);
}

void RelayEngine::openPort(int requested)
{
    const std::string number = std::to_string(requested);
    log("Opening serialport: " + number);
    // The old port is closed first even when the same number is requested again, so a request also
    // serves to reopen a port.
    if (port_.isOpen()) {
        port_.close();
        log("Closing serialport: " + std::to_string(portNumber_));
    }
    portNumber_ = requested;
    parser_.reset();
    const std::string device = devices_ ? devices_(requested) : std::string();
    platform::LineSettings line;
    line.baud = kKeyboardBaud;
    if (device.empty() || !port_.open(device, line)) log("Serialport " + number + " not avaliable!");
    portOpen_ = port_.isOpen();
    if (portOpen_) {
        log("Serialport " + number + " opened at baudrate 19200!");
        // The port is stored only after it opened, so a failed request leaves the stored setting
        // alone. A failed write is logged and the port stays in use.
        if (QString error; !settings_.setPort(requested, &error)) log("Dorvik.ini not written: " + error.toStdString());
        KELVOPutError(kPortOpened);
        storedPort_ = requested;
        portAvailable_ = true;
        // Status stays at 1 until the keyboard's answer reaches receiveTick(), which raises it to
        // 2.
        queryPresence();
    } else {
        putStatus(kRelayRunning);
        KELVOPutError(kPortNotAvailable);
        portAvailable_ = false;
    }
}

void RelayEngine::movePointer()
{
    pos_ = clampToDesktop(pos_, pointer_.desktop());
    pointer_.moveTo(pos_);
    movePending_ = false;
}

void RelayEngine::act(const KeyCommand& key, const std::string& payload)
{
    const auto click = [this](PointerButton b) {
        // A move earlier in this tick lands first, so the click is where
        // the trackball put the pointer.
        if (movePending_) movePointer();
        pointer_.button(b, true);
        pointer_.button(b, false);
    };
    switch (key.command) {
    case kTrackballX:
    case kTrackballY: {
        // Positive Y values move the pointer up, where coordinates get smaller: value 10 takes 6
        // from y.
        const int step = trackballStep(key.value);
        if (key.command == kTrackballX)
            pos_.x += step;
        else
            pos_.y -= step;
        // The move is only noted here, so several trackball frames in one tick add up to a single
        // moveTo().
        if (step != 0) movePending_ = true;
        moveCommand_ = key.command;
        moveValue_ = signedByte(key.value);
        break;
    }
    case kLeftButton: click(PointerButton::Left); break;
    case kRightButton: click(PointerButton::Right); break;
    case kMiddleButton: click(PointerButton::Middle); break;
    case kWheel: {
        if (movePending_) movePointer();
        const int amount = wheelAmount(key.value);
        pointer_.wheel(amount);
        commandValueText_ = std::to_string(key.command) + "/" + std::to_string(amount);
        break;
    }
    default:
        KELVOPutCmd(commandWord(key));
        commandValueText_ = std::to_string(key.command) + "/" + std::to_string(key.value);
        break;
    }
    log(payload + " " + std::to_string(key.command) + "," + std::to_string(key.value));
}

void RelayEngine::receiveTick()
{
    // inTick_ turns away a nested call, for example one made from onLog, which would otherwise
    // change frames_ while the loop below walks it.
    if (!portOpen_ || inTick_) return;
    inTick_ = true;

    std::array<char, KELVO_MAX_TEXT + 1> text{};
    const int length = KELVOGetString(text.data(), static_cast<int>(text.size()));
    if (length > 0) {
        const std::string_view out(text.data(), static_cast<std::size_t>(length));
        port_.write(frameText(out));
        log(std::string(out));
    }

    // With no input waiting, the real pointer position is taken over, so moves made by another
    // device are kept. While bytes are waiting, pos_ goes on from the relay's own last position.
    if (port_.bytesWaiting() == 0) {
        pos_ = pointer_.position();
        mousePositionText_ = std::to_string(pos_.x) + "/" + std::to_string(pos_.y);
    }
    std::array<char, kMaxReadPerTick> rx{};
    const int got = port_.read(rx.data(), kMaxReadPerTick);
    // feed() appends, so the frames of the previous tick must go first.
    frames_.clear();
    if (got > 0) parser_.feed(std::string_view(rx.data(), static_cast<std::size_t>(got)), frames_);

    bool moved = false;
    int completed = 0;
    for (const ReceivedFrame& frame : frames_) {
        std::optional<KeyCommand> key;
        if (frame.presence) {
            // The answer to the presence query, not a key.
            putStatus(kKeyboardPresent);
            log("Keyboard present!");
        } else if (!frame.overlong) {
            key = parsePayload(frame.payload);
        }
        // The skipped frame is not counted in completed, so a tick with nothing but repeats still
        // counts down below.
        if (key && isSuppressedRepeat(key->command, lastCommand_)) {
            // A held key: this frame only restarts the hold.
            holdCounter_ = kHoldTicks;
            continue;
        }
        if (key) {
            act(*key, frame.payload);
            // Remembered separately because a later click or wheel frame in this tick lands the
            // move and clears movePending_.
            if (key->command == kTrackballX || key->command == kTrackballY) moved = moved || movePending_;
        }
        // A presence answer or an unreadable frame sets 0, so the same key acts again right after
        // it.
        lastCommand_ = key ? key->command : 0;
        if (holdCounter_ == 0) holdCounter_ = kHoldTicks;
        ++completed;
    }

    if (movePending_) movePointer();
    if (moved) commandValueText_ = std::to_string(moveCommand_) + "/" + std::to_string(moveValue_);
    // After a first key press the counter is 6, and six ticks without a completed frame release
    // the key, about 150 ms. A suppressed repeat sets it back to 6 and this line makes it 5 in the
    // same tick, so five more quiet ticks are needed.
    if (completed == 0 && holdCounter_ > 0 && --holdCounter_ == 0) lastCommand_ = 0;
    inTick_ = false;
}

}  // namespace keyboard
