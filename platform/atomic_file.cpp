/*
 * Replaces or reads a file as a whole. A write fills a temporary file beside the target, copies
 * the old mode, flushes, closes and renames, in that order, so the target name changes only once
 * the full content is flushed. A step that fails after the temporary file exists goes through one
 * cleanup path that removes it. Reading loops until end of file under a size limit.
 */
#include "platform/atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void setError(QString* error, const QString& what, int err)
{
    if (error) *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens a new, unique temporary file beside `target`.
int openTemporary(const QByteArray& target, QByteArray& tempName)
{
    static std::atomic<unsigned> counter{0};
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray base = slash >= 0 ? target.mid(slash + 1) : target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // In process 41 with the counter at 0, target "/d/a.ini" gives "/d/.a.ini.tmp.41.0". The
        // process number separates processes, the atomic counter separates threads.
        tempName = folder + '.' + base + ".tmp." + QByteArray::number(::getpid()) + '.' +
            QByteArray::number(counter.fetch_add(1));
        const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other failure returns at once with
        // errno intact for the caller's message.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void syncFolderOf(const QByteArray& target)
{
    const int slash = target.lastIndexOf('/');
    // For "/a.txt" the part before the slash is empty, so the root is named explicitly; a bare
    // name means the current folder.
    const QByteArray folder = slash > 0 ? target.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

bool writeFileAtomically(const QString& path, std::string_view bytes, QString* error)
{
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("empty file name");
        return false;
    }
    QByteArray target = QFile::encodeName(path);
    // Write through a symbolic link to the file it names, as a plain write would.
    {
        // Renaming over the link itself would replace it with a regular file. Resolving it here
        // also puts the temporary file in the real file's folder, so the rename stays within one
        // file system.
        const QString linkTarget = QFileInfo(path).symLinkTarget();
        if (!linkTarget.isEmpty()) target = QFile::encodeName(linkTarget);
    }

    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        if (error) *error = QStringLiteral("not a regular file");
        return false;
    }

    QByteArray tempName;
    Fd fd(openTemporary(target, tempName));
    if (fd.get() < 0) {
        setError(error, QStringLiteral("cannot create temporary file"), errno);
        return false;
    }
    auto fail = [&](const QString& what) {
        // Saved first, since close and unlink may overwrite errno.
        const int err = errno;
        fd.reset();
        ::unlink(tempName.constData());
        setError(error, what, err);
        return false;
    };
    if (!writeAll(fd.get(), bytes.data(), bytes.size())) return fail(QStringLiteral("write failed"));
    // The umask trimmed the mode at creation: an old 0664 under umask 022 would come back as 0644.
    // The mask drops the file type bits.
    if (existed && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(QStringLiteral("cannot set permissions"));
    if (::fsync(fd.get()) != 0) return fail(QStringLiteral("flush to disk failed"));
    // Ownership is given up before the close, so neither fail() nor the destructor closes the same
    // number again, when another thread may already have reused it.
    if (::close(fd.release()) != 0) return fail(QStringLiteral("close failed"));
    if (::rename(tempName.constData(), target.constData()) != 0) return fail(QStringLiteral("rename failed"));
    syncFolderOf(target);
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    return writeFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                               error);
}

std::optional<std::string> readWholeFile(const QString& path, std::size_t maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return std::nullopt;

    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // The size read at the start may be stale, so the limit is tested before each append;
        // exactly maxBytes still passes.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) return std::nullopt;  // grew while reading
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace platform
