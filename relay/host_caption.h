// The relay window's caption: the fixed text followed by the PC's
// addresses in dotted form, without separators, stopping after the first
// address that contains "172.31.3".
#pragma once

#include <QString>
#include <QStringList>

namespace relay {

inline constexpr char kWindowCaption[] = "Skarnelo Nmea port IP server v.2.0 on ";
inline constexpr char kApplicationTitle[] = "Skarnelo Sentrel";

QString captionWithAddresses(const QString& caption, const QStringList& addresses);

// The IPv4 addresses of this host in interface order, loopback left out.
QStringList hostAddresses();

}  // namespace relay
