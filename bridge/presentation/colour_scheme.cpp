#include "bridge/presentation/colour_scheme.h"

#include "core/colour_contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bridge {

namespace {

int clampScheme(int s) { return std::clamp(s, 0, 2); }

// One value per scheme.
ColorRef pick(int scheme, ColorRef day, ColorRef dusk, ColorRef night)
{
    return scheme == SchemeDay ? day : scheme == SchemeDusk ? dusk : night;
}

}  // namespace

QColor fromColorRef(ColorRef c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

ColorRef toColorRef(const QColor& c)
{
    return ColorRef(c.red()) | (ColorRef(c.green()) << 8) | (ColorRef(c.blue()) << 16);
}

QColor OverlayColourTable::colour(int n) const { return fromColorRef(entry(n)); }

void SetColourScheme(OverlayColourTable& t, int scheme, int presMode)
{
    const int s = clampScheme(scheme);
    auto& e = t.entries;
    t.back = pick(s, 0xFEFEFE, 0x303030, 0x303030);
    // By night nothing is brighter than by dusk: the night values are the
    // dusk ones or dimmer.  The alarm red is dark enough by dusk and night
    // for the yellow of entry 11 to be read on it, and the yellow (the
    // caution box) no longer the brightest area of the night screen.
    e[3] = pick(s, presMode == 1 ? 0x00B0FF : 0x00A0E0, 0x0080A0, 0x0080A0);
    e[9] = pick(s, 0x0000FF, 0x000080, 0x00006B);
    e[10] = pick(s, 0x000080, 0x000061, 0x000048);
    e[11] = pick(s, 0x00FFFF, 0x00B1B1, 0x00A0A0);
    e[12] = pick(s, 0x008080, 0x006161, 0x005050);
    e[13] = pick(s, 0x00FF00, 0x00B100, 0x008C00);
    e[14] = pick(s, 0x008000, 0x006100, 0x005000);
    e[15] = 0x000000;
    e[16] = pick(s, 0x808080, 0x616161, 0x505050);
    e[17] = pick(s, 0xC0C0C0, 0xC1C1C1, 0xA0A0A0);
    e[18] = pick(s, 0xFEFEFE, 0xB0B0B0, 0x909090);
    e[19] = pick(s, 0x808000, 0x616100, 0x505000);
    if (presMode == 1) {
        e[0] = pick(s, 0x0000FF, 0x000080, 0x0000A0);
        e[1] = pick(s, 0xFF0000, 0xB00000, 0xD00000);
        e[2] = pick(s, 0x00C000, 0x008000, 0x00A000);
        e[4] = pick(s, 0xFF00FF, 0x700070, 0x900090);
        e[6] = pick(s, 0x00B0FF, 0x004080, 0x006090);
        e[7] = 0x9A9AF8;
        e[8] = 0x73DDF0;
        e[24] = pick(s, 0x00A000, 0x006800, 0x008000);
        e[29] = s == SchemeDay ? 0x00F0FF : e[3];
        e[28] = e[0];
        e[30] = e[0];
        e[31] = e[2];
    }
    e[20] = e[25];
}

double relativeLuminance(ColorRef c) { return core::relativeLuminance(c); }

double contrastRatio(ColorRef a, ColorRef b) { return core::contrastRatio(a, b); }

ColorRef readableText(ColorRef text, ColorRef background, ColorRef fallback)
{
    return contrastRatio(text, background) >= kReadableContrast ? text : fallback;
}

ColourPair readablePair(std::initializer_list<ColorRef> backgrounds, std::initializer_list<ColorRef> texts)
{
    ColourPair best;
    double bestRatio = 0.0;
    for (const ColorRef b : backgrounds)
        for (const ColorRef t : texts) {
            const double r = contrastRatio(t, b);
            if (r >= kReadableContrast) return {b, t};
            if (r > bestRatio) {
                bestRatio = r;
                best = {b, t};
            }
        }
    return best;
}

ColorRef standingOut(ColorRef colour, const std::vector<ColorRef>& beneath, double needed)
{
    return core::standingOut(colour, beneath, needed);
}

OverlayColourTable chartSymbolColours(const OverlayColourTable& table, const std::vector<ColorRef>& chartAreas)
{
    OverlayColourTable out = table;
    for (ColorRef& e : out.entries) e = standingOut(e, chartAreas);
    return out;
}

ColourPair alarmColours(const OverlayColourTable& t)
{
    return readablePair({t.entry(0), t.entry(9)}, {t.entry(29), 0x000000, t.entry(11)});
}

ColourPair acknowledgedAlarmColours(const OverlayColourTable& t, ColorRef background)
{
    return readablePair({background}, {t.entry(0), t.entry(10), t.entry(11)});
}

ColourPair warningColours(const OverlayColourTable& t)
{
    // Where black does not read on the yellow (the chart's night yellow is
    // dark), the amber of entry 3 on the window colour (entry 36): no
    // brighter by night than the yellow bar by dusk.
    return readablePair({t.entry(29), t.entry(36)}, {0x000000, t.entry(3)});
}

ColourPair overScaleColours(const OverlayColourTable& t)
{
    return readablePair({t.entry(6), t.entry(3)}, {t.entry(5), 0x000000});
}

ColourPair underScaleColours(const OverlayColourTable& t)
{
    return readablePair({t.entry(24), t.entry(13)}, {t.entry(5), 0x000000});
}

std::array<ColorRef, kSystemColourCount> systemColours(const OverlayColourTable& t, int scheme, int presMode)
{
    const int s = clampScheme(scheme);
    // The button face is darker by night than by dusk, so that the texts
    // read on it without being brighter by night (a face lighter than the
    // button's own gradient leaves the text under 4.5:1).  By dusk and
    // night the texts take the chart palette's text colour (entry 29);
    // where a chart palette makes it too dark to read on the button face,
    // the scheme's own amber of entry 3 is taken instead.
    const ColorRef face = pick(s, 0xC0C0C0, 0x101010, 0x080808);
    const ColorRef text = s == SchemeDay ? 0x000000 : readableText(t.entry(29), face, t.entry(3));
    return {
        pick(s, 0x00FFFF, 0x007F7F, 0x007F7F),                     // info background
        s == SchemeDay && presMode == 1 ? 0xFFF5EB : t.entry(36),  // window
        text,                                                      // window text
        pick(s, 0xFFFFFF, 0x808080, 0x808080),                     // caption text
        text,                                                      // button text
        pick(s, 0x808080, 0x505050, 0x404040),                     // window frame
        pick(s, 0xD0D0D0, 0x404040, 0x202020),                     // 3-D light
        pick(s, 0xFFFFFF, 0x606060, 0x484848),                     // button highlight
        pick(s, 0x808080, 0x303030, 0x000000),                     // button shadow
        face,                                                      // button face
        pick(s, 0x666666, 0x707070, 0x666666),                     // grey text
        pick(s, 0xF0CAA6, 0x282828, 0x141414),                     // highlight
        pick(s, 0x000000, 0x909090, 0x808080),                     // highlight text
        pick(s, 0xB09000, 0x604000, 0x604000),                     // active caption
        pick(s, 0xB09000, 0x604000, 0x604000),                     // gradient active caption
        pick(s, 0x909090, 0x202020, 0x202020),                     // inactive caption
        pick(s, 0x909090, 0x202020, 0x202020),                     // gradient inactive caption
        pick(s, 0xC0C0C0, 0x585858, 0x585858),                     // active border
        pick(s, 0xC0C0C0, 0x585858, 0x585858),                     // inactive border
        pick(s, 0xFFFFFF, 0x808080, 0x808080),                     // inactive caption text
        pick(s, 0xC0C0C0, 0x404040, 0x303030),                     // application workspace
    };
}

ColorRef greyedLabelText(int scheme) { return pick(clampScheme(scheme), 0x4C4C4C, 0x808080, 0x7A7A7A); }

QPalette applicationPalette(const std::array<ColorRef, kSystemColourCount>& c, ColorRef greyedLabels)
{
    QPalette p;
    const auto set = [&](QPalette::ColorRole role, int element) {
        p.setColor(QPalette::All, role, fromColorRef(c[std::size_t(element)]));
    };
    set(QPalette::Base, SysWindow);
    set(QPalette::AlternateBase, SysWindow);
    set(QPalette::Text, SysWindowText);
    set(QPalette::WindowText, SysButtonText);
    set(QPalette::Window, SysButtonFace);
    set(QPalette::Button, SysButtonFace);
    set(QPalette::ButtonText, SysButtonText);
    set(QPalette::Light, SysButtonHighlight);
    set(QPalette::Midlight, Sys3dLight);
    set(QPalette::Dark, SysButtonShadow);
    set(QPalette::Mid, SysButtonShadow);
    set(QPalette::Shadow, SysWindowFrame);
    set(QPalette::Highlight, SysHighlight);
    set(QPalette::HighlightedText, SysHighlightText);
    set(QPalette::ToolTipBase, SysInfoBackground);
    p.setColor(QPalette::All, QPalette::ToolTipText,
               fromColorRef(readableText(c[SysWindowText], c[SysInfoBackground], 0x000000)));
    set(QPalette::PlaceholderText, SysGreyText);
    // Switched off: a control's text in the grey text; a label's (a readout
    // greyed while its sensor is lost) in the dimmed text that still reads.
    const QColor grey = fromColorRef(c[SysGreyText]);
    p.setColor(QPalette::Disabled, QPalette::Text, grey);
    p.setColor(QPalette::Disabled, QPalette::WindowText, fromColorRef(greyedLabels));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    return p;
}

ColorRef addSaturating(ColorRef colour, ColorRef offset)
{
    ColorRef out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const ColorRef sum = ((colour >> shift) & 0xFF) + ((offset >> shift) & 0xFF);
        out |= std::min<ColorRef>(sum, 0xFF) << shift;
    }
    return out;
}

ColorRef cursorColour(const OverlayColourTable& t, int scheme)
{
    const int s = clampScheme(scheme);
    return addSaturating(t.entry(43), pick(s, 0, 0x000810, 0x102040));
}

QImage swapImageColours(const QImage& image, const std::vector<ColorRef>& sources, const std::vector<ColorRef>& targets)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const std::size_t n = std::min(sources.size(), targets.size());
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            const ColorRef c = ColorRef(qRed(px)) | (ColorRef(qGreen(px)) << 8) | (ColorRef(qBlue(px)) << 16);
            for (std::size_t i = 0; i < n; ++i) {
                if (c == sources[i]) {
                    const QColor to = fromColorRef(targets[i]);
                    line[x] = qRgba(to.red(), to.green(), to.blue(), qAlpha(px));
                    break;
                }
            }
        }
    }
    return out;
}

ImageListSwap imageListSwap(int list, const OverlayColourTable& t, int image)
{
    ImageListSwap s;
    if (list == 1) {
        s.sources = {0x0000FF, 0x000080, 0x00FFFF, 0x008080, 0x00FF00, 0x008000,
                     0x000000, 0x808080, 0xC0C0C0, 0xFEFEFE, 0xFF0000};
        for (int e = 9; e <= 19; ++e) s.targets.push_back(t.entry(e));
    } else if (list >= 2 && list <= 4) {
        s.sources = {0x0000FF, 0xFF0000, 0x00FF00, 0x00FFFF, 0xFF00FF, 0x000000, 0xFFFF00};
        for (int e = 0; e <= 5; ++e) s.targets.push_back(t.entry(e));
        s.targets.push_back(t.back);
    } else if (list == 5) {
        static constexpr int kEntryByGroup[] = {5, 0, 3, 2};
        s.sources = {0x000000};
        s.targets = {t.entry(kEntryByGroup[std::clamp(image, 0, 15) / 4])};
    }
    return s;
}

bool ColourSchemeController::DaylightChange(int scheme, bool startupDone, bool keyboardPresent)
{
    if (!startupDone) return false;
    if (calibrationOff) {
        if (effects_.useCalibratedColours) effects_.useCalibratedColours();
        calibrationOff = false;
    }
    scheme_ = clampScheme(scheme);
    if (effects_.setViewScheme) effects_.setViewScheme(scheme_);
    changeReq_ = true;
    if (effects_.monitorCommand) effects_.monitorCommand(scheme_ + 2);
    if (keyboardPresent) {
        kbdDimmerLevel_ = scheme_ == SchemeNight ? 100 : 200;
        char text[16];
        std::snprintf(text, sizeof text, "A01,%03d", kbdDimmerLevel_ % 1000);
        if (effects_.keyboardText) effects_.keyboardText(QString::fromLatin1(text));
    }
    return true;
}

bool ColourSchemeController::needsRecolour(int list)
{
    if (list < 1 || list > 5) return false;
    int& done = listScheme_[std::size_t(list - 1)];
    if (done == scheme_) return false;
    done = scheme_;
    return true;
}

bool ColourSchemeController::needsCursors()
{
    bool& made = cursorsMade_[std::size_t(scheme_)];
    if (made) return false;
    made = true;
    return true;
}

}  // namespace bridge
