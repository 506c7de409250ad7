/*
 * Reads S-57 exchange sets from a folder and installs them as chart sets or adds them to an
 * installed one. readExchangeSet turns the catalogue into checked cells and a list of problems;
 * identify, install and update start from that result, and the last two pass it to importInto,
 * which stages the files and runs one import. ProgressEvents carries the importer's reports back
 * and records which cells were written. The library is rebuilt from the registry for each
 * operation, so no list of sets is cached here. Install writes its mark first and removes it last,
 * which tells an unfinished set from a whole one.
 */
#include "chartengine/exchange_set_files.h"
#include "chartengine/chart_set_service.h"

#include "chartengine/engine_install.h"
#include "chartengine/iso8211.h"
#include "chartengine/s57_import.h"
#include "chartengine/store.h"
#include "chartengine/types.h"
#include "core/crc32.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace chartengine {

namespace {

using Root = platform::RegistryStore::Root;

// Takes exactly eight characters that from_chars reads to the end as a positive number: "20240315"
// gives 20240315, while "2024031" (seven characters) and "2024-3-1" (reading stops at the dash)
// give 0. The calendar is not checked, only the form.
std::int32_t dateValue(const std::string& text)
{
    if (text.size() != 8) return 0;
    std::int32_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + 8, v);
    return ec == std::errc() && p == text.data() + 8 && v > 0 ? v : 0;
}

bool crcMatches(const fs::path& file, const std::string& want)
{
    // A catalogue entry without a CRC passes unchecked; a file that cannot be opened fails as soon
    // as a CRC is given.
    if (want.empty()) return true;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::uint32_t crc = core::kCrc32StandardStart;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last block is usually short and sets the stream's end state, but gcount still tells
        // how many bytes arrived, so they are counted before the loop condition ends the reading.
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n) crc = core::Crc32Update(buffer.data(), n, crc);
    }
    char got[16];
    // The running value is inverted only here, after the last block. %08X keeps leading zeros, so
    // a CRC of 0xABCD compares as "0000ABCD" and the catalogue's text must have all eight digits;
    // its letter case does not matter.
    std::snprintf(got, sizeof got, "%08X", crc ^ 0xFFFFFFFFu);
    return upperAscii(want) == got;
}

// The issue date of a cell or update file from its identification record.
bool readIssue(const std::string& path, std::int32_t& issue)
{
    Iso8211File::Record first;
    std::string error;
    if (!Iso8211File::scan(path, error, &first)) return false;
    const auto* dsid = Iso8211File::find(first, "DSID");
    if (!dsid) return false;
    // A DSID whose date cannot be read still counts as an identification: the issue becomes 0 and
    // the result is true. Only a failed scan or an absent DSID gives false.
    issue = dateValue(dsid->value("ISDT"));
    return true;
}

// The name a folder gives a chart set: its own name.
std::string folderName(const std::string& folder)
{
    fs::path p = fs::path(folder).lexically_normal();
    // A trailing slash leaves an empty last component: "/media/SET/" has no filename, so its
    // parent "/media/SET" supplies the name "SET".
    if (p.filename().empty()) p = p.parent_path();
    return p.filename().string();
}

// Kept cell files of a chart set by dataset name and number.
std::map<std::string, std::map<int, fs::path>> keptCells(const fs::path& folder)
{
    std::map<std::string, std::map<int, fs::path>> out;
    std::error_code ec;
    // The error_code forms do not throw. A folder that is absent or cannot be read gives an empty
    // map, and an error on the way ends the loop with the entries found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const int n = extensionNumber(upperAscii(p.extension().string()));
        const std::string stem = upperAscii(p.stem().string());
        if (n >= 0 && isValidDatasetName(stem)) out[stem][n] = p;
    }
    return out;
}

// Stands between the importer and the caller's own event receiver: passes each event on when there
// is a receiver, and keeps the error text, the written cells and the refusal flag that importInto
// reads after the import.
class ProgressEvents final : public IImportEvents {
public:
    ProgressEvents(const std::function<void(int)>& progress, int total, IImportEvents* outer)
        : progress_(progress), total_(total), outer_(outer)
    {}
    void changing(const std::string& set) override
    {
        if (outer_) outer_->changing(set);
    }
    void changed(const std::string& set) override
    {
        if (outer_) outer_->changed(set);
    }
    void info(const std::string& text) override
    {
        if (outer_) outer_->info(text);
    }
    void importResult(const std::string& text, const std::string& stem, HRESULT hr) override
    {
        if (outer_) outer_->importResult(text, stem, hr);
        if (Failed(hr)) {
            errors += stem + ": " + text + "; ";
            refused = true;
        } else {
            imported.push_back(stem);
        }
        ++done_;
        // Refused cells count as done too. With three cells the steps are 33, 66 and 100; the cap
        // holds the value at 100 should more results arrive than cells were announced.
        if (progress_ && total_ > 0) progress_(std::min(100, done_ * 100 / total_));
    }
    void fileErrors(int kind, const std::string& file, const std::string& text, int& decision) override
    {
        // The receiver answers first, and its decision is the one tested below. For import errors
        // anything but continue, a skip included, becomes stop; for other kinds the answer stands
        // as given.
        if (outer_) outer_->fileErrors(kind, file, text, decision);
        if (kind == kImportErrors) {
            errors += file + ": " + text + "; ";
            // A cell refused ends the install or update here.
            if (decision != kDecisionContinue) decision = kDecisionStop;
        }
    }
    std::string errors;
    std::vector<std::string> imported;  // cells written, in their order
    bool refused = false;               // a cell was not imported

private:
    // Held by reference, so the function must outlive this object; importInto passes the service's
    // own member.
    const std::function<void(int)>& progress_;
    int total_;
    IImportEvents* outer_;
    int done_ = 0;
};

}  // namespace

ChartSetResult chartSetResultOf(const std::error_code& ec)
{
    if (!ec) return kChartSetOk;
    // The errno values below have their meaning only in these two categories; the number of an
    // error from another category could match one by chance.
    if (ec.category() != std::generic_category() && ec.category() != std::system_category())
        return kChartSetSystemError;
    switch (ec.value()) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kChartSetDiskFull;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kChartSetPathError;
    case EACCES:
    case EPERM:
    case EROFS:
    case EIO:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EXDEV:
    case EBUSY:
    case ETXTBSY: return kChartSetFileSystemError;
    default: return kChartSetSystemError;
    }
}

// Works in three steps: load the catalogue, check its entries in parallel, then gather the good
// ones by cell. False means that no usable cell was found, even if problems were recorded; true
// can come together with problems, so a caller that needs a complete set must look at both.
bool readExchangeSet(const std::string& folder, ExchangeSetContents& out)
{
    out = {};
    const std::string catalogue = CatalogueManager::findCatalogue(folder);
    if (catalogue.empty()) return false;
    std::error_code ec;
    // Links in the root are resolved once here, because the containment test below compares
    // resolved paths as text and would refuse every file if the root were left unresolved.
    const fs::path root = fs::canonical(fs::path(catalogue).parent_path(), ec);
    if (ec) return false;
    Iso8211File cat;
    std::string error;
    if (!cat.load(catalogue, error)) return false;
    out.root = root.string();
    out.name = folderName(folder);
    // Each entry checked on its own (the files read whole for their CRC and
    // identification, on several threads), then taken in the catalogue's
    // order.
    struct Entry {
        std::string file;     // as the catalogue names it, with '/'
        std::string crc;      // as the catalogue gives it
        std::string problem;  // why it is refused
        bool skip = false;    // no dataset file: text files, pictures, the catalogue
        std::string stem;
        ExchangeSetFile f;
        std::uint64_t bytes = 0;
    };
    std::vector<Entry> entries;
    for (CatalogueFile& listed : catalogueFiles(cat)) {
        Entry e;
        e.file = std::move(listed.file);
        e.crc = std::move(listed.crc);
        entries.push_back(std::move(e));
    }
    // Each call writes only to its own entries[i] and otherwise just reads shared values, so no
    // lock is needed. The shared result is filled after all the checks, which keeps its order
    // independent of the threads.
    forEachOnThreads(entries.size(), fileCheckThreads(), [&](std::size_t i) {
        Entry& e = entries[i];
        const std::string& file = e.file;
        std::error_code fc;
        const fs::path rel(file);
        bool bad = file.empty() || rel.is_absolute() || file.find(':') != std::string::npos;
        // Compares whole path components, so "a/../b" is refused but a file called "a..b" is not.
        for (const auto& part : rel)
            if (part == "..") bad = true;
        fs::path resolved;
        if (!bad) {
            // weakly_canonical follows links yet accepts a path whose end does not exist, so an
            // absent file gets past this point and is reported as missing further down.
            resolved = fs::weakly_canonical(matchCase(root, rel), fc);
            // The slash belongs to the comparison: with the root "/media/SET", a file in
            // "/media/SET2" shares the first ten characters but fails at the eleventh.
            bad = fc || resolved.string().compare(0, out.root.size() + 1, out.root + "/") != 0;
        }
        if (bad) {
            e.problem = file + ": outside the exchange set";
            return;
        }
        const int number = extensionNumber(upperAscii(rel.extension().string()));
        e.stem = upperAscii(rel.stem().string());
        // Skipping comes after the containment test, so a text file or picture listed outside the
        // set is still a problem, while one inside it is passed over without a CRC check.
        if (number < 0 || e.stem == "CATALOG") {
            e.skip = true;
            return;
        }
        if (!isValidDatasetName(e.stem)) {
            e.problem = file + ": not a dataset name";
        } else if (!fs::is_regular_file(resolved, fc)) {
            e.problem = file + ": missing";
        } else if (!crcMatches(resolved, e.crc)) {
            e.problem = file + ": does not match its CRC";
        } else {
            e.f = ExchangeSetFile{resolved.string(), number, 0};
            if (!readIssue(e.f.path, e.f.issue))
                e.problem = file + ": no readable dataset identification";
            else
                e.bytes = fs::file_size(resolved, fc);
        }
    });
    // The inner map is sorted by file number, which puts base cell 0 in front of the updates.
    // Callers rely on this when they look at front().number to see whether a base cell is present.
    std::map<std::string, std::map<int, ExchangeSetFile>> cells;
    std::vector<std::string> order;  // the cells as the catalogue first names them
    for (auto& e : entries) {
        if (e.skip) continue;
        if (!e.problem.empty()) {
            out.problems.push_back(std::move(e.problem));
            continue;
        }
        out.bytes += e.bytes;
        out.edition = std::max(out.edition, e.f.issue);
        // The count must come before cells[e.stem], which creates the entry. When the catalogue
        // lists the same cell and number twice, the later file replaces the earlier one.
        if (!cells.count(e.stem)) order.push_back(e.stem);
        cells[e.stem][e.f.number] = std::move(e.f);
    }
    for (const auto& stem : order) {
        auto& files = cells[stem];
        std::vector<ExchangeSetFile> list;
        for (auto& [n, f] : files) list.push_back(std::move(f));
        out.cells.emplace_back(stem, std::move(list));
    }
    return !out.cells.empty();
}

bool IsHelperChartSet(const std::string& name)
{
    // The names must match exactly, letter case included; an empty name counts as a helper set.
    return name.empty() || name == "CHART SUPPLEMENTARY INFORMATION" || name == "TestBase" || name == "ChartletsBase";
}

ChartSetService::ChartSetService(platform::RegistryStore& registry, platform::ProgramFolder folder)
    : registry_(registry), folder_(std::move(folder))
{}

ChartLibrary ChartSetService::library() const { return libraryFromRegistry(registry_, folder_); }

bool ChartSetService::engineInstalled() const
{
    const auto path = registry_.readString(Root::LocalMachine, kEnumKey, "KeyPath");
    // An empty value counts as not installed, the same as an absent one.
    return path && !path->empty();
}

int ChartSetService::count() const { return static_cast<int>(library().chartSets().size()); }

bool ChartSetService::name(int index, std::string& out) const
{
    // The list is read anew on each call, so an index holds only until a set is installed or
    // removed. A bad index leaves out untouched.
    const auto names = library().chartSets();
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return false;
    out = names[static_cast<std::size_t>(index)];
    return true;
}

bool ChartSetService::edition(int index, std::int32_t& out) const
{
    std::string n;
    return name(index, n) && installedEdition(n, out);
}

bool ChartSetService::installedEdition(const std::string& name, std::int32_t& out) const
{
    const ChartLibrary lib = library();
    if (!lib.exists(name)) return false;
    try {
        store::Connection c(lib.chartSetFile(name), store::Connection::Mode::ReadOnly);
        auto st = c.prepare("SELECT MAX(issue_date) FROM datasets");
        // A result that is not an eight-digit date gives edition 0 and still true; false is for a
        // set that does not exist or whose store raises an error.
        out = st.step() ? dateValue(st.text(0)) : 0;
        return true;
    } catch (const store::Error&) {
        return false;
    }
}

int ChartSetService::defaultIndex() const
{
    const ChartLibrary lib = library();
    const auto names = lib.chartSets();
    const auto it = std::find(names.begin(), names.end(), lib.defaultChartSet);
    // A default that names a set no longer in the list gives -1, just like having no default.
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Refused entries do not stop the identification, since contents.problems is not consulted here;
// install and update reject such a medium.
bool ChartSetService::identify(const std::string& path, std::string& name, std::int32_t& edition) const
{
    ExchangeSetContents contents;
    if (!readExchangeSet(path, contents)) return false;
    // A medium of updates only belongs to the installed chart set that
    // holds every one of its cells, whatever its folder is called.
    const ChartLibrary lib = library();
    // A cell's file list is never empty, because a cell is entered only together with a file, so
    // front() can be read without a check.
    const bool updatesOnly = std::all_of(contents.cells.begin(), contents.cells.end(),
                                         [](const auto& cell) -> bool { return cell.second.front().number != 0; });
    // An installed set with the medium's own folder name takes precedence; the search through the
    // kept cells runs only when there is none.
    if (updatesOnly && !lib.exists(contents.name)) {
        for (const std::string& set : lib.chartSets()) {
            const auto kept = keptCells(fs::path(lib.chartSetFolder(set)) / kKeptCellsFolder);
            const bool holdsAll = std::all_of(contents.cells.begin(), contents.cells.end(), [&](const auto& cell) {
                const auto it = kept.find(cell.first);
                // Kept updates alone are not enough: the base file, number 0, has to be there for
                // the updates to continue from. The first set that holds all the cells is taken.
                return it != kept.end() && it->second.count(0) > 0;
            });
            if (holdsAll) {
                name = set;
                edition = contents.edition;
                return true;
            }
        }
    }
    if (!isValidChartSetName(contents.name)) return false;
    name = contents.name;
    edition = contents.edition;
    return true;
}

// Records the text for lastError and hands the code back, so a failing path can end in a single
// return. The public operations clear the text at their start.
ChartSetResult ChartSetService::fail(ChartSetResult code, const std::string& text)
{
    lastError_ = text;
    return code;
}

// All checks of the medium come before the first change on disk. From the creation of the folder
// up to the removal of the mark, each failure removes the whole set folder again.
ChartSetResult ChartSetService::install(const std::string& path)
{
    lastError_.clear();
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return fail(kChartSetPathError, "no folder " + path);
    ExchangeSetContents contents;
    if (!readExchangeSet(path, contents)) return fail(kChartSetDataError, "no exchange set in " + path);
    if (!contents.problems.empty()) return fail(kChartSetDataError, contents.problems.front());
    if (!isValidChartSetName(contents.name)) return fail(kChartSetPathError, "no chart-set name for " + path);
    for (const auto& [stem, files] : contents.cells)
        if (files.front().number != 0) return fail(kChartSetDataError, stem + ": update files without the base cell");
    const ChartLibrary lib = library();
    const fs::path setFolder = lib.chartSetFolder(contents.name);
    const fs::path mark = setFolder / ChartLibrary::kInstallingMarkName;
    // Tested before the check for an installed set, so that a half-made folder is cleared and not
    // reported as an existing set.
    if (fs::exists(mark, ec)) {
        // What an install that was killed left: replaced by this one.
        fs::remove_all(setFolder, ec);
    } else if (lib.exists(contents.name)) {
        return fail(kChartSetUnknownError, contents.name + " is installed already");
    }
    // Asked before the new set exists; later the list could already contain it.
    const bool firstSet = lib.chartSets().empty();
    // The set is marked as unfinished before it exists and until it is whole.
    fs::create_directories(setFolder, ec);
    // The stream is a temporary that closes at the end of the statement. Its own errors are not
    // reported through ec, so the existence test that follows shows whether the mark was created.
    if (!ec) std::ofstream(mark) << "install from " << path << '\n';
    if (ec || !fs::exists(mark, ec)) {
        // The code is worked out before remove_all, which overwrites ec.
        const ChartSetResult code = ec ? chartSetResultOf(ec) : kChartSetFileSystemError;
        fs::remove_all(setFolder, ec);
        return fail(code, "cannot create " + setFolder.string());
    }
    std::string error;
    if (HRESULT hr = lib.create(contents.name, &error); Failed(hr)) {
        fs::remove_all(setFolder, ec);
        return fail(kChartSetFileSystemError, error);
    }
    const ChartSetResult r = importInto(contents.name, contents);
    if (r != kChartSetOk) {
        fs::remove_all(setFolder, ec);
        // importInto has already stored the error text, so the code is returned as it is.
        return r;
    }
    // fs::remove returns false without an error when the file is not there. chartSetResultOf would
    // turn that into kChartSetOk, hence the fallback to a file-system error.
    if (!fs::remove(mark, ec) || ec) {
        const ChartSetResult code =
            chartSetResultOf(ec) == kChartSetOk ? kChartSetFileSystemError : chartSetResultOf(ec);
        fs::remove_all(setFolder, ec);
        return fail(code, "cannot finish the install of " + contents.name);
    }
    // An existing default is left alone; it is replaced only for the first set or when the set it
    // names is gone.
    if (firstSet || !lib.exists(lib.defaultChartSet)) {
        if (!registry_.writeString(Root::LocalMachine, kEnumKey, "", contents.name))
            return fail(kChartSetRegistryError, "cannot write the default chart set");
    }
    return kChartSetOk;
}

// Unlike install, a failure here does not remove the set folder, because the set was there before
// and cells already imported remain valid.
ChartSetResult ChartSetService::update(const std::string& name, const std::string& path)
{
    lastError_.clear();
    std::error_code ec;
    const ChartLibrary lib = library();
    if (!lib.exists(name)) return fail(kChartSetUnknownError, "no chart set " + name);
    if (!fs::is_directory(path, ec)) return fail(kChartSetPathError, "no folder " + path);
    ExchangeSetContents contents;
    if (!readExchangeSet(path, contents)) return fail(kChartSetDataError, "no exchange set in " + path);
    if (!contents.problems.empty()) return fail(kChartSetDataError, contents.problems.front());
    return importInto(name, contents);
}

// Shared by install and update; the set must already exist in the library. Failures before the
// import leave the set's cells as they were, and the staging folder is removed on each way out
// once it has been created.
ChartSetResult ChartSetService::importInto(const std::string& name, const ExchangeSetContents& contents)
{
    const ChartLibrary lib = library();
    const fs::path setFolder = lib.chartSetFolder(name);
    const fs::path kept = setFolder / kKeptCellsFolder;
    const fs::path staging = setFolder / (std::string(kKeptCellsFolder) + ".new");
    std::error_code ec;
    const auto space = fs::space(setFolder, ec);
    // Asks for twice the size of the medium's files: 300 MB of cells need 600 MB free. When the
    // free space cannot be read the test is passed over, and a full disk then shows up as a copy
    // error.
    if (!ec && space.available < 2 * contents.bytes)
        return fail(kChartSetDiskFull, "not enough disk space in " + setFolder.string());
    // Clears what an interrupted run may have left, so old files do not mix with the new ones.
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec) return fail(chartSetResultOf(ec), "cannot create " + staging.string() + ": " + ec.message());
    // Uses an error_code of its own, because callers clean up first and then build their message
    // from ec.
    auto cleanUp = [&] {
        std::error_code rc;
        fs::remove_all(staging, rc);
    };

    // Each cell's files in the staging folder: the medium's base cell with
    // its updates, or the kept cell continued by the medium's updates.
    const auto keptFiles = keptCells(kept);
    std::vector<std::string> stems;
    std::vector<CatalogueManager::CellSource> cells;
    for (const auto& [stem, files] : contents.cells) {
        std::map<int, fs::path> parts;
        // Without a base on the medium the kept files form the start: kept 0, 1 and 2 with update
        // 3 from the medium give 0 to 3. With a new base, parts starts empty and the kept updates
        // of the old edition are left out.
        if (files.front().number != 0) {
            const auto it = keptFiles.find(stem);
            if (it == keptFiles.end() || !it->second.count(0)) {
                cleanUp();
                return fail(kChartSetDataError, stem + ": update files for a cell the chart set does not hold");
            }
            parts = it->second;
        }
        // A file on the medium replaces a kept one with the same number.
        for (const auto& f : files) parts[f.number] = f.path;
        CatalogueManager::CellSource cell{stem, (staging / (stem + ".000")).string(), {}};
        // The map runs in ascending order, so the updates are listed in the order of their
        // numbers; number 1 becomes ".001".
        for (const auto& [n, from] : parts) {
            char ext[8];
            std::snprintf(ext, sizeof ext, ".%03d", n);
            fs::copy_file(from, staging / (stem + ext), fs::copy_options::overwrite_existing, ec);
            if (ec) {
                cleanUp();
                return fail(chartSetResultOf(ec), "cannot copy " + from.string() + ": " + ec.message());
            }
            if (n > 0) cell.updates.push_back((staging / (stem + ext)).string());
        }
        stems.push_back(stem);
        cells.push_back(std::move(cell));
    }

    // One import of all the cells, read on every processor and written one
    // after another in the catalogue's order; the progress moves on with
    // each cell written.  The first cell refused stops the import: the
    // cells before it stay in the chart set, each kept with the set by the
    // import itself, so the kept copy always matches what the set holds;
    // the staging folder only goes afterwards.
    CatalogueManager manager(lib);
    ProgressEvents events(progress_, static_cast<int>(stems.size()), importEvents_);
    manager.setEvents(&events);
    manager.setTargetDatabase(name);
    if (progress_) progress_(0);
    const HRESULT hr = manager.import(cells);
    cleanUp();
    // Both are tested because a refused cell can be answered with continue, and the import's own
    // result need not then be a failure.
    if (Failed(hr) || events.refused) {
        // Which cells are in the chart set now, and which are not.
        std::string done, notDone;
        for (const auto& s : stems) {
            const auto& imported = events.imported;
            std::string& list = std::find(imported.begin(), imported.end(), s) != imported.end() ? done : notDone;
            list += (list.empty() ? "" : ", ") + s;
        }
        const std::string list =
            "cells updated: " + (done.empty() ? std::string("none") : done) + "; not updated: " + notDone + "; ";
        // Refusals come first because their text names the cell and the reason, which the general
        // result codes below cannot.
        if (events.refused)
            return fail(kChartSetDataError, list + (events.errors.empty() ? "a cell was not imported" : events.errors));
        if (hr == E_CANCELLED) return fail(kChartSetUnknownError, list + "stopped");
        if (hr == E_NO_DATABASE) return fail(kChartSetFileSystemError, list + "cannot open the chart set " + name);
        return fail(kChartSetDataError, list + (events.errors.empty() ? std::string("not imported") : events.errors));
    }
    // Closes the progress at 100 even if fewer results were reported than cells were handed over.
    if (progress_) progress_(100);
    return kChartSetOk;
}

ChartSetResult ChartSetService::remove(const std::string& name)
{
    lastError_.clear();
    const ChartLibrary lib = library();
    if (!lib.exists(name)) return fail(kChartSetUnknownError, "no chart set " + name);
    std::error_code ec;
    fs::remove_all(lib.chartSetFolder(name), ec);
    if (ec)
        return fail(chartSetResultOf(ec) == kChartSetSystemError ? kChartSetSystemError : kChartSetFileSystemError,
                    "cannot remove " + name + ": " + ec.message());
    // Another default when the default went, none when no chart set is left.
    if (lib.defaultChartSet == name || !lib.exists(lib.defaultChartSet)) {
        const auto names = lib.chartSets();
        const std::string next = names.empty() ? std::string() : names.front();
        if (!registry_.writeString(Root::LocalMachine, kEnumKey, "", next))
            return fail(kChartSetRegistryError, "cannot write the default chart set");
    }
    return kChartSetOk;
}

ChartSetResult ChartSetService::setDefault(const std::string& name)
{
    lastError_.clear();
    // The name is checked against the library first, so the registry does not get a default that
    // is not installed.
    if (!library().exists(name)) return fail(kChartSetUnknownError, "no chart set " + name);
    if (!registry_.writeString(Root::LocalMachine, kEnumKey, "", name))
        return fail(kChartSetRegistryError, "cannot write the default chart set");
    return kChartSetOk;
}

}  // namespace chartengine
