// The tool bar's handlers against a recording host: the zoom ends, the band
// buttons re-centring only from "Crossing" on with Auto, the standard
// presentation's end state, the event mark's symbol by sender and tool, the
// route bar's two presses, and the buttons following the program's state.
#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/toolbar_actions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace bridge;

namespace {

struct Rig {
    std::unique_ptr<core::SetupRec> rec = std::make_unique<core::SetupRec>(core::ClearedSetupRec());
    TickRequests req;
    std::vector<std::string> calls;
    std::map<QString, bool> forms;
    int step = 10;
    bool autoOn = false;
    bool posKnown = true;
    bool zoomAllowed = true;
    bool secondRoute = false;
    double rotation = -1;
    std::optional<std::pair<int, int>> shown;
    std::unique_ptr<ToolbarModel> m;

    Rig()
    {
        ToolbarHost h;
        h.formVisible = [this](const QString& n) { return forms[n]; };
        h.showForm = [this](const QString& n, bool on) { forms[n] = on; };
        h.zoomStep = [this] { return step; };
        h.applyZoomStep = [this](int s, bool range) {
            step = s;
            calls.push_back("scale " + std::to_string(s) + (range ? " range" : ""));
            return true;
        };
        h.setZoomStepOnly = [this](int s) {
            step = s;
            calls.push_back("step " + std::to_string(s));
        };
        h.zoomInAllowed = [this] { return zoomAllowed; };
        h.centreForWorld = [this] { calls.push_back("world centre"); };
        h.centreOnOwnShip = [this] {
            calls.push_back("centre ship");
            return true;
        };
        h.resetShipOutOfView = [this] { calls.push_back("ship in view"); };
        h.setAutoOn = [this](bool on) { autoOn = on; };
        h.autoOn = [this] { return autoOn; };
        h.ownPosKnown = [this] { return posKnown; };
        h.headingInUse = [] { return 33.0; };
        h.orientationCode = [] { return 'C'; };
        h.orientationAngle = [] { return 120.0; };
        h.setRotation = [this](double r) { rotation = r; };
        h.eventMark = [this](int code, int colour) {
            calls.push_back("mark " + std::to_string(code) + " " + std::to_string(colour));
        };
        h.routeBar = [this](bool open, std::function<void(bool)> shown) {
            if (open) return shown ? shown(true) : void();
            if (secondRoute) {
                secondRoute = false;
                return shown(true);
            }
            shown(false);
        };
        h.radarOverlay = [this](bool on) {
            calls.push_back(on ? "radar on" : "radar off");
            return true;
        };
        h.targetDisplay = [this](bool a1, bool a2, bool ais) {
            calls.push_back(std::string("targets ") + (a1 ? "1" : "0") + (a2 ? "1" : "0") + (ais ? "1" : "0"));
        };
        h.shownTarget = [this] { return shown; };
        h.standardPresentation = [this] { calls.push_back("standard"); };
        h.userPresentation = [this] { calls.push_back("user"); };
        h.viewsReady = [] { return true; };
        m = std::make_unique<ToolbarModel>(*rec, req, std::move(h));
    }
};

}  // namespace

TEST(ToolbarActions, ZoomStopsAtTheEndsAndTheRightButtonNeedsPermission)
{
    Rig r;
    r.step = 0;
    r.m->ZoomInBtnMouseDown();
    r.step = 17;
    r.m->ZoomOutBtnMouseDown();
    EXPECT_TRUE(r.calls.empty());

    r.step = 16;
    r.m->ZoomOutBtnMouseDown(ZoomMouse::Right);  // reaching the last step centres first
    r.m->ZoomInBtnMouseDown(ZoomMouse::Middle);
    r.zoomAllowed = false;
    r.m->ZoomInBtnMouseDown(ZoomMouse::Right);  // only the index moves
    EXPECT_EQ(r.calls, (std::vector<std::string>{"world centre", "scale 17 range", "scale 16", "step 15"}));
}

TEST(ToolbarActions, BandsCentreOnTheShipFromCrossingOnWhileAutoIsDown)
{
    Rig r;
    r.m->BandExecute(3);  // Auto up: the centre is kept
    EXPECT_EQ(r.calls, (std::vector<std::string>{"scale 12"}));
    r.m->AutoExecute(true);
    EXPECT_TRUE(r.autoOn);
    EXPECT_TRUE(r.m->chartRotateChanged());
    r.calls.clear();
    r.m->BandExecute(2);  // "Overview" never re-centres
    r.m->BandExecute(7);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"scale 14", "scale 1", "centre ship", "ship in view"}));
    EXPECT_TRUE(r.m->checked(ToolButton::Plan));
    EXPECT_FALSE(r.m->checked(ToolButton::Overview));
    EXPECT_EQ(r.m->chosenBand(), 7);
    r.m->BandExecute(8);  // no such band
    EXPECT_EQ(r.m->chosenBand(), 7);
}

TEST(ToolbarActions, StandardPresentationEndsNorthUpWithOverlaysOffAndFormsHidden)
{
    Rig r;
    r.forms[QStringLiteral("TrackDlg")] = true;
    r.forms[QStringLiteral("CM93Inspector")] = true;
    r.m->DispModeChange(3);  // course up from the settings' fixed course
    EXPECT_DOUBLE_EQ(r.rotation, 120.0);
    EXPECT_TRUE(r.m->chartRotateMode());
    r.m->DispModeChange(4);
    EXPECT_EQ(+r.rec->radar_cursor2, 1);
    r.m->RadarExecute(true);
    r.m->ckHideClick(true);
    r.m->UserExecute();
    EXPECT_TRUE(r.m->checked(ToolButton::User));
    r.calls.clear();

    r.m->StdExecute();
    EXPECT_EQ(r.m->dispMode(), 0);
    EXPECT_DOUBLE_EQ(r.rotation, 0.0);
    EXPECT_FALSE(r.m->chartRotateMode());
    EXPECT_FALSE(r.m->checked(ToolButton::Radar));
    EXPECT_FALSE(r.m->checked(ToolButton::Hide));
    EXPECT_TRUE(r.m->checked(ToolButton::Std));
    EXPECT_FALSE(r.m->checked(ToolButton::User));
    for (ToolButton b : {ToolButton::Arpa1, ToolButton::Arpa2, ToolButton::Ais}) EXPECT_FALSE(r.m->checked(b));
    EXPECT_FALSE(r.forms[QStringLiteral("TrackDlg")]);
    EXPECT_FALSE(r.forms[QStringLiteral("CM93Inspector")]);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"standard", "radar off", "targets 000"}));
}

TEST(ToolbarActions, EventMarkSymbolDependsOnSenderAndTool)
{
    Rig r;
    struct Case {
        bool sender;
        std::uint8_t tool;
        const char* mark;
    };
    for (const Case c : {Case{true, 'x', "mark 50 1"}, Case{false, 'y', "mark 50 1"}, Case{false, '{', "mark 50 4"},
                         Case{false, 'x', "mark 51 4"}}) {
        r.calls.clear();
        r.rec->symb_tool = c.tool;
        r.m->EventMarkExecute(c.sender);
        EXPECT_EQ(r.calls, (std::vector<std::string>{c.mark})) << c.sender << " " << c.tool;
    }
    EXPECT_TRUE(r.m->checked(ToolButton::Symbol));
    EXPECT_TRUE(r.req.ChartRedrawReq);
    // Without a position nothing is stored.
    r.posKnown = false;
    r.calls.clear();
    r.m->EventMarkExecute(true);
    EXPECT_TRUE(r.calls.empty());
}

TEST(ToolbarActions, RouteBarClosesOnTheSecondPressWhileASecondRouteIsHeld)
{
    Rig r;
    r.rec->data_mode = 3;
    r.m->QueryExecute(true);
    r.forms[QStringLiteral("CM93Inspector")] = true;
    r.m->RouteExecute();
    EXPECT_TRUE(r.m->checked(ToolButton::Route));
    EXPECT_FALSE(r.m->checked(ToolButton::Query));
    EXPECT_FALSE(r.forms[QStringLiteral("CM93Inspector")]);
    EXPECT_EQ(+r.rec->data_mode, 1);
    r.secondRoute = true;
    r.m->RouteExecute();
    EXPECT_TRUE(r.m->checked(ToolButton::Route));
    r.m->RouteExecute();
    EXPECT_FALSE(r.m->checked(ToolButton::Route));
}

TEST(ToolbarActions, ButtonsFollowTheProgram)
{
    Rig r;
    // Track and Symbol start down; the weather button is never shown.
    EXPECT_TRUE(r.m->checked(ToolButton::Track));
    EXPECT_TRUE(r.m->checked(ToolButton::Symbol));
    EXPECT_FALSE(r.m->visible(ToolButton::Weather));
    EXPECT_FALSE(r.m->enabled(ToolButton::Auto));

    int changes = 0;
    QObject::connect(r.m.get(), &ToolbarModel::stateChanged, [&] { ++changes; });
    r.autoOn = true;
    r.m->syncAuto();
    EXPECT_TRUE(r.m->enabled(ToolButton::Auto));
    EXPECT_TRUE(r.m->checked(ToolButton::Auto));
    r.m->syncAuto();  // nothing new: no signal
    EXPECT_EQ(changes, 1);

    // A target input that goes away releases its button and hides its targets.
    r.calls.clear();
    r.m->setTargetButtonsEnabled(true, false, true);
    EXPECT_FALSE(r.m->enabled(ToolButton::Arpa2));
    EXPECT_FALSE(r.m->checked(ToolButton::Arpa2));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"targets 101"}));

    // The radar that stops on its own releases the overlay button.
    r.m->RadarExecute(true);
    r.m->radarStopped();
    EXPECT_FALSE(r.m->checked(ToolButton::Radar));

    // The target dialog is hidden by the button of its own target's kind.
    r.forms[QStringLiteral("ArpaDlg")] = true;
    r.shown = std::make_pair(3001, 0);
    r.m->Arpa1Execute(false);
    EXPECT_TRUE(r.forms[QStringLiteral("ArpaDlg")]);
    r.m->Arpa2Execute(false);
    EXPECT_FALSE(r.forms[QStringLiteral("ArpaDlg")]);

    // Conning window and calculator are shown while their buttons are down.
    r.m->CalcBtnClick(true);
    EXPECT_TRUE(r.forms[QStringLiteral("MarCalc")]);
    r.m->CalcBtnClick(false);
    EXPECT_FALSE(r.forms[QStringLiteral("MarCalc")]);
    r.m->presentationChosen(true);
    EXPECT_TRUE(r.m->checked(ToolButton::User));
    EXPECT_FALSE(r.m->checked(ToolButton::Std));
}

TEST(ToolbarActions, ProgramSetsButtonStatesWithoutRunningActions)
{
    Rig r;
    int changes = 0;
    QObject::connect(r.m.get(), &ToolbarModel::stateChanged, [&] { ++changes; });

    // A disabled check button is released; the same state twice signals once.
    r.m->QueryExecute(true);
    changes = 0;
    r.m->setButtonEnabled(ToolButton::Query, false);
    EXPECT_FALSE(r.m->enabled(ToolButton::Query));
    EXPECT_FALSE(r.m->checked(ToolButton::Query));
    r.m->setButtonEnabled(ToolButton::Query, false);
    r.m->setButtonEnabled(ToolButton::Query, true);
    EXPECT_TRUE(r.m->enabled(ToolButton::Query));
    EXPECT_FALSE(r.m->checked(ToolButton::Query));  // enabling does not press it again
    EXPECT_EQ(changes, 2);

    // The band the chart is in: its button alone goes down, the scale stays.
    r.m->setUsageBand(5, 7);
    for (int b = 0; b < kUsageBands; ++b) EXPECT_EQ(r.m->checked(ToolButton(int(ToolButton::Global) + b)), b == 5) << b;
    EXPECT_EQ(r.m->chosenBand(), 5);
    EXPECT_EQ(r.m->bandZoomStep(), 7);
    changes = 0;
    r.m->setUsageBand(5, 7);
    EXPECT_EQ(changes, 0);
    // No band (9) or a number the engine should not give: "Global", step 16.
    for (int band : {9, -1, 8}) {
        r.m->setUsageBand(5, 7);
        r.m->setUsageBand(band, 4);
        EXPECT_TRUE(r.m->checked(ToolButton::Global)) << band;
        EXPECT_FALSE(r.m->checked(ToolButton::Approach)) << band;
        EXPECT_EQ(r.m->chosenBand(), 0) << band;
        EXPECT_EQ(r.m->bandZoomStep(), 16) << band;
    }

    // Down and up by the program: only a change signals; no handler runs.
    changes = 0;
    r.forms[QStringLiteral("SymbDlg")] = false;
    r.m->setButtonChecked(ToolButton::Symbol, false);
    r.m->setButtonChecked(ToolButton::Symbol, false);
    EXPECT_FALSE(r.m->checked(ToolButton::Symbol));
    r.m->setButtonChecked(ToolButton::Symbol, true);
    EXPECT_TRUE(r.m->checked(ToolButton::Symbol));
    EXPECT_FALSE(r.forms[QStringLiteral("SymbDlg")]);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(r.calls.empty());
}
