/*
 * Cuts a port's byte stream into sentences. assemble() looks for a start byte and passes it and
 * what follows to feedInside(), which collects up to the carriage return and reports to the sink.
 * The state lives in the object, so a sentence may be spread over several reads.
 */
#include "relay/sentence_assembler.h"

#include "relay/relay_settings.h"
#include "relay/sentence_filter.h"

namespace relay {

void SentenceAssembler::reset()
{
    count_ = 0;
    inSentence_ = false;
    typeIndex_ = 0;
    pendingA_ = false;
    lastByte_ = 0;
}

bool SentenceAssembler::feedInside(uint8_t byte, uint32_t& errorWord, const RelaySettings& settings, int port,
                                   SentenceSink& sink)
{
    // Runs when the seventh byte arrives, before it is stored. "$GPGGA" gives the key "$GGA",
    // leaving out the two characters after the "$".
    if (count_ == 6) {
        const char key[4] = {buffer_[0], buffer_[3], buffer_[4], buffer_[5]};
        typeIndex_ = sentenceTypeIndex(key);
    }
    // An error that came while no sentence was open waits here and drops the next one at its first
    // byte. Clearing the word limits the loss to one sentence.
    if (errorWord != 0) {
        const uint32_t word = errorWord;
        errorWord = 0;
        inSentence_ = false;
        sink.sentenceDropped(word);
        return false;
    }
    if (byte == '\r') {
        inSentence_ = false;
        // A sentence ending before six characters keeps type 0 and passes just with "All".
        const bool passed = settings.all(port) || (typeIndex_ > 0 && settings.filter(port, typeIndex_));
        sink.sentenceEnded(std::string_view(buffer_, static_cast<size_t>(count_)), passed);
        return true;
    }
    // Past the 500th character the bytes only land in the spare place,
    // which the end of the sentence cuts off.
    buffer_[count_] = static_cast<char>(byte);
    if (count_ < kMaxSentence) ++count_;
    return false;
}

int SentenceAssembler::assemble(const uint8_t* data, size_t size, uint32_t& errorWord, bool conversionPort,
                                const RelaySettings& settings, int port, SentenceSink& sink)
{
    if (port < 0 || port >= kPortCount) return 0;
    int ended = 0;
    // An "A" held back under conversion must not start a record after the port's role changed.
    if (!conversionPort) pendingA_ = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        const uint8_t before = i > 0 ? data[i - 1] : lastByte_;
        if (!inSentence_) {
            if (pendingA_) {
                // The "A" that ended the previous read starts a record
                // when this byte is "#".
                pendingA_ = false;
                if (byte == '#') {
                    count_ = 0;
                    typeIndex_ = 0;
                    inSentence_ = true;
                    // Feeds the held "A" first; the "#" follows through the common call below.
                    if (feedInside('A', errorWord, settings, port, sink)) ended = 1;
                }
            }
        }
        if (!inSentence_) {
            bool start = false;
            if (conversionPort) {
                if (byte == 'A') {
                    if (before == '\n' || (i + 1 < size && data[i + 1] == '#'))
                        start = true;
                    else if (i + 1 == size)
                        pendingA_ = true;
                }
            } else {
                start = byte == '$' || byte == '!';
            }
            if (!start) continue;
            count_ = 0;
            typeIndex_ = 0;
            inSentence_ = true;
        }
        if (feedInside(byte, errorWord, settings, port, sink)) ended = 1;
    }
    // Lets the next read see whether its first byte follows a line feed.
    if (size > 0) lastByte_ = data[size - 1];
    return ended;
}

}  // namespace relay
