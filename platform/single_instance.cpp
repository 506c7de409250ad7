#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kCloseCommand[] = "CLOSE\n";
constexpr qint64 kMaxCommand = 64;
constexpr int kIdleConnectionMs = 2000;

QString sanitisedTitle(const QString& title)
{
    QString out;
    for (const QChar c : title) out += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString canonicalFolder(const QString& folder)
{
    const QFileInfo info(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// An open-file-description lock: held per open file (so two objects in one
// process exclude each other), released by the kernel when the file is
// closed or the process ends, and testable without taking it.
struct flock wholeFileLock(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    return fl;
}

}  // namespace

SingleInstance::SingleInstance(const QString& title, const QString& programFolder, QObject* parent)
    : QObject(parent), title_(title), folder_(programFolder)
{}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::lockFilePath(const QString& title, const QString& programFolder)
{
    return QDir(canonicalFolder(programFolder)).filePath(QStringLiteral(".%1.lock").arg(sanitisedTitle(title)));
}

QString SingleInstance::serverName(const QString& title, const QString& programFolder)
{
    const QByteArray folderHash =
        QCryptographicHash::hash(canonicalFolder(programFolder).toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("voldra-%1-%2-%3")
        .arg(sanitisedTitle(title))
        .arg(static_cast<qulonglong>(::getuid()))
        .arg(QString::fromLatin1(folderHash));
}

bool SingleInstance::acquire()
{
    if (status_ == Status::Acquired) return true;
    lastError_.clear();

    const QByteArray path = QFile::encodeName(lockFilePath(title_, folder_));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        lastError_ = QStringLiteral("cannot open lock file %1: %2")
                         .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        status_ = Status::Failed;
        return false;
    }
    struct flock fl = wholeFileLock(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) {
            status_ = Status::HeldByAnother;
        } else {
            lastError_ = QStringLiteral("cannot lock %1: %2")
                             .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(err)));
            status_ = Status::Failed;
        }
        return false;
    }
    lockFd_ = fd;
    status_ = Status::Acquired;

    // The process id, for people looking at the folder; nothing reads it.
    const QByteArray pid = QByteArray::number(static_cast<qlonglong>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);

    // We hold the lock, so a socket of the same name can only be left over
    // from a copy that died: remove it and listen.
    const QString name = serverName(title_, folder_);
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        qWarning("SingleInstance %s: close requests unavailable: %s", qPrintable(title_),
                 qPrintable(server_->errorString()));
        delete server_;
        server_ = nullptr;
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::release()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lockFd_ >= 0) {
        // The lock file stays: removing it would let two copies lock two
        // different files.  Closing it drops the lock.
        ::close(lockFd_);
        lockFd_ = -1;
    }
    status_ = Status::Idle;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
        auto buffer = std::make_shared<QByteArray>();
        auto handle = [this, socket, buffer] {
            *buffer += socket->read(kMaxCommand - buffer->size());
            if (buffer->contains('\n') || buffer->size() >= kMaxCommand) {
                const bool isClose = buffer->startsWith(kCloseCommand);
                buffer->clear();
                socket->disconnect(this);
                socket->disconnectFromServer();
                socket->deleteLater();
                // Delivered from the event loop, never from inside the socket
                // handling, so a receiver may even delete this object.
                if (isClose) QMetaObject::invokeMethod(this, &SingleInstance::closeRequested, Qt::QueuedConnection);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and sends nothing is dropped.
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0) handle();
    }
}

bool SingleInstance::isRunning(const QString& title, const QString& programFolder)
{
    const QByteArray path = QFile::encodeName(lockFilePath(title, programFolder));
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // never taken in this folder
    struct flock fl = wholeFileLock(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool SingleInstance::requestClose(const QString& title, const QString& programFolder, int timeoutMs)
{
    if (!isRunning(title, programFolder)) return false;
    QLocalSocket socket;
    socket.connectToServer(serverName(title, programFolder));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kCloseCommand, sizeof kCloseCommand - 1);
    const bool sent = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}

}  // namespace platform
