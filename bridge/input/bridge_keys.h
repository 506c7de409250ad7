// The keys of the bridge keyboard and of the PC keyboard as program logic:
// which command a key runs, the hold and multi-tap counters of the bridge
// keyboard's twelve-key pad, and the range-marker panels the EBL and VRM keys
// switch.  No widgets here: the commands are run through IKeyHost, which the
// program's key runtime implements (bridge_keys_runtime.h) and the window
// side completes with its own handlers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bridge {

// Virtual-key codes of the key strokes the keys synthesise (the codes the
// keyboard relay and the pad table are written in).
namespace vk {
inline constexpr int Back = 0x08;
inline constexpr int Tab = 0x09;
inline constexpr int Return = 0x0D;
inline constexpr int Capital = 0x14;
inline constexpr int Escape = 0x1B;
inline constexpr int Space = 0x20;
inline constexpr int F1 = 0x70;
inline constexpr int F7 = 0x76;
inline constexpr int F8 = 0x77;
inline constexpr int F9 = 0x78;
inline constexpr int F10 = 0x79;
inline constexpr int F11 = 0x7A;
inline constexpr int F12 = 0x7B;
}  // namespace vk

// The pad's characters by index: digits 0-9, "A" to "I", an unused 0x40, "J"
// to "Y", "Z", space.  Index 36 is the fourth later tap of the "9" key.
inline constexpr int kPadTableSize = 38;
int padVirtualKey(int index);

// Commands the keys run: the published handlers of the main window and the
// program's own functions.  The argument is given where the row says.
enum class KeyCommand : int {
    // Scroll panel arrows and the panel itself.
    ScrollNW,
    ScrollN,
    ScrollNE,
    ScrollW,
    ScrollE,
    ScrollSW,
    ScrollS,
    ScrollSE,
    ScrollOff,        // btnScrollOffClick
    ShowScrollPanel,  // placed at the chart centre - 65, Auto released, pointer on its off button
    // Autopilot panel's set-course knob, argument -1 or +1.
    AutopilotCourseStep,
    // Alarms: argument (showList << 1) | untilNow, as AcknowledgeAlarm(a, b).
    AcknowledgeAlarm,
    KeyboardBuzzerOff,  // "A02,60" when the keyboard is present and no alarm sounds
    // Tool bar buttons: toggled (or pressed) and their handler run.
    StdPress,        // StdBtn down, StdExecute
    UserPress,       // UserBtn down, UserExecute
    RadarToggle,     // RadarBtn, RadarExecute
    AisToggle,       // AisBtn, AisExecute
    Arpa1Toggle,     // Arpa1Btn, Arpa1Execute
    RouteToggle,     // RouteBtn, RouteExecute
    RouteCalc,       // RtCalcExecute
    RouteOk,         // btnRtOk, RtOkExecute
    SymbolOk,        // btnSyOk, SyOkExecute
    LineOk,          // btnLiOk, LiOkExecute
    ConningToggle,   // ConningBtn, ConningBtnClick
    NmeaDataToggle,  // btnNmeaData, btnNmeaDataClick
    ToolsToggle,     // ToolBtn, ToolsExecute
    QueryToggle,     // QueryBtn, QueryExecute
    QueryOn,         // QueryBtn down, QueryExecute
    QueryOff,        // QueryBtn up, QueryExecute
    BearingToggle,   // BearingBtn, BearingExecute
    PositionToggle,  // btnPosition, btnPositionClick
    PositionDialog,  // btnPositionClick
    AutoPress,       // AutoBtn down
    AutoRelease,     // AutoBtn up
    LegendClick,     // btnLegendClick
    EditSymbol,      // btnEditSymbClick, btnSyDraw down, sy_drawExecute
    EditLine,        // btnEditLineClick, btnLiDraw down, LiDrawExecute
    EventMark,       // EventMarkExecute with the symbol code argument (121..123)
    // Display choices.
    SetDaylight,           // Daylight index := argument, then DaylightChange
    CycleDaylight,         // the scheme key: next scheme with views, monitor and keyboard
    SetDispMode,           // DispMode index := argument, DispModeChange
    DropDownDaylight,      // focus and drop down Daylight
    DropDownDispMode,      // focus and drop down DispMode
    ZoomStepTo,            // zoom about the chart centre to step argument
    ZoomAllOut,            // F function 0: step 17, band 0
    UsageBand,             // band button argument 0 W, 1 A .. 7 G
    ChartSelection,        // argument 0 rbBase, 1..3 rbFull1..3
    NextToolPage,          // ToolDlg next page; from page 5 back to 0
    ZoomOutOneStep,        // ZoomOutBtnMouseDown
    ZoomInOneStep,         // ZoomInBtnMouseDown
    ClickAtCursor,         // left click at the mouse position, null sender
    ClickCentre,           // argument 0 left, 1 right click at the chart centre
    CentreOnCursor,        // Auto released, the view centred on the mouse, pointer to the centre
    MarkerOriginAtCursor,  // marker argument 1..4: its origin := the mouse position
    MarkerReset,           // marker argument 1..4: bearing or range 0, label "0.0"
    PanBy,                 // Auto released, view centred on the centre moved: argument 0 left 1 right 2 up 3 down
    F1PanelToggle,         // the key-help panel
    F1PanelHide,
    PlaceNames,         // the place-name program
    DeadReckoningKey,   // the S key
    TrackMark,          // the next overlay pass stores a marked track point
    CalibrationToggle,  // service: calibrated colours and the chart palette
    // Screen test mode.
    ScreenTestEnter,
    ScreenTestLeave,
    ScreenTestCentre,    // the test centre, scale 1:9000, display set 1, rbFull1, btnS52
    ScreenTestFill,      // argument 0 black square, 1..4 colour entries 38, 39, 40, 45
    ScreenTestPosition,  // argument digit 0..9
    ScreenTestPanelHide,
    CloseDropDowns,    // the common end of a PC key; argument 1: the form takes the focus
    HeartbeatStopBox,  // the "STOPPED !" box after the heartbeat was stopped
    Count
};

// Window and program state the keys test.
enum class KeyState : int {
    ScrollPanelShown,
    AutopilotShown,
    SymbolBarShown,
    LineBarShown,
    RouteBarShown,
    CurRouteActive,
    PositionDialogShown,
    PositionHemisphereFocused,
    CalculatorOrOffsetOrDrShown,
    QueryDown,
    QueryTextFocused,
    PlainChartCursor,
    StdDown,
    ArpaDown,
    AisDown,
    PosFixSeen,
    CrossPanelShown,
    TextBoxTakesKeys,  // a position-offset, dead-reckoning or cross box has the focus
    LogDateDropped,    // dtLogDate dropped down
    TrackBarFocused,   // tbBoatOff or tbBoatSens focused
    ComboDropped,      // one of the ten combo boxes dropped down
    StartupDone,
    ServiceMode,
    Count
};

// Numbers the keys read.
enum class KeyValue : int {
    ZoomStep,
    Daylight,
    DispMode,
    F1Choice,
    F2Choice,
    ToolPage,
    NowUtc,
    Sog100,  // speed over ground, hundredths of a knot
    Count
};

class IKeyHost {
public:
    virtual ~IKeyHost() = default;
    virtual void run(KeyCommand command, int argument = 0) = 0;
    virtual bool state(KeyState s) const = 0;
    virtual int value(KeyValue v) const = 0;
    // A key stroke to the focused control (Caps Lock is pressed and released).
    virtual void synthesiseKey(int virtualKey) = 0;
    // The marker panels changed (shown, lit, selection).
    virtual void markersChanged() {}
    // A text for the bridge keyboard (only sent while it is present).
    virtual void keyboardText(const std::string&) {}
    virtual void log(const std::string&) {}
};

// A marker's origin moved off the own ship: the chart position (engine
// units) and its screen point when it was set.
struct MarkerOrigin {
    std::int32_t lon = 0;
    std::int32_t lat = 0;
    double x = 0;
    double y = 0;
};

// The EBL and VRM panels: 0 EBL 1, 1 EBL 2, 2 VRM 1, 3 VRM 2.
struct RangeMarkers {
    std::array<bool, 4> shown{};
    std::array<bool, 4> lit{};
    std::array<bool, 4> offset{};
    // `TForm1.MarkerOrigin`: where each offset marker starts.
    std::array<MarkerOrigin, 4> origin{};
    // `TForm1.MarkerSelect`: 0 none, 1..4 the marker the knobs turn.
    int select = 0;
    // EBL 1 above EBL 2 (and VRM 1 above VRM 2): the panel's layout order.
    std::array<bool, 2> firstOnTop{true, true};
    // Bearings and ranges reset by the "on" keys (the knobs keep the rest).
    std::array<bool, 4> valueReset{};
};

class BridgeKeys {
public:
    explicit BridgeKeys(IKeyHost& host) : host_(host) {}

    // `TForm1::HandleKeyboardKey`: a command word's key (value ignored).
    void HandleKeyboardKey(int key, int value);
    // The counters' step of the 25 ms tick.
    void tick25ms();

    // Keyboard entry mode set by the dialogs: 0 none, 1 digits, 2 text,
    // 3 text with a fixed second tap.
    void setEntryMode(int mode) { KbdEntryMode = mode; }
    int entryMode() const { return KbdEntryMode; }

    RangeMarkers& markers() { return markers_; }
    const RangeMarkers& markers() const { return markers_; }

    // The F1 / F2 function `number` (0..16; others nothing).
    void FunctionKey(int number);

    std::int32_t LastBridgeKey = 0;
    std::int32_t KeyHoldTicks = 0;
    std::int32_t KeyTapCount = 0;
    std::int32_t KeyTapTimeout = 0;
    std::int32_t KbdEntryMode = 0;

private:
    void action(int key, int& padIndex);
    void markerOff(int first);
    void markerOn(int first);
    void query();

    IKeyHost& host_;
    RangeMarkers markers_;
};

}  // namespace bridge
