/*
 * Draws a one-line notice box at the top centre of the canvas for the current chart status code.
 * Code, text and palette are asked for through callbacks at every paint, so a change shows at the
 * next one without the layer being told.
 */
#include "mainwindow/chart_status_banner.h"

#include "bridge/presentation/chart_presentation_runtime.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/settings/language.h"
#include "bridge/program/main_program.h"

#include <QFontMetrics>
#include <QPainter>

namespace mainwindow {

QString noticeKey(int statusCode)
{
    if (statusCode >= 1 && statusCode <= 4) return QString::number(statusCode);
    if (statusCode == 5) return QStringLiteral("6");
    return {};
}

void ChartStatusBannerLayer::paint(QPainter& painter, const chart::MapView*, QSize size)
{
    // Cleared before the early returns, so drawnBox() is empty whenever this run draws nothing.
    box_ = QRect();
    const QString key = noticeKey(statusCode ? statusCode() : 0);
    if (key.isEmpty() || !noticeText) return;
    const QString text = noticeText(key);
    if (text.isEmpty()) return;
    const QPalette colours = palette ? palette() : QPalette();
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 12;
    const int height = metrics.height() + 4;
    // A 200 px text gives a box 212 px wide, which on an 800 px canvas starts at 400 - 106 = 294.
    box_ = QRect(size.width() / 2 - width / 2, 0, width, height);
    painter.setPen(colours.color(QPalette::WindowText));
    painter.setBrush(colours.color(QPalette::Window));
    // The outline's right and bottom lines fall one pixel outside the rectangle given, so it is
    // shrunk to stay within box_.
    painter.drawRect(box_.adjusted(0, 0, -1, -1));
    painter.drawText(box_, Qt::AlignCenter, text);
    painter.restore();
}

std::shared_ptr<ChartStatusBannerLayer> makeChartStatusBanner(bridge::MainProgram& program)
{
    auto layer = std::make_shared<ChartStatusBannerLayer>();
    // The callbacks keep this pointer, so the program must outlive the layer.
    bridge::MainProgram* p = &program;
    layer->statusCode = [p] { return p->presentation().chartStatusCode(); };
    layer->noticeText = [p](const QString& key) { return p->language().globalText("Notice", key.toStdString()); };
    layer->palette = [p] { return p->colours().palette(); };
    return layer;
}

}  // namespace mainwindow
