// A route monitor's window side that answers every question with
// `answerYes` and counts what the monitor asked of it.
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
        answer(answerYes);
    }
    void warnIncompleteRoute() override { ++incompleteWarnings; }
    void askRejoin(std::function<void(bool)> answer) override
    {
        ++rejoinQuestions;
        answer(answerYes);
    }
    void confirmStop(std::function<void(bool)> answer) override { answer(answerYes); }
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
    int autopilotSentences = 0;
    int sounds = 0;
};

}  // namespace bridge_test
