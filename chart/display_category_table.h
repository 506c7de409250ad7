// The built-in display categories of the object classes, used when a chart
// database's presentation topic has no display page file: per class and
// geometry the S-52 display level (0 base, 1 standard, 2 other) and the
// drawing priority.
#pragma once

#include <cstdint>
#include <vector>

namespace chart {

// Geometry bits of a display-category entry.
inline constexpr std::int32_t kCategoryPoint = 2, kCategoryLine = 4, kCategoryArea = 8, kCategoryPoints3D = 64;

struct CategoryRow {
    std::int32_t classCode = 0;
    std::int32_t geometryBit = 0;  // kCategoryPoint ...
    std::int32_t level = 0;
    std::int32_t priority = 0;
};

// Every (class, geometry) row of the built-in table, in table order.
const std::vector<CategoryRow>& builtInCategoryRows();
// The class codes of the built-in table (also those without a geometry).
const std::vector<std::int32_t>& builtInCategoryClasses();

}  // namespace chart
