/*
 * Joins the program to the link with a second station: it answers that station's view commands,
 * sends routes and files to it and imports what it sends. Small adapter classes give the link and
 * the backup code access to the program's views, boxes and database, and the runtime turns the
 * link's signals into boxes, alarms and log lines. The work runs on the scheduler's ticks: the
 * link each second, the remote picture and the import each 100 ms, the countdowns each 10 s. A
 * received archive is checked, queued, imported in batches and then reported to its sender. At the
 * end, imports are finished before the link is stopped, and the importer must let go of the record
 * database before that closes.
 */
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
#include "core/init_system.h"
#include "platform/ini_file.h"
#include "records/object_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QStorageInfo>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

#include <unistd.h>

namespace bridge {

// ---- the station's side of a backup run ------------------------------------

class StationRuntime::Host final : public routes::IBackupHost {
public:
    // The host is made in the runtime's constructor, while the link is made later in Start(), so
    // the methods here look up `link_` and `windowHost_` at the time of the call and must cope
    // with null.
    explicit Host(StationRuntime& rt) : rt_(rt) {}
    bool confirmOverwrite(const QString& path, const std::string& text) override
    {
        // Without a window host the answer is false, so nobody's silence is taken as a yes to
        // overwriting.
        return rt_.windowHost_ && rt_.windowHost_->confirmOverwrite(path, text);
    }
    routes::ReplaceAnswer askReplace(const routes::ReplaceQuestion& question) override
    {
        // Without the window nobody answers: the stored object stays.
        return rt_.windowHost_ ? rt_.windowHost_->askReplace(question) : routes::ReplaceAnswer::No;
    }
    bool askReplaceLater(const routes::ReplaceQuestion& question, std::weak_ptr<void> alive,
                         std::function<void(routes::ReplaceAnswer)> answered) override
    {
        // Without a window host the result is false, `answered` is not passed on and nothing is
        // moved out of the arguments.
        return rt_.windowHost_ && rt_.windowHost_->askReplaceLater(question, std::move(alive), std::move(answered));
    }
    void showBox(routes::BoxKind kind, const std::string& text, const std::string& caption) override
    {
        // A bad transfer's error: one box, updated by the next one while open.
        if (kind == routes::BoxKind::Error) {
            // Errors go to the program's own boxes even when a window host exists, because the
            // shared key is what keeps repeated errors in one box. tellRefusal() uses the same
            // key, so refusals and transfer errors share that box.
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
        // The line "$PQVRZ,8,417" gives id 417 and becomes SendRouteAck(417). A line of another
        // form, or one that comes while there is no link, is logged and dropped, not kept for
        // later.
        if (std::sscanf(line.c_str(), "$PQVRZ,8,%d", &id) == 1 && rt_.link_) {
            rt_.link_->SendRouteAck(id);
            return;
        }
        rt_.log(QStringLiteral("<StationLink> not sent: ") + QString::fromStdString(line).trimmed());
    }
    void setReplicationCountdown(int seconds) override { rt_.setTransferCountdown(seconds); }
    void showKeyedBox(routes::BoxKind kind, const std::string& text, const std::string& caption,
                      const std::string& key) override
    {
        const BoxIcon icon = kind == routes::BoxKind::Error ? BoxIcon::Error
            : kind == routes::BoxKind::Warning              ? BoxIcon::Warning
                                                            : BoxIcon::Information;
        rt_.p_.boxes().show({QString::fromStdString(caption), QString::fromStdString(text), icon, false, false,
                             QString::fromStdString(key)});
    }
    int routeSlotOf(std::int32_t id) override
    {
        return routes::SlotInUse(rt_.p_.routes().route1(), rt_.p_.routes().route2(), id);
    }
    void startDataUpload(const QString& path) override { rt_.StartDataUpload(path); }
    bool routeBeingEdited(std::int32_t id) override
    {
        // A route counts as being edited when it sits in one of the two slots with a state beyond
        // RouteLoaded. Id 0 never matches, whatever the slots hold.
        for (const routes::R_typ* r : {&rt_.p_.routes().route1(), &rt_.p_.routes().route2()})
            if (id != 0 && r->Id == id && r->State > routes::RouteLoaded) return true;
        return false;
    }
    // A route in a slot shows what is stored now, and so does the WP list.
    void routeReplaced(std::int32_t id) override
    {
        // Only the flags are set here; the slot's points stay as they are until the code that
        // reads `LoadPending` loads the route again. Both slots are checked because the same route
        // may be in each.
        for (routes::R_typ* r : {&rt_.p_.routes().route1(), &rt_.p_.routes().route2()})
            if (id != 0 && r->Id == id) r->LoadPending = 1;
        rt_.p_.editing().commands().WpPanelDirty = true;
    }

private:
    StationRuntime& rt_;
};

// ---- the server chart view the other station looks through ---------------

class StationRuntime::ServerView final : public sensors::IServerView {
public:
    explicit ServerView(MainProgram& p) : p_(p) {}
    // Asked for again at each use rather than kept, so a server view that is made later or taken
    // away is noticed. While there is none, the commands below do nothing.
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
        // Copies only the main view's centre. Scale, rotation and range are read because GetView()
        // hands them out together, and a result other than 0 leaves the server view where it is.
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
        // The block starts from the defaults, so a position the other station did not send gets
        // its default value and not what an earlier command had set.
        chart::MapView::GetDefaultDisplaySettings(block);
        for (const auto& [position, value] : settings.fields) {
            // Positions come from the other station and count from 1, while the cells count from
            // 0. The first four are reals and the rest integers: position 3 goes to real cell 2,
            // position 7 to integer cell 6. Positions outside the block are skipped, so no cell
            // beyond it is written.
            if (position < 1 || position > int(block.cells.size())) continue;
            if (position <= 4)
                block.setReal(position - 1, float(value));
            else
                block.setInteger(position - 1, std::int32_t(value));
        }
        view->SetDisplayCategory(settings.displayCategory);
        view->SetDisplaySettings(block);
        // The filter is built from a cleared table, so the received rules replace the earlier ones
        // instead of adding to them.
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

// Gives the link a picture of the whole primary screen; window id 0 stands for the screen itself.
// Without a primary screen the image is null.
class StationRuntime::ScreenGrab final : public sensors::IScreenGrabber {
public:
    QImage grabScreen() override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0).toImage() : QImage();
    }
};

// A received transfer archive: taken when its upload ends only when it can
// be imported (its bounds, the waiting transfers, the room on the disk; a
// refusal is the upload's reply, so its sender knows), kept on the disk in
// "Data/Incoming" until it is imported, and its tracks, routes, symbols and
// lines restored a batch at a time on the 100 ms tick, so that a large
// transfer never holds the position output.  How far each archive came is
// stored with its objects: one cut short by a crash or a kill is resumed at
// the next start from its first object not stored.  The restore
// acknowledges each replicated route itself once its batch is stored; the
// sender is told what was stored at the end.
class StationRuntime::Importer final : public sensors::ITransferImporter {
public:
    // An archive passes from `waiting_` to `current_` in begin(), is worked on by step(), and
    // leaves either through finishFile(), which deletes it, or through letGo(), which keeps it on
    // the disk for the next start.
    explicit Importer(StationRuntime& rt) : rt_(rt) {}
    QString incomingFolder() const { return rt_.p_.folder().root() + QStringLiteral("/Data/Incoming"); }

    // The FTP server's question when an archive is stored whole.
    QString check(const QString& path)
    {
        // An empty string means taken; otherwise the text is the reply line for the sender.
        const QString refusal = take(path);
        // Remembered so that ImportTransfer(), called with the same path afterwards, does not
        // queue the archive twice. The mark is used up by that call, so a later upload under the
        // same name is judged afresh.
        if (refusal.isEmpty()) justTaken_ = path;
        return refusal;
    }

    // A zip archive is queued for the 100 ms tick, while another file is read as a route list
    // within this call. The returned list is always empty: routes are acknowledged through
    // Host::sendToStation() and archives are reported by ended().
    std::vector<int> ImportTransfer(const QString& archivePath) override
    {
        if (!archivePath.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
            records::ObjectDatabase* db = rt_.p_.database();
            if (!db) {
                rt_.log(QStringLiteral("<StationLink> received transfer not imported: no record database"));
                return {};
            }
            // A route list: small, read at once.  A box it opens may see
            // the switch-off begin: the database stays until it returns.
            if (stepping_) return {};
            // While this is set, a tick that runs under an open box does not start a batch, and
            // drop() only leaves a mark instead of releasing things still in use.
            stepping_ = true;
            routes::BackupRestore restore(*db, rt_.p_.settings(), rt_.p_.clock(), rt_.backupHost(), rt_.backupConfig());
            const int done =
                restore.restoreReceived(archivePath, routes::TransferSource::Ftp, rt_.settings_.secondStation);
            // A route list gets the log line and the chart redraw, but no transfer report, as
            // `archive` is false. When drop() came meanwhile, the closing steps are left out.
            if (!dropped_) ended(restore, done == 1, {}, false);
            stepping_ = false;
            dropped_ = false;
            return {};
        }
        // Taken (and queued) already when its upload ended.
        if (std::exchange(justTaken_, QString()) == archivePath) return {};
        take(archivePath);
        return {};
    }

    // Start-up: the archives a switch-off or a crash left, oldest first.
    void resume()
    {
        // Sorting by name gives the order of arrival because the numbers are padded with zeros:
        // transfer-000009 comes before transfer-000010.
        const QFileInfoList left =
            QDir(incomingFolder()).entryInfoList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
        for (const QFileInfo& f : left) {
            // An archive already in the queue is not added again, which would import it twice.
            if (std::find(waiting_.begin(), waiting_.end(), f.absoluteFilePath()) != waiting_.end()) continue;
            waiting_.push_back(f.absoluteFilePath());
            rt_.log(QStringLiteral("<StationLink> received transfer %1 left from the last run: to be imported")
                        .arg(f.fileName()));
        }
    }

    // One batch of the transfer being imported.
    void step()
    {
        // Never re-entered from a box the batch or its end opened.
        if (stepping_) return;
        // With no import in hand the next waiting archive is opened, and its first batch follows
        // in the same call.
        if (!current_ && !begin()) return;
        stepping_ = true;
        // The two limits bound the work of one tick by objects and by points, so that a few very
        // long tracks cannot stretch it as many small objects could.
        const bool more = current_->importBatch(kTransferObjectsPerTick, kTransferPointsPerTick);
        if (!more && !dropped_) {
            // The closing report comes before the file is removed, since its box may let a
            // switch-off in. `dropped_` is therefore tested again: after a drop the archive and
            // its progress mark stay, and the next start picks them up.
            ended(*current_, true, base_, true);
            if (!dropped_) finishFile();
        }
        stepping_ = false;
        // Only now, with importBatch() returned, may `current_` be destroyed; drop() left that to
        // this line.
        if (std::exchange(dropped_, false)) letGo();
    }
    // Switch-off: the transfers received are imported to their end.  Not
    // from inside a batch (a box of it open when the switch-off came), and
    // not without the record database: what waits stays on the disk and is
    // imported at the next start.
    void finish()
    {
        // Runs batch after batch without waiting for the tick, so the call lasts as long as the
        // queued work does. It ends when nothing is left or one of the conditions below stops it.
        while (!stepping_ && (current_ || !waiting_.empty())) {
            if (!current_ && !rt_.p_.database()) break;
            // Its question unanswered: the rest waits on the disk too.
            if (current_ && current_->waitingForAnswer()) break;
            step();
        }
    }
    // Nothing more imported.  A batch under way below this call keeps its
    // import until it returns.
    void drop()
    {
        // Empties the queue in memory only. The archives remain in the incoming folder, where
        // resume() finds them.
        waiting_.clear();
        if (stepping_) {
            dropped_ = true;
            return;
        }
        letGo();
    }
    // Whether a batch is under way below the caller (a box of it open).
    bool busy() const { return stepping_; }
    // The archive being imported counts too, so it takes up one of the places allowed by
    // `kMaxWaitingTransfers`.
    std::size_t count() const { return waiting_.size() + (current_ ? 1 : 0); }

private:
    // Takes an archive into the queue; the refusal's reply line when not.
    QString take(const QString& path)
    {
        // Builds a reply such as "452 Not imported: the disk has no room to store it." The station
        // that sent the upload looks for the words " Not imported: " after a code starting with 4
        // or 5 (see the uploadFailed handler in Start()), so the wording and the code are part of
        // the exchange between the stations.
        const auto refuse = [&](const QString& code, const QString& why) {
            rt_.log(QStringLiteral("<StationLink> received transfer not imported: ") + why);
            rt_.tellRefusal(why, code == QLatin1String("551") ? BoxIcon::Error : BoxIcon::Warning);
            return code + QStringLiteral(" Not imported: ") + why + QLatin1Char('.');
        };
        // The tests that need no look at the archive come first; it is measured only when the
        // database is open, the route bases differ and the queue has room.
        if (!rt_.p_.database()) return refuse(QStringLiteral("451"), QStringLiteral("the record database is not open"));
        if (rt_.basesClash_)
            return refuse(QStringLiteral("550"),
                          QStringLiteral("both stations number their routes from one base (installation number)"));
        if (count() >= kMaxWaitingTransfers)
            return refuse(QStringLiteral("452"),
                          QStringLiteral("%1 transfers wait for their import; send it again "
                                         "later")
                              .arg(count()));
        // Measured before it is kept, so an archive beyond the bounds never enters the queue. An
        // archive that is unreadable although its size is within the limit gets 551 and an error
        // box; one that is too big, or readable but beyond another bound, gets 552 and a warning.
        const routes::TransferMeasure m = routes::MeasureTransferArchive(path);
        if (const std::string why = routes::TransferBeyondBounds(m); !why.empty())
            return refuse(
                m.readable || m.bytes > routes::kMaxReceivedStreamBytes ? QStringLiteral("552") : QStringLiteral("551"),
                QString::fromStdString(why));
        QDir().mkpath(incomingFolder());
        // Room for the archive's objects in the record database, a good
        // margin above the stream's own size.
        const QStorageInfo disk(incomingFolder());
        // Four times the measured bytes plus 16 MiB must be free: a stream of 10 MiB needs 56 MiB.
        // When the disk's data cannot be had, the test is skipped and a full disk shows up at the
        // link or copy below.
        if (disk.isValid() && disk.bytesAvailable() < qint64(m.bytes) * 4 + (qint64(16) << 20))
            return refuse(QStringLiteral("452"), QStringLiteral("the disk has no room to store it"));
        const QString kept = nextIncomingName();
        // A second name of the stored file: no copy, and the next upload
        // may replace the first name.
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) != 0 &&
            !QFile::copy(path, kept))
            return refuse(QStringLiteral("451"), QStringLiteral("it could not be kept on the disk"));
        // Queued only after the file stands in the incoming folder, so each queue entry made here
        // has a file behind it.
        waiting_.push_back(kept);
        return {};
    }

    QString nextIncomingName()
    {
        // One above the highest number found on the disk or in the queue: after transfer-000041
        // comes transfer-000042. The archive being imported is no longer in `waiting_`, but its
        // file is still in the folder and so its number is not given out again.
        int last = 0;
        for (const QFileInfo& f :
             QDir(incomingFolder()).entryInfoList({QStringLiteral("transfer-*.zip")}, QDir::Files, QDir::Name))
            last = std::max(last, f.completeBaseName().mid(9).toInt());
        for (const QString& w : waiting_) last = std::max(last, QFileInfo(w).completeBaseName().mid(9).toInt());
        return incomingFolder() + QStringLiteral("/transfer-%1.zip").arg(last + 1, 6, 10, QLatin1Char('0'));
    }

    // The next archive's import begun; false when none waits.
    bool begin()
    {
        records::ObjectDatabase* db = rt_.p_.database();
        while (!waiting_.empty()) {
            // Tested before the entry is taken from the queue, so without a database the archive
            // keeps its place.
            if (!db) return false;
            currentPath_ = waiting_.front();
            waiting_.pop_front();
            const std::string name = QFileInfo(currentPath_).fileName().toStdString();
            // The progress mark is stored under the archive's file name, without the folder. For a
            // new archive it tells of nothing done.
            base_ = db->ReceivedProgress(name);
            current_ = std::make_unique<routes::BackupRestore>(*db, rt_.p_.settings(), rt_.p_.clock(), rt_.backupHost(),
                                                               rt_.backupConfig());
            const int storedBefore = base_.stored;
            // The recorder writes `done` as it is given but adds `stored` to the count of earlier
            // runs: 120 stored before and 30 in this run are kept as 150. It holds the database
            // pointer, so `current_` must be gone before the database is closed; databaseClosing()
            // sees to that.
            current_->setProgressRecorder([db, name, storedBefore](int done, int stored) {
                return db->SetReceivedProgress(name, {done, storedBefore + stored});
            });
            // `base_.done` tells the restore how many objects an earlier run has dealt with, so
            // that it goes on after them.
            if (!current_->beginReceived(currentPath_, routes::TransferSource::Ftp, rt_.settings_.secondStation,
                                         base_.done)) {
                // An archive that cannot be begun is logged as not imported and removed with its
                // mark, and the loop tries the next one. Kept, it would fail again at each start.
                ended(*current_, false, {}, true);
                finishFile();
                continue;
            }
            if (base_.done > 0)
                rt_.log(QStringLiteral("<StationLink> received transfer: importing, resumed after %1 objects")
                            .arg(base_.done));
            else
                rt_.log(QStringLiteral("<StationLink> received transfer: importing"));
            return true;
        }
        return false;
    }

    void letGo()
    {
        // Forgets the import but touches neither the file nor its progress mark, which are what a
        // later resume needs.
        current_.reset();
        currentPath_.clear();
        base_ = {};
    }

    void finishFile()
    {
        // The mark goes together with the file. Numbers are used again once the folder is empty,
        // and a mark left behind would make a new archive of the same name skip its first objects.
        if (records::ObjectDatabase* db = rt_.p_.database())
            db->ClearReceivedProgress(QFileInfo(currentPath_).fileName().toStdString());
        QFile::remove(currentPath_);
        current_.reset();
        currentPath_.clear();
        base_ = {};
    }

    // `before` is the progress of earlier runs and `archive` tells a queued archive from a route
    // list. Failed imports come through here too, but only an imported archive is reported to the
    // sender.
    void ended(const routes::BackupRestore& restore, bool imported, records::ObjectDatabase::ReceivedMark before,
               bool archive)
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
        if (imported && archive) {
            // The sender hears about the whole archive, not just this run. With 200 done and 190
            // stored before, and 100 received, 80 stored and 15 held now, the report says 270
            // stored of 300, 15 held.
            const int objects = before.done + n.received;
            const int stored = before.stored + restore.storedCount();
            // Those held here already are told apart from those that could
            // not be stored (of a run cut short only this run's are known).
            const int held = std::clamp(n.held, 0, objects - stored);
            if (rt_.link_) rt_.link_->SendTransferReport({stored, objects, held});
            // `notStored` covers this run only, while the total beside it in the text covers the
            // earlier runs as well.
            if (n.notStored > 0)
                rt_.p_.boxes().show(
                    {QStringLiteral("Transfer from the second station"),
                     QStringLiteral("A transfer from the second station could not be stored whole: %1 of its %2 "
                                    "objects were not stored (the disk may be full, or the record database refused "
                                    "the write). The second station is told.")
                         .arg(n.notStored)
                         .arg(objects),
                     BoxIcon::Warning});
        }
        rt_.p_.requests().ChartRedrawReq = true;
    }

    StationRuntime& rt_;
    std::deque<QString> waiting_;  // archives in the incoming folder, oldest first
    std::unique_ptr<routes::BackupRestore> current_;
    // Needed until the end, as the file's removal and the key of its progress mark both come from
    // it.
    QString currentPath_;
    records::ObjectDatabase::ReceivedMark base_;  // done before this run
    // The path last accepted by check(), until ImportTransfer() compares it.
    QString justTaken_;
    bool stepping_ = false;  // a batch (or a route list) is being imported
    bool dropped_ = false;   // dropped meanwhile: let go once it returns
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
    // The link asks for the output lock through this function whenever it needs it, so a change of
    // the lock reaches it without a new link.
    conning_ = std::make_unique<sensors::ConningLink>([p] { return p->ports().ComOutLock(); });
    // The output side gets a plain pointer; the runtime still owns the link and the destructor
    // withdraws the pointer.
    p_.output().setNetwork(conning_.get());
    connect(conning_.get(), &sensors::ConningLink::linkChanged, this,
            [p](bool on) { p->sensorWindow().setConningLink(on); });
    connect(conning_.get(), &sensors::ConningLink::socketError, this,
            [this](const QString& caption, const QString& text) { serviceBox(caption, text); });

    // The ticks may come before Start() has made the link, so the handlers test for it themselves.
    // The import has its own handler and goes on even when no remote picture is wanted.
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
    // Stop() also calls the importer's finish(). Because of the drop just before, it finds an
    // empty queue and does not reach for a database that is gone.
    Stop();
    p_.output().setNetwork(nullptr);
}

void StationRuntime::log(const QString& line) { p_.note(line); }

sensors::ConningLink& StationRuntime::prepareConningLink()
{
    // The settings are read once per run, whichever caller comes first; later calls return the
    // same link and do not look at the file again.
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        // When the file cannot be resolved, an empty IniFile is passed on to both loaders.
        platform::IniFile ini;
        if (const auto path = p_.folder().resolve(".\\Skarnelo.ini")) ini = platform::IniFile(*path);
        settings_ = sensors::LoadStationLinkSettings(ini, p_.settings());
        conning_->setListenPort(settings_.conningPort);
        const auto broadcast = sensors::ConningBroadcastSettings::load(ini);
        conning_->setBroadcastTarget(broadcast.target(), broadcast.port);
        // The log lines depend on this setting, but the broadcast target has been handed to the
        // link above in either case.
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
    // A second call ends here, so the signals are not connected twice. `settings_` must be loaded
    // before this point, because the link is built from it.
    if (link_) return;
    sensors::StationLinkHosts hosts;
    hosts.view = view_.get();
    hosts.screen = screen_.get();
    // Route marks are kept in the database, so without one `hosts.marks` is left unset.
    if (p_.database()) {
        marks_ = std::make_unique<sensors::DatabaseRouteMarks>(*p_.database());
        hosts.marks = marks_.get();
    }
    hosts.importer = importer_.get();
    hosts.alarms = &p_.nmea().alarms;
    // `hosts` carries plain pointers to objects this runtime owns; they have to stay alive as long
    // as the link uses them.
    link_ = std::make_unique<sensors::StationLink>(settings_, p_.folder().root(), hosts);
    link_->setRouteReplication(p_.RouteReplication());
    link_->setOwnRouteIdBase(p_.system().RouteIdBase);
    connect(link_.get(), &sensors::StationLink::peerRouteIdBase, this, &StationRuntime::peerRouteIdBase);
    connect(link_.get(), &sensors::StationLink::remoteMarkChanged, this, &StationRuntime::remoteMarkChanged);
    connect(link_.get(), &sensors::StationLink::chartRedrawRequested, this,
            [this] { p_.requests().ChartRedrawReq = true; });
    connect(link_.get(), &sensors::StationLink::routeMarked, this,
            [this](int id) { log(QStringLiteral("<StationLink> route %1 received by the second station").arg(id)); });
    connect(link_.get(), &sensors::StationLink::socketError, this,
            [this](const QString& caption, const QString& text) { serviceBox(caption, text); });
    connect(link_.get(), &sensors::StationLink::uploadFailed, this, [this](const QString& text) {
        log(QStringLiteral("<StationLink> upload failed: ") + text);
        // The second station refused to import it: the navigator is told
        // what it said.
        if (text.contains(QLatin1String(" Not imported: ")) &&
            (text.startsWith(QLatin1Char('4')) || text.startsWith(QLatin1Char('5')))) {
            // mid(4) cuts the reply code and its blank: "452 Not imported: ..." is shown as "Not
            // imported: ...".
            p_.boxes().show({QStringLiteral("Transfer to the second station"),
                             QStringLiteral("The second station did not take the transfer: ") + text.mid(4),
                             BoxIcon::Warning});
            return;
        }
        // Other upload failures are logged for everyone but open a box only in service mode.
        serviceBox(p_.language().globalText("Notice", "28"), text);
    });
    connect(link_.get(), &sensors::StationLink::uploadTimedOut, this, [this] {
        log(QStringLiteral("<StationLink> upload not completed in 60 s"));
        if (!p_.serviceMode())
            p_.boxes().show({QStringLiteral("Warning !"), p_.language().globalText("Notice", "28"), BoxIcon::Warning});
    });
    // "Missing netw. connection" follows the 10 s tick's check of the link.
    connect(link_.get(), &sensors::StationLink::linkChecked, this, [this](bool reached) {
        // The alarm follows each check: it is raised while the other station is not reached and
        // cleared by the first check that reaches it.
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
    // Besides the general handlers above, the end of an upload is passed to sendingEnded(), which
    // ignores it unless SendToSecondStation() started one.
    connect(&link_->ftpClient(), &sensors::FtpClient::uploadFinished, this,
            [this](bool ok, const QString& error) { sendingEnded(ok, error); });
    connect(&link_->ftpClient(), &sensors::FtpClient::uploadTimedOut, this,
            [this] { sendingEnded(false, QStringLiteral("no answer in 60 s")); });
    connect(&link_->ftpServer(), &sensors::FtpServer::storeRefused, this, [this](const QString& why) {
        log(QStringLiteral("<StationLink> upload refused: ") + why);
        // A transfer the disk has no room for is told as the other refusals are.
        if (why == QLatin1String("no space"))
            tellRefusal(QStringLiteral("the disk has no room to store it"), BoxIcon::Warning);
    });
    // A transfer is taken only when it can be imported: the refusal is the
    // upload's reply.
    link_->ftpServer().setTransferCheck([this](const QString& path) { return importer_->check(path); });
    connect(link_.get(), &sensors::StationLink::transferReported, this, [this](const sensors::TransferOutcome& r) {
        log(QStringLiteral("<StationLink> the second station stored %1 of %2 objects sent, held %3 already")
                .arg(r.stored)
                .arg(r.objects)
                .arg(r.held));
        // The fixed key keeps these reports in one box, and the box is a warning only when some
        // objects failed.
        p_.boxes().show({QStringLiteral("Transfer to the second station"), TransferOutcomeText(r),
                         r.failed() > 0 ? BoxIcon::Warning : BoxIcon::Information, false, false,
                         QStringLiteral("transfer report")});
    });
    connect(link_.get(), &sensors::StationLink::reportDropped, this, [this](const sensors::TransferOutcome& r) {
        log(QStringLiteral("<StationLink> report of the second station dropped (stored %1 of %2 objects, held %3): no "
                           "transfer sent from here awaits it")
                .arg(r.stored)
                .arg(r.objects)
                .arg(r.held));
    });
    // Done before listening, so that archives left from the last run stand in the queue ahead of
    // new ones. It also comes before the test for a peer: they are imported even if no second
    // station is set up any more.
    importer_->resume();
    // The link object stays in place although it does not listen, so a further Start() returns
    // early.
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

QString TransferOutcomeText(const sensors::TransferOutcome& r)
{
    // The two plain cases come first. Otherwise the parts are joined: 70 stored of 100 with 20
    // held and 10 failed reads "stored 70 of the 100 objects sent: it holds 20 of them already, 10
    // could not be stored there."
    if (r.stored == r.objects) return QStringLiteral("The second station stored all %1 objects sent.").arg(r.objects);
    if (r.held == r.objects)
        return QStringLiteral("The second station holds all %1 objects sent already: nothing new to store.")
            .arg(r.objects);
    QString text = QStringLiteral("The second station stored %1 of the %2 objects sent").arg(r.stored).arg(r.objects);
    QStringList rest;
    if (r.held > 0) rest << QStringLiteral("it holds %1 of them already").arg(r.held);
    if (r.failed() > 0) rest << QStringLiteral("%1 could not be stored there").arg(r.failed());
    return text + QStringLiteral(": ") + rest.join(QStringLiteral(", ")) + QLatin1Char('.');
}

void StationRuntime::peerRouteIdBase(int base)
{
    if (!p_.RouteReplication()) return;
    const bool clash = base == p_.system().RouteIdBase;
    // Only a change is acted on, so a peer that repeats its base causes no further log lines.
    // `basesClash_` is what take() and TransferData() consult to refuse work while both stations
    // use one base.
    if (clash == basesClash_) return;
    basesClash_ = clash;
    if (!clash) {
        log(QStringLiteral("<StationLink> the second station numbers its routes from %1: route replication goes on")
                .arg(base));
        return;
    }
    const int number = core::ConfiguredInstallationNumber(p_.folder());
    log(QStringLiteral("<StationLink> the second station numbers its routes from this station's base %1: route "
                       "replication stopped")
            .arg(base));
    // The box is shown once per run. If the clash goes away and comes back, only the log tells of
    // it.
    if (std::exchange(clashTold_, true)) return;
    p_.boxes().show(
        {QStringLiteral("Installation number"),
         QStringLiteral("This station and the second station (%1) number their routes from the same base, %2 "
                        "(installation number %3 here). Route replication is stopped on both stations: give one "
                        "of them another installation number in the setup program, page \"Ship Particulars\", "
                        "field \"Installation number\" (numbers n and n + 50000 give the same base), then "
                        "restart it.")
             .arg(settings_.secondStation)
             .arg(base)
             .arg(number),
         BoxIcon::Warning});
}

bool StationRuntime::StartRouteProgram()
{
    // False covers three cases: no link yet, no route program set up, or one that did not start.
    // Only the last is logged.
    if (!link_ || !routeProgramConfigured()) return false;
    if (link_->StartRouteProgram()) return true;
    log(QStringLiteral("<StationLink> the route program \"%1\" did not start").arg(settings_.routeProgram));
    return false;
}

void StationRuntime::Stop()
{
    // Finished while the link is still up, because the restore's route acknowledgements and the
    // transfer reports go out through it.
    importer_->finish();
    serverScene_.reset();
    if (link_) link_->Stop();
    conning_->Close();
    conning_->CloseBroadcast();
}

bool StationRuntime::databaseClosing()
{
    // finish() imports what it can, then drop() forgets the rest, whose files stay on the disk.
    // False means a batch is still running further up the call stack and uses the database: the
    // caller must keep it open until that batch has returned.
    importer_->finish();
    importer_->drop();
    return !importer_->busy();
}

void StationRuntime::tellRefusal(const QString& why, BoxIcon icon)
{
    // Told once the refusal is on its way, never inside the upload's
    // handler; the refusals share one box, updated while it is open.
    QPointer<StationRuntime> rt(this);
    // `why` and `icon` are copied into the call, as the caller's variables are gone by the time it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [rt, why, icon] {
            if (rt)
                rt->p_.boxes().show({QStringLiteral("Transfer from the second station"),
                                     QStringLiteral("A transfer from the second station was not imported: ") + why +
                                         QStringLiteral(". The second station is told."),
                                     icon, false, false, QString::fromLatin1(kTransferErrorBoxKey)});
        },
        Qt::QueuedConnection);
}

void StationRuntime::serviceBox(const QString& caption, const QString& text)
{
    if (p_.serviceMode()) p_.boxes().show({caption, text, BoxIcon::Warning});
}

bool StationRuntime::StartDataUpload(const QString& path)
{
    // True means only that the upload has begun. How it ended is told later by the link's and the
    // FTP client's signals.
    if (!link_) return false;
    const bool started = link_->StartDataUpload(path);
    log(started ? QStringLiteral("<StationLink> upload of %1 started").arg(path)
                : QStringLiteral("<StationLink> upload of %1 not started").arg(path));
    return started;
}

bool StationRuntime::SendToSecondStation(const QString& path, const QString& whatWasSent)
{
    // A sending whose end has not been told yet blocks a new one, since `sending_` can name just
    // one. The upload is started inside the condition, so it is not tried while another is open.
    if (!sending_.isEmpty() || !StartDataUpload(path)) {
        p_.boxes().show({QStringLiteral("To second ECDIS"),
                         QStringLiteral("Not sent: the second station cannot be reached or a transfer is running."),
                         BoxIcon::Warning});
        return false;
    }
    // The name must not be empty, because sendingEnded() takes an empty one as a sign that nothing
    // was sent from here; hence the stand-by text.
    sending_ = whatWasSent.isEmpty() ? QStringLiteral("the data") : whatWasSent;
    return true;
}

void StationRuntime::sendingEnded(bool ok, const QString& error)
{
    // Uploads started by the countdowns or by a backup run leave `sending_` empty and pass without
    // a box.
    if (sending_.isEmpty()) return;
    // Cleared before the box opens, so a second end signal for the same upload is ignored and a
    // new sending may start.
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
    // Counted down by tenSeconds(), one step per 10 s tick: a value of 3 runs out on the third
    // tick. Setting it again starts the wait anew, and 0 stops it.
    p_.editing().commands().TransferCountdown = tenSecondTicks;
}

routes::IBackupHost& StationRuntime::backupHost() { return *host_; }

routes::BackupConfig StationRuntime::backupConfig() const
{
    routes::BackupConfig config;
    config.programFolder = p_.folder().root();
    config.timeZoneOffsetMinutes = ProgramZoneMinutes(p_.settings());
    config.routeReplication = p_.RouteReplication();
    // The base is filled in only with route replication on; otherwise the field keeps its default.
    if (config.routeReplication) config.ownRouteIdBase = p_.system().RouteIdBase;
    return config;
}

bool StationRuntime::TransferData(bool currentOnly)
{
    records::ObjectDatabase* db = p_.database();
    if (!db) return false;
    // With one base on both stations, a route sent from here could carry the id of a different
    // route over there.
    if (basesClash_) {
        log(
            QStringLiteral("<StationLink> routes not sent: the second station numbers its routes from this "
                           "station's base"));
        return false;
    }
    routes::BackupRestore run(*db, p_.settings(), p_.clock(), backupHost(), backupConfig());
    routes::BackupSelection selection;
    // The current route's id is handed over in both modes; `currentOnly` decides how the run uses
    // the selection.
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
    // The scene is made at the first tick that finds both a link and a server view. Its count at
    // that moment is taken as seen, so what was drawn earlier is not sent as an answer.
    if (!serverScene_) {
        serverScene_ = MakeViewScene(*p_.serverView());
        serverSceneSeen_ = serverScene_->published();
    }
    // While no picture is awaited, the seen count follows the published one. With 7 seen when a
    // command arrives, only drawing 8 or a later one can be the answer.
    if (link_->ServerSnapshotCountdown() < 1) {
        serverSceneSeen_ = serverScene_->published();
        return;
    }
    serverScene_->service();
    // Nothing new was drawn since the last look, so the next tick tries again.
    if (serverScene_->published() == serverSceneSeen_) return;
    // Marked as seen before the test below, so a drawing that is out of date is passed over once
    // and the wait goes on for the next one.
    serverSceneSeen_ = serverScene_->published();
    // A drawing the view had in hand when the other station's command came
    // (the start-up's, at the main view's size) is not the answer.
    if (!serverScene_->current()) return;
    QImage picture;
    if (!serverScene_->Paint(picture)) picture = QImage();  // no picture: the wait ends
    link_->ServerSceneReady(picture);
}

void StationRuntime::tenSeconds()
{
    if (!p_.flags().FormsCreated || p_.flags().FatalStop) return;
    // Without a record database (not opened at the start) there are no
    // route commands and nothing waits to be sent.
    if (p_.editing().ready()) {
        std::int32_t& transfer = p_.editing().commands().TransferCountdown;
        // The countdown stands still while UploadState() is not 0, so a transfer does not fall due
        // during a running upload. Zero means nothing is planned, and the `> 0` test keeps it from
        // going below.
        if (transfer > 0 && UploadState() == 0) {
            if (--transfer == 0 && p_.RouteReplication()) TransferData(false);
        }
    }
    // Acts only on the tick that brings the count from 1 to 0; at 0 it rests until someone sets it
    // again.
    if (RouteExportCountdown > 0 && --RouteExportCountdown == 0) {
        // The slot is found by comparing addresses, not ids, so it is right even when both slots
        // hold the same route.
        const int which = &p_.routes().current() == &p_.routes().route1() ? 1 : 2;
        // The list is uploaded only if it was written, so an old file is not sent in its place.
        // The current route's transfer below does not depend on that.
        if (p_.routes().writeRouteList(which))
            StartDataUpload(
                p_.folder().root() +
                (which == 1 ? QStringLiteral("/Data/PrimaryRoute.lst") : QStringLiteral("/Data/SecondaryRoute.lst")));
        if (p_.RouteReplication()) TransferData(true);
    }
}

}  // namespace bridge
