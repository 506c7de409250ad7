/*
 * Serves text to a few TCP clients and sends other text as UDP datagrams. Text may come from
 * another thread: the two public send methods pass it to the thread that owns the object, where
 * sendToClients and sendBroadcast do the socket work. The server, the client list and the
 * broadcast socket are changed under the lock the caller supplies, while an atomic flag tells
 * whether the link counts as on. A datagram goes out only after EnsureBroadcastOpen has bound the
 * socket.
 */
#include "sensors/conning_link.h"

#include "core/formatting.h"
#include "platform/accept_pause.h"
#include "platform/ini_file.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>

namespace sensors {

namespace {
constexpr const char* kNmeaSection = "NmeaPort";
}

// The split keeps empty parts, so "1.2.3." gives four parts and fails on the empty last one. The
// limit of three digits also keeps toInt far from overflowing.
bool IsDottedIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        if (part.toInt() > 255) return false;
    }
    return true;
}

ConningBroadcastSettings ConningBroadcastSettings::load(const platform::IniFile& ini)
{
    ConningBroadcastSettings s;
    s.address = QString::fromStdString(ini.readString(kNmeaSection, kAddressKey, s.address.toStdString())).trimmed();
    const int port = ini.readInt(kNmeaSection, kPortKey, s.port);
    // A port outside 1..65535 leaves the default in place. The address is taken as it stands here;
    // target() is what rejects a malformed one.
    if (port > 0 && port < 65536) s.port = quint16(port);
    return s;
}

void ConningBroadcastSettings::save(platform::IniFile& ini) const
{
    ini.writeString(kNmeaSection, kAddressKey, address.toStdString());
    ini.writeInt(kNmeaSection, kPortKey, port);
}

QHostAddress ConningBroadcastSettings::target() const
{
    return IsDottedIpv4(address) ? QHostAddress(address) : QHostAddress();
}

ConningLink::ConningLink(std::function<std::recursive_mutex*()> lock, ConningLinkOptions options)
    : lock_(std::move(lock)), options_(std::move(options))
{}

ConningLink::~ConningLink()
{
    Close();
    CloseBroadcast();
}

// Without a mutex the returned lock is empty and owns nothing, so callers run unlocked until one
// exists. The mutex is recursive because a signal sent while it is held can lead back into a
// method that locks again on the same thread.
std::unique_lock<std::recursive_mutex> ConningLink::guard() const
{
    std::recursive_mutex* m = lock_ ? lock_() : nullptr;
    return m ? std::unique_lock(*m) : std::unique_lock<std::recursive_mutex>();
}

bool ConningLink::StartListening()
{
    auto g = guard();
    // The server object is made once and reused after Close, so its signals are connected only
    // once.
    if (!server_) {
        server_ = std::make_unique<platform::GuardedTcpServer>();
        connect(server_.get(), &QTcpServer::newConnection, this, &ConningLink::onNewConnection);
        platform::resumeAcceptingAfterErrors(*server_, 500, [this](const QString&) { setLinkOn(false); });
        connect(server_.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError e) {
            emit socketError(server_->errorString(),
                             QString::fromStdString(core::WinsockErrorText(core::WinsockCodeFromSocketError(e))));
        });
    }
    if (server_->isListening()) return true;
    return server_->listen(options_.listenAddress, options_.listenPort);
}

bool ConningLink::isListening() const { return server_ && server_->isListening(); }

quint16 ConningLink::serverPort() const { return server_ ? server_->serverPort() : 0; }

void ConningLink::Close()
{
    auto g = guard();
    for (QTcpSocket* c : clients_) {
        // Our slots must be detached first: abort() emits disconnected at once, and dropClient
        // would then erase from clients_ while this loop walks over it.
        c->disconnect(this);
        c->abort();
        c->deleteLater();
    }
    clients_.clear();
    setLinkOn(false);
    if (server_) server_->close();
}

void ConningLink::setLinkOn(bool on)
{
    // The exchange returns the previous value, so linkChanged is sent only for a real change.
    if (linkOn_.exchange(on) != on) emit linkChanged(on);
}

void ConningLink::onNewConnection()
{
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        auto g = guard();
        if (int(clients_.size()) >= options_.maxClients) {
            client->write("Sorry, too many clients\r\n");
            // The socket closes after the refusal text has been written out.
            client->disconnectFromHost();
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            continue;
        }
        clients_.push_back(client);
        client->write("Welcome to TcpSrv\r\n");
        // The setting is read only at this point; changing it later does not by itself alter the
        // link flag.
        if (enabled_) setLinkOn(true);
        // What a conning display sends is not used.
        connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { dropClient(client); });
        connect(client, &QTcpSocket::errorOccurred, this,
                [this, client](QAbstractSocket::SocketError) { dropClient(client); });
    }
}

// Both disconnected and errorOccurred lead here for one client; the second call finds nothing in
// the list and returns.
void ConningLink::dropClient(QTcpSocket* client)
{
    auto g = guard();
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end()) return;
    clients_.erase(it);
    client->disconnect(this);
    client->deleteLater();
    if (clients_.empty()) setLinkOn(false);
}

bool ConningLink::broadcastOpen() const { return broadcast_ && broadcast_->state() == QAbstractSocket::BoundState; }

void ConningLink::setBroadcastTarget(const QHostAddress& address, quint16 port)
{
    auto g = guard();
    if (address == options_.broadcastAddress && port == options_.broadcastPort) return;
    options_.broadcastAddress = address;
    options_.broadcastPort = port;
    // A socket bound for the old target is closed, so nothing is sent until EnsureBroadcastOpen
    // runs again.
    if (broadcast_) broadcast_->abort();
}

void ConningLink::EnsureBroadcastOpen()
{
    auto g = guard();
    if (options_.broadcastAddress.isNull() || options_.broadcastPort == 0) return;
    if (!broadcast_) broadcast_ = std::make_unique<QUdpSocket>();
    if (broadcast_->state() == QAbstractSocket::BoundState) return;
    broadcast_->abort();
    // Local port 0 lets the system choose a free one. A failed bind is not reported; the next call
    // tries again.
    broadcast_->bind(QHostAddress(QHostAddress::AnyIPv4), 0,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

void ConningLink::CloseBroadcast()
{
    auto g = guard();
    if (broadcast_) broadcast_->abort();
}

void ConningLink::SendToConningClients(const std::string& text)
{
    if (QThread::currentThread() == thread()) {
        sendToClients(text);
        return;
    }
    // The lambda holds its own copy of the text, as the caller's string may be gone when the call
    // runs.
    QMetaObject::invokeMethod(
        this, [this, text] { sendToClients(text); }, Qt::QueuedConnection);
}

void ConningLink::Broadcast(const std::string& text)
{
    if (QThread::currentThread() == thread()) {
        sendBroadcast(text);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text] { sendBroadcast(text); }, Qt::QueuedConnection);
}

void ConningLink::sendToClients(const std::string& text)
{
    auto g = guard();
    for (QTcpSocket* c : clients_)
        if (c->state() == QAbstractSocket::ConnectedState) c->write(text.data(), qint64(text.size()));
}

void ConningLink::sendBroadcast(const std::string& text)
{
    auto g = guard();
    if (!broadcastOpen()) return;
    const qint64 n =
        broadcast_->writeDatagram(text.data(), qint64(text.size()), options_.broadcastAddress, options_.broadcastPort);
    if (n < 0) broadcast_->abort();  // reopened by the next connection step
}

}  // namespace sensors
