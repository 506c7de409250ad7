// The renderer: plays a drawing's display list onto its picture, sorted
// into the display order, the texts and soundings placed, and painted by
// one thread or in bands of rows by several threads (each band the items
// that may reach its rows, areas and lines from runs of their edges).
#include "chartengine/portrayal/symbolization.h"

#include "chartengine/portrayal/band_pool.h"
#include "chartengine/portrayal/elapsed.h"
#include "chartengine/portrayal/span_fill.h"
#include "chartengine/usable_processors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

namespace chartengine {

namespace {

using Clock = std::chrono::steady_clock;

// The first rows of `bands` bands of a picture `rows` high, cut where each
// has about the same work to paint, the last `lighter` (0 .. 1) of a band's
// work less.  The work of a band goes with the items it takes far more than
// with their points or pixels (a crowded picture's many symbols, texts and
// soundings are each set up once per band), so an item counts one, spread
// over the rows it may reach; one that may reach any row, over all of
// them.  Each band has one row at least.
std::vector<int> equalWorkBands(const std::vector<RowReach>& reach, int rows, int bands, double lighter)
{
    std::vector<double> change(std::size_t(rows) + 1, 0.0);  // of the work per row, at each row
    double total = 0;
    for (const RowReach& r : reach) {
        int lo = 0, hi = rows;  // rows [lo, hi)
        if (r.kind == RowReach::Kind::None) continue;
        if (r.kind == RowReach::Kind::Rows) {
            if (!(r.hi >= 0 && r.lo < double(rows))) continue;
            lo = int(std::clamp(std::floor(r.lo), 0.0, double(rows - 1)));
            hi = int(std::clamp(std::floor(r.hi), double(lo), double(rows - 1))) + 1;
        }
        const double perRow = 1.0 / double(hi - lo);
        change[std::size_t(lo)] += perRow;
        change[std::size_t(hi)] -= perRow;
        total += 1;
    }
    const double perBand = total / (double(bands) - std::clamp(lighter, 0.0, 1.0));
    std::vector<int> tops(std::size_t(bands), 0);
    double perRow = 0, done = 0;
    int band = 1;
    for (int row = 0; row < rows && band < bands; ++row) {
        perRow += change[std::size_t(row)];
        done += perRow;
        while (band < bands && done >= perBand * double(band)) tops[std::size_t(band++)] = row + 1;
    }
    for (; band < bands; ++band) tops[std::size_t(band)] = rows;
    // One row at least each (the picture has `bands` rows at least).
    for (int b = 1; b < bands; ++b) tops[std::size_t(b)] = std::max(tops[std::size_t(b)], tops[std::size_t(b - 1)] + 1);
    for (int b = bands - 1; b >= 1; --b) tops[std::size_t(b)] = std::min(tops[std::size_t(b)], rows - (bands - b));
    return tops;
}

}  // namespace

void GeoRenderer::setProgressSink(ProgressSink sink)
{
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void GeoRenderer::append(const TMapDrawContext& context, std::vector<DrawItem> items, const TokenPalette& colours,
                         double rulesMs, std::size_t objects, std::uint64_t stamp)
{
    std::lock_guard lock(mutex_);
    if (items_.empty()) pending_ = Timing{};
    colours_ = colours;
    scene_ = context.sceneInfo;
    pending_.rules += rulesMs;
    pending_.objects += objects;
    if (items_.empty()) {
        items_ = std::move(items);
        itemsStamp_ = stamp;
    } else {
        items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        itemsStamp_ = 0;  // no one list's any more
    }
}

namespace {
// Where a paint pass ends in the painted items (a progress event).
struct PassEnd {
    std::size_t at;  // painted items before it
    int progress;
    int clipRank;  // the dataset whose clip the painter had then (-1: the picture's)
    bool aa;       // and its smoothing
};
}  // namespace

// What the last picture of a stamped list made of it before painting: the
// display order and what placing the texts and soundings made of it.  A
// picture of the same list, in the same storage, on a picture of the same
// size with as many dataset regions, takes them again: the same items in
// the same order place alike.
struct GeoRenderer::KeptPlacing {
    std::uint64_t stamp = 0;
    const DrawItem* data = nullptr;
    std::size_t size = 0;
    QRectF picture;
    QSize image;
    std::size_t regions = 0;
    std::vector<const DrawItem*> order, painted;
    std::deque<DrawItem> moved;
    std::size_t paintedCount = 0;
    std::vector<PassEnd> ends;
    // The bands: the items' reach (by display order) and, when cut at
    // equal work alone, the bands' tops for a picture of that many rows.
    std::vector<RowReach> reach;
    std::vector<int> tops;
    int topsRows = 0;
};

GeoRenderer::GeoRenderer() = default;
GeoRenderer::~GeoRenderer() = default;

int GeoRenderer::defaultDrawingThreads() { return int(std::clamp<std::size_t>(usableProcessors(), 1, 4)); }

std::vector<DrawItem> GeoRenderer::takeStorage(std::uint64_t* stamp)
{
    std::vector<DrawItem> out;
    std::uint64_t kept = 0;
    {
        std::lock_guard lock(mutex_);
        out.swap(storage_);
        kept = std::exchange(storageStamp_, 0);
    }
    if (stamp)
        *stamp = kept;
    else
        out.clear();
    return out;
}

HRESULT GeoRenderer::play(TMapDrawContext& context, const DisplayParameters& params)
{
    (void)params;
    if (!context.image || context.image->isNull()) return E_INVALIDARG;
    std::vector<DrawItem> items;
    TokenPalette colours;
    ProgressSink sink;
    Timing timing;
    int threads = 1;
    std::uint64_t stamp = 0;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
        stamp = std::exchange(itemsStamp_, 0);
        colours = colours_;
        sink = sink_;
        timing = pending_;
        pending_ = Timing{};
        threads = threads_;
    }
    auto t0 = Clock::now();
    // Clip regions when several datasets share the picture.
    std::vector<QRegion> regions;
    if (auto* info = dynamic_cast<GeoInfo*>(context.sceneInfo.get())) {
        const auto entries = info->entries();
        if (entries.size() > 1)
            for (const auto& e : entries) regions.push_back(e.region);
    }
    std::unique_ptr<KeptPlacing> kept;
    {
        std::lock_guard lock(mutex_);
        kept = std::move(keptPlacing_);
    }
    const bool placedBefore = kept && stamp && kept->stamp == stamp && kept->data == items.data() &&
        kept->size == items.size() && kept->picture == context.pixelRect() && kept->image == context.image->size() &&
        kept->regions == regions.size();
    if (!placedBefore) kept.reset();
    // The display order sorts pointers: the items themselves are large.
    std::vector<const DrawItem*> order;
    if (placedBefore) {
        order.swap(kept->order);
    } else {
        {
            std::lock_guard lock(mutex_);
            order.swap(order_);
        }
        order.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) order[i] = &items[i];
        std::stable_sort(order.begin(), order.end(), [](const DrawItem* a, const DrawItem* b) {
            if (a->pass != b->pass) return a->pass < b->pass;
            if (a->priority != b->priority) return a->priority < b->priority;
            return a->datasetRank > b->datasetRank;  // coarser datasets first, finer on top
        });
    }
    timing.sort = msSince(t0);
    t0 = Clock::now();

    // Texts and soundings never overprint each other: the first placed (the
    // higher priority) wins.  A coarse grid of the placed boxes.  Placing
    // comes first, in the display order; painting after, the same way
    // whether one thread paints the picture or several paint its bands.
    constexpr int kCell = 64;
    const int gridW = context.image->width() / kCell + 2, gridH = context.image->height() / kCell + 2;
    // The boxes as their edges: QRectF::intersects, worked out once per box
    // and inline (a crowded small-scale picture tests thousands of pairs).
    struct Box {
        double l, r, t, b;
        bool null;
        explicit Box(const QRectF& q)
            : l(q.width() < 0 ? q.x() + q.width() : q.x()),
              r(q.width() < 0 ? q.x() : q.x() + q.width()),
              t(q.height() < 0 ? q.y() + q.height() : q.y()),
              b(q.height() < 0 ? q.y() : q.y() + q.height()),
              null(l == r || t == b)
        {}
        bool meets(const Box& o) const
        {
            return !null && !o.null && !(l >= o.r || o.l >= r) && !(t >= o.b || o.t >= b);
        }
    };
    std::vector<std::vector<Box>> placed(std::size_t(gridW * gridH));
    auto cellsOf = [&](const QRectF& r, auto&& visit) {
        const int x0 = std::clamp(int(r.left()) / kCell, 0, gridW - 1),
                  x1 = std::clamp(int(r.right()) / kCell, 0, gridW - 1);
        const int y0 = std::clamp(int(r.top()) / kCell, 0, gridH - 1),
                  y1 = std::clamp(int(r.bottom()) / kCell, 0, gridH - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (!visit(placed[std::size_t(y * gridW + x)])) return false;
        return true;
    };
    auto place = [&](const QRectF& r) {
        const Box box(r);
        const bool free = cellsOf(r, [&](const std::vector<Box>& cell) {
            for (const auto& o : cell)
                if (o.meets(box)) return false;
            return true;
        });
        if (!free) return false;
        cellsOf(r, [&](std::vector<Box>& cell) {
            cell.push_back(box);
            return true;
        });
        return true;
    };
    const QRectF picture = context.pixelRect();
    // A text whose place is taken moves up or down by a line or two.
    auto placeText = [&](const DrawItem& it, QPointF& shift) {
        const double h = std::max(4.0, double(it.size) * 1.2);
        for (double dy : {0.0, -h, h, -2 * h, 2 * h}) {
            if (place(it.footprint.translated(0, dy))) {
                shift = QPointF(0, dy);
                return true;
            }
        }
        return false;
    };
    // What is painted, in order: the items (texts moved where placing moved
    // them) and where the paint passes end (the progress events).  The
    // items before the first text or sounding are painted as they are,
    // whatever the placing decides: several threads may paint them while
    // the texts are placed.
    std::size_t unplaced = 0;
    while (unplaced < order.size() && order[unplaced]->kind != DrawItem::Kind::Text &&
           order[unplaced]->kind != DrawItem::Kind::Sounding)
        ++unplaced;
    std::deque<DrawItem> moved;
    std::vector<const DrawItem*> painted(order.size());
    std::copy(order.begin(), order.begin() + std::ptrdiff_t(unplaced), painted.begin());
    std::size_t paintedCount = unplaced;  // painted[0, paintedCount) once placed
    if (placedBefore) {
        moved.swap(kept->moved);  // the moved texts stay where painted[] points
        painted.swap(kept->painted);
        paintedCount = kept->paintedCount;
    }
    std::vector<PassEnd> ends, placedEnds;  // placedEnds: as placing made them
    const auto placeAll = [&](std::vector<PassEnd>& passEnds) {
        if (placedBefore) {
            passEnds.insert(passEnds.end(), kept->ends.begin(), kept->ends.end());
            placedEnds = kept->ends;
            return;
        }
        const auto started = Clock::now();
        // Aids to navigation and isolated dangers keep their place clear:
        // no text or sounding is placed over them.
        for (const DrawItem* it : order)
            if (it->keepClear && it->footprint.intersects(picture))
                cellsOf(it->footprint, [&, box = Box(it->footprint)](std::vector<Box>& cell) {
                    cell.push_back(box);
                    return true;
                });
        static const int kDone[] = {30, 55, 80};
        Pass pass = Pass::Area;
        int clipRank = -1;
        bool aa = false;
        std::size_t n = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const DrawItem* item = order[i];
            const DrawItem& it = *item;
            if (it.pass != pass) {
                if (static_cast<int>(it.pass) >= 1)
                    for (int p = static_cast<int>(pass); p < static_cast<int>(it.pass) && p < 3; ++p)
                        passEnds.push_back({n, kDone[p], clipRank, aa});
                pass = it.pass;
            }
            // The painter takes each item's clip and smoothing before the
            // item is placed (a progress event sees those of the last item
            // taken, painted or not).
            if (!regions.empty() && it.datasetRank < regions.size()) clipRank = it.datasetRank;
            aa = it.kind != DrawItem::Kind::Fill && it.kind != DrawItem::Kind::Line &&
                it.kind != DrawItem::Kind::Pattern;
            if (i < unplaced) {
                ++n;  // in painted[] already
                continue;
            }
            if (it.kind == DrawItem::Kind::Text || it.kind == DrawItem::Kind::Sounding) {
                if (!it.footprint.intersects(picture)) continue;  // never placed nor painted off the picture
                QPointF shift;
                if (it.kind == DrawItem::Kind::Sounding ? !place(it.footprint) : !placeText(it, shift)) continue;
                if (!shift.isNull()) {
                    DrawItem& m = moved.emplace_back(it);
                    m.at += shift;
                    m.footprint.translate(shift);
                    item = &m;
                }
            }
            painted[n++] = item;
        }
        for (int p = static_cast<int>(pass); p < 3; ++p) passEnds.push_back({n, kDone[p], clipRank, aa});
        passEnds.push_back({n, 100, clipRank, aa});
        paintedCount = n;
        placedEnds = passEnds;
        timing.place = msSince(started);
    };

    // Paints the items of painted[from, to) with a painter (and its span
    // filler) whose clip is the dataset region of `clipRank` (none: the
    // picture) within `rows`: the whole picture, or one band of it.
    // `clipRank` is left as the last item left it.  `bucket` (in a band):
    // the items of painted[] that may reach the band's rows, in display
    // order; the others are passed over.  `runsMade` (in a band): whether
    // each item's edge runs are made, waited for before it is painted;
    // `abandoned`: a band's thread failed, the others stop.
    const QRect rowsAll(0, 0, context.image->width(), context.image->height());
    std::vector<std::int32_t> runsOf;  // by painted item: its edge runs in edgeRuns (-1: none)
    std::vector<EdgeRuns> edgeRuns;
    std::unique_ptr<std::atomic<std::uint8_t>[]> runsMade;
    std::atomic<bool> abandoned{false};
    auto paintRange = [&](QPainter& painter, SpanFiller& spans, std::size_t from, std::size_t to, int& clipRank,
                          const QRect& rows, const std::vector<std::uint32_t>* bucket) {
        const bool band = rows != rowsAll;
        const auto clipTo = [&](int rank) {
            if (rank < 0) {
                if (band)
                    painter.setClipRect(picture.intersected(QRectF(rows)));
                else
                    painter.setClipRect(picture);
                spans.setClip(picture);
            } else {
                painter.setClipRegion(band ? regions[std::size_t(rank)].intersected(rows) : regions[std::size_t(rank)]);
                spans.setClip(regions[std::size_t(rank)]);
            }
        };
        clipTo(clipRank);
        bool aa = painter.testRenderHint(QPainter::Antialiasing);
        const auto paintOne = [&](std::size_t i) {
            const DrawItem& it = *painted[i];
            if (!regions.empty() && it.datasetRank != clipRank && it.datasetRank < regions.size()) {
                clipRank = it.datasetRank;
                clipTo(clipRank);
            }
            // Areas and lines are drawn aliased (exact colours, and several
            // times faster for long contours); symbols and text smoothed.
            const bool wantAa = it.kind != DrawItem::Kind::Fill && it.kind != DrawItem::Kind::Line &&
                it.kind != DrawItem::Kind::Pattern;
            if (wantAa != aa) {
                painter.setRenderHint(QPainter::Antialiasing, wantAa);
                aa = wantAa;
            }
            const std::int32_t runs = i < runsOf.size() ? runsOf[i] : -1;
            if (runs >= 0) {
                std::atomic<std::uint8_t>& made = runsMade[std::size_t(runs)];
                made.wait(0, std::memory_order_acquire);
                if (abandoned.load()) return false;
                spans.setRuns(&edgeRuns[std::size_t(runs)]);
            }
            paintItem(painter, it, colours, &spans);
            if (runs >= 0) spans.setRuns(nullptr);
            return true;
        };
        // The items, their geometries and the geometries' points lie where
        // the last drawing left them, long out of the nearer caches: each
        // is asked for ahead of its painting, an item three steps ahead,
        // its geometry two, its first points, last point and part starts one
        // (each step reads the link the last one asked for).
        const auto fetchAhead = [&](auto item) {
            if (const DrawItem* it = item(3)) __builtin_prefetch(it);
            if (const DrawItem* it = item(2); it && it->geometry) __builtin_prefetch(it->geometry.get());
            if (const DrawItem* it = item(1); it && it->geometry) {
                const PixelGeometry& g = *it->geometry;
                __builtin_prefetch(g.parts.data());
                // A ring's walk starts from its last point.
                if (!g.points.empty()) __builtin_prefetch(&g.points.back());
                for (std::size_t k = 0; k < std::min<std::size_t>(g.points.size(), 32); k += 4)
                    __builtin_prefetch(g.points.data() + k);
            }
        };
        if (!bucket) {
            for (std::size_t i = from; i < to; ++i) {
                fetchAhead([&](std::size_t ahead) { return i + ahead < to ? painted[i + ahead] : nullptr; });
                paintOne(i);
            }
            return;
        }
        const auto end = bucket->end();
        for (auto k = std::lower_bound(bucket->begin(), end, std::uint32_t(from)); k != end && *k < to; ++k) {
            fetchAhead(
                [&](std::ptrdiff_t ahead) { return end - k > ahead && k[ahead] < to ? painted[k[ahead]] : nullptr; });
            if (!paintOne(*k)) return;
        }
    };

    // Several threads paint bands of rows of a 32-bit picture (each its own
    // painter on the same pixels, clipped to its band); one picture of few
    // rows, or another format, is painted whole.
    const QImage::Format format = context.image->format();
    const bool banded = threads > 1 && context.image->height() >= 8 * threads &&
        (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
         format == QImage::Format_ARGB32);
    // Without progress events (which see the picture between the passes)
    // the drawing thread places the texts while the others begin painting
    // the bands: the items before the first text or sounding first, then,
    // once placed, the rest.
    const bool placeWhilePainting = banded && !sink;
    if (!placeWhilePainting) placeAll(ends);
    t0 = Clock::now();

    QPainter painter(context.image);
    painter.setClipRect(picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A band takes only the items that may reach its rows, found once per
    // picture from their bounds; an area that several bands fill, or a
    // line that several bands draw, has its edges in runs with their
    // rows (made once, by the bands' threads as they begin), so that no
    // band walks the edges far from its rows.
    const int h = context.image->height();
    // Band b paints the rows [tops[b], tops[b + 1]).  The threads take the
    // bands as they finish one.
    std::vector<int> tops;
    std::vector<std::vector<std::uint32_t>> buckets, placedBuckets;
    std::vector<std::uint32_t> withRuns, toMake;  // toMake: of withRuns, those without kept runs
    bool cutForPlacing = false;
    std::vector<RowReach> keptReach;  // the items' reach, for the next picture of the list
    std::vector<int> cutTops;         // the tops cut at equal work alone (no placing to make room for)
    if (banded) {
        std::vector<int> given;
        double placingShare = 0;
        {
            std::lock_guard lock(mutex_);
            if (!bands_) bands_ = std::make_unique<BandPool>();
            given = bandTops_;
            placingShare = placingShare_;
        }
        // The bands are cut from the items as they are before placing
        // (with placing taken from the last picture, as that one cut them).
        std::vector<RowReach> reach;
        if (placedBefore && !kept->reach.empty()) {
            reach.swap(kept->reach);
        } else {
            reach.resize(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) reach[i] = itemRowReach(*order[i]);
        }
        if (!given.empty() && given.front() == 0 && given.back() < h &&
            std::adjacent_find(given.begin(), given.end(), std::greater_equal<>()) == given.end()) {
            tops = given;
        } else if (placedBefore && kept->tops.size() == std::size_t(threads) && kept->topsRows == h) {
            tops = kept->tops;
        } else {
            // The band the drawing thread takes, after placing, is the last
            // and has less to paint by as much as placing took of a band's
            // painting in the last pictures (nothing, when placing is taken
            // from the last picture).
            cutForPlacing = placeWhilePainting && !placedBefore;
            tops = equalWorkBands(reach, h, threads, cutForPlacing ? placingShare : 0.0);
            if (!cutForPlacing) cutTops = tops;
        }
        tops.push_back(h);
        // Areas and lines of fewer points are walked whole by each
        // band.
        constexpr std::size_t kRunsFrom = 8;
        const std::size_t bandCount = tops.size() - 1;
        buckets.resize(bandCount);
        const std::size_t bucketed = placeWhilePainting ? unplaced : paintedCount;
        runsOf.assign(bucketed, -1);
        for (std::size_t i = 0; i < bucketed; ++i) {
            const DrawItem& it = *painted[i];
            const RowReach r = i < unplaced ? reach[i] : itemRowReach(it);
            int met = 0;
            for (std::size_t band = 0; band < bandCount; ++band)
                if (r.meets(tops[band], tops[band + 1])) {
                    buckets[band].push_back(std::uint32_t(i));
                    ++met;
                }
            const bool runsOfKind = it.kind == DrawItem::Kind::Fill || it.kind == DrawItem::Kind::Line;
            if (met > 1 && runsOfKind && it.geometry->points.size() >= kRunsFrom) {
                runsOf[i] = std::int32_t(withRuns.size());
                withRuns.push_back(std::uint32_t(i));
            }
        }
        keptReach = std::move(reach);
        edgeRuns.resize(withRuns.size());
        runsMade.reset(new std::atomic<std::uint8_t>[withRuns.size()]());
        // The runs the last picture of the same stamped list made (the
        // same items: their geometries stayed untouched while it was held)
        // serve again; the others are made.
        std::vector<EdgeRuns> kept;
        {
            std::lock_guard lock(mutex_);
            if (stamp && keptRunsStamp_ == stamp && keptRunsRows_ == h) kept.swap(keptRuns_);
            keptRuns_.clear();
            keptRunsStamp_ = 0;
        }
        std::unordered_map<const PixelGeometry*, std::size_t> keptAt;
        for (std::size_t j = 0; j < kept.size(); ++j) keptAt.emplace(kept[j].geometry, j);
        for (std::size_t k = 0; k < withRuns.size(); ++k) {
            const DrawItem& it = *painted[withRuns[k]];
            const auto found = keptAt.find(it.geometry.get());
            if (found != keptAt.end() && kept[found->second].lines == (it.kind == DrawItem::Kind::Line)) {
                edgeRuns[k] = std::move(kept[found->second]);
                keptAt.erase(found);
                runsMade[k].store(1, std::memory_order_relaxed);
            } else {
                toMake.push_back(std::uint32_t(k));
            }
        }
    }
    // The runs of edges, made by the bands' threads as they begin (the
    // drawing thread after placing, when it places): a band waits for an
    // item's runs only when it comes to the item before they are made.
    std::atomic<std::size_t> nextRuns{0};
    const auto makeRuns = [&] {
        for (std::size_t next; (next = nextRuns.fetch_add(1)) < toMake.size();) {
            const std::size_t k = toMake[next];
            try {
                makeItemRuns(*painted[withRuns[k]], context.image->size(), edgeRuns[k]);
            } catch (...) {
                abandoned.store(true);
                runsMade[k].store(1, std::memory_order_release);
                runsMade[k].notify_all();
                throw;
            }
            runsMade[k].store(1, std::memory_order_release);
            runsMade[k].notify_all();
        }
    };
    // What lies under the chart: painted by each band's thread for its own
    // rows as it begins (drawn whole, it held the others back), else here.
    const bool backgroundByBands = placeWhilePainting && context.background;
    if (context.background && !backgroundByBands) {
        painter.save();
        context.background(painter, rowsAll);
        painter.restore();
    }
    if (sink) sink(painter, 0);
    std::size_t from = 0;
    int rankAtFrom = -1;
    SpanFiller spans(*context.image);
    // Without progress events the whole list is painted at once.
    if (placeWhilePainting)
        ends.assign(1, PassEnd{unplaced, 100, -1, false});
    else if (!sink)
        ends.erase(ends.begin(), ends.end() - 1);
    // When each band began and ended, milliseconds from the bands' start.
    struct BandTime {
        double begun = 0, ended = 0;
    };
    std::vector<BandTime> bandTimes(tops.empty() ? 0 : tops.size() - 1);
    for (const PassEnd& end : ends) {
        if (end.at > from || placeWhilePainting) {
            if (!banded) {
                int clipRank = rankAtFrom;
                paintRange(painter, spans, from, end.at, clipRank, rowsAll, nullptr);
            } else {
                uchar* bits = context.image->bits();
                const qsizetype stride = context.image->bytesPerLine();
                const int w = context.image->width();
                std::atomic<std::size_t> next{0};
                std::atomic<std::uint8_t> placed{0};
                const auto bandsBegun = Clock::now();
                const std::function<void(int)> work = [&](int thread) {
                    if (thread == 0 && placeWhilePainting) {
                        // Placed, and what was placed sorted into the bands.
                        try {
                            std::vector<PassEnd> unused;  // no progress events
                            placeAll(unused);
                            placedBuckets.resize(buckets.size());
                            for (std::size_t i = unplaced; i < paintedCount; ++i) {
                                const RowReach r = itemRowReach(*painted[i]);
                                for (std::size_t band = 0; band < buckets.size(); ++band)
                                    if (r.meets(tops[band], tops[band + 1]))
                                        placedBuckets[band].push_back(std::uint32_t(i));
                            }
                        } catch (...) {
                            abandoned.store(true);
                            placed.store(1, std::memory_order_release);
                            placed.notify_all();
                            throw;
                        }
                        placed.store(1, std::memory_order_release);
                        placed.notify_all();
                    }
                    makeRuns();
                    for (std::size_t band; (band = next.fetch_add(1)) < buckets.size();) {
                        BandTime& time = bandTimes[band];
                        time.begun = msSince(bandsBegun);
                        const int top = tops[band], bottom = tops[band + 1];
                        QImage alias(bits, w, h, stride, format);
                        alias.setDevicePixelRatio(context.image->devicePixelRatio());
                        alias.setDotsPerMeterX(context.image->dotsPerMeterX());
                        alias.setDotsPerMeterY(context.image->dotsPerMeterY());
                        QPainter bandPainter(&alias);
                        bandPainter.setRenderHint(QPainter::Antialiasing, false);
                        SpanFiller bandSpans(alias);
                        bandSpans.setRows(top, bottom);
                        const QRect rows(0, top, w, bottom - top);
                        if (backgroundByBands) {
                            bandPainter.save();
                            context.background(bandPainter, rows);
                            bandPainter.restore();
                        }
                        int clipRank = rankAtFrom;
                        paintRange(bandPainter, bandSpans, from, end.at, clipRank, rows, &buckets[band]);
                        if (placeWhilePainting) {
                            placed.wait(0, std::memory_order_acquire);
                            if (abandoned.load()) return;
                            paintRange(bandPainter, bandSpans, unplaced, paintedCount, clipRank, rows,
                                       &placedBuckets[band]);
                        }
                        time.ended = msSince(bandsBegun);
                    }
                };
                bands_->run(threads, work);
            }
            from = end.at;
        }
        rankAtFrom = end.clipRank;
        if (sink) {
            // The painter of the event has the clip and smoothing the items
            // before it left.
            if (rankAtFrom >= 0) {
                painter.setClipRegion(regions[std::size_t(rankAtFrom)]);
                spans.setClip(regions[std::size_t(rankAtFrom)]);
            }
            painter.setRenderHint(QPainter::Antialiasing, end.aa);
            after_ = std::span<const DrawItem* const>(painted.data(), paintedCount).subspan(end.at);
            afterKnown_ = true;
            sink(painter, end.progress);
            afterKnown_ = false;
        }
    }
    if (cutForPlacing && !bandTimes.empty()) {
        // What placing took against what a band's painting took, each on
        // its own thread (when the threads began depends on the machine's
        // other work more), eased over the pictures and held below half a
        // band.
        double took = 0;
        for (const BandTime& t : bandTimes) took += t.ended - t.begun;
        took /= double(bandTimes.size());
        if (took > 0) {
            std::lock_guard lock(mutex_);
            placingShare_ = 0.5 * placingShare_ + 0.5 * std::clamp(timing.place / took, 0.0, 0.5);
        }
    }
    painter.end();
    timing.paint = msSince(t0);
    timing.items = items.size();
    // The lists' room stays for the next drawing; a stamped list, whole,
    // with its order, placing and the runs made for it.
    std::unique_ptr<KeptPlacing> keep;
    if (stamp && !abandoned.load()) {
        keep = kept ? std::move(kept) : std::make_unique<KeptPlacing>();
        keep->stamp = stamp;
        keep->data = items.data();
        keep->size = items.size();
        keep->picture = picture;
        keep->image = context.image->size();
        keep->regions = regions.size();
        keep->order = std::move(order);
        keep->painted = std::move(painted);
        keep->moved = std::move(moved);
        keep->paintedCount = paintedCount;
        keep->ends = std::move(placedEnds);
        keep->reach = std::move(keptReach);
        keep->tops = std::move(cutTops);
        keep->topsRows = context.image->height();
    }
    if (!stamp) items.clear();
    order.clear();
    std::lock_guard lock(mutex_);
    last_ = timing;
    keptPlacing_ = std::move(keep);
    if (stamp && banded && !abandoned.load()) {
        keptRuns_ = std::move(edgeRuns);
        keptRunsStamp_ = stamp;
        keptRunsRows_ = h;
    }
    if (stamp || items.capacity() > storage_.capacity()) {
        storage_.swap(items);
        storageStamp_ = stamp;
    }
    if (order.capacity() > order_.capacity()) order_.swap(order);
    return S_OK;
}

int GeoRenderer::drawingThreads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

void GeoRenderer::setDrawingThreads(int threads)
{
    std::lock_guard lock(mutex_);
    threads_ = std::clamp(threads, 1, kMaxDrawingThreads);
}

int GeoRenderer::spread(const std::function<void(int)>& work)
{
    int threads = 1;
    {
        std::lock_guard lock(mutex_);
        threads = threads_;
        if (threads > 1 && !bands_) bands_ = std::make_unique<BandPool>();
    }
    if (threads <= 1)
        work(0);
    else
        bands_->run(threads, work);
    return threads;
}

void GeoRenderer::setBandTops(std::vector<int> tops)
{
    std::lock_guard lock(mutex_);
    bandTops_ = std::move(tops);
}

bool GeoRenderer::paintedAfter(std::vector<QRect>& out) const
{
    out.clear();
    if (!afterKnown_) return false;
    out.reserve(after_.size());
    for (const DrawItem* it : after_) {
        const std::optional<QRectF> reach = itemPaintReach(*it);
        if (!reach) return false;
        if (!reach->isEmpty()) out.push_back(reach->toAlignedRect());
    }
    return true;
}

HRESULT GeoRenderer::endOfDrawing()
{
    std::lock_guard lock(mutex_);
    items_.clear();
    itemsStamp_ = 0;
    return S_OK;
}

HRESULT GeoRenderer::datasetRegion(const IGeoDatabase* db, const ObjectId& key, QRegion& out) const
{
    GeoInfoPtr scene;
    {
        std::lock_guard lock(mutex_);
        scene = scene_;
    }
    if (!scene) return E_FAIL;
    return scene->drawnRegion(db, key, out) == S_OK ? S_OK : E_INVALIDARG;
}

GeoRenderer::Timing GeoRenderer::lastTiming() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

}  // namespace chartengine
