#include "platform/accept_pause.h"

#include <QTcpServer>
#include <QTimer>

namespace platform {

void resumeAcceptingAfterErrors(QTcpServer& server, int pauseMs, std::function<void(const QString& error)> onPause)
{
    QObject::connect(&server, &QTcpServer::acceptError, &server,
                     [&server, pauseMs, onPause = std::move(onPause)](QAbstractSocket::SocketError) {
                         if (onPause) onPause(server.errorString());
                         QTimer::singleShot(pauseMs, &server, [&server] { server.resumeAccepting(); });
                     });
}

}  // namespace platform
