// Whole-file reads and crash-safe whole-file writes.  Settings files and
// records are never truncated in place: the new content goes to a temporary
// file in the same folder, is flushed to disk and then renamed over the old
// file, so a reader sees either the old or the new file, never a half one.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Largest file readWholeFile accepts unless told otherwise (64 MiB).
inline constexpr std::size_t kDefaultMaxFileBytes = std::size_t{64} << 20;

// Writes `bytes` as the whole content of `path` (temporary file in the same
// folder, fsync, rename, fsync of the folder).  An existing file keeps its
// permission bits; a new one gets the usual 0666 minus umask.  The folder must
// exist.  On failure the old file is untouched, no temporary file is left and
// `error` (when given) receives a short reason.
bool writeFileAtomically(const QString& path, std::string_view bytes, QString* error = nullptr);
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The whole content of `path`; nothing when the file is missing, unreadable,
// not a regular file or larger than `maxBytes`.
std::optional<std::string> readWholeFile(const QString& path, std::size_t maxBytes = kDefaultMaxFileBytes);

}  // namespace platform
