/*
 * Fills the blending tables from one of two sources. buildRamp() and loadColourFile() each work
 * out a colour and an alpha for all 256 levels, pass them to fillLevel(), and set the solid colour
 * and level count. finish() must run last, as it derives from these the flags that let drawing
 * take its shortcuts.
 */
#include "radar/radar_colours.h"

#include "platform/ini_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace radar {

namespace {

int fieldAt(const std::string& value, std::size_t first)
{
    // Characters first..first+2 (1-based).
    if (value.size() < first) return 0;
    std::string field = value.substr(first - 1, 3);
    const auto notBlank = [](char c) { return c != ' ' && c != '\t'; };
    field.erase(field.begin(), std::find_if(field.begin(), field.end(), notBlank));
    field.erase(std::find_if(field.rbegin(), field.rend(), notBlank).base(), field.end());
    // The whole field must be a number: "12," gives 0, not 12, and so does an empty field.
    // from_chars() accepts no leading blanks, hence the trimming above.
    int n = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
    if (ec != std::errc() || end != field.data() + field.size()) return 0;
    return std::clamp(n, 0, 255);
}

}  // namespace

LevelColour parseLevelColour(const std::string& value)
{
    return {fieldAt(value, 3), fieldAt(value, 7), fieldAt(value, 11), fieldAt(value, 15)};
}

std::string colourFileSection(int scheme)
{
    switch (scheme) {
    case 0: return "DAY Radar Colors";
    case 1: return "DUSK Radar Colors";
    case 2: return "NIGHT Radar Colors";
    default: return {};
    }
}

RadarColours::RadarColours() : red_(65536), green_(65536), blue_(65536) { buildRamp(rgbRef(0, 235, 0), 1.0F); }

// `alpha` must lie in 0..1, as only the upper end of the result is held. Red 200 at alpha 0.5 over
// background 100 gives 100 + 50 = 150.
void RadarColours::fillLevel(int level, int r, int g, int b, double alpha)
{
    for (int x = 0; x < 256; ++x) {
        const double keep = x * (1.0 - alpha);
        const auto i = static_cast<std::size_t>(x * 256 + level);
        red_[i] = static_cast<std::uint8_t>(std::min(255.0, std::floor(r * alpha + keep)));
        green_[i] = static_cast<std::uint8_t>(std::min(255.0, std::floor(g * alpha + keep)));
        blue_[i] = static_cast<std::uint8_t>(std::min(255.0, std::floor(b * alpha + keep)));
    }
}

void RadarColours::finish()
{
    // solid_ has red in its low byte while QRgb has blue there, so the channels are moved one by
    // one.
    solidRgb_ = qRgb(static_cast<int>(solid_ & 0xFF), static_cast<int>((solid_ >> 8) & 0xFF),
                     static_cast<int>((solid_ >> 16) & 0xFF));
    // The solid shortcut paints the top levels without blending: only right
    // when they are opaque.
    solidAllowed_ = transparency_ >= 1.0F && topAlpha_ >= 255;
    levelZeroClear_ = true;
    for (int x = 0; x < 256 && levelZeroClear_; ++x) {
        const auto i = static_cast<std::size_t>(x * 256);
        levelZeroClear_ = red_[i] == x && green_[i] == x && blue_[i] == x;
    }
}

// `transparency` works as opacity: at 0.8, level 120 blends with 120 / 240 * 0.8 = 0.4, and levels
// 240 to 255 with 0.8.
void RadarColours::buildRamp(ColorRef echo, float transparency)
{
    transparency_ = transparency;
    threshold_ = 0;
    levelCount_ = 240;
    topAlpha_ = 255;
    solid_ = echo;
    const int r = static_cast<int>(echo & 0xFF), g = static_cast<int>((echo >> 8) & 0xFF),
              b = static_cast<int>((echo >> 16) & 0xFF);
    for (int i = 0; i < 256; ++i) fillLevel(i, r, g, b, std::min(i, 240) / 240.0 * transparency);
    finish();
}

bool RadarColours::loadColourFile(const QString& path, int scheme, float transparency, std::string* error)
{
    platform::IniFile ini;
    ini.load(path);
    const auto sections = ini.sections();
    for (int s = 0; s < 3; ++s) {
        if (std::find(sections.begin(), sections.end(), colourFileSection(s)) == sections.end()) {
            if (error) *error = "The specified file is not a valid radar color file";
            return false;
        }
    }
    transparency_ = transparency;
    const std::string section = colourFileSection(scheme);
    std::array<LevelColour, 256> levels{};
    for (int n = 0; n < 256; ++n) {
        // Read by position, the default string yields alpha 0: it has 11 characters and alpha
        // starts at 15. Missing levels and unknown schemes are thus invisible.
        const std::string value =
            section.empty() ? std::string("0,0,0,0,255") : ini.readString(section, std::to_string(n), "0,0,0,0,255");
        levels[static_cast<std::size_t>(n)] = parseLevelColour(value);
    }
    threshold_ = 0;
    bool leading = true;
    for (int n = 0; n < 256; ++n) {
        const LevelColour& c = levels[static_cast<std::size_t>(n)];
        // threshold_ ends at the last level of the leading transparent run: 9 when levels 0 to 9
        // have alpha 0. A transparent level further up does not move it.
        if (leading && c.a == 0) {
            threshold_ = n;
        } else {
            leading = false;
        }
        fillLevel(n, c.r, c.g, c.b, c.a / 255.0 * transparency);
    }
    const LevelColour& top = levels[255];
    solid_ = rgbRef(top.r, top.g, top.b);
    topAlpha_ = top.a;
    // Looks down for the highest level that differs from level 255. If that is 199, levelCount_
    // becomes 200, and blend() may paint 200 to 255 with the solid colour.
    for (int n = 254; n >= 0; --n) {
        if (!(levels[static_cast<std::size_t>(n)] == top)) {
            levelCount_ = n + 1;
            break;
        }
    }
    finish();
    return true;
}

}  // namespace radar
