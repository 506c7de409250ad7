#include "setup/colour_archive.h"

#include "catalogue/colour_calibration.h"
#include "platform/folder_swap.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace setup {

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An entry name that stays inside the folder it is unpacked into: relative,
// no "..", no drive, no backslash tricks, no control characters.
bool safeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.find(':') != std::string::npos || name.find('\\') != std::string::npos) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// Copies a folder's files and subfolders into a new folder `to`.
bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) return false;
    const QDir source(from);
    for (const QFileInfo& f :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(f.fileName());
        if (f.isDir() && !f.isSymLink()) {
            if (!copyTree(f.absoluteFilePath(), target)) return false;
        } else if (!QFile::copy(f.absoluteFilePath(), target)) {
            return false;
        }
    }
    return true;
}

bool fail(QString* error, const QString& text)
{
    if (error) *error = text;
    return false;
}

}  // namespace

bool UnzipColorCalibration(const QString& archivePath, const QString& colorFolder, QString* error)
{
    if (!QFileInfo(archivePath).isFile()) return fail(error, QStringLiteral("no archive ") + archivePath);
    const QDir folder(colorFolder);
    if (!folder.exists()) return fail(error, QStringLiteral("no colour folder ") + colorFolder);

    // The archive is read and checked where it lies, before anything in the
    // colour folder is written.
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
    if (!archive) return fail(error, QStringLiteral("not a zip archive"));
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > ColourArchiveLimits::kMaxEntries)
        return fail(error, QStringLiteral("too many entries in the archive"));

    // Every entry is checked before anything is written.
    struct Entry {
        zip_uint64_t index;
        std::string name;
        bool folder;
    };
    std::vector<Entry> entries;
    std::set<QString> names;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return fail(error, QStringLiteral("unreadable entry in the archive"));
        const std::string name = st.name;
        if (!safeEntryName(name))
            return fail(error, QStringLiteral("entry outside the colour folder: ") + QString::fromStdString(name));
        const bool isFolder = name.back() == '/';
        // Two entries for one file would leave only one of them, or none,
        // in the folder: the archive is refused.
        const QString key = QDir::cleanPath(QString::fromStdString(name)).toLower();
        if (!isFolder && !names.insert(key).second)
            return fail(error, QStringLiteral("entry twice in the archive: ") + QString::fromStdString(name));
        if (!isFolder) {
            if (!(st.valid & ZIP_STAT_SIZE)) return fail(error, QStringLiteral("entry without a size"));
            total += st.size;
            if (st.size > ColourArchiveLimits::kMaxBytes || total > ColourArchiveLimits::kMaxBytes)
                return fail(error, QStringLiteral("archive too large"));
        }
        entries.push_back({static_cast<zip_uint64_t>(i), name, isFolder});
    }
    if (names.empty()) return fail(error, QStringLiteral("no files in the archive"));

    // A file where the archive needs a folder (or a folder where it brings a
    // file), in the archive itself or in the colour folder, is found now,
    // before anything is written.
    for (const auto& e : entries) {
        const QString rel = QDir::cleanPath(QString::fromStdString(e.name));
        const QStringList parts = rel.split(QLatin1Char('/'));
        for (qsizetype n = 1; n < parts.size() + (e.folder ? 1 : 0); ++n) {
            const QString prefix = parts.mid(0, n).join(QLatin1Char('/'));
            if (names.count(prefix.toLower()) || QFileInfo(folder.filePath(prefix)).isFile())
                return fail(error, QStringLiteral("entry needs a folder where a file is: ") + rel);
        }
        if (!e.folder && QFileInfo(folder.filePath(rel)).isDir())
            return fail(error, QStringLiteral("entry would replace a folder: ") + rel);
    }

    // The new set is made beside the colour folder (its present files, the
    // archive's copy and the archive's files over them) and takes the colour
    // folder's place in one step, so the set is replaced whole or not at all.
    const QString staging = platform::swapNewPath(folder.absolutePath());
    // What a cut installation left is settled first (the set in use kept).
    platform::resolveLeftOverSwap(folder.absolutePath());
    QDir(staging).removeRecursively();
    auto cleanUp = [&] { QDir(staging).removeRecursively(); };
    if (!copyTree(folder.absolutePath(), staging)) return cleanUp(), fail(error, QStringLiteral("cannot copy the set"));
    const QDir temp(staging);
    const QString copy = temp.filePath(QString::fromLatin1(kNewColorArchiveName));
    if (QFileInfo(folder.filePath(QString::fromLatin1(kNewColorArchiveName))).absoluteFilePath() !=
        QFileInfo(archivePath).absoluteFilePath()) {
        if (QFile::exists(copy)) {
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            QFile::remove(copy);
        }
        if (!QFile::copy(archivePath, copy)) return cleanUp(), fail(error, QStringLiteral("cannot copy the archive"));
    }
    for (const auto& e : entries) {
        const QString rel = QString::fromStdString(e.name);
        if (e.folder) {
            if (!temp.mkpath(rel)) return cleanUp(), fail(error, QStringLiteral("cannot create ") + rel);
            continue;
        }
        const QString target = temp.filePath(rel);
        if (!QDir().mkpath(QFileInfo(target).path()))
            return cleanUp(), fail(error, QStringLiteral("cannot create ") + rel);
        if (QFile::exists(target)) {
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            if (!QFile::remove(target)) return cleanUp(), fail(error, QStringLiteral("cannot replace ") + rel);
        }
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive.get(), e.index, 0));
        QFile out(target);
        if (!in || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return cleanUp(), fail(error, QStringLiteral("cannot unpack ") + rel);
        char buffer[65536];
        std::uint64_t written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
            if (n < 0) return cleanUp(), fail(error, QStringLiteral("damaged entry ") + rel);
            if (n == 0) break;
            written += static_cast<std::uint64_t>(n);
            if (written > ColourArchiveLimits::kMaxBytes || out.write(buffer, n) != n)
                return cleanUp(), fail(error, QStringLiteral("cannot write ") + rel);
        }
        if (!out.flush()) return cleanUp(), fail(error, QStringLiteral("cannot write ") + rel);
    }

    // A set that would leave the chart without its colours in a scheme (an
    // archive that brings part of a set, or a file of it cut short) is
    // refused, and the colour folder stays as it was.
    {
        const QFileInfo staged(staging);
        catalogue::ColorCalibrator calibrator(platform::ProgramFolder(staged.path()));
        calibrator.setColourFolder(staged.fileName().toStdString() + "\\");
        calibrator.setLog([](const std::string&) {});
        if (const std::string why = calibrator.CheckSet(); !why.empty())
            return cleanUp(), fail(error, QStringLiteral("the new set is not whole: ") + QString::fromStdString(why));
    }

    // Everything in place beside it, written to the disk: the sets change
    // places in one step.
    if (!platform::markSwapComplete(staging))
        return cleanUp(), fail(error, QStringLiteral("cannot write the new set to the disk"));
    QString swapError;
    if (!platform::swapInFolder(staging, folder.absolutePath(), &swapError))
        return cleanUp(), fail(error, QStringLiteral("cannot replace the colour folder: ") + swapError);
    return true;
}

}  // namespace setup
