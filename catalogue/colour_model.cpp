/*
 * Builds a library colour table and a monitor description that agree with each other.
 * LoadSchemeColours supplies tokens and RGB values, and WriteSrgbColourFiles turns each into x, y
 * and L through SrgbToXyL, then writes the luminance of every grey level. Both outputs rest on the
 * constants below, on linear() and on one white luminance, so a change that reaches only one of
 * them breaks the match. No state is kept between calls.
 */
#include "catalogue/colour_model.h"

#include "catalogue/colour_calibration.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace catalogue {

namespace {

constexpr double kPrimaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
// Share of each primary in the white's luminance (D65 white of these primaries).
constexpr double kWhiteShare[3] = {0.2126, 0.7152, 0.0722};
constexpr double kWhiteX = 0.3127, kWhiteY = 0.3290;

// Levels 0 to 10 lie on the straight part of the curve, higher ones on the power part: 128 gives v
// = 0.502 and a result of about 0.216.
double linear(int level)
{
    const double v = level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

std::map<std::string, SchemeColours> LoadSchemeColours(const std::string& jsonPath)
{
    std::map<std::string, SchemeColours> out;
    QFile f(QString::fromStdString(jsonPath));
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    for (auto scheme = root.begin(); scheme != root.end(); ++scheme) {
        const QJsonObject colours = scheme.value().toObject();
        SchemeColours list;
        for (auto it = colours.begin(); it != colours.end(); ++it) {
            const QString text = it.value().toString();
            bool ok = false;
            // "#93AEBB" is read as 0x93AEBB, and the casts below keep 0x93, 0xAE and 0xBB. A JSON
            // value that is not a string arrives as empty text and is skipped.
            const uint v = text.mid(1).toUInt(&ok, 16);
            if (!text.startsWith('#') || text.size() != 7 || !ok) continue;
            list.emplace_back(it.key().toStdString(),
                              RgbColour{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                        static_cast<std::uint8_t>(v)});
        }
        // In the order of the S-52 token list, other tokens after it.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            // Unlisted tokens all rank 63, behind 0 to 62, and the stable sort leaves them in the
            // order they were read.
            const auto rank = [](const std::string& t) {
                const int i = S52TokenIndex(t);
                return i < 0 ? kS52TokenCount : i;
            };
            return rank(a.first) < rank(b.first);
        });
        out[scheme.key().toStdString()] = std::move(list);
    }
    return out;
}

std::array<double, 3> SrgbToXyL(const RgbColour& rgb, double whiteLuminance)
{
    double xyz[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        // The shares add up to 1, so level 255 in all three gives L = whiteLuminance; at 80, full
        // red alone gives 17.008.
        const double lum = whiteLuminance * kWhiteShare[k] * linear(rgb[static_cast<std::size_t>(k)]);
        const double x = kPrimaries[k][0], y = kPrimaries[k][1];
        xyz[0] += x / y * lum;
        xyz[1] += lum;
        xyz[2] += (1 - x - y) / y * lum;
    }
    const double sum = xyz[0] + xyz[1] + xyz[2];
    // Black has no light to divide by: x and y would be 0/0.
    if (sum <= 0) return {kWhiteX, kWhiteY, 0.0};
    return {xyz[0] / sum, xyz[1] / sum, xyz[1]};
}

bool WriteSrgbColourFiles(const std::string& colorFolder, const std::map<std::string, SchemeColours>& schemes,
                          double whiteLuminance)
{
    std::error_code ec;
    std::filesystem::create_directories(colorFolder, ec);
    for (const char* scheme : {"DAY", "DUSK", "NIGHT"}) {
        const auto it = schemes.find(scheme);
        if (it == schemes.end()) continue;
        {
            std::ofstream col(colorFolder + "/S52-" + scheme + ".COL", std::ios::trunc);
            // The table name from the 20th character of the COLS line.
            col << "0001    5PLIB\n";
            col << "COLS   22PLIB000001" << scheme << "\n";
            for (const auto& [token, rgb] : it->second) {
                const auto xyl = SrgbToXyL(rgb, whiteLuminance);
                char line[160];
                // The token is padded or cut to five characters, so x starts at the same column in
                // each row; 0x1F ends each field after it.
                std::snprintf(line, sizeof line, "CCIE   40%-5.5s%.6f\x1F%.6f\x1F%.6f\x1F%s\x1F", token.c_str(), xyl[0],
                              xyl[1], xyl[2], token.c_str());
                col << line << "\n";
            }
            col << "****\n";
            if (!col) return false;
        }
        std::ofstream mon(colorFolder + "/" + scheme + ".MON", std::ios::trunc);
        // The stream copies the percent signs as they stand; the placeholders are filled only when
        // a calibration is written.
        mon << "[general]\ncount=255\ncoord=xy\nluminance=cd\nthreshold=2.0\nerror_marker= <<<\n"
               "output_format=%s;%s;%.4f;%.4f;%.4f;%d;%d;%d;%.3f;%s\n";
        mon << "[gamma]\n";
        const char* keys[3][2] = {{"xr", "yr"}, {"xg", "yg"}, {"xb", "yb"}};
        for (int k = 0; k < 3; ++k)
            mon << keys[k][0] << "=" << kPrimaries[k][0] << "\n" << keys[k][1] << "=" << kPrimaries[k][1] << "\n";
        static const char* sections[3] = {"red luminance", "green luminance", "blue luminance"};
        for (int k = 0; k < 3; ++k) {
            mon << "[" << sections[k] << "]\n";
            for (int level = 0; level <= 255; ++level) {
                char value[64];
                // The same product as in SrgbToXyL, so a primary's luminance falls on its own
                // level: green 255 at 80 is 57.216 in both.
                std::snprintf(value, sizeof value, "%d=%.6f\n", level, whiteLuminance * kWhiteShare[k] * linear(level));
                mon << value;
            }
        }
        if (!mon) return false;
    }
    return true;
}

}  // namespace catalogue
