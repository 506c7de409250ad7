// Chart installation and colour calibration.
//
// Install: the chart-set service installs an exchange set holding the real
// cell US5WA22M with its two updates from a medium folder (catalogue read,
// CRC and header checks, staged copy, import, kept copy, default chosen);
// the baseline is the importer alone on the same cell, as "chartadmin
// import" runs it.  Target: install within 1.2x of the import.
//
// Calibration: one scheme of files made from the S-52 colour table with the
// sRGB monitor model (monitor file, library table, calibration of every
// colour; the calibration file exists already, as after the first run).
// Target: under 5 ms.
#include "bench/common/chart_workspace.h"
#include "tests/common/reference_exchange_set.h"
#include "catalogue/colour_calibration.h"
#include "catalogue/colour_model.h"
#include "chartengine/chart_set_service.h"
#include "chartengine/engine_install.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string tempFolder(const char* name)
{
    std::string templ = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    return mkdtemp(templ.data());
}

// The medium: NOAA_ENC/ENC_ROOT with the cell, its updates and a catalogue.
std::string makeMedium(const std::string& folder)
{
    voldra_test::writeReferenceExchangeSet(fs::path(folder) / "NOAA_ENC" / "ENC_ROOT",
                                           std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M", {".000", ".001", ".002"});
    return (fs::path(folder) / "NOAA_ENC").string();
}

void BM_ImportCell(benchmark::State& state)
{
    const std::string root = tempFolder("import-bench");
    const auto library = chartengine::ChartLibrary::forProgramFolder(root);
    for (auto _ : state) {
        state.PauseTiming();
        library.remove("Bench");
        state.ResumeTiming();
        chartengine::CatalogueManager m(library);
        bench::NoImportEvents events;
        m.setEvents(&events);
        m.setTargetDatabase("Bench");
        if (chartengine::Failed(m.import(bench::ChartWorkspace::cellPath()))) state.SkipWithError("import failed");
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ImportCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_InstallFromMedium(benchmark::State& state)
{
    const std::string root = tempFolder("install-bench");
    const std::string medium = makeMedium(root + "/cd");
    const platform::ProgramFolder folder(QString::fromStdString(root));
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    chartengine::installEngineKeys(registry, "");
    chartengine::ChartSetService service(registry, folder);
    for (auto _ : state) {
        state.PauseTiming();
        service.remove("NOAA_ENC");
        state.ResumeTiming();
        if (service.install(medium) != chartengine::kChartSetOk) state.SkipWithError(service.lastError().c_str());
    }
    fs::remove_all(root);
}
BENCHMARK(BM_InstallFromMedium)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CalibrateScheme(benchmark::State& state)
{
    const std::string root = tempFolder("calibration-bench");
    catalogue::WriteSrgbColourFiles(
        root + "/Color", catalogue::LoadSchemeColours(std::string(VOLDRA_SHARED_DATA) + "/s52/s52-colours.json"));
    catalogue::ColorCalibrator calibrator(platform::ProgramFolder(QString::fromStdString(root)));
    calibrator.setLog([](const std::string&) {});
    std::vector<catalogue::tagCALCOLOR> list;
    for (auto _ : state) {
        if (calibrator.GetCalibratedTable(0, &list, false) != 0) state.SkipWithError("calibration failed");
        benchmark::DoNotOptimize(list.data());
    }
    fs::remove_all(root);
}
BENCHMARK(BM_CalibrateScheme)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
