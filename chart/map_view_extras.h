// Small companions of the chart view: the lights filter of lights queries
// and the sink of the engine's draw-progress events.
#pragma once

#include "chartengine/interfaces.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace chart {

// Takes lights (object class 75) and skips every other object.
class MapViewLightsFilter final : public chartengine::IGeoDatabaseQueryFilter {
public:
    bool accept(const chartengine::IGeoObject& object) override { return object.classCode() == 75; }
};

// The chart catalogue overlay of a view: the datasets it outlines, whether
// it writes their names, and the database they come from.  It starts empty,
// writing names, without a database.
class ChartCatalogueOverlay {
public:
    struct Entry {
        chartengine::ObjectId dataset;
        std::string longName;
        bool flagged = false;
    };
    std::vector<Entry> entries;
    bool drawNames = true;
    chartengine::GeoDatabasePtr database;
};

// Forwards the first draw-progress event above 50 of each drawing to the
// view's handler (value handed on, progress); a progress below the one
// forwarded means a new drawing began.
class GeoDrawSink {
public:
    using Handler = std::function<std::int32_t(std::int32_t value, std::int32_t progress)>;
    explicit GeoDrawSink(Handler handler) : handler_(std::move(handler)) {}
    std::int32_t progress(std::int32_t value, std::int32_t progress);
    void detach() { handler_ = nullptr; }

private:
    Handler handler_;
    bool forwarded_ = false;
    std::int32_t last_ = 0;
};

}  // namespace chart
