// The published picture of a chart view, as the ticks paint it into the
// window's bitmaps (`MapView::Paint`).  A view attached to the chart manager
// draws on its own thread, publishes its scenes and reports each through its
// owner callback (ThreadViewScene takes the front scene).  A view without
// background drawing gets DirectViewScene: it draws the engine scene on the
// main thread when the view asked for a redraw (its outermost EndUpdate) or
// its window changed size, and then reports the scene through the view's
// owner callback as the drawing thread does (code 1, a = 1).
#pragma once

#include "chart/map_view_extras.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>

namespace chart {
class MapView;
}

namespace bridge {

class IViewScene {
public:
    virtual ~IViewScene() = default;
    // Main thread, once per 100 ms tick before the redraw steps: lets a scene
    // that is drawn on the main thread do its drawing.
    virtual void service() = 0;
    // Copies the last published scene into target (resized to it); false
    // while none was published.  `echoes`: the radar's echoes over it, taken
    // with it (none where the view draws no radar).
    virtual bool Paint(QImage& target, chart::SceneEchoes* echoes = nullptr) const = 0;
    // Scenes published so far.
    virtual std::int64_t published() const = 0;
    // True when the last published scene shows the view as it stands now:
    // a drawing asked for before the view was last changed may still be
    // published after that change.
    virtual bool current() const = 0;
};

class DirectViewScene final : public IViewScene {
public:
    explicit DirectViewScene(chart::MapView& view);
    ~DirectViewScene() override;

    void service() override;
    bool Paint(QImage& target, chart::SceneEchoes* echoes = nullptr) const override;
    std::int64_t published() const override { return published_; }
    bool current() const override;
    // Milliseconds the last drawing took.
    double lastDrawMs() const { return lastMs_; }
    // Draws now whatever the view's state (tests, grabs).
    void drawNow();

private:
    chart::MapView& view_;
    mutable std::mutex lock_;  // the scene lock
    QImage scene_;
    int seenRedraws_ = -1;
    QSize seenSize_;
    std::int32_t seenScheme_ = -1;
    std::int64_t published_ = 0;
    double lastMs_ = 0;
};

// The scene of a view that draws on its own thread: the front scene the
// thread published last.
class ThreadViewScene final : public IViewScene {
public:
    explicit ThreadViewScene(chart::MapView& view) : view_(view) {}
    void service() override {}
    bool Paint(QImage& target, chart::SceneEchoes* echoes = nullptr) const override;
    std::int64_t published() const override;
    bool current() const override;

private:
    chart::MapView& view_;
};

// The scene of a view: its own drawing thread's when it runs one, else a
// drawing on the main thread.
std::unique_ptr<IViewScene> MakeViewScene(chart::MapView& view);

}  // namespace bridge
