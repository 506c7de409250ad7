// `ConningSendCount`: the whole minutes during which track control has run
// with a watched sensor lost.  The one-second tick's minute step keeps it
// as a property of the autopilot runtime; the output pass reads it there
// (from 2 on the position is no longer sent to the autopilot).
#pragma once

namespace bridge {

inline constexpr char kConningSendCount[] = "ConningSendCount";

}  // namespace bridge
