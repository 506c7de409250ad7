/*
 * Turns key numbers of the bridge keyboard into host commands, synthesised key strokes or changes
 * of the range-marker panels. HandleKeyboardKey drops repeats and keeps the tap count, then
 * action() chooses what the key does. In an entry mode a pad key returns a table index instead,
 * and HandleKeyboardKey types that character after deleting the one from the previous tap.
 * tick25ms has to run steadily, since its two counters decide whether the next press is a repeat,
 * a further tap or a fresh start.
 */
#include "bridge/input/bridge_keys.h"

namespace bridge {

namespace {

// Digits, "A".."I", 0x40 (never typed), "J".."Y", "Z", space.
constexpr std::array<int, kPadTableSize> kPadTable = [] {
    std::array<int, kPadTableSize> t{};
    for (int i = 0; i < 10; ++i) t[std::size_t(i)] = '0' + i;
    for (int i = 0; i < 9; ++i) t[std::size_t(10 + i)] = 'A' + i;
    t[19] = 0x40;
    for (int i = 0; i < 16; ++i) t[std::size_t(20 + i)] = 'J' + i;
    t[36] = 'Z';
    t[37] = vk::Space;
    return t;
}();

// Taps that a pad key cycles through before it starts again.
int tapLimit(int key)
{
    // Keys 24 and 26 carry four letters after their digit, key 28 only the space.
    if (key == 24 || key == 26) return 4;
    if (key == 28) return 1;
    return 3;
}

// The tap count, at least 1 for a later tap, is added to `later`, so that base lies one below the
// key's first letter. Key 19 has base 9, and 9 + 1 = 10 is "A".
struct PadKey {
    int first;
    int later;
};

// Pad index of the first tap and base of the later taps; key 27 has none.
bool padKey(int key, PadKey& out)
{
    switch (key) {
    case 18: out = {1, 1}; return true;
    case 19: out = {2, 9}; return true;
    case 20: out = {3, 12}; return true;
    case 21: out = {4, 15}; return true;
    case 22: out = {5, 19}; return true;
    case 23: out = {6, 22}; return true;
    case 24: out = {7, 25}; return true;
    case 25: out = {8, 29}; return true;
    case 26: out = {9, 32}; return true;
    case 28: out = {0, 36}; return true;
    default: return false;
    }
}

// The scroll panel's arrow under a pad key (phone layout).
bool scrollArrow(int key, KeyCommand& out)
{
    switch (key) {
    case 18: out = KeyCommand::ScrollNW; return true;
    case 19: out = KeyCommand::ScrollN; return true;
    case 20: out = KeyCommand::ScrollNE; return true;
    case 21: out = KeyCommand::ScrollW; return true;
    case 23: out = KeyCommand::ScrollE; return true;
    case 24: out = KeyCommand::ScrollSW; return true;
    case 25: out = KeyCommand::ScrollS; return true;
    case 26: out = KeyCommand::ScrollSE; return true;
    default: return false;
    }
}

}  // namespace

// An index outside the table gives 0.
int padVirtualKey(int index) { return index >= 0 && index < kPadTableSize ? kPadTable[std::size_t(index)] : 0; }

void BridgeKeys::HandleKeyboardKey(int key, int)
{
    // A key held down repeats in the relay; only its first press counts.
    if (key == LastBridgeKey && KeyHoldTicks > 0) return;
    // Another key starts at its own first character. With the old count kept, it would delete the
    // character that the previous key has just typed.
    if (key != LastBridgeKey) KeyTapCount = 0;
    LastBridgeKey = key;
    // At 25 ms a tick, the same key is ignored for 375 ms after a press that counted.
    KeyHoldTicks = 15;
    int padIndex = -1;
    if (KbdEntryMode < 2) {
        KeyTapCount = 0;
    } else if (KeyTapCount > tapLimit(key)) {
        // The character cycles back to its first value.
        host_.synthesiseKey(vk::Back);
        KeyTapCount = 0;
    }
    // padIndex stays -1 unless the key types a pad character.
    action(key, padIndex);
    if (padIndex >= 0) {
        if (KeyTapCount > 0) host_.synthesiseKey(vk::Back);  // the previous tap's character goes
        host_.synthesiseKey(padVirtualKey(padIndex + KeyTapCount));
    }
}

void BridgeKeys::tick25ms()
{
    if (KeyHoldTicks > 0) {
        --KeyHoldTicks;
        // Held at 25 while the key's hold time runs, so the pause between taps is measured from
        // the end of the hold.
        KeyTapTimeout = 25;
        if (KeyHoldTicks == 0) {
            // The count moves on when the hold ends, not at the press, so the next press finds it
            // ready. In mode 3 it goes straight to 2: key 19 types "2" and then "B", index 9 + 2 =
            // 11.
            if (KbdEntryMode == 2)
                ++KeyTapCount;
            else if (KbdEntryMode == 3)
                KeyTapCount = 2;
        }
    }
    // 24 ticks after the hold has ended, about 600 ms, the sequence is over and the next press
    // types the digit again.
    if (KeyTapTimeout > 0 && --KeyTapTimeout == 0) KeyTapCount = 0;
}

// The order of the tests decides what a key means: key 22 as a character, then the scroll arrows,
// the other pad characters, key 27 as backspace, and last the plain commands.
void BridgeKeys::action(int key, int& padIndex)
{
    using C = KeyCommand;
    using S = KeyState;
    const bool entry = KbdEntryMode > 0;
    PadKey pad{};
    // Hands out only the base index; the caller adds the tap count. In mode 1 it is always the
    // digit.
    const auto typePad = [&] { padIndex = KbdEntryMode >= 2 && KeyTapCount > 0 ? pad.later : pad.first; };

    // In an entry mode key 22 types before the scroll panel is looked at.
    if (key == 22 && entry && padKey(key, pad)) {
        typePad();
        return;
    }
    KeyCommand arrow{};
    // While the scroll panel shows, its arrows win over typing even in an entry mode. Keys 22 and
    // 28 have no arrow and still type.
    if (scrollArrow(key, arrow) && host_.state(S::ScrollPanelShown)) {
        host_.run(arrow);
        return;
    }
    if (entry && padKey(key, pad)) {
        typePad();
        return;
    }
    if (entry && key == 27) {
        host_.synthesiseKey(vk::Back);
        return;
    }

    // Keys 18 to 28 get here only outside the entry modes; the others have the same meaning in
    // every mode.
    switch (key) {
    case 10: markerOff(0); return;
    case 11: markerOn(0); return;
    // With the autopilot panel shown the two keys step the course down and up; otherwise each runs
    // the function number chosen for it.
    case 12:
    case 13:
        if (host_.state(S::AutopilotShown))
            host_.run(C::AutopilotCourseStep, key == 12 ? -1 : 1);
        else
            FunctionKey(host_.value(key == 12 ? KeyValue::F1Choice : KeyValue::F2Choice));
        return;
    case 14:
        host_.run(C::KeyboardBuzzerOff);
        host_.run(C::AcknowledgeAlarm, 0);
        return;
    case 15: host_.run(host_.state(S::StdDown) ? C::UserPress : C::StdPress); return;
    case 16: return;
    case 17: host_.run(C::RadarToggle); return;
    case 18:
        host_.synthesiseKey(host_.state(S::SymbolBarShown) || host_.state(S::LineBarShown) ? vk::F8 : vk::F7);
        return;
    case 19: host_.run(C::CycleDaylight); return;
    // Cycles through 0 to 3: after mode 3, (3 + 1) % 4 gives 0.
    case 20: host_.run(C::SetDispMode, (host_.value(KeyValue::DispMode) + 1) % 4); return;
    case 21:
        if (markers_.select >= 1 && markers_.select <= 4) {
            // select counts from 1 and the arrays from 0, so marker 3 uses offset[2]. The origin
            // is set only when the offset is switched on.
            bool& offset = markers_.offset[std::size_t(markers_.select - 1)];
            offset = !offset;
            if (offset) host_.run(C::MarkerOriginAtCursor, markers_.select);
            host_.markersChanged();
        } else {
            host_.run(C::CentreOnCursor);
        }
        return;
    case 22: host_.run(host_.state(S::ScrollPanelShown) ? C::ScrollOff : C::ShowScrollPanel); return;
    case 23: host_.synthesiseKey(vk::F9); return;
    case 24:
        if (host_.state(S::RouteBarShown))
            host_.run(host_.state(S::CurRouteActive) ? C::RouteCalc : C::RouteOk);
        else
            host_.run(C::RouteToggle);
        return;
    case 25: host_.run(C::ConningToggle); return;
    case 26:
        if (host_.state(S::PlainChartCursor)) host_.synthesiseKey(vk::Return);
        return;
    case 27: host_.run(C::NmeaDataToggle); return;
    case 28:
        if (host_.state(S::PosFixSeen)) host_.run(C::AutoPress);
        return;
    case 29: query(); return;
    case 30: markerOff(2); return;
    case 31: markerOn(2); return;
    case 32: host_.run(C::ToolsToggle); return;
    case 33: host_.synthesiseKey(vk::F10); return;
    case 34: host_.synthesiseKey(vk::F12); return;
    case 35: {
        const int step = host_.value(KeyValue::ZoomStep);
        // The step stays within 0 to 17; at either end the key for that direction does nothing.
        if (step < 17) host_.run(C::ZoomStepTo, step + 1);
        return;
    }
    case 36: {
        const int step = host_.value(KeyValue::ZoomStep);
        if (step > 0) host_.run(C::ZoomStepTo, step - 1);
        return;
    }
    case 37: {
        // With just one of the two on, the other is added; with both on or both off, the two
        // switch together.
        const bool arpa = host_.state(S::ArpaDown), ais = host_.state(S::AisDown);
        if (arpa && !ais) {
            host_.run(C::AisToggle);
        } else if (ais && !arpa) {
            host_.run(C::Arpa1Toggle);
        } else {
            host_.run(C::Arpa1Toggle);
            host_.run(C::AisToggle);
        }
        return;
    }
    default: return;
    }
}

// Markers `first` and `first + 1` (0 the EBLs, 2 the VRMs); the fallback
// selects a lit marker of the other pair.
void BridgeKeys::markerOff(int first)
{
    RangeMarkers& m = markers_;
    const std::size_t a = std::size_t(first), b = a + 1;
    const int other = first == 0 ? 2 : 0;
    const auto fallback = [&] {
        if (m.lit[std::size_t(other)])
            m.select = other + 1;
        else if (m.lit[std::size_t(other + 1)])
            m.select = other + 2;
        else
            m.select = 0;
    };
    // The lit marker is the one removed, and its partner takes over the light and the knobs if it
    // is shown. For the VRMs, with first = 2, removing index 2 leaves marker 4 selected.
    if (m.lit[a]) {
        m.shown[a] = false;
        m.lit[a] = false;
        if (m.shown[b]) {
            m.lit[b] = true;
            m.select = first + 2;
        } else {
            // Nothing of this pair is left: the knobs must not turn a hidden marker.
            fallback();
        }
    } else if (m.lit[b]) {
        m.shown[b] = false;
        m.lit[b] = false;
        if (m.shown[a]) {
            m.lit[a] = true;
            m.select = first + 1;
        } else {
            fallback();
        }
        m.firstOnTop[a / 2] = true;  // the first panel moves up to the second's place
    } else {
        // With no marker of this pair lit nothing is hidden; only the selection moves.
        fallback();
    }
    host_.markersChanged();
}

void BridgeKeys::markerOn(int first)
{
    RangeMarkers& m = markers_;
    const std::size_t a = std::size_t(first), b = a + 1;
    // The first press shows the first marker, the second adds its partner, and further presses
    // move the light between them: for the EBLs select runs 1, 2, 1, 2. A marker shown anew starts
    // reset and without an offset.
    if (!m.shown[a]) {
        m.shown[a] = true;
        m.lit[a] = true;
        m.offset[a] = false;
        host_.run(KeyCommand::MarkerReset, first + 1);
    } else if (!m.shown[b]) {
        m.shown[b] = true;
        m.lit[a] = false;
        m.offset[b] = false;
        host_.run(KeyCommand::MarkerReset, first + 2);
    } else {
        m.lit[a] = !m.lit[a];
    }
    // Every branch above has settled lit[a]; deriving lit[b] from it keeps exactly one marker of
    // the pair lit, and select follows that one.
    m.lit[b] = !m.lit[a];
    m.select = m.lit[a] ? first + 1 : first + 2;
    host_.markersChanged();
}

void BridgeKeys::query()
{
    using S = KeyState;
    // The first state that holds takes the key, so an open dialog keeps it from reaching the
    // chart.
    if (host_.state(S::PositionDialogShown)) {
        // The Return goes to the focused hemisphere control, so it has to come before the Tab that
        // moves the focus on.
        if (host_.state(S::PositionHemisphereFocused)) host_.synthesiseKey(vk::Return);
        host_.synthesiseKey(vk::Tab);
    } else if (host_.state(S::CalculatorOrOffsetOrDrShown)) {
        host_.synthesiseKey(vk::Tab);
    } else if (host_.state(S::QueryDown)) {
        if (host_.state(S::QueryTextFocused))
            host_.synthesiseKey(vk::Capital);
        else
            host_.run(KeyCommand::QueryOff);
    } else if (KbdEntryMode == 0 && host_.state(S::PlainChartCursor)) {
        // The query is switched on first so that the click falls while it is active.
        host_.run(KeyCommand::QueryOn);
        host_.run(KeyCommand::ClickAtCursor);
    }
}

void BridgeKeys::FunctionKey(int number)
{
    using C = KeyCommand;
    if (number == 0) {
        host_.run(C::ZoomAllOut);
    } else if (number >= 1 && number <= 8) {
        // Numbers 1 to 8 become band arguments 0 to 7.
        host_.run(C::UsageBand, number - 1);  // W, then A to G
    } else if (number == 9) {
        host_.run(C::LegendClick);
    } else if (number >= 10 && number <= 13) {
        // Numbers 10 to 13 become chart choices 0 to 3.
        host_.run(C::ChartSelection, number - 10);
    } else if (number == 14) {
        host_.synthesiseKey(vk::Escape);
    } else if (number == 15) {
        host_.run(C::PositionDialog);
    } else if (number == 16) {
        host_.run(C::NextToolPage);
    }
}

}  // namespace bridge
