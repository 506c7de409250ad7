/*
 * Checks each chart set's file on a background thread and reports damage and lasting locks from a
 * one-second tick. The constructor starts one check per set; second() then polls the lock probe
 * and collects finished results, so the hooks are called on the ticking thread and not by the
 * checks. A lock's end starts the check afresh, and destroying a set interrupts and joins its
 * check.
 */
#include "bridge/presentation/chart_set_watch.h"

#include "chartengine/store.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace bridge {

namespace {
constexpr int kLockToldAfterSeconds = 3;
}

// The check's thread captures this object's address, so a Set is held by unique_ptr and stays in
// place when the vector grows.
struct ChartSetWatch::Set {
    explicit Set(ChartSetFile f) : file(std::move(f)), probe(file.path) {}
    // The thread must be joined before the members it uses go; destroying a joinable std::thread
    // ends the program.
    ~Set() { stopCheck(); }

    void startCheck()
    {
        // Joins the earlier check first: the old thread could otherwise still write result, and
        // assigning to a joinable std::thread ends the program.
        stopCheck();
        done = false;
        told = false;
        check = std::thread([this] {
            result = chartengine::store::checkIntegrity(file.path, [this](sqlite3* db) {
                std::lock_guard lock(mutex);
                running = db;
            });
            // Set last, so that whoever sees done as true can read result without the mutex.
            done = true;
        });
    }
    void stopCheck()
    {
        if (!check.joinable()) return;
        {
            // The mutex keeps the connection pointer from changing while it is being interrupted.
            std::lock_guard lock(mutex);
            if (running) sqlite3_interrupt(running);
        }
        // Joined after the lock is released: the check takes the same mutex to change running and
        // would otherwise wait for ever.
        check.join();
    }

    // Declared before probe, which is built from its path.
    ChartSetFile file;
    chartengine::store::LockProbe probe;
    std::thread check;
    std::mutex mutex;
    sqlite3* running = nullptr;  // the check's connection while it reads
    std::atomic<bool> done{false};
    chartengine::store::FileCheck result;  // written by the check before `done`
    bool told = false;                     // the check's result handled
    bool locked = false;                   // a lock told (its end not yet)
    int lockedFor = 0;                     // seconds the lock has been seen
};

ChartSetWatch::ChartSetWatch(std::vector<ChartSetFile> sets, Hooks hooks) : hooks_(std::move(hooks))
{
    for (ChartSetFile& f : sets) {
        sets_.push_back(std::make_unique<Set>(std::move(f)));
        sets_.back()->startCheck();
    }
}

// Defined here because Set is incomplete in the header, and unique_ptr needs the full type to
// delete it.
ChartSetWatch::~ChartSetWatch() = default;

QString ChartSetWatch::damagedText(const std::string& name, const std::string& fault)
{
    return QStringLiteral(
               "The chart set \"%1\" failed its integrity check (%2): its charts may be incomplete or "
               "wrong. Install it again with the setup program, or choose another chart set.")
        .arg(QString::fromStdString(name), QString::fromStdString(fault));
}

QString ChartSetWatch::lockedText(const std::string& name)
{
    return QStringLiteral(
               "The chart set \"%1\" is held locked by another program: its charts are shown as stored "
               "before, and chart updates cannot be stored in it until the lock ends.")
        .arg(QString::fromStdString(name));
}

QString ChartSetWatch::freeText(const std::string& name)
{
    return QStringLiteral(
               "The chart set \"%1\" is no longer locked by another program: its charts are shown as "
               "stored now.")
        .arg(QString::fromStdString(name));
}

void ChartSetWatch::second()
{
    for (auto& s : sets_) {
        const QString key = QStringLiteral("chart set ") + QString::fromStdString(s->file.name);
        // A lock is told once it has lasted a few seconds (a reader's
        // recovery of the log, a checkpoint, holds it for moments).
        s->lockedFor = s->probe.heldByAnother() ? s->lockedFor + 1 : 0;
        // Going in takes three held ticks in a row, coming out a single free one: held for two
        // ticks tells nothing, held for three tells the lock on the third.
        const bool locked = s->locked ? s->lockedFor > 0 : s->lockedFor >= kLockToldAfterSeconds;
        if (locked != s->locked) {
            s->locked = locked;
            const QString text = locked ? lockedText(s->file.name) : freeText(s->file.name);
            if (hooks_.log) hooks_.log(QStringLiteral("<ChartSets> ") + text);
            // The lock and its end share one key, so the second message updates the same box.
            if (hooks_.tell) hooks_.tell(key, text, false, !locked);
            if (!locked) {
                // What the other program stored is drawn, and checked.
                if (hooks_.redraw) hooks_.redraw();
                s->startCheck();
            }
        }
        // After a restart above, done is false again until the new check ends, so an old result is
        // not reported.
        if (s->told || !s->done) continue;
        s->told = true;
        if (s->result.busy) {
            // The lock kept the check out: it runs again once the lock ends.
            if (hooks_.log)
                hooks_.log(QStringLiteral("<ChartSets> chart set %1 not checked: it is locked")
                               .arg(QString::fromStdString(s->file.name)));
            continue;
        }
        if (s->result.fault.empty()) {
            if (hooks_.log)
                hooks_.log(QStringLiteral("<ChartSets> chart set %1 checked: whole")
                               .arg(QString::fromStdString(s->file.name)));
            continue;
        }
        const QString text = damagedText(s->file.name, s->result.fault);
        if (hooks_.log) hooks_.log(QStringLiteral("<ChartSets> ") + text);
        // A key of its own keeps the damage report from being replaced by a lock message for the
        // same set.
        if (hooks_.tell) hooks_.tell(key + QStringLiteral(" check"), text, true, false);
    }
}

}  // namespace bridge
