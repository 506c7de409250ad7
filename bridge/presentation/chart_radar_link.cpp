/*
 * Joins the chart view and the radar manager, passing calls in both directions. Radar code asks
 * here for the front scene's geometry, the coordinate conversions, the colours and the own ship,
 * while the view's drawing hooks are handed on to the manager. The manager is looked up afresh at
 * each hook, so each one has a defined result when there is none. The own ship is the state kept
 * here for both sides: a 100 ms tick writes it and ownShip reads it, under one mutex.
 */
#include "bridge/presentation/chart_radar_link.h"

#include "bridge/program/main_program.h"
#include "radar/radar_manager.h"

namespace bridge {

// The view is kept by reference and must outlive the link; the manager is kept as a getter, so it
// may come and go.
ChartRadarLink::ChartRadarLink(chart::MapView& view, std::function<radar::RadarManager3*()> manager)
    : view_(view), manager_(std::move(manager))
{}

void ChartRadarLink::setOwnShip(std::optional<radar::OwnShipFix> fix)
{
    // The fix has several fields, so the lock keeps a reader from seeing a new position with an
    // old heading.
    std::lock_guard lock(ownMutex_);
    own_ = fix;
}

bool ChartRadarLink::radarViewReady() const { return view_.ready() && !view_.DrawStopping.load(); }

// The draw pass places the echoes on the picture on screen: the front
// scene's geometry and projection, read without the view's scene lock.
QSize ChartRadarLink::clientSize() const
{
    QSize size;
    core::GeoPoint centre;
    double rotation = 0;
    // Without front scene geometry the size returned is a default QSize, which Qt counts as
    // invalid.
    return view_.frontSceneGeometry(size, centre, rotation) ? size : QSize();
}

core::GeoPoint ChartRadarLink::centre() const
{
    QSize size;
    core::GeoPoint centre;
    double rotation = 0;
    view_.frontSceneGeometry(size, centre, rotation);
    return centre;
}

double ChartRadarLink::rotationDeg() const
{
    QSize size;
    core::GeoPoint centre;
    double rotation = 0;
    view_.frontSceneGeometry(size, centre, rotation);
    return rotation;
}

std::optional<radar::OwnShipFix> ChartRadarLink::ownShip() const
{
    std::lock_guard lock(ownMutex_);
    return own_;
}

bool ChartRadarLink::geoToPixel(std::span<const core::GeoPoint> in, std::span<QPointF> out) const
{
    return view_.FrontSceneGeoToPixel(in, out);
}

bool ChartRadarLink::pixelToGeo(const QPointF& in, core::GeoPoint& out) const
{
    return view_.FrontScenePixelToGeo(in, out);
}

int ChartRadarLink::colourScheme() const { return view_.ColourScheme; }

radar::RadarEchoColours ChartRadarLink::radarColours() const
{
    // The echo colours of the day, dusk and night palettes.
    switch (view_.ColourScheme) {
    // Each pair holds two echo colours; schemes other than 1 and 2 take the brightest pair.
    case 1: return radar::RadarEchoColours{{0, 190, 0}, {230, 230, 0}};
    case 2: return radar::RadarEchoColours{{0, 120, 0}, {150, 150, 0}};
    default: return radar::RadarEchoColours{{0, 235, 0}, {255, 255, 0}};
    }
}

void ChartRadarLink::setRadarOverlay(bool on) { view_.SetRadarOverlay(on); }

void ChartRadarLink::requestRedraw() { view_.Refresh(); }

void ChartRadarLink::radarRedraw() { view_.RadarRedraw(); }

void ChartRadarLink::reportRadarDrawn() { view_.Notify(1, view_.TakeNewScenePending() ? 1 : 0, 0, 0, {}); }

bool ChartRadarLink::deferRedraw()
{
    // Both the getter and what it returns may be null; without a manager the redraw is not
    // deferred.
    radar::RadarManager3* m = manager_ ? manager_() : nullptr;
    return m && m->DeferRedraw();
}

void ChartRadarLink::beginDrawing(QSize size, bool scrolled, QPoint shift, const ToPixel& toPixel,
                                  const core::GeoPoint& centre)
{
    if (radar::RadarManager3* m = manager_ ? manager_() : nullptr)
        m->BeginDrawing(size, scrolled, shift, toPixel, centre);
}

void ChartRadarLink::render(const QImage& picture, const QRect& drawn, const std::vector<QRect>* paintedAfter)
{
    if (radar::RadarManager3* m = manager_ ? manager_() : nullptr) m->Render(picture, drawn, paintedAfter);
}

void ChartRadarLink::paintTo(const QImage& scene)
{
    if (radar::RadarManager3* m = manager_ ? manager_() : nullptr) m->PaintTo(scene);
}

int ChartRadarLink::drawEchoes(chart::SceneEchoes& echoes)
{
    radar::RadarManager3* m = manager_ ? manager_() : nullptr;
    // Without a manager the count is 0 and the echoes are left untouched.
    return m ? m->DrawEchoes(echoes.layer, echoes.bounds) : 0;
}

std::recursive_mutex& ChartRadarLink::drawLock()
{
    radar::RadarManager3* m = manager_ ? manager_() : nullptr;
    // The caller gets a reference it can lock in any case, so a view without a manager needs no
    // special path; idleLock_ then guards nothing shared with the radar.
    return m ? m->drawLock() : idleLock_;
}

void ChartRadarLink::updatePalette()
{
    if (radar::RadarManager3* m = manager_ ? manager_() : nullptr) m->UpdatePalette();
}

// Needs the main view to exist already. Both lambdas keep a reference to the program, which must
// outlive the link and the scheduler handler.
std::shared_ptr<ChartRadarLink> MakeChartRadarLink(MainProgram& program)
{
    chart::MapView* view = program.mainView();
    if (!view) return nullptr;
    auto link = std::make_shared<ChartRadarLink>(*view, [&program] { return program.radarManager(); });
    // The handler stays registered with the scheduler, so it holds only a weak pointer: a shared
    // one would keep the link alive, with its reference to the view, after its owners let go.
    std::weak_ptr<ChartRadarLink> weak = link;
    program.scheduler().addHandler(Tick::Ms100, "radar own ship", [&program, weak] {
        const auto l = weak.lock();
        if (!l) return;
        if (!program.requests().OwnPosKnown) {
            // Clearing the fix, rather than leaving the last one, keeps the radar from working
            // with an outdated position.
            l->setOwnShip(std::nullopt);
            return;
        }
        // The position antenna's place (led for the fix's latency): the
        // radar's antenna offset is measured from it.
        const auto& own = program.nmea().own;
        l->setOwnShip(radar::OwnShipFix{program.DrPosNrm(), own.OwnHdgInUse != 0 ? own.OwnHdgInUse : own.OwnCog});
    });
    view->SetRadar(link);
    return link;
}

}  // namespace bridge
