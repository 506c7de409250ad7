// The main program's side of the voyage records: what the ENC usage log and
// the replay recorder read from the views and the sensors, and what replay
// mode switches off.
#include "bridge/program/main_program.h"

#include "chart/legend.h"

namespace bridge {

// The lambdas capture `this` and run later, so the bindings must not outlive this object. They
// look up targets and chart afresh on each call, but `nmea`, `settings` and `clock` are pointers
// taken once, here.
VoyageRecords::Bindings MainProgram::voyageBindings()
{
    VoyageRecords::Bindings b;
    b.programFolder = folder_.root();
    b.nmea = nmea_.get();
    b.settings = settings_.get();
    b.clock = clock_;
    b.targets = [this]() -> sensors::TargetContext* { return targets_ ? &targets_->targets() : nullptr; };
    b.housekeepingDue = [this] { return housekeeping_ && !flags_.FatalStop; };
    b.datasets = [this] {
        std::vector<records::EncDataset> out;
        std::vector<chart::TMapLegendData> legend;
        // An empty list also stands for a chart not ready or a legend not read; the caller cannot
        // tell these from no datasets.
        if (!g_map_ || !g_map_->ready() || !g_map_->GetLegend(&legend, nullptr)) return out;
        for (const chart::TMapLegendData& l : legend) {
            records::EncDataset d;
            d.name = l.dataset;
            d.official = l.official != 0;
            d.inUse = l.drawnHere != 0;
            d.agency = l.agency;
            d.edition = int(l.editionNumber);
            d.editionDate = l.editionDate;
            d.update = int(l.updateNumber);
            d.updateDate = l.updateDate;
            out.push_back(std::move(d));
        }
        return out;
    };
    b.view = [this] {
        ReplayViewState v;
        v.zoomStep = zoomStep_;
        if (autoOn_) v.flags |= records::ViewAuto;
        if (settings_->pres_mode == 0) v.flags |= records::ViewPresentationMode0;
        if (nmea_->PosFixSeen) v.flags |= records::ViewFixSeen;
        if (nmea_->Pos1InUse) v.flags |= records::ViewPos1InUse;
        // Without a ready chart the centre keeps its defaults and ViewChartCover stays clear,
        // while the zoom step and other flags are still filled. `rotation` and `range` only
        // receive output and are dropped.
        if (g_map_ && g_map_->ready()) {
            double scale = 0, rotation = 0;
            std::uint32_t range = 0;
            g_map_->GetView(&scale, &v.centre.lon, &v.centre.lat, &rotation, &range);
            if (g_map_->IsCoveredAt(nullptr)) v.flags |= records::ViewChartCover;
        }
        return v;
    };
    b.replayModeChanged = [this](bool on) {
        sensorWindow_.setReplay(on);
        // Hidden on entering replay; leaving it does not show the panel again here.
        if (on) sensorWindow_.setDeadReckoningPanelVisible(false);
        if (alarmMgr_) alarmMgr_->SetReplay(on);
        req_.ChartRedrawReq = true;
    };
    b.centreOn = [this](const core::GeoPoint& p) {
        setAutoOn(false);
        viewFlags_.ShipOutOfViewSecs = 0;
        // Without a ready chart the move is dropped, not kept for later, though auto is already
        // off and the seconds are zeroed.
        if (g_map_ && g_map_->ready()) g_map_->CenterOn(p);
        req_.ChartRedrawReq = true;
    };
    b.fastTick = [this] { tick100(); };
    b.redraw = [this] { req_.ChartRedrawReq = true; };
    return b;
}

}  // namespace bridge
