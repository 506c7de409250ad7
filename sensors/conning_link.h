// The conning link: a TCP server (port 2000, at most two clients) whose
// clients get the conning sentences of the output pass, and the UDP socket
// that broadcasts steering sentences (port 15003).  The sockets live on the
// main thread; texts from the output thread are handed over by queued calls
// and sent in the order they were handed over.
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

    // The broadcast socket is open (bound); opens it when it is not.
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
