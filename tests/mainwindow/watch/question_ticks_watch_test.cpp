// A question asked by the program's own ticks stands on the screen while
// those ticks run on.  A timer does not fire again while its handler runs a
// box's event loop under itself: a question opened that way from the 100 ms
// tick stopped the main loop (the sensors, the own ship, the alarms) until
// the navigator answered it.  Here the boxes and forms are the real widgets
// and the scheduler's timers are real; a timer of the test answers each
// question three seconds after it came up and counts the 100 ms passes made
// meanwhile.
#include "mainwindow/watch/watch.h"

#include "mainwindow/outside_widgets.h"
#include "mainwindow/pages/voyage_forms.h"
#include "records/object_database.h"
#include "routes/backup_restore.h"
#include "tests/common/loopback_port.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// Answers the first question that comes up, three seconds after it came, and
// counts the 100 ms passes the program made while it stood.
class Answerer {
public:
    Answerer(Watch& w, std::function<QWidget*()> find, std::function<void(QWidget*)> answer)
        : w_(w), find_(std::move(find)), answer_(std::move(answer))
    {
        QObject::connect(&look_, &QTimer::timeout, [this] { look(); });
        look_.start(50);
    }
    bool answered() const { return answered_; }
    bool seen() const { return seen_; }
    std::int64_t passesWhileOpen() const { return passes_; }

private:
    void look()
    {
        if (answered_) return;
        QWidget* box = find_();
        if (!seen_) {
            if (!box || !box->isVisible()) return;
            seen_ = true;
            since_.start();
            firedAt_ = w_.program().scheduler().fired(bridge::Tick::Ms100);
            return;
        }
        if (since_.elapsed() < 3000) return;
        passes_ = w_.program().scheduler().fired(bridge::Tick::Ms100) - firedAt_;
        answered_ = true;
        look_.stop();
        if (box) answer_(box);
    }

    Watch& w_;
    std::function<QWidget*()> find_;
    std::function<void(QWidget*)> answer_;
    QTimer look_;
    QElapsedTimer since_;
    bool seen_ = false, answered_ = false;
    std::int64_t firedAt_ = 0, passes_ = 0;
};

// Waits inside an event loop of its own, as the program's handlers run
// inside the application's loop (a box shown from one may count on it).
bool waitInLoop(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    QTimer poll, limit;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(20);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    return done();
}

// The program's timers run as they do on board.
void startTimers(Watch& w)
{
    for (bridge::Tick t : {bridge::Tick::Ms100, bridge::Tick::Ms200, bridge::Tick::S1})
        w.program().scheduler().start(t);
}

// A replicated route of the other station at a start of its own, at the
// time given.
routes::BackupObject receivedRoute(std::int32_t id, std::uint32_t time, const char* name,
                                   std::int32_t startLat = 28590000)
{
    routes::BackupObject o;
    o.header.kind = records::KindRoute;
    o.header.subtype = 28;  // the other station's copy of a route of its own
    o.header.id = id;
    o.header.startLat = startLat;  // 47 39' N
    o.header.startLon = -73470000;
    o.header.time = time;
    o.header.count = 3;
    records::setHeaderName(o.header, name);
    for (int i = 1; i <= 3; ++i) {
        records::DbPoint point{};
        point.objectId = id;
        point.number = std::uint16_t(i);
        point.lat = o.header.startLat + i * 60;
        point.lon = o.header.startLon + i * 60;
        o.points.push_back(point);
    }
    o.pointNotes.resize(3);
    o.check = routes::ReplicationCheck(o.header, o.points);
    return o;
}

// The stored routes starting where the received ones start: their times.
std::vector<std::uint32_t> routeTimesAtTheStart(Watch& w, std::int32_t startLat = 28590000)
{
    std::vector<std::uint32_t> out;
    records::ObjectDatabase* db = w.program().database();
    if (!db) return out;
    records::Bytes rec;
    for (int rc = db->headers().first(records::key::KindId, rec); rc == records::IsamOk;
         rc = db->headers().next(records::key::KindId, rec)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(rec);
        if (h.kind == records::KindRoute && h.startLat == startLat && h.startLon == -73470000) out.push_back(h.time);
    }
    return out;
}

}  // namespace

// A transfer of the other station, left in "Data/Incoming" by the last run,
// holds a route and then an older version of it: the import asks whether
// the older one is to replace the one stored.  While the "Replace ?" form
// stands the 100 ms passes go on; answered Yes, the older one is stored in
// the newer one's place.
TEST_F(WatchTest, TheReplaceQuestionOfAReceivedTransferLeavesTheTicksRunning)
{
    watch_test::WatchOptions options;
    options.ini = "[StationLink]\npeers=127.0.0.1\ncommand_port=" + std::to_string(voldra_test::loopbackPort()) +
        "\nftp_port=" + std::to_string(voldra_test::loopbackPort()) + "\n";
    options.atConstruction = [](bridge::MainProgram& p) {
        const QString root = p.folder().root();
        std::string error;
        ASSERT_TRUE(bridge_test::writeLoopbackTransfer(root, error)) << error;
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Data/Incoming")));
        std::string stream;
        routes::AppendBackupObject(stream, receivedRoute(100101, 1797000100, "Newer"));
        routes::AppendBackupObject(stream, receivedRoute(100102, 1797000000, "Older"));
        ASSERT_TRUE(routes::WriteBackupArchive(root + QStringLiteral("/Data/Incoming/TransferData.zip"), stream));
    };
    std::unique_ptr<Answerer> answerer;
    const auto replaceForm = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("DlgCopy") && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    answerer = std::make_unique<Answerer>(watch, replaceForm, [](QWidget* form) {
        for (QPushButton* b : form->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Yes")) b->click();
    });
    ASSERT_EQ(watch.startStill(options), "");
    startTimers(watch);
    ASSERT_TRUE(waitInLoop([&] { return answerer->answered(); }, 30000)) << "no replace question came up";
    EXPECT_GE(answerer->passesWhileOpen(), 5) << "100 ms passes made while the question stood";
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor(
        [&] { return routeTimesAtTheStart(watch) == std::vector<std::uint32_t>{1797000000}; }, 10000))
        << "the stored routes at the start: " << routeTimesAtTheStart(watch).size();
}

// The "Replace ?" form stands for a received transfer, imported on the
// 100 ms tick, when the navigator's own restore needs the same question.
// The restore's question waits its turn: the transfer's question is not
// overwritten, the ticks go on, and each answer, given later as a navigator
// gives it, acts on its own asker's route (Yes to the transfer: its older
// route stored; No to the restore: the navigator's route stays).  Then the
// other way round: a tick's question asked while the navigator's stands.
TEST_F(WatchTest, AReceivedTransfersReplaceQuestionWaitsBehindTheOneStanding)
{
    constexpr std::int32_t kRestoredAt = 28590000, kReceivedAt = 28600000;
    watch_test::WatchOptions options;
    options.ini = "[StationLink]\npeers=127.0.0.1\ncommand_port=" + std::to_string(voldra_test::loopbackPort()) +
        "\nftp_port=" + std::to_string(voldra_test::loopbackPort()) + "\n";
    options.atConstruction = [](bridge::MainProgram& p) {
        const QString root = p.folder().root();
        std::string error;
        ASSERT_TRUE(bridge_test::writeLoopbackTransfer(root, error)) << error;
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Data/Incoming")));
        std::string received;
        routes::AppendBackupObject(received, receivedRoute(100201, 1797000100, "Newer B", kReceivedAt));
        routes::AppendBackupObject(received, receivedRoute(100202, 1797000000, "Older B", kReceivedAt));
        ASSERT_TRUE(routes::WriteBackupArchive(root + QStringLiteral("/Data/Incoming/TransferData.zip"), received));
    };
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    records::ObjectDatabase* db = p.database();
    ASSERT_NE(db, nullptr);
    routes::BackupConfig config;
    config.programFolder = p.folder().root();
    // The navigator's route A, and a backup holding an older version of it.
    {
        std::string stored;
        routes::AppendBackupObject(stored, receivedRoute(100101, 1797000100, "Newer A", kRestoredAt));
        const QString path = p.folder().root() + QStringLiteral("/Temp/stored.zip");
        QDir().mkpath(p.folder().root() + QStringLiteral("/Temp"));
        ASSERT_TRUE(routes::WriteBackupArchive(path, stored));
        routes::BackupFlags flags;
        flags.routes = true;
        routes::BackupRestore load(*db, p.settings(), p.clock(), *watch.window().voyageForms().backupHost(), config);
        ASSERT_EQ(load.run(path, flags, {}), 1);
        std::string backup;
        routes::AppendBackupObject(backup, receivedRoute(100102, 1797000000, "Older A", kRestoredAt));
        ASSERT_TRUE(routes::WriteBackupArchive(p.folder().root() + QStringLiteral("/Temp/backup.zip"), backup));
    }
    ASSERT_EQ(routeTimesAtTheStart(watch, kRestoredAt), std::vector<std::uint32_t>{1797000100});

    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("DlgCopy")) form = w;
    ASSERT_NE(form, nullptr);
    const auto click = [form](const char* text) {
        for (QPushButton* b : form->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(text)) b->click();
    };
    // The transfer's import has asked on the start-up's passes.
    const QString receivedCaption = QString::fromStdString(routes::ReplaceCaption(records::KindRoute, 100201));
    const QString restoreCaption = QString::fromStdString(routes::ReplaceCaption(records::KindRoute, 100101));
    ASSERT_TRUE(waitInLoop([&] { return form->isVisible() && form->windowTitle() == receivedCaption; }, 10000))
        << "the transfer's question did not come up: " << form->windowTitle().toStdString();
    // While the restore waits for its answer, the navigator (a timer of the
    // test) watches the form three seconds, answers the transfer's question
    // Yes, then the restore's question No.
    startTimers(watch);
    const std::int64_t firedAt = p.scheduler().fired(bridge::Tick::Ms100);
    QString overwritten, second;
    std::int64_t passes = -1;
    std::vector<std::uint32_t> receivedAfterYes;
    QElapsedTimer since;
    since.start();
    QTimer navigator;
    QObject::connect(&navigator, &QTimer::timeout, [&] {
        if (passes < 0) {
            if (form->windowTitle() != receivedCaption && overwritten.isEmpty()) overwritten = form->windowTitle();
            if (since.elapsed() < 3000) return;
            passes = p.scheduler().fired(bridge::Tick::Ms100) - firedAt;
            click("Yes");
            since.start();
            return;
        }
        if (since.elapsed() < 1000) return;
        if (!form->isVisible() && since.elapsed() < 15000) return;
        second = form->isVisible() ? form->windowTitle() : QString();
        receivedAfterYes = routeTimesAtTheStart(watch, kReceivedAt);
        navigator.stop();
        click("No");
    });
    navigator.start(20);
    routes::BackupFlags flags;
    flags.routes = true;
    routes::BackupRestore restore(*db, p.settings(), p.clock(), *watch.window().voyageForms().backupHost(), config);
    const int restored = restore.run(p.folder().root() + QStringLiteral("/Temp/backup.zip"), flags, {});
    navigator.stop();
    EXPECT_TRUE(overwritten.isEmpty()) << "the transfer's question was overwritten by " << overwritten.toStdString();
    EXPECT_GE(passes, 15) << "100 ms passes in three seconds while the questions stood";
    EXPECT_EQ(second, restoreCaption) << "the restore's question after the transfer's";
    EXPECT_EQ(receivedAfterYes, std::vector<std::uint32_t>{1797000000}) << "the transfer's Yes";
    EXPECT_EQ(restored, 1);
    ASSERT_TRUE(waitInLoop(
        [&] {
            return !form->isVisible() &&
                !QFile::exists(p.folder().root() + QStringLiteral("/Data/Incoming/TransferData.zip"));
        },
        10000));
    EXPECT_EQ(routeTimesAtTheStart(watch, kRestoredAt), std::vector<std::uint32_t>{1797000100}) << "the restore's No";
    EXPECT_EQ(routeTimesAtTheStart(watch, kReceivedAt), std::vector<std::uint32_t>{1797000000});

    // The other way round: the navigator's question stands when a tick's
    // import asks.  The tick's question is taken without waiting (its timer
    // handler returns), stands behind, and gets its own answer.
    routes::IBackupHost& host = *watch.window().voyageForms().backupHost();
    const routes::ReplaceQuestion navigators{records::KindRoute, 100101, "Newer A", 1797000100, 1797000000};
    const routes::ReplaceQuestion ticks{records::KindRoute, 100201, "Older B", 1797000000, 1796000000};
    auto alive = std::make_shared<int>(0);
    std::vector<routes::ReplaceAnswer> tickAnswers;
    bool taken = false, tickReturned = false;
    QString titleAfterTick, titleAfterYes;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        taken = host.askReplaceLater(ticks, alive, [&](routes::ReplaceAnswer a) { tickAnswers.push_back(a); });
        tickReturned = true;
        titleAfterTick = form->windowTitle();
        QTimer::singleShot(300, [&] {
            click("Yes");
            QTimer::singleShot(300, [&] {
                titleAfterYes = form->isVisible() ? form->windowTitle() : QString();
                click("No");
            });
        });
    });
    tick.start(300);
    EXPECT_EQ(host.askReplace(navigators), routes::ReplaceAnswer::Yes);
    ASSERT_TRUE(waitInLoop([&] { return !tickAnswers.empty(); }, 5000)) << "the tick's question got no answer";
    EXPECT_TRUE(taken) << "the tick's question was refused while the navigator's stood";
    EXPECT_TRUE(tickReturned);
    EXPECT_EQ(titleAfterTick, restoreCaption) << "the navigator's question overwritten";
    EXPECT_EQ(titleAfterYes, receivedCaption);
    EXPECT_EQ(tickAnswers, std::vector<routes::ReplaceAnswer>{routes::ReplaceAnswer::No});
}

// The rejoin question of a route activated far off its first leg comes
// from the main loop's pass: while it stands the main loop's 100 ms passes
// go on (the ship's sentences, the alarms, the watchdog's heartbeat).
TEST_F(WatchTest, TheRejoinQuestionLeavesTheMainLoopRunning)
{
    // The track-control autopilot's port: the rejoin is offered at 1.2 lanes.
    watch_test::WatchOptions options;
    options.ini = "[NmeaPort]\nport_active_4=1\nsensor_port_29=4\n";
    ASSERT_EQ(watch.start(options), "");
    watch.ship = {47.6630, -122.4300, 0.0, 12.0, 0.0, 25.0};
    watch.sail(1);

    mainwindow::WidgetMessageBoxes real;
    watch.rig.boxes.passTo = &real;
    // The rejoin question's buttons are OK and Cancel.
    const auto question = [&] {
        for (QMessageBox* box : real.shown())
            if (box->standardButtons() == (QMessageBox::Ok | QMessageBox::Cancel)) return static_cast<QWidget*>(box);
        return static_cast<QWidget*>(nullptr);
    };
    Answerer answerer(watch, question, [](QWidget* box) { static_cast<QMessageBox*>(box)->done(QMessageBox::Cancel); });

    // Lane 0.5 NM; the first leg 0.6 NM west of the ship, steaming north.
    bridge::MainProgram& p = watch.program();
    const auto [lat, lon] = watch.ownDegrees();
    std::vector<std::pair<double, double>> points;
    for (const double north : {0.0, 2.0, 4.0}) {
        const auto [a, b] = Watch::offset(lat, lon, 270.0, 0.6);
        points.push_back(Watch::offset(a, b, 0.0, north));
    }
    const std::int32_t id = p.routes().storeNewRoute(QStringLiteral("Off the leg"), points, 50, 120, 5);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    // From here the program's own timers run the passes; the test sends the
    // ship's sentences each second as the ship steams on.
    startTimers(watch);
    QTimer ship;
    QObject::connect(&ship, &QTimer::timeout, [&] {
        watch.ship.lat += 12.0 / 3600.0 / 60.0;
        watch.feed(watch.shipSentences());
        watch.rig.clock.advance(std::chrono::seconds(1));
    });
    ship.start(1000);
    ASSERT_TRUE(waitInLoop([&] { return answerer.answered(); }, 40000)) << "no rejoin question came up";
    ship.stop();
    watch.rig.boxes.passTo = nullptr;
    EXPECT_GE(answerer.passesWhileOpen(), 5) << "100 ms passes made while the question stood";
}
