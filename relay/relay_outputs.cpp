#include "relay/relay_outputs.h"

#include "relay/relay_settings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>

namespace relay {

RelayOutputs::RelayOutputs(OutputConfig config, QObject* parent) : QObject(parent), config_(std::move(config))
{
    for (int output = 1; output <= kOutputCount; ++output) {
        Output& out = at(output);
        out.server = new QTcpServer(this);
        out.server->setListenBacklogSize(5);
        connect(out.server, &QTcpServer::newConnection, this, [this, output] { acceptClients(output); });
        // An accept failure leaves the server listening.
        connect(out.server, &QTcpServer::acceptError, out.server,
                [server = out.server](QAbstractSocket::SocketError) { server->resumeAccepting(); });
        out.udp = new QUdpSocket(this);
    }
}

RelayOutputs::~RelayOutputs()
{
    for (Output& out : outputs_) {
        for (QTcpSocket* client : out.clients) {
            client->disconnect(this);
            client->abort();
        }
    }
}

void RelayOutputs::arm(const RelaySettings& settings)
{
    for (int output = 1; output <= kOutputCount; ++output) {
        if (!settings.outputUsed(output)) continue;
        Output& out = at(output);
        if (settings.udp(output)) {
            if (out.udp->state() == QAbstractSocket::UnconnectedState)
                out.udp->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        } else if (!out.server->isListening()) {
            out.server->listen(config_.listenAddress, config_.tcpPorts[static_cast<size_t>(output - 1)]);
        }
    }
}

void RelayOutputs::acceptClients(int output)
{
    Output& out = at(output);
    while (QTcpSocket* client = out.server->nextPendingConnection()) {
        out.clients.push_back(client);
        client->write(config_.banner);
        connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        connect(client, &QTcpSocket::disconnected, this, [this, output, client] { dropClient(output, client); });
        connect(client, &QTcpSocket::errorOccurred, this,
                [this, output, client](QAbstractSocket::SocketError) { dropClient(output, client); });
    }
    emit clientsChanged(output, clientCount(output));
}

void RelayOutputs::dropClient(int output, QTcpSocket* client)
{
    auto& clients = at(output).clients;
    auto it = std::find(clients.begin(), clients.end(), client);
    if (it == clients.end()) return;
    clients.erase(it);
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    emit clientsChanged(output, clientCount(output));
}

int RelayOutputs::route(int output, bool udp, const char* line, qsizetype length)
{
    if (output < 1 || output > kOutputCount) return 0;
    Output& out = at(output);
    if (udp) {
        if (out.udp->state() != QAbstractSocket::BoundState) return 0;
        const qint64 sent =
            out.udp->writeDatagram(line, length, config_.udpAddress, config_.udpPorts[static_cast<size_t>(output - 1)]);
        if (sent < 0 && out.udp->error() != QAbstractSocket::TemporaryError)
            out.udp->close();  // lost until the next arming
        return 0;
    }
    // Copy: dropping a client changes the list.
    const std::vector<QTcpSocket*> clients = out.clients;
    for (QTcpSocket* client : clients) {
        if (client->bytesToWrite() + length > config_.maxClientQueue) {
            ++droppedClients_;
            dropClient(output, client);
            continue;
        }
        client->write(line, length);
    }
    return clientCount(output);
}

bool RelayOutputs::listening(int output) const
{
    return output >= 1 && output <= kOutputCount && at(output).server->isListening();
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
    if (output >= 1 && output <= kOutputCount) at(output).server->close();
}

void RelayOutputs::closeUdp(int output)
{
    if (output >= 1 && output <= kOutputCount) at(output).udp->close();
}

}  // namespace relay
