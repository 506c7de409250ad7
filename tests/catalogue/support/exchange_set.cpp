/*
 * Puts exchange set files on disk for tests. Both writers make the parent folder first, because
 * neither ofstream nor copy_file creates one, and both replace a file already there.
 */
#include "exchange_set.h"
#include "tests/common/iso8211_record.h"

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace catalogue_test {

void writeCatalogue(const fs::path& path, const std::vector<std::string>& files)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << voldra_test::catalogueFile(files);
}

void copyInto(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string noaaCellFolder() { return std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M"; }

}  // namespace catalogue_test
