// The chart manager: everything of the chart engine that all chart views
// share.  It opens the chart databases (chart sets), keeps the
// symbolizations of their presentations with a palette each, the display
// categories, the tide ports and the panel fonts, and attaches the views.
//
// One manager lives for the program's lifetime; every operation runs on
// the main thread.  Log lines ("<MapManager::Op> text") go to the log
// callback as code 0 and to the debugger output.  Results are the engine's
// codes (chartengine/result.h); engine failures never escape.
//
// Registry (written by the engine's install step, engine_install.h):
//   HKLM "SOFTWARE\C-Map\CM93v3\Enum"    default value: the default chart set;
//                                        "KeyPath": the engine folder (tides in "TIDES\")
//   HKLM "SOFTWARE\C-Map\Topics\<topic>\Pres\<presentation>"  "Version", "Path", "Name"
//   HKLM "SOFTWARE\C-Map\Topics\<topic>\Pages"                "Path" (display pages)
#pragma once

#include "chart/chart_engine.h"
#include "chart/map_view.h"
#include "chart/palette.h"

#include <QFont>

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace chart {

struct TMapGeoDatabase {
    GeoDatabasePtr database;
    std::string name;
    TopicId topic;
    bool suspended = false;
};

struct TMapSymbolization {
    ISymbolizationPtr symbolization;
    std::string name;
    PalettePtr palette;
    TopicId topic;
};

struct TMapTidePort {
    std::int32_t lon = 0, lat = 0;  // EngineUnits
    std::int32_t index = 0;         // in the tides database
    std::int32_t screenX = 0, screenY = 0;
};

struct TMapAcronym {
    std::int32_t code = 0;
    std::string acronym;
    std::string description;
};

// A panel that takes the manager's three fonts (the engine's appearance
// interface).
class IAppearancePanel {
public:
    virtual ~IAppearancePanel() = default;
    virtual bool setFonts(const QFont& large, const QFont& medium, const QFont& small) = 0;
};

// The log callback: (code, a, b, c, text).
using MapManagerLogCallback = MapViewOwnerCallback;

// Colour schemes of the palettes, numbered as the engine's colour tables.
inline constexpr int kSchemeCount = 5;
extern const char* const kSchemeNames[kSchemeCount];  // "Day Bright" ... "Night"

inline constexpr const char* kStandardTopic = "{4C0D7C80-BE95-11D2-8D71-008048C219D3}";

class MapManager {
public:
    explicit MapManager(ChartEngine& engine);
    ~MapManager();
    MapManager(const MapManager&) = delete;
    MapManager& operator=(const MapManager&) = delete;

    // ---- lifecycle and views ----
    std::int32_t Init(const std::string& chartSetName);  // 1 success, 0 failure
    void UnInit();
    std::int32_t AddView(MapView* view, const TMapViewInitialValues* values);  // 1 attached
    HRESULT InitializeView(MapView* view, const TMapViewInitialValues* values);
    std::int32_t RemoveView(std::int32_t viewId);  // 1 removed
    bool LockViews(std::int32_t viewId);           // 0 = all
    bool UnlockViews(std::int32_t viewId);
    HRESULT HighlightObjectInViews(std::int32_t viewId, const std::string& idText, bool redraw);
    HRESULT LocateObjectInViews(std::int32_t viewId, const std::string& databaseName, const std::string& idText);

    // ---- chart databases and chart sets ----
    std::int32_t AddBase(const std::string& name);     // "" = the default chart set
    std::int32_t RemoveBase(const std::string& name);  // "" = the current chart set
    std::int32_t GetChartSetCount();
    bool GetChartSetName(std::int32_t index, std::string& out);  // -1 = the engine's current chart set
    HRESULT GetDatabase(const std::string& name, GeoDatabasePtr* database);
    HRESULT GetDatabaseByIndex(std::size_t position, GeoDatabasePtr* database);
    HRESULT SuspendDatabase(const std::string& name, bool suspend);
    HRESULT ReloadDatabase(const std::string& name);
    std::string GetDatabaseNames() const;

    // ---- symbolizations and presentations ----
    void Symbs2View(MapView* view, const TMapViewInitialValues* values);
    HRESULT RegisterPresentations(const TopicId& topic);
    HRESULT ReloadSymbolizations();
    HRESULT EnsureS52Symbolization();
    HRESULT FindSymbolizationByName(const std::string& name, ISymbolizationPtr* out);
    HRESULT FindSymbolizationPalette(const ISymbolizationPtr& symbolization, PalettePtr* out);
    HRESULT SetViewPresentation(const std::string& name, MapView* view);
    void SetSymbolSize(std::uint32_t a, std::uint32_t b);
    HRESULT get_PresentationVersion(std::string* out, bool s52);

    // ---- palettes ----
    HRESULT PutPalette(std::int32_t scheme);
    void UseCalibratedColours(bool on);
    // The calibrated colours of a scheme (0 day, 1 dusk, 2 night) and set (0
    // S52, 1 INT1): pairs of token index and colour 0x00BBGGRR (index -1 is
    // passed over), from the colour calibration.  None: no calibrated colours.
    using CalibratedColours = std::function<std::vector<std::pair<int, std::uint32_t>>(int scheme, int set)>;
    void setCalibratedColours(CalibratedColours source) { calibrated_ = std::move(source); }
    // The calibrated colours of a scheme and set while they are in use;
    // none while they are off or there is no calibration.
    std::vector<std::pair<int, std::uint32_t>> calibratedColours(int scheme, int set) const
    {
        if (!calibratedOn_ || !calibrated_) return {};
        return calibrated_(scheme, set);
    }
    // The colours of a scheme (engine table 0..4) that the palette gives a
    // symbolization before calibration: the presentation's palette file or
    // the engine's table, with the fixed colours of the C-Map presentation.
    // E_NOINTERFACE without a colour table, E_FAIL when it is empty.
    HRESULT SchemeColourTable(std::int32_t scheme, const ISymbolizationPtr& symbolization,
                              std::vector<ColourEntry>& out);
    struct PaletteBuild {
        std::int32_t scheme = 0;
        std::string presentation;
        bool calibrated = false;
        std::vector<std::uint32_t> colours;  // the palette so far
    };
    HRESULT BuildSchemePalette(PaletteBuild& build, const TMapSymbolization& symbolization);
    // A scheme's colour table as a presentation draws with it: the table
    // read, the C-Map fixed colours and the calibrated colours in use.
    HRESULT SchemeTable(const PaletteBuild& build, const TMapSymbolization& symbolization,
                        std::vector<ColourEntry>& table);
    HRESULT ReadColourTable(const PaletteBuild& build, const TMapSymbolization& symbolization,
                            std::vector<ColourEntry>& out);
    // Entries of a scheme in a presentation's palette file ("Path" + Name +
    // ".pal" of the presentation's registry key); 0 when nothing was read.
    std::size_t ReadPresentationPalFile(std::int32_t scheme, const std::string& presentation,
                                        std::vector<ColourEntry>& out, const std::string& topicText);

    // ---- tide ports, fonts, acronyms ----
    std::int32_t GetNearestTidePort(const GeoPoint& position, std::int32_t* portIndex, std::string* name,
                                    double* height);
    std::int32_t GetTidePort(std::size_t position, TidesPortPtr* out);
    bool SetPanelFonts(IAppearancePanel* panel) const;
    std::int32_t GetAcronyms(std::vector<TMapAcronym>* out);
    // The clock of GetNearestTidePort (UTC seconds) and the process's zone
    // (seconds west of UTC, daylight flag); tests set them.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    std::function<std::pair<long, bool>()> processZone;

    // ---- display categories ----
    HRESULT BuildDisplayCategories(const std::string& name);
    HRESULT ReadDisplayPages(const GeoDatabasePtr& database);
    HRESULT PutDisplay(MapView* view, std::int32_t category, const std::string& name);
    HRESULT ApplyDisplayCategory(MapView* view, const std::string& name);

    // ---- state ----
    std::int32_t initialised() const { return initialised_; }
    void setLogCallback(MapManagerLogCallback callback) { logCallback_ = std::move(callback); }
    const std::vector<MapView*>& views() const { return views_; }
    const std::vector<TMapGeoDatabase>& databases() const { return databases_; }
    const std::vector<TMapSymbolization>& symbolizations() const { return symbs_; }
    const std::vector<TMapTidePort>& tidePorts() const { return tidePorts_; }
    std::uint32_t categoryHandle(int category) const { return category >= 0 && category < 4 ? handles_[category] : 0; }
    std::uint32_t lightsHandle() const { return handles_[3]; }
    std::int32_t colourScheme() const { return scheme_; }
    std::pair<std::uint32_t, std::uint32_t> symbolSize() const { return {symbolSize1_, symbolSize2_}; }
    const QFont& font(int i) const { return fonts_[i]; }
    IXChartLegend* legend() const { return legend_.get(); }
    ITidesDatabase* tides() const { return tides_.get(); }
    std::array<std::string, 3> categoryNames{"S52 Base", "S52 Standard", "S52 Other"};

private:
    void log(const std::string& line, std::int32_t a = 0) const;
    bool loadTidePorts();
    std::vector<std::string> presentationNames(const TopicId& topic) const;
    std::string registryText(const std::string& key, const std::string& value) const;
    std::string resolvedFolder(const std::string& windowsPath) const;
    HRESULT makeCategoryHandles(std::vector<CategoryEntry> lists[3], const GeoDatabasePtr& database);
    HRESULT openGroup(const std::string& name, const GeoDatabasePtr& database, IDisplayGroupPtr& out, bool& existed);

    ChartEngine& engine_;
    std::int32_t initialised_ = 0;
    std::uint32_t symbolSize1_ = 4900, symbolSize2_ = 4900;
    bool calibratedOn_ = false;
    std::int32_t scheme_ = 0;
    std::uint32_t handles_[4] = {0, 0, 0, 0};  // base, standard, other, lights
    std::vector<MapView*> views_;
    MapManagerLogCallback logCallback_;
    std::vector<TMapGeoDatabase> databases_;
    std::vector<TMapSymbolization> symbs_;
    std::shared_ptr<ISymbolizationCatalogue> catalogue_;
    std::shared_ptr<IDisplayGroups> groups_;
    std::shared_ptr<IXChartLegend> legend_;
    TidesDatabasePtr tides_;
    std::vector<TMapTidePort> tidePorts_;
    QFont fonts_[3];
    CalibratedColours calibrated_;
    std::uint64_t paletteGeneration_ = 0;
    // SchemeColourTable's tables, read again after each palette build.
    std::mutex schemeTablesMutex_;
    std::uint64_t schemeTablesGeneration_ = 0;
    std::map<std::pair<std::int32_t, const void*>, std::vector<ColourEntry>> schemeTables_;
};

}  // namespace chart
