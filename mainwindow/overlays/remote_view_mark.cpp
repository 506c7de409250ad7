/*
 * Lays a small label over the chart and lets the station's signal show or hide it. The canvas is
 * its parent and so deletes it.
 */
#include "mainwindow/overlays/remote_view_mark.h"

#include "bridge/presentation/colour_runtime.h"
#include "bridge/program/main_program.h"
#include "bridge/program/station_runtime.h"
#include "mainwindow/chart_canvas.h"

#include <QLabel>

#include <algorithm>

namespace mainwindow {

void addRemoteViewMark(ChartCanvas& canvas, bridge::MainProgram& program)
{
    auto* mark = new QLabel(QStringLiteral("IP"), &canvas);
    mark->setObjectName(QStringLiteral("IpRqPanel"));
    mark->setAlignment(Qt::AlignCenter);
    mark->setAutoFillBackground(true);
    mark->setFrameShape(QFrame::Panel);
    QFont font = mark->font();
    font.setBold(true);
    mark->setFont(font);
    mark->resize(32, 24);
    mark->hide();
    bridge::MainProgram* p = &program;
    // With the label as context, the connection ends when the label is deleted.
    QObject::connect(&program.station(), &bridge::StationRuntime::remoteMarkChanged, mark, [mark, p](bool shown) {
        if (!shown) {
            mark->hide();
            return;
        }
        // In the scheme's colours, in the chart's top right corner, in front.
        mark->setPalette(p->colours().palette());
        // Placed at each showing, to suit the chart's width then: 800 gives 800 - 32 - 8 = 760,
        // below 40 gives 0.
        if (QWidget* chart = mark->parentWidget()) mark->move(std::max(0, chart->width() - mark->width() - 8), 8);
        mark->show();
        mark->raise();
    });
}

}  // namespace mainwindow
