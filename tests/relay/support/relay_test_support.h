// Helpers of the relay tests: the Qt application, bounded waits, line
// readers on TCP and UDP, scripted ports and pseudo-terminal pairs.
#pragma once

#include "relay/relay_port.h"

#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <string>

namespace relaytest {

// Creates the (widget) application once for the test program.
void ensureApp();
// Runs the event loop until `done` or the time is up; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the event loop for the given time.
void pump(int ms);

// A TCP client collecting the lines it receives (CR LF stripped).
class LineClient {
public:
    bool connectTo(quint16 port, int timeoutMs = 10000);
    QList<QByteArray> lines();
    // Waits until at least n lines have arrived.
    bool waitLines(int n, int timeoutMs = 10000);
    QTcpSocket& socket() { return socket_; }

private:
    void collect();
    QTcpSocket socket_;
    QByteArray pending_;
    QList<QByteArray> lines_;
};

// A UDP listener on 127.0.0.1 with an OS-chosen port, collecting datagrams.
class DatagramListener {
public:
    DatagramListener();
    quint16 port() const { return socket_.localPort(); }
    QList<QByteArray> datagrams();
    bool waitDatagrams(int n, int timeoutMs = 10000);

private:
    QUdpSocket socket_;
    QList<QByteArray> received_;
};

// Bytes and errors for a port the engine opens.
struct ScriptedLine {
    std::string rx;
    uint32_t errors = 0;
    int opens = 0;
    std::string lastDefinition;
};

class ScriptedPort : public relay::RelayPort {
public:
    explicit ScriptedPort(std::shared_ptr<ScriptedLine> line) : line_(std::move(line)) {}
    int bytesWaiting() override { return static_cast<int>(line_->rx.size()); }
    int read(uint8_t* buffer, int max) override;
    uint32_t takeCommErrors() override;
    void purge() override { line_->rx.clear(); }

private:
    std::shared_ptr<ScriptedLine> line_;
};

// 24 scripted lines; the opener opens those whose `openable` is set.
struct ScriptedPorts {
    std::shared_ptr<ScriptedLine> lines[24];
    bool openable[24] = {};
    ScriptedPorts();
    relay::PortOpener opener();
};

// A pseudo-terminal pair: the engine opens the slave side through its
// device path, the test writes on the master side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    bool ok() const { return master_ >= 0; }
    const std::string& device() const { return device_; }
    // Writes all bytes to the master side.
    bool write(const std::string& bytes);
    // The bytes the slave side holds for its reader.  The kernel moves
    // written bytes to the slave side in the background, so a write is not
    // readable at once.
    int inputWaiting() const;
    int master() const { return master_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

}  // namespace relaytest
