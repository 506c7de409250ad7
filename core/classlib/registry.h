// cRegistry: the class library's access to the registry store, a root and a
// current key path below it ("SOFTWARE\C-Map" by default).  String values are
// read with a default, written (creating missing keys), listed in the order
// they were first written, and deleted.  Failures give false, the default, an
// error code or an empty list; nothing throws.
//
// The store keeps its files with the usual file modes.  Opening a key for
// writing under the machine root gives nobody extra rights: GrantAllAccess
// only checks that the key exists.
#pragma once

#include "core/classlib/text.h"
#include "core/classlib/text_array.h"
#include "platform/registry_store.h"

#include <memory>

namespace core {

class cRegistry {
public:
    using Root = platform::RegistryStore::Root;
    static constexpr Root HKEY_LOCAL_MACHINE = Root::LocalMachine;
    static constexpr Root HKEY_CURRENT_USER = Root::CurrentUser;

    // Access rights of OpenKey.
    enum Access : unsigned {
        KEY_QUERY_VALUE = 0x0001,
        KEY_SET_VALUE = 0x0002,
        KEY_ALL_ACCESS = 0x000F003F,
    };
    // Error codes of OpenKey (the system's numbers).
    static constexpr long kErrorSuccess = 0;
    static constexpr long kErrorFileNotFound = 2;
    static constexpr long kErrorAccessDenied = 5;

    // Works on the process-wide store unless a store is given.
    explicit cRegistry(Root root = HKEY_CURRENT_USER, const char* path = nullptr,
                       std::shared_ptr<platform::RegistryStore> store = nullptr);

    Root RootKey() const { return root_; }
    const cText& Path() const { return path_; }

    // The path becomes `path` below the root (the key is created when
    // missing); false, with the old path kept, for an empty path or failure.
    bool SetPath(const char* path);
    // The path becomes path\subPath (created when missing); false with the
    // path unchanged for an empty subPath or failure.
    bool Open(const char* subPath);
    // Drops the last `levels` components (-1: all).  False when the path was
    // empty or had fewer components (it is then empty).
    bool Up(int levels);
    // Path and subPath joined by one backslash.
    cText Join(const char* subPath) const;

    // Opens Join(subPath): with KEY_SET_VALUE the key is created when missing.
    // 0 on success, else an error code.  The full key path when asked for.
    long OpenKey(const char* subPath, unsigned access, cText* fullPath = nullptr);
    cText ReadString(const char* subPath, const char* valueName, const char* defaultValue);
    bool WriteString(const char* subPath, const char* valueName, const char* value);
    // Names of the key's values in the order they were first written, the
    // default (unnamed) value left out; empty when the key does not exist.
    std::unique_ptr<cTextArray> ValueNames(const char* subPath);
    bool DeleteValue(const char* subPath, const char* valueName);

private:
    platform::RegistryStore& Store() const { return *store_; }

    std::shared_ptr<platform::RegistryStore> store_;
    Root root_;
    cText path_;
};

// Kept for callers that widened the rights of machine keys: this store has no
// access lists, so nothing is widened.  True when the key exists.
bool GrantAllAccess(cRegistry::Root root, const char* path, std::shared_ptr<platform::RegistryStore> store = nullptr);

}  // namespace core
