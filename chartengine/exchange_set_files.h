// File names of S-57 exchange sets and their media: cell and update
// extensions, and paths matched without regard to case (exchange sets come
// from systems whose file names ignore case).
#pragma once

#include <filesystem>
#include <string>

namespace chartengine {

// ASCII upper case.
std::string upperAscii(std::string s);
// ".000" -> 0, ".001".."999" -> the update number, anything else -1.
int extensionNumber(const std::string& ext);
// The path below `root` with each component matched case-insensitively when
// no component of exactly that name exists.
std::filesystem::path matchCase(const std::filesystem::path& root, const std::filesystem::path& rel);

}  // namespace chartengine
