// A TCP server whose accept failed (a process out of file descriptors, ...)
// stops accepting until it is told to go on.  It goes on after a pause: the
// server neither spins on the connection it cannot take nor stays deaf.
#pragma once

#include <QString>

#include <functional>

class QTcpServer;

namespace platform {

// `onPause` (may be empty) is told the server's error text at each failure.
void resumeAcceptingAfterErrors(QTcpServer& server, int pauseMs,
                                std::function<void(const QString& error)> onPause = {});

}  // namespace platform
