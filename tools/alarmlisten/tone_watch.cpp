/*
 * Turns mono samples into one byte of tone bits per block, then judges those bytes against the
 * alarm's cycle. toneBlocks() comes first, and cycles() and lastToneS() work on its result alone,
 * so they need neither samples nor rate. They take a block's time from its index times kBlockMs.
 * No state is kept between calls.
 */
#include "tools/alarmlisten/tone_watch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace alarmlisten {

namespace {

// The share of the block's power at `hz`: 1 for a pure tone there, near 0
// for sound elsewhere.
double share(const std::int16_t* x, std::size_t n, int rate, double hz, double energy)
{
    // The recurrence needs one cosine per block. For a sine of amplitude A the power comes to
    // (A*n/2)^2 and the energy to A^2/2, so the returned ratio is 1.
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = double(x[i]) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2.0 * power / (double(n) * double(n) * energy);
}

}  // namespace

std::vector<std::uint8_t> toneBlocks(const std::int16_t* samples, std::size_t count, int rate)
{
    std::vector<std::uint8_t> out;
    const std::size_t n = std::size_t(rate) * kBlockMs / 1000;
    if (n == 0) return out;
    // A last piece shorter than a block is dropped.
    for (std::size_t at = 0; at + n <= count; at += n) {
        const std::int16_t* x = samples + at;
        double energy = 0;
        for (std::size_t i = 0; i < n; ++i) energy += double(x[i]) * double(x[i]);
        energy /= double(n);
        std::uint8_t tones = 0;
        // Quieter than about -50 dBFS is silence.
        if (energy > 100.0 * 100.0) {
            if (share(x, n, rate, kHighHz, energy) > 0.5) tones |= HighTone;
            if (share(x, n, rate, kLowHz, energy) > 0.5) tones |= LowTone;
        }
        out.push_back(tones);
    }
    return out;
}

CycleReport cycles(const std::vector<std::uint8_t>& blocks, double fromS, double untilS)
{
    CycleReport r;
    const double block = kBlockMs / 1000.0;
    const auto first = std::find_if(blocks.begin(), blocks.end(), [](std::uint8_t b) { return b != 0; });
    if (first != blocks.end()) r.firstToneS = double(first - blocks.begin()) * block;
    const double end = untilS < 0 ? double(blocks.size()) * block : std::min(untilS, double(blocks.size()) * block);
    const double start = fromS >= 0 ? fromS : r.firstToneS;
    if (start < 0) return r;
    // The small addition keeps a span of exactly whole cycles from losing one to rounding; 34 s
    // gives 14.
    r.cycles = std::max(0, int(std::floor((end - start) / kCycleSeconds + 1e-9)));
    for (int c = 0; c < r.cycles; ++c) {
        const auto b0 = std::size_t(std::lround((start + c * kCycleSeconds) / block));
        const auto b1 = std::min(blocks.size(), std::size_t(std::lround((start + (c + 1) * kCycleSeconds) / block)));
        // The tones sound in turn, so their bits are gathered over the cycle's blocks, 96 of them
        // at 25 ms.
        std::uint8_t seen = 0;
        for (std::size_t b = b0; b < b1; ++b) seen |= blocks[b];
        r.pattern += seen == (HighTone | LowTone) ? 'X' : seen == HighTone ? 'h' : seen == LowTone ? 'l' : '.';
        if (seen == (HighTone | LowTone)) ++r.heard;
    }
    const int window = std::min(5, r.cycles);
    r.fewestInFive = window;
    for (int c = 0; c + window <= r.cycles; ++c)
        r.fewestInFive =
            std::min(r.fewestInFive, int(std::count(r.pattern.begin() + c, r.pattern.begin() + c + window, 'X')));
    double last = start;
    const auto b0 = std::size_t(std::lround(start / block));
    const auto b1 = std::min(blocks.size(), std::size_t(std::lround(end / block)));
    for (std::size_t b = b0; b < b1; ++b) {
        if (!blocks[b]) continue;
        // With tones in blocks 0 and 3 only, the gap runs from 0.025 to 0.075 s.
        r.longestGapS = std::max(r.longestGapS, double(b) * block - last);
        last = double(b + 1) * block;
    }
    r.longestGapS = std::max(r.longestGapS, end - last);
    return r;
}

double lastToneS(const std::vector<std::uint8_t>& blocks)
{
    // Tests before decrementing, so the unsigned index cannot run below zero.
    for (std::size_t b = blocks.size(); b-- > 0;)
        if (blocks[b]) return double(b) * kBlockMs / 1000.0;
    return -1;
}

}  // namespace alarmlisten
