// The "Enter position" window offscreen: typed fields reach the entry, OK
// centres, then places the point at the typed position, then closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "mainwindow/dialogs/position_dialog.h"

namespace dialogs {
namespace {

TEST(PositionDialog, TypedPositionIsCentredAndPlaced)
{
    int argc = 0;
    QApplication app(argc, nullptr);
    std::vector<core::GeoPoint> placed;
    int centred = 0, closed = 0;
    bridge::PositionEntryActions a;
    a.centreOn = [&](const core::GeoPoint&) { ++centred; };
    a.pointToolActive = [] { return true; };
    a.placePoint = [&](const core::GeoPoint& p) { placed.push_back(p); };
    a.closeObject = [&] { ++closed; };
    bridge::PositionEntry entry(a);
    PositionDialog dlg(entry);
    dlg.showAt(core::geoPointFromDegrees(59.0, 10.0));
    EXPECT_EQ(dlg.edit(bridge::PositionEntry::LatDeg).text(), " 59");
    // Nothing typed yet: the button names what it will do and waits.
    EXPECT_EQ(dlg.okButton().text(), "Chart centre");
    EXPECT_FALSE(dlg.okButton().isEnabled());
    auto& minutes = dlg.edit(bridge::PositionEntry::LatMin);
    minutes.selectAll();
    QTest::keyClicks(&minutes, "15");
    dlg.eastWest().setCurrentIndex(1);
    EXPECT_EQ(dlg.okButton().text(), "Chart centre");
    EXPECT_TRUE(dlg.okButton().isEnabled());
    const char* out = std::getenv("POSITION_DIALOG_PNG");
    if (out != nullptr) { dlg.grab().save(out); }
    dlg.OKBtnClick();
    EXPECT_EQ(centred, 1);
    EXPECT_EQ(dlg.okButton().text(), "Save");
    dlg.OKBtnClick();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_NEAR(core::nrm2deg(placed[0].lat), 59.25, 1e-6);
    EXPECT_NEAR(core::nrm2deg(placed[0].lon), -10.0, 1e-6);
    dlg.OKBtnClick();
    EXPECT_EQ(closed, 1);
    // Minutes of 60 are refused with a message.
    minutes.selectAll();
    QTest::keyClicks(&minutes, "60");
    dlg.OKBtnClick();
    EXPECT_FALSE(dlg.message().text().isEmpty());
    EXPECT_EQ(centred, 1);
}

}  // namespace
}  // namespace dialogs
