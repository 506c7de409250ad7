// How long a scene's set-up waits for what it starts (an X server, a window
// manager, a sound server, the program under test) to come up.  On an idle
// machine each is there within a second; on a loaded CI machine (two
// processors at load 10 and more) one took over ten seconds.  The waits poll,
// so a longer limit costs nothing when the thing comes up.
#pragma once

namespace voldra_test {

inline constexpr int kSetupWaitMs = 60000;

}  // namespace voldra_test
