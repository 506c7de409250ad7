// picturecheck: looks at a saved picture of a window the way a person
// glances at it.  A chart area is drawn when it holds enough different
// colours and no single colour covers nearly all of it; a probe finds a
// symbol when enough pixels near a point have the symbol's colour.  Radar
// echoes are seen when enough pixels of the area are plainly green (green
// above red and blue by 60 or more: a chart's own colours are not, bar a few
// small symbols).
//
//   picturecheck PICTURE [--area X,Y,W,H] [--min-colours N]
//                        [--probe X,Y,R,#RRGGBB] [--min-pixels N] [--echoes MIN]
//
// Every check prints one line; the program ends with 1 when one fails and
// with 2 when the picture cannot be read or an argument is wrong.
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <cstdio>
#include <algorithm>
#include <map>
#include <vector>

namespace {

bool parseInts(const QString& text, int count, int* out)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != count) return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return false;
    }
    return true;
}

struct Probe {
    int x = 0, y = 0, r = 0;
    QColor colour;
};

// Near in colour: the overlay is drawn with smoothing, so edge pixels blend
// into the chart beneath.
bool near(QRgb a, const QColor& b)
{
    const int dr = qRed(a) - b.red(), dg = qGreen(a) - b.green(), db = qBlue(a) - b.blue();
    return dr * dr + dg * dg + db * db <= 40 * 40;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: picturecheck PICTURE [--area X,Y,W,H] [--min-colours N] "
                     "[--probe X,Y,R,#RRGGBB] [--min-pixels N] [--echoes MIN]\n");
        return 2;
    }
    const QImage picture = QImage(args[1]).convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "picturecheck: cannot read %s\n", qPrintable(args[1]));
        return 2;
    }
    QRect area = picture.rect();
    int minColours = 8;
    int minPixels = 12;
    int minEchoes = -1;
    std::vector<Probe> probes;
    for (int i = 2; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        int v[4] = {};
        bool ok = hasValue;
        if (a == QStringLiteral("--area") && hasValue) {
            ok = parseInts(args[++i], 4, v);
            area = QRect(v[0], v[1], v[2], v[3]);
        } else if (a == QStringLiteral("--min-colours") && hasValue) {
            minColours = args[++i].toInt(&ok);
        } else if (a == QStringLiteral("--echoes") && hasValue) {
            minEchoes = args[++i].toInt(&ok);
            ok = ok && minEchoes >= 0;
        } else if (a == QStringLiteral("--min-pixels") && hasValue) {
            minPixels = args[++i].toInt(&ok);
        } else if (a == QStringLiteral("--probe") && hasValue) {
            const QString text = args[++i];
            const int hash = int(text.lastIndexOf(u','));
            Probe p;
            ok = hash > 0 && parseInts(text.left(hash), 3, v);
            p.x = v[0];
            p.y = v[1];
            p.r = v[2];
            p.colour = QColor(text.mid(hash + 1));
            ok = ok && p.colour.isValid() && p.r > 0;
            probes.push_back(p);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "picturecheck: bad argument %s\n", qPrintable(a));
            return 2;
        }
    }
    area = area.intersected(picture.rect());
    if (area.isEmpty()) {
        std::fprintf(stderr, "picturecheck: the area lies outside the %dx%d picture\n", picture.width(),
                     picture.height());
        return 2;
    }

    int failures = 0;
    std::map<QRgb, long> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
    long most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, n);
    const long all = long(area.width()) * area.height();
    const double share = double(most) / double(all);
    const bool drawn = int(counts.size()) >= minColours && share < 0.97;
    std::printf("area %d,%d %dx%d: %zu colours, the commonest on %.1f%% of it: %s\n", area.x(), area.y(), area.width(),
                area.height(), counts.size(), share * 100.0, drawn ? "drawn" : "NOT DRAWN");
    if (!drawn) ++failures;

    if (minEchoes >= 0) {
        long echoes = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = picture.pixel(x, y);
                if (qGreen(c) >= qRed(c) + 60 && qGreen(c) >= qBlue(c) + 60) ++echoes;
            }
        }
        const bool seen = echoes >= minEchoes;
        std::printf("radar echoes: %ld pixels: %s\n", echoes, seen ? "seen" : "NOT SEEN");
        if (!seen) ++failures;
    }

    for (const Probe& p : probes) {
        int found = 0;
        for (int y = p.y - p.r; y <= p.y + p.r; ++y)
            for (int x = p.x - p.r; x <= p.x + p.r; ++x)
                if (picture.rect().contains(x, y) && near(picture.pixel(x, y), p.colour)) ++found;
        const bool seen = found >= minPixels;
        std::printf("probe %d,%d r %d %s: %d pixels of the colour: %s\n", p.x, p.y, p.r, qPrintable(p.colour.name()),
                    found, seen ? "seen" : "NOT SEEN");
        if (!seen) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
