// The mariner's display parameters handed to every drawing call.
//
// The chart views keep 59 parameters in fixed slots, each with an engine
// parameter id and a value type (kDisplayParameterSlots).  The engine reads
// them by id.  Ids with a meaning for the drawing:
//    0 shallow contour (m)          1 safety contour (m)      2 deep contour (m)
//    3 two depth shades (non-zero)  4 plain boundaries (non-zero)
//    5 simplified point symbols     7 safety depth (m)
//    8 names and texts shown        10 display category (0 base, 1 standard, 2 other, 3 own set)
//   13 date of the display (days since 30 December 1899, 0 = today)
//   15 chart scale boundaries shown 23 symbol and text size factor (1.0 = nominal)
//   24 light descriptions shown     34 depth units (0 metres, 1 feet, 2 fathoms)
//   51 first date shown, 52 last date shown (days since 30 December 1899, 0 = open)
// Other ids are kept and handed on without effect on the drawing.
#pragma once

#include <array>
#include <cstdint>

namespace chartengine {

enum class ParamType : std::uint8_t { R4, R8, I4 };

struct DisplayParameterSlot {
    std::int32_t id;
    ParamType type;
};
inline constexpr int kDisplayParameterCount = 59;
extern const std::array<DisplayParameterSlot, kDisplayParameterCount> kDisplayParameterSlots;

namespace param {
inline constexpr int kShallowContour = 0;
inline constexpr int kSafetyContour = 1;
inline constexpr int kDeepContour = 2;
inline constexpr int kTwoShades = 3;
inline constexpr int kPlainBoundaries = 4;
inline constexpr int kSimplifiedSymbols = 5;
inline constexpr int kSafetyDepth = 7;
inline constexpr int kTextShown = 8;
inline constexpr int kDisplayCategory = 10;
inline constexpr int kLightSectors = 11;
inline constexpr int kDate = 13;
inline constexpr int kScaleBoundaries = 15;
inline constexpr int kSizeFactor = 23;
inline constexpr int kLightDescriptions = 24;
inline constexpr int kDepthUnits = 34;
inline constexpr int kFirstDate = 51;
inline constexpr int kLastDate = 52;
}  // namespace param

// The parameter block: values by engine id (0..kMaxId).
class DisplayParameters {
public:
    static constexpr int kMaxId = 79;

    // The engine's defaults: contours 2 / 30 / 30 m, safety depth 30 m, four
    // shades, paper-chart symbols, symbolized boundaries, category other,
    // texts and light descriptions shown, size factor 1, metres.
    DisplayParameters();

    double get(int id, double fallback = 0.0) const
    {
        return id >= 0 && id <= kMaxId && set_[static_cast<std::size_t>(id)] ? values_[static_cast<std::size_t>(id)]
                                                                             : fallback;
    }
    void set(int id, double value)
    {
        if (id < 0 || id > kMaxId) return;
        values_[static_cast<std::size_t>(id)] = value;
        set_[static_cast<std::size_t>(id)] = true;
    }
    // A 32-bit real slot keeps float precision, as the views hand it over.
    void setFloat(int id, float value) { set(id, static_cast<double>(value)); }

    double shallowContour() const { return get(param::kShallowContour, 2.0); }
    double safetyContour() const { return get(param::kSafetyContour, 30.0); }
    double deepContour() const { return get(param::kDeepContour, 30.0); }
    double safetyDepth() const { return get(param::kSafetyDepth, 30.0); }
    bool twoShades() const { return get(param::kTwoShades) != 0; }
    bool plainBoundaries() const { return get(param::kPlainBoundaries) != 0; }
    bool simplifiedSymbols() const { return get(param::kSimplifiedSymbols) != 0; }
    bool textShown() const { return get(param::kTextShown, 1) != 0; }
    int displayCategory() const { return static_cast<int>(get(param::kDisplayCategory, 2)); }
    bool scaleBoundaries() const { return get(param::kScaleBoundaries) != 0; }
    double sizeFactor() const
    {
        const double f = get(param::kSizeFactor, 1.0);
        return f > 0.2 && f < 5.0 ? f : 1.0;
    }
    bool lightDescriptions() const { return get(param::kLightDescriptions, 1) != 0; }
    bool lightSectors() const { return get(param::kLightSectors, 1) != 0; }
    int depthUnits() const { return static_cast<int>(get(param::kDepthUnits)); }
    double date() const { return get(param::kDate); }
    double firstDate() const { return get(param::kFirstDate); }
    double lastDate() const { return get(param::kLastDate); }
    // Every value and whether it was set, exactly (a NaN is never equal).
    bool operator==(const DisplayParameters&) const = default;

private:
    std::array<double, kMaxId + 1> values_{};
    std::array<bool, kMaxId + 1> set_{};
};

}  // namespace chartengine
