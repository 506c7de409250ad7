// Mercator projection and rotating viewport of the chart engine.
//
// Coordinate frames:
//  - geographic: EngineUnits (longitude, latitude);
//  - plane: pixels on the projected chart, origin at the projection centre,
//    x east, y north (Mercator on WGS84, the scale true at the centre's
//    latitude);
//  - device: pixels of the window, origin at the window centre, x right,
//    y up; the viewport turns the plane by the view rotation so that the
//    bearing `rotation` points up.
// Objects are cheap; every thread (draw thread, workers) uses its own.
#pragma once

#include "chartengine/result.h"
#include "chartengine/types.h"

#include <numbers>
#include <span>

namespace chartengine {

// The state record of a projection.
struct TGeoProjectionInit {
    std::uint32_t scale = 0;  // scale denominator (10000 for 1:10,000)
    EngineUnits centreLon = 0;
    EngineUnits centreLat = 0;
    std::int32_t handedOn1 = 0;  // kept and returned unchanged
    std::int32_t handedOn2 = 0;
    std::int32_t pixelsPerMetreX = 0;  // pixels per metre of screen, across
    std::int32_t pixelsPerMetreY = 0;  // and down
    friend bool operator==(const TGeoProjectionInit&, const TGeoProjectionInit&) = default;
};

struct PlanePoint {
    double x = 0;
    double y = 0;
};
using DevicePoint = PlanePoint;

// A rectangle of plane or device coordinates (y up: bottom < top).
struct PlaneRect {
    double left = 0, bottom = 0, right = 0, top = 0;
};

class IGeoProjection {
public:
    // Limits applied by putState().
    static constexpr std::uint32_t kMinScale = 1;
    static constexpr std::uint32_t kMaxScale = 500000000;
    static constexpr double kMaxLatitude = 85.0511287798;  // Mercator's square world

    virtual ~IGeoProjection() = default;
    virtual HRESULT getState(TGeoProjectionInit& out) const = 0;                // 3
    virtual HRESULT putState(const TGeoProjectionInit& state) = 0;              // 4
    virtual HRESULT geoToPlane(const GeoPoint& in, PlanePoint& out) const = 0;  // 10
    virtual HRESULT planeToGeo(const PlanePoint& in, GeoPoint& out) const = 0;  // 11
    virtual HRESULT geoToPlane(std::span<const GeoPoint> in, std::span<PlanePoint> out) const = 0;
    virtual HRESULT planeToGeo(std::span<const PlanePoint> in, std::span<GeoPoint> out) const = 0;
    virtual HRESULT planeRectToGeo(const PlaneRect& in, GeoRect& out) const = 0;  // 13
    virtual HRESULT geoRectToPlane(const GeoRect& in, PlaneRect& out) const = 0;
};

class IMapViewport {
public:
    struct State {
        double rotation = 0;     // degrees, clockwise from north to the window's up
        std::int32_t width = 0;  // client size in pixels (for the view rectangle)
        std::int32_t height = 0;
    };
    virtual ~IMapViewport() = default;
    virtual HRESULT getState(State& out) const = 0;
    virtual HRESULT putState(const State& state) = 0;  // 4
    virtual HRESULT setRotation(double degrees) = 0;   // 8
    virtual double rotation() const = 0;
    virtual HRESULT deviceToPlane(const DevicePoint& in, PlanePoint& out) const = 0;  // 15
    virtual HRESULT planeToDevice(const PlanePoint& in, DevicePoint& out) const = 0;  // 16
    virtual HRESULT deviceToPlane(std::span<const DevicePoint> in, std::span<PlanePoint> out) const = 0;
    virtual HRESULT planeToDevice(std::span<const PlanePoint> in, std::span<DevicePoint> out) const = 0;
    // 17: the plane rectangle holding the (turned) device rectangle.
    virtual HRESULT deviceRectToPlane(const PlaneRect& in, PlaneRect& out) const = 0;
};

// Mercator on the WGS84 ellipsoid, closed form.
class MercatorProjection final : public IGeoProjection {
public:
    MercatorProjection();
    HRESULT getState(TGeoProjectionInit& out) const override;
    // Clamps: scale to [kMinScale, kMaxScale] (0 becomes 1), centre latitude
    // to +-kMaxLatitude.  E_INVALIDARG (state kept) for pixels per metre <= 0.
    HRESULT putState(const TGeoProjectionInit& state) override;
    HRESULT geoToPlane(const GeoPoint& in, PlanePoint& out) const override;
    HRESULT planeToGeo(const PlanePoint& in, GeoPoint& out) const override;
    HRESULT geoToPlane(std::span<const GeoPoint> in, std::span<PlanePoint> out) const override;
    HRESULT planeToGeo(std::span<const PlanePoint> in, std::span<GeoPoint> out) const override;
    HRESULT planeRectToGeo(const PlaneRect& in, GeoRect& out) const override;
    HRESULT geoRectToPlane(const GeoRect& in, PlaneRect& out) const override;

    // Mercator northing in metres of a latitude in radians, and back.
    static double northing(double latRad);
    static double latitudeOf(double northingMetres);
    // The northing of a latitude in EngineUnits: what geoToPlane uses.
    static double northingOf(EngineUnits lat);
    // The plane point of a longitude and a northing (northingOf): geoToPlane
    // is planeOf(p.lon, northingOf(p.lat)), to the last bit.  Callers that
    // keep the northings of fixed points map them with this alone.
    PlanePoint planeOf(EngineUnits lon, double northingMetres) const
    {
        const auto d =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(lon) - static_cast<std::uint32_t>(state_.centreLon));
        return {static_cast<double>(d) / kUnitsPerRadian * kSemiMajorAxis * kx_,
                (northingMetres - centreNorthing_) * ky_};
    }
    // Plane units per metre east and north at this state: two states with
    // the same factors map alike up to a shift (a pan east or west).
    double factorX() const { return kx_; }
    double factorY() const { return ky_; }

private:
    static constexpr double kSemiMajorAxis = 6378137.0;                               // WGS84
    static constexpr double kUnitsPerRadian = 4294967296.0 / (2 * std::numbers::pi);  // EngineUnits
    void update();
    TGeoProjectionInit state_;
    double centreNorthing_ = 0;
    double kx_ = 0, ky_ = 0;  // pixels per projected metre
};

class MapViewport final : public IMapViewport {
public:
    HRESULT getState(State& out) const override;
    HRESULT putState(const State& state) override;
    HRESULT setRotation(double degrees) override;
    double rotation() const override { return state_.rotation; }
    HRESULT deviceToPlane(const DevicePoint& in, PlanePoint& out) const override;
    HRESULT planeToDevice(const PlanePoint& in, DevicePoint& out) const override;
    HRESULT deviceToPlane(std::span<const DevicePoint> in, std::span<PlanePoint> out) const override;
    HRESULT planeToDevice(std::span<const PlanePoint> in, std::span<DevicePoint> out) const override;
    HRESULT deviceRectToPlane(const PlaneRect& in, PlaneRect& out) const override;

private:
    State state_;
    double cos_ = 1, sin_ = 0;
};

// Centred device coordinates of a client pixel (x right, y down, origin top
// left) in a window w x h, and back: x' = x - w/2, y' = h/2 - y (integer
// halving by arithmetic shift).
DevicePoint clientToDevice(double x, double y, std::int32_t width, std::int32_t height);
PlanePoint deviceToClient(const DevicePoint& p, std::int32_t width, std::int32_t height);

}  // namespace chartengine
