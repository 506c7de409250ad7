// TCP servers that never take the descriptors the rest of their process
// still needs, and never spin when they cannot accept.
//
// A program keeps opening descriptors while it runs: the thread pool ends
// its idle threads after a while and starts new ones for the next paint,
// each with an event-loop wake-up descriptor (an event loop that gets none
// aborts the whole program), a settings file is written, serial ports are
// opened again.  A server that took every free descriptor for its clients
// would kill its program at the next of these.  So a `GuardedTcpServer`
// takes a connection only while `acceptReserveDescriptors()` (and its own
// extra reserve) stay free beside it; any other connection is accepted and
// closed at once (the reserve makes sure the accept itself finds a
// descriptor), so a crowd of clients meets a refusal, not a hang, and the
// clients already taken are served on.
//
// Qt treats an accept refused for want of descriptors (the process ran out
// by other means) as a passing error and tries again at once, for ever: a
// server at the limit would spin on the connection it cannot take.  So after
// any accept error the server pauses, and it resumes once the reserve is
// free again; it neither spins nor stays deaf.
#pragma once

#include <QString>
#include <QTcpServer>

#include <functional>

namespace platform {

// Descriptors kept free beside the thread pool's threads (files, fonts,
// sockets and ports the program opens while it runs).
inline constexpr int kAcceptReserveDescriptors = 16;

// Descriptors a server leaves free for the rest of its process: the margin
// above and one wake-up descriptor for every thread the global thread pool
// may start.
int acceptReserveDescriptors();

// Descriptors this process may still open under its RLIMIT_NOFILE.  Counted
// from /proc/self/fd, so the count itself takes one descriptor only, for a
// moment.
int freeDescriptors();

// Whether `count` more descriptors can be opened by this process.
bool DescriptorsLeft(int count);

class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(QObject* parent = nullptr);

    // Descriptors kept free besides the process's reserve: what this
    // server's own program opens again while it runs.
    void setExtraReserve(int descriptors) { extraReserve_ = descriptors; }

signals:
    // The server began to refuse new connections (told again only after it
    // took one in between).
    void refusing(const QString& why);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int extraReserve_ = 0;
    bool refusing_ = false;
};

// Pauses the server after a failed accept and resumes it `pauseMs` later, or
// later still until the reserve is free.  `onPause` (may be empty) is told
// why at each pause.
void resumeAcceptingAfterErrors(QTcpServer& server, int pauseMs,
                                std::function<void(const QString& error)> onPause = {});

}  // namespace platform
