// Shared libraries that the programs use when they are there (watchdog,
// keyboard mailbox, place-name base): loaded by absolute path, entry points
// looked up by name.  A library or entry point that is missing means that
// feature is off: nothing is thrown and nothing is shown.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class OptionalLibrary {
public:
    OptionalLibrary() = default;
    // Loads at once (see load()).
    explicit OptionalLibrary(const std::string& absolutePath) { load(absolutePath); }
    ~OptionalLibrary() { unload(); }
    OptionalLibrary(const OptionalLibrary&) = delete;
    OptionalLibrary& operator=(const OptionalLibrary&) = delete;
    OptionalLibrary(OptionalLibrary&& other) noexcept;
    OptionalLibrary& operator=(OptionalLibrary&& other) noexcept;

    // Loads the library with all its symbols bound now and kept to itself.
    // Only an absolute path is taken: the library search path is never
    // used.  False when the path is not absolute or the file is missing or
    // no loadable library (lastError() says why, for diagnostics only).
    // A loaded library is unloaded first.
    bool load(const std::string& absolutePath);
    bool load(const QString& absolutePath);
    bool load(const char* absolutePath) { return load(std::string(absolutePath ? absolutePath : "")); }
    void unload();
    bool isLoaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    const std::string& lastError() const { return lastError_; }

    // Address of an entry point, trying the name as given and then with the
    // leading underscore taken off or put on ("_KELVOGetCmd" finds
    // "KELVOGetCmd" and the reverse).  Null when the library is not loaded
    // or has no such entry.
    void* symbol(std::string_view name) const;
    // The entry point as a function pointer of type F, or null.
    template <typename F>
    F function(std::string_view name) const
    {
        return reinterpret_cast<F>(symbol(name));
    }

    // The file of a library named as on the other system ("kelvo.dll",
    // "XNAME.DLL") in a folder: the first existing of "<base>.so",
    // "lib<base>.so" and the name itself, each matched without regard to
    // case.  Absolute path, or nothing when none is there.
    static std::optional<QString> findInFolder(const QString& folder, const QString& windowsName);

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string lastError_;
};

}  // namespace platform
