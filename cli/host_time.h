// The host's clock: time in 32-bit ticks, at a scale that divides evenly by
// the usual frame rates.
#pragma once

#include <limits>

#include "host_api/effect_api.h"

namespace vox::cli {

// Ticks per second of the host's time: 6000 divides evenly by the usual frame
// rates (24, 25, 30, 50, 60).
inline constexpr A_u_long kTimeScale = 6000;
// The host's times are signed 32-bit tick counts: at most this many seconds,
// a little over 99 hours.
inline constexpr long kLatestSeconds = std::numeric_limits<A_long>::max() / kTimeScale;

bool FitsHostTime(double seconds);

// Checked: a time past the host's range is refused (RenderError), never wrapped.
A_long Ticks(double seconds);

}  // namespace vox::cli
