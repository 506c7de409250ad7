// A TCP server that cannot take a connection (a process out of file
// descriptors, an accept error) stops accepting until it can go on.  Qt
// treats an accept refused for want of descriptors as a passing error and
// tries again at once, for ever: a server at the descriptor limit would spin
// on the connection it cannot take.  So the server is paused as soon as fewer
// than a few descriptors are left (looked at after each connection taken and
// every pause interval) and after any accept error, and resumes once
// descriptors are free again: it neither spins nor stays deaf.
#pragma once

#include <QString>

#include <functional>

class QTcpServer;

namespace platform {

// Descriptors a paused server waits for before it accepts again.
inline constexpr int kAcceptReserveDescriptors = 8;

// `onPause` (may be empty) is told why at each pause.
void resumeAcceptingAfterErrors(QTcpServer& server, int pauseMs,
                                std::function<void(const QString& error)> onPause = {});

// Whether `count` more descriptors can be opened by this process.
bool DescriptorsLeft(int count);

}  // namespace platform
