// The event mark of the tool bar: pressed while the ship makes way, it
// stores a symbol at the own ship's position (the event mark, symbol 50 in
// colour 1) with the program's time; while the ship lies still the button
// is disabled.
#include "mainwindow/watch/watch.h"

#include "bridge/program/program_clock.h"
#include "records/object_database.h"
#include "records/records.h"

#include <QAbstractButton>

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
