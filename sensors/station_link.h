// The station link: two bridge stations that both run the main program.
//
// - The command server (port 2006) takes "$PQVR" commands, one per CR LF
//   line, from the configured peers only: the screen dump (Q1, answered
//   "$SCDMP,<size>" and the JPEG), the remote view of the second "server"
//   chart view (Q2 centre, Z1 set-up, Z2 display settings, Z3 pan; the next
//   published scene goes back as JPEG), the mark of a route the other
//   station has received (Z8), the other station's route-id base (Z9) and
//   its report of a transfer sent from here (Z7, taken only while a
//   transfer sent awaits its report).  A line that changes nothing (a mark
//   of a route marked already, a report nobody awaits, a command its
//   connection gave already) holds no place and does nothing; eight places
//   are kept, and when all are taken, a connection that sent no command,
//   else one that has said nothing new for a while, gives way.
// - The client to the other station's command server sends this station's
//   route-id base first on each connection ("$PQVRZ,9,<base>"; a station
//   that does not know the command ignores it), then the marks of
//   replicated routes ("$PQVRZ,8,<id>") and, once a received transfer is
//   imported, what was stored of it ("$PQVRZ,7,<stored>,<objects>,<held>":
//   the objects held there already last; a station that does not tell it
//   is read as holding none).
// - The FTP server takes the other station's uploads; a transfer archive is
//   imported when its client leaves, and its routes are acknowledged.  The
//   FTP client uploads this station's files.
// - The sibling route program is started by its configured command.
//
// Main thread only.  Nothing here opens a box: errors and requests leave
// as signals, queued, so no handler runs again inside its own box.
#pragma once

#include <QElapsedTimer>
#include <QAbstractSocket>
#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

#include "sensors/ftp_client.h"
#include "sensors/ftp_server.h"
#include "sensors/station_commands.h"
#include "sensors/station_link_settings.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace records {
class ObjectDatabase;
}

namespace sensors {

class IAlarmSink;

// The second chart view that the other station looks through.
class IServerView {
public:
    virtual ~IServerView() = default;
    virtual int mainColorScheme() const = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void SetColorScheme(int scheme) = 0;
    virtual void CenterOnOwnShip() = 0;
    virtual void CenterOnMainView() = 0;
    virtual void CenterOn(double lat, double lon) = 0;
    virtual void Resize(int width, int height) = 0;
    virtual void SetPresentation(bool s52) = 0;
    virtual void SetScale(int scale) = 0;
    virtual void SetRotation(int degrees) = 0;
    virtual void ApplyDisplaySettings(const RemoteDisplaySettings& settings) = 0;
    // Centres on the position under a pixel of the view.
    virtual void CenterOnPoint(int x, int y) = 0;
};

// The whole screen as a picture (null when it cannot be grabbed).
class IScreenGrabber {
public:
    virtual ~IScreenGrabber() = default;
    virtual QImage grabScreen() = 0;
};

// The routes the other station has received: a route of subtype 27 (sent)
// becomes 28 (received there).
class IRouteMarks {
public:
    virtual ~IRouteMarks() = default;
    // True when it marked a route sent (subtype 27) as received; false when
    // no such route exists or it was marked already (nothing changed).
    virtual bool MarkRouteReceived(int routeId) = 0;
};

// The import of a received transfer archive (tracks, routes, symbols and
// lines); returns the ids of the replicated routes it restored.
class ITransferImporter {
public:
    virtual ~ITransferImporter() = default;
    virtual std::vector<int> ImportTransfer(const QString& archivePath) = 0;
};

// What a station stored of a transfer it received: `stored` of the
// `objects` read; of the others, `held` were there already (the rest could
// not be stored).
struct TransferOutcome {
    int stored = 0;
    int objects = 0;
    int held = 0;
    int failed() const { return objects - stored - held; }
};

inline constexpr std::uint16_t kRouteSubtypeSent = 27;
inline constexpr std::uint16_t kRouteSubtypeReceived = 28;

// The route marks kept in the record database.
class DatabaseRouteMarks final : public IRouteMarks {
public:
    explicit DatabaseRouteMarks(records::ObjectDatabase& db) : db_(db) {}
    bool MarkRouteReceived(int routeId) override;

private:
    records::ObjectDatabase& db_;
};

struct StationLinkHosts {
    IServerView* view = nullptr;
    IScreenGrabber* screen = nullptr;
    IRouteMarks* marks = nullptr;
    ITransferImporter* importer = nullptr;
    IAlarmSink* alarms = nullptr;
};

inline constexpr int kClientGuardSeconds = 60;
inline constexpr int kRemoteViewSeconds = 10;
inline constexpr int kMaxCommandClients = 8;
inline constexpr int kMaxPendingMarks = 500;
// What one command connection has said (route marks and reports aside),
// remembered to tell a repeat: its commands' bytes at most (a command beyond
// them holds no place).
inline constexpr int kMaxSaidBytes = 64 * 1024;
// Transfers sent whose report ("$PQVRZ,7") is still awaited, at most.
inline constexpr int kMaxAwaitedReports = 16;
// "Lost backup link to other VOLDRA": raised when a transfer to the second
// station fails or its command server cannot be reached, cleared when it
// answers, when an upload to it succeeds and when its upload here ends.
inline constexpr int kUploadAlarm = 539;

class StationLink final : public QObject {
    Q_OBJECT
public:
    StationLink(StationLinkSettings settings, QString programFolder, StationLinkHosts hosts, QObject* parent = nullptr);
    ~StationLink() override;

    // Start-up: the FTP server and the command server; false when either
    // could not listen (the other still runs), and false with nothing
    // listening when no peer may connect.
    bool Start();
    // Switch-off: servers stopped, clients and the peer connection closed.
    void Stop();
    quint16 commandPort() const;
    // A server listens (none does while no peer may connect).
    bool listening() const;
    quint16 ftpPort() const { return ftp_.serverPort(); }
    const StationLinkSettings& settings() const { return settings_; }

    // Route replication ("SetRtReplicateActive.txt").
    void setRouteReplication(bool on) { replication_ = on; }
    bool routeReplication() const { return replication_; }
    // This station's route-id base, told to the other station on each
    // connection while route replication is on (0: not told).
    void setOwnRouteIdBase(int base) { ownRouteIdBase_ = base; }

    // Uploads a file to the second station; false when its address is
    // shorter than 7 characters or an upload runs.
    bool StartDataUpload(const QString& localPath);
    int UploadState() const { return upload_.UploadState(); }

    // The 1 s tick: upload limit, the peer connection's guard and the
    // remote-view countdown.
    void Tick();
    // The server view published a scene: sent while a remote view waits
    // (a null scene, a picture that could not be made, ends the wait).
    void ServerSceneReady(const QImage& scene);
    // Seconds the remote view waits for its picture: 10 from the other
    // station's remote-view command, 0 once the picture was sent.
    int ServerSnapshotCountdown() const { return serverSnapshotCountdown_; }
    int ServerColorScheme() const { return serverScheme_; }

    // The peer connection: connects to the second station's command server
    // when closed; the route acknowledgement waits for it.
    bool ConnectToPeer();
    bool peerConnected() const;
    // The 10 s tick's network check: the second station's command server
    // reached (linkChecked(true), now or when the connection is made) or
    // not (linkChecked(false)); nothing without a second station.
    void CheckLink();
    void SendRouteAck(int routeId);
    // A received transfer imported: what was stored of it told to the
    // station that sent it ("$PQVRZ,7,<stored>,<objects>,<held>").
    void SendTransferReport(const TransferOutcome& outcome);

    // The sibling route program: started by its command, or brought to the
    // front when it runs; false when no command is configured.
    bool StartRouteProgram();
    // The launch argument of a tick count: "%08X", each character shifted.
    static QString RouteProgramArgument(quint32 tickMs, int shift);

    FtpServer& ftpServer() { return ftp_; }
    FtpClient& ftpClient() { return upload_; }
    // The command connections held, dropped ones not yet freed among them:
    // kept for the tests on purpose.
    int commandClientCount() const { return int(clients_.size()); }

signals:
    // The "IP" mark (`IpRqPanel`) while a remote view is being served:
    // shown by each remote-view command, hidden once its picture was sent
    // or when the 1 s tick counts the wait out.
    void remoteMarkChanged(bool shown);
    void chartRedrawRequested();
    void routeMarked(int routeId);
    // For the boxes of service mode ("TCP/IP error ...", the upload's error).
    void socketError(const QString& caption, const QString& text);
    void uploadFailed(const QString& text);
    // No upload completion in 60 s (a warning box outside service mode).
    void uploadTimedOut();
    // The sibling route program runs: its window is to come to the front.
    void routeProgramRaiseRequested();
    void peerRefused(const QHostAddress& address);
    // The second station's command server answered, or could not be reached.
    void linkChecked(bool reached);
    // The other station told its route-id base.
    void peerRouteIdBase(int base);
    // The other station told what it stored of a transfer from here.
    void transferReported(const sensors::TransferOutcome& outcome);
    // A report that names no transfer sent from here and not yet reported
    // (none sent since the start, or each reported already): dropped.
    void reportDropped(const sensors::TransferOutcome& outcome);

private:
    struct Client;
    void onCommandConnection();
    void onClientData(Client* c);
    void dropClient(Client* c);
    // Closes a client taken off the list; freed once its handler returned.
    void release(Client* c);
    void answered(Client* c);
    void execute(Client* c, const StationCommand& cmd);
    // A route mark: false when it changed nothing (it names no route, or
    // one marked already); it then holds no place.
    bool markRoute(int routeId);
    // A transfer report of the other station, taken only for a transfer
    // sent from here and not yet reported; false when dropped (it then holds
    // no place).
    bool transferReport(const TransferOutcome& report);
    // A connection whose last new command is older than this, and which
    // waits for no answer, gives way to a newcomer when all places are taken.
    qint64 idleAfterMs() const;
    void remoteViewStep(const StationCommand& cmd);
    void onTransferIncoming();
    void onTransferArrived(const QString& path);
    void flushMarks();
    void sendToPeer(QByteArray line);
    // The box text of a socket error: its WinSock code's text.
    static QString errorText(QAbstractSocket::SocketError error);
    void queuedError(const QString& caption, const QString& text);
    bool peerAllowed(const QHostAddress& a) const;

    StationLinkSettings settings_;
    QString folder_;
    StationLinkHosts hosts_;
    FtpServer ftp_;
    FtpClient upload_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<Client*> clients_;
    QTcpSocket* peer_ = nullptr;
    QElapsedTimer peerConnectedFor_;       // since the connection to the other station was made
    std::deque<QByteArray> pendingMarks_;  // lines for the other station
    int clientGuard_ = 0;
    int serverSnapshotCountdown_ = 0;
    int serverScheme_ = 0;
    bool replication_ = false;
    int ownRouteIdBase_ = 0;
    // The upload under way is a transfer archive (its report follows).
    bool sendingTransfer_ = false;
    // Transfers sent whose report has not come yet.
    int awaitedReports_ = 0;
    // A report dropped was logged; the next one dropped is not, until a
    // report is taken again.
    bool dropLogged_ = false;
    QProcess routeProgram_;
};

}  // namespace sensors
