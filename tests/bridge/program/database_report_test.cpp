// The record database's repairs at start, told to the navigator: the text of
// each outcome, and the running program's box after a damaged file.
#include "bridge/program/database_report.h"
#include "bridge/support/program_rig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

using namespace bridge;
using bridge_test::ProgramRig;
using Outcome = records::OpenReport::Outcome;

namespace {

[[maybe_unused]] const bool appMade = [] {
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
