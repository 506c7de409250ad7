/*
 * Runs one test connection at a time, a TCP client or a bound UDP socket, and reports it as state
 * texts, error texts and a lamp. Toggle opens the socket, and from then on its signals drive
 * ReadTcp, ReadUdp, OnError and Close. Received blocks pass through Usable into buffer_,
 * dataArrived announces them, and TakeText empties the buffer.
 */
#include "setup/network_test.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

namespace setup {

NetworkTest::NetworkTest(QObject* parent) : QObject(parent) {}

// The sockets are children and are deleted after this destructor has run. Cutting their signals
// first keeps a closing socket from calling into an object that is already half gone.
NetworkTest::~NetworkTest()
{
    if (tcp_) tcp_->disconnect(this);
    if (udp_) udp_->disconnect(this);
}

// The state value is the index into the names, so their order must follow the State values. A
// value outside 0 to 8 gives an empty text.
QString NetworkTest::StateName(int state)
{
    // In words for the user of the data pane, not the socket's own names.
    static const char* const names[] = {"invalid state", "opened",    "bound",     "connecting", "connected (proxy)",
                                        "connected",     "accepting", "listening", "closed"};
    if (state < 0 || state > 8) return {};
    return QStringLiteral("Network: ") + QString::fromLatin1(names[state]);
}

// Maps Qt's errors to the Windows socket numbers that ErrorText expects; an error not listed
// becomes 10050.
int NetworkTest::ErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10051;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::SocketResourceError: return 10055;
    default: return 10050;
    }
}

// A code without a phrase shows its number only, as 11001 does: "Error 11001".
QString NetworkTest::ErrorText(int code)
{
    QString text = QStringLiteral("Error %1").arg(code);
    switch (code) {
    case 10013: return text + " - Permission denied";
    case 10014: return text + " - Bad address";
    case 10048: return text + " - Address already in use";
    case 10049: return text + " - Cannot assign requested address";
    case 10050: return text + " - Network is down";
    case 10051: return text + " - Network is unreachable";
    case 10053: return text + " - Software caused connection abort";
    case 10060: return text + " - Connection timed out";
    case 10061: return text + " - Connection refused";
    case 10064: return text + " - Host is down";
    case 10065: return text + " - No route to host";
    default: return text;
    }
}

// Drops blocks of up to 8 bytes and those without a start character. The rest is kept from the
// first '$' or '!' up to the next zero byte, so later sentences in the block stay in.
QByteArray NetworkTest::Usable(const QByteArray& block)
{
    if (block.size() <= 8) return {};
    qsizetype start = -1;
    for (qsizetype i = 0; i < block.size(); ++i) {
        if (block[i] == '$' || block[i] == '!') {
            start = i;
            break;
        }
    }
    if (start < 0) return {};
    qsizetype end = block.indexOf('\0', start);
    if (end < 0) end = block.size();
    return block.mid(start, end - start);
}

quint16 NetworkTest::localPort() const
{
    if (udp_) return udp_->localPort();
    if (tcp_) return tcp_->localPort();
    return 0;
}

// Opened and Closed also set the lamp, so a caller that wants it red must set it after the state.
void NetworkTest::SetState(State state)
{
    state_ = state;
    emit stateText(StateName(state));
    if (state == Opened) SetLamp(Lamp::Face);
    if (state == Closed) SetLamp(Lamp::Grey);
}

void NetworkTest::SetLamp(Lamp lamp)
{
    if (lamp_ == lamp) return;
    lamp_ = lamp;
    emit lampChanged();
}

bool NetworkTest::Toggle(bool tcp, bool udp, const QString& address, int port)
{
    if (port <= 0 || port > 65535) return false;
    // The old text goes even when the call then closes the connection or is refused.
    buffer_.clear();
    if (state_ == Connected) {
        Close();
        return true;
    }
    if (state_ != Closed) return false;
    if (!tcp && !udp) return false;
    const QHostAddress host(address);
    // The address must be numeric IPv4; a host name is not looked up and gives a null address.
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol) {
        emit errorText(ErrorText(10014));
        SetLamp(Lamp::Red);
        return false;
    }
    // TCP wins when both kinds are asked for.
    if (tcp) {
        tcp_ = new QTcpSocket(this);
        connect(tcp_, &QTcpSocket::connected, this, [this] {
            SetState(Connected);
            SetLamp(Lamp::Face);
        });
        connect(tcp_, &QTcpSocket::errorOccurred, this, &NetworkTest::OnError);
        connect(tcp_, &QTcpSocket::readyRead, this, &NetworkTest::ReadTcp);
        connect(tcp_, &QTcpSocket::disconnected, this, [this] { Close(); });
        SetState(Opened);
        SetState(Connecting);
        tcp_->connectToHost(host, quint16(port));
        return true;
    }
    udp_ = new QUdpSocket(this);
    connect(udp_, &QUdpSocket::readyRead, this, &NetworkTest::ReadUdp);
    SetState(Opened);
    // For UDP the address is the local one to listen on. The share flags allow other programs to
    // use the same port.
    if (!udp_->bind(host, quint16(port), QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        // The code is read before Close, which clears udp_, and the lamp turns red after it,
        // because Close sets it grey.
        const int code = ErrorCode(udp_->error());
        Close();
        SetLamp(Lamp::Red);
        emit errorText(ErrorText(code));
        return false;
    }
    SetState(Bound);
    SetState(Listening);
    return true;
}

// May be called when nothing is open; no state text is sent then.
void NetworkTest::Close()
{
    const bool wasOpen = tcp_ || udp_;
    if (tcp_) {
        // Signals are cut before abort, whose disconnected signal would otherwise call Close
        // again. Deletion is deferred because Close can be running inside a signal of this same
        // socket.
        tcp_->disconnect(this);
        tcp_->abort();
        tcp_->deleteLater();
        tcp_ = nullptr;
    }
    if (udp_) {
        udp_->disconnect(this);
        udp_->close();
        udp_->deleteLater();
        udp_ = nullptr;
    }
    if (wasOpen || state_ != Closed) SetState(Closed);
    SetLamp(Lamp::Grey);
}

void NetworkTest::OnError(QAbstractSocket::SocketError error)
{
    // Kept before state_ changes: a failed attempt is reported in red, while the loss of an
    // established connection only turns the lamp grey.
    const bool connecting = state_ == Connecting;
    if (connecting) {
        SetLamp(Lamp::Red);
        emit errorText(ErrorText(ErrorCode(error)));
    }
    if (tcp_) {
        tcp_->disconnect(this);
        tcp_->abort();
        tcp_->deleteLater();
        tcp_ = nullptr;
    }
    // Set directly, since SetState would turn the red lamp grey.
    state_ = Closed;
    emit stateText(StateName(Closed));
    if (!connecting) SetLamp(Lamp::Grey);
}

void NetworkTest::Receive(const QByteArray& block)
{
    const QByteArray usable = Usable(block);
    // The limit is tested before the block is added, so the buffer can pass it by one block. After
    // that, blocks are dropped until TakeText is called.
    if (usable.isEmpty() || buffer_.size() >= kMaxBuffer) return;
    buffer_ += usable;
    // Alternates with each accepted block, so the lamp blinks while data flows.
    SetLamp(lamp_ == Lamp::Face ? Lamp::Green : Lamp::Face);
    emit dataArrived();
}

// The socket is tested on every round because a receiver of dataArrived may call Close, which
// clears tcp_.
void NetworkTest::ReadTcp()
{
    while (tcp_ && tcp_->bytesAvailable() > 0) Receive(tcp_->read(kMaxBlock));
}

void NetworkTest::ReadUdp()
{
    while (udp_ && udp_->hasPendingDatagrams()) {
        // What a datagram holds beyond kMaxBlock is lost, unlike with TCP, where the next read
        // returns it.
        const QNetworkDatagram datagram = udp_->receiveDatagram(kMaxBlock);
        Receive(datagram.data());
    }
}

// The swap hands over the text and leaves the buffer empty, so a full buffer accepts blocks again.
QByteArray NetworkTest::TakeText()
{
    QByteArray text;
    text.swap(buffer_);
    return text;
}

}  // namespace setup
