/*
 * Interprets the file names of exchange sets, lists what a catalogue names and spreads per-file
 * work over threads. Catalogue names come out with forward slashes, so matchCase can split them
 * into components even where a backslash is an ordinary character.
 */
#include "chartengine/exchange_set_files.h"

#include "chartengine/iso8211.h"
#include "chartengine/usable_processors.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

namespace chartengine {

namespace fs = std::filesystem;

std::string upperAscii(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int extensionNumber(const std::string& ext)
{
    // Exactly three digits must follow the dot: ".012" builds up 0, 1, 12, while ".12" gives -1.
    if (ext.size() != 4 || ext[0] != '.') return -1;
    int n = 0;
    for (std::size_t i = 1; i < 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(ext[i]))) return -1;
        n = n * 10 + (ext[i] - '0');
    }
    return n;
}

fs::path matchCase(const fs::path& root, const fs::path& rel)
{
    fs::path out = root;
    std::error_code ec;
    for (const auto& part : rel) {
        if (part.empty() || part == ".") continue;
        fs::path next = out / part;
        // An exact name wins over one differing in case. With no match the part stays as given, so
        // the result may not exist.
        if (!fs::exists(next, ec)) {
            const std::string want = upperAscii(part.string());
            for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
                if (upperAscii(it->path().filename().string()) == want) {
                    next = it->path();
                    break;
                }
            }
        }
        out = next;
    }
    return out;
}

std::size_t fileCheckThreads() { return std::clamp<std::size_t>(usableProcessors(), 1, 8); }

void forEachOnThreads(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& work)
{
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        // The shared counter hands out each index once, whichever thread asks.
        for (std::size_t i = next++; i < n; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    // With n = 3 and 8 threads, two helpers join the caller; n = 0 starts none.
    const std::size_t count = std::min(std::max<std::size_t>(threads, 1), n);
    for (std::size_t t = 1; t < count; ++t) helpers.emplace_back(run);
    run();
    // The helpers use the counter by reference, so they must finish before it goes out of scope.
    for (auto& t : helpers) t.join();
}

std::vector<CatalogueFile> catalogueFiles(const Iso8211File& catalogue)
{
    std::vector<CatalogueFile> out;
    for (const auto& rec : catalogue.records()) {
        const auto* catd = Iso8211File::find(rec, "CATD");
        if (!catd) continue;
        CatalogueFile f{catd->value("FILE"), catd->value("CRCS")};
        std::replace(f.file.begin(), f.file.end(), '\\', '/');
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace chartengine
