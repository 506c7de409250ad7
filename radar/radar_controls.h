// The main window's radar controls as values: the highlight switch (three
// positions), the transparency slider and the stored transparency step.
// The window binds them to RadarManager3::SetHighlight, SetMultiColour and
// SetTransparency.
#pragma once

#include <cstdint>

namespace radar {

struct HighlightChoice {
    bool multiColour = false;
    bool highlight = false;
};

// Position 0: the colour file's colours when the setting `radar_multicol`
// allows them; 1: the echo colour; 2: the highlight colour.
inline HighlightChoice radarHighlightSwitch(int position, bool multiColourAllowed)
{
    return {multiColourAllowed && position == 0, position == 2};
}

// The switch position the settings give at start: 0 multi-colour, 2
// highlight, else 1.
inline int radarHighlightPosition(bool multiColourAllowed, bool highlightSetting)
{
    if (multiColourAllowed) return 0;
    return highlightSetting ? 2 : 1;
}

// Transparency of slider position p: (p + 4) x 0.1 with highlight, else
// (p + 6) x 0.05.
inline float radarTransparency(int position, bool highlight)
{
    return highlight ? static_cast<float>((position + 4) * 0.1) : static_cast<float>((position + 6) * 0.05);
}

// The stored transparency step `radar_transp` (4..10; another value counts
// as 10) as the slider's position.
inline int radarTransparencySlider(std::int32_t radarTransp)
{
    if (radarTransp < 4 || radarTransp > 10) radarTransp = 10;
    return radarTransp - 4;
}

}  // namespace radar
