/*
 * Keeps rules for class codes in a flat table and applies them to class maps. Reading and setting
 * a rule both go through classFilterPosition, which packs the scattered code ranges end to end;
 * classFilterCode is its inverse.
 */
#include "chart/class_filter.h"

#include <algorithm>

namespace chart {

namespace {

// Both ends are inclusive. The lengths of the ranges must add up to the table size, 224, or a
// position could index past the table.
struct Range {
    std::int32_t first, last;
};
// The code ranges in table order.
constexpr Range kRanges[] = {{1, 160},       {300, 312},     {400, 402},     {500, 504},     {17000, 17018},
                             {17050, 17065}, {53351, 53355}, {53357, 53357}, {53358, 53358}, {54000, 54000}};

}  // namespace

int classFilterPosition(std::int32_t classCode)
{
    int base = 0;
    for (const auto& r : kRanges) {
        if (classCode >= r.first && classCode <= r.last) return base + (classCode - r.first);
        // Code 17050 comes after 160 + 13 + 3 + 5 + 19 codes, so its position is 200.
        base += r.last - r.first + 1;
    }
    return -1;
}

std::int32_t classFilterCode(int position)
{
    if (position < 0) return 0;
    for (const auto& r : kRanges) {
        const int n = r.last - r.first + 1;
        if (position < n) return r.first + position;
        position -= n;
    }
    return 0;
}

void ClearClassFilter(ClassFilterTable& table) { table.fill(0); }

std::int32_t ClassFilterLookup(const ClassFilterTable& table, std::int32_t classCode)
{
    const int p = classFilterPosition(classCode);
    return p < 0 ? 0 : table[static_cast<std::size_t>(p)];
}

bool ClassFilterSet(ClassFilterTable& table, std::int32_t classCode, std::int32_t rule)
{
    const int p = classFilterPosition(classCode);
    if (p < 0) return false;
    table[static_cast<std::size_t>(p)] = std::clamp(rule, -1, 1);
    return true;
}

bool ClassFilterIsSet(const ClassFilterTable& table)
{
    return std::any_of(table.begin(), table.end(), [](std::int32_t r) { return r != 0; });
}

// Only codes in source are visited, so a -1 rule leaves a code that target alone holds.
void FilterClassMap(const ClassFilterTable& table, ClassMap& target, const ClassMap& source)
{
    for (const auto& [code, value] : source) {
        const std::int32_t rule = ClassFilterLookup(table, static_cast<std::int32_t>(code));
        if (rule == 1)
            target[code] = value;
        else if (rule == -1)
            target.erase(code);
    }
}

}  // namespace chart
