/*
 * Builds the station link's settings from two sources: the ini section, and the settings record,
 * which alone supplies the second station's address. Ini values are read over the defaults already
 * in the struct, then brought into range before they are stored. allowedPeers() works on the
 * loaded result.
 */
#include "sensors/station_link_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/setup_rec.h"
#include "platform/ini_file.h"

namespace sensors {

namespace {
constexpr const char* kSection = "StationLink";

QString text(const platform::IniFile& ini, const char* key, const QString& def)
{
    return QString::fromStdString(ini.readString(kSection, key, def.toStdString()));
}

// A value outside 1 to 65535 gives the default. The check is made on the int, since quint16 would
// wrap: 65557 would become port 21.
quint16 port(const platform::IniFile& ini, const char* key, quint16 def)
{
    const int v = ini.readInt(kSection, key, def);
    return v > 0 && v < 65536 ? quint16(v) : def;
}
}  // namespace

QStringList StationLinkSettings::allowedPeers() const
{
    // Listed peers replace the second station rather than add to it.
    if (!peers.isEmpty()) return peers;
    if (secondStation.size() >= 7) return {secondStation};
    return {};
}

StationLinkSettings LoadStationLinkSettings(const platform::IniFile& ini, const core::SetupRec& rec)
{
    StationLinkSettings s;
    s.listenAddress = text(ini, "listen_address", s.listenAddress);
    s.commandPort = port(ini, "command_port", s.commandPort);
    s.ftpPort = port(ini, "ftp_port", s.ftpPort);
    s.conningPort = port(ini, "conning_port", s.conningPort);
    // Clamped instead of read through port(), because 0 must survive: it selects our own port
    // number.
    s.peerCommandPort = quint16(std::clamp(ini.readInt(kSection, "peer_command_port", 0), 0, 65535));
    s.peerFtpPort = quint16(std::clamp(ini.readInt(kSection, "peer_ftp_port", 0), 0, 65535));
    s.ftpUser = text(ini, "ftp_user", s.ftpUser);
    s.ftpPassword = text(ini, "ftp_password", s.ftpPassword);
    for (const QString& p : text(ini, "peers", {}).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) s.peers << p.trimmed();
    // The record's field may be filled to its end with no terminating zero, so the length is
    // bounded by its size.
    const std::string second(rec.transfer_ip, strnlen(rec.transfer_ip, sizeof rec.transfer_ip));
    s.secondStation = QString::fromLatin1(second.c_str()).trimmed();
    // Widened to 64 bits before the shift: 2048 MB is 2^31 bytes, one more than a 32-bit int
    // holds.
    s.ftpMaxTotalBytes = qint64(std::max(1, ini.readInt(kSection, "ftp_max_total_mb", int(s.ftpMaxTotalBytes >> 20))))
        << 20;
    s.ftpMinFreeBytes = qint64(std::max(0, ini.readInt(kSection, "ftp_min_free_mb", int(s.ftpMinFreeBytes >> 20))))
        << 20;
    s.routeProgram = text(ini, "route_program", {});
    s.routeProgramShift = std::clamp(ini.readInt(kSection, "route_program_shift", s.routeProgramShift), 0, 40);
    return s;
}

}  // namespace sensors
