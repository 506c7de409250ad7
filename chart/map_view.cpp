/*
 * Holds the state of one chart view and sets up the queries that feed its drawing. Init makes the
 * projections, viewports and lights filter; UnInit stops the drawing and worker threads first and
 * then lets go of what they use. Databases, symbolizations, palette and display group sit behind
 * mutex_, and their getters hand out copies, so a caller can work on them without the lock.
 * PrepareQuery passes the view itself to an engine query as filter, and answer() then decides
 * object by object. Changes to the picture are bracketed by BeginUpdate and EndUpdate, and these
 * pairs can nest.
 */
#include "chart/map_view.h"

#include "chart/map_manager.h"
#include "chart/view_databases.h"

#include "chartengine/chart_database.h"
#include "chartengine/engine_install.h"

#include <QDebug>

#include <algorithm>

namespace chart {

// Built on the first call and shared from then on, so the returned reference stays valid for
// callers that keep it.
const TMapViewInitialValues& defaultInitialValues()
{
    static const TMapViewInitialValues values;
    return values;
}

MapView::MapView()
{
    SetDisplayParameters(DisplaySettingsBlock::startUp());
    // With no symbolization the map is the identity, so colourMap() has 256 usable entries before
    // any palette is set.
    LoadPaletteColours(colourMap_, nullptr);
}

// Fills the map with the identity (entry 5 holds 5) and replaces it only when the symbolization
// delivers exactly as many indexes as it announced. Any failure leaves the 256 identity entries.
// On success the map has the symbolization's own length: a count of 64 gives 64 entries, so users
// must not assume 256.
void MapView::LoadPaletteColours(std::vector<std::uint16_t>& map, const ISymbolizationPtr& symbolization)
{
    map.resize(256);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i);
    auto colours = std::dynamic_pointer_cast<ISymbolizationColors>(symbolization);
    if (!colours) return;
    const int count = colours->colourCount();
    if (count <= 0) return;
    std::vector<std::uint16_t> indexes;
    if (Failed(colours->paletteIndexes(count, indexes)) || indexes.size() != static_cast<std::size_t>(count)) return;
    map = std::move(indexes);
}

std::vector<std::uint16_t> MapView::colourMap() const
{
    std::lock_guard lock(mutex_);
    return colourMap_;
}

// UnInit returns early when the view holds nothing, before it reaches its own stop call, so the
// draw thread is stopped here first. The qualified call names this class's UnInit, the only one
// that can run once a derived part is gone.
MapView::~MapView()
{
    StopBackgroundDraw();
    MapView::UnInit();
}

void MapView::log(const std::string& line, std::int32_t level) const
{
    qDebug().noquote() << QString::fromStdString(line);
    if (OwnerCallback) OwnerCallback(3, level, 0, 0, line);
}

// The number is ignored here; Init passes 0 for the main projection and 1 and 2 for the other two.
// A null result makes Init fail.
std::shared_ptr<MercatorProjection> MapView::CreateProjection(int) { return std::make_shared<MercatorProjection>(); }

std::shared_ptr<MapViewport> MapView::CreateViewport(int) { return std::make_shared<MapViewport>(); }

// Returns 1 when the view is ready, also on a repeated call, which changes only ViewId. Returns 0
// when an object could not be made, after UnInit has dropped those already created.
std::int32_t MapView::Init(std::int32_t viewId)
{
    log("<MapView::Init> Starting");
    ViewId = viewId;
    if (Initialised) {
        log("<MapView::Init> Already Initialized, completed");
        return 1;
    }
    // The engine objects, each logged by its name when it cannot be made.
    const auto failed = [this](const char* what) {
        log(std::string("<MapView::Init> Exception (") + what + "), starting UnInit");
        UnInit();
        return 0;
    };
    auto main = CreateProjection(0);
    if (!main) return failed("GeoCanvas.GeoProjection");
    {
        // projection_ and viewport_ are replaced only under stateMutex_, and conversions_ goes up
        // with each replacement, so a result computed with the old pair can be told from a current
        // one.
        std::lock_guard lock(stateMutex_);
        projection_ = std::move(main);
        ++conversions_;
    }
    projection2_ = CreateProjection(1);
    if (!projection2_) return failed("GeoProjection");
    projection3_ = CreateProjection(2);
    if (!projection3_) return failed("GeoProjection2");
    auto mainViewport = CreateViewport(0);
    if (!mainViewport) return failed("Canvas.MapViewport");
    {
        std::lock_guard lock(stateMutex_);
        viewport_ = std::move(mainViewport);
        ++conversions_;
    }
    viewport2_ = CreateViewport(1);
    if (!viewport2_) return failed("MapViewport");
    // A screen 323.8 mm wide.
    const auto ppm = static_cast<std::int32_t>(std::lround(ScreenWidth * 10000.0 / 3238.0));
    Projection.pixelsPerMetreX = Projection.pixelsPerMetreY = ppm > 0 ? ppm : 4941;
    PutProjectionState(defaultInitialValues());
    SetDisplayParameters(defaultInitialValues().displaySettings);
    {
        std::lock_guard lock(mutex_);
        lightsFilter_ = std::make_shared<MapViewLightsFilter>();
    }
    // Set last, so a failure further up leaves it 0. UnInit therefore looks at the objects held as
    // well as at this flag to know whether there is something to release.
    Initialised = 1;
    log("<MapView::Init> Completed successfully");
    return 1;
}

// Can be called repeatedly and on a half-built view. The order matters: threads stop before the
// scenes, databases and projections they may use are released. The locks are taken one after
// another, not nested, and none of them is held here while a worker is being stopped, so a worker
// waiting for one can still finish.
void MapView::UnInit()
{
    bool held = false;
    {
        std::lock_guard lock(stateMutex_);
        held = projection_ || viewport_ || projection2_ || projection3_ || viewport2_;
    }
    if (!Initialised && !held && databases_.empty() && symbs_.empty() && !catalogue_) return;
    log("<MapView::UnInit> Starting");
    StopBackgroundDraw();
    BackgroundDrawing = 0;
    {
        std::lock_guard lock(SceneLock);
        FrontScene.Release();
        BackScene.Release();
        spareScenes_.clear();  // (the draw thread has stopped)
        FrontEchoes = {};
        // The serial moves on although no new scene arrives, so that whoever remembers the old
        // number sees that the front scene has changed.
        ++frontSerial_;
    }
    setFrontGeo(nullptr);
    LookAheadOn = false;
    LookAheadWorker.Stop();
    RouteWorker.Stop();
    {
        std::lock_guard lock(mutex_);
        databases_.clear();
        symbs_.clear();
        group_.reset();
        catalogueOverlay_.reset();
        lightsFilter_.reset();
        renderer_.reset();
        drawing_.reset();
        paletteSymb_.reset();
        catalogue_.reset();
        palette_.reset();
    }
    {
        std::lock_guard lock(stateMutex_);
        viewport_.reset();
        projection_.reset();
        ++conversions_;
        projection2_.reset();
        projection3_.reset();
        viewport2_.reset();
    }
    Initialised = 0;
    log("<MapView::UnInit> Completed");
}

// A case that ends in break goes on to release the search highlights at the bottom; one that
// returns skips this. A new setting that affects the look-ahead search should therefore break, and
// one that affects only the drawing should return.
HRESULT MapView::SetOption(std::int32_t code, std::int32_t value)
{
    switch (code) {
    case 4:
        // Setting the same handle again is answered without an update.
        if (static_cast<std::uint32_t>(value) == DisplayGroupHandle) return S_OK;
        BeginUpdate();
        DisplayGroupHandle = static_cast<std::uint32_t>(value);
        EndUpdate();
        return S_OK;
    case 7:
        LookAheadOn = value != 0;
        if (LookAheadOn)
            StartLookAheadWorker();
        else
            LookAheadWorker.Stop();
        break;
    case 8:
        // Zero keeps the present look-ahead time but still drops the highlights, unlike a zero
        // interval in the next case, which returns at once.
        if (value != 0) LookAheadWorker.LookAheadTime = value;
        break;
    case 9:
        if (value == 0) return S_OK;
        LookAheadWorker.SetInterval(value);
        break;
    case 11:
        if (value) {
            // The flag is set before the thread starts and cleared only after it has stopped, so
            // it is nonzero for as long as the thread runs.
            BackgroundDrawing = value;
            StartBackgroundDraw();
        } else {
            StopBackgroundDraw();
            BackgroundDrawing = 0;
        }
        return S_OK;
    // A negative width becomes 0; cast directly, -1 would turn into 4294967295 metres.
    case 21: LookAheadWorker.SectorWidthM = static_cast<std::uint32_t>(std::max(value, 0)); break;
    case 46: ShipHeight = value; return S_OK;
    case 47:
        // Whole degrees from 0 to 359; anything else is refused and the old angle and highlights
        // stay.
        if (value < 0 || value > 359) return E_INVALIDARG;
        SectorHalfAngle = value;
        break;
    case 48:
        HighlightOn = value;
        releaseHighlights();
        BeginUpdate();
        EndUpdate();
        return S_OK;
    default: return E_INVALIDARG;
    }
    // The highlights of a search made with the old settings go.
    releaseHighlights();
    return S_OK;
}

// An empty object (monostate) clears the slot. An object of the wrong kind, or a null pointer of
// the right kind, is refused with E_INVALIDARG before anything changes, so null is not a way to
// clear.
HRESULT MapView::SetCatalogue(std::int32_t type, const CatalogueObject& object)
{
    const bool none = std::holds_alternative<std::monostate>(object);
    switch (type) {
    case kCatalogueSymbolizations: {
        const auto* c = std::get_if<std::shared_ptr<ISymbolizationCatalogue>>(&object);
        if (!none && (!c || !*c)) return E_INVALIDARG;
        BeginUpdate();
        {
            std::lock_guard lock(mutex_);
            catalogue_ = c ? *c : nullptr;
            // The renderer belongs to the catalogue it came from: the old one goes first, and if
            // the new catalogue fails to supply one, the view has none rather than a leftover.
            renderer_.reset();
            if (catalogue_ && Failed(catalogue_->renderer(renderer_))) renderer_.reset();
        }
        EndUpdate();
        return S_OK;
    }
    case kCatalogueDrawing:
    case kCataloguePalette: {
        const auto* s = std::get_if<ISymbolizationPtr>(&object);
        if (!none && (!s || !*s)) return E_INVALIDARG;
        if (type == kCataloguePalette) {
            std::vector<std::uint16_t> map;
            // The map is built in a local before the lock is taken, so mutex_ is not held during
            // calls into the symbolization. The pointer and its map are then exchanged together.
            LoadPaletteColours(map, s ? *s : nullptr);
            std::lock_guard lock(mutex_);
            paletteSymb_ = s ? *s : nullptr;
            colourMap_ = std::move(map);
            return S_OK;
        }
        BeginUpdate();
        {
            std::lock_guard lock(mutex_);
            drawing_ = s ? *s : nullptr;
        }
        // Also listed among the symbolizations. The call takes mutex_ itself, so it has to stay
        // outside the block above. Its result is not passed on: a symbolization that cannot be
        // listed still becomes the drawing one. Clearing the drawing slot leaves the list as it
        // is.
        if (s) AddSymbolisationDatabase(*s);
        EndUpdate();
        return S_OK;
    }
    case kCatalogueDisplayGroup: {
        const auto* g = std::get_if<IDisplayGroupPtr>(&object);
        if (!none && (!g || !*g)) return E_INVALIDARG;
        BeginUpdate();
        {
            std::lock_guard lock(mutex_);
            group_ = g ? *g : nullptr;
        }
        EndUpdate();
        return S_OK;
    }
    default: return E_INVALIDARG;
    }
}

HRESULT MapView::GetObject(std::int32_t type, std::shared_ptr<ChartCatalogueOverlay>* out)
{
    if (!out) return E_POINTER;
    // Emptied before the type is checked, so a caller who ignores the error does not go on with an
    // old pointer.
    out->reset();
    if (type != 15) return E_NOINTERFACE;
    std::lock_guard lock(mutex_);
    // Made on first request and kept until UnInit, so callers in between share one overlay.
    if (!catalogueOverlay_) catalogueOverlay_ = ChartCatalogueOverlay::create();
    *out = catalogueOverlay_;
    return S_OK;
}

QueryFilterPtr MapView::lightsFilter() const
{
    std::lock_guard lock(mutex_);
    return lightsFilter_;
}

// Configures the query in a fixed order: display group, filter, area, minimum scale, then run.
// Each step is skipped once one has failed, and a failure resets the caller's query pointer. Bits
// of mode used here: 1 leaves the running to the caller, 2 is added for the lights group, 8 asks
// for no display group, 16 interleaves the datasets.
HRESULT MapView::PrepareQuery(GeoQueryPtr& query, const GeoRect& area, std::uint32_t queryScale,
                              std::uint32_t /*referenceScale*/, std::uint32_t fixedScale, std::int32_t levelCode,
                              std::uint32_t mode, bool lights, std::uint32_t drawnScale)
{
    if (!query) return E_POINTER;
    // Interleaving of the datasets: a database not ordered on its own whose
    // first dataset in the area is a usable chart, or when forced.
    const GeoDatabasePtr database = query->database();
    if (database) {
        if (!DatabaseFlagSet(database) && FirstDatasetUsable(database, area) != 0)
            mode |= 16;
        else if (QueryForceFlag)
            mode |= 16;
    }
    HRESULT hr = S_OK;
    // The display group serves the S-57 charts: those of the standard
    // presentation topic and the engine's own chart sets.
    static const auto standardTopic = ObjectId::fromGuidText(kStandardTopicText);
    const auto chartTopic = [&](const TopicId& topic) {
        return (standardTopic && topic == *standardTopic) || topic == ChartSetDatabase::s57Topic();
    };
    // The first matching branch wins. With mode 0, lights on and a usable first dataset, mode
    // becomes 16 and then 18. With mode 8 and no lights it becomes 24, and group 0 is set. A
    // lights query without a lights group falls through to the other branches.
    if (lights && LightsGroupHandle) {
        mode |= 2;
        hr = query->setDisplayGroup(LightsGroupHandle, mode);
    } else if (mode & 8) {
        hr = query->setDisplayGroup(0, mode);
    } else if (DisplayGroupHandle && database && chartTopic(database->topicId())) {
        hr = query->setDisplayGroup(DisplayGroupHandle, mode);
    }
    if (Succeeded(hr)) {
        // The view outlives its queries: it hands itself on without ownership.
        QueryFilterPtr filter = lights ? lightsFilter() : QueryFilterPtr(std::shared_ptr<void>(), this);
        hr = query->setFilter(std::move(filter));
    }
    if (Succeeded(hr)) {
        // The caller's fixed scale (0 or 0xFFFFFFFF: none), taken with the
        // rest of its state: the view's own may have changed meanwhile.
        if (fixedScale == 0 || fixedScale == 0xFFFFFFFFu) {
            hr = query->setArea(area, queryScale);
        } else {
            // The engine's query selects one chart level: the level code.
            hr = query->setAreaScaleRange(area, 0, UINT32_MAX);
            if (Succeeded(hr)) hr = query->setLevel(levelCode);
        }
    }
    // The drawn scale, not the query scale: the drawing hides an object by
    // its minimum scale at the scale it draws at, and the query must leave
    // out no object the drawing shows.  An engine without the filter reads
    // every object.
    if (Succeeded(hr) && drawnScale != 0) {
        const HRESULT filtered = query->setMinimumScaleFilter(drawnScale);
        // E_NOTIMPL is let through because the filter only spares reading: without it the query
        // returns more objects, not wrong ones. Other errors end the preparation.
        if (Failed(filtered) && filtered != E_NOTIMPL) hr = filtered;
    }
    // With bit 1 the query is handed back configured but not started.
    if (Succeeded(hr)) hr = (mode & 1) ? S_OK : query->run();
    if (hr < 0) query.reset();
    return hr;
}

std::shared_ptr<ISymbolizationCatalogue> MapView::symbolizationCatalogue() const
{
    std::lock_guard lock(mutex_);
    return catalogue_;
}

GeoRendererPtr MapView::renderer() const
{
    std::lock_guard lock(mutex_);
    return renderer_;
}

ISymbolizationPtr MapView::drawingSymbolization() const
{
    std::lock_guard lock(mutex_);
    return drawing_;
}

ISymbolizationPtr MapView::paletteSymbolization() const
{
    std::lock_guard lock(mutex_);
    return paletteSymb_;
}

IDisplayGroupPtr MapView::displayGroup() const
{
    std::lock_guard lock(mutex_);
    return group_;
}

// With a database, adds it under its own name and ignores the name argument; an entry of that name
// is replaced. Without one, removes the entry called name, or the last entry when name is empty.
// Removing a name that is not in the list still returns S_OK.
HRESULT MapView::LoadDatabases(const std::string& name, const GeoDatabasePtr& database)
{
    HighlightedObjectId = ObjectId{};
    // The last database (the base chart set when there is one) gives the
    // view its levels: they are read again whenever that database changes.
    const auto lastDatabase = [this] {
        std::lock_guard lock(mutex_);
        return databases_.empty() ? GeoDatabasePtr() : databases_.back().database;
    };
    // Compared by pointer further down, so replacing the last database with a new object of the
    // same name also counts as a change. The lambda locks mutex_, so it must be called outside the
    // locked blocks.
    const GeoDatabasePtr lastBefore = lastDatabase();
    if (database) {
        const std::string dbName = database->name();
        if (dbName.empty()) return E_INVALIDARG;
        // The base chart set stays last; every other database goes in front.
        std::string base;
        if (Owner) {
            // The owner's current set is the default base; the first set in its list that bears
            // one of the two names below takes precedence. The owner is asked before mutex_ is
            // taken.
            Owner->GetChartSetName(-1, base);
            const std::int32_t n = Owner->GetChartSetCount();
            for (std::int32_t i = 0; i < n; ++i) {
                std::string s;
                if (Owner->GetChartSetName(i, s) && (s == "Professional+" || s == "World")) {
                    base = s;
                    break;
                }
            }
        }
        std::lock_guard lock(mutex_);
        auto same = std::find_if(databases_.begin(), databases_.end(),
                                 [&](const TMapViewDatabase& d) { return d.name == dbName; });
        if (same != databases_.end()) databases_.erase(same);
        // With Base as base set, loading A, Base, B gives A, then A Base, then B A Base. Loading A
        // again moves it to the front: A B Base. The first database of an empty list is also the
        // last one until the base arrives behind it.
        if (dbName == base || databases_.empty())
            databases_.push_back({database, dbName});
        else
            databases_.insert(databases_.begin(), {database, dbName});
    } else {
        std::lock_guard lock(mutex_);
        if (name.empty()) {
            if (!databases_.empty()) databases_.pop_back();
        } else {
            auto it = std::find_if(databases_.begin(), databases_.end(),
                                   [&](const TMapViewDatabase& d) { return d.name == name; });
            if (it != databases_.end()) databases_.erase(it);
        }
    }
    if (lastDatabase() != lastBefore) ReloadLevelDescriptions();
    BeginUpdate();
    EndUpdate();
    return S_OK;
}

std::vector<TMapViewDatabase> MapView::databases() const
{
    std::lock_guard lock(mutex_);
    return databases_;
}

// The topic is the key: adding a second symbolization for a topic removes the first and puts the
// new one at the end. A null pointer, an object without the info interface and an unreadable topic
// text are all refused.
HRESULT MapView::AddSymbolisationDatabase(const ISymbolizationPtr& symbolization)
{
    auto info = std::dynamic_pointer_cast<ISymbolizationInfo>(symbolization);
    if (!info) return E_INVALIDARG;
    const auto topic = ObjectId::fromGuidText(info->topicText());
    if (!topic) return E_INVALIDARG;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(symbs_.begin(), symbs_.end(), [&](const TMapViewSymb& s) { return s.topic == *topic; });
        if (it != symbs_.end()) symbs_.erase(it);
        symbs_.push_back({symbolization, info->name(), *topic});
    }
    BeginUpdate();
    EndUpdate();
    return S_OK;
}

// The catalogue, its renderer and the colour map are kept; colours loaded from the released
// palette symbolization stay in use until the next SetPalette or palette change.
HRESULT MapView::ReleaseOverlayCatalogues()
{
    std::lock_guard lock(mutex_);
    symbs_.clear();
    drawing_.reset();
    paletteSymb_.reset();
    return S_OK;
}

std::vector<TMapViewSymb> MapView::symbolizations() const
{
    std::lock_guard lock(mutex_);
    return symbs_;
}

HRESULT MapView::SetPalette(const PalettePtr& palette, std::int32_t scheme)
{
    if (!palette) return E_INVALIDARG;
    BeginUpdate();
    {
        std::vector<std::uint16_t> map;
        // paletteSymbolization() locks mutex_ itself, so the map has to be ready before the lock
        // below is taken.
        LoadPaletteColours(map, paletteSymbolization());
        std::lock_guard lock(mutex_);
        palette_ = palette;
        PaletteScheme = scheme;
        colourMap_ = std::move(map);
    }
    EndUpdate();
    return S_OK;
}

PalettePtr MapView::palette() const
{
    std::lock_guard lock(mutex_);
    return palette_;
}

std::int32_t MapView::paletteScheme() const
{
    std::lock_guard lock(mutex_);
    return PaletteScheme;
}

// Returns 0 when the values were applied and 1 when there were none, the reverse of Init. The
// settings are made inside one update pair, and listeners are told of the new position only after
// it has closed.
std::int32_t MapView::ApplyInitialValues(const TMapViewInitialValues* values)
{
    if (!values) return 1;
    BeginUpdate();
    SetDisplayParameters(values->displaySettings);
    // These act only on an attached view.
    SetSymbolSize(static_cast<std::uint32_t>(values->symbolSize), static_cast<std::uint32_t>(values->symbolSize));
    SetMonitorSize(values->monitorDiagonal, values->monitorAspectWidth, values->monitorAspectHeight,
                   values->resolutionAcross, values->resolutionDown);
    SetZoom(values->zoom, values->zoom);
    PutProjectionState(*values);
    BoundariesB = values->BoundariesB;
    BoundariesA = values->BoundariesA;
    NorthArrow = values->NorthArrow;
    FixedDate = values->FixedDate;
    FlatBackground = values->FlatBackground;
    HighlightOn = values->HighlightOn;
    SectorHalfAngle = values->SectorHalfAngle;
    ShipHeight = values->ShipHeight;
    KeepSeconds = values->KeepSeconds;
    EndUpdate();
    // The draw thread's start signal: the view has its state.
    if (BackgroundDrawing) PublishedEvent.set();
    NotifyViewChanged(static_cast<std::int32_t>(values->scale), values->centreLon, values->centreLat, 0, 0, false);
    return 0;
}

// Silently ignored while the view is not ready; the caller has to set the table again afterwards.
void MapView::SetClassFilter(const ClassFilterTable& table)
{
    if (!ready()) return;
    BeginUpdate();
    {
        std::lock_guard lock(mutex_);
        ClassFilter = table;
    }
    EndUpdate();
}

// Decides for one object whether a query takes it. The display group answers first; without a
// group, or when the group fails, the object is taken, so an error shows too much rather than
// hiding chart content. The class table can then overrule the group either way.
FilterAnswer MapView::answer(const IGeoObject& object)
{
    // Checked first, so a stop request ends a running query at its next object instead of after
    // the whole area.
    if (DrawStopping.load()) return FilterAnswer::Stop;
    FilterAnswer decision = FilterAnswer::Take;
    if (auto group = displayGroup()) {
        bool in = true;
        if (Failed(group->contains(object, in))) in = true;
        decision = in ? FilterAnswer::Take : FilterAnswer::Skip;
    }
    if (AllCategories) {
        // Rule 1 shows an object even if the group left it out, -1 hides it even if the group has
        // it, and any other value keeps the group's answer.
        const std::int32_t rule = ClassFilterLookup(ClassFilter, object.classCode());
        if (rule == 1)
            decision = FilterAnswer::Take;
        else if (rule == -1)
            decision = FilterAnswer::Skip;
    }
    return decision;
}

std::vector<LevelDescription> MapView::levelDescriptions() const
{
    std::lock_guard lock(mutex_);
    return levels_;
}

// The old levels are cleared before the new ones are read, so a failed read leaves an empty list
// instead of levels of another database. The reading runs without the lock; levelDescriptions()
// returns an empty list meanwhile.
bool MapView::ReloadLevelDescriptions()
{
    GeoDatabasePtr last;
    {
        std::lock_guard lock(mutex_);
        levels_.clear();
        if (databases_.empty()) return false;
        last = databases_.back().database;
    }
    std::vector<LevelDescription> read;
    if (!last || Failed(last->levelDescriptions(read))) return false;
    std::lock_guard lock(mutex_);
    levels_ = std::move(read);
    return true;
}

HRESULT MapView::LocateObject(const std::string& databaseName, const std::string& idText)
{
    const auto id = ObjectId::fromGuidText(idText);
    if (!id) return E_INVALIDARG;
    // A dataset's id (the chart a notice to mariners corrects) names no
    // object: the dataset's area is brought into view.
    if (id->isDatasetId()) return ShowDatasetInView(databaseName, idText);
    // Runs over a copy of the list, so the calls into the database and SetView are made without
    // mutex_. The first entry with the name settles the result.
    for (const auto& d : databases()) {
        if (d.name != databaseName || !d.database) continue;
        GeoObjectPtr object;
        // Only S_OK itself counts as found; another success code is treated as a miss.
        if (d.database->object(*id, object) != S_OK || !object) return E_INVALIDARG;
        const GeoRect b = object->bounds();
        BeginUpdate();
        HighlightedObjectId = *id;
        // The centre of the bounds, at unchanged scale and rotation. The sum is made in 64 bits
        // because two 32-bit coordinates can exceed the range: 1500000000 + 1700000000 =
        // 3200000000 is too large, while its half, 1600000000, fits again.
        const HRESULT hr = SetView(ViewScaleReal, static_cast<std::int32_t>((std::int64_t{b.min.lon} + b.max.lon) / 2),
                                   static_cast<std::int32_t>((std::int64_t{b.min.lat} + b.max.lat) / 2), ViewRotation,
                                   FixedQueryScale);
        EndUpdate();
        return hr;
    }
    return E_INVALIDARG;
}

}  // namespace chart
