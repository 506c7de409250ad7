// The relay's four network outputs: per output a TCP server with its
// clients, and a UDP socket used instead when the output's UDP flag is set.
//
// Each TCP client gets the banner on connection and then every line routed
// to its output; what a client sends is read and thrown away.  A client
// whose unsent data would exceed `maxClientQueue` is dropped, so a slow or
// stuck reader cannot make the relay grow; so is a client whose oldest
// unsent byte (in our buffer or still in the kernel's send queue, which is
// kept small) was routed more than `maxClientLagMs` ago: it no longer gets
// live data.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <QElapsedTimer>

#include <array>
#include <deque>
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
    int maxClientLagMs = 5000;         // age of the oldest unsent byte that drops a client
    int clientSendBuffer = 16 * 1024;  // the kernel's send buffer of a client socket
    QByteArray banner = "Skarnelo Sentrel\r\n";
    // After a failed accept (out of file descriptors, say) a server waits
    // this long before it accepts again, instead of retrying at once.
    int acceptPauseMs = 500;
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
    // Number of clients dropped because their send queue overflowed or
    // their data went stale.
    int droppedClients() const { return droppedClients_; }
    // Times a server stopped accepting after an accept failed; it looks
    // again every `acceptPauseMs`.
    int acceptFailures() const { return acceptFailures_; }
    // Why the output's server could not listen at its last arming; empty
    // while it listens or was not asked to.
    QString listenError(int output) const;
    const OutputConfig& config() const { return config_; }

    // Stops the output's server (its clients stay connected).
    void closeServer(int output);
    void closeUdp(int output);

signals:
    void clientsChanged(int output, int count);
    // The output's server could not listen (its port taken, say): told once
    // per failure, again only after it listened in between.
    void listenFailed(int output, const QString& error);
    // A failed accept paused the output's server.
    void acceptPaused(int output, const QString& error);
    // The output's server began to refuse new clients: too few file
    // descriptors are left beside the ones the program keeps free.  Told
    // again only after it took a client in between.
    void refusingClients(int output, const QString& why);

private:
    // Bytes routed to a client so far, and when: one mark per 100 ms.
    struct Mark {
        qint64 end;  // total bytes routed up to this mark
        qint64 ms;   // when the first of them (after the previous mark) was routed
    };
    struct Client {
        QTcpSocket* socket = nullptr;
        qint64 routed = 0;
        std::deque<Mark> marks;
    };
    struct Output {
        QTcpServer* server = nullptr;
        QUdpSocket* udp = nullptr;
        std::vector<Client> clients;
        QString listenError;
    };

    void acceptClients(int output);
    // True when the client's oldest unsent byte is older than the limit.
    bool stale(Client& client, qint64 now) const;
    void dropClient(int output, QTcpSocket* client);
    Output& at(int output) { return outputs_[static_cast<size_t>(output - 1)]; }
    const Output& at(int output) const { return outputs_[static_cast<size_t>(output - 1)]; }

    OutputConfig config_;
    std::array<Output, 4> outputs_;
    int droppedClients_ = 0;
    int acceptFailures_ = 0;
    QElapsedTimer clock_;
};

}  // namespace relay
