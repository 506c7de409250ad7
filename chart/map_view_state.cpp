// The chart view's state: centre, scale, rotation and pixels per metre with
// their clamps, the conversions between window pixels and positions, the
// colour scheme and the display category.
#include "chart/map_manager.h"
#include "chart/map_view.h"

#include "chartengine/portrayal/colours.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chart {

namespace {

// Keeps the view's geometry and brings changes to it into effect. SetView, SetClientSize and
// SetPixelsPerMetre write the state between BeginUpdate and EndUpdate and call ApplyViewState,
// which clamps it and, under stateMutex_, passes it to the projection, the viewport and the copies
// the draw thread reads. CenterOn, SetScale and SetRotation end in SetView; SetZoom and
// SetMonitorSize end in SetPixelsPerMetre. PixelToGeo and GeoToPixel go opposite ways through
// client, device, plane and geographic coordinates under the same mutex. Category, presentation
// and palette changes go to Owner inside an update of their own.
constexpr double kEquatorMetres = 40075016.68557849;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

}  // namespace

// 81 degrees in the normalised unit, where 1073741824 is 90 degrees: 966367642.
const std::int32_t kLatitudeLimit = static_cast<std::int32_t>(std::lround(81.0 * 1073741824.0 / 90.0));

// Schemes other than 1 and 2 fall back to the bright day table, so the result is always a valid
// table.
int engineColourTable(int scheme)
{
    switch (scheme) {
    case 1: return kDusk;
    case 2: return kNight;
    default: return kDayBright;
    }
}

// Methods that use Owner without a null test of their own rely on this check having come first.
bool MapView::ready() const { return Owner && Initialised && Attached; }

// Limits centre and scale first, then moves the centre until the picture lies within the latitude
// limit, and last handles views wider than the earth. The last step needs the centre latitude left
// by the earlier ones.
void MapView::ClampViewState(TGeoProjectionInit& state) const
{
    // A LatitudeBand of 0 switches this limit off.
    if (LatitudeBand) state.centreLat = std::clamp(state.centreLat, -LatitudeBand, LatitudeBand);
    state.scale = std::clamp(state.scale, MinScale, MaxScale);
    const int w = ClientSize.width(), h = ClientSize.height();
    if (KeepInBand && w > 0 && h > 0) {
        // A projection of its own does the trials, so projection_ is not disturbed and no lock is
        // needed for it.
        MercatorProjection third;
        third.putState(state);
        TGeoProjectionInit work;
        third.getState(work);
        // Device coordinates have their origin at the centre with y pointing up. A window of 800
        // by 600 gives -400.5 to 399.5 across and -300 to 300 down.
        const PlaneRect device{-(w + 1) / 2.0, -(h / 2.0), w - (w + 1) / 2.0, h / 2.0};
        // Distances on a Mercator chart stretch with latitude, so shifting the centre by the
        // excess does not bring the edge exactly to the limit, and the step is repeated. A shift
        // that reaches or crosses the equator ends the search. The centre is written back only
        // when the search ends this way or needs no shift; if the 64 rounds run out, it stays as
        // it was.
        for (int guard = 0; guard < 64; ++guard) {
            third.putState(work);
            third.getState(work);
            GeoRect r{{-2147483647, -1073741824}, {2147483647, 1073741824}};
            third.planeRectToGeo(device, r);
            bool test = false;
            if (work.centreLat >= 0 && r.max.lat > kLatitudeLimit) {
                work.centreLat -= r.max.lat - kLatitudeLimit;
                test = work.centreLat > 0;
            } else if (r.min.lat < -kLatitudeLimit) {
                work.centreLat += -kLatitudeLimit - r.min.lat;
                test = work.centreLat < 0;
            }
            if (!test) {
                state.centreLon = work.centreLon;
                state.centreLat = work.centreLat;
                break;
            }
            // A centre that itself lies beyond the limit ends the search without changing the
            // state.
            if (std::abs(static_cast<std::int64_t>(work.centreLat)) > kLatitudeLimit) break;
        }
    }
    // When the shorter side would span more than the parallel at the centre latitude, the view
    // goes to the equator at the scale where that side just spans it. For 800 pixels at 4000 per
    // metre, m is 0.2 and the scale 200375083, unless MaxScale is lower.
    if (state.scale > 10000000 && w > 0 && h > 0 && state.pixelsPerMetreX > 0) {
        const double m = std::min(w, h) / static_cast<double>(state.pixelsPerMetreX);
        const double lat = core::nrm2deg(state.centreLat) * kDegToRad;
        if (state.scale * m > kEquatorMetres * std::cos(lat)) {
            state.scale = static_cast<std::uint32_t>(std::min(std::floor(kEquatorMetres / m), double(MaxScale)));
            state.centreLat = 0;
        }
    }
}

// Must follow every direct change to Projection, ViewRotation, FixedQueryScale or ClientSize;
// until then the pixel conversions and the draw thread still work with the old values.
void MapView::ApplyViewState()
{
    ClampViewState(Projection);
    ViewScaleReal = Projection.scale;
    // The main projection and viewport always follow the state: the
    // main-thread conversions use them (a draw thread takes its own copy).
    std::lock_guard lock(stateMutex_);
    ++conversions_;
    if (projection_) {
        projection_->putState(Projection);
        // Reads the state back as the projection took it. This has to come before the copy below,
        // so that the draw thread gets the same values.
        projection_->getState(Projection);
    }
    // The state a drawing takes (read by the draw thread).
    drawnProjection_ = Projection;
    drawnRotation_ = ViewRotation;
    drawnFixedQueryScale_ = FixedQueryScale;
    drawnClient_ = ClientSize;
    IMapViewport::State vs;
    vs.rotation = ViewRotation;
    vs.width = ClientSize.width();
    vs.height = ClientSize.height();
    if (viewport_) viewport_->putState(vs);
}

// Values that are not positive are refused before the update is opened, so a failed call leaves
// the view unchanged.
HRESULT MapView::SetPixelsPerMetre(std::int32_t across, std::int32_t down)
{
    if (across <= 0 || down <= 0) return E_INVALIDARG;
    BeginUpdate();
    Projection.pixelsPerMetreX = across;
    Projection.pixelsPerMetreY = down;
    ApplyViewState();
    EndUpdate();
    return S_OK;
}

void MapView::PutProjectionState(const TMapViewInitialValues& values)
{
    Projection.centreLon = values.centreLon;
    Projection.centreLat = values.centreLat;
    // NaN and infinity become 1, and the clamp comes before the cast so that the value fits 32
    // bits. 25000.7 ends as 25000.
    const double s = std::clamp(std::isfinite(values.scale) ? values.scale : 1.0, 1.0, 500000000.0);
    Projection.scale = static_cast<std::uint32_t>(std::floor(s));
    FixedQueryScale = std::min<std::uint32_t>(values.fixedQueryScale, 500000000u);
    Projection.handedOn1 = values.projectionValue1;
    Projection.handedOn2 = values.projectionValue2;
    ViewRotation = values.rotation;
    ApplyViewState();
}

void MapView::SetClientSize(QSize size)
{
    if (size == ClientSize) return;
    // moveOnly_ is true only while BeginUpdate runs; resetting it at once keeps later updates from
    // being taken for plain moves.
    moveOnly_ = true;
    BeginUpdate();
    moveOnly_ = false;
    ClientSize = size;
    ApplyViewState();
    EndUpdate();
}

// Writes lat and lon only on S_OK. S_FALSE means that there is no answer yet: the window has no
// size, or the mouse position was asked for and is not known.
HRESULT MapView::PixelToGeo(double x, double y, std::int32_t* lat, std::int32_t* lon) const
{
    if (!lat || !lon) return E_POINTER;
    std::lock_guard lock(stateMutex_);
    if (!projection_) return E_NOINTERFACE;
    if (ClientSize.isEmpty()) return S_FALSE;
    // A -1 in either coordinate replaces both with the last mouse position, so a pixel such as
    // (-1, 50) cannot be asked for.
    if (x == -1 || y == -1) {
        if (!mouseKnown_) return S_FALSE;
        x = mouse_.x();
        y = mouse_.y();
    }
    const DevicePoint d = clientToDevice(x, y, ClientSize.width(), ClientSize.height());
    // Without a viewport the device coordinates serve as plane coordinates unchanged.
    PlanePoint p{d.x, d.y};
    if (viewport_ && Failed(viewport_->deviceToPlane(d, p))) return E_FAIL;
    GeoPoint g;
    if (Failed(projection_->planeToGeo(p, g))) return E_FAIL;
    *lat = g.lat;
    *lon = g.lon;
    return S_OK;
}

HRESULT MapView::GeoToPixel(std::int32_t lat, std::int32_t lon, double* x, double* y) const
{
    // Unlike PixelToGeo, the results are zeroed first, so after a failure they read 0.
    if (x) *x = 0;
    if (y) *y = 0;
    if (!x || !y) return E_POINTER;
    std::lock_guard lock(stateMutex_);
    if (!projection_) return E_NOINTERFACE;
    if (ClientSize.isEmpty()) return S_FALSE;
    PlanePoint p;
    // GeoPoint takes the longitude first, the reverse of this method's parameters.
    if (Failed(projection_->geoToPlane(GeoPoint{lon, lat}, p))) return E_FAIL;
    DevicePoint d{p.x, p.y};
    if (viewport_ && Failed(viewport_->planeToDevice(p, d))) return E_FAIL;
    const PlanePoint c = deviceToClient(d, ClientSize.width(), ClientSize.height());
    *x = c.x;
    *y = c.y;
    return S_OK;
}

bool MapView::ScreenToGeo(QPointF point, GeoPoint& out) const
{
    // Compared with S_OK because S_FALSE counts as success in Succeeded but leaves out unset.
    return PixelToGeo(point.x(), point.y(), &out.lat, &out.lon) == S_OK;
}

void MapView::SetMousePosition(QPointF point)
{
    // Uses the mutex that PixelToGeo holds, so position and flag are seen to change together.
    std::lock_guard lock(stateMutex_);
    mouse_ = point;
    mouseKnown_ = true;
}

bool MapView::mousePosition(QPointF& out) const
{
    std::lock_guard lock(stateMutex_);
    if (mouseKnown_) out = mouse_;
    return mouseKnown_;
}

bool MapView::GeoToScreen(const GeoPoint& position, QPointF& out) const
{
    double x = 0, y = 0;
    if (GeoToPixel(position.lat, position.lon, &x, &y) != S_OK) return false;
    out = QPointF(x, y);
    return true;
}

// Returns 1 for an empty window too, and then leaves out untouched; 0 means a missing projection
// or a failed conversion.
std::int32_t MapView::ScreenRectToGeo(const QRectF& rect, GeoRect& out) const
{
    if (ClientSize.isEmpty()) return 1;
    std::lock_guard lock(stateMutex_);
    // The vertical axis is flipped, so the rectangle's bottom becomes the lower device edge. In a
    // window of 800 by 600, a rectangle from (0, 0) to (100, 50) becomes -400 to -300 across and
    // 250 to 300 up.
    const double hw = ClientSize.width() / 2, hh = ClientSize.height() / 2;
    const PlaneRect device{rect.left() - hw, hh - rect.bottom(), rect.right() - hw, hh - rect.top()};
    if (!projection_) return 0;
    PlaneRect plane = device;
    if (viewport_ && Failed(viewport_->deviceRectToPlane(device, plane))) return 0;
    return Succeeded(projection_->planeRectToGeo(plane, out)) ? 1 : 0;
}

// Resolves the special scales, brings the values into range, and returns without update or
// notification if nothing would change.
HRESULT MapView::SetView(double s, std::int32_t lon, std::int32_t lat, double r, std::uint32_t v)
{
    // Scale 0 takes the smallest usable chart scale at the centre, the
    // largest real the best chart scale there.
    if (s == 0) {
        const GeoPoint centre{lon, lat};
        s = SmallestUsableScale(&centre, false);
    } else if (s == std::numeric_limits<double>::max()) {
        const GeoPoint centre{lon, lat};
        const std::uint32_t best = BestScaleAt(&centre, false);
        // A best scale of 0 means none was found, and the present scale is kept.
        s = best ? best : ViewScaleReal;
    }
    // Has to come before the clamp, which would let NaN through to the integer cast.
    if (!std::isfinite(s) || !std::isfinite(r)) return E_INVALIDARG;
    s = std::clamp(s, 1.0, 500000000.0);
    const auto scale = static_cast<std::uint32_t>(std::floor(s));
    // Any rotation is brought into [0, 360) in one step.
    r = std::fmod(r, 360.0);
    // fmod keeps the sign: -450 gives -90, and this makes it 270.
    if (r < 0) r += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which lies outside the range.
    if (r >= 360.0) r = 0.0;
    v = std::min<std::uint32_t>(v, 500000000u);
    if (v == FixedQueryScale && r == ViewRotation && lon == Projection.centreLon && lat == Projection.centreLat &&
        scale == Projection.scale)
        return S_OK;
    // A plain move: the picture's content stays (the query cache may
    // scroll the last scene).
    moveOnly_ = true;
    BeginUpdate();
    moveOnly_ = false;
    ViewScaleReal = s;
    Projection.scale = scale;
    ViewRotation = r;
    FixedQueryScale = v;
    Projection.centreLon = lon;
    Projection.centreLat = lat;
    ApplyViewState();
    EndUpdate();
    // Sent after the update is closed and with the values left by the clamps, which may differ
    // from those asked for.
    NotifyViewChanged(static_cast<std::int32_t>(Projection.scale), Projection.centreLon, Projection.centreLat,
                      static_cast<std::int32_t>(ViewRotation), FixedQueryScale, false);
    return S_OK;
}

HRESULT MapView::GetView(double* scale, std::int32_t* lon, std::int32_t* lat, double* rotation,
                         std::uint32_t* range) const
{
    if (scale) *scale = ViewScaleReal;
    if (lon) *lon = Projection.centreLon;
    if (lat) *lat = Projection.centreLat;
    if (rotation) *rotation = ViewRotation;
    if (range) *range = FixedQueryScale;
    return S_OK;
}

// False also means that the view is already centred there.
bool MapView::CenterOn(const GeoPoint& position)
{
    if (!ready() || (position.lon == Projection.centreLon && position.lat == Projection.centreLat)) return false;
    return Succeeded(SetView(ViewScaleReal, position.lon, position.lat, ViewRotation, FixedQueryScale));
}

bool MapView::CenterOnPoint(QPointF point)
{
    GeoPoint g;
    return ready() && ScreenToGeo(point, g) && CenterOn(g);
}

// The scale goes to SetView as it is, so 0 and the largest double keep their special meaning.
bool MapView::SetScale(double scale, std::uint32_t range)
{
    if (!ready()) return false;
    return Succeeded(SetView(scale, Projection.centreLon, Projection.centreLat, ViewRotation, range));
}

double MapView::GetScale() const { return ready() ? ViewScaleReal : 0.0; }

bool MapView::SetRotation(double degrees)
{
    // The range is open at the top: 360 is refused, while -360 is accepted and ends as 0.
    if (!ready() || !std::isfinite(degrees) || degrees < -360.0 || degrees >= 360.0) return false;
    return Succeeded(SetView(ViewScaleReal, Projection.centreLon, Projection.centreLat, degrees, FixedQueryScale));
}

bool MapView::SetZoom(double horizontal, double vertical)
{
    // Written as a negated comparison so that NaN is refused as well.
    if (!ready() || !(horizontal > 0) || !(vertical > 0)) return false;
    BeginUpdate();
    ZoomX = horizontal;
    ZoomY = vertical;
    // Both axes take the horizontal value: a base of 4000 pixels per metre and a zoom of 2 give
    // 2000 for each.
    const auto ppm = static_cast<std::int32_t>(std::floor(PixelsPerMetreBaseX / ZoomX));
    SetPixelsPerMetre(ppm, ppm);
    EndUpdate();
    return true;
}

bool MapView::SetMonitorSize(double diagonal, double aspectW, double aspectH, std::int32_t across, std::int32_t down)
{
    if (!ready() || !(diagonal > 0) || !(aspectW > 0) || !(aspectH > 0) || across <= 0 || down <= 0) return false;
    BeginUpdate();
    // k is the length in inches of one aspect unit. For a 24 inch 16:9 monitor 1920 pixels across,
    // k is about 1.307 and the width 0.531 metres, which gives 3613 whole pixels per metre at zoom
    // 1.
    const double k = std::sqrt(diagonal * diagonal / (aspectW * aspectW + aspectH * aspectH));
    PixelsPerMetreBaseX = across / (aspectW * k * 0.0254);
    PixelsPerMetreBaseY = down / (aspectH * k * 0.0254);
    const auto ppm = static_cast<std::int32_t>(std::floor(PixelsPerMetreBaseX / ZoomX));
    SetPixelsPerMetre(ppm, ppm);
    EndUpdate();
    return true;
}

void MapView::SetSymbolSize(std::uint32_t first, std::uint32_t second)
{
    if (ready()) Owner->SetSymbolSize(first, second);
}

bool MapView::SetDisplayCategory(std::int32_t category)
{
    if (!ready()) return false;
    category = std::clamp(category, 0, 2);
    BeginUpdate();
    const HRESULT hr = Owner->PutDisplay(this, category, "");
    // Stored even when PutDisplay fails; only the return value tells of the failure.
    DisplayCategory = category;
    EndUpdate();
    return Succeeded(hr);
}

void InitViewDisplayFlags(DisplayFlagsRecord& record) { record.bytes = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}; }

// Bytes 2 and 5 are stored inverted, so a 1 there clears FlatBackground or FixedDate. Bytes after
// the seventh are not read here.
HRESULT MapView::SetDisplayFlags(const DisplayFlagsRecord& record)
{
    const auto& b = record.bytes;
    QueryForceFlag = b[0];
    NorthArrow = b[1];
    FlatBackground = b[2] == 0 ? 1 : 0;
    BoundariesB = b[3];
    BoundariesA = b[4];
    FixedDate = b[5] == 0 ? 1 : 0;
    FillFirst = b[6];
    BeginUpdate();
    return EndUpdate();
}

// Level descriptions take precedence over the fixed bands. If there are descriptions but none for
// this level, the scale comes back unchanged; without descriptions, a level outside 0 to 7 gives
// the present view scale instead.
std::uint32_t MapView::ClampScaleToLevel(int level, std::uint32_t scale) const
{
    const auto levels = levelDescriptions();
    if (!levels.empty()) {
        // Levels 0 and 1 map to codes 7 and 8, levels 2 to 7 to codes 1 to 6.
        const std::int32_t code = level <= 1 ? level + 7 : level - 1;
        for (const auto& d : levels) {
            if (d.levelCode != static_cast<std::uint32_t>(code)) continue;
            // The two limits may come in either order, but std::clamp needs the lower one first.
            const std::uint32_t lo = std::min(d.minScale, d.maxScale), hi = std::max(d.minScale, d.maxScale);
            return std::clamp(scale, lo, hi);
        }
        return scale;
    }
    if (level < 0 || level > 7) return Projection.scale;
    const auto& band = chartengine::kScaleBands[static_cast<std::size_t>(level)];
    return std::clamp(scale, band.lower, band.upper);
}

bool MapView::SetPresentation(bool s52)
{
    if (!ready()) return false;
    BeginUpdate();
    const HRESULT hr = Owner->SetViewPresentation(s52 ? "S52" : "C-Map", this);
    EndUpdate();
    return hr == S_OK;
}

SceneView MapView::sceneView() const
{
    SceneView v;
    v.centreLat = core::nrm2deg(Projection.centreLat);
    v.centreLon = core::nrm2deg(Projection.centreLon);
    v.scale = Projection.scale;
    v.rotation = ViewRotation;
    v.colourTable = engineColourTable(ColourScheme);
    v.pixelsPerMetre = Projection.pixelsPerMetreX;
    return v;
}

DisplayParameters MapView::engineDisplayParameters() const
{
    DisplayParameters params;
    for (const auto& slot : displayParameters()) params.set(slot.id, slot.value);
    return params;
}

// ---- colour scheme ----

bool MapView::SetColorScheme(std::int32_t scheme)
{
    if (!ready()) return false;
    scheme = std::clamp(scheme, 0, 2);
    BeginUpdate();
    ColourScheme = scheme;
    // Set within the update, so that the palette is in place before the radar takes its colours
    // and the scene is drawn.
    const HRESULT hr = Owner->PutPalette(engineColourTable(scheme));
    // The radar overlay takes the echo colours of the new scheme before the
    // scene of this update is drawn.
    if (RadarOverlay.load())
        if (const auto r = radar()) r->updatePalette();
    EndUpdate();
    return hr == S_OK;
}

// Returns how many colours were written, which is fewer than wanted when the table or
// kColorTableSize is smaller. Without an owner or a drawing symbolization, or when the palette
// call fails, the built-in table is used.
int MapView::GetColorTable(std::int32_t scheme, std::vector<QColor>& out, int wanted) const
{
    out.clear();
    scheme = std::clamp(scheme, 0, 2);
    // The scheme's colours as the palette gives them to the drawing
    // symbolization (the presentation's palette file when it has one), so
    // that what is drawn in these colours matches the chart.
    std::vector<ColourEntry> table;
    const ISymbolizationPtr drawing = drawingSymbolization();
    if (!Owner || !drawing || Failed(Owner->SchemeColourTable(engineColourTable(scheme), drawing, table))) {
        table = colourTable(engineColourTable(scheme));
        // No drawing presentation: the calibrated S-52 colours of the scheme
        // replace the tokens they name.
        if (Owner)
            for (const auto& [index, colour] : Owner->calibratedColours(scheme, 0))
                if (index >= 0 && static_cast<std::size_t>(index) < table.size())
                    table[static_cast<std::size_t>(index)].colour = colour;
    }
    const int n = std::min({wanted, kColorTableSize, static_cast<int>(table.size())});
    for (int i = 0; i < n; ++i) {
        // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
        const std::uint32_t c = table[static_cast<std::size_t>(i)].colour;
        out.emplace_back(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    return n;
}

}  // namespace chart
