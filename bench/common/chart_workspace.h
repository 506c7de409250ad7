// The real cell US5WA22M (with its updates) imported once into a chart set
// in a temporary program folder, for the chart engine's benchmarks.
#pragma once

#include "chartengine/chart_library.h"
#include "chartengine/projection.h"
#include "chartengine/s57_import.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// Import events nobody listens to.
class NoImportEvents final : public chartengine::IImportEvents {
public:
    void changing(const std::string&) override {}
    void importResult(const std::string&, const std::string&, chartengine::HRESULT) override {}
    void changed(const std::string&) override {}
    void info(const std::string&) override {}
    void fileErrors(int, const std::string&, const std::string&, int&) override {}
};

class ChartWorkspace {
public:
    static ChartWorkspace& instance()
    {
        static ChartWorkspace w;
        return w;
    }
    static std::string cellPath() { return std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M/US5WA22M.000"; }

    std::string root;
    chartengine::ChartLibrary library;
    chartengine::GeoDatabasePtr db;

private:
    ChartWorkspace()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "chart-bench-XXXXXX").string();
        root = mkdtemp(templ.data());
        library = chartengine::ChartLibrary::forProgramFolder(root);
        library.create("Bench");
        chartengine::CatalogueManager m(library);
        NoImportEvents events;
        m.setEvents(&events);
        m.setTargetDatabase("Bench");
        if (chartengine::Failed(m.import(cellPath())) || chartengine::Failed(openChartSet(library, "Bench", db)))
            std::abort();
    }
    ~ChartWorkspace()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// The area of a 1600 x 1200 pixel view of the harbour at 1:10,000.
inline chartengine::GeoRect harbourView()
{
    chartengine::MercatorProjection p;
    chartengine::TGeoProjectionInit s;
    s.scale = 10000;
    s.centreLat = core::deg2nrm(47.272);
    s.centreLon = core::deg2nrm(-122.425);
    s.pixelsPerMetreX = s.pixelsPerMetreY = 4144;
    p.putState(s);
    chartengine::GeoRect r;
    p.planeRectToGeo({-800, -600, 800, 600}, r);
    return r;
}

}  // namespace bench
