// The event mark of the tool bar: pressed while the ship makes way, it
// stores a symbol at the own ship's position (the event mark, symbol 50 in
// colour 1) with the program's time; while the ship lies still the button
// is disabled.
#include "mainwindow/watch/watch.h"

#include "bridge/program/program_clock.h"
#include "records/object_database.h"
#include "records/records.h"

#include "mainwindow/chart_canvas.h"
#include "mainwindow/overlays/overlay_drawing.h"

#include <QAbstractButton>
#include <QPainter>

#include <set>
#include <string>

using watch_test::WatchTest;

namespace {

std::vector<records::DbObjectHeader> storedSymbols(watch_test::Watch& watch)
{
    return watch.storedHeaders(records::KindSymbol);
}

}  // namespace

TEST_F(WatchTest, TheEventMarkButtonStoresASymbolAtTheOwnShip)
{
    ASSERT_EQ(watch.start(), "");
    watch.sail(2);
    auto* button = watch.window().findChild<QAbstractButton*>(QStringLiteral("EventMarkBtn"));
    ASSERT_TRUE(button && button->isVisible());
    ASSERT_TRUE(watch.sailUntil([&] { return button->isEnabled(); }, 5))
        << "the button stays disabled while the ship makes way";
    ASSERT_TRUE(storedSymbols(watch).empty());

    const core::GeoPoint own = watch.program().OwnPosNrm();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("EventMarkBtn")));
    const std::int64_t pressedAt = bridge::ProgramNowUtc(watch.program().clock());
    const auto symbols = storedSymbols(watch);
    ASSERT_EQ(symbols.size(), 1u) << "pressing the event mark stored nothing";
    EXPECT_EQ(symbols[0].count, 50);   // the event mark's symbol
    EXPECT_EQ(symbols[0].subtype, 1);  // in colour 1
    EXPECT_NEAR(double(symbols[0].time), double(pressedAt), 5.0);
    // At the own ship (record units: 1/10000 minute), not at the pointer.
    EXPECT_NEAR(double(symbols[0].startLat), core::nrm2deg(own.lat) * 600000.0, 20.0);
    EXPECT_NEAR(double(symbols[0].startLon), core::nrm2deg(own.lon) * 600000.0, 20.0);

    // Stopped, the button is disabled and stores nothing more.
    watch.ship.sog = 0.0;
    ASSERT_TRUE(watch.sailUntil([&] { return !button->isEnabled(); }, 5)) << "enabled with the ship stopped";
    watch.clickButton(QStringLiteral("EventMarkBtn"));
    EXPECT_EQ(storedSymbols(watch).size(), 1u);
}

// The man-overboard mark is set at the own ship, which stands on it at first
// (heading north here, its heading line and vector up from the mark): the
// mark's time and name stand beside it, none of their pixels under the
// ship's symbol, heading line or vector.
TEST_F(WatchTest, TheEventMarksTimeAndNameStandClearOfTheOwnShipOnIt)
{
    watch.ship.cog = watch.ship.heading = 0.0;
    ASSERT_EQ(watch.start(), "");
    auto* button = watch.window().findChild<QAbstractButton*>(QStringLiteral("EventMarkBtn"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(watch.sailUntil([&] { return button->isEnabled(); }, 5));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("EventMarkBtn")));
    const auto symbols = storedSymbols(watch);
    ASSERT_EQ(symbols.size(), 1u);
    watch.sail(1);
    ASSERT_TRUE(watch.sceneShown());
    QPoint mark;
    ASSERT_TRUE(watch.chartPoint(double(symbols[0].startLat) / 600000.0, double(symbols[0].startLon) / 600000.0, mark));

    // What the window's own layers draw, each group alone on a clear picture.
    mainwindow::ChartCanvas* canvas = watch.window().canvas();
    const chart::MapView* view = watch.program().mainView();
    const QSize size = canvas->size();
    const auto alone = [&](const std::set<std::string>& names) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(canvas->font());
        for (const mainwindow::IOverlayLayer* layer : canvas->layers())
            if (names.count(layer->name())) const_cast<mainwindow::IOverlayLayer*>(layer)->paint(painter, view, size);
        return image;
    };
    const QImage ship = alone({"own ship", "heading line", "own vector"});
    const QImage objects = alone({"stored objects"});
    mainwindow::setChartTextGlyphsShown(false);
    const QImage withoutGlyphs = alone({"stored objects"});
    mainwindow::setChartTextGlyphsShown(true);

    // The glyphs of the mark's texts: where the two pictures of the objects
    // differ, near the mark.
    int glyphs = 0, underShip = 0;
    const QRect near(mark - QPoint(120, 60), QSize(240, 120));
    for (int y = std::max(0, near.top()); y <= std::min(size.height() - 1, near.bottom()); ++y)
        for (int x = std::max(0, near.left()); x <= std::min(size.width() - 1, near.right()); ++x) {
            if (objects.pixel(x, y) == withoutGlyphs.pixel(x, y)) continue;
            ++glyphs;
            if (qAlpha(ship.pixel(x, y)) > 0) ++underShip;
        }
    EXPECT_GT(glyphs, 40) << "no time or name beside the mark";
    EXPECT_EQ(underShip, 0) << "of " << glyphs << " pixels of the mark's time and name lie under the own ship";
}
