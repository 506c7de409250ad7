// The conning link: a TCP server (port 2000, at most two clients) whose
// clients get the conning sentences of the output pass, and the UDP socket
// that broadcasts steering sentences (by default to 255.255.255.255, port
// 15003; both from the settings).  The broadcast socket is opened only while
// the conning link is switched on: with the link off nothing is sent.  The
// sockets live on the main thread; texts from the output thread are handed
// over by queued calls and sent in the order they were handed over.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sensors/output_sentences.h"

namespace platform {
class IniFile;
}

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace sensors {

struct ConningLinkOptions {
    QHostAddress listenAddress = QHostAddress(QStringLiteral("0.0.0.0"));
    quint16 listenPort = 2000;
    int maxClients = 2;
    QHostAddress broadcastAddress = QHostAddress(QStringLiteral("255.255.255.255"));
    quint16 broadcastPort = 15003;
};

// Where the conning link broadcasts: [NmeaPort] "conning_broadcast_ip" and
// "conning_broadcast_port" beside "conning_ip".  An address that is no dotted
// IPv4 address loads as null: nothing is broadcast.
struct ConningBroadcastSettings {
    static constexpr const char* kAddressKey = "conning_broadcast_ip";
    static constexpr const char* kPortKey = "conning_broadcast_port";
    QString address = QStringLiteral("255.255.255.255");
    quint16 port = 15003;

    static ConningBroadcastSettings load(const platform::IniFile& ini);
    void save(platform::IniFile& ini) const;
    // The address to send to; null when the text is no dotted IPv4 address.
    QHostAddress target() const;
};

// True for four dotted decimal octets 0..255.
bool IsDottedIpv4(const QString& text);

class ConningLink final : public QObject, public IOutputNetwork {
    Q_OBJECT
public:
    // lock: `ComOutLock` (may return null before the output thread exists).
    ConningLink(std::function<std::recursive_mutex*()> lock, ConningLinkOptions options = {});
    ~ConningLink() override;

    // Whether the setting "conning_ip" is on, consulted when a client connects.
    void setConningEnabled(bool on) { enabled_ = on; }

    // The server's port (settings); taken by the next listen.
    void setListenPort(quint16 port) { options_.listenPort = port; }

    // Listens when not listening yet; false when the listen failed.
    bool StartListening();
    bool isListening() const;
    quint16 serverPort() const;
    // Closes the server and every client (switch-off).
    void Close();
    int clientCount() const { return int(clients_.size()); }

    // Where the broadcast goes; a null address: nowhere (the socket stays
    // closed).  Taken by the next opening.
    void setBroadcastTarget(const QHostAddress& address, quint16 port);

    // The broadcast socket is open (bound); opens it when it is not and a
    // target is set.  Called only while the conning link is switched on.
    bool broadcastOpen() const;
    void EnsureBroadcastOpen();
    void CloseBroadcast();

    // `ConningLinkOn`: a client is connected while "conning_ip" is on.
    bool ConningLinkOn() const { return linkOn_.load(); }

    // IOutputNetwork: from any thread.
    void SendToConningClients(const std::string& text) override;
    void Broadcast(const std::string& text) override;

signals:
    // `ConningLinkOn` changed.
    void linkChanged(bool on);
    // The server could not take a connection: the socket's message and the
    // WinSock text (boxes of service mode).
    void socketError(const QString& caption, const QString& text);

private:
    void setLinkOn(bool on);
    void onNewConnection();
    void sendToClients(const std::string& text);
    void sendBroadcast(const std::string& text);
    void dropClient(QTcpSocket* client);
    std::unique_lock<std::recursive_mutex> guard() const;

    std::function<std::recursive_mutex*()> lock_;
    ConningLinkOptions options_;
    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<QUdpSocket> broadcast_;
    std::vector<QTcpSocket*> clients_;
    std::atomic<bool> linkOn_{false};
    bool enabled_ = true;
};

}  // namespace sensors
