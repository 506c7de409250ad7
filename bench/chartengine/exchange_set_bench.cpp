// Importing an exchange set against GDAL's own ogr2ogr, side by side in one
// run: an exchange set of copies of the real cell US5WA22M with its two
// updates under other names, its catalogue giving each file's CRC as real
// ones do (made at the start, in a temporary folder),
//  - "ogr2ogr": `ogr2ogr -f SQLite` of each cell into a file of its own,
//    one cell after another;
//  - "import, 1 reader": chartadmin's import of the whole set with its cells
//    read one after another (as before the import read on every core);
//  - "import": the same with the cells read on every processor the process
//    may use (taskset limits them);
//  - "chartadmin, catalogue" and "chartadmin, list of files": the import as
//    a user runs it, `chartadmin import SET ENC_ROOT` and `chartadmin import
//    SET a.000 b.000 ...` (each a program of its own);
// and one cell alone, ogr2ogr against chartadmin's import (each a program
// of its own), in processor time with its user and system parts and the
// page faults.  Before each run what earlier runs wrote is written back to
// the disk, outside the count.  Each figure is the median
// of the rounds (each round runs every side once, in turn), printed with
// the machine's load.  Goals: the set in under 0.15 x ogr2ogr's wall time
// with 8 processors; chartadmin with the catalogue and with the list of
// files each at most 0.25 x with 4; one cell in less processor time than
// ogr2ogr.
//
//   exchange_set_bench [--cells N] [--rounds R] [--single-rounds R] [--write-set DIR]
// --write-set only writes the exchange set into DIR (for runs by hand).
#include "chartengine/chart_library.h"
#include "chartengine/s57_import.h"
#include "tests/common/reference_exchange_set.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace chartengine;

namespace {

class NoEvents final : public IImportEvents {
public:
    void changing(const std::string&) override {}
    void importResult(const std::string&, const std::string&, HRESULT hr) override
    {
        if (Failed(hr)) ++failed;
    }
    void changed(const std::string&) override {}
    void info(const std::string&) override {}
    void fileErrors(int, const std::string&, const std::string&, int&) override {}
    int failed = 0;
};

struct Cost {
    double wallMs = 0, userMs = 0, systemMs = 0;
    long minorFaults = 0, majorFaults = 0;
    double cpuMs() const { return userMs + systemMs; }
};

double ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

Cost operator-(const rusage& a, const rusage& b)
{
    Cost c;
    c.userMs = ms(a.ru_utime) - ms(b.ru_utime);
    c.systemMs = ms(a.ru_stime) - ms(b.ru_stime);
    c.minorFaults = a.ru_minflt - b.ru_minflt;
    c.majorFaults = a.ru_majflt - b.ru_majflt;
    return c;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a command to its end, its output dropped; false when it fails.  The
// child is started without a copy of this process's memory (posix_spawn):
// after the set imports this process is large, and a forked child would
// pay, in its own processor time, for releasing that copy when it starts
// the program.
bool run(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The wall time and the processor time and page faults of `who`
// (RUSAGE_SELF or RUSAGE_CHILDREN) that `work` takes.
template <class F>
Cost measure(int who, F work)
{
    rusage before{}, after{};
    getrusage(who, &before);
    const double t0 = nowMs();
    work();
    const double t1 = nowMs();
    getrusage(who, &after);
    Cost c = after - before;
    c.wallMs = t1 - t0;
    return c;
}

void runOrExit(const std::vector<std::string>& args)
{
    if (run(args)) return;
    std::fprintf(stderr, "exchange_set_bench: %s failed on %s\n", args.front().c_str(), args.back().c_str());
    std::exit(1);
}

// Writes what earlier runs left in the disk cache before a run starts: a
// program that writes while much is waiting to be written is made to write
// it back itself, in its own processor time, so that one side would pay for
// what the other (or the set imports before) wrote.
void settleDisk() { ::sync(); }

// ogr2ogr of each cell into a new SQLite file, one after another.
Cost ogr2ogr(const std::vector<std::string>& cells, const fs::path& out)
{
    fs::remove_all(out);
    fs::create_directories(out);
    settleDisk();
    const Cost c = measure(RUSAGE_CHILDREN, [&] {
        for (const auto& cell : cells)
            runOrExit({"ogr2ogr", "-f", "SQLite", (out / (fs::path(cell).stem().string() + ".sqlite")).string(), cell});
    });
    fs::remove_all(out);
    return c;
}

// chartadmin's import of one cell into a new chart set, as a program of its
// own (started as ogr2ogr is).
Cost chartadmin(const std::string& cell, const fs::path& programFolder)
{
    fs::remove_all(programFolder);
    fs::create_directories(programFolder);
    settleDisk();
    const Cost c = measure(RUSAGE_CHILDREN, [&] {
        runOrExit({VOLDRA_CHARTADMIN, "--root", programFolder.string(), "import", "Bench", cell});
    });
    fs::remove_all(programFolder);
    return c;
}

// chartadmin's import of an exchange set or a list of cell files into a new
// chart set, as a program of its own.
Cost chartadminSet(const std::vector<std::string>& sources, const fs::path& programFolder)
{
    fs::remove_all(programFolder);
    fs::create_directories(programFolder);
    settleDisk();
    std::vector<std::string> args{VOLDRA_CHARTADMIN, "--root", programFolder.string(), "import", "Bench"};
    args.insert(args.end(), sources.begin(), sources.end());
    const Cost c = measure(RUSAGE_CHILDREN, [&] { runOrExit(args); });
    fs::remove_all(programFolder);
    return c;
}

// Our import of `source` (a cell or an exchange set) into a new chart set,
// in this process.
Cost import(const std::string& source, const fs::path& programFolder, int readers, std::size_t expected)
{
    fs::remove_all(programFolder);
    fs::create_directories(programFolder);
    settleDisk();
    ChartLibrary library = ChartLibrary::forProgramFolder(programFolder.string());
    library.create("Bench");
    const Cost c = measure(RUSAGE_SELF, [&] {
        CatalogueManager m(library);
        NoEvents events;
        m.setEvents(&events);
        m.setTargetDatabase("Bench");
        m.setReaders(readers);
        const HRESULT hr = m.import(source);
        if (Failed(hr) || events.failed || m.summary().datasetsImported != int(expected)) {
            std::fprintf(stderr, "exchange_set_bench: the import failed (0x%08X, %d imported)\n", unsigned(hr),
                         m.summary().datasetsImported);
            std::exit(1);
        }
    });
    fs::remove_all(programFolder);
    return c;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::vector<Cost> runs;
    double wall() const
    {
        return pick([](const Cost& c) { return c.wallMs; });
    }
    double cpu() const
    {
        return pick([](const Cost& c) { return c.cpuMs(); });
    }
    double user() const
    {
        return pick([](const Cost& c) { return c.userMs; });
    }
    double system() const
    {
        return pick([](const Cost& c) { return c.systemMs; });
    }
    double faults() const
    {
        return pick([](const Cost& c) { return double(c.minorFaults + c.majorFaults); });
    }
    template <class F>
    double pick(F f) const
    {
        std::vector<double> v;
        for (const auto& c : runs) v.push_back(f(c));
        return median(v);
    }
    double spreadLow() const
    {
        double m = 1e300;
        for (const auto& c : runs) m = std::min(m, c.wallMs);
        return m;
    }
    double spreadHigh() const
    {
        double m = 0;
        for (const auto& c : runs) m = std::max(m, c.wallMs);
        return m;
    }
};

std::string load()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

void row(const char* name, const Series& s, double reference)
{
    std::printf(
        "  %-22s wall %8.0f ms (%.0f .. %.0f)  cpu %8.0f ms (user %.0f, system %.0f)  faults %8.0f  wall/ogr2ogr "
        "%.3f\n",
        name, s.wall(), s.spreadLow(), s.spreadHigh(), s.cpu(), s.user(), s.system(), s.faults(),
        reference > 0 ? s.wall() / reference : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    int cells = 16, rounds = 3, singleRounds = 7;
    std::string writeSet;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cells") && i + 1 < argc) {
            cells = std::clamp(std::atoi(argv[++i]), 1, 999);
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--single-rounds") && i + 1 < argc) {
            singleRounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--write-set") && i + 1 < argc) {
            writeSet = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: exchange_set_bench [--cells N] [--rounds R] [--single-rounds R] [--write-set DIR]\n");
            return 2;
        }
    }
    growAllocatorHeapsInLargeSteps();  // as chartadmin and setup do
    const std::string cellFolder = std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M";
    std::string templ = (fs::temp_directory_path() / "exchange-set-bench-XXXXXX").string();
    if (writeSet.empty() && !mkdtemp(templ.data())) return 1;
    const fs::path work = writeSet.empty() ? fs::path(templ) : fs::path(writeSet);
    const fs::path encRoot = work / "ENC_ROOT";
    std::vector<std::string> names, files;
    for (int i = 0; i < cells; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "US5WA%03d", i);
        names.push_back(name);
        files.push_back((encRoot / name / (std::string(name) + ".000")).string());
    }
    voldra_test::writeCopiedExchangeSet(encRoot, cellFolder, names, {".000", ".001", ".002"}, true);
    if (!writeSet.empty()) return 0;

    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::printf("exchange set of %d cells (US5WA22M with 2 updates, copied), %d processors usable, load %s\n", cells,
                CPU_COUNT(&set), load().c_str());

    Series ogr, serial, parallel, byCatalogue, byList;
    for (int r = 0; r < rounds; ++r) {
        ogr.runs.push_back(ogr2ogr(files, work / "ogr"));
        serial.runs.push_back(import(encRoot.string(), work / "serial", 1, std::size_t(cells)));
        parallel.runs.push_back(import(encRoot.string(), work / "parallel", 0, std::size_t(cells)));
        byCatalogue.runs.push_back(chartadminSet({encRoot.string()}, work / "catalogue"));
        byList.runs.push_back(chartadminSet(files, work / "list"));
    }
    std::printf("set, median of %d rounds (wall spread in brackets):\n", rounds);
    row("ogr2ogr, one by one", ogr, ogr.wall());
    row("import, 1 reader", serial, ogr.wall());
    row("import", parallel, ogr.wall());
    row("chartadmin, catalogue", byCatalogue, ogr.wall());
    row("chartadmin, list", byList, ogr.wall());
    const double setRatio = parallel.wall() / ogr.wall();
    std::printf("  import with %d processors: %.3f x ogr2ogr  (goal < 0.15 with 8), %.2f x the 1-reader import\n",
                CPU_COUNT(&set), setRatio, parallel.wall() / serial.wall());
    const auto goal = [](double ratio) { return ratio <= 0.25 ? "goal met" : "GOAL MISSED"; };
    std::printf(
        "  chartadmin with %d processors: catalogue %.3f x ogr2ogr (%s), list of files %.3f x (%s)  (goal "
        "<= 0.25 with 4)\n",
        CPU_COUNT(&set), byCatalogue.wall() / ogr.wall(), goal(byCatalogue.wall() / ogr.wall()),
        byList.wall() / ogr.wall(), goal(byList.wall() / ogr.wall()));

    Series ogrOne, importOne;
    for (int r = 0; r < singleRounds; ++r) {
        ogrOne.runs.push_back(ogr2ogr({files.front()}, work / "ogr"));
        importOne.runs.push_back(chartadmin(files.front(), work / "one"));
    }
    std::printf("one cell, each a program of its own, median of %d rounds:\n", singleRounds);
    row("ogr2ogr", ogrOne, ogrOne.wall());
    row("chartadmin import", importOne, ogrOne.wall());
    std::printf("  chartadmin's processor time: %.2f x ogr2ogr's, system time %.2f x, page faults %.2f x  (goal < 1)\n",
                importOne.cpu() / ogrOne.cpu(), importOne.system() / ogrOne.system(),
                importOne.faults() / ogrOne.faults());
    std::printf("load at the end %s\n", load().c_str());
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
