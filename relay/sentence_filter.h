// Sentence types the relay filters by, and the comm-error word of a poll.
#pragma once

#include <cstdint>
#include <string>

namespace relay {

// The 19 filterable types; index 1 (DBT) .. 19 (WPL), 0 = not in the table.
inline constexpr const char kSentenceTypeTable[] =
    "$DBT$DPT$DTM$GGA$GLL$GNS$HDT$MTW$MWV$OSD$RMC$ROT$RSD$RTE$TTM$VBW$VHW$VTG$WPL";
inline constexpr int kSentenceTypeCount = 19;

// Type index of a four-character key such as "$GGA" (start character and
// the three letters of the sentence formatter).
int sentenceTypeIndex(const char key[4]);
// The three-letter name of a type index 1..19 ("GGA"), empty otherwise.
std::string sentenceTypeName(int index);

// Comm errors seen on a port during one poll.
enum CommError : uint32_t {
    kCommRxOverrun = 0x0001,  // receive queue overflow
    kCommOverrun = 0x0002,    // hardware overrun
    kCommParity = 0x0004,
    kCommFrame = 0x0008,
    kCommBreak = 0x0010,
    kCommTxFull = 0x0100,
    kCommIo = 0x0400,
    kCommMode = 0x8000,
};

// The monitor text of an error word: the last of the set flags in the
// order break, frame, I/O, mode, overrun, rx overrun, parity, tx full,
// followed by " Error!".
std::string commErrorText(uint32_t errorWord);

}  // namespace relay
