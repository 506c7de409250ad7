// An exchange set of the reference cell US5WA22M for test and benchmark
// fixtures: ENC_ROOT/US5WA22M with the chosen files copied from the shared
// test data, and a catalogue listing them.
#pragma once

#include "core/crc32.h"
#include "tests/common/iso8211_record.h"

#include <cstdio>
#include <iterator>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace voldra_test {

// Writes `encRoot`/US5WA22M/US5WA22M<ext> for each extension (".000",
// ".001", ...) from the folder of the reference cell, and the catalogue
// `encRoot`/CATALOG.031.
inline void writeReferenceExchangeSet(const std::filesystem::path& encRoot, const std::string& cellFolder,
                                      const std::vector<std::string>& extensions)
{
    namespace fs = std::filesystem;
    fs::create_directories(encRoot / "US5WA22M");
    std::vector<std::string> files;
    for (const auto& ext : extensions) {
        fs::copy_file(fs::path(cellFolder) / ("US5WA22M" + ext), encRoot / "US5WA22M" / ("US5WA22M" + ext),
                      fs::copy_options::overwrite_existing);
        files.push_back("US5WA22M\\US5WA22M" + ext);
    }
    std::ofstream(encRoot / "CATALOG.031", std::ios::binary) << catalogueFile(files);
}

// Writes an exchange set of copies of the reference cell under other names:
// `encRoot`/NAME/NAME<ext> for each name and extension, and a catalogue
// `encRoot`/CATALOG.031 listing the cells in the order of `names`, with each
// file's CRC when `withCrcs` (as the catalogues of real exchange sets).
inline void writeCopiedExchangeSet(const std::filesystem::path& encRoot, const std::string& cellFolder,
                                   const std::vector<std::string>& names, const std::vector<std::string>& extensions,
                                   bool withCrcs = false)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const auto& name : names) {
        fs::create_directories(encRoot / name);
        for (const auto& ext : extensions) {
            fs::copy_file(fs::path(cellFolder) / ("US5WA22M" + ext), encRoot / name / (name + ext),
                          fs::copy_options::overwrite_existing);
            files.push_back(name + "\\" + name + ext);
        }
    }
    std::ofstream(encRoot / "CATALOG.031", std::ios::binary) << catalogueFile(files, [&](const std::string& f) {
        if (!withCrcs) return std::string();
        // A copy's CRC is its reference file's.
        const std::string ext = f.substr(f.size() - 4);
        std::ifstream in(fs::path(cellFolder) / ("US5WA22M" + ext), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char text[16];
        std::snprintf(text, sizeof text, "%08X", core::Crc32Update(bytes, core::kCrc32StandardStart) ^ 0xFFFFFFFFu);
        return std::string(text);
    });
}

}  // namespace voldra_test
