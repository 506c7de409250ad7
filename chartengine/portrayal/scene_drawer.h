// Whole-scene drawing of a set of chart databases for one view state: the
// steps a chart view runs (background, queries per database, QueryDrawExt,
// Play) in one call, for the render tool, benchmarks and tests.
#pragma once

#include "chartengine/portrayal/symbolization.h"

namespace chartengine {

struct SceneView {
    double centreLat = 0, centreLon = 0;  // degrees
    std::uint32_t scale = 20000;
    double rotation = 0;                 // degrees, the bearing shown up
    int colourTable = kDayBright;        // 0..4
    std::int32_t pixelsPerMetre = 3780;  // about 96 dots per inch
};

class SceneDrawer {
public:
    explicit SceneDrawer(std::vector<GeoDatabasePtr> databases, const std::string& presentation = "S52");

    // Draws the whole image; the scene record (when given) is cleared and
    // refilled.  S_OK, or the failing step's result.
    HRESULT draw(const SceneView& view, QImage& image, const DisplayParameters& params, const GeoInfoPtr& scene = {});
    // Objects whose drawing meets a square of halfSize pixels around an
    // image pixel, topmost first.
    HRESULT pick(const SceneView& view, QSize imageSize, QPoint pixel, int halfSize, const DisplayParameters& params,
                 std::vector<GeoObjectPtr>& out);
    // The view's projection and viewport for an image size.
    void setUp(const SceneView& view, QSize imageSize, MercatorProjection& projection, MapViewport& viewport) const;

    // A filter set on every query (none: every object).
    void setFilter(QueryFilterPtr filter) { filter_ = std::move(filter); }
    // The display category handle set on every query (0: none).
    void setDisplayGroup(std::uint32_t handle, std::uint32_t modeBits = 0)
    {
        group_ = handle;
        modeBits_ = modeBits;
    }

    // Objects below their minimum scale (SCAMIN) at the view's scale are
    // left out by the queries themselves (on by default; the picture is the
    // same either way, the rules hide them too).
    void setMinimumScaleFilter(bool on) { minimumScaleFilter_ = on; }

    const std::shared_ptr<GeoRenderer>& renderer() const { return renderer_; }
    const SymbolizationPtr& symbolization() const { return symbolization_; }
    // Milliseconds of the last draw: queries, rules, paint (with the
    // background under the chart), total.
    struct Timing {
        double query = 0, total = 0;
        GeoRenderer::Timing play;
    };
    const Timing& lastTiming() const { return timing_; }

private:
    HRESULT queries(const TMapDrawContext& context, std::uint32_t scale, std::vector<GeoQueryPtr>& out) const;

    std::vector<GeoDatabasePtr> databases_;
    QueryFilterPtr filter_;
    std::uint32_t group_ = 0, modeBits_ = 0;
    bool minimumScaleFilter_ = true;
    SymbolizationPtr symbolization_;
    std::shared_ptr<GeoRenderer> renderer_;
    Timing timing_;
};

}  // namespace chartengine
