// The chart manager's lifecycle, views and chart databases.
#include "chart/map_manager.h"

#include "chartengine/engine_install.h"

#include <QDebug>

#include <algorithm>

namespace chart {

using Root = platform::RegistryStore::Root;

// Only keeps the engine and prepares three fonts, growing with the index; databases, groups and
// legend come with Init.
MapManager::MapManager(ChartEngine& engine) : engine_(engine)
{
    QFont small("Arial Narrow");
    small.setPointSize(12);
    small.setWeight(QFont::Normal);
    QFont medium("Haettenschweiler");
    medium.setPointSize(16);
    medium.setWeight(QFont::Normal);
    QFont large("Haettenschweiler");
    large.setPointSize(18);
    large.setWeight(QFont::Bold);
    fonts_[0] = small;
    fonts_[1] = medium;
    fonts_[2] = large;
}

// UnInit writes to the log, so the log callback must still be callable when the manager is
// destroyed.
MapManager::~MapManager() { UnInit(); }

// The callback gets code 0 and the value a; the database functions pass 1 there, the others leave
// the default.
void MapManager::log(const std::string& line, std::int32_t a) const
{
    qDebug().noquote() << QString::fromStdString(line);
    if (logCallback_) logCallback_(0, a, 0, 0, line);
}

// Builds the shared state in order: first the database, which also brings the symbolization
// catalogue, then symbolizations, display groups, legend and categories. Returns 1, or 0 after
// undoing everything. Call UnInit before a second Init: adding the same chart set again counts as
// a failure and clears the first state.
std::int32_t MapManager::Init(const std::string& chartSetName)
{
    log("<MapManager::Init> Starting");
    // Releases whatever the earlier steps had built, so a failed Init leaves the manager as empty
    // as UnInit does.
    auto fail = [&] {
        log("<MapManager::Init> Exception, starting Uninit.");
        UnInit();
        return 0;
    };
    if (!AddBase(chartSetName)) return fail();
    ReloadSymbolizations();
    groups_ = engine_.createDisplayGroups();
    if (!groups_) return fail();
    legend_ = engine_.createLegend();
    if (Failed(BuildDisplayCategories(chartSetName))) return fail();
    // Tide data that is missing or unreadable leaves tides off; the charts
    // never depend on it.
    if (!loadTidePorts()) {
        log("<MapManager::Init> Tides database not available, tides off");
        tides_.reset();
        tidePorts_.clear();
    }
    // Set last, so GetDatabaseNames gives an empty text until all the steps are through.
    initialised_ = 1;
    log("<MapManager::Init> Completed successfully");
    return 1;
}

// Works on a half-built or already empty manager too, as clearing and resetting empty members does
// nothing; Init and the destructor rely on that. The views are only forgotten, not destroyed.
void MapManager::UnInit()
{
    log("<MapManager::UnInit> Starting");
    initialised_ = 0;
    views_.clear();
    tidePorts_.clear();
    databases_.clear();
    symbs_.clear();
    for (auto& h : handles_) h = 0;
    legend_.reset();
    catalogue_.reset();
    groups_.reset();
    tides_.reset();
    log("<MapManager::UnInit> Completed");
}

// The view is listed only after it was set up completely, so the loops over views_ don't meet a
// half-prepared one. The manager keeps a plain pointer: remove the view before destroying it.
std::int32_t MapManager::AddView(MapView* view, const TMapViewInitialValues* values)
{
    log("<MapManager::AddView> Attaching MapView to MapManager");
    if (!view || Failed(InitializeView(view, values))) {
        log("<MapManager::AddView> InitializeView failed, view not attached.");
        return 0;
    }
    views_.push_back(view);
    log("<MapManager::AddView> Completed successfully");
    return 1;
}

// Prepares a view inside one update: owner, catalogue, databases, symbolizations, background
// drawing, initial state, display category. Needs at least one database and one symbolization, and
// changes nothing in the view if these are missing.
HRESULT MapManager::InitializeView(MapView* view, const TMapViewInitialValues* values)
{
    if (!view) return E_POINTER;
    GeoDatabasePtr db;
    if (Failed(GetDatabase("", &db)) || symbs_.empty()) return E_NO_DATABASE;

    // A step that fails ends the update it began and leaves the view
    // detached; the result is negative so that the view is not attached.
    bool locked = false;
    // Undoes in a fixed order: background drawing off, owner and attached flag cleared, and last
    // the update closed, but only if BeginUpdate had succeeded.
    auto fail = [&](const char* step) {
        log(std::string("<MapManager::InitializeView> Exception (") + step + ")");
        if (view->BackgroundDrawing) view->SetOption(11, 0);
        view->Owner = nullptr;
        view->Attached = 0;
        if (locked) view->EndUpdate();
        return E_FAIL;
    };
    if (Failed(view->BeginUpdate())) return fail("Lock or owner");
    locked = true;
    view->Owner = this;
    if (Failed(view->SetCatalogue(kCatalogueSymbolizations, catalogue_))) return fail("Put Presentation");
    for (const auto& d : databases_) {
        // A suspended database is in the list but must stay out of the views until it is resumed.
        if (d.suspended || !d.database) continue;
        // The name "0" goes with a database to be added; removal passes the database's name and a
        // null pointer instead.
        if (Failed(view->LoadDatabases("0", d.database))) return fail("addDatabases");
    }
    Symbs2View(view, values);
    if (Failed(view->SetOption(11, 1))) return fail("StartBKDraw");
    if (Failed(view->ApplyInitialValues(values ? values : &defaultInitialValues()))) return fail("putstate");
    // Category 2 applies when the caller gives no values; only a given category is also stored in
    // the view here.
    std::int32_t category = 2;
    if (values) {
        category = values->displayCategory;
        view->DisplayCategory = category;
    }
    // The view must count as initialised for the display category.
    if (Failed(PutDisplay(view, category, ""))) return fail("PutDisplay");
    view->LightsGroupHandle = handles_[3];
    // Set while the update is still open, after the last step that can fail.
    view->Attached = 1;
    view->EndUpdate();
    return S_OK;
}

// Switches off option 11, which InitializeView set, and option 7, which StartLookAhead sets,
// before the pointer is dropped. Returns 0 and changes nothing when no view has the id.
std::int32_t MapManager::RemoveView(std::int32_t viewId)
{
    log("<MapManager::RemoveView> Detaching MapView from MapManager");
    auto it = std::find_if(views_.begin(), views_.end(), [&](MapView* v) { return v->ViewId == viewId; });
    if (it == views_.end()) {
        log("<MapManager::RemoveView> MapView with specified ID not found, no views detached.");
        return 0;
    }
    (*it)->SetOption(11, 0);
    (*it)->SetOption(7, 0);
    views_.erase(it);
    log("<MapManager::RemoveView> Completed successfully");
    return 1;
}

// Opens an update on the initialised views, or with a nonzero id only on that one; true if at
// least one was opened. Call UnlockViews with the same id to close them.
bool MapManager::LockViews(std::int32_t viewId)
{
    bool any = false;
    for (auto* v : views_) {
        if (!v->Initialised || (viewId != 0 && v->ViewId != viewId)) continue;
        v->BeginUpdate();
        any = true;
    }
    return any;
}

// Picks views by the same test as LockViews, so the calls balance only if the views and their
// Initialised flags don't change in between.
bool MapManager::UnlockViews(std::int32_t viewId)
{
    bool any = false;
    for (auto* v : views_) {
        if (!v->Initialised || (viewId != 0 && v->ViewId != viewId)) continue;
        v->EndUpdate();
        any = true;
    }
    return any;
}

// The result is that of the last matching view, so with id 0 an earlier view's failure can be
// hidden by a later success. S_FALSE means that no view matched.
HRESULT MapManager::HighlightObjectInViews(std::int32_t viewId, const std::string& idText, bool redraw)
{
    HRESULT hr = S_FALSE;
    for (auto* v : views_)
        if (viewId == 0 || v->ViewId == viewId) hr = v->HighlightObjectById(idText, redraw);
    return hr;
}

// Returns like HighlightObjectInViews: the last matching view's result, or S_FALSE without one.
HRESULT MapManager::LocateObjectInViews(std::int32_t viewId, const std::string& databaseName, const std::string& idText)
{
    HRESULT hr = S_FALSE;
    for (auto* v : views_)
        if (viewId == 0 || v->ViewId == viewId) hr = v->LocateObject(databaseName, idText);
    return hr;
}

// ---- chart databases ----

std::int32_t MapManager::AddBase(const std::string& name)
{
    // The default chart set is known by its resolved name, so that adding it
    // twice (or once by name and once as the default) adds it once.
    std::string key = name;
    // An empty name stands for the current chart set; if the enumerator can't name it, the
    // registry value is used, and failing that the key stays empty.
    if (key.empty()) {
        if (!GetChartSetName(-1, key))
            key = engine_.registry().readString(Root::LocalMachine, kEnumKey, "").value_or("");
    }
    // An empty key can't be compared with the list, so the duplicate test is left out for it.
    if (!key.empty() &&
        std::any_of(databases_.begin(), databases_.end(), [&](const TMapGeoDatabase& d) { return d.name == key; })) {
        log("<MapManager::AddBase> Database " + key + " already added, aborting.", 1);
        return 0;
    }
    log(name.empty() ? "<MapManager::AddBase> Adding database (default)"
                     : "<MapManager::AddBase> Adding database (" + name + ")",
        1);
    TMapGeoDatabase record;
    record.database = engine_.createDatabase();
    // The database gets the name as the caller gave it: an empty one is passed on and not replaced
    // by the resolved key.
    if (!record.database || Failed(record.database->open(name))) {
        log("<MapManager::AddBase> Error adding database (" + name + ")", 1);
        return 0;
    }
    // The name the record is later found by: the given one, else the resolved key, else what the
    // opened database calls itself.
    record.name = name.empty() ? (key.empty() ? record.database->name() : key) : name;
    record.topic = record.database->topicId();
    // A failed registration is tolerated when an earlier database already supplied a catalogue to
    // draw with.
    if (Failed(RegisterPresentations(record.topic))) {
        // Without a symbolization catalogue the database cannot be drawn.
        if (!catalogue_) {
            log("<MapManager::AddBase> Error adding database (" + name + ")", 1);
            return 0;
        }
    }
    databases_.push_back(record);
    // Views attached earlier get the new database at once, each within one update; views added
    // later load it in InitializeView.
    for (auto* v : views_) {
        v->BeginUpdate();
        v->LoadDatabases("0", record.database);
        Symbs2View(v, nullptr);
        v->EndUpdate();
    }
    log("<MapManager::AddBase> Database (" + name + ") successfully added", 1);
    return 1;
}

std::int32_t MapManager::RemoveBase(const std::string& name)
{
    log(name.empty() ? "<MapManager::RemoveBase> Removing database (default)"
                     : "<MapManager::RemoveBase> Removing database (" + name + ")",
        1);
    std::string key = name;
    // If the current chart set can't be read, key stays empty and the search below normally ends
    // in "not found".
    if (key.empty()) GetChartSetName(-1, key);
    auto it =
        std::find_if(databases_.begin(), databases_.end(), [&](const TMapGeoDatabase& d) { return d.name == key; });
    if (it == databases_.end()) {
        log("<MapManager::RemoveBase> Database (" + key + ") not found. No bases removed.", 1);
        return 0;
    }
    // Views know a database by its own name, which can differ from the key it has in this list.
    const std::string viewName = it->database ? it->database->name() : key;
    for (auto* v : views_) {
        v->BeginUpdate();
        v->LoadDatabases(viewName, nullptr);
        Symbs2View(v, nullptr);
        v->EndUpdate();
    }
    // Erased only after the views have let go of it; the iterator is used up to here.
    databases_.erase(it);
    log("<MapManager::RemoveBase> Database (" + key + ") successfully removed", 1);
    return 1;
}

// Returns 0 both for no chart sets and for a failed query; callers can't tell these apart.
std::int32_t MapManager::GetChartSetCount()
{
    auto e = engine_.createChartSetEnum();
    std::int32_t n = 0;
    if (!e || Failed(e->count(n))) return 0;
    return n;
}

bool MapManager::GetChartSetName(std::int32_t index, std::string& out)
{
    auto e = engine_.createChartSetEnum();
    if (!e) return false;
    // Index -1 asks for the current set: currentIndex overwrites it with the real position, which
    // the name lookup then uses.
    if (index == -1 && Failed(e->currentIndex(index))) return false;
    std::string name;
    if (Failed(e->name(index, name))) return false;
    // Written only on success, so a caller's default survives a failure; AddBase and RemoveBase
    // pass their key in this way.
    out = name;
    return true;
}

HRESULT MapManager::GetDatabase(const std::string& name, GeoDatabasePtr* database)
{
    if (!database) return E_POINTER;
    std::string key = name;
    // Here an empty name means the database added first, not the current chart set as in AddBase;
    // the registry is asked only while the list is empty.
    if (key.empty()) {
        if (!databases_.empty())
            key = databases_.front().name;
        else
            key = engine_.registry().readString(Root::LocalMachine, kEnumKey, "").value_or("");
    }
    // Suspended databases are found as well, so callers that must leave them out have to test the
    // flag themselves.
    for (const auto& d : databases_) {
        if (d.name == key) {
            *database = d.database;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT MapManager::GetDatabaseByIndex(std::size_t position, GeoDatabasePtr* database)
{
    if (!database) return E_POINTER;
    // A position past the end or a record without a database gives S_FALSE and leaves the caller's
    // pointer as it was.
    if (position >= databases_.size() || !databases_[position].database) return S_FALSE;
    *database = databases_[position].database;
    return S_OK;
}

// Suspending takes the database out of the views but keeps its record and place in the list.
// Resuming opens a new database object, so changed chart data is read afresh.
HRESULT MapManager::SuspendDatabase(const std::string& name, bool suspend)
{
    auto it =
        std::find_if(databases_.begin(), databases_.end(), [&](const TMapGeoDatabase& d) { return d.name == name; });
    if (it == databases_.end()) return E_INVALIDARG;
    // Already in the wanted state: nothing is unloaded twice or opened again.
    if (it->suspended == suspend) return S_OK;
    if (suspend) {
        it->suspended = true;
        const std::string viewName = it->database ? it->database->name() : name;
        for (auto* v : views_) v->LoadDatabases(viewName, nullptr);
        return S_OK;
    }
    it->suspended = false;
    auto db = engine_.createDatabase();
    if (!db) return E_FAIL;
    if (HRESULT hr = db->open(name); Failed(hr)) {
        // Keep the database out of the views until it opens again.
        it->suspended = true;
        return hr;
    }
    // The old object is replaced only once the new one is open; then the views load it.
    it->database = db;
    for (auto* v : views_) v->LoadDatabases("0", db);
    return S_OK;
}

// Takes the database out and opens it again. One that was already suspended is resumed by this,
// and one that won't open stays suspended and the error is returned.
HRESULT MapManager::ReloadDatabase(const std::string& name)
{
    if (HRESULT hr = SuspendDatabase(name, true); Failed(hr)) return hr;
    return SuspendDatabase(name, false);
}

// Each name is followed by a semicolon, the last one too: two databases A and B give "A;B;".
// Suspended ones are included.
std::string MapManager::GetDatabaseNames() const
{
    std::string out;
    if (!initialised_) return out;
    for (const auto& d : databases_)
        if (d.database) out += d.name + ";";
    return out;
}

}  // namespace chart
