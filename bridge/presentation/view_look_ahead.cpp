/*
 * Carries the own ship to the chart views and turns look-ahead findings into alarm records.
 * SetOwnShip feeds the views, while GetDangerLists fetches and converts the results and keeps the
 * redraw answer for redrawWanted. Apart from that object, AddOwnCoverageCheck registers a
 * one-second handler that asks EncCoversOwnShip and passes a change on to the overview view.
 */
#include "bridge/presentation/view_look_ahead.h"

#include "chart/look_ahead.h"

#include <memory>

namespace bridge {

alarms::TDangerObject ToAlarmDanger(const chart::TDangerObject& d)
{
    alarms::TDangerObject a;
    a.ObjectId = d.ObjectId.bytes;
    a.DatabaseName = d.DatabaseName;
    a.ClassCode = d.ClassCode;
    a.IsDanger = d.IsDanger;
    a.IsArea = d.IsArea;
    a.Ended = d.Ended;
    a.NotStarted = d.NotStarted;
    a.DepthText = d.DepthText;
    a.FoundTime = d.FoundTime;
    a.LegId = d.LegId;
    a.LegFlag = d.LegFlag;
    a.Reason = d.Reason;
    return a;
}

void ViewLookAhead::SetOwnShip(const core::GeoPoint& position, float cog, float sog, bool autoOn)
{
    // Longitude goes before latitude in this call, and the views take autoOn as 1 or 0.
    lookAhead_.SetOwnShip(position.lon, position.lat, cog, sog, autoOn ? 1 : 0);
    if (main_) main_->SetOwnShip(position.lon, position.lat, cog, sog, autoOn ? 1 : 0);
}

void ViewLookAhead::GetDangerLists(std::vector<alarms::TDangerObject>& dangers,
                                   std::vector<alarms::TDangerObject>& cautions)
{
    std::vector<chart::TDangerObject> d, c;
    redraw_ = chart::TakeLookAheadResults(lookAhead_, main_, d, c);
    // Both lists are replaced, so entries of an earlier call do not linger when nothing is found.
    dangers.clear();
    cautions.clear();
    for (const auto& e : d) dangers.push_back(ToAlarmDanger(e));
    for (const auto& e : c) cautions.push_back(ToAlarmDanger(e));
}

bool EncCoversOwnShip(MainProgram& program)
{
    chart::MapView* main = program.mainView();
    if (!main || !main->ready() || !program.requests().OwnPosKnown) return true;
    const core::GeoPoint own = program.OwnPosNrm();
    // A usable chart's coverage polygon holds the ship, wherever the main
    // view shows; the base chart sets and datasets marked as no usable
    // chart are no coverage.
    return main->BestScaleAt(&own, true, true) != 0;
}

void AddOwnCoverageCheck(MainProgram& program)
{
    MainProgram* p = &program;
    // Shared with the handler, because the last answer must outlive this function. It starts at
    // true, the same answer EncCoversOwnShip gives while the view is not ready, so only a real
    // loss of coverage counts as the first change.
    auto covered = std::make_shared<bool>(true);
    program.scheduler().addHandler(Tick::S1, "chart coverage at the own position", [p, covered] {
        if (!p->housekeepingThisTick() || p->flags().FatalStop || !p->requests().OwnPosKnown) return;
        const bool now = EncCoversOwnShip(*p);
        if (now == *covered) return;
        *covered = now;
        chart::MapView* mini = p->overviewView();
        if (!mini || !mini->ready()) return;
        const core::SetupRec& rec = p->settings();
        mini->SetLookAhead(rec.boat_height, rec.safe_fwd_sel, double(rec.safe_sector_sel), 0, 1.0, now ? 1 : 0);
    });
}

}  // namespace bridge
