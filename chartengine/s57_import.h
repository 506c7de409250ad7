// The catalogue manager: imports S-57 cells and exchange sets into a chart
// set and removes datasets from it.
//
// Sources:
//  - a base cell "NAME.000"; its updates NAME.001, NAME.002 ... are taken
//    from the same folder;
//  - an exchange set: a folder holding CATALOG.031 (or ENC_ROOT/CATALOG.031);
//    the catalogue lists the base cells and their updates.
// Checks before anything is written: the dataset name is 8 characters of
// [A-Z0-9_]; every catalogue path stays inside the exchange set; a file
// whose catalogue entry gives a CRC matches it; a catalogue must list at
// least one usable cell; the cell files are structurally whole ISO 8211
// files holding every record their dataset structure information (DSSI)
// declares (a file cut at a record boundary is refused); updates run 1, 2, 3 ... with
// no gap, each of the base cell's edition and update number equal to its
// file number; an edition or update older than the dataset already in the
// chart set is refused; a cancellation update (edition 0) removes the
// dataset from the chart set.  Reading goes through GDAL's S-57 driver with the updates
// applied and the feature-to-feature pointers (LNAM_REFS).  After reading:
// a position off the earth or an object far outside the cell's coverage
// (corrupted coordinates) fails the dataset, and so does GDAL's report of
// lost geometry unless setAcceptLostGeometry() allows it.  Each dataset is
// written in one transaction: a dataset that fails leaves the chart set as
// it was.  The cells of an exchange set are checked and read on several
// threads (setReaders()), each with a GDAL dataset of its own, and written
// on the importing thread one after another in the catalogue's order; the
// chart set, the events and the logs come out as from one cell after
// another.
//
// Events (to IImportEvents, on the importing thread):
//  1 changing(name)          the chart set is about to change
//  2 importResult(text, logStem, result)  verdict per dataset
//  3 changed(name)           the chart set has changed
//  4 info(text)              progress lines
//  5 fileErrors(kind, file, text, decision)  kind 1 start of a dataset,
//    `file` always a base name (never a path), the text naming the entry,
//    2 errors (proposed decision 1 = skip), 8 warnings (proposed 0 =
//    continue); the handler may change the decision: 0 continue, 1 skip,
//    2 stop the import.
#pragma once

#include "chartengine/chart_library.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace chartengine {

namespace store {
class Connection;
}

class IImportEvents {
public:
    virtual ~IImportEvents() = default;
    virtual void changing(const std::string& chartSet) = 0;
    virtual void importResult(const std::string& text, const std::string& logStem, HRESULT result) = 0;
    virtual void changed(const std::string& chartSet) = 0;
    virtual void info(const std::string& text) = 0;
    virtual void fileErrors(int kind, const std::string& fileName, const std::string& errorText, int& decision) = 0;
};

enum ImportFileEvent { kImportStart = 1, kImportErrors = 2, kImportWarnings = 8 };
enum ImportDecision { kDecisionContinue = 0, kDecisionSkip = 1, kDecisionStop = 2 };

// Result bits of a dataset verdict: warnings.
inline constexpr HRESULT S_IMPORT_WARNINGS = 0x40000000;

struct ImportSummary {
    int datasetsImported = 0;
    int datasetsFailed = 0;  // skipped after errors
    int datasetsWithWarnings = 0;
};

// For programs whose work is importing charts (chartadmin, setup): the
// allocator's heaps grow and shrink in steps of 16 MiB from now on.  By
// default a thread's heap grows and shrinks a page or so at a time, and
// GDAL's reading hands memory back and takes it again all the time; each
// step is a system call that also holds up the other threads' page faults
// (13,000 calls for 16 cells, 370 with this).  The memory is only reserved:
// pages count once they are used.  The first 16 MiB of the main thread's
// heap are backed by huge pages (2 MiB): one cell's import then takes
// 2,500 page faults, not 5,800.  The main program leaves its allocator as
// it is.
void growAllocatorHeapsInLargeSteps();

class CatalogueManager {
public:
    explicit CatalogueManager(ChartLibrary library);
    ~CatalogueManager();
    CatalogueManager(const CatalogueManager&) = delete;
    CatalogueManager& operator=(const CatalogueManager&) = delete;

    void setEvents(IImportEvents* events) { events_ = events; }
    // The target chart set; an import creates it when it does not exist yet
    // (and removes it again when nothing could be imported).
    HRESULT setTargetDatabase(const std::string& name);
    const std::string& targetDatabase() const { return target_; }
    // The date and identifier that go with the import (kept with each dataset).
    void setImportDate(const std::string& isoDateTime) { importDate_ = isoDateTime; }
    void setIdentifier(const std::string& id) { identifier_ = id; }

    // GDAL's reports of lost geometry (features whose spatial records are
    // missing, polygons that could not be assembled) fail the dataset; with
    // this set they are accepted as warnings.  Reported in both cases.
    void setAcceptLostGeometry(bool accept) { acceptLostGeometry_ = accept; }

    // Folder for the verifier log "s573ver.log" (the checks of every file)
    // and the compiler log "cm933cmp.log" (the conversion of every dataset),
    // rewritten by each import; empty (the default) writes no logs.
    void setLogFolder(const std::string& folder) { logFolder_ = folder; }
    static constexpr const char* kVerifierLogName = "s573ver.log";
    static constexpr const char* kCompilerLogName = "cm933cmp.log";

    // Imports a cell file or an exchange-set folder.  S_OK when every dataset
    // was imported, S_IMPORT_WARNINGS when some had warnings, E_INVALIDARG
    // when datasets failed ("critical errors in the data"), E_CANCELLED when
    // stopped, E_NO_DATABASE without a valid target or when it cannot be made.
    HRESULT import(const std::string& source);
    const ImportSummary& summary() const { return summary_; }
    // Asks a running import to stop after the current dataset (any thread).
    void stop() { stop_ = true; }

    // Makes the chart set of a catalogue file (its "CM93_3.CAT") the target;
    // E_FAIL when the path is no catalogue of the library.
    HRESULT openCatalogue(const std::string& cataloguePath);
    // Removes one dataset with its objects, in one transaction, and its kept
    // cell files.  S_FALSE when there is none.  Its "<name>.C00" note stays:
    // the caller removes the dataset's files.
    HRESULT removeDataset(const std::string& datasetName);

    // Finds the catalogue of an exchange set: folder/CATALOG.031 or
    // folder/ENC_ROOT/CATALOG.031 (CATALOG.030 is preferred when present).
    static std::string findCatalogue(const std::string& folder);

    // Threads that read the cells of an import, each cell with a GDAL
    // dataset of its own, ahead of the cell being written; 0 (the default):
    // as many as the processors this process may run on, at most
    // kDefaultReadersMax.  The cells are written one after another in the
    // order the catalogue lists them, whatever the number: the chart set
    // comes out the same.
    //
    // One thread writes, and a cell is written in a third of the time or
    // less that it takes to read: beyond some eight readers more of them
    // only hold more cells (each a whole GDAL dataset and up to a cell of
    // objects) in memory while they wait for the writer.
    static constexpr int kDefaultReadersMax = 8;
    void setReaders(int threads) { readers_ = std::max(0, threads); }

    struct CellSource {
        std::string name;                  // dataset name
        std::string baseFile;              // path of NAME.000
        std::vector<std::string> updates;  // paths of NAME.001 ... in order
    };
    // Imports these cells, in this order, as import() imports the cells of
    // an exchange set (the files are checked as there).
    HRESULT import(const std::vector<CellSource>& cells);
    // A cell file with the update files beside it (NAME.001, NAME.002 ...,
    // in their order), as import() of that one file takes it.
    static CellSource cellOf(const std::string& baseFile);

    struct CellRead;        // one cell's checks and objects, as its reading thread hands them on
    class LogCheckpointer;  // copies the chart set's log into it beside the writing

private:
    HRESULT importInto(const std::string& source, const std::vector<CellSource>* cells);
    HRESULT importSource(const std::string& source, const std::vector<CellSource>* cells);
    HRESULT importCell(const CellSource& cell, CellRead& read);
    // The import's connection to the target chart set, opened on first use
    // (store::Error when it cannot be).
    store::Connection& chartSet();
    void writeLogs() const;
    // Keeps a copy of the files a dataset was made from in the chart set's
    // kept-cells folder, so that media holding update files alone can
    // continue it later, however the set was made.
    void keepCellFiles(const std::string& name, const std::string& baseFile, const std::vector<std::string>& updates);
    int report(int kind, const std::string& file, const std::string& text, int proposed);

    ChartLibrary library_;
    IImportEvents* events_ = nullptr;
    std::string target_;
    std::string importDate_;
    std::string identifier_;
    std::atomic<bool> stop_{false};
    bool stopped_ = false;
    ImportSummary summary_;
    std::string logFolder_;
    bool acceptLostGeometry_ = false;
    int readers_ = 0;
    std::unique_ptr<store::Connection> chartSet_;
    LogCheckpointer* checkpointer_ = nullptr;  // while an import runs
    std::vector<std::string> verifierLog_;
    std::vector<std::string> compilerLog_;
};

}  // namespace chartengine
