// The network input test: opens a configured network input from the setup
// program the way the main program will (a TCP connection, or a UDP
// listener for the address "0.0.0.0") and collects what arrives for the
// port monitor. Reports its state and errors in the texts the panel shows.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;
class QUdpSocket;

namespace setup {

class NetworkTest : public QObject {
    Q_OBJECT
public:
    // The socket states as the panel names them.
    enum State { Invalid, Opened, Bound, Connecting, SocksConnected, Connected, Accepting, Listening, Closed };
    enum class Lamp { Grey, Face, Green, Red };

    static constexpr int kMaxBuffer = 8192;
    static constexpr int kMaxBlock = 1024;

    explicit NetworkTest(QObject* parent = nullptr);
    ~NetworkTest() override;

    // "Test": true when a test was started or a TCP test ended; nothing
    // happens for port 0, for no protocol or in a state other than
    // connected or closed.
    bool Toggle(bool tcp, bool udp, const QString& address, int port);
    // Closes whatever runs.
    void Close();

    State state() const { return state_; }
    Lamp lamp() const { return lamp_; }
    // Takes the collected text.
    QByteArray TakeText();
    const QByteArray& text() const { return buffer_; }
    quint16 localPort() const;

    // The block rule: more than 8 bytes, from the first "$" or "!" on (up to
    // a zero byte); empty when the block is dropped.
    static QByteArray Usable(const QByteArray& block);
    static QString StateName(int state);
    // "Error 10061 - Connection refused" for a socket error.
    static int ErrorCode(QAbstractSocket::SocketError error);
    static QString ErrorText(int code);

signals:
    // Line 15 of the panel: the state's name.
    void stateText(const QString& text);
    // Line 14 of the panel: an error.
    void errorText(const QString& text);
    void lampChanged();
    void dataArrived();

private:
    void SetState(State state);
    void SetLamp(Lamp lamp);
    void OnError(QAbstractSocket::SocketError error);
    void Receive(const QByteArray& block);
    void ReadTcp();
    void ReadUdp();

    QTcpSocket* tcp_ = nullptr;
    QUdpSocket* udp_ = nullptr;
    State state_ = Closed;
    Lamp lamp_ = Lamp::Grey;
    QByteArray buffer_;
};

}  // namespace setup
