// What the dialogs need of the main window while it is not built: where it
// sits (to place the stay-on-top windows along the bottom of the chart area),
// the overlay colours of the colour scheme, the key handler and the redraw
// requests.  The main window implements it; tests use FakeMainFrame.
#pragma once

#include "bridge/presentation/colour_scheme.h"

#include <QColor>
#include <QKeyEvent>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace dialogs {

// Geometry of the main window in its own pixels.
struct MainFrameGeometry {
    int mainWidth = 1280;
    int mainHeight = 1024;
    int chartPanelWidth = 1000;  // `MapPanel`
    int chartPanelTop = 0;       // below the tool bar
    int rightPanelWidth = 280;   // `MainPanel`
};

class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    virtual MainFrameGeometry geometry() const = 0;
    // `OverlayColors`[index] of the current scheme (0 red, 29 yellow by day).
    virtual QColor overlayColour(int index) const = 0;
    // The main window's key handler: bridge and chart keys keep working while
    // an auxiliary window has the focus.
    virtual void forwardKey(int key, Qt::KeyboardModifiers modifiers) = 0;
    // `ChartRedrawReq`: one full redraw of the main chart.
    virtual void requestChartRedraw() = 0;
};

// Fixed geometry and day colours; keeps every forwarded key and redraw.
class FakeMainFrame final : public IMainFrame {
public:
    MainFrameGeometry geometry() const override { return geo; }
    QColor overlayColour(int index) const override
    {
        if (index == 0 || index == 9) return QColor(255, 0, 0);
        if (index == 10) return QColor(128, 0, 0);
        if (index == 11 || index == 29) return QColor(255, 255, 0);
        return QColor(0, 0, 0);
    }
    void forwardKey(int key, Qt::KeyboardModifiers) override { keys.push_back(key); }
    void requestChartRedraw() override { ++redraws; }

    MainFrameGeometry geo;
    std::vector<int> keys;
    int redraws = 0;
};

// The frame's overlay colours as a table, for the scheme's readable pairs.
inline bridge::OverlayColourTable overlayColours(const IMainFrame& frame)
{
    bridge::OverlayColourTable t;
    for (int i = 0; i < bridge::kOverlayColourCount; ++i)
        t.entries[std::size_t(i)] = bridge::toColorRef(frame.overlayColour(i));
    return t;
}

// Places a window with its bottom edge on the main window's bottom edge and
// its left edge at `left` (main-window pixels).
inline void placeOnBottom(QWidget& window, const MainFrameGeometry& g, int left)
{
    window.move(left, g.mainHeight - window.height());
}

// Date-times of the program: days since 30 December 1899, the fraction the
// time of day.
inline constexpr double kUnixEpochDays = 25569.0;

}  // namespace dialogs
