/*
 * Implements the chart view over QImages: it converts between positions and pixels, draws scenes
 * and puts the radar manager's picture on them. Scenes, whether new, scrolled or repeated, end in
 * publish(), which replaces front_ and raises serial_; radarRedraw() later swaps in a newer radar
 * picture only if that serial is unchanged. stateLock_ guards the projection, centre, own ship and
 * chart_, while sceneLock_ guards front_ and serial_. Calls to the manager are skipped while none
 * is set.
 */
#include "radar/test_view.h"

#include "radar/radar_manager.h"

#include <QPainter>
#include <QRegion>

namespace radar {

namespace {

// 96 pixels over 0.0254 m is 3779.5, rounded up.
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 pixels an inch

}  // namespace

RadarTestView::RadarTestView(QSize size, core::GeoPoint centre, std::uint32_t scale, double rotationDeg)
    : size_(size), centre_(centre), rotation_(rotationDeg)
{
    chartengine::TGeoProjectionInit init;
    init.scale = scale;
    init.centreLon = centre.lon;
    init.centreLat = centre.lat;
    init.pixelsPerMetreX = kPixelsPerMetre;
    init.pixelsPerMetreY = kPixelsPerMetre;
    projection_.putState(init);
    chartengine::IMapViewport::State vs;
    vs.rotation = rotationDeg;
    vs.width = size.width();
    vs.height = size.height();
    viewport_.putState(vs);
    front_ = QImage(size, QImage::Format_RGB32);
    front_.fill(background_);
}

void RadarTestView::setOwnShip(std::optional<OwnShipFix> own)
{
    std::lock_guard lock(stateLock_);
    own_ = own;
}

std::optional<OwnShipFix> RadarTestView::ownShip() const
{
    std::lock_guard lock(stateLock_);
    return own_;
}

void RadarTestView::setColourScheme(int scheme)
{
    // Stored before the manager is told, so that radarColours() already answers with the new
    // scheme. A change made while the overlay is off is caught up by setRadarOverlay(true).
    scheme_.store(scheme);
    if (overlay_.load() && manager_ != nullptr) manager_->UpdatePalette();
}

RadarEchoColours RadarTestView::radarColours() const
{
    // The radar echo colours of the palettes: day, dusk, night.
    RadarEchoColours c;
    switch (scheme_.load()) {
    case 1: c = RadarEchoColours{{0, 190, 0}, {230, 230, 0}}; break;
    case 2: c = RadarEchoColours{{0, 120, 0}, {150, 150, 0}}; break;
    default: c = RadarEchoColours{{0, 235, 0}, {255, 255, 0}}; break;
    }
    return c;
}

core::GeoPoint RadarTestView::centre() const
{
    std::lock_guard lock(stateLock_);
    return centre_;
}

bool RadarTestView::geoToPixel(std::span<const core::GeoPoint> in, std::span<QPointF> out) const
{
    if (out.size() < in.size()) return false;
    // Held for the whole batch, so a scroll cannot move the projection between two points. If a
    // point fails, the ones before it are already written to out.
    std::lock_guard lock(stateLock_);
    for (std::size_t i = 0; i < in.size(); ++i) {
        chartengine::PlanePoint plane;
        chartengine::DevicePoint device;
        if (projection_.geoToPlane(in[i], plane) != 0 || viewport_.planeToDevice(plane, device) != 0) return false;
        const chartengine::PlanePoint client = chartengine::deviceToClient(device, size_.width(), size_.height());
        out[i] = QPointF(client.x, client.y);
    }
    return true;
}

bool RadarTestView::pixelToGeo(const QPointF& in, core::GeoPoint& out) const
{
    // The way of geoToPixel() backwards: client to device, device to plane, plane to position.
    const chartengine::DevicePoint device = chartengine::clientToDevice(in.x(), in.y(), size_.width(), size_.height());
    std::lock_guard lock(stateLock_);
    chartengine::PlanePoint plane;
    return viewport_.deviceToPlane(device, plane) == 0 && projection_.planeToGeo(plane, out) == 0;
}

void RadarTestView::setRadarOverlay(bool on)
{
    overlay_.store(on);
    if (on && manager_ != nullptr) manager_->UpdatePalette();
}

void RadarTestView::requestRedraw()
{
    // A true from DeferRedraw() ends the request here, neither counted nor drawn.
    if (overlay_.load() && manager_ != nullptr && manager_->DeferRedraw()) return;
    redrawRequests_.fetch_add(1);
    if (autoRedraw_.load()) drawScene();
}

void RadarTestView::drawScrolledScene(QPoint shift)
{
    if (!shift.isNull()) {
        // The position shown at the centre is the one `shift` pixels back
        // from it.
        const QPointF centre((size_.width() >> 1) - shift.x(), (size_.height() >> 1) - shift.y());
        // For an 800 by 600 view and a shift of (10, 0), the position at pixel (390, 300) becomes
        // the new centre. pixelToGeo() takes stateLock_ itself, so it runs before the lock below.
        core::GeoPoint moved;
        if (!pixelToGeo(centre, moved)) return;
        std::lock_guard lock(stateLock_);
        chartengine::TGeoProjectionInit init;
        // Read back first so that scale and pixel density stay as they are and only the centre
        // changes.
        projection_.getState(init);
        init.centreLon = moved.lon;
        init.centreLat = moved.lat;
        projection_.putState(init);
        centre_ = moved;
    }
    if (overlay_.load() && manager_ != nullptr) manager_->BeginDrawing(size_, true, shift);
    // As a chart view scrolls: the last picture moved, and only what the
    // move uncovered drawn anew.
    QImage chart = drawChart();
    // With a shift of (10, 0) on a width of 800, columns 10 to 799 come from columns 0 to 789 of
    // base_, and columns 0 to 9 keep the new chart. Before the first scene there is no base_, and
    // the new chart is used whole.
    if (!base_.isNull()) {
        QImage kept = chart.copy();
        {
            // The inner scope ends this painter before kept serves as a source.
            QPainter p(&kept);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(shift, base_);
        }
        QPainter p(&chart);
        p.setClipRegion(QRegion(QRect(QPoint(0, 0), size_)).intersected(QRect(shift, size_)));
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, kept);
    }
    publish(chart);
}

QImage RadarTestView::drawChart() const
{
    QImage chart(size_, QImage::Format_RGB32);
    chart.fill(background_);
    if (chartPainter_) chartPainter_(chart);
    return chart;
}

void RadarTestView::drawScene() { publish(drawChart()); }

// Repeats the last picture without calling the chart painter; only the radar and symbol steps of
// publish() run again.
void RadarTestView::redrawWhole() { publish(base_.isNull() ? drawChart() : base_.copy()); }

void RadarTestView::publish(QImage chart)
{
    // Read once, so that Render() and PaintTo() are either both called or both left out for a
    // scene, even if the overlay is switched meanwhile.
    const bool radar = overlay_.load() && manager_ != nullptr;
    if (radar) {
        std::vector<QRect> where;
        if (symbolsWhere_) where = symbolsWhere_();
        // A null pointer says that no symbol areas are supplied, as distinct from an empty list.
        manager_->Render(chart, QRect(), symbolsWhere_ ? &where : nullptr);
    }
    // Kept before the symbols are painted: a scroll moves base_, and symbols in it would be
    // carried along and then painted a second time. QImage copies on write, so later painting on
    // chart leaves base_ alone.
    base_ = chart;
    if (symbolPainter_) symbolPainter_(chart);
    std::lock_guard scene(sceneLock_);
    {
        // stateLock_ is taken inside sceneLock_; taking them the other way round elsewhere could
        // deadlock.
        std::lock_guard lock(stateLock_);
        chart_ = chart;
    }
    front_ = chart;
    ++serial_;
    newScene_.store(true);
    // Painting on front_ detaches it from the pixels it shares with chart_, so chartPicture()
    // stays without what is painted here.
    if (radar) manager_->PaintTo(front_);
}

QImage RadarTestView::snapshot() const
{
    std::lock_guard scene(sceneLock_);
    // A deep copy gives the caller pixels of its own.
    return front_.copy();
}

QImage RadarTestView::chartPicture() const
{
    std::lock_guard lock(stateLock_);
    return chart_;
}

void RadarTestView::radarRedraw()
{
    if (manager_ == nullptr) return;
    std::uint64_t serial = 0;
    {
        std::lock_guard scene(sceneLock_);
        serial = serial_;
    }
    // Composed off the scene lock, presented when no scene came meanwhile.
    QImage picture;
    if (manager_->DrawPicture(picture) <= 0 || picture.isNull()) return;
    const std::uint64_t passes = manager_->passes();  // (passes run on this thread)
    std::lock_guard scene(sceneLock_);
    // If serial was 7 and publish() has made it 8 meanwhile, the picture belongs to an old scene
    // and is discarded; front_ keeps scene 8.
    if (serial == serial_ && picture.size() == front_.size()) {
        front_ = std::move(picture);
        radarPresented_.store(serial);
        radarPassesShown_.store(passes);
    }
}

std::uint64_t RadarTestView::scenes() const
{
    std::lock_guard scene(sceneLock_);
    return serial_;
}

void RadarTestView::reportRadarDrawn()
{
    reports_.fetch_add(1);
    // Reading and clearing in one step means a scene published just afterwards sets the mark again
    // for the next report. A second report without a new scene passes 0.
    const int a = newScene_.exchange(false) ? 1 : 0;
    if (owner_) owner_(1, a);
}

}  // namespace radar
