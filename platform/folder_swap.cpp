/*
 * Puts one folder in the place of another by renaming, and settles what an interrupted replacement
 * left behind. The caller fills the folder named by swapNewPath(), calls markSwapComplete() on it
 * and then swapInFolder(). resolveLeftOverSwap() looks only at the folder names and the marker
 * file, so the new set must lie at swapNewPath() to be found after a cut.
 */
#include "platform/folder_swap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

QString beside(const QString& folder, const char* suffix)
{
    // cleanPath() drops a trailing slash, which would leave fileName() empty: "/data/set/" with
    // ".new" gives "/data/.set.new".
    const QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(suffix);
}

bool syncPath(const QString& path)
{
    // A folder can be opened read-only and synced like a file; that writes out its entries, the
    // names of what it holds.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool isFolder(const QString& path) { return QFileInfo(path).isDir(); }

}  // namespace

QString swapNewPath(const QString& folder) { return beside(folder, ".new"); }
QString swapOldPath(const QString& folder) { return beside(folder, ".old"); }

bool markSwapComplete(const QString& newFolder)
{
    // Hidden entries and subfolders are listed too, since the marker vouches for the whole tree.
    QDirIterator it(newFolder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (!syncPath(it.next())) return false;
    // The marker comes last, after everything else was synced, so finding it after a cut means the
    // contents had been written out.
    QFile marker(QDir(newFolder).filePath(QString::fromLatin1(kSwapCompleteMarker)));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write("complete\n") != 9) return false;
    // Closing hands Qt's buffered bytes to the system; an fsync before that would miss them.
    marker.close();
    return syncPath(marker.fileName()) && syncPath(newFolder);
}

bool swapInFolder(const QString& newFolder, const QString& folder, QString* error)
{
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QByteArray from = QFile::encodeName(newFolder), to = QFile::encodeName(target);
    bool exchanged = false;
    // RENAME_EXCHANGE needs both paths to exist, so a first installation goes straight to the
    // plain rename below.
    if (isFolder(target)) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
            // EINVAL and ENOSYS tell that the file system or the kernel lacks the exchange. Other
            // errors end the call with both folders where they were.
            exchanged = true;
        } else if (errno != EINVAL && errno != ENOSYS) {
            if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    if (!exchanged) {
        // No exchange on this file system: two renames; a cut between them
        // is resolved at the next start (the new set is marked complete).
        const QString old = swapOldPath(target);
        // rename() cannot replace a folder that has contents, so an earlier ".old" must go first.
        QDir(old).removeRecursively();
        if (isFolder(target) && std::rename(to.constData(), QFile::encodeName(old).constData()) != 0) {
            if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (std::rename(from.constData(), to.constData()) != 0) {
            if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
            // Moves the old set back under its name. The error text is taken before this, because
            // another failing call would overwrite errno.
            std::rename(QFile::encodeName(old).constData(), to.constData());
            return false;
        }
        QDir(old).removeRecursively();
    } else {
        // The new set's former place holds the old set now.
        QDir(newFolder).removeRecursively();
    }
    QFile::remove(QDir(target).filePath(QString::fromLatin1(kSwapCompleteMarker)));
    // The renames changed entries of the parent folder, so that is what gets synced; the result
    // does not affect the return value.
    syncPath(QFileInfo(target).absolutePath());
    return true;
}

QString resolveLeftOverSwap(const QString& folder)
{
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString fresh = swapNewPath(target), old = swapOldPath(target);
    const bool hasNew = isFolder(fresh), hasOld = isFolder(old);
    if (!hasNew && !hasOld) return {};
    const QString name = QFileInfo(target).fileName();
    if (isFolder(target)) {
        // The folder is whole (a swap is one step, or had not begun): what
        // lies beside it is a set made or replaced before a cut.
        QDir(fresh).removeRecursively();
        QDir(old).removeRecursively();
        QFile::remove(QDir(target).filePath(QString::fromLatin1(kSwapCompleteMarker)));
        return QStringLiteral("%1: the set in use kept; a left-over set beside it removed").arg(name);
    }
    const QByteArray to = QFile::encodeName(target);
    // Without the marker the new set may be half written and is passed over. If its rename fails,
    // the old set below still gets its turn.
    if (hasNew && QFileInfo::exists(QDir(fresh).filePath(QString::fromLatin1(kSwapCompleteMarker))) &&
        std::rename(QFile::encodeName(fresh).constData(), to.constData()) == 0) {
        QFile::remove(QDir(target).filePath(QString::fromLatin1(kSwapCompleteMarker)));
        QDir(old).removeRecursively();
        return QStringLiteral("%1 was missing after a cut installation: the new set, complete, taken").arg(name);
    }
    if (hasOld && std::rename(QFile::encodeName(old).constData(), to.constData()) == 0) {
        QDir(fresh).removeRecursively();
        return QStringLiteral("%1 was missing after a cut installation: the old set put back").arg(name);
    }
    // Nothing is deleted on this path, so whatever lies beside the folder stays there.
    return QStringLiteral("%1 is missing and no whole set lies beside it (%2)")
        .arg(name, hasNew ? QStringLiteral("an incomplete new set is kept as %1").arg(fresh) : QString());
}

}  // namespace platform
