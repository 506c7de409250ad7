/*
 * Turns the main window's key presses into commands on the host. FormKeyDown first lets the host's
 * states and the screen test mode settle who gets the key, then keyTable runs the commands and
 * returns a row that says whether the control keeps the key and whether commonEnd follows.
 * FormKeyPress works on the typed character instead and does nothing but step the daylight scheme.
 * The screen test flag, the heartbeat flag and the time of the last track mark last from one key
 * to the next.
 */
#include "bridge/input/pc_keys.h"

#include <Qt>

#include <algorithm>

namespace bridge {

namespace {

using C = KeyCommand;
using S = KeyState;

// Keypad digits do not count, so they reach neither the digit rows nor the test positions.
bool isDigit(const PcKey& k) { return !k.keypad && k.key >= Qt::Key_0 && k.key <= Qt::Key_9; }
bool isLetter(const PcKey& k, int letter) { return k.key == Qt::Key_A + (letter - 'A'); }

}  // namespace

// Digits 1 to 9 form a grid of three columns and three rows, counted along the row: 6 gives column
// 5 % 3 = 2 and row 5 / 3 = 1, so {-59870000, 180044000}. 0 lies outside the grid and has to be
// answered first, since the range check below would send it to the centre.
TestPosition screenTestPosition(int digit)
{
    static constexpr std::int32_t kLon[3] = {-60642000, -60265000, -59870000};
    static constexpr std::int32_t kLat[3] = {180357000, 180044000, 179739000};
    if (digit == 0) return {-60642000, 179440151};
    if (digit < 1 || digit > 9) return kScreenTestCentre;
    return {kLon[(digit - 1) % 3], kLat[(digit - 1) / 3]};
}

PcKeyResult PcKeys::FormKeyDown(const PcKey& k, bool hasSender)
{
    // This comes before any command, so typing in a text box or pressing a key during startup runs
    // nothing.
    if (host_.state(S::TextBoxTakesKeys) || !host_.state(S::StartupDone)) return PcKeyResult::LeftToControl;
    if (host_.state(S::CrossPanelShown) && (isDigit(k) || k.key == Qt::Key_Backspace))
        return PcKeyResult::LeftToControl;

    // A to E and the digits must be taken here, or the table would read them as usage bands and
    // chart functions. Other keys hide the panel and go on to the table, which is how Escape still
    // ends the mode.
    if (ScreenTestMode) {
        if (k.key >= Qt::Key_A && k.key <= Qt::Key_E) {
            host_.run(C::ScreenTestFill, k.key - Qt::Key_A);
            return PcKeyResult::Consumed;
        }
        host_.run(C::ScreenTestPanelHide);
        if (isDigit(k)) {
            host_.run(C::ScreenTestPosition, k.key - Qt::Key_0);
            return PcKeyResult::Consumed;
        }
    }

    const Row row = keyTable(k);
    // Row::End matches neither test: the key is consumed but the drop-downs stay as they are.
    if (row == Row::Leave) return PcKeyResult::LeftToControl;
    if (row == Row::Common) commonEnd(hasSender);
    return PcKeyResult::Consumed;
}

// The rows of the key table: Leave for the rows that leave the key to the
// control, End for those that end without the common end.
PcKeys::Row PcKeys::keyTable(const PcKey& k)
{
    const auto leave = Row::Leave;
    const auto done = Row::Common;
    const bool allThree = k.ctrl && k.alt && k.shift;

    if (k.keypad) {
        switch (k.key) {
        // The scheme stays within 0 to 2; at a limit the command still runs with the same value.
        case Qt::Key_Asterisk: host_.run(C::SetDaylight, std::max(host_.value(KeyValue::Daylight) - 1, 0)); return done;
        case Qt::Key_Slash: host_.run(C::SetDaylight, std::min(host_.value(KeyValue::Daylight) + 1, 2)); return done;
        case Qt::Key_Plus: host_.run(C::ClickCentre, 0); return done;
        case Qt::Key_Minus: host_.run(C::ClickCentre, 1); return done;
        case Qt::Key_Enter: host_.run(C::ClickAtCursor); return done;
        default: break;
        }
    }

    switch (k.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: host_.run(C::ClickAtCursor); return done;
    case Qt::Key_Escape:
        host_.run(C::F1PanelHide);
        if (ScreenTestMode) {
            ScreenTestMode = false;
            host_.run(C::ScreenTestLeave);
        }
        if (host_.state(S::RouteBarShown)) host_.run(C::RouteOk);
        if (host_.state(S::SymbolBarShown)) host_.run(C::SymbolOk);
        if (host_.state(S::LineBarShown)) host_.run(C::LineOk);
        host_.run(C::AcknowledgeAlarm, 2);
        return done;
    case Qt::Key_Space: host_.run(C::AcknowledgeAlarm, 0); return done;
    case Qt::Key_PageUp:
        // Leave makes FormKeyDown return before the common end, so the open date list keeps the
        // key.
        if (host_.state(S::LogDateDropped)) return leave;
        host_.run(C::ZoomOutOneStep);
        return done;
    case Qt::Key_PageDown:
        if (host_.state(S::LogDateDropped)) return leave;
        host_.run(C::ZoomInOneStep);
        return done;
    case Qt::Key_Home: host_.run(C::AutoPress); return done;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (host_.state(S::TrackBarFocused) || host_.state(S::LogDateDropped)) return leave;
        host_.run(C::PanBy, k.key == Qt::Key_Left ? 0 : 1);
        return done;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (host_.state(S::ComboDropped) || host_.state(S::LogDateDropped)) return leave;
        host_.run(C::PanBy, k.key == Qt::Key_Up ? 2 : 3);
        return done;
    case Qt::Key_Insert: host_.run(C::PositionToggle); return done;
    case Qt::Key_Delete:
        host_.run(C::AutoPress);
        host_.run(C::StdPress);
        return done;
    case Qt::Key_F1: host_.run(C::F1PanelToggle); return done;
    case Qt::Key_F2: host_.run(C::QueryToggle); return done;
    case Qt::Key_F3: host_.run(C::PlaceNames); return done;
    case Qt::Key_F4: host_.run(C::LegendClick); return done;
    case Qt::Key_F5: host_.run(C::ToolsToggle); return done;
    case Qt::Key_F6: host_.run(host_.state(S::RouteBarShown) ? C::RouteOk : C::RouteToggle); return done;
    case Qt::Key_F7:
        if (host_.state(S::SymbolBarShown)) {
            // Ends the placement, then closes the bar.
            host_.run(C::SymbolOk);
            host_.run(C::SymbolOk);
        } else {
            host_.run(C::EditSymbol);
        }
        return done;
    case Qt::Key_F8:
        if (host_.state(S::LineBarShown)) {
            host_.run(C::LineOk);
            host_.run(C::LineOk);
        } else {
            host_.run(C::EditLine);
        }
        return done;
    case Qt::Key_F9: {
        // One marked track point a minute at most.
        const std::int32_t now = host_.value(KeyValue::NowUtc);
        // The sum is made in 64 bits so that adding 60 cannot overflow. After a mark at 1000, a
        // press at 1059 does nothing and one at 1060 marks again.
        if (std::int64_t(now) >= std::int64_t(LastTrackMarkTime) + 60) {
            host_.run(C::TrackMark);
            LastTrackMarkTime = now;
        }
        return done;
    }
    case Qt::Key_F10:
    case Qt::Key_F11:
    case Qt::Key_F12:
        // Each key places its own event-mark symbol, only under way.
        if (host_.value(KeyValue::Sog100) >= 100) host_.run(C::EventMark, vk::F10 + (k.key - Qt::Key_F10));
        return done;
    default: break;
    }

    if (isDigit(k)) {
        switch (k.key - Qt::Key_0) {
        case 0: host_.run(C::AisToggle); return done;
        // Digits 1 and 2 open a drop-down, which the common end would close again at once, so they
        // return End.
        case 1: host_.run(C::DropDownDaylight); return Row::End;
        case 2: host_.run(C::DropDownDispMode); return Row::End;
        case 3: host_.run(C::StdPress); return done;
        case 4:
            if (host_.state(S::ServiceMode) && k.shift)
                host_.run(C::CalibrationToggle);
            else
                host_.run(C::UserPress);
            return done;
        case 5: host_.run(C::ConningToggle); return done;
        case 7: host_.run(C::RadarToggle); return done;
        case 8: host_.run(C::BearingToggle); return done;
        case 9: host_.run(C::Arpa1Toggle); return done;
        default: return done;
        }
    }
    // A to G give bands 1 to 7, and W below gives 0.
    if (k.key >= Qt::Key_A && k.key <= Qt::Key_G) {
        host_.run(C::UsageBand, 1 + (k.key - Qt::Key_A));
        return done;
    }
    if (isLetter(k, 'W')) {
        host_.run(C::UsageBand, 0);
        return done;
    }
    if (isLetter(k, 'Q')) {
        // Stopping the watchdog's heartbeat is a service function; any Q
        // without the three modifiers resumes it.
        if (allThree && host_.state(S::ServiceMode)) {
            HeartbeatStopped = true;
            host_.log("<PcKeys> heartbeat stopped (Ctrl+Alt+Shift+Q in service mode)");
            host_.run(C::HeartbeatStopBox);
        } else if (allThree) {
            host_.log("<PcKeys> Ctrl+Alt+Shift+Q ignored: not in service mode");
        } else {
            if (HeartbeatStopped) host_.log("<PcKeys> heartbeat resumed");
            HeartbeatStopped = false;
        }
        return done;
    }
    if (isLetter(k, 'S')) {
        host_.run(C::DeadReckoningKey);
        return done;
    }
    // The three modifiers are needed only to enter the mode; once in it, T alone centres the test
    // again. On entry both commands run, enter first.
    if (isLetter(k, 'T')) {
        if (allThree && !ScreenTestMode) {
            ScreenTestMode = true;
            host_.run(C::ScreenTestEnter);
        }
        if (ScreenTestMode) host_.run(C::ScreenTestCentre);
        return done;
    }
    // A key without a row is consumed too, so a key meant for the control needs its own row
    // returning Leave.
    return done;
}

void PcKeys::commonEnd(bool hasSender) { host_.run(C::CloseDropDowns, hasSender ? 1 : 0); }

bool PcKeys::FormKeyPress(char character)
{
    const int scheme = host_.value(KeyValue::Daylight);
    if (character == '<') {
        host_.run(C::SetDaylight, std::min(scheme + 1, 2));
        return true;
    }
    if (character == '>') {
        host_.run(C::SetDaylight, std::max(scheme - 1, 0));
        return true;
    }
    return false;
}

}  // namespace bridge
