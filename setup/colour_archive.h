// Installing a colour calibration archive (".czp", a zip archive) into the
// colour folder.  The archive, once checked, is copied over "newcolor.zip"
// in the colour folder (the copy stays there).  Every entry must stay inside the
// colour folder: an entry with "..", an absolute path or a drive is refused
// and so is the whole archive, and so is an archive that names one file
// twice or holds no file at all; all of it is checked before the colour
// folder is touched.  Entries are unpacked into a temporary folder
// beside the colour files and moved into place only when all of them were
// unpacked, so a damaged archive leaves the colour folder as it was.  Sizes
// are bounded (kMaxEntries entries, kMaxBytes unpacked).
#pragma once

#include <QString>

#include <cstdint>

namespace setup {

inline constexpr char kNewColorArchiveName[] = "newcolor.zip";

struct ColourArchiveLimits {
    static constexpr int kMaxEntries = 1000;
    static constexpr std::uint64_t kMaxBytes = 64ull << 20;
};

// Unpacks the archive at `archivePath` into the real folder `colorFolder`;
// true on success.  `error` (when given) says what went wrong.
bool UnzipColorCalibration(const QString& archivePath, const QString& colorFolder, QString* error = nullptr);

}  // namespace setup
