// Cuts the bytes read from one serial port into NMEA sentences.
//
// A sentence starts at "$" or "!" (on the conversion port: at an "A" that
// is followed by "#" or follows a line feed) and ends at CR; it keeps its
// first 500 characters.  Bytes outside a sentence are skipped.  Fixed
// buffers, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace relay {

class RelaySettings;

class SentenceSink {
public:
    virtual ~SentenceSink() = default;
    // A sentence ended (without its CR).  `passed` tells whether the
    // port's filter lets it through.
    virtual void sentenceEnded(std::string_view text, bool passed) = 0;
    // The sentence in progress was dropped for the comm errors of the poll.
    virtual void sentenceDropped(uint32_t errorWord) = 0;
};

class SentenceAssembler {
public:
    static constexpr int kMaxSentence = 500;

    // Runs the bytes of one read through the assembly.  `errorWord` is the
    // comm-error word of this poll; it is cleared when it drops a sentence.
    // Returns 1 when a sentence ended in these bytes, else 0.
    int assemble(const uint8_t* data, size_t size, uint32_t& errorWord, bool conversionPort,
                 const RelaySettings& settings, int port, SentenceSink& sink);

    // Forgets any sentence in progress (the port was closed).
    void reset();

    bool inSentence() const { return inSentence_; }

private:
    // One byte inside a sentence; true when the sentence ended with it.
    bool feedInside(uint8_t byte, uint32_t& errorWord, const RelaySettings& settings, int port, SentenceSink& sink);

    char buffer_[kMaxSentence + 1] = {};
    int count_ = 0;
    bool inSentence_ = false;
    int typeIndex_ = 0;
    // Conversion port: an "A" ended the previous read and waits for its
    // next byte to tell whether it starts a record.
    bool pendingA_ = false;
    uint8_t lastByte_ = 0;  // last byte of the previous read
};

}  // namespace relay
