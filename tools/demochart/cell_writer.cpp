/*
 * Writes a Chart as an S-57 cell through GDAL's S57 driver. writeCell checks the chart, has
 * buildTopology number the nodes, and lets Writer put out connected nodes, isolated nodes, edges
 * and then features, each kind referring to records by those numbers. The work happens in a
 * temporary folder inside the target folder, and the file is renamed into place only once the
 * dataset has closed without a GDAL failure. Errors travel as text in a string, with GDAL's own
 * messages collected through a pushed error handler.
 */
#include "tools/demochart/cell_writer.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace demochart {

namespace {

// Positions are stored as whole steps of 1e-7 degree, about 1 cm of latitude. keyOf uses the same
// factor, so two points share a node exactly when they round to the same stored position.
constexpr int kCoordinateFactor = 10000000;  // COMF
// Depths are stored in tenths of a metre; finer digits do not survive.
constexpr int kSoundingFactor = 10;          // SOMF
constexpr int kIsolatedNode = 110, kConnectedNode = 120, kEdge = 130;
constexpr int kNull = 255;  // ORNT, USAG, MASK "not relevant"
constexpr int kForward = 1, kReverse = 2, kExterior = 1, kInterior = 2;
constexpr int kSlave = 2;  // FFPT relationship indicator

// A position at the cell's coordinate resolution, for finding shared nodes.
using NodeKey = std::pair<long long, long long>;

NodeKey keyOf(const LonLat& p)
{
    return {std::llround(p.lon * kCoordinateFactor), std::llround(p.lat * kCoordinateFactor)};
}

struct Messages {
    std::string failures;
};

// GDAL calls this for each message while a ScopedMessages is alive. Warnings and debug output are
// dropped; failures are joined with "; " so that the first cause is not lost behind later ones.
void CPL_STDCALL collect(CPLErr level, CPLErrorNum, const char* message)
{
    auto* sink = static_cast<Messages*>(CPLGetErrorHandlerUserData());
    if (sink && level >= CE_Failure) {
        if (!sink->failures.empty()) sink->failures += "; ";
        sink->failures += message ? message : "unknown GDAL error";
    }
}

// Ties the handler to a scope so that early returns pop it too. The sink must outlive the object,
// and copying is barred because a second destructor would pop someone else's handler.
class ScopedMessages {
public:
    explicit ScopedMessages(Messages& sink) { CPLPushErrorHandlerEx(collect, &sink); }
    ~ScopedMessages() { CPLPopErrorHandler(); }
    ScopedMessages(const ScopedMessages&) = delete;
    ScopedMessages& operator=(const ScopedMessages&) = delete;
};

// Sixteen hex digits: agency, feature number and subdivision. Agency 1 with feature 5 gives
// 0001000000050001. The final 1 must equal the FIDS that Writer::feature sets, or references would
// point at nothing.
std::string longName(int agency, int fidn)
{
    char text[24];
    std::snprintf(text, sizeof text, "%04X%08X%04X", static_cast<unsigned>(agency), static_cast<unsigned>(fidn), 1u);
    return text;
}

// Empty items are kept: "3,1" gives two items, "3," gives "3" and an empty one, and an empty text
// gives one empty item.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        out.push_back(text.substr(pos, comma - pos));
        if (comma == std::string::npos) return out;
        pos = comma + 1;
    }
}

// The field type in the layer's definition decides how the text is converted. An attribute the
// layer does not have is an error, but text that is not a number becomes 0 without one.
bool setText(OGRFeature& f, const std::string& name, const std::string& value, std::string& error)
{
    const int i = f.GetFieldIndex(name.c_str());
    if (i < 0) {
        error = std::string(f.GetDefnRef()->GetName()) + " has no attribute " + name;
        return false;
    }
    switch (f.GetFieldDefnRef(i)->GetType()) {
    case OFTInteger: f.SetField(i, std::atoi(value.c_str())); break;
    case OFTReal: f.SetField(i, std::strtod(value.c_str(), nullptr)); break;
    case OFTStringList: {
        CPLStringList list;
        for (const auto& item : splitList(value)) list.AddString(item.c_str());
        f.SetField(i, list.List());
        break;
    }
    default: f.SetField(i, value.c_str()); break;
    }
    return true;
}

void setIntList(OGRFeature& f, const char* name, const std::vector<int>& values)
{
    f.SetField(name, static_cast<int>(values.size()), values.data());
}

// Record identifiers of every vector record of the cell.
struct Topology {
    std::map<NodeKey, int> connected;    // position -> RCID
    std::vector<LonLat> connectedOrder;  // in RCID order
    std::map<NodeKey, int> isolated;     // single points -> RCID
    std::vector<LonLat> isolatedOrder;
    std::vector<int> soundingNode;  // feature index -> RCID of its point set (0 if none)
    std::vector<int> pointNode;     // feature index -> RCID of its point (0 if none)
    // One past the last number given out, so the count of isolated nodes is this minus one.
    int nextIsolated = 1;
};

// Gives nodes their record numbers before anything is written. It reads the first and last point
// of every edge, so validate must have passed first.
Topology buildTopology(const Chart& chart)
{
    Topology t;
    for (const auto& e : chart.edges) {
        for (const LonLat* end : {&e.points.front(), &e.points.back()}) {
            // The new number is the size of the order list plus one, and the list grows only when
            // the position is new, so node n stays at index n - 1. A closed ring has both ends at
            // one position and gets a single node.
            if (t.connected.emplace(keyOf(*end), static_cast<int>(t.connectedOrder.size()) + 1).second)
                t.connectedOrder.push_back(*end);
        }
    }
    t.soundingNode.assign(chart.features.size(), 0);
    t.pointNode.assign(chart.features.size(), 0);
    for (std::size_t i = 0; i < chart.features.size(); ++i) {
        const Feature& f = chart.features[i];
        if (f.primitive != Primitive::Point) continue;
        if (!f.soundings.empty()) {
            // Each set of soundings takes a record of its own and is not entered in the position
            // map.
            t.soundingNode[i] = t.nextIsolated++;
            continue;
        }
        // A buoy and its light share one node.
        auto [it, added] = t.isolated.emplace(keyOf(f.point), t.nextIsolated);
        // A position seen before keeps its earlier number, and the unused one goes to the next new
        // node.
        if (added) ++t.nextIsolated;
        t.pointNode[i] = it->second;
    }
    return t;
}

// The error text must be empty on entry, since the feature loop treats any text in it as a
// failure. If one feature has several faults, the last one found is reported.
bool validate(const Chart& chart, std::string& error)
{
    if (chart.name.size() != 8) {
        error = "the dataset name must have 8 characters";
        return false;
    }
    for (std::size_t i = 0; i < chart.edges.size(); ++i) {
        if (chart.edges[i].points.size() < 2) {
            error = "edge " + std::to_string(i) + " has fewer than two points";
            return false;
        }
    }
    auto edgeOk = [&](const EdgeUse& u) {
        return u.edge >= 0 && static_cast<std::size_t>(u.edge) < chart.edges.size();
    };
    for (const auto& f : chart.features) {
        for (const auto& ring : f.rings)
            for (const auto& u : ring)
                if (!edgeOk(u)) error = f.acronym + " refers to a missing edge";
        for (const auto& u : f.line)
            if (!edgeOk(u)) error = f.acronym + " refers to a missing edge";
        for (int s : f.slaves)
            if (s < 0 || static_cast<std::size_t>(s) >= chart.features.size())
                error = f.acronym + " has a missing slave";
        if (f.primitive == Primitive::Area && f.rings.empty()) error = f.acronym + " area without a ring";
        if (f.primitive == Primitive::Line && f.line.empty()) error = f.acronym + " line without an edge";
        if (!error.empty()) return false;
    }
    return true;
}

// Keeps references only, so the dataset, chart, options and topology must outlive it. run is the
// entry point; the private methods each write one record and return false with the error filled
// in.
class Writer {
public:
    Writer(GDALDataset& ds, const Chart& chart, const CellOptions& options, const Topology& topology)
        : ds_(ds), chart_(chart), options_(options), t_(topology)
    {}

    bool run(std::string& error, CellCounts& counts)
    {
        // Nodes come before the edges that name them, and edges before the features. Index i goes
        // out as record i + 1, the number buildTopology assigned.
        for (std::size_t i = 0; i < t_.connectedOrder.size(); ++i) {
            if (!node("ConnectedNode", kConnectedNode, static_cast<int>(i) + 1, t_.connectedOrder[i], error))
                return false;
            ++counts.connectedNodes;
        }
        // The map does two jobs: it sorts the records by number, and it keeps one feature per
        // node, so a position shared by a buoy and its light is written once.
        std::map<int, const Feature*> isolated;  // RCID -> first feature on it
        for (std::size_t i = 0; i < chart_.features.size(); ++i) {
            if (t_.soundingNode[i]) isolated.emplace(t_.soundingNode[i], &chart_.features[i]);
            if (t_.pointNode[i]) isolated.emplace(t_.pointNode[i], &chart_.features[i]);
        }
        for (const auto& [rcid, f] : isolated) {
            if (!isolatedNode(rcid, *f, error)) return false;
            ++counts.isolatedNodes;
        }
        for (std::size_t i = 0; i < chart_.edges.size(); ++i) {
            if (!edge(static_cast<int>(i) + 1, chart_.edges[i], error)) return false;
            ++counts.edges;
        }
        // Meta objects first, then the skin of the earth, then the rest.
        int rcid = 1;
        // Passes 0, 1 and 2 select on the order value; a feature with any other value would not be
        // written. Record numbers run on across the passes, while i remains the feature's place in
        // the chart.
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t i = 0; i < chart_.features.size(); ++i) {
                const Feature& f = chart_.features[i];
                const bool meta = f.acronym.rfind("M_", 0) == 0;
                const int order = meta ? 0 : groupOf(f.acronym);
                if (order != pass) continue;
                if (!feature(rcid++, i, error)) return false;
                ++counts.features[f.acronym];
            }
        }
        return true;
    }

private:
    OGRLayer* layer(const std::string& name, std::string& error)
    {
        OGRLayer* l = ds_.GetLayerByName(name.c_str());
        if (!l) error = "the S-57 driver has no layer " + name;
        return l;
    }

    bool create(OGRLayer& l, OGRFeature& f, std::string& error)
    {
        if (l.CreateFeature(&f) != OGRERR_NONE) {
            error = std::string("cannot write a record of ") + l.GetName();
            return false;
        }
        return true;
    }

    static void vectorRecord(OGRFeature& f, int rcnm, int rcid)
    {
        f.SetField("RCNM", rcnm);
        f.SetField("RCID", rcid);
        f.SetField("RVER", 1);
        f.SetField("RUIN", 1);
    }

    bool node(const char* layerName, int rcnm, int rcid, const LonLat& p, std::string& error)
    {
        OGRLayer* l = layer(layerName, error);
        if (!l) return false;
        OGRFeature f(l->GetLayerDefn());
        vectorRecord(f, rcnm, rcid);
        // SetGeometry stores a copy, so the temporary point may go at the end of the statement.
        f.SetGeometry(std::make_unique<OGRPoint>(p.lon, p.lat).get());
        return create(*l, f, error);
    }

    bool isolatedNode(int rcid, const Feature& owner, std::string& error)
    {
        // A feature without soundings is a plain point; otherwise its soundings become one
        // multipoint record with the depth as z.
        if (owner.soundings.empty()) return node("IsolatedNode", kIsolatedNode, rcid, owner.point, error);
        OGRLayer* l = layer("IsolatedNode", error);
        if (!l) return false;
        OGRFeature f(l->GetLayerDefn());
        vectorRecord(f, kIsolatedNode, rcid);
        OGRMultiPoint points;
        for (const auto& s : owner.soundings)
            points.addGeometry(std::make_unique<OGRPoint>(s.lon, s.lat, s.depth).get());
        f.SetGeometry(&points);
        return create(*l, f, error);
    }

    bool edge(int rcid, const Edge& e, std::string& error)
    {
        OGRLayer* l = layer("Edge", error);
        if (!l) return false;
        OGRFeature f(l->GetLayerDefn());
        vectorRecord(f, kEdge, rcid);
        // Both lookups succeed because buildTopology entered the ends of every edge; at() would
        // throw if the topology came from another chart. For a closed ring, begin and end are the
        // same node.
        const int begin = t_.connected.at(keyOf(e.points.front()));
        const int end = t_.connected.at(keyOf(e.points.back()));
        f.SetField("NAME_RCNM_0", kConnectedNode);
        f.SetField("NAME_RCID_0", begin);
        f.SetField("ORNT_0", kNull);
        f.SetField("USAG_0", kNull);
        f.SetField("TOPI_0", 1);  // beginning node
        f.SetField("MASK_0", kNull);
        f.SetField("NAME_RCNM_1", kConnectedNode);
        f.SetField("NAME_RCID_1", end);
        f.SetField("ORNT_1", kNull);
        f.SetField("USAG_1", kNull);
        f.SetField("TOPI_1", 2);  // end node
        f.SetField("MASK_1", kNull);
        // The edge's own coordinates lie between its nodes; a straight edge
        // gets its midpoint so that it always carries coordinates.
        OGRLineString inner;
        // Skips the first and last point, which the connected nodes already hold. An edge of two
        // points leaves nothing here and takes the midpoint below.
        for (std::size_t i = 1; i + 1 < e.points.size(); ++i) inner.addPoint(e.points[i].lon, e.points[i].lat);
        if (inner.getNumPoints() == 0) {
            const LonLat& a = e.points.front();
            const LonLat& b = e.points.back();
            inner.addPoint((a.lon + b.lon) / 2, (a.lat + b.lat) / 2);
        }
        f.SetGeometry(&inner);
        return create(*l, f, error);
    }

    bool feature(int rcid, std::size_t index, std::string& error)
    {
        const Feature& src = chart_.features[index];
        OGRLayer* l = layer(src.acronym, error);
        if (!l) return false;
        OGRFeature f(l->GetLayerDefn());
        f.SetField("RCID", rcid);
        // The enum's numeric values go into the file as they are, so renumbering Primitive would
        // change what readers see.
        f.SetField("PRIM", static_cast<int>(src.primitive));
        f.SetField("GRUP", groupOf(src.acronym));
        f.SetField("RVER", 1);
        f.SetField("AGEN", options_.agency);
        // Taken from the place in the chart, not from rcid, so that slave references, also built
        // from that place, hold whatever order the passes write in.
        f.SetField("FIDN", static_cast<int>(index) + 1);
        f.SetField("FIDS", 1);

        // Parallel lists with one entry per spatial pointer. They are filled only through the
        // lambda, which keeps them equally long.
        std::vector<int> rcnm, ids, ornt, usag, mask;
        auto pointer = [&](int nm, int id, int o, int u) {
            rcnm.push_back(nm);
            ids.push_back(id);
            ornt.push_back(o);
            usag.push_back(u);
            mask.push_back(kNull);
        };
        switch (src.primitive) {
        case Primitive::Point:
            pointer(kIsolatedNode, src.soundings.empty() ? t_.pointNode[index] : t_.soundingNode[index], kNull, kNull);
            break;
        case Primitive::Line:
            // Edge index plus one is the record number that run gave the edge. The order of the
            // uses is kept, since it strings the line together.
            for (const auto& u : src.line) pointer(kEdge, u.edge + 1, u.reversed ? kReverse : kForward, kNull);
            break;
        case Primitive::Area:
            // The first ring is the outer boundary and the rest are holes; a caller that puts a
            // hole first would have it marked as exterior.
            for (std::size_t r = 0; r < src.rings.size(); ++r)
                for (const auto& u : src.rings[r])
                    pointer(kEdge, u.edge + 1, u.reversed ? kReverse : kForward, r == 0 ? kExterior : kInterior);
            break;
        }
        setIntList(f, "NAME_RCNM", rcnm);
        setIntList(f, "NAME_RCID", ids);
        setIntList(f, "ORNT", ornt);
        setIntList(f, "USAG", usag);
        setIntList(f, "MASK", mask);

        if (!src.slaves.empty()) {
            CPLStringList refs;
            std::vector<int> rind;
            for (int s : src.slaves) {
                // Slave index s was or will be written with FIDN s + 1. A light at index 12 is
                // named by feature number 13, 0000000D in the middle of the long name.
                refs.AddString(longName(options_.agency, s + 1).c_str());
                rind.push_back(kSlave);
            }
            f.SetField("LNAM_REFS", refs.List());
            setIntList(f, "FFPT_RIND", rind);
        }
        for (const auto& [name, value] : src.attributes)
            if (!setText(f, name, value, error)) return false;
        return create(*l, f, error);
    }

    GDALDataset& ds_;
    const Chart& chart_;
    const CellOptions& options_;
    const Topology& t_;
};

// Closing is what makes GDAL finish the file, so the owning pointer must be destroyed before the
// file is moved.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};

}  // namespace

// Returns true only once the cell stands under its final name. Until the rename, a cell of that
// name already in the folder is left as it was.
bool writeCell(const Chart& chart, const std::string& folder, const CellOptions& options, std::string& error,
               CellCounts* counts)
{
    if (!validate(chart, error)) return false;
    static std::once_flag registered;
    // The driver is registered once per process, even when several threads write cells at the same
    // time.
    std::call_once(registered, [] { RegisterOGRS57(); });
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("S57");
    if (!driver) {
        error = "GDAL has no S-57 driver";
        return false;
    }

    std::error_code ec;
    // A failure here is not checked by itself: mkdtemp then fails in the missing folder and
    // reports it.
    fs::create_directories(folder, ec);
    // Inside the target folder so that the later rename stays on one file system. mkdtemp replaces
    // the X characters in this string with the name it chose.
    std::string staging = (fs::path(folder) / ".demochart-XXXXXX").string();
    if (!mkdtemp(staging.data())) {
        error = "cannot create a working folder in " + folder;
        return false;
    }
    // Removes the working folder on every way out, including after success, when the cell has
    // already been moved away.
    struct Cleanup {
        std::string path;
        ~Cleanup()
        {
            std::error_code rc;
            fs::remove_all(path, rc);
        }
    } cleanup{staging};

    const Topology topology = buildTopology(chart);
    int meta = 0, geo = 0;
    // Uses the same "M_" test as Writer::run, so that the counts in the header agree with the
    // records written.
    for (const auto& f : chart.features) (f.acronym.rfind("M_", 0) == 0 ? meta : geo) += 1;
    const std::string fileName = chart.name + ".000";
    const std::string staged = (fs::path(staging) / fileName).string();

    CPLStringList opts;
    opts.SetNameValue("S57_EXPP", "1");
    opts.SetNameValue("S57_INTU", std::to_string(options.intendedUsage).c_str());
    opts.SetNameValue("S57_EDTN", options.edition.c_str());
    opts.SetNameValue("S57_UPDN", "0");
    opts.SetNameValue("S57_UADT", options.issueDate.c_str());
    opts.SetNameValue("S57_ISDT", options.issueDate.c_str());
    opts.SetNameValue("S57_STED", "03.1");
    opts.SetNameValue("S57_AGEN", std::to_string(options.agency).c_str());
    opts.SetNameValue("S57_COMT", options.comment.c_str());
    opts.SetNameValue("S57_NOMR", std::to_string(meta).c_str());
    opts.SetNameValue("S57_NOGR", std::to_string(geo).c_str());
    opts.SetNameValue("S57_NOLR", "0");
    opts.SetNameValue("S57_NOIN", std::to_string(topology.nextIsolated - 1).c_str());
    opts.SetNameValue("S57_NOCN", std::to_string(topology.connectedOrder.size()).c_str());
    opts.SetNameValue("S57_NOED", std::to_string(chart.edges.size()).c_str());
    opts.SetNameValue("S57_HDAT", "2");  // WGS 84
    opts.SetNameValue("S57_VDAT", std::to_string(options.verticalDatum).c_str());
    opts.SetNameValue("S57_SDAT", std::to_string(options.soundingDatum).c_str());
    opts.SetNameValue("S57_CSCL", std::to_string(options.compilationScale).c_str());
    opts.SetNameValue("S57_COMF", std::to_string(kCoordinateFactor).c_str());
    opts.SetNameValue("S57_SOMF", std::to_string(kSoundingFactor).c_str());

    Messages messages;
    CellCounts local;
    {
        // Locals go in reverse order, so the dataset closes while the handler is still in place
        // and failures during closing reach messages. The block must end before the check and the
        // rename below.
        ScopedMessages scope(messages);
        std::unique_ptr<GDALDataset, DatasetCloser> ds(
            driver->Create(staged.c_str(), 0, 0, 0, GDT_Unknown, opts.List()));
        if (!ds) {
            error = "GDAL cannot create " + staged + (messages.failures.empty() ? "" : ": " + messages.failures);
            return false;
        }
        Writer writer(*ds, chart, options, topology);
        if (!writer.run(error, local)) {
            if (!messages.failures.empty()) error += ": " + messages.failures;
            return false;
        }
    }
    // Catches failures that no return value showed, in particular those raised while the dataset
    // was closing.
    if (!messages.failures.empty()) {
        error = messages.failures;
        return false;
    }
    const fs::path target = fs::path(folder) / fileName;
    fs::rename(staged, target, ec);
    if (ec) {
        error = "cannot move the cell to " + target.string() + ": " + ec.message();
        return false;
    }
    // Filled only on success; after a failure the caller's counts are untouched.
    if (counts) *counts = std::move(local);
    return true;
}

}  // namespace demochart
