// The questions of the data and log pages of the real skarn3 in its window,
// on a private X display with openbox, answered as a navigator answers
// them: after a pause, with the key on the box (Enter: Yes, Escape: No) or
// a click on the "Replace ?" form's button.  Each answer reaches the step
// after the question on disk: the archive written over or left byte for
// byte, the stored object replaced or kept, the old log files deleted or
// kept.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/nmea_text.h"

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "records/records.h"
#include "routes/backup_restore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/windowed_bridge.h"

using bridge_test::binary;
using bridge_test::waitUntil;

namespace {

int argc = 1;
char name[] = "data_question_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// Where the navigator clicks inside the main window (1280 x 1005 under
// openbox's frame): the tool bar's "Tools".
const QPoint kToolsButton{1218, 15};
// Inside the tools window: its "Log" and "Data" pages; on the data page
// the functions "Save data" and "Load data", "Limited area" and "Execute";
// on the log page "Delete old log data".  Loading hides the date of the
// selection: "Execute" stands higher then.
const QPoint kLogPage{282, 12};
const QPoint kDataPage{331, 12};
const QPoint kSaveData{30, 73};
const QPoint kLoadData{30, 99};
const QPoint kLimitedArea{30, 327};
const QPoint kExecuteSave{191, 452};
const QPoint kExecuteLoad{191, 423};
const QPoint kDeleteOldLogs{191, 378};
// Two opposite corners of a limited area on the chart, clear of the tools.
const QPoint kAreaCorners[] = {{600, 250}, {800, 450}};

std::string shipFix()
{
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12227.6000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,270.0,T,,M,8.0,N,14.8,K,A");
}

// The stored symbols and those of the archives restored over them: each
// archive's symbol starts where a stored one does and is a day older.
constexpr std::uint32_t kStoredTime = 1797000000;
constexpr std::uint32_t kOlderTime = kStoredTime - 86400;
constexpr int kSymbols = 6;
std::int32_t startLatOf(int n) { return 28600000 + n * 3000; }  // 47 40' N, northwards
constexpr std::int32_t kStartLon = -73464000;

routes::BackupObject symbol(int n, std::uint32_t time, const std::string& label)
{
    routes::BackupObject o;
    o.header.kind = records::KindSymbol;
    o.header.subtype = 1;
    o.header.id = 100000 + n;
    o.header.startLat = startLatOf(n);
    o.header.startLon = kStartLon;
    o.header.time = time;
    records::setHeaderName(o.header, label + std::to_string(n));
    return o;
}

// An archive of the older symbols `numbers`, named "Older<n>".
bool writeOlder(const QString& path, std::initializer_list<int> numbers)
{
    std::string stream;
    for (int n : numbers) routes::AppendBackupObject(stream, symbol(n, kOlderTime, "Older"));
    return routes::WriteBackupArchive(path, stream);
}

// The symbols of a folder's record database by their start: name and time.
struct Stored {
    std::string name;
    std::uint32_t time = 0;
};
std::map<std::int32_t, std::vector<Stored>> storedSymbols(const QString& root)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    std::string error;
    std::map<std::int32_t, std::vector<Stored>> out;
    auto db = records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
    if (!db) return out;
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindSymbol) out[h.startLat].push_back({records::headerName(h), h.time});
    }
    return out;
}

// The names of the symbols an archive holds; nothing when it is none.
std::optional<std::set<std::string>> archivedSymbols(const QString& path)
{
    const auto stream = routes::ReadBackupArchive(path);
    if (!stream) return std::nullopt;
    std::set<std::string> names;
    routes::BackupStreamReader reader(*stream);
    while (const auto o = reader.next())
        if (o->header.kind == records::KindSymbol) names.insert(records::headerName(o->header));
    if (reader.error()) return std::nullopt;
    return names;
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// skarn3 in its window, its position sensor on COM1, its record database
// holding the stored symbols, its "Data" folder the archives to restore and
// one to save over, and old and young log files beside its own.
struct Bridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Window tools = 0;
    std::map<int, std::int32_t> ids;  // the stored symbols' ids by number

    QString path(const char* relative) const { return rig.root() + QLatin1Char('/') + QLatin1String(relative); }

    std::string start()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        error = writeSensors(rig.root());
        if (!error.empty()) return error;
        {
            core::SetupRec rec = core::DefaultSetupRec();
            platform::SystemClock clock;
            auto db = records::ObjectDatabase::OpenDatabase(rig.root().toStdString(), rec, clock, nullptr, &error);
            if (!db) return "no record database: " + error;
            for (int n = 1; n <= kSymbols; ++n) {
                routes::BackupObject o = symbol(n, kStoredTime, "Stored");
                o.header.id = ids[n] = db->NewObjectId(records::KindSymbol);
                if (db->headers().add(records::toBytes(o.header)) != records::IsamOk) return "symbol not stored";
            }
        }
        QDir().mkpath(path("Data"));
        if (!writeOlder(path("Data/pair.zip"), {1, 2}) || !writeOlder(path("Data/yesall.zip"), {3, 4}) ||
            !writeOlder(path("Data/noall.zip"), {5, 6}) || !writeFile(path("Data/kept.zip"), "an older archive"))
            return "cannot write the archives";
        // Log files of more than a year ago and of this year.
        const QString young = QDate::currentDate().addMonths(-2).toString(QStringLiteral("yyMMdd"));
        for (const char* folder : {"Replay", "Log", "Screens"}) QDir().mkpath(path(folder));
        for (const QString& name : oldLogs() + youngLogs(young))
            if (!writeFile(path(name.toLatin1().constData()), "log")) return "cannot write the log files";
        fix = shipFix();
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash")});
        if (!error.empty()) return error;
        // Started: the window maximised and the alarm sound's box (no sound
        // server takes the sound here) come at the end of the start.
        if (!wait([&] { return desk.geometry(main).width() == 1280 && desk.shown(pid, QStringLiteral("Alarm sound")); },
                  60000))
            return "the start did not end: " + p.output.toStdString();
        return {};
    }
    static QStringList oldLogs()
    {
        return {QStringLiteral("Replay/240101.rpl"), QStringLiteral("Log/240101.enc"),
                QStringLiteral("Screens/240101120000.jpg")};
    }
    static QStringList youngLogs(const QString& day)
    {
        return {QStringLiteral("Replay/%1.rpl").arg(day), QStringLiteral("Log/%1.enc").arg(day),
                QStringLiteral("Screens/%1120000.jpg").arg(day)};
    }
    // How many of the files are there.
    int present(const QStringList& names) const
    {
        int n = 0;
        for (const QString& name : names) n += QFile::exists(rig.root() + QLatin1Char('/') + name);
        return n;
    }
    // A page of the tools window, opened with the tool bar's "Tools" when
    // it is not shown.
    bool page(QPoint tab)
    {
        if (!tools || !desk.viewable(tools)) {
            desk.click(main, kToolsButton);
            if (!(tools = standing(QStringLiteral("Tools"), 10000))) return false;
            pause(500);
        }
        desk.click(tools, tab);
        pause(300);
        return p.running();
    }
    // The file dialog of that title: the name typed into its name field
    // (lower-case letters, digits and dots) and Enter.
    bool chooseFile(const QString& title, const std::string& file)
    {
        const Window dialog = standing(title);
        if (!dialog) return false;
        pause(700);
        for (char c : file)
            desk.press(dialog, c == '.' ? XK_period : (c >= '0' && c <= '9') ? XK_0 + (c - '0') : XK_a + (c - 'a'));
        desk.press(dialog, XK_Return);
        return wait([&] { return !desk.viewable(dialog); }, 10000);
    }
    // The navigator answers the "Replace ?" form of that title after a
    // pause with a click on the answer's button (Yes, Yes to all, No, No to
    // all from left to right along its foot).
    bool replace(routes::ReplaceAnswer a, const QString& title)
    {
        const Window form = standing(title);
        if (!form) return false;
        pause(700);
        const int k = a == routes::ReplaceAnswer::Yes ? 0
            : a == routes::ReplaceAnswer::YesToAll    ? 1
            : a == routes::ReplaceAnswer::No          ? 2
                                                      : 3;
        const QRect r = desk.geometry(form);
        desk.click(form, {(2 * k + 1) * r.width() / 8, r.height() - 22});
        return wait([&] { return !desk.viewable(form); }, 10000);
    }
    // The run's closing count ("Transfered") read and closed.
    bool counted() { return answer(true, QStringLiteral("Transfered")); }
    std::string ended() { return WindowedBridge::ended(QStringLiteral("data_questions.png")); }
};

}  // namespace

// The questions of the data and log pages answered No and Yes after a
// pause, in one run of the program, each checked by the step after it:
// - "Load data" of an archive whose symbols are older than the stored ones
//   starting at the same place: the "Replace symbol <id>" form asks for
//   each; "No" keeps the stored one, "Yes" replaces it; "Yes to all" and
//   "No to all" answer the archive's next symbol too, without asking;
// - "Save data" with "Limited area": "Area" (OK and Cancel) first; Cancel
//   draws no area, OK has two clicks on the chart draw it and the run ask
//   for its file;
// - "Save data" over an archive that exists: its question (captioned with
//   the path) alone, "No" leaves the archive byte for byte, "Yes" writes
//   the stored symbols into it;
// - "Delete old log data": "No" keeps the log files, "Yes" deletes those of
//   more than a year ago and keeps the others.
TEST(Skarn3DataQuestions, EachAnswerReachesTheStepAfterItsQuestion)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    const auto replaceTitle = [&](int n) {
        return QString::fromStdString(routes::ReplaceCaption(records::KindSymbol, b.ids[n]));
    };

    // "Load data" of the archive of two older symbols: No to the first,
    // Yes to the second.
    ASSERT_TRUE(b.page(kDataPage)) << b.ended();
    b.desk.click(b.tools, kLoadData);
    b.pause(300);
    const auto load = [&](const char* archive) {
        b.desk.click(b.tools, kExecuteLoad);
        return b.chooseFile(QStringLiteral("Open"), archive);
    };
    ASSERT_TRUE(load("pair.zip")) << b.ended();
    ASSERT_TRUE(b.replace(routes::ReplaceAnswer::No, replaceTitle(1))) << b.ended();
    ASSERT_TRUE(b.replace(routes::ReplaceAnswer::Yes, replaceTitle(2))) << b.ended();
    ASSERT_TRUE(b.counted()) << b.ended();
    // "Yes to all" and "No to all" answer the second symbol as well: one
    // question each, then the run's count.
    ASSERT_TRUE(load("yesall.zip")) << b.ended();
    ASSERT_TRUE(b.replace(routes::ReplaceAnswer::YesToAll, replaceTitle(3))) << b.ended();
    ASSERT_TRUE(b.counted()) << "asked again after Yes to all: " << b.ended();
    ASSERT_TRUE(load("noall.zip")) << b.ended();
    ASSERT_TRUE(b.replace(routes::ReplaceAnswer::NoToAll, replaceTitle(5))) << b.ended();
    ASSERT_TRUE(b.counted()) << "asked again after No to all: " << b.ended();

    // "Save data" over the archive there: the run's own question, captioned
    // with the path, and no other before it.  The function's choice ticks
    // "Limited area": the navigator clears it to save every object.
    const QString kept = b.path("Data/kept.zip");
    const QByteArray before = contentOf(kept);
    b.desk.click(b.tools, kSaveData);
    b.pause(300);
    // With "Limited area" ticked Execute asks "Area" first (OK and Cancel:
    // "y", Yes's key, leaves it standing).  Cancel: clicks on the chart
    // draw no area, no file is asked for.
    b.desk.click(b.tools, kExecuteSave);
    const Window area = b.standing(QStringLiteral("Area"), 10000);
    ASSERT_TRUE(area) << "no \"Area\" question: " << b.ended();
    b.pause(700);
    b.desk.press(area, XK_y);
    b.pause(1500);
    EXPECT_TRUE(b.desk.viewable(area)) << "the \"Area\" question has a Yes button";
    ASSERT_TRUE(b.answer(false, QStringLiteral("Area"))) << b.ended();
    for (const QPoint& corner : kAreaCorners) b.desk.click(b.main, corner);
    b.pause(2500);
    EXPECT_EQ(b.desk.shown(b.pid, QStringLiteral("Save As")), 0u) << "an area drawn after Cancel";
    // OK: the two corners clicked on the chart draw the area, and the run
    // goes on to its file (left unchosen).
    b.desk.click(b.tools, kExecuteSave);
    ASSERT_TRUE(b.answer(true, QStringLiteral("Area"))) << b.ended();
    for (const QPoint& corner : kAreaCorners) b.desk.click(b.main, corner);
    const Window saveAs = b.standing(QStringLiteral("Save As"), 10000);
    ASSERT_TRUE(saveAs) << "no file asked for after the area was drawn: " << b.ended();
    b.pause(700);
    b.desk.press(saveAs, XK_Escape);
    ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(saveAs); }, 10000)) << b.ended();
    b.desk.click(b.tools, kLimitedArea);
    b.pause(300);
    const auto save = [&] {
        b.desk.click(b.tools, kExecuteSave);
        return b.chooseFile(QStringLiteral("Save As"), "kept.zip");
    };
    ASSERT_TRUE(save()) << b.ended();
    ASSERT_TRUE(b.answer(false, kept)) << b.ended();
    b.pause(1000);
    EXPECT_TRUE(contentOf(kept) == before) << "written over after No";
    EXPECT_EQ(b.desk.shown(b.pid, QStringLiteral("Transfered")), 0u) << "saved after No";
    ASSERT_TRUE(save()) << b.ended();
    ASSERT_TRUE(b.answer(true, kept)) << b.ended();
    ASSERT_TRUE(b.counted()) << b.ended();
    const std::set<std::string> saved{"Stored1", "Older2", "Older3", "Older4", "Stored5", "Stored6"};
    EXPECT_EQ(archivedSymbols(kept), saved) << "the archive does not hold the stored symbols";

    // "Delete old log data".
    ASSERT_TRUE(b.page(kLogPage)) << b.ended();
    const QString young = QDate::currentDate().addMonths(-2).toString(QStringLiteral("yyMMdd"));
    const QString deleteTitle = QStringLiteral("Delete log files older than one year");
    b.desk.click(b.tools, kDeleteOldLogs);
    ASSERT_TRUE(b.answer(false, deleteTitle)) << b.ended();
    b.pause(1000);
    EXPECT_EQ(b.present(Bridge::oldLogs()), 3) << "deleted after No";
    b.desk.click(b.tools, kDeleteOldLogs);
    ASSERT_TRUE(b.answer(true, deleteTitle)) << b.ended();
    EXPECT_TRUE(b.wait([&] { return b.present(Bridge::oldLogs()) == 0; }, 5000)) << "not deleted after Yes";
    EXPECT_EQ(b.present(Bridge::youngLogs(young)), 3) << "this year's log files deleted";

    // The program switched off (SIGTERM), its record database holds one symbol at each
    // start: the stored one where the answer kept it, the older one where
    // it replaced it.
    ::kill(pid_t(b.pid), SIGTERM);
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
    EXPECT_EQ(b.p.process.exitStatus(), QProcess::NormalExit) << b.ended();
    EXPECT_EQ(b.p.process.exitCode(), 0) << b.ended();
    const auto stored = storedSymbols(b.rig.root());
    const std::map<int, Stored> expected{{1, {"Stored1", kStoredTime}}, {2, {"Older2", kOlderTime}},
                                         {3, {"Older3", kOlderTime}},   {4, {"Older4", kOlderTime}},
                                         {5, {"Stored5", kStoredTime}}, {6, {"Stored6", kStoredTime}}};
    for (const auto& [n, want] : expected) {
        const auto at = stored.find(startLatOf(n));
        ASSERT_TRUE(at != stored.end() && at->second.size() == 1) << "symbol " << n << " not stored once";
        EXPECT_EQ(at->second.front().name, want.name) << "symbol " << n;
        EXPECT_EQ(at->second.front().time, want.time) << "symbol " << n;
    }
}
