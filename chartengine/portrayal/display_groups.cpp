/*
 * Keeps named groups of object classes per database and turns each into a display category handle
 * for queries. DisplayGroups::open finds or makes the group for a name and database; the S-52
 * groups are filled from the database's dictionary and the two class sets below. A group maps
 * class codes to geometry masks, and categoryHandle translates that map through
 * buildDisplayCategory and keeps the handle until the members change. The manager's mutex guards
 * the list of groups, and each group's own mutex guards its members, update count and handle.
 */
#include "chartengine/portrayal/display_groups.h"

#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/symbolization.h"

#include <set>

namespace chartengine {

namespace {

using namespace s57;

// A kind outside the four yields every bit, so contains accepts such an object whenever its class
// has any bit set.
std::uint32_t maskOf(GeometryKind kind)
{
    switch (kind) {
    case GeometryKind::Point: return kMaskPoint;
    case GeometryKind::Line: return kMaskLine;
    case GeometryKind::Area: return kMaskArea;
    case GeometryKind::PointSet: return kMaskPointSet;
    default: return kMaskAll;
    }
}

// Classes shown in display base and (in addition) in standard.
const std::set<std::int32_t>& baseClasses()
{
    static const std::set<std::int32_t> s{DEPARE, DRGARE, LNDARE, COALNE, UNSARE, BRIDGE, CBLOHD, PIPOHD, BOYLAT,
                                          BOYCAR, BOYSAW, BOYSPP, BOYISD, BOYINB, BCNLAT, BCNCAR, BCNSAW, BCNSPP,
                                          BCNISD, TSSLPT, TSSBND, TSEZNE, DEPCNT, OBSTRN, UWTROC, WRECKS, SLCONS};
    return s;
}
const std::set<std::int32_t>& standardClasses()
{
    static const std::set<std::int32_t> s{LIGHTS, DAYMAR, TOPMAR, FAIRWY, RESARE, CTNARE, MIPARE, ACHARE,
                                          NAVLNE, RECTRC, FERYRT, LNDMRK, BUAARE, LAKARE, PONTON, HULKES,
                                          DRYDOC, MORFAC, DYKCON, GATCON, CONVYR, PYLONS, HRBFAC, PILPNT,
                                          DMPGRD, PRCARE, LITFLT, LITVES, M_COVR};
    return s;
}

// The categories are cumulative: 0 gives the base classes, 1 adds the standard ones, 2 takes every
// code gathered. The two sets are added to the dictionary's codes so that a database without a
// dictionary still gets them; repeated codes fall on the same map key.
std::map<std::uint32_t, std::uint32_t> s52Members(const GeoDatabasePtr& db, int category)
{
    std::map<std::uint32_t, std::uint32_t> m;
    auto dict = db ? db->dictionary() : nullptr;
    std::vector<std::int32_t> codes = dict ? dict->classCodes() : std::vector<std::int32_t>{};
    for (auto c : baseClasses()) codes.push_back(c);
    for (auto c : standardClasses()) codes.push_back(c);
    for (auto c : codes)
        if (DisplayGroups::s52Category(c) <= category) m[static_cast<std::uint32_t>(c)] = kMaskAll;
    return m;
}

}  // namespace

DisplayGroup::DisplayGroup(std::string name, bool readOnly, std::map<std::uint32_t, std::uint32_t> members)
    : name_(std::move(name)), readOnly_(readOnly), members_(std::move(members))
{}

HRESULT DisplayGroup::beginUpdate()
{
    std::lock_guard lock(mutex_);
    ++updating_;
    return S_OK;
}

HRESULT DisplayGroup::endUpdate()
{
    std::lock_guard lock(mutex_);
    // An unmatched call leaves the count at zero instead of wrapping below it.
    if (updating_ == 0) return S_FALSE;
    --updating_;
    return S_OK;
}

std::map<std::uint32_t, std::uint32_t> DisplayGroup::members() const
{
    std::lock_guard lock(mutex_);
    return members_;
}

HRESULT DisplayGroup::setMembers(const std::map<std::uint32_t, std::uint32_t>& members)
{
    if (readOnly_) return DisplayGroups::E_ACCESSDENIED_;
    std::lock_guard lock(mutex_);
    members_ = members;
    // Zero makes the next categoryHandle build a new category. Handles given out earlier go on
    // naming the old classes, since a built category never changes.
    handle_ = 0;
    return S_OK;
}

HRESULT DisplayGroup::clear()
{
    if (readOnly_) return DisplayGroups::E_ACCESSDENIED_;
    std::lock_guard lock(mutex_);
    members_.clear();
    handle_ = 0;
    return S_OK;
}

HRESULT DisplayGroup::contains(const IGeoObject& object, bool& out) const
{
    std::lock_guard lock(mutex_);
    auto it = members_.find(static_cast<std::uint32_t>(object.classCode()));
    out = it != members_.end() && (it->second & maskOf(object.geometryKind())) != 0;
    return S_OK;
}

std::uint32_t DisplayGroup::categoryHandle() const
{
    std::lock_guard lock(mutex_);
    // Zero means not built yet and must not be handed out: classesTake gets no class map for it
    // and then accepts everything.
    if (handle_ != 0) return handle_;
    std::vector<CategoryEntry> entries;
    // The category bits differ from the group's mask bits. Mask 5 (point and area) yields two
    // entries, bits 2 and 8, which buildDisplayCategory joins to 10 for the class.
    static const std::pair<std::uint32_t, std::int32_t> kBits[] = {
        {kMaskPoint, 2}, {kMaskLine, 4}, {kMaskArea, 8}, {kMaskPointSet, 64}};
    for (const auto& [cls, mask] : members_)
        for (const auto& [m, bit] : kBits)
            if (mask & m) entries.push_back({static_cast<std::int32_t>(cls), bit, 0, 0});
    if (entries.empty()) entries.push_back({-1, 0, 0, 0});  // takes nothing
    buildDisplayCategory(entries, handle_);
    return handle_;
}

int DisplayGroups::s52Category(std::int32_t classCode)
{
    if (baseClasses().count(classCode)) return 0;
    if (standardClasses().count(classCode)) return 1;
    return 2;
}

HRESULT DisplayGroups::open(const std::string& name, const GeoDatabasePtr& database, IDisplayGroupPtr& out)
{
    if (name.empty() || !database) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // The database counts by its address, so one name opened on two databases gives two separate
    // groups.
    const auto key = std::make_pair(name, database.get());
    auto it = groups_.find(key);
    if (it != groups_.end()) {
        out = it->second;
        return S_FALSE;
    }
    static const std::pair<const char*, int> kS52[] = {{"S52 Base", 0}, {"S52 Standard", 1}, {"S52 Other", 2}};
    for (const auto& [n, category] : kS52) {
        if (name == n) {
            auto group = std::make_shared<DisplayGroup>(name, true, s52Members(database, category));
            groups_[key] = group;
            out = group;
            return S_FALSE;  // the S-52 groups always exist
        }
    }
    auto group = std::make_shared<DisplayGroup>(name, false);
    groups_[key] = group;
    out = group;
    return S_OK;
}

HRESULT DisplayGroups::remove(const std::string& name, const GeoDatabasePtr& database)
{
    if (name == "S52 Base" || name == "S52 Standard" || name == "S52 Other") return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // Only the manager's reference goes: a caller still holding the group can use it, while the
    // next open of that name makes a new, empty one.
    return groups_.erase(std::make_pair(name, database.get())) ? S_OK : S_FALSE;
}

}  // namespace chartengine
