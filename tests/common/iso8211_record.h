// Writing ISO 8211 records for test and benchmark fixtures (exchange-set
// catalogues and cells made on the fly).
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace voldra_test {

// One ISO 8211 record with 4-character tags: the data descriptive record
// (`descriptive`) or a data record.  The directory's lengths and positions
// take 3 and 4 digits, or as many as the longest field and the field area
// need.
inline std::string isoRecord(bool descriptive, const std::vector<std::pair<std::string, std::string>>& fields)
{
    constexpr char kFieldTerminator = 0x1E;
    const auto digits = [](std::size_t n) { return static_cast<int>(std::to_string(n).size()); };
    std::size_t longest = 0, total = 0;
    for (const auto& field : fields) {
        longest = std::max(longest, field.second.size());
        total += field.second.size();
    }
    const int lengthDigits = std::max(3, digits(longest));
    const int positionDigits = std::max(4, digits(total));
    std::string dir, area;
    for (const auto& [tag, data] : fields) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "%s%0*zu%0*zu", tag.c_str(), lengthDigits, data.size(), positionDigits,
                      area.size());
        dir += entry;
        area += data;
    }
    dir += kFieldTerminator;
    const std::size_t base = 24 + dir.size();
    char leader[64];
    std::snprintf(leader, sizeof leader, "%05zu3%cE1 %s%05zu ! %d%d04", base + area.size(), descriptive ? 'L' : 'D',
                  descriptive ? "09" : "  ", base, lengthDigits, positionDigits);
    return std::string(leader, 24) + dir + area;
}

// The records of an exchange set's catalogue (CATALOG.031) listing the files
// (catalogue paths with backslashes), each over the area of US5WA22M;
// `crcOf` gives an entry's CRC text ("" or no function: none).
inline std::string catalogueFile(const std::vector<std::string>& files,
                                 const std::function<std::string(const std::string&)>& crcOf = {})
{
    constexpr char kUnitTerminator = 0x1F;
    constexpr char kFieldTerminator = 0x1E;
    const std::string ut(1, kUnitTerminator), ft(1, kFieldTerminator);
    std::string out = isoRecord(
        true,
        {{"0000", "0000;&   CATALOG" + ft},
         {"0001", "0100;&   ISO 8211 Record Identifier" + ut + ut + "(I(5))" + ft},
         {"CATD",
          "1600;&   Catalogue Directory" + ut + "RCNM!RCID!FILE!LFIL!VOLM!IMPL!SLAT!WLON!NLAT!ELON!CRCS!COMT" + ut +
              "(A(2),I(10),3A,A(3),4R,2A)" + ft}});
    int id = 1;
    for (const auto& f : files) {
        char rcid[16];
        std::snprintf(rcid, sizeof rcid, "%010d", id);
        const std::string crc = crcOf ? crcOf(f) : std::string();
        const std::string catd = "CD" + std::string(rcid) + f + ut + ut + "V01X01" + ut + "BIN" + "47.2" + ut +
            "-122.6" + ut + "47.4" + ut + "-122.3" + ut + crc + ut + ut + ft;
        char rid[16];
        std::snprintf(rid, sizeof rid, "%05d", id++);
        out += isoRecord(false, {{"0001", std::string(rid) + ft}, {"CATD", catd}});
    }
    return out;
}

}  // namespace voldra_test
