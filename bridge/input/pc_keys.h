// The PC keyboard of the main window: the keys the form previews before its
// focused control (chart, tool and service functions), the screen test mode,
// the track-mark key and the event-mark keys, and "<" / ">" for the colour
// scheme.  Keys are Qt key codes; the commands run through IKeyHost.
#pragma once

#include "bridge/input/bridge_keys.h"

#include <cstdint>

namespace bridge {

struct PcKey {
    int key = 0;  // Qt::Key
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool keypad = false;  // from the numeric keypad
};

// What became of a key.
enum class PcKeyResult {
    LeftToControl,  // the focused control gets the key
    Consumed,       // handled (the key is set to 0)
};

// The screen test's fixed positions of the digit keys 0..9 (chart engine
// units) and its centre.
struct TestPosition {
    std::int32_t lon;
    std::int32_t lat;
};
TestPosition screenTestPosition(int digit);
inline constexpr TestPosition kScreenTestCentre{-60248650, 179440151};

class PcKeys {
public:
    explicit PcKeys(IKeyHost& host) : host_(host) {}

    // `FormKeyDown`.  `hasSender`: the key came from the window (not from a
    // direct call), so the common end gives the form the focus.
    PcKeyResult FormKeyDown(const PcKey& key, bool hasSender = true);
    // `FormKeyPress`: "<" one scheme darker, ">" one lighter.
    bool FormKeyPress(char character);

    bool ScreenTestMode = false;
    // The watchdog heartbeat of the one-second tick is suspended.
    bool HeartbeatStopped = false;
    std::int32_t LastTrackMarkTime = 0;

private:
    enum class Row { Leave, End, Common };
    Row keyTable(const PcKey& key);
    void commonEnd(bool hasSender);

    IKeyHost& host_;
};

}  // namespace bridge
