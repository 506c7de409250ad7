#include "sensors/ftp_server.h"

#include <QDir>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace sensors {

namespace {
constexpr int kMaxLine = 512;
constexpr int kMaxLoginFailures = 3;
constexpr qint64 kMaxEarlyData = qint64(16) << 20;  // data sent before STOR

bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    bool okA = false, okB = false;
    const quint32 a4 = a.toIPv4Address(&okA), b4 = b.toIPv4Address(&okB);
    if (okA && okB) return a4 == b4;
    return a.isEqual(b, QHostAddress::TolerantConversion);
}
}  // namespace

// One control connection with its passive data connection.
class FtpSession final : public QObject {
    friend class FtpServer;

public:
    FtpSession(FtpServer& server, QTcpSocket* control);
    ~FtpSession() override;
    void close();

private:
    void reply(const char* text);
    void onControlData();
    void onCommand(const QString& verb, const QString& arg);
    void openPassive(bool extended);
    void onDataConnection();
    void onData();
    void onDataClosed();
    void store(const QString& name);
    void finishStore();
    void abortStore();
    void writeChunk(const QByteArray& bytes);

    FtpServer& server_;
    QTcpSocket* control_;
    QByteArray line_;
    QTimer idle_;
    QString user_;
    bool loggedIn_ = false;
    int failures_ = 0;
    std::unique_ptr<QTcpServer> passive_;
    QTcpSocket* data_ = nullptr;
    bool dataClosed_ = false;
    QByteArray early_;
    std::unique_ptr<QSaveFile> file_;
    QString filePath_;
    qint64 written_ = 0;
    bool transferStored_ = false;  // a transfer archive was stored whole
    QString transferPath_;
    bool closing_ = false;
};

FtpSession::FtpSession(FtpServer& server, QTcpSocket* control) : QObject(&server), server_(server), control_(control)
{
    control_->setParent(this);
    connect(control_, &QTcpSocket::readyRead, this, &FtpSession::onControlData);
    connect(control_, &QTcpSocket::disconnected, this, [this] { server_.sessionEnded(this); });
    idle_.setSingleShot(true);
    idle_.setInterval(server_.options_.idleTimeoutMs);
    connect(&idle_, &QTimer::timeout, this, [this] {
        reply("421 Time-out, closing control connection.");
        close();
    });
    idle_.start();
    reply("220 ICS Voldra FTP Server ready.");
}

FtpSession::~FtpSession() { abortStore(); }

void FtpSession::close()
{
    if (closing_) return;
    closing_ = true;
    abortStore();
    if (data_) data_->abort();
    control_->disconnectFromHost();
}

void FtpSession::reply(const char* text)
{
    control_->write(text);
    control_->write("\r\n");
}

void FtpSession::onControlData()
{
    idle_.start();
    line_ += control_->readAll();
    for (;;) {
        const qsizetype eol = line_.indexOf('\n');
        if (eol < 0) break;
        QByteArray raw = line_.left(eol);
        line_.remove(0, eol + 1);
        if (raw.endsWith('\r')) raw.chop(1);
        const QString text = QString::fromLatin1(raw);
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        const QString verb = (blank < 0 ? text : text.left(blank)).toUpper();
        onCommand(verb, blank < 0 ? QString() : text.mid(blank + 1));
        if (closing_) return;
    }
    if (line_.size() > kMaxLine) {
        reply("500 Command line too long.");
        close();
    }
}

void FtpSession::onCommand(const QString& verb, const QString& arg)
{
    const FtpServerOptions& o = server_.options_;
    if (verb == QLatin1String("QUIT")) {
        reply("221 Goodbye.");
        close();
        return;
    }
    if (verb == QLatin1String("USER")) {
        user_ = arg;
        loggedIn_ = false;
        reply("331 Password required.");
        return;
    }
    if (verb == QLatin1String("PASS")) {
        if (!user_.isEmpty() && user_ == o.user && arg == o.password) {
            loggedIn_ = true;
            reply("230 User logged in.");
            return;
        }
        reply("530 Login incorrect.");
        if (++failures_ >= kMaxLoginFailures) close();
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
        abortStore();
        if (data_) data_->abort();
        return reply("226 Aborted.");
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

void FtpSession::openPassive(bool extended)
{
    if (data_) {
        data_->abort();
        data_->deleteLater();
        data_ = nullptr;
    }
    dataClosed_ = false;
    early_.clear();
    passive_ = std::make_unique<QTcpServer>();
    const QHostAddress local = control_->localAddress();
    bool v4 = false;
    const quint32 ip = local.toIPv4Address(&v4);
    if (!passive_->listen(v4 ? QHostAddress(ip) : local, 0)) {
        passive_.reset();
        return reply("425 Cannot open data connection.");
    }
    connect(passive_.get(), &QTcpServer::newConnection, this, &FtpSession::onDataConnection);
    const quint16 port = passive_->serverPort();
    char text[96];
    if (extended) {
        std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%u|)", unsigned(port));
    } else {
        if (!v4) return reply("425 Use EPSV on this address.");
        std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).", (ip >> 24) & 0xFF,
                      (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, unsigned(port >> 8), unsigned(port & 0xFF));
    }
    reply(text);
}

void FtpSession::onDataConnection()
{
    while (QTcpSocket* s = passive_ ? passive_->nextPendingConnection() : nullptr) {
        // Only the client of this session may connect, and only once.
        if (data_ || !sameHost(s->peerAddress(), control_->peerAddress())) {
            s->abort();
            s->deleteLater();
            continue;
        }
        data_ = s;
        data_->setParent(this);
        connect(data_, &QTcpSocket::readyRead, this, &FtpSession::onData);
        connect(data_, &QTcpSocket::disconnected, this, &FtpSession::onDataClosed);
    }
    if (data_ && passive_) passive_->close();
}

void FtpSession::writeChunk(const QByteArray& bytes)
{
    if (!file_) return;
    written_ += bytes.size();
    if (written_ > server_.options_.maxUploadBytes) {
        abortStore();
        if (data_) data_->abort();
        reply("552 Exceeded storage allocation.");
        return;
    }
    if (file_->write(bytes) != bytes.size()) {
        abortStore();
        if (data_) data_->abort();
        reply("451 Local error in writing the file.");
    }
}

void FtpSession::onData()
{
    idle_.start();
    if (!data_) return;
    const QByteArray bytes = data_->readAll();
    if (file_) {
        writeChunk(bytes);
    } else if (early_.size() + bytes.size() <= kMaxEarlyData) {
        early_ += bytes;
    } else {
        data_->abort();
    }
}

void FtpSession::onDataClosed()
{
    if (data_ && data_->bytesAvailable() > 0) onData();
    dataClosed_ = true;
    if (file_) finishStore();
}

void FtpSession::store(const QString& name)
{
    if (!passive_ && !data_) return reply("425 Use PASV first.");
    const QString base = FtpServer::BaseName(name);
    if (base.isEmpty()) return reply("553 File name not allowed.");
    const QString path = server_.BuildFilePath(base);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) return reply("550 Cannot store the file.");
    file_ = std::move(file);
    filePath_ = path;
    written_ = 0;
    if (base == QLatin1String(kTransferFileName)) {
        transferPath_ = path;
        emit server_.transferIncoming(path);
    }
    reply("150 Opening data connection.");
    if (!early_.isEmpty()) {
        const QByteArray bytes = std::move(early_);
        early_.clear();
        writeChunk(bytes);
    }
    if (file_ && dataClosed_) finishStore();
}

void FtpSession::finishStore()
{
    std::unique_ptr<QSaveFile> file = std::move(file_);
    passive_.reset();
    if (data_) {
        data_->deleteLater();
        data_ = nullptr;
    }
    if (!file->commit()) {
        reply("451 The file could not be stored.");
        emit server_.storeSessionClosed();
        return;
    }
    if (filePath_ == transferPath_) transferStored_ = true;
    reply("226 Transfer complete.");
    emit server_.fileStored(filePath_);
    emit server_.storeSessionClosed();
}

void FtpSession::abortStore()
{
    if (!file_) return;
    file_->cancelWriting();
    file_->commit();  // discards the partial file, the old one stays
    file_.reset();
}

// --- server -------------------------------------------------------------------

FtpServer::FtpServer(FtpServerOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

FtpServer::~FtpServer() { stop(); }

bool FtpServer::start()
{
    if (server_ && server_->isListening()) return true;
    server_ = std::make_unique<QTcpServer>();
    connect(server_.get(), &QTcpServer::newConnection, this, &FtpServer::onNewConnection);
    if (!server_->listen(options_.listenAddress, options_.port)) {
        server_.reset();
        return false;
    }
    return true;
}

void FtpServer::stop()
{
    if (server_) server_->close();
    server_.reset();
    const auto sessions = sessions_;
    sessions_.clear();
    for (FtpSession* s : sessions) {
        s->close();
        s->deleteLater();
    }
}

bool FtpServer::isListening() const { return server_ && server_->isListening(); }

quint16 FtpServer::serverPort() const { return server_ ? server_->serverPort() : 0; }

bool FtpServer::peerAllowed(const QHostAddress& address) const
{
    for (const QString& p : options_.peers)
        if (sameHost(QHostAddress(p), address)) return true;
    return false;
}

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
            continue;
        }
        if (int(sessions_.size()) >= options_.maxClients) {
            s->write("421 Too many users, try later.\r\n");
            s->disconnectFromHost();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            continue;
        }
        sessions_.push_back(new FtpSession(*this, s));
        emit clientConnected();
    }
}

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
