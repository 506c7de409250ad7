/*
 * Moves chart objects between the engine's form, a tree of owned entries and packed byte streams.
 * CGeoFeature::Load copies id, class code and attributes, takes the geometry through a packed
 * stream that CMetricsEntry::Unpack reads back, and then loads related objects recursively. The
 * way out runs through ToPacked and the stream writers for geometry, and through
 * MakeAttributeArrays or EngineAttributes for attributes. The First and Next readers share one
 * cursor per container, so a walk starts with First and two walks over the same container cannot
 * be interleaved. The Unpack methods throw ComError on a bad stream; LoadMetrics turns that into a
 * result code, while direct callers have to catch it.
 */
#include "manualupdates/geo_object_model.h"

#include "chartengine/packed_metrics.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace manualupdates::IntGeoObject {

using namespace chartengine;

namespace {

constexpr const char* kAttributeSource = "IntGeoObject::CAttributeEntry";

// The longest text kept has 254 characters; an empty text is also stored as none, so a reader
// cannot tell it from one that was too long.
std::optional<std::string> keptText(const std::string& s)
{
    if (s.empty() || s.size() >= 255) return std::nullopt;
    return s;
}

// Element size a packed array of this element type requires (0: none).
std::uint32_t requiredElementSize(std::uint16_t element)
{
    switch (element) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4: return 4;
    case VT_R8: return 8;
    // Validate takes 0 as a refusal, so an array of VT_DATE or VT_INT is reported although both
    // types pass as single values.
    default: return 0;
    }
}

template <class... Args>
std::string format(const char* f, Args... args)
{
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative number on
    // failure. The clamp turns 600 into 511, the characters really stored, and -1 into an empty
    // string.
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, f, args...);
    return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

}  // namespace

ObjectId InternalId()
{
    ObjectId id;
    const char* text = "Internal";
    // Copies the eight letters without their terminating zero into bytes 8 to 15, the last half of
    // the id.
    std::copy(text, text + 8, id.bytes.begin() + 8);
    return id;
}

CErrorListEntry::CErrorListEntry(std::int32_t c, std::uint8_t s, const std::string& m, const std::string& src,
                                 const ObjectId* first, const ObjectId* second)
    : code(c), severity(s), message(keptText(m)), source(keptText(src))
{
    // A null pointer leaves the id at its default value; the ids are copied, so the caller's
    // objects need not outlive the entry.
    if (first) id = *first;
    if (second) secondId = *second;
}

// ---- attributes ----

HRESULT CAttributeEntry::Dump(ISequentialStream* sink, std::int32_t /*reserved*/, std::uint32_t& total) const
{
    // The count starts from zero on each call, whatever the caller passed in, and stays zero when
    // there is no sink.
    total = 0;
    if (!sink) return E_POINTER;
    std::vector<std::string> lines;
    const std::uint16_t vt = value.vt;
    const unsigned type = vt;
    if (vt & VT_ARRAY) {
        const std::uint16_t element = value.elementType();
        // An element size of 0 marks an array that holds no data; Validate refuses such a value,
        // while here it still gets a line.
        if (value.elementSize == 0) {
            lines.push_back(format("  Code: %d  Type: %X Value: empty array", code, type));
        } else {
            lines.push_back(format("  Code: %d  Type: %X Value: ", code, type));
            for (std::size_t i = 0; i < value.count(); ++i) {
                const int index = static_cast<int>(i);
                // The real types are tested first because VT_R4 also has element size 4 and would
                // otherwise reach the integer branch. Elements of a type that fits none of the
                // branches add no line below the heading.
                if (element == VT_R4 || element == VT_R8)
                    lines.push_back(format("    %2d: %f", index, value.realAt(i)));
                else if (element == VT_I1 || element == VT_UI1)
                    lines.push_back(format("    %2d: %c", index, static_cast<int>(value.integerAt(i) & 0xFF)));
                else if (requiredElementSize(element) == 2 || requiredElementSize(element) == 4)
                    lines.push_back(format("    %2d: %d", index, static_cast<int>(value.integerAt(i))));
            }
        }
    } else {
        switch (vt) {
        case VT_EMPTY: lines.push_back(format("  Code: %d Value: unknown", code)); break;
        case VT_I2:
        case VT_UI2:
            lines.push_back(format("  Code: %d  Type: %X  Value: %d", code, type,
                                   static_cast<int>(static_cast<std::int16_t>(value.bits & 0xFFFF))));
            break;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
            lines.push_back(format("  Code: %d  Type: %X Value: %d", code, type,
                                   static_cast<int>(static_cast<std::int32_t>(value.bits & 0xFFFFFFFFu))));
            break;
        case VT_R4:
        case VT_R8: lines.push_back(format("  Code: %d  Type: %X Value: %f", code, type, value.toReal())); break;
        case VT_I1:
        case VT_UI1:
            lines.push_back(format("  Code: %d  Type: %X  Value: %c", code, type, static_cast<int>(value.bits & 0xFF)));
            break;
        case VT_BSTR: {
            // An empty string adds no line, so the dump succeeds with a total of 0.
            if (value.text.empty() || value.text[0] == u'\0') break;
            if (value.text.size() >= 128) {
                lines.push_back(format("  Code: %d  Type: %X Value: long string", code, type));
                break;
            }
            // The stream takes single bytes, and characters outside Latin-1 do not survive this
            // conversion, so the output is for reading and not for restoring the value.
            std::string ansi = QString::fromStdU16String(value.text).toLatin1().toStdString();
            if (ansi.size() > 128) ansi.resize(128);
            lines.push_back(format("  Code: %d  Type: %X Value: %s", code, type, ansi.c_str()));
            break;
        }
        case VT_DATE: break;
        default: lines.push_back(format("  Code: %d Unknown attribute type: %X", code, type)); break;
        }
    }
    for (auto& line : lines) {
        // A line of 255 characters or more goes out without a line end, and the next one follows
        // it directly.
        if (line.size() < 255) line += "\r\n";
        std::uint32_t written = 0;
        const HRESULT hr = sink->Write(line.data(), static_cast<std::uint32_t>(line.size()), &written);
        // The first failing write ends the dump. The total goes back to 0 although earlier lines
        // may already be in the sink, so it cannot be used to tell how far the dump came.
        if (Failed(hr)) {
            total = 0;
            return hr;
        }
        total += written;
    }
    return S_OK;
}

HRESULT CAttributeEntry::Validate(const ObjectId* owner, CErrorList* errors) const
{
    const ObjectId internal = InternalId();
    auto report = [&](const char* message) {
        // Without an error list the checks still run and the result code alone carries the
        // verdict.
        if (errors) errors->Push(CErrorListEntry(1, 5, message, kAttributeSource, owner, &internal));
    };
    const std::uint16_t vt = value.vt;
    if (vt & VT_ARRAY) {
        const std::uint32_t need = requiredElementSize(value.elementType());
        // The element size has to match the type exactly, for example 2 for VT_I2; an empty array
        // with size 0 is refused like a mismatch.
        if (value.elementSize != 0 && need != 0 && value.elementSize == need) return S_OK;
        report("Invalid safe array value");
        return S_FALSE;
    }
    switch (vt) {
    case VT_EMPTY:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT: return S_OK;
    case VT_BSTR:
        // An empty string is a finding but not a refusal: the result stays S_OK, so a caller that
        // cares has to look at the list as well.
        if (value.text.empty() || value.text[0] == u'\0') report("Empty string attribute");
        return S_OK;
    default: report("Invalid atrribute type"); return S_FALSE;
    }
}

std::size_t CAttributeEntry::Unpack(const std::uint8_t* data, std::size_t size)
{
    PackedReader in(data, size);
    PackedAttribute a;
    // The record is read into a local first, so this entry is unchanged when the read fails.
    if (Failed(readAttributeRecord(in, a))) throw ComError(E_FAIL);
    code = a.code;
    // A code of 0 or less takes over the code alone; the value the entry held before stays.
    if (a.code > 0) value = std::move(a.value);
    return in.pos();
}

CAttributeEntry* CAttributeEntry::CList::Find(std::int32_t c) const
{
    // Linear search that gives the first match. Unpack appends without looking for duplicates, so
    // a later entry with the same code can exist and is not reached here.
    for (const auto& e : *this)
        if (e->code == c) return e.get();
    return nullptr;
}

void CAttributeEntry::CList::Set(std::int32_t c, const Variant& v)
{
    if (CAttributeEntry* e = Find(c)) {
        // A value of another type is dropped silently; callers that must change the type use Put.
        if (e->value.vt == v.vt) e->value = v;
        return;
    }
    auto e = std::make_unique<CAttributeEntry>();
    e->code = c;
    e->value = v;
    Append(std::move(e));
}

void CAttributeEntry::CList::Put(std::int32_t c, const Variant& v)
{
    // Set is reached just for a code that is not listed, where it appends, so its type check plays
    // no part here.
    if (CAttributeEntry* e = Find(c))
        e->value = v;
    else
        Set(c, v);
}

std::size_t CAttributeEntry::CList::Unpack(const std::uint8_t* data, std::size_t size)
{
    Clear();
    if (!data) return 0;
    PackedReader in(data, size);
    PackedAttributeList list;
    // The whole list is parsed before the first entry is appended, so a failure leaves this list
    // empty and not half filled.
    if (Failed(readAttributeList(in, list))) throw ComError(E_FAIL);
    for (auto& a : list) {
        auto e = std::make_unique<CAttributeEntry>();
        e->code = a.code;
        // An entry with a code of 0 or less is kept with a default value, so the number and order
        // of entries match the stream.
        if (a.code > 0) e->value = std::move(a.value);
        Append(std::move(e));
    }
    return in.pos();
}

PackedAttributeList CAttributeEntry::CList::ToPacked() const
{
    PackedAttributeList list;
    for (const auto& e : *this) list.push_back({e->code, e->value});
    return list;
}

std::size_t PackAttribute(const CAttributeEntry& entry, std::vector<std::uint8_t>* out)
{
    PackedWriter w(out);
    return writeAttributeRecord(w, entry.code, entry.value);
}

std::size_t PackAttributeList(const CAttributeEntry::CList& list, std::vector<std::uint8_t>* out)
{
    PackedWriter w(out);
    return writeAttributeList(w, list.ToPacked());
}

// ---- nodes and edges ----

HRESULT CNodeEntry::GetPosition(GeoPoint* out)
{
    if (!out) return E_POINTER;
    *out = position;
    return S_OK;
}
HRESULT CNodeEntry::GetGUID(ObjectId* out)
{
    if (!out) return E_POINTER;
    *out = id;
    return S_OK;
}
// Reports success without touching the output, unlike the edge's method of the same name, which
// answers E_NOTIMPL.
HRESULT CNodeEntry::GetExtraData(void*, std::int32_t) { return S_OK; }

CEdgeEntry::CEdgeEntry(std::int32_t f, std::uint32_t count, const GeoPoint* pts, const ObjectId* i,
                       const MetricsRect* r)
    : flags(f)
{
    points.reserve(count);
    // With a count but no points, room is reserved but the size stays 0, so the point getters
    // treat the edge as empty.
    if (pts && count) points.assign(pts, pts + count);
    if (i) id = *i;
    // A given rectangle is taken as it is, without checking it against the points. With neither a
    // rectangle nor points the member keeps its default.
    if (r)
        rect = *r;
    else if (!points.empty())
        ComputeRect(points.data(), static_cast<std::uint32_t>(points.size()), &rect);
}

HRESULT CEdgeEntry::ComputeRect(const GeoPoint* pts, std::uint32_t count, MetricsRect* out)
{
    if (!pts || count == 0 || !out) return E_INVALIDARG;
    return computeMetricsRect(pts, count, *out);
}

HRESULT CEdgeEntry::GetKind(std::int32_t* out)
{
    if (!out) return E_POINTER;
    *out = 2;
    return S_OK;
}
HRESULT CEdgeEntry::GetFlagByte(std::uint8_t* out)
{
    if (!out) return E_POINTER;
    *out = 0;
    return S_OK;
}
// These three answer 1 for a clear bit and 0 for a set one. Both count as success codes, so
// callers have to compare the number and not test for failure. With flags 0x05 the answers for
// bits 1, 8 and 4 are 0, 1 and 0.
HRESULT CEdgeEntry::IsFlag1Clear() { return (flags & 0x01) ? 0 : 1; }
HRESULT CEdgeEntry::IsFlag8Clear() { return (flags & 0x08) ? 0 : 1; }
HRESULT CEdgeEntry::IsFlag4Clear() { return (flags & 0x04) ? 0 : 1; }
HRESULT CEdgeEntry::GetRect(MetricsRect* out)
{
    if (!out) return E_POINTER;
    *out = rect;
    return S_OK;
}
// The first and last points are not counted: 5 points give 3, and 2, 1 or 0 points give 0.
HRESULT CEdgeEntry::GetInnerPointCount(std::int32_t* out)
{
    if (!out) return E_POINTER;
    *out = points.size() > 2 ? static_cast<std::int32_t>(points.size() - 2) : 0;
    return S_OK;
}
HRESULT CEdgeEntry::GetFirstPoint(GeoPoint* out)
{
    if (points.empty()) return E_FAIL;
    if (!out) return E_POINTER;
    *out = points.front();
    return S_OK;
}
HRESULT CEdgeEntry::GetLastPoint(GeoPoint* out)
{
    if (points.empty()) return E_FAIL;
    if (!out) return E_POINTER;
    *out = points.back();
    return S_OK;
}
// Hands out a pointer into the edge's own vector, valid until the points change or the edge goes.
// GetInnerPointCount tells how many may be read: for 5 points the pointer is at the second and 3
// follow from there, the last point excluded.
HRESULT CEdgeEntry::GetInnerPoints(const GeoPoint** out)
{
    if (!out) return E_POINTER;
    if (points.size() > 2) {
        *out = points.data() + 1;
        return S_OK;
    }
    *out = nullptr;
    return S_FALSE;
}
HRESULT CEdgeEntry::QueryNotImplemented() { return E_NOTIMPL; }
HRESULT CEdgeEntry::GetGUID(ObjectId* out)
{
    if (!out) return E_POINTER;
    *out = id;
    return S_OK;
}
HRESULT CEdgeEntry::GetExtraData(void*, std::int32_t) { return E_NOTIMPL; }

// ---- rings and faces ----

namespace {

// Starts a walk and leaves the caller's cursor, a member of the container, at element 0, or at
// SIZE_MAX for an empty list. The list keeps ownership of what is handed out.
template <class T, class I>
HRESULT first(const TGDList<T>& list, std::size_t& cursor, I** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    cursor = 0;
    if (list.Count() == 0) {
        cursor = SIZE_MAX;
        return S_FALSE;
    }
    *out = list.At(0);
    return S_OK;
}

template <class T, class I>
HRESULT next(const TGDList<T>& list, std::size_t& cursor, I** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // SIZE_MAX means no walk was started and is tested by itself, because adding 1 would wrap to 0
    // and pass the range check. With three elements the cursor goes 0, 1, 2; then 2 + 1 reaches
    // the count and further calls keep answering S_FALSE.
    if (cursor == SIZE_MAX || cursor + 1 >= static_cast<std::size_t>(list.Count())) return S_FALSE;
    *out = list.At(++cursor);
    return S_OK;
}

}  // namespace

void CRingEntry::RecalcRect()
{
    // Without edges, or with an empty first or last edge, the old rectangle stays.
    if (edges.Count() == 0 || edges.At(0)->points.empty() || edges.At(edges.Count() - 1)->points.empty()) return;
    // The ring's points in order; the step from one edge to the next counts
    // like any other (rings built here have one edge).
    std::vector<GeoPoint> all;
    for (const auto& e : edges) all.insert(all.end(), e->points.begin(), e->points.end());
    MetricsRect r;
    // The result goes through a local, so a failed computation does not overwrite the ring's
    // rectangle.
    if (Succeeded(computeMetricsRect(all.data(), all.size(), r))) rect = r;
}

HRESULT CRingEntry::GetRect(MetricsRect* out)
{
    if (!out) return E_POINTER;
    *out = rect;
    return S_OK;
}
// The first edge speaks for the ring: 1 when its bit 0x02 is clear or there is no edge, otherwise
// 0. As with the edge flags, both are success codes.
HRESULT CRingEntry::IsPlain() { return edges.Count() == 0 || !(edges.At(0)->flags & 0x02) ? 1 : 0; }
HRESULT CRingEntry::FirstEdge(CEdge** out) { return first(edges, cursor_, out); }
HRESULT CRingEntry::NextEdge(CEdge** out) { return next(edges, cursor_, out); }
HRESULT CRingEntry::GetGUID(ObjectId* out)
{
    if (!out) return E_POINTER;
    *out = id;
    return S_OK;
}

HRESULT CFaceEntry::GetRect(MetricsRect* out)
{
    // The outer boundary's rectangle stands for the face. A face without rings answers S_FALSE and
    // leaves the output untouched.
    if (rings.Count() == 0) return S_FALSE;
    return rings.At(0)->GetRect(out);
}
HRESULT CFaceEntry::FirstRing(CRing** out) { return first(rings, cursor_, out); }
HRESULT CFaceEntry::NextRing(CRing** out) { return next(rings, cursor_, out); }
HRESULT CFaceEntry::GetGUID(ObjectId* out)
{
    if (!out) return E_POINTER;
    *out = id;
    return S_OK;
}

// ---- metrics ----

void CMetricsEntry::Clear()
{
    node_.reset();
    edges_.Clear();
    faces_.Clear();
    // A cursor left over from the old lists would let a Next call resume in the middle of the new
    // ones; SIZE_MAX makes it answer S_FALSE until a First call.
    faceCursor_ = edgeCursor_ = SIZE_MAX;
}

void CMetricsEntry::Reset(std::int32_t kind)
{
    Clear();
    kind_ = kind;
    // Kind 1 gets its node at once; FromPacked writes through node_ right after Reset and relies
    // on this.
    if (kind == 1) node_ = std::make_unique<CNodeEntry>();
}

namespace {

PackedEdge packEdge(const CEdgeEntry& e) { return {e.id, e.flags, e.rect, e.points, e.attributes.ToPacked()}; }

std::unique_ptr<CEdgeEntry> edgeFrom(const PackedEdge& p)
{
    // Passing the stored rectangle keeps the constructor from computing a new one, so an edge
    // comes back with the bounds it was packed with.
    auto e = std::make_unique<CEdgeEntry>(p.flags, static_cast<std::uint32_t>(p.points.size()), p.points.data(), &p.id,
                                          &p.rect);
    for (const auto& a : p.attributes) {
        auto entry = std::make_unique<CAttributeEntry>();
        entry->code = a.code;
        if (a.code > 0) entry->value = a.value;
        // Appended and not Set, so repeated codes and their order survive a round trip.
        e->attributes.Append(std::move(entry));
    }
    return e;
}

}  // namespace

PackedMetrics CMetricsEntry::ToPacked() const
{
    PackedMetrics m;
    m.kind = kind_;
    // Clear removes the node but keeps the kind, so a point without a node is possible and is
    // packed with a default node.
    if (kind_ == 1 && node_) {
        m.node = {node_->id, node_->position, node_->attributes.ToPacked()};
    } else if (kind_ == 2) {
        for (const auto& e : edges_) m.edges.push_back(packEdge(*e));
    } else if (kind_ == 3) {
        for (const auto& f : faces_) {
            PackedFace face{f->id, {}};
            for (const auto& r : f->rings) {
                PackedRing ring{r->id, r->flags, r->rect, {}};
                for (const auto& e : r->edges) ring.edges.push_back(packEdge(*e));
                face.rings.push_back(std::move(ring));
            }
            m.faces.push_back(std::move(face));
        }
    }
    return m;
}

void CMetricsEntry::FromPacked(const PackedMetrics& m)
{
    Reset(m.kind);
    if (m.kind == 1) {
        node_->id = m.node.id;
        node_->position = m.node.position;
        for (const auto& a : m.node.attributes) {
            auto entry = std::make_unique<CAttributeEntry>();
            entry->code = a.code;
            if (a.code > 0) entry->value = a.value;
            node_->attributes.Append(std::move(entry));
        }
    } else if (m.kind == 2) {
        for (const auto& e : m.edges) edges_.Append(edgeFrom(e));
    } else if (m.kind == 3) {
        for (const auto& f : m.faces) {
            auto face = std::make_unique<CFaceEntry>();
            face->id = f.id;
            for (const auto& r : f.rings) {
                auto ring = std::make_unique<CRingEntry>();
                ring->id = r.id;
                ring->flags = r.flags;
                // The ring's rectangle comes from the packed data; RecalcRect is not called, so
                // code that edits the points afterwards has to do so itself.
                ring->rect = r.rect;
                for (const auto& e : r.edges) ring->edges.Append(edgeFrom(e));
                face->rings.Append(std::move(ring));
            }
            faces_.Append(std::move(face));
        }
    }
}

std::size_t CMetricsEntry::Pack(std::vector<std::uint8_t>* out) const
{
    PackedWriter w(out);
    return writeMetrics(w, ToPacked());
}

std::size_t CMetricsEntry::Unpack(const std::uint8_t* data, std::size_t size)
{
    PackedReader in(data, size);
    PackedMetrics m;
    const HRESULT hr = readMetrics(in, m);
    // The stream is not one this reader accepts: nothing is consumed and the present contents
    // stay, in contrast to the failure below, which discards them.
    if (hr == S_FALSE) return 0;
    if (Failed(hr)) {
        Reset(m.kind);  // the list being read comes out empty
        throw ComError(E_FAIL);
    }
    // The stream has been read completely into a local by now, so the old contents are replaced by
    // a whole new set.
    FromPacked(m);
    return in.pos();
}

HRESULT CMetricsEntry::GetKind(std::int32_t* out)
{
    if (!out) return E_POINTER;
    *out = kind_;
    return S_OK;
}
HRESULT CMetricsEntry::GetNode(CNode** out)
{
    // A wrong kind is reported before the null pointer is looked at. The node stays owned by this
    // object and is gone after the next Clear or Reset.
    if (kind_ != 1 || !node_) return E_NOTIMPL;
    if (!out) return E_POINTER;
    *out = node_.get();
    return S_OK;
}
HRESULT CMetricsEntry::FirstFace(CFace** out)
{
    if (kind_ != 3) return E_NOTIMPL;
    return first(faces_, faceCursor_, out);
}
// Needs no kind check: under another kind FirstFace refuses and the cursor stays at SIZE_MAX, so
// the answer is S_FALSE where NextEdge gives E_NOTIMPL.
HRESULT CMetricsEntry::NextFace(CFace** out) { return next(faces_, faceCursor_, out); }
HRESULT CMetricsEntry::FirstEdge(CEdge** out)
{
    if (kind_ != 2) return E_NOTIMPL;
    return first(edges_, edgeCursor_, out);
}
HRESULT CMetricsEntry::NextEdge(CEdge** out)
{
    if (kind_ != 2) return E_NOTIMPL;
    return next(edges_, edgeCursor_, out);
}
HRESULT CMetricsEntry::Get3DPointCount(std::int32_t*) { return E_NOTIMPL; }
HRESULT CMetricsEntry::First3DPoint(GeoPoint*, std::uint8_t*) { return E_NOTIMPL; }
HRESULT CMetricsEntry::Next3DPoint(GeoPoint*, std::uint8_t*) { return E_NOTIMPL; }

// ---- features ----

Variant AttributeVariant(const Attribute& a, const IGeoDatabaseDictionary* dict)
{
    // Without a dictionary the type is unknown and the dictionary-driven cases below are skipped.
    const AttributeValueType type = dict ? dict->attributeValueType(a.code) : AttributeValueType::Unknown;
    if (const auto* i = std::get_if<std::int32_t>(&a.value)) {
        // For a byte attribute 7 becomes a VT_UI1, while 300 does not fit and falls through to the
        // general conversion at the end.
        if (type == AttributeValueType::UnsignedByte && *i >= 0 && *i <= 255) return Variant::integer(VT_UI1, *i);
        if (type == AttributeValueType::Float) return Variant::real(VT_R8, *i);
        // A list attribute may arrive as a single integer; 6 becomes a byte array with the one
        // element 6, so that its type matches longer lists.
        if (type == AttributeValueType::Array && *i >= 0 && *i <= 255) {
            const std::vector<std::uint8_t> one{static_cast<std::uint8_t>(*i)};
            return Variant::arrayOf(VT_UI1, one);
        }
    }
    // Lists are judged by their values and not by the dictionary: 3, 4 becomes a byte array, while
    // a list with 300 in it, or an empty one, goes to the general conversion.
    if (const auto* l = std::get_if<std::vector<std::int32_t>>(&a.value); l && !l->empty()) {
        if (std::all_of(l->begin(), l->end(), [](std::int32_t v) { return v >= 0 && v <= 255; })) {
            std::vector<std::uint8_t> bytes(l->begin(), l->end());
            return Variant::arrayOf(VT_UI1, bytes);
        }
    }
    return toVariant(a.value);
}

AttributeList EngineAttributes(const CAttributeEntry::CList& list)
{
    AttributeList out;
    // The dictionary is not consulted on the way back; fromVariant works from the stored value
    // alone.
    for (const auto& e : list) out.push_back({e->code, fromVariant(e->value)});
    return out;
}

void CFeatureEntry::ClearFeature()
{
    // Leaves an empty geometry of kind 0. The related features of a CGeoFeature are not touched
    // here; Load and the destructor clear them separately.
    metrics.Reset(0);
    attributes.Clear();
    classCode = -1;
    id = ObjectId{};
}

HRESULT CFeatureEntry::LoadFromGeoObject(const IGeoObject* object, const IGeoDatabaseDictionary* dict)
{
    // Cleared before the null check, so a failed call does not leave the previous object's data
    // behind.
    ClearFeature();
    if (!object) return E_POINTER;
    id = object->id();
    classCode = object->classCode();
    HRESULT hr = LoadAttributes(object, dict);
    if (Failed(hr)) return hr;
    const HRESULT metricsResult = LoadMetrics(object);
    // On a geometry failure the id, class code and attributes already loaded stay in place.
    return Failed(metricsResult) ? metricsResult : hr;
}

HRESULT CFeatureEntry::LoadAttributes(const IGeoObject* object, const IGeoDatabaseDictionary* dict)
{
    attributes.Clear();
    if (!object) return E_POINTER;
    // Set keeps the codes unique: when the object repeats a code, the later value wins if it has
    // the same type and is dropped otherwise.
    for (const auto& a : object->attributes()) attributes.Set(a.code, AttributeVariant(a, dict));
    return S_OK;
}

HRESULT CFeatureEntry::LoadMetrics(const IGeoObject* object)
{
    metrics.Reset(0);
    if (!object) return E_POINTER;
    const auto stream = packMetrics(object->geometry());
    try {
        metrics.Unpack(stream.data(), stream.size());
    } catch (const ComError& e) {
        return e.code();
    }
    return S_OK;
}

HRESULT CFeatureEntry::PackMetrics(std::vector<std::uint8_t>* out) const
{
    if (!out) return E_POINTER;
    // Old contents are dropped first, so that the vector holds this feature's stream alone.
    out->clear();
    metrics.Pack(out);
    return S_OK;
}

CGeoFeature::~CGeoFeature()
{
    related.Clear();
    ClearFeature();
}

HRESULT CGeoFeature::Load(IGeoDatabase& db, const IGeoObject* object, int maxDepth)
{
    related.Clear();
    std::vector<ObjectId> seen;
    const HRESULT hr = LoadFromGeoObject(object, db.dictionary().get());
    // Also stops a null object here, before LoadOnce dereferences it.
    if (hr != S_OK && hr != S_FALSE) return hr;
    // The root's own id counts as seen, otherwise a mutual peer relation would load the root again
    // below itself.
    seen.push_back(id);
    return LoadOnce(db, object, maxDepth, seen);
}

HRESULT CGeoFeature::LoadOnce(IGeoDatabase& db, const IGeoObject* object, int depth, std::vector<ObjectId>& seen)
{
    // The depth counts down per level: a call with 1 loads the directly related objects, whose own
    // calls get 0 and stop here.
    if (depth <= 0) return S_OK;
    const auto dict = db.dictionary();
    // This level's objects are claimed first, so that an object held by
    // this one directly is not taken as a peer of one of its siblings.
    std::vector<GeoObjectPtr> level;
    for (const auto& r : object->relations()) {
        // The objects this one holds, and its peers; never its masters.
        if (!r.otherIsChild && r.kind != RelationKind::Peer) continue;
        if (std::find(seen.begin(), seen.end(), r.other) != seen.end()) continue;
        // The id is claimed before the lookup, so an object that cannot be fetched is not tried
        // again from another branch.
        seen.push_back(r.other);
        GeoObjectPtr other;
        if (Succeeded(db.object(r.other, other)) && other) level.push_back(std::move(other));
    }
    for (const auto& other : level) {
        auto feature = std::make_unique<CGeoFeature>();
        // The result is not checked, so a related object with unreadable geometry still joins the
        // tree with its id and attributes.
        feature->LoadFromGeoObject(other.get(), dict.get());
        // The seen list is shared by all branches. Siblings are handled in order, so an object
        // that two of them relate to hangs below the earlier one, provided the depth reaches it.
        feature->LoadOnce(db, other.get(), depth - 1, seen);
        related.Append(std::move(feature));
    }
    return S_OK;
}

HRESULT MakeAttributeArrays(const CFeatureEntry& feature, AttributeArrays* out)
{
    if (!out) return E_POINTER;
    *out = AttributeArrays{};
    if (feature.attributes.Count() == 0) return S_FALSE;
    for (const auto& e : feature.attributes) {
        // Values and codes are pushed together, so one index addresses the same attribute in both
        // arrays.
        out->values.push_back(e->value);
        out->codes.push_back(e->code);
    }
    out->count = feature.attributes.Count();
    return S_OK;
}

HRESULT FreeAttributeArrays(AttributeArrays* arrays)
{
    if (!arrays) return E_POINTER;
    *arrays = AttributeArrays{};
    return S_OK;
}

int RingOrientation(const GeoPoint* points, std::size_t count)
{
    // A line or a single point encloses nothing, so fewer than 3 points are undecided without
    // computing an area.
    if (!points || count < 3) return 2;
    const double area = ringSignedArea(points, count);
    // A negative area means clockwise. An area of exactly 0, such as a path that runs out and back
    // on itself, gives 2, so callers have to handle three answers and not two.
    if (area < 0) return 1;
    if (area > 0) return 0;
    return 2;
}

}  // namespace manualupdates::IntGeoObject
