// The relay's four network outputs: per output a TCP server with its
// clients, and a UDP socket used instead when the output's UDP flag is set.
//
// Each TCP client gets the banner on connection and then every line routed
// to its output; what a client sends is read and thrown away.  A client
// whose unsent data would exceed `maxClientQueue` is dropped, so a slow or
// stuck reader cannot make the relay grow.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <array>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace relay {

class RelaySettings;

struct OutputConfig {
    QHostAddress listenAddress = QHostAddress::AnyIPv4;
    std::array<quint16, 4> tcpPorts{2001, 2002, 2003, 2004};
    QHostAddress udpAddress = QHostAddress::Broadcast;
    std::array<quint16, 4> udpPorts{2001, 2002, 3003, 2004};
    qint64 maxClientQueue = 256 * 1024;
    QByteArray banner = "Skarnelo Sentrel\r\n";
};

class RelayOutputs : public QObject {
    Q_OBJECT
public:
    explicit RelayOutputs(OutputConfig config, QObject* parent = nullptr);
    ~RelayOutputs() override;

    // Opens, for every output that a port uses, the socket its UDP flag
    // chooses when that socket is closed; open sockets are left alone.
    void arm(const RelaySettings& settings);

    // Sends one line (CR LF included) on output 1..4: one datagram when
    // `udp`, else to every client of the output's server in connection
    // order.  Returns the output's client count (0 for UDP).
    int route(int output, bool udp, const char* line, qsizetype length);

    bool listening(int output) const;
    bool udpOpen(int output) const;
    // The port the output's server listens on (useful when configured 0).
    quint16 serverPort(int output) const;
    int clientCount(int output) const;
    // Number of clients dropped because their send queue overflowed.
    int droppedClients() const { return droppedClients_; }
    const OutputConfig& config() const { return config_; }

    // Stops the output's server (its clients stay connected).
    void closeServer(int output);
    void closeUdp(int output);

signals:
    void clientsChanged(int output, int count);

private:
    struct Output {
        QTcpServer* server = nullptr;
        QUdpSocket* udp = nullptr;
        std::vector<QTcpSocket*> clients;
    };

    void acceptClients(int output);
    void dropClient(int output, QTcpSocket* client);
    Output& at(int output) { return outputs_[static_cast<size_t>(output - 1)]; }
    const Output& at(int output) const { return outputs_[static_cast<size_t>(output - 1)]; }

    OutputConfig config_;
    std::array<Output, 4> outputs_;
    int droppedClients_ = 0;
};

}  // namespace relay
