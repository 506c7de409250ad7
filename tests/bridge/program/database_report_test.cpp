// The record database's repairs at start, told to the navigator: the text of
// each outcome, and the running program's box after a damaged file; a file
// another program holds locked is waited for, and kept when the lock stays.
#include "bridge/program/database_report.h"
#include "bridge/support/program_rig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>

using namespace bridge;
using bridge_test::ProgramRig;
using Outcome = records::OpenReport::Outcome;

namespace {

[[maybe_unused]] const bool appMadeForDatabaseReportTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "database_report_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

records::OpenReport report(const char* stem, Outcome outcome, const char* moved = "", const char* detail = "")
{
    records::OpenReport r;
    r.stem = stem;
    r.outcome = outcome;
    r.movedTo = moved;
    r.detail = detail;
    return r;
}

}  // namespace

TEST(DatabaseOpenNotice, TellsWhatMayHaveBeenLost)
{
    struct Case {
        const char* name;
        std::vector<records::OpenReport> reports;
        std::vector<const char*> says;  // empty: nothing is told
    };
    const Case cases[] = {
        {"all opened", {report("Data_A/id", Outcome::Opened), report("Data_A/point", Outcome::Opened)}, {}},
        {"a new database", {report("Data_A/id", Outcome::Created), report("Data_A/point", Outcome::Created)}, {}},
        {"rebuilt",
         {report("Data_A/id", Outcome::Rebuilt, "/f/Data_A/id.db.damaged-1", "bad page, 3 records left out"),
          report("Data_A/point", Outcome::Opened)},
         {"Data_A/id: damaged, rebuilt", "3 records left out", "/f/Data_A/id.db.damaged-1"}},
        {"set aside",
         {report("Data_A/id", Outcome::Opened),
          report("Data_A/point", Outcome::MovedAsideAndCreated, "/f/Data_A/point.db.damaged-2")},
         {"Data_A/point: unreadable, set aside as /f/Data_A/point.db.damaged-2"}},
        {"locked by another program",
         {report("Data_A/id", Outcome::Busy, "", "locked by another program")},
         {"in use by another program", "Data_A/id: locked by another program; the file is kept unchanged"}},
        {"one set missing beside the others",
         {report("Data_A/id", Outcome::Opened), report("Data_A/info", Outcome::Created)},
         {"Data_A/info: missing, made anew"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = DatabaseOpenNotice(c.reports);
        EXPECT_EQ(text.isEmpty(), c.says.empty()) << text.toStdString();
        for (const char* s : c.says) EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << text.toStdString();
    }
}

// A damaged route file at start: the program opens with what could be
// saved and tells the navigator in a box.
TEST(DatabaseOpenNotice, TheProgramShowsABoxForADamagedFile)
{
    ProgramRig first;
    std::string error;
    ASSERT_TRUE(first.startOnDemo("[MenuSetup]\nchartset_1=1\n", error)) << error;
    EXPECT_TRUE(std::none_of(first.boxes.shown.begin(), first.boxes.shown.end(),
                             [](const BoxRequest& b) { return b.caption == QLatin1String(kDatabaseNoticeCaption); }));
    first.program.reset();
    const QString idFile = first.root() + QStringLiteral("/Data_A/id.db");
    ASSERT_TRUE(QFile::exists(idFile));
    {
        QFile f(idFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, '\x5A'));
    }
    first.program.reset();
    first.boxes.shown.clear();
    first.make();
    first.program->formsCreated();
    ASSERT_TRUE(first.runTo(Stage::ChartsUp, 2));
    const auto box = std::find_if(first.boxes.shown.begin(), first.boxes.shown.end(), [](const BoxRequest& b) {
        return b.caption == QLatin1String(kDatabaseNoticeCaption);
    });
    ASSERT_NE(box, first.boxes.shown.end());
    EXPECT_TRUE(box->text.contains(QStringLiteral("Data_A/id"))) << box->text.toStdString();
    EXPECT_EQ(box->icon, BoxIcon::Warning);
    EXPECT_TRUE(first.program->database());
}

namespace {

// Whether some other connection holds the file locked (no write lock to be had).
bool lockedElsewhere(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_BUSY;
}

// Another program (the sqlite3 shell) holding an exclusive lock on `file`:
// for `seconds`, or with none given until its input is closed.
bool holdLock(QProcess& holder, const QString& file, int seconds = 0)
{
    // The shell waits for a lock the program may hold for a moment (it
    // would give up at once without a time-out).
    const QByteArray lock = ".timeout 20000\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n";
    if (seconds > 0)
        holder.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("(printf '%1'; sleep %2; echo 'COMMIT;') | sqlite3 \"$0\"")
                          .arg(QString::fromLatin1(lock).replace(QLatin1String("\n"), QLatin1String("\\n")))
                          .arg(seconds),
                      file});
    else
        holder.start(QStringLiteral("sqlite3"), {file});
    if (!holder.waitForStarted(5000)) return false;
    if (seconds == 0 && (holder.write(lock) != lock.size() || !holder.waitForBytesWritten(5000))) return false;
    // The count comes once the shell's BEGIN has its lock; only then is the
    // file probed (a probe before may meet the shell merely reading the
    // schema, and the lock come later, in the middle of the program's start).
    QElapsedTimer t;
    t.start();
    QByteArray said;
    while (!said.contains('\n') && t.elapsed() < 25000 && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(50);
        said += holder.readAll();
    }
    if (!said.contains('\n')) return false;
    // A timed hold may already be over (its second counts from the shell's
    // start): it held the lock, which is all the caller needs to know.
    return seconds > 0 || lockedElsewhere(file);
}

QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Another program holds the route file locked at start: the program waits a
// bounded time; a lock let go meanwhile opens the database as always, a lock
// that stays leaves the file untouched (nothing set aside, nothing made anew)
// and the navigator is told.
TEST(DatabaseOpenNotice, ALockedFileIsWaitedForAndKeptNotSetAside)
{
    ProgramRig rig;
    std::string error;
    ASSERT_TRUE(rig.startOnDemo("[MenuSetup]\nchartset_1=1\n", error)) << error;
    ASSERT_TRUE(rig.program->database());
    rig.program.reset();
    const QString idFile = rig.root() + QStringLiteral("/Data_A/id.db");
    const QByteArray before = bytesOf(idFile);
    ASSERT_FALSE(before.isEmpty());
    const auto restart = [&] {
        rig.program.reset();
        rig.boxes.shown.clear();
        rig.make();
        rig.program->formsCreated();
        return rig.runTo(Stage::ChartsUp, 2);
    };
    // What the start said and how far it went, for a start that stopped short.
    const auto said = [&] {
        std::string text = "stages: " + rig.program->stageLog().join(QStringLiteral(", ")).toStdString();
        for (const BoxRequest& b : rig.boxes.shown) text += "; box " + (b.caption + ": " + b.text).toStdString();
        return text;
    };
    const auto notice = [&] {
        return std::find_if(rig.boxes.shown.begin(), rig.boxes.shown.end(),
                            [](const BoxRequest& b) { return b.caption == QLatin1String(kDatabaseNoticeCaption); });
    };

    // Let go a second after the start: opened, nothing told.
    {
        QProcess holder;
        ASSERT_TRUE(holdLock(holder, idFile, 1)) << "the sqlite3 shell took no lock";
        ASSERT_TRUE(restart()) << said();
        EXPECT_TRUE(rig.program->database());
        EXPECT_EQ(notice(), rig.boxes.shown.end());
        holder.waitForFinished(10000);
    }

    // Held throughout: not opened, the navigator told, the file as it was.
    {
        QProcess holder;
        ASSERT_TRUE(holdLock(holder, idFile)) << "the sqlite3 shell took no lock";
        QElapsedTimer waited;
        waited.start();
        ASSERT_TRUE(restart()) << said();
        EXPECT_GE(waited.elapsed(), 4000);
        EXPECT_FALSE(rig.program->database());
        const auto box = notice();
        ASSERT_NE(box, rig.boxes.shown.end());
        EXPECT_TRUE(box->text.contains(QStringLiteral("Data_A/id: locked by another program")))
            << box->text.toStdString();
        EXPECT_EQ(box->icon, BoxIcon::Warning);
        holder.closeWriteChannel();  // the shell ends and lets go
        ASSERT_TRUE(holder.waitForFinished(10000));
    }
    rig.program.reset();
    EXPECT_EQ(bytesOf(idFile), before);
    EXPECT_TRUE(QDir(rig.root() + QStringLiteral("/Data_A")).entryList({QStringLiteral("*damaged*")}).isEmpty());

    // The lock gone, the next start opens the same file without a word.
    ASSERT_TRUE(restart()) << said();
    EXPECT_TRUE(rig.program->database());
    EXPECT_EQ(notice(), rig.boxes.shown.end());
}

// A lock met while the program runs: told once when it has lasted a few
// seconds (a short one is not told at all), its end once, after the records
// kept meanwhile were written.
TEST(DatabaseLockWatch, TellsALongLockOnceAndItsEnd)
{
    DatabaseLockWatch watch;
    // A lock of two seconds: nothing.
    EXPECT_TRUE(watch.second(true, 0, 0).isEmpty());
    EXPECT_TRUE(watch.second(true, 0, 0).isEmpty());
    EXPECT_TRUE(watch.second(false, 0, 0).isEmpty());
    // A long one: told at its third second, then not again.
    int told = 0;
    for (int s = 0; s < 30; ++s) {
        const QString text = watch.second(true, std::size_t(s / 10), 0);
        if (!text.isEmpty()) {
            ++told;
            EXPECT_TRUE(text.contains(QStringLiteral("held locked by another program"))) << text.toStdString();
            EXPECT_EQ(s, DatabaseLockWatch::kNoticeAfterSeconds - 1);
        }
    }
    EXPECT_EQ(told, 1);
    // Free again, but records still wait: its end is told once they are written.
    EXPECT_TRUE(watch.second(false, 2, 0).isEmpty());
    const QString end = watch.second(false, 0, 2);
    EXPECT_TRUE(end.contains(QStringLiteral("free again; 2 own track records"))) << end.toStdString();
    EXPECT_TRUE(watch.second(false, 0, 0).isEmpty());
}
