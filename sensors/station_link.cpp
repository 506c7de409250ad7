#include "sensors/station_link.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/formatting.h"
#include "platform/accept_pause.h"
#include "records/object_database.h"
#include "records/records.h"
#include "sensors/hooks.h"
#include "sensors/station_jpeg.h"

namespace sensors {

namespace {
constexpr int kMaxCommandLine = 512;
constexpr int kAcceptPauseMs = 500;  // after a failed accept
constexpr qint64 kMaxCommandReadBuffer = 16 * 1024;

FtpServerOptions ftpOptions(const StationLinkSettings& s, const QString& folder)
{
    FtpServerOptions o;
    o.listenAddress = QHostAddress(s.listenAddress);
    o.port = s.ftpPort;
    o.user = s.ftpUser;
    o.password = s.ftpPassword;
    o.maxClients = s.ftpMaxClients;
    o.peers = s.allowedPeers();
    o.idleTimeoutMs = s.ftpIdleTimeoutMs;
    o.maxUploadBytes = s.ftpMaxUploadBytes;
    o.maxTotalBytes = s.ftpMaxTotalBytes;
    o.minFreeBytes = s.ftpMinFreeBytes;
    o.dataFolder = folder + QStringLiteral("/Data");
    return o;
}

bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    bool okA = false, okB = false;
    const quint32 a4 = a.toIPv4Address(&okA), b4 = b.toIPv4Address(&okB);
    if (okA && okB) return a4 == b4;
    return a.isEqual(b, QHostAddress::TolerantConversion);
}
}  // namespace

bool DatabaseRouteMarks::MarkRouteReceived(int routeId)
{
    records::DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = routeId;
    records::Bytes rec;
    if (db_.headers().readExact(records::key::KindId, records::toBytes(probe), rec) != records::IsamOk) return false;
    auto h = records::fromBytes<records::DbObjectHeader>(rec);
    if (h.id != routeId || h.kind != records::KindRoute || h.subtype != kRouteSubtypeSent) return false;
    h.subtype = kRouteSubtypeReceived;
    return db_.headers().rewriteCurrent(records::toBytes(h)) == records::IsamOk;
}

struct StationLink::Client {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    // Runs from the connection on and restarts with each whole command: a
    // connection that sends nothing, or stops, is dropped when it runs out.
    QTimer* deadline = nullptr;
    bool commanded = false;  // a whole command arrived
    bool finished = false;   // answered; closing after the send
    int handling = 0;        // its data handler runs (below the caller)
    bool dropped = false;    // dropped while its handler ran
    // What it said (each command once), and those lines' bytes: a line
    // that repeats one of them holds no place and does nothing.
    std::unordered_set<std::string> said;
    int saidBytes = 0;
    // Since its last command that was not a repeat.
    QElapsedTimer lastNew;
};

StationLink::StationLink(StationLinkSettings settings, QString programFolder, StationLinkHosts hosts, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      folder_(std::move(programFolder)),
      hosts_(hosts),
      ftp_(ftpOptions(settings_, folder_))
{
    connect(&ftp_, &FtpServer::transferIncoming, this, &StationLink::onTransferIncoming);
    connect(&ftp_, &FtpServer::transferArrived, this, &StationLink::onTransferArrived);
    connect(&ftp_, &FtpServer::peerRefused, this, &StationLink::peerRefused);
    connect(&ftp_, &FtpServer::storeSessionClosed, this, [this] {
        if (hosts_.alarms) hosts_.alarms->ClearAlarm(kSensorAlarmSource, kUploadAlarm);
    });
    connect(&upload_, &FtpClient::uploadFinished, this, [this](bool ok, const QString& error) {
        // A transfer the other station refused (its reply): no report comes.
        if (std::exchange(sendingTransfer_, false) && !ok && awaitedReports_ > 0 &&
            (error.startsWith(QLatin1Char('4')) || error.startsWith(QLatin1Char('5'))))
            --awaitedReports_;
        if (hosts_.alarms) {
            if (ok)
                hosts_.alarms->ClearAlarm(kSensorAlarmSource, kUploadAlarm);
            else
                hosts_.alarms->RaiseAlarm(kSensorAlarmSource, kUploadAlarm, "");
        }
        if (!ok) emit uploadFailed(error);
    });
    connect(&upload_, &FtpClient::uploadTimedOut, this, [this] {
        sendingTransfer_ = false;
        if (hosts_.alarms) hosts_.alarms->RaiseAlarm(kSensorAlarmSource, kUploadAlarm, "");
        emit uploadTimedOut();
    });
}

StationLink::~StationLink() { Stop(); }

bool StationLink::Start()
{
    // Nobody may connect: nothing listens.
    if (settings_.allowedPeers().isEmpty()) return false;
    const bool ftpOk = ftp_.start();
    if (!server_) {
        server_ = std::make_unique<platform::GuardedTcpServer>();
        connect(server_.get(), &QTcpServer::newConnection, this, &StationLink::onCommandConnection);
        platform::resumeAcceptingAfterErrors(*server_, kAcceptPauseMs);
    }
    const bool cmdOk =
        server_->isListening() || server_->listen(QHostAddress(settings_.listenAddress), settings_.commandPort);
    return ftpOk && cmdOk;
}

void StationLink::Stop()
{
    ftp_.stop();
    if (server_) server_->close();
    const auto clients = clients_;
    clients_.clear();
    for (Client* c : clients) release(c);
    if (peer_) {
        peer_->abort();
        peer_->deleteLater();
        peer_ = nullptr;
    }
}

quint16 StationLink::commandPort() const { return server_ && server_->isListening() ? server_->serverPort() : 0; }

bool StationLink::listening() const { return (server_ && server_->isListening()) || ftp_.isListening(); }

bool StationLink::peerAllowed(const QHostAddress& a) const
{
    for (const QString& p : settings_.allowedPeers())
        if (sameHost(QHostAddress(p), a)) return true;
    return false;
}

QString StationLink::errorText(QAbstractSocket::SocketError error)
{
    return QString::fromStdString(core::WinsockErrorText(core::WinsockCodeFromSocketError(error)));
}

void StationLink::queuedError(const QString& caption, const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, caption, text] { emit socketError(caption, text); }, Qt::QueuedConnection);
}

void StationLink::onCommandConnection()
{
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        if (!peerAllowed(s->peerAddress())) {
            emit peerRefused(s->peerAddress());
            s->abort();
            s->deleteLater();
            continue;
        }
        if (int(clients_.size()) >= kMaxCommandClients) {
            // The oldest connection that has not sent a command gives way, so
            // silent connections never lock the other station out; else the
            // one idle longest, whose commands are done and which has said
            // nothing new for a while (only repeats, if anything).
            auto way = std::find_if(clients_.begin(), clients_.end(), [](Client* c) { return !c->commanded; });
            if (way == clients_.end()) {
                const qint64 idle = idleAfterMs();
                for (auto it = clients_.begin(); it != clients_.end(); ++it) {
                    const Client* c = *it;
                    if (c->finished || c->lastNew.elapsed() < idle) continue;
                    if (way == clients_.end() || c->lastNew.elapsed() > (*way)->lastNew.elapsed()) way = it;
                }
            }
            if (way == clients_.end()) {
                s->abort();
                s->deleteLater();
                continue;
            }
            dropClient(*way);
        }
        auto* c = new Client;
        c->socket = s;
        s->setParent(this);
        s->setReadBufferSize(kMaxCommandReadBuffer);
        c->deadline = new QTimer(s);
        c->deadline->setSingleShot(true);
        connect(c->deadline, &QTimer::timeout, this, [this, c] { dropClient(c); });
        c->deadline->start(settings_.commandTimeoutMs);
        c->lastNew.start();
        connect(s, &QTcpSocket::readyRead, this, [this, c] { onClientData(c); });
        connect(s, &QTcpSocket::disconnected, this, [this, c] { dropClient(c); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                queuedError(QStringLiteral("TCP/IP error ServerSocket3!"), errorText(e));
        });
        clients_.push_back(c);
    }
}

void StationLink::dropClient(Client* c)
{
    const auto it = std::find(clients_.begin(), clients_.end(), c);
    if (it == clients_.end()) return;
    clients_.erase(it);
    release(c);
}

void StationLink::release(Client* c)
{
    c->deadline->stop();  // the timer is the socket's and outlives the client
    c->socket->disconnect(this);
    c->socket->abort();
    // The socket and the client stay until the socket's handler that runs
    // below this call has returned.
    if (c->handling > 0) {
        c->dropped = true;
        return;
    }
    c->socket->deleteLater();
    delete c;
}

void StationLink::answered(Client* c)
{
    // Nothing more is read; the answer may take a while to leave.
    c->finished = true;
    c->deadline->start(std::max(settings_.commandTimeoutMs, 2 * kRemoteViewSeconds * 1000));
}

void StationLink::onClientData(Client* c)
{
    ++c->handling;
    struct Done {
        StationLink& link;
        Client* c;
        ~Done()
        {
            if (--c->handling == 0 && c->dropped) {
                c->dropped = false;
                link.release(c);
            }
        }
    } done{*this, c};
    for (;;) {
        if (c->finished) {
            c->socket->readAll();  // nothing more is taken after the answer
            return;
        }
        const qsizetype eol = c->buffer.indexOf('\n');
        if (eol < 0) {
            if (c->buffer.size() > kMaxCommandLine) {
                dropClient(c);  // an endless line
                return;
            }
            if (c->socket->bytesAvailable() <= 0) return;
            c->buffer += c->socket->read(kMaxCommandLine + 1 - c->buffer.size());
            continue;
        }
        QByteArray line = c->buffer.left(eol);
        c->buffer.remove(0, eol + 1);
        if (line.endsWith('\r')) line.chop(1);
        const StationCommand cmd = ParseStationCommand(std::string_view(line.constData(), std::size_t(line.size())));
        // An empty line or one that is no command neither holds the slot
        // nor puts the time-out off; nor does a route mark that changes
        // nothing (it names no route, or one marked already), a report of
        // no transfer sent from here, nor another command this connection
        // gave already (a route base said again).  A command beyond what a
        // connection may say is done, but holds no place either.
        if (cmd.kind == StationCommandKind::None) continue;
        if (cmd.kind == StationCommandKind::RouteMark) {
            if (!markRoute(cmd.routeId)) continue;
        } else if (cmd.kind == StationCommandKind::TransferReport) {
            if (!transferReport({cmd.stored, cmd.objects, cmd.held})) continue;
        } else {
            std::string said = line.toStdString();
            if (c->said.count(said) != 0) continue;
            if (c->saidBytes + int(said.size()) > kMaxSaidBytes) {
                execute(c, cmd);
                if (c->dropped) return;
                continue;
            }
            c->saidBytes += int(said.size());
            c->said.insert(std::move(said));
        }
        c->commanded = true;
        c->lastNew.start();
        // A remote view waits for the next published scene.
        const bool remote = cmd.kind == StationCommandKind::Centre || cmd.kind == StationCommandKind::ViewSetup ||
            cmd.kind == StationCommandKind::Display || cmd.kind == StationCommandKind::Pan;
        c->deadline->start(remote ? std::max(settings_.commandTimeoutMs, (kRemoteViewSeconds + 2) * 1000)
                                  : settings_.commandTimeoutMs);
        execute(c, cmd);
        if (c->dropped) return;
    }
}

void StationLink::execute(Client* c, const StationCommand& cmd)
{
    switch (cmd.kind) {
    case StationCommandKind::None: return;
    case StationCommandKind::ScreenDump: {
        answered(c);
        const QImage screen = hosts_.screen ? hosts_.screen->grabScreen() : QImage();
        const QByteArray jpeg = EncodeJpeg(screen);
        if (!jpeg.isEmpty()) {
            c->socket->write(QByteArray("$SCDMP,") + QByteArray::number(jpeg.size()) + "\r\n");
            c->socket->write(jpeg);
        }
        c->socket->disconnectFromHost();
        return;
    }
    case StationCommandKind::RouteMark:
        return;  // marked as it was read
    // Told once this handler has returned: what the program makes of them
    // (a box, a stop of the replication) never runs under the socket's
    // handler, and the socket may go meanwhile.
    case StationCommandKind::RouteIdBase:
        QMetaObject::invokeMethod(
            this, [this, base = cmd.routeIdBase] { emit peerRouteIdBase(base); }, Qt::QueuedConnection);
        return;
    case StationCommandKind::TransferReport: return;  // taken as it was read
    case StationCommandKind::Centre:
    case StationCommandKind::ViewSetup:
    case StationCommandKind::Display:
    case StationCommandKind::Pan: remoteViewStep(cmd); return;
    }
}

bool StationLink::markRoute(int routeId)
{
    if (!replication_ || !hosts_.marks) return false;
    if (!hosts_.marks->MarkRouteReceived(routeId)) return false;
    emit routeMarked(routeId);
    return true;
}

bool StationLink::transferReport(const TransferOutcome& report)
{
    // Told once this handler has returned: the box never runs under the
    // socket's handler, and the socket may go meanwhile.
    if (awaitedReports_ > 0) {
        --awaitedReports_;
        dropLogged_ = false;
        QMetaObject::invokeMethod(
            this, [this, report] { emit transferReported(report); }, Qt::QueuedConnection);
        return true;
    }
    if (!std::exchange(dropLogged_, true))
        QMetaObject::invokeMethod(
            this, [this, report] { emit reportDropped(report); }, Qt::QueuedConnection);
    return false;
}

qint64 StationLink::idleAfterMs() const
{
    // Beyond the other station's own window for writing on a connection it
    // made (a third of the time-out, at most 3 s).
    return std::min<qint64>(4000, std::max(1, settings_.commandTimeoutMs) * 2 / 5);
}

void StationLink::remoteViewStep(const StationCommand& cmd)
{
    IServerView* v = hosts_.view;
    if (!v) return;
    serverSnapshotCountdown_ = kRemoteViewSeconds;
    emit remoteMarkChanged(true);
    v->BeginUpdate();
    if (serverScheme_ != v->mainColorScheme()) v->SetColorScheme(serverScheme_);
    switch (cmd.kind) {
    case StationCommandKind::Centre:
        if (cmd.mode == 0)
            v->CenterOnOwnShip();
        else if (cmd.mode == 1)
            v->CenterOnMainView();
        else
            v->CenterOn(cmd.lat, cmd.lon);
        break;
    case StationCommandKind::ViewSetup:
        v->Resize(cmd.width, cmd.height);
        v->SetPresentation(cmd.presentation == 1);
        serverScheme_ = cmd.scheme;
        v->SetScale(cmd.scale);
        v->SetRotation(cmd.rotation);
        break;
    case StationCommandKind::Display: v->ApplyDisplaySettings(DisplaySettingsFromCommand(cmd)); break;
    case StationCommandKind::Pan:
        v->CenterOnPoint(cmd.x, cmd.y);
        if (cmd.setScale) v->SetScale(cmd.scale);
        break;
    default: break;
    }
    v->EndUpdate();
}

void StationLink::ServerSceneReady(const QImage& scene)
{
    if (serverSnapshotCountdown_ < 1) return;
    const QByteArray jpeg = EncodeJpeg(scene);
    if (jpeg.isEmpty()) {
        // No picture to send (the view could not be painted or encoded):
        // the request is given up, as after a send.
        serverSnapshotCountdown_ = 0;
        emit remoteMarkChanged(false);
        return;
    }
    QDir().mkpath(folder_ + QStringLiteral("/Screens"));
    QSaveFile file(folder_ + QStringLiteral("/Screens/server.jpg"));
    if (file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size()) file.commit();
    for (Client* c : clients_) {
        if (c->finished) continue;
        answered(c);
        c->socket->write(jpeg);
        c->socket->disconnectFromHost();
    }
    serverSnapshotCountdown_ = 0;
    emit remoteMarkChanged(false);
}

void StationLink::Tick()
{
    upload_.tick();
    if (clientGuard_ > 0 && --clientGuard_ == 0 && peer_) peer_->abort();
    if (serverSnapshotCountdown_ > 0 && --serverSnapshotCountdown_ == 0) emit remoteMarkChanged(false);
}

bool StationLink::StartDataUpload(const QString& localPath)
{
    const bool started = upload_.StartDataUpload(
        localPath,
        FtpUploadTarget{settings_.secondStation, settings_.secondFtpPort(), settings_.ftpUser, settings_.ftpPassword});
    // The other station reports what it stored of a transfer archive; the
    // report may come before the upload's end is told here.
    if (!started) return false;
    sendingTransfer_ = QFileInfo(localPath).fileName() == QLatin1String(kTransferFileName);
    if (sendingTransfer_) awaitedReports_ = std::min(awaitedReports_ + 1, kMaxAwaitedReports);
    return true;
}

bool StationLink::peerConnected() const { return peer_ && peer_->state() == QAbstractSocket::ConnectedState; }

bool StationLink::ConnectToPeer()
{
    if (settings_.secondStation.size() < 7) return false;
    if (peer_ && peer_->state() != QAbstractSocket::UnconnectedState) return false;
    if (!peer_) {
        peer_ = new QTcpSocket(this);
        connect(peer_, &QTcpSocket::stateChanged, this, [this] { clientGuard_ = kClientGuardSeconds; });
        connect(peer_, &QTcpSocket::connected, this, [this] {
            peerConnectedFor_.start();
            if (hosts_.alarms) hosts_.alarms->ClearAlarm(kSensorAlarmSource, kUploadAlarm);
            emit linkChecked(true);
            if (replication_ && ownRouteIdBase_ > 0)
                peer_->write(QByteArray("$PQVRZ,9,") + QByteArray::number(ownRouteIdBase_) + "\r\n");
            flushMarks();
        });
        connect(peer_, &QTcpSocket::readyRead, this, [this] { peer_->readAll(); });
        connect(peer_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            clientGuard_ = 0;
            const QString text = peer_->errorString();
            // The other side closing an idle connection is no lost link.
            const bool unreached = error != QAbstractSocket::RemoteHostClosedError;
            peer_->abort();
            if (unreached) {
                // Marks waiting for the second station: it is not there.
                if (!pendingMarks_.empty() && hosts_.alarms)
                    hosts_.alarms->RaiseAlarm(kSensorAlarmSource, kUploadAlarm, "");
                emit linkChecked(false);
            }
            queuedError(text, errorText(error));
        });
    }
    peer_->connectToHost(settings_.secondStation, settings_.secondCommandPort());
    return true;
}

void StationLink::CheckLink()
{
    if (settings_.secondStation.size() < 7) return;
    if (peerConnected()) {
        emit linkChecked(true);
        return;
    }
    ConnectToPeer();
}

void StationLink::SendRouteAck(int routeId)
{
    sendToPeer(QByteArray("$PQVRZ,8,") + QByteArray::number(routeId) + "\r\n");
}

void StationLink::SendTransferReport(const TransferOutcome& outcome)
{
    sendToPeer(QByteArray("$PQVRZ,7,") + QByteArray::number(outcome.stored) + ',' +
               QByteArray::number(outcome.objects) + ',' + QByteArray::number(outcome.held) + "\r\n");
}

void StationLink::sendToPeer(QByteArray line)
{
    if (int(pendingMarks_.size()) >= kMaxPendingMarks) pendingMarks_.pop_front();
    pendingMarks_.push_back(std::move(line));
    // The other station's command server drops a connection that sent no
    // command for its time-out, and a mark written while that close is still
    // on its way is lost.  A mark goes out on a connection made a moment
    // ago, well inside the time-out; an older one is made anew first.
    const qint64 fresh = std::min<qint64>(3000, settings_.commandTimeoutMs / 3);
    if (peerConnected() && peerConnectedFor_.isValid() && peerConnectedFor_.elapsed() < fresh) {
        flushMarks();
        return;
    }
    if (peerConnected()) peer_->abort();
    ConnectToPeer();  // a connection on its way takes the marks when it is up
}

void StationLink::flushMarks()
{
    if (!peerConnected()) return;
    while (!pendingMarks_.empty()) {
        peer_->write(pendingMarks_.front());
        pendingMarks_.pop_front();
    }
    // On their way at once: a crash right after the import that stored
    // them loses none that was written.
    peer_->flush();
}

void StationLink::onTransferIncoming()
{
    if (replication_ && (!peer_ || peer_->state() == QAbstractSocket::UnconnectedState)) ConnectToPeer();
}

void StationLink::onTransferArrived(const QString& path)
{
    if (hosts_.importer) {
        for (const int id : hosts_.importer->ImportTransfer(path)) SendRouteAck(id);
    }
    emit chartRedrawRequested();
}

QString StationLink::RouteProgramArgument(quint32 tickMs, int shift)
{
    const QString hex = QStringLiteral("%1").arg(tickMs, 8, 16, QLatin1Char('0')).toUpper();
    QString out;
    for (const QChar c : hex) out += QChar(c.unicode() + std::clamp(shift, 0, 40));
    return out;
}

bool StationLink::StartRouteProgram()
{
    if (settings_.routeProgram.trimmed().isEmpty()) return false;
    if (routeProgram_.state() != QProcess::NotRunning) {
        emit routeProgramRaiseRequested();
        return true;
    }
    QStringList args = QProcess::splitCommand(settings_.routeProgram);
    if (args.isEmpty()) return false;
    const QString program = args.takeFirst();
    args << RouteProgramArgument(quint32(QDateTime::currentMSecsSinceEpoch()), settings_.routeProgramShift);
    routeProgram_.setWorkingDirectory(folder_);
    routeProgram_.setProgram(program);
    routeProgram_.setArguments(args);
    routeProgram_.start();
    return routeProgram_.waitForStarted(3000);
}

}  // namespace sensors
