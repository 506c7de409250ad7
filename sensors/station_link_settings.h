// Settings of the station link: ports, the FTP account shared by the two
// stations, the peer addresses allowed to connect, the second station's
// address and the sibling route program.  Kept in the main ini file,
// section "StationLink"; every key has the default the stations have
// always used, so two stations with no section still talk to each other.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace core {
struct SetupRec;
}
namespace platform {
class IniFile;
}

namespace sensors {

struct StationLinkSettings {
    QString listenAddress = QStringLiteral("0.0.0.0");
    quint16 commandPort = 2006;                       // "command_port": our command server
    quint16 ftpPort = 21;                             // "ftp_port": our FTP server
    quint16 conningPort = 2000;                       // "conning_port": the conning link's server
    QString ftpUser = QStringLiteral("R%s48W2");      // "ftp_user"
    QString ftpPassword = QStringLiteral("5TrB@w%");  // "ftp_password"
    // The second station's ports ("peer_command_port", "peer_ftp_port");
    // 0: the same as ours.
    quint16 peerCommandPort = 0;
    quint16 peerFtpPort = 0;
    int ftpMaxClients = 2;
    // "peers": addresses allowed to use the command and FTP servers (comma
    // separated); empty means the second station only.
    QStringList peers;
    // The second station's address (settings record), at least 7 characters when set.
    QString secondStation;
    // Time-outs: a command line must be complete, an FTP session not idle.
    int commandTimeoutMs = 10000;
    int ftpIdleTimeoutMs = 60000;
    qint64 ftpMaxUploadBytes = qint64(1) << 30;
    // "ftp_max_total_mb": the received files together; "ftp_min_free_mb":
    // the free space an upload leaves on the disk.
    qint64 ftpMaxTotalBytes = qint64(2) << 30;
    qint64 ftpMinFreeBytes = qint64(256) << 20;
    // "route_program": the sibling route program's command line; empty: off.
    QString routeProgram;
    int routeProgramShift = 7;  // "route_program_shift"

    // The peers allowed: `peers`, or the second station when none are listed.
    QStringList allowedPeers() const;
    quint16 secondCommandPort() const { return peerCommandPort ? peerCommandPort : commandPort; }
    quint16 secondFtpPort() const { return peerFtpPort ? peerFtpPort : ftpPort; }
};

StationLinkSettings LoadStationLinkSettings(const platform::IniFile& ini, const core::SetupRec& rec);

}  // namespace sensors
