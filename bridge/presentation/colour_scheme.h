// The colour schemes of the display (day, dusk, night): the program's own
// colour table that every overlay draws with, the window colours of the
// application's palette, the recolouring of tool-bar images and chart
// cursors, and the scheme switch with its monitor and keyboard commands.
// Only this program is recoloured: the window colours become the
// application's palette, never the desktop's colours.
#pragma once

#include <QImage>
#include <QPalette>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace bridge {

// COLORREF values as the design gives them: 0x00BBGGRR.
using ColorRef = std::uint32_t;

enum ColourSchemeId : int { SchemeDay = 0, SchemeDusk = 1, SchemeNight = 2 };

inline constexpr int kOverlayColourCount = 49;

// `OverlayColors` with `OverlayBackColour`.  Colour codes of stored objects
// and tools select one place lower: code c is entry c - 1, code 0 the
// background; codes outside the table give the background.
struct OverlayColourTable {
    ColorRef back = 0xFEFEFE;
    std::array<ColorRef, kOverlayColourCount> entries{};

    ColorRef entry(int n) const { return n >= 0 && n < kOverlayColourCount ? entries[std::size_t(n)] : back; }
    ColorRef byCode(int code) const { return code >= 1 && code <= kOverlayColourCount ? entry(code - 1) : back; }
    QColor colour(int n) const;
};

QColor fromColorRef(ColorRef c);
ColorRef toColorRef(const QColor& c);

// The fixed entries of a scheme (`SetColourScheme`); entries that the chart
// palette gives are left as they are.  `presMode` 1: the program's own
// colours for entries 0..8, 24 and 28..31.
void SetColourScheme(OverlayColourTable& table, int scheme, int presMode);

// The 21 window colours of a scheme, in the design's element order.
enum SystemColourElement : int {
    SysInfoBackground,
    SysWindow,
    SysWindowText,
    SysCaptionText,
    SysButtonText,
    SysWindowFrame,
    Sys3dLight,
    SysButtonHighlight,
    SysButtonShadow,
    SysButtonFace,
    SysGreyText,
    SysHighlight,
    SysHighlightText,
    SysActiveCaption,
    SysGradientActiveCaption,
    SysInactiveCaption,
    SysGradientInactiveCaption,
    SysActiveBorder,
    SysInactiveBorder,
    SysInactiveCaptionText,
    SysAppWorkspace,
    kSystemColourCount,
};
// The contrast of two colours as the eye reads text on a background
// (relative luminances, 1.0 .. 21.0); texts below kReadableContrast on
// their background are too faint to read on a dark bridge.
double relativeLuminance(ColorRef c);
double contrastRatio(ColorRef a, ColorRef b);
inline constexpr double kReadableContrast = 4.5;
// `text` when it reads on `background`, else `fallback`.
ColorRef readableText(ColorRef text, ColorRef background, ColorRef fallback);

// A text colour on a background colour, both taken from the scheme's
// entries: the first background (in the order given) on which one of the
// texts reads, with the first text that reads on it; where none reads, the
// pair that reads best.
struct ColourPair {
    ColorRef background = 0;
    ColorRef text = 0;
};
ColourPair readablePair(std::initializer_list<ColorRef> backgrounds, std::initializer_list<ColorRef> texts);

// A symbol or a line that carries a meaning stands out from what lies under
// it at kSymbolContrast or more (3:1; a text needs kReadableContrast).
inline constexpr double kSymbolContrast = 3.0;
// `colour` in its own hue, made lighter or darker as little as it takes to
// stand out at `needed` from every colour of `beneath`: the way that takes
// less, lighter by scaling its channels up and then mixing in white, darker
// by scaling them down.  `colour` itself where it stands out already; black
// or white, whichever stands out better, where neither way reaches `needed`.
ColorRef standingOut(ColorRef colour, const std::vector<ColorRef>& beneath, double needed = kSymbolContrast);
// The table as the symbols and lines drawn over the chart use it (the
// targets in each of their states, the own ship with its vectors, the
// tools): every entry standing out from each of `chartAreas`, the colours
// the chart fills its areas with in the scheme.  The table's own entries stay
// what the windows and boxes are drawn in.
OverlayColourTable chartSymbolColours(const OverlayColourTable& table, const std::vector<ColorRef>& chartAreas);

// The coloured boxes and rows of the display, each its entries as the
// design gives them first, then what the scheme has that reads:
// a standing alarm (rows of the alarm list and the dangers found, the
// chart timer): entry 29 on entry 0, else on the alarm red (9);
ColourPair alarmColours(const OverlayColourTable& table);
// an acknowledged alarm on the list's own background: entry 0, else the
// dark red (10), else the scheme's yellow (11);
ColourPair acknowledgedAlarmColours(const OverlayColourTable& table, ColorRef background);
// a warning or caution (black on entry 29's yellow, else the amber of
// entry 3 on the window colour, entry 36);
ColourPair warningColours(const OverlayColourTable& table);
// the chart shown larger than compiled (over-scale, entry 6, else the
// amber of entry 3) and smaller (under-scale, entry 24, else the green of
// entry 13), each with entry 5 or black; the dead-reckoning box (entry 6).
ColourPair overScaleColours(const OverlayColourTable& table);
ColourPair underScaleColours(const OverlayColourTable& table);

std::array<ColorRef, kSystemColourCount> systemColours(const OverlayColourTable& table, int scheme, int presMode);
// The text of a label greyed while what it shows is not current (the
// position dead-reckoned): dimmer than the scheme's text, still read at
// kReadableContrast on the window.  Switched-off controls take the grey
// text of the window colours (dimmer still, at least 3:1).
ColorRef greyedLabelText(int scheme);
// The application palette from those colours.
QPalette applicationPalette(const std::array<ColorRef, kSystemColourCount>& colours, ColorRef greyedLabels);

// A colour plus an offset, each of red, green and blue added on its own and
// held at 255 (no carry into the next channel).
ColorRef addSaturating(ColorRef colour, ColorRef offset);
// The chart cursors' colour of a scheme: entry 43, lifted at dusk and night.
ColorRef cursorColour(const OverlayColourTable& table, int scheme);

// Every pixel of a source colour takes the target colour at the same index.
QImage swapImageColours(const QImage& image, const std::vector<ColorRef>& sources,
                        const std::vector<ColorRef>& targets);

// The tool-bar image lists (1 main, 2 symbol, 3 line, 4 route, 5 waypoint
// editor): the colour swap of list n in the current table.
struct ImageListSwap {
    std::vector<ColorRef> sources;
    std::vector<ColorRef> targets;
};
ImageListSwap imageListSwap(int list, const OverlayColourTable& table, int image = 0);

// The scheme switch (`TForm1::DaylightChange`) and which image lists and
// cursors still need the current scheme.
class ColourSchemeController {
public:
    struct Effects {
        std::function<void(int scheme)> setViewScheme;     // both chart views
        std::function<void(int command)> monitorCommand;   // SendMonitorCommand
        std::function<void(const QString&)> keyboardText;  // KbdPutString
        std::function<void()> useCalibratedColours;        // MapManager::UseCalibratedColours(1)
    };
    explicit ColourSchemeController(Effects effects) : effects_(std::move(effects)) {}

    // The selector chose `scheme`.  Nothing before start-up is done.
    // Returns true when the change was taken (SchemeChangeReq set).
    bool DaylightChange(int scheme, bool startupDone, bool keyboardPresent);
    int scheme() const { return scheme_; }
    // The 100 ms tick takes the request.
    bool takeSchemeChangeReq()
    {
        const bool r = changeReq_;
        changeReq_ = false;
        return r;
    }
    bool calibrationOff = false;  // TForm1.CalibrationOff

    // True when image list n (1..5) must be recoloured for the current
    // scheme; marks it done.
    bool needsRecolour(int list);
    // True once per scheme: the chart cursors must be made.
    bool needsCursors();

private:
    Effects effects_;
    int scheme_ = SchemeDay;
    bool changeReq_ = false;
    int kbdDimmerLevel_ = -1;
    std::array<int, 5> listScheme_{};  // scheme each list was recoloured for (day at start)
    std::array<bool, 3> cursorsMade_{};
};

}  // namespace bridge
