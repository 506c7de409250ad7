/*
 * Runs an FTP server that only takes uploads. The server accepts control connections from listed
 * peers and gives each one a session, which reads command lines, opens a one-shot passive listener
 * and, on STOR, copies bytes from the data descriptor into a QSaveFile. An upload ends in
 * finishStore, refuseStore or abortStore, and the target file is replaced only by a successful
 * commit. Sessions share the server's options, its table of stored sizes for the quota and its
 * login penalties per address. A stored transfer archive is announced only when its session has
 * ended.
 */
#include "sensors/ftp_server.h"

#include "platform/accept_pause.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sensors {

namespace {
constexpr int kMaxLine = 512;
constexpr int kMaxLoginFailures = 3;
constexpr qint64 kProgressBytes = 4096;               // data that counts as activity
constexpr qint64 kSpaceCheckBytes = qint64(1) << 20;  // free space looked at this often
// The fixed part of a ZIP end record is 22 bytes, and its 16-bit comment length allows up to 65535
// more.
constexpr qint64 kZipTail = 65535 + 22;               // the end record with the longest comment
constexpr int kCloseGraceMs = 2000;
// Bounds the table of login penalties; loginFailed makes room once it is full.
constexpr std::size_t kMaxPenalties = 256;

bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    bool okA = false, okB = false;
    const quint32 a4 = a.toIPv4Address(&okA), b4 = b.toIPv4Address(&okB);
    if (okA && okB) return a4 == b4;
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// Folds the mapped form into plain IPv4, so one host has one penalty entry whichever way it
// connects.
QString hostKey(const QHostAddress& a)
{
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

// Each byte goes through quint8 first, because a signed char above 0x7F would otherwise spread its
// sign over the higher bits. The bytes 10 02 00 00 (hexadecimal) give 0x210, that is 528.
quint32 le32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
        quint32(quint8(p[3])) << 24;
}

// The passive listener hands over the bare descriptor: the data connection
// is read with recv() so that a reset is told apart from an orderly end.
class PassiveListener final : public QTcpServer {
public:
    std::function<void(qintptr)> onConnection;

protected:
    // The base method is not called, so no QTcpSocket is made and the receiver of the descriptor
    // has to close it. With no receiver it is closed here, or it would leak.
    void incomingConnection(qintptr fd) override
    {
        // Refused, like the control connections, when the program's
        // descriptor reserve would not stay free beside it.
        if (onConnection && platform::DescriptorsLeft(platform::acceptReserveDescriptors()))
            onConnection(fd);
        else
            ::close(int(fd));
    }
};
}  // namespace

// One control connection with its passive data connection.
class FtpSession final : public QObject {
    // The server reads the sessions' upload state for the quota, and their login and closing state
    // when it needs a free place.
    friend class FtpServer;

public:
    FtpSession(FtpServer& server, QTcpSocket* control);
    ~FtpSession() override;
    // Ends the session after the replies sent so far (QUIT, too many failures).
    void close();
    // Ends it at once, unsent replies dropped (time-outs, switch-off).
    void cutOff(const char* why);
    qint64 unsentReplies() const { return control_->bytesToWrite(); }

private:
    void reply(const char* text);
    bool held() const;
    void onControlData();
    void onCommand(const QString& verb, const QString& arg);
    void checkPassword(const QString& password);
    void openPassive(bool extended);
    void onDataConnection(qintptr fd);
    void onDataReadable();
    void closeData();
    void store(const QString& name);
    void writeChunk(const char* bytes, qint64 size);
    void finishStore();
    void refuseStore(const char* replyText, const QString& reason);
    void abortStore();

    FtpServer& server_;
    QTcpSocket* control_;
    QHostAddress peer_;
    QTimer idle_;
    // Runs from the first byte of an unfinished command line until that line is complete.
    QTimer lineTimer_;
    // While this timer is active, held() keeps further commands from being read.
    QTimer loginWait_;
    QTimer loginDeadline_;
    QString pendingPassword_;
    QString user_;
    bool loggedIn_ = false;
    int failures_ = 0;
    std::unique_ptr<PassiveListener> passive_;
    // Owned by the session and closed in closeData; -1 while there is no data connection.
    int dataFd_ = -1;
    QSocketNotifier* dataNotifier_ = nullptr;
    // Non-null exactly while an upload is running; many branches test it for that.
    std::unique_ptr<QSaveFile> file_;
    QString filePath_;
    bool archive_ = false;
    // The last bytes of a transfer archive, enough for ZipComplete to find the end record.
    QByteArray tail_;
    qint64 written_ = 0;
    // Bytes received since the idle timer was last restarted by the upload.
    qint64 progress_ = 0;
    qint64 nextSpaceCheck_ = 0;
    bool transferStored_ = false;  // a transfer archive was stored whole
    QString transferPath_;
    bool closing_ = false;
};

FtpSession::FtpSession(FtpServer& server, QTcpSocket* control)
    : QObject(&server), server_(server), control_(control), peer_(control->peerAddress())
{
    control_->setParent(this);
    // Qt keeps at most this much of what the client sent; the rest waits in
    // the kernel until commands are read again.
    control_->setReadBufferSize(2 * kMaxLine);
    connect(control_, &QTcpSocket::readyRead, this, &FtpSession::onControlData);
    // Reading stops while too many reply bytes are unsent. Commands already buffered cause no new
    // readyRead, so the drained output has to restart the reading.
    connect(control_, &QTcpSocket::bytesWritten, this, &FtpSession::onControlData);
    connect(control_, &QTcpSocket::disconnected, this, [this] { server_.sessionEnded(this); });
    idle_.setSingleShot(true);
    idle_.setInterval(server_.options_.idleTimeoutMs);
    connect(&idle_, &QTimer::timeout, this, [this] { cutOff("421 Time-out, closing control connection."); });
    lineTimer_.setSingleShot(true);
    lineTimer_.setInterval(server_.options_.lineTimeoutMs);
    connect(&lineTimer_, &QTimer::timeout, this, [this] { cutOff("421 Command not completed in time."); });
    loginWait_.setSingleShot(true);
    // A single-shot timer is already inactive when its timeout is delivered, so held() no longer
    // blocks and the last call handles the commands that arrived during the wait.
    connect(&loginWait_, &QTimer::timeout, this, [this] {
        checkPassword(pendingPassword_);
        pendingPassword_.clear();
        onControlData();
    });
    loginDeadline_.setSingleShot(true);
    connect(&loginDeadline_, &QTimer::timeout, this, [this] { cutOff("421 Login time-out."); });
    // Commands do not restart this deadline; only a successful login stops it, so a client cannot
    // stay logged out by sending NOOP.
    loginDeadline_.start(server_.options_.loginTimeoutMs);
    idle_.start();
    reply("220 ICS Voldra FTP Server ready.");
}

FtpSession::~FtpSession()
{
    abortStore();
    closeData();
}

void FtpSession::close()
{
    if (closing_) return;
    // Set before anything else: a repeated call returns at once, and held() stops further commands
    // from being read.
    closing_ = true;
    abortStore();
    closeData();
    idle_.stop();
    lineTimer_.stop();
    loginWait_.stop();
    loginDeadline_.stop();
    // Replies already queued are still sent before the socket closes; its disconnected signal then
    // leads to sessionEnded.
    control_->disconnectFromHost();
    // A client that reads nothing more is not waited for.
    QTimer::singleShot(kCloseGraceMs, this, [this] { cutOff(nullptr); });
}

void FtpSession::cutOff(const char* why)
{
    if (why && !closing_) {
        reply(why);
        // abort() below drops whatever is still queued, so the reply is pushed to the kernel now,
        // without waiting for the client.
        control_->flush();
    }
    closing_ = true;
    abortStore();
    closeData();
    idle_.stop();
    lineTimer_.stop();
    loginWait_.stop();
    loginDeadline_.stop();
    // Detached so that abort() does not report the end through the disconnected signal; the call
    // below does it.
    control_->disconnect(this);
    control_->abort();
    server_.sessionEnded(this);
}

void FtpSession::reply(const char* text)
{
    control_->write(text);
    control_->write("\r\n");
}

// Stops reading commands while the session is closing, while a password attempt waits, or while
// the client leaves too many replies unread. The login timer and the bytesWritten signal call
// onControlData again when the latter two causes are over.
bool FtpSession::held() const
{
    return closing_ || loginWait_.isActive() || control_->bytesToWrite() > kFtpMaxUnsentReplies;
}

void FtpSession::onControlData()
{
    // Tested again before each command, since the previous one may have closed the session or
    // started a login wait.
    while (!held()) {
        if (!control_->canReadLine()) {
            const qint64 waiting = control_->bytesAvailable();
            // With this many bytes and still no line end, the line can no longer be a valid one. A
            // timer that is already running is not restarted below, so single bytes sent slowly
            // gain no extra time.
            if (waiting >= kMaxLine) {
                reply("500 Command line too long.");
                close();
            } else if (waiting > 0 && !lineTimer_.isActive()) {
                lineTimer_.start();  // a started line must be completed in time
            }
            return;
        }
        lineTimer_.stop();
        // The read is capped, so a complete line of 600 bytes comes back without its line end and
        // is refused just below.
        QByteArray raw = control_->readLine(kMaxLine + 1);
        if (!raw.endsWith('\n')) {
            reply("500 Command line too long.");
            close();
            return;
        }
        raw.chop(1);
        if (raw.endsWith('\r')) raw.chop(1);
        idle_.start();  // only a whole command counts as activity
        const QString text = QString::fromLatin1(raw);
        // Only the first blank separates verb and argument, so file names may contain blanks:
        // "STOR my log.txt" gives STOR and "my log.txt".
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        const QString verb = (blank < 0 ? text : text.left(blank)).toUpper();
        onCommand(verb, blank < 0 ? QString() : text.mid(blank + 1));
    }
}

// Commands handled above the loggedIn_ test work without a login; those below it need one. Known
// but unwanted commands get 550, unknown ones 502.
void FtpSession::onCommand(const QString& verb, const QString& arg)
{
    if (verb == QLatin1String("QUIT")) {
        reply("221 Goodbye.");
        close();
        return;
    }
    if (verb == QLatin1String("USER")) {
        // A new USER ends an earlier login. The name is not checked until the password arrives, so
        // the reply is the same for any name.
        user_ = arg;
        loggedIn_ = false;
        reply("331 Password required.");
        return;
    }
    if (verb == QLatin1String("PASS")) {
        const qint64 wait = server_.loginWaitMs(peer_);
        if (wait > 0) {
            // The attempt waits out the address's back-off; nothing else is
            // read meanwhile.
            pendingPassword_ = arg;
            loginWait_.start(int(wait));
            return;
        }
        checkPassword(arg);
        return;
    }
    if (verb == QLatin1String("NOOP")) return reply("200 OK.");
    if (verb == QLatin1String("SYST")) return reply("215 UNIX Type: L8");
    if (verb == QLatin1String("FEAT")) {
        control_->write("211-Features:\r\n EPSV\r\n PASV\r\n211 End\r\n");
        return;
    }
    if (!loggedIn_) return reply("530 Please login with USER and PASS.");
    if (verb == QLatin1String("TYPE")) {
        // The type is accepted but not stored: uploads are written byte for byte in either case,
        // without line end conversion.
        const QString t = arg.trimmed().toUpper();
        if (t.startsWith(QLatin1Char('I')) || t.startsWith(QLatin1Char('A')) || t == QLatin1String("L 8"))
            return reply("200 Type set.");
        return reply("504 Type not supported.");
    }
    if (verb == QLatin1String("PWD") || verb == QLatin1String("XPWD")) return reply("257 \"/\" is the folder.");
    if (verb == QLatin1String("PASV")) return openPassive(false);
    if (verb == QLatin1String("EPSV")) return openPassive(true);
    if (verb == QLatin1String("STOR")) return store(arg);
    if (verb == QLatin1String("OPTS")) return reply("200 OK.");
    if (verb == QLatin1String("ABOR")) {
        // An abort during an upload gets two replies, 426 for the broken transfer and then 226 for
        // the ABOR itself.
        if (file_) {
            refuseStore("426 Transfer aborted.", QStringLiteral("aborted"));
            return reply("226 Abort successful.");
        }
        // This also drops a waiting listener, so the client needs a new PASV or EPSV before its
        // next STOR.
        closeData();
        return reply("225 No transfer to abort.");
    }
    if (verb == QLatin1String("CWD") || verb == QLatin1String("XCWD") || verb == QLatin1String("CDUP") ||
        verb == QLatin1String("MKD") || verb == QLatin1String("XMKD") || verb == QLatin1String("RMD") ||
        verb == QLatin1String("XRMD") || verb == QLatin1String("RETR") || verb == QLatin1String("DELE") ||
        verb == QLatin1String("RNFR") || verb == QLatin1String("RNTO") || verb == QLatin1String("LIST") ||
        verb == QLatin1String("NLST") || verb == QLatin1String("MLSD") || verb == QLatin1String("APPE") ||
        verb == QLatin1String("STOU") || verb == QLatin1String("SIZE") || verb == QLatin1String("MDTM"))
        return reply("550 Not allowed on this server.");
    reply("502 Command not implemented.");
}

void FtpSession::checkPassword(const QString& password)
{
    const FtpServerOptions& o = server_.options_;
    // An empty user name is never accepted, even if the configured one is empty.
    if (!user_.isEmpty() && user_ == o.user && password == o.password) {
        loggedIn_ = true;
        loginDeadline_.stop();
        server_.loginSucceeded(peer_);
        reply("230 User logged in.");
        return;
    }
    server_.loginFailed(peer_);
    reply("530 Login incorrect.");
    // This count belongs to the connection and is not reset by a success; the back-off kept by the
    // server goes by address and outlasts a reconnect.
    if (++failures_ >= kMaxLoginFailures) close();
}

void FtpSession::openPassive(bool extended)
{
    // A new data connection in the middle of an upload ends that upload.
    if (file_) refuseStore("426 Transfer aborted.", QStringLiteral("data connection replaced"));
    closeData();
    auto listener = std::make_unique<PassiveListener>();
    const QHostAddress local = control_->localAddress();
    bool v4 = false;
    const quint32 ip = local.toIPv4Address(&v4);
    // A PASV reply can only express an IPv4 address, while EPSV sends just the port.
    if (!extended && !v4) return reply("425 Use EPSV on this address.");
    // Listens on the address the client reached for its control connection; port 0 lets the system
    // pick a free port.
    if (!listener->listen(v4 ? QHostAddress(ip) : local, 0)) return reply("425 Cannot open data connection.");
    listener->setMaxPendingConnections(1);
    listener->onConnection = [this](qintptr fd) { onDataConnection(fd); };
    const quint16 port = listener->serverPort();
    passive_ = std::move(listener);
    char text[96];
    if (extended)
        std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%u|)", unsigned(port));
    else
        std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).", (ip >> 24) & 0xFF,
                      (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, unsigned(port >> 8), unsigned(port & 0xFF));
    reply(text);
}

void FtpSession::onDataConnection(qintptr descriptor)
{
    const int fd = int(descriptor);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // Stays null when the peer cannot be determined, and the connection is then refused.
    QHostAddress from;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        from.setAddress(reinterpret_cast<const sockaddr*>(&addr));
    // Only the client of this session may connect, and only once.
    if (dataFd_ >= 0 || from.isNull() || !sameHost(from, peer_)) {
        ::close(fd);
        return;
    }
    // Reads run on the event loop, so the descriptor must not block.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    dataFd_ = fd;
    dataNotifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(dataNotifier_, &QSocketNotifier::activated, this, &FtpSession::onDataReadable);
    // Bytes sent before STOR wait in the kernel until the file is open.
    dataNotifier_->setEnabled(bool(file_));
    // The listener is only closed, not deleted, because this code runs inside its own
    // incomingConnection; closeData deletes it later.
    if (passive_) passive_->close();
}

void FtpSession::onDataReadable()
{
    char buffer[65536];
    // At most 16 reads of 65536 bytes, 1 MiB, are done per call so that other sessions and timers
    // get their turn; the notifier fires again for the rest. writeChunk may refuse the upload,
    // which clears file_ and dataFd_ and so ends the loop.
    for (int round = 0; round < 16 && dataFd_ >= 0 && file_; ++round) {
        const ssize_t n = ::recv(dataFd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            writeChunk(buffer, qint64(n));
            continue;
        }
        if (n == 0) {
            finishStore();  // the client closed the data connection in order
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        // Reset or any other failure: the upload is broken.
        refuseStore("426 Connection closed; transfer aborted.", QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
}

// The notifier goes before the descriptor, since it must not watch a number the system may hand
// out again. Resetting the members makes a repeated call do nothing.
void FtpSession::closeData()
{
    delete dataNotifier_;
    dataNotifier_ = nullptr;
    if (dataFd_ >= 0) ::close(dataFd_);
    dataFd_ = -1;
    passive_.reset();
}

// The checks come before the file is opened, so a refused name, a full disk or a used-up quota
// creates no file. Opening the file and setting file_ is what marks the upload as running.
void FtpSession::store(const QString& name)
{
    if (file_) return reply("425 A transfer is running.");
    if (!passive_ && dataFd_ < 0) return reply("425 Use PASV first.");
    const QString base = FtpServer::BaseName(name);
    if (base.isEmpty()) return reply("553 File name not allowed.");
    const FtpServerOptions& o = server_.options_;
    const QString path = server_.BuildFilePath(base);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < o.minFreeBytes) {
        emit server_.storeRefused(QStringLiteral("no space"));
        return reply("452 Insufficient storage space.");
    }
    // Files may have been added or removed in the folder since the last scan, so the quota is
    // judged on fresh sizes.
    server_.refreshStoredSizes();
    if (server_.quotaUsed() >= o.maxTotalBytes) {
        emit server_.storeRefused(QStringLiteral("total size"));
        return reply("552 Exceeded storage allocation.");
    }
    // The data goes to a temporary file beside the target; an existing file of that name stays as
    // it is until commit().
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) return reply("550 Cannot store the file.");
    file_ = std::move(file);
    filePath_ = path;
    written_ = 0;
    progress_ = 0;
    nextSpaceCheck_ = kSpaceCheckBytes;
    tail_.clear();
    archive_ = base == QLatin1String(kTransferFileName);
    if (archive_) {
        transferPath_ = path;
        transferStored_ = false;
        emit server_.transferIncoming(path);
    }
    reply("150 Opening data connection.");
    // When the client connected before STOR, its notifier was left disabled and is enabled here.
    // Otherwise onDataConnection enables it, as file_ is set by then.
    if (dataNotifier_) {
        dataNotifier_->setEnabled(true);
        onDataReadable();  // an upload that was all sent already
    }
}

void FtpSession::writeChunk(const char* bytes, qint64 size)
{
    const FtpServerOptions& o = server_.options_;
    // Counted before the limits are tested, so quotaUsed(), which reads written_, already includes
    // this chunk and an oversized one is refused before it is written.
    written_ += size;
    progress_ += size;
    if (progress_ >= kProgressBytes) {
        idle_.start();  // a dripping upload is no activity
        progress_ = 0;
    }
    if (written_ > o.maxUploadBytes || server_.quotaUsed() > o.maxTotalBytes)
        return refuseStore("552 Exceeded storage allocation.", QStringLiteral("too big"));
    // The free space is asked for about once per MiB, not for each chunk: with full chunks of
    // 65536 bytes, on every 16th.
    if (written_ >= nextSpaceCheck_) {
        nextSpaceCheck_ = written_ + kSpaceCheckBytes;
        QStorageInfo disk(QFileInfo(filePath_).absolutePath());
        if (disk.isValid() && disk.bytesAvailable() < o.minFreeBytes)
            return refuseStore("452 Insufficient storage space.", QStringLiteral("no space"));
    }
    if (file_->write(bytes, size) != size)
        return refuseStore("451 Local error in writing the file.", QStringLiteral("write failed"));
    if (archive_) {
        tail_.append(bytes, size);
        // Cutting only at twice the needed length avoids moving bytes for each chunk: above 131114
        // bytes the tail shrinks to its last 65557.
        if (tail_.size() > 2 * kZipTail) tail_.remove(0, tail_.size() - kZipTail);
    }
}

void FtpSession::finishStore()
{
    if (!file_) return;
    // Tested while file_ is still set, so an incomplete archive is discarded and the old file of
    // that name stays.
    if (archive_ && !FtpServer::ZipComplete(tail_, written_))
        return refuseStore("451 The archive arrived incomplete.", QStringLiteral("incomplete archive"));
    // Taking the file out of file_ ends the running state. refreshStoredSizes can then count the
    // finished file, and quotaUsed does not add written_ for it again.
    std::unique_ptr<QSaveFile> file = std::move(file_);
    closeData();
    tail_.clear();
    if (!file->commit()) {
        reply("451 The file could not be stored.");
        emit server_.storeRefused(QStringLiteral("write failed"));
        emit server_.storeSessionClosed();
        return;
    }
    if (archive_ && server_.transferCheck_) {
        // A transfer that will not be imported is refused now, while its
        // sender still waits for the reply.
        const QString refusal = server_.transferCheck_(filePath_);
        if (!refusal.isEmpty()) {
            QFile::remove(filePath_);
            server_.refreshStoredSizes();
            reply(refusal.toLatin1().constData());
            emit server_.storeRefused(refusal);
            emit server_.storeSessionClosed();
            return;
        }
    }
    // Only noted here; sessionEnded sends transferArrived once the client has gone.
    if (archive_) transferStored_ = true;
    server_.refreshStoredSizes();  // the other uploads count this file now
    reply("226 Transfer complete.");
    emit server_.fileStored(filePath_);
    emit server_.storeSessionClosed();
}

void FtpSession::refuseStore(const char* replyText, const QString& reason)
{
    // Read before abortStore clears file_. Callers have to stop using the upload afterwards, since
    // file and data connection are gone.
    const bool running = bool(file_);
    abortStore();
    closeData();
    reply(replyText);
    emit server_.storeRefused(reason);
    if (running) emit server_.storeSessionClosed();
}

void FtpSession::abortStore()
{
    if (!file_) return;
    file_->cancelWriting();
    file_->commit();  // discards the partial file, the old one stays
    file_.reset();
    tail_.clear();
}

// --- server -------------------------------------------------------------------

FtpServer::FtpServer(FtpServerOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

FtpServer::~FtpServer() { stop(); }

bool FtpServer::start()
{
    if (server_ && server_->isListening()) return true;
    if (options_.peers.isEmpty()) return false;  // no one may connect: no listening port
    server_ = std::make_unique<platform::GuardedTcpServer>();
    connect(server_.get(), &QTcpServer::newConnection, this, &FtpServer::onNewConnection);
    platform::resumeAcceptingAfterErrors(*server_, 500);
    if (!server_->listen(options_.listenAddress, options_.port)) {
        // Without the server object isListening() gives false, and the next start() begins afresh.
        server_.reset();
        return false;
    }
    return true;
}

void FtpServer::stop()
{
    if (server_) server_->close();
    server_.reset();
    // The list is emptied first because cutOff calls sessionEnded, which would erase from it
    // during the loop. The sessions are then not found there, so no disconnect or arrival signals
    // are sent and each one has to be deleted here.
    const auto sessions = std::move(sessions_);
    sessions_.clear();
    for (FtpSession* s : sessions) {
        s->cutOff(nullptr);
        s->deleteLater();
    }
}

qint64 FtpServer::unsentReplyBytes() const
{
    qint64 total = 0;
    for (const FtpSession* s : sessions_) total += s->unsentReplies();
    return total;
}

bool FtpServer::isListening() const { return server_ && server_->isListening(); }

quint16 FtpServer::serverPort() const { return server_ ? server_->serverPort() : 0; }

bool FtpServer::peerAllowed(const QHostAddress& address) const
{
    // QHostAddress parses numeric addresses and looks up no names, so the peer list has to hold
    // addresses.
    for (const QString& p : options_.peers)
        if (sameHost(QHostAddress(p), address)) return true;
    return false;
}

// Rebuilds the sizes of the finished uploads in the data folder. Temporary files of running
// uploads are left out, because quotaUsed adds those by their byte counts and they would count
// twice.
void FtpServer::refreshStoredSizes()
{
    storedSizes_.clear();
    QStringList running;
    for (const FtpSession* s : sessions_)
        if (s->file_) running << QFileInfo(s->filePath_).absoluteFilePath();
    const QDir dir(options_.dataFolder);
    for (const QFileInfo& f :
         dir.entryInfoList({QStringLiteral("Received*"), QString::fromLatin1(kTransferFileName)}, QDir::Files)) {
        const QString path = f.absoluteFilePath();
        // A running upload writes beside its target ("<target>.XXXXXX").
        const bool temporary = std::any_of(running.begin(), running.end(), [&](const QString& target) {
            // The seven characters are a dot and six more: for "ReceivedA", "ReceivedA.x1Y2z3" is
            // skipped.
            return path.size() == target.size() + 7 && path.startsWith(target + QLatin1Char('.'));
        });
        if (!temporary) storedSizes_[path] = f.size();
    }
}

// A running upload will replace its target, so it counts in place of the old file. With A at 300
// bytes, B at 200 and 50 bytes of a new A received, the result is 250. The erasing is done on a
// copy, so A counts in full again if the upload fails.
qint64 FtpServer::quotaUsed() const
{
    std::map<QString, qint64> sizes = storedSizes_;
    qint64 running = 0;
    for (const FtpSession* s : sessions_)
        if (s->file_) {
            sizes.erase(QFileInfo(s->filePath_).absoluteFilePath());
            running += s->written_;
        }
    qint64 total = running;
    for (const auto& [path, size] : sizes) total += size;
    return total;
}

// Searches backwards for the ZIP end record, whose comment must reach exactly to the end of the
// data. A tail shorter than 22 bytes is never complete.
bool FtpServer::ZipComplete(const QByteArray& tail, qint64 totalSize)
{
    const qsizetype n = tail.size();
    for (qsizetype pos = n - 22; pos >= 0 && n - pos <= kZipTail; --pos) {
        const char* p = tail.constData() + pos;
        if (std::memcmp(p, "PK\x05\x06", 4) != 0) continue;
        const qsizetype commentLen = qsizetype(quint8(p[20])) | qsizetype(quint8(p[21])) << 8;
        if (pos + 22 + commentLen != n) continue;
        const quint32 cdSize = le32(p + 12), cdOffset = le32(p + 16);
        // Turns the position in the tail into one in the file. The central directory must end
        // where the record starts: in a file of 1000 bytes without comment the record is at 978,
        // so offset 900 and size 78 fit.
        const qint64 recordAt = totalSize - (n - pos);
        // These values mean that the real ones are in the zip64 records, so only the 20-byte
        // locator before this record is looked for.
        if (cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu)  // zip64: its locator precedes the record
            return pos >= 20 && std::memcmp(p - 20, "PK\x06\x07", 4) == 0;
        return qint64(cdOffset) + qint64(cdSize) == recordAt;
    }
    return false;
}

qint64 FtpServer::loginWaitMs(const QHostAddress& address) const
{
    const auto it = penalties_.find(hostKey(address));
    if (it == penalties_.end() || it->second.until.hasExpired()) return 0;
    // At least 1, since less than a millisecond left would otherwise read as no wait.
    return std::max<qint64>(1, it->second.until.remainingTime());
}

void FtpServer::loginFailed(const QHostAddress& address)
{
    // Expired entries are dropped first; if that frees nothing, the first entry in key order goes.
    if (penalties_.size() >= kMaxPenalties) {
        std::erase_if(penalties_, [](const auto& e) { return e.second.until.hasExpired(); });
        if (penalties_.size() >= kMaxPenalties) penalties_.erase(penalties_.begin());
    }
    Penalty& p = penalties_[hostKey(address)];
    // The cap keeps the shift below at 15 or less. An expired wait does not reset the count, only
    // a successful login or removal from the table does.
    p.failures = std::min(p.failures + 1, 16);
    // The wait doubles with each failure up to the maximum: a base of 1000 ms gives 1000, 2000,
    // then 4000.
    const qint64 wait =
        std::min<qint64>(qint64(options_.loginBackoffMs) << (p.failures - 1), qint64(options_.loginBackoffMaxMs));
    p.until = QDeadlineTimer(wait);
}

void FtpServer::loginSucceeded(const QHostAddress& address) { penalties_.erase(hostKey(address)); }

// Keeps what follows the last slash or backslash, so "C:\data\day.log" gives "day.log". An empty
// result means refused: "logs/" leaves nothing, and "C:day.log" still has its colon.
QString FtpServer::BaseName(const QString& name)
{
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) base = base.mid(cut + 1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") || base.size() > 255) return {};
    for (const QChar c : base)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char(':')) return {};
    return base;
}

// Expects a name from BaseName, without separators. The prefix is also what refreshStoredSizes
// searches for, so the two have to change together.
QString FtpServer::BuildFilePath(const QString& baseName) const
{
    if (baseName == QLatin1String(kTransferFileName)) return options_.dataFolder + QLatin1Char('/') + baseName;
    return options_.dataFolder + QStringLiteral("/Received") + baseName;
}

void FtpServer::onNewConnection()
{
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        if (!peerAllowed(s->peerAddress())) {
            emit peerRefused(s->peerAddress());
            s->write("421 Not allowed.\r\n");
            s->disconnectFromHost();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // The socket is the timer's context, so nothing happens if it has been deleted by
            // then.
            QTimer::singleShot(kCloseGraceMs, s, [s] { s->abort(); });
            continue;
        }
        if (int(sessions_.size()) >= options_.maxClients) {
            // The oldest session that has not logged in gives way.
            const auto waiting = std::find_if(sessions_.begin(), sessions_.end(),
                                              [](const FtpSession* f) { return !f->loggedIn_ && !f->closing_; });
            if (waiting != sessions_.end()) (*waiting)->cutOff("421 Not logged in; the place is taken.");
        }
        if (int(sessions_.size()) >= options_.maxClients) {
            s->write("421 Too many users, try later.\r\n");
            s->disconnectFromHost();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QTimer::singleShot(kCloseGraceMs, s, [s] { s->abort(); });
            continue;
        }
        sessions_.push_back(new FtpSession(*this, s));
        emit clientConnected();
    }
}

// Several paths can report the same end; only the first finds the session in the list, so the
// signals are sent once. Deletion is deferred because the call may come from a method of that
// session.
void FtpServer::sessionEnded(FtpSession* session)
{
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it == sessions_.end()) return;
    sessions_.erase(it);
    const bool transfer = session->transferStored_;
    const QString path = session->transferPath_;
    session->deleteLater();
    emit clientDisconnected();
    if (transfer) emit transferArrived(path);
}

}  // namespace sensors
