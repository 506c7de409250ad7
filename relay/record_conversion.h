// Turns one voyage data recorder record into "$PQVRA" sentences.
//
// The record starts with "A"; its A groups separate fields with "#", its D
// groups with "@".  A-steps 3, 4, 5, 6, 9, 10, 11, 12 then D-steps 1, 2, 7,
// 8, 13, 14 read on from one cursor; each step that completes makes one
// sentence "$PQVRA,<n>,A,<8 fields>" or "$PQVRA,<n>,D,<16 fields>".
#pragma once

#include <functional>
#include <string_view>

namespace relay {

class RecordConverter {
public:
    // Longest converted sentence (without CR LF); a step whose text would
    // be longer is consumed but makes no sentence.
    static constexpr int kMaxText = 197;

    using Emit = std::function<void(std::string_view sentence)>;

    // Runs all steps over `record` and calls `send` for each sentence made.
    // Returns the number of sentences.
    int convert(std::string_view record, const Emit& send);

private:
    bool stepA(int step, std::string_view record);
    bool stepD(int step, std::string_view record);
    void begin(int step, char letter);
    void append(char c);

    size_t cursor_ = 0;
    char scratch_[kMaxText + 1] = {};
    int length_ = 0;
    bool overflow_ = false;
};

}  // namespace relay
