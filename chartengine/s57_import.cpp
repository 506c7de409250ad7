#include "chartengine/s57_import.h"

#include "chartengine/manual_updates.h"

#include "chartengine/box_index.h"
#include "chartengine/dictionary.h"
#include "chartengine/exchange_set_files.h"
#include "chartengine/iso8211.h"
#include "chartengine/store.h"
#include "chartengine/usable_processors.h"
#include "core/crc32.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace chartengine {

namespace {

constexpr int kEmptyNumberMarker = 2147483641;  // GDAL's mark of an empty numeric value
constexpr int kClassCoverage = 302;             // M_COVR
constexpr std::size_t kMaxUpdates = 999;

// Collects GDAL's messages while a cell is read (thread-local handler).
struct GdalMessages {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;  // the first 50
    std::size_t warningCount = 0;
};

void CPL_STDCALL collectMessage(CPLErr level, CPLErrorNum, const char* message)
{
    auto* sink = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
    if (!sink) return;
    const std::string text = message ? message : "";
    if (level == CE_Warning) ++sink->warningCount;
    if (level >= CE_Failure) {
        if (sink->errors.size() < 50) sink->errors.push_back(text);
    } else if (level == CE_Warning) {
        if (sink->warnings.size() < 50) sink->warnings.push_back(text);
    }
}

class ScopedGdalMessages {
public:
    explicit ScopedGdalMessages(GdalMessages& sink) { CPLPushErrorHandlerEx(collectMessage, &sink); }
    ~ScopedGdalMessages() { CPLPopErrorHandler(); }
    ScopedGdalMessages(const ScopedGdalMessages&) = delete;
    ScopedGdalMessages& operator=(const ScopedGdalMessages&) = delete;
};

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines) {
        if (!s.empty()) s += '\n';
        s += l;
    }
    return s;
}

// A temporary folder removed on destruction.
class StagingFolder {
public:
    StagingFolder()
    {
        std::string templ = (fs::temp_directory_path() / "chartimport-XXXXXX").string();
        if (char* p = mkdtemp(templ.data())) path_ = p;
    }
    ~StagingFolder()
    {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One feature as the reader hands it to the writer: geometry and
// attributes already in the store's encoding (made on the reading thread).
struct ParsedObject {
    ObjectId id;
    std::int32_t classCode = 0;
    GeometryKind kind = GeometryKind::None;
    GeoRect bounds;
    std::string geometry;                                 // store::encodeGeometry
    std::string attributes;                               // store::encodeAttributes
    std::vector<std::pair<ObjectId, std::int32_t>> refs;  // LNAM_REFS with RIND
};

struct ParsedCell {
    DatasetInfo info;
    std::size_t objectCount = 0;
    std::vector<std::string> warnings;
    // GDAL's reports of geometry it could not build (missing spatial
    // records, polygons that failed to assemble): geometry was lost.
    std::vector<std::string> lostGeometry;
    std::size_t lostGeometryCount = 0;
    // Positions off the earth, and bounds of every object for the check
    // against the cell's coverage.
    std::size_t badCoordinates = 0;
    std::string firstBadObject;
    std::vector<std::pair<ObjectId, GeoRect>> objectBounds;
};

// GDAL's S-57 reader says so when a feature's geometry cannot be built.
bool meansLostGeometry(const std::string& message)
{
    for (const char* text : {"spatial record", "Polygon assembly", "AssembleAreaGeometry", "AssembleLineGeometry",
                             "Edges in Face", "FetchLine() failed", "FetchPoint() failed"})
        if (message.find(text) != std::string::npos) return true;
    return false;
}

void addRing(const OGRLinearRing& ring, Geometry& g)
{
    g.partStarts.push_back(static_cast<std::uint32_t>(g.points.size()));
    const int n = ring.getNumPoints();
    for (int i = 0; i < n; ++i) g.points.push_back({core::deg2nrm(ring.getX(i)), core::deg2nrm(ring.getY(i))});
}

void addPolygon(const OGRPolygon& poly, Geometry& g)
{
    if (poly.IsEmpty()) return;
    g.faceStarts.push_back(static_cast<std::uint32_t>(g.partStarts.size()));
    addRing(*poly.getExteriorRing(), g);
    for (int i = 0; i < poly.getNumInteriorRings(); ++i) addRing(*poly.getInteriorRing(i), g);
}

void addLine(const OGRLineString& line, Geometry& g)
{
    const int n = line.getNumPoints();
    if (n == 0) return;
    g.partStarts.push_back(static_cast<std::uint32_t>(g.points.size()));
    for (int i = 0; i < n; ++i) g.points.push_back({core::deg2nrm(line.getX(i)), core::deg2nrm(line.getY(i))});
}

// True when every vertex of the geometry is a position on the earth.
bool coordinatesInRange(const OGRGeometry* geom)
{
    if (!geom || geom->IsEmpty()) return true;
    OGREnvelope e;
    geom->getEnvelope(&e);
    auto ok = [](double v, double limit) { return std::isfinite(v) && v >= -limit && v <= limit; };
    return ok(e.MinX, 180) && ok(e.MaxX, 180) && ok(e.MinY, 90) && ok(e.MaxY, 90);
}

Geometry convertGeometry(const OGRGeometry* geom)
{
    Geometry g;
    if (!geom || geom->IsEmpty()) return g;
    switch (wkbFlatten(geom->getGeometryType())) {
    case wkbPoint: {
        const auto* p = geom->toPoint();
        g.kind = GeometryKind::Point;
        g.points.push_back({core::deg2nrm(p->getX()), core::deg2nrm(p->getY())});
        break;
    }
    case wkbMultiPoint: {
        g.kind = GeometryKind::PointSet;
        for (const auto* p : *geom->toMultiPoint()) {
            g.points.push_back({core::deg2nrm(p->getX()), core::deg2nrm(p->getY())});
            g.depths.push_back(p->getZ());
        }
        break;
    }
    case wkbLineString:
        g.kind = GeometryKind::Line;
        addLine(*geom->toLineString(), g);
        break;
    case wkbMultiLineString:
        g.kind = GeometryKind::Line;
        for (const auto* l : *geom->toMultiLineString()) addLine(*l, g);
        break;
    case wkbPolygon:
        g.kind = GeometryKind::Area;
        addPolygon(*geom->toPolygon(), g);
        break;
    case wkbMultiPolygon:
        g.kind = GeometryKind::Area;
        for (const auto* p : *geom->toMultiPolygon()) addPolygon(*p, g);
        break;
    default: break;
    }
    if (g.points.empty()) g = Geometry{};
    return g;
}

bool parseLnam(const char* hex, std::uint16_t& agen, std::uint32_t& fidn, std::uint16_t& fids)
{
    if (!hex || std::strlen(hex) != 16) return false;
    auto part = [&](int begin, int len, std::uint32_t& out) {
        auto [p, ec] = std::from_chars(hex + begin, hex + begin + len, out, 16);
        return ec == std::errc() && p == hex + begin + len;
    };
    std::uint32_t a = 0, n = 0, s = 0;
    if (!part(0, 4, a) || !part(4, 8, n) || !part(12, 4, s)) return false;
    agen = static_cast<std::uint16_t>(a);
    fidn = n;
    fids = static_cast<std::uint16_t>(s);
    return true;
}

// How one OGR field maps onto an attribute.
struct FieldMap {
    int index = -1;
    std::int32_t code = 0;
    char type = 'A';
};

struct LayerMap {
    int objl = -1, agen = -1, fidn = -1, fids = -1, lnamRefs = -1, rind = -1;
    std::vector<FieldMap> attributes;
};

LayerMap mapLayer(OGRFeatureDefn* defn, const S57Dictionary& dict)
{
    LayerMap m;
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
        const std::string name = defn->GetFieldDefn(i)->GetNameRef();
        if (name == "OBJL")
            m.objl = i;
        else if (name == "AGEN")
            m.agen = i;
        else if (name == "FIDN")
            m.fidn = i;
        else if (name == "FIDS")
            m.fids = i;
        else if (name == "LNAM_REFS")
            m.lnamRefs = i;
        else if (name == "FFPT_RIND")
            m.rind = i;
        else if (name == "RCID" || name == "PRIM" || name == "GRUP" || name == "RVER" || name == "LNAM")
            continue;
        else {
            const std::int32_t code = dict.attributeCode(name);
            if (code < 0) continue;
            m.attributes.push_back({i, code, dict.attributeType(code)});
        }
    }
    return m;
}

// One value of a list attribute; a text that is no number or lies outside
// the range of a list value is unknown (0), never converted blindly.
std::int32_t listValue(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::int32_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

std::vector<std::int32_t> parseIntList(OGRFeature& f, int index)
{
    std::vector<std::int32_t> out;
    const OGRFieldType t = f.GetFieldDefnRef(index)->GetType();
    if (t == OFTIntegerList) {
        int n = 0;
        const int* v = f.GetFieldAsIntegerList(index, &n);
        out.assign(v, v + n);
    } else if (t == OFTStringList) {
        for (char** s = f.GetFieldAsStringList(index); s && *s; ++s) out.push_back(listValue(*s));
    } else {
        const std::string s = f.GetFieldAsString(index);
        std::size_t pos = 0;
        while (pos < s.size()) {
            const std::size_t comma = s.find(',', pos);
            out.push_back(listValue(std::string_view(s).substr(pos, comma - pos)));
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    return out;
}

void readAttributes(OGRFeature& f, const LayerMap& m, AttributeList& out)
{
    for (const auto& fm : m.attributes) {
        if (!f.IsFieldSet(fm.index)) continue;
        Attribute a;
        a.code = fm.code;
        if (f.IsFieldNull(fm.index)) {
            out.push_back(std::move(a));
            continue;
        }
        switch (fm.type) {
        case 'E':
        case 'I': {
            const int v = f.GetFieldAsInteger(fm.index);
            if (v != kEmptyNumberMarker) a.value = static_cast<std::int32_t>(v);
            break;
        }
        case 'F': {
            const double v = f.GetFieldAsDouble(fm.index);
            if (v != static_cast<double>(kEmptyNumberMarker)) a.value = v;
            break;
        }
        case 'L': {
            auto list = parseIntList(f, fm.index);
            if (!list.empty()) a.value = std::move(list);
            break;
        }
        default: {
            std::string s = f.GetFieldAsString(fm.index);
            if (!s.empty()) a.value = std::move(s);
            break;
        }
        }
        out.push_back(std::move(a));
    }
}

void readDsid(OGRFeature& f, DatasetInfo& info)
{
    auto str = [&](const char* name) {
        const int i = f.GetFieldIndex(name);
        return i >= 0 && f.IsFieldSetAndNotNull(i) ? std::string(f.GetFieldAsString(i)) : std::string();
    };
    auto num = [&](const char* name) {
        const int i = f.GetFieldIndex(name);
        return i >= 0 && f.IsFieldSetAndNotNull(i) ? f.GetFieldAsInteger(i) : 0;
    };
    info.fileName = str("DSID_DSNM");
    info.exchangePurpose = num("DSID_EXPP");
    info.intendedUsage = num("DSID_INTU");
    info.edition = str("DSID_EDTN");
    info.updateNumber = str("DSID_UPDN");
    info.updateDate = str("DSID_UADT");
    info.issueDate = str("DSID_ISDT");
    info.productSpec = str("DSID_PRED");
    info.producingAgency = num("DSID_AGEN");
    info.comment = str("DSID_COMT");
    info.horizontalDatum = num("DSPM_HDAT");
    info.verticalDatum = num("DSPM_VDAT");
    info.soundingDatum = num("DSPM_SDAT");
    info.compilationScale = static_cast<std::uint32_t>(num("DSPM_CSCL"));
    info.depthUnits = num("DSPM_DUNI");
    info.heightUnits = num("DSPM_HUNI");
    info.positionUnits = num("DSPM_PUNI");
    info.coordinateUnits = num("DSPM_COUN");
    info.coordinateFactor = num("DSPM_COMF");
    info.soundingFactor = num("DSPM_SOMF");
}

GeoRect unite(const GeoRect& a, const GeoRect& b, bool first)
{
    if (first) return b;
    return {{std::min(a.min.lon, b.min.lon), std::min(a.min.lat, b.min.lat)},
            {std::max(a.max.lon, b.max.lon), std::max(a.max.lat, b.max.lat)}};
}

// Objects handed from the reading thread to the writing one, in batches.
class ObjectQueue {
public:
    static constexpr std::size_t kBatch = 256;
    // Batches a reader may hold ahead of the writer: a cell read ahead of
    // its turn waits here once this much of it is read (65,536 objects).
    static constexpr std::size_t kMaxQueued = 256;

    // A cell read on the importing thread itself is read whole before its
    // objects are taken: nothing could make room.
    void setUnbounded()
    {
        std::lock_guard lock(mutex_);
        unbounded_ = true;
    }
    void push(std::vector<ParsedObject>&& batch)
    {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return unbounded_ || queue_.size() < kMaxQueued || abandoned_; });
        if (abandoned_) return;
        queue_.push_back(std::move(batch));
        ready_.notify_one();
    }
    void finish()
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_all();
    }
    // The writer gave up: the reader's pushes return at once from now on.
    void abandon()
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        queue_.clear();
        space_.notify_all();
    }
    bool abandoned() const
    {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }
    bool pop(std::vector<ParsedObject>& batch)
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || finished_; });
        if (queue_.empty()) return false;
        batch = std::move(queue_.front());
        queue_.pop_front();
        space_.notify_one();
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<std::vector<ParsedObject>> queue_;
    bool finished_ = false;
    bool abandoned_ = false;
    bool unbounded_ = false;
};

// Reads a staged cell through GDAL.  false with the error lines on failure.
bool readCell(const std::string& stagedBase, const std::string& name, const S57Dictionary& dict, ParsedCell& cell,
              ObjectQueue& sink, std::vector<std::string>& errors)
{
    static std::once_flag registered;
    std::call_once(registered, [] { RegisterOGRS57(); });
    GdalMessages messages;
    {
        ScopedGdalMessages scope(messages);
        const char* drivers[] = {"S57", nullptr};
        const char* options[] = {"UPDATES=APPLY",
                                 "LNAM_REFS=ON",
                                 "SPLIT_MULTIPOINT=OFF",
                                 "ADD_SOUNDG_DEPTH=OFF",
                                 "RETURN_PRIMITIVES=OFF",
                                 "RETURN_LINKAGES=OFF",
                                 "PRESERVE_EMPTY_NUMBERS=ON",
                                 "RECODE_BY_DSSI=ON",
                                 nullptr};
        std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(
            GDALOpenEx(stagedBase.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr)));
        if (!ds) {
            errors = messages.errors;
            errors.insert(errors.begin(), "GDAL cannot open the cell");
            return false;
        }
        bool haveDsid = false;
        bool firstBounds = true;
        std::vector<ParsedObject> batch;
        for (int li = 0; li < ds->GetLayerCount(); ++li) {
            OGRLayer* layer = ds->GetLayer(li);
            const std::string layerName = layer->GetName();
            layer->ResetReading();
            if (layerName == "DSID") {
                std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
                if (f) {
                    readDsid(*f, cell.info);
                    haveDsid = true;
                }
                continue;
            }
            const LayerMap m = mapLayer(layer->GetLayerDefn(), dict);
            if (m.objl < 0 || m.agen < 0 || m.fidn < 0 || m.fids < 0) continue;  // primitives or unknown layers
            for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
                ParsedObject o;
                o.classCode = f->GetFieldAsInteger(m.objl);
                o.id = ObjectId::fromLongName(static_cast<std::uint16_t>(f->GetFieldAsInteger(m.agen)),
                                              static_cast<std::uint32_t>(f->GetFieldAsInteger(m.fidn)),
                                              static_cast<std::uint16_t>(f->GetFieldAsInteger(m.fids)), name);
                if (!coordinatesInRange(f->GetGeometryRef())) {
                    if (cell.badCoordinates++ == 0)
                        cell.firstBadObject = std::string(layerName) + " " + o.id.guidText();
                    continue;  // the cell fails below; nothing of it is kept
                }
                const Geometry geometry = convertGeometry(f->GetGeometryRef());
                o.kind = geometry.kind;
                o.bounds = geometry.bounds();
                if (o.kind != GeometryKind::None) {
                    cell.objectBounds.emplace_back(o.id, o.bounds);
                    cell.info.bounds = unite(cell.info.bounds, o.bounds, firstBounds);
                    firstBounds = false;
                }
                AttributeList attributes;
                readAttributes(*f, m, attributes);
                if (m.lnamRefs >= 0 && f->IsFieldSetAndNotNull(m.lnamRefs)) {
                    char** refs = f->GetFieldAsStringList(m.lnamRefs);
                    int nr = 0;
                    const int* rind = m.rind >= 0 ? f->GetFieldAsIntegerList(m.rind, &nr) : nullptr;
                    for (int i = 0; refs && refs[i]; ++i) {
                        std::uint16_t agen = 0, fids = 0;
                        std::uint32_t fidn = 0;
                        if (!parseLnam(refs[i], agen, fidn, fids)) {
                            cell.warnings.push_back(std::string("malformed feature pointer ") + refs[i]);
                            continue;
                        }
                        o.refs.emplace_back(ObjectId::fromLongName(agen, fidn, fids, name),
                                            rind && i < nr ? rind[i] : static_cast<std::int32_t>(RelationKind::Peer));
                    }
                }
                if (o.classCode == kClassCoverage && geometry.kind == GeometryKind::Area) {
                    AttributeValue catcov;
                    for (const auto& a : attributes)
                        if (a.code == dict.attributeCode("CATCOV")) catcov = a.value;
                    if (std::holds_alternative<std::int32_t>(catcov) && std::get<std::int32_t>(catcov) == 1) {
                        for (std::size_t face = 0; face < geometry.faceCount(); ++face) {
                            CoveragePolygon poly;
                            for (std::size_t part = geometry.facePartBegin(face); part < geometry.facePartEnd(face);
                                 ++part) {
                                poly.emplace_back(
                                    geometry.points.begin() + static_cast<std::ptrdiff_t>(geometry.partBegin(part)),
                                    geometry.points.begin() + static_cast<std::ptrdiff_t>(geometry.partEnd(part)));
                            }
                            cell.info.coverage.push_back(std::move(poly));
                        }
                    }
                }
                o.geometry = store::encodeGeometry(geometry);
                o.attributes = store::encodeAttributes(attributes);
                batch.push_back(std::move(o));
                ++cell.objectCount;
                if (batch.size() >= ObjectQueue::kBatch) {
                    sink.push(std::move(batch));
                    batch = {};
                    if (sink.abandoned()) return false;
                }
            }
        }
        if (!batch.empty()) sink.push(std::move(batch));
        if (!haveDsid) messages.errors.push_back("the cell has no dataset identification (DSID)");
    }
    std::size_t otherWarnings = 0;
    for (const auto& w : messages.warnings) {
        if (meansLostGeometry(w)) {
            cell.lostGeometry.push_back(w);
        } else {
            cell.warnings.push_back(w);
            ++otherWarnings;
        }
    }
    // Beyond the first 50 messages only their number is known: counted as
    // lost geometry when the kept ones were all of that kind.
    const std::size_t unseen = messages.warningCount - messages.warnings.size();
    cell.lostGeometryCount = cell.lostGeometry.size() + (otherWarnings == 0 ? unseen : 0);
    if (unseen > 0) cell.warnings.push_back(std::to_string(unseen) + " more messages of GDAL not shown");
    if (!messages.errors.empty()) {
        errors = messages.errors;
        return false;
    }
    return true;
}

// Writes one dataset in one transaction: begin() replaces any dataset of the
// same name, add() stores objects as they come, finish() stores the dataset
// record, the R*Tree boxes and the relations; nothing is visible to readers
// before commit(), and the destructor rolls back what was not committed.
class CellWriter {
public:
    // `c` is the import's one connection to the chart set (see
    // CatalogueManager::chartSet()), with no transaction open.
    explicit CellWriter(store::Connection& c) : c_(c) {}
    ~CellWriter()
    {
        if (open_) {
            try {
                c_.exec("ROLLBACK");
            } catch (...) {}
        }
    }
    CellWriter(const CellWriter&) = delete;
    CellWriter& operator=(const CellWriter&) = delete;

    void begin(const std::string& name)
    {
        c_.exec("BEGIN IMMEDIATE");
        open_ = true;
        name_ = name;
        // A chart set written before the packed index gets its table with
        // this dataset, or not at all.
        store::ensureDatasetBoxes(c_);
        auto old = c_.prepare("SELECT dsid FROM datasets WHERE name = ?");
        old.bind(1, name);
        if (old.step()) {
            const std::int64_t dsid = old.integer(0);
            for (const char* sql : {"DELETE FROM relations WHERE parent IN (SELECT oid FROM objects WHERE dsid = ?1)",
                                    "DELETE FROM object_boxes WHERE oid IN (SELECT oid FROM objects WHERE dsid = ?1)",
                                    "DELETE FROM objects WHERE dsid = ?1", "DELETE FROM dataset_boxes WHERE dsid = ?1",
                                    "DELETE FROM datasets WHERE dsid = ?1"}) {
                auto st = c_.prepare(sql);
                st.bind(1, dsid);
                st.step();
            }
        }
        auto ds = c_.prepare("INSERT INTO datasets(name) VALUES(?)");
        ds.bind(1, name);
        ds.step();
        dsid_ = c_.lastInsertId();
        insert_ = c_.prepare(
            "INSERT INTO objects(id, dsid, class, kind, min_lon, min_lat, max_lon, max_lat, geometry, attributes)"
            " VALUES(?,?,?,?,?,?,?,?,?,?)");
    }

    void add(const std::vector<ParsedObject>& batch)
    {
        for (const auto& o : batch) {
            if (oids_.count(o.id)) {
                warnings_.push_back("duplicate feature id " + o.id.guidText() + " left out");
                continue;
            }
            const std::string& g = o.geometry;
            const std::string& a = o.attributes;
            auto& st = insert_;
            st.reset();
            st.bindBlobInPlace(1, o.id.bytes.data(), o.id.bytes.size())
                .bind(2, dsid_)
                .bind(3, std::int64_t{o.classCode});
            st.bind(4, std::int64_t{static_cast<std::int32_t>(o.kind)});
            st.bind(5, std::int64_t{o.bounds.min.lon}).bind(6, std::int64_t{o.bounds.min.lat});
            st.bind(7, std::int64_t{o.bounds.max.lon}).bind(8, std::int64_t{o.bounds.max.lat});
            st.bindBlobInPlace(9, g.data(), g.size()).bindBlobInPlace(10, a.data(), a.size());
            st.step();
            const std::int64_t oid = c_.lastInsertId();
            oids_[o.id] = oid;
            // The dataset's index is packed once every box is known.
            if (o.kind != GeometryKind::None) boxes_.push_back({oid, o.bounds});
            for (const auto& ref : o.refs) refs_.push_back({o.id, ref.first, ref.second});
            ++count_;
        }
    }

    void finish(const DatasetInfo& i, const std::string& importStamp)
    {
        auto ds = c_.prepare(
            "UPDATE datasets SET file_name=?, expp=?, intu=?, edition=?, update_number=?, update_date=?, issue_date=?,"
            " product_spec=?, agency=?, comment=?, hdat=?, vdat=?, sdat=?, cscl=?, duni=?, huni=?, puni=?, coun=?,"
            " comf=?, somf=?, scale=?, level=?, not_usable=?, cancel_state=?, mixed_scale=?, source_kind=?,"
            " min_lon=?, min_lat=?, max_lon=?, max_lat=?, coverage=?, imported_at=? WHERE dsid=?");
        int k = 1;
        ds.bind(k++, i.fileName);
        ds.bind(k++, std::int64_t{i.exchangePurpose});
        ds.bind(k++, std::int64_t{i.intendedUsage});
        for (const std::string* text : {&i.edition, &i.updateNumber, &i.updateDate, &i.issueDate, &i.productSpec})
            ds.bind(k++, *text);
        ds.bind(k++, std::int64_t{i.producingAgency});
        ds.bind(k++, i.comment);
        for (std::int64_t v :
             {std::int64_t{i.horizontalDatum},  std::int64_t{i.verticalDatum},   std::int64_t{i.soundingDatum},
              std::int64_t{i.compilationScale}, std::int64_t{i.depthUnits},      std::int64_t{i.heightUnits},
              std::int64_t{i.positionUnits},    std::int64_t{i.coordinateUnits}, std::int64_t{i.coordinateFactor},
              std::int64_t{i.soundingFactor},   std::int64_t{i.scale},           std::int64_t{i.level},
              std::int64_t{i.notUsable},        std::int64_t{i.cancelState},     std::int64_t{i.mixedScaleWord},
              std::int64_t{i.sourceKind},       std::int64_t{i.bounds.min.lon},  std::int64_t{i.bounds.min.lat},
              std::int64_t{i.bounds.max.lon},   std::int64_t{i.bounds.max.lat}})
            ds.bind(k++, v);
        const std::string coverage = store::encodeCoverage(i.coverage);
        ds.bindBlob(k++, coverage.data(), coverage.size());
        ds.bind(k++, importStamp);
        ds.bind(k++, dsid_);
        ds.step();

        if (!boxes_.empty()) {
            GeoRect all = boxes_.front().box;
            for (const auto& b : boxes_) all = unite(all, b.box, false);
            const std::string packed = PackedBoxIndex::encode(std::move(boxes_));
            boxes_ = {};
            auto index = c_.prepare(
                "INSERT INTO dataset_boxes(dsid, min_lon, min_lat, max_lon, max_lat, boxes) VALUES(?,?,?,?,?,?)");
            index.bind(1, dsid_).bind(2, std::int64_t{all.min.lon}).bind(3, std::int64_t{all.min.lat});
            index.bind(4, std::int64_t{all.max.lon}).bind(5, std::int64_t{all.max.lat});
            index.bindBlob(6, packed.data(), packed.size());
            index.step();
        }

        auto rel = c_.prepare("INSERT INTO relations(parent, child, kind) VALUES(?,?,?)");
        for (const auto& r : refs_) {
            const auto parent = oids_.find(r.parent);
            const auto child = oids_.find(r.child);
            if (parent == oids_.end()) continue;
            if (child == oids_.end()) {
                warnings_.push_back("feature " + r.parent.guidText() + " points at missing feature " +
                                    r.child.guidText());
                continue;
            }
            rel.reset();
            rel.bind(1, parent->second).bind(2, child->second).bind(3, std::int64_t{r.kind});
            rel.step();
        }
    }

    void commit()
    {
        insert_ = store::Statement();
        // The mariner's manual updates of the dataset go onto the new edition.
        manualUpdateLog_ = manual_updates::reapply(c_, name_);
        c_.exec("COMMIT");
        open_ = false;
    }

    std::size_t count() const { return count_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::vector<std::string>& manualUpdateLog() const { return manualUpdateLog_; }

private:
    struct Ref {
        ObjectId parent, child;
        std::int32_t kind;
    };
    store::Connection& c_;
    std::string name_;
    std::vector<std::string> manualUpdateLog_;
    store::Statement insert_;
    std::vector<IndexedBox> boxes_;
    bool open_ = false;
    std::int64_t dsid_ = 0;
    struct IdHash {
        std::size_t operator()(const ObjectId& id) const
        {
            std::uint64_t a = 0, b = 0;
            std::memcpy(&a, id.bytes.data(), 8);
            std::memcpy(&b, id.bytes.data() + 8, 8);
            return std::hash<std::uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
        }
    };
    std::unordered_map<ObjectId, std::int64_t, IdHash> oids_;
    std::vector<Ref> refs_;
    std::vector<std::string> warnings_;
    std::size_t count_ = 0;
};

// Holds a file against the CRC its catalogue entry gives (CRC-32 as eight
// hexadecimal digits).  Empty when it matches or the entry gives none.
std::string checkCrc(const fs::path& file, const std::string& expectedText)
{
    std::string want;
    for (char c : expectedText)
        if (c != ' ') want.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (want.empty()) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read the file to check its CRC";
    std::uint32_t crc = core::kCrc32StandardStart;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n) crc = core::Crc32Update(buffer.data(), n, crc);
    }
    char got[16];
    std::snprintf(got, sizeof got, "%08X", crc ^ 0xFFFFFFFFu);
    if (want == got) return {};
    return "CRC " + std::string(got) + " does not match the catalogue's " + want + " (the file is damaged)";
}

// Dataset identification read straight from the ISO 8211 file.
struct CellHeader {
    std::string name, edition, update;
};

// The number a DSSI subfield declares, -1 when absent or no number.
long long declaredCount(const Iso8211File::Field& dssi, const char* label)
{
    const std::string text = dssi.value(label);
    long long v = -1;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() && v >= 0 ? v : -1;
}

// Reads the dataset identification and checks that the file holds every
// record its dataset structure information declares: a file cut at a
// record boundary is whole as ISO 8211 but misses records.
bool readHeader(const std::string& path, CellHeader& h, std::string& error)
{
    Iso8211File::Record first;
    RecordCounts counts;
    if (!Iso8211File::scan(path, error, &first, &counts)) return false;
    const auto* dsid = Iso8211File::find(first, "DSID");
    if (!dsid) {
        error = "no dataset identification record";
        return false;
    }
    h.name = dsid->value("DSNM");
    h.edition = dsid->value("EDTN");
    h.update = dsid->value("UPDN");
    const auto* dssi = Iso8211File::find(first, "DSSI");
    if (!dssi) {
        error = "no dataset structure information (DSSI)";
        return false;
    }
    long long features = 0;
    for (const char* label : {"NOMR", "NOCR", "NOGR", "NOLR"}) {
        const long long n = declaredCount(*dssi, label);
        if (n < 0) {
            error = std::string("dataset structure information without a valid ") + label;
            return false;
        }
        features += n;
    }
    struct Expected {
        const char* what;
        long long declared;
        std::size_t found;
    };
    const Expected expected[] = {
        {"feature records", features, counts.features},
        {"isolated nodes", declaredCount(*dssi, "NOIN"), counts.isolatedNodes},
        {"connected nodes", declaredCount(*dssi, "NOCN"), counts.connectedNodes},
        {"edges", declaredCount(*dssi, "NOED"), counts.edges},
        {"faces", declaredCount(*dssi, "NOFA"), counts.faces},
    };
    for (const auto& e : expected) {
        if (e.declared > static_cast<long long>(e.found)) {
            error = "incomplete file: it declares " + std::to_string(e.declared) + " " + e.what + " but holds " +
                std::to_string(e.found);
            return false;
        }
    }
    return true;
}

// A cell's objects must lie on and near its coverage: an object far
// outside it (more than the coverage's own extent away) has corrupted
// coordinates.  Returns the number of such objects and the first one.
std::size_t objectsFarOutside(const ParsedCell& cell, std::string& first)
{
    if (cell.info.coverage.empty()) return 0;
    GeoRect box;
    bool firstPoint = true;
    for (const auto& poly : cell.info.coverage)
        for (const auto& ring : poly)
            for (const auto& p : ring) {
                box = unite(box, GeoRect{p, p}, firstPoint);
                firstPoint = false;
            }
    if (firstPoint) return 0;
    const std::int64_t minMargin = core::deg2nrm(0.05);
    const std::int64_t mx = std::max<std::int64_t>(std::int64_t{box.max.lon} - box.min.lon, minMargin);
    const std::int64_t my = std::max<std::int64_t>(std::int64_t{box.max.lat} - box.min.lat, minMargin);
    std::size_t n = 0;
    for (const auto& [id, b] : cell.objectBounds) {
        const bool outside = b.min.lon < box.min.lon - mx || b.max.lon > box.max.lon + mx ||
            b.min.lat < box.min.lat - my || b.max.lat > box.max.lat + my;
        if (outside && n++ == 0) first = id.guidText();
    }
    return n;
}

// What the checks of a cell's files found before anything is read.  Made
// on a reading thread; the events and decisions follow on the importing
// thread when the cell's turn comes.
struct CellCheck {
    std::string fatal;                 // the cell fails as a whole: the error text
    std::string edition;               // of the base cell
    std::vector<std::string> updates;  // the updates that follow one another from 1
    std::string updateProblem;         // the first that breaks the sequence; later ones are not applied
    std::string cancelledBy;           // the update file that cancels the cell
};

CellCheck checkCell(const CatalogueManager::CellSource& cell)
{
    CellCheck check;
    const std::string fileName = fs::path(cell.baseFile).filename().string();
    if (!isValidDatasetName(cell.name)) {
        check.fatal = "invalid dataset name \"" + cell.name + "\" (8 characters A-Z, 0-9, _)";
        return check;
    }
    if (cell.updates.size() > kMaxUpdates) {
        check.fatal = "too many update files";
        return check;
    }
    CellHeader base;
    std::string error;
    if (!readHeader(cell.baseFile, base, error)) {
        check.fatal = fileName + ": corrupt cell: " + error;
        return check;
    }
    if (base.update != "0" && !base.update.empty()) {
        check.fatal = fileName + ": a base cell must have update number 0, found " + base.update;
        return check;
    }
    check.edition = base.edition;
    // Updates must follow one another from 1 without a gap, of the same edition.
    for (std::size_t i = 0; i < cell.updates.size(); ++i) {
        const std::string& path = cell.updates[i];
        const std::string uname = fs::path(path).filename().string();
        const int number = extensionNumber(upperAscii(fs::path(path).extension().string()));
        const int expected = static_cast<int>(i) + 1;
        std::string problem;
        CellHeader h;
        if (number != expected) {
            problem = "update sequence broken: expected update " + std::to_string(expected) + ", found " + uname;
        } else if (!readHeader(path, h, error)) {
            problem = uname + ": corrupt update file: " + error;
        } else if (h.edition == "0" && h.update == std::to_string(number)) {
            // A cancellation: the producer withdrew the cell, which then
            // leaves the chart set.
            check.cancelledBy = uname;
            break;
        } else if (h.edition != base.edition) {
            problem = uname + ": update of edition " + h.edition + " for a cell of edition " + base.edition;
        } else if (h.update != std::to_string(number)) {
            problem = "update sequence broken: " + uname + " holds update number " + h.update;
        }
        if (!problem.empty()) {
            check.updateProblem = problem;
            break;
        }
        check.updates.push_back(path);
    }
    return check;
}

}  // namespace

// One cell on its way in: checked and read by a reading thread, its objects
// streamed to the importing thread, which writes and commits them when the
// cell's turn comes.
struct CatalogueManager::CellRead {
    CellCheck check;
    bool checked = false;  // under the readers' lock
    bool done = false;     // the reading thread has let go of it; under the readers' lock
    std::string stageError;
    ParsedCell parsed;
    ObjectQueue queue;
    std::vector<std::string> errors;
    bool readOk = false;
};

namespace {

// Reads the cells of one import on a few threads, each cell on one thread
// with a GDAL dataset of its own, at most `threads` cells beyond the one
// being written (so that no thread waits while that one is written).  The importing thread takes them in their order: checked(i)
// waits for cell i's checks; its objects then come through its queue;
// release(i) lets the readers go on to the next cell.  With one thread the
// cell is read while it is written and nothing is read ahead.  A single
// cell is read by the importing thread itself in checked(0), whole, before
// it is written: a reading thread beside it would cost more processor time
// (a heap of its own to fill, a hand-over per batch) than the little
// reading and writing it overlaps.
class CellReaders {
public:
    using CellSource = CatalogueManager::CellSource;
    using CellRead = CatalogueManager::CellRead;

    CellReaders(const std::vector<CellSource>& cells, std::size_t threads, const S57Dictionary* dict)
        : cells_(cells), dict_(dict), window_(threads > 1 ? threads + 1 : 1), inline_(cells.size() == 1)
    {
        reads_.resize(cells.size());
        for (auto& r : reads_) r = std::make_unique<CellRead>();
        if (inline_) {
            reads_.front()->queue.setUnbounded();
            next_ = 1;
            return;
        }
        const std::size_t n = std::min(std::max<std::size_t>(1, threads), cells.size());
        for (std::size_t t = 0; t < n; ++t) threads_.emplace_back([this] { run(); });
    }
    ~CellReaders()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& r : reads_)
                if (r) r->queue.abandon();
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
    }
    CellReaders(const CellReaders&) = delete;
    CellReaders& operator=(const CellReaders&) = delete;

    CellRead& checked(std::size_t i)
    {
        if (inline_ && !reads_[i]->done) {
            read(cells_[i], *reads_[i]);
            std::lock_guard lock(mutex_);
            reads_[i]->done = true;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reads_[i]->checked; });
        return *reads_[i];
    }

    // Cell i is written or refused: what is left of its reading stops, its
    // memory goes, and a reader may start on the next cell.
    void release(std::size_t i)
    {
        reads_[i]->queue.abandon();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reads_[i]->done || next_ <= i; });
        if (next_ <= i) next_ = i + 1;  // never taken by a reader
        reads_[i].reset();
        released_ = i + 1;
        lock.unlock();
        changed_.notify_all();
    }

private:
    void run()
    {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock,
                              [&] { return stopping_ || (next_ < cells_.size() && next_ < released_ + window_); });
                if (stopping_) return;
                i = next_++;
            }
            read(cells_[i], *reads_[i]);
            {
                std::lock_guard lock(mutex_);
                reads_[i]->done = true;
            }
            changed_.notify_all();
        }
    }

    void read(const CellSource& cell, CellRead& r)
    {
        CellCheck check = checkCell(cell);
        const bool readable = check.fatal.empty() && check.cancelledBy.empty() && dict_;
        // Stage the cell and the updates that follow one another, as GDAL
        // reads them (the importing thread refuses the cell when it decides
        // against a broken sequence, and then this reading is dropped).
        // The staging's outcome goes with the checks: the importing thread
        // looks at both as soon as the cell is checked.
        std::optional<StagingFolder> staging;
        std::string stagedBase, stageError;
        if (readable) {
            staging.emplace();
            std::error_code ec;
            stagedBase = staging->path() + "/" + cell.name + ".000";
            if (staging->path().empty()) {
                stageError = "cannot create a staging folder";
            } else {
                fs::create_symlink(fs::absolute(cell.baseFile, ec), stagedBase, ec);
                for (std::size_t i = 0; !ec && i < check.updates.size(); ++i) {
                    char ext[24];
                    std::snprintf(ext, sizeof ext, ".%03zu", i + 1);
                    fs::create_symlink(fs::absolute(check.updates[i], ec), staging->path() + "/" + cell.name + ext, ec);
                }
                if (ec) stageError = "cannot stage the cell: " + ec.message();
            }
        }
        {
            std::lock_guard lock(mutex_);
            r.check = std::move(check);
            r.stageError = std::move(stageError);
            r.checked = true;
        }
        changed_.notify_all();
        if (!readable) {
            r.queue.finish();
            return;
        }
        // From here on only the queue is shared with the importing thread
        // until finish(): it reads the rest of `r` once the queue is done.
        if (r.stageError.empty() && !r.queue.abandoned()) {
            r.parsed.info.name = cell.name;
            r.parsed.info.key = ObjectId::forDataset(cell.name);
            r.readOk = readCell(stagedBase, cell.name, *dict_, r.parsed, r.queue, r.errors);
        }
        r.queue.finish();
    }

    const std::vector<CellSource>& cells_;
    const S57Dictionary* dict_;
    const std::size_t window_;
    const bool inline_;  // the one cell is read in checked(0)
    std::vector<std::unique_ptr<CellRead>> reads_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next cell a reader takes
    std::size_t released_ = 0;  // cells before this one are done with
    bool stopping_ = false;
};

}  // namespace

// The import's connection leaves the chart set's log (WAL) to this thread,
// which copies what each commit added into the chart set (SQLite's passive
// checkpoint, which runs beside a writer on a connection of its own) while
// the importing thread writes the next cell.  Whatever it has not copied
// when it ends is copied when the import's connection closes, as before.
class CatalogueManager::LogCheckpointer {
public:
    explicit LogCheckpointer(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~LogCheckpointer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

    // A cell was committed: its pages wait in the log.
    void committed()
    {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        std::unique_ptr<store::Connection> c;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return pending_ || stopping_; });
                if (stopping_) return;  // the connection closes here, before the import's
                pending_ = false;
            }
            try {
                if (!c) c = std::make_unique<store::Connection>(path_, store::Connection::Mode::ReadWrite);
                c->exec("PRAGMA wal_checkpoint(PASSIVE)");
            } catch (const store::Error&) {
                c.reset();  // tried again after the next commit; the close copies the rest anyway
            }
        }
    }

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: started once the members above exist
};

CatalogueManager::CatalogueManager(ChartLibrary library) : library_(std::move(library)) {}

CatalogueManager::~CatalogueManager() = default;

store::Connection& CatalogueManager::chartSet()
{
    if (!chartSet_) {
        auto c =
            std::make_unique<store::Connection>(library_.chartSetFile(target_), store::Connection::Mode::ReadWrite);
        store::checkSchema(*c);
        c->exec("PRAGMA synchronous=NORMAL");
        c->exec("PRAGMA cache_size=-16384");
        // The log is copied into the chart set beside the writing (see
        // LogCheckpointer) and when this connection closes.
        if (checkpointer_) c->exec("PRAGMA wal_autocheckpoint=0");
        chartSet_ = std::move(c);
    }
    return *chartSet_;
}

HRESULT CatalogueManager::setTargetDatabase(const std::string& name)
{
    if (!isValidChartSetName(name)) return E_INVALIDARG;
    target_ = name;
    return S_OK;
}

int CatalogueManager::report(int kind, const std::string& file, const std::string& text, int proposed)
{
    // Events carry a base file name only: receivers build log file names
    // from it, so no path from a catalogue or a command line may reach them.
    std::string shown = fs::path(file).filename().string();
    if (shown.empty() || shown == "." || shown == "..") shown = "CATALOG.031";
    int decision = proposed;
    if (events_) events_->fileErrors(kind, shown, text, decision);
    if (decision < kDecisionContinue || decision > kDecisionStop) decision = proposed;
    static const char* decisions[] = {"continued", "skipped", "stopped"};
    verifierLog_.push_back(std::string(kind == kImportErrors ? "ERROR " : "WARNING ") + file + ": " + text + " (" +
                           decisions[decision] + ")");
    return decision;
}

void CatalogueManager::writeLogs() const
{
    if (logFolder_.empty()) return;
    std::error_code ec;
    fs::create_directories(logFolder_, ec);
    auto write = [&](const char* name, const std::vector<std::string>& lines) {
        const fs::path file = fs::path(logFolder_) / name;
        const fs::path temp = fs::path(logFolder_) / (std::string(name) + ".new");
        {
            std::ofstream out(temp, std::ios::trunc);
            for (const auto& l : lines) out << l << '\n';
            if (!out) return;  // a log that cannot be written is left alone
        }
        std::error_code rc;
        fs::rename(temp, file, rc);
        if (rc) fs::remove(temp, rc);
    };
    write(kVerifierLogName, verifierLog_);
    write(kCompilerLogName, compilerLog_);
}

std::string CatalogueManager::findCatalogue(const std::string& folder)
{
    std::error_code ec;
    for (const char* sub : {"", "ENC_ROOT/"}) {
        for (const char* name : {"CATALOG.030", "CATALOG.031"}) {
            const fs::path p = fs::path(folder) / (std::string(sub) + name);
            if (fs::is_regular_file(p, ec)) return p.string();
        }
    }
    return {};
}

HRESULT CatalogueManager::import(const std::string& source) { return importInto(source, nullptr); }

CatalogueManager::CellSource CatalogueManager::cellOf(const std::string& baseFile)
{
    const fs::path p(baseFile);
    CellSource cell;
    cell.name = upperAscii(p.stem().string());
    cell.baseFile = baseFile;
    std::map<int, std::string> found;
    const std::string stem = p.stem().string();
    std::error_code ec;
    for (fs::directory_iterator it(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path f = it->path();
        if (f.stem().string() != stem) continue;
        const int n = extensionNumber(upperAscii(f.extension().string()));
        if (n > 0) found[n] = f.string();
    }
    for (const auto& [n, path] : found) cell.updates.push_back(path);
    return cell;
}

HRESULT CatalogueManager::import(const std::vector<CellSource>& cells)
{
    std::string source =
        cells.empty() ? std::string("no cells") : fs::path(cells.front().baseFile).parent_path().string();
    if (cells.size() > 1) source += " (" + std::to_string(cells.size()) + " cells)";
    return importInto(source, &cells);
}

HRESULT CatalogueManager::importInto(const std::string& source, const std::vector<CellSource>* given)
{
    verifierLog_ = {"Verification of " + source};
    compilerLog_ = {"Conversion of " + source + " into " + target_};
    // A target that does not exist yet is made here, and taken away again
    // when nothing could be imported into it.
    bool created = false;
    if (!target_.empty() && !library_.exists(target_)) {
        std::string error;
        if (library_.create(target_, &error) != S_OK) {
            compilerLog_.push_back("cannot create " + target_ + ": " + error);
            writeLogs();
            return E_NO_DATABASE;
        }
        created = true;
        if (events_) events_->info("New chart set " + target_);
    }
    const HRESULT hr = importSource(source, given);
    if (created && summary_.datasetsImported == 0) library_.remove(target_);
    char line[64];
    std::snprintf(line, sizeof line, "Result 0x%08X: %d imported, %d failed", static_cast<std::uint32_t>(hr),
                  summary_.datasetsImported, summary_.datasetsFailed);
    verifierLog_.push_back(line);
    compilerLog_.push_back(line);
    writeLogs();
    return hr;
}

HRESULT CatalogueManager::importSource(const std::string& source, const std::vector<CellSource>* given)
{
    summary_ = {};
    stop_ = false;
    stopped_ = false;
    if (target_.empty() || !library_.exists(target_)) return E_NO_DATABASE;

    std::vector<CellSource> cells;
    std::error_code ec;
    bool anyErrors = false;
    if (given) {
        cells = *given;
        if (cells.empty()) {
            report(kImportErrors, source, "no cells to import", kDecisionStop);
            return E_INVALIDARG;
        }
    } else if (fs::is_directory(source, ec)) {
        const std::string catalogue = findCatalogue(source);
        if (catalogue.empty()) {
            report(kImportErrors, source, "no exchange-set catalogue (CATALOG.031) in " + source, kDecisionStop);
            return E_INVALIDARG;
        }
        const fs::path root = fs::canonical(fs::path(catalogue).parent_path(), ec);
        Iso8211File cat;
        std::string error;
        if (ec || !cat.load(catalogue, error)) {
            report(kImportErrors, catalogue, "unreadable catalogue: " + error, kDecisionStop);
            return E_INVALIDARG;
        }
        if (events_) events_->info("Catalogue " + catalogue + ": " + std::to_string(cat.records().size()) + " entries");
        // Cells in the order the catalogue lists their base files: the
        // order in which they are written.
        std::map<std::string, CellSource> byName;
        std::vector<std::string> order;
        std::map<std::string, std::map<int, std::string>> updates;
        // Each entry's file found and checked against its CRC on its own (on
        // several threads: the files are read whole), then reported and
        // taken in the catalogue's order.
        struct Entry {
            std::string file;  // as the catalogue names it, with '/'
            std::string crc;   // as the catalogue gives it
            int number = -1;
            std::string stem;
            bool bad = false;  // outside the exchange set
            fs::path resolved;
            bool regular = false;
            std::string crcError;
        };
        std::vector<Entry> entries;
        for (CatalogueFile& listed : catalogueFiles(cat)) {
            Entry e;
            e.file = std::move(listed.file);
            e.crc = std::move(listed.crc);
            entries.push_back(std::move(e));
        }
        forEachOnThreads(entries.size(), fileCheckThreads(), [&](std::size_t i) {
            Entry& e = entries[i];
            const fs::path rel(e.file);
            e.number = extensionNumber(upperAscii(rel.extension().string()));
            e.stem = upperAscii(rel.stem().string());
            e.bad = e.file.empty() || rel.is_absolute() || e.file.find(':') != std::string::npos;
            for (const auto& part : rel)
                if (part == "..") e.bad = true;
            std::error_code fc;
            if (!e.bad) {
                e.resolved = fs::weakly_canonical(matchCase(root, rel), fc);
                const auto r = e.resolved.string();
                e.bad = fc || r.compare(0, root.string().size() + 1, root.string() + "/") != 0;
            }
            if (e.bad || e.number < 0 || e.stem == "CATALOG") return;
            e.regular = fs::is_regular_file(e.resolved, fc);
            if (e.regular) e.crcError = checkCrc(e.resolved, e.crc);
        });
        for (const Entry& e : entries) {
            const std::string& file = e.file;
            const int number = e.number;
            const std::string& stem = e.stem;
            const fs::path& resolved = e.resolved;
            if (e.bad) {
                anyErrors = true;
                if (report(kImportErrors, file, "catalogue entry points outside the exchange set: " + file,
                           kDecisionSkip) == kDecisionStop) {
                    stopped_ = true;
                    break;
                }
                continue;
            }
            // Text files, pictures, and the catalogue itself (CATALOG.031,
            // whose extension is no update number).
            if (number < 0 || stem == "CATALOG") continue;
            if (!e.regular) {
                anyErrors = true;
                if (report(kImportErrors, file, "file listed in the catalogue is missing: " + file, kDecisionSkip) ==
                    kDecisionStop) {
                    stopped_ = true;
                    break;
                }
                continue;
            }
            if (const std::string& crcError = e.crcError; !crcError.empty()) {
                anyErrors = true;
                if (report(kImportErrors, file, file + ": " + crcError, kDecisionSkip) == kDecisionStop) {
                    stopped_ = true;
                    break;
                }
                continue;
            }
            if (number == 0) {
                if (!byName.count(stem)) order.push_back(stem);
                byName[stem] = CellSource{stem, resolved.string(), {}};
            } else {
                updates[stem][number] = resolved.string();
            }
        }
        for (const auto& stem : order) {
            CellSource& cell = byName[stem];
            int expected = 1;
            for (const auto& [n, path] : updates[stem]) {
                if (n != expected) break;  // the gap is reported by importCell's check
                cell.updates.push_back(path);
                ++expected;
            }
            if (expected - 1 != static_cast<int>(updates[stem].size())) {
                // keep the files after the gap so that the check sees the broken sequence
                for (const auto& [n, path] : updates[stem])
                    if (n >= expected) cell.updates.push_back(path);
            }
            cells.push_back(cell);
        }
        for (const auto& [stem, files] : updates) {
            if (byName.count(stem) || stopped_) continue;
            for (const auto& [n, path] : files) {
                anyErrors = true;
                const std::string name = fs::path(path).filename().string();
                if (report(kImportErrors, name, name + ": update file without its base cell in the exchange set",
                           kDecisionSkip) == kDecisionStop) {
                    stopped_ = true;
                    break;
                }
            }
        }
        if (cells.empty() && !stopped_) {
            report(kImportErrors, catalogue, "the catalogue lists no usable cell: nothing to import", kDecisionStop);
            return E_INVALIDARG;
        }
    } else if (fs::is_regular_file(source, ec)) {
        cells.push_back(cellOf(source));
    } else {
        report(kImportErrors, source, "no such file or folder: " + source, kDecisionStop);
        return E_INVALIDARG;
    }

    bool warnings = false;
    // One connection writes every cell of the import; it closes (and the
    // chart set's log is checkpointed) when the import ends.
    struct CloseAtEnd {
        std::unique_ptr<store::Connection>& c;
        ~CloseAtEnd() { c.reset(); }
    } closeAtEnd{chartSet_};
    // Ends (and closes its connection) before the import's connection
    // closes.  A single cell has no next cell to write beside the copying:
    // its log is copied when the connection closes.
    std::optional<LogCheckpointer> checkpointer;
    if (cells.size() > 1) checkpointer.emplace(library_.chartSetFile(target_));
    struct Unset {
        LogCheckpointer*& p;
        ~Unset() { p = nullptr; }
    } unset{checkpointer_ = checkpointer ? &*checkpointer : nullptr};
    // The cells are read on up to `readers_` threads (as many as this
    // process may use by default, up to kDefaultReadersMax) and written
    // here one after another in their order, each in its own transaction:
    // the chart set comes out as it would from one cell after another.
    const std::size_t threads =
        std::min(cells.size(),
                 readers_ > 0 ? std::size_t(readers_) : std::min(usableProcessors(), std::size_t(kDefaultReadersMax)));
    CellReaders readers(cells, threads, S57Dictionary::shared().get());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellSource& cell = cells[i];
        if (stopped_ || stop_) {
            stopped_ = true;
            break;
        }
        const HRESULT hr = importCell(cell, readers.checked(i));
        readers.release(i);
        if (Failed(hr)) {
            anyErrors = true;
            ++summary_.datasetsFailed;
        } else {
            ++summary_.datasetsImported;
            if (hr & S_IMPORT_WARNINGS) {
                warnings = true;
                ++summary_.datasetsWithWarnings;
            }
        }
    }
    if (stopped_) return E_CANCELLED;
    if (anyErrors) return E_INVALIDARG;
    return warnings ? S_IMPORT_WARNINGS : S_OK;
}

HRESULT CatalogueManager::importCell(const CellSource& cell, CellRead& read)
{
    const std::string fileName = fs::path(cell.baseFile).filename().string();
    int decision = kDecisionContinue;
    if (events_) events_->fileErrors(kImportStart, fileName, "", decision);
    verifierLog_.push_back("Checking " + cell.baseFile + " with " + std::to_string(cell.updates.size()) +
                           " update files");
    auto verdict = [&](HRESULT hr) {
        compilerLog_.push_back(cell.name + ": " + (Failed(hr) ? "not imported" : "imported"));
        if (events_) {
            std::string text = Failed(hr)  ? "Errors encountered in import"
                : (hr & S_IMPORT_WARNINGS) ? "Import completed with warnings"
                                           : "Import completed successfully";
            events_->importResult(text, cell.name, hr);
        }
        return hr;
    };
    auto fail = [&](const std::string& text) {
        // What is still being read of the cell is dropped.
        read.queue.abandon();
        if (report(kImportErrors, fileName, text, kDecisionSkip) == kDecisionStop) stopped_ = true;
        return verdict(E_FAIL);
    };

    const CellCheck& check = read.check;
    if (!check.fatal.empty()) return fail(check.fatal);
    const std::vector<std::string>& updates = check.updates;
    if (!check.updateProblem.empty()) {
        const int d =
            report(kImportErrors, fileName, check.updateProblem + " (later updates not applied)", kDecisionSkip);
        if (d == kDecisionStop) stopped_ = true;
        if (d != kDecisionContinue) {
            read.queue.abandon();
            return verdict(E_FAIL);
        }
    }
    const std::string& cancelledBy = check.cancelledBy;

    // Never an older state over a newer one already in the chart set.
    try {
        auto st = chartSet().prepare("SELECT edition, update_number FROM datasets WHERE name = ?");
        st.bind(1, cell.name);
        if (st.step()) {
            const long storedEdition = std::strtol(st.text(0).c_str(), nullptr, 10);
            const long storedUpdate = std::strtol(st.text(1).c_str(), nullptr, 10);
            const long edition = std::strtol(check.edition.c_str(), nullptr, 10);
            const long update = static_cast<long>(updates.size());
            const bool older = cancelledBy.empty()
                ? edition < storedEdition || (edition == storedEdition && update < storedUpdate)
                : edition < storedEdition;
            if (older)
                return fail(fileName + ": edition " + check.edition + " update " + std::to_string(update) +
                            " is older than the chart set's edition " + st.text(0) + " update " + st.text(1));
        }
    } catch (const store::Error& e) {
        chartSet_.reset();
        return fail(std::string("cannot read the chart set: ") + e.what());
    }

    if (!cancelledBy.empty()) {
        const int d = report(kImportWarnings, fileName,
                             "cell cancelled by its producer (" + cancelledBy + "): removed from the chart set",
                             kDecisionContinue);
        if (d == kDecisionStop) stopped_ = true;
        if (d != kDecisionContinue) return verdict(E_FAIL);
        if (events_) events_->changing(target_);
        const HRESULT removed = removeDataset(cell.name);
        if (events_) events_->changed(target_);
        if (Failed(removed)) return fail("cannot remove the cancelled dataset from the chart set");
        std::error_code rc;
        fs::remove(fs::path(library_.chartSetFolder(target_)) / (cell.name + ChartLibrary::kCompiledSuffix), rc);
        compilerLog_.push_back(cell.name + ": cancelled by " + cancelledBy + ", removed");
        return verdict(S_IMPORT_WARNINGS);
    }

    if (!read.stageError.empty()) return fail(read.stageError);
    if (!S57Dictionary::shared()) return fail("the S-57 object catalogue (gdal-data) is missing");

    // The cell is read on a thread of its own (perhaps ahead of its turn)
    // while this thread writes what has been read; the dataset becomes
    // visible only at the commit below.
    std::unique_ptr<CellWriter> writer;
    try {
        writer = std::make_unique<CellWriter>(chartSet());
        writer->begin(cell.name);
    } catch (const store::Error& e) {
        writer.reset();
        chartSet_.reset();
        return fail(std::string("cannot write the chart set: ") + e.what());
    }
    std::string writeError;
    try {
        for (std::vector<ParsedObject> batch; read.queue.pop(batch);) writer->add(batch);
    } catch (const store::Error& e) {
        writeError = e.what();
        read.queue.abandon();
        for (std::vector<ParsedObject> batch; read.queue.pop(batch);) {}
    }
    ParsedCell& parsed = read.parsed;
    const std::vector<std::string>& errors = read.errors;
    if (!writeError.empty()) return fail("cannot write the chart set: " + writeError);
    if (!read.readOk) return fail(fileName + ": " + joinLines(errors));
    if (parsed.badCoordinates > 0)
        return fail(cell.name + ": " + std::to_string(parsed.badCoordinates) +
                    " objects with positions off the earth (latitude beyond 90 or longitude beyond 180 degrees),"
                    " the first " +
                    parsed.firstBadObject);
    {
        std::string firstFar;
        const std::size_t far = objectsFarOutside(parsed, firstFar);
        if (far > 0)
            return fail(cell.name + ": " + std::to_string(far) +
                        " objects lie far outside the cell's coverage (corrupted coordinates), the first " + firstFar);
    }
    if (parsed.lostGeometryCount > 0) {
        const std::string text = cell.name + ": geometry lost: " + std::to_string(parsed.lostGeometryCount) +
            " features without their spatial records or with polygons that could not be assembled\n" +
            joinLines(parsed.lostGeometry);
        if (!acceptLostGeometry_) return fail(text);
        parsed.warnings.push_back(text);
    }

    auto& info = parsed.info;
    info.level = levelFromIntendedUsage(info.intendedUsage);
    info.scale =
        info.compilationScale ? info.compilationScale : kScaleBands[static_cast<std::size_t>(info.level)].typical;
    info.cancelState = info.edition == "0" ? 0xFFFFFFFFu : 0u;
    if (info.coverage.empty() && parsed.objectCount > 0) {
        // Every cell should carry its coverage (M_COVR, CATCOV 1); without it
        // the bounding rectangle stands in, so that position tests still work.
        const GeoRect& b = info.bounds;
        info.coverage.push_back({{b.min, {b.max.lon, b.min.lat}, b.max, {b.min.lon, b.max.lat}, b.min}});
        parsed.warnings.push_back("no coverage (M_COVR with CATCOV 1): the bounding rectangle stands in");
    }
    info.sourceKind = 1;
    if (info.intendedUsage < 1 || info.intendedUsage > 6)
        parsed.warnings.push_back("unknown intended usage " + std::to_string(info.intendedUsage));

    try {
        writer->finish(info, importDate_ + (identifier_.empty() ? "" : " " + identifier_));
    } catch (const store::Error& e) {
        return fail(std::string("cannot write the chart set: ") + e.what());
    }
    const std::vector<std::string> writeWarnings = writer->warnings();
    if (!parsed.warnings.empty()) {
        const int d = report(kImportWarnings, fileName, joinLines(parsed.warnings), kDecisionContinue);
        if (d == kDecisionStop) stopped_ = true;
        if (d != kDecisionContinue) return verdict(E_FAIL);  // the writer rolls back
    }

    if (events_) events_->changing(target_);
    try {
        writer->commit();
    } catch (const store::Error& e) {
        if (events_) events_->changed(target_);
        return fail(std::string("cannot write the chart set: ") + e.what());
    }
    if (checkpointer_) checkpointer_->committed();
    for (const auto& line : writer->manualUpdateLog()) {
        compilerLog_.push_back(cell.name + ": " + line);
        if (events_) events_->info(cell.name + ": " + line);
    }
    writer.reset();
    {
        // The compiled-dataset note the chart library looks for.
        const fs::path note = fs::path(library_.chartSetFolder(target_)) / (cell.name + ChartLibrary::kCompiledSuffix);
        const fs::path temp = note.string() + ".new";
        std::ofstream(temp) << cell.name << " edition " << info.edition << " update " << info.updateNumber << " in "
                            << store::kChartSetFileName << '\n';
        std::error_code rc;
        fs::rename(temp, note, rc);
        if (rc) fs::remove(temp, rc);
    }
    keepCellFiles(cell.name, cell.baseFile, updates);
    const std::string done = cell.name + ": " + std::to_string(parsed.objectCount) + " objects, edition " +
        info.edition + ", update " + info.updateNumber + " (" + std::to_string(updates.size()) +
        " update files applied)";
    compilerLog_.push_back(done);
    if (events_) {
        events_->changed(target_);
        events_->info(done);
    }
    HRESULT hr = S_OK;
    if (!writeWarnings.empty()) {
        report(kImportWarnings, fileName, joinLines(writeWarnings), kDecisionContinue);
        hr = S_IMPORT_WARNINGS;
    }
    if (!parsed.warnings.empty()) hr = S_IMPORT_WARNINGS;
    return verdict(hr);
}

void growAllocatorHeapsInLargeSteps()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_TOP_PAD, 16 << 20);
        // Grow the main heap by its pad now and have that part of it backed
        // by huge pages: a cell's reading then touches a few 2 MiB pages, not
        // thousands of small ones, each a page fault.
        constexpr std::uintptr_t kHugePage = 2 << 20;
        // (A block larger than the heap's spare makes it grow; it is taken
        // from the heap, not mapped alone, while the bound is raised.)
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        void* block = std::malloc(512 << 10);
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        std::free(block);
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
        const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t to = end & ~(kHugePage - 1);
        // (Only where the block came from the heap below the break; an
        // allocator of a checking build takes its blocks elsewhere.)
        if (start != 0 && start < end && end - start <= (64u << 20) && to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    });
}

HRESULT CatalogueManager::openCatalogue(const std::string& cataloguePath)
{
    const std::string set = library_.chartSetOfCatalogue(cataloguePath);
    if (set.empty()) return E_FAIL;
    target_ = set;
    return S_OK;
}

void CatalogueManager::keepCellFiles(const std::string& name, const std::string& baseFile,
                                     const std::vector<std::string>& updates)
{
    const fs::path kept = fs::path(library_.chartSetFolder(target_)) / ChartLibrary::kKeptCellsFolder;
    std::error_code ec;
    fs::create_directories(kept, ec);
    std::set<std::string> placed;
    auto keepOne = [&](const std::string& from, int number) {
        char ext[16];
        std::snprintf(ext, sizeof ext, ".%03d", number);
        const fs::path to = kept / (name + ext);
        std::error_code kc;
        placed.insert(to.filename().string());
        if (fs::exists(to, kc) && fs::equivalent(from, to, kc)) return true;
        const fs::path temp = to.string() + ".new";
        fs::copy_file(from, temp, fs::copy_options::overwrite_existing, kc);
        if (!kc) fs::rename(temp, to, kc);
        if (!kc) return true;
        fs::remove(temp, kc);
        const std::string text =
            name + ": no copy of " + fs::path(from).filename().string() + " kept with the chart set";
        compilerLog_.push_back(text);
        if (events_) events_->info(text);
        return false;
    };
    bool whole = !ec && keepOne(baseFile, 0);
    for (std::size_t i = 0; whole && i < updates.size(); ++i) whole = keepOne(updates[i], static_cast<int>(i) + 1);
    if (!whole) return;
    // Once the new files are in place, the dataset's older files that they
    // do not replace go, so that the copy is what the chart set holds.
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(kept, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path f = it->path();
        if (upperAscii(f.stem().string()) == name && extensionNumber(upperAscii(f.extension().string())) >= 0 &&
            !placed.count(f.filename().string()))
            stale.push_back(f);
    }
    for (const auto& f : stale) {
        std::error_code rc;
        fs::remove(f, rc);
    }
}

HRESULT CatalogueManager::removeDataset(const std::string& datasetName)
{
    if (!isValidDatasetName(datasetName)) return E_INVALIDARG;
    if (target_.empty() || !library_.exists(target_)) return E_NO_DATABASE;
    try {
        store::Connection c(library_.chartSetFile(target_), store::Connection::Mode::ReadWrite);
        store::checkSchema(c);
        c.exec("BEGIN IMMEDIATE");
        store::ensureDatasetBoxes(c);
        auto find = c.prepare("SELECT dsid FROM datasets WHERE name = ?");
        find.bind(1, datasetName);
        if (!find.step()) {
            c.exec("ROLLBACK");
            return S_FALSE;
        }
        const std::int64_t dsid = find.integer(0);
        find.reset();
        for (const char* sql : {"DELETE FROM relations WHERE parent IN (SELECT oid FROM objects WHERE dsid = ?1)",
                                "DELETE FROM object_boxes WHERE oid IN (SELECT oid FROM objects WHERE dsid = ?1)",
                                "DELETE FROM objects WHERE dsid = ?1", "DELETE FROM dataset_boxes WHERE dsid = ?1",
                                "DELETE FROM datasets WHERE dsid = ?1"}) {
            auto s = c.prepare(sql);
            s.bind(1, dsid);
            s.step();
        }
        manual_updates::forgetDataset(c, datasetName);
        c.exec("COMMIT");
    } catch (const store::Error&) {
        return E_FAIL;
    }
    // Its kept cell files go with it.
    std::error_code ec;
    const fs::path kept = fs::path(library_.chartSetFolder(target_)) / ChartLibrary::kKeptCellsFolder;
    for (fs::directory_iterator it(kept, ec), end; !ec && it != end; it.increment(ec))
        if (upperAscii(it->path().stem().string()) == datasetName) {
            std::error_code rc;
            fs::remove(it->path(), rc);
        }
    return S_OK;
}

}  // namespace chartengine
