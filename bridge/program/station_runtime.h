// The station link, the conning link and the transfers to the second
// station as the running program drives them: the conning server (started by
// the network-input step while "conning_ip" is on) serving the conning
// sentences of the output pass; the command server, the FTP server and the
// link to the other station started at the "Ready" step of start-up and
// stopped at switch-off; the remote view through the server chart view; the
// data transfer and the route-list export counted down by the 10 s tick and
// uploaded; a received transfer imported and its routes acknowledged.
#pragma once

#include "bridge/program/outside_effects.h"
#include "routes/backup_restore.h"
#include "sensors/conning_link.h"
#include "sensors/station_link.h"
#include "sensors/station_link_settings.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace bridge {

class IViewScene;
class MainProgram;

// The key of the one box that tells of transfers that could not be read.
inline constexpr char kTransferErrorBoxKey[] = "station transfer error";
// A received transfer's import on each 100 ms tick: at most this many
// objects, the batch ending once this many points are written.
inline constexpr int kTransferObjectsPerTick = 100;
inline constexpr int kTransferPointsPerTick = 5000;
// Received transfers that wait for their import; a further one is refused.
inline constexpr std::size_t kMaxWaitingTransfers = 4;

// The sending station's box text of what the other station stored of a
// transfer.
QString TransferOutcomeText(const sensors::TransferOutcome& outcome);

class StationRuntime final : public QObject {
    Q_OBJECT
public:
    // Made with the program (before the output thread): the output pass
    // sends the conning and broadcast sentences through the conning link.
    explicit StationRuntime(MainProgram& program);
    ~StationRuntime() override;

    // The settings of the links from the main ini file and the settings
    // record; the conning server's port with them.  Run once the settings
    // are loaded, before the network inputs are made.
    sensors::ConningLink& prepareConningLink();
    sensors::ConningLink& conningLink() { return *conning_; }

    // Start-up step 12: the FTP server and the command server (nothing
    // listens when no peer may connect).
    void Start();
    // Switch-off step 10: the received transfers imported to their end,
    // servers stopped, clients and links closed.
    void Stop();
    // The record database closes: the transfers received are imported to
    // their end first, and none is kept waiting on a closed database.  False
    // while an import batch is under way below the caller (a box of it open
    // when the switch-off came): the database must stay until it returns.
    bool databaseClosing();
    sensors::StationLink* stationLink() { return link_.get(); }

    // `btnSRClick`: the sibling route program started, or brought to the
    // front when it runs; false when none is configured ("route_program")
    // or it did not start.
    bool StartRouteProgram();
    bool routeProgramConfigured() const { return !settings_.routeProgram.trimmed().isEmpty(); }

    // `TForm1::StartDataUpload`: false without a second station or while an
    // upload runs.
    bool StartDataUpload(const QString& path);
    // The same for the navigator's "To second ECDIS": when the upload has
    // ended (or could not start), a box tells whether it reached the second
    // station, with `whatWasSent` when it did.
    bool SendToSecondStation(const QString& path, const QString& whatWasSent);
    int UploadState() const { return link_ ? link_->UploadState() : 0; }
    // The route-list export countdown (10 s ticks); the data transfer's is
    // the route commands' `TransferCountdown`.
    std::int32_t RouteExportCountdown = 0;
    void setTransferCountdown(int tenSecondTicks);

    // The station's side of a backup run (upload, acknowledgements, the
    // transfer countdown); its boxes go to the window's host once one is set.
    routes::IBackupHost& backupHost();
    void setWindowBackupHost(routes::IBackupHost* host) { windowHost_ = host; }

    // The 10 s tick's transfer and route-list steps (also called by tests).
    void tenSeconds();
    // The 10 s tick's network check: the second station's command server
    // reached clears "Missing netw. connection", not reached raises it.
    void CheckLink();
    // Runs `TransferData` (0: the replicated routes, 1: the current route);
    // nothing while the two stations number their routes from one base.
    bool TransferData(bool currentOnly);
    // The other station told a route-id base equal to this station's: the
    // two would number their routes alike, so neither replicates (the
    // navigator is told once) until the other station tells another base.
    bool routeIdBasesClash() const { return basesClash_; }

signals:
    // "IP" mark of a remote view.
    void remoteMarkChanged(bool shown);

private:
    // The backup runs' settings: program folder, time zone, replication.
    routes::BackupConfig backupConfig() const;

    class Host;
    class ServerView;
    class ScreenGrab;
    class Importer;
    void oneSecond();
    void tick100();
    void log(const QString& line);
    void peerRouteIdBase(int base);
    void serviceBox(const QString& caption, const QString& text);
    // A transfer from the other station refused: its box, shown once the
    // caller has returned.
    void tellRefusal(const QString& why, BoxIcon icon);

    MainProgram& p_;
    sensors::StationLinkSettings settings_;
    bool settingsLoaded_ = false;
    std::unique_ptr<sensors::ConningLink> conning_;
    std::unique_ptr<sensors::StationLink> link_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<ServerView> view_;
    std::unique_ptr<ScreenGrab> screen_;
    std::unique_ptr<Importer> importer_;
    std::unique_ptr<sensors::DatabaseRouteMarks> marks_;
    std::unique_ptr<IViewScene> serverScene_;
    std::int64_t serverSceneSeen_ = 0;
    routes::IBackupHost* windowHost_ = nullptr;
    // The navigator's transfer being uploaded: what it holds (empty: none).
    QString sending_;
    bool basesClash_ = false;
    bool clashTold_ = false;
    void sendingEnded(bool ok, const QString& error);
};

}  // namespace bridge
