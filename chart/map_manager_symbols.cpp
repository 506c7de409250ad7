// The chart manager's symbolizations, presentations and palettes.
#include "chart/map_manager.h"

#include "chartengine/engine_install.h"

#include "platform/ini_file.h"

#include <QFileInfo>

#include <algorithm>
#include <cctype>

namespace chart {

using Root = platform::RegistryStore::Root;

// The position is the scheme number, and the texts are also the keys looked up in the palette
// files, so neither order nor spelling can change freely.
const char* const kSchemeNames[kSchemeCount] = {"Day Bright", "Day Blackback", "Day Whiteback", "Dusk", "Night"};

namespace {

std::string presKey(const std::string& topicText) { return std::string(kTopicsKey) + topicText + "\\Pres"; }

// Gives the empty string for a null symbolization and for one that does not offer the info
// interface.
std::string nameOf(const ISymbolizationPtr& s)
{
    auto info = std::dynamic_pointer_cast<ISymbolizationInfo>(s);
    return info ? info->name() : std::string();
}

// An empty path stays empty, so that a missing registry value does not turn into the root folder.
std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

// The token is the position in a scheme's colour table.
struct FixedColour {
    int token;
    std::uint8_t r, g, b;
};

// The fixed colours of the "CMap" presentation, per scheme.
const std::vector<FixedColour>& cmapColours(int scheme);

// The fixed colours of the C-Map presentation over a scheme's table.
void overlayFixedColours(int scheme, std::vector<ColourEntry>& table)
{
    // The cast makes a negative token a huge number, so one comparison guards both ends. Colours
    // are packed with red lowest: 255, 230, 0 becomes 0x0000E6FF.
    for (const auto& f : cmapColours(scheme))
        if (static_cast<std::size_t>(f.token) < table.size())
            table[static_cast<std::size_t>(f.token)].colour =
                std::uint32_t{f.r} | (std::uint32_t{f.g} << 8) | (std::uint32_t{f.b} << 16);
}

// The rows follow the order of kSchemeNames. Tokens that a row does not list keep the colour of
// the table underneath.
const std::vector<FixedColour>& cmapColours(int scheme)
{
    static const std::vector<FixedColour> k[kSchemeCount] = {
        {{0, 255, 255, 255},
         {7, 255, 255, 0},
         {14, 230, 0, 0},
         {15, 0, 178, 8},
         {16, 255, 230, 0},
         {21, 245, 190, 30},
         {28, 235, 245, 255},
         {29, 220, 230, 240},
         {30, 190, 225, 255},
         {31, 145, 203, 255},
         {32, 135, 178, 135}},
        {{5, 220, 0, 0},
         {14, 220, 0, 0},
         {21, 150, 100, 0},
         {26, 150, 150, 150},
         {29, 60, 68, 76},
         {30, 80, 95, 125},
         {31, 85, 120, 170}},
        {{0, 185, 185, 185},
         {5, 220, 0, 0},
         {14, 220, 0, 0},
         {15, 0, 178, 8},
         {21, 187, 142, 9},
         {24, 100, 100, 100},
         {28, 185, 195, 205},
         {29, 170, 180, 190},
         {30, 150, 170, 210},
         {31, 120, 150, 200},
         {32, 70, 140, 90}},
        {{5, 130, 0, 0},
         {14, 130, 0, 0},
         {15, 0, 100, 8},
         {16, 110, 85, 0},
         {21, 60, 40, 0},
         {24, 80, 80, 80},
         {27, 80, 80, 80},
         {29, 20, 25, 30},
         {30, 30, 40, 60},
         {31, 40, 50, 70}},
        {{2, 80, 60, 0},
         {5, 90, 0, 0},
         {14, 90, 0, 0},
         {15, 0, 70, 8},
         {16, 80, 60, 0},
         {21, 40, 20, 0},
         {24, 110, 55, 0},
         {25, 140, 70, 0},
         {26, 70, 25, 0},
         {27, 90, 50, 0},
         {29, 15, 20, 25},
         {30, 17, 25, 38},
         {31, 20, 30, 50}},
    };
    // An out-of-range scheme takes the nearest row. The table is static, so the returned reference
    // stays valid.
    return k[std::clamp(scheme, 0, kSchemeCount - 1)];
}

// One piece of a palette-file value: "RGB(r,g,b)" or a hexadecimal colour.
bool parsePiece(std::string piece, std::uint32_t& colour)
{
    // Upper case lets "rgb(" and small hexadecimal digits pass too.
    for (auto& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (piece.empty()) return false;
    if (piece.rfind("RGB(", 0) == 0) {
        if (piece.back() != ')') return false;
        // Takes what lies between "RGB(" and ")": four characters in front and one behind, hence
        // the 5.
        const std::string inner = piece.substr(4, piece.size() - 5);
        // Starting with one empty part, two commas give three parts. An empty part in between, as
        // in "1,,3", still counts and converts to 0 below.
        std::vector<std::string> parts(1);
        for (char c : inner) {
            if (c == ',')
                parts.emplace_back();
            else
                parts.back() += c;
        }
        if (parts.size() != 3) return false;
        std::uint32_t rgb[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            long v = 0;
            try {
                v = std::stol(parts[static_cast<std::size_t>(i)]);
            } catch (const std::exception&) {
                v = 0;  // a component that is no number counts 0
            }
            // Components wrap into 0 to 255: 300 becomes 44 and -1 becomes 255. The second
            // remainder is needed because % keeps a negative sign.
            rgb[i] = static_cast<std::uint32_t>(((v % 256) + 256) % 256);
        }
        colour = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
        return true;
    }
    // Eight hexadecimal digits fill 32 bits, so the conversion below cannot overflow. The digits
    // are taken as the packed colour with red lowest, which makes "FF" a full red.
    if (piece.size() > 8 || !std::all_of(piece.begin(), piece.end(), [](char c) { return std::isxdigit(c); }))
        return false;
    colour = static_cast<std::uint32_t>(std::stoul(piece, nullptr, 16));
    return true;
}

}  // namespace

// The subkeys of the topic's "Pres" key are the presentation names.
std::vector<std::string> MapManager::presentationNames(const TopicId& topic) const
{
    return engine_.registry().subkeyNames(Root::LocalMachine, presKey(topic.guidText()));
}

std::string MapManager::registryText(const std::string& key, const std::string& value) const
{
    // A missing value and an empty one look the same to callers.
    return engine_.registry().readString(Root::LocalMachine, key, value).value_or("");
}

// Gives the empty string both for an empty path and for one that the engine cannot resolve, so
// callers need a single test.
std::string MapManager::resolvedFolder(const std::string& windowsPath) const
{
    if (windowsPath.empty()) return {};
    return engine_.resolvePath(withSlash(windowsPath)).value_or("");
}

// Creates the topic's presentations that are not yet held, then rebuilds the palette over all of
// them. A presentation that cannot be created is left out and the others go on. New entries carry
// no palette until PutPalette at the end gives them the shared one.
HRESULT MapManager::RegisterPresentations(const TopicId& topic)
{
    if (!catalogue_) catalogue_ = engine_.createSymbolizationCatalogue();
    if (!catalogue_) return E_NOINTERFACE;
    for (const auto& name : presentationNames(topic)) {
        // Name and topic together identify an entry, so presentations of the same name from two
        // topics stand side by side. Entries already held keep their objects, which views may be
        // using.
        const bool known = std::any_of(symbs_.begin(), symbs_.end(),
                                       [&](const TMapSymbolization& s) { return s.topic == topic && s.name == name; });
        if (known) continue;
        ISymbolizationPtr s;
        if (Failed(catalogue_->create(topic, name, symbolSize1_, symbolSize2_, s)) || !s) continue;
        symbs_.push_back({s, name, nullptr, topic});
    }
    // Symbs2View looks for "S52" first, as the palette catalogue and as the default drawing, so
    // topics other than the standard one need it added.
    if (topic.guidText() != kStandardTopic) EnsureS52Symbolization();
    return PutPalette(scheme_);
}

// Does nothing when any topic already supplied an "S52" entry.
HRESULT MapManager::EnsureS52Symbolization()
{
    if (std::any_of(symbs_.begin(), symbs_.end(), [](const TMapSymbolization& s) { return s.name == "S52"; }))
        return S_OK;
    if (!catalogue_) catalogue_ = engine_.createSymbolizationCatalogue();
    if (!catalogue_) return E_NOINTERFACE;
    const TopicId standard = *ObjectId::fromGuidText(kStandardTopic);
    ISymbolizationPtr s;
    HRESULT hr = catalogue_->create(standard, "S52", symbolSize1_, symbolSize2_, s);
    // The standard topic's "C-Map" serves as a substitute. It is still entered as "S52" below, so
    // that searches by that name find it.
    if (Failed(hr) || !s) hr = catalogue_->create(standard, "C-Map", symbolSize1_, symbolSize2_, s);
    // A call that succeeds without giving an object is turned into a failure.
    if (Failed(hr) || !s) return Failed(hr) ? hr : E_FAIL;
    symbs_.push_back({s, "S52", nullptr, standard});
    return S_OK;
}

// Recreates the symbolizations of the open databases, for example with a new symbol size. Views
// are not handed the new objects here; SetSymbolSize does that afterwards through Symbs2View.
HRESULT MapManager::ReloadSymbolizations()
{
    if (!catalogue_) catalogue_ = engine_.createSymbolizationCatalogue();
    if (!catalogue_) return S_FALSE;
    // Must come before registering, because RegisterPresentations passes over names it already
    // holds.
    symbs_.clear();
    for (const auto& d : databases_)
        if (d.database) RegisterPresentations(d.topic);
    return symbs_.empty() ? E_NO_DATABASE : S_OK;
}

// When two topics hold the same name, the one registered first is returned.
HRESULT MapManager::FindSymbolizationByName(const std::string& name, ISymbolizationPtr* out)
{
    if (name.empty() || !out) return E_INVALIDARG;
    for (const auto& s : symbs_) {
        if (s.name == name) {
            *out = s.symbolization;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// S_OK means that the symbolization is known; its palette can still be null if none has been
// built, so callers test both.
HRESULT MapManager::FindSymbolizationPalette(const ISymbolizationPtr& symbolization, PalettePtr* out)
{
    if (!out) return E_POINTER;
    for (const auto& s : symbs_) {
        if (symbolization && s.symbolization == symbolization) {
            *out = s.palette;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Hands a view its palette catalogue, its drawing symbolization with the palette, and the
// symbolizations of databases from other topics, all in one update.
void MapManager::Symbs2View(MapView* view, const TMapViewInitialValues* values)
{
    if (!view || symbs_.empty()) return;
    view->BeginUpdate();
    bool anyS52 = false;
    for (const auto& s : symbs_) {
        if (s.name == "S52") {
            view->SetCatalogue(kCataloguePalette, s.symbolization);
            anyS52 = true;
        }
    }
    // "C-Map" stands in as the palette catalogue when no "S52" entry exists.
    if (!anyS52)
        for (const auto& s : symbs_)
            if (s.name == "C-Map") view->SetCatalogue(kCataloguePalette, s.symbolization);

    // Initial values decide when given; otherwise the choice stored in the view counts, and "S52"
    // is the last resort.
    std::string wanted = "S52";
    if (values)
        wanted = values->presentationName;
    else if (!view->PresentationChoice.empty())
        wanted = view->PresentationChoice;
    // The first entry is used when the wanted name is not found. The pointer into the list holds
    // because nothing in this method changes the list.
    const TMapSymbolization* drawing = &symbs_.front();
    for (const auto& s : symbs_)
        if (s.name == wanted) drawing = &s;
    view->SetCatalogue(kCatalogueDrawing, drawing->symbolization);
    if (drawing->palette) view->SetPalette(drawing->palette, scheme_);

    // Databases of the drawing symbolization's own topic need nothing more; for the others, each
    // symbolization of their topic is added.
    for (const auto& d : databases_) {
        if (!d.database || d.topic == drawing->topic) continue;
        for (const auto& s : symbs_)
            if (s.topic == d.topic) view->AddSymbolisationDatabase(s.symbolization);
    }
    view->EndUpdate();
}

// Switches a view to another presentation of the current chart set. A view that is not initialised
// or not attached is left alone, with S_FALSE.
HRESULT MapManager::SetViewPresentation(const std::string& name, MapView* view)
{
    if (!view || !view->Initialised || !view->Attached) return S_FALSE;
    GeoDatabasePtr db;
    if (HRESULT hr = GetDatabase("", &db); Failed(hr)) return hr;
    if (!db) return E_NO_DATABASE;
    const auto names = presentationNames(db->topicId());
    // The name must be registered for the current chart set's own topic; one held for another
    // topic alone is refused.
    if (std::find(names.begin(), names.end(), name) == names.end()) return E_INVALIDARG;
    ISymbolizationPtr s;
    if (Failed(FindSymbolizationByName(name, &s))) return E_INVALIDARG;
    view->BeginUpdate();
    view->SetCatalogue(kCatalogueDrawing, s);
    // Kept so that a later Symbs2View without initial values, as after a change of symbol size,
    // restores this presentation.
    view->PresentationChoice = name;
    PalettePtr palette;
    if (FindSymbolizationPalette(s, &palette) == S_OK && palette) view->SetPalette(palette, scheme_);
    view->EndUpdate();
    return S_OK;
}

// The sizes are used when symbolizations are created, so the existing ones have to be made anew to
// show them. Without views the sizes are just stored for the next creation.
void MapManager::SetSymbolSize(std::uint32_t a, std::uint32_t b)
{
    symbolSize1_ = a;
    symbolSize2_ = b;
    if (views_.empty()) return;
    // All views stay locked from before the old symbolizations go until each view has the new
    // ones. The overlay catalogues are released first, then the list is rebuilt, then each view is
    // supplied again.
    LockViews(0);
    for (auto* v : views_) v->ReleaseOverlayCatalogues();
    ReloadSymbolizations();
    for (auto* v : views_) Symbs2View(v, nullptr);
    UnlockViews(0);
}

HRESULT MapManager::get_PresentationVersion(std::string* out, bool s52)
{
    if (!out) return E_POINTER;
    const std::string key = presKey(kStandardTopic) + "\\" + (s52 ? "S52" : "C-Map");
    // "0" stands for no version and is answered as "3.2" at the end; a registered "0" is treated
    // the same way.
    std::string answer = "0";
    const std::string version = registryText(key, "Version");
    if (!version.empty()) {
        answer = version;
    } else {
        // Path and Name serve the log lines alone and do not change the answer.
        const std::string path = registryText(key, "Path");
        const std::string name = registryText(key, "Name");
        if (!name.empty() && path.empty()) log("<MapManager::get_PresentationVersion> Path is empty");
        if (name.empty()) log("<MapManager::get_PresentationVersion> Name is empty");
        // The presentations are part of the engine here: no library file
        // carries a version of its own.
    }
    *out = answer == "0" ? "3.2" : answer;
    return S_OK;
}

// ---- palettes ----

void MapManager::UseCalibratedColours(bool on)
{
    if (on == calibratedOn_) return;
    calibratedOn_ = on;
    // Before Init the switch is just remembered; the next palette build reads it.
    if (initialised_) PutPalette(scheme_);
}

// Builds one palette for all symbolizations in a scheme, gives each entry that same object and
// passes it to the views. SetViewPresentation and Symbs2View hand out the stored palette later.
HRESULT MapManager::PutPalette(std::int32_t scheme)
{
    if (scheme < 0 || scheme >= kSchemeCount) return E_INVALIDARG;
    if (symbs_.empty()) return E_NOINTERFACE;
    PaletteBuild build;
    build.scheme = scheme;
    build.calibrated = calibratedOn_;
    // One build runs through all symbolizations. Colours are only appended, so indexes given to
    // earlier ones stay valid. A symbolization without a colour table adds nothing and does not
    // stop the others.
    for (const auto& s : symbs_) BuildSchemePalette(build, s);
    auto palette = std::make_shared<Palette>();
    palette->colours = build.colours;
    // The new number also makes SchemeColourTable drop its stored tables at its next lookup.
    palette->generation = ++paletteGeneration_;
    palette->scheme = scheme;
    for (auto& s : symbs_) s.palette = palette;
    scheme_ = scheme;
    for (auto* v : views_) {
        const auto drawing = v->drawingSymbolization();
        for (const auto& s : symbs_) {
            // A view is matched by the object it draws with. One that still holds a symbolization
            // no longer in the list is passed over and gets its palette from Symbs2View.
            if (drawing && s.symbolization == drawing) {
                v->SetPalette(s.palette, scheme);
                break;
            }
        }
    }
    return S_OK;
}

// Answers from the stored tables when it can, otherwise reads the table through SchemeTable, so
// calibrated colours are included while they are in use.
HRESULT MapManager::SchemeColourTable(std::int32_t scheme, const ISymbolizationPtr& symbolization,
                                      std::vector<ColourEntry>& out)
{
    out.clear();
    if (scheme < 0 || scheme >= kSchemeCount || !symbolization) return E_INVALIDARG;
    // Read once per palette build (the palette holds what was read then).
    const auto key = std::make_pair(scheme, static_cast<const void*>(symbolization.get()));
    {
        // The lock covers the lookup and, further down, the storing, but not the reading of the
        // table in between, which may open a palette file.
        std::lock_guard lock(schemeTablesMutex_);
        if (schemeTablesGeneration_ != paletteGeneration_) {
            schemeTables_.clear();
            schemeTablesGeneration_ = paletteGeneration_;
        }
        if (const auto it = schemeTables_.find(key); it != schemeTables_.end()) {
            out = it->second;
            return S_OK;
        }
    }
    PaletteBuild build;
    build.scheme = scheme;
    build.presentation = nameOf(symbolization);
    build.calibrated = calibratedOn_;
    // Serves a symbolization that the manager does not hold; for a held one the loop takes its
    // entry instead, with the right topic.
    TMapSymbolization entry{symbolization, build.presentation, nullptr, TopicId{}};
    for (const auto& s : symbs_)
        if (s.symbolization == symbolization) entry = s;
    // A failure is not stored, so the next call tries to read again.
    if (HRESULT hr = SchemeTable(build, entry, out); Failed(hr)) return hr;
    std::lock_guard lock(schemeTablesMutex_);
    schemeTables_[key] = out;
    return S_OK;
}

// Works in layers, each over the one before: the table read, then the fixed colours, then the
// calibrated ones. Presentations other than the ones named below keep the table as read.
HRESULT MapManager::SchemeTable(const PaletteBuild& build, const TMapSymbolization& symbolization,
                                std::vector<ColourEntry>& table)
{
    if (HRESULT hr = ReadColourTable(build, symbolization, table); Failed(hr)) return hr;
    // Does nothing while calibration is off or has no source.
    auto overlay = [&](int set) {
        if (!build.calibrated || !calibrated_) return;
        // The calibration's schemes are the views' day, dusk and night; the
        // day tables with other backgrounds have no calibration.
        const int calibration = build.scheme == chartengine::kDayBright ? 0
            : build.scheme == chartengine::kDusk                        ? 1
            : build.scheme == chartengine::kNight                       ? 2
                                                                        : -1;
        if (calibration < 0) return;
        // Indexes outside the table are passed over, and just the colour of an entry is replaced.
        for (const auto& [i, colour] : calibrated_(calibration, set))
            if (i >= 0 && static_cast<std::size_t>(i) < table.size())
                table[static_cast<std::size_t>(i)].colour = colour;
    };
    if (build.presentation == "CMap" || build.presentation == "C-Map") {
        overlayFixedColours(build.scheme, table);
        overlay(1);
    } else if (build.presentation == "S52") {
        overlay(0);
    }
    return S_OK;
}

// Merges one symbolization's table into the shared palette and tells the symbolization where each
// of its colours lies. With the palette A, B and the table B, C, B, the palette becomes A, B, C
// and the indexes are 1, 2, 1.
HRESULT MapManager::BuildSchemePalette(PaletteBuild& build, const TMapSymbolization& symbolization)
{
    if (const std::string n = nameOf(symbolization.symbolization); !n.empty()) build.presentation = n;
    std::vector<ColourEntry> table;
    if (HRESULT hr = SchemeTable(build, symbolization, table); Failed(hr)) return hr;
    for (const auto& e : table)
        if (std::find(build.colours.begin(), build.colours.end(), e.colour) == build.colours.end())
            build.colours.push_back(e.colour);
    std::vector<std::uint16_t> indexes;
    indexes.reserve(table.size());
    for (const auto& e : table) {
        const auto it = std::find(build.colours.begin(), build.colours.end(), e.colour);
        // Indexes have 16 bits; a position beyond that is held at 0xFFFF instead of wrapping to an
        // unrelated colour.
        indexes.push_back(static_cast<std::uint16_t>(std::min<std::ptrdiff_t>(it - build.colours.begin(), 0xFFFF)));
    }
    auto colours = std::dynamic_pointer_cast<ISymbolizationColors>(symbolization.symbolization);
    return colours ? colours->setPaletteIndexes(indexes) : E_NOINTERFACE;
}

// Prefers the presentation's palette file and falls back to the engine's table. The file can give
// a different number of entries than the engine's count.
HRESULT MapManager::ReadColourTable(const PaletteBuild& build, const TMapSymbolization& symbolization,
                                    std::vector<ColourEntry>& out)
{
    out.clear();
    auto colours = std::dynamic_pointer_cast<ISymbolizationColors>(symbolization.symbolization);
    if (!colours) return E_NOINTERFACE;
    const int count = colours->colourCount();
    // Checked before the file is tried, so a symbolization without colours of its own fails even
    // if a palette file exists.
    if (count <= 0) return E_FAIL;
    auto info = std::dynamic_pointer_cast<ISymbolizationInfo>(symbolization.symbolization);
    // The topic that the symbolization itself reports goes before the one stored in the entry.
    const std::string topicText = info ? info->topicText() : symbolization.topic.guidText();
    if (ReadPresentationPalFile(build.scheme, build.presentation, out, topicText) == 0) {
        if (HRESULT hr = colours->colours(build.scheme, count, out); Failed(hr)) return hr;
    }
    return out.empty() ? E_FAIL : S_OK;
}

// Leaves the output untouched when it returns 0, so that the caller can go on with the engine's
// table.
std::size_t MapManager::ReadPresentationPalFile(std::int32_t scheme, const std::string& presentation,
                                                std::vector<ColourEntry>& out, const std::string& topicText)
{
    if (scheme < 0 || scheme >= kSchemeCount || presentation.empty()) return 0;
    std::string topic = topicText;
    // An all-zero topic is looked up under the standard topic.
    if (topic == "{00000000-0000-0000-0000-000000000000}") topic = "{4c0d7c80-be95-11d2-8d71-008048c219d3}";
    // Registry key names compare as the store compares them.
    const std::string pres = presKey(topic);
    std::string path, name;
    for (const auto& sub : engine_.registry().subkeyNames(Root::LocalMachine, pres)) {
        // The match is on the "Name" value inside the subkey, not on the subkey's own name.
        if (registryText(pres + "\\" + sub, "Name") == presentation) {
            path = registryText(pres + "\\" + sub, "Path");
            name = presentation;
            break;
        }
    }
    if (name.empty()) return 0;
    const std::string folder = resolvedFolder(path);
    if (folder.empty()) return 0;
    // The resolved folder may come without a closing slash, so one is added where needed.
    const QString file = QString::fromStdString(folder + (folder.back() == '/' ? "" : "/") + name + ".pal");
    if (!QFileInfo::exists(file)) return 0;
    platform::IniFile ini(file);
    // "Colors" works as a switch here: 0 or missing turns the file off, and its number is not
    // compared with the entries read.
    if (ini.readInt(presentation, "Colors", 0) == 0) return 0;
    const std::string value = ini.readString(presentation, kSchemeNames[scheme]).substr(0, 4096);
    std::vector<ColourEntry> read;
    std::string piece;
    for (char c : value) {
        // A space separates as well, so "RGB(1, 2, 3);" falls into three pieces of which none
        // parses, while "RGB(1,2,3);" is one colour.
        if (c == ';' || c == ' ') {
            std::uint32_t colour = 0;
            // Pieces that do not parse are dropped, among them the empty one between ';' and a
            // following space. An entry's position therefore counts parsed pieces.
            if (parsePiece(piece, colour)) read.push_back({colour, 0});
            piece.clear();
        } else {
            piece += c;
        }
    }
    // Text after the last separator is no piece.
    if (read.empty()) return 0;
    out = std::move(read);
    return out.size();
}

}  // namespace chart
