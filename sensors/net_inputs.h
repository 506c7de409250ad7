// The four network sensor inputs (TCP clients in line mode, or UDP
// listeners when the address is "0.0.0.0"), the two radar target senders
// recognised among the datagrams, and the once-a-second connection step
// that also opens the conning server and its broadcast socket while the
// conning link is switched on ("conning_ip"; closed when it is off).  The
// received text goes into the six network strings that the input poller
// parses every 100 ms.  Main thread only.
#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QTcpSocket;
class QUdpSocket;

namespace core {
struct SetupRec;
}

namespace sensors {

class ConningLink;

struct NetInputOptions {
    // The address a UDP input listens on.
    QHostAddress listenAddress = QHostAddress(QStringLiteral("0.0.0.0"));
    // The radar target senders: their addresses and source port.
    QHostAddress radarSender1 = QHostAddress(QStringLiteral("172.31.3.6"));
    QHostAddress radarSender2 = QHostAddress(QStringLiteral("172.31.3.7"));
    quint16 radarSourcePort = 10028;
    // A TCP line longer than this closes the connection.
    qint64 lineLimit = 65536;
};

// Longest text an input's own string grows to before new text is dropped;
// the radar senders' strings have a larger bound.
inline constexpr std::size_t kNetInputCap = 8191;
inline constexpr std::size_t kRadarInputCap = 65535;

class NetInputs final : public QObject {
    Q_OBJECT
public:
    // text: the six network strings (inputs 1..4, radar senders 1 and 2).
    NetInputs(core::SetupRec& settings, std::array<std::string, 6>& text, ConningLink* link = nullptr,
              NetInputOptions options = {});
    ~NetInputs() override;

    // `ConnectSensorSockets`: opens what is closed, keeps TCP connections
    // alive with "<<>>", opens the conning server and the broadcast socket
    // while "conning_ip" is on, closes the broadcast socket while it is off.
    void ConnectSensorSockets();

    // Input k (1..4): closed?  A UDP listener?
    bool isClosed(int k) const;
    bool isUdp(int k) const { return udpFlag_[std::size_t(k - 1)]; }
    // Closes input k (socket error, line limit); reopened by the next step.
    void Close(int k);
    // Writes to TCP input k (1..4) while it is connected, for the AIS
    // transponder on a network input; a failed write closes the input.
    // False when nothing was written (a UDP listener writes nothing, and
    // nothing more is queued for a peer that has left kSendBacklog bytes
    // unread).
    bool SendToInput(int k, const std::string& bytes);
    static constexpr qint64 kSendBacklog = 16384;
    void CloseAll();

    // Appends received bytes to a string by the input rules: fewer than 9
    // bytes or no '$' / '!' keep nothing; the text from the first of them on
    // is appended unless the string already holds more than cap characters.
    // Told after an input was closed on a socket error: input 1..4, the
    // error's WinSock code and the socket's error text; the main window
    // shows it in service mode only.
    std::function<void(int input, int code, const QString& text)> onSocketError;

    static void TakeText(const char* data, qint64 count, std::string& target, std::size_t cap);

private:
    void onTcpData(int k);
    void onUdpData(int k);
    void socketError(int k, QAbstractSocket::SocketError error);

    core::SetupRec& settings_;
    std::array<std::string, 6>& text_;
    ConningLink* link_;
    NetInputOptions options_;
    std::array<std::unique_ptr<QTcpSocket>, 4> tcp_;
    std::array<std::unique_ptr<QUdpSocket>, 4> udp_;
    std::array<bool, 4> udpFlag_{};
};

}  // namespace sensors
