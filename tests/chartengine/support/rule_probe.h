// The portrayal rules on one object at a time, without drawing: a rule context
// at 1:10,000 with a 10 m safety contour, plane coordinates of a thousandth
// of a unit per pixel, and the depth of the depth area around the object set
// by the test.
#pragma once

#include "chartengine/fake_engine.h"
#include "chartengine/portrayal/draw_items.h"

#include <cmath>
#include <memory>
#include <span>
#include <vector>

namespace chartengine_test {

struct RuleProbe {
    chartengine::DisplayParameters params;
    chartengine::RuleContext rc;
    double around = NAN;  // depth of the depth area at the object
    RuleProbe()
    {
        rc.params = &params;
        rc.scale = 10000;
        rc.pixelsPerMm = 4.0;
        rc.safetyContour = 10.0;
        rc.toPixels = [](std::span<const chartengine::GeoPoint> in, std::vector<QPointF>& out) {
            out.clear();
            for (const auto& p : in) out.emplace_back(p.lon / 1000.0, -p.lat / 1000.0);
        };
        rc.depthAt = [this](const chartengine::GeoPoint&) { return around; };
    }
    std::vector<chartengine::DrawItem> run(int cls, chartengine::Geometry g, chartengine::AttributeList a = {})
    {
        auto o = std::make_shared<chartengine::FakeGeoObject>();
        o->cls = cls;
        o->shape = std::move(g);
        o->attrs = std::move(a);
        std::vector<chartengine::DrawItem> out;
        chartengine::portrayObject(o, rc, out);
        return out;
    }
};

}  // namespace chartengine_test
