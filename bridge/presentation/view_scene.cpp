/*
 * Supplies the finished chart picture of a view in one of two ways. DirectViewScene draws in the
 * caller's thread: service compares the view with the state last drawn, drawNow renders and
 * publishes a new image, and Paint hands it out under a lock. ThreadViewScene draws nothing itself
 * and passes on the view's own front scene.
 */
#include "bridge/presentation/view_scene.h"

#include "chart/map_view.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QElapsedTimer>

namespace bridge {

DirectViewScene::DirectViewScene(chart::MapView& view) : view_(view) {}
DirectViewScene::~DirectViewScene() = default;

void DirectViewScene::service()
{
    if (!view_.ready() || view_.updateCount() > 0 || view_.ClientSize.isEmpty()) return;
    const int redraws = view_.redrawRequests();
    if (redraws == seenRedraws_ && view_.ClientSize == seenSize_ && view_.ColourScheme == seenScheme_) return;
    drawNow();
}

void DirectViewScene::drawNow()
{
    // Noted before drawing, so a request that arrives meanwhile is not lost: if 7 was noted and
    // the count is 8 afterwards, the next service draws again.
    seenRedraws_ = view_.redrawRequests();
    seenSize_ = view_.ClientSize;
    seenScheme_ = view_.ColourScheme;
    if (seenSize_.isEmpty()) return;
    QElapsedTimer clock;
    clock.start();
    std::vector<chartengine::GeoDatabasePtr> databases;
    for (const auto& d : view_.databases())
        if (d.database) databases.push_back(d.database);
    chartengine::SceneDrawer drawer(databases, view_.PresentationChoice.empty() ? "S52" : view_.PresentationChoice);
    QImage image(seenSize_, QImage::Format_RGB32);
    const chartengine::HRESULT hr = drawer.draw(view_.sceneView(), image, view_.engineDisplayParameters());
    if (chartengine::Failed(hr) && databases.empty()) image.fill(Qt::black);
    lastMs_ = double(clock.nsecsElapsed()) / 1e6;
    {
        // Rendering went into a local image, so the lock is held just for the move and Paint
        // hardly waits.
        std::lock_guard guard(lock_);
        scene_ = std::move(image);
    }
    ++published_;
    // Called after the lock is released, so a callback may call Paint.
    if (view_.OwnerCallback) view_.OwnerCallback(1, 1, 0, 0, std::string());
}

bool ThreadViewScene::Paint(QImage& target, chart::SceneEchoes* echoes) const
{
    QImage scene = view_.frontScene(nullptr, echoes);
    if (scene.isNull()) return false;
    target = std::move(scene);
    return true;
}

std::int64_t ThreadViewScene::published() const { return std::int64_t(view_.scenesPublished()); }

bool ThreadViewScene::current() const { return view_.frontSceneCurrent(); }

std::unique_ptr<IViewScene> MakeViewScene(chart::MapView& view)
{
    // Decided once, at creation: background drawing started later does not change the kind of
    // scene.
    if (view.backgroundDrawRunning()) return std::make_unique<ThreadViewScene>(view);
    return std::make_unique<DirectViewScene>(view);
}

bool DirectViewScene::current() const
{
    return published_ > 0 && view_.updateCount() == 0 && view_.redrawRequests() == seenRedraws_ &&
        view_.ClientSize == seenSize_ && view_.ColourScheme == seenScheme_;
}

bool DirectViewScene::Paint(QImage& target, chart::SceneEchoes* echoes) const
{
    std::lock_guard guard(lock_);
    // Echoes are emptied even when no scene exists yet, so the caller keeps no old ones.
    if (echoes) *echoes = {};
    if (scene_.isNull()) return false;
    target = scene_;
    return true;
}

}  // namespace bridge
