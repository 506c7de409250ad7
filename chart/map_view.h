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

#include "chart/palette.h"

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/portrayal_interfaces.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace chart {

using namespace chartengine;

class MapManager;

// The notification shape of chart views: (code, a, b, c, text).  Codes:
// 0 repaint now, 1 scene published, 2 view changed, 3 log line, 4 look-ahead
// results, 5 route-check results, 6 chart datasets changed.
using MapViewOwnerCallback =
    std::function<std::int32_t(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string&)>;

// Number of cells of the display settings block of the start-up values.
inline constexpr int kDisplaySettingsCells = 58;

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
    std::array<float, kDisplaySettingsCells> displaySettings{2.0f, 30.0f, 30.0f, 30.0f, 1.0f, 5.0f};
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

// Rules of the class filter: 1 take the class, -1 skip it, 0 no rule.
using ClassFilterTable = std::map<std::int32_t, std::int32_t>;

class MapView {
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
    ClassFilterTable ClassFilter;
    ObjectId HighlightedObjectId;
    std::int32_t BoundariesB = 1, BoundariesA = 1, NorthArrow = 1, FixedDate = 0, FlatBackground = 0;
    std::int32_t HighlightOn = 0;
    double SectorHalfAngle = 90.0;
    std::int32_t ShipHeight = 10, KeepSeconds = 10;
    std::int32_t centreLon = 0, centreLat = 0;
    double scale = 0;
    std::uint32_t FixedQueryScale = 0;
    double ViewRotation = 0;

    // Initialises the view with its id: 1 (also when it already was).
    virtual std::int32_t Init(std::int32_t viewId);
    virtual void UnInit();

    // The update count: every change of what the view shows is bracketed by
    // these, from any thread; the outermost EndUpdate asks for a redraw.
    virtual HRESULT BeginUpdate();
    virtual HRESULT EndUpdate();
    std::int32_t updateCount() const { return updateCount_.load(); }
    // Number of redraws the outermost EndUpdate asked for.
    int redrawRequests() const { return redraws_.load(); }

    // Options: 4 display group handle, 7 look-ahead on/off, 11 background
    // drawing on/off.  E_INVALIDARG for another code.
    virtual HRESULT SetOption(std::int32_t code, std::int32_t value);
    // E_INVALIDARG for a type not in CatalogueType or an object of another kind.
    virtual HRESULT SetCatalogue(std::int32_t type, const CatalogueObject& object);
    std::shared_ptr<ISymbolizationCatalogue> symbolizationCatalogue() const;
    GeoRendererPtr renderer() const;
    ISymbolizationPtr drawingSymbolization() const;
    ISymbolizationPtr paletteSymbolization() const;
    IDisplayGroupPtr displayGroup() const;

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
    std::int32_t PaletteScheme = 0;

    // Start-up values: 0, or 1 when none are given.
    virtual std::int32_t ApplyInitialValues(const TMapViewInitialValues* values);

    // Display parameters by slot (the display category is slot 10).
    virtual void SetDisplayParameter(int slot, double value);
    double displayParameter(int slot) const;

    // Highlight of one object by its id text ("" clears): 0, or
    // E_INVALIDARG for a malformed text.
    virtual HRESULT HighlightObjectById(const std::string& idText, bool redraw);
    // Centres the view on an object of a database of the view: 0, or
    // E_INVALIDARG when the database or the object is not found.
    virtual HRESULT LocateObject(const std::string& databaseName, const std::string& idText);

    // A log line: owner callback code 3 and the debugger output.
    void log(const std::string& line, std::int32_t level = 0) const;

private:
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
    std::map<int, double> displayParams_;
};

}  // namespace chart
