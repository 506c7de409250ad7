#include "chartengine/exchange_set_files.h"

#include <cctype>

namespace chartengine {

namespace fs = std::filesystem;

std::string upperAscii(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int extensionNumber(const std::string& ext)
{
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

}  // namespace chartengine
