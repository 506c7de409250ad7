/*
 * Paints the panel skins and the wind arrows with QPainter. A skin consists of a mask and two
 * faces built from the same path and size, so the outline cut from the mask coincides with the
 * painted bezel. The window lists tell the face where to sink dark or light recesses under the
 * instruments.
 */
#include "mainwindow/panels/skin_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace panels {

namespace {

// The 2-pixel inset leaves room for the 3-wide outline pen in face, which reaches 1.5 pixels
// beyond the path.
QPainterPath conningShape()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(2, 2, kConningWidth - 4, kConningHeight - 4), 28, 28);
    return p;
}

QPainterPath autopilotShape()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(2, 2, kAutopilotWidth - 4, kAutopilotHeight - 4), 18, 18);
    return p;
}

QImage mask(int w, int h, const QPainterPath& shape)
{
    QImage m(w, h, QImage::Format_RGB32);
    m.fill(Qt::white);
    QPainter p(&m);
    // Without antialiasing the mask holds pure black and white only; grey edge pixels would leave
    // it to the mask tolerance which of them belong to the panel.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(shape, Qt::black);
    return m;
}

// A window of the face: digital read-outs are dark, dials light by day.
struct Window {
    QRectF rect;
    bool dial = false;
};

// A bezel with recessed windows where the instruments sit.
QImage face(int w, int h, const QPainterPath& shape, bool dark, const std::vector<Window>& windows)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, dark ? QColor(40, 36, 32) : QColor(176, 182, 190));
    g.setColorAt(1, dark ? QColor(14, 12, 10) : QColor(112, 118, 128));
    p.fillPath(shape, g);
    p.setPen(QPen(dark ? QColor(70, 60, 50) : QColor(60, 64, 70), 3));
    p.drawPath(shape);
    for (const Window& win : windows) {
        p.setPen(QPen(dark ? QColor(60, 50, 40) : QColor(80, 84, 90), 2));
        // The dark variant is tested first, so a dial is light by day only.
        p.setBrush(dark ? QColor(6, 6, 6) : win.dial ? QColor(226, 230, 218) : QColor(22, 28, 26));
        p.drawRoundedRect(win.rect, 6, 6);
    }
    return img;
}

// Has to follow the geometry set in ConningPanel: the dial window covers y 292 to 408, and the
// gauge in it 293 to 407.
std::vector<Window> conningWindows()
{
    return {{QRectF(76, 14, 184, 50)},  {QRectF(20, 76, 240, 60)},         {QRectF(20, 148, 240, 60)},
            {QRectF(20, 220, 240, 60)}, {QRectF(20, 292, 240, 116), true}, {QRectF(86, 413, 108, 30)},
            {QRectF(60, 454, 200, 86)}};
}

std::vector<Window> autopilotWindows()
{
    // The 117-wide windows leave 10 pixels either side of the 137-wide panel.
    return {{QRectF(10, 27, 117, 32)},
            {QRectF(10, 81, 117, 32)},
            {QRectF(10, 135, 117, 32)},
            {QRectF(10, 310, 117, 48), true}};
}

}  // namespace

// The names are lookup keys compared byte for byte when a pack is read, so renaming one here
// breaks the panel that asks for it.
std::vector<std::pair<std::string, QImage>> DefaultSkinPictures()
{
    return {
        {"skin3BM.bmp", mask(kConningWidth, kConningHeight, conningShape())},
        {"skin3B1.bmp", face(kConningWidth, kConningHeight, conningShape(), false, conningWindows())},
        {"skin3B3.bmp", face(kConningWidth, kConningHeight, conningShape(), true, conningWindows())},
        {"skin3CM.bmp", mask(kAutopilotWidth, kAutopilotHeight, autopilotShape())},
        {"skin3C1.bmp", face(kAutopilotWidth, kAutopilotHeight, autopilotShape(), false, autopilotWindows())},
        {"skin3C3.bmp", face(kAutopilotWidth, kAutopilotHeight, autopilotShape(), true, autopilotWindows())},
    };
}

// Drawn pointing up on a transparent ground, about the middle column at 11.5 of 23, so that the
// display can turn it.
QImage WindArrowPicture(int windClass, int scheme)
{
    QImage img(23, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = scheme == 2 ? QColor(200, 100, 50) : scheme == 1 ? QColor(206, 103, 0) : QColor(20, 40, 160);
    p.setPen(QPen(colour, 2.5));
    p.drawLine(QPointF(11.5, 8), QPointF(11.5, 58));
    QPainterPath head;
    head.moveTo(11.5, 1);
    head.lineTo(19, 14);
    head.lineTo(4, 14);
    head.closeSubpath();
    p.fillPath(head, colour);
    // Class 0 gets one barb and class 3 four, the most drawn. Class 2 puts them at y 56, 48 and
    // 40, from the tail upwards. A negative class would still leave a bare arrow, so the panel
    // passes an empty picture instead.
    for (int i = 0; i <= windClass && i < 4; ++i) {
        const double y = 56 - i * 8;
        p.drawLine(QPointF(11.5, y), QPointF(21, y - 6));
    }
    return img;
}

}  // namespace panels
