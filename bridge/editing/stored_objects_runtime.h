// The stored mariner objects in the running program: the scene of stored
// objects composed at every chart repaint (for the overlay layer to project
// when it paints), picks under the mouse, the check of stored danger lines
// and areas against the look-ahead area with its alarm, and the symbol and
// line tools with their requests to the main loop.
#pragma once

#include "bridge/editing/mariner_tools.h"
#include "bridge/editing/stored_objects.h"
#include "bridge/editing/stored_objects_query.h"

#include <QObject>

#include <functional>
#include <memory>

namespace bridge {

class MainProgram;

class StoredObjectsRuntime final : public QObject {
    Q_OBJECT
public:
    // Registers its handlers with the program's scheduler and recomposes the
    // scene at each chart picture the program publishes.
    explicit StoredObjectsRuntime(MainProgram& program);
    ~StoredObjectsRuntime() override;

    // Null until the record database is open.
    StoredObjects* objects();
    MarinerTools& tools() { return *tools_; }
    // The objects to draw, as composed at the last chart repaint.
    const StoredScene& scene() const { return scene_; }
    // Composes the scene now (chart repaint, tests).
    void recompose();
    // The drawing context from the program's state and the tools.
    ObjectDrawContext context();

    // The past-track dialog's selection and the buttons of the tool bar.
    ObjectFilterTimes trackFilter;
    bool trackButton = true;
    bool queryButton = false;

    // The query dialog's data (null until the database is open).
    ObjectQuery* query();
    // Opens the query dialog for a select-pick (the chart mouse calls it).
    void openQuery(const ObjectPickResult& pick) { emit queryRequested(pick); }
    // Puts the query dialog away when it shows (a new object's second point).
    void hideQuery() { emit queryHideRequested(); }
    // Opens the query dialog for point `index` of the secondary past-track
    // ring (the chart mouse's query found no object).
    void openRingQuery(int index) { emit ringQueryRequested(index); }
    // The query's step after the stored objects: the first point of the
    // secondary past-track ring (oldest first) within 10 pixels of `at` in
    // both axes on the main view opens the dialog for it.  The ring index,
    // -1 when none lies there.
    int queryRingAt(const core::ScreenPoint& at);
    // The saved edits of the query dialog: the chart is redrawn.
    void querySaved(const QuerySaveResult& result);

    // Runs the danger check now; true when a danger is in the area.
    bool dangerCheck();

signals:
    void sceneChanged();
    void queryRequested(const bridge::ObjectPickResult& pick);
    void queryHideRequested();
    void ringQueryRequested(int index);

private:
    void tick100();
    void tick1s();

    MainProgram& program_;
    std::unique_ptr<StoredObjects> objects_;
    records::ObjectDatabase* objectsDb_ = nullptr;
    std::unique_ptr<MarinerTools> tools_;
    std::unique_ptr<ObjectQuery> query_;
    StoredScene scene_;
    int ticks_ = 0;
    bool dangerRaised_ = false;
};

}  // namespace bridge
