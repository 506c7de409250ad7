// Exchange sets for the chart library tests: a folder with ENC_ROOT and a
// CATALOG.031 listing the files given.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace catalogue_test {

// Writes an ISO 8211 catalogue listing these files (paths as the catalogue
// holds them, with backslashes).
void writeCatalogue(const std::filesystem::path& path, const std::vector<std::string>& files);

// Copies a file, making its folder.
void copyInto(const std::filesystem::path& from, const std::filesystem::path& to);

std::string noaaCellFolder();

}  // namespace catalogue_test
