/*
 * Wraps dlopen(), dlsym() and dlclose() so that one object owns at most one handle. load() drops
 * the old handle before opening the next, so a failed load leaves the object empty with the reason
 * in lastError_. An address from symbol() must not be used once the handle it came from has been
 * closed. findInFolder() needs no loaded library; it yields an absolute path, the form load()
 * accepts.
 */
#include "platform/optional_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <utility>

namespace platform {

// The handle is exchanged for null because the destructor of `other` still calls unload(); with a
// plain copy both objects would close it.
OptionalLibrary::OptionalLibrary(OptionalLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      lastError_(std::move(other.lastError_))
{}

OptionalLibrary& OptionalLibrary::operator=(OptionalLibrary&& other) noexcept
{
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        lastError_ = std::move(other.lastError_);
    }
    return *this;
}

bool OptionalLibrary::load(const QString& absolutePath) { return load(QFile::encodeName(absolutePath).toStdString()); }

bool OptionalLibrary::load(const std::string& absolutePath)
{
    unload();
    lastError_.clear();
    if (absolutePath.empty() || absolutePath.front() != '/') {
        lastError_ = "not an absolute path";
        return false;
    }
    (void)dlerror();
    handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror() resets itself when read, so its one answer is kept in `why`.
        const char* why = dlerror();
        lastError_ = why ? why : "cannot load";
        return false;
    }
    path_ = absolutePath;
    return true;
}

void OptionalLibrary::unload()
{
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* OptionalLibrary::symbol(std::string_view name) const
{
    if (!handle_ || name.empty()) return nullptr;
    const auto lookUp = [this](const std::string& n) -> void* {
        (void)dlerror();
        void* address = dlsym(handle_, n.c_str());
        (void)dlerror();
        return address;
    };
    if (void* address = lookUp(std::string(name))) return address;
    if (name.front() == '_') {
        if (name.size() > 1) return lookUp(std::string(name.substr(1)));
        return nullptr;
    }
    return lookUp("_" + std::string(name));
}

std::optional<QString> OptionalLibrary::findInFolder(const QString& folder, const QString& windowsName)
{
    if (windowsName.isEmpty() || windowsName.contains('/') || windowsName.contains('\\')) return std::nullopt;
    const QDir dir(folder);
    if (!dir.exists()) return std::nullopt;
    QString base = windowsName;
    if (base.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive)) base.chop(4);
    // "XNAME.DLL" gives "XNAME.so", "libXNAME.so" and "XNAME.DLL", tried in that order.
    const QStringList wanted = {base + QStringLiteral(".so"), QStringLiteral("lib") + base + QStringLiteral(".so"),
                                windowsName};
    const QStringList present = dir.entryList(QDir::Files | QDir::Readable);
    // The order of `wanted` outranks exact spelling: "xname.so" is taken before an exactly written
    // "XNAME.DLL".
    for (const QString& want : wanted) {
        if (present.contains(want)) return QFileInfo(dir.filePath(want)).absoluteFilePath();
        for (const QString& name : present)
            if (name.compare(want, Qt::CaseInsensitive) == 0) return QFileInfo(dir.filePath(name)).absoluteFilePath();
    }
    return std::nullopt;
}

}  // namespace platform
