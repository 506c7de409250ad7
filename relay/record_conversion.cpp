/*
 * Cuts one record into sentences. begin() writes the head into scratch_, then stepA() or stepD()
 * copies fields from cursor_ on, turning separators into commas. The cursor is shared and only
 * moves forward, so the order of the steps decides which group gets which number.
 */
#include "relay/record_conversion.h"

#include <cstdio>

namespace relay {

void RecordConverter::begin(int step, char letter)
{
    length_ = std::snprintf(scratch_, sizeof scratch_, "$PQVRA,%d,%c", step, letter);
    overflow_ = false;
}

void RecordConverter::append(char c)
{
    if (length_ >= kMaxText) {
        overflow_ = true;
        return;
    }
    scratch_[length_++] = c;
}

bool RecordConverter::stepA(int step, std::string_view record)
{
    begin(step, 'A');
    int hashes = 0;
    while (true) {
        if (cursor_ >= record.size() || record[cursor_] == '*') return false;
        const char c = record[cursor_];
        // An @ ends the A groups. A group cut short is padded to eight commas: after 3 separators
        // 5 more follow. The cursor stays on the @ for the D steps.
        if (c == '@') {
            if (hashes == 0) return false;
            while (hashes < 8) {
                append(',');
                ++hashes;
            }
            return true;
        }
        if (c == '#') {
            // The ninth # is not consumed, as it is also the first separator of the next group.
            if (++hashes == 9) return true;
            append(',');
        } else {
            append(c);
        }
        ++cursor_;
    }
}

bool RecordConverter::stepD(int step, std::string_view record)
{
    begin(step, 'D');
    int ats = 0;
    while (true) {
        if (cursor_ >= record.size()) return false;
        const char c = record[cursor_];
        if (c == '*' || c == '#') return false;
        if (c == '@') {
            if (++ats == 17) return true;
            append(',');
        } else {
            append(c);
        }
        ++cursor_;
    }
}

int RecordConverter::convert(std::string_view record, const Emit& send)
{
    static constexpr int kStepsA[] = {3, 4, 5, 6, 9, 10, 11, 12};
    static constexpr int kStepsD[] = {1, 2, 7, 8, 13, 14};
    cursor_ = 1;
    int made = 0;
    for (int step : kStepsA) {
        if (stepA(step, record) && !overflow_) {
            // The view points into scratch_, which the next step overwrites, so send must use or
            // copy it at once.
            send(std::string_view(scratch_, static_cast<size_t>(length_)));
            ++made;
        }
    }
    for (int step : kStepsD) {
        if (stepD(step, record) && !overflow_) {
            send(std::string_view(scratch_, static_cast<size_t>(length_)));
            ++made;
        }
    }
    return made;
}

}  // namespace relay
