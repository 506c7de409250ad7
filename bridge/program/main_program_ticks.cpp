// The ticks of the main program (the 100 ms main loop and the slower ticks),
// the chart views' owner callbacks, the switch-off's bindings and the
// teardown.
#include "bridge/program/main_program.h"
#include "bridge/program/ship_housekeeping.h"
#include "bridge/program/station_runtime.h"

#include "bridge/input/chart_mouse.h"
#include "bridge/presentation/chart_following.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/presentation/radar_runtime.h"
#include "platform/single_instance.h"

#include "alarms/alarm_reaction.h"
#include "core/formatting.h"
#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "core/settings.h"
#include "core/ship_settings.h"
#include "radar/radar_manager.h"
#include "records/object_database.h"
#include "sensors/sensor_settings.h"

#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>

#include <cmath>

namespace bridge {

namespace {

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

}  // namespace

// ---- owner callbacks (drawing and worker threads: flags only) ------------

std::int32_t MainProgram::OnMainViewEvent(std::int32_t code, std::int32_t a, std::int32_t)
{
    if (code == 1) {
        if (a == 1) {
            if (viewFlags_.FirstChartDrawn) {
                viewFlags_.MainViewDrawn = true;
                // While the radar overlay runs, its layer is drawn again too.
                if (g_map_ && g_map_->radarOverlay()) viewFlags_.RadarRedrawReq = true;
            } else
                viewFlags_.FirstChartDrawn = true;
        } else {
            viewFlags_.MainViewEvent = true;
        }
    } else if (code == 5) {
        viewFlags_.RouteChangedFlag = true;
    } else if (code == 6) {
        viewFlags_.DataSetListChanged = true;
    }
    viewFlags_.ShipOutOfViewSecs = -1;
    return 0;
}

std::int32_t MainProgram::OnOverviewViewEvent(std::int32_t code, std::int32_t a, std::int32_t b)
{
    if (code == 1 && viewFlags_.FirstChartDrawn) viewFlags_.MiniViewDrawn = true;
    if (code == 4) {
        viewFlags_.LookAheadValue = a;
        viewFlags_.LookAheadView = b;
        viewFlags_.MiniViewEvent = true;
    }
    return 0;
}

std::int32_t MainProgram::OnThirdViewEvent(std::int32_t code)
{
    if (code == 1 && viewFlags_.FirstChartDrawn) viewFlags_.ServerViewDrawn = true;
    return 0;
}

// ---- the 100 ms tick ---------------------------------------------------------

void MainProgram::tick100()
{
    if (!flags_.FormsCreated) return;
    pointerMoves_->keepInsideRightEdge(serviceMode_);
    // The orientation: in Auto with a radar display mode, a new radar range
    // or orientation re-scales the chart to the radar's range.
    if (toolbar_ && toolbar_->chartRotateChanged() && toolbar_->chartRotateMode() && autoOn_) SetChartScale(false);
    // Views drawn on the main thread draw here, before the redraw steps.
    if (mainScene_) mainScene_->service();
    if (miniScene_) miniScene_->service();

    if (flags_.StartupDone && viewFlags_.MainViewDrawn) fullRedraw();
    // An import changed the chart sets the main view knows.
    if (viewFlags_.DataSetListChanged.exchange(false)) RefreshDataSetList();
    // The radar layer (after the full redraw, never in place of it): the
    // canvas cycle, on which the radar draw thread composes its picture.
    if (viewFlags_.RadarRedrawReq && !viewFlags_.MainViewDrawn) {
        viewFlags_.RadarRedrawReq = false;
        if (radar_) radar_->canvasCycle();
    }
    if (flags_.StartupDone && viewFlags_.MainViewEvent.exchange(false)) paintChart();
    if (flags_.StartupDone && viewFlags_.MiniViewDrawn) {
        if (g_mini_) takenOverview_ = g_mini_->frontSceneSerial();
        if (miniScene_ && miniScene_->Paint(miniBitmap_)) emit overviewPictureChanged();
        viewFlags_.MiniViewDrawn = false;
    }
    if (flags_.StartupDone) viewFlags_.ServerViewDrawn = false;

    if (req_.ChartRedrawReq) {
        req_.ChartRedrawReq = false;
        if (g_map_ && g_map_->radarOverlay()) viewFlags_.RadarRedrawReq = true;
        paintChart();
    }

    if (req_.AutoOnReq) {
        req_.AutoOnReq = false;
        setAutoOn(true);
    }

    positionStatus();
    sensors::PollInputs(*nmea_);

    if (viewFlags_.MiniViewEvent.exchange(false)) lookAheadHandOver();

    if (req_.OwnShipPassCountdown > 0) --req_.OwnShipPassCountdown;
    if (nmea_->NewSensorData && nmea_->own.OwnLat < 90.0 && req_.OwnShipPassCountdown < 1) ownShipPass();

    depthText();
    // The alarm port's DTR pulse, the alarm sound and the relay restart.
    alarmReaction_->tick100ms();
    req_.TickAlive = true;
    readouts_.flush();
}

bool MainProgram::SetChartScale(bool bandRange)
{
    chart::MapView* v = g_map_.get();
    ChartScaleInput in;
    in.viewsReady = v && v->ready() && g_mini_;
    in.zoomStep = zoomStep_;
    in.bandZoomStep = toolbar_ ? toolbar_->bandZoomStep() : 16;
    in.bandRange = bandRange;
    in.autoRadar = toolbar_ && toolbar_->chartRotateChanged() && toolbar_->chartRotateMode() && autoOn_;
    float& radarRange = targets_->targets().RadarRangeScale;
    in.radarRangeNm = radarRange;
    if (in.viewsReady && in.autoRadar) {
        // The scale and the visible area as the view has them now: the
        // area's height along its west edge, south to north.
        in.currentScale = v->GetScale();
        core::GeoRect area{};
        if (v->ScreenRectToGeo(QRectF(QPointF(0, 0), QSizeF(mainSize_)), area) == 1) {
            double nm = 0;
            core::InvPosComputation(area.min, core::GeoPoint{area.min.lon, area.max.lat}, nm);
            in.viewHeightNm = nm;
        }
    }
    const ChartScaleDecision d = bridge::SetChartScale(in);
    zoomStep_ = d.zoomStep;
    if (d.radarRangeUsed) {
        toolbar_->clearChartRotateChanged();
        radarRange = float(d.radarRangeNm);
    }
    if (!d.apply) return false;
    // Another usage band: the lights picked in the last one are let go.
    if (in.bandZoomStep != lastBandZoomStep_) {
        lastBandZoomStep_ = in.bandZoomStep;
        if (lights_) lights_->lights().dropPicks();
    }
    v->BeginUpdate();
    const bool applied = v->SetScale(d.scale, d.range);
    v->EndUpdate();
    if (!applied) {
        messages_.ShowLngMessage(QStringLiteral("C-Map"), 109, 48);
        return false;
    }
    viewFlags_.ShipOutOfViewSecs = 0;
    emit toolbar_->stateChanged();
    return true;
}

void MainProgram::GpsPanelClick()
{
    if (nmea_->own.OwnSog > 1.0f && !autoOn_) req_.AutoOnReq = true;
}

bool MainProgram::SetOverviewScale()
{
    const OverviewScaleDecision d = bridge::SetOverviewScale(overviewStep_, overviewScale_);
    overviewStep_ = d.step;
    if (!d.apply) return false;
    chart::MapView* v = g_mini_.get();
    if (!v || !v->ready()) return false;
    overviewScale_ = d.scale;
    v->BeginUpdate();
    const bool applied = v->SetScale(double(d.scale), 0);
    v->EndUpdate();
    if (!applied) messages_.ShowLngMessage(QStringLiteral("C-Map"), 110, 48);
    return applied;
}

bool MainProgram::MiniBoxMouseDown(int button, int panelHeight)
{
    chart::MapView* v = g_mini_.get();
    if (!v || !v->ready()) return false;
    if (alarmReaction().AcknowledgeAlarm(true, false)) return false;
    const MouseButton which = button == 1 ? MouseButton::Right : button == 2 ? MouseButton::Middle : MouseButton::Left;
    const std::optional<int> step = overviewStepAfterClick(which, overviewStep_, panelHeight);
    if (!step) return false;
    v->BeginUpdate();
    v->CenterOn(ownPosNrm_);
    v->EndUpdate();
    if (*step != overviewStep_) {
        overviewStep_ = *step;
        SetOverviewScale();
    }
    return true;
}

void MainProgram::fullRedraw()
{
    viewFlags_.MainViewDrawn = false;
    mapRect_ = QRect(QPoint(0, 0), mainSize_);
    if (g_map_) {
        takenScene_ = g_map_->frontSceneSerial();
        currentScale_ = std::int32_t(g_map_->GetScale());
        // Pixels per NM along the centre row: half the width over its distance.
        const QPointF centre((mapRect_.right() + 1) / 2.0, (mapRect_.bottom() + 1) / 2.0);
        core::GeoPoint a{}, b{};
        if (g_map_->ScreenToGeo(QPointF(0, centre.y()), a) && g_map_->ScreenToGeo(centre, b)) {
            const double latA = core::nrm2deg(a.lat), latB = core::nrm2deg(b.lat);
            const double dLon = core::nrm2deg(b.lon) - core::nrm2deg(a.lon);
            const double nm =
                std::hypot((latB - latA) * 60.0, dLon * 60.0 * std::cos((latA + latB) / 2.0 * M_PI / 180.0));
            pixelsPerNm_ = nm > 0 ? centre.x() / nm : 0;
        }
    }
    if (lights_) lights_->chartRedrawn();
    following_->fullRedraw();
    paintChart();
    pointerMoves_->afterFullRedraw(req_.PointerCentreReq);
    // The zoom buttons step on from the scale shown, however it was reached
    // (a zoom step, the chart's own scale, a band, a centring dialog).
    if (g_map_ && currentScale_ > 0) {
        const std::int32_t step = ZoomStepAtScale(double(std::uint32_t(currentScale_)), kZoomSteps - 1);
        if (step != zoomStep_) {
            zoomStep_ = step;
            if (toolbar_) emit toolbar_->stateChanged();
        }
    }
}

void MainProgram::paintChart()
{
    if (mainScene_ && mainScene_->Paint(chartBitmap_, &chartEchoes_)) {
        if (!scenePainted_) {
            scenePainted_ = true;
            log(QStringLiteral("<MainProgram> the main view's scene painted (%1 x %2)")
                    .arg(chartBitmap_.width())
                    .arg(chartBitmap_.height()));
        }
        emit chartPictureChanged();
    }
    emit chartRepainted();
    emit overlayChanged();
}

void MainProgram::positionStatus()
{
    const int s = nmea_->own.PosSatellites, q = nmea_->own.FixQuality;
    // A fix in this second or the one before: fixes that come once a second
    // never show as missing between the tick that clears the flag and the next fix.
    const bool fixSeen = nmea_->PosFixSeen || targets_->fixSeenLastSecond();
    const bool sensor1Lost = nmea_->SensorTimeout[sensors::CounterPosition1] < 0;
    // Each state its own bits: a lost first sensor without a fix must not
    // read the same as a fix from it, or "missing" would stay while fixes
    // come in again.
    const std::int32_t signature =
        std::int32_t(std::uint8_t(std::int8_t(s + q))) | (int(fixSeen) << 8) | (int(sensor1Lost) << 9) | (1 << 10);
    if (signature == req_.GpsStatusSignature) return;
    req_.GpsStatusSignature = signature;
    using F = NavigationReadouts;
    // The conning flags tell the output which fix is in use (0x400 the
    // second sensor, 0x800 none); the antenna offsets follow the sensor.
    std::int32_t& conning = nmea_->own.ConningFlags;
    if (!fixSeen || q == 0) {
        readouts_.setText(F::Sats, !fixSeen ? QStringLiteral("missing") : QStringLiteral("error"));
        conning |= 0x800;
    } else if (sensor1Lost) {
        readouts_.setText(F::Sats, QStringLiteral("sens2"));
        conning = (conning | 0x400) & ~0x800;
        if (nmea_->Pos1InUse) {
            nmea_->Pos1InUse = false;
            log(QStringLiteral("<MainProgram> the own position from position sensor 2"));
        }
    } else {
        readouts_.setText(F::Sats, s > 0 ? QStringLiteral("%1 sats").arg(s) : QStringLiteral("OK"));
        conning &= ~(0x400 | 0x800);
        if (!nmea_->Pos1InUse) {
            nmea_->Pos1InUse = true;
            log(QStringLiteral("<MainProgram> the own position from position sensor 1"));
        }
    }
    readouts_.setText(F::Gps, q == 2 ? QStringLiteral("DGPS") : QStringLiteral("GPS"));
}

void MainProgram::depthText()
{
    const float depth = freshness_->lost(ShipValue::Depth) ? -1.0f : nmea_->own.OwnDepth;
    if (depth == req_.LastShownDepth) return;
    req_.LastShownDepth = depth;
    using F = NavigationReadouts;
    if (depth < 0)
        readouts_.setText(F::Dpt, QStringLiteral("---"));
    else
        readouts_.setText(F::Dpt, QString::asprintf(depth < 100.0f ? "%.1f" : "%.0f", double(depth)));
}

void MainProgram::lookAheadHandOver()
{
    lookAhead_->GetDangerLists(dangers_, cautions_);
    alarmMgr_->CheckDangers(&dangers_, &cautions_, settings_->ag_world != 0);
    const std::int32_t value = viewFlags_.LookAheadValue;
    if (value != 0 || req_.DangerListText != 0) req_.ChartRedrawReq = true;
    if (value != req_.DangerListText && (value == 0 || req_.DangerListText == 0)) req_.RedrawRequest = 1;
    req_.DangerListText = value;
    req_.DangerView = viewFlags_.LookAheadView;
}

void MainProgram::ownShipPass()
{
    using F = NavigationReadouts;
    sensors::OwnShip& own = nmea_->own;
    req_.OwnShipPassCountdown = 8;
    req_.TargetBlinkPhase = !req_.TargetBlinkPhase;
    nmea_->NewSensorData = false;
    if (!req_.OwnPosKnown) req_.HousekeepingMark = -1;
    req_.OwnPosKnown = true;

    const auto& timeout = nmea_->SensorTimeout;
    const bool posOn = timeout[sensors::CounterPosition1] >= 0 || timeout[sensors::CounterPosition2] >= 0;
    const bool cogOn = timeout[sensors::CounterCogSog1] >= 0 || timeout[sensors::CounterCogSog2] >= 0;
    readouts_.setEnabled(F::Lat, posOn);
    readouts_.setEnabled(F::Lon, posOn);
    readouts_.setEnabled(F::Cog, cogOn);
    readouts_.setEnabled(F::Sog, cogOn);

    settingsHandlers_->applyPositionOffset(own.OwnLat, own.OwnLon);
    if (own.OwnCog < 0 || own.OwnCog > 360) own.OwnCog = 0;
    // Lost values show as lost, as the one-second tick showed them.
    freshness_->refresh();
    const bool courseLost = freshness_->lost(ShipValue::CourseAndSpeed);
    readouts_.setText(
        F::Cog,
        courseLost ? QStringLiteral("---    ") : QString::asprintf("%05.1f ", double(own.OwnCog)) + QChar(0xB0));
    readouts_.setText(F::Sog, courseLost ? QStringLiteral("---") : QString::asprintf("%.1f", double(own.OwnSog)));
    auto ref = [](char c, bool sog) -> QString {
        switch (c) {
        case 'B': return QStringLiteral("(btm)");
        case 'D': return sog ? QStringLiteral("(STW)") : QStringLiteral("(HDT)");
        case 'M': return QStringLiteral("(man)");
        case 'P': return QString();
        case 'R': return QStringLiteral("(rdr)");
        case 'W': return QStringLiteral("(wtr)");
        case 'X': return QStringLiteral("(D.R.)");
        default: return QStringLiteral("---");
        }
    };
    readouts_.setText(F::CogRef, courseLost ? QString() : ref(own.CogRef, false));
    readouts_.setText(F::SogRef, courseLost ? QString() : ref(own.SogRef, true));
    static const char* const sources[] = {
        "none", "GPS", "Loran C:", "Ecs:", "Ecdis:", "Glonass:", "GNSS:", "I. Nav:", "I. Inst:", "Pos:", "AIS", "D.R."};
    const int source = own.PosSourceTalker;
    if (source == 1)
        readouts_.setText(F::Gps, own.FixQuality == 2 ? QStringLiteral("DGPS") : QStringLiteral("GPS"));
    else if (source >= 0 && source <= 11)
        readouts_.setText(F::Gps, QString::fromLatin1(sources[source]));
    else
        readouts_.setText(F::Gps, QStringLiteral("---"));
    if (source == 11) readouts_.setText(F::Sats, QString());
    readouts_.setText(F::Hdt,
                      freshness_->lost(ShipValue::Heading)
                          ? QStringLiteral("---    ")
                          : QString::asprintf("%05.1f ", double(own.OwnHdg)) + QChar(0xB0));
    readouts_.setText(F::Stw,
                      freshness_->lost(ShipValue::WaterSpeed) ? QStringLiteral("---")
                                                              : QString::asprintf("%.1f", double(own.OwnStw)));

    ownPosNrm_ = leadAndAntennaCorrection();
    const auto tenThousandths = [](double deg) { return std::int32_t(std::lround(deg * 600000.0)); };
    readouts_.setText(F::Lat, latin1(core::FormatLatLon(tenThousandths(own.OwnLat), false)));
    readouts_.setText(F::Lon, latin1(core::FormatLatLon(tenThousandths(own.OwnLon), true)));

    // Chart following: with Auto on, the chart is centred on the ship at
    // the best chart's scale, then re-centred as the ship moves on.
    bool moved = false;
    if (autoOn_ && g_map_ && g_map_->ready()) {
        if (!autoScaled_) {
            // The first position with Auto on: the scale of the best chart
            // at the ship, of the base chart sets ("World",
            // "Professional+") only when no other chart covers it.
            autoScaled_ = true;
            // In the radar display modes the radar's range sets the scale
            // (the orientation step of the tick), not the chart.
            std::uint32_t scale = 0;
            if (!(toolbar_ && toolbar_->chartRotateMode())) {
                scale = g_map_->ZoomToBestScale(true, &ownPosNrm_);
                if (scale == 0) scale = g_map_->ZoomToBestScale(false, &ownPosNrm_);
            }
            if (scale > 0) {
                // The zoom buttons step on from the scale chosen.
                zoomStep_ = ZoomStepAtScale(scale);
                emit toolbar_->stateChanged();
                // The overview keeps its own step (the look-ahead's): applied
                // here when the views were not ready for it before.
                SetOverviewScale();
            }
            moved = g_map_->CenterOn(ownPosNrm_);
        }
    }
    if (!moved)
        moved = following_->ownShipPass();
    else
        following_->ShowBearingReadout();
    if (!moved) emit overlayChanged();

    lookAhead_->SetOwnShip(ownPosNrm_, own.OwnCog, own.OwnSog, autoOn_);

    // The danger highlight of the main view, with hysteresis: off below
    // 0.9 kn, on above 1.1 kn, as it was in between.
    if (own.OwnSog < 0.9f && req_.DangerHighlightOn) {
        req_.DangerHighlightOn = false;
        if (g_map_ && g_map_->ready()) g_map_->SetDangerHighlight(0, 1);
    } else if (own.OwnSog > 1.1f && !req_.DangerHighlightOn) {
        req_.DangerHighlightOn = true;
        if (g_map_ && g_map_->ready()) g_map_->SetDangerHighlight(1, 1);
    }

    // The targets' dead reckoning from their last reports.
    const bool replay = voyage_->replayMode();
    targets_->deadReckonTargets(replay, replay ? voyage_->replayFactor() : 1.0);
    // The conning values follow every pass, whether their panel shows or not.
    emit ownShipPassed();

    routes_->ownShipPass();
    // An event mark only while the ship makes way.
    if (toolbar_) toolbar_->setButtonEnabled(ToolButton::EventMark, own.OwnSog > 1.0f);
    if (flags_.StartupDone) {
        publishOutput();
        ports_->SignalComOut();
    }
    own.LastFixTime =
        double(std::chrono::duration_cast<std::chrono::seconds>(clock_->nowUtc().time_since_epoch()).count()) /
            86400.0 +
        25569.0;
}

core::GeoPoint MainProgram::leadAndAntennaCorrection()
{
    const sensors::OwnShip& own = nmea_->own;
    const core::GeoPoint fix = core::geoPointFromDegrees(own.OwnLat, own.OwnLon);
    // The second sensor's fix; while the own position comes from the second
    // sensor, the own fix is that sensor's.
    const core::GeoPoint fix2 = nmea_->Pos1InUse ? core::geoPointFromDegrees(own.Pos2Lat, own.Pos2Lon) : fix;
    const double heading = core::deg2rad(double(own.OwnHdgInUse));
    // Lead for the latency of the fix: half a second of the motion, one and
    // a half when the last fix repeated the one before.
    core::GeoPoint led = fix, led2 = fix2;
    if (own.OwnSog > 1.0f && own.OwnSog < 100.0f) {
        const double nm = double(own.OwnSog) * (nmea_->PosRepeated ? 1.5 : 0.5) / 3600.0;
        led = core::DirPosComputation(fix, heading, nm);
        if (fix2 != core::GeoPoint{}) led2 = core::DirPosComputation(fix2, heading, nm);
    }
    DrPosNrm_ = led;
    pos2RefNrm_ = led2;
    const core::SetupRec& rec = *settings_;
    const core::ShipDimensions ship = core::ShipDimensionsOf(rec, nmea_->Pos1InUse);
    core::SensorOffsets offsets{};
    core::ShipOutline outline;
    core::ComputeAntennaOffsets(ship, offsets, outline);
    // The radar antenna: the radar's targets and its cursor are ranged and
    // beared from it, not from the position antenna or the conning position.
    const core::PolarOffset& radar = offsets[core::OffsetRadar];
    targets_->targets().TargetOriginNrm = radar.distance > 0.0f
        ? core::DirPosComputation(led, heading + double(radar.angle), double(radar.distance))
        : led;
    if (own.OwnLat == 0.0) return led;
    // From the position antennas to the conning position: of the sensor in
    // use, and of the second sensor for its reference point.
    const core::PolarOffset& second = offsets[core::OffsetSensor2Conning];
    if (second.distance > 0.0f && led2 != core::GeoPoint{})
        pos2RefNrm_ = core::DirPosComputation(led2, heading - double(second.angle), double(second.distance));
    const core::PolarOffset& conning = offsets[core::OffsetConning];
    if (conning.distance <= 0.0f) return led;
    return core::DirPosComputation(led, heading - double(conning.angle), double(conning.distance));
}

void MainProgram::publishOutput()
{
    sensors::OutputInputs in;
    sensors::FillSensorInputs(*nmea_, in);
    in.replayRunning = sensorWindow_.ReplayRunning();
    in.startupDone = flags_.StartupDone;
    in.conningLinkOn = sensorWindow_.ConningLinkOn();
    // What the panels show lost (or computed across a heading jump), the
    // conning link sends as not valid.
    sensors::ConningValidity& valid = in.conningValid;
    valid.waterSpeed = !freshness_->lost(ShipValue::WaterSpeed);
    valid.depth = !freshness_->lost(ShipValue::Depth);
    valid.trueWind = !freshness_->lost(ShipValue::TrueWind);
    valid.rateOfTurn = !freshness_->lost(ShipValue::RateOfTurn);
    valid.speedAlong = !freshness_->lost(ShipValue::SpeedAlong);
    valid.speedAcrossBow = !freshness_->lost(ShipValue::SpeedAcrossBow);
    valid.speedAcrossStern = !freshness_->lost(ShipValue::SpeedAcrossStern);
    // The scheme in use (0 day, 1 dusk, 2 night), for the conning display.
    in.colorScheme = colours_ ? colours_->scheme() : 0;
    in.nowUtc = std::chrono::duration_cast<std::chrono::seconds>(clock_->nowUtc().time_since_epoch()).count();
    const alarms::AlarmOutputSnapshot alarm = alarmReaction_->outputSnapshot();
    in.alarmOutState = alarm.outState;
    in.alarmBoxText = alarm.boxText;
    in.alarmBoxFontSize = alarm.boxFontSize;
    routes_->fillOutput(in);
    autopilot_->fillOutput(in);
    output_->Publish(std::move(in));
}

// ---- the slower ticks -----------------------------------------------------------

void MainProgram::tick200()
{
    if (!flags_.FormsCreated) return;
    // The blink phases and the alarm sound cycle; whether the sound server
    // takes the alarm sound.
    alarmReaction_->tick200ms();
    alarmOutputs_->WatchAlarmSound();
}

void MainProgram::tick10s()
{
    // The AIS vessel records are written in groups: each group is committed
    // here, so a crash or a kill loses at most the last ten seconds of them.
    if (database_) database_->ais().flush();
    if (!flags_.FormsCreated) return;
    if (flags_.KeyboardPresent) mailbox_.PutString("A07,0");
    // Network check: the link to the second station is tried.
    station_->CheckLink();
    // Hourly save, put off while the chart is moved away from the ship.
    if (hourlySave_.Tick(viewFlags_.ShipOutOfViewSecs == -1)) saveSettingsNow();
    // Target buttons: enabled while their radar inputs (slots 7 and 9, 8 and
    // 10) or the AIS input bring data, and all three during replay: the
    // replay brings back the radars' targets as well as the AIS vessels,
    // while it takes no sentence, so the inputs' counters run out.
    const auto& timeout = nmea_->SensorTimeout;
    const bool replay = sensorWindow_.ReplayRunning();
    const bool arpa1 = replay || timeout[sensors::CounterArpa1] > 0 || timeout[sensors::CounterRadarCursor1] > 0;
    const bool arpa2 = replay || timeout[sensors::CounterArpa2] > 0 || timeout[sensors::CounterRadarCursor2] > 0;
    const bool ais = replay || timeout[sensors::CounterAis] > 0;
    if (arpa1 != targetButtons_[0] || arpa2 != targetButtons_[1] || ais != targetButtons_[2]) {
        targetButtons_ = {arpa1, arpa2, ais};
        emit targetButtonsChanged(arpa1, arpa2, ais);
    }
    equipment_->SendMonitorCommand(19);
}

void MainProgram::tick5s()
{
    // The auxiliary windows are kept inside the chart area by the main window
    // (it binds this tick through the scheduler).
}

void MainProgram::tick25ms()
{
    // The keyboard mailbox, one command word per call, until it is empty.
    if (flags_.KeyboardPresent) {
        keyboard_->PixelsPerNm = float(pixelsPerNm_);
        for (int guard = 0; guard < 256 && keyboard_->HandleKeyboardCommand(); ++guard) {}
    }
    // The hold and tap counters count in the key runtime's handler after this one.
}

void MainProgram::setAutoOn(bool on)
{
    if (on == autoOn_) return;
    autoOn_ = on;
    autoScaled_ = false;
    if (on && req_.OwnPosKnown) nmea_->NewSensorData = true;  // the next pass follows the ship
    emit overlayChanged();
}

// ---- switch-off ----------------------------------------------------------------

bool MainProgram::ExitExecute(SwitchOffCause cause) { return switchOff_->ExitExecute(cause); }

void MainProgram::saveSettingsNow()
{
    core::SettingsSaveInputs inputs;
    inputs.startupDone = flags_.StartupDone;
    if (req_.OwnPosKnown) inputs.ownPosition = ownPosNrm_;
    const core::SettingsSaveReport report = core::SaveSettings(*settings_, folder_, inputs);
    if (report.skipped)
        log(QStringLiteral("<MainProgram::SaveSettings> nothing written (start-up not done or ship not configured)"));
    else if (!report.error.isEmpty())
        log(QStringLiteral("<MainProgram::SaveSettings> %1").arg(report.error));
    else
        log(QStringLiteral("<MainProgram::SaveSettings> settings written"));
}

SwitchOffHost MainProgram::switchOffHost()
{
    SwitchOffHost h;
    h.nameBaseBusy = [this] {
        if (!system_.NameBaseFeature || !system_.TGetActive) return false;
        const int active = reinterpret_cast<int (*)()>(system_.TGetActive)();
        return active == 1 || active == 2;
    };
    h.movePointerForQuestion = [this] { pointerMoves_->beforeQuestion(); };
    h.askYes = [this](const QString& text, bool stopIcon) {
        emit closeSplash();
        BoxRequest box{QStringLiteral("VOLDRA"), text, stopIcon ? BoxIcon::Stop : BoxIcon::Question, true};
        return services_.boxes->show(box) == BoxAnswer::Yes;
    };
    h.checkServiceMode = [this] { return CheckServiceMode(); };
    h.closeVolstart = [this] {
        platform::SingleInstance::requestClose(QStringLiteral("Volstart"), folder_.root(), 500);
    };
    h.stopTicks = [this] {
        scheduler_.stopAll();
        emit switchingOff();
    };
    h.sendMonitorCommand = [this](int type) { equipment_->SendMonitorCommand(type); };
    h.keyboardOn = [this] { return flags_.KeyboardPresent && flags_.StartupDone; };
    h.kbdPutString = [this](const std::string& text) { mailbox_.PutString(text); };
    h.routeMonitored = [this] { return routes_->monitoring(); };
    h.resetMonitoredRoute = [this] {
        routes_->route1().Id = 0;
        output_->RouteOutputState = 0;
    };
    h.lastOutputPass = [this] {
        if (!flags_.StartupDone) return;
        publishOutput();
        ports_->SignalComOut();
    };
    h.heartbeatZero = [this] {
        if (system_.HeartbeatActive && system_.HeartbeatProc) system_.HeartbeatProc(0);
        system_.HeartbeatActive = false;
    };
    h.endPastTrack = [this] {
        if (!flags_.StartupDone || !database_) return;
        database_->UpdateTrackEnd(shipHousekeeping_->ownSample());
    };
    h.closeServers = [this] {
        if (netInputs_) netInputs_->CloseAll();
        station_->Stop();
    };
    h.saveSettings = [this] { saveSettingsNow(); };
    h.flushAisStore = [this] {
        if (database_) database_->ais().flush();
    };
    h.stopOutputThread = [this] { ports_->StopComOut(); };
    h.closePortsAndDatabase = [this] {
        core::InitSystemHooks hooks;
        hooks.closePorts = [this] { ports_->CloseComPorts(); };
        hooks.closeDatabase = [this] { closeRecordDatabase(); };
        system_.ShutdownIo(hooks);
    };
    h.quit = [this] {
        stage_ = Stage::Stopped;
        noteStage(QStringLiteral("switched off"));
        // A fatal stop (no usable chart set, ...) ends the program as failed.
        emit quitRequested(flags_.FatalStop ? 1 : 0);
    };
    h.powerOff = [this] { return services_.powerOff && services_.powerOff->powerOff(); };
    h.log = [this](const QString& line) { log(line); };
    return h;
}

void MainProgram::teardown()
{
    if (torn_) return;
    torn_ = true;
    scheduler_.stopAll();
    // A chart set check still reading is stopped.
    chartSetWatch_.reset();
    if (netInputs_) netInputs_->CloseAll();
    if (station_) station_->Stop();
    // The output thread ends before the ports it writes to close.
    ports_->StopComOut();
    // The radar stops drawing into the views before they go, and the
    // look-ahead stops searching.
    if (radarMgr_) radarMgr_->Stop();
    if (g_mini_) g_mini_->StopLookAhead();
    if (lookAhead_ == viewLookAhead_.get()) lookAhead_ = &noLookAhead_;
    viewLookAhead_.reset();
    {
        // Every view leaves the manager (the server view too) and stops its
        // drawing before any of them goes.
        std::lock_guard chartGuard(chartLock_);
        if (mapMgr_)
            for (std::int32_t id : {kMainViewId, kOverviewId, kServerViewId}) mapMgr_->RemoveView(id);
        for (chart::MapView* v : {g_map_.get(), g_mini_.get(), g_serv_.get()})
            if (v) v->UnInit();
        if (mapMgr_) mapMgr_->UnInit();
    }
    mainScene_.reset();
    miniScene_.reset();
    g_serv_.reset();
    if (radar_) radar_->managerGone();
    radarMgr_.reset();
    g_mini_.reset();
    g_map_.reset();
    mapMgr_.reset();
    engine_.reset();
    registry_.reset();
    alarmMgr_->setChangeCallback(nullptr);
    core::InitSystemHooks hooks;
    hooks.closePorts = [this] { ports_->CloseComPorts(); };
    hooks.closeDatabase = [this] { closeRecordDatabase(); };
    system_.ShutdownIo(hooks);
    closeRecordDatabase();
}

}  // namespace bridge
