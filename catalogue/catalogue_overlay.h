// The chart catalogue overlay of a chart view: the coverage rectangles of a
// chosen set of datasets, clipped to the view and drawn after the chart
// layers, each labelled with its long name when there is room.
//
// The chart library fills it on the main thread (by bands, by names or by
// area); the view's drawing thread calls Draw with its own projection and
// viewport.  The list is guarded by the overlay's own lock.
//
// A rectangle is outlined the way it runs: east from its west edge by its
// width, so a dataset across the 180th meridian and one wider than half the
// world are both drawn as they are.  Where the outline passes the meridian
// opposite the view's centre it is cut into pieces, which the projection
// places on either side of the picture.
#pragma once

#include "catalogue/chart_catalogue.h"

#include "chart/map_view_extras.h"

#include <mutex>

namespace catalogue {

class CXChartCatalogue final : public chart::ChartCatalogueOverlay {
public:
    CXChartCatalogue() = default;

    // Reference counting only counts; the view owns the object.
    std::int32_t AddRef() { return ++refs_; }
    std::int32_t Release() { return --refs_; }

    HRESULT GetItem(int index, chartengine::DatasetInfo& out) const;
    HRESULT GetCount(std::int32_t& out) const;
    HRESULT GetDatabase(GeoDatabasePtr& out) const;
    HRESULT GetBandMask(std::int32_t& out) const;
    // `area`: longitude/latitude pairs in EngineUnits (null: no area).
    HRESULT SetByArea(const GeoDatabasePtr& database, const std::vector<std::int32_t>* area, std::uint32_t bandMask,
                      std::int32_t agencyKey);
    HRESULT SetByNames(const GeoDatabasePtr& database, const std::string& names);
    HRESULT GetDrawNames(std::int32_t& out) const;
    HRESULT SetDrawNames(std::int32_t on);
    HRESULT GetName(int index, std::string& out) const;
    HRESULT GetLongName(int index, std::string& out) const;
    // West, north, east, south of an entry.
    HRESULT GetRect(int index, std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const;
    HRESULT FindNext(int start, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                     int& index) const;
    HRESULT SetAll(const GeoDatabasePtr& database, std::uint32_t bandMask, std::int32_t agencyKey);

    // The view's interface.
    std::int32_t count() const override;
    bool drawNames() const override { return drawNames_ != 0; }
    GeoDatabasePtr database() const override;
    HRESULT Draw(QPainter& painter, const chartengine::IGeoProjection* projection,
                 const chartengine::IMapViewport* viewport, const QRect& rect, const QColor& flagged,
                 const QColor& other, const QColor& text) override;

    // The outline of a rectangle (west, south, east, north) as pieces that
    // do not pass the meridian opposite `centreLon`.
    static std::vector<std::vector<GeoPoint>> OutlinePieces(std::uint32_t west, std::int32_t south, std::uint32_t east,
                                                            std::int32_t north, std::int32_t centreLon);

private:
    template <class FillFn>
    HRESULT fill(const GeoDatabasePtr& database, bool nullIsOk, std::uint32_t bandMask, bool keepMask, FillFn fn);

    mutable std::mutex mutex_;
    cChartCatalogue list_;
    std::int32_t drawNames_ = 1;
    std::uint32_t bandMask_ = 0;
    GeoDatabasePtr database_;
    std::int32_t refs_ = 0;
};

// Makes the overlays of chart views CXChartCatalogue objects.
void installChartCatalogueOverlay();

}  // namespace catalogue
