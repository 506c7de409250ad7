// The look-ahead of the chart views bound to the main loop: the own ship goes
// to the overview view (which runs the look-ahead worker) and to the main
// view; the results of a look-ahead report are taken from the overview, its
// highlights and check area copied to the main view, and the entries handed
// to the alarm model in its own record form.
#pragma once

#include "bridge/program/main_program.h"

namespace chart {
struct TDangerObject;
}

namespace bridge {

class ViewLookAhead final : public ILookAhead {
public:
    ViewLookAhead(chart::MapView& lookAheadView, chart::MapView* mainView) : lookAhead_(lookAheadView), main_(mainView)
    {}
    void SetOwnShip(const core::GeoPoint& position, float cog, float sog, bool autoOn) override;
    void GetDangerLists(std::vector<alarms::TDangerObject>& dangers,
                        std::vector<alarms::TDangerObject>& cautions) override;
    // The chart is to be redrawn: dangers were listed at the last hand-over
    // or the one before.
    bool redrawWanted() const { return redraw_; }

private:
    chart::MapView& lookAhead_;
    chart::MapView* main_;
    bool redraw_ = false;
};

// The alarm model's record of a chart layer's danger entry.
alarms::TDangerObject ToAlarmDanger(const chart::TDangerObject& d);

// Whether an ENC (a chart of another set than the base ones, "World" and
// "Professional+") covers the own position in the main view; true while
// the position or the view is not known.  Where it does, the overview's
// look-ahead leaves the base chart sets out.
bool EncCoversOwnShip(MainProgram& program);

// The one-second check of that coverage: when it changed, the overview's
// look-ahead takes it.
void AddOwnCoverageCheck(MainProgram& program);

}  // namespace bridge
