// The mariner's symbol and line tools without widgets: the symbol bar with
// its selection bar, the line bar and the "Mariner Objects" dialog's
// settings, and the mode values that the chart mouse reads to place, move,
// edit and delete symbols, lines and areas.  The bars and the dialog bind
// these handlers; the chart mouse reads `modes()` and calls the finishing
// steps through the same handlers as the "Finish" buttons.
#pragma once

#include "core/geodesy.h"
#include "core/setup_rec.h"

#include <array>
#include <cstdint>
#include <functional>

namespace bridge {

// Symbol code stored for a symbol drawn with image n of the selection bar.
inline constexpr std::array<std::uint8_t, 51> kSymbolCodeOfImage = {
    30, 1,  3,  18, 8,  19, 20, 9,  27, 28, 0,  2,  21, 4,  29, 22, 23, 24, 25, 26, 31, 32, 33, 34, 35, 11,
    36, 37, 10, 14, 15, 16, 38, 39, 40, 13, 41, 42, 12, 17, 7,  5,  6,  43, 44, 45, 46, 47, 48, 49, 0};
// The code of an image number, 0 for a number outside the table.
std::uint8_t SymbolCodeOfImage(int image);

// The mode values shared with the chart mouse and the route bar.
struct ObjectEditModes {
    int ObjectEditMode = 0;   // a mouse operation on an object is active
    int RouteEditState = 0;   // 3 delete a line, 5 delete a symbol, by picking
    int LineKind = 0;         // 0 delete, 2 draw, 3 edit
    int SymbolDrawMode = 0;   // place new symbols
    int SymbolMoveMode = 0;   // move or change symbols
    int SymbolPlaceMode = 0;  // a symbol picked for moving
    int DrawObjectType = 0;   // 3: the object list chooses a line
    int DbSelectMode = 0;     // the object list's kind
    int RouteMode = 0;        // points of the object placed so far
    std::int32_t SelectedDbId = 0;
    core::GeoPoint NewObjectStart{};  // first point of the object being drawn
};

// What the tools need of the record database and the windows.
struct MarinerToolHost {
    // Rewrites the stored line's header: subtype, length 0, time; false when not stored.
    std::function<bool(std::int32_t id, std::uint16_t subtype, std::uint32_t time)> rewriteLineHeader;
    std::function<void(std::int32_t id)> deleteLine;
    // Stores one more point of line `id` at `pos` (the closing point of a polygon).
    std::function<void(std::int32_t id, const core::GeoPoint& pos)> addClosingPoint;
    std::function<std::int64_t()> nowUnix;
    // Now as a date-time value (days since 1899-12-30, local time).
    std::function<double()> nowDateTime;
    std::function<bool()> sarDialogVisible;
    // Route bar finishing (its own handlers), for the dialog's edit buttons.
    std::function<bool()> routeBarShown;
    std::function<void()> finishRouteBar;
    // The tool bar's `SymbolBtn` comes up ("Hide").
    std::function<void()> releaseSymbolButton;
};

class MarinerTools {
public:
    MarinerTools(core::SetupRec& setup, MarinerToolHost host) : setup_(setup), host_(std::move(host)) {}

    ObjectEditModes& modes() { return modes_; }
    const ObjectEditModes& modes() const { return modes_; }

    // ---- symbol bar ----
    void SyBtnFixed(int n);              // SyBtn1Click .. SyBtn4Click: n 1..4
    void SyExecute(int tag, int image);  // SyBtn5..SyBtn17, tag 4..16 showing `image`
    void SyColour(int colour);           // SyRedExecute .. SyBlackExecute: 1..6
    void SyChange();                     // the selection bar shown or hidden
    void SymbToolBtnClick(int image);    // customises the chosen button
    void sy_drawExecute();
    void sy_editExecute();
    void sy_delExecute();
    void SyOkExecute();

    // ---- line bar ----
    void LiTool(int tool);      // 0 line, 1 polyline, 2 circle, 3 rounded rectangle
    void LiSpecial(int tool);   // 4 position line, 5 and 6 current arrows: yellow too
    void LiColour(int colour);  // 1..6
    void LiDrawExecute();
    void LiEditExecute();
    void LiDdelExecute();
    void LiOkExecute();
    void btnLiListClick(bool down) { pointListShown = down; }

    // ---- "Mariner Objects" dialog ----
    void TimeFromChange(double v);
    void TimeToChange(double v);
    void TimeAfterChange(double v);
    void rbSpanClick();
    void rbLastClick();
    void btnShowClick();
    void btnHideClick();
    void btnEditSymbClick();
    void btnEditLineClick();
    void btnSelectClick();

    // Bars and buttons as the windows show them.
    bool symbolBarShown = false;
    bool selectionBarShown = false;
    bool lineBarShown = false;
    bool pointListShown = false;
    bool symbolButton = true;  // the tool bar's `SymbolBtn`: mariner objects drawn
    int fixedSymbolDown = 0;   // 1..4 while one of the fixed symbol buttons is down
    // Requests for the main loop and the windows.
    bool ChartRedrawReq = false;
    bool ArrangePanelsReq = false;
    int WpRedrawCountdown = -1;
    bool pickerRequested = false;  // the object list is to be emptied and shown for lines

private:
    void afterDateRule();
    void startOperation(int routeEditState);

    core::SetupRec& setup_;
    MarinerToolHost host_;
    ObjectEditModes modes_;
};

}  // namespace bridge
