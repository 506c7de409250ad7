/*
 * Keeps the state of the toolbar buttons and carries out what pressing them means. ToolbarModel
 * holds which buttons are down, enabled and visible, with the zoom step, usage band and display
 * mode, and reaches the program through the functions of ToolbarHost, which may be empty and are
 * tested before use. A handler typically changes the button state first, then calls the host, and
 * reports with stateChanged once the state is settled. Changes made elsewhere come back through
 * syncAuto, setUsageBand, presentationChosen and radarStopped, which stay silent when nothing
 * differs. MakeToolbarModel fills the host with calls into MainProgram and connects its signals.
 */
#include "bridge/presentation/toolbar_actions.h"

#include <QPointer>

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/chart_radar_link.h"
#include "bridge/presentation/radar_runtime.h"
#include "bridge/program/main_program.h"
#include "bridge/settings/settings_handlers.h"

#include "chartengine/types.h"
#include "radar/radar_manager.h"
#include "sensors/target_table.h"

#include <cmath>
#include <cstring>

namespace bridge {

namespace {

// Indexed by the number of the ToolButton, so the rows must keep the order of that enumeration.
// The last field says whether the button can stay down; set() keeps the others up.
const ToolButtonInfo kInfo[kToolButtonCount] = {
    {"ExitBtn", "Exit", false},
    {"StdBtn", "Std", true},
    {"UserBtn", "User", true},
    {"ConningBtn", "Conning", true},
    {"WeatherBtn", "Weather", true},
    {"RadarBtn", "Overlay", true},
    {"ZoomInBtn", "ZoomIn", false},
    {"ZoomOutBtn", "ZoomOut", false},
    {"Wbtn", chartengine::kUsageBandNames[0], true},
    {"Abtn", chartengine::kUsageBandNames[1], true},
    {"Bbtn", chartengine::kUsageBandNames[2], true},
    {"Cbtn", chartengine::kUsageBandNames[3], true},
    {"Dbtn", chartengine::kUsageBandNames[4], true},
    {"Ebtn", chartengine::kUsageBandNames[5], true},
    {"Fbtn", chartengine::kUsageBandNames[6], true},
    {"Gbtn", chartengine::kUsageBandNames[7], true},
    {"AutoBtn", "Auto", true},
    {"QueryBtn", "Query", true},
    {"BearingBtn", "Bearing", true},
    {"Arpa1Btn", "Arpa1", true},
    {"Arpa2Btn", "Arpa2", true},
    {"AisBtn", "Ais", true},
    {"EventMarkBtn", "EventMark", false},
    {"RouteBtn", "Route", true},
    {"TrackBtn", "Track", true},
    {"SymbolBtn", "Symbol", true},
    {"CalcBtn", "Calc", true},
    {"ToolBtn", "Tools", true},
    {"ckHide", "Hide", true},
    {"ckHide2", "Hide", true},
};

// The zoom step of each usage band button.
constexpr int kBandSteps[kUsageBands] = {16, 15, 14, 12, 10, 7, 4, 1};
constexpr int kFirstFollowingBand = 3;  // "Coastal" and finer re-centre on the ship
// Radar target numbers below this belong to the Arpa1 button, those from 3000 on to Arpa2.
constexpr int kRadar2Ids = 3000;

// The auxiliary windows the standard presentation hides.
const char* const kStdHidden[] = {"AisDbDlg",    "AlarmDlg",    "AlarmList", "APForm",  "ArpaDlg",   "CM93Inspector",
                                  "DlgFileEdit", "DockingForm", "Legend",    "ListDlg", "MarCalc",   "PositionDlg",
                                  "QueryDlg",    "RadarDlg",    "ReplayDlg", "SarDlg",  "SetupPort", "SymbDlg",
                                  "TideWin",     "TrackDlg",    "WpDlg"};

}  // namespace

// There is no range check, so callers with an unchecked number must test it first, as
// setButtonChecked does.
const ToolButtonInfo& toolButtonInfo(ToolButton b) { return kInfo[int(b)]; }

// The position in this list is the item number DispModeChange acts on, so a new entry also needs
// its clamp and its rotation rules changed.
QStringList ToolbarModel::dispModeItems()
{
    return {QStringLiteral("North up"), QStringLiteral("Head up"), QStringLiteral("Course up"),
            QStringLiteral("Head up, true motion"), QStringLiteral("Radar")};
}

ToolbarModel::ToolbarModel(core::SetupRec& rec, TickRequests& requests, ToolbarHost host, QObject* parent)
    : QObject(parent), rec_(rec), req_(requests), host_(std::move(host))
{
    enabled_.fill(true);
    visible_.fill(true);
    visible_[std::size_t(ToolButton::Weather)] = false;
    // syncAuto enables it when the host reports a known position.
    enabled_[std::size_t(ToolButton::Auto)] = false;  // until a position is known
    checked_[std::size_t(ToolButton::Std)] = true;
    checked_[std::size_t(ToolButton::Track)] = true;
    checked_[std::size_t(ToolButton::Symbol)] = true;
    // The target displays start as the targets' own switches: all shown.
    checked_[std::size_t(ToolButton::Arpa1)] = true;
    checked_[std::size_t(ToolButton::Arpa2)] = true;
    checked_[std::size_t(ToolButton::Ais)] = true;
}

// Changes the stored state and nothing else: no signal and no host call, so the caller has to do
// both. A button that is not checkable stays up whatever is asked.
void ToolbarModel::set(ToolButton b, bool down) { checked_[std::size_t(b)] = down && toolButtonInfo(b).checkable; }

// Without a host function a window counts as hidden.
bool ToolbarModel::formVisible(const char* name) const
{
    return host_.formVisible && host_.formVisible(QString::fromLatin1(name));
}

void ToolbarModel::showForm(const char* name, bool on)
{
    if (host_.showForm) host_.showForm(QString::fromLatin1(name), on);
}

void ToolbarModel::hideInspectorAndQuery()
{
    if (checked(ToolButton::Query)) set(ToolButton::Query, false);
    showForm("CM93Inspector", false);
}

// Sends all three switches together, so it must run after the buttons have their new state.
void ToolbarModel::applyTargetDisplay()
{
    if (host_.targetDisplay)
        host_.targetDisplay(checked(ToolButton::Arpa1), checked(ToolButton::Arpa2), checked(ToolButton::Ais));
}

// ---- handlers ------------------------------------------------------------------------

void ToolbarModel::ExitExecute()
{
    if (host_.exitProgram) host_.exitProgram();
}

void ToolbarModel::DaylightChange(int item)
{
    daylight_ = std::clamp(item, 0, 2);
    if (host_.setColourScheme) host_.setColourScheme(daylight_);
    emit stateChanged();
}

void ToolbarModel::DispModeChange(int item)
{
    dispMode_ = std::clamp(item, 0, 4);
    // Items 3 and 4 take their orientation from the radar, and both flags are set for them; items
    // 0 to 2 clear both.
    rotateMode_ = rotateChanged_ = dispMode_ > 2;
    const double heading = host_.headingInUse ? host_.headingInUse() : 0.0;
    double rotation = 0;
    if (dispMode_ == 1 || dispMode_ == 2) {
        rotation = heading;
    } else if (dispMode_ >= 3) {
        // Without a host function the radar counts as head up. 'N' gives 0, 'C' the reported
        // angle, and any other code the ship's heading.
        const char code = host_.orientationCode ? host_.orientationCode() : 'H';
        if (code == 'N')
            rotation = 0;
        else if (code == 'C')
            rotation = host_.orientationAngle ? host_.orientationAngle() : 0.0;
        else
            rotation = heading;
        // 1 for item 4 and 0 for item 3; items 0 to 2 leave the stored value as it was.
        rec_.radar_cursor2 = dispMode_ == 4 ? 1 : 0;
    }
    rotation_ = rotation;
    if (rotateChanged_ && host_.setChartRotateChanged) host_.setChartRotateChanged();
    if (host_.setRotation) host_.setRotation(rotation_);
    emit stateChanged();
}

void ToolbarModel::StdExecute()
{
    for (const char* name : kStdHidden) showForm(name, false);
    // Read before the two buttons are released, because layoutChanged at the end is due only if
    // one of them was down.
    const bool relayout = checked(ToolButton::Hide) || checked(ToolButton::Hide2);
    set(ToolButton::Hide, false);
    set(ToolButton::Hide2, false);
    set(ToolButton::Std, true);
    set(ToolButton::User, false);
    // The Std and User buttons are set before this call, so if the settings report a change during
    // it, presentationChosen finds matching buttons and returns.
    if (host_.standardPresentation) host_.standardPresentation();
    if (checked(ToolButton::Radar)) {
        set(ToolButton::Radar, false);
        // Switching off through the handler also stops the source and closes RadarDlg, which
        // releasing the button alone would not do.
        RadarExecute(false);
    }
    set(ToolButton::Arpa1, false);
    set(ToolButton::Arpa2, false);
    set(ToolButton::Ais, false);
    // One call after all three buttons are up, so the targets do not pass through mixed states.
    applyTargetDisplay();
    // The chart is turned only when it is not north up already, which spares the host a needless
    // rotation.
    if (dispMode_ != 0) {
        dispMode_ = 0;
        rotateMode_ = rotateChanged_ = false;
        rotation_ = 0;
        if (host_.setRotation) host_.setRotation(0);
    }
    emit stateChanged();
    if (relayout) emit layoutChanged();
}

void ToolbarModel::UserExecute()
{
    // Until the views are ready the press is ignored and both presentation buttons keep their
    // state.
    if (host_.viewsReady && !host_.viewsReady()) return;
    set(ToolButton::User, true);
    set(ToolButton::Std, false);
    if (host_.userPresentation) host_.userPresentation();
    emit stateChanged();
}

void ToolbarModel::presentationChosen(bool user)
{
    // The settings signal can arrive for other changes too; an unchanged choice ends here without
    // a signal.
    if (user == checked(ToolButton::User)) return;
    set(ToolButton::User, user);
    set(ToolButton::Std, !user);
    emit stateChanged();
}

void ToolbarModel::ConningBtnClick(bool down)
{
    set(ToolButton::Conning, down);
    showForm("DockingForm", down);
    emit stateChanged();
}

void ToolbarModel::CalcBtnClick(bool down)
{
    set(ToolButton::Calc, down);
    showForm("MarCalc", down);
    emit stateChanged();
}

// The button goes down before the host is asked and comes up again if the overlay does not start.
// RadarRuntime::tryResume relies on this: it reads the button right after the call to learn
// whether its restart failed.
void ToolbarModel::RadarExecute(bool down)
{
    set(ToolButton::Radar, down);
    if (host_.radarOverlay) {
        // An overlay that cannot start leaves the button up.
        if (!host_.radarOverlay(down) && down) set(ToolButton::Radar, false);
        // Covers switching off as well as a failed start, so the radar dialog does not stay open
        // without an overlay.
        if (!checked(ToolButton::Radar)) showForm("RadarDlg", false);
    }
    emit stateChanged();
}

// Answers the program's radarStopped signal. RadarRuntime keeps its stopping_ flag set only while
// it emits, so this must run directly within the signal; a queued call would look like the
// navigator switching off and cancel the restarts.
void ToolbarModel::radarStopped()
{
    // After a switch-off by hand the button is already up, and the overlay is not switched off a
    // second time.
    if (!checked(ToolButton::Radar)) return;
    RadarExecute(false);
}

// Steps count from the closest view, so -1 zooms in and +1 zooms out. A step outside 0 to
// kZoomSteps - 1 is dropped without a signal.
void ToolbarModel::zoom(int delta, ZoomMouse button)
{
    // The host's step comes first because the program can change it without this model; the stored
    // one serves when there is no such function.
    const int step = host_.zoomStep ? host_.zoomStep() : zoomStep_;
    const int next = step + delta;
    if (next < 0 || next >= kZoomSteps) return;
    zoomStep_ = next;
    // Three outcomes: other buttons apply the step plainly, the right button applies it with the
    // band's own range, and a right press that is not allowed only stores the number.
    if (button != ZoomMouse::Right) {
        if (host_.applyZoomStep) host_.applyZoomStep(next, false);
    } else if (!host_.zoomInAllowed || host_.zoomInAllowed()) {
        // The centre is moved before the widest step is applied, so that the new scale is drawn
        // around it.
        if (delta > 0 && next == kZoomSteps - 1 && host_.centreForWorld) host_.centreForWorld();
        if (host_.applyZoomStep) host_.applyZoomStep(next, true);
    } else if (host_.setZoomStepOnly) {
        host_.setZoomStepOnly(next);
    }
    emit stateChanged();
}

void ToolbarModel::ZoomInBtnMouseDown(ZoomMouse button) { zoom(-1, button); }

void ToolbarModel::ZoomOutBtnMouseDown(ZoomMouse button) { zoom(+1, button); }

void ToolbarModel::ZoomPanelClick()
{
    if (host_.zoomToChartScale) host_.zoomToChartScale();
    emit stateChanged();
}

// Makes the bands act as a radio group and applies the zoom step that belongs to the band: band 3
// gives step 12.
void ToolbarModel::BandExecute(int band)
{
    if (band < 0 || band >= kUsageBands) return;
    // Relies on the band buttons following one another in the enumeration, starting at Global.
    for (int b = 0; b < kUsageBands; ++b) set(ToolButton(int(ToolButton::Global) + b), b == band);
    band_ = band;
    bandStep_ = kBandSteps[band];
    zoomStep_ = bandStep_;
    if (host_.applyZoomStep) host_.applyZoomStep(bandStep_, false);
    // The order matters: the ship is centred only with Auto down and a band from 3 on, and the
    // out-of-view count is reset only after the centring has succeeded.
    if (band >= kFirstFollowingBand && checked(ToolButton::Auto) && host_.centreOnOwnShip && host_.centreOnOwnShip() &&
        host_.resetShipOutOfView)
        host_.resetShipOutOfView();
    emit stateChanged();
}

void ToolbarModel::AutoExecute(bool down)
{
    set(ToolButton::Auto, down);
    if (down) {
        // Set on pressing only; releasing Auto leaves the flag as it is.
        rotateChanged_ = true;
        if (host_.setChartRotateChanged) host_.setChartRotateChanged();
    }
    if (host_.setAutoOn) host_.setAutoOn(down);
    emit stateChanged();
}

// Follows the program's own state after overlayChanged. Where the host has no function for it, the
// position counts as known and the button keeps its own state.
void ToolbarModel::syncAuto()
{
    const bool known = !host_.ownPosKnown || host_.ownPosKnown();
    const bool on = host_.autoOn ? host_.autoOn() : checked(ToolButton::Auto);
    // The signal may come often, so a state that already matches causes no repaint of the toolbar.
    if (known == enabled(ToolButton::Auto) && on == checked(ToolButton::Auto)) return;
    enabled_[std::size_t(ToolButton::Auto)] = known;
    set(ToolButton::Auto, on);
    emit stateChanged();
}

void ToolbarModel::QueryExecute(bool down)
{
    set(ToolButton::Query, down);
    if (!down) {
        showForm("CM93Inspector", false);
        showForm("QueryDlg", false);
        // Releasing Query asks for a new chart picture only while Track is down.
        if (checked(ToolButton::Track)) req_.ChartRedrawReq = true;
    }
    emit stateChanged();
}

void ToolbarModel::BearingExecute(bool down)
{
    set(ToolButton::Bearing, down);
    if (host_.bearingTool) host_.bearingTool(down);
    emit stateChanged();
}

void ToolbarModel::Arpa1Execute(bool down)
{
    set(ToolButton::Arpa1, down);
    // shownTarget gives the number and the kind of the target in the dialog. A target of radar 1
    // has its dialog closed whichever way the button went; those of radar 2 and AIS keep theirs.
    if (host_.shownTarget)
        if (const auto shown = host_.shownTarget();
            shown && shown->second == sensors::KindRadar && shown->first < kRadar2Ids)
            showForm("ArpaDlg", false);
    if (host_.clearRsdRange) host_.clearRsdRange();
    applyTargetDisplay();
    req_.ChartRedrawReq = true;
    emit stateChanged();
}

void ToolbarModel::Arpa2Execute(bool down)
{
    set(ToolButton::Arpa2, down);
    if (host_.shownTarget)
        if (const auto shown = host_.shownTarget();
            shown && shown->second == sensors::KindRadar && shown->first >= kRadar2Ids)
            showForm("ArpaDlg", false);
    if (host_.clearRsdRange) host_.clearRsdRange();
    applyTargetDisplay();
    req_.ChartRedrawReq = true;
    emit stateChanged();
}

// Works like the two Arpa handlers, but tests the kind alone and does not clear the RSD range.
void ToolbarModel::AisExecute(bool down)
{
    set(ToolButton::Ais, down);
    if (host_.shownTarget)
        if (const auto shown = host_.shownTarget(); shown && shown->second == sensors::KindAisPosition)
            showForm("ArpaDlg", false);
    applyTargetDisplay();
    req_.ChartRedrawReq = true;
    emit stateChanged();
}

// A button that loses its source is released as well as disabled. Enabling it later does not press
// it again.
void ToolbarModel::setTargetButtonsEnabled(bool arpa1, bool arpa2, bool ais)
{
    const std::array<std::pair<ToolButton, bool>, 3> buttons = {
        {{ToolButton::Arpa1, arpa1}, {ToolButton::Arpa2, arpa2}, {ToolButton::Ais, ais}}};
    bool released = false;
    for (const auto& [b, on] : buttons) {
        enabled_[std::size_t(b)] = on;
        if (!on && checked(b)) {
            set(b, false);
            released = true;
        }
    }
    // Called once after the loop, and only if a button came up, so the targets see the final three
    // switches.
    if (released) applyTargetDisplay();
    emit stateChanged();
}

void ToolbarModel::setButtonVisible(ToolButton b, bool on)
{
    if (visible_[std::size_t(b)] == on) return;
    visible_[std::size_t(b)] = on;
    emit layoutChanged();
    emit stateChanged();
}

void ToolbarModel::setButtonEnabled(ToolButton b, bool on)
{
    const auto i = std::size_t(b);
    if (i >= enabled_.size()) return;
    // A button that is down must come up when disabled, even if it was disabled already; this is
    // why the early return tests both.
    const bool release = !on && checked_[i];
    if (enabled_[i] == on && !release) return;
    enabled_[i] = on;
    if (release) set(b, false);
    emit stateChanged();
}

// Shows a band chosen elsewhere: unlike BandExecute it applies no zoom step and does not centre
// the chart.
void ToolbarModel::setUsageBand(int band, int bandZoomStep)
{
    if (band < 0 || band >= kUsageBands) {
        // An unknown band falls back to band 0 with its step of 16, replacing the step passed in.
        band = 0;
        bandZoomStep = kBandSteps[0];
    }
    bool changed = band != band_ || bandZoomStep != bandStep_;
    for (int b = 0; b < kUsageBands; ++b) {
        const ToolButton button = ToolButton(int(ToolButton::Global) + b);
        // The buttons are compared too, because one of them may disagree although the stored band
        // is the same.
        changed = changed || checked(button) != (b == band);
        set(button, b == band);
    }
    band_ = band;
    bandStep_ = bandZoomStep;
    if (changed) emit stateChanged();
}

void ToolbarModel::setButtonChecked(ToolButton b, bool down)
{
    const auto i = std::size_t(b);
    if (i >= checked_.size()) return;
    // Compared afterwards instead of with `down`, since set() refuses to press a button that is
    // not checkable.
    const bool before = checked_[i];
    set(b, down);
    if (checked_[i] != before) emit stateChanged();
}

void ToolbarModel::EventMarkExecute(bool sender)
{
    // The mark is stored at the own ship, so without a position there is no place for it.
    if (host_.ownPosKnown && !host_.ownPosKnown()) return;
    int code = 50, colour = 1;
    // With `sender` true the mark is code 50 in colour 1, as it is for 'y'. Otherwise '{' gives 50
    // in colour 4, and any other tool gives 51 in colour 4.
    if (!sender) {
        switch (rec_.symb_tool) {
        case 'y': break;
        case '{': colour = 4; break;
        default:
            code = 51;
            colour = 4;
            break;
        }
    }
    if (host_.eventMark) host_.eventMark(code, colour);
    set(ToolButton::Symbol, true);
    if (host_.updateDataCopyChoices) host_.updateDataCopyChoices();
    req_.ChartRedrawReq = true;
    emit stateChanged();
}

void ToolbarModel::RouteExecute()
{
    showForm("DbObj", false);
    if (rec_.data_mode == 3) rec_.data_mode = 1;
    if (host_.updateDataCopyChoices) host_.updateDataCopyChoices();
    // The bar itself is asked where possible, because it can be open or closed without the button
    // having followed.
    const bool barShown = routeBarShown ? routeBarShown() : checked(ToolButton::Route);
    if (!barShown) {
        set(ToolButton::Route, true);
        hideInspectorAndQuery();
        if (host_.routeBar) host_.routeBar(true, {});
        emit routeBarOpening();
    } else {
        // The steps after closing wait for the answer when the monitored
        // route is to be left first.
        const auto closed = [this, guard = QPointer<ToolbarModel>(this)](bool open) {
            // The answer can come after the model has been destroyed; the guard is then null and
            // nothing of it may be touched.
            if (!guard) return;
            set(ToolButton::Route, open);
            req_.ChartRedrawReq = true;
            if (host_.updateDataCopyChoices) host_.updateDataCopyChoices();
            showForm("AlarmDlg", false);
            emit stateChanged();
        };
        if (host_.routeBar)
            host_.routeBar(false, closed);
        else
            closed(false);
        // The closing function sends stateChanged itself once the answer is known, so the signal
        // below must not be sent early.
        return;
    }
    emit stateChanged();
}

// Leaves the button down on every press; there is no path here that releases it.
void ToolbarModel::TrackExecute()
{
    hideInspectorAndQuery();
    set(ToolButton::Track, true);
    showForm("TrackDlg", true);
    if (host_.updateDataCopyChoices) host_.updateDataCopyChoices();
    emit stateChanged();
}

void ToolbarModel::SymbolExecute()
{
    showForm("DbObj", false);
    if (rec_.data_mode == 3) rec_.data_mode = 1;
    hideInspectorAndQuery();
    set(ToolButton::Symbol, true);
    showForm("SymbDlg", true);
    if (host_.updateDataCopyChoices) host_.updateDataCopyChoices();
    emit stateChanged();
}

void ToolbarModel::ToolsExecute(bool down)
{
    if (rec_.data_mode == 3) rec_.data_mode = 1;
    set(ToolButton::Tools, down);
    showForm("ToolDlg", down);
    req_.MiniLayoutReq = true;
    emit stateChanged();
}

void ToolbarModel::ckHideClick(bool on)
{
    set(ToolButton::Hide, on);
    // The state is reported before the layout, so the new arrangement is made with the button
    // already in its new state.
    emit stateChanged();
    emit layoutChanged();
}

void ToolbarModel::ckHide2Click(bool on)
{
    set(ToolButton::Hide2, on);
    emit stateChanged();
    emit layoutChanged();
}

// ---- the program's binding ---------------------------------------------------------------

std::unique_ptr<ToolbarModel> MakeToolbarModel(MainProgram& p)
{
    // The functions below keep a reference to the program, so it must outlive the model.
    ToolbarHost h;
    h.exitProgram = [&p] { p.ExitExecute(SwitchOffCause::ExitButton); };
    h.setColourScheme = [&p](int scheme) {
        p.colours().DaylightChange(scheme, p.flags().StartupDone, p.flags().KeyboardPresent);
    };
    h.headingInUse = [&p] { return double(p.nmea().own.OwnHdgInUse); };
    // The display orientation the radar reports (RSD): 'N', 'C' or 'H'.
    h.orientationCode = [&p] { return p.targets().targets().OrientationCode; };
    h.orientationAngle = [&p] { return double(p.targets().targets().OrientationAngle); };
    h.setRotation = [&p](double degrees) {
        if (chart::MapView* v = p.mainView()) {
            v->BeginUpdate();
            v->SetRotation(degrees);
            v->EndUpdate();
        }
        // The overview is not rotated; it only gets an empty update pair.
        if (chart::MapView* v = p.overviewView()) {
            v->BeginUpdate();
            v->EndUpdate();
        }
    };
    h.zoomStep = [&p] { return int(p.ZoomStep()); };
    h.setZoomStepOnly = [&p](int step) { p.setZoomStep(step); };
    // The step applied as every other caller applies it, with the current
    // band's own step (the right button's range value).
    h.applyZoomStep = [&p](int step, bool bandRange) {
        // SetChartScale is not given the step, so the step has to be stored before it is called.
        p.setZoomStep(step);
        return p.SetChartScale(bandRange);
    };
    h.centreForWorld = [&p] {
        if (chart::MapView* v = p.mainView()) {
            // Cut to whole degrees towards zero: -12.7 becomes -12. The latitude is fixed at 6
            // degrees.
            const double lon = std::trunc(core::nrm2deg(p.OwnPosNrm().lon));
            v->CenterOn(core::geoPointFromDegrees(6.0, lon));
        }
    };
    h.zoomToChartScale = [&p] {
        if (chart::MapView* v = p.mainView()) {
            v->BeginUpdate();
            v->SetZoom(1.0, 1.0);
            v->ZoomToChartScale(false, nullptr);
            v->EndUpdate();
        }
    };
    h.centreOnOwnShip = [&p] {
        chart::MapView* v = p.mainView();
        // True only with a view, a known position and a successful centring, which is what
        // BandExecute waits for.
        return v && p.requests().OwnPosKnown && v->CenterOn(p.OwnPosNrm());
    };
    h.resetShipOutOfView = [&p] { p.viewFlags().ShipOutOfViewSecs = 0; };
    // The radar overlay on the main view (`RadarExecute`): the source of the
    // settings and the radar dialog, then the highlight and transparency as
    // the sliders keep them.
    h.radarOverlay = [&p](bool on) {
        RadarRuntime* radar = p.radarRuntime();
        // Without a radar runtime this is false, and RadarExecute lets the button up again.
        return radar && radar->switchOverlay(on);
    };
    h.targetDisplay = [&p](bool arpa1, bool arpa2, bool ais) {
        TargetsRuntime& t = p.targets();
        t.showArpa1 = arpa1;
        t.showArpa2 = arpa2;
        t.showAis = ais;
        if (t.changed) t.changed();
    };
    // Closing the route bar: a held second route is emptied first (the bar
    // stays); without a route it closes; a monitored route closes it only
    // when the mariner agrees to stop it.
    h.routeBar = [&p](bool open, std::function<void(bool)> shown) {
        // RouteExecute passes an empty function when opening, and calling an empty std::function
        // would throw.
        if (!shown) shown = [](bool) {};
        RouteRuntime& r = p.routes();
        if (open) {
            // A route held but not monitored is offered for monitoring.
            if (!r.monitoring() && r.route1().Id != 0) r.requestActivation();
            return shown(true);
        }
        r.current().LoadPending = 0;
        // A press with a second route held clears that route and reports the bar as still open, so
        // the Route button stays down. The next press goes on to the first route.
        if (r.route2().Id != 0) {
            r.route2().Id = 0;
            r.route2().State = routes::RouteNone;
            r.route2().LoadPending = 0;
            return shown(true);
        }
        if (r.route1().Id == 0) return shown(false);
        // The program outlives its route runtime, which holds the answer.
        r.stopRoute([&p, shown = std::move(shown)](bool stopped) {
            if (stopped) p.routes().route1().LoadPending = 0;
            // The argument means that the bar stays open, so it is the opposite of `stopped`: a
            // refusal keeps the bar and the button.
            shown(!stopped);
        });
    };
    // The event mark: a symbol stored at the own ship, the pointer's chart
    // position kept around it.
    h.eventMark = [&p](int code, int colour) {
        ChartEditing& editing = p.editing();
        if (!editing.ready()) return;
        ObjectEditState& state = editing.state();
        const core::GeoPoint kept = state.CursorGeo;
        // AddSymbolAtCursor is given no position, so the cursor is moved to the own ship for the
        // call and put back straight after, before the result is looked at.
        state.CursorGeo = p.OwnPosNrm();
        const auto placed = editing.edits().AddSymbolAtCursor(std::uint16_t(code), std::uint16_t(colour));
        state.CursorGeo = kept;
        if (placed.id == 0 && editing.onWarning) editing.onWarning("The event mark could not be stored.");
    };
    h.setAutoOn = [&p](bool on) { p.setAutoOn(on); };
    h.autoOn = [&p] { return p.autoOn(); };
    h.ownPosKnown = [&p] { return p.requests().OwnPosKnown; };
    // The main view must report ready, while for the overview it is enough that it exists.
    h.viewsReady = [&p] { return p.mainView() && p.overviewView() && p.mainView()->ready(); };
    h.standardPresentation = [&p] { p.settingsHandlers().standardPresentation(); };
    h.userPresentation = [&p] { p.settingsHandlers().userPresentation(); };

    auto model = std::make_unique<ToolbarModel>(p.settings(), p.requests(), std::move(h));
    // As the receiver of the connections below, the model takes them with it when it is destroyed,
    // including the one to a lambda that uses this plain pointer.
    ToolbarModel* m = model.get();
    QObject::connect(&p, &MainProgram::overlayChanged, m, &ToolbarModel::syncAuto);
    QObject::connect(&p, &MainProgram::radarStopped, m, &ToolbarModel::radarStopped);
    QObject::connect(&p, &MainProgram::targetButtonsChanged, m, &ToolbarModel::setTargetButtonsEnabled);
    // The presentation buttons follow the chart page ("User" goes down with
    // a chosen display set or INT-1).
    QObject::connect(&p.settingsHandlers(), &SettingsHandlers::changed, m,
                     [m, &p] { m->presentationChosen(p.settingsHandlers().presentation().userPresentation); });
    return model;
}

}  // namespace bridge
