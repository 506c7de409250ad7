// Installing a colour calibration archive (".czp", a zip archive) into the
// colour folder.  Every entry must stay inside the colour folder: an entry
// with "..", an absolute path or a drive is refused and so is the whole
// archive, and so is an archive that names one file twice, holds no file at
// all, or needs a folder where the archive or the colour folder has a file.
// All of it is checked before anything is written.  The new set (the colour
// folder's files, the archive's copy "newcolor.zip" and the archive's files
// over them) is made beside the colour folder and takes its place in one
// step, so a damaged archive leaves the colour folder as it was.  The new
// set must be whole: every scheme (day, dusk, night) has its colours, from a
// palette that reads or a monitor description that calibrates with its
// library table; an archive that would leave less is refused.  Sizes are
// bounded (kMaxEntries entries, kMaxBytes unpacked).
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
