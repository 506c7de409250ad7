/*
 * Runs S-57 imports on a worker thread, removes single datasets, and reports to the host form and
 * the logs. Run prepares the manager and starts the worker; there the manager calls Events, which
 * posts progress lines to the main thread and waits in decide when a file has errors. The worker's
 * last act posts finish, which joins it, writes out the collected import log and resumes the
 * target database. logMutex_ guards the import log lines, which both threads append. The main
 * thread's event loop has to keep turning during an import, since questions and finish arrive as
 * queued calls.
 */
#include "catalogue/s57_importer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace fs = std::filesystem;

namespace catalogue {

using namespace chartengine;

namespace {

const std::string kDashes(44, '-');

// The order of the tests matters: failures are negative, and the warning bit is tested before the
// success bit, so 0x60000000 reads as warnings. Another positive value, such as 1, gives no text.
std::string verdictText(HRESULT hr)
{
    if (hr == 0) return " Import completed successfully";
    if (hr < 0) return " Errors encountered in import";
    if (hr & 0x40000000) return " Import completed with warnings";
    if (hr & 0x20000000) return " Import completed successfully";
    return {};
}

// Tests in the same order as verdictText, so the memo and the logs agree on a result.
std::string memoVerdict(HRESULT hr)
{
    if (hr == 0) return "OK";
    if (hr < 0) return "ERROR see LOG";
    if (hr & 0x40000000) return "WARNING see LOG";
    if (hr & 0x20000000) return "OK";
    return {};
}

const char* decisionLine(int decision)
{
    switch (decision) {
    case kDecisionSkip: return "(Import of file was skipped)";
    case kDecisionStop: return "(Import was stopped)";
    default: return "(Import of file continued)";
    }
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        // Dropping '\r' makes CRLF and LF texts split alike: "a\r\n\r\nb" gives "a", "" and "b".
        if (c == '\r') continue;
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A closing line break adds no empty line ("a\n" gives just "a"), yet an empty text still
    // gives one empty line.
    if (!line.empty() || out.empty()) out.push_back(line);
    return out;
}

// The dataset of an event's file name: its first 8 characters when they are
// a dataset name, else none.
std::string datasetOf(const std::string& fileName)
{
    const std::string name = fileName.substr(0, 8);
    return isValidDatasetName(name) ? name : std::string();
}

constexpr HRESULT kRegistryKeyUnreadable = static_cast<HRESULT>(0x800703F4u);  // Windows error 1012

}  // namespace

bool isValidNewDatabaseName(const std::string& name)
{
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name) {
        // Plain ASCII ranges, independent of the locale; the bytes of an accented letter in UTF-8
        // fail here.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
            c == '_' || c == '-';
        if (!ok) return false;
    }
    // A name of blanks alone passes the loop and is refused here.
    return name.find_first_not_of(' ') != std::string::npos;
}

// The manager's events, on the import's worker thread.
class S57Importer::Events final : public IImportEvents {
public:
    explicit Events(S57Importer& owner) : owner_(owner) {}

    void changing(const std::string& chartSet) override
    {
        keepStopped();
        line(chartSet + " changing");
    }
    void changed(const std::string& chartSet) override { line(chartSet + " changed"); }
    void info(const std::string& text) override
    {
        keepStopped();
        line(text);
    }

    void importResult(const std::string&, const std::string& logStem, HRESULT result) override
    {
        const std::string verdict = memoVerdict(result);
        memo(logStem + " - " + verdict);
        const std::string dataset = datasetOf(logStem);
        // The import log gets the result in any case, the dataset's own log only when the stem
        // begins with a valid dataset name. The two empty strings set the entry off with blank
        // lines.
        if (!dataset.empty())
            owner_.appendDatasetLog(dataset, {S57Importer::timeStamp() + verdictText(result), "", ""});
        owner_.appendImportLog({S57Importer::timeStamp() + " (" + logStem + ")" + verdictText(result)});
    }

    // The decision goes in as the manager's proposal and comes out as the answer. A start notice,
    // another kind of event or an empty error text leaves it as proposed.
    void fileErrors(int kind, const std::string& fileName, const std::string& errorText, int& decision) override
    {
        keepStopped();
        const std::string dataset = datasetOf(fileName);
        const std::string shown = fileName.substr(0, 8);
        const std::string stamp = S57Importer::timeStamp();
        if (kind == kImportStart) {
            const std::string start = stamp + " Starting Import for (" + shown + ") from \"" + owner_.source_ + "\"";
            owner_.appendImportLog({start});
            if (!dataset.empty()) owner_.appendDatasetLog(dataset, {start});
            return;
        }
        if ((kind != kImportErrors && kind != kImportWarnings) || errorText.empty()) return;
        std::vector<std::string> block{stamp + " (" + shown + ") Errors/Warnings:", kDashes};
        std::vector<std::string> dsBlock{stamp + " Import Errors/Warnings:", kDashes};
        for (const auto& l : linesOf(errorText)) {
            block.push_back(l);
            dsBlock.push_back(l);
        }
        // Blocks the worker until the question is answered. The blocks are written only
        // afterwards, so that both logs show the decision beneath the errors it concerns.
        decision = owner_.decide(kind, fileName, errorText, decision);
        block.push_back(decisionLine(decision));
        block.push_back(kDashes);
        dsBlock.push_back(decisionLine(decision));
        dsBlock.push_back(kDashes);
        owner_.appendImportLog(block);
        if (!dataset.empty()) owner_.appendDatasetLog(dataset, dsBlock);
    }

private:
    // A stop asked for before the manager began (which clears its own) holds.
    void keepStopped()
    {
        if (owner_.stopRequested_ && owner_.manager_) owner_.manager_->stop();
    }
    void memo(const std::string& text)
    {
        // The text is copied because the call runs later, on the main thread, when the caller's
        // string may be gone.
        owner_.post([o = &owner_, text] {
            if (o->host_) o->host_->addProgressLine(text);
        });
    }
    void line(const std::string& text)
    {
        memo(text);
        owner_.appendImportLog({S57Importer::timeStamp() + " " + text});
    }
    S57Importer& owner_;
};

// poster_ belongs to the thread that constructs the importer, and posted calls run there, so the
// importer must be created on the main thread.
S57Importer::S57Importer(ChartLibraryContext context, IS57ImporterHost* host)
    : context_(std::move(context)), host_(host), poster_(std::make_unique<QObject>())
{}

S57Importer::~S57Importer()
{
    Disconnect();
    // Destroying a std::thread that is still joinable ends the program.
    if (worker_.joinable()) worker_.join();
}

std::string S57Importer::timeStamp()
{
    // Date and time follow the default locale, so the stamps are for reading and have no fixed
    // format to parse.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    return (locale.toString(now.date(), QLocale::ShortFormat) + " " + locale.toString(now.time(), QLocale::LongFormat))
        .toStdString();
}

// Any other result, including the E_FAIL that finish sets after an exception, reads as an internal
// error.
std::string S57Importer::failureMessage(HRESULT hr)
{
    if (hr == E_INVALIDARG) return "Import cancelled due to critical errors in the S57 data.";
    if (hr == E_CANCELLED) return "The operation was cancelled by the user.";
    if (hr == kRegistryKeyUnreadable) return "The configuration registry key could not be read.";
    return "Internal error.";
}

std::string S57Importer::importLogPath() const
{
    // Without a program folder the log goes to the current directory.
    std::string folder = context_.programFolder.empty() ? std::string(".") : context_.programFolder;
    if (folder.back() != '/') folder += '/';
    return folder + kImportLogName;
}

std::string S57Importer::datasetLogPath(const std::string& database, const std::string& dataset) const
{
    const std::string folder = context_.library.chartSetFolder(database);
    // An empty path means "no log" to appendDatasetLog. The folder is joined to the name as it is,
    // so it must already end in a separator.
    if (folder.empty() || !isValidDatasetName(dataset)) return {};
    return folder + dataset + kDatasetLogSuffix;
}

void S57Importer::post(std::function<void()> fn)
{
    // Queued calls run in the order posted, so finish comes after the progress lines the worker
    // posted before it. Qt drops calls still waiting when poster_ is destroyed.
    QMetaObject::invokeMethod(poster_.get(), std::move(fn), Qt::QueuedConnection);
}

// Lines are only gathered in memory here; finish writes them to disk in one go.
void S57Importer::appendImportLog(const std::vector<std::string>& lines)
{
    std::lock_guard lock(logMutex_);
    importLog_.insert(importLog_.end(), lines.begin(), lines.end());
}

// Runs on the worker and reads targetName there, so the name must not change during an import. The
// file is opened and closed for each block, so earlier blocks are on disk even if the import
// breaks off.
void S57Importer::appendDatasetLog(const std::string& dataset, const std::vector<std::string>& lines)
{
    const std::string path = datasetLogPath(targetName, dataset);
    if (path.empty()) return;
    // A log that cannot be written never stops the import.
    std::ofstream out(path, std::ios::app);
    for (const auto& l : lines) out << l << '\n';
}

bool S57Importer::Connect()
{
    // Run and RemoveDataSet both call this; a manager that exists already is kept.
    if (manager_) return true;
    manager_ = std::make_unique<CatalogueManager>(context_.library);
    events_ = std::make_unique<Events>(*this);
    manager_->setEvents(events_.get());
    manager_->setLogFolder(context_.logFolder);
    return true;
}

void S57Importer::Disconnect()
{
    if (running_ && manager_) manager_->stop();
    if (worker_.joinable()) {
        // Must be set before the join: a question posted by decide cannot run while this thread is
        // blocked, and the worker gets out only by seeing this flag at its next 100 ms check.
        closing_ = true;
        // The worker may wait for an answer from this thread: it gets "stop".
        worker_.join();
        closing_ = false;
    }
    // The manager goes before the events, because it was given a plain pointer to them.
    manager_.reset();
    events_.reset();
}

void S57Importer::Stop()
{
    // The flag outlasts the call, so keepStopped can repeat the stop at the manager's next events.
    stopRequested_ = true;
    if (manager_) manager_->stop();
}

bool S57Importer::FindCatalogue(std::string& folder)
{
    // The first hit wins: the folder itself before ENC_ROOT, and .030 before .031. With only
    // ENC_ROOT/CATALOG.031 present, "D:/x" becomes "D:/x/ENC_ROOT/". When nothing is found, folder
    // and source_ stay as they were.
    for (const char* sub : {"", "ENC_ROOT/"}) {
        for (const char* name : {"CATALOG.030", "CATALOG.031"}) {
            std::string base = folder;
            if (!base.empty() && base.back() != '/') base += '/';
            std::error_code ec;
            // With the error code an unreadable path counts as absent instead of throwing.
            if (fs::is_regular_file(base + sub + name, ec)) {
                folder = base + sub;
                source_ = folder;
                return true;
            }
        }
    }
    return false;
}

std::pair<bool, bool> S57Importer::ReportButtons(int proposed, bool invbaseSource)
{
    // A file proposed for skipping may be continued only when the source is an INVBASE one.
    if (proposed == kDecisionSkip) return {invbaseSource, true};
    if (proposed == kDecisionStop) return {false, false};
    return {true, true};
}

int S57Importer::DecisionWithoutReport(int proposed)
{
    return proposed == kDecisionSkip || proposed == kDecisionStop ? proposed : kDecisionContinue;
}

int S57Importer::DecisionOfButton(int pressed)
{
    return pressed == 1 ? kDecisionContinue : pressed == 2 ? kDecisionSkip : kDecisionStop;
}

int S57Importer::decide(int kind, const std::string& file, const std::string& errorText, int proposed)
{
    (void)kind;
    (void)file;
    // On the worker: the question goes to the main thread, the worker waits.
    auto answer = std::make_shared<std::promise<int>>();
    // The worker and the posted call share ownership of the promise, so a call that runs after the
    // worker has given up still sets a live object.
    std::future<int> result = answer->get_future();
    const bool invbase = invbase_;
    post([this, answer, errorText, proposed, invbase] {
        int decision = proposed;
        if (host_ && !host_->errorReportDisabled()) {
            const auto [cont, skip] = ReportButtons(proposed, invbase);
            decision = DecisionOfButton(host_->showErrorReport(errorText, cont, skip));
        } else {
            decision = DecisionWithoutReport(proposed);
        }
        answer->set_value(decision);
    });
    // The main thread answers unless the program is closing; stopping then.
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (closing_ || !QCoreApplication::instance() || QCoreApplication::closingDown()) return kDecisionStop;
    }
    return result.get();
}

bool S57Importer::Run()
{
    if (running_) return false;
    auto fail = [&](const std::string& message) {
        if (host_) {
            host_->showMessage(message);
            host_->setStartButton("Start", false);
            host_->setNewDatabaseEnabled(false);
            host_->setCloseEnabled(true);
        }
        return false;
    };
    if (host_) {
        host_->setStartButton("Stop", false);
        host_->setNewDatabaseEnabled(false);
        host_->setCloseEnabled(false);
    }
    // Connect comes last, so a manager is made only when the rest is in place. Past this test
    // host_ is known to be set and is used without a check.
    if (!context_.manager || !context_.manager->initialised() || !host_ || !Connect())
        return fail("ERROR: S57 Import components are not correctly installed.");
    host_->setProgressLabel("Progress Messages:");
    host_->clearProgress();
    if (targetName.empty()) return fail("ERROR: No database name was provided to S57 Import components.");
    if (Failed(manager_->setTargetDatabase(targetName)))
        return fail("ERROR: No database name was provided to S57 Import components.");
    manager_->setImportDate(QDateTime::currentDateTime().toString(Qt::ISODate).toStdString());
    manager_->setIdentifier("ID");
    host_->setStartButton("Stop", true);
    // finish resumes the database, so an early return added between here and the start of the
    // worker would leave it suspended.
    if (targetLoaded) context_.manager->SuspendDatabase(targetName, true);
    running_ = true;
    // Clears a stop left over from an earlier import, which keepStopped would otherwise apply to
    // this one.
    stopRequested_ = false;
    // Looks for the upper-case text anywhere in the path; ReportButtons depends on it.
    invbase_ = source_.find("INVBASE") != std::string::npos;
    {
        std::lock_guard lock(logMutex_);
        importLog_.clear();
        importLog_.push_back(timeStamp() + " Starting Import from \"" + source_ + "\"");
    }
    // Assigning to a thread that is still joinable would end the program.
    if (worker_.joinable()) worker_.join();
    const std::string source = source_;
    worker_ = std::thread([this, source] {
        HRESULT hr = E_FAIL;
        bool threw = false;
        std::string error;
        // An exception leaving the thread function would end the program, so its text is carried
        // to finish instead.
        try {
            hr = manager_->import(source);
        } catch (const std::exception& e) {
            threw = true;
            error = e.what();
        }
        post([this, hr, threw, error] { finish(hr, threw, error); });
    });
    return true;
}

void S57Importer::finish(HRESULT hr, bool threw, const std::string& error)
{
    // Hardly waits, as posting this call was the worker's last step.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    // An exception is a failure: nothing is added after it.
    if (threw) hr = E_FAIL;
    bool opened = !threw;
    // The set is tried even after a failed result. A new one that opens is announced and counts as
    // existing from then on; a new one that does not open is removed, while an existing set is
    // left alone. After an exception none of this is done.
    if (opened) {
        GeoDatabasePtr db;
        opened = Succeeded(openChartSet(context_.library, targetName, db));
        if (opened) {
            if (newDatabase && context_.mainView) context_.mainView->NotifyDatabasesChanged();
            newDatabase = false;
            if (host_) host_->setTargetLabel("...to the Database " + targetName);
        } else if (newDatabase) {
            context_.library.remove(targetName);
        }
    }
    // Ends the suspension begun in Run, after the trial opening above has let go of its handle.
    if (targetLoaded && context_.manager) context_.manager->SuspendDatabase(targetName, false);
    if (host_) {
        host_->setNewDatabaseEnabled(true);
        host_->setCloseEnabled(true);
        host_->setStartButton("Start", true);
    }
    bool ok = false;
    if (Failed(hr)) {
        const std::string message = failureMessage(hr);
        appendImportLog({timeStamp() + " Import aborted, error message: " + message +
                             (threw && !error.empty() ? " (" + error + ")" : std::string()),
                         "", ""});
        if (host_) host_->addProgressLine(message);
    } else {
        appendImportLog({timeStamp() + " Completed successful import", "", ""});
        // A set already loaded was resumed above, so only one not yet loaded is added.
        if (opened && !targetLoaded && context_.manager) context_.manager->AddBase(targetName);
        ok = true;
    }
    {
        std::lock_guard lock(logMutex_);
        std::ofstream out(importLogPath(), std::ios::app);
        for (const auto& l : importLog_) out << l << '\n';
        importLog_.clear();
    }
    // Comes last, so the host finds running() false and the log written.
    if (host_) host_->importFinished(ok);
}

bool S57Importer::waitIdle(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // finish is itself a queued call, so events must be processed here, on the main thread, for
    // running_ to clear. It runs to its end inside processEvents, so its completion steps are over
    // when the loop sees the change.
    while (running_) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void S57Importer::ChooseNewDatabase()
{
    if (!host_ || !context_.manager || !context_.manager->initialised()) return;
    const auto typed = host_->askNewDatabaseName();
    if (!typed || !isValidNewDatabaseName(*typed)) return;
    // "baltic 1" becomes "(S57 BALTIC 1)". The name is checked before the brackets go on, as they
    // would not pass the check.
    const std::string target = "(S57 " + QString::fromStdString(*typed).toUpper().toStdString() + ")";
    targetName = target;
    bool exists = false;
    for (std::int32_t i = 0, n = context_.manager->GetChartSetCount(); i < n; ++i) {
        std::string name;
        if (context_.manager->GetChartSetName(i, name) && name == target) exists = true;
    }
    if (exists) {
        host_->setTargetLabel("... to the Database " + target);
        newDatabase = false;
        // This choice decides whether Run and finish suspend and resume the set, or finish adds it
        // with AddBase.
        targetLoaded = host_->listsDatabase(target);
    } else {
        host_->setTargetLabel("... to the NEW Database " + target);
        newDatabase = true;
        targetLoaded = false;
    }
}

bool S57Importer::RemoveDataSet(const std::string& database, const ObjectId& datasetId)
{
    if (running_ || !host_ || !context_.manager) return false;
    const std::string name = datasetId.datasetName();
    // Only a real dataset name makes file names.
    if (!datasetId.isDatasetId() || !isValidDatasetName(name)) return false;
    const std::string folder = context_.library.chartSetFolder(database);
    if (folder.empty()) return false;
    const std::string compiled = folder + name + ChartLibrary::kCompiledSuffix;
    const std::string companion = folder + name + ".L00";
    const std::string errorText = "An error occurred while trying to remove the dataset.";
    if (!host_->askYesNo("WARNING: This will remove the dataset " + name +
                         " and all associated updates! Do you want to do this?"))
        return false;
    if (!Connect() || Failed(manager_->openCatalogue(folder + ChartLibrary::kCatalogueFileName))) {
        host_->showMessage(errorText);
        return false;
    }
    std::error_code ec;
    // A dataset without its compiled file is not removed at all.
    if (!fs::is_regular_file(compiled, ec)) {
        host_->showMessage(errorText);
        return false;
    }
    // Suspended only after the checks that can refuse, so just the failure below and the normal
    // end have to resume it.
    context_.manager->SuspendDatabase(database, true);
    // The dataset, its objects and its manual updates go in one transaction.
    const HRESULT hr = manager_->removeDataset(name);
    // The catalogue goes first: if its transaction fails, the files are still untouched. A success
    // code other than S_OK counts as failure too.
    if (hr != S_OK) {
        context_.manager->SuspendDatabase(database, false);
        host_->showMessage(errorText);
        return false;
    }
    // The dataset is already out of the catalogue, so a file that is missing or cannot be deleted
    // does not stop the rest.
    fs::remove(compiled, ec);
    fs::remove(companion, ec);
    const fs::path registered = fs::path(folder) / "Updates" / "Registered";
    if (fs::is_directory(registered, ec)) {
        // Paths are collected first, because deleting entries while iterating leaves it
        // unspecified what the iterator still sees.
        std::vector<fs::path> doomed;
        for (fs::directory_iterator it(registered, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().stem().string() == name) doomed.push_back(it->path());
        // Only files whose whole stem is the dataset name are here: for AB123456, "AB123456.001"
        // is, "AB123456_1.001" is not.
        for (const auto& p : doomed) fs::remove(p, ec);
    }
    context_.manager->SuspendDatabase(database, false);
    if (context_.datasetRemoved) context_.datasetRemoved(database, datasetId);
    host_->showMessage("The dataset " + name + " was successfully removed.");
    return true;
}

}  // namespace catalogue
