/*
 * Turns texts into framed bytes for the serial line and received bytes back into key commands. The
 * parser strips the framing and collects payloads, parsePayload reads a payload as numbers, and
 * commandWord packs them into one int. Only the parser keeps state between calls; the free
 * functions depend on their arguments alone.
 */
#include "keyboard/keyboard_frame.h"

namespace keyboard {

std::string frameText(std::string_view text)
{
    std::string frame;
    frame.reserve(text.size() + 2);
    frame.push_back(kStx);
    for (char c : text)
        if (c != kStx && c != kEtx && c != kFs) frame.push_back(c);
    frame.push_back(kEtx);
    return frame;
}

namespace {

bool isPayloadChar(char c) { return c == ',' || (c >= '0' && c <= '9'); }

// A decimal number of 1..maxDigits digits, nothing else.
std::optional<int> decimal(std::string_view s, std::size_t maxDigits)
{
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

void FrameParser::feed(std::string_view bytes, std::vector<ReceivedFrame>& out)
{
    for (char c : bytes) {
        // An STX restarts collecting even inside a frame, so a frame that lost its end is dropped
        // unreported.
        if (c == kStx) {
            collecting_ = true;
            overlong_ = false;
            payload_.clear();
            text_.clear();
            continue;
        }
        if (!collecting_) continue;
        if (c == kEtx || c == kFs) {
            ReceivedFrame frame;
            // Moving from payload_ is fine because reset() clears it before its next use.
            frame.payload = std::move(payload_);
            frame.presence = !overlong_ && text_ == kPresenceText;
            frame.overlong = overlong_;
            out.push_back(std::move(frame));
            reset();
            continue;
        }
        if (text_.size() >= kMaxFrameText) {
            overlong_ = true;
            continue;
        }
        text_.push_back(c);
        // text_ keeps every character for the presence test, payload_ only digits and commas:
        // "K52,1" leaves "52,1".
        if (isPayloadChar(c)) payload_.push_back(c);
    }
}

void FrameParser::reset()
{
    collecting_ = false;
    overlong_ = false;
    payload_.clear();
    text_.clear();
}

std::optional<KeyCommand> parsePayload(std::string_view payload)
{
    const auto comma = payload.find(',');
    std::string_view commandText = payload;
    std::string_view valueText;
    // "12,34" splits into 12 and 34. "12," keeps its comma in the command text, so decimal()
    // rejects it.
    if (comma != std::string_view::npos && comma + 1 < payload.size()) {
        commandText = payload.substr(0, comma);
        valueText = payload.substr(comma + 1, 5);
    }
    // More digits than the largest number can have are not a number here
    // (no overflow on a run of digits).
    const auto command = decimal(commandText, 9);
    if (!command || *command > kMaxCommand) return std::nullopt;
    KeyCommand key{*command, 0};
    if (!valueText.empty()) {
        const auto value = decimal(valueText, 5);
        if (!value || *value > kMaxValue) return std::nullopt;
        key.value = *value;
    }
    return key;
}

int commandWord(const KeyCommand& key)
{
    // 50 and 4 give 50 * 65536 + 4 = 3276804. The kMaxCommand limit keeps the sign bit clear, so a
    // parsed key never gives a negative word.
    return static_cast<int>((static_cast<unsigned>(key.command) << 16) | (static_cast<unsigned>(key.value) & 0xffffu));
}

}  // namespace keyboard
