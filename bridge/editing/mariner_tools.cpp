/*
 * Turns the clicks of the symbol and line bars into changes of two shared records: the setup,
 * which keeps the chosen tool, colour and time span, and the modes, which say what a chart click
 * does next. A draw, edit or delete button starts an operation through startOperation, and the
 * bar's OK ends it. An OK with no operation running closes the bar instead. Redraws and panel
 * layout are only requested here, through flags and a countdown, while stored lines are changed
 * through the optional host hooks.
 */
#include "bridge/editing/mariner_tools.h"

#include "core/formatting.h"

namespace bridge {

// An image number outside the table gives code 0 instead of reading past its end.
std::uint8_t SymbolCodeOfImage(int image)
{
    return image >= 0 && image < int(kSymbolCodeOfImage.size()) ? kSymbolCodeOfImage[std::size_t(image)] : 0;
}

// Buttons 1 to 4 stand for the codes 50 to 53, so n = 2 stores 51. Other numbers change nothing.
void MarinerTools::SyBtnFixed(int n)
{
    if (n < 1 || n > 4) return;
    setup_.symb_tool = std::uint8_t(49 + n);
    setup_.symb_colour = 4;
    fixedSymbolDown = n;
    selectionBarShown = false;
}

// The tag is kept in symb_btn because SymbToolBtnClick later files the picked image under it.
void MarinerTools::SyExecute(int tag, int image)
{
    if (tag < 4 || tag > 16) return;
    setup_.symb_tool = SymbolCodeOfImage(image);
    setup_.symb_btn = std::uint8_t(tag);
    // Tested before fixedSymbolDown is cleared: the selection bar closes only on a change over
    // from a fixed symbol.
    if (fixedSymbolDown) selectionBarShown = false;
    fixedSymbolDown = 0;
}

void MarinerTools::SyColour(int colour)
{
    if (colour >= 1 && colour <= 6) setup_.symb_colour = std::uint8_t(colour);
}

void MarinerTools::SyChange() { selectionBarShown = !selectionBarShown; }

void MarinerTools::SymbToolBtnClick(int image)
{
    if (image < 0 || image >= 50) return;
    const int tag = setup_.symb_btn;
    // "symb_imsge_%d" of tag + 1: entry `tag` of the 17 kept image numbers.
    if (tag >= 0 && tag < core::kSymbolButtons) setup_.symb_imsge[tag] = std::uint8_t(image);
    setup_.symb_tool = SymbolCodeOfImage(image);
}

// Pulls a future "after" time back to now, but only when now lies outside the from-to span. With
// now 100 and after 120, a span of 110 to 130 gives after = 100, while a span of 90 to 130 leaves
// 120.
void MarinerTools::afterDateRule()
{
    if (!host_.nowDateTime) return;
    const double now = host_.nowDateTime();
    if (setup_.obj_sel_after > now && (setup_.obj_sel_from > now || setup_.obj_sel_to < now))
        setup_.obj_sel_after = now;
}

// Sets only what the operations share; each caller then sets its own draw, move or line modes.
void MarinerTools::startOperation(int routeEditState)
{
    modes_.ObjectEditMode = 1;
    modes_.RouteEditState = routeEditState;
}

void MarinerTools::sy_drawExecute()
{
    startOperation(0);
    modes_.SymbolDrawMode = 1;
    modes_.SymbolMoveMode = 0;
    afterDateRule();
}

void MarinerTools::sy_editExecute()
{
    startOperation(0);
    modes_.SymbolMoveMode = 1;
    modes_.SymbolDrawMode = 0;
}

void MarinerTools::sy_delExecute()
{
    startOperation(5);
    modes_.SymbolDrawMode = modes_.SymbolMoveMode = 0;
    ChartRedrawReq = true;
}

// Works in two steps: the first OK ends the running operation and leaves the bar open, the next
// one closes the bar.
void MarinerTools::SyOkExecute()
{
    if (modes_.ObjectEditMode) {
        modes_.ObjectEditMode = 0;
        modes_.SymbolDrawMode = modes_.SymbolMoveMode = 0;
        modes_.RouteEditState = 0;
        modes_.SymbolPlaceMode = 0;
    } else {
        symbolBarShown = false;
        selectionBarShown = false;
        ArrangePanelsReq = true;
    }
    ChartRedrawReq = true;
}

void MarinerTools::LiTool(int tool)
{
    if (tool >= 0 && tool <= 3) setup_.line_tool = std::uint8_t(tool);
}

// Unlike tools 0 to 3, these also force colour 4.
void MarinerTools::LiSpecial(int tool)
{
    if (tool < 4 || tool > 6) return;
    setup_.line_tool = std::uint8_t(tool);
    setup_.line_colour = 4;
}

void MarinerTools::LiColour(int colour)
{
    if (colour >= 1 && colour <= 6) setup_.line_colour = std::uint8_t(colour);
}

void MarinerTools::LiDrawExecute()
{
    startOperation(0);
    // LiOkExecute judges the new line by RouteMode, so a value left from an earlier line must not
    // remain.
    modes_.RouteMode = 0;
    modes_.LineKind = 2;
    afterDateRule();
}

void MarinerTools::LiEditExecute()
{
    startOperation(0);
    modes_.LineKind = 3;
    modes_.DrawObjectType = 3;
}

void MarinerTools::LiDdelExecute()
{
    startOperation(3);
    modes_.LineKind = 0;
}

// The stored line is finished first, because those steps need the selected id, RouteMode and
// LineKind that the second half clears.
void MarinerTools::LiOkExecute()
{
    // An edited line or polyline takes the line tool's colour.
    if (modes_.LineKind == 3 && setup_.line_tool < 2 && modes_.RouteEditState == 0 && modes_.SelectedDbId != 0 &&
        host_.rewriteLineHeader)
        host_.rewriteLineHeader(modes_.SelectedDbId, setup_.line_colour,
                                std::uint32_t(host_.nowUnix ? host_.nowUnix() : 0));
    // RouteMode 1 deletes the line, and a higher value with line tool 1 adds the start point again
    // as the closing point. At 0 nothing is stored or deleted.
    if (modes_.LineKind == 2 && modes_.SelectedDbId != 0) {
        if (modes_.RouteMode == 1) {
            // A single point makes no line.
            if (host_.deleteLine) host_.deleteLine(modes_.SelectedDbId);
        } else if (setup_.line_tool == 1 && modes_.RouteMode > 1 && host_.addClosingPoint) {
            host_.addClosingPoint(modes_.SelectedDbId, modes_.NewObjectStart);
        }
    }
    pointListShown = false;
    if (modes_.ObjectEditMode) {
        modes_.ObjectEditMode = 0;
        modes_.RouteEditState = 0;
        modes_.DrawObjectType = 0;
        // The selection outlives the OK while that dialog is visible.
        if (!(host_.sarDialogVisible && host_.sarDialogVisible())) modes_.SelectedDbId = 0;
        modes_.RouteMode = 0;
        if (modes_.LineKind > 1) {
            modes_.LineKind = 0;
            ChartRedrawReq = true;
        }
    } else {
        lineBarShown = false;
        ArrangePanelsReq = true;
        ChartRedrawReq = true;
    }
}

void MarinerTools::TimeFromChange(double v)
{
    setup_.obj_sel_from = v;
    WpRedrawCountdown = 3;
}

void MarinerTools::TimeToChange(double v)
{
    setup_.obj_sel_to = v;
    WpRedrawCountdown = 3;
}

void MarinerTools::TimeAfterChange(double v)
{
    setup_.obj_sel_after = v;
    WpRedrawCountdown = 3;
}

void MarinerTools::rbSpanClick() { setup_.obj_sel_fixed = 1; }

void MarinerTools::rbLastClick()
{
    setup_.obj_sel_fixed = 0;
    ChartRedrawReq = true;
}

void MarinerTools::btnShowClick() { WpRedrawCountdown = 1; }

void MarinerTools::btnHideClick()
{
    // A bar closed with its tool in hand finishes the tool first, so no
    // later chart click places, moves or deletes anything.
    if (modes_.ObjectEditMode && symbolBarShown) SyOkExecute();
    // If SyOkExecute has just run, ObjectEditMode is already 0 and this is skipped.
    if (modes_.ObjectEditMode && lineBarShown) LiOkExecute();
    symbolBarShown = selectionBarShown = lineBarShown = false;
    ArrangePanelsReq = true;
    symbolButton = false;
    if (host_.releaseSymbolButton) host_.releaseSymbolButton();
    WpRedrawCountdown = 1;
}

void MarinerTools::btnEditSymbClick()
{
    if (host_.routeBarShown && host_.routeBarShown() && host_.finishRouteBar) host_.finishRouteBar();
    if (lineBarShown) {
        LiOkExecute();
        // Needed because LiOkExecute leaves the bar shown when it ended an operation.
        lineBarShown = false;
    }
    symbolBarShown = true;
    ArrangePanelsReq = true;
    ChartRedrawReq = true;
}

void MarinerTools::btnEditLineClick()
{
    if (host_.routeBarShown && host_.routeBarShown() && host_.finishRouteBar) host_.finishRouteBar();
    if (symbolBarShown) {
        SyOkExecute();
        symbolBarShown = false;
        selectionBarShown = false;
    }
    lineBarShown = true;
    ArrangePanelsReq = true;
    ChartRedrawReq = true;
}

void MarinerTools::btnSelectClick()
{
    modes_.DrawObjectType = 3;
    modes_.DbSelectMode = 3;
    pickerRequested = true;
    WpRedrawCountdown = 1;
}

}  // namespace bridge
