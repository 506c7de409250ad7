// The search-pattern window offscreen: the controls describe the pattern and
// "Route" hands over the points of a parallel pattern of one iteration.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "mainwindow/dialogs/sar_dialog.h"

namespace dialogs {
namespace {

TEST(SarDialog, RouteHandsOverThePattern)
{
    int argc = 0;
    QApplication app(argc, nullptr);
    const auto own = core::geoPointFromDegrees(58.0, 10.0);
    SarDialog dlg([own](bool ownPosition) { return ownPosition ? own : core::GeoPoint{}; });
    std::vector<core::GeoPoint> got;
    QObject::connect(&dlg, &SarDialog::routeBuilt, [&](const std::vector<core::GeoPoint>& p) { got = p; });
    dlg.show();
    EXPECT_FALSE(dlg.iterations().isEnabled());  // sector
    dlg.setType(routes::SearchPattern::Parallel);
    EXPECT_TRUE(dlg.width().isEnabled());
    dlg.iterations().setValue(1);
    dlg.distance().setValue(1.0);
    dlg.width().setValue(4.0);
    const char* out = std::getenv("SAR_DIALOG_PNG");
    if (out != nullptr) { dlg.grab().save(out); }
    dlg.btnRouteClick();
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], own);
    EXPECT_EQ(got, routes::buildSearchPattern(dlg.input()));
}

}  // namespace
}  // namespace dialogs
