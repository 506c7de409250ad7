// The chart catalogue list: the datasets of one chart set that the chart
// catalogue overlay outlines on the chart, each with its coverage rectangle,
// its 8-character name, its long name and a flag.
//
// Filled from a list of dataset names, from every dataset of chosen usage
// bands (and agency), or from the datasets meeting an area polygon.  The
// overlap search walks it by rectangle.  Longitudes are EngineUnits compared
// as unsigned differences, so a rectangle may run east across the 180th
// meridian (its east edge, read signed, below its west edge).
//
// Band mask: bit n for usage band n: 0 Overview, 1 World, 2 General,
// 3 Coastal, 4 Coastal / Approach, 5 Approach, 6 Harbor, 7 Plan; a dataset's
// band is its chart level.
#pragma once

#include "chartengine/interfaces.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {

using chartengine::GeoDatabasePtr;
using chartengine::GeoPoint;
using chartengine::HRESULT;

inline constexpr std::int32_t kAnyAgency = -1;

struct CatalogueEntry {
    std::uint32_t west = 0;
    std::int32_t south = 0;
    std::uint32_t east = 0;
    std::int32_t north = 0;
    std::array<char, 8> name{};  // not terminated
    std::string longName;
    std::uint8_t flag = 0;

    std::string nameText() const;
};

// The long name of a dataset as the catalogue and the chart library show it:
// the cell's comment (its title) when it has one, else its file name.
std::string datasetLongName(const chartengine::DatasetInfo& info);

class cChartCatalogue {
public:
    static constexpr std::size_t kGrowStep = 1024;

    cChartCatalogue() = default;
    virtual ~cChartCatalogue();
    cChartCatalogue(const cChartCatalogue&) = delete;
    cChartCatalogue& operator=(const cChartCatalogue&) = delete;

    void Clear();
    bool Grow();
    // `west`, `south`, `east`, `north` as the engine reports the rectangle.
    bool Add(const char* name8, const chartengine::GeoRect& rect, const std::string& longName, std::uint8_t flag);

    bool FillFromNames(const GeoDatabasePtr& database, const std::string& names);
    bool FillFromDatabase(const GeoDatabasePtr& database, std::uint32_t bandMask, std::int32_t agencyKey);
    // `polygon`: longitude/latitude pairs, or null for no area restriction.
    // The code of the last fill's failure stays in lastError().
    bool FillFromArea(const GeoDatabasePtr& database, const std::vector<std::int32_t>* polygon, std::uint32_t bandMask,
                      std::int32_t agencyKey);

    int FindOverlap(int start, std::uint32_t west, std::int32_t north, std::uint32_t east, std::int32_t south) const;
    int FindOverlapRect(int start, const chartengine::GeoRect& rect) const;
    bool GetDataSet(int index, chartengine::DatasetInfo& out) const;

    int count() const { return static_cast<int>(entries_.size()); }
    std::size_t capacity() const { return capacity_; }
    const CatalogueEntry& at(int index) const { return entries_[static_cast<std::size_t>(index)]; }
    const GeoDatabasePtr& database() const { return database_; }
    HRESULT lastError() const { return lastError_; }

private:
    std::vector<CatalogueEntry> entries_;
    std::size_t capacity_ = 0;
    GeoDatabasePtr database_;
    HRESULT lastError_ = 0;
};

// The bounding box of a point list: west, north, east, south and the width
// east - west (unsigned), following the points across the 180th meridian.
struct GeoBox {
    std::uint32_t west = 0;
    std::int32_t north = 0;
    std::uint32_t east = 0;
    std::int32_t south = 0;
    std::uint32_t width = 0;
};
void GeoRectInit(GeoBox& box, const GeoPoint& point);
void GeoRectFromPoints(GeoBox& box, const GeoPoint* points, std::size_t n);
// `previous` is the point before `point` in the list.
void GeoRectAddPoint(GeoBox& box, const GeoPoint& previous, const GeoPoint& point);

// Rectangle as west, south, east, north.  Longitudes of the points and of the
// rectangle are compared after moving them to one side of the 180th meridian
// (from the west edge of the polygon's bounding box), so polygons across it work.
struct TestRect {
    std::int64_t west = 0, south = 0, east = 0, north = 0;
};
struct TestPoint {
    std::int64_t x = 0, y = 0;
};
bool PolygonCrossesRect(const TestRect& rect, const TestPoint& p0, const TestPoint& p1, int* counter);
// True when the rectangle meets the polygon (closed) or the line (open).
bool RectInPolygon(const chartengine::GeoRect& rect, const GeoPoint* points, std::size_t n, bool closed);

}  // namespace catalogue
