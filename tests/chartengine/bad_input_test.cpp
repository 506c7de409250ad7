// Exchange sets and bad input: catalogue entries outside the exchange set,
// invalid names, truncated and corrupt cells, broken update sequences.  A
// failed dataset is reported and leaves the chart set as it was.
#include "support/chart_fixture.h"
#include "tests/common/iso8211_record.h"

#include "chartengine/iso8211.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace chartengine;
using namespace chartengine::testing;

namespace {

// Ends a subfield of variable length; subfields of fixed width follow one another without it.
constexpr char UT = 0x1F;
// Ends a field, and also the directory of a record, which is how forEachField finds the
// directory's end.
constexpr char FT = 0x1E;

using voldra_test::isoRecord;

struct CatalogueEntry {
    std::string file;
};

// A catalogue listing these files; `crcs` gives the CRC of an entry by file name.
void writeCatalogue(const fs::path& path, const std::vector<std::string>& files,
                    const std::map<std::string, std::string>& crcs = {})
{
    // Callers name folders that do not exist yet, and an output stream would not make them.
    fs::create_directories(path.parent_path());
    // The CRC is looked up by the entry exactly as listed, backslashes included. An entry without
    // one gets an empty string.
    std::ofstream(path, std::ios::binary) << voldra_test::catalogueFile(
        files, [&](const std::string& f) { return crcs.count(f) ? crcs.at(f) : std::string(); });
}

// An update file holding only its dataset identification, of the given
// edition and update number (edition "0" cancels the cell), with `comment`
// in its comment subfield.
void writeUpdateHeader(const fs::path& path, const std::string& edition, const std::string& update,
                       const std::string& comment = {})
{
    // The descriptive record: it names the subfields of each field and gives their formats. The
    // data strings below must follow these formats character by character, in the same order.
    std::string out =
        isoRecord(true,
                  {{"0000", std::string("0000;&   US5WA22M") + FT},
                   {"0001", std::string("0100;&   ISO 8211 Record Identifier") + UT + UT + "(I(5))" + FT},
                   {"DSID",
                    std::string("1600;&   Data set identification field") + UT +
                        "RCNM!RCID!EXPP!INTU!DSNM!EDTN!UPDN!UADT!ISDT!STED!PRSP!PSDN!PRED!PROF!AGEN!COMT" + UT +
                        "(A(2),I(10),A(1),A(1),3A,2A(8),A(4),A(1),2A,A(1),A(5),A)" + FT},
                   {"DSSI",
                    std::string("1600;&   Data set structure information field") + UT +
                        "DSTR!AALL!NALL!NOMR!NOCR!NOGR!NOLR!NOIN!NOCN!NOED!NOFA" + UT + "(3I(1),8I(5))" + FT}});
    // Laid out after the DSID format: "DS" and ten digits, then "2" and "5" as two subfields of
    // one character. The name takes the path's extension without its dot, so the path must have
    // one: x.003 gives US5WA22M.003. Name, edition and update end in UT, the two dates have eight
    // characters each, and the lone UT after "03.1" and "1" is an empty PSDN.
    const std::string dsid = std::string("DS0000000001") + "25" + "US5WA22M." + path.extension().string().substr(1) +
        UT + edition + UT + update + UT + "20200301" + "20200301" + "03.1" + "1" + UT + "2.0" + UT + "1" + "00550" +
        comment + UT + FT;
    // "211" fills the three one-digit subfields, and the forty zeros are the eight counts of five
    // digits each. Zero counts agree with a file that holds nothing but its identification.
    const std::string dssi = std::string("211") + std::string(40, '0') + FT;  // no records declared
    out += isoRecord(false, {{"0001", std::string("00001") + FT}, {"DSID", dsid}, {"DSSI", dssi}});
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << out;
}

// Replaces an existing target, so a test can lay files over those of an earlier step.
void copyFile(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// What the tests compare before and after an import: the number of objects of the dataset US5WA22M
// and its description.
struct ChartSetState {
    std::size_t objects = 0;
    DatasetInfo info;
};

ChartSetState stateOf(const ChartLibrary& lib, const std::string& set)
{
    ChartSetState s;
    GeoDatabasePtr db;
    // A chart set that cannot be opened looks the same as one without the dataset: 0 objects and a
    // default description. Tests that compare two states therefore also check the first one
    // against known values.
    if (Failed(openChartSet(lib, set, db))) return s;
    db->datasetInfo(ObjectId::forDataset("US5WA22M"), s.info);
    GeoDataSetPtr ds;
    if (Succeeded(db->dataset(ObjectId::forDataset("US5WA22M"), ds))) {
        auto e = ds->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;) ++s.objects;
    }
    return s;
}

// An exchange set holding the real cell with its updates, plus entries that
// must be refused; imported once for the whole program.
class ExchangeSet : public ::testing::Test {
protected:
    // Runs one import that the tests of this suite share. They rely on "Exchange" staying at 4208
    // objects and update 2, so a test that expects an import to succeed must aim it at another
    // chart set.
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder;
        const fs::path root = fs::path(folder_->path()) / "set";
        const fs::path enc = root / "ENC_ROOT";
        // Listed in capitals, stored in a folder of small letters: still found.
        for (const char* ext : {".000", ".001", ".002"})
            copyFile(cellFolder() + "/US5WA22M" + ext, enc / "us5wa22m" / (std::string("US5WA22M") + ext));
        copyFile(cellFile(), root / "OUTSIDE" / "US5XX99M.000");  // exists, but outside ENC_ROOT
        copyFile(cellFile(), enc / "BADNAME" / "bad-name.000");   // not an 8-character dataset name
        // Nine entries: the catalogue itself, the cell with its two updates, a text file, and four
        // bad ones. Of these, two point outside (one relative, one absolute), one is misnamed and
        // one has no file.
        writeCatalogue(enc / "CATALOG.031",
                       {"CATALOG.031", "US5WA22M\\US5WA22M.000", "US5WA22M\\US5WA22M.001", "US5WA22M\\US5WA22M.002",
                        "US5WA22M\\US5WA22M.TXT", "..\\OUTSIDE\\US5XX99M.000", "/etc/US5XX98M.000",
                        "BADNAME\\bad-name.000", "MISSING\\US5XX97M.000"});
        library_ = new ChartLibrary(ChartLibrary::forProgramFolder(folder_->path()));
        library_->create("Exchange");
        CatalogueManager m(*library_);
        // Only this import sets a log folder; the first test reads both logs from it.
        m.setLogFolder(folder_->path() + "/logs");
        events_ = new RecordingEvents;
        m.setEvents(events_);
        m.setTargetDatabase("Exchange");
        // Kept and not checked here: the import is meant to end with an error, which the first
        // test looks at.
        result_ = m.import(root.string());
    }
    // The folder goes last, since the library's chart sets are stored in it.
    static void TearDownTestSuite()
    {
        delete events_;
        delete library_;
        delete folder_;
    }

    // Imports a source into "Exchange" and returns the manager's result.
    static HRESULT importInto(const std::string& source, RecordingEvents& events, const std::string& set = "Exchange")
    {
        // A new manager for each import, so no target, option or event receiver carries over from
        // an earlier one.
        CatalogueManager m(*library_);
        m.setEvents(&events);
        // The result is not looked at here: a refused name shows in the import that follows, which
        // then returns E_NO_DATABASE.
        m.setTargetDatabase(set);
        return m.import(source);
    }

    static TempFolder* folder_;
    static ChartLibrary* library_;
    static RecordingEvents* events_;
    static HRESULT result_;
};

TempFolder* ExchangeSet::folder_ = nullptr;
ChartLibrary* ExchangeSet::library_ = nullptr;
RecordingEvents* ExchangeSet::events_ = nullptr;
HRESULT ExchangeSet::result_ = S_OK;

}  // namespace

TEST_F(ExchangeSet, ImportsTheCellAndRefusesEntriesOutsideOrMisnamed)
{
    // Some entries failed, so the import reports critical errors ...
    EXPECT_EQ(result_, E_INVALIDARG);
    // The catalogue lists its paths with backslashes, while the messages give them with forward
    // slashes.
    const std::string errors = events_->errors();
    EXPECT_NE(errors.find("outside the exchange set: ../OUTSIDE/US5XX99M.000"), std::string::npos) << errors;
    EXPECT_NE(errors.find("outside the exchange set: /etc/US5XX98M.000"), std::string::npos) << errors;
    EXPECT_NE(errors.find("invalid dataset name"), std::string::npos) << errors;
    EXPECT_NE(errors.find("missing: MISSING/US5XX97M.000"), std::string::npos) << errors;
    // Event file names are base names: a receiver making log names from them stays in its folder.
    for (const auto& e : events_->events) {
        // The braces keep the if inside the macro from pairing with this one.
        if (e.event == 5) { EXPECT_EQ(e.name.find('/'), std::string::npos) << e.name; }
    }
    // ... and the good cell is in, with both updates applied.
    const auto s = stateOf(*library_, "Exchange");
    // The base cell alone also has 4208 objects, so this number does not show that the updates
    // were applied. The update number and issue date below do.
    EXPECT_EQ(s.objects, 4208u);
    EXPECT_EQ(s.info.updateNumber, "2");
    EXPECT_EQ(s.info.issueDate, "20200109");
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(*library_, "Exchange", db), S_OK);
    // Counts all datasets of the chart set, whereas stateOf looks at US5WA22M alone and would not
    // notice a stray one.
    EXPECT_EQ(db->datasetKeys().size(), 1u) << "nothing from outside the exchange set";
    // The verifier and compiler logs of the import.
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string verifier = read(folder_->path() + "/logs/s573ver.log");
    const std::string compiler = read(folder_->path() + "/logs/cm933cmp.log");
    EXPECT_NE(verifier.find("ERROR ../OUTSIDE/US5XX99M.000: catalogue entry points outside"), std::string::npos)
        << verifier;
    EXPECT_NE(verifier.find("(skipped)"), std::string::npos);
    EXPECT_NE(compiler.find("US5WA22M: 4208 objects, edition 40, update 2 (2 update files applied)"), std::string::npos)
        << compiler;
    // 0x80070057 is the value of E_INVALIDARG, the result checked at the start of this test.
    EXPECT_NE(compiler.find("Result 0x80070057: 1 imported, 1 failed"), std::string::npos) << compiler;
}

TEST_F(ExchangeSet, TruncatedOrCorruptCellLeavesTheChartSetUntouched)
{
    const auto before = stateOf(*library_, "Exchange");
    ASSERT_EQ(before.objects, 4208u);
    TempFolder tmp;
    std::ifstream in(cellFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        std::string content;
        // The least a message must contain; a case can ask for a more exact text.
        const char* error = "US5WA22M.000";
    };
    std::string corrupt = bytes;
    // The second record's leader: its length field becomes garbage.
    const std::size_t second = static_cast<std::size_t>(std::stoul(bytes.substr(0, 5)));
    // Five characters replace five, so every other byte of the file keeps its place.
    corrupt.replace(second, 5, "9X9X9");
    std::string wrongTerminator = bytes;
    // The last byte of the first record, where its field terminator stands.
    wrongTerminator[second - 1] = 'Z';
    // Whole records, but one deep inside has a garbled directory: only GDAL's
    // reading finds it, after the writing has begun.
    std::size_t pos = 0;
    // Adds up the lengths of the first 2000 records, the descriptive one included, which leaves
    // pos at the start of the next.
    for (int record = 0; record < 2000; ++record) pos += static_cast<std::size_t>(std::stoul(bytes.substr(pos, 5)));
    std::string garbledDirectory = bytes;
    // The directory starts after the 24 bytes of the leader. The record's length stays intact, so
    // stepping from record to record still works.
    garbledDirectory.replace(pos + 24, 12, "XXXXXXXXXXXX");
    // A whole base cell whose identification says update 1 instead of 0.
    std::string updateOne = bytes;
    // Looks for edition 40 followed by update 0, each closed by the subfield terminator. The
    // literal is split because a hex escape takes in every hex digit after it: "\x1f40" would be
    // read as one escape.
    const std::size_t updn = bytes.find(
        "\x1f"
        "40\x1f"
        "0\x1f");
    ASSERT_NE(updn, std::string::npos);
    // Counted from the match: 0 is a terminator, 1 and 2 are "40", 3 is a terminator and 4 is the
    // update number.
    updateOne[updn + 4] = '1';
    // The cuts fall in different places: 60 percent of the file, and 10 bytes into the second
    // record's leader of 24.
    const Case cases[] = {
        {"truncated", bytes.substr(0, bytes.size() * 6 / 10)},
        {"truncated leader", bytes.substr(0, second + 10)},
        {"corrupt leader", corrupt},
        {"missing terminator", wrongTerminator},
        {"garbled directory", garbledDirectory},
        {"empty", ""},
        {"not ISO 8211", std::string(5000, 'A')},
        {"base update 1", updateOne, "a base cell must have update number 0, found 1"},
    };
    for (const auto& c : cases) {
        // Each case gets a folder of its own, because the file must keep the name US5WA22M.000 to
        // count as the cell.
        const fs::path file = fs::path(tmp.path()) / c.what / "US5WA22M.000";
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << c.content;
        RecordingEvents events;
        // A failing HRESULT is negative, so this accepts any failure code.
        EXPECT_LT(importInto(file.string(), events), 0) << c.what;
        EXPECT_EQ(events.count(5, kImportErrors), 1) << c.what;
        EXPECT_NE(events.errors().find("US5WA22M.000"), std::string::npos) << c.what << ": " << events.errors();
        EXPECT_NE(events.errors().find(c.error), std::string::npos) << c.what << ": " << events.errors();
        EXPECT_EQ(events.count(1), 0) << c.what << ": nothing written";
        const auto after = stateOf(*library_, "Exchange");
        EXPECT_EQ(after.objects, before.objects) << c.what;
        EXPECT_EQ(after.info.updateNumber, before.info.updateNumber) << c.what;
    }
}

TEST_F(ExchangeSet, BrokenUpdateSequenceIsRefusedUnlessTheUserContinues)
{
    const auto before = stateOf(*library_, "Exchange");
    TempFolder tmp;
    // Update 2 without update 1.
    copyFile(cellFile(), fs::path(tmp.path()) / "gap" / "US5WA22M.000");
    copyFile(cellFolder() + "/US5WA22M.002", fs::path(tmp.path()) / "gap" / "US5WA22M.002");
    // Update 2 under the name of update 1.
    copyFile(cellFile(), fs::path(tmp.path()) / "renamed" / "US5WA22M.000");
    copyFile(cellFolder() + "/US5WA22M.002", fs::path(tmp.path()) / "renamed" / "US5WA22M.001");
    for (const char* dir : {"gap", "renamed"}) {
        RecordingEvents events;
        EXPECT_LT(importInto((fs::path(tmp.path()) / dir / "US5WA22M.000").string(), events), 0) << dir;
        EXPECT_NE(events.errors().find("update sequence broken"), std::string::npos) << dir << events.errors();
        EXPECT_EQ(stateOf(*library_, "Exchange").info.updateNumber, before.info.updateNumber) << dir;
    }
    // Stop ends the whole import.
    RecordingEvents stop;
    // The same gap as above, but the user's answer now decides the result: stopping gives
    // E_CANCELLED and not the code of a failed dataset.
    stop.answer = kDecisionStop;
    EXPECT_EQ(importInto((fs::path(tmp.path()) / "gap" / "US5WA22M.000").string(), stop), E_CANCELLED);
    // Continue imports the base cell without updates: the reading with the
    // updates ignored.
    // Meanwhile a reader of that chart set sees the dataset whole or not at
    // all: it is written in one transaction.
    library_->create("BaseOnly");
    // Opened before the import starts, so the reader holds its database open while the dataset is
    // being written.
    GeoDatabasePtr readerDb;
    ASSERT_EQ(openChartSet(*library_, "BaseOnly", readerDb), S_OK);
    std::atomic<bool> done{false};
    // Filled by the reader thread alone and read after the join, so it needs no lock.
    std::vector<std::size_t> seen;
    std::thread reader([&] {
        while (!done) {
            GeoQueryPtr q;
            // A new query each round, so that each count reflects the chart set at that moment.
            readerDb->newQuery(q);
            q->setDatasets({ObjectId::forDataset("US5WA22M")});
            q->run();
            std::size_t n = 0;
            auto e = q->objects();
            for (GeoObjectPtr o; e->next(o) == S_OK;) ++n;
            seen.push_back(n);
        }
    });
    RecordingEvents cont;
    cont.answer = kDecisionContinue;
    // Stored and checked only after the join. A failed ASSERT here would leave the test with the
    // thread still joinable, and destroying such a thread ends the program.
    const HRESULT contResult = importInto((fs::path(tmp.path()) / "gap" / "US5WA22M.000").string(), cont, "BaseOnly");
    done = true;
    reader.join();
    EXPECT_EQ(contResult, S_OK) << cont.errors();
    ASSERT_FALSE(seen.empty());
    // Any number between 0 and 4208 would mean that the reader saw a half-written dataset.
    for (auto n : seen) EXPECT_TRUE(n == 0 || n == 4208u) << n;
    const auto base = stateOf(*library_, "BaseOnly");
    std::ifstream ref(cellFolder() + "/GDAL-3.6.2_layer_counts_updates_ignored.tsv");
    std::map<std::string, std::string> want;
    // A line such as "#DSID_UPDN=0" has its equals sign at 10: nine characters from position 1
    // give the key DSID_UPDN, and the rest from 11 is the value.
    for (std::string line; std::getline(ref, line);)
        if (line.rfind("#DSID_", 0) == 0) want[line.substr(1, line.find('=') - 1)] = line.substr(line.find('=') + 1);
    // A key that is not in the reference file yields an empty string, so a lost reference shows as
    // a mismatch.
    EXPECT_EQ(base.info.updateNumber, want["DSID_UPDN"]);
    EXPECT_EQ(base.info.issueDate, want["DSID_ISDT"]);
    EXPECT_EQ(base.info.updateDate, want["DSID_UADT"]);
    EXPECT_EQ(base.info.edition, want["DSID_EDTN"]);
    EXPECT_EQ(base.objects, 4208u);
}

TEST_F(ExchangeSet, AnOlderStateNeverReplacesANewerOne)
{
    const auto before = stateOf(*library_, "Exchange");
    ASSERT_EQ(before.info.updateNumber, "2");
    TempFolder tmp;
    copyFile(cellFile(), fs::path(tmp.path()) / "US5WA22M.000");
    // With only the first update beside it, the cell reaches update 1, one behind the chart set.
    copyFile(cellFolder() + "/US5WA22M.001", fs::path(tmp.path()) / "US5WA22M.001");
    RecordingEvents events;
    EXPECT_LT(importInto((fs::path(tmp.path()) / "US5WA22M.000").string(), events), 0);
    EXPECT_NE(events.errors().find("edition 40 update 1 is older than the chart set's edition 40 update 2"),
              std::string::npos)
        << events.errors();
    EXPECT_EQ(events.count(1), 0);
    EXPECT_EQ(stateOf(*library_, "Exchange").info.updateNumber, "2");
    // The same edition and update again is not older: it is imported anew
    // (into a copy of the chart set).
    ASSERT_EQ(library_->create("SameState"), S_OK);
    // The set is created first, so that the library has its folder and file; the file is then
    // replaced by the filled one. This spares an import and leaves "Exchange" alone.
    fs::copy_file(library_->chartSetFile("Exchange"), library_->chartSetFile("SameState"),
                  fs::copy_options::overwrite_existing);
    // Completes the folder: base and both updates now give edition 40 update 2, the same state as
    // in the copied set.
    copyFile(cellFolder() + "/US5WA22M.002", fs::path(tmp.path()) / "US5WA22M.002");
    RecordingEvents again;
    EXPECT_EQ(importInto((fs::path(tmp.path()) / "US5WA22M.000").string(), again, "SameState"), S_OK) << again.errors();
    // The dataset was written again and not passed over as already present.
    EXPECT_EQ(again.count(1), 1);
    const auto same = stateOf(*library_, "SameState");
    EXPECT_EQ(same.objects, 4208u);
    EXPECT_EQ(same.info.updateNumber, "2");
}

TEST_F(ExchangeSet, ACancellationRemovesTheCell)
{
    // A copy of the imported chart set, so that no import is needed.
    ASSERT_EQ(library_->create("CancelTest"), S_OK);
    // The cancellation empties its target, so it must not run on the shared "Exchange".
    fs::copy_file(library_->chartSetFile("Exchange"), library_->chartSetFile("CancelTest"),
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(stateOf(*library_, "CancelTest").objects, 4208u);
    TempFolder tmp;
    const fs::path dir = fs::path(tmp.path()) / "cancelled";
    for (const char* ext : {".000", ".001", ".002"})
        copyFile(cellFolder() + "/US5WA22M" + ext, dir / (std::string("US5WA22M") + ext));
    // A header of another edition is refused.
    writeUpdateHeader(dir / "US5WA22M.003", "41", "3");
    // The file just written claims edition 41 as update 3 of a cell of edition 40. Its number fits
    // the sequence, so only the edition can be the reason for the refusal.
    RecordingEvents other;
    EXPECT_LT(importInto((dir / "US5WA22M.000").string(), other, "CancelTest"), 0);
    EXPECT_NE(other.errors().find("update of edition 41 for a cell of edition 40"), std::string::npos)
        << other.errors();
    EXPECT_EQ(stateOf(*library_, "CancelTest").objects, 4208u);
    // Edition 0: the producer cancelled the cell.
    writeUpdateHeader(dir / "US5WA22M.003", "0", "3");
    RecordingEvents events;
    // A cancellation succeeds, but with a warning: the user should learn that a cell has gone. The
    // same file name now carries edition 0.
    EXPECT_EQ(importInto((dir / "US5WA22M.000").string(), events, "CancelTest"), S_IMPORT_WARNINGS) << events.errors();
    EXPECT_EQ(events.count(5, kImportWarnings), 1);
    EXPECT_EQ(events.count(1), 1);
    EXPECT_EQ(stateOf(*library_, "CancelTest").objects, 0u);
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(*library_, "CancelTest", db), S_OK);
    // The dataset itself is gone too, not just its objects.
    EXPECT_TRUE(db->datasetKeys().empty());
    EXPECT_EQ(stateOf(*library_, "Exchange").objects, 4208u) << "the original set is untouched";
}

TEST_F(ExchangeSet, MissingSourcesTargetsAndCatalogues)
{
    // Shared by several imports below, so its errors add up; the search for CATALOG.031 runs over
    // all collected so far.
    RecordingEvents events;
    EXPECT_EQ(importInto("/nonexistent/US5WA22M.000", events), E_INVALIDARG);
    TempFolder empty;
    EXPECT_EQ(importInto(empty.path(), events), E_INVALIDARG);
    EXPECT_NE(events.errors().find("CATALOG.031"), std::string::npos);
    // The source is good here; only the target name, with its slash, is refused.
    EXPECT_EQ(importInto(cellFile(), events, "a/b"), E_NO_DATABASE);
    // A new chart set that receives nothing is not left behind.
    EXPECT_EQ(importInto("/nonexistent/US5WA22M.000", events, "(S57 FRESH)"), E_INVALIDARG);
    EXPECT_FALSE(library_->exists("(S57 FRESH)"));
    CatalogueManager m(*library_);
    // Here the setter's own result is checked, which importInto passes over.
    EXPECT_EQ(m.setTargetDatabase("../escape"), E_INVALIDARG);
    // A catalogue that is no ISO 8211 file.
    std::ofstream(fs::path(empty.path()) / "CATALOG.031") << "garbage";
    RecordingEvents e2;
    EXPECT_EQ(importInto(empty.path(), e2), E_INVALIDARG);
    EXPECT_NE(e2.errors().find("unreadable catalogue"), std::string::npos);
}

TEST_F(ExchangeSet, RemovingADataset)
{
    // Uses the chart set written by the continue case, reached through its
    // catalogue file as the chart library does.
    CatalogueManager m(*library_);
    // The detour over "Exchange" ends in the folder of BaseOnly, so the path has to be resolved
    // before the chart set is taken from it.
    EXPECT_EQ(m.openCatalogue(library_->chartSetFolder("BaseOnly") + "../Exchange/../BaseOnly/CM93_3.CAT"), S_OK);
    EXPECT_EQ(m.targetDatabase(), "BaseOnly");
    // Both parts of the path count: here the folder is right but the file is another, and below
    // the file name is right but the folder is outside the library.
    EXPECT_EQ(m.openCatalogue(library_->chartSetFolder("BaseOnly") + "chartset.sqlite"), E_FAIL);
    EXPECT_EQ(m.openCatalogue("/etc/CM93_3.CAT"), E_FAIL);
    EXPECT_TRUE(fs::exists(library_->chartSetFolder("BaseOnly") + "US5WA22M.C00"));
    // The rest needs a dataset to remove.
    if (!library_->exists("BaseOnly") || stateOf(*library_, "BaseOnly").objects == 0) GTEST_SKIP();
    // A reader opened before the removal sees it at its next call.
    GeoDatabasePtr reader;
    ASSERT_EQ(openChartSet(*library_, "BaseOnly", reader), S_OK);
    // Makes the reader use the dataset before the removal, so that anything it keeps from this
    // call would show as stale afterwards.
    ASSERT_EQ(reader->datasetKeys().size(), 1u);
    EXPECT_EQ(m.removeDataset("US5WA22M"), S_OK);
    EXPECT_EQ(stateOf(*library_, "BaseOnly").objects, 0u);
    EXPECT_TRUE(reader->datasetKeys().empty());
    GeoObjectPtr gone;
    // The id names the removed dataset, so it can no longer be resolved to an object.
    EXPECT_EQ(reader->object(ObjectId::fromLongName(550, 1293682620, 12345, "US5WA22M"), gone), E_INVALIDARG);
    // Removing what is no longer there is no error: S_FALSE says that nothing changed. A string
    // that is no dataset name is an error.
    EXPECT_EQ(m.removeDataset("US5WA22M"), S_FALSE);
    EXPECT_EQ(m.removeDataset("../../x"), E_INVALIDARG);
}

namespace {

// Binary mode keeps every byte, so offsets in the string are offsets in the file. A file that
// cannot be opened gives an empty string.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fields of every data record of an ISO 8211 file: calls f(tag, offset
// of the field data, its length) and stops at the first true.
template <class F>
void forEachField(const std::string& bytes, F f)
{
    std::size_t pos = std::stoul(bytes.substr(0, 5));  // after the descriptive record
    // A leader has 24 bytes; fewer left over means the end of the records.
    while (pos + 24 <= bytes.size()) {
        const std::size_t length = std::stoul(bytes.substr(pos, 5));
        // Where the field data begin, counted from the start of the record. The digits read next
        // are the widths of the length, position and tag parts of a directory entry. All of them
        // are taken as they stand, so the input must be an intact file.
        const std::size_t base = std::stoul(bytes.substr(pos + 12, 5));
        const std::size_t sl = static_cast<std::size_t>(bytes[pos + 20] - '0');
        const std::size_t sp = static_cast<std::size_t>(bytes[pos + 21] - '0');
        const std::size_t st = static_cast<std::size_t>(bytes[pos + 23] - '0');
        // An entry is tag, length, position. With widths 4, 3 and 4, "VRID0170006" means 17 bytes
        // of VRID, 6 bytes after the base, and the next entry starts 11 characters on.
        for (std::size_t p = pos + 24; bytes[p] != FT; p += st + sl + sp) {
            const std::string tag = bytes.substr(p, st);
            const std::size_t len = std::stoul(bytes.substr(p + st, sl));
            const std::size_t at = std::stoul(bytes.substr(p + st + sl, sp));
            // Ends the walk through the whole file, not just through this record.
            if (f(tag, pos + base + at, len)) return;
        }
        pos += length;
    }
}

// The byte offset where the record after the first `records` ones begins.
std::size_t recordBoundary(const std::string& bytes, int records)
{
    // The descriptive record counts as one of the records. Asking for more than the file has gives
    // the end of the file.
    std::size_t pos = 0;
    for (int r = 0; r < records && pos < bytes.size(); ++r) pos += std::stoul(bytes.substr(pos, 5));
    return pos;
}

void putInt32(std::string& bytes, std::size_t at, std::int32_t v)
{
    // Lowest byte first: 0x7FFFFFF0 is stored as F0 FF FF 7F.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::int32_t getInt32(const std::string& bytes, std::size_t at)
{
    std::uint32_t u = 0;
    // Goes through an unsigned byte, since a char above 0x7F may be negative and would fill the
    // higher bits with ones.
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(u);
}

// Changes the latitude of the first `count` coordinates (SG2D) of the cell.
std::string shiftLatitudes(std::string bytes, int count, double newLatOrShift, bool absolute)
{
    int done = 0;
    // The callback writes into the string that is being walked. That works because only field data
    // change, never a length or a directory.
    forEachField(bytes, [&](const std::string& tag, std::size_t at, std::size_t) {
        if (tag != "SG2D") return false;
        // The latitude stands first in the field, in units of 1e-7 degrees. Only the first
        // position of each SG2D field is changed, so the count is one of fields.
        const std::int32_t y = getInt32(bytes, at);
        // Even 152 degrees fits in 32 bits: 1,520,000,000 is below 2,147,483,647.
        const double lat = absolute ? newLatOrShift : y / 1e7 + newLatOrShift;
        putInt32(bytes, at, static_cast<std::int32_t>(lat * 1e7));
        // True at the last wanted change ends the walk; with fewer such fields in the file, all of
        // them are changed.
        return ++done >= count;
    });
    return bytes;
}

}  // namespace

TEST_F(ExchangeSet, ADamagedCellNeverReplacesAGoodOne)
{
    const auto before = stateOf(*library_, "Exchange");
    ASSERT_EQ(before.objects, 4208u);
    const std::string base = readBytes(cellFile());
    const std::string update1 = readBytes(cellFolder() + "/US5WA22M.001");
    const std::string update2 = readBytes(cellFolder() + "/US5WA22M.002");
    // An edge record renumbered: every feature using it loses its geometry,
    // while every record is still there.
    std::string lostEdge = base;
    forEachField(lostEdge, [&](const std::string& tag, std::size_t at, std::size_t) {
        // The record type is the first byte of the field, and 130 marks an edge. The record's
        // number follows in the next four bytes, which is why the new one goes to at + 1. Only the
        // first edge is changed.
        if (tag != "VRID" || static_cast<std::uint8_t>(lostEdge[at]) != 130) return false;
        putInt32(lostEdge, at + 1, 0x7FFFFFF0);
        return true;
    });
    struct Case {
        const char* what;
        std::string base, update1;
        const char* error;
    };
    // The files cut at a record boundary hold whole records only, so no length is wrong and just
    // the declared counts give them away. The cell has 17,527 feature and spatial records in all,
    // so a cut after 17,000 records loses more than 500 of them.
    const Case cases[] = {
        {"base cut at a record boundary", base.substr(0, recordBoundary(base, 8)), update1,
         "declares 4208 feature records but holds 0"},
        {"base cut late", base.substr(0, recordBoundary(base, 17000)), update1, "incomplete file"},
        {"update cut at a record boundary", base, update1.substr(0, recordBoundary(update1, 2)),
         "US5WA22M.001: corrupt update file: incomplete file: it declares 2 feature records but holds 0"},
        {"200 latitudes of 152 degrees", shiftLatitudes(base, 200, 152.0, true), update1,
         "objects with positions off the earth"},
        {"latitudes moved 5 degrees north", shiftLatitudes(base, 200, 5.0, false), update1,
         "lie far outside the cell's coverage"},
        {"an edge lost", lostEdge, update1, "geometry lost"},
    };
    for (const auto& c : cases) {
        TempFolder tmp;
        const fs::path dir = fs::path(tmp.path());
        std::ofstream(dir / "US5WA22M.000", std::ios::binary) << c.base;
        std::ofstream(dir / "US5WA22M.001", std::ios::binary) << c.update1;
        // Both updates are always there, so the state offered is not older than the one in the
        // chart set, which would be a reason of its own to refuse it.
        std::ofstream(dir / "US5WA22M.002", std::ios::binary) << update2;
        RecordingEvents events;
        EXPECT_EQ(importInto((dir / "US5WA22M.000").string(), events), E_INVALIDARG) << c.what;
        EXPECT_NE(events.errors().find(c.error), std::string::npos) << c.what << ": " << events.errors();
        EXPECT_EQ(events.count(2), 1) << c.what;
        EXPECT_EQ(events.count(1), 0) << c.what << ": the chart set was not about to change";
        const auto after = stateOf(*library_, "Exchange");
        EXPECT_EQ(after.objects, before.objects) << c.what;
        EXPECT_EQ(after.info.updateNumber, before.info.updateNumber) << c.what;
        // Moved positions could widen the dataset's bounds while the number of objects stays the
        // same, so the bounds are compared too.
        EXPECT_EQ(after.info.bounds.max.lat, before.info.bounds.max.lat) << c.what;
    }
    // Lost geometry is accepted only when the user says so, and still reported.
    TempFolder tmp;
    std::ofstream(fs::path(tmp.path()) / "US5WA22M.000", std::ios::binary) << lostEdge;
    ASSERT_EQ(library_->create("LostEdge"), S_OK);
    // Not importInto, as that has no way to accept lost geometry.
    CatalogueManager m(*library_);
    RecordingEvents events;
    m.setEvents(&events);
    m.setTargetDatabase("LostEdge");
    m.setAcceptLostGeometry(true);
    EXPECT_EQ(m.import(tmp.path() + "/US5WA22M.000"), S_IMPORT_WARNINGS);
    bool reported = false;
    for (const auto& e : events.events)
        if (e.event == 5 && e.kind == kImportWarnings && e.text.find("US5WA22M: geometry lost") != std::string::npos &&
            e.text.find("Couldn't find spatial record") != std::string::npos)
            reported = true;
    EXPECT_TRUE(reported);
    // The features that lost their geometry are kept as objects, so the number is still the full
    // one.
    EXPECT_EQ(stateOf(*library_, "LostEdge").objects, 4208u);
}

TEST_F(ExchangeSet, CataloguesWithWrongCrcsOrNoUsableEntry)
{
    const auto before = stateOf(*library_, "Exchange");
    TempFolder tmp;
    const fs::path root = fs::path(tmp.path());
    for (const char* ext : {".000", ".001", ".002"})
        copyFile(cellFolder() + "/US5WA22M" + ext, root / "good" / "US5WA22M" / (std::string("US5WA22M") + ext));
    // Two equal exchange sets; only the copy is damaged below, so the CRC makes the difference
    // between the two results.
    fs::copy(root / "good", root / "bad", fs::copy_options::recursive);
    // These strings are also the keys of the CRC table, so they must match it exactly.
    const std::vector<std::string> files = {"US5WA22M\\US5WA22M.000", "US5WA22M\\US5WA22M.001",
                                            "US5WA22M\\US5WA22M.002"};
    // CRCs of the real files, as zlib computes them.
    const std::map<std::string, std::string> crcs = {
        {files[0], "1616ECC9"}, {files[1], "d1ee4419"}, {files[2], "3651F5D8"}};
    writeCatalogue(root / "good" / "CATALOG.031", files, crcs);
    ASSERT_EQ(library_->create("CrcSet"), S_OK);
    RecordingEvents good;
    EXPECT_EQ(importInto((root / "good").string(), good, "CrcSet"), S_OK) << good.errors();
    EXPECT_EQ(stateOf(*library_, "CrcSet").info.updateNumber, "2");

    // One flipped byte in the base cell: refused with the CRC named.
    std::string damaged = readBytes(cellFile());
    // Flips one bit and leaves the size as it was. A CRC-32 changes with any single bit.
    damaged[damaged.size() / 2] ^= 0x01;
    std::ofstream(root / "bad" / "US5WA22M" / "US5WA22M.000", std::ios::binary) << damaged;
    writeCatalogue(root / "bad" / "CATALOG.031", files, crcs);
    RecordingEvents bad;
    EXPECT_EQ(importInto((root / "bad").string(), bad), E_INVALIDARG);
    EXPECT_NE(bad.errors().find("does not match the catalogue's 1616ECC9"), std::string::npos) << bad.errors();
    // Once the base cell is refused its updates have nothing to apply to, and they are reported as
    // well.
    EXPECT_NE(bad.errors().find("US5WA22M.001: update file without its base cell"), std::string::npos) << bad.errors();
    EXPECT_EQ(bad.count(1), 0);

    // Only entries outside the set, none of them a cell: an error, every one reported.
    writeCatalogue(root / "none" / "CATALOG.031", {"..\\README.TXT", "/etc/passwd"});
    RecordingEvents none;
    EXPECT_EQ(importInto((root / "none").string(), none), E_INVALIDARG);
    EXPECT_NE(none.errors().find("outside the exchange set: ../README.TXT"), std::string::npos) << none.errors();
    EXPECT_NE(none.errors().find("outside the exchange set: /etc/passwd"), std::string::npos) << none.errors();
    EXPECT_NE(none.errors().find("no usable cell"), std::string::npos) << none.errors();
    // An empty catalogue too.
    writeCatalogue(root / "empty" / "CATALOG.031", {});
    RecordingEvents empty;
    EXPECT_EQ(importInto((root / "empty").string(), empty), E_INVALIDARG);
    EXPECT_NE(empty.errors().find("no usable cell"), std::string::npos) << empty.errors();

    const auto after = stateOf(*library_, "Exchange");
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(after.info.updateNumber, before.info.updateNumber);
}

TEST(Iso8211, ReadsWhatTheWriterWrote)
{
    TempFolder tmp;
    const fs::path p = fs::path(tmp.path()) / "CATALOG.031";
    writeCatalogue(p, {"A\\B.000", "C.001"});
    Iso8211File f;
    std::string error;
    ASSERT_TRUE(f.load(p.string(), error)) << error;
    // One record for each entry: the descriptive record is not among them.
    ASSERT_EQ(f.records().size(), 2u);
    const auto* catd = Iso8211File::find(f.records()[1], "CATD");
    ASSERT_TRUE(catd);
    EXPECT_EQ(catd->value("FILE"), "C.001");
    EXPECT_EQ(catd->value("IMPL"), "BIN");
    // The writer numbers its records from 1, and the value comes back as text with its leading
    // zeros.
    EXPECT_EQ(catd->value("RCID"), "0000000002");
    EXPECT_EQ(catd->value("WLON"), "-122.6");
    // The real cell's identification, read without GDAL.
    Iso8211File::Record first;
    // Scanning goes through the file record by record and hands back the first data record.
    ASSERT_TRUE(Iso8211File::scan(cellFolder() + "/US5WA22M.002", error, &first)) << error;
    const auto* dsid = Iso8211File::find(first, "DSID");
    ASSERT_TRUE(dsid);
    EXPECT_EQ(dsid->value("DSNM"), "US5WA22M.002");
    EXPECT_EQ(dsid->value("UPDN"), "2");
    EXPECT_EQ(dsid->value("EDTN"), "40");
    // A file is read a window at a time: a record longer than the window,
    // then one more, are read whole.
    TempFolder longFolder;
    const fs::path longRecord = fs::path(longFolder.path()) / "US5WA22M.003";
    // The record length has only five digits, so a record cannot exceed 99,999 bytes. 90,000
    // leaves room for the other fields.
    const std::string comment(90000, 'c');
    writeUpdateHeader(longRecord, "40", "3", comment);
    {
        std::ifstream in(longRecord, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t ddr = std::stoul(whole.substr(0, 5));
        // Appends a second copy of the data record, without the descriptive one that ends at ddr.
        std::ofstream(longRecord, std::ios::binary | std::ios::app) << whole.substr(ddr);
    }
    ASSERT_TRUE(Iso8211File::scan(longRecord.string(), error, &first)) << error;
    dsid = Iso8211File::find(first, "DSID");
    ASSERT_TRUE(dsid);
    EXPECT_EQ(dsid->value("UPDN"), "3");
    EXPECT_EQ(dsid->value("COMT"), comment);
    // The missing byte belongs to the last record, so the failure shows that scanning checks the
    // file to its end and does not stop after the record it returns.
    fs::resize_file(longRecord, fs::file_size(longRecord) - 1);
    EXPECT_FALSE(Iso8211File::scan(longRecord.string(), error, &first));
    EXPECT_NE(error.find("truncated or corrupt record"), std::string::npos) << error;
}

TEST(Iso8211, DamagedFilesAreRefusedWithoutHarm)
{
    TempFolder tmp;
    const fs::path p = fs::path(tmp.path()) / "CATALOG.031";
    writeCatalogue(p, {"A\\B.000", "C.001", "D\\E\\F.002"});
    std::ifstream in(p, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fixed seed gives the same damage in every run, so a failure can be repeated.
    std::uint32_t seed = 99;
    // Steps the seed, wrapping at 32 bits, and returns 15 of its upper bits, 0 to 32767. From seed
    // 99 the first draw is 28592, so the first round changes 1 + 28592 % 6 = 3 bytes.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes(good.begin(), good.end());
        const int flips = 1 + static_cast<int>(rnd() % 6);
        for (int f = 0; f < flips; ++f) bytes[rnd() % bytes.size()] = static_cast<std::uint8_t>(rnd());
        // About a third of the rounds also cut the file, possibly down to nothing.
        if (rnd() % 3 == 0) bytes.resize(rnd() % bytes.size());
        Iso8211File file;
        std::string error;
        // Being accepted is no failure: a changed byte may lie in a value and leave the structure
        // whole.
        if (!file.parse(bytes, error)) {
            ++refused;
            EXPECT_FALSE(error.empty());
        }
    }
    // Guards against a parser that accepts everything, with which the loop above would check
    // nothing.
    EXPECT_GT(refused, 100);
}

TEST(Iso8211, CountingTheRecordsOfDamagedCellsIsSafe)
{
    // The real cell's record counts, then its first 100 KB with random bytes
    // changed: refused or counted, never a read outside the file.
    std::string error;
    RecordCounts counts;
    Iso8211File::Record first;
    ASSERT_TRUE(Iso8211File::scan(cellFile(), error, &first, &counts)) << error;
    // The same number as the objects of the imported dataset: each feature record becomes one
    // object.
    EXPECT_EQ(counts.features, 4208u);
    EXPECT_EQ(counts.isolatedNodes, 951u);
    EXPECT_EQ(counts.connectedNodes, 5531u);
    EXPECT_EQ(counts.edges, 6837u);
    EXPECT_EQ(counts.faces, 0u);
    std::ifstream in(cellFile(), std::ios::binary);
    std::string head(100000, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    TempFolder tmp;
    const std::string path = tmp.path() + "/US5WA22M.000";
    std::uint32_t seed = 7;
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 300; ++round) {
        std::string bytes = head;
        // The limit is drawn anew at each pass, but at least one byte is always changed. The
        // position joins two draws, because a single one ends at 32767 and would never reach the
        // rest of the 100,000 bytes.
        for (int f = 0; f < 1 + int(rnd() % 8); ++f)
            bytes[(rnd() * 32768u + rnd()) % bytes.size()] = static_cast<char>(rnd());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        RecordCounts c;
        Iso8211File::Record r;
        std::string e;
        // The result is left out on purpose, as both refusing and counting are allowed.
        Iso8211File::scan(path, e, &r, &c);
        // A record has a leader of at least 24 bytes, so 100,000 bytes cannot hold more than 4166
        // records.
        EXPECT_LE(c.features + c.isolatedNodes + c.connectedNodes + c.edges + c.faces, bytes.size() / 24);
    }
}
