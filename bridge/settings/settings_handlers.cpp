/*
 * Applies what the navigator sets in the panels to the settings record and to the running program.
 * A typical handler limits its input, writes the record, calls the host functions concerned or
 * raises a redraw request, and emits changed(). Host functions are tested before each call, so one
 * left empty is skipped. The display-set, layer and size handlers share pres_, which holds the
 * presentation in use, while the record keeps the stored one. MakeSettingsHandlers binds the host
 * to the main program and has the record loaded once, after start-up.
 */
#include "bridge/settings/settings_handlers.h"

#include "bridge/presentation/chart_lights.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/view_look_ahead.h"
#include "bridge/program/main_program.h"

#include "alarms/alarm_manager.h"
#include "radar/radar_manager.h"
#include "sensors/own_ship.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bridge {

namespace {

const int kAisRanges[] = {3, 6, 12, 20, 30, 40, 50, 9999};
// The track list shows these nine values as items 0 to 8, and the values of kAisTrackSkip follow
// as items 9 to 12. A change in length here moves the meaning of stored items.
const int kAisTrackPoints[] = {3, 6, 12, 20, 30, 45, 60, 90, 120};
const int kAisTrackSkip[] = {1, 2, 5, 11};
// Must stay the position of 9999 in kAisRanges, since the handlers recognise "no limit" by the
// item and not by the value.
constexpr int kAisNoLimitItem = 7;
// The layer items the base display offers.
constexpr int kBaseItems[] = {0, 1, 5, 6, 15, 19, 20};

// Expects an ascending table that is not empty. With 2, 5, 10 the value 6 gives item 2; a value
// above the whole table, such as 11, gives the last item and not an error.
int firstNotBelow(const std::vector<double>& table, double value)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] >= value) return int(i);
    return int(table.size()) - 1;
}

// An item of -1, as a list without a selection reports it, becomes 0. The size must be at least 1,
// because std::clamp needs an upper bound that is not below the lower one.
int clampItem(int item, std::size_t size) { return std::clamp(item, 0, int(size) - 1); }

}  // namespace

SettingsHandlers::SettingsHandlers(core::SetupRec& rec, TickRequests& requests, StartupFlags& flags, SettingsHost host,
                                   QObject* parent)
    : QObject(parent), rec_(rec), req_(requests), flags_(flags), host_(std::move(host))
{
    // Layer items start out enabled; the display-set handlers and standardPresentation() lock some
    // of them later.
    pres_.layers.enabled.fill(true);
}

// Brings the state kept outside the record in line with it: the presentation, the radar
// transparency and the own ship's conning bits. It also corrects stored values that break a rule
// of the handlers, and emits changed() once at the end so that the controls follow.
void SettingsHandlers::loadFromSettings()
{
    // The presentation is the standard one's or the stored one's, as the
    // tool bar chose it: the standard one (no display set ticked, x1.0, grid
    // and other layers as ticked since) is never replaced by the stored set.
    if (pres_.userPresentation) {
        pres_.int1 = rec_.pres_mode != 0;
        // A stored factor outside 5..15 (none stored yet) is the normal size.
        pres_.xFactor = rec_.x_factor >= 5 && rec_.x_factor <= 15 ? rec_.x_factor : 10;
        // The two low bits hold the display set 0 to 3, and bit 4 holds the INT1 choice. A stored
        // 6 is therefore set 2 with INT1.
        pres_.displaySet = rec_.display_base & 3;
    }
    // Keeps the rule of ckAisActiveClick for a loaded record too: with "no limit" the targets are
    // not all activated.
    if (rec_.ais_range == kAisNoLimitItem) rec_.ais_active = 0;
    // A stored transparency step the slider cannot stand for (a settings
    // record never saved holds 0) is the step 10: read as it is it put the
    // slider below its start and the echoes at their faintest.  The slider
    // stores 4..10 with the highlight and 6..12 without.
    if (rec_.radar_transp < 4 || rec_.radar_transp > 12) rec_.radar_transp = 10;
    const int transp = rec_.radar_transp;
    // The same step means a different strength in the two modes: 10 gives 1.0 with the highlight
    // and 0.5 without. slRadarTransPositionChangeFinished uses the same two factors.
    radarTransparency_ = rec_.radar_hicol ? transp * 0.1 : transp * 0.05;
    // The mariner's two conning bits as stored; the other bits belong to
    // the sensors and the conning panel.
    if (sensors::OwnShip* own = host_.ownShip ? host_.ownShip() : nullptr)
        own->ConningFlags = (own->ConningFlags & ~kConningMarinerBits) | (rec_.conning & kConningMarinerBits);
    emit changed();
}

// Accepts bit 0 or 1 and ignores other numbers. The exclusive-or flips the chosen bit: from 0, bit
// 1 gives the mask 2 and stores 2.
void SettingsHandlers::toggleConningFlag(int bit)
{
    if (bit < 0 || bit > 1) return;
    const std::int32_t mask = std::int32_t(1) << bit;
    rec_.conning = (rec_.conning & kConningMarinerBits) ^ mask;
    // Replaces the mariner's bits in the live flags and keeps the remaining ones, as
    // loadFromSettings() does.
    if (sensors::OwnShip* own = host_.ownShip ? host_.ownShip() : nullptr)
        own->ConningFlags = (own->ConningFlags & ~kConningMarinerBits) | rec_.conning;
    emit changed();
}

// ---- draught and contours ------------------------------------------------------

QString SettingsHandlers::draughtText(int value) { return QStringLiteral("%1 m.").arg(value); }

// Stores the draught and keeps the safety depth from lying below it. A draught that reaches the
// safety depth pulls it up; lowering the draught later does not bring it down again.
QString SettingsHandlers::udDraughtChangingEx(int value)
{
    value = std::min(value, 50);
    rec_.draught = std::int16_t(value);
    if (rec_.draught >= rec_.safety_depth) {
        // Written directly as well, because cbSafetyChange returns at once before start-up is done
        // and the safety depth would then stay below the draught.
        rec_.safety_depth = rec_.draught;
        cbSafetyChange(firstNotBelow(kSafetyContours, rec_.draught));
    }
    emit changed();
    return draughtText(value);
}

void SettingsHandlers::cbSafetyChange(int item)
{
    // Until start-up is done this call leaves the record as it is, so filling the control cannot
    // replace the stored choice.
    if (!flags_.StartupDone) return;
    setSafetyFromItem(clampItem(item, kSafetyContours.size()));
    // The routes are checked against the new safety depth, so this comes after the record has been
    // written.
    if (host_.recheckRoutes) host_.recheckRoutes();
    req_.RedrawRequest = 1;
    if (host_.applyOverviewDisplaySettings) host_.applyOverviewDisplaySettings();
    emit changed();
}

// The item must already be in range. A contour shallower than the draught is not accepted: with
// contours 5 and 10 and a draught of 7, choosing 5 stores the depth 7 and selects the item of 10.
// The stored depth can thus lie between two contours.
void SettingsHandlers::setSafetyFromItem(int item)
{
    double depth = kSafetyContours[std::size_t(item)];
    if (depth < rec_.draught) {
        depth = rec_.draught;
        item = firstNotBelow(kSafetyContours, depth);
    }
    rec_.safety_depth = std::int16_t(depth);
    // Here the "sel" field holds the item and the other field the depth. The shallow and deep
    // contours below do it the other way round.
    rec_.safety_sel = std::uint8_t(item);
}

// The shallow and the deep contour: the item's index and its depth (the
// record's fields are packed, so they are assigned here, not referenced),
// then a full redraw and the overview's settings again.
void SettingsHandlers::cbShallowContChange(int item)
{
    item = clampItem(item, kShallowContours.size());
    rec_.shallow_cont = std::int16_t(item);
    // The "sel" field takes the depth and shallow_cont the list item; cbDeepContChange stores its
    // pair in the same way.
    rec_.shallow_cont_sel = std::int32_t(kShallowContours[std::size_t(item)]);
    contourChanged();
}

void SettingsHandlers::cbDeepContChange(int item)
{
    item = clampItem(item, kDeepContours.size());
    rec_.deep_cont = std::int16_t(item);
    rec_.deep_cont_sel = std::int32_t(kDeepContours[std::size_t(item)]);
    contourChanged();
}

// Shared end of the shallow and the deep contour handlers. Unlike the safety contour, these do not
// have the routes checked again.
void SettingsHandlers::contourChanged()
{
    req_.RedrawRequest = 1;
    if (host_.applyOverviewDisplaySettings) host_.applyOverviewDisplaySettings();
    emit changed();
}

// ---- look-ahead ------------------------------------------------------------------

void SettingsHandlers::cbFwdChange(int item)
{
    // One limited item serves both kLookAheadSeconds and kLookAheadOverviewStep, so the two tables
    // must keep the same length and order.
    item = clampItem(item, kLookAheadSeconds.size());
    rec_.safe_fwd = std::int16_t(item);
    rec_.safe_fwd_sel = std::int16_t(kLookAheadSeconds[std::size_t(item)]);
    // The choice is in the record by now, so without an overview it is kept and merely not shown.
    if (host_.overviewExists && host_.overviewExists()) {
        const bool coverage = host_.ownCoverage ? host_.ownCoverage() : true;
        if (host_.setLookAhead) host_.setLookAhead(1, rec_.safe_fwd_sel, rec_.safe_sector_sel, coverage);
        if (host_.setOverviewStep) host_.setOverviewStep(kLookAheadOverviewStep[std::size_t(item)]);
    }
    emit changed();
}

// Sends the stored look-ahead time along with the new angle, since the view takes both in one
// call. The overview's step depends on the time alone and is left as it is.
void SettingsHandlers::cbSectorChange(int item)
{
    item = clampItem(item, kSectorHalfAngles.size());
    rec_.safe_sector = std::int16_t(item);
    rec_.safe_sector_sel = std::int16_t(kSectorHalfAngles[std::size_t(item)]);
    // Without a host function for it the coverage counts as given.
    const bool coverage = host_.ownCoverage ? host_.ownCoverage() : true;
    if (host_.setLookAhead) host_.setLookAhead(1, rec_.safe_fwd_sel, rec_.safe_sector_sel, coverage);
    emit changed();
}

// View 0 is the main view and view 1 the overview. The main view gets the inverse of the tick as
// its flag, the overview gets whether ENC data cover the own ship. The route is checked
// afterwards, so that it uses the new setting.
void SettingsHandlers::ckWorldCheckClick(bool on)
{
    rec_.ag_world = on ? 1 : 0;
    if (host_.setLookAhead) {
        host_.setLookAhead(0, rec_.safe_fwd_sel, rec_.safe_sector_sel, !on);
        host_.setLookAhead(1, rec_.safe_fwd_sel, rec_.safe_sector_sel, host_.ownCoverage ? host_.ownCoverage() : true);
    }
    if (host_.checkRoute) host_.checkRoute();
    emit changed();
}

// ---- CPA ----------------------------------------------------------------------

void SettingsHandlers::cbCpaTimeChange(int item)
{
    // Just the item is stored; no resolved value is kept beside it as for the vector or the
    // look-ahead, so the order of kTcpaLimits is part of the stored format. The same holds for
    // kCpaLimits in cbCpaDistChange.
    rec_.cpa_time = std::int16_t(clampItem(item, kTcpaLimits.size()));
    if (host_.acknowledgeAlarm) host_.acknowledgeAlarm(true, false);
    emit changed();
}

void SettingsHandlers::cbCpaDistChange(int item)
{
    rec_.cpa_dist = std::int16_t(clampItem(item, kCpaLimits.size()));
    if (host_.acknowledgeAlarm) host_.acknowledgeAlarm(true, false);
    emit changed();
}

void SettingsHandlers::ckCpaShowClick(bool on)
{
    rec_.ais_show_cpa = on ? 1 : 0;
    emit changed();
}

void SettingsHandlers::ckNoCpaAlarmClick(bool on)
{
    // Kept in this object and not written to the record here, unlike the other alarm switches.
    cpaAlarmOff_ = on;
    emit changed();
}

// ---- own ship -----------------------------------------------------------------

void SettingsHandlers::cbBoatVectorChange(int item)
{
    // Both the item and its minutes are stored, the first to set the list again and the second for
    // use without the table.
    item = clampItem(item, kVectorMinutes.size());
    rec_.boat_vector = std::int16_t(item);
    rec_.boat_vector_sel = std::int16_t(kVectorMinutes[std::size_t(item)]);
    emit changed();
}

void SettingsHandlers::tbBoatOffChange(int position)
{
    rec_.boat_off = position;
    emit changed();
}

void SettingsHandlers::tbBoatSensChange(int position)
{
    rec_.boat_sens = position;
    emit changed();
}

void SettingsHandlers::ckShipsignClick(bool on)
{
    rec_.shipsign = on ? 1 : 0;
    emit changed();
}

// The value counts hundredths of a nautical mile: 25 reads "0.25 NM". A negative value means that
// no distance is set and reads as dashes.
QString SettingsHandlers::wheeloverText(int value)
{
    if (value < 0) return QStringLiteral("------");
    return QStringLiteral("%1 NM").arg(value * 0.01, 0, 'f', 2);
}

QString SettingsHandlers::udWheeloverChangingEx(int value)
{
    // All negative positions are stored as -1, the single value for "none", and the text returned
    // is made from what was stored.
    rec_.wp_wol = std::int16_t(std::max(value, -1));
    emit changed();
    return wheeloverText(rec_.wp_wol);
}

// ---- AIS ------------------------------------------------------------------------

void SettingsHandlers::cmbAisRangeChange(int item)
{
    item = clampItem(item, std::size(kAisRanges));
    rec_.ais_range = std::int16_t(item);
    rec_.ais_range_sel = std::int16_t(kAisRanges[item]);
    // Choosing "no limit" switches the activation of all targets off. Going back to a limited
    // range does not switch it on again; the navigator has to tick it.
    if (item == kAisNoLimitItem) ckAisActiveClick(false);
    req_.RedrawRequest = 1;
    emit changed();
}

// Items 0 to 8 give a number of points with no skipping: item 4 stores 30 and 0. Later items keep
// the full 120 points and set the skip value: item 10 is the second in kAisTrackSkip and stores
// 120 and 2.
void SettingsHandlers::cmbAisTrackChange(int item)
{
    item = clampItem(item, std::size(kAisTrackPoints) + std::size(kAisTrackSkip));
    rec_.ais_track = std::int16_t(item);
    // Reset first, so that a skip value from an earlier choice does not survive a change to a
    // plain number of points.
    rec_.ais_track_del = 0;
    if (item < int(std::size(kAisTrackPoints))) {
        rec_.ais_track_sel = std::int16_t(kAisTrackPoints[item]);
    } else {
        rec_.ais_track_sel = 120;
        rec_.ais_track_del = std::int16_t(kAisTrackSkip[item - int(std::size(kAisTrackPoints))]);
    }
    req_.RedrawRequest = 1;
    emit changed();
}

void SettingsHandlers::ckAisActiveClick(bool on)
{
    // "no limit" keeps the box cleared.
    if (on && rec_.ais_range == kAisNoLimitItem) on = false;
    // From here on the corrected value is used, so the record and the targets agree even when the
    // tick was refused.
    rec_.ais_active = on ? 1 : 0;
    if (host_.setAllTargetsActive) host_.setAllTargetsActive(on);
    req_.RedrawRequest = 1;
    emit changed();
}

// ---- alarms -----------------------------------------------------------------------

void SettingsHandlers::ckAlarmWpClick(bool on)
{
    rec_.alarm_wp = on ? 1 : 0;
    emit changed();
}

// Switching off is refused while the caution alarm is on. The sound and the record both get the
// corrected value, and changed() lets the box show its tick again.
void SettingsHandlers::ckResareAlarmClick(bool on)
{
    // "Caution area" keeps "Restricted area" on.
    if (!on && rec_.alarm_caution) on = true;
    rec_.alarm_resare = on ? 1 : 0;
    if (host_.alarmManager) host_.alarmManager->SetRestrictedAreaSound(on);
    emit changed();
}

// Ticking it brings the restricted-area alarm with it; clearing it leaves that alarm on, and it
// can then be cleared separately.
void SettingsHandlers::ckCautionAlarmClick(bool on)
{
    rec_.alarm_caution = on ? 1 : 0;
    if (host_.alarmManager) host_.alarmManager->SetCautionSound(on);
    // The caution flag is already stored here, which is what makes ckResareAlarmClick hold its own
    // flag on from now on.
    if (on) ckResareAlarmClick(true);
    emit changed();
}

void SettingsHandlers::ckPossibleAlarmClick(bool on)
{
    rec_.alarm_posdanger = on ? 1 : 0;
    if (host_.alarmManager) host_.alarmManager->SetPossibleDangerSound(on);
    emit changed();
}

void SettingsHandlers::tbAlarmVolumeChange(int position)
{
    if (host_.setVolume) host_.setVolume(position);
    rec_.alarm_volume = position;
    emit changed();
}

void SettingsHandlers::ckHintsClick(bool on)
{
    rec_.hints = on ? 1 : 0;
    emit changed();
}

// ---- presentation ---------------------------------------------------------------

void SettingsHandlers::btnS52Click(bool sender)
{
    pres_.int1 = false;
    pres_.xFactor = pres_.s52Factor;
    rec_.pres_mode = 0;
    // Clears the INT1 bit and leaves the set number: 6 becomes 2.
    if (sender) rec_.display_base = std::uint8_t(rec_.display_base & ~4);
    if (pres_.layers.checked[9]) pres_.layersChanged = true;
    if (host_.setPresentation) host_.setPresentation(true);
    if (host_.applyDisplaySettings) host_.applyDisplaySettings(pres_);
    req_.SchemeChangeReq = true;
    if (host_.radarOn && host_.radarOn()) {
        // The highlight slider's handler runs again for the new presentation: position 2 with the
        // highlight and 1 without. Position 0 is not used, because it alone can turn the
        // multicolour echoes on.
        rec_.radar_multicol = 0;
        slRadarHiLiPositionChangeUser(rec_.radar_hicol ? 2 : 1);
    }
    emit changed();
}

// The counterpart of btnS52Click for INT1, with its own remembered size. It also makes the
// presentation the user's, which btnS52Click leaves open since the standard presentation ends in
// it.
void SettingsHandlers::btnInt1Click(bool sender)
{
    pres_.int1 = true;
    pres_.userPresentation = true;
    pres_.xFactor = pres_.int1Factor;
    rec_.pres_mode = 1;
    if (sender) rec_.display_base = std::uint8_t(rec_.display_base | 4);
    if (pres_.layers.checked[9]) pres_.layersChanged = true;
    if (host_.setPresentation) host_.setPresentation(false);
    if (host_.applyDisplaySettings) host_.applyDisplaySettings(pres_);
    req_.SchemeChangeReq = true;
    if (host_.radarOn && host_.radarOn()) {
        rec_.radar_multicol = 0;
        slRadarHiLiPositionChangeUser(rec_.radar_hicol ? 2 : 1);
    }
    emit changed();
}

// The "was stored" flag sits in the same array as the layer flags, so an index past the end would
// overwrite the record field that follows.
static_assert(kDisplaySetStored < core::kShowFlags, "the stored flag lies inside each set");

// Returns a pointer into the record, so writing through it changes the stored set directly. Set 3,
// and a number outside 0 to 3, gives show_4.
std::uint8_t* SettingsHandlers::setFlags(int set)
{
    switch (set) {
    case 0: return rec_.show_1;
    case 1: return rec_.show_2;
    case 2: return rec_.show_3;
    default: return rec_.show_4;
    }
}

// In the standard presentation no set is chosen (-1); set 1 then stands in, so that there are
// flags to compare with.
int SettingsHandlers::chosenSet() const { return pres_.displaySet < 0 ? 1 : pres_.displaySet; }

// The base display allows only the items in kBaseItems. Others are locked and cleared on the
// panel, but their stored flags are merely read here and keep their values.
void SettingsHandlers::rbBaseClick()
{
    pres_.userPresentation = true;
    pres_.displaySet = 0;
    const std::uint8_t* stored = setFlags(0);
    for (int i = 0; i < kChartLayerItems; ++i) {
        const bool base = std::find(std::begin(kBaseItems), std::end(kBaseItems), i) != std::end(kBaseItems);
        pres_.layers.enabled[std::size_t(i)] = base;
        pres_.layers.checked[std::size_t(i)] = base && stored[i] != 0;
    }
    pres_.displayCategory = 0;
    pres_.layersChanged = true;
    if (host_.applyDisplaySettings) host_.applyDisplaySettings(pres_);
    // Set number 0 with the INT1 bit kept: 6 becomes 4.
    rec_.display_base = std::uint8_t(rec_.display_base & 4);
    emit changed();
}

// Chooses one of the sets 1 to 3; another number counts as 1. The stored flags become the ticks,
// with all items enabled.
void SettingsHandlers::rbFull1Click(int set)
{
    const int n = set >= 1 && set <= 3 ? set : 1;
    pres_.userPresentation = true;
    pres_.displaySet = n;
    std::uint8_t* stored = setFlags(n);
    // A set never stored starts from the boxes as they stand: choosing it
    // does not blank the chart.  A set the navigator cleared on purpose
    // stays clear (its stored flag tells it apart; a set stored before the
    // flag existed has a layer ticked).
    const bool everStored = stored[kDisplaySetStored] != 0 ||
        std::any_of(stored, stored + kChartLayerItems, [](std::uint8_t f) { return f != 0; });
    // Has to run before the loop that copies the stored flags to the boxes, which would otherwise
    // overwrite the ticks needed here.
    if (!everStored)
        for (int i = 0; i < kChartLayerItems; ++i) stored[i] = pres_.layers.checked[std::size_t(i)] ? 1 : 0;
    stored[kDisplaySetStored] = 1;
    for (int i = 0; i < kChartLayerItems; ++i) {
        pres_.layers.enabled[std::size_t(i)] = true;
        pres_.layers.checked[std::size_t(i)] = stored[i] != 0;
    }
    // Item 18 is offered under INT1 only. It is cleared after the copy, so its stored flag is not
    // touched by this step.
    if (rec_.pres_mode == 0) {
        pres_.layers.checked[18] = false;
        pres_.layers.enabled[18] = false;
    }
    pres_.displayCategory = 2;
    pres_.layersChanged = true;
    if (host_.applyDisplaySettings) host_.applyDisplaySettings(pres_);
    // The set number goes into the two low bits beside the INT1 bit: set 3 with INT1 gives 7.
    rec_.display_base = std::uint8_t(n + (rec_.display_base & 4));
    emit changed();
}

// Takes over one tick, settles the items that depend on it, and stores the whole set when the
// user's presentation is on. An item out of range is ignored.
void SettingsHandlers::cklChartClickCheck(int item, bool checked)
{
    if (item < 0 || item >= kChartLayerItems) return;
    auto& l = pres_.layers;
    l.checked[std::size_t(item)] = checked;
    // Item 3 depends on items 2 and 4. In the standard presentation it copies item 2. In the
    // user's one it is ticked and locked while either of the two is on; when both are off it is
    // unlocked and keeps its tick.
    if (!pres_.userPresentation) {
        l.checked[3] = l.checked[2];
    } else if (l.checked[2] || l.checked[4]) {
        l.checked[3] = true;
        l.enabled[3] = false;
    } else {
        l.enabled[3] = true;
    }
    const int set = chosenSet();
    std::uint8_t* stored = setFlags(set);
    // Compared before the flags are stored below; afterwards the difference would be gone and a
    // change of items 7, 9 or 16 would go unnoticed.
    for (int i : {7, 9, 16})
        if (l.checked[std::size_t(i)] != (stored[i] != 0)) pres_.layersChanged = true;
    // Ticks made in the standard presentation stay out of the record, so the user's set is still
    // there when it is chosen again.
    if (pres_.userPresentation) {
        for (int i = 0; i < kChartLayerItems; ++i) stored[i] = l.checked[std::size_t(i)] ? 1 : 0;
        stored[kDisplaySetStored] = 1;
    }
    req_.RedrawRequest = 2;
    emit changed();
}

QString SettingsHandlers::xFactorText(int position) { return QStringLiteral("x%1").arg(position / 10.0, 0, 'f', 1); }

// The position counts tenths, so 5 to 15 stands for x0.5 to x1.5. The factor is remembered for the
// presentation in use, so S-52 and INT1 each get their own size back when switching. The record
// takes it only in the user's presentation.
QString SettingsHandlers::udXfactChangingEx(int position)
{
    position = std::clamp(position, 5, 15);
    pres_.xFactor = position;
    (pres_.int1 ? pres_.int1Factor : pres_.s52Factor) = position;
    if (pres_.userPresentation) rec_.x_factor = std::uint8_t(position);
    req_.RedrawRequest = 2;
    emit changed();
    return xFactorText(position);
}

// Sets up the fixed standard display without writing over the stored sets: item 6 alone is ticked
// and six items are locked. Back in userPresentation() the navigator's own choice is read from the
// record again.
void SettingsHandlers::standardPresentation()
{
    auto& l = pres_.layers;
    for (int i = 0; i < kChartLayerItems; ++i) {
        l.checked[std::size_t(i)] = i == 6;
        l.enabled[std::size_t(i)] = !(i == 3 || i == 4 || i == 7 || i == 8 || i == 9 || i == 18);
    }
    pres_.userPresentation = false;
    pres_.displaySet = -1;
    pres_.displayCategory = 1;
    pres_.layersChanged = true;
    pres_.s52Factor = 10;
    pres_.xFactor = 10;
    // With false the INT1 bit in display_base is kept, and userPresentation() can later return to
    // INT1 although S-52 is shown now.
    btnS52Click(false);
}

void SettingsHandlers::userPresentation()
{
    pres_.userPresentation = true;
    // Applies the stored safety contour again, which also checks it against the present draught.
    cbSafetyChange(rec_.safety_sel);
    const int factor = rec_.x_factor >= 5 && rec_.x_factor <= 15 ? rec_.x_factor : 10;
    pres_.xFactor = factor;
    // The factor must be in the slot of the coming presentation, since btnInt1Click and
    // btnS52Click at the end copy xFactor from there.
    if (rec_.display_base & 4)
        pres_.int1Factor = factor;
    else
        pres_.s52Factor = factor;
    const int set = rec_.display_base & 3;
    if (set == 0)
        rbBaseClick();
    else
        rbFull1Click(set);
    if (rec_.display_base & 4)
        btnInt1Click(false);
    else
        btnS52Click(false);
}

// ---- data function -------------------------------------------------------------------

void SettingsHandlers::rgDataDataClick(int item)
{
    item = std::clamp(item, 0, 3);
    if (item == 2 && std::strlen(rec_.transfer_ip) <= 6) item = 1;
    rec_.data_mode = item;
    // "Limited area" follows the function; "Copy IN" takes everything.
    std::int32_t bits = rec_.data_all & ~4;
    if (item != 1) bits |= 4;
    // Starting from 2, item 1 gives 3 and item 0 gives 6; the "shown" bit is not changed by the
    // function.
    if (item == 1) bits |= 1;
    rec_.data_all = bits;
    emit changed();
}

void SettingsHandlers::rbDataAllClick(bool all, bool shown, bool area)
{
    // Replaces all bits at once: 1 for all, 2 for shown, 4 for area, so shown and area together
    // store 6.
    rec_.data_all = (area ? 4 : 0) + (shown ? 2 : 0) + (all ? 1 : 0);
    emit changed();
}

// ---- small values -----------------------------------------------------------------

void SettingsHandlers::udMiniSpeedChangingEx(int position)
{
    rec_.mini_speed = std::int16_t(std::clamp(position, 1, 6));
    emit changed();
}

void SettingsHandlers::pnETAClick()
{
    rec_.wp_eta_curr = rec_.wp_eta_curr ? 0 : 1;
    emit changed();
}

// The value counts steps of ten minutes, six to the hour: 33 is 5 hours and 3 steps, "+5h.30m".
// From -1 to -5 the hour is 0 and would print without a sign, so the minus is written out: -3
// reads "-0h.30m". Lower values bring the minus with the hour.
QString SettingsHandlers::timeZoneText(int value)
{
    const int h = value / 6;
    const int m = std::abs(value % 6);
    if (value >= 0) return QString::asprintf("+%dh.%d0m", h, m);
    if (value >= -5) return QString::asprintf("-%dh.%d0m", h, m);
    return QString::asprintf(" %dh.%d0m", h, m);
}

QString SettingsHandlers::udTimeZoneChangingEx(int value)
{
    // The limit of 71 steps is 11 hours 50 minutes either way.
    value = std::clamp(value, -71, 71);
    if (value != rec_.time_zone) {
        rec_.time_zone = std::int16_t(value);
        // The per-minute work of the one-second tick runs again with the
        // new local time.
        if (flags_.StartupDone) {
            req_.HousekeepingMark = -999;
            if (host_.housekeepingAgain) host_.housekeepingAgain();
        }
        emit changed();
    }
    return timeZoneText(value);
}

// The position in this list is the value stored for F1 and F2, so new functions belong at the end;
// inserting one would change what stored keys do.
const QStringList& SettingsHandlers::f1f2Items()
{
    static const QStringList items = {
        QStringLiteral("Scale W 1:100M"),     QStringLiteral("Scale W 1:20M"),
        QStringLiteral("Scale A: 1:3M"),      QStringLiteral("Scale B: 1:1M"),
        QStringLiteral("Scale C: 1:300.000"), QStringLiteral("Scale D: 1:100.000"),
        QStringLiteral("Scale E: 1:30.000"),  QStringLiteral("Scale F: 1:10.000"),
        QStringLiteral("Scale G: 1:3.000"),   QStringLiteral("Chart Legend"),
        QStringLiteral("Chart Base"),         QStringLiteral("Chart selection 1"),
        QStringLiteral("Chart selection 2"),  QStringLiteral("Chart selection 3"),
        QStringLiteral("ESCAPE function"),    QStringLiteral("Enter manual Position"),
        QStringLiteral("Next menu Page"),
    };
    return items;
}

QStringList SettingsHandlers::sectorItems() { return sectorChoiceItems(); }

void SettingsHandlers::cbF1F2Change(int item, bool forF1)
{
    // The list's own size limits the item, so a longer list needs no change here.
    const auto value = std::uint8_t(clampItem(item, std::size_t(f1f2Items().size())));
    (forF1 ? rec_.f1f2_mode : rec_.f1f2_mode2) = value;
    emit changed();
}

// ---- dead reckoning ----------------------------------------------------------------

std::optional<DrStep> SettingsHandlers::udDRcrsChangingEx(int position)
{
    sensors::OwnShip* own = host_.ownShip ? host_.ownShip() : nullptr;
    if (!own) return std::nullopt;
    DrStep step;
    // Under 'X' the position is the course itself, under 'D' an offset to the heading. With
    // another reference the course comes from elsewhere; nothing is changed and the caller gets no
    // step.
    if (own->CogRef == 'X') {
        // Stepping past north wraps round; the course follows what the
        // up-down shows.
        if (position >= 360) position = 0;
        if (position < 0) position = 359;
        own->OwnCog = float(position);
        step.text = QString::number(position);
    } else if (own->CogRef == 'D') {
        position = std::clamp(position, -30, 30);
        // The inner fmod can leave a negative angle, so 360 is added and the remainder taken
        // again: offset -30 at heading 10 gives -20 and then 340, offset 30 at heading 350 gives
        // 20.
        own->OwnCog = float(std::fmod(std::fmod(double(position) + own->OwnHdg, 360.0) + 360.0, 360.0));
        step.text = position >= 0 ? QStringLiteral("+%1").arg(position) : QString::number(position);
    } else {
        return std::nullopt;
    }
    step.position = position;
    // The heading in use follows the course in both cases, so the two do not drift apart after a
    // step.
    own->OwnHdgInUse = own->OwnCog;
    if (host_.ownShipChanged) host_.ownShipChanged();
    return step;
}

std::optional<DrStep> SettingsHandlers::udDRspdChangingEx(int position)
{
    sensors::OwnShip* own = host_.ownShip ? host_.ownShip() : nullptr;
    if (!own) return std::nullopt;
    DrStep step;
    // Positions are tenths: under 'X', 125 is a speed of 12.5. Under 'D' the position is added to
    // the speed through the water and limited to 10.0 either way.
    if (own->SogRef == 'X') {
        position = std::clamp(position, 0, 999);
        own->OwnSog = float(position * 0.1);
        step.text = QString::number(position * 0.1, 'f', 1);
    } else if (own->SogRef == 'D') {
        position = std::clamp(position, -100, 100);
        // A speed over ground is never below zero.
        own->OwnSog = float(std::max(0.0, position * 0.1 + own->OwnStw));
        // QString::number writes a minus but no plus, so the plus of an offset is put in front by
        // hand.
        step.text = (position >= 0 ? QStringLiteral("+") : QString()) + QString::number(position * 0.1, 'f', 1);
    } else {
        return std::nullopt;
    }
    step.position = position;
    if (host_.ownShipChanged) host_.ownShipChanged();
    return step;
}

// Turns typed text into a position for udDRcrsChangingEx, which does the wrapping or limiting.
// Text that is no number, and infinite or huge values, give nothing; the bound is tested before
// rounding so that the result fits an int.
std::optional<int> SettingsHandlers::drCourseTyped(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > 1e6) return std::nullopt;
    return int(std::lround(v));
}

// As for the course, but in tenths: "12.34" gives 123.
std::optional<int> SettingsHandlers::drSpeedTyped(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > 1e5) return std::nullopt;
    return int(std::lround(v * 10.0));
}

// ---- chart sets ----------------------------------------------------------------------------

namespace {

// Compares the exact names, including upper and lower case, so a set renamed elsewhere would lose
// this treatment.
bool nonEncSet(const std::string& name) { return name == "World" || name == "Professional+"; }

}  // namespace

// Expects the clicked entry to carry its new tick already. Other entries in the list can be
// changed as well, so the caller has to show the list again. False means that nothing was applied:
// before start-up, for a wrong item, or when the last tick was put back.
bool SettingsHandlers::cklDataSetClickCheck(std::vector<ChartSetEntry>& list, int item)
{
    if (!flags_.StartupDone || item < 0 || item >= int(list.size())) return false;
    ChartSetEntry& clicked = list[std::size_t(item)];
    // Counts anew on each call, because the ticks change between the first and the last use.
    const auto ticked = [&list] {
        return int(std::count_if(list.begin(), list.end(), [](const ChartSetEntry& e) { return e.checked; }));
    };
    if (!clicked.checked && ticked() == 0) {
        // The last chart set stays.
        clicked.checked = true;
        return false;
    }
    const auto store = [this](int index, bool on) {
        // The row in the list is the index in the record. A row beyond kChartSets still works for
        // this run but is not stored.
        if (index >= 0 && index < core::kChartSets) rec_.chartset[index] = on ? 1 : 0;
    };
    if (clicked.checked && nonEncSet(clicked.name)) {
        // "World" and "Professional+" exclude each other: the other one goes
        // off the list and out of the chart manager.
        for (std::size_t i = 0; i < list.size(); ++i) {
            ChartSetEntry& other = list[i];
            if (int(i) == item || !other.checked || !nonEncSet(other.name) || other.name == clicked.name) continue;
            other.checked = false;
            if (host_.chartSetBase) host_.chartSetBase(other.name, false);
            store(int(i), false);
        }
    }
    // Comes after the excluded set has been removed, so the chart manager does not hold both at
    // once.
    if (host_.chartSetBase) host_.chartSetBase(clicked.name, clicked.checked);
    store(item, clicked.checked);
    if (host_.refreshMainView) host_.refreshMainView();
    // True when a single set is ticked and that one is "World" or "Professional+".
    bool onlyNonEnc = false;
    if (ticked() == 1)
        for (const ChartSetEntry& e : list)
            if (e.checked) onlyNonEnc = nonEncSet(e.name);
    chartSetsChosen(onlyNonEnc);
    return true;
}

void SettingsHandlers::chartSetsChosen(bool worldCheckLocked)
{
    // Releasing the lock leaves the world check itself as it is. With the lock set and the check
    // off, ckWorldCheckClick switches it on and emits changed() itself.
    worldCheckEnabled_ = !worldCheckLocked;
    // Only non-ENC charts: their dangers are always checked.
    if (worldCheckLocked && rec_.ag_world == 0)
        ckWorldCheckClick(true);
    else
        emit changed();
}

// ---- navigation position offset ------------------------------------------------------

bool SettingsHandlers::mePosOffsChange(const QString& text)
{
    // The entry has fixed places: minutes in the first five characters and the direction letter as
    // the eighth. "01.50' N" gives 1.5 / 60 = 0.025 degrees north. One call sets one axis and
    // leaves the other.
    if (text.size() < 8) return false;
    bool ok = false;
    const double minutes = text.left(5).trimmed().toDouble(&ok);
    if (!ok || minutes < 0 || minutes >= 60) return false;
    const double degrees = minutes / 60.0;
    switch (text.at(7).toLatin1()) {
    case 'N': posOffsetLat_ = degrees; break;
    case 'S': posOffsetLat_ = -degrees; break;
    case 'E': posOffsetLon_ = degrees; break;
    case 'W': posOffsetLon_ = -degrees; break;
    default: return false;
    }
    // Entry mode ends only with a valid text; after a refused one the navigator stays in the mode
    // that mePosOffsClick started.
    if (host_.setEntryMode) host_.setEntryMode(0);
    emit changed();
    return true;
}

void SettingsHandlers::setPositionOffsetShown(bool shown)
{
    offsetShown_ = shown;
    // 1000 lies outside the range of latitude and longitude, so the next position cannot be taken
    // for one already shifted.
    offsetLat_ = offsetLon_ = 1000;
}

void SettingsHandlers::applyPositionOffset(double& lat, double& lon)
{
    if (!offsetShown_ || (posOffsetLat_ == 0 && posOffsetLon_ == 0)) return;
    if (lat == offsetLat_ && lon == offsetLon_) return;
    lat += posOffsetLat_;
    lon += posOffsetLon_;
    offsetLat_ = lat;
    offsetLon_ = lon;
}

void SettingsHandlers::mePosOffsClick()
{
    if (host_.setEntryMode) host_.setEntryMode(1);
}

// ---- radar overlay sliders -------------------------------------------------------------

void SettingsHandlers::slRadarHiLiPositionChangeUser(int position)
{
    position = std::clamp(position, 0, 2);
    // Read before radar_hicol changes, because the step's base depends on the old mode. With the
    // highlight on, step 10 is position 6; switched off, the same position is stored as step 12.
    const int transPosition = rec_.radar_hicol ? rec_.radar_transp - 4 : rec_.radar_transp - 6;
    // Multicolour echoes need both INT1 and the slider's position 0.
    rec_.radar_multicol = rec_.pres_mode == 1 && position == 0 ? 1 : 0;
    rec_.radar_hicol = position == 2 ? 1 : 0;
    slRadarTransPositionChangeFinished(std::clamp(transPosition, 0, 6));
}

// Maps slider positions 0 to 6 to steps 4 to 10 with the highlight, a transparency of 0.4 to 1.0,
// or to steps 6 to 12 without it, 0.3 to 0.6. radar_hicol must be set before the call.
void SettingsHandlers::slRadarTransPositionChangeFinished(int position)
{
    position = std::clamp(position, 0, 6);
    if (rec_.radar_hicol) {
        rec_.radar_transp = position + 4;
        radarTransparency_ = rec_.radar_transp * 0.1;
    } else {
        rec_.radar_transp = position + 6;
        radarTransparency_ = rec_.radar_transp * 0.05;
    }
    if (host_.applyRadar) host_.applyRadar(rec_.radar_hicol != 0, rec_.radar_multicol != 0, radarTransparency_);
    emit changed();
}

// ---- voyage data older than a year ------------------------------------------------------

// ---- the program's binding ----------------------------------------------------------------

std::unique_ptr<SettingsHandlers> MakeSettingsHandlers(MainProgram& p)
{
    // The functions below hold the main program by reference, so it must outlive the handlers.
    // Views and the radar manager are fetched at each call and tested, as they may not exist at
    // that moment.
    SettingsHost h;
    h.applyOverviewDisplaySettings = [&p] {
        if (chart::MapView* v = p.overviewView()) {
            v->BeginUpdate();
            v->EndUpdate();
        }
    };
    h.setLookAhead = [&p](int view, int seconds, double halfAngle, bool flag) {
        chart::MapView* v = view == 1 ? p.overviewView() : p.mainView();
        if (v) v->SetLookAhead(p.settings().boat_height, seconds, halfAngle, 0, 1.0, flag ? 1 : 0);
    };
    h.overviewExists = [&p] { return p.overviewView() != nullptr; };
    h.ownCoverage = [&p] { return EncCoversOwnShip(p); };
    h.setOverviewStep = [&p](int step) {
        p.setOverviewStep(step);
        p.SetOverviewScale();
    };
    // Only marks both routes for a later check, whereas checkRoute below starts one at once.
    h.recheckRoutes = [&p] {
        p.routes().route1().RecheckPending = 1;
        p.routes().route2().RecheckPending = 1;
    };
    h.checkRoute = [&p] { p.routes().CheckRoute(0); };
    h.acknowledgeAlarm = [&p](bool showList, bool untilNow) { p.alarmReaction().AcknowledgeAlarm(showList, untilNow); };
    h.alarmManager = &p.alarmManager();
    h.setAllTargetsActive = [&p](bool on) { p.targets().setAllActivated(on); };
    h.setVolume = [&p](int position) {
        // A negative position is dropped here; cast to unsigned, -1 would become the largest
        // volume value.
        if (position >= 0) p.volumeManager().SetVolume(std::uint32_t(position));
    };
    // Both views change their presentation, while the display category below goes to the main view
    // alone.
    h.setPresentation = [&p](bool s52) {
        for (chart::MapView* v : {p.mainView(), p.overviewView()})
            if (v) v->SetPresentation(s52);
    };
    h.applyDisplaySettings = [&p](const PresentationState& s) {
        if (chart::MapView* v = p.mainView()) {
            v->BeginUpdate();
            v->SetDisplayCategory(s.displayCategory);
            v->EndUpdate();
        }
    };
    h.radarOn = [&p] { return p.radarManager() && p.radarManager()->running(); };
    h.applyRadar = [&p](bool highlight, bool multiColour, double transparency) {
        if (radar::RadarManager3* r = p.radarManager()) {
            r->SetHighlight(highlight);
            r->SetMultiColour(multiColour);
            r->SetTransparency(float(transparency));
        }
    };
    h.ownShip = [&p] { return &p.nmea().own; };
    h.ownShipChanged = [&p] { p.nmea().NewSensorData = true; };
    h.chartSetBase = [&p](const std::string& name, bool add) {
        chart::MapManager* m = p.mapManager();
        if (!m) return;
        // A result other than 1 is written to the log and nothing more; the tick in the list
        // stays.
        const std::int32_t r = add ? m->AddBase(name) : m->RemoveBase(name);
        if (r != 1)
            emit p.logLine(
                QStringLiteral("<SettingsHandlers> chart set %1 not %2")
                    .arg(QString::fromStdString(name), add ? QStringLiteral("added") : QStringLiteral("removed")));
    };
    h.refreshMainView = [&p] {
        if (chart::MapView* v = p.mainView()) {
            v->BeginUpdate();
            v->EndUpdate();
        }
    };
    h.setEntryMode = [&p](int mode) { p.keys().bridgeKeys().setEntryMode(mode); };
    auto handlers = std::make_unique<SettingsHandlers>(p.settings(), p.requests(), p.flags(), std::move(h));
    // The controls take the loaded settings once the start-up has applied them.
    SettingsHandlers* self = handlers.get();
    // Runs on the tick and does its work once, at the first call after start-up is done; later
    // calls return at once. It keeps a plain pointer to the handlers, so the caller must still own
    // the returned object when that tick comes.
    p.scheduler().addHandler(Tick::S1, "settings into the panel", [self, &p, done = false]() mutable {
        if (done || !p.flags().StartupDone) return;
        done = true;
        self->loadFromSettings();
    });
    return handlers;
}

}  // namespace bridge
