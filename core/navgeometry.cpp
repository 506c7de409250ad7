/*
 * Turns chart positions, ship dimensions and screen pixels into distances, angles and yes-or-no
 * tests, keeping no state between calls. angleOf and offsetOf supply the pairs that
 * ComputeAntennaOffsets stores. The 128-bit cross product underlies both LineIntersection and
 * Orientation, and SegmentsIntersect and RectCrossesSegment build on the latter.
 * ComputeWaypointTurn places the turn points first and then measures the straight parts between
 * turns with RangeBearing and TurnDeviationCounts. The tests that take an IScreenConverter answer
 * false when a conversion fails.
 */
#include "core/navgeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace core {

namespace {

// atan2 that gives 0 when both differences are 0.
double angleOf(double dy, double dx)
{
    // std::atan2 of two zeros gives 0 or pi depending on their signs; the test removes that
    // dependence.
    if (dy == 0.0 && dx == 0.0) { return 0.0; }
    return std::atan2(dy, dx);
}

// The distance does not depend on the signs of the differences, so the angle comes in separately
// and each caller picks its own signs for it.
PolarOffset offsetOf(int dBow, int dStbd, double angle)
{
    return {static_cast<float>(std::hypot(static_cast<double>(dBow), static_cast<double>(dStbd)) * kNmPerMetre),
            static_cast<float>(angle)};
}

// Cross product of two differences of int32 screen coordinates; exact, since
// such a product can exceed 64 bits.
using Wide = __int128;
Wide cross(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by)
{
    return static_cast<Wide>(ax) * by - static_cast<Wide>(ay) * bx;
}

}  // namespace

void RangeBearing(double& range, double& bearing, const GeoPoint& target, const GeoPoint& origin)
{
    if (target == origin) {
        range = 0.0;
        bearing = 0.0;
        return;
    }
    const double tLat = nrm2deg(target.lat);
    double tLon = nrm2deg(target.lon);
    const double oLat = nrm2deg(origin.lat);
    double oLon = nrm2deg(origin.lon);
    // Brings both longitudes to the same side of the date line. From 170 to -170 the target
    // becomes 190, so the difference is 20 degrees east instead of 340 west.
    if (std::abs(oLon - tLon) > 180.0) {
        if (oLon > 0.0 && tLon < 0.0) {
            tLon += 360.0;
        } else if (oLon < 0.0 && tLon > 0.0) {
            oLon += 360.0;
        }
    }
    const double mid = (oLat + tLat) / 2.0;
    // The quarter turns cancel, which leaves the cosine of the mean latitude. It shrinks the
    // longitude difference to the scale of latitude: at 60 degrees it is 0.5.
    const double c = std::cos(deg2rad(90.0 - mid) - std::numbers::pi / 2.0);
    // The differences run from target to origin, so the result points backwards and 180 turns it
    // round. A target due north gives 180 + 180 = 360, not 0.
    bearing = rad2deg(std::atan2((oLon - tLon) * c, oLat - tLat)) + 180.0;
    RL_InvPosComputation(origin, target, range);
}

void ComputeCpa(const GeoPoint& ownPos, float ownCourse, float ownSpeed, const GeoPoint& otherPos, float otherCourse,
                float otherSpeed, float& tcpa, float& cpa)
{
    const double ownRad = deg2rad(ownCourse);
    const double otherRad = deg2rad(otherCourse);
    const double vOwnN = std::cos(ownRad) * ownSpeed * kMetresPerSecondPerKnot;
    const double vOwnE = std::sin(ownRad) * ownSpeed * kMetresPerSecondPerKnot;
    const double vOthN = std::cos(otherRad) * otherSpeed * kMetresPerSecondPerKnot;
    const double vOthE = std::sin(otherRad) * otherSpeed * kMetresPerSecondPerKnot;

    double distNm = 0.0;
    double az = 0.0;
    InvPosComputation(ownPos, otherPos, distNm, &az);
    const double d = distNm * kMetresPerNm;
    // The other vessel's position in metres north and east of own ship, which stands at the
    // origin; az is used directly as radians.
    const double pN = std::cos(az) * d;
    const double pE = std::sin(az) * d;

    const double dvN = vOwnN - vOthN;
    const double dvE = vOwnE - vOthE;
    const double dv2 = dvN * dvN + dvE * dvE;
    float t = 0.0F;
    // Below a relative speed of 0.0001 m/s the quotient would blow up, so t stays 0. Otherwise,
    // own ship doing 10 knots north towards a still vessel 1000 m ahead gives 1000 / 5.1479, about
    // 194 s or 3.2 minutes.
    if (dv2 >= 1e-8) {
        // Own vessel at the origin: (p_own - p_other) . dv = -(p_other . dv).
        t = static_cast<float>(-((-pN) * dvN + (-pE) * dvE) / dv2);
    }
    // Both vessels are moved to time t, which may be negative, and the CPA is their separation
    // there.
    const double ownN = t * vOwnN;
    const double ownE = t * vOwnE;
    const double othN = pN + t * vOthN;
    const double othE = pE + t * vOthE;
    cpa = static_cast<float>(std::hypot(ownN - othN, ownE - othE) * kNmPerMetre);
    tcpa = t / 60.0F;
}

void ComputeAntennaOffsets(const ShipDimensions& s, SensorOffsets& o, ShipOutline& outline)
{
    // a and b locate the position sensor in use; everything below except OffsetSensor2Conning is
    // measured from it.
    const int a = s.pos1InUse ? s.gpsBow1 : s.gpsBow2;
    const int b = s.pos1InUse ? s.gpsStbd1 : s.gpsStbd2;
    const int rb = s.radarBow1;
    const int rs = s.radarStbd1;
    const int cb = s.connBow;
    const int cs = s.connStbd;
    const int L = s.boatLength;
    const int beam = s.boatWidth;

    o[OffsetConning] = offsetOf(a - cb, b - cs, angleOf(b - cs, a - cb));
    o[OffsetSensor2Conning] = offsetOf(s.gpsBow2 - cb, s.gpsStbd2 - cs, angleOf(s.gpsStbd2 - cs, s.gpsBow2 - cb));
    // The transducer has no starboard value and counts as lying on the centreline, so the sideways
    // distance is b alone.
    o[OffsetTransducer] = offsetOf(a - s.dptBow, b, angleOf(-b, a - s.dptBow));
    o[OffsetRadar] = offsetOf(a - rb, b - rs, angleOf(rs - b, a - rb));
    // Integer division: a length of 125 m puts midship at 62 m.
    const int half = L / 2;
    o[OffsetMidship] = offsetOf(a - half, b, angleOf(b, a - half));

    // Distances to the two sides. With a beam of 20 and the sensor 3 m to starboard, S is 7 and P
    // is 13.
    const double S = beam / 2.0 - b;
    const double P = beam / 2.0 + b;
    outline.fromBow = static_cast<float>(a);
    outline.fromStern = static_cast<float>(L - a);
    outline.toStarboard = static_cast<float>(S);
    outline.toPort = static_cast<float>(P);
    // Forward distances from the sensor: the shoulders lie one beam aft of the bow, and the stern
    // is negative because it lies behind. With a = 80, L = 100 and beam = 20, f is 60 and g is
    // -20.
    const double f = a - beam;
    const double g = -(L - a);
    auto point = [](double dist, double angle) {
        return PolarOffset{static_cast<float>(dist * kNmPerMetre), static_cast<float>(angle)};
    };
    outline.points[0] = point(a, angleOf(-b, a));
    outline.points[1] = point(std::hypot(S, f), angleOf(S, f));
    outline.points[2] = point(std::hypot(S, g), angleOf(S, g));
    // P is measured towards port, so the angle is negated to keep starboard positive for the whole
    // outline.
    outline.points[3] = point(std::hypot(P, g), -angleOf(P, g));
    outline.points[4] = point(std::hypot(P, f), -angleOf(P, f));
}

int LineIntersection(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                     std::int32_t y3, std::int32_t x4, std::int32_t y4, ScreenPoint* point)
{
    // Widened before subtracting, as the difference of two int32 values can need 33 bits.
    const std::int64_t d1x = std::int64_t{x2} - x1;
    const std::int64_t d1y = std::int64_t{y2} - y1;
    const std::int64_t d2x = std::int64_t{x4} - x3;
    const std::int64_t d2y = std::int64_t{y4} - y3;
    const std::int64_t ex = std::int64_t{x3} - x1;
    const std::int64_t ey = std::int64_t{y3} - y1;
    const Wide den = cross(d1x, d1y, d2x, d2y);
    const Wide numS = cross(ex, ey, d2x, d2y);
    if (den == 0 || den == -1) { return (numS == 0 || numS == -1) ? LinesCollinear : LinesParallel; }
    // s and u are the fractions along segments 1 and 2. For (0,0)-(10,0) and (5,-5)-(5,5), den is
    // 100 and both numerators are 50, so s = u = 0.5 and the code is 1.
    const double s = static_cast<double>(numS) / static_cast<double>(den);
    const double u = static_cast<double>(cross(ex, ey, d1x, d1y)) / static_cast<double>(den);
    if (point != nullptr) {
        const double px = std::trunc(x1 + s * static_cast<double>(d1x));
        const double py = std::trunc(y1 + s * static_cast<double>(d1y));
        // Nearly parallel lines can meet far outside the int32 range, where the cast would be
        // undefined.
        point->x = static_cast<std::int32_t>(std::clamp(px, -2147483648.0, 2147483647.0));
        point->y = static_cast<std::int32_t>(std::clamp(py, -2147483648.0, 2147483647.0));
    }
    // Bands 0, 1 and 2 mean before, on and beyond the segment; both ends belong to band 1.
    const int sBand = s < 0.0 ? 0 : (s <= 1.0 ? 1 : 2);
    const int uBand = u < 0.0 ? 0 : (u <= 1.0 ? 1 : 2);
    static constexpr int kCodes[3][3] = {{9, 3, 8}, {5, 1, 4}, {7, 2, 6}};
    return kCodes[sBand][uBand];
}

int Orientation(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c)
{
    const Wide v =
        cross(std::int64_t{b.x} - a.x, std::int64_t{b.y} - a.y, std::int64_t{c.x} - a.x, std::int64_t{c.y} - a.y);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool SegmentsIntersect(const ScreenPoint& p1, const ScreenPoint& p2, const ScreenPoint& p3, const ScreenPoint& p4)
{
    // The ends of one segment must differ in orientation about the other, both ways round.
    // Segments on one common line give four zeros and so do not count, even when they overlap.
    return Orientation(p1, p2, p3) != Orientation(p1, p2, p4) && Orientation(p3, p4, p1) != Orientation(p3, p4, p2);
}

bool RectCrossesSegment(const ScreenPoint& p, const ScreenPoint& q, const GeoPoint& corner1, const GeoPoint& corner2,
                        const IScreenConverter& view)
{
    // Listed in order round the rectangle, so that neighbours in the array form a side and the
    // modulo below closes the ring. A segment wholly inside crosses no side and gives false.
    const GeoPoint corners[4] = {
        {corner1.lon, corner1.lat},
        {corner2.lon, corner1.lat},
        {corner2.lon, corner2.lat},
        {corner1.lon, corner2.lat},
    };
    ScreenPoint s[4];
    for (int i = 0; i < 4; ++i) {
        if (!view.geoToScreen(corners[i], s[i])) { return false; }
    }
    for (int i = 0; i < 4; ++i) {
        if (SegmentsIntersect(p, q, s[i], s[(i + 1) % 4])) { return true; }
    }
    return false;
}

bool PointNearSegment(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& p, double maxDistanceNm,
                      const IScreenConverter& view)
{
    const double abx = static_cast<double>(b.x) - a.x;
    const double aby = static_cast<double>(b.y) - a.y;
    const double apx = static_cast<double>(p.x) - a.x;
    const double apy = static_cast<double>(p.y) - a.y;
    const double len2 = abx * abx + aby * aby;
    double k = 0.0;
    // Clamping keeps the foot on the segment: for (0,0)-(10,0) and p = (13,4), k falls from 1.3 to
    // 1 and the foot is (10,0). A segment of zero length leaves k at 0, its start.
    if (len2 > 0.0) { k = std::clamp((abx * apx + aby * apy) / len2, 0.0, 1.0); }
    const ScreenPoint foot{static_cast<std::int32_t>(std::trunc(a.x + k * abx)),
                           static_cast<std::int32_t>(std::trunc(a.y + k * aby))};
    GeoPoint gp;
    GeoPoint gf;
    if (!view.screenToGeo(p, gp) || !view.screenToGeo(foot, gf)) { return false; }
    double d = 0.0;
    InvPosComputation(gp, gf, d);
    return d < maxDistanceNm;
}

void ExtendBoundingBox(RedrawBox& box, const ScreenRect& r, std::int32_t screenWidth, std::int32_t screenHeight)
{
    // An unset box holds zeros; merging with them would stretch it to the screen's top left
    // corner.
    if (!box.BBoxValid) {
        box.BBoxValid = true;
        box.BBoxMinLon = r.left;
        box.BBoxMinLat = r.top;
        box.BBoxMaxLon = r.right;
        box.BBoxMaxLat = r.bottom;
        return;
    }
    box.BBoxMinLon = std::max(std::min(box.BBoxMinLon, r.left), 0);
    box.BBoxMinLat = std::max(std::min(box.BBoxMinLat, r.top), 0);
    box.BBoxMaxLon = std::min(std::max(box.BBoxMaxLon, r.right), screenWidth);
    box.BBoxMaxLat = std::min(std::max(box.BBoxMaxLat, r.bottom), screenHeight);
}

bool TurnDeviationCounts(double bearing, double course)
{
    // The upper bound handles the wrap at north: 359 against 2 differs by 357, really 5 short of
    // nothing but 3 degrees, and does not count.
    const double dev = std::abs(bearing - course);
    return dev > 10.0 && dev < 350.0;
}

TurnResult ComputeWaypointTurn(const TurnInput& in)
{
    TurnResult r;
    const double cin = in.courseIn;
    const double cout = in.courseOut;
    // Half the angle between the legs, and the direction from the waypoint to the centre. Courses
    // 0 then 90 give a = 135, folded to 45, and dc = 135: the centre lies south-east.
    double a = (cout + 180.0 - cin) / 2.0;
    double dc = cout - a;
    if (a > 90.0) {
        a = 180.0 - a;
        dc = cout + a;
    }
    a = std::abs(a);
    // sin(0) would make the division for h below fail.
    if (a == 0.0) {
        a = 0.1;  // a full reversal
    }
    const std::int32_t radius100 = in.turn100 != 0 ? in.turn100 : in.defaultTurn100;
    const double radius = radius100 * 0.01;

    r.wheelOver = r.turnEnd = r.centre = in.waypoint;
    r.noArc = in.hasDelay;
    if (!r.noArc) {
        // h is the distance from waypoint to centre, t the distance to both tangent points. At a =
        // 45 and radius 1, h is 1.414 and t is 1.
        const double h = radius / std::sin(deg2rad(a));
        const double t = std::cos(deg2rad(a)) * h;
        if (!in.lastOfOpenRoute) {
            r.wheelOver = DirPosComputation(in.waypoint, deg2rad(cin) + std::numbers::pi, t);
            r.turnEnd = DirPosComputation(in.waypoint, deg2rad(cout), t);
            r.centre = DirPosComputation(in.waypoint, deg2rad(dc), h);
        }
        // The straight parts between the turns must keep to their legs.  Two
        // points that coincide leave no straight part to check.
        auto deviates = [](const GeoPoint& from, const GeoPoint& to, double course) {
            if (from == to) { return false; }
            double range = 0.0;
            double bearing = 0.0;
            RangeBearing(range, bearing, to, from);
            return TurnDeviationCounts(bearing, course);
        };
        // When a turn needs more room than the leg has, the wheel-over point falls behind the
        // previous turn end, the bearing reverses and the deviation is near 180.
        if (deviates(in.previousTurnEnd, r.wheelOver, cin) ||
            (in.nextWheelOver && deviates(r.turnEnd, *in.nextWheelOver, cout))) {
            r.noArc = true;
            r.deviation = true;
        }
    }
    if (r.noArc) {
        r.wheelOver = r.turnEnd = r.centre = in.waypoint;
    } else {
        // Judged before the minimum radius, so arcBuilt and noArc can both be true in the result.
        r.arcBuilt = true;
    }
    // Track control cannot sail a radius below its minimum; the points stay.
    if (in.turn100 != 0 ? in.turn100 < in.minimumTurn100 : in.defaultTurn100 < in.minimumTurn100) { r.noArc = true; }
    return r;
}

}  // namespace core
