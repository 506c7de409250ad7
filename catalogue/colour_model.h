// A standard monitor model for the colour calibration files: an sRGB
// monitor (primaries 0.64/0.33, 0.30/0.60, 0.15/0.06, white D65) whose
// grey levels follow the sRGB transfer curve.  From colours given as RGB
// it writes the library tables (RGB -> CIE x, y, L) and the monitor files
// that calibrate back to the same RGB; used where the bridge monitor's own
// measured files are not at hand (new installations, tests, the demo).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace catalogue {

using RgbColour = std::array<std::uint8_t, 3>;
// Colours of one scheme in table order: token and RGB.
using SchemeColours = std::vector<std::pair<std::string, RgbColour>>;

// Reads a JSON file of {"DAY": {"NODTA": "#93AEBB", ...}, "DUSK": ..., "NIGHT": ...};
// empty on failure.
std::map<std::string, SchemeColours> LoadSchemeColours(const std::string& jsonPath);

// CIE x, y and luminance of an sRGB colour on a monitor whose white has the
// given luminance (cd/m2).  Black gets the white point's chromaticity.
std::array<double, 3> SrgbToXyL(const RgbColour& rgb, double whiteLuminance);

// Writes into `colorFolder` (created when missing), for each of DAY, DUSK
// and NIGHT present in `schemes`: "S52-<scheme>.COL" and "<scheme>.MON".
// False when a file cannot be written.
bool WriteSrgbColourFiles(const std::string& colorFolder, const std::map<std::string, SchemeColours>& schemes,
                          double whiteLuminance = 80.0);

}  // namespace catalogue
