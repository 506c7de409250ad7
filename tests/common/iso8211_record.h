// Writing ISO 8211 records for test and benchmark fixtures (exchange-set
// catalogues and cells made on the fly).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace voldra_test {

// One ISO 8211 record with 4-character tags: the data descriptive record
// (`descriptive`) or a data record.
inline std::string isoRecord(bool descriptive, const std::vector<std::pair<std::string, std::string>>& fields)
{
    constexpr char kFieldTerminator = 0x1E;
    std::string dir, area;
    for (const auto& [tag, data] : fields) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%s%03zu%04zu", tag.c_str(), data.size(), area.size());
        dir += entry;
        area += data;
    }
    dir += kFieldTerminator;
    const std::size_t base = 24 + dir.size();
    char leader[32];
    std::snprintf(leader, sizeof leader, "%05zu3%cE1 %s%05zu ! 3404", base + area.size(), descriptive ? 'L' : 'D',
                  descriptive ? "09" : "  ", base);
    return std::string(leader, 24) + dir + area;
}

}  // namespace voldra_test
