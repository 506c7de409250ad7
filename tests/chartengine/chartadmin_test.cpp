// The chartadmin tool end to end: install, import, listings, refusals.
// Skipped when the tool is not built in this build folder.
#include "support/chart_fixture.h"
#include "tests/common/reference_exchange_set.h"

#include "chartengine/store.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace chartengine::testing;

namespace {

// The build folder is fixed at compile time. Each test checks that the file exists and skips
// itself if not.
QString tool() { return QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/chartadmin"); }

struct ToolRun {
    // Stays -1 when the tool did not start, ran out of time or crashed, so a check for 0 fails in
    // all three cases.
    int code = -1;
    std::string out, err;
};

// Runs the tool once to its end, with --root pointing at the test's own program folder, and
// collects exit code and output.
ToolRun chartadmin(const std::string& root, const QStringList& args)
{
    QProcess p;
    p.start(tool(), QStringList{"--root", QString::fromStdString(root)} + args);
    ToolRun r;
    // False after 60 seconds or when the start failed. The result then has no output, and the
    // QProcess destructor kills a tool that is still running.
    if (!p.waitForFinished(60000)) return r;
    // The exit code means something only after a normal exit.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

}  // namespace

TEST(Chartadmin, MakesAndListsTheDemoChartSet)
{
    if (!std::filesystem::exists(tool().toStdString())) GTEST_SKIP() << "chartadmin not built";
    TempFolder root;
    EXPECT_EQ(chartadmin(root.path(), {"install", "(S57 DEMO)"}).code, 0);
    const ToolRun imported = chartadmin(root.path(), {"import", "(S57 DEMO)", QString::fromStdString(cellFile())});
    ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
    EXPECT_NE(imported.out.find("US5WA22M: Import completed successfully"), std::string::npos) << imported.out;
    EXPECT_EQ(chartadmin(root.path(), {"list"}).out, "(S57 DEMO)\n");
    // Only the .000 path was passed, yet the row shows 20200109, the edition the service tests see
    // once .001 and .002 are applied: the import picks up updates lying beside the cell.
    EXPECT_EQ(chartadmin(root.path(), {"datasets", "(S57 DEMO)"}).out, "US5WA22M\t40\t2\t20200109\t15000\t5\n");

    // Classes: the reference counts beside the cell.
    std::map<std::string, std::string> want;
    std::ifstream ref(cellFolder() + "/GDAL-3.6.2_layer_counts_updates_applied.tsv");
    // Each line is cut at its first tab into class and the rest, so "DEPARE" followed by a tab and
    // 12 becomes DEPARE with "12". Blank lines, # lines and the DSID record are left out of the
    // comparison.
    for (std::string line; std::getline(ref, line);)
        if (!line.empty() && line[0] != '#' && line.rfind("DSID", 0) != 0)
            want[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    std::map<std::string, std::string> got;
    std::istringstream classes(chartadmin(root.path(), {"classes", "(S57 DEMO)"}).out);
    for (std::string line; std::getline(classes, line);)
        got[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    // Comparing whole maps finds a missing class, an extra one and a wrong count, whatever the
    // order of the lines.
    EXPECT_EQ(got, want);

    // The objects at Blair Waterway Light 5.
    const ToolRun at = chartadmin(root.path(), {"objects", "(S57 DEMO)", "47.2718169", "-122.4014847"});
    EXPECT_EQ(at.code, 0);
    EXPECT_NE(at.out.find("BCNLAT\t{07BC0226-4D1C-3039-5553-35574132324D}"), std::string::npos) << at.out;
    EXPECT_NE(at.out.find("  OBJNAM=Blair Waterway Light 5"), std::string::npos) << at.out;
    EXPECT_NE(at.out.find("LIGHTS\t"), std::string::npos) << at.out;

    // Failures exit non-zero with a message.
    const ToolRun missing = chartadmin(root.path(), {"import", "(S57 DEMO)", "/nonexistent/US5WA22M.000"});
    EXPECT_NE(missing.code, 0);
    EXPECT_NE(missing.err.find("error:"), std::string::npos) << missing.err;
    EXPECT_NE(chartadmin(root.path(), {"datasets", "Nowhere"}).code, 0);
    // Latitude comes first, and 95 lies beyond the pole.
    EXPECT_NE(chartadmin(root.path(), {"objects", "(S57 DEMO)", "95", "0"}).code, 0);
    EXPECT_NE(chartadmin(root.path(), {"create", "../escape"}).code, 0);
    EXPECT_EQ(chartadmin(root.path(), {"remove", "(S57 DEMO)", "US5WA22M"}).code, 0);
    // The set's only dataset is gone, so there is no row to print.
    EXPECT_EQ(chartadmin(root.path(), {"datasets", "(S57 DEMO)"}).out, "");
}

// An import of an exchange set, its cells read on several threads, killed
// once the first cells are in: the chart set passes SQLite's integrity
// check and holds whole cells from the start of the catalogue only; the
// same import run again completes it.
TEST(Chartadmin, AnImportKilledPartWayLeavesWholeCellsOnly)
{
    if (!std::filesystem::exists(tool().toStdString())) GTEST_SKIP() << "chartadmin not built";
    TempFolder root;
    const std::filesystem::path enc = std::filesystem::path(root.path()) / "set" / "ENC_ROOT";
    // Deliberately out of alphabetical order, so that cells stored in catalogue order can be told
    // from cells stored by name.
    const std::vector<std::string> names = {"US5WA007", "US5WA003", "US5WA005", "US5WA000",
                                            "US5WA006", "US5WA001", "US5WA004", "US5WA002"};
    voldra_test::writeCopiedExchangeSet(enc, cellFolder(), names, {".000", ".001", ".002"});
    ASSERT_EQ(chartadmin(root.path(), {"install", "(S57 KILL)"}).code, 0);
    const QStringList args{"--root",     QString::fromStdString(root.path()), "--readers", "4", "import",
                           "(S57 KILL)", QString::fromStdString(enc.string())};
    QProcess p;
    // Started directly because chartadmin() returns only when the tool has ended, and this run has
    // to be stopped midway.
    p.start(tool(), args);
    ASSERT_TRUE(p.waitForStarted(10000));
    std::string out;
    // Counts over all output so far, not just the newest piece, because a message may be split
    // between two reads.
    auto verdicts = [&] {
        std::size_t n = 0;
        for (auto at = out.find("Import completed"); at != std::string::npos; at = out.find("Import completed", at + 1))
            ++n;
        return n;
    };
    // Waits at most about 60 seconds, 600 rounds of 100 ms, and stops early at two finished cells
    // of the eight or when the tool ends.
    for (int i = 0; i < 600 && verdicts() < 2 && p.state() == QProcess::Running; ++i) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput().toStdString();
    }
    ASSERT_GE(verdicts(), 2u) << out;
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    // The process must be gone before the file is opened below, or the check would run against a
    // writer.
    p.waitForFinished(10000);

    const chartengine::ChartLibrary lib = chartengine::ChartLibrary::forProgramFolder(root.path());
    auto stored = [&] {
        // SQLite needs write access to recover a journal left behind by a killed writer.
        chartengine::store::Connection c(lib.chartSetFile("(S57 KILL)"),
                                         chartengine::store::Connection::Mode::ReadWrite);
        auto check = c.prepare("PRAGMA integrity_check");
        EXPECT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok");
        auto st = c.prepare(
            "SELECT d.name, (SELECT COUNT(*) FROM objects o WHERE o.dsid = d.dsid) FROM datasets d ORDER BY d.dsid");
        std::vector<std::string> got;
        while (st.step()) {
            got.push_back(st.text(0));
            // Every cell is a copy of the same one, so each must hold the same 4208 objects; a
            // smaller count means a cell stored in part.
            EXPECT_EQ(st.integer(1), 4208) << st.text(0) << " is not whole";
        }
        return got;
    };
    const std::vector<std::string> left = stored();
    ASSERT_GE(left.size(), 2u);
    // The stored names must be a prefix of the list: three cells left means US5WA007, US5WA003 and
    // US5WA005, in that order. This holds even though four readers may finish in another order.
    EXPECT_EQ(left, std::vector<std::string>(names.begin(), names.begin() + std::ptrdiff_t(left.size())));

    const ToolRun again = chartadmin(root.path(), {"import", "(S57 KILL)", QString::fromStdString(enc.string())});
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    std::vector<std::string> all = stored();
    // After the second run only the set of names matters, not their order. Comparing sorted
    // vectors also catches a cell stored twice.
    std::sort(all.begin(), all.end());
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
}

// A list of cell files, each with its updates beside it, is imported as one
// set: every cell, and one verifier log that holds the
// checks of all of them (one import per file rewrote the log each time and
// kept the last cell's checks only).
TEST(Chartadmin, AListOfCellsIsImportedAsOneSet)
{
    if (!std::filesystem::exists(tool().toStdString())) GTEST_SKIP() << "chartadmin not built";
    TempFolder root;
    const std::filesystem::path cells = std::filesystem::path(root.path()) / "cells";
    const std::vector<std::string> names = {"US5WA012", "US5WA010", "US5WA011"};
    voldra_test::writeCopiedExchangeSet(cells, cellFolder(), names, {".000", ".001", ".002"});
    ASSERT_EQ(chartadmin(root.path(), {"install", "(S57 LIST)"}).code, 0);
    QStringList args{"--readers", "3", "import", "(S57 LIST)"};
    // Each cell has its own folder, as in cells/US5WA012/US5WA012.000, and only the base files are
    // named.
    for (const auto& name : names) args << QString::fromStdString((cells / name / (name + ".000")).string());
    const ToolRun imported = chartadmin(root.path(), args);
    ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
    // The tool lists datasets by name, while the cells were passed as 012, 010, 011.
    std::string listed;  // by name
    for (const char* name : {"US5WA010", "US5WA011", "US5WA012"})
        listed += name + std::string("\t40\t2\t20200109\t15000\t5\n");
    EXPECT_EQ(chartadmin(root.path(), {"datasets", "(S57 LIST)"}).out, listed);

    std::string log;
    // The log is found by its file name anywhere below the root, so the test does not depend on
    // its folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
        if (entry.path().filename() == "s573ver.log") {
            std::ifstream in(entry.path());
            log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    ASSERT_FALSE(log.empty()) << "no verifier log";
    // The full path ties each entry to its cell, and "with 2" to the two update files beside it.
    for (const auto& name : names)
        EXPECT_NE(log.find("Checking " + (cells / name / (name + ".000")).string() + " with 2"), std::string::npos)
            << name << " is not in the verifier log:\n"
            << log;
}
