/*
 * Gives tests without a running event loop the means to drive Qt sockets, scripted ports and
 * pseudo terminals. Socket handlers fill their buffers while waitFor or pump processes events, and
 * the getters return what has been collected so far, so a test must wait before it looks.
 * ensureApp has to run before the socket helpers are used.
 */
#include "relay_test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkDatagram>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace relaytest {

void ensureApp()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "relay_test";
    static char* argv[] = {name, nullptr};
    // QApplication refers to argc and argv for its whole life, so they are static; the application
    // is never deleted.
    new QApplication(argc, argv);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The condition may do work of its own, as a nested wait does, so its latest result
        // decides. A timeout of 0 still evaluates it but runs no events.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents leaves deferred deletions alone outside a running loop; without this,
        // objects given to deleteLater would outlive the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        usleep(1000);
    }
    return true;
}

void pump(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(1000);
    }
}

bool LineClient::connectTo(quint16 port, int timeoutMs)
{
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { collect(); });
    socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return waitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

void LineClient::collect()
{
    pending_ += socket_.readAll();
    qsizetype at;
    // A read may end inside a line: "AB\r\nC" yields "AB" and keeps "C" pending.
    while ((at = pending_.indexOf("\r\n")) >= 0) {
        lines_.append(pending_.left(at));
        pending_.remove(0, at + 2);
    }
}

QList<QByteArray> LineClient::lines() { return lines_; }

bool LineClient::waitLines(int n, int timeoutMs)
{
    return waitFor([&] { return lines_.size() >= n; }, timeoutMs);
}

DatagramListener::DatagramListener()
{
    socket_.bind(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] {
        while (socket_.hasPendingDatagrams()) received_.append(socket_.receiveDatagram().data());
    });
}

QList<QByteArray> DatagramListener::datagrams() { return received_; }

bool DatagramListener::waitDatagrams(int n, int timeoutMs)
{
    return waitFor([&] { return received_.size() >= n; }, timeoutMs);
}

int ScriptedPort::read(uint8_t* buffer, int max)
{
    const int n = std::min<int>(max, static_cast<int>(line_->rx.size()));
    std::memcpy(buffer, line_->rx.data(), static_cast<size_t>(n));
    line_->rx.erase(0, static_cast<size_t>(n));
    return n;
}

uint32_t ScriptedPort::takeCommErrors()
{
    const uint32_t e = line_->errors;
    line_->errors = 0;
    return e;
}

ScriptedPorts::ScriptedPorts()
{
    for (auto& l : lines) l = std::make_shared<ScriptedLine>();
}

relay::PortOpener ScriptedPorts::opener()
{
    // The opener holds this object's address, so it must not outlive it. The definition is
    // recorded even when opening is refused.
    return [this](int index, const std::string& definition) -> std::unique_ptr<relay::RelayPort> {
        lines[index]->lastDefinition = definition;
        if (!openable[index]) return nullptr;
        ++lines[index]->opens;
        return std::make_unique<ScriptedPort>(lines[index]);
    };
}

PtyPair::PtyPair()
{
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    device_ = name;
    termios t{};
    tcgetattr(slave_, &t);
    // Without raw mode the terminal would echo, translate CR to LF and hold input back until a
    // line ends.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    // The slave stays open here so that the line survives the engine's
    // close and reopen; the engine opens its own descriptor by path.
}

PtyPair::~PtyPair()
{
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool PtyPair::write(const std::string& bytes)
{
    size_t done = 0;
    // A write may take fewer bytes than offered.
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int PtyPair::inputWaiting() const
{
    int n = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &n) != 0) return -1;
    return n;
}

}  // namespace relaytest
