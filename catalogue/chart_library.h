// The back end of the chart library window: the list of chart databases,
// the datasets of the chosen one grouped by producing agency, the coverage
// outlines of ticked usage bands on the main chart (through the view's
// catalogue overlay), a dataset's information and import log, centring the
// main chart on a dataset and finding one by the beginning of its text.
//
// Reading every dataset of a database runs on the fill thread `CCInitThread`,
// which never touches the window and never waits for the main thread: what
// it needs is taken before it starts, and its progress and its result are
// posted to the main thread.  At most one fill runs; while it runs the
// window's tree and band handlers do nothing.
#pragma once

#include "catalogue/catalogue_overlay.h"
#include "catalogue/s57_importer.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace catalogue {

// The dataset texts, ids and agencies of a fill, in case-insensitive text
// order (text = long name, four blanks, dataset name).
struct DatasetListing {
    std::vector<std::string> texts;
    std::vector<chartengine::ObjectId> ids;
    std::vector<std::int32_t> agencies;
    std::vector<std::pair<std::int32_t, std::string>> agencyNames;  // in order of first occurrence
    std::string agencyName(std::int32_t code) const;
};

struct FillResult {
    std::vector<std::string> databases;
    std::string chosen;
    DatasetListing datasets;
    bool noS57Database = true;
};

// What the back end needs of the chart library window.
class IChartLibraryWindow {
public:
    virtual ~IChartLibraryWindow() = default;
    // Disables the lists and buttons, hides the tree behind the loading
    // label and progress bar, clears the information.
    virtual void beginFill() = 0;
    virtual std::string databaseText() const = 0;
    virtual bool s57PageActive() const = 0;
    virtual void setFillProgress(int position, int maximum) = 0;
    // Fills the combo and the tree and enables the window again.
    virtual void completeFill(const FillResult& result, bool importAllowed) = 0;
    virtual std::uint32_t tickedBands() const = 0;
    virtual void untickBands() = 0;
    virtual void showInformation(const std::vector<std::string>& lines) = 0;
    virtual void setRemovalAllowed(bool allowed) = 0;
};

// "(S57 ...)" names: longer than 3 characters, "(S57" ... ")".
bool isS57DatabaseName(const std::string& name);

class ChartCatalog {
public:
    ChartCatalog(ChartLibraryContext context, IChartLibraryWindow* window, S57Importer* importer);
    ~ChartCatalog();
    ChartCatalog(const ChartCatalog&) = delete;
    ChartCatalog& operator=(const ChartCatalog&) = delete;

    void StartInitThread();
    void ClearOverview();
    bool ShowOverview();
    // The selected dataset node (by its id) changed; null for none or an
    // agency node.
    void UpdateDataSetInfo(const chartengine::ObjectId* dataset);
    void ShowDataSetInfo(const chartengine::ObjectId& dataset);
    // Centres the main chart on a dataset.
    bool ShowDataSet(const chartengine::ObjectId& dataset);
    // Index of the first dataset text starting with `text` (any case); -1.
    int SelectDataSet(const std::string& text) const;

    bool initialised() const { return initialised_; }
    bool running() const { return running_; }
    bool busy() const { return busy_; }
    bool importAllowed() const { return importAllowed_; }
    bool removalAllowed() const { return removalAllowed_; }
    bool noS57Database() const { return noS57Database_; }
    std::uint32_t datasetCount() const { return datasetCount_; }
    const DatasetListing& listing() const { return listing_; }
    // Waits (processing events) until a fill has completed (tests).
    bool waitIdle(int timeoutMs);

    // Every dataset of a database in text order with its agency names; ends
    // early when `stop` is set.  `progress` (any thread) gets (position,
    // maximum) every 100 datasets, starting from `maximum`.
    static DatasetListing ListDatasets(const chartengine::GeoDatabasePtr& db, const std::atomic<bool>& stop,
                                       const std::function<void(int, int)>& progress, int maximum = 1000);
    // The initial maximum of the progress bar by the database's size class.
    static int progressMaximum(const std::string& database);
    // The dataset information lines (label " : " value).
    static std::vector<std::string> datasetInformation(const chartengine::DatasetInfo& info,
                                                       const chartengine::DictionaryPtr& dictionary);

private:
    struct Request {
        std::vector<chartengine::GeoDatabasePtr> databases;
        std::vector<std::string> chartSets;
        std::string comboText;
        bool s57Page = false;
        std::string importTarget;
    };
    void Init(const Request& request, FillResult& result);
    void complete(const FillResult& result);
    std::shared_ptr<CXChartCatalogue> overlay() const;

    ChartLibraryContext context_;
    IChartLibraryWindow* window_;
    S57Importer* importer_;
    std::unique_ptr<QObject> poster_;
    std::thread thread_;
    bool initialised_ = false;
    std::atomic<bool> busy_{false};
    bool running_ = false;
    std::atomic<bool> stop_{false};
    bool importAllowed_ = false;
    bool removalAllowed_ = false;
    bool noS57Database_ = true;
    std::uint32_t datasetCount_ = 0;
    DatasetListing listing_;
    std::string database_;  // the database the listing is of
};

}  // namespace catalogue
