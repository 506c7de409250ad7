/*
 * Finds S-52 colours by token number and token numbers by name, both from one table whose index is
 * the token number.
 */
#include "chartengine/portrayal/colours.h"

namespace chartengine {

s52::Rgb tokenRgb(int table, Token token)
{
    const auto i = static_cast<std::size_t>(token);
    // A token value past the table's end gives a default colour instead of reading outside it.
    if (i >= s52::kTokenCount) return {};
    const auto& t = s52::kColourTokens[i];
    switch (table) {
    case kDusk: return t.dusk;
    case kNight: return t.night;
    default: return t.day;
    }
}

std::vector<ColourEntry> colourTable(int table)
{
    std::vector<ColourEntry> out;
    out.reserve(s52::kTokenCount);
    for (std::size_t i = 0; i < s52::kTokenCount; ++i)
        out.push_back({colourRef(tokenRgb(table, static_cast<Token>(i))), 0});
    return out;
}

int tokenByName(std::string_view name)
{
    // The match is exact, including case.
    for (std::size_t i = 0; i < s52::kTokenCount; ++i)
        if (s52::kColourTokens[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace chartengine
