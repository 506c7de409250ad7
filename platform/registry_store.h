// A file-backed store in place of the Windows registry.
//
// Two roots (the machine's and the user's), each a tree of keys held in one
// JSON file of the store folder ("LocalMachine.json", "CurrentUser.json").
// Keys are named by backslash paths ("SOFTWARE\C-Map\CM93v3\Enum"; leading,
// trailing and doubled backslashes are ignored) and compare
// case-insensitively, keeping the spelling they were created with.  A key
// holds values in the order they were first written; a value of the empty
// name is the key's default (unnamed) value.  Values are strings (REG_SZ) or
// 32-bit numbers (REG_DWORD); names and strings are 8-bit Windows-1252 texts.
//
// Every change is written at once, atomically, under an exclusive lock of the
// root's lock file, after re-reading the file when another process changed
// it; reads also pick up other processes' changes.  A file that cannot be
// parsed is reported (warning and problems()) and moved aside under a
// ".damaged-<time>" name, and the root starts empty; a file that exists but
// cannot be read, or was written by a newer version, is left alone and that
// root refuses changes.  All operations are thread-safe.
#pragma once

#include "platform/paths.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace registry_detail {
struct Node;
struct RootState;
}  // namespace registry_detail

class RegistryStore {
public:
    enum class Root { LocalMachine, CurrentUser };
    enum class ValueType { String, Dword };

    // Longest key path (in components) and longest key name accepted.
    static constexpr std::size_t kMaxKeyDepth = 128;
    static constexpr std::size_t kMaxKeyNameLength = 255;

    // A store kept in `folder` (created at the first change).
    explicit RegistryStore(const QString& folder);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The usual store folder: "registry" in the program folder.
    static QString defaultFolder(const ProgramFolder& folder = programFolder());
    // The process-wide store, made on first use in defaultFolder(); tests and
    // programs may set another one.
    static std::shared_ptr<RegistryStore> shared();
    static void setShared(std::shared_ptr<RegistryStore> store);

    const QString& folder() const { return folder_; }
    // The file of one root.
    QString filePath(Root root) const;

    bool keyExists(Root root, std::string_view key) const;
    // Opens or creates the key with its missing parents; true when it exists
    // afterwards.
    bool createKey(Root root, std::string_view key);

    // The value when it exists with that type.
    std::optional<std::string> readString(Root root, std::string_view key, std::string_view name) const;
    std::optional<std::uint32_t> readDword(Root root, std::string_view key, std::string_view name) const;
    std::optional<ValueType> valueType(Root root, std::string_view key, std::string_view name) const;

    // Sets a value, creating the key when missing.  A value that exists keeps
    // its place in the order and takes the new type and data.
    bool writeString(Root root, std::string_view key, std::string_view name, std::string_view value);
    bool writeDword(Root root, std::string_view key, std::string_view name, std::uint32_t value);

    // Value names in the order they were first written; the default value is
    // listed as "" when it is set.  Empty for a missing key.
    std::vector<std::string> valueNames(Root root, std::string_view key) const;
    // Names of the direct subkeys in the order they were created.
    std::vector<std::string> subkeyNames(Root root, std::string_view key) const;

    // False when the value (or key) does not exist or the change cannot be stored.
    bool deleteValue(Root root, std::string_view key, std::string_view name);
    // Deletes the key with all its subkeys and values; the root itself cannot
    // be deleted.
    bool deleteKey(Root root, std::string_view key);

    // What went wrong with the files so far (damaged files moved aside,
    // unreadable files), oldest first.
    QStringList problems() const;

private:
    using Node = registry_detail::Node;
    using RootState = registry_detail::RootState;

    RootState& state(Root root) const;
    void refresh(Root root) const;
    bool change(Root root, const std::function<bool(Node&)>& edit);

    QString folder_;
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<RootState> roots_[2];
    mutable QStringList problems_;
};

}  // namespace platform
