// The places of the forms docked along the chart's bottom, on a 1280 x 1024
// screen with the chart 1000 pixels wide: the alarm list at the chart's
// bottom right, above the waypoint list when that shows; the alerts above
// both; the object inspector at the bottom left, narrowed to end left of the
// alarm forms, or above them where the chart leaves it too little room.
#include "mainwindow/form_placement.h"

#include <gtest/gtest.h>

#include <string>

using namespace mainwindow;

namespace {

std::string text(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
        std::to_string(r.y());
}

// Title bar 23, borders 1: the frames of the 452 x 212 alarm forms.
constexpr int kAlarmFrameWidth = 454, kAlarmFrameHeight = 237;

FormPlaces screen1280(int chartWidth = 1000)
{
    FormPlaces p;
    p.screen = QRect(0, 0, 1280, 1024);
    p.keepIn = p.screen;
    p.window = p.screen;
    p.toolBar = QRect(0, 20, 1280, 70);
    p.chart = QRect(0, 90, chartWidth, 934);
    return p;
}

}  // namespace

TEST(FormPlacement, DockedFormsStandInLayersAlongTheChartsBottom)
{
    const QRect wpList(0, 739, 1000, 285);
    // The alarm list where it stands above the waypoint list, and alone.
    const QRect listOverWp(546, 502, kAlarmFrameWidth, kAlarmFrameHeight);
    const QRect listAlone(546, 787, kAlarmFrameWidth, kAlarmFrameHeight);
    struct Case {
        const char* what;
        const char* form;
        QSize size;
        std::vector<FormPlaces::Docked> docked;
        QRect expected;
        int chartWidth = 1000;
    };
    const Case cases[] = {
        {"the alarm list alone", "AlarmList", {kAlarmFrameWidth, kAlarmFrameHeight}, {}, listAlone},
        {"the alarm list over the waypoint list",
         "AlarmList",
         {kAlarmFrameWidth, kAlarmFrameHeight},
         {{"WpDlg", wpList}},
         listOverWp},
        {"the alerts over the alarm list and the waypoint list",
         "AlarmDlg",
         {kAlarmFrameWidth, kAlarmFrameHeight},
         {{"WpDlg", wpList}, {"AlarmList", listOverWp}},
         QRect(546, 265, kAlarmFrameWidth, kAlarmFrameHeight)},
        {"the inspector beside the alarm list",
         "CM93Inspector",
         {1109, 237},
         {{"AlarmList", listAlone}},
         QRect(0, 787, 546, 237)},
        {"the inspector beside the alerts over the waypoint list",
         "CM93Inspector",
         {1109, 237},
         {{"WpDlg", wpList}, {"AlarmList", listOverWp}, {"AlarmDlg", QRect(546, 265, 454, 237)}},
         QRect(0, 502, 546, 237)},
        {"the inspector alone, no wider than the chart", "CM93Inspector", {1109, 237}, {}, QRect(0, 787, 1000, 237)},
        {"the inspector alone on a wide chart",
         "CM93Inspector",
         {1109, 237},
         {},
         QRect(0, 787, kInspectorWidth, 237),
         1640},
        {"the inspector above the alarm list where the chart is too narrow",
         "CM93Inspector",
         {1109, 237},
         {{"AlarmList", QRect(346, 787, kAlarmFrameWidth, kAlarmFrameHeight)}},
         QRect(0, 550, 800, 237),
         800},
        {"the waypoint list keeps its place under the alarm list",
         "WpDlg",
         {920, 285},
         {{"AlarmList", listOverWp}},
         wpList},
    };
    for (const Case& c : cases) {
        FormPlaces places = screen1280(c.chartWidth);
        places.docked = c.docked;
        // Opened where a form without a place of its own would open.
        const QRect placed = PlaceForm(QString::fromLatin1(c.form), QRect(QPoint(0, 0), c.size), places);
        EXPECT_EQ(text(placed), text(c.expected)) << c.what;
        // Placed again where it stands: it stays.
        EXPECT_EQ(text(PlaceForm(QString::fromLatin1(c.form), placed, places, false)), text(placed)) << c.what;
    }
}
