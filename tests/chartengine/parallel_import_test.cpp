// Exchange sets of many cells, read on several threads: the chart set comes
// out byte for byte as from one cell after another, the cells go in in the
// order of the catalogue, a damaged cell is refused alone, and a stop
// leaves whole datasets only.
#include "support/chart_fixture.h"
#include "tests/common/reference_exchange_set.h"

#include "chartengine/chart_set_service.h"
#include "chartengine/store.h"
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace chartengine;
using namespace chartengine::testing;

namespace {

// Every row of every table of a chart set (the R*Tree's own tables too), in
// storage order, each value with its type and bytes.
std::string dumpChartSet(const ChartLibrary& lib, const std::string& set)
{
    store::Connection c(lib.chartSetFile(set), store::Connection::Mode::ReadOnly);
    std::vector<std::string> tables;
    {
        auto st = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (st.step()) tables.push_back(st.text(0));
    }
    std::string out;
    for (const auto& table : tables) {
        out += "table " + table + "\n";
        auto st = c.prepare("SELECT * FROM \"" + table + "\"");
        sqlite3_stmt* s = st.handle();
        while (st.step()) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const int type = sqlite3_column_type(s, i);
                out += std::to_string(type) + ":";
                if (type == SQLITE_INTEGER) {
                    out += std::to_string(sqlite3_column_int64(s, i));
                } else if (type == SQLITE_FLOAT) {
                    out += std::to_string(sqlite3_column_double(s, i));
                } else if (type != SQLITE_NULL) {
                    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
                    out.append(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                }
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

std::vector<std::string> datasetsInStorageOrder(const ChartLibrary& lib, const std::string& set)
{
    store::Connection c(lib.chartSetFile(set), store::Connection::Mode::ReadOnly);
    auto st = c.prepare("SELECT name FROM datasets ORDER BY dsid");
    std::vector<std::string> names;
    while (st.step()) names.push_back(st.text(0));
    return names;
}

// The events an import gave, as text lines in their order.
std::vector<std::string> eventLines(const RecordingEvents& events)
{
    std::vector<std::string> lines;
    for (const auto& e : events.events)
        lines.push_back(std::to_string(e.event) + "/" + std::to_string(e.kind) + " " + e.name + " " + e.text + " " +
                        std::to_string(e.result));
    return lines;
}

struct ImportRun {
    HRESULT result = E_FAIL;
    ImportSummary summary;
    RecordingEvents events;
};

ImportRun importWith(ChartLibrary& lib, const std::string& set, const std::string& source, int readers)
{
    ImportRun r;
    CatalogueManager m(lib);
    m.setEvents(&r.events);
    m.setTargetDatabase(set);
    m.setImportDate("2026-12-14T08:00:00");
    m.setReaders(readers);
    r.result = m.import(source);
    r.summary = m.summary();
    return r;
}

// Six copies of the real cell with its updates, listed out of alphabetical
// order in the catalogue.
const std::vector<std::string> kNames = {"US5WA005", "US5WA001", "US5WA004", "US5WA000", "US5WA003", "US5WA002"};

}  // namespace

TEST(ParallelImport, ChartSetEqualsOneCellAfterAnotherInTheCataloguesOrder)
{
    TempFolder tmp;
    const fs::path enc = fs::path(tmp.path()) / "set" / "ENC_ROOT";
    voldra_test::writeCopiedExchangeSet(enc, cellFolder(), kNames, {".000", ".001", ".002"});
    ChartLibrary lib = ChartLibrary::forProgramFolder(tmp.path());

    const ImportRun serial = importWith(lib, "Serial", enc.string(), 1);
    const ImportRun parallel = importWith(lib, "Parallel", enc.string(), 4);
    ASSERT_EQ(serial.result, S_OK) << serial.events.errors();
    ASSERT_EQ(parallel.result, S_OK) << parallel.events.errors();
    EXPECT_EQ(parallel.summary.datasetsImported, 6);

    // Written in the catalogue's order, whatever order the reading ended in.
    EXPECT_EQ(datasetsInStorageOrder(lib, "Parallel"), kNames);
    std::vector<std::string> verdicts;
    for (const auto& e : parallel.events.events)
        if (e.event == 2) verdicts.push_back(e.name);
    EXPECT_EQ(verdicts, kNames);
    // The same events in the same order (the chart set's name aside).
    std::vector<std::string> serialLines = eventLines(serial.events), parallelLines = eventLines(parallel.events);
    for (auto* lines : {&serialLines, &parallelLines})
        for (auto& l : *lines) {
            for (const char* set : {"Serial", "Parallel"})
                for (auto at = l.find(set); at != std::string::npos; at = l.find(set))
                    l.replace(at, std::strlen(set), "SET");
        }
    EXPECT_EQ(parallelLines, serialLines);

    // Byte for byte, but for the chart set's own name.
    std::string a = dumpChartSet(lib, "Serial"), b = dumpChartSet(lib, "Parallel");
    EXPECT_NE(a.find("US5WA003"), std::string::npos);
    for (auto* dump : {&a, &b})
        for (const char* set : {"Serial", "Parallel"})
            for (auto at = dump->find(set); at != std::string::npos; at = dump->find(set))
                dump->replace(at, std::strlen(set), "SET");
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the chart sets differ";

    // Each copy holds the whole cell with its updates.
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(lib, "Parallel", db), S_OK);
    for (const auto& name : kNames) {
        DatasetInfo info;
        ASSERT_EQ(db->datasetInfo(ObjectId::forDataset(name), info), S_OK) << name;
        EXPECT_EQ(info.updateNumber, "2") << name;
    }
}

TEST(ParallelImport, ADamagedCellIsRefusedAloneAndKeepsWhatTheSetHad)
{
    TempFolder tmp;
    const fs::path enc = fs::path(tmp.path()) / "set" / "ENC_ROOT";
    voldra_test::writeCopiedExchangeSet(enc, cellFolder(), kNames, {".000", ".001", ".002"});
    ChartLibrary lib = ChartLibrary::forProgramFolder(tmp.path());
    // Both sets already hold US5WA004 as it was before its updates.
    {
        const fs::path old = fs::path(tmp.path()) / "old";
        fs::create_directories(old);
        fs::copy_file(cellFile(), old / "US5WA004.000");
        for (const char* set : {"Serial", "Parallel"})
            ASSERT_EQ(importWith(lib, set, (old / "US5WA004.000").string(), 1).result, S_OK);
    }
    // US5WA004's base cell in the set is damaged deep inside (GDAL finds it
    // while the cell is being written), US5WA000's is cut short.
    auto damage = [&](const std::string& name, auto change) {
        const fs::path file = enc / name / (name + ".000");
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        change(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    damage("US5WA004", [](std::string& bytes) {
        std::size_t pos = 0;
        for (int record = 0; record < 2000; ++record) pos += static_cast<std::size_t>(std::stoul(bytes.substr(pos, 5)));
        bytes.replace(pos + 24, 12, "XXXXXXXXXXXX");
    });
    damage("US5WA000", [](std::string& bytes) { bytes.resize(bytes.size() * 6 / 10); });

    const ImportRun serial = importWith(lib, "Serial", enc.string(), 1);
    const ImportRun parallel = importWith(lib, "Parallel", enc.string(), 4);
    for (const ImportRun* r : {&serial, &parallel}) {
        EXPECT_EQ(r->result, E_INVALIDARG);
        EXPECT_EQ(r->summary.datasetsImported, 4);
        EXPECT_EQ(r->summary.datasetsFailed, 2);
        EXPECT_NE(r->events.errors().find("US5WA004.000"), std::string::npos) << r->events.errors();
        EXPECT_NE(r->events.errors().find("US5WA000.000"), std::string::npos) << r->events.errors();
    }
    // The damaged cells are not in the set, the old US5WA004 stays as it was.
    EXPECT_EQ(datasetsInStorageOrder(lib, "Parallel"),
              (std::vector<std::string>{"US5WA004", "US5WA005", "US5WA001", "US5WA003", "US5WA002"}));
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(lib, "Parallel", db), S_OK);
    DatasetInfo info;
    ASSERT_EQ(db->datasetInfo(ObjectId::forDataset("US5WA004"), info), S_OK);
    EXPECT_EQ(info.updateNumber, "0");
    db.reset();
    std::string a = dumpChartSet(lib, "Serial"), b = dumpChartSet(lib, "Parallel");
    for (auto* dump : {&a, &b})
        for (const char* set : {"Serial", "Parallel"})
            for (auto at = dump->find(set); at != std::string::npos; at = dump->find(set))
                dump->replace(at, std::strlen(set), "SET");
    EXPECT_TRUE(a == b) << "the chart sets differ";
}

// Stopped from the second cell's verdict: the first two cells are in the
// set, whole, and nothing of the cells being read ahead.
TEST(ParallelImport, AStopLeavesWholeDatasetsOnly)
{
    TempFolder tmp;
    const fs::path enc = fs::path(tmp.path()) / "set" / "ENC_ROOT";
    voldra_test::writeCopiedExchangeSet(enc, cellFolder(), kNames, {".000", ".001", ".002"});
    ChartLibrary lib = ChartLibrary::forProgramFolder(tmp.path());
    class StoppingEvents final : public IImportEvents {
    public:
        explicit StoppingEvents(CatalogueManager& m) : m_(m) {}
        void changing(const std::string&) override {}
        void importResult(const std::string&, const std::string&, HRESULT) override
        {
            if (++verdicts == 2) m_.stop();
        }
        void changed(const std::string&) override {}
        void info(const std::string&) override {}
        void fileErrors(int, const std::string&, const std::string&, int&) override {}
        int verdicts = 0;

    private:
        CatalogueManager& m_;
    };
    CatalogueManager m(lib);
    StoppingEvents events(m);
    m.setEvents(&events);
    m.setTargetDatabase("Stopped");
    m.setReaders(4);
    EXPECT_EQ(m.import(enc.string()), E_CANCELLED);
    EXPECT_EQ(events.verdicts, 2);
    EXPECT_EQ(datasetsInStorageOrder(lib, "Stopped"), (std::vector<std::string>{"US5WA005", "US5WA001"}));
    store::Connection c(lib.chartSetFile("Stopped"), store::Connection::Mode::ReadOnly);
    auto check = c.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    auto count = c.prepare("SELECT COUNT(*) FROM objects");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 2 * 4208);
}

// The catalogue's entries are checked against their CRCs on several
// threads; what they find is reported in the catalogue's order, by the
// import and by the chart-set service alike, and the other files go in.
TEST(ParallelImport, DamagedFilesAreReportedInTheCataloguesOrder)
{
    TempFolder tmp;
    const fs::path enc = fs::path(tmp.path()) / "set" / "ENC_ROOT";
    voldra_test::writeCopiedExchangeSet(enc, cellFolder(), kNames, {".000", ".001", ".002"});
    // The catalogue again, with CRCs: two entries' do not match their files.
    std::vector<std::string> files;
    for (const auto& name : kNames)
        for (const char* ext : {".000", ".001", ".002"}) files.push_back(name + "\\" + name + ext);
    const std::vector<std::string> damaged = {"US5WA001\\US5WA001.000", "US5WA000\\US5WA000.002"};
    std::ofstream(enc / "CATALOG.031", std::ios::binary | std::ios::trunc)
        << voldra_test::catalogueFile(files, [&](const std::string& f) -> std::string {
               if (std::find(damaged.begin(), damaged.end(), f) != damaged.end()) return "0BADC0DE";
               std::string rel = f;
               std::replace(rel.begin(), rel.end(), '\\', '/');
               std::ifstream in(enc / rel, std::ios::binary);
               const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
               char text[16];
               std::snprintf(text, sizeof text, "%08X",
                             core::Crc32Update(bytes.data(), bytes.size(), core::kCrc32StandardStart) ^ 0xFFFFFFFFu);
               return text;
           });

    ChartLibrary lib = ChartLibrary::forProgramFolder(tmp.path());
    const ImportRun run = importWith(lib, "Checked", enc.string(), 4);
    EXPECT_EQ(run.result, E_INVALIDARG);
    std::vector<std::string> refused;
    for (const auto& e : run.events.events)
        if (e.event == 5 && e.kind == kImportErrors) refused.push_back(e.name);
    // Then the updates left without their base cell.
    EXPECT_EQ(refused, (std::vector<std::string>{"US5WA001.000", "US5WA000.002", "US5WA001.001", "US5WA001.002"}));
    // The cell without its base file stays out; the one without its last
    // update goes in with the first.
    EXPECT_EQ(datasetsInStorageOrder(lib, "Checked"),
              (std::vector<std::string>{"US5WA005", "US5WA004", "US5WA000", "US5WA003", "US5WA002"}));
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(lib, "Checked", db), S_OK);
    DatasetInfo info;
    ASSERT_EQ(db->datasetInfo(ObjectId::forDataset("US5WA000"), info), S_OK);
    EXPECT_EQ(info.updateNumber, "1");
    db.reset();

    ExchangeSetContents contents;
    ASSERT_TRUE(readExchangeSet(enc.parent_path().string(), contents));
    EXPECT_EQ(contents.problems,
              (std::vector<std::string>{"US5WA001/US5WA001.000: does not match its CRC",
                                        "US5WA000/US5WA000.002: does not match its CRC"}));
    ASSERT_EQ(contents.cells.size(), 6u);  // US5WA001 with its updates alone
    EXPECT_EQ(contents.cells[1].first, "US5WA001");
    EXPECT_EQ(contents.cells[1].second.front().number, 1);
}
