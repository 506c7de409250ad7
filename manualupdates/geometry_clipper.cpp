/*
 * Clip empties the working lists, answers points and soundings directly, and cuts lines and areas
 * once per cover rectangle. For each rectangle setClipRect keeps a geographic form for quick tests
 * and a screen form for exact cutting; clipLines or clipAreas then projects edges and appends what
 * survives. Three flat lists build up together: buffer_ holds points, chains_ holds runs of them,
 * and polylines_ holds point counts. Chain counts must add up to the count of their polyline,
 * because fill splits the lists by counting alone. A ring needs resetStages, feed and closeStage
 * in that order, since the four stages share first_, previous_ and firstPending_.
 */
#include "manualupdates/geometry_clipper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace manualupdates {

using namespace chartengine;
using IntGeoObject::ComError;

namespace {

// Rounds to the nearest integer, halves away from zero, and limits the result while it is still 64
// bits wide: 3000000000.0 becomes 2147483645 instead of wrapping when narrowed.
std::int32_t toScreen(double v)
{
    // Infinity and NaN have no integer value to round to, so they become 0.
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int32_t>(std::clamp<long long>(std::llround(v), INT32_MIN + 2LL, INT32_MAX - 2LL));
}

GeoRect geoRectOf(const MetricsRect& r) { return {{r.x0, r.y0}, {r.x1, r.y1}}; }

// a + (b - a) * num / den, rounded, with the differences in 64 bits.
std::int32_t interpolate(std::int32_t a, std::int32_t b, std::int64_t num, std::int64_t den)
{
    // den must not be zero; both callers make sure that the two end points differ on the axis
    // being cut. With a = 0, b = 10, num = 1, den = 4 the result is 2.5, rounded to 3.
    const double t = static_cast<double>(std::int64_t{b} - a) * static_cast<double>(num) / static_cast<double>(den);
    return toScreen(static_cast<double>(a) + t);
}

}  // namespace

CGeoClipper::CGeoClipper(std::uint32_t options, std::int32_t tolerance, std::size_t capacity)
    : options_(options), tolerance_(tolerance), capacity_(capacity)
{}

// Must run before any clipping for a rectangle, as it sets both forms of it: clipRect_ for
// comparing with edge and face bounds, window_ for cutting projected points.
void CGeoClipper::setClipRect(const IGeoProjection& projection, const GeoRect& rect)
{
    clipRect_ = rect;
    chartengine::PlaneRect r;
    projection.geoRectToPlane(rect, r);
    // inside() and the line codes rely on min <= max on both axes, so the projected sides are
    // sorted rather than taken by name.
    window_ = {toScreen(std::min(r.left, r.right)), toScreen(std::min(r.bottom, r.top)),
               toScreen(std::max(r.left, r.right)), toScreen(std::max(r.bottom, r.top))};
}

// The only way points enter buffer_, so the capacity limit holds for every path. The exception
// unwinds through the clipping loops to Clip, which turns it into a result code.
void CGeoClipper::append(const ScreenPoint& p)
{
    if (buffer_.size() >= capacity_) throw ComError(E_OUTOFMEMORY);
    // Room is requested ahead of need but not beyond capacity_: an empty buffer asks for 512
    // points, a full one of 512 asks for 1024. This can move the storage, so p must not refer to
    // an element of buffer_.
    if (buffer_.size() == buffer_.capacity())
        buffer_.reserve(std::min(capacity_, (buffer_.size() / 256 + 1) * 256 + 256));
    buffer_.push_back(p);
}

// Collects first, inner and last point, puts them in travel order, projects them in one call and
// optionally thins them. An edge without a first point gives an empty result, which callers skip.
std::vector<ScreenPoint> CGeoClipper::projectEdge(const IGeoProjection& projection, CEdge& edge, bool thin)
{
    std::vector<GeoPoint> geo;
    GeoPoint p;
    if (edge.GetFirstPoint(&p) != S_OK) return {};
    geo.push_back(p);
    std::int32_t inner = 0;
    const GeoPoint* innerPoints = nullptr;
    if (edge.GetInnerPointCount(&inner) == S_OK && inner > 0 && edge.GetInnerPoints(&innerPoints) == S_OK &&
        innerPoints)
        geo.insert(geo.end(), innerPoints, innerPoints + inner);
    GeoPoint last;
    // The last point is left out only when the edge has no inner points and ends where it starts,
    // so such an edge gives one point instead of two equal ones.
    if (edge.GetLastPoint(&last) == S_OK && (geo.size() > 1 || !(last == geo.front()) || inner > 0))
        geo.push_back(last);
    // Reversal comes before thinning, so distances are measured in output order. The callers set
    // kChainBackwards on the same condition.
    if (edge.IsFlag1Clear() == 0) std::reverse(geo.begin(), geo.end());
    std::vector<PlanePoint> plane(geo.size());
    projection.geoToPlane(geo, plane);
    std::vector<ScreenPoint> out;
    out.reserve(plane.size());
    for (std::size_t i = 0; i < plane.size(); ++i) {
        const ScreenPoint s{toScreen(plane[i].x), toScreen(plane[i].y)};
        // Distance is |dx| + |dy| from the last point kept, not from the last one seen, so small
        // steps add up. With tolerance 2, after (0,0) the point (1,1) is dropped at distance 2 and
        // (2,1) is kept at 3. Both ends stay, so neighbouring edges still meet; testing i == 0
        // first also keeps out.back() off an empty vector.
        const bool keep = !thin || (options_ & kNoThinning) || i == 0 || i + 1 == plane.size() ||
            std::abs(std::int64_t{s.x} - out.back().x) + std::abs(std::int64_t{s.y} - out.back().y) > tolerance_;
        if (keep) out.push_back(s);
    }
    return out;
}

// Call it once the chain's points are in buffer_, with exactly their number. A null edge marks
// points that no edge supplied and leaves id and extra at their defaults.
void CGeoClipper::addChain(std::int32_t count, std::int32_t flags, CEdge* edge)
{
    ClipChain c;
    c.count = count;
    c.flags = flags;
    if (edge) {
        edge->GetGUID(&c.id);
        edge->GetExtraData(c.extra.data(), 8);
    }
    chains_.push_back(c);
}

// start is the buffer size before the polyline's first point. Nothing is recorded when no point
// was added, so polylines_ holds no zero counts.
void CGeoClipper::endPolyline(std::size_t start)
{
    if (buffer_.size() > start) polylines_.push_back(static_cast<std::int32_t>(buffer_.size() - start));
}

// ---- lines ----

void CGeoClipper::clipLines(const IGeoProjection& projection, CMetrics& metrics)
{
    CEdge* edge = nullptr;
    for (HRESULT hr = metrics.FirstEdge(&edge); hr == S_OK && edge; hr = metrics.NextEdge(&edge)) {
        MetricsRect r;
        edge->GetRect(&r);
        const GeoRect er = geoRectOf(r);
        if (!core::geoRectsIntersect(er, clipRect_)) continue;
        const std::vector<ScreenPoint> pts = projectEdge(projection, *edge, true);
        if (pts.empty()) continue;
        std::int32_t flags = (edge->IsFlag1Clear() == 0 ? kChainBackwards : 0) |
            (edge->IsFlag8Clear() == 0 ? kChainEdge8 : 0) | (edge->IsFlag4Clear() == 0 ? kChainOutside : 0);
        // An edge wholly inside needs no segment tests: its points are copied as one polyline with
        // one chain of the same count.
        if (core::geoRectIncludes(clipRect_, er)) {
            const std::size_t start = buffer_.size();
            for (const auto& p : pts) append(p);
            addChain(static_cast<std::int32_t>(pts.size()), flags, edge);
            endPolyline(start);
            continue;
        }
        // One bit per side of the window: 1 left, 2 right, 8 below, 4 above. A point on the border
        // gets 0 and counts as visible.
        auto code = [&](const ScreenPoint& p) {
            return (p.x < window_.xmin ? 1 : 0) | (p.x > window_.xmax ? 2 : 0) | (p.y < window_.ymin ? 8 : 0) |
                (p.y > window_.ymax ? 4 : 0);
        };
        std::size_t start = buffer_.size();
        bool open = false;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            ScreenPoint a = pts[i], b = pts[i + 1];
            int ca = code(a), cb = code(b);
            bool bMoved = false, visible = false;
            // Each pass moves one outside end onto a window side, a before b. In a window of 0 to
            // 10 on both axes, (-5,0) to (15,10) first moves a to (0,3), then b to (10,8), and
            // both codes are 0.
            while (true) {
                if (!(ca | cb)) {
                    visible = true;
                    break;
                }
                // A shared bit means both ends lie beyond the same side, so the segment cannot
                // touch the window.
                if (ca & cb) break;
                const bool moveA = ca != 0;
                ScreenPoint& p = moveA ? a : b;
                const ScreenPoint& q = moveA ? b : a;
                const int c = moveA ? ca : cb;
                ScreenPoint m;
                // The two codes share no bit here, so q lacks the side chosen for p. Their
                // coordinates on that axis therefore differ, and interpolate gets a nonzero
                // divisor.
                if (c & 1) {
                    m = {window_.xmin,
                         interpolate(p.y, q.y, std::int64_t{window_.xmin} - p.x, std::int64_t{q.x} - p.x)};
                } else if (c & 2) {
                    m = {window_.xmax,
                         interpolate(p.y, q.y, std::int64_t{window_.xmax} - p.x, std::int64_t{q.x} - p.x)};
                } else if (c & 8) {
                    m = {interpolate(p.x, q.x, std::int64_t{window_.ymin} - p.y, std::int64_t{q.y} - p.y),
                         window_.ymin};
                } else {
                    m = {interpolate(p.x, q.x, std::int64_t{window_.ymax} - p.y, std::int64_t{q.y} - p.y),
                         window_.ymax};
                }
                p = m;
                if (moveA) {
                    ca = code(a);
                } else {
                    cb = code(b);
                    bMoved = true;
                }
            }
            if (!visible) continue;
            // An open chain always ends where its end point moved, so a moved
            // start begins a new one.
            if (!open) {
                start = buffer_.size();
                open = true;
            }
            // Only the start is written per segment, since its end is the next segment's start;
            // writing both would double each inner point.
            append(a);
            // The chain ends at the edge's last point or where the line leaves the window. If b
            // did not move it lies inside, so the next segment is visible too and carries the open
            // chain on.
            if (i + 2 == pts.size() || bMoved) {
                append(b);
                addChain(static_cast<std::int32_t>(buffer_.size() - start), flags, edge);
                endPolyline(start);
                open = false;
            }
        }
    }
}

// ---- areas ----

bool CGeoClipper::inside(int stage, const ScreenPoint& p) const
{
    switch (stage) {
    case 0: return p.y >= window_.ymin;
    case 1: return p.x <= window_.xmax;
    case 2: return p.y <= window_.ymax;
    default: return p.x >= window_.xmin;
    }
}

// Call it only when a and b lie on different sides of the stage's border, which keeps the divisor
// nonzero. The cut coordinate is set to the border itself, so rounding cannot push the result back
// outside this stage.
ScreenPoint CGeoClipper::crossing(int stage, const ScreenPoint& a, const ScreenPoint& b) const
{
    switch (stage) {
    case 0: return {interpolate(a.x, b.x, std::int64_t{window_.ymin} - a.y, std::int64_t{b.y} - a.y), window_.ymin};
    case 1: return {window_.xmax, interpolate(a.y, b.y, std::int64_t{window_.xmax} - a.x, std::int64_t{b.x} - a.x)};
    case 2: return {interpolate(a.x, b.x, std::int64_t{window_.ymax} - a.y, std::int64_t{b.y} - a.y), window_.ymax};
    default: return {window_.xmin, interpolate(a.y, b.y, std::int64_t{window_.xmin} - a.x, std::int64_t{b.x} - a.x)};
    }
}

// Drops a point equal to the one before it, such as the node shared by two edges of a ring.
// polygonStart_ keeps the comparison within the current ring.
void CGeoClipper::emitPoint(const ScreenPoint& p)
{
    if (buffer_.size() == polygonStart_ || !(buffer_.back() == p)) append(p);
}

// Passes a point through one stage and calls itself for the next; stage 4 is the output. A stage
// sends on the crossing, if the border was crossed, and then the point if it is inside. With xmin
// = 0, going from (-4,0) to (4,8) makes the last stage send (0,4) and then (4,8).
void CGeoClipper::feed(int stage, const ScreenPoint& p)
{
    if (stage == 4) {
        emitPoint(p);
        return;
    }
    const auto s = static_cast<std::size_t>(stage);
    // The first point has no predecessor to cross from; it is kept in first_ so that closeStage
    // can handle the side leading back to it.
    if (firstPending_[s]) {
        firstPending_[s] = false;
        first_[s] = previous_[s] = p;
        if (inside(stage, p)) feed(stage + 1, p);
        return;
    }
    if (inside(stage, previous_[s]) != inside(stage, p)) feed(stage + 1, crossing(stage, previous_[s], p));
    previous_[s] = p;
    if (inside(stage, p)) feed(stage + 1, p);
}

// Treats the step from each stage's last point back to its first. Stages close in ascending order
// because closing one can still feed points to those after it.
void CGeoClipper::closeStage(int stage)
{
    if (stage == 4) return;
    const auto s = static_cast<std::size_t>(stage);
    // A stage that received no point sent none on, so the later stages have nothing to close
    // either.
    if (firstPending_[s]) return;
    if (inside(stage, previous_[s]) != inside(stage, first_[s]))
        feed(stage + 1, crossing(stage, previous_[s], first_[s]));
    closeStage(stage + 1);
}

void CGeoClipper::resetStages()
{
    firstPending_ = {true, true, true, true};
    polygonStart_ = buffer_.size();
}

// Writes the whole window as a polygon of five points, the last repeating the first, in a single
// chain with no edge.
void CGeoClipper::windowPolygon()
{
    const std::size_t start = buffer_.size();
    for (const ScreenPoint& p : {ScreenPoint{window_.xmin, window_.ymin}, ScreenPoint{window_.xmin, window_.ymax},
                                 ScreenPoint{window_.xmax, window_.ymax}, ScreenPoint{window_.xmax, window_.ymin},
                                 ScreenPoint{window_.xmin, window_.ymin}})
        append(p);
    addChain(5, kChainFirst | kChainEdge8 | kChainOutside, nullptr);
    endPolyline(start);
}

// Turns one ring into at most one polygon. Chain counts are taken from how far buffer_ grew, so
// dropped duplicates stay out of them: two inner edges A B C and C D A give chains of 3 and 2 and
// the five points A B C D A.
void CGeoClipper::clipRing(const IGeoProjection& projection, CRing& ring)
{
    resetStages();
    const std::size_t start = buffer_.size();
    const std::int32_t ringFlag = ring.IsPlain() == 0 ? kChainRingMarked : 0;
    bool firstChain = true;
    // An edge that added no points gets no chain, and kChainFirst goes to the first chain actually
    // recorded, which need not belong to the ring's first edge.
    auto chain = [&](std::size_t before, std::int32_t flags, CEdge* edge) {
        if (buffer_.size() <= before) return;
        if (firstChain) flags |= kChainFirst;
        firstChain = false;
        addChain(static_cast<std::int32_t>(buffer_.size() - before), flags, edge);
    };
    CEdge* edge = nullptr;
    for (HRESULT hr = ring.FirstEdge(&edge); hr == S_OK && edge; hr = ring.NextEdge(&edge)) {
        MetricsRect r;
        edge->GetRect(&r);
        const GeoRect er = geoRectOf(r);
        std::int32_t flags = ringFlag | (edge->IsFlag1Clear() == 0 ? kChainBackwards : 0) |
            (edge->IsFlag8Clear() == 0 ? kChainEdge8 : 0) | (edge->IsFlag4Clear() == 0 ? kChainOutside : 0);
        const std::size_t before = buffer_.size();
        const bool crosses = core::geoRectsIntersect(er, clipRect_);
        // An edge outside is not thinned, as only its end points are used and those are kept
        // either way.
        const std::vector<ScreenPoint> pts = projectEdge(projection, *edge, crosses);
        if (pts.empty()) continue;
        if (!crosses) {
            // Only its ends matter: the stages turn them into window corners.
            feed(0, pts.front());
            feed(0, pts.back());
            flags |= kChainOutside;
        } else if (core::geoRectIncludes(clipRect_, er)) {
            feed(0, pts.front());
            // These points lie within the rectangle, so they go straight to the buffer without
            // passing the stages.
            for (std::size_t i = 1; i + 1 < pts.size(); ++i) append(pts[i]);
            if (pts.size() > 1) {
                // The stages did not see the points just copied, so their previous_ is out of
                // date. For A B C D, A is fed, B and C are copied, and previous_ becomes C, so
                // that D arrives as if all had been fed.
                for (auto& prev : previous_) prev = pts[pts.size() - 2];
                feed(0, pts.back());
            }
        } else {
            for (const auto& p : pts) feed(0, p);
        }
        chain(before, flags, edge);
    }
    // Closing can add border points that belong to no edge; they form a chain of their own to keep
    // the counts complete.
    const std::size_t beforeClose = buffer_.size();
    closeStage(0);
    chain(beforeClose, kChainOutside | ringFlag, nullptr);
    if (buffer_.size() > start) {
        // Makes the polygon end on its first point. A lone point equals itself, so the size test
        // is what gives it a second one.
        if (buffer_.size() - start < 2 || !(buffer_.back() == buffer_[start])) {
            // A copy is needed because append may move the buffer's storage, which would
            // invalidate a reference into it.
            const ScreenPoint firstPoint = buffer_[start];
            append(firstPoint);
            addChain(1, kChainOutside | ringFlag, nullptr);
        }
        endPolyline(start);
    }
}

void CGeoClipper::clipAreas(const IGeoProjection& projection, CMetrics& metrics)
{
    CFace* face = nullptr;
    for (HRESULT hr = metrics.FirstFace(&face); hr == S_OK && face; hr = metrics.NextFace(&face)) {
        MetricsRect r;
        // Without a usable rectangle the face cannot be compared with the clip rectangle, so it is
        // taken to fill the window.
        if (face->GetRect(&r) != S_OK || r.y1 < r.y0) {
            windowPolygon();
            continue;
        }
        CRing* ring = nullptr;
        // A face without rings covers everything.
        if (face->FirstRing(&ring) != S_OK || !ring) {
            windowPolygon();
            continue;
        }
        // This test comes after the ring check, because a face without rings fills the window
        // wherever its own rectangle lies.
        if (!core::geoRectsIntersect(geoRectOf(r), clipRect_)) continue;
        // FirstRing is called again to start the walk from the beginning; the earlier call only
        // looked for a ring.
        for (HRESULT h = face->FirstRing(&ring); h == S_OK && ring; h = face->NextRing(&ring))
            clipRing(projection, *ring);
    }
}

// Hands the flat lists out polyline by polyline. For a count of 5 and chains of 3 and 2 it takes
// both chains and the next five points; a chain count that was off would shift all chains after
// it.
HRESULT CGeoClipper::fill(TMapMetrics& out)
{
    std::size_t chain = 0, point = 0;
    for (const std::int32_t count : polylines_) {
        std::vector<ClipChain> mine;
        std::int32_t used = 0;
        while (used < count && chain < chains_.size()) {
            mine.push_back(chains_[chain]);
            used += chains_[chain++].count;
        }
        out.counts.push_back(count);
        out.chains.push_back(std::move(mine));
        out.points.insert(out.points.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(point),
                          buffer_.begin() + static_cast<std::ptrdiff_t>(point + static_cast<std::size_t>(count)));
        point += static_cast<std::size_t>(count);
    }
    return S_OK;
}

// out.kind is set before any early return, so the caller can read it even when nothing is visible.
HRESULT CGeoClipper::Clip(const IGeoProjection& projection, const core::GeoCover& cover, CMetrics& metrics,
                          TMapMetrics& out)
{
    out.clear();
    buffer_.clear();
    polylines_.clear();
    chains_.clear();
    GeoRect bounds;
    const bool hasCover = cover.bounds(bounds);
    std::int32_t kind = 0;
    metrics.GetKind(&kind);
    out.kind = static_cast<std::uint32_t>(kind);
    if (kind == 1) {
        CNode* node = nullptr;
        GeoPoint p;
        if (metrics.GetNode(&node) != S_OK || !node || node->GetPosition(&p) != S_OK) return S_FALSE;
        // The test uses the single rectangles, not the cover's bounds, so a point in a gap between
        // them is not visible.
        const auto& items = cover.items();
        if (std::none_of(items.begin(), items.end(), [&](const auto& i) { return core::geoRectContains(i.rect, p); }))
            return S_FALSE;
        PlanePoint plane;
        const HRESULT hr = projection.geoToPlane(p, plane);
        if (Failed(hr)) return hr;
        out.point = {toScreen(plane.x), toScreen(plane.y)};
        out.hasPoint = true;
        node->GetExtraData(out.pointExtra.data(), 8);
        return S_OK;
    }
    if (kind == 6) {
        std::int32_t n = 0;
        if (metrics.Get3DPointCount(&n) != S_OK || n <= 0) return S_FALSE;
        // The count comes from the metrics, so a failed reservation is reported as a result code
        // rather than thrown.
        try {
            out.points3d.reserve(static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        const auto& items = cover.items();
        GeoPoint p;
        std::array<std::uint8_t, 8> extra{};
        for (HRESULT hr = metrics.First3DPoint(&p, extra.data()); hr == S_OK;
             hr = metrics.Next3DPoint(&p, extra.data())) {
            if (std::none_of(items.begin(), items.end(),
                             [&](const auto& i) { return core::geoRectContains(i.rect, p); }))
                continue;
            PlanePoint plane;
            projection.geoToPlane(p, plane);
            out.points3d.push_back({{toScreen(plane.x), toScreen(plane.y)}, extra});
        }
        if (out.points3d.empty()) return S_FALSE;
        // Room was reserved for all soundings, though perhaps few lie inside the cover; this asks
        // to give the rest back.
        out.points3d.shrink_to_fit();
        return S_OK;
    }
    if (kind != 2 && kind != 3) return E_UNEXPECTED;
    if (!hasCover) return S_FALSE;
    try {
        std::vector<GeoRect> rects;
        if (cover.items().size() == 1)
            rects.push_back(bounds);
        else
            for (const auto& i : cover.items()) rects.push_back(i.rect);
        // Results of all rectangles collect in the same lists, so an edge reaching into two of
        // them comes out as separate polylines, and the capacity applies to the sum.
        for (const auto& rect : rects) {
            setClipRect(projection, rect);
            if (kind == 2)
                clipLines(projection, metrics);
            else
                clipAreas(projection, metrics);
        }
    } catch (const ComError& e) {
        out.clear();
        out.kind = static_cast<std::uint32_t>(kind);
        return e.code();
    }
    if (buffer_.empty()) return S_FALSE;
    return fill(out);
}

HRESULT ClipMetrics(IntGeoObject::CMetricsEntry& metrics, const IGeoProjection& projection, const core::GeoCover& cover,
                    TMapMetrics& out, std::int32_t tolerance, CGeoClipper* clipper)
{
    if (out.kind != 0) out.clear();
    out.kind = static_cast<std::uint32_t>(metrics.Kind());
    if (metrics.Kind() == 0) return S_OK;
    // A clipper passed in works with its own tolerance and capacity; the tolerance argument then
    // has no effect.
    if (clipper) return clipper->Clip(projection, cover, metrics, out);
    std::size_t units = 0;
    if (metrics.Kind() == 1) {
        units = 1;
    } else if (metrics.Kind() == 2) {
        // The 2 stands for the edge's first and last point, which projectEdge reads separately
        // from the inner ones.
        for (const auto& e : metrics.Edges()) units += e->points.size() + 2;
    } else if (metrics.Kind() == 3) {
        for (const auto& f : metrics.Faces())
            for (const auto& r : f->rings)
                for (const auto& e : r->edges) units += e->points.size() + 2;
    }
    if (units == 0) return E_UNEXPECTED;
    // 100 units allow 200 points and 1000 units allow 1500; a single point needs just one.
    const std::size_t capacity = metrics.Kind() == 1 ? 1 : (units <= 511 ? 2 * units : units * 3 / 2);
    CGeoClipper own(0, tolerance, capacity);
    return own.Clip(projection, cover, metrics, out);
}

}  // namespace manualupdates
