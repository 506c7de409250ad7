/*
 * Keeps a root and a current key path, and turns each request into a call on the store with the
 * full path. Join builds that path from trimmed parts, so callers may write backslashes at either
 * end. SetPath and Open change the path after the key has been created, so a failure leaves the
 * old one.
 */
#include "core/classlib/registry.h"

#include <string>
#include <vector>

namespace core {

namespace {

constexpr const char* kDefaultPath = "SOFTWARE\\C-Map";

// The text without leading and trailing backslashes.
std::string Trimmed(const char* text)
{
    std::string s = text ? text : "";
    const auto first = s.find_first_not_of('\\');
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of('\\');
    return s.substr(first, last - first + 1);
}

}  // namespace

cRegistry::cRegistry(Root root, const char* path, std::shared_ptr<platform::RegistryStore> store)
    : store_(store ? std::move(store) : platform::RegistryStore::shared()), root_(root), path_(kDefaultPath)
{
    // The default path is already in place and stays when SetPath fails.
    if (path) SetPath(path);
}

bool cRegistry::SetPath(const char* path)
{
    const std::string p = Trimmed(path);
    if (p.empty() || !Store().createKey(root_, p)) return false;
    path_.Assign(p.c_str());
    return true;
}

bool cRegistry::Open(const char* subPath)
{
    // Join would return the current path for an empty subPath, and Open would then report success
    // without moving.
    if (Trimmed(subPath).empty()) return false;
    const cText full = Join(subPath);
    if (!Store().createKey(root_, full.str())) return false;
    path_ = full;
    return true;
}

bool cRegistry::Up(int levels)
{
    if (path_.IsEmpty()) return false;
    // Any negative number clears the path, not just -1.
    if (levels < 0) {
        path_.Assign("");
        return true;
    }
    for (int i = 0; i < levels; ++i) {
        const int cut = path_.ReverseFind('\\');
        // With "A\B", two levels leave "A", then an empty path and true; three levels also empty
        // it but give false.
        if (cut < 0) {
            path_.Assign("");
            return i + 1 == levels;
        }
        path_.Truncate(cut);
    }
    return true;
}

cText cRegistry::Join(const char* subPath) const
{
    const std::string sub = Trimmed(subPath);
    if (sub.empty()) return path_;
    if (path_.IsEmpty()) return cText(sub);
    return path_ + "\\" + sub.c_str();
}

long cRegistry::OpenKey(const char* subPath, unsigned access, cText* fullPath)
{
    const cText full = Join(subPath);
    if (fullPath) *fullPath = full;
    // KEY_ALL_ACCESS contains this bit, so it creates a missing key as well.
    if (access & KEY_SET_VALUE) return Store().createKey(root_, full.str()) ? kErrorSuccess : kErrorAccessDenied;
    return Store().keyExists(root_, full.str()) ? kErrorSuccess : kErrorFileNotFound;
}

cText cRegistry::ReadString(const char* subPath, const char* valueName, const char* defaultValue)
{
    const auto value = Store().readString(root_, Join(subPath).str(), valueName ? valueName : "");
    // A stored empty text is returned as it is; the default stands in when the store has no value.
    return value ? cText(std::string_view(*value)) : cText(defaultValue);
}

bool cRegistry::WriteString(const char* subPath, const char* valueName, const char* value)
{
    return Store().writeString(root_, Join(subPath).str(), valueName ? valueName : "", value ? value : "");
}

std::unique_ptr<cTextArray> cRegistry::ValueNames(const char* subPath)
{
    auto names = std::make_unique<cTextArray>();
    for (const std::string& name : Store().valueNames(root_, Join(subPath).str()))
        if (!name.empty()) names->Add(name.c_str());
    return names;
}

bool cRegistry::DeleteValue(const char* subPath, const char* valueName)
{
    cText full;
    if (OpenKey(subPath, KEY_ALL_ACCESS, &full) != kErrorSuccess) return false;
    return Store().deleteValue(root_, full.str(), valueName ? valueName : "");
}

bool GrantAllAccess(cRegistry::Root root, const char* path, std::shared_ptr<platform::RegistryStore> store)
{
    if (!store) store = platform::RegistryStore::shared();
    // The path counts from the root, not from any cRegistry's current path.
    return store->keyExists(root, Trimmed(path));
}

}  // namespace core
