// Test helpers of the manual updates: the demo harbour cell imported into a
// chart set of a temporary program folder, a host over that chart library,
// and dialogs answered by script.
#pragma once

#include "chartengine/chart_library.h"
#include "manualupdates/manual_update_host.h"

#include <QTemporaryDir>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace manualupdates::testing {

inline constexpr const char* kChartSet = "Harbour";

// A program folder of its own holding the chart set "Harbour" with the demo
// cell (imported once per test program and copied).
class HarbourSet {
public:
    HarbourSet();
    const chartengine::ChartLibrary& library() const { return library_; }
    std::string root() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
    chartengine::ChartLibrary library_;
};

class TestHost : public IManualUpdateHost {
public:
    explicit TestHost(const chartengine::ChartLibrary& library) : library_(library) {}

    bool chartReady() const override { return ready; }
    std::vector<std::string> databaseNames() override { return names; }
    HRESULT GetDatabase(const std::string& name, GeoDatabasePtr& out) override;
    HRESULT GetManualUpdate(const std::string& name, ManualUpdatePtr& out) override;
    void highlightInMainView(const std::optional<ObjectId>& id) override { highlighted = id; }
    void clearHighlights() override { highlighted.reset(); }
    void redrawViews() override { ++redraws; }
    bool locateInMainView(const std::string&, const ObjectId& id) override
    {
        located.push_back(id);
        return true;
    }
    std::string programFolder() const override;
    std::string engineFolder() const override { return "/nonexistent"; }

    bool ready = true;
    std::vector<std::string> names{kChartSet};
    std::optional<ObjectId> highlighted;
    int redraws = 0;
    std::vector<ObjectId> located;
    // Wraps the engine's manual-update interface (to inject failures).
    std::function<ManualUpdatePtr(ManualUpdatePtr)> wrap;

private:
    chartengine::ChartLibrary library_;
    std::map<std::string, ManualUpdatePtr> attached_;
};

class ScriptedDialogs : public IManualUpdateDialogs {
public:
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool askYesNo(const std::string& text) override
    {
        questions.push_back(text);
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> askRespondent() override
    {
        ++respondentAsked;
        return respondent;
    }
    std::vector<std::string> messages, questions;
    std::deque<bool> answers;
    std::optional<std::string> respondent = std::string("TESTER");
    int respondentAsked = 0;
};

}  // namespace manualupdates::testing
