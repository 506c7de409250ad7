// The S-52 colour tokens with their day, dusk and night colours, in the
// token order of the presentation library (NODTA, CURSR, CHBLK, ...).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace chartengine::s52 {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ColourToken {
    std::string_view name;
    Rgb day, dusk, night;
};

inline constexpr std::size_t kTokenCount = 67;
extern const std::array<ColourToken, kTokenCount> kColourTokens;

}  // namespace chartengine::s52
