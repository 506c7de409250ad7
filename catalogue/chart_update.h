// Chart updates from S-57 update media: the update files of an exchange set
// (new editions with their updates, or update files alone) applied to a
// chart set through the engine's chart-set service, with the importer's
// questions passed to the caller, and the objects the update files touch
// listed so the chart can be moved to them.
#pragma once

#include "chartengine/chart_set_service.h"

#include <functional>
#include <string>
#include <vector>

namespace catalogue {

// One object an update file inserts, deletes or modifies.
struct UpdatedObject {
    std::string dataset;  // dataset name
    std::string file;     // update file name
    std::string guid;     // object id as brace GUID text
    int instruction = 0;  // 1 insert, 2 delete, 3 modify
    int classCode = 0;
};

// The objects the update files (NAME.001 ...) of an exchange set touch, in
// file order; base cells are not listed.
std::vector<UpdatedObject> ListUpdatedObjects(const chartengine::ExchangeSetContents& contents);

class ChartUpdater {
public:
    // Answers a file's errors (state 2) or warnings (state 8): 0 continue,
    // 1 skip, 2 stop.
    using Question = std::function<int(int state, const std::string& text, const std::string& dataset)>;

    explicit ChartUpdater(chartengine::ChartSetService& service) : service_(service) {}
    void setQuestion(Question question) { question_ = std::move(question); }

    // Applies the exchange set at a real folder to a chart set; the result
    // code of the chart-set service (0 success).  The objects touched are in
    // updatedObjects() afterwards.
    int Apply(const std::string& chartSet, const std::string& folder);
    const std::vector<UpdatedObject>& updatedObjects() const { return objects_; }
    const std::string& lastError() const { return service_.lastError(); }

private:
    chartengine::ChartSetService& service_;
    Question question_;
    std::vector<UpdatedObject> objects_;
};

}  // namespace catalogue
