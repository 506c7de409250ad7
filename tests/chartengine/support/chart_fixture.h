// Test helpers of the chart engine: temporary folders, an event recorder,
// and the real cell imported once per test program.
#pragma once

#include "chartengine/chart_library.h"
#include "chartengine/s57_import.h"

#include <functional>
#include <string>
#include <vector>

namespace chartengine::testing {

std::string cellFolder();  // the shared US5WA22M folder
std::string cellFile();    // .../US5WA22M.000

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct RecordedEvent {
    int event = 0;  // 1..5 as the catalogue manager numbers them
    int kind = 0;
    std::string name;
    std::string text;
    HRESULT result = 0;
};

class RecordingEvents final : public IImportEvents {
public:
    void changing(const std::string& set) override { events.push_back({1, 0, set, {}, 0}); }
    void importResult(const std::string& text, const std::string& stem, HRESULT hr) override
    {
        events.push_back({2, 0, stem, text, hr});
    }
    void changed(const std::string& set) override { events.push_back({3, 0, set, {}, 0}); }
    void info(const std::string& text) override { events.push_back({4, 0, {}, text, 0}); }
    void fileErrors(int kind, const std::string& file, const std::string& text, int& decision) override
    {
        events.push_back({5, kind, file, text, 0});
        if (kind != kImportStart && answer >= 0) decision = answer;
    }
    int count(int event, int kind = -1) const;
    std::string errors() const;  // texts of kind-2 file events, joined
    std::vector<RecordedEvent> events;
    int answer = -1;  // decision to give on errors; -1 keeps the proposal
};

// The US5WA22M cell with its updates imported into chart set "Test" of a
// temporary program folder; done on first use, once per test program.
struct ImportedCell {
    ChartLibrary library;
    GeoDatabasePtr database;
    RecordingEvents events;
    HRESULT result = E_FAIL;
    double seconds = 0;
};
const ImportedCell& importedCell();

// Runs a query made by `setup` (expecting `want` of run()) and gives the
// objects it found.
std::vector<GeoObjectPtr> runQuery(IGeoDatabase& db, const std::function<void(IGeoDatabaseQuery&)>& setup,
                                   HRESULT want = S_OK);

}  // namespace chartengine::testing
