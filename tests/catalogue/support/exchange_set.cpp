#include "exchange_set.h"
#include "tests/common/iso8211_record.h"

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace catalogue_test {

namespace {

constexpr char UT = 0x1F;
constexpr char FT = 0x1E;

using voldra_test::isoRecord;

}  // namespace

void writeCatalogue(const fs::path& path, const std::vector<std::string>& files)
{
    std::string out = isoRecord(
        true,
        {{"0000", std::string("0000;&   CATALOG") + FT},
         {"0001", std::string("0100;&   ISO 8211 Record Identifier") + UT + UT + "(I(5))" + FT},
         {"CATD",
          std::string("1600;&   Catalogue Directory") + UT +
              "RCNM!RCID!FILE!LFIL!VOLM!IMPL!SLAT!WLON!NLAT!ELON!CRCS!COMT" + UT + "(A(2),I(10),3A,A(3),4R,2A)" + FT}});
    int id = 1;
    for (const auto& f : files) {
        char rcid[16];
        std::snprintf(rcid, sizeof rcid, "%010d", id);
        const std::string catd = std::string("CD") + rcid + f + UT + UT + "V01X01" + UT + "BIN" + "47.2" + UT +
            "-122.6" + UT + "47.4" + UT + "-122.3" + UT + UT + UT + FT;
        char rid[16];
        std::snprintf(rid, sizeof rid, "%05d", id++);
        out += isoRecord(false, {{"0001", std::string(rid) + FT}, {"CATD", catd}});
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << out;
}

void copyInto(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string noaaCellFolder() { return std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M"; }

}  // namespace catalogue_test
