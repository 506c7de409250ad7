// File names of S-57 exchange sets and their media: cell and update
// extensions, and paths matched without regard to case (exchange sets come
// from systems whose file names ignore case).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace chartengine {

class Iso8211File;

// ASCII upper case.
std::string upperAscii(std::string s);
// ".000" -> 0, ".001".."999" -> the update number, anything else -1.
int extensionNumber(const std::string& ext);
// The path below `root` with each component matched case-insensitively when
// no component of exactly that name exists.
std::filesystem::path matchCase(const std::filesystem::path& root, const std::filesystem::path& rel);

// A file an exchange set's catalogue (CATALOG.031) lists: its name with '/'
// for each '\\', and its CRC as the catalogue gives it (empty when none).
struct CatalogueFile {
    std::string file;
    std::string crc;
};
// The files of the catalogue's CATD records, in the catalogue's order.
std::vector<CatalogueFile> catalogueFiles(const Iso8211File& catalogue);

// The files of an exchange set are checked (read whole for their CRC and
// identification) on this many threads: the processors this process may
// run on, at most 8.
std::size_t fileCheckThreads();
// Runs work(0) .. work(n - 1), each once, on up to `threads` threads (the
// calling one among them) and returns when all are done.  Work for one
// index writes nothing that work for another reads or writes, and throws
// nothing.
void forEachOnThreads(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& work);

}  // namespace chartengine
