/*
 * Creates a TCP server and a UDP socket for each output at construction; arm() later opens the one
 * the settings choose. Accepted clients join their output's list, and route() hands them lines
 * while noting how many bytes were given to each and when. Comparing those marks with what is
 * still queued gives the age of a client's backlog, which decides whether it is dropped. Outputs
 * are numbered from 1 and at() does not check the number, so the public methods that take one test
 * its range first.
 */
#include "relay/relay_outputs.h"

#include "relay/relay_settings.h"

#include "platform/accept_pause.h"

#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>

#include <sys/ioctl.h>
#include <linux/sockios.h>

namespace relay {

namespace {

// Bytes the kernel still holds for the socket (not yet sent or not yet
// acknowledged); 0 when it cannot tell.
qint64 kernelQueue(QTcpSocket* socket)
{
    const qintptr fd = socket->socketDescriptor();
    int queued = 0;
    // bytesToWrite() counts just Qt's own buffer, so this part has to be asked of the kernel.
    if (fd < 0 || ::ioctl(int(fd), SIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

}  // namespace

RelayOutputs::RelayOutputs(OutputConfig config, QObject* parent) : QObject(parent), config_(std::move(config))
{
    // Marks and age checks share this clock, which must run before the first client is accepted.
    clock_.start();
    for (int output = 1; output <= kOutputCount; ++output) {
        Output& out = at(output);
        auto* server = new platform::GuardedTcpServer(this);
        // The serial ports are closed and opened again when the settings
        // change: clients must not take their descriptors in between.
        server->setExtraReserve(kPortCount);
        connect(server, &platform::GuardedTcpServer::refusing, this,
                [this, output](const QString& why) { emit refusingClients(output, why); });
        out.server = server;
        out.server->setListenBacklogSize(5);
        connect(out.server, &QTcpServer::newConnection, this, [this, output] { acceptClients(output); });
        platform::resumeAcceptingAfterErrors(*out.server, config_.acceptPauseMs, [this, output](const QString& error) {
            ++acceptFailures_;
            emit acceptPaused(output, error);
        });
        // Both sockets exist whatever the UDP flag says, so the other methods use the pointers
        // without a null test.
        out.udp = new QUdpSocket(this);
    }
}

RelayOutputs::~RelayOutputs()
{
    for (Output& out : outputs_) {
        for (Client& client : out.clients) {
            // Cut the signals first: abort() can emit disconnected() at once, and dropClient()
            // would then erase from the list this loop is walking.
            client.socket->disconnect(this);
            client.socket->abort();
        }
    }
}

void RelayOutputs::arm(const RelaySettings& settings)
{
    for (int output = 1; output <= kOutputCount; ++output) {
        // Skipping does not close: a socket opened under earlier settings stays as it is.
        if (!settings.outputUsed(output)) continue;
        Output& out = at(output);
        if (settings.udp(output)) {
            // route() closes the socket after a lasting send error, which brings it back to this
            // state, so the next arming binds it again. Port 0 lets the system pick the local
            // port; the destination port comes from the configuration.
            if (out.udp->state() == QAbstractSocket::UnconnectedState)
                out.udp->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        } else if (!out.server->isListening()) {
            if (out.server->listen(config_.listenAddress, config_.tcpPorts[static_cast<size_t>(output - 1)])) {
                // A port taken before is free now: the window's "port in use" goes.
                if (!out.listenError.isEmpty()) {
                    out.listenError.clear();
                    emit clientsChanged(output, clientCount(output));
                }
            } else {
                const QString error = QStringLiteral("TCP %1 port %2: %3")
                                          .arg(config_.listenAddress.toString())
                                          .arg(config_.tcpPorts[static_cast<size_t>(output - 1)])
                                          .arg(out.server->errorString());
                // The text is refreshed at each failed attempt, but the signal goes out just on
                // the step from no error to an error, so repeated arming does not repeat it.
                const bool news = out.listenError.isEmpty();
                out.listenError = error;
                if (news) emit listenFailed(output, error);
            }
        }
    }
}

void RelayOutputs::acceptClients(int output)
{
    Output& out = at(output);
    bool taken = false;
    while (QTcpSocket* client = out.server->nextPendingConnection()) {
        taken = true;
        // A small kernel queue: what a client does not read stays in our
        // buffer, where it is counted.
        if (config_.clientSendBuffer > 0)
            client->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, config_.clientSendBuffer);
        Client c;
        c.socket = client;
        // The banner will be part of the unsent count too, so it must be in the routed total. Left
        // out, an 18-byte banner would make the delivered count 18 too low while it is queued.
        c.routed = config_.banner.size();
        c.marks.push_back({c.routed, clock_.elapsed()});
        out.clients.push_back(std::move(c));
        client->write(config_.banner);
        // Input left unread would pile up in the socket's buffer, for which no limit is set here.
        connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        connect(client, &QTcpSocket::disconnected, this, [this, output, client] { dropClient(output, client); });
        connect(client, &QTcpSocket::errorOccurred, this,
                [this, output, client](QAbstractSocket::SocketError) { dropClient(output, client); });
    }
    // A connection refused at once (too few descriptors) changes nothing.
    if (taken) emit clientsChanged(output, clientCount(output));
}

void RelayOutputs::dropClient(int output, QTcpSocket* client)
{
    auto& clients = at(output).clients;
    auto it = std::find_if(clients.begin(), clients.end(), [client](const Client& c) { return c.socket == client; });
    // One failure can raise both errorOccurred and disconnected; the second call finds the client
    // gone and stops here, so the count is not announced twice.
    if (it == clients.end()) return;
    clients.erase(it);
    client->disconnect(this);
    client->abort();
    // This may run inside one of the socket's own signals, so deletion waits for the event loop.
    client->deleteLater();
    emit clientsChanged(output, clientCount(output));
}

// Discards the marks that are fully delivered, then judges the age of the first one left. Example:
// routed is 1000 with marks ending at 400 (time 0) and 1000 (time 200). With 700 bytes unsent, 300
// are delivered, so the first mark stays and the client is stale from 5001 ms on at the default
// limit. With 600 unsent, 400 are delivered, the first mark goes and the age counts from 200.
bool RelayOutputs::stale(Client& client, qint64 now) const
{
    const qint64 unsent = client.socket->bytesToWrite() + kernelQueue(client.socket);
    const qint64 delivered = client.routed - unsent;
    while (!client.marks.empty() && client.marks.front().end <= delivered) client.marks.pop_front();
    return !client.marks.empty() && now - client.marks.front().ms > config_.maxClientLagMs;
}

int RelayOutputs::route(int output, bool udp, const char* line, qsizetype length)
{
    if (output < 1 || output > kOutputCount) return 0;
    Output& out = at(output);
    if (udp) {
        // Without a bound socket the datagram is lost silently; nothing is kept for later.
        if (out.udp->state() != QAbstractSocket::BoundState) return 0;
        const qint64 sent =
            out.udp->writeDatagram(line, length, config_.udpAddress, config_.udpPorts[static_cast<size_t>(output - 1)]);
        // A temporary error costs this one line and leaves the socket open.
        if (sent < 0 && out.udp->error() != QAbstractSocket::TemporaryError)
            out.udp->close();  // lost until the next arming
        return 0;
    }
    const qint64 now = clock_.elapsed();
    // Copy: dropping a client changes the list.
    std::vector<QTcpSocket*> drop;
    for (Client& client : out.clients) {
        QTcpSocket* socket = client.socket;
        // Tested before writing, so a client about to be dropped does not get the line. With the
        // default limit of 262144 and 262100 bytes queued, a 44-byte line still fits and a 45-byte
        // line drops the client.
        if (socket->bytesToWrite() + length > config_.maxClientQueue || stale(client, now)) {
            drop.push_back(socket);
            continue;
        }
        socket->write(line, length);
        client.routed += length;
        // Lines routed within 100 ms of a mark's start extend it and keep its time, so the list
        // grows by at most about ten marks a second. The price is that an age can read up to 100
        // ms too high.
        if (!client.marks.empty() && now - client.marks.back().ms < 100)
            client.marks.back().end = client.routed;
        else
            client.marks.push_back({client.routed, now});
    }
    for (QTcpSocket* socket : drop) {
        // Counts just the clients the relay gives up on; those that leave by themselves reach
        // dropClient() directly.
        ++droppedClients_;
        dropClient(output, socket);
    }
    return clientCount(output);
}

bool RelayOutputs::listening(int output) const
{
    return output >= 1 && output <= kOutputCount && at(output).server->isListening();
}

QString RelayOutputs::listenError(int output) const
{
    return output >= 1 && output <= kOutputCount ? at(output).listenError : QString();
}

bool RelayOutputs::udpOpen(int output) const
{
    return output >= 1 && output <= kOutputCount && at(output).udp->state() == QAbstractSocket::BoundState;
}

quint16 RelayOutputs::serverPort(int output) const { return listening(output) ? at(output).server->serverPort() : 0; }

int RelayOutputs::clientCount(int output) const
{
    if (output < 1 || output > kOutputCount) return 0;
    return static_cast<int>(at(output).clients.size());
}

void RelayOutputs::closeServer(int output)
{
    // Not lasting: the next arm() listens again if a port still uses the output over TCP.
    if (output >= 1 && output <= kOutputCount) at(output).server->close();
}

void RelayOutputs::closeUdp(int output)
{
    if (output >= 1 && output <= kOutputCount) at(output).udp->close();
}

}  // namespace relay
