/*
 * Moves a termination signal out of the handler and onto the event loop: the handler writes one
 * byte into a socket pair, and a QSocketNotifier on the other end runs the action.
 */
#include "platform/termination.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    // A signal handler may call only async-signal-safe functions; write() is one.
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
}

}  // namespace

void onTerminationSignal(QObject* context, std::function<void()> onTerminate)
{
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [action = std::move(onTerminate)] {
        char byte;
        (void)!::read(g_pipe[0], &byte, 1);
        action();
    });
    // The handlers go in last, when the byte already has a socket and a listener.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace platform
