// The chart-set service: installs S-57 exchange sets from a medium (a
// folder, or the root of a drive mapped in "drives.ini") as chart sets of
// the chart library, updates them, removes them and chooses the default.
//
// Exchange sets on a medium: a folder holding CATALOG.031 (or
// ENC_ROOT/CATALOG.031).  The chart set takes the name of that folder (for a
// drive root: the name of the drive's folder, its volume name).  Its edition
// value is the latest issue date (DSID ISDT, as the number YYYYMMDD) of the
// cells and update files the catalogue lists; an installed chart set's
// edition value is the latest issue date of its datasets, so a newer edition
// of a cell or further update files give a larger value.
//
// Each chart set keeps a copy of the cell files it was made from in its
// folder ("<set>/ENC/NAME.000", "NAME.001", ...).  An update medium may hold
// new editions (a base cell with its updates) or update files alone; update
// files alone continue the kept copy of their cell.  Nothing on the medium is
// trusted: catalogue entries must stay inside the exchange set, the files a
// catalogue lists with a CRC must match it, and file names become dataset
// names only when they are 8 characters of [A-Z0-9_].  The cells of an
// install or update are put together in a staging folder and imported from
// there in one import (read on every processor, written in the catalogue's
// order, the progress moving on with each cell written); the kept copy takes the files of each cell that is in the chart
// set, the new files in place before the old ones go.  An install that
// fails leaves no chart set behind; one that is killed leaves a set marked
// as unfinished, which no one lists and which the next install of that
// name replaces.  An update that fails after some cells says which cells
// were updated.
//
// Results are the codes of ChartSetResult, mapped from the system's errors
// (disk full, path missing, file-system failures) and the engine's (a
// damaged cell, a registry store that cannot be written).
#pragma once

#include "chartengine/chart_library.h"
#include "chartengine/s57_import.h"

#include "platform/paths.h"
#include "platform/registry_store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace chartengine {

enum ChartSetResult : int {
    kChartSetOk = 0,
    kChartSetUnknownError = 1,   // also: nothing to work on, or stopped
    kChartSetDiskFull = 2,       // not enough disk space
    kChartSetPathError = 3,      // the medium's path is missing or unusable
    kChartSetRegistryError = 4,  // the engine's registry values cannot be written
    kChartSetDataError = 5,      // a chart file is missing or damaged
    kChartSetFileSystemError = 6,
    kChartSetSystemError = 7,  // any other error of the operating system
};

// The code of a system error (disk full 2, missing path 3, access and
// input/output failures 6, anything else 7; no error 0).
ChartSetResult chartSetResultOf(const std::error_code& ec);

// The chart sets the chart display never lists as charts (its own helper
// sets and the supplementary information).
bool IsHelperChartSet(const std::string& name);

// What the administration of chart sets offers; the setup program's chart
// database manager works through it.  Operations go by name.
class IChartSetAdmin {
public:
    virtual ~IChartSetAdmin() = default;
    // The engine is installed (its folder is named in the registry).
    virtual bool engineInstalled() const = 0;
    // The installed chart sets, in the library's order.  False for an entry
    // whose name or edition cannot be read.
    virtual int count() const = 0;
    virtual bool name(int index, std::string& out) const = 0;
    virtual bool edition(int index, std::int32_t& out) const = 0;
    // Index of the default chart set, -1 when there is none.
    virtual int defaultIndex() const = 0;
    // Identifies the exchange set at a real path; false when there is none.
    virtual bool identify(const std::string& path, std::string& name, std::int32_t& edition) const = 0;
    virtual ChartSetResult install(const std::string& path) = 0;
    virtual ChartSetResult update(const std::string& name, const std::string& path) = 0;
    virtual ChartSetResult remove(const std::string& name) = 0;
    virtual ChartSetResult setDefault(const std::string& name) = 0;
    // Progress of an install or update, 0..100, on the calling thread.
    virtual void setProgress(std::function<void(int)> progress) = 0;
};

// One file of an exchange set.
struct ExchangeSetFile {
    std::string path;        // real path
    int number = 0;          // 0 base cell, 1.. update
    std::int32_t issue = 0;  // DSID ISDT as YYYYMMDD, 0 when unknown
};

// The cells an exchange set holds, checked.
struct ExchangeSetContents {
    std::string root;  // folder of the catalogue
    std::string name;  // chart-set name
    std::int32_t edition = 0;
    // Per dataset name: its files, base first (when present) then updates
    // in order.
    std::vector<std::pair<std::string, std::vector<ExchangeSetFile>>> cells;
    std::uint64_t bytes = 0;
    std::vector<std::string> problems;  // entries refused
};

// Reads the exchange set at a real folder; false when there is none.  A
// catalogue entry outside the set, a file that is missing or does not match
// its CRC, or a cell file without readable identification is listed in
// `problems`.
bool readExchangeSet(const std::string& folder, ExchangeSetContents& out);

class ChartSetService final : public IChartSetAdmin {
public:
    ChartSetService(platform::RegistryStore& registry, platform::ProgramFolder folder);

    bool engineInstalled() const override;
    int count() const override;
    bool name(int index, std::string& out) const override;
    bool edition(int index, std::int32_t& out) const override;
    int defaultIndex() const override;
    bool identify(const std::string& path, std::string& name, std::int32_t& edition) const override;
    ChartSetResult install(const std::string& path) override;
    ChartSetResult update(const std::string& name, const std::string& path) override;
    ChartSetResult remove(const std::string& name) override;
    ChartSetResult setDefault(const std::string& name) override;
    void setProgress(std::function<void(int)> progress) override { progress_ = std::move(progress); }
    // Receives the importer's events of an install or update (a file's
    // errors and warnings may be answered continue, skip or stop).
    void setImportEvents(IImportEvents* events) { importEvents_ = events; }

    // The library as the registry names it now.
    ChartLibrary library() const;
    // The edition value of an installed chart set; false when unreadable.
    bool installedEdition(const std::string& name, std::int32_t& out) const;
    // What went wrong in the last operation, for the log.
    const std::string& lastError() const { return lastError_; }
    // Folder of the kept copy of a chart set's cells.
    static constexpr const char* kKeptCellsFolder = ChartLibrary::kKeptCellsFolder;

private:
    ChartSetResult importInto(const std::string& name, const ExchangeSetContents& contents);
    ChartSetResult fail(ChartSetResult code, const std::string& text);

    platform::RegistryStore& registry_;
    platform::ProgramFolder folder_;
    std::function<void(int)> progress_;
    IImportEvents* importEvents_ = nullptr;
    std::string lastError_;
};

}  // namespace chartengine
