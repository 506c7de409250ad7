// The colours of the radar picture: how an echo level (0..255) over a
// background pixel becomes a screen colour.  Either a ramp of the view's
// radar echo colour, or 256 colours with alpha from the radar colour file
// "default.rcl" (sections "DAY Radar Colors", "DUSK Radar Colors" and
// "NIGHT Radar Colors" for the view's colour schemes 0, 1 and 2).
//
// Three 64 KiB tables per colour channel give each output channel with one
// read: table[background * 256 + level].  Not thread-safe: the manager
// rebuilds them under its draw lock.
#pragma once

#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace radar {

// COLORREF order: red | green << 8 | blue << 16.
using ColorRef = std::uint32_t;
inline constexpr ColorRef rgbRef(int r, int g, int b)
{
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

struct LevelColour {
    int r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const LevelColour&, const LevelColour&) = default;
};

inline constexpr char kRadarColourFile[] = "default.rcl";

// One value of the colour file, read by character position (1-based):
// 3-5 red, 7-9 green, 11-13 blue, 15-17 alpha, each trimmed and read as a
// decimal number (0 when not a number) and held to 0..255.
LevelColour parseLevelColour(const std::string& value);

// The section of a colour scheme (0 day, 1 dusk, 2 night); empty for others.
std::string colourFileSection(int scheme);

class RadarColours {
public:
    RadarColours();

    // The ramp of an echo colour: level 0 leaves the background, level 240
    // and above blend at the full transparency.
    void buildRamp(ColorRef echo, float transparency);
    // Reads one scheme's section of a colour file into the tables.  False
    // (tables unchanged, `error` set) when the file lacks any of the three
    // sections.
    bool loadColourFile(const QString& path, int scheme, float transparency, std::string* error = nullptr);

    ColorRef solidColour() const { return solid_; }
    int levelCount() const { return levelCount_; }
    int visibilityThreshold() const { return threshold_; }
    float transparency() const { return transparency_; }

    // The colour of `level` over a background pixel.
    QRgb blend(QRgb background, int level) const
    {
        if (solidAllowed_ && level >= levelCount_) return solidRgb_;
        const int r = qRed(background), g = qGreen(background), b = qBlue(background);
        return qRgb(red_[static_cast<std::size_t>(r * 256 + level)], green_[static_cast<std::size_t>(g * 256 + level)],
                    blue_[static_cast<std::size_t>(b * 256 + level)]);
    }
    // True when level 0 leaves every background unchanged (the drawing
    // then skips pixels without echo).
    bool levelZeroClear() const { return levelZeroClear_; }

private:
    void fillLevel(int level, int r, int g, int b, double alpha);
    void finish();

    std::vector<std::uint8_t> red_, green_, blue_;
    ColorRef solid_ = 0;
    QRgb solidRgb_ = 0;
    bool solidAllowed_ = true;
    bool levelZeroClear_ = true;
    int levelCount_ = 240;
    int threshold_ = 0;
    float transparency_ = 1.0F;
    int topAlpha_ = 255;
};

}  // namespace radar
