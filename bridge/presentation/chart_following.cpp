/*
 * Keeps the own ship in view on the moving chart and turns cursor positions into readout texts. An
 * own-ship pass enters at AutoRecentre, which asks recentrePoint for a target and moves the view
 * only when it gets one; RecentreDone then blocks further moves until fullRedraw() clears it. The
 * readouts collect texts behind a dirty flag until flush() emits one changed(). PlaceDialog and
 * bearingReadoutEnds keep no state and work only on their arguments.
 */
#include "bridge/presentation/chart_following.h"

#include "chart/map_view.h"
#include "core/formatting.h"
#include "core/navgeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bridge {

namespace {

double toRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Whole pixels towards zero, without losing a pixel to rounding noise.
double whole(double v) { return std::trunc(v + (v >= 0 ? 1e-9 : -1e-9)); }

QPointF centreOf(const QRect& r) { return QPointF(r.left() + r.width() / 2.0, r.top() + r.height() / 2.0); }

}  // namespace

bool IsNearEdgeAhead(double cog, double rotation, QPointF ownScreen, QPointF mapCentre, int margin)
{
    double a = cog - rotation;
    if (a < 0) a += 360.0;
    if (a >= 360.0) a -= 360.0;
    const double dx = ownScreen.x() - mapCentre.x();
    const double dy = ownScreen.y() - mapCentre.y();
    const double m = margin;
    if (a > 350 || a < 10) return dy < m;
    if (a > 80 && a < 100) return dx > -m;
    if (a > 170 && a < 190) return dy > -m;
    if (a > 260 && a < 280) return dx < m;
    // Away from the axes the cosine is at least sin 10 degrees: no division by zero.
    const double g = std::tan(toRadians(a));
    // The edge line, set back from the centre by the margin, crosses the vertical through the
    // centre h pixels below it: margin 50 at 45 degrees gives about 70.7. Between 90 and 270
    // degrees the cosine is negative, so h lies above and the comparison flips.
    const double h = m / std::cos(toRadians(a));
    if (a > 90 && a < 270) return dy > dx * g + h;
    return dy < dx * g + h;
}

std::optional<QPointF> ChartFollowing::recentrePoint(const RecentreInput& in)
{
    // Leaving here keeps LookAhead and RecentreMargin as an earlier pass set them.
    if (in.zoomStep == 17 || RecentreDone || !in.autoOn) return std::nullopt;

    // At zoom steps below 13, 1.2 knots or more turns look-ahead on; between 0.8 and 1.2 only
    // head-up has it. The next line turns it off at 0.8 or less, head-up included.
    LookAhead = in.sog >= 1.2 && in.zoomStep < 13 ? true : in.headUp;
    if (!(in.sog > 0.8) || in.zoomStep > 12) LookAhead = false;

    const QPointF centre = centreOf(in.mapRect);
    const double dx = in.ownScreen.x() - centre.x();
    const double dy = in.ownScreen.y() - centre.y();
    const double width = in.mapRect.width();
    const double height = in.mapRect.height();
    const int bottom = in.mapRect.top() + in.mapRect.height();
    const QPointF ship = in.ownScreen;

    if (LookAhead) {
        // With boatSens 5, boatOff 5 and a bottom of 800 the margin is 80 pixels.
        RecentreMargin = std::max(1, int(whole(double(in.boatSens) * bottom * in.boatOff * 4 / 1000.0)));
        const bool needed = in.headUp || std::abs(dx) > whole(0.45 * width) || std::abs(dy) > whole(0.45 * height) ||
            IsNearEdgeAhead(in.cog, DrawnRotation, ship, centre, RecentreMargin);
        if (!needed) return std::nullopt;
        // With boatOff 5 and a height of 800 the new centre lies 192 pixels ahead of the ship in
        // head-up.
        const double g = (in.boatOff + 1) * height * 4 / 100.0;
        if (in.headUp) return QPointF(whole(ship.x()), whole(ship.y() - whole(g)));
        const double a = toRadians(in.cog - DrawnRotation);
        const double h = in.dispMode == 0 ? (in.boatOff + 1) * width * 4 / 100.0 : g;
        return QPointF(whole(ship.x() + std::sin(a) * h), whole(ship.y() - std::cos(a) * g));
    }
    // A higher boatSens tolerates less drift: 5 allows 12 % of the width or height from the
    // centre, 10 only 2 %.
    const double steps = 11 - in.boatSens;
    const bool needed = in.headUp || std::abs(dx) > whole(width * 2 * steps / 100.0) ||
        std::abs(dy) > whole(height * 2 * steps / 100.0);
    if (!needed) return std::nullopt;
    return ship;
}

bool ChartFollowing::AutoRecentre(const RecentreInput& in, chart::MapView& view, const std::function<void()>& moved)
{
    const std::optional<QPointF> at = recentrePoint(in);
    if (!at) return false;
    RecentreDone = true;
    view.BeginUpdate();
    // Applies the rotation stored by an earlier pass; the one chosen further down waits for the
    // next re-centring.
    view.SetRotation(ChartRotation);
    if (view.CenterOnPoint(*at) && moved) moved();
    if (in.dispMode == 2 || in.chartRotateMode) {
        ChartRotation = in.headingInUse;
        // Here 'N' gives 0 and 'C' the set angle; other codes keep the heading in use.
        if (in.chartRotateMode) {
            if (in.orientationCode == 'N')
                ChartRotation = 0;
            else if (in.orientationCode == 'C')
                ChartRotation = in.orientationAngle;
        }
    }
    view.EndUpdate();
    return true;
}

int PlaceDialog(QRect& form, bool visible, const DialogArea& area)
{
    if (!visible) return 0;
    if (area.chartStatusCode > 0) {
        // A banner over the chart's top.
        if (form.top() < area.bannerBottom) form.moveTop(area.bannerBottom);
        const int limit = area.mapPanelHeight - 36;
        if (form.height() > limit && limit > 0) form.setHeight(limit);
    } else if (form.top() < area.mapPanelTop) {
        form.moveTop(area.mapPanelTop);
    }
    // Nor is a dialog left hanging below the chart, out of sight: it comes
    // up as far as the top limit allows.
    const int minTop = area.chartStatusCode > 0 ? area.bannerBottom : area.mapPanelTop;
    const int chartBottom = area.mapPanelTop + area.mapPanelHeight;
    // The top limit wins over the bottom edge: a dialog taller than the space between them starts
    // at minTop and still reaches below the chart.
    if (area.mapPanelHeight > 0 && form.top() + form.height() > chartBottom)
        form.moveTop(std::max(minTop, chartBottom - form.height()));
    // The left edge that puts the dialog flush against the main panel. With the panel at 1000 and
    // a width of 300 it is 700: a dialog at 800 is moved there, one at 500 stays.
    const int r = area.mainPanelLeft - form.width();
    if (!area.mainPanelVisible) return r;
    if (r < 0) {
        form.setWidth(area.mainPanelLeft);
        return 0;
    }
    if (r < form.left()) {
        form.moveLeft(r);
        return 0;
    }
    return r;
}

const char* CursorReadouts::name(Field f)
{
    static const char* const names[FieldCount] = {"txCursLat",  "txCursLon",  "txCursEBL",  "txCursVRM", "txCursLat2",
                                                  "txCursLon2", "txCursEBL2", "txCursVRM2", "txEtaEta"};
    return f >= 0 && f < FieldCount ? names[f] : "";
}

void CursorReadouts::set(Field f, const QString& text)
{
    QString& t = texts_[std::size_t(f)];
    if (t == text) return;
    t = text;
    dirty_ = true;
}

void CursorReadouts::flush()
{
    if (!dirty_) return;
    dirty_ = false;
    emit changed();
}

void CursorReadouts::ShowCursorPosition(const core::GeoPoint& cursor)
{
    // Engine units to 1/10000 minute (degrees x 600000).
    const auto tenThousandths = [](std::int32_t v) { return std::int32_t(std::lround(core::nrm2deg(v) * 600000.0)); };
    const std::int32_t lon = tenThousandths(cursor.lon);
    const QString lonText = QString::fromLatin1(core::FormatLatLon(lon, true));
    set(CursLon, lonText);
    if (mainPanelHidden) set(CursLon2, lonText);
    if ((lon < 0) != lonShifted_) {
        lonShifted_ = lon < 0;
        dirty_ = true;
    }
    const QString latText = QString::fromLatin1(core::FormatLatLon(tenThousandths(cursor.lat), false));
    set(mainPanelHidden ? CursLat2 : CursLat, latText);
}

void CursorReadouts::ShowRangeBearing(const core::GeoPoint& origin, const core::GeoPoint& target, double sog)
{
    double distance = 0, bearing = 0;
    core::RangeBearing(distance, bearing, target, origin);
    set(mainPanelHidden ? CursEbl2 : CursEbl, QString::asprintf("%.1f", bearing) + QChar(0xB0));
    std::string text;
    const bool metres = core::FormatDistance(rangeInMetres, distance, text);
    const QString unit = metres ? QStringLiteral("m.") : QStringLiteral("NM");
    // The unit is not one of the texts set() compares, so its change has to mark the readouts
    // dirty itself.
    if (unit != unit_) {
        unit_ = unit;
        dirty_ = true;
    }
    set(mainPanelHidden ? CursVrm2 : CursVrm, QString::fromLatin1(text));
    // Distance over speed is in hours: 6 NM at 12 knots adds 1800 seconds. Only the time of day is
    // shown, and at 1 knot or less the previous text stays.
    if (etaPanelVisible && sog > 1.0) {
        const QDateTime now = localNow ? localNow() : QDateTime::currentDateTime();
        const QTime at = now.addSecs(qint64(std::llround(distance / sog * 3600.0))).time();
        set(EtaEta, QString::asprintf("%02d:%02d", at.hour(), at.minute()));
    }
}

BearingEnds bearingReadoutEnds(const BearingReadoutInput& in)
{
    // Anchoring fixes the origin and freezing the target, each independently of the other; with
    // the bearing off, the target is the cursor even when frozen is set.
    if (in.bearingOn) return {in.anchored ? in.anchorGeo : in.ownPos, in.frozen ? in.bearingEndGeo : in.cursorGeo};
    return {in.drawingFromAnchor ? in.anchorGeo : in.ownPos, in.cursorGeo};
}

}  // namespace bridge
