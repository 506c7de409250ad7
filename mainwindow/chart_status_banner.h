// The notice line over the chart's top: the text of the chart status code
// (a data set that is not official, the presentation mode, a finer ENC band
// at hand, replay, no band at all) from the language file's "Notice"
// section, centred at the top edge in a window-coloured box.  Nothing is
// drawn for code 0 or a text that is not loaded.
#pragma once

#include "mainwindow/chart_canvas.h"

#include <QPalette>
#include <QString>

#include <functional>

namespace bridge {
class MainProgram;
}

namespace mainwindow {

// The "Notice" key of a status code: "1".."4" for codes 1 to 4, "6" for 5
// ("5" is never shown), empty for any other.
QString noticeKey(int statusCode);

class ChartStatusBannerLayer final : public IOverlayLayer {
public:
    const char* name() const override { return "notice line"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    std::function<int()> statusCode;
    std::function<QString(const QString& key)> noticeText;
    std::function<QPalette()> palette;
    // The box last drawn (empty when none), in canvas pixels.
    QRect drawnBox() const { return box_; }

private:
    QRect box_;
};

// The banner bound to the program's status code, language and colours.
std::shared_ptr<ChartStatusBannerLayer> makeChartStatusBanner(bridge::MainProgram& program);

}  // namespace mainwindow
