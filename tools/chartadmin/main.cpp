// chartadmin: administration of the chart sets of a program folder.
//
// The chart sets live in the program folder's databases folder, as the
// engine's registry values name it (see chartengine/engine_install.h).
//
//   chartadmin [--root DIR] install [SET]          engine registry values, SET the default chart set
//   chartadmin [--root DIR] list
//   chartadmin [--root DIR] create SET
//   chartadmin [--root DIR] import SET PATH...     cells (NAME.000 with updates beside) or exchange sets;
//                                                  a new SET is created; with --accept-lost-geometry
//                                                  GDAL's reports of lost geometry are warnings, not
//                                                  failures of the dataset; --readers N reads the
//                                                  cells on N threads (default: every processor
//                                                  this process may use); a list of cell files is
//                                                  imported as one set, as an exchange set is
//   chartadmin [--root DIR] datasets SET           name, edition, update, issue date, scale, usage
//   chartadmin [--root DIR] classes SET            acronym, number of objects
//   chartadmin [--root DIR] objects SET LAT LON    objects at a position with their attributes
//   chartadmin [--root DIR] updates SET            the mariner's manual updates: dataset, update id, kind,
//                                                  class, object id, date, made by, information
//   chartadmin [--root DIR] remove SET DATASET
#include "chartengine/chart_library.h"
#include "chartengine/dictionary.h"
#include "chartengine/engine_install.h"
#include "chartengine/geometry_ops.h"
#include "chartengine/manual_updates.h"
#include "chartengine/s57_import.h"
#include "chartengine/store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace chartengine;

namespace {

// Returns the exit status for a wrong command line, 2, so that callers can write "return usage()";
// work that fails gives 1.
int usage()
{
    std::cerr << "usage: chartadmin [--root DIR] install [SET] | list | create SET |"
                 " import [--accept-lost-geometry] [--readers N] SET PATH... | datasets SET |"
                 " classes SET | objects SET LAT LON | updates SET | remove SET DATASET\n";
    return 2;
}

// Prints what the import reports and remembers whether anything failed. One object serves a whole
// import command, and `failed` is set but not cleared, so a single bad dataset decides the exit
// status even when the import calls themselves return success.
class PrintingEvents final : public IImportEvents {
public:
    void changing(const std::string& set) override { std::cout << "changing " << set << "\n"; }
    void changed(const std::string& set) override { std::cout << "changed " << set << "\n"; }
    void info(const std::string& text) override { std::cout << text << "\n"; }
    void importResult(const std::string& text, const std::string& stem, HRESULT hr) override
    {
        std::cout << stem << ": " << text << "\n";
        if (Failed(hr)) failed = true;
    }
    void fileErrors(int kind, const std::string& file, const std::string& text, int& decision) override
    {
        // A start notice is progress, not a problem: it goes to standard output with the first
        // eight characters of the file name, and returns before the error and warning handling
        // below.
        if (kind == kImportStart) {
            std::cout << "Starting import for (" << file.substr(0, 8) << ")\n";
            return;
        }
        std::cerr << (kind == kImportErrors ? "error: " : "warning: ") << file << ": " << text << "\n";
        if (kind == kImportErrors) failed = true;
        (void)decision;  // the proposal stands: skip on errors, continue on warnings
    }
    bool failed = false;
};

// Opens a chart set for the commands that read one. On failure it prints the result code and
// returns null, so the caller has only to end with status 1.
GeoDatabasePtr open(const ChartLibrary& lib, const std::string& set)
{
    GeoDatabasePtr db;
    const HRESULT hr = openChartSet(lib, set, db);
    if (Failed(hr)) {
        // std::hex stays in force on the stream, hence the std::dec after the number.
        std::cerr << "chartadmin: cannot open chart set \"" << set << "\" (0x" << std::hex
                  << static_cast<std::uint32_t>(hr) << std::dec << ")\n";
        return nullptr;
    }
    return db;
}

// A day count since 30 December 1899 as "YYYY-MM-DD HH:MM" UTC.
std::string dateText(double days)
{
    // Written as a negated range so that a NaN, for which both comparisons are false, also gives
    // "-". The upper bound is the first day of the year 10000, which keeps the year at four
    // digits. Day 25569 is 1 January 1970, so 25570.5 becomes 129600 seconds and prints as
    // "1970-01-02 12:00".
    if (!(days > 0 && days < 2958466)) return "-";
    const auto seconds = static_cast<std::time_t>(std::llround((days - 25569.0) * 86400.0));
    std::tm t{};
    if (!gmtime_r(&seconds, &t)) return "-";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &t);
    return text;
}

// Decides whether an object found by the box query counts as being at the position. An area must
// contain the position itself; points and lines, which have no inside, need only touch the
// tolerance box. Geometry of any other kind does not match.
bool near(const IGeoObject& o, const GeoPoint& p, const GeoRect& box)
{
    const Geometry& g = o.geometry();
    switch (g.kind) {
    case GeometryKind::Area: return geo::pointInArea(p, g);
    case GeometryKind::Point:
    case GeometryKind::PointSet:
        for (const auto& q : g.points)
            if (geo::rectContains(box, q)) return true;
        return false;
    case GeometryKind::Line: {
        // The box as a closed ring: the first corner is repeated at the end, and the corners run
        // round the edge, since swapping two would make a crossed shape.
        const GeoPoint ring[5] = {box.min, {box.max.lon, box.min.lat}, box.max, {box.min.lon, box.max.lat}, box.min};
        return geo::geometryIntersectsPolygon(g, ring);
    }
    default: return false;
    }
}

}  // namespace

// Options are taken out of `args` first, so that the command ends up in args[0] and its operands
// follow from args[1]. The commands then come in order of what they need: install and list run
// without a set name, create, import and remove need the name, and the rest need the set opened.
// Each branch returns its own exit status.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string root = ".";
    // --root is recognised only as the first argument, while the two import options below are
    // found at any place.
    if (args.size() >= 2 && args[0] == "--root") {
        root = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    bool acceptLostGeometry = false;
    if (const auto flag = std::find(args.begin(), args.end(), "--accept-lost-geometry"); flag != args.end()) {
        acceptLostGeometry = true;
        args.erase(flag);
    }
    int readers = 0;
    if (const auto flag = std::find(args.begin(), args.end(), "--readers"); flag != args.end()) {
        if (flag + 1 == args.end()) return usage();
        // atoi gives 0 for text that is no number, and the range check refuses it. A `readers` of
        // 0 therefore reaches the manager only when the option was not given.
        readers = std::atoi((flag + 1)->c_str());
        if (readers < 1 || readers > 256) return usage();
        args.erase(flag, flag + 2);
    }
    if (args.empty()) return usage();
    const platform::ProgramFolder folder(QString::fromStdString(root));
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    const ChartLibrary lib = libraryFromRegistry(registry, folder);
    const std::string& cmd = args[0];

    if (cmd == "install") {
        const std::string set = args.size() > 1 ? args[1] : std::string();
        // The set name may be left out, so only a name that was given is checked, and that happens
        // before anything is written to the registry store.
        if (!set.empty() && !isValidChartSetName(set)) return usage();
        if (!installEngineKeys(registry, set)) {
            std::cerr << "chartadmin: cannot write the registry store in " << registry.folder().toStdString() << "\n";
            return 1;
        }
        return 0;
    }

    if (cmd == "list") {
        for (const auto& name : lib.chartSets()) std::cout << name << "\n";
        return 0;
    }
    // Everything below works on a named set, so a lone word that is not install or list ends here
    // too.
    if (args.size() < 2) return usage();
    const std::string& set = args[1];

    if (cmd == "create") {
        std::string error;
        const HRESULT hr = lib.create(set, &error);
        // S_FALSE is a success code, so creating a set that exists prints a note and still exits
        // with 0.
        if (hr == S_FALSE) std::cout << "chart set \"" << set << "\" exists already\n";
        if (Failed(hr)) {
            std::cerr << "chartadmin: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (cmd == "import") {
        if (args.size() < 3) return usage();
        growAllocatorHeapsInLargeSteps();
        CatalogueManager manager(lib);
        PrintingEvents events;
        manager.setEvents(&events);
        manager.setLogFolder(importLogFolder(registry, folder));
        manager.setAcceptLostGeometry(acceptLostGeometry);
        manager.setReaders(readers);
        // The target is set before the first import call, so a refused name ends the command
        // before any of the paths is looked at.
        if (Failed(manager.setTargetDatabase(set))) {
            std::cerr << "chartadmin: invalid chart-set name \"" << set << "\"\n";
            return 1;
        }
        bool ok = true;
        // A list of cell files (NAME.000 each) is imported as one set, as an
        // exchange set is: read on several threads, written by one connection.
        std::vector<CatalogueManager::CellSource> cells;
        // All or nothing: the first argument that is not a regular file ending in ".000" empties
        // the list. Two cells and a folder thus become three separate imports, not one of two
        // cells and another of the folder. The error code keeps is_regular_file from throwing on a
        // path it cannot examine, which then counts as no cell file.
        for (std::size_t i = 2; i < args.size(); ++i) {
            std::error_code ec;
            const std::string extension = std::filesystem::path(args[i]).extension().string();
            if (extension != ".000" || !std::filesystem::is_regular_file(args[i], ec)) {
                cells.clear();
                break;
            }
            cells.push_back(CatalogueManager::cellOf(args[i]));
        }
        // A single cell gains nothing from the list form and goes through the loop below with
        // folders and other paths.
        if (cells.size() > 1) {
            const HRESULT hr = manager.import(cells);
            if (Failed(hr)) {
                std::cerr << "chartadmin: import of " << cells.size() << " cells failed (0x" << std::hex
                          << static_cast<std::uint32_t>(hr) << std::dec << ")\n";
                return 1;
            }
            // The call can succeed as a whole while a dataset in it failed, so the events have
            // their say in the status.
            return events.failed ? 1 : 0;
        }
        // A failed path is reported and the next one still tried; `ok` carries the failure to the
        // exit status.
        for (std::size_t i = 2; i < args.size(); ++i) {
            const HRESULT hr = manager.import(args[i]);
            if (Failed(hr)) {
                ok = false;
                std::cerr << "chartadmin: import of " << args[i] << " failed (0x" << std::hex
                          << static_cast<std::uint32_t>(hr) << std::dec << ")\n";
            }
        }
        return ok && !events.failed ? 0 : 1;
    }
    if (cmd == "remove") {
        if (args.size() < 3) return usage();
        CatalogueManager manager(lib);
        manager.setTargetDatabase(set);
        const HRESULT hr = manager.removeDataset(args[2]);
        if (hr == S_FALSE) std::cerr << "chartadmin: no dataset " << args[2] << "\n";
        // The compiled file is deleted only after the dataset has been removed from the set. A
        // missing file, or one that cannot be deleted, leaves the status at 0, since the error
        // code is not looked at.
        if (hr == S_OK) {
            std::error_code ec;
            std::filesystem::remove(lib.chartSetFolder(set) + args[2] + ChartLibrary::kCompiledSuffix, ec);
        }
        return hr == S_OK ? 0 : 1;
    }

    // The commands from here on read an opened set. An unknown command with an operand also gets
    // this far, and reaches usage() at the end only if the set opens.
    const GeoDatabasePtr db = open(lib, set);
    if (!db) return 1;
    if (cmd == "datasets") {
        for (const auto& key : db->datasetKeys()) {
            DatasetInfo info;
            // A dataset whose details cannot be read is left out of the list, and the others are
            // still printed.
            if (Failed(db->datasetInfo(key, info))) continue;
            std::cout << info.name << '\t' << info.edition << '\t' << info.updateNumber << '\t' << info.issueDate
                      << '\t' << info.compilationScale << '\t' << info.intendedUsage << '\n';
        }
        return 0;
    }
    if (cmd == "classes") {
        // Objects are first counted by class code over all datasets, so that the dictionary is
        // asked once per code and not once per object.
        std::map<std::int32_t, int> counts;
        for (const auto& key : db->datasetKeys()) {
            GeoDataSetPtr ds;
            if (Failed(db->dataset(key, ds))) continue;
            auto objects = ds->objects();
            for (GeoObjectPtr o; objects->next(o) == S_OK;) ++counts[o->classCode()];
        }
        const auto dict = db->dictionary();
        // Counting again by name sorts the output by acronym. A code without an acronym is listed
        // under its number, and codes that share an acronym are added together.
        std::map<std::string, int> byAcronym;
        for (const auto& [code, n] : counts) {
            std::string acr = dict ? dict->classAcronym(code) : std::string();
            byAcronym[acr.empty() ? std::to_string(code) : acr] += n;
        }
        for (const auto& [acr, n] : byAcronym) std::cout << acr << '\t' << n << '\n';
        return 0;
    }
    if (cmd == "updates") {
        // The mariner's manual updates, oldest first per dataset.
        std::vector<ManualUpdateRecord> list;
        // The updates are read through a read-only connection of their own to the set's file. This
        // layer reports errors by exception, unlike the result codes used elsewhere here, so they
        // are turned into a message and status 1.
        try {
            store::Connection c(lib.chartSetFile(db->name()), store::Connection::Mode::ReadOnly);
            list = manual_updates::listAll(c);
        } catch (const store::Error& e) {
            std::cerr << "chartadmin: " << e.what() << "\n";
            return 1;
        }
        const auto dict = db->dictionary();
        for (const auto& r : list) {
            // The flags are tested in this order, so a record that is both added and moved prints
            // as "added"; one with none of the three prints as "modified".
            const char* what = r.flags & kUpdateAdded ? "added"
                : r.flags & kUpdateDeleted            ? "deleted"
                : r.flags & kUpdateMoved              ? "moved"
                                                      : "modified";
            const std::string acr = dict ? dict->classAcronym(r.classCode) : std::string();
            std::string info;
            // There is no early exit, so when the history holds several information texts the last
            // one is printed.
            for (const auto& a : r.history)
                if (a.code == kAttrUpdateInformation) info = valueText(a.value);
            std::cout << r.id.datasetName() << '\t' << r.id.guidText() << '\t' << what << '\t'
                      << (acr.empty() ? std::to_string(r.classCode) : acr) << '\t' << r.objectId.guidText() << '\t'
                      << dateText(r.date) << '\t' << r.user << '\t' << info;
            // A ninth column, present only for a record that has a master object.
            if (!r.masterObjectId.isNull()) std::cout << "\tcomponent of " << r.masterObjectId.guidText();
            std::cout << '\n';
        }
        return 0;
    }
    if (cmd == "objects") {
        if (args.size() < 4) return usage();
        char* end = nullptr;
        const double lat = std::strtod(args[2].c_str(), &end);
        // Must be worked out before `end` is used again for the longitude. Requiring the text to
        // stop at the number refuses input such as "54.5N".
        const bool latOk = end && *end == '\0';
        const double lon = std::strtod(args[3].c_str(), &end);
        if (!latOk || !end || *end != '\0' || lat < -90 || lat > 90 || lon < -180 || lon > 180) return usage();
        const GeoPoint p = core::geoPointFromDegrees(lat, lon);
        const EngineUnits tol = core::deg2nrm(0.0002);  // about 20 m
        // Points hold longitude first, although the command line gives latitude first.
        const GeoRect box{{p.lon - tol, p.lat - tol}, {p.lon + tol, p.lat + tol}};
        GeoQueryPtr q;
        // The scale range spans every value, so no object is left out for its scale. The calls
        // depend on each other, and the first failure skips the rest.
        if (Failed(db->newQuery(q)) || Failed(q->setAreaScaleRange(box, 0, UINT32_MAX)) || Failed(q->run())) {
            std::cerr << "chartadmin: query failed\n";
            return 1;
        }
        const auto dict = db->dictionary();
        auto objects = q->objects();
        for (GeoObjectPtr o; objects->next(o) == S_OK;) {
            if (!near(*o, p, box)) continue;
            std::cout << (dict ? dict->classAcronym(o->classCode()) : std::to_string(o->classCode())) << '\t'
                      << o->id().guidText() << '\n';
            for (const auto& a : o->attributes()) {
                std::cout << "  " << (dict ? dict->attributeAcronym(a.code) : std::to_string(a.code)) << '='
                          << valueText(a.value) << '\n';
            }
        }
        return 0;
    }
    return usage();
}
