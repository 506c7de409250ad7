// SIGTERM and SIGINT turned into a call on the Qt event loop, so a program
// ended by the session or by a service manager closes as on a normal close
// (settings stored, ports closed, peers told).
#pragma once

#include <functional>

class QObject;

namespace platform {

// Calls `onTerminate` on the thread of `context` (normally the main thread)
// when the process receives SIGTERM or SIGINT.  Installed once per process;
// a later call replaces the action.
void onTerminationSignal(QObject* context, std::function<void()> onTerminate);

}  // namespace platform
