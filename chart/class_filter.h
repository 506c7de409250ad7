// The class filter of a chart view: one rule per known object class code
// (1 take the class, -1 skip it, 0 no rule) in a fixed table of 224
// positions, and the helpers around it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace chart {

inline constexpr int kClassFilterSize = 224;
using ClassFilterTable = std::array<std::int32_t, kClassFilterSize>;

// The position of a class code in the table, or -1 when it has none.
int classFilterPosition(std::int32_t classCode);
// The class code at a position (0 outside the table).
std::int32_t classFilterCode(int position);

void ClearClassFilter(ClassFilterTable& table);
// The rule of a code; 0 for a code without a position.
std::int32_t ClassFilterLookup(const ClassFilterTable& table, std::int32_t classCode);
// Sets the rule of a code; false for a code without a position.
bool ClassFilterSet(ClassFilterTable& table, std::int32_t classCode, std::int32_t rule);
bool ClassFilterIsSet(const ClassFilterTable& table);

// A display group's class map: class code -> geometry mask.
using ClassMap = std::map<std::uint32_t, std::uint32_t>;
// Folds a table's rules into a class map: 1 sets target[code] = source's
// value, -1 removes the code, 0 leaves it.
void FilterClassMap(const ClassFilterTable& table, ClassMap& target, const ClassMap& source);

// The English name of an object class; "Unknown object" for any other code.
std::string ObjectClassName(std::int32_t classCode);

}  // namespace chart
