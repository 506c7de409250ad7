/*
 * Draws two red-on-blue pictures, recolours them into see-through cursors for a scheme and keeps
 * the results by number in one mutex-guarded table. makeSchemeCursors runs the whole path and
 * files the images, which image() and has() then look up. busyCursorFor only picks a number and
 * does not look whether the table holds it.
 */
#include "bridge/presentation/colour_cursors.h"

#include <QPainter>
#include <QPolygon>

namespace bridge {

namespace {

constexpr QRgb kDesignRed = 0xFFFF0000u;    // COLORREF 0x0000FF
constexpr QRgb kTransparent = 0xFF0000FFu;  // COLORREF 0xFF0000
// "ECDISWAIT" keeps one colour in every scheme.
constexpr ColorRef kEcdisWaitColour = 0x0080FF;

QImage blankPicture()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(kTransparent);
    return img;
}

}  // namespace

QImage cursorPicture(int which)
{
    QImage img = blankPicture();
    QPainter p(&img);
    // Blended edge pixels would match neither key colour in cursorFromPicture and would keep their
    // mixed colour in the finished cursor.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor::fromRgb(kDesignRed), 1));
    if (which == 0) {
        // A cross with an open centre and a ring around it.
        p.drawLine(16, 1, 16, 12);
        p.drawLine(16, 20, 16, 31);
        p.drawLine(1, 16, 12, 16);
        p.drawLine(20, 16, 31, 16);
        p.drawEllipse(QPoint(16, 16), 6, 6);
    } else {
        // An hourglass in a frame.
        p.drawRect(8, 3, 16, 26);
        p.setBrush(QColor::fromRgb(kDesignRed));
        p.drawPolygon(QPolygon({QPoint(10, 5), QPoint(22, 5), QPoint(16, 15)}));
        p.drawPolygon(QPolygon({QPoint(16, 17), QPoint(22, 27), QPoint(10, 27)}));
    }
    p.end();
    return img;
}

QImage cursorFromPicture(const QImage& picture, ColorRef colour)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const QColor to = fromColorRef(colour);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Alpha is forced to opaque so that the match goes by red, green and blue alone; a
            // pixel of another colour is left as it was.
            const QRgb px = line[x] | 0xFF000000u;
            if (px == kDesignRed)
                line[x] = qRgb(to.red(), to.green(), to.blue());
            else if (px == kTransparent)
                line[x] = 0;
        }
    }
    return out;
}

int busyCursorFor(int scheme, int presMode, int last)
{
    if (presMode != 0) return kCursorEcdisWait;
    if (scheme >= SchemeDay && scheme <= SchemeNight) return kCursorBusyDay + scheme;
    return last;
}

void ScreenCursors::makeSchemeCursors(const OverlayColourTable& table, int scheme)
{
    // The numbers are sums, so scheme 3 would put a chart cursor at 11 + 3 = 14, the place of the
    // day busy cursor.
    if (scheme < SchemeDay || scheme > SchemeNight) return;
    const ColorRef colour = cursorColour(table, scheme);
    QImage chartCursor = cursorFromPicture(cursorPicture(0), colour);
    QImage busyCursor = cursorFromPicture(cursorPicture(1), colour);
    QImage ecdisWait = cursorFromPicture(cursorPicture(1), kEcdisWaitColour);
    // Drawing is done by now, so a reader waits only while the table is updated.
    std::lock_guard lock(mutex_);
    images_[kCursorChartDay + scheme] = std::move(chartCursor);
    images_[kCursorBusyDay + scheme] = std::move(busyCursor);
    // This cursor's colour does not depend on the scheme, so the first one stored is kept.
    images_.try_emplace(kCursorEcdisWait, std::move(ecdisWait));
}

QImage ScreenCursors::image(int n) const
{
    std::lock_guard lock(mutex_);
    const auto it = images_.find(n);
    return it == images_.end() ? QImage() : it->second;
}

bool ScreenCursors::has(int n) const
{
    std::lock_guard lock(mutex_);
    return images_.count(n) != 0;
}

ScreenCursors& screenCursors()
{
    static ScreenCursors cursors;
    return cursors;
}

}  // namespace bridge
