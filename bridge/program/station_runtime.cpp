#include "bridge/program/station_runtime.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/view_scene.h"
#include "bridge/program/main_program.h"
#include "bridge/routes/route_commands.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/voyage/voyage_records.h"

#include "alarms/alarm_manager.h"
#include "chart/class_filter.h"
#include "chart/map_view.h"
#include "core/geodesy.h"
#include "platform/ini_file.h"
#include "records/object_database.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

namespace bridge {

// ---- the station's side of a backup run ------------------------------------

class StationRuntime::Host final : public routes::IBackupHost {
public:
    explicit Host(StationRuntime& rt) : rt_(rt) {}
    bool confirmOverwrite(const QString& path, const std::string& text) override
    {
        return rt_.windowHost_ && rt_.windowHost_->confirmOverwrite(path, text);
    }
    routes::ReplaceAnswer askReplace(const routes::ReplaceQuestion& question) override
    {
        // Without the window nobody answers: the stored object stays.
        return rt_.windowHost_ ? rt_.windowHost_->askReplace(question) : routes::ReplaceAnswer::No;
    }
    void showBox(routes::BoxKind kind, const std::string& text, const std::string& caption) override
    {
        // A bad transfer's error: one box, updated by the next one while open.
        if (kind == routes::BoxKind::Error) {
            rt_.p_.boxes().show({QString::fromStdString(caption), QString::fromStdString(text), BoxIcon::Error, false,
                                 false, QString::fromLatin1(kTransferErrorBoxKey)});
            return;
        }
        if (rt_.windowHost_) return rt_.windowHost_->showBox(kind, text, caption);
        const BoxIcon icon = kind == routes::BoxKind::Error ? BoxIcon::Error
            : kind == routes::BoxKind::Warning              ? BoxIcon::Warning
                                                            : BoxIcon::Information;
        rt_.p_.boxes().show({QString::fromStdString(caption), QString::fromStdString(text), icon});
    }
    std::string auxText(int number) override
    {
        return rt_.p_.language().globalText("AuxText", std::to_string(number)).toStdString();
    }
    // The restore of a replicated route acknowledges it: "$PQVRZ,8,<id>".
    void sendToStation(const std::string& line) override
    {
        int id = 0;
        if (std::sscanf(line.c_str(), "$PQVRZ,8,%d", &id) == 1 && rt_.link_) {
            rt_.link_->SendRouteAck(id);
            return;
        }
        rt_.log(QStringLiteral("<StationLink> not sent: ") + QString::fromStdString(line).trimmed());
    }
    void setReplicationCountdown(int seconds) override { rt_.setTransferCountdown(seconds); }
    int routeSlotOf(std::int32_t id) override
    {
        if (id != 0 && rt_.p_.routes().route1().Id == id) return 1;
        if (id != 0 && rt_.p_.routes().route2().Id == id) return 2;
        return 0;
    }
    void startDataUpload(const QString& path) override { rt_.StartDataUpload(path); }

private:
    StationRuntime& rt_;
};

// ---- the server chart view the other station looks through ---------------

class StationRuntime::ServerView final : public sensors::IServerView {
public:
    explicit ServerView(MainProgram& p) : p_(p) {}
    chart::MapView* v() const { return p_.serverView(); }
    int mainColorScheme() const override { return p_.mainView() ? p_.mainView()->ColourScheme : 0; }
    void BeginUpdate() override
    {
        if (v()) v()->BeginUpdate();
    }
    void EndUpdate() override
    {
        if (v()) v()->EndUpdate();
    }
    void SetColorScheme(int scheme) override
    {
        if (v()) v()->SetColorScheme(scheme);
    }
    void CenterOnOwnShip() override
    {
        if (v()) v()->CenterOn(p_.OwnPosNrm());
    }
    void CenterOnMainView() override
    {
        double scale = 0, rotation = 0;
        std::int32_t lon = 0, lat = 0;
        std::uint32_t range = 0;
        if (v() && p_.mainView() && p_.mainView()->GetView(&scale, &lon, &lat, &rotation, &range) == 0)
            v()->CenterOn(core::GeoPoint{lon, lat});
    }
    void CenterOn(double lat, double lon) override
    {
        if (v()) v()->CenterOn(core::geoPointFromDegrees(lat, lon));
    }
    void Resize(int width, int height) override
    {
        if (v()) v()->SetClientSize(QSize(width, height));
    }
    void SetPresentation(bool s52) override
    {
        if (v()) v()->SetPresentation(s52);
    }
    void SetScale(int scale) override
    {
        if (v()) v()->SetScale(double(scale), 0);
    }
    void SetRotation(int degrees) override
    {
        if (v()) v()->SetRotation(double(degrees));
    }
    void ApplyDisplaySettings(const sensors::RemoteDisplaySettings& settings) override
    {
        chart::MapView* view = v();
        if (!view) return;
        chart::DisplaySettingsBlock block;
        chart::MapView::GetDefaultDisplaySettings(block);
        for (const auto& [position, value] : settings.fields) {
            if (position < 1 || position > int(block.cells.size())) continue;
            if (position <= 4)
                block.setReal(position - 1, float(value));
            else
                block.setInteger(position - 1, std::int32_t(value));
        }
        view->SetDisplayCategory(settings.displayCategory);
        view->SetDisplaySettings(block);
        chart::ClassFilterTable filter{};
        chart::ClearClassFilter(filter);
        for (const auto& [code, rule] : settings.classFilter) chart::ClassFilterSet(filter, code, rule);
        view->SetClassFilter(filter);
    }
    void CenterOnPoint(int x, int y) override
    {
        if (v()) v()->CenterOnPoint(QPointF(x, y));
    }

private:
    MainProgram& p_;
};

class StationRuntime::ScreenGrab final : public sensors::IScreenGrabber {
public:
    QImage grabScreen() override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0).toImage() : QImage();
    }
};

// A received transfer archive: its tracks, routes, symbols and lines are
// restored a batch at a time on the 100 ms tick, so that a large transfer
// never holds the position output; the restore acknowledges each
// replicated route itself once its batch is stored.
class StationRuntime::Importer final : public sensors::ITransferImporter {
public:
    explicit Importer(StationRuntime& rt) : rt_(rt) {}
    std::vector<int> ImportTransfer(const QString& archivePath) override
    {
        records::ObjectDatabase* db = rt_.p_.database();
        if (!db) {
            rt_.log(QStringLiteral("<StationLink> received transfer not imported: no record database"));
            return {};
        }
        if (waiting_.size() >= kMaxWaitingTransfers) {
            rt_.log(QStringLiteral("<StationLink> received transfer not imported: %1 transfers wait for their import")
                        .arg(waiting_.size()));
            return {};
        }
        auto restore = std::make_unique<routes::BackupRestore>(*db, rt_.p_.settings(), rt_.p_.clock(), rt_.backupHost(),
                                                               rt_.backupConfig());
        if (!archivePath.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
            // A route list: small, read at once.
            const int done =
                restore->restoreReceived(archivePath, routes::TransferSource::Ftp, rt_.settings_.secondStation);
            ended(*restore, done == 1);
            return {};
        }
        // The archive is read now: the next upload may replace its file.
        if (!restore->beginReceived(archivePath, routes::TransferSource::Ftp, rt_.settings_.secondStation)) {
            ended(*restore, false);
            return {};
        }
        rt_.log(QStringLiteral("<StationLink> received transfer: importing"));
        waiting_.push_back(std::move(restore));
        return {};
    }
    // One batch of the transfer being imported.
    void step()
    {
        // Never re-entered from a box the batch opened.
        if (waiting_.empty() || stepping_) return;
        stepping_ = true;
        routes::BackupRestore& restore = *waiting_.front();
        const bool more = restore.importBatch(kTransferObjectsPerTick, kTransferPointsPerTick);
        stepping_ = false;
        if (more) return;
        ended(restore, true);
        waiting_.pop_front();
    }
    // Switch-off: the transfers received are imported to their end.
    void finish()
    {
        while (!waiting_.empty() && !stepping_) step();
    }
    void drop() { waiting_.clear(); }

private:
    void ended(const routes::BackupRestore& restore, bool imported)
    {
        const routes::BackupCounts& n = restore.counts();
        rt_.log(QStringLiteral("<StationLink> received transfer %1: %2 routes, %3 tracks, %4 symbols, %5 lines, "
                               "%6 errors")
                    .arg(imported ? QStringLiteral("imported") : QStringLiteral("not imported"))
                    .arg(n.routes)
                    .arg(n.tracks)
                    .arg(n.symbols)
                    .arg(n.lines)
                    .arg(n.errors));
        if (n.leftOut > 0)
            rt_.log(QStringLiteral("<StationLink> received transfer: %1 objects beyond the first %2 left out")
                        .arg(n.leftOut)
                        .arg(routes::kMaxReceivedObjects));
        rt_.p_.requests().ChartRedrawReq = true;
    }

    StationRuntime& rt_;
    std::deque<std::unique_ptr<routes::BackupRestore>> waiting_;
    bool stepping_ = false;
};

// ---- the runtime ------------------------------------------------------------

StationRuntime::StationRuntime(MainProgram& program)
    : QObject(&program),
      p_(program),
      host_(std::make_unique<Host>(*this)),
      view_(std::make_unique<ServerView>(program)),
      screen_(std::make_unique<ScreenGrab>()),
      importer_(std::make_unique<Importer>(*this))
{
    MainProgram* p = &program;
    conning_ = std::make_unique<sensors::ConningLink>([p] { return p->ports().ComOutLock(); });
    p_.output().setNetwork(conning_.get());
    connect(conning_.get(), &sensors::ConningLink::linkChanged, this,
            [p](bool on) { p->sensorWindow().setConningLink(on); });
    connect(conning_.get(), &sensors::ConningLink::socketError, this,
            [this](const QString& caption, const QString& text) { serviceBox(caption, text); });

    Scheduler& s = p_.scheduler();
    s.addHandler(Tick::S1, "station link", [this] { oneSecond(); });
    s.addHandler(Tick::Ms100, "remote view picture", [this] { tick100(); });
    s.addHandler(Tick::Ms100, "received transfer import", [this] { importer_->step(); });
    s.addHandler(Tick::S10, "transfer and route-list countdowns", [this] { tenSeconds(); });
}

StationRuntime::~StationRuntime()
{
    // Made with the program, gone after its database: nothing more imported.
    importer_->drop();
    Stop();
    p_.output().setNetwork(nullptr);
}

void StationRuntime::log(const QString& line) { p_.note(line); }

sensors::ConningLink& StationRuntime::prepareConningLink()
{
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        platform::IniFile ini;
        if (const auto path = p_.folder().resolve(".\\Skarnelo.ini")) ini = platform::IniFile(*path);
        settings_ = sensors::LoadStationLinkSettings(ini, p_.settings());
        conning_->setListenPort(settings_.conningPort);
        const auto broadcast = sensors::ConningBroadcastSettings::load(ini);
        conning_->setBroadcastTarget(broadcast.target(), broadcast.port);
        if (p_.settings().conning_ip) {
            if (broadcast.target().isNull())
                log(QStringLiteral("<Conning> broadcast address \"%1\" is no IPv4 address: nothing is broadcast")
                        .arg(broadcast.address));
            else
                log(QStringLiteral("<Conning> broadcast to %1 port %2").arg(broadcast.address).arg(broadcast.port));
        }
    }
    return *conning_;
}

void StationRuntime::Start()
{
    prepareConningLink();
    if (link_) return;
    sensors::StationLinkHosts hosts;
    hosts.view = view_.get();
    hosts.screen = screen_.get();
    if (p_.database()) {
        marks_ = std::make_unique<sensors::DatabaseRouteMarks>(*p_.database());
        hosts.marks = marks_.get();
    }
    hosts.importer = importer_.get();
    hosts.alarms = &p_.nmea().alarms;
    link_ = std::make_unique<sensors::StationLink>(settings_, p_.folder().root(), hosts);
    link_->setRouteReplication(p_.RouteReplication());
    connect(link_.get(), &sensors::StationLink::remoteMarkChanged, this, &StationRuntime::remoteMarkChanged);
    connect(link_.get(), &sensors::StationLink::chartRedrawRequested, this,
            [this] { p_.requests().ChartRedrawReq = true; });
    connect(link_.get(), &sensors::StationLink::routeMarked, this,
            [this](int id) { log(QStringLiteral("<StationLink> route %1 received by the second station").arg(id)); });
    connect(link_.get(), &sensors::StationLink::socketError, this,
            [this](const QString& caption, const QString& text) { serviceBox(caption, text); });
    connect(link_.get(), &sensors::StationLink::uploadFailed, this, [this](const QString& text) {
        log(QStringLiteral("<StationLink> upload failed: ") + text);
        serviceBox(p_.language().globalText("Notice", "28"), text);
    });
    connect(link_.get(), &sensors::StationLink::uploadTimedOut, this, [this] {
        log(QStringLiteral("<StationLink> upload not completed in 60 s"));
        if (!p_.serviceMode())
            p_.boxes().show({QStringLiteral("Warning !"), p_.language().globalText("Notice", "28"), BoxIcon::Warning});
    });
    // "Missing netw. connection" follows the 10 s tick's check of the link.
    connect(link_.get(), &sensors::StationLink::linkChecked, this, [this](bool reached) {
        if (reached)
            p_.alarmManager().ClearAlarm(1, alarms::code::Network);
        else
            p_.alarmManager().RaiseAlarm(1, alarms::code::Network, "");
    });
    connect(link_.get(), &sensors::StationLink::peerRefused, this, [this](const QHostAddress& a) {
        log(QStringLiteral("<StationLink> connection from %1 refused").arg(a.toString()));
    });
    connect(link_.get(), &sensors::StationLink::routeProgramRaiseRequested, this,
            [this] { log(QStringLiteral("<StationLink> the route program runs already: not started again")); });
    connect(&link_->ftpClient(), &sensors::FtpClient::uploadFinished, this,
            [this](bool ok, const QString& error) { sendingEnded(ok, error); });
    connect(&link_->ftpClient(), &sensors::FtpClient::uploadTimedOut, this,
            [this] { sendingEnded(false, QStringLiteral("no answer in 60 s")); });
    connect(&link_->ftpServer(), &sensors::FtpServer::storeRefused, this,
            [this](const QString& why) { log(QStringLiteral("<StationLink> upload refused: ") + why); });
    if (settings_.allowedPeers().isEmpty()) {
        log(QStringLiteral("<StationLink> no second station: the station link does not listen"));
        return;
    }
    if (!link_->Start())
        log(QStringLiteral("<StationLink> cannot listen on ports %1 and %2")
                .arg(settings_.commandPort)
                .arg(settings_.ftpPort));
    else
        log(QStringLiteral("<StationLink> listening: commands on %1, FTP on %2")
                .arg(link_->commandPort())
                .arg(link_->ftpPort()));
}

bool StationRuntime::StartRouteProgram()
{
    if (!link_ || !routeProgramConfigured()) return false;
    if (link_->StartRouteProgram()) return true;
    log(QStringLiteral("<StationLink> the route program \"%1\" did not start").arg(settings_.routeProgram));
    return false;
}

void StationRuntime::Stop()
{
    importer_->finish();
    serverScene_.reset();
    if (link_) link_->Stop();
    conning_->Close();
    conning_->CloseBroadcast();
}

void StationRuntime::databaseClosing()
{
    importer_->finish();
    importer_->drop();
}

void StationRuntime::serviceBox(const QString& caption, const QString& text)
{
    if (p_.serviceMode()) p_.boxes().show({caption, text, BoxIcon::Warning});
}

bool StationRuntime::StartDataUpload(const QString& path)
{
    if (!link_) return false;
    const bool started = link_->StartDataUpload(path);
    log(started ? QStringLiteral("<StationLink> upload of %1 started").arg(path)
                : QStringLiteral("<StationLink> upload of %1 not started").arg(path));
    return started;
}

bool StationRuntime::SendToSecondStation(const QString& path, const QString& whatWasSent)
{
    if (!sending_.isEmpty() || !StartDataUpload(path)) {
        p_.boxes().show({QStringLiteral("To second ECDIS"),
                         QStringLiteral("Not sent: the second station cannot be reached or a transfer is running."),
                         BoxIcon::Warning});
        return false;
    }
    sending_ = whatWasSent.isEmpty() ? QStringLiteral("the data") : whatWasSent;
    return true;
}

void StationRuntime::sendingEnded(bool ok, const QString& error)
{
    if (sending_.isEmpty()) return;
    const QString sent = std::exchange(sending_, QString());
    if (ok)
        p_.boxes().show({QStringLiteral("To second ECDIS"), QStringLiteral("Sent to the second station: ") + sent,
                         BoxIcon::Information});
    else
        p_.boxes().show({QStringLiteral("To second ECDIS"),
                         QStringLiteral("Not sent to the second station (") + error + QStringLiteral("): ") + sent,
                         BoxIcon::Warning});
}

void StationRuntime::setTransferCountdown(int tenSecondTicks)
{
    p_.editing().commands().TransferCountdown = tenSecondTicks;
}

routes::IBackupHost& StationRuntime::backupHost() { return *host_; }

routes::BackupConfig StationRuntime::backupConfig() const
{
    routes::BackupConfig config;
    config.programFolder = p_.folder().root();
    config.timeZoneOffsetMinutes = ProgramZoneMinutes(p_.settings());
    config.routeReplication = p_.RouteReplication();
    return config;
}

bool StationRuntime::TransferData(bool currentOnly)
{
    records::ObjectDatabase* db = p_.database();
    if (!db) return false;
    routes::BackupRestore run(*db, p_.settings(), p_.clock(), backupHost(), backupConfig());
    routes::BackupSelection selection;
    selection.currentRouteId = p_.routes().current().Id;
    return run.TransferData(currentOnly, selection);
}

void StationRuntime::CheckLink()
{
    if (link_) link_->CheckLink();
}

void StationRuntime::oneSecond()
{
    if (!p_.housekeepingThisTick()) return;
    if (link_) link_->Tick();
}

void StationRuntime::tick100()
{
    if (!link_ || !p_.serverView()) return;
    if (!serverScene_) {
        serverScene_ = MakeViewScene(*p_.serverView());
        serverSceneSeen_ = serverScene_->published();
    }
    if (link_->RemoteViewCountdown() < 1) {
        serverSceneSeen_ = serverScene_->published();
        return;
    }
    serverScene_->service();
    if (serverScene_->published() == serverSceneSeen_) return;
    serverSceneSeen_ = serverScene_->published();
    // A drawing the view had in hand when the other station's command came
    // (the start-up's, at the main view's size) is not the answer.
    if (!serverScene_->current()) return;
    QImage picture;
    if (serverScene_->Paint(picture)) link_->ServerSceneReady(picture);
}

void StationRuntime::tenSeconds()
{
    if (!p_.flags().FormsCreated || p_.flags().FatalStop) return;
    std::int32_t& transfer = p_.editing().commands().TransferCountdown;
    if (transfer > 0 && UploadState() == 0) {
        if (--transfer == 0 && p_.RouteReplication()) TransferData(false);
    }
    if (RouteExportCountdown > 0 && --RouteExportCountdown == 0) {
        const int which = &p_.routes().current() == &p_.routes().route1() ? 1 : 2;
        if (p_.routes().writeRouteList(which))
            StartDataUpload(
                p_.folder().root() +
                (which == 1 ? QStringLiteral("/Data/PrimaryRoute.lst") : QStringLiteral("/Data/SecondaryRoute.lst")));
        if (p_.RouteReplication()) TransferData(true);
    }
}

}  // namespace bridge
