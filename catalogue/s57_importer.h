// The S-57 importer of the chart library: imports exchange sets into an S-57
// chart set ("(S57 name)") through the engine's catalogue manager and
// removes single datasets from such a set.
//
// An import runs on a worker thread of its own; the manager's events reach
// the main thread as posted calls (progress lines in the form's memo), and
// the question what to do about a file's errors is handed to the main thread
// and its answer handed back, so the window stays live and "Stop" reaches
// the manager at once.  Logs, all appended:
//   "S57Import.log" in the program folder: every import's lines;
//   "<dataset>.LLL" in the target chart set's folder: one per dataset.
// Only validated dataset names (8 of [A-Z0-9_]) ever make a log path or
// name a file to delete.
#pragma once

#include "chart/map_manager.h"
#include "chartengine/chart_library.h"
#include "chartengine/s57_import.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace catalogue {

// What the importer needs of the chart library form.
class IS57ImporterHost {
public:
    virtual ~IS57ImporterHost() = default;
    virtual void addProgressLine(const std::string& line) = 0;
    virtual void clearProgress() = 0;
    virtual void setProgressLabel(const std::string& text) = 0;
    virtual void setStartButton(const std::string& caption, bool enabled) = 0;
    virtual void setNewDatabaseEnabled(bool on) = 0;
    virtual void setCloseEnabled(bool on) = 0;
    virtual void setTargetLabel(const std::string& text) = 0;
    virtual bool errorReportDisabled() const = 0;
    // The per-file error report: 1 Continue, 2 Skip, 3 Stop.
    virtual int showErrorReport(const std::string& text, bool continueEnabled, bool skipEnabled) = 0;
    virtual void showMessage(const std::string& text) = 0;
    virtual bool askYesNo(const std::string& text) = 0;
    // The name typed into the new-database dialog; none when cancelled.
    virtual std::optional<std::string> askNewDatabaseName() = 0;
    // The form's database list holds this name.
    virtual bool listsDatabase(const std::string& name) const = 0;
    // An import ended (after its completion steps).
    virtual void importFinished(bool ok) { (void)ok; }
};

// Where the importer works.
struct ChartLibraryContext {
    chart::MapManager* manager = nullptr;
    chart::MapView* mainView = nullptr;
    chartengine::ChartLibrary library;
    std::string programFolder;  // "S57Import.log"
    std::string logFolder;      // the engine's verifier and compiler logs ("" none)
    // Told after a dataset was removed with its manual updates (for the
    // manual update window's history); may be empty.
    std::function<void(const std::string& database, const chartengine::ObjectId& dataset)> datasetRemoved;
};

// A typed new chart-set name: 1..32 of letters, digits, blank, '_' and '-'.
bool isValidNewDatabaseName(const std::string& name);

class S57Importer {
public:
    static constexpr const char* kImportLogName = "S57Import.log";
    static constexpr const char* kDatasetLogSuffix = ".LLL";

    S57Importer(ChartLibraryContext context, IS57ImporterHost* host);
    ~S57Importer();
    S57Importer(const S57Importer&) = delete;
    S57Importer& operator=(const S57Importer&) = delete;

    bool Connect();
    void Disconnect();
    // Asks the running import to stop (the manager's stop).
    void Stop();
    // Finds the exchange set's catalogue in a folder; the source folder
    // becomes the catalogue's folder.  The folder text is changed the same way.
    bool FindCatalogue(std::string& folder);
    // Starts an import of the source folder; false when it could not start.
    bool Run();
    void ChooseNewDatabase();
    // Removes a dataset (by its id) from a chart set with its manual updates.
    bool RemoveDataSet(const std::string& database, const chartengine::ObjectId& datasetId);

    bool connected() const { return manager_ != nullptr; }
    bool running() const { return running_; }
    bool newDatabase = false;
    bool targetLoaded = false;
    std::string targetName;
    const std::string& sourceFolder() const { return source_; }
    void setSourceFolder(const std::string& folder) { source_ = folder; }
    bool invbaseSource() const { return invbase_; }
    std::string importLogPath() const;
    std::string datasetLogPath(const std::string& database, const std::string& dataset) const;
    // Waits until a running import's completion steps have run (tests).
    bool waitIdle(int timeoutMs);

    // The error report's buttons for a proposed decision: whether Continue
    // and Skip are offered (Stop always is).
    static std::pair<bool, bool> ReportButtons(int proposed, bool invbaseSource);
    // The decision when the report is disabled: a skip stays a skip and a
    // stop a stop; anything else continues.
    static int DecisionWithoutReport(int proposed);
    // The decision of a pressed report button (1 Continue, 2 Skip, else Stop).
    static int DecisionOfButton(int pressed);
    // Texts of the four failure messages by result.
    static std::string failureMessage(chartengine::HRESULT hr);
    static std::string timeStamp();

private:
    class Events;
    friend class Events;
    void finish(chartengine::HRESULT hr, bool threw, const std::string& error);
    int decide(int kind, const std::string& file, const std::string& errorText, int proposed);
    void appendImportLog(const std::vector<std::string>& lines);
    void appendDatasetLog(const std::string& dataset, const std::vector<std::string>& lines);
    void post(std::function<void()> fn);
    void idle();

    ChartLibraryContext context_;
    IS57ImporterHost* host_;
    std::unique_ptr<chartengine::CatalogueManager> manager_;
    std::unique_ptr<Events> events_;
    std::unique_ptr<QObject> poster_;
    std::thread worker_;
    bool running_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<bool> stopRequested_{false};
    bool invbase_ = false;
    std::string source_;
    std::mutex logMutex_;
    std::vector<std::string> importLog_;
};

}  // namespace catalogue
