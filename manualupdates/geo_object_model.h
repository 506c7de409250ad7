// The manual-update code's own copy of one chart object ("feature"): id,
// class code, attributes (code and VARIANT value), geometry ("metrics": a
// node, a line of edges, or an area of faces of rings of edges) and, for
// composite objects, its related features.  A feature is loaded from an
// engine object or built from the mariner's input, and goes back to the
// engine as attribute arrays and a packed metrics stream (packed_record.h).
//
// The metrics classes implement the read interfaces CMetrics, CNode, CEdge,
// CRing and CFace (metrics_interfaces.h).  Lists own their elements; an edge
// owns its points; nothing is shared.  Rings of an area are kept clockwise
// (north up).  Deep failures are thrown as ComError with a result code and
// caught at the operation's boundary.  Main thread only.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/packed_record.h"
#include "manualupdates/metrics_interfaces.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace manualupdates::IntGeoObject {

using chartengine::HRESULT;
using chartengine::MetricsRect;
using chartengine::ObjectId;
using chartengine::Variant;

// A failure carried as a result code.
class ComError : public std::runtime_error {
public:
    explicit ComError(HRESULT code) : std::runtime_error("result code"), code_(code) {}
    HRESULT code() const { return code_; }

private:
    HRESULT code_;
};

// An owning list: elements appended at the end, cleared from the front.
template <class T>
class TGDList {
public:
    T* Append(std::unique_ptr<T> item)
    {
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    void Clear()
    {
        while (!items_.empty()) items_.erase(items_.begin());
    }
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    T* At(std::size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }
    // Unlinks an element and hands it over (none when it is not listed).
    std::unique_ptr<T> Take(const T* item)
    {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->get() == item) {
                std::unique_ptr<T> out = std::move(*it);
                items_.erase(it);
                return out;
            }
        return nullptr;
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

// The sink of Dump(): a sequential stream's Write.
class ISequentialStream {
public:
    virtual ~ISequentialStream() = default;
    virtual HRESULT Write(const void* data, std::uint32_t length, std::uint32_t* written) = 0;
};

// One finding of Validate().  Texts of 255 characters or more are not kept.
struct CErrorListEntry {
    CErrorListEntry(std::int32_t code, std::uint8_t severity, const std::string& message, const std::string& source,
                    const ObjectId* first, const ObjectId* second);
    std::int32_t code = 0;
    std::uint8_t severity = 0;
    std::optional<std::string> message;
    std::optional<std::string> source;
    ObjectId id;
    ObjectId secondId;
};

// Findings, newest first.
class CErrorList {
public:
    void Push(CErrorListEntry entry) { entries_.insert(entries_.begin(), std::move(entry)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    const std::vector<CErrorListEntry>& Entries() const { return entries_; }

private:
    std::vector<CErrorListEntry> entries_;
};

// The fixed second id of attribute findings: eight zero bytes and "Internal".
ObjectId InternalId();

class CAttributeEntry {
public:
    std::int32_t code = -1;
    Variant value;

    // Writes one line per value (see the .cpp for the formats) and adds the
    // bytes written to `total`; E_POINTER without a sink.
    HRESULT Dump(ISequentialStream* sink, std::int32_t reserved, std::uint32_t& total) const;
    // 0 acceptable, 1 not; findings go to `errors` with the owner's id.
    HRESULT Validate(const ObjectId* owner, CErrorList* errors) const;
    // Reads one packed record; the bytes consumed.
    std::size_t Unpack(const std::uint8_t* data, std::size_t size);

    class CList : public TGDList<CAttributeEntry> {
    public:
        CAttributeEntry* Find(std::int32_t code) const;
        // Adds a copy, or replaces a value of the same VARIANT type; a value
        // of another type leaves the entry as it is.
        void Set(std::int32_t code, const Variant& value);
        // Replaces whatever the entry holds (add or replace by code).
        void Put(std::int32_t code, const Variant& value);
        // Reads a packed attribute list (emptied first); the bytes consumed.
        std::size_t Unpack(const std::uint8_t* data, std::size_t size);
        chartengine::PackedAttributeList ToPacked() const;
    };
};

// Writes a packed attribute record or list; with no output only measures.
std::size_t PackAttribute(const CAttributeEntry& entry, std::vector<std::uint8_t>* out);
std::size_t PackAttributeList(const CAttributeEntry::CList& list, std::vector<std::uint8_t>* out);

class CNodeEntry final : public CNode {
public:
    chartengine::GeoPoint position;
    CAttributeEntry::CList attributes;
    ObjectId id;

    HRESULT GetPosition(chartengine::GeoPoint* out) override;
    HRESULT GetGUID(ObjectId* out) override;
    HRESULT GetExtraData(void* out, std::int32_t size) override;
};

class CEdgeEntry final : public CEdge {
public:
    // Room for `count` points, copied from `points` when given; the
    // rectangle copied when given, else computed from the points.
    CEdgeEntry(std::int32_t flags, std::uint32_t count, const chartengine::GeoPoint* points, const ObjectId* id,
               const MetricsRect* rect);
    static HRESULT ComputeRect(const chartengine::GeoPoint* points, std::uint32_t count, MetricsRect* out);

    std::int32_t flags = 0;
    MetricsRect rect;
    std::vector<chartengine::GeoPoint> points;
    CAttributeEntry::CList attributes;
    ObjectId id;

    HRESULT GetKind(std::int32_t* out) override;
    HRESULT GetFlagByte(std::uint8_t* out) override;
    HRESULT IsFlag1Clear() override;
    HRESULT IsFlag8Clear() override;
    HRESULT IsFlag4Clear() override;
    HRESULT GetRect(MetricsRect* out) override;
    HRESULT GetInnerPointCount(std::int32_t* out) override;
    HRESULT GetFirstPoint(chartengine::GeoPoint* out) override;
    HRESULT GetLastPoint(chartengine::GeoPoint* out) override;
    HRESULT GetInnerPoints(const chartengine::GeoPoint** out) override;
    HRESULT QueryNotImplemented() override;
    HRESULT GetGUID(ObjectId* out) override;
    HRESULT GetExtraData(void* out, std::int32_t size) override;
};

class CRingEntry final : public CRing {
public:
    std::int32_t flags = 0;
    MetricsRect rect{static_cast<std::int32_t>(0x80000001u), static_cast<std::int32_t>(0xC0000000u), 0x7FFFFFFF,
                     0x40000000};
    TGDList<CEdgeEntry> edges;
    ObjectId id;

    void RecalcRect();

    HRESULT GetRect(MetricsRect* out) override;
    HRESULT IsPlain() override;
    HRESULT FirstEdge(CEdge** out) override;
    HRESULT NextEdge(CEdge** out) override;
    HRESULT GetGUID(ObjectId* out) override;

private:
    std::size_t cursor_ = SIZE_MAX;
};

class CFaceEntry final : public CFace {
public:
    ObjectId id;
    TGDList<CRingEntry> rings;  // the first is the outer boundary

    HRESULT GetRect(MetricsRect* out) override;
    HRESULT FirstRing(CRing** out) override;
    HRESULT NextRing(CRing** out) override;
    HRESULT GetGUID(ObjectId* out) override;

private:
    std::size_t cursor_ = SIZE_MAX;
};

class CMetricsEntry final : public CMetrics {
public:
    explicit CMetricsEntry(std::int32_t kind = 0) { Reset(kind); }

    // Deletes the payload; the kind stays.
    void Clear();
    // Clear, then an empty payload of the kind (a node at 0, 0 for a point).
    void Reset(std::int32_t kind);
    std::int32_t Kind() const { return kind_; }
    CNodeEntry* Node() const { return node_.get(); }
    TGDList<CEdgeEntry>& Edges() { return edges_; }
    TGDList<CFaceEntry>& Faces() { return faces_; }
    const TGDList<CEdgeEntry>& Edges() const { return edges_; }
    const TGDList<CFaceEntry>& Faces() const { return faces_; }

    // The packed metrics stream; with no output only its size.
    std::size_t Pack(std::vector<std::uint8_t>* out) const;
    // Reads a stream; the bytes consumed (0 when it does not start with 0).
    // Throws ComError(E_FAIL) for an edge without points or a ring without
    // edges and for a stream cut short; the list being read is emptied.
    std::size_t Unpack(const std::uint8_t* data, std::size_t size);
    chartengine::PackedMetrics ToPacked() const;
    void FromPacked(const chartengine::PackedMetrics& packed);

    HRESULT GetKind(std::int32_t* out) override;
    HRESULT GetNode(CNode** out) override;
    HRESULT FirstFace(CFace** out) override;
    HRESULT NextFace(CFace** out) override;
    HRESULT FirstEdge(CEdge** out) override;
    HRESULT NextEdge(CEdge** out) override;
    HRESULT Get3DPointCount(std::int32_t* out) override;
    HRESULT First3DPoint(chartengine::GeoPoint* point, std::uint8_t* extra) override;
    HRESULT Next3DPoint(chartengine::GeoPoint* point, std::uint8_t* extra) override;

private:
    std::int32_t kind_ = 0;
    std::unique_ptr<CNodeEntry> node_;
    TGDList<CEdgeEntry> edges_;
    TGDList<CFaceEntry> faces_;
    std::size_t faceCursor_ = SIZE_MAX;
    std::size_t edgeCursor_ = SIZE_MAX;
};

class CFeatureEntry {
public:
    virtual ~CFeatureEntry() = default;

    ObjectId id;
    std::int32_t classCode = -1;
    CAttributeEntry::CList attributes;
    CMetricsEntry metrics;

    // Id, class code, attributes and metrics of an engine object; E_POINTER
    // for none.  The attribute values take the types of the engine's
    // dictionary (enumerated: VT_UI1, list: VT_UI1 array, integer: VT_I4,
    // float: VT_R8, text: VT_BSTR).
    HRESULT LoadFromGeoObject(const chartengine::IGeoObject* object, const chartengine::IGeoDatabaseDictionary* dict);
    HRESULT LoadAttributes(const chartengine::IGeoObject* object, const chartengine::IGeoDatabaseDictionary* dict);
    HRESULT LoadMetrics(const chartengine::IGeoObject* object);
    // The packed metrics stream of the feature; E_POINTER for no output.
    HRESULT PackMetrics(std::vector<std::uint8_t>* out) const;
    void ClearFeature();
};

class CGeoFeature final : public CFeatureEntry {
public:
    ~CGeoFeature() override;
    TGDList<CGeoFeature> related;

    // The object and, to `maxDepth` levels, the objects it holds (children
    // and peers, never its masters), each object loaded once: S-57 peer
    // relations are mutual.
    HRESULT Load(chartengine::IGeoDatabase& db, const chartengine::IGeoObject* object,
                 int maxDepth = kMaxRelationDepth);
    static constexpr int kMaxRelationDepth = 4;

private:
    HRESULT LoadOnce(chartengine::IGeoDatabase& db, const chartengine::IGeoObject* object, int depth,
                     std::vector<ObjectId>& seen);
};

// The holder of the manager's current feature.
struct CGeoTree {
    std::unique_ptr<CGeoFeature> root = std::make_unique<CGeoFeature>();
};

// Parallel arrays of a feature's attributes, in list order.
struct AttributeArrays {
    std::vector<Variant> values;
    std::vector<std::int32_t> codes;
    std::int32_t count = 0;
};
// 1 with empty arrays when the feature has no attributes; E_POINTER for none.
HRESULT MakeAttributeArrays(const CFeatureEntry& feature, AttributeArrays* out);
HRESULT FreeAttributeArrays(AttributeArrays* arrays);

// The value of an engine attribute in the dictionary's type.
Variant AttributeVariant(const chartengine::Attribute& attribute, const chartengine::IGeoDatabaseDictionary* dict);
// The feature's attributes as the engine holds them.
chartengine::AttributeList EngineAttributes(const CAttributeEntry::CList& list);

// Sense of a closed or open ring by its signed area: 1 clockwise (north
// up), 0 anticlockwise, 2 undecided (fewer than 3 points or no area).
int RingOrientation(const chartengine::GeoPoint* points, std::size_t count);

}  // namespace manualupdates::IntGeoObject
