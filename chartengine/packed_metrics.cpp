#include "chartengine/packed_metrics.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace chartengine {

namespace {

constexpr std::uint16_t kVtArrayI4 = VT_ARRAY | VT_I4;

class Out {
public:
    template <class T>
    void put(T v)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    std::vector<std::uint8_t> bytes;
};

class In {
public:
    In(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    template <class T>
    bool get(T& v)
    {
        if (n_ - pos_ < sizeof(T)) return false;
        std::memcpy(&v, d_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool skip(std::size_t n)
    {
        if (n_ - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    std::size_t left() const { return n_ - pos_; }
    std::size_t pos() const { return pos_; }
    const std::uint8_t* here() const { return d_ + pos_; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

void putAttribute(Out& o, const Attribute& a)
{
    o.put<std::int32_t>(a.code);
    if (const auto* i = std::get_if<std::int32_t>(&a.value)) {
        o.put<std::uint16_t>(VT_I4);
        o.put<std::int32_t>(*i);
    } else if (const auto* d = std::get_if<double>(&a.value)) {
        o.put<std::uint16_t>(VT_R8);
        o.put<double>(*d);
    } else if (const auto* s = std::get_if<std::string>(&a.value); s && !s->empty()) {
        const QString text = QString::fromUtf8(s->data(), static_cast<qsizetype>(s->size()));
        o.put<std::uint16_t>(VT_BSTR);
        o.put<std::int32_t>(static_cast<std::int32_t>(text.size()));
        for (QChar c : text) o.put<std::uint16_t>(c.unicode());
    } else if (const auto* l = std::get_if<std::vector<std::int32_t>>(&a.value); l && !l->empty()) {
        o.put<std::uint16_t>(kVtArrayI4);
        o.put<std::int32_t>(static_cast<std::int32_t>(l->size()));
        for (auto v : *l) o.put<std::int32_t>(v);
    } else {
        o.put<std::uint16_t>(VT_EMPTY);
    }
}

bool readAttribute(In& in, Attribute& a)
{
    std::int32_t code = 0;
    std::uint16_t type = 0;
    if (!in.get(code) || !in.get(type)) return false;
    a.code = code;
    a.value = std::monostate{};
    const auto elementSize = [](std::uint16_t t) -> std::size_t {
        switch (t) {
        case 16:
        case 17: return 1;  // VT_I1, VT_UI1
        case 2:
        case 18:
        case 11: return 2;  // VT_I2, VT_UI2, VT_BOOL
        case 3:
        case 19:
        case 4:
        case 22: return 4;  // VT_I4, VT_UI4, VT_R4, VT_INT
        case 5:
        case 7: return 8;  // VT_R8, VT_DATE
        default: return 0;
        }
    };
    if (type == VT_EMPTY) return true;
    if (type == VT_BSTR) {
        std::int32_t n = 0;
        if (!in.get(n) || n < 0 || in.left() < static_cast<std::size_t>(n) * 2) return false;
        QString s;
        s.reserve(n);
        for (std::int32_t i = 0; i < n; ++i) {
            std::uint16_t c = 0;
            in.get(c);
            s.append(QChar(c));
        }
        if (n > 0) a.value = s.toStdString();
        return true;
    }
    if (type & VT_ARRAY) {
        const std::size_t es = elementSize(static_cast<std::uint16_t>(type & ~VT_ARRAY));
        std::int32_t n = 0;
        if (es == 0 || !in.get(n) || n < 0 || in.left() < static_cast<std::size_t>(n) * es) return false;
        if ((type & ~VT_ARRAY) == VT_I4) {
            std::vector<std::int32_t> v(static_cast<std::size_t>(n));
            for (auto& x : v) in.get(x);
            if (n > 0) a.value = std::move(v);
            return true;
        }
        return in.skip(static_cast<std::size_t>(n) * es);
    }
    const std::size_t size = elementSize(type);
    if (size == 0) return false;  // unknown type: its size cannot be known
    if (type == VT_I4) {
        std::int32_t v = 0;
        in.get(v);
        a.value = v;
        return true;
    }
    if (type == VT_R8) {
        double v = 0;
        in.get(v);
        a.value = v;
        return true;
    }
    return in.skip(size);
}

bool readAttributeList(In& in, AttributeList& out)
{
    std::int32_t n = 0;
    if (!in.get(n) || n < 0 || static_cast<std::size_t>(n) > in.left() / 6) return false;
    for (std::int32_t i = 0; i < n; ++i) {
        Attribute a;
        if (!readAttribute(in, a)) return false;
        out.push_back(std::move(a));
    }
    return true;
}

// Twice the signed area; > 0 anticlockwise with x east, y north.
double signedArea(const GeoPoint* p, std::size_t n)
{
    double s = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        s += (static_cast<double>(p[j].lon) - p[i].lon) * (static_cast<double>(p[j].lat) + p[i].lat);
    return s;
}

void putRect(Out& o, const GeoPoint* p, std::size_t n)
{
    std::int32_t x0 = p[0].lon, y0 = p[0].lat, x1 = p[0].lon, y1 = p[0].lat;
    for (std::size_t i = 1; i < n; ++i) {
        x0 = std::min(x0, p[i].lon);
        y0 = std::min(y0, p[i].lat);
        x1 = std::max(x1, p[i].lon);
        y1 = std::max(y1, p[i].lat);
    }
    o.put(x0);
    o.put(y0);
    o.put(x1);
    o.put(y1);
}

void putEdge(Out& o, std::int32_t flags, std::vector<GeoPoint> points)
{
    o.zeros(16);
    o.put<std::int32_t>(flags);
    putRect(o, points.data(), points.size());
    o.put<std::int32_t>(static_cast<std::int32_t>(points.size()));
    for (const auto& p : points) {
        o.put(p.lon);
        o.put(p.lat);
    }
    o.put<std::int32_t>(0);  // no edge attributes
}

bool readEdge(In& in, std::vector<GeoPoint>& points, std::int32_t& flags)
{
    AttributeList ignored;
    std::int32_t n = 0;
    if (!in.skip(16) || !in.get(flags) || !in.skip(16) || !in.get(n)) return false;
    if (n <= 0 || in.left() < static_cast<std::size_t>(n) * 8) return false;  // an edge holds points
    points.resize(static_cast<std::size_t>(n));
    for (auto& p : points) {
        in.get(p.lon);
        in.get(p.lat);
    }
    if (flags & 0x01) std::reverse(points.begin(), points.end());  // used backwards
    return readAttributeList(in, ignored);
}

}  // namespace

std::vector<std::uint8_t> packAttribute(const Attribute& attribute)
{
    Out o;
    putAttribute(o, attribute);
    return std::move(o.bytes);
}

std::vector<std::uint8_t> packAttributes(const AttributeList& attributes)
{
    Out o;
    o.put<std::int32_t>(static_cast<std::int32_t>(attributes.size()));
    for (const auto& a : attributes) putAttribute(o, a);
    return std::move(o.bytes);
}

HRESULT unpackAttributes(const std::uint8_t* data, std::size_t size, AttributeList& out, std::size_t* consumed)
{
    out.clear();
    if (!data) return E_POINTER;
    In in(data, size);
    if (!readAttributeList(in, out)) {
        out.clear();
        return E_FAIL;
    }
    if (consumed) *consumed = in.pos();
    return S_OK;
}

std::vector<std::uint8_t> packMetrics(const Geometry& g)
{
    Out o;
    o.put<std::int32_t>(0);
    const bool supported =
        g.kind == GeometryKind::Point || g.kind == GeometryKind::Line || g.kind == GeometryKind::Area;
    o.put<std::int32_t>(static_cast<std::int32_t>(g.kind));
    if (!supported || g.points.empty()) return std::move(o.bytes);
    auto part = [&](std::size_t i) {
        return std::vector<GeoPoint>(g.points.begin() + static_cast<std::ptrdiff_t>(g.partBegin(i)),
                                     g.points.begin() + static_cast<std::ptrdiff_t>(g.partEnd(i)));
    };
    if (g.kind == GeometryKind::Point) {
        o.zeros(16);
        o.put(g.points[0].lon);
        o.put(g.points[0].lat);
        o.put<std::int32_t>(0);
    } else if (g.kind == GeometryKind::Line) {
        std::int32_t n = 0;
        for (std::size_t i = 0; i < g.partCount(); ++i) n += g.partEnd(i) > g.partBegin(i) ? 1 : 0;
        o.put(n);
        for (std::size_t i = 0; i < g.partCount(); ++i)
            if (g.partEnd(i) > g.partBegin(i)) putEdge(o, 0, part(i));
    } else {
        o.put<std::int32_t>(static_cast<std::int32_t>(g.faceCount()));
        for (std::size_t f = 0; f < g.faceCount(); ++f) {
            o.zeros(16);
            std::int32_t rings = 0;
            for (std::size_t r = g.facePartBegin(f); r < g.facePartEnd(f); ++r)
                rings += g.partEnd(r) > g.partBegin(r) ? 1 : 0;
            o.put(rings);
            for (std::size_t r = g.facePartBegin(f); r < g.facePartEnd(f); ++r) {
                auto points = part(r);
                if (points.empty()) continue;
                const bool outer = r == g.facePartBegin(f);
                const double area = signedArea(points.data(), points.size());
                if ((outer && area > 0) || (!outer && area < 0)) std::reverse(points.begin(), points.end());
                o.zeros(16);
                o.put<std::int32_t>(0);
                putRect(o, points.data(), points.size());
                o.put<std::int32_t>(1);
                putEdge(o, kEdgeFirstOfRing, std::move(points));
            }
        }
    }
    return std::move(o.bytes);
}

HRESULT unpackMetrics(const std::uint8_t* data, std::size_t size, Geometry& out, std::size_t* consumed)
{
    out = Geometry{};
    if (!data) return E_POINTER;
    In in(data, size);
    std::int32_t zero = -1, kind = 0;
    if (!in.get(zero)) return E_FAIL;
    if (zero != 0) {
        if (consumed) *consumed = 0;
        return S_FALSE;
    }
    if (!in.get(kind)) return E_FAIL;
    out.kind = static_cast<GeometryKind>(kind);
    auto fail = [&] {
        out = Geometry{};
        return E_FAIL;
    };
    if (kind == 1) {
        GeoPoint p;
        AttributeList ignored;
        if (!in.skip(16) || !in.get(p.lon) || !in.get(p.lat) || !readAttributeList(in, ignored)) return fail();
        out.points.push_back(p);
    } else if (kind == 2) {
        std::int32_t edges = 0;
        if (!in.get(edges) || edges < 0 || static_cast<std::size_t>(edges) > in.left() / 40) return fail();
        for (std::int32_t e = 0; e < edges; ++e) {
            std::vector<GeoPoint> pts;
            std::int32_t flags = 0;
            if (!readEdge(in, pts, flags)) return fail();
            out.partStarts.push_back(static_cast<std::uint32_t>(out.points.size()));
            out.points.insert(out.points.end(), pts.begin(), pts.end());
        }
    } else if (kind == 3) {
        std::int32_t faces = 0;
        if (!in.get(faces) || faces < 0 || static_cast<std::size_t>(faces) > in.left() / 20) return fail();
        for (std::int32_t f = 0; f < faces; ++f) {
            std::int32_t rings = 0;
            if (!in.skip(16) || !in.get(rings) || rings < 0 || static_cast<std::size_t>(rings) > in.left() / 40)
                return fail();
            out.faceStarts.push_back(static_cast<std::uint32_t>(out.partStarts.size()));
            for (std::int32_t r = 0; r < rings; ++r) {
                std::int32_t flags = 0, edges = 0;
                if (!in.skip(16) || !in.get(flags) || !in.skip(16) || !in.get(edges)) return fail();
                if (edges <= 0 || static_cast<std::size_t>(edges) > in.left() / 40)
                    return fail();  // a ring holds edges
                out.partStarts.push_back(static_cast<std::uint32_t>(out.points.size()));
                for (std::int32_t e = 0; e < edges; ++e) {
                    std::vector<GeoPoint> pts;
                    std::int32_t eflags = 0;
                    if (!readEdge(in, pts, eflags)) return fail();
                    // Consecutive edges of a ring share their end points.
                    const bool joins = !out.points.empty() && out.points.size() > out.partStarts.back() &&
                        out.points.back() == pts.front();
                    out.points.insert(out.points.end(), pts.begin() + (joins ? 1 : 0), pts.end());
                }
            }
        }
    }
    if (consumed) *consumed = in.pos();
    return S_OK;
}

}  // namespace chartengine
