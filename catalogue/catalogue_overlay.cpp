/*
 * Keeps a list of chart datasets filled from a database and draws their outlines and names over
 * the map. The Set methods refill the list through one shared helper, and the getters, the search
 * and Draw() read it under the same mutex. For drawing, each geographic rectangle is cut where it
 * crosses the longitude opposite the projection centre, clipped to the view, and carried from
 * plane to device to client pixels before it becomes a painter path.
 */
#include "catalogue/catalogue_overlay.h"

#include "manualupdates/geometry_clipper.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace catalogue {

using namespace chartengine;

namespace {

// A full circle of longitude is 2^32 units, so half a turn just overflows a signed 32-bit value.
// Relative longitudes are therefore held in 64 bits.
constexpr std::int64_t kHalfTurn = std::int64_t{1} << 31;
constexpr std::int64_t kTurn = std::int64_t{1} << 32;
constexpr std::int32_t kOutlineEdgeFlags = 0x200;

std::int32_t lonAt(std::int32_t centre, std::int64_t rel)
{
    // Unsigned addition wraps round the circle with a defined result, where signed addition could
    // overflow.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(centre) + static_cast<std::uint32_t>(rel));
}

}  // namespace

// Walks the rectangle from its south-west corner north, east, south and back west, starting a new
// piece at the seam half a turn from the centre. The result is one piece, or three when the seam
// is crossed. With the west side 100 units before the seam and a width of 300, the first piece
// runs up the west side to the seam, the second goes round the east side, 200 units beyond it, and
// the third returns along the south edge.
std::vector<std::vector<GeoPoint>> CXChartCatalogue::OutlinePieces(std::uint32_t west, std::int32_t south,
                                                                   std::uint32_t east, std::int32_t north,
                                                                   std::int32_t centreLon)
{
    // The unsigned difference wraps, so a rectangle across the 180 degree meridian still gets its
    // eastward width: west 0xFFFFFF00 and east 0x100 give 512.
    const std::int64_t width = std::int64_t{east - west};
    // Longitudes relative to the centre, within [-half turn, half turn).
    std::int64_t at = static_cast<std::int32_t>(west - static_cast<std::uint32_t>(centreLon));
    std::vector<std::vector<GeoPoint>> pieces(1);
    auto add = [&](std::int64_t rel, std::int32_t lat) { pieces.back().push_back({lonAt(centreLon, rel), lat}); };
    add(at, south);
    add(at, north);
    // North edge, eastward.
    std::int64_t to = at + width;
    // The start lies below half a turn and the width below a full one, so one pass brings the
    // value back into range. The two points added share the seam but lie at opposite ends of the
    // range, which is why they belong to different pieces.
    while (to >= kHalfTurn) {
        add(kHalfTurn - 1, north);
        pieces.emplace_back();
        add(-kHalfTurn, north);
        to -= kTurn;
    }
    add(to, north);
    add(to, south);
    // South edge, back west.
    std::int64_t back = to - width;
    while (back < -kHalfTurn) {
        add(-kHalfTurn, south);
        pieces.emplace_back();
        add(kHalfTurn - 1, south);
        back += kTurn;
    }
    add(back, south);
    return pieces;
}

std::int32_t CXChartCatalogue::count() const
{
    std::lock_guard lock(mutex_);
    return list_.count();
}

GeoDatabasePtr CXChartCatalogue::database() const
{
    std::lock_guard lock(mutex_);
    return database_;
}

HRESULT CXChartCatalogue::GetItem(int index, DatasetInfo& out) const
{
    std::lock_guard lock(mutex_);
    // S_FALSE is a success code, so a caller that tests just for failure would miss that no
    // dataset was delivered.
    return list_.GetDataSet(index, out) ? S_OK : S_FALSE;
}

HRESULT CXChartCatalogue::GetCount(std::int32_t& out) const
{
    // count() takes the lock itself, so none is taken here; GetDatabase() relies on database() in
    // the same way.
    out = count();
    return S_OK;
}

HRESULT CXChartCatalogue::GetDatabase(GeoDatabasePtr& out) const
{
    out = database();
    return S_OK;
}

HRESULT CXChartCatalogue::GetBandMask(std::int32_t& out) const
{
    std::lock_guard lock(mutex_);
    out = static_cast<std::int32_t>(bandMask_);
    return S_OK;
}

// Shared refill of the Set methods, held under the lock from clearing to storing, so readers never
// meet a half-filled list. The list is emptied even for a null database, but the stored database
// and mask then stay as they were. If fn fails, the mask is 0 and the stored database null.
template <class FillFn>
HRESULT CXChartCatalogue::fill(const GeoDatabasePtr& database, bool nullIsOk, std::uint32_t bandMask, bool keepMask,
                               FillFn fn)
{
    std::lock_guard lock(mutex_);
    list_.Clear();
    if (!database) return nullIsOk ? S_OK : E_NOINTERFACE;
    bandMask_ = 0;
    database_.reset();
    if (!fn(list_)) return E_FAIL;
    if (keepMask) bandMask_ = bandMask;
    database_ = database;
    return S_OK;
}

HRESULT CXChartCatalogue::SetByArea(const GeoDatabasePtr& database, const std::vector<std::int32_t>* area,
                                    std::uint32_t bandMask, std::int32_t agencyKey)
{
    return fill(database, false, bandMask, true,
                [&](cChartCatalogue& list) { return list.FillFromArea(database, area, bandMask, agencyKey); });
}

HRESULT CXChartCatalogue::SetByNames(const GeoDatabasePtr& database, const std::string& names)
{
    // A null database is accepted here and in SetAll() as a way to empty the list, whereas
    // SetByArea() answers E_NOINTERFACE. No band filter applies to names, so the stored mask stays
    // 0.
    return fill(database, true, 0, false, [&](cChartCatalogue& list) { return list.FillFromNames(database, names); });
}

HRESULT CXChartCatalogue::SetAll(const GeoDatabasePtr& database, std::uint32_t bandMask, std::int32_t agencyKey)
{
    return fill(database, true, bandMask, true,
                [&](cChartCatalogue& list) { return list.FillFromDatabase(database, bandMask, agencyKey); });
}

HRESULT CXChartCatalogue::GetDrawNames(std::int32_t& out) const
{
    out = drawNames_;
    return S_OK;
}

HRESULT CXChartCatalogue::SetDrawNames(std::int32_t on)
{
    drawNames_ = on;
    return S_OK;
}

HRESULT CXChartCatalogue::GetName(int index, std::string& out) const
{
    std::lock_guard lock(mutex_);
    // The check and the read share one lock, so the list cannot shrink between them.
    if (index < 0 || index >= list_.count()) return E_FAIL;
    out = list_.at(index).nameText();
    return S_OK;
}

HRESULT CXChartCatalogue::GetLongName(int index, std::string& out) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= list_.count()) return E_FAIL;
    out = list_.at(index).longName;
    return S_OK;
}

HRESULT CXChartCatalogue::GetRect(int index, std::int32_t& left, std::int32_t& top, std::int32_t& right,
                                  std::int32_t& bottom) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= list_.count()) return E_FAIL;
    const CatalogueEntry& e = list_.at(index);
    left = static_cast<std::int32_t>(e.west);
    top = e.north;
    right = static_cast<std::int32_t>(e.east);
    bottom = e.south;
    return S_OK;
}

HRESULT CXChartCatalogue::FindNext(int start, std::int32_t left, std::int32_t top, std::int32_t right,
                                   std::int32_t bottom, int& index) const
{
    std::lock_guard lock(mutex_);
    // To continue after a hit, pass the returned index plus one, as the loop in Draw() does with
    // its own search.
    index = list_.FindOverlap(start, static_cast<std::uint32_t>(left), top, static_cast<std::uint32_t>(right), bottom);
    return index >= 0 ? S_OK : S_FALSE;
}

HRESULT CXChartCatalogue::Draw(QPainter& painter, const IGeoProjection* projection, const IMapViewport* viewport,
                               const QRect& rect, const QColor& flagged, const QColor& other, const QColor& text)
{
    if (!projection) return E_FAIL;
    const int w = std::abs(rect.width()), h = std::abs(rect.height());
    // Device coordinates have their origin in the middle of the view, so a width of 800 runs from
    // -400 to 400. Without a viewport these values serve directly as plane coordinates.
    const PlaneRect device{-static_cast<double>(w / 2), -static_cast<double>(h / 2), static_cast<double>(w / 2),
                           static_cast<double>(h / 2)};
    PlaneRect plane = device;
    if (viewport) {
        const HRESULT hr = viewport->deviceRectToPlane(device, plane);
        if (Failed(hr)) return hr;
    }
    GeoRect view;
    if (const HRESULT hr = projection->planeRectToGeo(plane, view); Failed(hr)) return hr;
    TGeoProjectionInit state;
    projection->getState(state);

    // The failing returns all lie above this line, so each save is matched by the restore at the
    // end.
    painter.save();
    QPen otherPen(other, 2), flaggedPen(flagged, 2);
    otherPen.setCapStyle(Qt::FlatCap);
    flaggedPen.setCapStyle(Qt::FlatCap);
    const bool names = drawNames_ != 0;
    int fontHeight = 0;
    int ascent = 0;
    if (names) {
        QFont font("Arial Narrow");
        font.setBold(true);
        const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
        // Ten points in pixels, rounded to the nearest: at 96 dpi, (960 + 36) / 72 gives 13.
        font.setPixelSize(std::max(1, (10 * dpi + 36) / 72));
        painter.setFont(font);
        const QFontMetrics metrics(font);
        fontHeight = metrics.height();
        ascent = metrics.ascent();
        painter.setBackgroundMode(Qt::TransparentMode);
    }
    core::GeoCover cover;
    cover.assign(view, 0, core::kAnyScale);

    // Held through the whole loop, because e refers to an entry inside the list and a refill would
    // leave it dangling.
    std::unique_lock lock(mutex_);
    for (int i = list_.FindOverlapRect(0, view); i >= 0; i = list_.FindOverlapRect(i + 1, view)) {
        const CatalogueEntry& e = list_.at(i);
        manualupdates::IntGeoObject::CMetricsEntry metrics(2);
        const ObjectId none;
        for (const auto& piece : OutlinePieces(e.west, e.south, e.east, e.north, state.centreLon)) {
            if (piece.size() < 2) continue;
            // The piece's rectangle as it runs (the points alone could be
            // read as the short way round).
            std::int64_t lo = INT64_MAX, hi = INT64_MIN;
            std::int32_t s = INT32_MAX, n = INT32_MIN;
            for (const auto& p : piece) {
                // Measured from the centre, a piece does not cross the seam, so plain minimum and
                // maximum give its true west and east ends.
                const std::int64_t rel = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.lon) -
                                                                   static_cast<std::uint32_t>(state.centreLon));
                lo = std::min(lo, rel);
                hi = std::max(hi, rel);
                s = std::min(s, p.lat);
                n = std::max(n, p.lat);
            }
            const MetricsRect r{lonAt(state.centreLon, lo), s, lonAt(state.centreLon, hi), n};
            metrics.Edges().Append(std::make_unique<manualupdates::IntGeoObject::CEdgeEntry>(
                kOutlineEdgeFlags, static_cast<std::uint32_t>(piece.size()), piece.data(), &none, &r));
        }
        manualupdates::TMapMetrics clipped;
        // An outline that gives nothing to draw is skipped without ending the loop for the others.
        if (manualupdates::ClipMetrics(metrics, *projection, cover, clipped, 0) != S_OK) continue;
        // Plane pixels to the scene's client pixels.
        std::vector<QPointF> points(clipped.points.size());
        for (std::size_t k = 0; k < clipped.points.size(); ++k) {
            PlanePoint pp{static_cast<double>(clipped.points[k].x), static_cast<double>(clipped.points[k].y)};
            // Starts as the plane point, which remains the result when there is no viewport.
            DevicePoint d = pp;
            if (viewport) viewport->planeToDevice(pp, d);
            const PlanePoint c = deviceToClient(d, w, h);
            points[k] = QPointF(c.x + rect.left(), c.y + rect.top());
        }
        QPainterPath path;
        std::size_t at = 0;
        // The points of all runs lie in one array and each count takes the next stretch: counts of
        // 3 and 2 start new lines at points 0 and 3.
        for (const std::int32_t count : clipped.counts) {
            for (std::int32_t k = 0; k < count; ++k) {
                if (k == 0)
                    path.moveTo(points[at]);
                else
                    path.lineTo(points[at]);
                ++at;
            }
        }
        painter.setPen(e.flag ? flaggedPen : otherPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // A name is drawn just for an outline that survived clipping as one run of more than two
        // points, so charts broken up by the view edge or the seam stay unnamed.
        if (names && clipped.counts.size() == 1 && clipped.counts.front() > 2) {
            double minX = points.front().x(), minY = points.front().y(), maxX = points.front().x();
            for (const auto& p : points) {
                minX = std::min(minX, p.x());
                minY = std::min(minY, p.y());
                maxX = std::max(maxX, p.x());
            }
            // Moves the label inside the view when the outline starts beyond its left or top edge.
            // With the view at 0 and a font height of 16, an outline from -50 to 30 leaves 30 - 16
            // = 14 pixels and gets no name; one reaching 40 leaves 24 and is named at x = 18.
            minX = std::max(minX, static_cast<double>(rect.left() + fontHeight));
            minY = std::max(minY, static_cast<double>(rect.top() + fontHeight));
            if (maxX - minX > 15) {
                painter.setPen(text);
                // The painter places text by its baseline, so the ascent is added to put the top
                // of the letters at the intended height.
                painter.drawText(QPointF(minX + 2, minY + fontHeight + 2 + ascent), QString::fromStdString(e.longName));
            }
        }
    }
    lock.unlock();
    painter.restore();
    return S_OK;
}

void installChartCatalogueOverlay()
{
    // The factory builds a new catalogue on each call, so overlays do not share a list or a lock.
    chart::ChartCatalogueOverlay::setFactory([] { return std::make_shared<CXChartCatalogue>(); });
}

}  // namespace catalogue
