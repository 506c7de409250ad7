/*
 * Maps chart-set names to folders and files below the databases folder, and lists, creates and
 * removes the sets there. The path functions build on chartSetFolder, whose empty result for an
 * invalid name makes the callers stop before they touch the disk. A set counts as existing once
 * its database file is in place, which is why create puts that file there by a rename.
 * ChartSetEnum works on a list of names taken at construction and read again after its own
 * removals, so sets added elsewhere do not appear in it.
 */
#include "chartengine/chart_library.h"

#include "chartengine/chart_database.h"
#include "chartengine/store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace chartengine {

// An empty root means the working folder, giving "./DataBases"; "/opt/app" and "/opt/app/" both
// give "/opt/app/DataBases".
ChartLibrary ChartLibrary::forProgramFolder(const std::string& root, const std::string& defaultChartSet)
{
    std::string folder = root.empty() ? std::string(".") : root;
    if (folder.back() != '/') folder += '/';
    return ChartLibrary{folder + "DataBases", defaultChartSet};
}

std::string ChartLibrary::chartSetFolder(const std::string& name) const
{
    // The name is checked before it becomes part of a path; create and remove rely on this, as
    // they act on the returned folder directly.
    if (!isValidChartSetName(name) || databasesFolder.empty()) return {};
    std::string folder = databasesFolder;
    if (folder.back() != '/') folder += '/';
    return folder + name + '/';
}

std::string ChartLibrary::chartSetFile(const std::string& name) const
{
    const std::string folder = chartSetFolder(name);
    return folder.empty() ? folder : folder + store::kChartSetFileName;
}

bool ChartLibrary::exists(const std::string& name) const
{
    const std::string file = chartSetFile(name);
    std::error_code ec;
    return !file.empty() && fs::is_regular_file(file, ec);
}

std::vector<std::string> ChartLibrary::chartSets() const
{
    std::vector<std::string> names;
    std::error_code ec;
    if (databasesFolder.empty()) return names;
    // A missing or unreadable folder gives an empty list. The calls in the body share ec, but
    // increment sets it afresh before the loop condition tests it.
    for (fs::directory_iterator it(databasesFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec) && exists(name) && !fs::exists(it->path() / kInstallingMarkName, ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

HRESULT ChartLibrary::create(const std::string& name, std::string* error) const
{
    const std::string folder = chartSetFolder(name);
    if (folder.empty()) {
        if (error) *error = "invalid chart-set name: " + name;
        return E_INVALIDARG;
    }
    if (exists(name)) return S_FALSE;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        if (error) *error = "cannot create " + folder + ": " + ec.message();
        return E_FAIL;
    }
    const std::string file = chartSetFile(name);
    // Built under a temporary name, so that exists() does not report the set until its schema is
    // complete.
    const std::string temp = file + ".new";
    try {
        // Clears what an interrupted earlier attempt may have left under this name.
        fs::remove(temp, ec);
        {
            // The inner scope closes the connection before the side files are deleted and the
            // database is renamed.
            store::Connection c(temp, store::Connection::Mode::Create);
            store::createSchema(c, name);
            // Moves the content of the write-ahead log into the main file, which alone is renamed.
            c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        fs::remove(temp + "-wal", ec);
        fs::remove(temp + "-shm", ec);
        fs::rename(temp, file, ec);
        // Thrown so that a failed rename takes the same cleanup path as a database error.
        if (ec) throw store::Error("cannot rename " + temp + ": " + ec.message());
        std::ofstream(folder + kCatalogueFileName) << store::kChartSetFileName << '\n';
    } catch (const store::Error& e) {
        fs::remove(temp, ec);
        if (error) *error = e.what();
        return E_FAIL;
    }
    return S_OK;
}

std::string ChartLibrary::chartSetOfCatalogue(const std::string& cataloguePath) const
{
    std::error_code ec;
    const fs::path p(cataloguePath);
    if (p.filename() != kCatalogueFileName) return {};
    const std::string name = p.parent_path().filename().string();
    if (!exists(name)) return {};
    // The folder name alone is not enough, since a catalogue in a like-named folder elsewhere
    // would match too. Comparing resolved paths rules that out, while relative spellings of the
    // right path still match.
    const auto a = fs::weakly_canonical(p, ec);
    const auto b = fs::weakly_canonical(fs::path(chartSetFolder(name)) / kCatalogueFileName, ec);
    return !ec && a == b ? name : std::string();
}

HRESULT ChartLibrary::remove(const std::string& name) const
{
    const std::string folder = chartSetFolder(name);
    if (folder.empty()) return E_INVALIDARG;
    // A folder without a database file is not taken for a chart set and is left alone.
    if (!exists(name)) return S_FALSE;
    std::error_code ec;
    fs::remove_all(folder, ec);
    return ec ? E_FAIL : S_OK;
}

HRESULT openChartSet(const ChartLibrary& library, const std::string& name, GeoDatabasePtr& out)
{
    auto db = ChartSetDatabase::create(library);
    const HRESULT hr = db->open(name);
    // The caller's pointer is left unchanged when opening fails.
    if (Succeeded(hr)) out = db;
    return hr;
}

GeoDatabasePtr createGeoDatabase(const ChartLibrary& library) { return ChartSetDatabase::create(library); }

// The names are read through library_, since the parameter has been moved from by then; library_
// must therefore stay declared before names_.
ChartSetEnum::ChartSetEnum(ChartLibrary library) : library_(std::move(library)), names_(library_.chartSets()) {}

HRESULT ChartSetEnum::count(std::int32_t& out) const
{
    out = static_cast<std::int32_t>(names_.size());
    return S_OK;
}

HRESULT ChartSetEnum::name(std::int32_t index, std::string& out) const
{
    // Index -1 stands for the default chart set and fails when that set is not in the list.
    // remove() does not accept it.
    if (index == -1) {
        std::int32_t current = -1;
        if (Failed(currentIndex(current))) return E_FAIL;
        index = current;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) return E_INVALIDARG;
    out = names_[static_cast<std::size_t>(index)];
    return S_OK;
}

HRESULT ChartSetEnum::remove(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) return E_INVALIDARG;
    const HRESULT hr = library_.remove(names_[static_cast<std::size_t>(index)]);
    // Read again even after a failure, as a removal may have stopped partway. Later entries move
    // down by one, so indexes obtained earlier no longer hold.
    names_ = library_.chartSets();
    return hr;
}

HRESULT ChartSetEnum::currentIndex(std::int32_t& out) const
{
    auto it = std::find(names_.begin(), names_.end(), library_.defaultChartSet);
    if (it == names_.end()) return E_FAIL;
    out = static_cast<std::int32_t>(it - names_.begin());
    return S_OK;
}

}  // namespace chartengine
