// The navigator's watch, the chart window's frames: own-ship and target
// passes over a chart that stays put repaint the window without drawing
// its static overlay again, and what the window shows is what a new
// composition of the same chart would show.
#include "mainwindow/watch/watch.h"

#include "mainwindow/chart_canvas.h"

#include <QPainter>

using watch_test::Watch;
using watch_test::WatchTest;

TEST_F(WatchTest, OwnShipAndTargetPassesOverAStillChartKeepTheComposedOverlay)
{
    ASSERT_EQ(watch.start(), "");
    // The ship lies still (its sentences keep coming), two ships pass by.
    watch.ship.sog = 0.0;
    const auto [lat, lon] = std::pair{watch.ship.lat, watch.ship.lon};
    const auto [aLat, aLon] = Watch::offset(lat, lon, 45.0, 0.4);
    const auto [bLat, bLon] = Watch::offset(lat, lon, 200.0, 0.6);
    watch.targets.push_back({257000301, aLat, aLon, 270.0, 12.0});
    watch.targets.push_back({257000302, bLat, bLon, 10.0, 9.0});
    watch.sail(5);
    const auto known = [&] {
        int n = 0;
        for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
            const auto id = watch.program().targets().targets().slot(slot).id;
            n += id == 257000301 || id == 257000302 ? 1 : 0;
        }
        return n;
    };
    ASSERT_EQ(known(), 2);

    mainwindow::ChartCanvas& canvas = *watch.window().canvas();
    int pictures = 0;
    const auto counter =
        QObject::connect(&watch.program(), &bridge::MainProgram::chartPictureChanged, [&pictures] { ++pictures; });
    watch.chartPicture();
    const int paints = canvas.paints(), compositions = canvas.compositions();
    for (int second = 0; second < 20; ++second) {
        watch.sail(1);
        watch.chartPicture();
    }
    QObject::disconnect(counter);
    EXPECT_GE(canvas.paints() - paints, 20);
    EXPECT_LE(canvas.compositions() - compositions, pictures)
        << "the static overlay was drawn again without a new chart picture";

    // The kept composition has the pixels of a new one.
    const QImage kept = canvas.composed().copy();
    QImage out(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&out);
        canvas.render(painter, true);
    }
    EXPECT_EQ(canvas.composed(), kept);
}
