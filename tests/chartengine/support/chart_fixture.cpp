/*
 * Supplies the chart engine tests with temporary folders, totals over recorded import events,
 * query results and one imported cell. The import runs on the first call of importedCell(), and
 * later calls return the same object, so tests share its database and events. The import result is
 * stored, not checked, which leaves that to the caller.
 */
#include "chart_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace chartengine::testing {

std::string cellFolder() { return std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M"; }
std::string cellFile() { return cellFolder() + "/US5WA22M.000"; }

TempFolder::TempFolder()
{
    // mkdtemp() replaces the X characters in place; if it fails, path_ stays empty and the
    // destructor removes nothing.
    std::string templ = (fs::temp_directory_path() / "chartengine-test-XXXXXX").string();
    if (char* p = mkdtemp(templ.data())) path_ = p;
}

TempFolder::~TempFolder()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

int RecordingEvents::count(int event, int kind) const
{
    int n = 0;
    for (const auto& e : events)
        if (e.event == event && (kind < 0 || e.kind == kind)) ++n;
    return n;
}

std::string RecordingEvents::errors() const
{
    std::string s;
    for (const auto& e : events)
        if (e.event == 5 && e.kind == kImportErrors) s += e.text + "\n";
    return s;
}

const ImportedCell& importedCell()
{
    // Declared before the cell, so it is destroyed after it and the files outlast the open
    // database.
    static TempFolder folder;
    static ImportedCell cell = [] {
        ImportedCell c;
        c.library = ChartLibrary::forProgramFolder(folder.path(), "Test");
        c.library.create("Test");
        CatalogueManager manager(c.library);
        manager.setEvents(&c.events);
        manager.setTargetDatabase("Test");
        const auto start = std::chrono::steady_clock::now();
        c.result = manager.import(cellFile());
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        openChartSet(c.library, "Test", c.database);
        return c;
    }();
    return cell;
}

std::vector<GeoObjectPtr> runQuery(IGeoDatabase& db, const std::function<void(IGeoDatabaseQuery&)>& setup, HRESULT want)
{
    GeoQueryPtr q;
    EXPECT_EQ(db.newQuery(q), S_OK);
    setup(*q);
    EXPECT_EQ(q->run(), want);
    std::vector<GeoObjectPtr> out;
    auto e = q->objects();
    for (GeoObjectPtr o; e->next(o) == S_OK;) out.push_back(o);
    return out;
}

}  // namespace chartengine::testing
