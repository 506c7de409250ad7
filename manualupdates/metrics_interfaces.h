// The read interfaces of a geometry: a whole geometry (CMetrics), a point
// (CNode), a polyline (CEdge), a closed chain of edges (CRing) and an area
// part (CFace: an outer ring and holes).  Plain abstract classes: nothing is
// reference counted, and a pointer handed out stays valid while the entry
// that owns it lives.  Each object keeps one cursor per list, so one walk at
// a time; starting a walk resets it.
//
// Results: 0 success, 1 nothing (more), E_NOTIMPL, E_POINTER, E_FAIL.
#pragma once

#include "chartengine/packed_record.h"
#include "chartengine/result.h"
#include "chartengine/types.h"

namespace manualupdates {

class CNode {
public:
    virtual ~CNode() = default;
    virtual chartengine::HRESULT GetPosition(chartengine::GeoPoint* out) = 0;     // 0
    virtual chartengine::HRESULT GetGUID(chartengine::ObjectId* out) = 0;         // 1
    virtual chartengine::HRESULT GetExtraData(void* out, std::int32_t size) = 0;  // 2
};

class CEdge {
public:
    virtual ~CEdge() = default;
    virtual chartengine::HRESULT GetKind(std::int32_t* out) = 0;                         // 0: 2
    virtual chartengine::HRESULT GetFlagByte(std::uint8_t* out) = 0;                     // 1
    virtual chartengine::HRESULT IsFlag1Clear() = 0;                                     // 2: 0 = backwards
    virtual chartengine::HRESULT IsFlag8Clear() = 0;                                     // 3
    virtual chartengine::HRESULT IsFlag4Clear() = 0;                                     // 4
    virtual chartengine::HRESULT GetRect(chartengine::MetricsRect* out) = 0;             // 5
    virtual chartengine::HRESULT GetInnerPointCount(std::int32_t* out) = 0;              // 6
    virtual chartengine::HRESULT GetFirstPoint(chartengine::GeoPoint* out) = 0;          // 7
    virtual chartengine::HRESULT GetLastPoint(chartengine::GeoPoint* out) = 0;           // 8
    virtual chartengine::HRESULT GetInnerPoints(const chartengine::GeoPoint** out) = 0;  // 9
    virtual chartengine::HRESULT QueryNotImplemented() = 0;                              // 10
    virtual chartengine::HRESULT GetGUID(chartengine::ObjectId* out) = 0;                // 11
    virtual chartengine::HRESULT GetExtraData(void* out, std::int32_t size) = 0;         // 12
};

class CRing {
public:
    virtual ~CRing() = default;
    virtual chartengine::HRESULT GetRect(chartengine::MetricsRect* out) = 0;  // 0
    virtual chartengine::HRESULT IsPlain() = 0;                               // 1
    virtual chartengine::HRESULT FirstEdge(CEdge** out) = 0;                  // 2
    virtual chartengine::HRESULT NextEdge(CEdge** out) = 0;                   // 3
    virtual chartengine::HRESULT GetGUID(chartengine::ObjectId* out) = 0;     // 4
};

class CFace {
public:
    virtual ~CFace() = default;
    virtual chartengine::HRESULT GetRect(chartengine::MetricsRect* out) = 0;  // 0
    virtual chartengine::HRESULT FirstRing(CRing** out) = 0;                  // 1
    virtual chartengine::HRESULT NextRing(CRing** out) = 0;                   // 2
    virtual chartengine::HRESULT GetGUID(chartengine::ObjectId* out) = 0;     // 3
};

class CMetrics {
public:
    virtual ~CMetrics() = default;
    virtual chartengine::HRESULT GetKind(std::int32_t* out) = 0;                                       // 0
    virtual chartengine::HRESULT GetNode(CNode** out) = 0;                                             // 1
    virtual chartengine::HRESULT FirstFace(CFace** out) = 0;                                           // 2
    virtual chartengine::HRESULT NextFace(CFace** out) = 0;                                            // 3
    virtual chartengine::HRESULT FirstEdge(CEdge** out) = 0;                                           // 4
    virtual chartengine::HRESULT NextEdge(CEdge** out) = 0;                                            // 5
    virtual chartengine::HRESULT Get3DPointCount(std::int32_t* out) = 0;                               // 6
    virtual chartengine::HRESULT First3DPoint(chartengine::GeoPoint* point, std::uint8_t* extra) = 0;  // 7
    virtual chartengine::HRESULT Next3DPoint(chartengine::GeoPoint* point, std::uint8_t* extra) = 0;   // 8
};

}  // namespace manualupdates
