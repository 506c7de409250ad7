// A route monitor's window side that answers every question with
// `answerYes` and counts what the monitor asked of it.  Questions are
// answered later, as a navigator answers them: when the test calls
// `answerPending` (the monitor's call has long returned by then).
#pragma once

#include "bridge/routes/route_monitor.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace bridge_test {

class FakeRouteMonitorHost : public bridge::IRouteMonitorHost {
public:
    void exportRouteList(int which) override { exported.push_back(which); }
    void deleteEditedRoute() override { ++deleted; }
    void confirmActivation(std::function<void(bool)> answer) override
    {
        ++activationQuestions;
        pending.push_back(std::move(answer));
    }
    void warnIncompleteRoute() override { ++incompleteWarnings; }
    void askRejoin(std::function<void(bool)> answer) override
    {
        ++rejoinQuestions;
        pending.push_back(std::move(answer));
    }
    void confirmStop(std::function<void(bool)> answer) override
    {
        ++stopQuestions;
        pending.push_back(std::move(answer));
    }
    // Answers every question standing, oldest first, with `answerYes`; how many.
    int answerPending()
    {
        std::vector<std::function<void(bool)>> now;
        now.swap(pending);
        for (auto& a : now) a(answerYes);
        return int(now.size());
    }
    char autopilotMode() const override { return mode; }
    void sendAutopilotSentence(int, int, int) override { ++autopilotSentences; }
    void courseChangeSound() override { ++sounds; }
    void showRoutePoint(std::int32_t, int slot, int) override { shownSlots.push_back(slot); }
    std::int64_t nowUtcSeconds() const override { return now; }
    int localOffsetMinutes() const override { return 0; }

    bool answerYes = true;
    char mode = 0;
    std::int64_t now = 1700000000;
    std::vector<int> exported;
    std::vector<int> shownSlots;
    int deleted = 0;
    int activationQuestions = 0;
    int incompleteWarnings = 0;
    int rejoinQuestions = 0;
    int stopQuestions = 0;
    std::vector<std::function<void(bool)>> pending;  // questions standing
    int autopilotSentences = 0;
    int sounds = 0;
};

}  // namespace bridge_test
