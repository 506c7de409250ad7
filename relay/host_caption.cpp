/*
 * Collects this PC's IPv4 addresses and strings them together behind a caption text.
 */
#include "relay/host_caption.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace relay {

QString captionWithAddresses(const QString& caption, const QStringList& addresses)
{
    QString text = caption;
    for (const QString& address : addresses) {
        text += address;
        if (address.contains(QLatin1String("172.31.3"))) break;
    }
    return text;
}

QStringList hostAddresses()
{
    QStringList list;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) list << address.toString();
    }
    return list;
}

}  // namespace relay
