// A chart view: one chart picture with its own databases, symbolizations,
// palette, display group and options, attached to the chart engine's shared
// objects by the chart manager (map_manager.h).
//
// This is the part of the view the manager drives: the update count, the
// catalogue objects by type, the options, the database and symbolization
// lists, the palette with its scheme, the display category fields and the
// start-up values.  Drawing, projection and the workers build on it.
//
// The operations the manager calls are virtual so that a test can make one
// of them fail.
#pragma once

#include "chart/class_filter.h"
#include "chart/look_ahead.h"
#include "chart/legend.h"
#include "chart/lights.h"
#include "chart/map_view_extras.h"
#include "chart/map_view_queries.h"
#include "chart/map_view_signals.h"
#include "chart/palette.h"
#include "chart/scene.h"
#include "chart/thread_data.h"

#include "platform/events.h"
#include "platform/worker_thread.h"

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/portrayal_interfaces.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/projection.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QVariant>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

class QPainter;

namespace chart {

using namespace chartengine;

class MapManager;
class MapView;

// One chart level at a position.
struct TMapViewScaleLevel {
    std::int32_t level = 0;
    std::uint32_t scale = 0;
    std::uint8_t usable = 0;
    std::uint8_t world = 0;
    std::uint8_t removed = 0;
    // Lower level first; at equal levels the smaller scale; then the
    // unusable before the usable.
    friend bool operator<(const TMapViewScaleLevel& a, const TMapViewScaleLevel& b)
    {
        if (a.level != b.level) return a.level < b.level;
        if (a.scale != b.scale) return a.scale < b.scale;
        return !a.usable && b.usable;
    }
};

// Pixels other windows cover inwards from each edge of the view window.
struct CoveredMarginsPx {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The notification shape of chart views: (code, a, b, c, text).  Codes:
// 0 repaint now, 1 scene published, 2 view changed, 3 log line, 4 look-ahead
// results, 5 route-check results, 6 chart datasets changed.
using MapViewOwnerCallback =
    std::function<std::int32_t(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string&)>;

// The display settings block: 58 four-byte cells.  Cells 0-5 hold 32-bit
// reals, cells 46-47 and 48-49 one 64-bit real each, cell 57 is spare,
// every other cell a signed 32-bit integer.
inline constexpr int kDisplaySettingsCells = 58;
struct DisplaySettingsBlock {
    std::array<std::uint32_t, kDisplaySettingsCells> cells{};
    float real(int cell) const;
    void setReal(int cell, float value);
    std::int32_t integer(int cell) const { return static_cast<std::int32_t>(cells[static_cast<std::size_t>(cell)]); }
    void setInteger(int cell, std::int32_t value)
    {
        cells[static_cast<std::size_t>(cell)] = static_cast<std::uint32_t>(value);
    }
    double wide(int firstCell) const;
    void setWide(int firstCell, double value);
    // The start-up record's block: contours 2, 30, 30, safety depth 30, 1, 5.
    static DisplaySettingsBlock startUp();
};

// Display parameters of a view: 59 slots, each with its engine parameter
// id and value type.
inline constexpr int kDisplayParameterCount = 59;
struct DisplayParameterSlot {
    enum class Type : std::uint8_t { Real32, Real64, Int32 };
    std::int32_t id = 0;
    Type type = Type::Int32;
    double value = 0;
};

// The number of colours GetColorTable gives: the S-52 colour tokens.
inline constexpr int kColorTableSize = 63;
// The engine colour table of a view colour scheme: 0 day -> 0 "Day Bright",
// 1 dusk -> 3 "Dusk", 2 night -> 4 "Night".
int engineColourTable(int scheme);
// Latitude beyond which no view centre goes: 81 degrees in EngineUnits.
extern const std::int32_t kLatitudeLimit;

// The display flags of a view as one record: 0 QueryForceFlag, 1 north
// arrow, 2 chart background pattern (the inverse of FlatBackground), 3
// BoundariesB, 4 BoundariesA, 5 date follows today (the inverse of
// FixedDate), 6 FillFirst; 7-9 unused.
struct DisplayFlagsRecord {
    std::array<std::uint8_t, 10> bytes{};
};
// The default record: 0, 1, 1, 1, 1, 1, 0, 0, 0, 0.
void InitViewDisplayFlags(DisplayFlagsRecord& record);

// The start-up settings of a view.
struct TMapViewInitialValues {
    std::int32_t centreLon = 126982895;  // 10.6436 E
    std::int32_t centreLat = 705032403;  // 59.0951 N
    double scale = 35000.0;
    std::uint32_t fixedQueryScale = 0;
    std::int32_t projectionValue1 = 2000, projectionValue2 = 2000;
    double rotation = 0.0;
    double zoom = 1.0;
    double monitorDiagonal = 19.0;
    double monitorAspectWidth = 4.0, monitorAspectHeight = 3.0;
    std::int32_t resolutionAcross = 1600, resolutionDown = 1200;
    std::int32_t symbolSize = 3500;
    // shallow contour, safety contour, deep contour, safety depth, then the
    // further cells.
    DisplaySettingsBlock displaySettings = DisplaySettingsBlock::startUp();
    std::int32_t BoundariesB = 1, BoundariesA = 0, NorthArrow = 0, FixedDate = 0, FlatBackground = 0;
    std::int32_t displayCategory = 2;
    std::int32_t HighlightOn = 0;
    double SectorHalfAngle = 90.0;
    std::int32_t ShipHeight = 10;
    std::int32_t KeepSeconds = 0;
    std::string presentationName = "S52";
};
// The program-wide default record.
const TMapViewInitialValues& defaultInitialValues();

// Catalogue types of SetCatalogue.
enum CatalogueType : int {
    kCatalogueSymbolizations = 3,  // symbolization catalogue (and its renderer)
    kCatalogueDrawing = 4,         // drawing symbolization
    kCataloguePalette = 5,         // palette symbolization
    kCatalogueDisplayGroup = 6,    // display group
};
// An object handed to SetCatalogue; monostate = none.
using CatalogueObject =
    std::variant<std::monostate, std::shared_ptr<ISymbolizationCatalogue>, ISymbolizationPtr, IDisplayGroupPtr>;

struct TMapViewDatabase {
    GeoDatabasePtr database;
    std::string name;
};

struct TMapViewSymb {
    ISymbolizationPtr symbolization;
    std::string name;
    TopicId topic;
};

class MapView : public IGeoDatabaseQueryFilter {
public:
    MapView();
    virtual ~MapView();
    MapView(const MapView&) = delete;
    MapView& operator=(const MapView&) = delete;

    MapViewOwnerCallback OwnerCallback;
    std::int32_t ViewId = 0;
    MapManager* Owner = nullptr;
    std::int32_t Initialised = 0;
    std::int32_t Attached = 0;
    std::int32_t DisplayCategory = 2;
    bool AllCategories = false;
    std::uint32_t DisplayGroupHandle = 0;
    std::uint32_t LightsGroupHandle = 0;
    std::int32_t BackgroundDrawing = 0;
    bool LookAheadOn = false;
    std::string PresentationChoice;
    ClassFilterTable ClassFilter{};
    ObjectId HighlightedObjectId;
    std::int32_t QueryForceFlag = 0, BoundariesB = 1, BoundariesA = 1, NorthArrow = 1, FixedDate = 0,
                 FlatBackground = 0, FillFirst = 0;
    std::int32_t HighlightOn = 0;
    double SectorHalfAngle = 90.0;
    std::int32_t ShipHeight = 10, KeepSeconds = 10;
    std::atomic<bool> DrawStopping{false};
    std::atomic<bool> Drawing{false};
    // The look-ahead and route-check workers.
    CThreadData LookAheadWorker, RouteWorker;

    // ---- view state ----
    TGeoProjectionInit Projection;  // scale, centre, handed-on values, pixels per metre
    double ViewScaleReal = 0;
    double ViewRotation = 0;
    std::uint32_t FixedQueryScale = 0;
    std::int32_t LatitudeBand = 0;
    std::uint32_t MinScale = 25, MaxScale = 500000000;
    std::int32_t KeepInBand = 1;
    double PixelsPerMetreBaseX = 5000.0, PixelsPerMetreBaseY = 5000.0;
    double ZoomX = 1.0, ZoomY = 1.0;
    QSize ClientSize;                 // the window's client area
    std::int32_t ScreenWidth = 1600;  // pixels across the screen (Init's pixels per metre)
    std::int32_t ColourScheme = 0;    // 0 day, 1 dusk, 2 night

    // Ready: attached by a manager and initialised.
    bool ready() const;
    void ClampViewState(TGeoProjectionInit& state) const;
    void ApplyViewState();
    HRESULT SetPixelsPerMetre(std::int32_t across, std::int32_t down);
    void PutProjectionState(const TMapViewInitialValues& values);
    void SetClientSize(QSize size);
    // Client pixels (x right, y down) <-> EngineUnits.  E_POINTER without an
    // out, S_FALSE without a client area.
    // x or y -1 converts the last mouse position the view was told about
    // (S_FALSE while it knows none).  E_NOINTERFACE without a projection.
    HRESULT PixelToGeo(double x, double y, std::int32_t* lat, std::int32_t* lon) const;
    // The mouse position in client pixels, as the window last reported it.
    void SetMousePosition(QPointF point);
    bool mousePosition(QPointF& out) const;
    HRESULT GeoToPixel(std::int32_t lat, std::int32_t lon, double* x, double* y) const;
    bool ScreenToGeo(QPointF point, GeoPoint& out) const;
    bool GeoToScreen(const GeoPoint& position, QPointF& out) const;
    std::int32_t ScreenRectToGeo(const QRectF& rect, GeoRect& out) const;
    // Scale (clamped 1 .. 500,000,000), centre, rotation (any finite value,
    // brought into [0, 360)), range value.
    HRESULT SetView(double scale, std::int32_t lon, std::int32_t lat, double rotation, std::uint32_t range);
    HRESULT GetView(double* scale, std::int32_t* lon, std::int32_t* lat, double* rotation, std::uint32_t* range) const;
    bool CenterOn(const GeoPoint& position);
    bool CenterOnPoint(QPointF point);
    bool SetScale(double scale, std::uint32_t range);
    double GetScale() const;
    // False for values below -360 or from 360 up.
    bool SetRotation(double degrees);
    bool SetZoom(double horizontal, double vertical);
    bool SetMonitorSize(double diagonal, double aspectW, double aspectH, std::int32_t across, std::int32_t down);
    void SetSymbolSize(std::uint32_t first, std::uint32_t second);
    bool SetDisplayCategory(std::int32_t category);
    // Stores the seven flags of the record and asks for a redraw: the
    // result of the closing EndUpdate.
    HRESULT SetDisplayFlags(const DisplayFlagsRecord& record);
    std::uint32_t ClampScaleToLevel(int level, std::uint32_t scale) const;
    // The base chart set's level descriptions (the last database's).
    std::vector<LevelDescription> levelDescriptions() const;
    bool ReloadLevelDescriptions();

    // Switches the drawing between "S52" (flag set) and "C-Map" through the
    // manager; false when the view is not ready or the switch failed.
    bool SetPresentation(bool s52);

    // The view's state as the engine's scene drawer takes it (centre, scale,
    // rotation, pixels per metre, the scheme's colour table), and the view's
    // display parameters by engine id.
    SceneView sceneView() const;
    DisplayParameters engineDisplayParameters() const;

    // ---- colour scheme ----
    bool SetColorScheme(std::int32_t scheme);
    // The colours of the scheme's table in token order: at most 63; the
    // number given is returned.
    int GetColorTable(std::int32_t scheme, std::vector<QColor>& out, int wanted = kColorTableSize) const;

    // ---- class filter ----
    void SetClassFilter(const ClassFilterTable& table);
    // The view's query filter: take, skip or stop (while drawing stops).
    bool accept(const IGeoObject& object) override { return answer(object) == FilterAnswer::Take; }
    FilterAnswer answer(const IGeoObject& object) override;

    // Initialises the view with its id: 1 (also when it already was), 0
    // when one of its engine objects cannot be made (logged, nothing kept).
    virtual std::int32_t Init(std::int32_t viewId);
    virtual void UnInit();

    // The update count: every change of what the view shows is bracketed by
    // these, from any thread; the outermost EndUpdate asks for a redraw.
    virtual HRESULT BeginUpdate();
    virtual HRESULT EndUpdate();
    std::int32_t updateCount() const { return updateCount_.load(); }
    // Number of redraws the outermost EndUpdate asked for.
    int redrawRequests() const { return redraws_.load(); }

    // Options: 4 display group handle, 7 look-ahead on/off, 8 look-ahead
    // time (s), 9 look-ahead interval (ms, -1 suspended), 11 background
    // drawing on/off, 21 sector width (m), 46 ship height (m), 47 sector
    // half-angle (0..359), 48 danger highlight on/off.  E_INVALIDARG for
    // another code or a value out of range.
    virtual HRESULT SetOption(std::int32_t code, std::int32_t value);
    // E_INVALIDARG for a type not in CatalogueType or an object of another kind.
    virtual HRESULT SetCatalogue(std::int32_t type, const CatalogueObject& object);
    // Objects the view holds: type 15 the chart catalogue overlay, made on
    // the first request and dropped by UnInit.  E_POINTER without an out,
    // E_NOINTERFACE for any other type.
    HRESULT GetObject(std::int32_t type, std::shared_ptr<ChartCatalogueOverlay>* out);
    std::shared_ptr<ISymbolizationCatalogue> symbolizationCatalogue() const;
    GeoRendererPtr renderer() const;
    ISymbolizationPtr drawingSymbolization() const;
    ISymbolizationPtr paletteSymbolization() const;
    IDisplayGroupPtr displayGroup() const;

    // Sets up one engine query for the view and runs it: the dataset-order
    // bit (16), the display group (the lights group with bit 2 for a lights
    // query, none with mode bit 8, else the view's group for databases of the
    // standard presentation), the filter (lights or the view's class rules)
    // and the area at the query scale, or at the level code with a fixed
    // query scale.  A drawn scale (drawing queries: the scale the picture is
    // drawn at, which the snapped query scale may differ from) leaves out the
    // objects below their minimum scale, which the drawing would hide anyway;
    // 0 keeps every object.  Mode bit 1 leaves it unrun (0).  The query's
    // result; a negative one releases the query.
    HRESULT PrepareQuery(GeoQueryPtr& query, const GeoRect& area, std::uint32_t queryScale,
                         std::uint32_t referenceScale, std::uint32_t fixedScale, std::int32_t levelCode,
                         std::uint32_t mode, bool lights, std::uint32_t drawnScale = 0);
    QueryFilterPtr lightsFilter() const;

    // With a database: adds it (replacing one of its name); without: removes
    // the database of that name ("" = the last).  E_INVALIDARG when the
    // database's name cannot be read.
    virtual HRESULT LoadDatabases(const std::string& name, const GeoDatabasePtr& database);
    std::vector<TMapViewDatabase> databases() const;
    // Registers a symbolization, one per topic.
    virtual HRESULT AddSymbolisationDatabase(const ISymbolizationPtr& symbolization);
    virtual HRESULT ReleaseOverlayCatalogues();
    std::vector<TMapViewSymb> symbolizations() const;

    // The palette of the drawing symbolization and its scheme.
    virtual HRESULT SetPalette(const PalettePtr& palette, std::int32_t scheme);
    PalettePtr palette() const;
    // The scheme of the palette: written with it under the view's lock
    // (SetPalette); the draw thread reads it through paletteScheme().
    std::int32_t PaletteScheme = 0;
    std::int32_t paletteScheme() const;
    // The palette index of each colour of the palette symbolization; 256
    // identity entries while it has none (or its indexes cannot be read).
    std::vector<std::uint16_t> colourMap() const;
    static void LoadPaletteColours(std::vector<std::uint16_t>& map, const ISymbolizationPtr& symbolization);

    // Start-up values: 0, or 1 when none are given.
    virtual std::int32_t ApplyInitialValues(const TMapViewInitialValues* values);

    // ---- display parameters ----
    void SetDisplayParameters(const DisplaySettingsBlock& block);
    void SetDisplaySettings(const DisplaySettingsBlock& block);
    static void GetDefaultDisplaySettings(DisplaySettingsBlock& block);
    // E_INVALIDARG for a slot outside 0..58, DISP_E_TYPEMISMATCH when the
    // value does not convert, 1 for slot 5 when the drawing symbolization
    // has no info.  The display category is slot 10.
    virtual HRESULT SetDisplayParameter(int slot, const QVariant& value);
    HRESULT GetDisplayParameter(int slot, QVariant* out) const;
    double displayParameter(int slot) const;
    std::array<DisplayParameterSlot, kDisplayParameterCount> displayParameters() const;
    std::int32_t UpdateDateParameter();

    // Highlight of one object by its id text ("" clears): 0, or
    // E_INVALIDARG for a malformed text.
    virtual HRESULT HighlightObjectById(const std::string& idText, bool redraw);
    // Centres the view on an object of a database of the view: 0, or
    // E_INVALIDARG when the database or the object is not found.
    virtual HRESULT LocateObject(const std::string& databaseName, const std::string& idText);

    // ---- background drawing and scenes ----
    //
    // With background drawing on (option 11, which the chart manager sets
    // when it attaches the view) the view owns a draw thread with its own
    // projection, viewport, renderer and database connections.  The
    // outermost EndUpdate wakes it; it draws the back scene off-screen,
    // swaps it to the front when it still matches the view, emits
    // notifier().scenePublished with the picture and reports owner callback
    // code 1 once per published scene (then code 2 with the view).  A window
    // only presents: Paint(painter) or the image of scenePublished.
    //
    // A window binds like this: SetClientSize(size); SetView(scale, lon,
    // lat, rotation, 0) or CenterOn/SetScale/SetRotation; SetColorScheme;
    // Refresh() to ask for a new picture without a change.
    MapViewSignals& notifier() { return signals_; }
    // Owner callback and notifier().notified: the callback's answer, or 1
    // without a callback.
    std::int32_t Notify(std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c, const std::string& text);
    // BeginUpdate then EndUpdate when the view is initialised and attached.
    void Refresh();
    bool StartBackgroundDraw();
    bool StopBackgroundDraw();
    bool backgroundDrawRunning() const { return drawThread_.isRunning(); }
    // 1 while the draw thread draws.
    // The state a scene must have to show the view now.
    SceneState currentSceneState() const;
    // The fixed query scale of the state drawn (0: none), as the view's
    // last change left it: the draw thread reads this copy, the window's
    // thread changes FixedQueryScale.
    std::uint32_t drawnFixedQueryScale() const;
    // The front scene (a shared copy) and its state; null before the first.
    // The chart picture as drawn; the radar's echoes over it, when the radar
    // overlay draws them, come in `echoes`, taken with it.
    QImage frontScene(SceneState* state = nullptr, SceneEchoes* echoes = nullptr) const;
    // True when the front scene shows the view's current state.
    bool frontSceneCurrent() const;
    // Raised with each new front scene: the owner notes the one it took.
    std::uint64_t frontSceneSerial() const;
    // Main thread: paints the front scene into the painter at (0, 0) with
    // the selected-object highlight on top (Present).  Without background
    // drawing the scene is drawn here first (PaintSynchronous).  False when
    // no scene of the client size is there yet (one is asked for).
    bool Paint(QPainter& painter);
    void PaintSynchronous();
    // For the tests and benches: waits until the front scene shows the
    // current state; false on time-out.
    bool WaitForScene(int timeoutMs);
    // The scenes published so far, and how the last one was made.
    std::uint64_t scenesPublished() const { return scenesPublished_.load(); }
    enum class DrawKind : int { None = 0, Full = 1, Scrolled = 2 };
    struct DrawStats {
        DrawKind kind = DrawKind::None;
        double ms = 0;          // the drawing, without publishing (wall clock)
        double cpuMs = 0;       // the draw thread's processor time for it
        QRect redrawn;          // bounding box of the part drawn anew (client pixels)
        int redrawnPixels = 0;  // pixels drawn anew
        std::uint64_t drawings = 0, scrolled = 0, thrownAway = 0;
    };
    DrawStats drawStats() const;
    // Pixel scrolls reuse the front scene (the query cache decides); off:
    // every drawing is whole.
    std::atomic<bool> ReuseScenes{true};
    // Drawing queries leave out the objects below their minimum scale at the
    // drawn scale (the picture is the same; fewer objects are read); off:
    // they read every object of the area.
    std::atomic<bool> MinimumScaleFilter{true};

    // ---- radar overlay ----
    // The radar of the view (null: none).  Radar overlay mode on: the radar
    // picture is painted into each scene while the chart draws (the first
    // draw-progress event above 50), copied from each published scene and
    // redrawn into the front scene by the radar draw thread, which then
    // reports the scene itself (TakeNewScenePending).
    void SetRadar(std::shared_ptr<IMapViewRadar> radar);
    void SetRadarOverlay(bool on);
    bool radarOverlay() const { return RadarOverlay.load(); }
    // Draw thread: the first draw-progress event above 50 of a drawing;
    // `drawn`: the part of the picture the drawing paints (null: all).
    // `renderer`: the one playing, which tells where it paints after the
    // event (none: no telling).
    std::int32_t OnDrawProgress(const QImage& picture, std::int32_t progress, const QRect& drawn = QRect(),
                                const chartengine::IGeoRenderer* renderer = nullptr);
    // Radar draw thread: the radar's echoes over the front scene, composed
    // off the scene lock, become the front scene's (FrontEchoes; the chart
    // picture stays as drawn); echoes of a scene published meanwhile are
    // dropped (that scene's hand-over brings its own pass).  Nothing while
    // the view is not initialised or stops drawing.
    void RadarRedraw();
    // Where the picture on screen shows a position, and what it shows at a
    // pixel: the front scene's own projection, not the view's current one
    // (after a move the picture on screen is the old one until the next
    // scene is published).  False before the first scene.  Any thread;
    // takes no scene lock.
    bool FrontSceneGeoToPixel(std::span<const GeoPoint> in, std::span<QPointF> out) const;
    bool FrontScenePixelToGeo(const QPointF& in, GeoPoint& out) const;
    // The front scene's size, centre and rotation, without the scene lock.
    bool frontSceneGeometry(QSize& size, GeoPoint& centre, double& rotation) const;
    // Radar draw thread: whether a new chart picture came since the last
    // report (the mark is cleared), read under SceneLock.
    bool TakeNewScenePending();
    // For the tests: true while the draw thread's renderer has the
    // draw-progress sink.
    bool drawSinkAttached() const { return sinkAttached_.load(); }

    // ---- busy cursor ----
    // The cursor the draw thread shows while drawing, through the hook (the
    // overview view never shows it).  Null hook: none.
    void SetBusyCursor(std::int32_t cursor, BusyCursorHook hook);
    // Another cursor number for the same hook.
    void SetBusyCursor(std::int32_t cursor);
    std::int32_t busyCursor() const;

    // ---- mariner objects ----
    // The layer of the program's own objects drawn into the picture (null:
    // none).  Setting it asks for a new picture.
    void SetMarinerObjectsLayer(std::shared_ptr<IMarinerObjectsLayer> layer);
    std::shared_ptr<IMarinerObjectsLayer> marinerObjectsLayer() const;

    // Owner callback code 2 (scale, centre lon, centre lat): 1 without a
    // callback, else 0.
    std::int32_t NotifyViewChanged(std::int32_t scale, std::int32_t lon, std::int32_t lat, std::int32_t rotation,
                                   std::uint32_t range, bool forced);
    std::int32_t ReportView(bool forced);
    // Owner callback code 6 after the datasets of a database changed.
    std::int32_t NotifyDatabasesChanged();

    // The draw thread's engine objects (GetObject types 17, 23, 24), null
    // while no draw thread runs them.
    HRESULT GetObject(std::int32_t type, GeoRendererPtr* out);
    HRESULT GetObject(std::int32_t type, std::shared_ptr<IGeoProjection>* out);
    HRESULT GetObject(std::int32_t type, std::shared_ptr<IMapViewport>* out);

    // ---- chart queries ----
    enum QueryKind : std::int32_t { kQueryDrawing = 0, kQuerySearch = 1, kQueryLights = 3 };
    // The query set-up createQueries chose (for the query cache).
    struct QuerySetup {
        std::uint32_t queryScale = 0, referenceScale = 0, fixedScale = 0xFFFFFFFFu;
        std::int32_t levelCode = 0;
    };
    // Fills the cache with the queries of the view's databases for a
    // rectangle (centred device coordinates of the context); 0 when the
    // cache holds an entry, E_NOINTERFACE when none.
    HRESULT createQueries(TMapViewQueries& cache, const PlaneRect& rect, const TMapDrawContext& context,
                          std::int32_t kind, bool* mixedScales, QuerySetup* setup = nullptr,
                          const GeoPoint* levelsAt = nullptr);
    void ReleaseQueries(TMapViewQueries& cache);
    // Runs the queries of each cache entry that has a symbolization of its
    // topic and hands every object it finds visible to `visit`, until `visit`
    // answers false. A symbolization that fails is logged under `caller` and
    // skipped.
    void forEachVisibleObject(TMapViewQueries& cache, TMapDrawContext& context, const char* caller,
                              const std::function<bool(const GeoObjectPtr&)>& visit);
    std::recursive_mutex QueryLock;
    std::recursive_mutex SceneLock;

    // ---- scene drawing ----
    // Draws a whole picture of the view into an image for a context whose
    // projection, viewport and renderer are set; the scene's info and
    // drawing rectangle are filled.  `client` is the centred client
    // rectangle (y up).  `clip` (image pixels, empty: all) limits what is
    // painted: the query cache's part to draw anew.
    // A part (image pixels) draws only that part of the picture anew,
    // for the query cache's scroll.
    void BackgroundDraw(QImage& image, const PlaneRect& client, TMapDrawContext& context, Scene& scene,
                        const QRect* part = nullptr);
    static constexpr int kPartMargin = 64;
    static PlaneRect centredDrawRect(QSize size, int margin);
    // The colour of a ColourMap entry in the view palette, and the
    // background colour of the view's scheme.
    QColor viewColour(int entry) const;
    QColor backgroundColour() const;
    // The selected-object highlight over a presented scene (main thread).
    void DrawSelectedObject(QPainter& painter);
    // The pixels the area objects of a dataset cover inside `bounds`: the
    // highlight's clip when the scene recorded no drawn regions.
    static QRegion DatasetAreaRegion(const IGeoDataSet& dataset,
                                     const std::function<bool(const GeoPoint&, QPointF&)>& toPixel,
                                     const QRect& bounds);
    // The no-data pattern, laid `patternShift` pixels off the window's
    // corner (at most kPatternMargin either way), within `clip` (none: the
    // whole picture), in two steps: the pattern drawn for a picture of
    // `size` and `format` where it must be (draw thread), then `rows` of it
    // painted, as often as wanted and from any thread.
    using BackgroundPainter = std::function<void(QPainter&, const QRect& rows)>;
    BackgroundPainter PrepareBackground(QSize size, QImage::Format format, const QRegion& clip, QPoint patternShift);
    static constexpr int kPatternMargin = 256;
    // For the tests: how many times the view drew its no-data pattern (not
    // copied it).
    int BackgroundPatternDrawings() const { return patternDrawings_.load(); }
    // The segments of the boundaries' outlines that meet the drawing
    // rectangle; drawn as `made` (none: made now).
    using Segments = std::vector<std::pair<QPointF, QPointF>>;
    void DrawBoundariesB(QPainter& painter, const TMapDrawContext& context, const ISymbolizationPtr& symbolization,
                         const Segments* made = nullptr);
    void DrawBoundariesA(QPainter& painter, const TMapDrawContext& context, const ISymbolizationPtr& symbolization,
                         const Segments* made = nullptr);
    Segments BoundarySegmentsB(const TMapDrawContext& context);
    Segments BoundarySegmentsA(const TMapDrawContext& context);
    void DrawNorthArrow(QPainter& painter, const TMapDrawContext& context);
    // The north arrow's colour: the chart-correction colour of the palette
    // (ColourMap entry 13) made lighter or darker in its own hue as far as
    // it takes to stand out at 3:1 from every area colour of the chart in
    // the view's scheme (the no-data grey, land, each depth of water), so
    // that the chart's orientation reads by day, dusk and night.
    QColor NorthArrowColour() const;
    // Where the north arrow may set a pixel.
    static const QRect kNorthArrowReach;
    void DrawCatalogueOverlay(QPainter& painter, const TMapDrawContext& context);

    // ---- light sectors (lights.h) ----
    // The lights around the visible chart (the window grown by `extent`
    // when the own ship is known); false when the view cannot query.
    bool GetLights(std::vector<TMapLightItem>& items, std::vector<std::string>& names, std::vector<GeoPoint>& positions,
                   float extent);

    // ---- chart information and legend (legend.h) ----
    // One record per dataset the front scene drew, for a position (null:
    // the view centre).  False without a scene.
    bool GetLegend(std::vector<TMapLegendData>* out, const GeoPoint* position);
    bool GetChartInfo(TMapLegendData& record, const GeoDataSetPtr& dataset, const GeoPoint& position,
                      bool atViewCentre);
    // Moves the view onto a dataset named by its database and key text: 0,
    // 1 when the manager is not up or the dataset has no area, E_INVALIDARG
    // for a key that is no GUID, the lookup's failure otherwise.
    HRESULT ShowDatasetInView(const std::string& databaseName, const std::string& keyText);

    // ---- scale levels and coverage ----
    bool GetScaleLevels(std::vector<TMapViewScaleLevel>& out, bool skip, const GeoPoint* position);
    bool LoadScaleLevels(std::vector<TMapViewScaleLevel>* out, bool skip, const GeoPoint* position);
    // The levels of every data set whose extent meets `area` (what a view
    // showing that area can show), best per level as for a position.
    bool LoadScaleLevelsInArea(std::vector<TMapViewScaleLevel>* out, bool skip, const GeoRect& area);
    std::uint32_t SmallestUsableScale(const GeoPoint* position, bool skip);
    // The scale of the finest dataset at the position (the view centre when
    // none); `skip`: the base chart sets left out.  In the view a dataset
    // counts where its coverage polygons are, outside it where its extent
    // is; with `usableCoverage` only usable datasets count, and by their
    // coverage polygons wherever the position lies (the chart coverage
    // check of the own ship).
    std::uint32_t BestScaleAt(const GeoPoint* position, bool skip, bool usableCoverage = false);
    bool IsCoveredAt(const GeoPoint* position);
    std::int32_t CompareChartScale(const GeoPoint* position);
    std::int32_t CompareDrawnChartScales();
    std::uint32_t ZoomToChartScale(bool skip, const GeoPoint* position);
    std::uint32_t ZoomToBestScale(bool skip, const GeoPoint* position);
    // The overview scale around a position (the view centre when none):
    // with mode 1 that of the base chart sets ("World", "Professional+"),
    // with mode 2 that of any chart set; the scale of the least detailed
    // chart level covering the position, usable charts first.  The view is
    // centred there at that scale; the scale is returned, 0 when no chart
    // of the mode covers the position or the view cannot take it.
    std::uint32_t ZoomToOverviewScale(std::int32_t mode, const GeoPoint* position);
    bool DatasetCoversPoint(const GeoPoint& position, const ObjectId& key, const GeoDatabasePtr& database);

    // ---- object search and picking ----
    HRESULT SearchObjects(const GeoPoint& position, std::int32_t halfSize, std::vector<MapObjectRecord>& out);
    bool PickObjects(const GeoPoint& position, std::int32_t halfSize, std::vector<MapObjectRecord>& out);
    // The picking result as the chart object inspector takes it: 20 bytes
    // per object in engine order, each the index of the object's database
    // in the view's list (32 bits, little-endian; 0xFFFFFFFF when it is in
    // none) and the 16-byte object id.  Empty when nothing was picked.
    QByteArray PickObjectsBytes(const GeoPoint& position, std::int32_t halfSize);
    struct PickedObjectRef {
        std::uint32_t database = 0xFFFFFFFFu;
        ObjectId id;
        friend bool operator==(const PickedObjectRef&, const PickedObjectRef&) = default;
    };
    static QByteArray EncodePickedObjects(const std::vector<PickedObjectRef>& refs);
    // False (and nothing) for a length that is not a multiple of 20.
    static bool DecodePickedObjects(const QByteArray& bytes, std::vector<PickedObjectRef>& out);
    // The object of a picked record: E_INVALIDARG for a database index the
    // view does not have or a null id, the lookup's failure otherwise.
    HRESULT ObjectOfPicked(const PickedObjectRef& ref, GeoObjectPtr& out) const;
    // The tide ports of the chart manager that lie in the visible part of
    // the view, in the manager's order, with their client pixels.  False
    // (and none) when the manager has no tide ports.
    struct VisibleTidePort {
        std::int32_t lon = 0, lat = 0, port = 0;
        std::int32_t x = 0, y = 0;
    };
    bool ListVisibleManagerItems(std::vector<VisibleTidePort>& out) const;
    // The covered margins from the rectangles of other windows that lie over
    // the view window (all in the same coordinates as `client`).
    void SetCoveringWindows(const QRect& client, const std::vector<QRect>& covering);
    HRESULT FindObjectById(const ObjectId& id, GeoObjectPtr& out);
    // The record of an object of the alarms for the chart object inspector:
    // its database found by the chart database name, the object by its key.
    // E_INVALIDARG for a null key, E_FAIL when the view has no such database
    // or the database no such object.
    HRESULT DangerObjectInfo(const TDangerObject& object, MapObjectRecord& out) const;
    // The same for a caution entry of the alarm list: the chart database
    // name is the entry's extra text, the key its object key.
    HRESULT GetObjectAttributes(const std::string& databaseName, const ObjectId& key, MapObjectRecord& out) const;
    std::int32_t HighlightObject(const ObjectId& id, bool bringIntoView);
    bool BringObjectIntoView(const GeoObjectPtr& object, bool centre);
    bool GetObjectGeometry(const std::string& idText, GeoPoint& position, std::int32_t& kind);
    bool IsInView(const GeoPoint& position) const;
    bool GetVisibleGeoRect(GeoRect& out) const;
    HRESULT DatasetAtPosition(double lonDeg, double latDeg, GeoDatabasePtr& database, ObjectId& key) const;
    // Covered margins of the view window (left, top, right, bottom pixels),
    // as the window last reported them.
    void SetCoveredMargins(const CoveredMarginsPx& margins);
    CoveredMarginsPx GetCoveredMargins() const;
    bool CentreInUncoveredArea(const GeoPoint& target, GeoPoint& centre) const;

    // A log line: owner callback code 3 and the debugger output.
    void log(const std::string& line, std::int32_t level = 0) const;

    // ---- anti-grounding look-ahead, route check, danger highlights ----
    // (look_ahead.cpp, route_check.cpp, danger_highlights.cpp; look_ahead.h)
    // Own ship for the look-ahead: 0, or 1 when the view is not ready.
    HRESULT SetOwnShip(std::int32_t lon, std::int32_t lat, double course, double speed, std::uint8_t autoFollow);
    HRESULT StartLookAhead(std::int32_t intervalMs);
    HRESULT StopLookAhead();
    HRESULT SetLookAhead(std::int32_t shipHeight, std::int32_t lookAheadSeconds, double sectorHalfAngle,
                         std::int32_t keepSeconds, double minSpeed, std::uint8_t skipNonEnc);
    // Swaps the view's lists into the caller's (the view keeps empty ones).
    HRESULT GetDangerLists(std::vector<TDangerObject>* dangers, std::vector<TDangerObject>* areas);
    void ClearRouteLegs();
    void AddRouteLeg(const TRouteCheckLeg* leg);
    std::int32_t StartRouteCheck();
    HRESULT GetRouteCheckResults(std::vector<TDangerObject>* dangers, std::vector<TDangerObject>* areas);
    HRESULT SetDangerHighlight(std::int32_t on, std::uint8_t always);
    std::vector<GeoPoint> GetCheckArea() const;
    void SetCheckArea(const std::vector<GeoPoint>& polygon);
    HRESULT SetDangerObjects(const std::vector<MapObjectRecord>* list);
    std::vector<MapObjectRecord> DangerObjects() const;
    // Draws the highlights over a scene inside the check area; toPixel maps
    // a position to the scene's pixels (the view's own conversion when none).
    // Below the highlight speed a view that does not always highlight draws
    // none and, with releaseWhenSlow, lets its list go; a view whose list
    // the look-ahead hands on to another view keeps it (the other view
    // decides for itself).
    void DrawDangerObjects(QPainter& painter, const QRect& update,
                           const std::function<bool(const GeoPoint&, QPointF&)>& toPixel = {},
                           bool releaseWhenSlow = true);
    // The check area's outline (the look-ahead's sector), dashed.
    void DrawCheckArea(QPainter& painter, const std::function<bool(const GeoPoint&, QPointF&)>& toPixel = {}) const;
    std::uint8_t HighlightAlways = 0;
    SafetyState& safety() const { return *safety_; }

protected:
    // The engine objects Init makes, in its order: projections 0 main, 1
    // and 2 working; viewports 0 main, 1 working.  Null = the creation failed.
    virtual std::shared_ptr<MercatorProjection> CreateProjection(int which);
    virtual std::shared_ptr<MapViewport> CreateViewport(int which);

private:
    bool levelsWhere(std::vector<TMapViewScaleLevel>* out, bool skip, const GeoRect& filter,
                     const std::function<bool(const ObjectId&, const GeoDatabasePtr&)>& keep);
    // Worker side of the safety functions.
    friend struct SafetyWorkers;
    // Empties HighlightList, and asks for a redraw when it held entries.
    void releaseHighlights();
    void StartLookAheadWorker();
    void postOwnerCallback(std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c);

    std::unique_ptr<SafetyState> safety_ = std::make_unique<SafetyState>();
    // ---- background drawing ----
    void BK_Execute();
    void PublishScene(Scene& back);
    bool DrawOnce(TMapDrawContext& context, Scene& back);
    static double scrollDeviation(const TMapDrawContext& context, const TGeoProjectionInit& from,
                                  const TGeoProjectionInit& to, QPoint shift, int w, int h);
    bool ScrollDraw(TMapDrawContext& context, Scene& back, const Scene& front, QPoint shift,
                    const std::vector<QRect>& parts);
    void prepareSymbolizations();
    DisplayParameters drawingParameters(bool mixedScales) const;
    MapViewSignals signals_;
    platform::WorkerThread drawThread_;
    platform::ManualResetEvent DrawRequestEvent, PublishedEvent;
    std::atomic<bool> DrawWanted{false}, DrawRestart{false};
    std::atomic<bool> NewScenePending{false};
    Scene FrontScene, BackScene;
    // Pictures the drawing took back from others (the window presents a
    // scene until its next one, the radar keeps the front one): each joins
    // the spares and is drawn into again once its last holder let it go.
    // The draw thread's alone.
    std::vector<QImage> spareScenes_;
    void ownBackPicture(Scene& back);
    // The radar's echoes over the front scene, presented with it; none
    // until the radar's first pass over the scene.  The scene's picture
    // stays the chart as drawn, so scrolls reuse it and the radar never
    // makes the chart draw whole.  Under SceneLock.
    SceneEchoes FrontEchoes;
    // Raised with each new front scene, under SceneLock.
    std::uint64_t frontSerial_ = 0;
    // The front scene's projection and viewport (FrontSceneGeoToPixel).
    struct SceneGeo {
        QSize size;
        double rotation = 0;
        GeoPoint centre;
        MercatorProjection projection;
        MapViewport viewport;
    };
    static std::shared_ptr<const SceneGeo> makeSceneGeo(const Scene& scene);
    void setFrontGeo(std::shared_ptr<const SceneGeo> geo);
    std::shared_ptr<const SceneGeo> frontGeo() const;
    mutable std::mutex frontGeoMutex_;
    std::shared_ptr<const SceneGeo> frontGeo_;
    QImage backgroundPattern_;  // the background scene: the no-data pattern of the screen size
    std::uint64_t backgroundKey_ = 0;
    std::atomic<int> patternDrawings_{0};
    std::atomic<std::uint64_t> contentGeneration_{1};
    std::atomic<bool> contentDirty_{false};
    bool moveOnly_ = false;  // set by SetView around its own BeginUpdate
    std::atomic<std::uint64_t> scenesPublished_{0};
    std::mutex publishMutex_;  // with publishedCv_: WaitForScene sleeps until a scene comes
    std::condition_variable publishedCv_;
    mutable std::mutex statsMutex_;
    DrawStats stats_;
    // The draw thread's objects (GetObject 17, 23, 24).
    GeoRendererPtr threadRenderer_;
    std::shared_ptr<IGeoProjection> threadProjection_;
    std::shared_ptr<IMapViewport> threadViewport_;
    // What the legend reads of each drawn dataset's objects, read once per
    // chart content (legend.cpp).
    struct LegendObjects;
    std::shared_ptr<const LegendObjects> legendObjects(const GeoDataSetPtr& dataset);
    // The chart legend object's fields of a dataset at whole degrees of a
    // position in a year, read once per chart content.
    using LegendFieldsKey = std::tuple<const void*, ObjectId, double, double, int>;
    std::uint64_t legendContent();
    std::shared_ptr<const TMapLegendData> legendFields(const LegendFieldsKey& key);
    void keepLegendFields(const LegendFieldsKey& key, const TMapLegendData& fields);
    std::map<LegendFieldsKey, std::shared_ptr<const TMapLegendData>> legendFields_;
    std::mutex legendMutex_;
    std::uint64_t legendGeneration_ = 0;
    std::map<std::pair<const void*, ObjectId>, std::shared_ptr<const LegendObjects>> legendObjects_;
    // Scale levels: the cache and its key.
    std::vector<TMapViewScaleLevel> levelCache_;
    bool levelCacheSkip_ = false, levelCacheHasPosition_ = false;
    GeoPoint levelCachePosition_;
    CoveredMarginsPx covered_;
    std::recursive_mutex BoundaryALock, BoundaryBLock;
    mutable std::mutex mutex_;
    std::atomic<std::int32_t> updateCount_{0};
    std::atomic<int> redraws_{0};
    std::shared_ptr<ISymbolizationCatalogue> catalogue_;
    GeoRendererPtr renderer_;
    ISymbolizationPtr drawing_, paletteSymb_;
    IDisplayGroupPtr group_;
    std::vector<TMapViewDatabase> databases_;
    std::vector<TMapViewSymb> symbs_;
    PalettePtr palette_;
    std::vector<std::uint16_t> colourMap_;
    std::array<DisplayParameterSlot, kDisplayParameterCount> params_{};
    std::vector<LevelDescription> levels_;
    mutable std::mutex stateMutex_;  // the main projection and viewport, and the state drawn
    // Counts the changes of the main projection, viewport and client size:
    // pixels converted under one count stay valid.
    std::uint64_t conversions_ = 0;
    // The danger highlights in pixels, kept while the conversions, the chart
    // content, the dangers, the check area and the rectangle stay
    // (danger_highlights.cpp).
    struct DangerPixels;
    std::mutex dangerPixelsMutex_;
    std::shared_ptr<DangerPixels> dangerPixels_;
    TGeoProjectionInit drawnProjection_;
    double drawnRotation_ = 0;
    std::uint32_t drawnFixedQueryScale_ = 0;
    QSize drawnClient_;
    std::shared_ptr<MercatorProjection> projection_ = std::make_shared<MercatorProjection>();
    std::shared_ptr<MapViewport> viewport_ = std::make_shared<MapViewport>();
    std::shared_ptr<MercatorProjection> projection2_, projection3_;
    std::shared_ptr<MapViewport> viewport2_;
    QPointF mouse_;
    bool mouseKnown_ = false;
    std::shared_ptr<MapViewLightsFilter> lightsFilter_;
    // Radar overlay, draw-progress sink, busy cursor, mariner objects.
    std::atomic<bool> RadarOverlay{false};
    std::shared_ptr<IMapViewRadar> radar_;
    std::shared_ptr<GeoDrawSink> DrawSink;
    std::atomic<bool> sinkAttached_{false};
    std::int32_t busyCursor_ = kBusyCursorAppStart;
    BusyCursorHook busyHook_;
    std::shared_ptr<IMarinerObjectsLayer> mariner_;
    std::shared_ptr<IMapViewRadar> radar() const;
    void syncDrawSink(TMapDrawContext& context);
    static void setSymbolsHook(const std::function<void(QPainter&)>* hook);
    // Where the drawing on this thread paints over the chart after the
    // engine's play (false: no telling), asked at its draw-progress event,
    // and the part of the picture it draws (null: all).
    static void setOverPlayHook(const std::function<bool(std::vector<QRect>&)>* hook, const QRect& part);
    void showBusy(bool busy);
    std::shared_ptr<ChartCatalogueOverlay> catalogueOverlay_;
};

}  // namespace chart
