// The display categories the chart views build: each a map of object
// classes to the geometries it takes, by handle.
#include "chartengine/portrayal/symbolization.h"

#include <map>
#include <mutex>

namespace chartengine {

namespace {

struct CategoryMap {
    std::map<std::int32_t, std::int32_t> bits;  // class -> geometry bits
};
std::mutex gCategoryMutex;
std::map<std::uint32_t, CategoryMap>& categories()
{
    static std::map<std::uint32_t, CategoryMap> m;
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

HRESULT buildDisplayCategory(const std::vector<CategoryEntry>& entries, std::uint32_t& handle)
{
    CategoryMap map;
    for (const auto& e : entries) map.bits[e.classCode] |= e.geometryBit;
    std::lock_guard lock(gCategoryMutex);
    handle = gNextHandle++;
    categories()[handle] = std::move(map);
    return S_OK;
}

bool categoryTakes(std::uint32_t handle, std::int32_t classCode, GeometryKind kind)
{
    if (handle == 0) return true;
    std::lock_guard lock(gCategoryMutex);
    auto it = categories().find(handle);
    if (it == categories().end()) return true;
    auto c = it->second.bits.find(classCode);
    if (c == it->second.bits.end()) return false;
    return (c->second & (geometryBit(kind) | 1)) != 0;
}

}  // namespace chartengine
