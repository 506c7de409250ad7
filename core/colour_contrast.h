// The contrast of colours as the eye reads them (WCAG's relative luminance
// and contrast ratio), and a colour made to stand out from what lies under
// it.  Colours as 0x00BBGGRR.
#pragma once

#include <cstdint>
#include <vector>

namespace core {

using ColourRef = std::uint32_t;  // 0x00BBGGRR

double relativeLuminance(ColourRef c);
// 1.0 .. 21.0
double contrastRatio(ColourRef a, ColourRef b);
// `colour` in its own hue, made lighter or darker as little as it takes to
// stand out at `needed` from every colour of `beneath`: the way that takes
// less, lighter by scaling its channels up and then mixing in white, darker
// by scaling them down.  `colour` itself where it stands out already; black
// or white, whichever stands out better, where neither way reaches `needed`.
ColourRef standingOut(ColourRef colour, const std::vector<ColourRef>& beneath, double needed);

}  // namespace core
