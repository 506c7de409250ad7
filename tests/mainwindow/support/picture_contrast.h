// Contrast measured on what a window shows, as WCAG defines it (the ratio
// of the relative luminances, 1:1 to 21:1): a symbol's or a text's pixels in
// the picture shown against the pixels of the same place without them.
#pragma once

#include "bridge/presentation/colour_scheme.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <map>

namespace mainwindow_test {

inline double contrastOf(QRgb a, QRgb b)
{
    return bridge::contrastRatio(bridge::toColorRef(QColor(a)), bridge::toColorRef(QColor(b)));
}

inline double luminanceOf(const QColor& c) { return bridge::relativeLuminance(bridge::toColorRef(c)); }

// The widget's text drawn without smoothing while it is measured, so that
// each stroke pixel has the text's own colour (as the ratio is defined for
// the colours, not for the blend of a thin stroke's edge); put back after.
class PlainText {
public:
    explicit PlainText(QWidget* w) : w_(w), font_(w->font()), own_(w->testAttribute(Qt::WA_SetFont))
    {
        QFont plain = font_;
        plain.setStyleStrategy(QFont::NoAntialias);
        w_->setFont(plain);
    }
    ~PlainText()
    {
        w_->setFont(font_);
        w_->setAttribute(Qt::WA_SetFont, own_);
    }
    PlainText(const PlainText&) = delete;
    PlainText& operator=(const PlainText&) = delete;

private:
    QWidget* w_;
    QFont font_;
    bool own_;
};

// The pixels of one colour drawn over a picture: how many, against what
// they lie on (the colour most of the pixels under them have) and how many
// of them stand out from the very pixel under them at `needed`.
struct InkContrast {
    int pixels = 0;
    QRgb beneath = 0;  // the colour most of them lie on
    double ratio = 0;  // the ink against that colour
    int standing = 0;  // pixels at `needed` or more against their own pixel beneath
    double share() const { return pixels ? double(standing) / double(pixels) : 0.0; }
};

// The pixels of `ink` in `box` of `shown` that are not so in `beneath` (the
// same place without what was drawn over it).
inline InkContrast inkContrast(const QImage& shown, const QImage& beneath, const QRect& box, const QColor& ink,
                               double needed)
{
    const QImage a = shown.convertToFormat(QImage::Format_RGB32), b = beneath.convertToFormat(QImage::Format_RGB32);
    InkContrast out;
    const QRect area = box.intersected(a.rect()).intersected(b.rect());
    const QRgb want = ink.rgb() | 0xFF000000u;
    std::map<QRgb, int> under;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb s = a.pixel(x, y) | 0xFF000000u, g = b.pixel(x, y) | 0xFF000000u;
            if (s != want || s == g) continue;
            ++out.pixels;
            ++under[g];
            if (contrastOf(s, g) >= needed) ++out.standing;
        }
    if (!under.empty()) {
        out.beneath =
            std::max_element(under.begin(), under.end(), [](auto& l, auto& r) { return l.second < r.second; })->first;
        out.ratio = contrastOf(want, out.beneath);
    }
    return out;
}

// A text drawn where `with` and `without` (the same place without the text)
// differ, its strokes of the colour `text`: the worst of their ratios
// against the pixels under them; 0 when no pixel of that colour was drawn.
inline double strokeContrast(const QImage& with, const QImage& without, const QColor& text)
{
    const QImage a = with.convertToFormat(QImage::Format_RGB32), b = without.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) return 0;
    const QRgb want = text.rgb() | 0xFF000000u;
    double worst = 0;
    bool any = false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb s = a.pixel(x, y) | 0xFF000000u, g = b.pixel(x, y) | 0xFF000000u;
            if (s != want || s == g) continue;
            const double r = contrastOf(s, g);
            worst = any ? std::min(worst, r) : r;
            any = true;
        }
    return worst;
}

// The colour most pixels of a picture have.
inline QRgb commonColour(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y) | 0xFF000000u];
    if (counts.empty()) return 0;
    return std::max_element(counts.begin(), counts.end(), [](auto& l, auto& r) { return l.second < r.second; })->first;
}

}  // namespace mainwindow_test
