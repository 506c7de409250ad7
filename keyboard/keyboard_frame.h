// Frames of the bridge keyboard's serial line: STX, text, ETX in both
// directions; from the keyboard an FS also ends a frame.  A received frame's
// text is a command number, or a command number, a comma and a value, both
// decimal; "A00" answers the presence query.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keyboard {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kFs = 0x1c;

// The presence query sent to the keyboard and the keyboard's answer.
inline constexpr std::string_view kPresenceText = "A00";

// STX + text + ETX.  Framing bytes inside the text are left out, so one
// text always goes out as one frame.
std::string frameText(std::string_view text);

// One frame as received.
struct ReceivedFrame {
    std::string payload;    // the payload characters ("," and digits) in order
    bool presence = false;  // the frame's text was the presence answer "A00"
    bool overlong = false;  // longer than the parser keeps: never valid
};

// Assembles frames from the bytes of the line.  The state is kept between
// calls, so a frame that arrives over two reads is still one frame.  Between
// a frame's end and the next STX nothing is collected.
class FrameParser {
public:
    // Longest frame text kept; a longer frame is reported as overlong.
    static constexpr std::size_t kMaxFrameText = 64;

    // Feeds received bytes; the frames they complete are appended to `out`.
    void feed(std::string_view bytes, std::vector<ReceivedFrame>& out);
    // Forgets a frame in progress (the port was reopened).
    void reset();
    bool collecting() const { return collecting_; }

private:
    bool collecting_ = false;
    bool overlong_ = false;
    std::string payload_;
    std::string text_;
};

// A key frame's meaning.
struct KeyCommand {
    int command = 0;
    int value = 0;

    bool operator==(const KeyCommand&) const = default;
};

// Largest command number and value: each fills 16 bits of a command word.
inline constexpr int kMaxCommand = 0x7fff;
inline constexpr int kMaxValue = 0xffff;

// Reads a payload: with a comma that is not the last character, the command
// is the text before it and the value at most 5 characters after it;
// otherwise the whole payload is the command and the value is 0.  Nothing
// when a part is not a decimal number, the command is above kMaxCommand or
// the value above kMaxValue.
std::optional<KeyCommand> parsePayload(std::string_view payload);

// The mailbox command word of a key: command * 65536 OR value.
int commandWord(const KeyCommand& key);

}  // namespace keyboard
