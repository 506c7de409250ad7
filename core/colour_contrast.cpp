/*
 * Measures the contrast between packed colours and moves a colour until it stands out from a set
 * of others. standingOut turns the needed ratio into two luminance targets, lays out a path of
 * colours towards white and one towards black, and bisects the path that asks for the smaller
 * change. The mixing is done in linear light: linearOf decodes a channel and encodedOf rounds it
 * back to 8 bits.
 */
#include "core/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace core {

namespace {

double linearOf(ColourRef channel)
{
    const double x = double(channel & 0xFF) / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

ColourRef encodedOf(double linear)
{
    const double l = std::clamp(linear, 0.0, 1.0);
    const double x = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return ColourRef(std::clamp(std::lround(x * 255.0), 0L, 255L));
}

ColourRef fromLinear(double r, double g, double b) { return encodedOf(r) | (encodedOf(g) << 8) | (encodedOf(b) << 16); }

double worstContrast(ColourRef colour, const std::vector<ColourRef>& beneath)
{
    // 21 is the largest ratio there is, 1.05 / 0.05, so it serves as the starting value of the
    // minimum.
    double worst = 21.0;
    for (const ColourRef b : beneath) worst = std::min(worst, contrastRatio(colour, b));
    return worst;
}

// The least step (0..1) along a way whose colours grow in luminance with the
// step (or shrink, `darker`) at which the luminance passes `target`.
template <typename Way>
ColourRef firstReaching(const Way& way, double target, bool darker)
{
    const auto reached = [&](double s) {
        const double l = relativeLuminance(way(s));
        return darker ? l <= target : l >= target;
    };
    double lo = 0.0, hi = 1.0;
    // Thirty halvings narrow the step far below what 8-bit channels can show. hi moves only to
    // steps that reached the target, so the result reaches it provided step 1 does, which the
    // caller checks beforehand.
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2.0;
        (reached(mid) ? hi : lo) = mid;
    }
    return way(hi);
}

}  // namespace

double relativeLuminance(ColourRef c)
{
    return 0.2126 * linearOf(c) + 0.7152 * linearOf(c >> 8) + 0.0722 * linearOf(c >> 16);
}

double contrastRatio(ColourRef a, ColourRef b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ColourRef standingOut(ColourRef colour, const std::vector<ColourRef>& beneath, double needed)
{
    if (beneath.empty() || worstContrast(colour, beneath) >= needed) return colour;
    double darkest = 1.0, lightest = 0.0;
    for (const ColourRef b : beneath) {
        darkest = std::min(darkest, relativeLuminance(b));
        lightest = std::max(lightest, relativeLuminance(b));
    }
    // Lighter than the lightest beneath, or darker than the darkest.
    const double light = needed * (lightest + 0.05) - 0.05;
    // Both targets solve contrastRatio for the unknown luminance. With white beneath and 4.5
    // needed, dark is 1.05 / 4.5 - 0.05 = 0.183, while light is 4.675 and out of reach.
    const double dark = (darkest + 0.05) / needed - 0.05;
    const double own = relativeLuminance(colour);
    const double r = linearOf(colour), g = linearOf(colour >> 8), b = linearOf(colour >> 16);
    const double top = std::max({r, g, b});
    const auto lighter = [&](double s) {
        // Black has no channel to scale and would divide by zero below, so it rises through the
        // greys.
        if (top <= 0.0) return fromLinear(s, s, s);
        // The first half scales the channels up until the brightest is
        // full, the second mixes that with white.
        const double full = 1.0 / top;
        // Both halves give the channels times full at s = 0.5, so the path has no jump there.
        if (s <= 0.5) {
            const double k = 1.0 + (full - 1.0) * s * 2.0;
            return fromLinear(r * k, g * k, b * k);
        }
        const double t = (s - 0.5) * 2.0;
        return fromLinear(r * full * (1 - t) + t, g * full * (1 - t) + t, b * full * (1 - t) + t);
    };
    const auto darkerWay = [&](double s) { return fromLinear(r * (1 - s), g * (1 - s), b * (1 - s)); };
    const bool canLighten = light <= 1.0, canDarken = dark >= 0.0;
    // Each side is the contrast between the colour and one target; the smaller is the shorter way,
    // and a tie goes to lighter.
    if (canLighten && (!canDarken || (light + 0.05) / (own + 0.05) <= (own + 0.05) / (dark + 0.05)))
        return firstReaching(lighter, light, false);
    if (canDarken) return firstReaching(darkerWay, dark, true);
    return worstContrast(0xFFFFFF, beneath) >= worstContrast(0x000000, beneath) ? 0xFFFFFF : 0x000000;
}

}  // namespace core
