// Display groups: named class maps per database that a view applies as its
// display category (a group says which object classes, and with which
// geometries, are shown).
//
// The manager holds the groups "S52 Base", "S52 Standard" and "S52 Other"
// of every database (read-only, from the S-52 display categories of the
// classes), and any group a caller opens by another name (writable, empty
// when new).  A group hands out a display category handle for queries.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/portrayal_interfaces.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace chartengine {

// Geometry mask bits of a class in a group: 1 point, 2 line, 4 area, 8 point set.
inline constexpr std::uint32_t kMaskPoint = 1, kMaskLine = 2, kMaskArea = 4, kMaskPointSet = 8, kMaskAll = 15;

class DisplayGroup final : public IDisplayGroup {
public:
    DisplayGroup(std::string name, bool readOnly, std::map<std::uint32_t, std::uint32_t> members = {});

    const std::string& name() const { return name_; }
    bool readOnly() const override { return readOnly_; }  // false = writable
    HRESULT beginUpdate() override;
    HRESULT endUpdate() override;
    std::map<std::uint32_t, std::uint32_t> members() const override;                     // class -> geometry mask
    HRESULT setMembers(const std::map<std::uint32_t, std::uint32_t>& members) override;  // refused when read-only
    HRESULT clear() override;
    // Does the group take the object?
    HRESULT contains(const IGeoObject& object, bool& out) const override;
    // A display category handle for queries with the group's classes.
    std::uint32_t categoryHandle() const override;

private:
    const std::string name_;
    const bool readOnly_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::uint32_t> members_;
    int updating_ = 0;
    mutable std::uint32_t handle_ = 0;
};
using DisplayGroupPtr = std::shared_ptr<DisplayGroup>;

class DisplayGroups final : public IDisplayGroups {
public:
    static constexpr HRESULT E_ACCESSDENIED_ = static_cast<HRESULT>(0x80070005u);

    // 9: S_OK when the group was made new, S_FALSE when it existed;
    // E_INVALIDARG for an empty name or no database.
    HRESULT open(const std::string& name, const GeoDatabasePtr& database, IDisplayGroupPtr& out) override;
    // 10: S_OK removed, S_FALSE none; the S-52 groups cannot be removed.
    HRESULT remove(const std::string& name, const GeoDatabasePtr& database) override;

    // The S-52 display category (0 base, 1 standard, 2 other) of a class.
    static int s52Category(std::int32_t classCode);

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, const IGeoDatabase*>, DisplayGroupPtr> groups_;
};

}  // namespace chartengine
