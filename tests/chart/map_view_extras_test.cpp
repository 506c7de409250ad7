// The view's lights filter and draw-progress sink.
#include "chart/map_view_extras.h"

#include "chartengine/fake_engine.h"

#include <gtest/gtest.h>

using namespace chart;
using namespace chartengine;

// Of the progress values 20, 60, 80, 10, 70, only 60 and 70 are forwarded: 80 follows one already
// passed on, and the drop to 10 lets a high value through again.
TEST(MapViewExtras, LightsFilterAndDrawProgress)
{
    // The two objects are set apart only by class code, so that alone decides Take or Skip.
    FakeGeoObject light, buoy;
    light.cls = 75;
    buoy.cls = 17;
    MapViewLightsFilter filter;
    EXPECT_EQ(filter.answer(light), FilterAnswer::Take);
    EXPECT_EQ(filter.answer(buoy), FilterAnswer::Skip);

    std::vector<std::int32_t> forwarded;
    GeoDrawSink sink([&](std::int32_t, std::int32_t progress) {
        forwarded.push_back(progress);
        return 0;
    });
    for (std::int32_t p : {20, 60, 80, 10, 70}) sink.progress(0, p);
    EXPECT_EQ(forwarded, (std::vector<std::int32_t>{60, 70}));
    sink.detach();
    EXPECT_EQ(sink.progress(0, 90), 0);
}
