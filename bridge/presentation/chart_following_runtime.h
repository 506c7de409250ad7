// Chart following in the running program: the re-centring of the main view
// in each own-ship pass while Auto is down, and the cursor readouts updated
// from the pointer and from each own-ship pass.
#pragma once

#include "bridge/presentation/chart_following.h"

#include <QPointF>

#include <functional>

namespace bridge {

class MainProgram;

class ChartFollowingRuntime {
public:
    explicit ChartFollowingRuntime(MainProgram& program);

    ChartFollowing& following() { return following_; }
    CursorReadouts& readouts() { return readouts_; }

    // The own-ship pass: the re-centring (true when the chart was moved),
    // then the range and bearing readout.
    bool ownShipPass();
    // A full redraw of the main view.
    void fullRedraw() { following_.fullRedraw(); }
    // The pointer moved over the main view (client pixels).
    void cursorMoved(QPointF pixel);
    // `TForm1::ShowBearingReadout`.
    void ShowBearingReadout();

    // What the pass reads of the window and the tools; filled from the
    // program by default.
    std::function<RecentreInput()> recentreInput;
    std::function<BearingReadoutInput()> bearingInput;

private:
    RecentreInput defaultRecentreInput();
    BearingReadoutInput defaultBearingInput();

    MainProgram& program_;
    ChartFollowing following_;
    CursorReadouts readouts_;
    core::GeoPoint cursorGeo_{};
    bool cursorSeen_ = false;
    double toolbarRotation_ = 0;
};

}  // namespace bridge
