// The chart manager's display categories, tide ports, panel fonts and
// object-class acronyms.
#include "chart/display_category_table.h"
#include "chart/map_manager.h"

#include "chartengine/engine_install.h"

#include "core/geodesy_lib.h"
#include "platform/ini_file.h"

#include <QDir>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace chart {

using Root = platform::RegistryStore::Root;

namespace {

// "level<sep>priority" with the first of ' ', ',', ';', '|' as separator;
// false for an empty value, no separator or a part that does not convert.
bool parseLevel(const std::string& value, std::int32_t& level, std::int32_t& priority)
{
    // Level and priority are meaningful only on a true return; a value whose first part converts
    // has already written the level when the second part fails.
    if (value.empty()) return false;
    // Only the first separator splits, so "1,28" and "1, 28" both give level 1 and priority 28. A
    // value that starts with a space splits there, which leaves an empty level part, and is
    // refused.
    const auto sep = value.find_first_of(" ,;|");
    if (sep == std::string::npos) return false;
    // Converts the text only when the whole of it, less the spaces around it, is a number: "28"
    // passes, "28x" and "" do not.
    auto whole = [](std::string_view s, std::int32_t& out) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && p == s.data() + s.size() && !s.empty();
    };
    const std::string_view v(value);
    return whole(v.substr(0, sep), level) && whole(v.substr(sep + 1), priority);
}

// Lets GUID texts be compared without regard to case. The cast to unsigned char is needed because
// std::toupper is undefined for negative char values.
std::string upper(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The lists are cumulative: an entry of level 0 goes into all three, one of level 1 into lists 1
// and 2, one of level 2 into the last alone. The level must not be negative, as it is the first
// index used; callers check it beforehand.
void addToLevels(std::vector<CategoryEntry> lists[3], const CategoryEntry& e, std::int32_t level)
{
    for (std::int32_t l = level; l < 3; ++l) lists[l].push_back(e);
}

}  // namespace

// Builds the base, standard and other handles from the three lists. A list that fails to build
// leaves its handle 0 and the rest are still tried, so the result is S_OK either way. The lights
// handle is not touched here.
HRESULT MapManager::makeCategoryHandles(std::vector<CategoryEntry> lists[3], const GeoDatabasePtr& database)
{
    for (int i = 0; i < 3; ++i) {
        std::uint32_t h = 0;
        if (Failed(engine_.buildDisplayCategory(database, lists[i], h))) h = 0;
        handles_[i] = h;
    }
    return S_OK;
}

// Builds the lights handle first, then takes the three category lists from the topic's display
// page, or from the built-in rows when no page can be used. It runs once: as soon as one of the
// three category handles is set, later calls answer E_ALREADY_BUILT.
HRESULT MapManager::BuildDisplayCategories(const std::string& name)
{
    if (handles_[0] || handles_[1] || handles_[2]) return E_ALREADY_BUILT;
    GeoDatabasePtr db;
    if (Failed(GetDatabase(name, &db)) || !db) return E_NO_DATABASE;
    std::uint32_t lights = 0;
    if (Failed(engine_.buildDisplayCategory(db, {{75, kCategoryPoint, 1, 0}, {53355, kCategoryArea, 1, 0}}, lights)))
        lights = 0;
    // Stored before the display pages are tried, so the lights handle is in place whichever source
    // fills the other three.
    handles_[3] = lights;
    if (ReadDisplayPages(db) == S_OK) return S_OK;
    std::vector<CategoryEntry> lists[3];
    // The level is checked because addToLevels uses it as an index; rows outside 0 to 2 belong to
    // no category.
    for (const auto& r : builtInCategoryRows())
        if (r.level >= 0 && r.level < 3) addToLevels(lists, {r.classCode, r.geometryBit, r.priority, 0}, r.level);
    // These two classes enter at level 0 and so are part of all three categories.
    for (std::int32_t code : {400, 401}) addToLevels(lists, {code, 1, 28, 0}, 0);
    return makeCategoryHandles(lists, db);
}

// Finds the display page of the database's topic and turns it into the three category lists. Each
// class code is a section of the page, with one "level, priority" value per geometry. A failure
// before the handles are built leaves them unchanged, so BuildDisplayCategories can go on with the
// built-in rows.
HRESULT MapManager::ReadDisplayPages(const GeoDatabasePtr& database)
{
    if (!database) return E_FAIL;
    const std::string topic = database->topicId().guidText();
    const std::string folder = resolvedFolder(registryText(std::string(kTopicsKey) + topic + "\\Pages", "Path"));
    if (folder.empty()) return E_FAIL;
    QDir dir(QString::fromStdString(folder));
    std::unique_ptr<platform::IniFile> page;
    // Files are taken in name order and the first match ends the search, so the choice is the same
    // on each run when several pages carry the same topic. A page without a TopicID is passed
    // over.
    for (const QString& f : dir.entryList({"*.pri"}, QDir::Files, QDir::Name)) {
        auto ini = std::make_unique<platform::IniFile>(dir.filePath(f));
        const std::string id = ini->readString("DESCRIPTION", "TopicID");
        if (!id.empty() && upper(id) == upper(topic)) {
            page = std::move(ini);
            break;
        }
    }
    if (!page) return E_FAIL;
    auto dict = database->dictionary();
    if (!dict) return E_NOINTERFACE;
    struct Key {
        const char* name;
        std::int32_t bit, priority;
    };
    // The priorities here are the defaults for classes that the page does not place.
    static const Key kKeys[] = {{"Point", kCategoryPoint, 28},
                                {"Line", kCategoryLine, 18},
                                {"Area", kCategoryArea, 9},
                                {"3DPoints", kCategoryPoints3D, 20}};
    std::vector<CategoryEntry> lists[3];
    for (std::int32_t code : dict->classCodes()) {
        const std::string section = std::to_string(code);
        bool any = false;
        for (const auto& k : kKeys) {
            std::int32_t level = 0, priority = 0;
            // A value is cut to 31 characters before it is parsed. For example "1,18" under "Line"
            // puts the class's lines into lists 1 and 2 with priority 18.
            if (!parseLevel(page->readString(section, k.name).substr(0, 31), level, priority)) continue;
            if (level < 0 || level > 2) continue;
            addToLevels(lists, {code, k.bit, priority, 0}, level);
            any = true;
        }
        // A class with at least one valid value gets just the geometries the page names. A class
        // with none gets all four at level 0, so it stays visible in each category.
        if (!any)
            for (const auto& k : kKeys) addToLevels(lists, {code, k.bit, k.priority, 0}, 0);
    }
    return makeCategoryHandles(lists, database);
}

// Categories 0 to 2 stand for the manager's own category names and ignore the name passed in; 3
// selects the display group of that name.
HRESULT MapManager::PutDisplay(MapView* view, std::int32_t category, const std::string& name)
{
    if (category < 0 || category > 3) return E_INVALIDARG;
    return ApplyDisplayCategory(view, category == 3 ? name : categoryNames[static_cast<std::size_t>(category)]);
}

HRESULT MapManager::openGroup(const std::string& name, const GeoDatabasePtr& database, IDisplayGroupPtr& out,
                              bool& existed)
{
    // Opening a name that is unknown creates the group and answers S_OK; another success code
    // means that it was there before. Callers use this to tell a real group from one just made by
    // asking.
    const HRESULT hr = groups_->open(name, database, out);
    if (Failed(hr) || !out) return E_INVALIDARG;
    existed = hr != S_OK;
    return S_OK;
}

// Shows one display category in a view. The empty name and the third category name show
// everything; other names must be existing display groups of the current chart set. With a class
// filter set, the view gets a filtered group of its own instead of the named one.
HRESULT MapManager::ApplyDisplayCategory(MapView* view, const std::string& name)
{
    GeoDatabasePtr db;
    if (Failed(GetDatabase("", &db)) || !db) return E_NO_DATABASE;
    if (!view || !view->Initialised) return E_INVALIDARG;
    // Clears the view's display group and uses the third handle, whose list contains the other
    // two.
    auto showAll = [&] {
        view->BeginUpdate();
        view->AllCategories = true;
        view->SetCatalogue(kCatalogueDisplayGroup, std::monostate{});
        view->SetOption(4, static_cast<std::int32_t>(handles_[2]));
        view->SetDisplayParameter(10, 2);
        view->EndUpdate();
    };
    if (name.empty() || name == categoryNames[2]) {
        showAll();
        return S_OK;
    }
    view->AllCategories = false;
    if (!groups_) return E_INVALIDARG;

    IDisplayGroupPtr group;
    bool existed = false;
    const bool forced = ClassFilterIsSet(view->ClassFilter);
    if (forced) {
        auto dict = db->dictionary();
        if (!dict) return E_NOINTERFACE;
        // Keeps the four low geometry bits of each class, the part that FilterClassMap works with
        // here; classes without any of them are left out.
        std::map<std::uint32_t, std::uint32_t> masks;
        for (std::int32_t code : dict->classCodes())
            if (const std::uint32_t m = dict->classGeometryMask(code) & 15u; m != 0)
                masks[static_cast<std::uint32_t>(code)] = m;
        if (masks.empty()) return S_FALSE;
        IDisplayGroupPtr named;
        if (Failed(openGroup(name, db, named, existed))) return E_INVALIDARG;
        // The group was created by the question itself, so it is removed again before the view
        // falls back to showing everything. S_FALSE tells the caller that the name was not found.
        if (!existed) {
            groups_->remove(name, db);
            showAll();
            return S_FALSE;
        }
        auto members = named->members();
        FilterClassMap(view->ClassFilter, members, masks);
        bool ownExisted = false;
        // The filtered members go into a group named after the view's id, not into the named
        // group, which other views may be showing. Its members are replaced each time, so it does
        // not matter whether it existed.
        if (Failed(openGroup("Orvang Current " + std::to_string(view->ViewId), db, group, ownExisted)))
            return E_INVALIDARG;
        group->beginUpdate();
        group->setMembers(members);
        group->endUpdate();
    } else {
        if (Failed(openGroup(name, db, group, existed))) return E_INVALIDARG;
        if (!existed) {
            groups_->remove(name, db);
            showAll();
            return S_FALSE;
        }
    }
    // A group that is none of the built-in categories is shown as index 3 with the handle of the
    // widest list.
    std::int32_t index = 3;
    std::uint32_t handle = handles_[2];
    if (name == categoryNames[0]) {
        index = 0;
        handle = handles_[0];
    } else if (name == categoryNames[1]) {
        index = 1;
        handle = handles_[1];
    }
    view->BeginUpdate();
    view->SetCatalogue(kCatalogueDisplayGroup, group);
    view->SetOption(4, static_cast<std::int32_t>(handle));
    view->SetDisplayParameter(10, index);
    view->EndUpdate();
    return S_OK;
}

// ---- tide ports ----

bool MapManager::loadTidePorts()
{
    // Reloads the port list from the start; a true result means that each port was read.
    tidePorts_.clear();
    tides_ = engine_.createTidesDatabase();
    if (!tides_) return false;
    const std::string keyPath = registryText(kEnumKey, "KeyPath");
    // "TIDES\" is appended directly, so KeyPath has to end with its own separator.
    const std::string folder = keyPath.empty() ? std::string() : resolvedFolder(keyPath + "TIDES\\");
    if (tides_->open(folder) != S_OK) return false;
    std::int32_t n = 0;
    if (Failed(tides_->count(n))) return false;
    // A negative count would turn into a huge size here; it is taken as 0.
    tidePorts_.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i) {
        double lat = 0, lon = 0;
        std::string name;
        if (Failed(tides_->portInfo(i, lat, lon, name))) return false;
        // The database gives latitude first, the record keeps longitude first, and degrees become
        // engine units.
        tidePorts_.push_back({core::deg2nrm(lon), core::deg2nrm(lat), i, 0, 0});
    }
    return true;
}

// Picks the port nearest to the position by computed distance, then reads its height for the
// current half hour. On a 0 result the output arguments are left as they were.
std::int32_t MapManager::GetNearestTidePort(const GeoPoint& position, std::int32_t* portIndex, std::string* name,
                                            double* height)
{
    if (tidePorts_.empty() || !tides_) return 0;
    const TMapTidePort* best = nullptr;
    double bestNm = 0;
    for (const auto& p : tidePorts_) {
        double nm = 0;
        core::InvPosComputation(position, GeoPoint{p.lon, p.lat}, nm);
        // On equal distances the later port wins.
        if (!best || nm <= bestNm) {
            best = &p;
            bestNm = nm;
        }
    }
    TidesPortPtr port;
    if (Failed(tides_->port(best->index, port)) || !port) return 0;

    const std::time_t now = clock();
    long westSeconds = 0;
    bool daylight = false;
    if (processZone) {
        std::tie(westSeconds, daylight) = processZone();
    } else {
        std::tm local{};
        localtime_r(&now, &local);
        daylight = local.tm_isdst > 0;
        // tm_gmtoff counts seconds east and includes daylight time, while westSeconds counts west
        // without it. Two hours east in summer: 7200 - 3600, negated, is -3600, and the daylight
        // hour is added back below.
        westSeconds = -(local.tm_gmtoff - (daylight ? 3600 : 0));
    }
    // The local time of the process.
    const std::time_t localSeconds = now - westSeconds + (daylight ? 3600 : 0);
    // The seconds are already shifted to local time, so gmtime_r splits them without applying the
    // zone a second time.
    std::tm lt{};
    gmtime_r(&localSeconds, &lt);
    if (Failed(port->computeDay(0.5, QDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday)))) return 0;
    // Goes from local time to UTC and on to the port's zone. With westSeconds -3600, daylight time
    // and 14:40 local, 14 - 1 - 1 gives 12 UTC; a port zone of -1 makes it 13.
    double hour = lt.tm_hour + westSeconds / 3600.0 - (daylight ? 1 : 0) - port->timeZoneHours();
    hour = std::fmod(std::floor(hour), 24.0);
    // fmod keeps the sign of its first argument, so an hour before midnight comes out as -1 and
    // becomes 23.
    if (hour < 0) hour += 24;
    // Heights lie half an hour apart, numbered 0 to 47: 13:40 is 13 * 2 + 1 = 27.
    const int index = static_cast<int>(hour) * 2 + (lt.tm_min >= 30 ? 1 : 0);
    double h = 0;
    if (Failed(port->dayHeight(index, h))) return 0;
    if (portIndex) *portIndex = best->index;
    if (name) *name = port->portName();
    if (height) *height = h;
    return 1;
}

// The position counts in the manager's port list; the index stored there is what the database is
// asked for.
std::int32_t MapManager::GetTidePort(std::size_t position, TidesPortPtr* out)
{
    if (!out || !tides_ || position >= tidePorts_.size()) return 0;
    TidesPortPtr port;
    if (Failed(tides_->port(tidePorts_[position].index, port)) || !port) return 0;
    *out = port;
    return 1;
}

bool MapManager::SetPanelFonts(IAppearancePanel* panel) const
{
    // The panel takes large, medium, small, while the array runs from small to large.
    return panel && panel->setFonts(fonts_[2], fonts_[1], fonts_[0]);
}

// Reads the classes of the first open database and appends them to the list, so a caller who wants
// just these passes an empty one.
std::int32_t MapManager::GetAcronyms(std::vector<TMapAcronym>* out)
{
    if (!initialised_ || databases_.empty() || !out || !databases_.front().database) return 0;
    auto dict = databases_.front().database->dictionary();
    if (!dict) return 0;
    const auto codes = dict->classCodes();
    if (codes.empty()) {
        out->clear();
        return 0;
    }
    for (std::int32_t code : codes) {
        std::string acronym = dict->classAcronym(code);
        // A class without an acronym ends the list rather than being skipped.
        if (acronym.empty()) break;
        // The minimum keeps resize from padding shorter texts; acronyms are cut to 9 characters
        // and descriptions to 99.
        acronym.resize(std::min<std::size_t>(acronym.size(), 9));
        std::string description = dict->className(code);
        description.resize(std::min<std::size_t>(description.size(), 99));
        out->push_back({code, acronym, description});
    }
    return out->empty() ? 0 : 1;
}

}  // namespace chart
