/*
 * Collects the text of four network inputs and two radar senders in six shared strings.
 * ConnectSensorSockets is meant to be called again and again: each call opens the active inputs
 * that are closed, as UDP or TCP by their address. From then on socket signals bring the data to
 * onTcpData and onUdpData, which pass it through TakeText into the strings. Errors and overlong
 * lines just close an input, and the next call opens it again. Inputs are numbered from 1, while
 * the arrays start at 0.
 */
#include "sensors/net_inputs.h"

#include <QTcpSocket>
#include <QUdpSocket>

#include <cstring>

#include "core/formatting.h"
#include "core/setup_rec.h"
#include "sensors/conning_link.h"

namespace sensors {

namespace {

constexpr qint64 kTcpPiece = 1024;
// The part of a datagram beyond this size is discarded by readDatagram.
constexpr qint64 kDatagramPiece = 1025;

std::string addressText(const core::SetupRec& s, int k)
{
    const char* a = s.tcp_adr[k - 1];
    // strnlen stops at the field's end, so an address that fills it without a NUL is still read
    // correctly.
    return std::string(a, ::strnlen(a, sizeof s.tcp_adr[0]));
}

}  // namespace

NetInputs::NetInputs(core::SetupRec& settings, std::array<std::string, 6>& text, ConningLink* link,
                     NetInputOptions options)
    : settings_(settings), text_(text), link_(link), options_(std::move(options))
{}

NetInputs::~NetInputs() { CloseAll(); }

void NetInputs::TakeText(const char* data, qint64 count, std::string& target, std::size_t cap)
{
    // An empty datagram, with count 0, also ends here.
    if (count < 9) return;
    const char* end = data + count;
    const char* start = data;
    while (start < end && *start != '$' && *start != '!') ++start;
    if (start == end) return;
    // The size is tested before the append, so a string can pass cap by one piece: at 8191
    // characters it still takes 1024 more and ends at 9215.
    if (target.size() > cap) return;
    target.append(start, std::size_t(end - start));
}

bool NetInputs::isClosed(int k) const
{
    const std::size_t i = std::size_t(k - 1);
    // A socket still looking up its host or connecting is not closed, so the connection step
    // leaves the attempt running.
    if (udpFlag_[i]) return !udp_[i] || udp_[i]->state() == QAbstractSocket::UnconnectedState;
    return !tcp_[i] || tcp_[i]->state() == QAbstractSocket::UnconnectedState;
}

void NetInputs::Close(int k)
{
    const std::size_t i = std::size_t(k - 1);
    // The socket object survives abort, so its signal connections are made just once and serve
    // every later reopening.
    if (tcp_[i]) tcp_[i]->abort();
    if (udp_[i]) udp_[i]->abort();
}

bool NetInputs::SendToInput(int k, const std::string& bytes)
{
    if (k < 1 || k > 4) return false;
    const std::size_t i = std::size_t(k - 1);
    if (udpFlag_[i] || !tcp_[i] || tcp_[i]->state() != QAbstractSocket::ConnectedState) return false;
    if (tcp_[i]->bytesToWrite() > kSendBacklog) return false;
    if (tcp_[i]->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        Close(k);
        return false;
    }
    return true;
}

void NetInputs::socketError(int k, QAbstractSocket::SocketError error)
{
    const std::size_t i = std::size_t(k - 1);
    QAbstractSocket* s = udpFlag_[i] ? static_cast<QAbstractSocket*>(udp_[i].get()) : tcp_[i].get();
    // The error text is read before Close, because closing a socket can clear it.
    const QString text = s ? s->errorString() : QString();
    Close(k);
    if (onSocketError) onSocketError(k, core::WinsockCodeFromSocketError(error), text);
}

void NetInputs::CloseAll()
{
    for (int k = 1; k <= 4; ++k) Close(k);
}

void NetInputs::ConnectSensorSockets()
{
    for (int k = 1; k <= 4; ++k) {
        const std::size_t i = std::size_t(k - 1);
        // Network input 1 has index 12, behind the twelve COM ports 0 to 11.
        if (!settings_.port_active[std::size_t(11 + k)]) continue;
        // Address and port are read only for a closed input, so changed settings reach an open one
        // after it has been closed.
        if (isClosed(k)) {
            const std::string address = addressText(settings_, k);
            const std::int32_t port = settings_.tcp_port[i];
            if (port <= 0 || port > 65535) continue;  // no usable port: nothing to open
            if (address == "0.0.0.0") {
                if (tcp_[i]) tcp_[i]->abort();
                if (!udp_[i]) {
                    udp_[i] = std::make_unique<QUdpSocket>();
                    connect(udp_[i].get(), &QUdpSocket::readyRead, this, [this, k] { onUdpData(k); });
                    connect(udp_[i].get(), &QUdpSocket::errorOccurred, this,
                            [this, k](QAbstractSocket::SocketError e) { socketError(k, e); });
                }
                // isClosed and socketError choose the socket by this flag, so it must be set
                // before the socket is used.
                udpFlag_[i] = true;
                // A failed bind leaves the socket unconnected, so the next call tries again.
                udp_[i]->bind(options_.listenAddress, quint16(port),
                              QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
            } else {
                if (udp_[i]) udp_[i]->abort();
                if (!tcp_[i]) {
                    tcp_[i] = std::make_unique<QTcpSocket>();
                    connect(tcp_[i].get(), &QTcpSocket::readyRead, this, [this, k] { onTcpData(k); });
                    connect(tcp_[i].get(), &QTcpSocket::errorOccurred, this,
                            [this, k](QAbstractSocket::SocketError e) { socketError(k, e); });
                }
                udpFlag_[i] = false;
                tcp_[i]->connectToHost(QString::fromLatin1(address.c_str()), quint16(port));
            }
        }
        if (!udpFlag_[i] && tcp_[i] && tcp_[i]->state() == QAbstractSocket::ConnectedState) tcp_[i]->write("<<>>");
    }
    if (link_) {
        // The broadcast belongs to the conning link: with the link off no
        // socket is opened and nothing leaves the program.
        const bool on = settings_.conning_ip != 0;
        link_->setConningEnabled(on);
        if (on) {
            link_->EnsureBroadcastOpen();
            link_->StartListening();
        } else {
            link_->CloseBroadcast();
        }
    }
}

void NetInputs::onTcpData(int k)
{
    const std::size_t i = std::size_t(k - 1);
    QTcpSocket* s = tcp_[i].get();
    if (!s) return;
    char buffer[kTcpPiece + 1];
    // An unfinished line stays in the socket's buffer until its newline arrives, so what remains
    // after the loop is the part the limit is checked against.
    while (s->canReadLine()) {
        const qint64 n = s->readLine(buffer, sizeof buffer);
        if (n <= 0) break;
        TakeText(buffer, n, text_[i], kNetInputCap);
    }
    // A line that outgrows the limit closes the connection.
    if (s->bytesAvailable() > options_.lineLimit) Close(k);
}

void NetInputs::onUdpData(int k)
{
    const std::size_t i = std::size_t(k - 1);
    QUdpSocket* s = udp_[i].get();
    if (!s) return;
    char buffer[kDatagramPiece];
    // All waiting datagrams are read, since Qt does not signal readyRead again while one is left
    // pending.
    while (s->hasPendingDatagrams()) {
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 n = s->readDatagram(buffer, sizeof buffer, &from, &fromPort);
        if (n < 0) break;
        std::string* target = &text_[i];
        std::size_t cap = kNetInputCap;
        // Radar datagrams are recognised on whichever input they arrive, and need both the port
        // and the IPv4 address to match. Everything else stays with the input's own string.
        if (fromPort == options_.radarSourcePort) {
            bool ok1 = false, ok2 = false;
            const quint32 v4 = from.toIPv4Address(&ok1);
            if (ok1 && v4 == options_.radarSender1.toIPv4Address(&ok2)) {
                target = &text_[4];
                cap = kRadarInputCap;
            } else if (ok1 && v4 == options_.radarSender2.toIPv4Address(&ok2)) {
                target = &text_[5];
                cap = kRadarInputCap;
            }
        }
        TakeText(buffer, n, *target, cap);
    }
}

}  // namespace sensors
