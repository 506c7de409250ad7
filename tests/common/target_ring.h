// Where a radar target's ring (radius 12 pixels) was drawn: the pixels a
// drawing changed between two pictures of the chart, searched around the
// point where the test expects the target.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace voldra_test {

// A pixel that the drawing changed.
inline bool changed(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60;
}

// In how many of 32 directions about `c` a changed pixel lies 10 to 14
// pixels out.
inline int ringScore(const QImage& before, const QImage& after, QPoint c)
{
    int score = 0;
    for (int k = 0; k < 32; ++k) {
        const double a = k * M_PI / 16.0;
        bool hit = false;
        for (double r = 10.0; r <= 14.0 && !hit; r += 0.5) {
            const int x = int(std::lround(c.x() + r * std::cos(a))), y = int(std::lround(c.y() + r * std::sin(a)));
            hit = before.valid(x, y) && changed(before.pixel(x, y), after.pixel(x, y));
        }
        score += hit;
    }
    return score;
}

// The ring found within `reach` pixels of `near`: the mean of the
// best-scoring centres, and their score (0 of 32: no ring).
struct Ring {
    QPointF centre;
    int score = 0;
};
inline Ring findRing(const QImage& before, const QImage& after, QPoint near, int reach)
{
    Ring best;
    std::vector<QPoint> tops;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint c = near + QPoint(dx, dy);
            const int s = ringScore(before, after, c);
            if (s > best.score) {
                best.score = s;
                tops.clear();
            }
            if (s == best.score) tops.push_back(c);
        }
    double sx = 0, sy = 0;
    for (const QPoint& t : tops) {
        sx += t.x();
        sy += t.y();
    }
    if (!tops.empty()) best.centre = QPointF(sx / double(tops.size()), sy / double(tops.size()));
    return best;
}

}  // namespace voldra_test
