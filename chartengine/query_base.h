// The parts of a query shared by every engine: the settings and the rules
// that pick and order datasets (see IGeoDatabaseQuery).
#pragma once

#include "chartengine/interfaces.h"

namespace chartengine {

// Does a dataset meet a rectangle: its bounds, then its coverage when it has any.
bool datasetMeetsArea(const DatasetInfo& info, const GeoRect& area);
// Delivery order: finer level first, then the larger scale, then the name.
bool datasetBefore(const DatasetInfo& a, const DatasetInfo& b);
// Splits a rectangle crossing the 180-degree meridian (min.lon > max.lon) in two.
std::vector<GeoRect> splitAtMeridian(const GeoRect& r);
// An object's minimum scale (SCAMIN) as a denominator; 0 when it has none
// or its value is no positive number.
double minimumScaleOf(const AttributeList& attributes);
inline double minimumScaleOf(const IGeoObject& object) { return minimumScaleOf(object.attributes()); }
// Does an object of this class stay in a query filtered by minimum scale
// whatever its SCAMIN (the drawing of other objects reads it)?
bool keptByMinimumScaleFilter(std::int32_t classCode);
// Is an object below its minimum scale at this display scale?
inline bool belowMinimumScale(double minimumScale, std::uint32_t displayScale)
{
    return minimumScale > 0 && double(displayScale) > minimumScale;
}

class QueryBase : public IGeoDatabaseQuery {
public:
    HRESULT setArea(const GeoRect& area, std::uint32_t scale) override;
    HRESULT setAreaScaleRange(const GeoRect& area, std::uint32_t minScale, std::uint32_t maxScale) override;
    HRESULT setLevel(std::int32_t level) override;
    HRESULT setDatasets(const std::vector<ObjectId>& datasetKeys) override;
    HRESULT setFilter(QueryFilterPtr filter) override;
    HRESULT setDisplayGroup(std::uint32_t group, std::uint32_t modeBits) override;
    HRESULT setMinimumScaleFilter(std::uint32_t displayScale) override;
    std::uint32_t displayGroup() const override { return group_; }
    std::uint32_t displayModeBits() const override { return modeBits_; }

protected:
    // Area, scale and level rules (the restriction is the caller's);
    // anyScale passes the scale rule over.
    bool selects(const DatasetInfo& info, bool anyScale = false) const;
    // Picks and orders datasets from all of them: the restriction's order
    // when there is one, else datasetBefore.  InfoOf maps an item to its record.
    template <class Item, class InfoOf>
    std::vector<const Item*> pick(const std::vector<Item>& all, InfoOf infoOf) const
    {
        std::vector<const Item*> out;
        if (!restriction_.empty()) {
            for (const auto& key : restriction_) {
                for (const auto& item : all) {
                    const DatasetInfo& info = infoOf(item);
                    if (info.name == key.datasetName() && selects(info) &&
                        std::find(out.begin(), out.end(), &item) == out.end())
                        out.push_back(&item);
                }
            }
            return out;
        }
        for (const auto& item : all)
            if (selects(infoOf(item))) out.push_back(&item);
        // At a scale where no cell is usable the cells covering the area are
        // taken, whatever their scale: an overview never draws blank.
        if (out.empty() && scaleMode_ == ScaleMode::Single)
            for (const auto& item : all)
                if (selects(infoOf(item), true)) out.push_back(&item);
        std::sort(out.begin(), out.end(),
                  [&](const Item* a, const Item* b) { return datasetBefore(infoOf(*a), infoOf(*b)); });
        return out;
    }

    bool hasArea() const { return hasArea_; }
    const GeoRect& area() const { return area_; }
    const QueryFilterPtr& filter() const { return filter_; }
    // The display scale of the minimum-scale filter (0: none).
    std::uint32_t minimumScaleFilter() const { return minimumScaleFilter_; }
    // Is the object left out by the minimum-scale filter?  (Its minimum
    // scale as minimumScaleOf gives it, or its attributes.)
    bool leftOutByMinimumScale(std::int32_t classCode, double minimumScale) const
    {
        return minimumScaleFilter_ != 0 && !keptByMinimumScaleFilter(classCode) &&
            belowMinimumScale(minimumScale, minimumScaleFilter_);
    }
    bool leftOutByMinimumScale(std::int32_t classCode, const AttributeList& attributes) const
    {
        return minimumScaleFilter_ != 0 && !keptByMinimumScaleFilter(classCode) &&
            belowMinimumScale(minimumScaleOf(attributes), minimumScaleFilter_);
    }
    bool leftOutByMinimumScale(const IGeoObject& object) const
    {
        return minimumScaleFilter_ != 0 && leftOutByMinimumScale(object.classCode(), object.attributes());
    }

private:
    enum class ScaleMode { None, Single, Range };
    GeoRect area_;
    bool hasArea_ = false;
    ScaleMode scaleMode_ = ScaleMode::None;
    std::uint32_t scale_ = 0, minScale_ = 0, maxScale_ = 0;
    std::int32_t level_ = -1;
    std::vector<ObjectId> restriction_;
    QueryFilterPtr filter_;
    std::uint32_t group_ = 0, modeBits_ = 0;
    std::uint32_t minimumScaleFilter_ = 0;
};

// A dataset iterator over the datasets an engine lists: filtering by area
// and scale range, delivering in datasetBefore order.
class DataSetIteratorBase : public IDataSetIterator {
public:
    HRESULT setFilter(const GeoRect& area, std::uint32_t minScale, std::uint32_t maxScale) override;
    using IDataSetIterator::setFilter;
    void reset() override;
    HRESULT next(ObjectId& key) override;

protected:
    // Every dataset of the database (an empty list when it cannot be read).
    virtual std::vector<DatasetInfo> allDatasets() = 0;

private:
    GeoRect area_;
    bool hasArea_ = false;
    std::uint32_t minScale_ = 0, maxScale_ = UINT32_MAX;
    std::vector<ObjectId> keys_;
    std::size_t pos_ = 0;
};

}  // namespace chartengine
