// The display categories the chart views build: each a map of object
// classes to the geometries it takes, by handle.
#include "chartengine/portrayal/symbolization.h"

#include <map>
#include <mutex>

namespace chartengine {

namespace {

std::mutex gCategoryMutex;
// A category's map never changes once built: the drawings take it whole.
std::map<std::uint32_t, std::shared_ptr<const CategoryClasses>>& categories()
{
    static std::map<std::uint32_t, std::shared_ptr<const CategoryClasses>> m;
    return m;
}
std::uint32_t gNextHandle = 0x1000;

std::int32_t geometryBit(GeometryKind kind)
{
    switch (kind) {
    case GeometryKind::Point: return 2;
    case GeometryKind::Line: return 4;
    case GeometryKind::Area: return 8;
    case GeometryKind::PointSet: return 64;
    default: return 1;
    }
}

}  // namespace

struct CategoryClasses {
    std::map<std::int32_t, std::int32_t> bits;  // class -> geometry bits
};

HRESULT buildDisplayCategory(const std::vector<CategoryEntry>& entries, std::uint32_t& handle)
{
    auto map = std::make_shared<CategoryClasses>();
    for (const auto& e : entries) map->bits[e.classCode] |= e.geometryBit;
    std::lock_guard lock(gCategoryMutex);
    handle = gNextHandle++;
    categories()[handle] = std::move(map);
    return S_OK;
}

std::shared_ptr<const CategoryClasses> categoryClasses(std::uint32_t handle)
{
    if (handle == 0) return {};
    std::lock_guard lock(gCategoryMutex);
    auto it = categories().find(handle);
    return it == categories().end() ? nullptr : it->second;
}

bool classesTake(const CategoryClasses* classes, std::int32_t classCode, GeometryKind kind)
{
    if (!classes) return true;
    auto c = classes->bits.find(classCode);
    if (c == classes->bits.end()) return false;
    return (c->second & (geometryBit(kind) | 1)) != 0;
}

}  // namespace chartengine
