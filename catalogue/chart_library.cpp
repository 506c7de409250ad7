/*
 * Fills the chart library window with the datasets of one database and answers its requests to
 * show, find or outline them. StartInitThread gathers what it needs from the window and the
 * manager, then runs Init on a worker thread. The worker reaches the window only through calls
 * queued on poster_, and complete takes over the result and clears running_. While running_ is
 * set, a new fill, selection, information and showing a dataset are refused.
 */
#include "catalogue/chart_library.h"

#include "chartengine/types.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

namespace catalogue {

using namespace chartengine;

namespace {

// The unsigned char parameter matters: tolower is undefined for negative values. Folding goes byte
// by byte, so the length is unchanged.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::string DatasetListing::agencyName(std::int32_t code) const
{
    for (const auto& [c, name] : agencyNames)
        if (c == code) return name;
    return std::to_string(code);
}

// rfind with position 0 tests only the start of the name. "(S57)" and "(S57 North)" pass, "S57"
// does not.
bool isS57DatabaseName(const std::string& name)
{
    return name.size() > 3 && name.rfind("(S57", 0) == 0 && name.back() == ')';
}

// poster_ belongs to the thread that constructs this object, and queued calls run there, so that
// must be the window's thread.
ChartCatalog::ChartCatalog(ChartLibraryContext context, IChartLibraryWindow* window, S57Importer* importer)
    : context_(std::move(context)), window_(window), importer_(importer), poster_(std::make_unique<QObject>())
{}

// The order matters: the worker posts through poster_, so it has to be stopped and joined before
// poster_ is destroyed.
ChartCatalog::~ChartCatalog()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // A completion still queued goes with the poster.
    poster_.reset();
}

// Only a starting estimate for the progress bar; ListDatasets raises it when more rows turn up and
// ends with the real count.
int ChartCatalog::progressMaximum(const std::string& database)
{
    if (database == "World" || database == "Professional+") return 18000;
    if (database == "ENC") return 5000;
    return 1000;
}

// Null when the view is missing or not ready, or when its overlay is of another class. A non-null
// result therefore also tells callers that mainView is set.
std::shared_ptr<CXChartCatalogue> ChartCatalog::overlay() const
{
    if (!context_.mainView || !context_.mainView->ready()) return nullptr;
    std::shared_ptr<chart::ChartCatalogueOverlay> object;
    if (context_.mainView->GetObject(15, &object) != S_OK) return nullptr;
    return std::dynamic_pointer_cast<CXChartCatalogue>(object);
}

// Runs on the window's thread and copies the combo text, page state and database list into the
// request, so the worker need not read widgets. The joinable test also protects the assignment to
// thread_, since assigning over a joinable std::thread ends the program.
void ChartCatalog::StartInitThread()
{
    if (thread_.joinable() || running_) return;
    if (!window_ || !context_.manager || !context_.manager->initialised()) return;
    running_ = true;
    initialised_ = false;
    window_->beginFill();
    ClearOverview();
    Request request;
    // The database objects are shared with the chart manager; the fill
    // thread reads them through a connection of its own.
    for (std::size_t i = 0;; ++i) {
        GeoDatabasePtr db;
        if (context_.manager->GetDatabaseByIndex(i, &db) != S_OK || !db) break;
        request.databases.push_back(db);
    }
    for (std::int32_t i = 0, n = context_.manager->GetChartSetCount(); i < n; ++i) {
        std::string name;
        if (context_.manager->GetChartSetName(i, name)) request.chartSets.push_back(name);
    }
    request.comboText = window_->databaseText();
    request.s57Page = window_->s57PageActive();
    if (importer_) request.importTarget = importer_->targetName;
    // The request is copied into the thread, while this is a plain pointer that stays valid
    // because the destructor joins. The result is shared so that it outlives the thread until the
    // queued completion has run.
    thread_ = std::thread([this, request] {
        auto result = std::make_shared<FillResult>();
        try {
            Init(request, *result);
        } catch (const std::exception& e) {
            // A failed fill leaves what it found; the window comes back all
            // the same, and the failure is logged on the main thread.
            const std::string line = std::string("<ChartCatalog::Init> ") + e.what();
            QMetaObject::invokeMethod(
                poster_.get(),
                [this, line] {
                    if (context_.mainView) context_.mainView->log(line);
                },
                Qt::QueuedConnection);
        }
        // Posted after a caught failure as well; without it running_ would stay set and no further
        // fill could start.
        QMetaObject::invokeMethod(
            poster_.get(), [this, result] { complete(*result); }, Qt::QueuedConnection);
    });
}

// Runs on the worker. A wanted name is chosen only if it is among the databases found, so an
// import target or combo text that no longer exists falls through to the next choice, at last the
// first database. With no databases, the choice and the listing stay empty.
void ChartCatalog::Init(const Request& request, FillResult& result)
{
    std::vector<GeoDatabasePtr> dbs;
    for (const auto& db : request.databases) {
        const std::string name = db->name();
        if (name.empty()) continue;
        result.databases.push_back(name);
        dbs.push_back(db);
    }
    auto holds = [&](const std::string& n) {
        return std::find(result.databases.begin(), result.databases.end(), n) != result.databases.end();
    };
    if (!request.importTarget.empty() && request.s57Page && holds(request.importTarget))
        result.chosen = request.importTarget;
    else if (holds(request.comboText))
        result.chosen = request.comboText;
    else if (!result.databases.empty())
        result.chosen = result.databases.front();

    // The datasets of the chosen database.
    GeoDatabasePtr db;
    // dbs and result.databases are filled together, so an index is valid for both. If a name
    // occurs twice, the later database is used.
    for (std::size_t i = 0; i < result.databases.size(); ++i)
        if (result.databases[i] == result.chosen) db = dbs[i];
    if (db) {
        busy_ = true;
        result.datasets = ListDatasets(
            db, stop_,
            [this](int position, int max) {
                QMetaObject::invokeMethod(
                    poster_.get(),
                    [this, position, max] {
                        if (window_) window_->setFillProgress(position, max);
                    },
                    Qt::QueuedConnection);
            },
            progressMaximum(result.chosen));
        busy_ = false;
    }
    // An empty list of chart sets also gives true here.
    result.noS57Database = std::none_of(request.chartSets.begin(), request.chartSets.end(), isS57DatabaseName);
}

// Returns texts, ids and agencies as parallel lists: one index refers to the same dataset in all
// three. Unreadable datasets are left out. Setting stop ends the reading early and returns what
// was gathered so far.
DatasetListing ChartCatalog::ListDatasets(const GeoDatabasePtr& db, const std::atomic<bool>& stop,
                                          const std::function<void(int, int)>& progress, int maximum)
{
    DatasetListing out;
    DataSetIteratorPtr it;
    if (!db || Failed(db->datasetIterator(it)) || !it) return out;
    auto report = [&](int position, int max) {
        if (progress) progress(position, max);
    };
    report(0, maximum);
    struct Row {
        std::string text, key;
        ObjectId id;
        std::int32_t agency;
    };
    std::vector<Row> rows;
    it->reset();
    for (ObjectId key; !stop && it->next(key) == S_OK;) {
        DatasetInfo info;
        if (Failed(db->datasetInfo(key, info))) continue;
        std::string text = datasetLongName(info) + "    " + key.datasetName();
        // The folded text is stored with the row so that sorting does not fold both texts again at
        // each comparison.
        std::string folded = lower(text);
        rows.push_back({std::move(text), std::move(folded), key, info.producingAgency});
        // Reports every hundredth row. With a maximum of 1000, row 1100 reports 1100 of 1100, so
        // the position does not pass the end.
        if (rows.size() % 100 == 0) report(static_cast<int>(rows.size()), std::max(maximum, int(rows.size())));
    }
    // Case-insensitive text order; equal texts keep the engine's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    report(static_cast<int>(rows.size()), static_cast<int>(rows.size()));
    out.texts.reserve(rows.size());
    for (auto& r : rows) {
        out.texts.push_back(std::move(r.text));
        out.ids.push_back(r.id);
        out.agencies.push_back(r.agency);
    }
    const DictionaryPtr dictionary = db->dictionary();
    std::vector<std::int32_t> seen;
    for (const std::int32_t code : out.agencies) {
        if (stop) break;
        // Looks up each agency once, in order of first appearance: codes 5, 3, 5 give two names. A
        // code without a name is shown as its number.
        if (std::find(seen.begin(), seen.end(), code) != seen.end()) continue;
        seen.push_back(code);
        std::string name = dictionary ? dictionary->agencyName(code) : std::string();
        out.agencyNames.emplace_back(code, name.empty() ? std::to_string(code) : name);
    }
    return out;
}

// Joining is brief, as posting this call was the worker's last step, and it leaves thread_ free
// for the next start. running_ is cleared last, so selection or information requests made from
// within completeFill are ignored.
void ChartCatalog::complete(const FillResult& result)
{
    if (thread_.joinable()) thread_.join();
    listing_ = result.datasets;
    database_ = result.chosen;
    datasetCount_ = static_cast<std::uint32_t>(listing_.texts.size());
    noS57Database_ = result.noS57Database;
    importAllowed_ = importer_ != nullptr;
    removalAllowed_ = false;
    if (window_) window_->completeFill(result, importAllowed_);
    initialised_ = true;
    running_ = false;
}

// Must run on the thread that owns poster_: processEvents delivers the queued completion that
// clears running_, and sleeping alone would only reach the timeout. Returns false if the fill is
// still running by then.
bool ChartCatalog::waitIdle(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running_) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void ChartCatalog::ClearOverview()
{
    auto object = overlay();
    if (!object) return;
    object->SetAll(nullptr, 0, kAnyAgency);
    if (window_) window_->untickBands();
    context_.mainView->BeginUpdate();
    context_.mainView->EndUpdate();
}

// Each early return happens before SetAll, so the overlay keeps its previous contents when the
// database or overlay cannot be had.
bool ChartCatalog::ShowOverview()
{
    if (!window_ || !context_.manager || !context_.manager->initialised()) return false;
    GeoDatabasePtr db;
    if (context_.manager->GetDatabase(window_->databaseText(), &db) != S_OK || !db) return false;
    auto object = overlay();
    if (!object) return false;
    object->SetAll(db, window_->tickedBands(), kAnyAgency);
    context_.mainView->BeginUpdate();
    context_.mainView->EndUpdate();
    return true;
}

// A null dataset means no selection and empties the panel. Removal needs more than one dataset in
// the last completed fill, so the only one left cannot be offered for removal.
void ChartCatalog::UpdateDataSetInfo(const ObjectId* dataset)
{
    if (running_ || !window_) return;
    removalAllowed_ = false;
    if (!dataset) {
        window_->showInformation({});
    } else {
        ShowDataSetInfo(*dataset);
        removalAllowed_ = datasetCount_ > 1 && importer_ && isS57DatabaseName(window_->databaseText());
    }
    window_->setRemovalAllowed(removalAllowed_);
}

std::vector<std::string> ChartCatalog::datasetInformation(const DatasetInfo& info, const DictionaryPtr& dictionary)
{
    // Turns eight characters, yyyymmdd, into dd.mm.yyyy; a text of another length is shown
    // unchanged.
    auto date = [](const std::string& d) {
        return d.size() == 8 ? d.substr(6, 2) + "." + d.substr(4, 2) + "." + d.substr(0, 4) : d;
    };
    std::string agency = dictionary ? dictionary->agencyName(info.producingAgency) : std::string();
    if (agency.empty()) agency = std::to_string(info.producingAgency);
    // The usage band the dataset's intended usage puts it in.
    const std::string usage = info.intendedUsage >= 1 && info.intendedUsage <= 6
        ? chartengine::kUsageBandNames[std::size_t(chartengine::levelFromIntendedUsage(info.intendedUsage))]
        : std::to_string(info.intendedUsage);
    std::vector<std::pair<std::string, std::string>> pairs{
        {"Dataset", info.name},
        {"File", info.fileName},
        {"Title", datasetLongName(info)},
        {"Producer", agency},
        {"Edition", info.edition},
        {"Update", info.updateNumber},
        {"Issue date", date(info.issueDate)},
        {"Update date", date(info.updateDate)},
        {"Intended usage", usage},
        {"Compilation scale", "1:" + std::to_string(info.compilationScale)},
    };
    std::vector<std::string> lines;
    for (const auto& [label, value] : pairs) lines.push_back(label + " : " + value);
    return lines;
}

void ChartCatalog::ShowDataSetInfo(const ObjectId& dataset)
{
    if (!window_ || !context_.manager) return;
    // Clears the panel first, so a failed lookup leaves it empty instead of showing the previous
    // dataset.
    window_->showInformation({});
    GeoDatabasePtr db;
    const std::string database = window_->databaseText();
    if (context_.manager->GetDatabase(database, &db) != S_OK || !db) return;
    DatasetInfo info;
    if (Failed(db->datasetInfo(dataset, info))) return;
    std::vector<std::string> lines = datasetInformation(info, db->dictionary());
    // The dataset's import log lies in the chart set's folder.
    const std::string name = dataset.datasetName();
    const std::string folder = context_.library.chartSetFolder(database);
    // The name becomes part of a file path, so it must pass the name check first. Folder and name
    // are joined directly, so the folder text must end with its separator. If the log cannot be
    // opened, its section is left out.
    if (!folder.empty() && isValidDatasetName(name)) {
        std::ifstream in(folder + name + S57Importer::kDatasetLogSuffix);
        if (in) {
            lines.emplace_back();
            lines.emplace_back("S57 Import log:");
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
    }
    window_->showInformation(lines);
}

bool ChartCatalog::ShowDataSet(const ObjectId& dataset)
{
    if (running_ || !window_ || !context_.mainView || !context_.mainView->ready()) return false;
    // The view centres itself on the dataset's area, at its compilation scale.
    return context_.mainView->ShowDatasetInView(window_->databaseText(), dataset.guidText()) == S_OK;
}

// Finds the first row starting with the text, ignoring case; as rows are sorted, that is the first
// such title in order. "har" matches "Harbour plan", while a row shorter than the text cannot
// match. The index also fits the listing's ids and agencies.
int ChartCatalog::SelectDataSet(const std::string& text) const
{
    if (running_ || text.empty()) return -1;
    const std::string wanted = lower(text);
    for (std::size_t i = 0; i < listing_.texts.size(); ++i)
        if (lower(listing_.texts[i].substr(0, wanted.size())) == wanted) return static_cast<int>(i);
    return -1;
}

}  // namespace catalogue
