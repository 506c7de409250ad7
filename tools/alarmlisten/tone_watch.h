// Listening to the alarm sound as a recording of the loudspeaker has it:
// which of its two tones (1000 Hz and 750 Hz) sound in each short block of
// the recording, found by frequency (the Goertzel filter), and whether both
// sound in every 2.4 s cycle of the alarm.  Used by the `alarmlisten` tool
// (the demo listens with it) and by the tests that record a sound server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace alarmlisten {

inline constexpr double kHighHz = 1000.0;
inline constexpr double kLowHz = 750.0;
inline constexpr double kCycleSeconds = 2.4;
inline constexpr int kBlockMs = 25;

enum ToneBits : std::uint8_t { HighTone = 1, LowTone = 2 };

// One entry per `kBlockMs` of mono 16-bit samples at `rate`: the tones
// that carry most of the block's sound (a quiet block has none).
std::vector<std::uint8_t> toneBlocks(const std::int16_t* samples, std::size_t count, int rate);

struct CycleReport {
    double firstToneS = -1;  // seconds into the recording; -1 no tone at all
    int cycles = 0;          // whole 2.4 s cycles between `from` and `until`
    int heard = 0;           // of them, with both tones
    double longestGapS = 0;  // longest stretch without a tone, within the span
    std::string pattern;     // one letter a cycle: 'X' both tones, 'h'/'l' one, '.' none
    // The fewest cycles with both tones among any five cycles in a row (all
    // of them when fewer than five).
    int fewestInFive = 0;
};

// The cycles from `fromS` (or, when negative, from the first tone) up to
// `untilS` seconds into the recording (negative: to its end).
CycleReport cycles(const std::vector<std::uint8_t>& blocks, double fromS, double untilS);

// Seconds into the recording of the last block with a tone; -1 none.
double lastToneS(const std::vector<std::uint8_t>& blocks);

}  // namespace alarmlisten
